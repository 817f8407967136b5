// What chords, middle clicks and wheel turns do to every kind of control of the window, through
// the window system's own input path (keys and clicks handed to the window, as the platform
// hands them on), judged by the bytes that Save then writes. Runs on a real X server, where the
// X selection is what a middle click would paste.
#include "fixture.h"

#include "schemefiles.h"
#include "toolkit/spinedit.h"
#include "wheel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>

namespace {

enum class Input
{
    Key,           // a key, with modifiers, to the focused control
    HandedOnKey,   // the same, handed on later as a screen reader's bridge does once it has seen it
    Middle,        // a middle click on the control
    MiddleOnEntry, // a middle click on an entry: of a list, or of a drop-down list's open pop-up
    ClickOnEntry,  // the same with the left button
    Wheel,         // a notch of the wheel up, over the control
};

// The start: every control shows an entry or value that the chords below would change.
TScheme startScheme()
{
    TScheme s = sampleScheme();
    s[10] = 0;  // Fall damage off
    s[13] = 0;  // "No stockpiling"
    s[15] = 3;  // Round end "Nothing"
    s[22] = 5;  // Mines/drums "Both"
    s[23] = 4;  // Mine delay 4
    s[27] = 45; // Turn time 45
    s[41] = 10; // the first weapon: ammo "infinite", power "1", delay 0, crate 0
    s[42] = 0;
    s[43] = 0;
    s[44] = 0;
    return s;
}

// What a control shows: the value it would give Save, or the weapon it shows.
QString shown(QWidget* control)
{
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return QString::number(box->checkState());
    if (auto* spin = qobject_cast<TSpinEdit*>(control))
        return spin->text();
    if (auto* list = qobject_cast<QComboBox*>(control))
        return QString::number(list->currentIndex());
    if (auto* list = qobject_cast<QListWidget*>(control))
        return QString::number(list->currentRow());
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Input)

class TestInput : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void chordsClicksAndWheel_data();
    void chordsClicksAndWheel();
    void menuKeysStillWork_data();
    void menuKeysStillWork();

  private:
    QWindow* window() const { return m_f->form->windowHandle(); }
    QWidget* controlNamed(const QString& name) const { return m_f->get<QWidget>(qPrintable(name)); }
    void focus(QWidget* control);
    // Opens a drop-down list's pop-up with Alt+Down, as the platform's key for it; returns the
    // view.
    QAbstractItemView* openPopup(QComboBox* list);
    void clickEntry(QWidget* control, int entry, Qt::MouseButton button);
    QByteArray saved();

    std::unique_ptr<FormFixture> m_f;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestInput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_f = std::make_unique<FormFixture>();
    m_f->show(startScheme());
    QVERIFY(showAndWait(m_f->form.get()));
    // What a middle click would paste, owned on the X server as any program selects text.
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"), QClipboard::Selection);
    QVERIFY(QGuiApplication::clipboard()->supportsSelection());
}

void TestInput::cleanup()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    m_f.reset();
    m_dir.reset();
}

void TestInput::focus(QWidget* control)
{
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
}

QAbstractItemView* TestInput::openPopup(QComboBox* list)
{
    focus(list);
    QTest::keyClick(window(), Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* view = list->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 10000))
        return nullptr;
    return view;
}

void TestInput::clickEntry(QWidget* control, int entry, Qt::MouseButton button)
{
    auto* view = qobject_cast<QAbstractItemView*>(control);
    if (auto* list = qobject_cast<QComboBox*>(control))
        view = openPopup(list);
    QVERIFY(view);
    const QModelIndex index = view->model()->index(entry, 0);
    view->scrollTo(index);
    QWidget* topLevel = view->window();
    const QPoint at = view->viewport()->mapTo(topLevel, view->visualRect(index).center());
    // The pointer comes to the entry first, as a hand moves it there.
    QTest::mouseMove(topLevel->windowHandle(), at);
    QTest::mouseClick(topLevel->windowHandle(), button, {}, at);
    if (QWidget* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
}

QByteArray TestInput::saved()
{
    SchemeFileName = m_dir->filePath(QStringLiteral("saved.wsc"));
    m_f->form->findChild<QAction*>(QStringLiteral("SaveItem"))->trigger();
    return readFile(SchemeFileName);
}

void TestInput::chordsClicksAndWheel_data()
{
    // The control, the input, whether the control has the focus first, whether the input changes
    // what the control shows, and then the byte Save writes changed (offset -1: none).
    QTest::addColumn<QString>("control");
    QTest::addColumn<Input>("input");
    QTest::addColumn<int>("key"); // a key with its modifiers, or an entry
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");
    const auto key = [](const char* row, const char* control, QKeyCombination chord,
                        int offset = -1, int value = 0) {
        QTest::newRow(row) << control << Input::Key << chord.toCombined() << true << (offset >= 0)
                           << offset << value;
    };
    const auto none = [](const char* row, const char* control, Input input, int entry,
                         bool focused) {
        QTest::newRow(row) << control << input << entry << focused << false << -1 << 0;
    };
    // Chords with Alt or Super pick no entry of a drop-down list.
    key("Ammo, Alt+5", "cmbAmmo", Qt::ALT | Qt::Key_5);
    key("Power, Alt+9", "cmbPower", Qt::ALT | Qt::Key_9);
    key("Delay, Super+4", "cmbDelay", Qt::META | Qt::Key_4);
    key("Crate, Alt+KP_6", "cmbCrate", (Qt::AltModifier | Qt::KeypadModifier) | Qt::Key_6);
    key("Round end, Alt+E", "cmbSuddenDeath", Qt::ALT | Qt::Key_E);
    key("Stockpiling, Super+A", "cmbStockpiling", Qt::META | Qt::Key_A);
    key("Mines/drums, Alt+J", "cmbMineType", Qt::ALT | Qt::Key_J);
    key("Mine delay, Alt+3", "cmbMineDelay", Qt::ALT | Qt::Key_3);
    key("Ammo, Alt+Up", "cmbAmmo", Qt::ALT | Qt::Key_Up);
    key("Ammo, Super+Down", "cmbAmmo", Qt::META | Qt::Key_Down);
    key("Mine delay, Alt+Home", "cmbMineDelay", Qt::ALT | Qt::Key_Home);
    // ... type and step nothing in a spin edit ...
    key("Turn time, Alt+5", "spnTurnTime", Qt::ALT | Qt::Key_5);
    key("Turn time, Super+2", "spnTurnTime", Qt::META | Qt::Key_2);
    key("Turn time, Alt+KP_6", "spnTurnTime", (Qt::AltModifier | Qt::KeypadModifier) | Qt::Key_6);
    key("Turn time, Alt+Up", "spnTurnTime", Qt::ALT | Qt::Key_Up);
    key("Turn time, Super+Down", "spnTurnTime", Qt::META | Qt::Key_Down);
    // ... tick no check box and select no weapon.
    key("Fall damage, Alt+Space", "chkFallDamage", Qt::ALT | Qt::Key_Space);
    key("Fall damage, Super+Space", "chkFallDamage", Qt::META | Qt::Key_Space);
    key("Weapons, Alt+Down", "lstWeapons", Qt::ALT | Qt::Key_Down);
    key("Weapons, Super+End", "lstWeapons", Qt::META | Qt::Key_End);
    // A screen reader's bridge holds each key back and hands it on later as an event of its own
    // making: the chords pick, type and tick nothing that way either.
    const auto handedOn = [](const char* row, const char* control, QKeyCombination chord,
                             int offset = -1, int value = 0) {
        QTest::newRow(row) << control << Input::HandedOnKey << chord.toCombined() << true
                           << (offset >= 0) << offset << value;
    };
    handedOn("Ammo, Alt+5, handed on", "cmbAmmo", Qt::ALT | Qt::Key_5);
    handedOn("Turn time, Alt+5, handed on", "spnTurnTime", Qt::ALT | Qt::Key_5);
    handedOn("Turn time, Alt+Up, handed on", "spnTurnTime", Qt::ALT | Qt::Key_Up);
    handedOn("Fall damage, Alt+Space, handed on", "chkFallDamage", Qt::ALT | Qt::Key_Space);
    handedOn("Weapons, Alt+Down, handed on", "lstWeapons", Qt::ALT | Qt::Key_Down);
    handedOn("Ammo, 5, handed on", "cmbAmmo", QKeyCombination(Qt::Key_5), 41, 5);
    // A middle click changes nothing: no paste of the X selection, no pick, no selection.
    none("Turn time, middle click, unfocused", "spnTurnTime", Input::Middle, 0, false);
    none("Turn time, middle click, focused", "spnTurnTime", Input::Middle, 0, true);
    none("Fall damage, middle click", "chkFallDamage", Input::Middle, 0, false);
    none("Ammo, middle click", "cmbAmmo", Input::Middle, 0, false);
    none("Ammo, middle click on an entry of the open list", "cmbAmmo", Input::MiddleOnEntry, 5,
         true);
    none("Weapons, middle click on an entry", "lstWeapons", Input::MiddleOnEntry, 5, false);
    // The wheel changes only the control with the focus.
    none("Ammo, wheel, unfocused", "cmbAmmo", Input::Wheel, 0, false);
    none("Turn time, wheel, unfocused", "spnTurnTime", Input::Wheel, 0, false);
    // The same inputs without the chord, or with the left button, or with the focus, do change the
    // value: what the rows above send reaches the control.
    key("Ammo, 5", "cmbAmmo", QKeyCombination(Qt::Key_5), 41, 5);
    key("Mine delay, 3", "cmbMineDelay", QKeyCombination(Qt::Key_3), 23, 3);
    key("Turn time, Up", "spnTurnTime", QKeyCombination(Qt::Key_Up), 27, 46);
    key("Fall damage, Space", "chkFallDamage", QKeyCombination(Qt::Key_Space), 10, 1);
    QTest::newRow("Ammo, click on an entry of the open list")
        << "cmbAmmo" << Input::ClickOnEntry << 5 << true << true << 41 << 5;
    QTest::newRow("Weapons, click on an entry")
        << "lstWeapons" << Input::ClickOnEntry << 5 << false << true << -1 << 0;
    QTest::newRow("Turn time, wheel, focused")
        << "spnTurnTime" << Input::Wheel << 0 << true << true << 27 << 46;
}

void TestInput::chordsClicksAndWheel()
{
    QFETCH(QString, control);
    QFETCH(Input, input);
    QFETCH(int, key);
    QFETCH(bool, focused);
    QFETCH(bool, changes);
    QFETCH(int, offset);
    QFETCH(int, value);
    QWidget* target = controlNamed(control);
    if (focused)
        focus(target);
    else
        QVERIFY(!target->hasFocus());
    const QString before = shown(target);
    const QWidget* focusBefore = QApplication::focusWidget();

    switch (input) {
    case Input::Key: {
        const auto chord = QKeyCombination::fromCombined(key);
        QTest::keyClick(window(), chord.key(), chord.keyboardModifiers());
        break;
    }
    case Input::HandedOnKey: {
        const auto chord = QKeyCombination::fromCombined(key);
        const QString text = chord.key() >= Qt::Key_Space && chord.key() < Qt::Key_Delete
                                 ? QString(QChar(chord.key())).toLower()
                                 : QString();
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        for (auto type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(
                focused, new QKeyEvent(type, chord.key(), chord.keyboardModifiers(), text));
        break;
    }
    case Input::Middle: {
        const QPoint at = target->mapTo(m_f->form.get(), target->rect().center());
        QTest::mouseMove(window(), at);
        QTest::mouseClick(window(), Qt::MiddleButton, {}, at);
        break;
    }
    case Input::MiddleOnEntry:
        clickEntry(target, key, Qt::MiddleButton);
        break;
    case Input::ClickOnEntry:
        clickEntry(target, key, Qt::LeftButton);
        break;
    case Input::Wheel: {
        // Over what the pointer is on: a spin edit's box, a drop-down list itself.
        QWidget* over = target->childAt(target->rect().center());
        turnWheel(over ? over : target, 1);
        break;
    }
    }
    settle();

    QCOMPARE(shown(target) != before, changes);
    if (input == Input::Middle) // nor does it move the focus
        QCOMPARE(QApplication::focusWidget(), focusBefore);
    QByteArray expected = bytesOf(startScheme());
    if (offset >= 0)
        expected[offset] = char(value);
    QCOMPARE(saved(), expected);
}

void TestInput::menuKeysStillWork_data()
{
    // With the focus on each kind of control, Alt and a menu's letter still open the menu.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("menu");
    for (const char* control : {"chkFallDamage", "spnTurnTime", "cmbAmmo", "lstWeapons"}) {
        QTest::addRow("%s, Alt+F", control) << control << "FileMenu";
        QTest::addRow("%s, Alt+H", control) << control << "Help1";
    }
}

void TestInput::menuKeysStillWork()
{
    QFETCH(QString, control);
    QFETCH(QString, menu);
    focus(controlNamed(control));
    const bool file = menu == QLatin1String("FileMenu");
    QTest::keyClick(window(), file ? Qt::Key_F : Qt::Key_H, Qt::AltModifier);
    auto* opened = m_f->get<QMenu>(qPrintable(menu));
    QTRY_VERIFY(opened->isVisible());
    QTest::keyClick(opened->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!opened->isVisible());
}

QTEST_MAIN(TestInput)
#include "test_input.moc"
