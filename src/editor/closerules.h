#pragma once

#include "scheme/document.h"
#include "scheme/scheme.h"
#include "toolkit/application.h"
#include "toolkit/messagedlg.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

class TSessionRequest;

// What Open, close and the session's end ask before the edits may go, and what each answer
// does. The rules know the window only through what they need of it, so a test can stand in
// for the window; what they need of the document is the document's own unless a test says.
class CloseRules
{
  public:
    struct Window
    {
        // Takes the controls' values into the scheme; a value out of range raises the range
        // error.
        std::function<void()> takeOptions;
        // Whether the scheme differs from its snapshot.
        std::function<bool()> changed = SchemeChanged;
        // Asks the close question and waits for the answer.
        std::function<TMsgDlgBtn()> askCloseQuestion;
        // The close question the window has open now; none when it has none open.
        std::function<TMessageDialog*()> openQuestion;
        // Saves as Save does; false when nothing was saved.
        std::function<bool()> save;
        // The user let the edits go: the record of them goes too.
        std::function<void()> dropEdits = Document::settle;
        // Another command (a dialog, a box, a save waiting for a lock) is under way.
        std::function<bool()> busy;
        // The session's end is ending the program already.
        std::function<bool()> ending;
        // Writes the record of what the window shows to the disk, for the session to restore.
        std::function<void()> keepForSession;
        // The record's id, which restores the window; empty when no record can be kept.
        std::function<QByteArray()> recordId = [] { return Document::recovery().id(); };
        // The program to start again.
        std::function<QString()> program = Application::exeName;
    };

    explicit CloseRules(Window window);

    // The change test, then the close question: true when the scheme is unchanged, saved, or
    // may be dropped; false when the command that asked stops.
    bool settleChanges();
    // Yes saves (a save that does not happen stops the command), No lets the edits go, any
    // other answer stops the command.
    bool actOnCloseAnswer(TMsgDlgBtn answer);

    // What a session's save request decided.
    enum class SessionAnswer
    {
        NotEnding,          // a checkpoint, or the program is ending already: nothing asked
        NothingAtStake,     // no edits and no close question open: nothing asked
        NoQuestionsAllowed, // the session manager lets no one ask: the session ends
        Busy,               // another command is under way: the end is called off
        Settled,            // saved, or the user let the edits go: the session ends
        CalledOff,          // the answer stopped the end
    };
    // At the first step of the session's end a changed scheme asks the session manager for the
    // user; granted, the close question decides (the one already open, if it is). Whatever was
    // asked, the session gets the record on the disk and a command that restores it; edits the
    // user just let go are not kept.
    SessionAnswer sessionSaveRequest(TSessionRequest& request);

  private:
    bool changesAtStake();
    SessionAnswer settleSessionEnd(TSessionRequest& request);
    SessionAnswer settleForSession(TSessionRequest& request, TMessageDialog* openQuestion);

    Window m_window;
    bool m_editsDropped = false; // the user let the edits go, answering the session's question
    // Whether the edits were saved or may go, where the session's end acted on the answer to
    // the close question while the command that asked still waited for it.
    std::optional<bool> m_settledForSession;
};
