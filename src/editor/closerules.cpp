#include "editor/closerules.h"

#include "toolkit/application.h"
#include "toolkit/rangeerror.h"
#include "toolkit/session.h"

#include <QEventLoop>
#include <QPointer>

CloseRules::CloseRules(Window window) : m_window(std::move(window)) {}

bool CloseRules::settleChanges()
{
    m_window.takeOptions();
    if (!m_window.changed())
        return true;
    m_settledForSession.reset();
    const TMsgDlgBtn answer = m_window.askCloseQuestion();
    if (const std::optional<bool> settled = std::exchange(m_settledForSession, std::nullopt))
        return *settled;
    return actOnCloseAnswer(answer);
}

bool CloseRules::actOnCloseAnswer(TMsgDlgBtn answer)
{
    switch (answer) {
    case TMsgDlgBtn::Yes:
        // Going on after a cancelled or failed save would lose the edits: stop instead.
        return m_window.save();
    case TMsgDlgBtn::No:
        m_window.dropEdits();
        m_editsDropped = true;
        return true;
    default:
        return false;
    }
}

CloseRules::SessionAnswer CloseRules::sessionSaveRequest(TSessionRequest& request)
{
    m_editsDropped = false;
    const SessionAnswer answer = settleSessionEnd(request);
    // A record that cannot be kept leaves Qt's own command, which starts nothing.
    if (!m_editsDropped)
        m_window.keepForSession();
    const QByteArray id = m_window.recordId();
    if (!id.isEmpty())
        request.setRestartCommand(
            {m_window.program(), QStringLiteral("--restore"), QString::fromLatin1(id)});
    return answer;
}

CloseRules::SessionAnswer CloseRules::settleSessionEnd(TSessionRequest& request)
{
    if (!request.endsSession() || m_window.ending())
        return SessionAnswer::NotEnding;
    TMessageDialog* openQuestion = m_window.openQuestion();
    if (!openQuestion && !changesAtStake())
        return SessionAnswer::NothingAtStake;
    return settleForSession(request, openQuestion);
}

bool CloseRules::changesAtStake()
{
    // Edits that cannot be taken from the controls are at stake too: the user is asked, and
    // sees why they cannot be saved.
    try {
        m_window.takeOptions();
    } catch (const ERangeError&) {
        return true;
    }
    return m_window.changed();
}

CloseRules::SessionAnswer CloseRules::settleForSession(TSessionRequest& request,
                                                       TMessageDialog* openQuestion)
{
    // The answer may come while the session manager is still being asked.
    QPointer<TMessageDialog> question = openQuestion;
    std::optional<TMsgDlgBtn> answer;
    QEventLoop answered;
    if (question)
        QObject::connect(question, &QDialog::finished, &answered, [&] {
            answer = question->answer();
            answered.quit();
        });
    if (!request.mayInteract())
        return SessionAnswer::NoQuestionsAllowed; // as where none may be asked
    if (!question && m_window.busy()) {
        // In the middle of another command: the user finishes it first.
        request.cancelEnd();
        return SessionAnswer::Busy;
    }
    if (question && !answer)
        answered.exec();
    bool goOn = false;
    Application::runCommand([&] { goOn = question ? actOnCloseAnswer(*answer) : settleChanges(); });
    if (question)
        m_settledForSession = goOn; // the command that asked goes on as this answer says
    if (!goOn)
        request.cancelEnd();
    return goOn ? SessionAnswer::Settled : SessionAnswer::CalledOff;
}
