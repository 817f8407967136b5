#include "toolkit/session.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <X11/ICE/ICEconn.h>
#include <X11/ICE/ICElib.h>

#include <cstdint>
#include <cstring>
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
    bool mayInteract() override { return m_manager.allowsInteraction(); }
    void cancelEnd() override
    {
        if (m_ends)
            m_manager.cancel();
    }

  private:
    QSessionManager& m_manager;
    bool m_ends;
};

} // namespace

void Application::onSessionSaveRequest(QObject* context,
                                       std::function<void(TSessionRequest&)> handler)
{
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, context,
                     [handler = std::move(handler)](QSessionManager& manager) {
                         QtSessionRequest request(manager);
                         handler(request);
                     });
}
