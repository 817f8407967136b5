#pragma once

#include "scheme/filename.h"

#include <QObject>

#include <functional>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;

// The scheme file a drop carries: one local file named *.wsc, by the bytes its URI gives;
// empty for anything else.
FileName droppedScheme(const QMimeData* data);

// Takes scheme files dropped on a window or on any of its controls that take drops: only what
// Open could start now (mayOpen), one scheme file. Anything else dropped on the window is
// refused, and the pointer says so; a control that takes dropped text still gets that.
class SchemeDrops : public QObject
{
    Q_OBJECT

  public:
    // open runs once the drop has ended: the program that dragged the file waits for its end.
    SchemeDrops(QWidget* window, std::function<bool()> mayOpen,
                std::function<void(const FileName&)> open);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void takeDrag(QDragMoveEvent* event);
    void drop(QDropEvent* event);

    QWidget* m_window;
    std::function<bool()> m_mayOpen;
    std::function<void(const FileName&)> m_open;
};
