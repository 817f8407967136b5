#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

// Turns the mouse wheel over the widget's centre by whole notches (up is positive), delivered as
// the window system's wheel is: spontaneous, so the application applies focus policies and
// propagation as it does for a real wheel.
inline void turnWheel(QWidget* over, int notches)
{
    const QPointF pos = QRectF(over->rect()).center();
    QWheelEvent event(pos, over->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::sendEvent(over, &event);
}
