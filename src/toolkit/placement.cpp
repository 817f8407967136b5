#include "toolkit/placement.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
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
                m_settling = true;
                m_sinceActive.invalidate();
                placeOnScreen(m_window, m_divisor);
            }
            m_shown = true;
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            // A window manager frames the window and may move it after it was placed, which on
            // a busy machine can take a while: until a moment after the window is first active,
            // before the user can have moved it, it goes back to its place with the frame it has.
            if (!m_settling)
                break;
            if (event->type() == QEvent::WindowActivate && !m_sinceActive.isValid()) {
                m_sinceActive.start();
                // The frame may become known with no event to the window at all (its extents
                // arrive as a property): look again a few times while settling.
                for (const int ms : {100, 300, 600, 900})
                    QTimer::singleShot(ms, this, [this] { settle(); });
            }
            if (m_sinceActive.isValid() && m_sinceActive.elapsed() > SettleMs) {
                m_settling = false;
                break;
            }
            settle();
            break;
        default:
            break;
        }
        return false;
    }

  private:
    static constexpr int SettleMs = 1000;

    void settle()
    {
        if (m_settling && m_window->isVisible() &&
            m_window->frameGeometry().topLeft() != placeFor(m_window, m_divisor))
            placeOnScreen(m_window, m_divisor);
    }

    QWidget* m_window;
    int m_divisor;
    bool m_firstShowOnly;
    bool m_shown = false;
    bool m_settling = false;
    QElapsedTimer m_sinceActive;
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

int titleBarWidth(const QString& caption)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int button = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) + 4 * button;
}
