#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

// Turns the mouse wheel over the widget's centre by an angle in eighths of a degree (120 to a
// notch of an ordinary wheel; a high-resolution wheel or a touchpad sends less), or by whole
// notches (up is positive), delivered as the window system's wheel is: spontaneous, so the
// application applies focus policies and propagation as it does for a real wheel.
inline void turnWheelBy(QWidget* over, int angle)
{
    const QPointF pos = QRectF(over->rect()).center();
    QWheelEvent event(pos, over->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::sendEvent(over, &event);
}

inline void turnWheel(QWidget* over, int notches)
{
    turnWheelBy(over, 120 * notches);
}
