#include "beep.h"
#include "spinedit.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

// A window with a spin edit (0..255) and another control to move the focus to.
class SpinWindow : public QWidget
{
  public:
    SpinWindow()
    {
        auto* layout = new QHBoxLayout(this);
        spin = new TSpinEdit(this);
        spin->setMaxValue(255);
        spin->setValue(0);
        other = new QLineEdit(this);
        layout->addWidget(spin);
        layout->addWidget(other);
    }
    TSpinEdit* spin;
    QLineEdit* other;
};

class TestSpinEdit : public QObject
{
    Q_OBJECT

  private slots:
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

  private:
    TSpinEdit* spin() const { return m_window->spin; }
    std::unique_ptr<SpinWindow> m_window;
};

void TestSpinEdit::init()
{
    m_window = std::make_unique<SpinWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    spin()->edit()->setFocus();
    QTRY_VERIFY(spin()->edit()->hasFocus());
}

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
    QTest::newRow("int32 min") << "-2147483648" << int(-2147483648LL);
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
    QTest::qWait(50);
    QCOMPARE(spin()->text(), typed); // never clamped while it keeps the focus
    QTest::keyClick(spin()->edit(), Qt::Key_Tab);
    QTRY_VERIFY(m_window->other->hasFocus());
    QCOMPARE(spin()->text(), after);
}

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

void TestSpinEdit::typedCharacters_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");
    QTest::newRow("digits") << "123"
                            << "123" << 0;
    QTest::newRow("signs") << "+-"
                           << "+-" << 0;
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
    const int before = BeepCount();
    QTest::keyClicks(spin()->edit(), keys);
    QCOMPARE(spin()->text(), text);
    QCOMPARE(BeepCount() - before, beeps);
}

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

void TestSpinEdit::pastedTextIsNotFiltered()
{
    spin()->edit()->clear();
    QGuiApplication::clipboard()->setText(" $1F");
    QTest::keyClick(spin()->edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(spin()->text(), QString(" $1F"));
    QCOMPARE(spin()->Value(), 31);
}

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
    QTest::keyClick(spin()->edit(), Qt::Key_Down);
    QTest::keyClick(spin()->edit(), Qt::Key_Down);
    QCOMPARE(spin()->text(), QString("0"));
}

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
    spin()->edit()->setText("999");
    QTest::mouseClick(spin()->downButton(), Qt::LeftButton);
    QCOMPARE(spin()->text(), QString("255"));
}

void TestSpinEdit::heldButtonRepeats()
{
    spin()->edit()->setText("10");
    QTest::mousePress(spin()->upButton(), Qt::LeftButton);
    QCOMPARE(spin()->text(), QString("11")); // a press steps at once
    QTest::qWait(250);
    QCOMPARE(spin()->text(), QString("11"));               // no repeat before 400 ms
    QTRY_VERIFY_WITH_TIMEOUT(spin()->Value() >= 14, 3000); // then every 100 ms
    QTest::mouseRelease(spin()->upButton(), Qt::LeftButton);
    const int released = spin()->Value();
    QTest::qWait(300);
    QCOMPARE(spin()->Value(), released);
}

QTEST_MAIN(TestSpinEdit)
#include "test_spinedit.moc"
