#include "toolkit/application.h"

#include "toolkit/accessibility.h"

#include "toolkit/inputpolicy.h"
#include "toolkit/messagedlg.h"
#include "toolkit/spinedit.h"
#include "toolkit/style.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <utility>

namespace {

class QuitWatcher : public QObject
{
  public:
    QuitWatcher(QObject* context, std::function<void()> sessionEnd, std::function<bool()> otherQuit)
        : QObject(context), m_sessionEnd(std::move(sessionEnd)), m_otherQuit(std::move(otherQuit))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
            return false;
        // The window system hands the session manager's "die" on as a spontaneous event; a quit
        // that Qt posts itself, when a window closes, is not one.
        if (event->spontaneous()) {
            m_sessionEnd();
            return false;
        }
        if (m_otherQuit())
            return false;
        event->ignore();
        return true;
    }

  private:
    std::function<void()> m_sessionEnd;
    std::function<bool()> m_otherQuit;
};

class FocusKeeper : public QObject
{
  public:
    explicit FocusKeeper(QWidget* window) : QObject(window), m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == m_window) {
            // Taken as soon as the window system has mapped the window.
            m_window->activateWindow();
        } else if (event->type() == QEvent::Hide && watched != m_window &&
                   watched->isWidgetType()) {
            const auto* closed = static_cast<QWidget*>(watched);
            const Qt::WindowType type = closed->windowType();
            if (closed->isWindow() && type != Qt::Popup && type != Qt::ToolTip)
                QMetaObject::invokeMethod(this, &FocusKeeper::giveBack, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    void giveBack()
    {
        if (QApplication::activePopupWidget())
            return;
        QWidget* next = QApplication::activeModalWidget();
        if (!next)
            next = m_window;
        if (next->isVisible())
            next->activateWindow();
    }

    QWidget* m_window;
};

class ModalKeeper : public QObject
{
  public:
    explicit ModalKeeper(QWidget* window) : QObject(window), m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
            return false;
        const auto* widget = static_cast<QWidget*>(watched);
        const bool minimised = event->type() == QEvent::WindowStateChange &&
                               widget->windowState().testFlag(Qt::WindowMinimized);
        const bool blockedActive = event->type() == QEvent::WindowActivate && widget == m_window;
        if ((minimised || blockedActive) && openBox())
            QMetaObject::invokeMethod(this, &ModalKeeper::bringBack, Qt::QueuedConnection);
        return false;
    }

  private:
    static QWidget* openBox()
    {
        QWidget* box = QApplication::activeModalWidget();
        return box && box->isVisible() ? box : nullptr;
    }

    void bringBack()
    {
        QWidget* box = openBox();
        if (!box)
            return;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = window->windowType();
            if (window->isVisible() && type != Qt::Popup && type != Qt::ToolTip &&
                window->windowState().testFlag(Qt::WindowMinimized))
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        }
        box->raise();
        box->activateWindow();
    }

    QWidget* m_window;
};

class DestroyWatcher : public QObject, public QAbstractNativeEventFilter
{
  public:
    DestroyWatcher(QWidget* window, std::function<void()> handler)
        : QObject(window), m_window(window), m_handler(std::move(handler))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~DestroyWatcher() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t kind = event->response_type & ~0x80;
        if (kind == 0) {
            // What Qt still asks of the lost window fails; that is known, and not worth a word.
            const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
            return m_lost != 0 && error->resource_id == m_lost;
        }
        if (kind != XCB_DESTROY_NOTIFY || m_lost != 0)
            return false;
        // Qt destroys the window itself when it closes, but lets go of it first.
        const QWindow* handle = m_window->windowHandle();
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (!handle || !handle->handle() || destroyed->window != handle->winId())
            return false;
        m_lost = destroyed->window;
        QMetaObject::invokeMethod(this, m_handler, Qt::QueuedConnection);
        return false;
    }

  private:
    QWidget* m_window;
    std::function<void()> m_handler;
    xcb_window_t m_lost = 0;
};

// Runs a handler once, from the event loop, after the window's first paint has gone to the
// screen; a window that is never painted (started minimized, say) gets it a moment after start.
class FirstPaintWatcher : public QObject
{
  public:
    FirstPaintWatcher(QWidget* window, std::function<void()> handler)
        : QObject(window), m_handler(std::move(handler))
    {
        window->installEventFilter(this);
        QTimer::singleShot(UnpaintedWaitMs, this, &FirstPaintWatcher::run);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Queued: the paint is flushed to the screen before the event loop comes back.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, &FirstPaintWatcher::run, Qt::QueuedConnection);
        return false;
    }

  private:
    static constexpr int UnpaintedWaitMs = 1000;

    void run()
    {
        if (std::exchange(m_done, true))
            return;
        parent()->removeEventFilter(this);
        m_handler();
        deleteLater();
    }

    std::function<void()> m_handler;
    bool m_done = false;
};

} // namespace

void Application::afterFirstPaint(QWidget* window, std::function<void()> handler)
{
    new FirstPaintWatcher(window, std::move(handler));
}

void Application::keepKeyboardFocus(QWidget* window)
{
    new FocusKeeper(window);
}

void Application::keepModalBoxesInReach(QWidget* window)
{
    new ModalKeeper(window);
}

void Application::onWindowDestroyed(QWidget* window, std::function<void()> handler)
{
    new DestroyWatcher(window, std::move(handler));
}

void Application::onQuitRequest(QObject* context, std::function<void()> sessionEnd,
                                std::function<bool()> otherQuit)
{
    new QuitWatcher(context, std::move(sessionEnd), std::move(otherQuit));
}

void Application::setUp()
{
    static bool done = false;
    if (std::exchange(done, true))
        return;
    insertFontSubstitutes();
    // Every window, dialog and pop-up of the program is drawn in it: one font loaded, not two.
    QApplication::setFont(windowFont());
    QApplication::setStyle(new TStyle);
    installAccessibleInterfaces();
    InputPolicy::install();
}

QString Application::exeName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

void Application::showException(const std::exception& error)
{
    MessageDlg(QString::fromUtf8(error.what()) + u'.', TMsgDlgType::Error, {TMsgDlgBtn::OK});
}

void Application::closeModals()
{
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
}

QWidget* Application::leadToSource(const ERangeError& error)
{
    QWidget* source = error.source();
    if (!source || !source->isEnabled() || !source->isVisible())
        return nullptr;
    // Set while the box's window may still be the active one: the window gives the focus to
    // this control when it is active again, as it does to whichever control had it.
    source->setFocus(Qt::OtherFocusReason);
    if (auto* spin = qobject_cast<TSpinEdit*>(source))
        spin->edit()->selectAll();
    return source;
}
