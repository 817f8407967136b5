#include "placement.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Where placeOnScreen puts a frame of the window's size.
QPoint placeFor(const QWidget* window, int divisor)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return window->frameGeometry().topLeft();
    const QRect area = screen->geometry();
    const QSize frame = window->frameGeometry().size();
    return {area.x() + std::max(0, (area.width() - frame.width()) / 2),
            area.y() + std::max(0, (area.height() - frame.height()) / divisor)};
}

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
                m_sinceShown.start();
                placeOnScreen(m_window, m_divisor);
            }
            m_shown = true;
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            // A window manager frames the window and may move it after it was placed; for a
            // moment after showing it, before the user can have moved it, it goes back to its
            // place with the frame it has now.
            if (m_sinceShown.isValid() && m_sinceShown.elapsed() < SettleMs &&
                m_window->frameGeometry().topLeft() != placeFor(m_window, m_divisor))
                placeOnScreen(m_window, m_divisor);
            break;
        default:
            break;
        }
        return false;
    }

  private:
    static constexpr int SettleMs = 1500;

    QWidget* m_window;
    int m_divisor;
    bool m_firstShowOnly;
    bool m_shown = false;
    QElapsedTimer m_sinceShown;
};

} // namespace

void placeOnScreen(QWidget* window, int divisor)
{
    window->move(placeFor(window, divisor));
}

void placeWhenShown(QWidget* window, int divisor, bool firstShowOnly)
{
    new Placer(window, divisor, firstShowOnly);
}
