#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

// A request of the session manager to save the session: a checkpoint, or the first step of its
// end (log-off, shut-down), when a program may still ask the user and call the end off.
class TSessionRequest
{
  public:
    virtual ~TSessionRequest() = default;

    // Whether the session ends once the request is done; a checkpoint does not.
    virtual bool endsSession() const = 0;
    // Asks the session manager to let the program talk to the user now; true once it has. It
    // refuses where the request allows no questions, or when the end is called off meanwhile.
    virtual bool mayInteract() = 0;
    // Calls the session's end off; nothing for a checkpoint.
    virtual void cancelEnd() = 0;
    // The command that starts the program again as it is now, when the session is restored.
    // No discard command goes with it: xsm runs one by its first word alone, which would start
    // the program instead.
    virtual void setRestartCommand(const QStringList& restart) { static_cast<void>(restart); }
};

namespace Application {

// Runs handler on every save request of the session manager, while context lives. The request
// is answered once the handler returns.
void onSessionSaveRequest(QObject* context, std::function<void(TSessionRequest&)> handler);

} // namespace Application
