#include "placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

class Placer : public QObject
{
  public:
    Placer(QWidget* window, int divisor, bool firstShowOnly)
        : QObject(window), m_window(window), m_divisor(divisor), m_firstShowOnly(firstShowOnly)
    {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            if (!m_shown || !m_firstShowOnly) {
                place();
                m_framed = false;
            }
            m_shown = true;
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            // The frame's size is known once the window manager has framed the window, which
            // may be after the window was first moved, activated or painted: a frame of another
            // size than the one placed moves it once more, and then it stays where it is put.
            if (!m_framed && m_window->frameGeometry().size() != m_placedFrame) {
                place();
                m_framed = true;
            }
            break;
        default:
            break;
        }
        return false;
    }

  private:
    void place()
    {
        placeOnScreen(m_window, m_divisor);
        m_placedFrame = m_window->frameGeometry().size();
    }

    QWidget* m_window;
    int m_divisor;
    bool m_firstShowOnly;
    bool m_shown = false;
    bool m_framed = false;
    QSize m_placedFrame;
};

} // namespace

void placeOnScreen(QWidget* window, int divisor)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize frame = window->frameGeometry().size();
    window->move(area.x() + std::max(0, (area.width() - frame.width()) / 2),
                 area.y() + std::max(0, (area.height() - frame.height()) / divisor));
}

void placeWhenShown(QWidget* window, int divisor, bool firstShowOnly)
{
    new Placer(window, divisor, firstShowOnly);
}
