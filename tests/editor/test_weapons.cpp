/*
 * Drives the weapon panel of the editor's form with key, mouse and wheel events and compares the
 * global Scheme, byte by byte, with what the lists show. A test shows a scheme on the form, walks
 * to a weapon with selectWeapon() and edits a value with pick(). A weapon owns four bytes from
 * WeaponBase + 4 * slot: ammo, power, delay and crate, in that order. Except for ammo, a list's
 * position is the byte it stands for. A pick is stored at once, so Scheme can be read right after
 * it.
 */
#include "fixture.h"

#include "toolkit/filedialog.h"
#include "toolkit/messagedlg.h"
#include "wheel.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QTemporaryDir>

class TestWeapons : public QObject
{
    Q_OBJECT

  private slots:
    // QtTest calls init() before each data row, not once per function, so every one of the 256
    // rows of ammoShown() gets a form of its own.
    void init();
    // Also runs after a failed check, so the old form is gone before init() builds the next; the
    // assignment there would otherwise destroy it only after the new one exists.
    void cleanup() { m_f.reset(); }

    void ammoShown_data();
    void ammoShown();
    void ammoPicked_data();
    void ammoPicked();
    void bytesWithoutEntryShowBlank_data();
    void bytesWithoutEntryShowBlank();
    void otherListsStoreTheirPosition();
    void switchingWeaponsChangesNothing();
    void pickingTheStoredEntryChangesNothing();
    void openDropsWeaponEdits();
    void wheelEditsNothingUnfocused_data();
    void wheelEditsNothingUnfocused();
    void smallWheelTurnsStepOncePerNotch();
    void weaponStaysSelected_data();
    void weaponStaysSelected();

  private:
    QComboBox* list(const char* name) const { return m_f->get<QComboBox>(name); }
    QListWidget* weapons() const { return m_f->get<QListWidget>("lstWeapons"); }
    // Picks an entry with the keyboard, the list closed, as a user can.
    void pick(QComboBox* combo, int position);
    void selectWeapon(int slot);
    std::unique_ptr<FormFixture> m_f;
};

void TestWeapons::init()
{
    m_f = std::make_unique<FormFixture>();
    QVERIFY(showAndWait(m_f->form.get()));
}

// Home goes to entry 0 and each Down one further, so position 5 is reached by way of 0 to 4; only
// the byte left at the end counts. A failed QCOMPARE returns from pick() alone: the calling test
// runs on, already marked as failed.
void TestWeapons::pick(QComboBox* combo, int position)
{
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < position; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), position);
}

// Down stops at the last row, so a slot past the end fails the comparison instead of wrapping
// round to the first weapon.
void TestWeapons::selectWeapon(int slot)
{
    weapons()->setFocus();
    QTest::keyClick(weapons(), Qt::Key_Home);
    for (int i = 0; i < slot; ++i)
        QTest::keyClick(weapons(), Qt::Key_Down);
    QCOMPARE(weapons()->currentRow(), slot);
}

void TestWeapons::ammoShown_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");
    // 0 to 9 and 11 to 99 show their own number; 10 and everything from 100 up show "infinite".
    for (int b = 0; b < 256; ++b)
        QTest::addRow("%d", b) << b
                               << (b == 10 || b >= 100 ? QString("infinite") : QString::number(b));
}

void TestWeapons::ammoShown()
{
    QFETCH(int, byte);
    QFETCH(QString, text);
    TScheme s = sampleScheme();
    // Weapon 3 starts 12 bytes after WeaponBase; its first byte is the ammo.
    s[WeaponBase + 4 * 3] = std::uint8_t(byte); // Grenade
    m_f->show(s);
    selectWeapon(3);
    QCOMPARE(list("cmbAmmo")->currentText(), text);
    QCOMPARE(Scheme, s); // showing stores nothing
}

void TestWeapons::ammoPicked_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byte");
    // No entry reads "10", so position and byte part after 9: position 10 is "11" and stores 11,
    // position 98 stores 99, and "infinite" at position 99 stores 10.
    QTest::newRow("0") << 0 << "0" << 0;
    QTest::newRow("9") << 9 << "9" << 9;
    QTest::newRow("11") << 10 << "11" << 11;
    QTest::newRow("99") << 98 << "99" << 99;
    QTest::newRow("infinite") << 99 << "infinite" << 10;
}

void TestWeapons::ammoPicked()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(int, byte);
    TScheme s = sampleScheme();
    s[WeaponBase + 4 * 7] = 150; // shown as "infinite", kept until a pick
    m_f->show(s);
    selectWeapon(7);
    QCOMPARE(list("cmbAmmo")->currentText(), QString("infinite"));
    QCOMPARE(int(Scheme[WeaponBase + 4 * 7]), 150);
    // In the row "infinite" the list ends on the entry it showed at first, yet the byte goes from
    // 150 to 10, because the walk left that entry and came back to it.
    pick(list("cmbAmmo"), position);
    QCOMPARE(list("cmbAmmo")->currentText(), text);
    QCOMPARE(int(Scheme[WeaponBase + 4 * 7]), byte);
    // Exactly one byte changed.
    TScheme expected = s;
    expected[WeaponBase + 4 * 7] = std::uint8_t(byte);
    QCOMPARE(Scheme, expected);
}

void TestWeapons::bytesWithoutEntryShowBlank_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");
    // The field is the byte's place within the weapon. The rows sit on both sides of each list's
    // end: the last bytes with an entry are 79 for power, 9 for delay and 99 for crate. Power
    // reads one more than its byte, so 79 shows "80".
    QTest::newRow("power 0") << "cmbPower" << 1 << 0 << "1";
    QTest::newRow("power 79") << "cmbPower" << 1 << 79 << "80";
    QTest::newRow("power 80") << "cmbPower" << 1 << 80 << "";
    QTest::newRow("power 90") << "cmbPower" << 1 << 90 << "";
    QTest::newRow("delay 9") << "cmbDelay" << 2 << 9 << "9";
    QTest::newRow("delay 10") << "cmbDelay" << 2 << 10 << "";
    QTest::newRow("crate 99") << "cmbCrate" << 3 << 99 << "99";
    QTest::newRow("crate 100") << "cmbCrate" << 3 << 100 << "";
    QTest::newRow("crate 255") << "cmbCrate" << 3 << 255 << "";
}

void TestWeapons::bytesWithoutEntryShowBlank()
{
    QFETCH(QString, name);
    QFETCH(int, field);
    QFETCH(int, byte);
    QFETCH(QString, text);
    TScheme s = sampleScheme();
    s[WeaponBase + field] = std::uint8_t(byte); // Bazooka, shown at start
    m_f->show(s);
    QCOMPARE(list(qPrintable(name))->currentText(), text);
    // Qt's index for no current entry is -1, which gives the empty text.
    QCOMPARE(list(qPrintable(name))->currentIndex(), text.isEmpty() ? -1 : byte);
    m_f->form->GetOptsFromForm(); // the weapon lists are never read back
    QCOMPARE(Scheme, s);
}

void TestWeapons::otherListsStoreTheirPosition()
{
    m_f->show(sampleScheme());
    selectWeapon(44);
    const int base = WeaponBase + 4 * 44;
    // Position 79 reads "80" but stores 79.
    pick(list("cmbPower"), 79);
    QCOMPARE(int(Scheme[base + 1]), 79);
    pick(list("cmbDelay"), 9);
    QCOMPARE(int(Scheme[base + 2]), 9);
    pick(list("cmbCrate"), 42);
    QCOMPARE(int(Scheme[base + 3]), 42);
    // Showing another weapon and coming back shows the stored values.
    selectWeapon(0);
    selectWeapon(44);
    QCOMPARE(list("cmbPower")->currentText(), QString("80"));
    QCOMPARE(list("cmbDelay")->currentText(), QString("9"));
    QCOMPARE(list("cmbCrate")->currentText(), QString("42"));
}

// If showing a weapon wrote its lists back, "infinite" would turn the ammo bytes into 10 and the
// blank power list would lose its 200.
void TestWeapons::switchingWeaponsChangesNothing()
{
    TScheme s = sampleScheme();
    for (int w = 0; w < WeaponCount; ++w)
        s[WeaponBase + 4 * w] = std::uint8_t(100 + w); // every ammo shown as "infinite"
    s[WeaponBase + 4 * 5 + 1] = 200;                   // a blank power list
    m_f->show(s);
    selectWeapon(44);
    // 44 presses of Up, so the rows are passed in both directions.
    for (int w = 43; w >= 0; --w)
        QTest::keyClick(weapons(), Qt::Key_Up);
    QCOMPARE(weapons()->currentRow(), 0);
    QCOMPARE(Scheme, s);
    QVERIFY(!SchemeChanged());
}

void TestWeapons::pickingTheStoredEntryChangesNothing()
{
    TScheme s = sampleScheme();
    s[WeaponBase + 4 * 2] = 5;
    m_f->show(s);
    selectWeapon(2);
    pick(list("cmbAmmo"), 5);
    // The stored byte serves as the position, which holds only while the sample's power has an
    // entry, 0 to 79.
    pick(list("cmbPower"), s[WeaponBase + 4 * 2 + 1]);
    QCOMPARE(Scheme, s);
    QVERIFY(!SchemeChanged());
}

void TestWeapons::openDropsWeaponEdits()
{
    QTemporaryDir dir;
    const TScheme other = sampleScheme();
    {
        // SaveSchemeFile() writes the global Scheme, so the other scheme has to stand there first;
        // show(s) below puts the zeroed one in its place.
        Scheme = other;
        QVERIFY(SaveSchemeFile(dir.filePath("other.wsc")).ok);
    }
    TScheme s{};
    m_f->show(s);
    selectWeapon(9);
    pick(list("cmbAmmo"), 99);
    QVERIFY(SchemeChanged());
    // Both answers are set before trigger(), since the dialogs open within that call.
    setNextMessageAnswer(TMsgDlgBtn::No); // the question Open asks first: drop them
    TFileDialog::setNextResult(dir.filePath("other.wsc"));
    m_f->form->findChild<QAction*>("OpenItem")->trigger();
    QCOMPARE(lastMessageText(), QString("Do you want to save your changes?"));
    QCOMPARE(Scheme, other);
    QCOMPARE(weapons()->currentRow(), 0); // the panel starts again at the first weapon
    QCOMPARE(list("cmbPower")->currentIndex(), int(other[WeaponBase + 1]));
}

void TestWeapons::wheelEditsNothingUnfocused_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"cmbAmmo", "cmbPower", "cmbDelay", "cmbCrate", "cmbMineDelay",
                             "cmbSuddenDeath", "cmbStockpiling", "cmbMineType"})
        QTest::newRow(name) << name;
}

void TestWeapons::wheelEditsNothingUnfocused()
{
    QFETCH(QString, name);
    m_f->show(sampleScheme());
    selectWeapon(5);
    auto* combo = list(name.toLatin1().constData());
    const int shown = combo->currentIndex();
    // Scrolling across the window: the list does not take the focus, and nothing changes.
    for (const int notches : {-1, -1, 1, -1})
        turnWheel(combo, notches);
    QCOMPARE(combo->currentIndex(), shown);
    QVERIFY(weapons()->hasFocus());
    // Called before SchemeChanged() so that a list which is only read back here counts too, not
    // just those that store at once.
    m_f->form->GetOptsFromForm();
    QVERIFY(!SchemeChanged());

    // Over the focused list the wheel steps it, as Down does; a weapon list stores at once.
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    // Entry 0 has nothing above it, so there the wheel turns down; from a later entry it turns up.
    turnWheel(combo, shown == 0 ? -1 : 1);
    QVERIFY(combo->currentIndex() != shown);
    m_f->form->GetOptsFromForm();
    QVERIFY(SchemeChanged());
}

void TestWeapons::smallWheelTurnsStepOncePerNotch()
{
    // A high-resolution wheel sends a notch as eight turns of 15: the focused list moves one
    // entry for the eight, none for a part of a notch.
    m_f->show(sampleScheme());
    selectWeapon(5);
    auto* power = list("cmbPower");
    const int shown = power->currentIndex();
    power->setFocus();
    QTRY_VERIFY(power->hasFocus());
    // Eight turns of -15 make -120, one notch in Qt's units.
    for (int i = 0; i < 8; ++i)
        turnWheelBy(power, -15);
    QCOMPARE(power->currentIndex(), shown + 1);
    // Seven turns make 105, short of 120, so the list has to hold still; the eighth completes the
    // notch and brings it back.
    for (int i = 0; i < 7; ++i)
        turnWheelBy(power, 15);
    QCOMPARE(power->currentIndex(), shown + 1);
    turnWheelBy(power, 15);
    QCOMPARE(power->currentIndex(), shown);
    QCOMPARE(int(Scheme[WeaponBase + 4 * 5 + 1]), shown); // the pick was stored, as a notch's is
}

void TestWeapons::weaponStaysSelected_data()
{
    // In a Qt item view both gestures can deselect the current item, which would leave a current
    // row with nothing selected.
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+click") << "click";
    QTest::newRow("Ctrl+Space") << "space";
}

void TestWeapons::weaponStaysSelected()
{
    QFETCH(QString, how);
    selectWeapon(2);
    // The rectangle is in viewport coordinates, so the click goes to the viewport, not to the list
    // widget.
    const QRect item = weapons()->visualItemRect(weapons()->item(2));
    if (how == "click")
        QTest::mouseClick(weapons()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          item.center());
    else
        QTest::keyClick(weapons(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(weapons()->currentRow(), 2);
    QCOMPARE(weapons()->selectedItems().size(), 1);
    QVERIFY(weapons()->item(2)->isSelected());
    // The value lists still show that weapon and store into it.
    pick(list("cmbDelay"), 7);
    QCOMPARE(int(Scheme[WeaponBase + 4 * 2 + 2]), 7);
}

// Supplies main() with a QApplication, which widgets need; the .moc is included because a Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestWeapons)
#include "test_weapons.moc"
