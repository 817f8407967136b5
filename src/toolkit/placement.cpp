#include "toolkit/placement.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <xcb/xcb.h>

namespace {

// Where a frame of this size goes on the window's screen.
QPoint placeFor(const QWidget* window, QSize frame, int divisor)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return window->frameGeometry().topLeft();
    const QRect area = screen->geometry();
    return {area.x() + std::max(0, (area.width() - frame.width()) / 2),
            area.y() + std::max(0, (area.height() - frame.height()) / divisor)};
}

// How long a window about to be shown waits for the window manager to tell its frame: long
// enough for a busy one, short enough that one which never answers (fluxbox, for windows it has
// not mapped) does not hold up the start for long.
constexpr std::chrono::milliseconds FrameAnswerWait{1000};
constexpr std::chrono::milliseconds FrameAskAgain{100};

// The X11 connection, when the program runs on X11.
xcb_connection_t* x11()
{
    const auto* x =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

xcb_atom_t frameExtentsAtom(xcb_connection_t* connection)
{
    static const xcb_atom_t atom = internAtom(connection, "_NET_FRAME_EXTENTS");
    return atom;
}

// The window's frame as the window manager has told it (_NET_FRAME_EXTENTS), if it has. Qt
// reads it only when the window moves or changes size, and a window manager may tell it later
// than that.
std::optional<QMargins> extentsOf(const QWidget* window, xcb_connection_t* connection)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, false, xcb_window_t(window->windowHandle()->winId()),
                         frameExtentsAtom(connection), XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    std::optional<QMargins> margins;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* extents = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // Left, right, top, bottom, in the screen's pixels.
        const qreal ratio = window->devicePixelRatio();
        margins = QMargins(qRound(extents[0] / ratio), qRound(extents[2] / ratio),
                           qRound(extents[1] / ratio), qRound(extents[3] / ratio));
    }
    free(reply);
    return margins;
}

bool hasNativeX11Window(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle && handle->handle() && x11();
}

// The window's frame, as the window manager tells it now.
QMargins frameOf(const QWidget* window)
{
    if (!hasNativeX11Window(window)) {
        const QRect client = window->geometry();
        const QRect frame = window->frameGeometry();
        return {client.left() - frame.left(), client.top() - frame.top(),
                frame.right() - client.right(), frame.bottom() - client.bottom()};
    }
    return extentsOf(window, x11()).value_or(QMargins());
}

// Whether a window manager runs that tells the frame of a window it has not mapped yet.
bool managerTellsFrameAhead(xcb_connection_t* connection, xcb_window_t root)
{
    static const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
    static const xcb_atom_t request = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        found = std::find(atoms, atoms + count, request) != atoms + count;
    }
    free(reply);
    return found;
}

// The frame the window manager will put around the window, known before the window is first
// mapped: asked for (_NET_REQUEST_FRAME_EXTENTS) and waited for, so that the window first
// appears where it belongs rather than somewhere the frame then pushes it from. A window
// manager too slow to answer leaves the guess to the later correction.
QMargins frameAhead(const QWidget* window)
{
    if (!hasNativeX11Window(window))
        return frameOf(window);
    xcb_connection_t* connection = x11();
    if (const auto known = extentsOf(window, connection))
        return *known;
    const auto id = xcb_window_t(window->windowHandle()->winId());
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr);
    const xcb_window_t root = tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
    free(tree);
    // A window manager that let a request go unanswered once (fluxbox answers only for the
    // windows it has mapped) is not kept waiting on again.
    static bool unanswered = false;
    if (unanswered || root == XCB_WINDOW_NONE || !managerTellsFrameAhead(connection, root))
        return {};
    static const xcb_atom_t request = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    // Nothing of the window is on the screen yet to wait with. A busy window manager may let a
    // request go unanswered: it is asked again.
    const auto start = std::chrono::steady_clock::now();
    auto asked = start - FrameAskAgain;
    while (std::chrono::steady_clock::now() < start + FrameAnswerWait) {
        if (std::chrono::steady_clock::now() >= asked + FrameAskAgain) {
            xcb_send_event(connection, false, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&message));
            xcb_flush(connection);
            asked = std::chrono::steady_clock::now();
        }
        if (const auto told = extentsOf(window, connection))
            return *told;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    unanswered = true;
    return {};
}

class Placer : public QObject, public QAbstractNativeEventFilter
{
  public:
    Placer(QWidget* window, int divisor, bool firstShowOnly)
        : QObject(window), m_window(window), m_divisor(divisor), m_firstShowOnly(firstShowOnly)
    {
        window->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Placer() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    // A window manager frames the window after it was placed, and tells the frame's size
    // (_NET_FRAME_EXTENTS) when it gets round to it, which on a busy machine may be late: until
    // the user moves or resizes the window, it goes back to its place whenever its frame or
    // its place changes.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (!m_placing || type != "xcb_generic_event_t")
            return false;
        const QWindow* handle = m_window->windowHandle();
        xcb_connection_t* connection = x11();
        if (!handle || !handle->handle() || !connection)
            return false;
        const xcb_window_t id = xcb_window_t(handle->winId());
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (configure->window != id)
                return false;
            // A size this program did not give the window is the user's, and so is a place the
            // window manager tells of (in a configure event of its own, sent) that this program
            // never asked for.
            const qreal ratio = m_window->devicePixelRatio();
            const QSize size = m_window->size() * ratio;
            const bool sent = event->response_type & 0x80;
            if (configure->width != size.width() || configure->height != size.height() ||
                (sent &&
                 !askedFor(QPoint(qRound(configure->x / ratio), qRound(configure->y / ratio))))) {
                m_placing = false;
                return false;
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (property->window != id || property->atom != frameExtentsAtom(connection))
                return false;
            break;
        }
        case XCB_REPARENT_NOTIFY:
            if (reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window != id)
                return false;
            break;
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window != id)
                return false;
            break;
        default:
            return false;
        }
        // Qt takes the event in first.
        QMetaObject::invokeMethod(this, &Placer::settle, Qt::QueuedConnection);
        return false;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            if (!m_shown || !m_firstShowOnly) {
                m_placing = true;
                m_asked.clear();
                place(frameAhead(m_window));
            }
            m_shown = true;
        }
        return false;
    }

  private:
    // The client area goes where the frame around it is placed.
    void place(const QMargins& frame)
    {
        const QPoint target = placeFor(m_window, m_window->size().grownBy(frame), m_divisor);
        const QPoint client = target + QPoint(frame.left(), frame.top());
        if (!m_asked.contains(client))
            m_asked.append(client);
        if (m_window->geometry().topLeft() != client)
            m_window->setGeometry(QRect(client, m_window->size()));
    }

    // Whether the client area at this place is where this program put it: the window manager
    // may keep the client area where it was asked to be and put the frame around it, or move it
    // by the frame.
    bool askedFor(QPoint client) const
    {
        const QMargins frame = frameOf(m_window);
        for (const QPoint asked : m_asked)
            if (client == asked || client == asked + QPoint(frame.left(), frame.top()))
                return true;
        return false;
    }

    void settle()
    {
        if (m_placing && m_window->isVisible())
            place(frameOf(m_window));
    }

    QWidget* m_window;
    int m_divisor;
    bool m_firstShowOnly;
    bool m_shown = false;
    bool m_placing = false;
    // Every place the client area was put since the window was shown.
    QList<QPoint> m_asked;
};

} // namespace

void placeOnScreen(QWidget* window, int divisor)
{
    window->move(placeFor(window, window->frameGeometry().size(), divisor));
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
