/*
 * Drives a spin edit with key, mouse, wheel, input method and focus events, and checks the text it
 * shows, the value it reads and how often it beeps. Reading, typing and stepping follow different
 * rules: reading leaves the text alone, typing filters characters, and steps, set values and a
 * focus move bring a number into 0..255. Tests start from a state set with setText(), which puts
 * in text that the key filter would drop. Each runs in a window of its own, while the installed
 * input policy and the beep count last for the whole run.
 */
#include "toolkit/beep.h"
#include "toolkit/inputpolicy.h"
#include "toolkit/spinedit.h"
#include "wheel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

// A window with a spin edit (0..255) and another control to move the focus to.
class SpinWindow : public QWidget
{
  public:
    // The window is the parent of both controls and deletes them, so the two pointers are valid
    // only as long as it lives.
    SpinWindow()
    {
        auto* layout = new QHBoxLayout(this);
        spin = new TSpinEdit(this);
        // Only the upper limit is set here; the lower limit of 0 that the tests expect is the
        // control's own default.
        spin->setMaxValue(255);
        spin->setValue(0);
        // Created after the spin edit because Qt's default tab order follows creation: the tests
        // rely on Tab leading from the spin edit to this box.
        other = new QLineEdit(this);
        layout->addWidget(spin);
        layout->addWidget(other);
    }
    TSpinEdit* spin;
    QLineEdit* other;
};

// Qt Test finds the private slots by name. A slot ending in _data fills a table, and the slot
// without that ending runs once for each row, with init() before and cleanup() after every run.
class TestSpinEdit : public QObject
{
    Q_OBJECT

  private slots:
    // The program's rules for chords and wheel turns, as it puts them in force at start.
    void initTestCase() { InputPolicy::install(); }
    void init();
    void cleanup() { m_window.reset(); }

    void readsValue_data();
    void readsValue();
    void settingClamps_data();
    void settingClamps();
    void focusMoveSettlesOnlyNumbersOutOfRange_data();
    void focusMoveSettlesOnlyNumbersOutOfRange();
    void menuDoesNotSettle();
    void typedCharacters_data();
    void typedCharacters();
    void enterBeepsAndChangesNothing();
    void pastedTextIsNotFiltered();
    void arrowKeysStepAndClamp();
    void buttonStepsAndTakesFocus();
    void heldButtonRepeats();
    void editingKeys_data();
    void editingKeys();
    void modifiedCharactersAreFiltered_data();
    void modifiedCharactersAreFiltered();
    void composedTextIsFiltered_data();
    void composedTextIsFiltered();
    void noSelectionWithoutFocus_data();
    void noSelectionWithoutFocus();
    void wheelStepsOnlyWithFocus();
    void smallWheelTurnsStepOncePerNotch_data();
    void smallWheelTurnsStepOncePerNotch();

  private:
    // Valid only between init() and cleanup(), as m_window is null outside them.
    TSpinEdit* spin() const { return m_window->spin; }
    std::unique_ptr<SpinWindow> m_window;
};

void TestSpinEdit::init()
{
    m_window = std::make_unique<SpinWindow>();
    m_window->show();
    // A widget reports the focus only in the active window, so the window has to be active before
    // the focus is set and checked.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    spin()->edit()->setFocus();
    QTRY_VERIFY(spin()->edit()->hasFocus());
}

// Reading does not clamp: "300" gives 300 although the maximum is 255. Text that is not wholly a
// number gives 0, and spaces are skipped in front but not behind, so "  12" gives 12 and "12 "
// gives 0. A dollar sign starts a hexadecimal number: "$1F" is 1 * 16 + 15 = 31.
void TestSpinEdit::readsValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("lone minus") << "-" << 0;
    QTest::newRow("lone plus") << "+" << 0;
    QTest::newRow("decimal") << "1.5" << 0;
    QTest::newRow("leading spaces") << "  12" << 12;
    QTest::newRow("trailing space") << "12 " << 0;
    QTest::newRow("signed") << "+7" << 7;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("two signs") << "--5" << 0;
    QTest::newRow("above range") << "300" << 300;
    QTest::newRow("int32 max") << "2147483647" << 2147483647;
    // 2147483648 does not fit an int before the minus sign is applied, hence the long long literal
    // and the cast back to the column's type.
    QTest::newRow("int32 min") << "-2147483648" << int(-2147483648LL);
    // One past the largest int reads as 0 and does not wrap round to a negative number.
    QTest::newRow("int32 max plus one") << "2147483648" << 0;
    QTest::newRow("eleven nines") << "99999999999" << 0;
    QTest::newRow("hex") << "$1F" << 31;
    QTest::newRow("hex lower") << "$ff" << 255;
    QTest::newRow("lone dollar") << "$" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("inner space") << "1 2" << 0;
}

void TestSpinEdit::readsValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    spin()->edit()->setText(text);
    QCOMPARE(spin()->Value(), value);
    QCOMPARE(spin()->text(), text); // reading never rewrites
}

void TestSpinEdit::settingClamps_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("shown");
    QTest::newRow("inside") << 17 << "17";
    QTest::newRow("above") << 300 << "255";
    QTest::newRow("below") << -4 << "0";
}

void TestSpinEdit::settingClamps()
{
    QFETCH(int, set);
    QFETCH(QString, shown);
    spin()->setValue(set);
    QCOMPARE(spin()->text(), shown);
}

// Leaving the control rewrites the text only if it reads as a number outside 0..255. "99999999999"
// does not fit an int and reads as 0, which is in range, so it stays as typed, as do the empty
// text and the lone sign.
void TestSpinEdit::focusMoveSettlesOnlyNumbersOutOfRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("above max") << "300"
                               << "255";
    QTest::newRow("below min") << "-5"
                               << "0";
    QTest::newRow("in range") << "12"
                              << "12";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("lone sign") << "-"
                               << "-";
    QTest::newRow("decimal") << "1.5"
                             << "1.5";
    QTest::newRow("eleven nines") << "99999999999"
                                  << "99999999999";
}

void TestSpinEdit::focusMoveSettlesOnlyNumbersOutOfRange()
{
    QFETCH(QString, typed);
    QFETCH(QString, after);
    spin()->edit()->setText(typed);
    // Never clamped while it keeps the focus, also once all that the typing queued has run.
    QCOMPARE(spin()->text(), typed);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(spin()->text(), typed);
    QTest::keyClick(spin()->edit(), Qt::Key_Tab);
    QTRY_VERIFY(m_window->other->hasFocus());
    // Compared without waiting: the clamp has to be done by the time the other control has the
    // focus.
    QCOMPARE(spin()->text(), after);
}

// Qt sends the edit box a focus-out event with the popup reason when a menu opens, though no other
// control takes the focus. That must not count as leaving, so the 300 stays out of range.
void TestSpinEdit::menuDoesNotSettle()
{
    spin()->edit()->setText("300");
    QMenu menu(m_window.get());
    menu.addAction("Item");
    menu.popup(m_window->mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY(menu.isVisible());
    menu.close();
    QCOMPARE(spin()->text(), QString("300"));
}

// Each dropped character beeps once, so "1a2b" leaves "12" after two beeps. "$1F" loses both the
// dollar sign and the F when typed, although the same text reads as 31 once it is in the box.
void TestSpinEdit::typedCharacters_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");
    QTest::newRow("digits") << "123"
                            << "123" << 0;
    QTest::newRow("signs") << "+-"
                           << "+-" << 0;
    // Built from the system locale, so that the row also holds where the separator is a comma.
    QTest::newRow("decimal separator")
        << QString("1") + QLocale::system().decimalPoint() + "5"
        << QString("1") + QLocale::system().decimalPoint() + "5" << 0;
    QTest::newRow("letters dropped") << "1a2b"
                                     << "12" << 2;
    QTest::newRow("space dropped") << " 1"
                                   << "1" << 1;
    QTest::newRow("dollar dropped") << "$1F"
                                    << "1" << 2;
}

void TestSpinEdit::typedCharacters()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, beeps);
    spin()->edit()->clear();
    // The count runs on from test to test, so only the difference to this starting value means
    // anything.
    const int before = BeepCount();
    QTest::keyClicks(spin()->edit(), keys);
    QCOMPARE(spin()->text(), text);
    QCOMPARE(BeepCount() - before, beeps);
}

// Enter does not settle the number as a focus move does: 300 stays, the focus stays, and the main
// and the keypad key beep once each.
void TestSpinEdit::enterBeepsAndChangesNothing()
{
    spin()->edit()->setText("300");
    const int before = BeepCount();
    QTest::keyClick(spin()->edit(), Qt::Key_Return);
    QTest::keyClick(spin()->edit(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(BeepCount() - before, 2);
    QCOMPARE(spin()->text(), QString("300"));
    QVERIFY(spin()->edit()->hasFocus());
    // Backspace is a control character and is accepted.
    QTest::keyClick(spin()->edit(), Qt::Key_Backspace);
    QCOMPARE(spin()->text(), QString("30"));
    QCOMPARE(BeepCount() - before, 2);
}

// The space, the dollar sign and the F would each be dropped if typed, but a paste brings them in
// unchanged. The value is then read past the leading space as hexadecimal 1F, which is 31.
void TestSpinEdit::pastedTextIsNotFiltered()
{
    spin()->edit()->clear();
    QGuiApplication::clipboard()->setText(" $1F");
    QTest::keyClick(spin()->edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(spin()->text(), QString(" $1F"));
    QCOMPARE(spin()->Value(), 31);
}

// The step is taken first and the result clamped: 300 down is 299, which becomes 255. Clamping
// first would give 254.
void TestSpinEdit::arrowKeysStepAndClamp()
{
    spin()->edit()->setText("300");
    QTest::keyClick(spin()->edit(), Qt::Key_Down);
    QCOMPARE(spin()->text(), QString("255"));
    spin()->edit()->setText("300");
    QTest::keyClick(spin()->edit(), Qt::Key_Up);
    QCOMPARE(spin()->text(), QString("255"));
    spin()->edit()->setText("abc"); // reads as the minimum
    QTest::keyClick(spin()->edit(), Qt::Key_Up);
    QCOMPARE(spin()->text(), QString("1"));
    // From 1 the first step reaches 0, and the second would reach -1 and is held at 0.
    QTest::keyClick(spin()->edit(), Qt::Key_Down);
    QTest::keyClick(spin()->edit(), Qt::Key_Down);
    QCOMPARE(spin()->text(), QString("0"));
}

// The focus starts in the other box, so the check after the first click shows that pressing a
// button moves it into the edit box.
void TestSpinEdit::buttonStepsAndTakesFocus()
{
    m_window->other->setFocus();
    QTRY_VERIFY(m_window->other->hasFocus());
    spin()->edit()->setText("7");
    QTest::mouseClick(spin()->upButton(), Qt::LeftButton);
    QCOMPARE(spin()->text(), QString("8"));
    QVERIFY(spin()->edit()->hasFocus());
    QTest::mouseClick(spin()->downButton(), Qt::LeftButton);
    QTest::mouseClick(spin()->downButton(), Qt::LeftButton);
    QCOMPARE(spin()->text(), QString("6"));
    // 999 less one is 998, still above the maximum, so one click lands on 255.
    spin()->edit()->setText("999");
    QTest::mouseClick(spin()->downButton(), Qt::LeftButton);
    QCOMPARE(spin()->text(), QString("255"));
}

void TestSpinEdit::heldButtonRepeats()
{
    // Timed by the button's own steps: a held button emits pressed() again at each repeat.
    QToolButton* up = spin()->upButton();
    QElapsedTimer held;
    QList<qint64> steps; // ms from the press to each step
    // Connected before the press so that the press itself is noted as steps[0], which makes
    // steps[1] the first repeat.
    const auto noted = connect(up, &QToolButton::pressed, this, [&] { steps << held.elapsed(); });
    spin()->edit()->setText("10");
    held.start();
    QTest::mousePress(up, Qt::LeftButton);
    QCOMPARE(spin()->text(), QString("11")); // a press steps at once
    // Getting from 10 to 14 takes four steps: the one made by the press and three repeats.
    QTRY_VERIFY_WITH_TIMEOUT(spin()->Value() >= 14, 3000); // then it repeats
    QTest::mouseRelease(up, Qt::LeftButton);
    // The lambda writes to local variables, so it is detached before they go out of scope.
    disconnect(noted);
    // No repeat before 400 ms: Qt's coarse timers may fire 5 % early, a loaded machine only later.
    QCOMPARE(spin()->Value(), 10 + int(steps.size()));
    // Also guards the access to steps[1] below.
    QVERIFY2(steps.size() >= 4, qPrintable(QString::number(steps.size())));
    QVERIFY2(steps[1] >= 380, qPrintable(QStringLiteral("first repeat after %1 ms").arg(steps[1])));
    // Released, the button keeps no timer that could step again.
    const int released = spin()->Value();
    QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(up).isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(spin()->Value(), released);
}

void TestSpinEdit::smallWheelTurnsStepOncePerNotch_data()
{
    // The turns one after the other (120 to a notch, up positive), and the text from "7".
    QTest::addColumn<QList<int>>("turns");
    QTest::addColumn<QString>("text");
    // Eight turns of 15 add up to 120, one full notch, so the parts have to be summed across
    // events: 7 becomes 8.
    QTest::newRow("a notch in eighths") << QList<int>{15, 15, 15, 15, 15, 15, 15, 15} << "8";
    // Three turns of 30 make 90, short of a notch, so nothing steps.
    QTest::newRow("three quarters of a notch") << QList<int>{30, 30, 30} << "7";
    // The sum is -180: one whole notch down gives 6, and the remaining -60 is not enough for
    // another.
    QTest::newRow("a notch and a half down") << QList<int>{-60, -60, -60} << "6";
    QTest::newRow("half up, then half down") << QList<int>{60, -60} << "7";
    QTest::newRow("two notches at once") << QList<int>{240} << "9";
}

void TestSpinEdit::smallWheelTurnsStepOncePerNotch()
{
    QFETCH(QList<int>, turns);
    QFETCH(QString, text);
    spin()->edit()->setText("7");
    spin()->edit()->setFocus();
    QTRY_VERIFY(spin()->edit()->hasFocus());
    for (const int angle : turns)
        turnWheelBy(spin()->edit(), angle);
    QCOMPARE(spin()->text(), text);
}

// The generated main() needs only the class declaration, so the test functions defined further
// down run as well. Qt Test calls them in the order of their declaration in the class, not of
// their definitions.
QTEST_MAIN(TestSpinEdit)
#include "test_spinedit.moc"

void TestSpinEdit::editingKeys_data()
{
    // Keys that edit the text as in any edit box, in "1234" with the cursor after "12" and,
    // where given, "34" selected.
    QTest::addColumn<int>("key");
    // Key and modifiers travel through the table as plain ints and are cast back to their Qt types
    // when the event is sent.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("text");
    // With the cursor after "12", Delete removes only the "3" behind it.
    QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << false << "124";
    QTest::newRow("Delete a selection")
        << int(Qt::Key_Delete) << int(Qt::NoModifier) << true << "12";
    QTest::newRow("Shift+Delete cuts")
        << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << true << "12";
    QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << false
                                 << "12";
}

void TestSpinEdit::editingKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, selected);
    QFETCH(QString, text);
    spin()->edit()->setText("1234");
    // Start 2 and length 2 select "34".
    if (selected)
        spin()->edit()->setSelection(2, 2);
    else
        spin()->edit()->setCursorPosition(2);
    // Delete carries a character, yet it must be handled as an editing key and not as a rejected
    // character, so no beep may be added.
    const int before = BeepCount();
    // The Delete key carries the character 0x7F, as the platform's key events do.
    QTest::sendKeyEvent(QTest::Click, spin()->edit(), Qt::Key(key), QString(QChar(0x7F)),
                        Qt::KeyboardModifiers(modifiers));
    QCOMPARE(spin()->text(), text);
    QCOMPARE(BeepCount() - before, 0);
}

// Both the character and the modifiers decide. A letter or symbol is dropped with a beep under
// every combination listed, and a digit is dropped too when Alt or Meta is held without Ctrl.
// AltGr lets a digit through.
void TestSpinEdit::modifiedCharactersAreFiltered_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");
    QTest::newRow("Alt+a") << int(Qt::Key_A) << "a" << int(Qt::AltModifier) << "7" << 1;
    QTest::newRow("AltGr+q (@)") << int(Qt::Key_At) << "@" << int(Qt::GroupSwitchModifier) << "7"
                                 << 1;
    QTest::newRow("Ctrl+Alt+e (euro)") << int(Qt::Key_E) << QString(QChar(0x20AC))
                                       << int(Qt::ControlModifier | Qt::AltModifier) << "7" << 1;
    QTest::newRow("Meta+x") << int(Qt::Key_X) << "x" << int(Qt::MetaModifier) << "7" << 1;
    QTest::newRow("dead key's e-acute")
        << int(Qt::Key_Eacute) << QString(QChar(0xE9)) << int(Qt::NoModifier) << "7" << 1;
    QTest::newRow("Alt+5 types nothing")
        << int(Qt::Key_5) << "5" << int(Qt::AltModifier) << "7" << 1;
    QTest::newRow("Super+2 types nothing")
        << int(Qt::Key_2) << "2" << int(Qt::MetaModifier) << "7" << 1;
    QTest::newRow("Shift+Alt+6 types nothing")
        << int(Qt::Key_6) << "6" << int(Qt::ShiftModifier | Qt::AltModifier) << "7" << 1;
    QTest::newRow("AltGr+5 types")
        << int(Qt::Key_5) << "5" << int(Qt::GroupSwitchModifier) << "75" << 0;
    // Windows reports AltGr as Ctrl+Alt, so this pair has to type just as the group switch
    // modifier does.
    QTest::newRow("Ctrl+Alt+5 (AltGr) types")
        << int(Qt::Key_5) << "5" << int(Qt::ControlModifier | Qt::AltModifier) << "75" << 0;
    // Ctrl+A carries the control character 1, which passes without a beep and adds no text.
    QTest::newRow("Ctrl+A selects, types nothing")
        << int(Qt::Key_A) << QString(QChar(1)) << int(Qt::ControlModifier) << "7" << 0;
}

void TestSpinEdit::modifiedCharactersAreFiltered()
{
    QFETCH(int, key);
    QFETCH(QString, keyText);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, beeps);
    spin()->edit()->setText("7");
    spin()->edit()->end(false);
    const int before = BeepCount();
    // The text is passed explicitly because it cannot be derived from the key alone, as with
    // Ctrl+Alt+E giving the euro sign.
    QTest::sendKeyEvent(QTest::Click, spin()->edit(), Qt::Key(key), keyText,
                        Qt::KeyboardModifiers(modifiers));
    QCOMPARE(spin()->text(), text);
    QCOMPARE(BeepCount() - before, beeps);
}

// A commit is taken or refused as a whole: "1a" adds nothing, not even its digit, whereas typing
// the same two characters would keep the 1.
void TestSpinEdit::composedTextIsFiltered_data()
{
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("text");
    QTest::newRow("compose e-acute") << QString(QChar(0xE9)) << "7";
    QTest::newRow("input method letters") << "ab"
                                          << "7";
    QTest::newRow("digits mixed with letters") << "1a"
                                               << "7";
    QTest::newRow("input method digits") << "12"
                                         << "712";
}

void TestSpinEdit::composedTextIsFiltered()
{
    QFETCH(QString, commit);
    QFETCH(QString, text);
    spin()->edit()->setText("7");
    spin()->edit()->end(false);
    // A committed string reaches the edit box without any key event, so a filter on key presses
    // alone would miss it.
    QInputMethodEvent event;
    event.setCommitString(commit);
    QApplication::sendEvent(spin()->edit(), &event);
    QCOMPARE(spin()->text(), text);
}

void TestSpinEdit::noSelectionWithoutFocus_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Tab") << "tab";
    QTest::newRow("click elsewhere") << "click";
    QTest::newRow("another window") << "window";
}

void TestSpinEdit::noSelectionWithoutFocus()
{
    QFETCH(QString, how);
    spin()->edit()->setText("7");
    // The step turns 7 into 8 and leaves it selected, which gives each way of losing the focus a
    // selection to clear.
    QTest::keyClick(spin()->edit(), Qt::Key_Up); // a step selects the text it writes
    QVERIFY(spin()->edit()->hasSelectedText());
    // Declared outside the branch so that the dialog is still open and active when the selection
    // is checked.
    QLineEdit dialog; // a dialog's edit box, the only one that may look focused then
    if (how == "tab") {
        QTest::keyClick(spin()->edit(), Qt::Key_Tab);
        QTRY_VERIFY(m_window->other->hasFocus());
    } else if (how == "click") {
        QTest::mouseClick(m_window->other, Qt::LeftButton);
        QTRY_VERIFY(m_window->other->hasFocus());
    } else {
        // No control in the first window takes over here: its edit box loses the focus only
        // because another window becomes active.
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }
    QVERIFY(!spin()->edit()->hasSelectedText());
    QCOMPARE(spin()->text(), QString("8"));
}

void TestSpinEdit::wheelStepsOnlyWithFocus()
{
    spin()->edit()->setText("7");
    m_window->other->setFocus();
    QTRY_VERIFY(m_window->other->hasFocus());
    // Without the focus, a turn over the edit box or over a button neither steps the number nor
    // pulls the focus in.
    for (QWidget* part :
         {static_cast<QWidget*>(spin()->edit()), static_cast<QWidget*>(spin()->upButton())})
        turnWheel(part, 1);
    QCOMPARE(spin()->text(), QString("7"));
    QVERIFY(m_window->other->hasFocus());

    spin()->edit()->setFocus();
    QTRY_VERIFY(spin()->edit()->hasFocus());
    turnWheel(spin()->edit(), 1);
    QCOMPARE(spin()->text(), QString("8"));
    // The focus is in the edit box, not on this button, and the turn over the button still steps,
    // from 8 back to 7.
    turnWheel(spin()->downButton(), -1);
    QCOMPARE(spin()->text(), QString("7"));
}
