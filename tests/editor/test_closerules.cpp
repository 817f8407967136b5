/*
 * Checks the decisions of CloseRules without a real editor window. StandIn supplies the callbacks
 * that CloseRules::Window asks for and logs the calls that matter in done, while Request plays the
 * session manager and notes whether the end was cancelled and which restart command was set. The
 * first two tests call settleChanges and sessionSaveRequest separately, from tables of inputs and
 * expected logs. The last one nests them: a session request arrives while the question raised by
 * settleChanges is still open. Since done is compared as a list, both the order and the number of
 * calls matter.
 */
#include "editor/closerules.h"
#include "toolkit/messagedlg.h"
#include "toolkit/rangeerror.h"
#include "toolkit/session.h"

#include <QAbstractButton>
#include <QTest>
#include <QTimer>

// Lets the two enums serve as column types in the test tables. The macro has to stand outside any
// namespace and ahead of the first use of the types in QFETCH or addColumn.
Q_DECLARE_METATYPE(TMsgDlgBtn)
Q_DECLARE_METATYPE(CloseRules::SessionAnswer)

namespace {

// What the window would do, as a list of what happened: "asked", "saved", "dropped", "kept".
struct StandIn
{
    bool changed = false;
    // Makes takeOptions throw, as if a field held a number outside its range.
    bool outOfRange = false;
    bool saves = true;
    bool busy = false;
    bool ending = false;
    // An empty id stands for having no record to restore from, in which case no restart command is
    // expected.
    QByteArray id = "00c0ffee";
    TMsgDlgBtn answer = TMsgDlgBtn::Cancel;
    std::function<TMsgDlgBtn()> ask; // in place of the answer, when set
    TMessageDialog* openQuestion = nullptr;
    QStringList done;

    // The callbacks hold this and read the fields when called, not when the Window is built. A
    // test may therefore change a field or set ask after it has made its CloseRules, as
    // answerToOpenQuestion does, but the StandIn must stay where it is and outlive the rules.
    CloseRules::Window window()
    {
        CloseRules::Window w;
        w.takeOptions = [this] {
            if (outOfRange)
                throw ERangeError();
        };
        w.changed = [this] { return changed; };
        w.askCloseQuestion = [this] {
            // Logged before the answer is fetched, so "asked" comes ahead of whatever happens
            // while the question is open.
            done << "asked";
            return ask ? ask() : answer;
        };
        w.openQuestion = [this] { return openQuestion; };
        w.save = [this] {
            // Logged even when the save is to fail, so "saved" in a list means that a save was
            // tried, not that it worked.
            done << "saved";
            return saves;
        };
        w.dropEdits = [this] { done << "dropped"; };
        w.busy = [this] { return busy; };
        w.ending = [this] { return ending; };
        w.keepForSession = [this] { done << "kept"; };
        w.recordId = [this] { return id; };
        w.program = [] { return QStringLiteral("/bin/editor"); };
        return w;
    }
};

// The session manager's side of a request. Its defaults are an end of session with questions
// allowed; cancelled and restart record what the rules did with it.
struct Request : TSessionRequest
{
    bool ends = true;
    bool interact = true;
    std::function<void()> whileAsked;
    bool cancelled = false;
    QStringList restart;

    bool endsSession() const override { return ends; }
    bool mayInteract() override
    {
        // Runs before the permission is given back, so a test can have something happen during the
        // very call in which the rules wait for leave to ask.
        if (whileAsked)
            whileAsked();
        return interact;
    }
    void cancelEnd() override { cancelled = true; }
    void setRestartCommand(const QStringList& command) override { restart = command; }
};

} // namespace

class TestCloseRules : public QObject
{
    Q_OBJECT

  private slots:
    void settleChanges_data();
    void settleChanges();
    void sessionSaveRequest_data();
    void sessionSaveRequest();
    void answerToOpenQuestion_data();
    void answerToOpenQuestion();
};

void TestCloseRules::settleChanges_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<TMsgDlgBtn>("answer");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QStringList>("done");
    // The answer is Cancel on purpose: if the question were put after all, the result would turn
    // false and "asked" would show in the list.
    QTest::newRow("unchanged") << false << TMsgDlgBtn::Cancel << true << true << QStringList();
    QTest::newRow("Yes, saved") << true << TMsgDlgBtn::Yes << true << true
                                << QStringList{"asked", "saved"};
    // A save that fails stops the action just as Cancel does, and the edits must not be dropped.
    QTest::newRow("Yes, not saved")
        << true << TMsgDlgBtn::Yes << false << false << QStringList{"asked", "saved"};
    QTest::newRow("No") << true << TMsgDlgBtn::No << true << true
                        << QStringList{"asked", "dropped"};
    QTest::newRow("Cancel") << true << TMsgDlgBtn::Cancel << true << false << QStringList{"asked"};
}

void TestCloseRules::settleChanges()
{
    QFETCH(bool, changed);
    QFETCH(TMsgDlgBtn, answer);
    QFETCH(bool, saves);
    StandIn stand;
    stand.changed = changed;
    stand.answer = answer;
    stand.saves = saves;
    CloseRules rules(stand.window());
    QTEST(rules.settleChanges(), "goesOn");
    QTEST(stand.done, "done");
}

void TestCloseRules::sessionSaveRequest_data()
{
    using A = CloseRules::SessionAnswer;
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("ending");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("outOfRange");
    QTest::addColumn<bool>("interact");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<TMsgDlgBtn>("answer");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<A>("decided");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QStringList>("done");
    const QStringList kept{"kept"};
    // A request that does not end the session only has the state kept. There are changes here and
    // Yes is ready as an answer, yet nobody may be asked and nothing saved.
    QTest::newRow("checkpoint") << false << false << true << false << true << false
                                << TMsgDlgBtn::Yes << true << QByteArray("00c0ffee") << A::NotEnding
                                << false << kept;
    // The session does end, but the window is already on its way out, so the request is treated
    // like a checkpoint.
    QTest::newRow("ending already")
        << true << true << true << false << true << false << TMsgDlgBtn::Yes << true
        << QByteArray("00c0ffee") << A::NotEnding << false << kept;
    QTest::newRow("unchanged") << true << false << false << false << true << false
                               << TMsgDlgBtn::Yes << true << QByteArray("00c0ffee")
                               << A::NothingAtStake << false << kept;
    // Unsaved changes with no leave to ask: the edits are kept for the next session and the end is
    // not held up.
    QTest::newRow("no questions") << true << false << true << false << false << false
                                  << TMsgDlgBtn::Yes << true << QByteArray("00c0ffee")
                                  << A::NoQuestionsAllowed << false << kept;
    // While the window is busy the question cannot be put, so the end is cancelled. The state is
    // kept all the same.
    QTest::newRow("busy") << true << false << true << false << true << true << TMsgDlgBtn::Yes
                          << true << QByteArray("00c0ffee") << A::Busy << true << kept;
    QTest::newRow("Yes, saved") << true << false << true << false << true << false
                                << TMsgDlgBtn::Yes << true << QByteArray("00c0ffee") << A::Settled
                                << false << QStringList{"asked", "saved", "kept"};
    // The user wanted the changes saved and they were not, so the end of the session is called off
    // and the state still kept.
    QTest::newRow("Yes, not saved")
        << true << false << true << false << true << false << TMsgDlgBtn::Yes << false
        << QByteArray("00c0ffee") << A::CalledOff << true << QStringList{"asked", "saved", "kept"};
    // The one row without "kept": after the edits are dropped there must be nothing stored that
    // would bring them back.
    QTest::newRow("No") << true << false << true << false << true << false << TMsgDlgBtn::No << true
                        << QByteArray("00c0ffee") << A::Settled << false
                        << QStringList{"asked", "dropped"};
    QTest::newRow("Cancel") << true << false << true << false << true << false << TMsgDlgBtn::Cancel
                            << true << QByteArray("00c0ffee") << A::CalledOff << true
                            << QStringList{"asked", "kept"};
    // Edits that cannot be taken are at stake: the range error is shown, and the end stops.
    QTest::newRow("out of range") << true << false << false << true << true << false
                                  << TMsgDlgBtn::Yes << true << QByteArray("00c0ffee")
                                  << A::CalledOff << true << kept;
    // keepForSession is still called with an empty id; what falls away is the restart command, as
    // the last check of the test shows.
    QTest::newRow("no record") << true << false << false << false << true << false
                               << TMsgDlgBtn::Yes << true << QByteArray() << A::NothingAtStake
                               << false << kept;
}

void TestCloseRules::sessionSaveRequest()
{
    StandIn stand;
    QFETCH(bool, outOfRange);
    QFETCH(bool, ending);
    stand.ending = ending;
    QFETCH(bool, changed);
    stand.changed = changed;
    stand.outOfRange = outOfRange;
    QFETCH(bool, busy);
    stand.busy = busy;
    QFETCH(TMsgDlgBtn, answer);
    stand.answer = answer;
    QFETCH(bool, saves);
    stand.saves = saves;
    QFETCH(QByteArray, id);
    stand.id = id;
    Request request;
    QFETCH(bool, ends);
    request.ends = ends;
    QFETCH(bool, interact);
    request.interact = interact;
    // The range error brings up a message box inside sessionSaveRequest, so its answer has to be
    // lined up before the call.
    if (outOfRange)
        setNextMessageAnswer(TMsgDlgBtn::OK);
    CloseRules rules(stand.window());
    QTEST(rules.sessionSaveRequest(request), "decided");
    QTEST(request.cancelled, "cancelled");
    QTEST(stand.done, "done");
    if (outOfRange)
        QCOMPARE(lastMessageText(), QString("Range check error."));
    // With the default id the command is "/bin/editor", "--restore", "00c0ffee". It is expected in
    // every row that has an id, even where the end is called off or the edits are dropped.
    const QStringList restart{"/bin/editor", "--restore", QString::fromLatin1(stand.id)};
    QCOMPARE(request.restart, stand.id.isEmpty() ? QStringList() : restart);
}

void TestCloseRules::answerToOpenQuestion_data()
{
    QTest::addColumn<TMsgDlgBtn>("answer");
    QTest::addColumn<bool>("whileAsked"); // answered while the session manager is asked
    QTest::addColumn<bool>("saves");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QStringList>("done");
    // Each of the four outcomes is run with both timings and the same expected results, because
    // the moment of the click must make no difference.
    for (const bool whileAsked : {true, false}) {
        const char* when = whileAsked ? "while asked" : "after";
        QTest::addRow("Yes %s", when) << TMsgDlgBtn::Yes << whileAsked << true << true << false
                                      << QStringList{"asked", "saved", "kept"};
        QTest::addRow("Yes, not saved %s", when) << TMsgDlgBtn::Yes << whileAsked << false << false
                                                 << true << QStringList{"asked", "saved", "kept"};
        QTest::addRow("No %s", when) << TMsgDlgBtn::No << whileAsked << true << true << false
                                     << QStringList{"asked", "dropped"};
        QTest::addRow("Cancel %s", when) << TMsgDlgBtn::Cancel << whileAsked << true << false
                                         << true << QStringList{"asked", "kept"};
    }
}

// The session's end comes while the close question is open: the session acts on its answer,
// once, and the command that asked goes on as that answer says.
void TestCloseRules::answerToOpenQuestion()
{
    QFETCH(TMsgDlgBtn, answer);
    QFETCH(bool, whileAsked);
    StandIn stand;
    stand.changed = true;
    QFETCH(bool, saves);
    stand.saves = saves;
    CloseRules rules(stand.window());
    Request request;
    // A real message box, so that the answer comes from a click on one of its buttons and reaches
    // the rules the way a user's would.
    TMessageDialog box(QStringLiteral("Do you want to save your changes?"), TMsgDlgType::Warning,
                       {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel});
    const auto click = [&] { box.button(answer)->click(); };
    // Either the click comes inside mayInteract, and the box is answered before the rules go on,
    // or it is queued and comes once events are next handled. Nothing in stand.ask runs an event
    // loop, so the queued click has to land while sessionSaveRequest waits for the answer.
    request.whileAsked = [&] {
        if (whileAsked)
            click();
        else
            QTimer::singleShot(0, &box, click);
    };
    // Runs inside settleChanges, in place of a fixed answer. openQuestion must point to the box
    // before the request comes in, so that the rules find the question already open, and is
    // cleared once the request has been dealt with.
    stand.ask = [&] {
        stand.openQuestion = &box;
        box.show();
        rules.sessionSaveRequest(request);
        stand.openQuestion = nullptr;
        return box.answer();
    };
    // For Yes with a working save the log must read asked, saved, kept. The session and the
    // waiting command both act on that one answer, so a second "asked" or "saved" would mean that
    // it was handled twice.
    QTEST(rules.settleChanges(), "goesOn");
    QTEST(request.cancelled, "cancelled");
    QTEST(stand.done, "done");
}

QTEST_MAIN(TestCloseRules)
#include "test_closerules.moc"
