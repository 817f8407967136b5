#include "toolkit/session.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include <X11/ICE/ICEconn.h>
#include <X11/ICE/ICElib.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Qt does not tell a checkpoint from the first step of a shut-down. The session library keeps
// it in the first bits of its connection, which every version of it has begun with; the
// connection is the one that speaks the session protocol over the program's ICE connections.
struct SessionConnectionHead
{
    unsigned int saveInProgress : 1;
    unsigned int shutdownInProgress : 1;
};

void collectConnection(IceConn connection, IcePointer list, Bool opening, IcePointer*)
{
    if (opening)
        static_cast<std::vector<IceConn>*>(list)->push_back(connection);
}

// Whether the session manager said that the session ends; unknown counts as ending, so that
// the user is asked rather than the edits lost.
bool shutdownInProgress()
{
    std::vector<IceConn> connections;
    // A new watch hears of every connection already open, at once.
    if (!IceAddConnectionWatch(collectConnection, &connections))
        return true;
    IceRemoveConnectionWatch(collectConnection, &connections);
    for (IceConn connection : connections) {
        if (!connection->process_msg_info)
            continue;
        const int count =
            std::uint8_t(connection->his_max_opcode) - std::uint8_t(connection->his_min_opcode) + 1;
        for (int i = 0; i < count; ++i) {
            const _IceProcessMsgInfo& info = connection->process_msg_info[i];
            if (info.in_use && info.protocol && info.protocol->protocol_name &&
                std::strcmp(info.protocol->protocol_name, "XSMP") == 0 && info.client_data)
                return static_cast<const SessionConnectionHead*>(info.client_data)
                    ->shutdownInProgress;
        }
    }
    return true;
}

class QtSessionRequest : public TSessionRequest
{
  public:
    explicit QtSessionRequest(QSessionManager& manager)
        : m_manager(manager), m_ends(shutdownInProgress())
    {
    }

    bool endsSession() const override { return m_ends; }
    // Where the session manager lets programs speak only of errors, edits about to be lost are
    // one.
    bool mayInteract() override
    {
        return m_manager.allowsInteraction() || m_manager.allowsErrorInteraction();
    }
    void cancelEnd() override
    {
        if (m_ends)
            m_manager.cancel();
    }
    void setRestartCommand(const QStringList& restart) override
    {
        m_manager.setRestartCommand(restart);
    }

  private:
    QSessionManager& m_manager;
    bool m_ends;
};

// The session manager has gone without ending the session (it crashed, or was killed): the
// program goes on with its edits, without a session. The library's own handler would end the
// program; instead the connection's descriptor becomes one that never has anything to read, so
// that nothing reads the dead connection again.
void goOnWithoutSession(IceConn connection)
{
    int quiet[2];
    if (::pipe2(quiet, O_CLOEXEC) != 0)
        return;
    ::dup2(quiet[0], IceConnectionNumber(connection));
    ::close(quiet[0]); // the writing end stays open: the descriptor never reads an end
}

} // namespace

void Application::onSessionSaveRequest(QObject* context,
                                       std::function<void(TSessionRequest&)> handler)
{
    IceSetIOErrorHandler(goOnWithoutSession);
    // Qt hands a save request on as a request to commit data (save types "global" and "both"),
    // then, unless the end was called off, to save state ("local" and "both"): the handler
    // hears each save request once, whichever its type.
    auto heard = std::make_shared<bool>(false);
    auto run = [handler = std::move(handler)](QSessionManager& manager) {
        QtSessionRequest request(manager);
        handler(request);
    };
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, context,
                     [run, heard](QSessionManager& manager) {
                         run(manager);
                         // The request to save state follows at once, before the event loop
                         // runs again.
                         *heard = true;
                         QTimer::singleShot(0, qGuiApp, [heard] { *heard = false; });
                     });
    QObject::connect(qGuiApp, &QGuiApplication::saveStateRequest, context,
                     [run, heard](QSessionManager& manager) {
                         if (!std::exchange(*heard, false))
                             run(manager);
                     });
}
