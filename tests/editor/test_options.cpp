/*
 * Moves values between the scheme's bytes and the option controls in both directions and checks
 * each end. A test loads bytes through the fixture's show(), reads what the widgets display, then
 * calls GetOptsFromForm() and looks at what arrived in Scheme. The byte tables are built from the
 * window's layout, so the rows follow the controls listed there. The later tests follow a value
 * that does not fit: the transfer throws ERangeError, Close and Save turn that into a message box,
 * no file appears, and the focus ends on the control at fault.
 */
#include "fixture.h"
#include "form.h"

#include "toolkit/components.h"
#include "toolkit/messagedlg.h"
#include "toolkit/spinedit.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// One row source for byteRoundTrip_data(): the control's object name, the index of its byte in the
// scheme, and the limit up to which byte and display agree.
struct OptionControl
{
    QString name;
    int offset;
    int max; // the highest byte the control shows as it is
};

// The controls of one class that show a byte as it is (the hazards list maps its bytes), from
// the window's specified layout: a check box shows 0 and 1, a spin edit its range, a list the
// positions of its entries.
QList<OptionControl> optionControls(const QString& kind)
{
    QList<OptionControl> out;
    for (const FormRow& r : formControls(kind)) {
        // The tag doubles as the byte's offset in the scheme, so a control tagged 0 is left out
        // and gets no rows.
        if (r.tag == 0)
            continue;
        // A spin edit's upper bound is the second of its entries, and a missing one would read as
        // 0. A list of three entries gives 2, its last position; a list without entries gives -1,
        // for which the loop over positions adds no row.
        const int max = kind == QLatin1String("QCheckBox")   ? 1
                        : kind == QLatin1String("TSpinEdit") ? r.entries.value(1).toInt()
                                                             : int(r.entries.size()) - 1;
        out.append({r.name, r.tag, max});
    }
    return out;
}

// Turns the display of any of the three control kinds into one string, so that a single column can
// hold the expectation. The widget must be one of those kinds, since whatever is neither a check
// box nor a spin edit is taken for a combo box. A list that shows blank gives "-1".
QString shownBy(QWidget* w)
{
    if (auto* check = qobject_cast<QCheckBox*>(w))
        return check->isChecked() ? "checked" : "unchecked";
    if (auto* spin = qobject_cast<TSpinEdit*>(w))
        return spin->text();
    return QString::number(qobject_cast<QComboBox*>(w)->currentIndex());
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls init() and cleanup() around each data row as well as each plain test, so no
    // row sees the widgets another row has edited.
    void init() { m_f = std::make_unique<FormFixture>(); }
    void cleanup() { m_f.reset(); }

    void byteRoundTrip_data();
    void byteRoundTrip();
    void hazards_data();
    void hazards();
    void transferTouchesOnlyOptionBytes();
    void typedText_data();
    void typedText();
    void blankListFailsAtThatControl();
    void rangeErrorBox();
    void saveWithRangeErrorWritesNothing();
    void rangeErrorLeadsToControl_data();
    void rangeErrorLeadsToControl();

  private:
    std::unique_ptr<FormFixture> m_f;
};

// "loaded" is the byte put into the scheme, "shown" the text shownBy() must give for it, and
// "stored" the byte that must come back from the form. The last two differ from the first where a
// control cannot show the byte as it is.
void TestOptions::byteRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    const QList<OptionControl> checkBoxes = optionControls(QStringLiteral("QCheckBox"));
    // A class name that matched nothing in the layout would otherwise just leave its rows out, and
    // the test would pass without having looked at those controls.
    QVERIFY(!checkBoxes.isEmpty());
    for (const auto& c : checkBoxes) {
        QTest::addRow("%s 0", qPrintable(c.name)) << c.name << c.offset << 0 << "unchecked" << 0;
        QTest::addRow("%s 1", qPrintable(c.name)) << c.name << c.offset << 1 << "checked" << 1;
        // Any byte other than 0 checks the box, but the box only remembers on or off, so 2 and 255
        // both come back as 1.
        QTest::addRow("%s 2", qPrintable(c.name)) << c.name << c.offset << 2 << "checked" << 1;
        QTest::addRow("%s 255", qPrintable(c.name)) << c.name << c.offset << 255 << "checked" << 1;
    }
    const QList<OptionControl> spinEdits = optionControls(QStringLiteral("TSpinEdit"));
    QVERIFY(!spinEdits.isEmpty());
    for (const auto& c : spinEdits) {
        QTest::addRow("%s 0", qPrintable(c.name)) << c.name << c.offset << 0 << "0" << 0;
        QTest::addRow("%s max", qPrintable(c.name))
            << c.name << c.offset << c.max << QString::number(c.max) << c.max;
        // A byte above the range is shown and stored as the maximum: with a maximum of 100, byte
        // 102 shows "100" and comes back as 100. A control that goes up to 255 has no byte above
        // its range, so it gets no such row.
        if (c.max < 255)
            QTest::addRow("%s above max", qPrintable(c.name))
                << c.name << c.offset << c.max + 2 << QString::number(c.max) << c.max;
    }
    const QList<OptionControl> lists = optionControls(QStringLiteral("QComboBox"));
    QVERIFY(!lists.isEmpty());
    // Only positions that exist are listed here. A byte past the last entry leaves the list blank
    // and makes the transfer throw, which blankListFailsAtThatControl() covers.
    for (const auto& c : lists)
        for (int p = 0; p <= c.max; ++p)
            QTest::addRow("%s %d", qPrintable(c.name), p)
                << c.name << c.offset << p << QString::number(p) << p;
}

void TestOptions::byteRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(int, offset);
    QFETCH(int, loaded);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    TScheme s = sampleScheme();
    s[offset] = std::uint8_t(loaded);
    m_f->show(s);
    QCOMPARE(shownBy(m_f->get<QWidget>(qPrintable(name))), shown);
    // Overwrites the loaded byte with a marker, so that the comparison below can only succeed if
    // the transfer really wrote this offset.
    Scheme[offset] = 0x5A;
    m_f->form->GetOptsFromForm();
    QCOMPARE(int(Scheme[offset]), stored);
    // The scheme counts as changed exactly when the control altered the byte. A check box loaded
    // with 2 stores 1 and so reports a change without any edit by the user; one loaded with 1
    // stores 1 and does not, despite the marker in between.
    QCOMPARE(SchemeChanged(), loaded != stored);
}

void TestOptions::hazards_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    // Runs through all 256 byte values. Only 0, 1, 2 and 5 have a meaning of their own and survive
    // the round trip; byte 3, for example, shows "Neither" and is stored as 0.
    for (int b = 0; b < 256; ++b) {
        const bool named = b == 0 || b == 1 || b == 2 || b == 5;
        const char* text = b == 1   ? "Just mines"
                           : b == 2 ? "Just oil drums"
                           : b == 5 ? "Both"
                                    : "Neither";
        QTest::addRow("%d", b) << b << text << (named ? b : 0);
    }
}

void TestOptions::hazards()
{
    QFETCH(int, byte);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    TScheme s = sampleScheme();
    s[MineTypeOffset] = std::uint8_t(byte);
    m_f->show(s);
    QCOMPARE(m_f->get<QComboBox>("cmbMineType")->currentText(), shown);
    m_f->form->GetOptsFromForm();
    QCOMPARE(int(Scheme[MineTypeOffset]), stored);
}

void TestOptions::transferTouchesOnlyOptionBytes()
{
    // Every byte in range: the transfer both ways leaves all 221 bytes as they were,
    // the leading bytes, offset 12 and the weapon slots among them.
    const TScheme s = sampleScheme();
    m_f->show(s);
    m_f->form->GetOptsFromForm();
    QCOMPARE(Scheme, s);
    QVERIFY(!SchemeChanged());
}

// Each row is judged twice: once by a transfer while the edit still has the focus, and once after
// Tab has moved the focus away, which is when the edit clamps its text.
void TestOptions::typedText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("textAfterFocusMove");
    QTest::addColumn<int>("storedWithFocus"); // -1: the range error
    QTest::addColumn<int>("storedAfterFocusMove");
    QTest::newRow("empty") << "spnTurnTime"
                           << "" << false << "" << 0 << 0;
    QTest::newRow("lone minus") << "spnTurnTime"
                                << "-" << false << "-" << 0 << 0;
    QTest::newRow("decimal") << "spnTurnTime"
                             << "1.5" << false << "1.5" << 0 << 0;
    // With the focus still in the edit, the transfer only needs the number to fit a byte, so 150
    // is stored although it is above the control's own limit. Leaving the edit clamps it to 7.
    QTest::newRow("150 at offset 16") << "spnWaterRate"
                                      << "150" << false << "7" << 150 << 7;
    // 300 does not fit a byte, so the first transfer throws. After the focus move the text is 255
    // and the second transfer succeeds.
    QTest::newRow("300") << "spnTurnTime"
                         << "300" << false << "255" << -1 << 255;
    QTest::newRow("below zero") << "spnTurnTime"
                                << "-3" << false << "0" << -1 << 0;
    // Too large for a 32-bit integer, so it is treated like text that is no number: it stores 0,
    // raises no range error, and stays in the edit unclamped.
    QTest::newRow("eleven nines") << "spnTurnTime"
                                  << "99999999999" << false << "99999999999" << 0 << 0;
    QTest::newRow("leading space") << "spnTurnTime"
                                   << " 12" << true << " 12" << 12 << 12;
    // A space in front is tolerated when the text is read, but one behind makes it no number,
    // hence 12 in the row above and 0 here.
    QTest::newRow("trailing space") << "spnTurnTime"
                                    << "12 " << true << "12 " << 0 << 0;
    // The dollar sign marks hexadecimal: 1F is 1 * 16 + 15 = 31. The focus move leaves the text in
    // the form it was pasted.
    QTest::newRow("hex pasted") << "spnTurnTime"
                                << "$1F" << true << "$1F" << 31 << 31;
}

void TestOptions::typedText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, pasted);
    QFETCH(QString, textAfterFocusMove);
    QFETCH(int, storedWithFocus);
    QFETCH(int, storedAfterFocusMove);
    const int offset = tagOf(m_f->get<QObject>(qPrintable(name)));
    QVERIFY(showAndWait(m_f->form.get()));
    auto* spin = m_f->get<TSpinEdit>(qPrintable(name));
    spin->edit()->setFocus();
    spin->edit()->selectAll();
    QTest::keyClick(spin->edit(), Qt::Key_Delete);
    if (pasted) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(spin->edit(), Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(spin->edit(), text);
    }
    // Makes sure the edit accepted the whole input, so that the results below belong to this text
    // and not to a filtered one.
    QCOMPARE(spin->text(), text);

    // Saved while the edit still has the focus: no clamp has taken place.
    Scheme[offset] = 0x5A;
    bool failed = false;
    try {
        m_f->form->GetOptsFromForm();
    } catch (const ERangeError&) {
        failed = true;
    }
    QCOMPARE(failed, storedWithFocus < 0);
    // When the transfer throws, the marker must still be there: the range check comes before the
    // write to this byte.
    QCOMPARE(int(Scheme[offset]), failed ? 0x5A : storedWithFocus);
    QCOMPARE(spin->text(), text);

    QTest::keyClick(spin->edit(), Qt::Key_Tab);
    QVERIFY(!spin->edit()->hasFocus());
    QCOMPARE(spin->text(), textAfterFocusMove);
    // No row may throw here: each text is by now either within the control's range or one that
    // counts as 0.
    m_f->form->GetOptsFromForm();
    QCOMPARE(int(Scheme[offset]), storedAfterFocusMove);
}

void TestOptions::blankListFailsAtThatControl()
{
    // Offset 13 holds 3, beyond "Anti-stockpiling": the list shows blank.
    TScheme s = sampleScheme();
    // The loaded values at 15 and 29 differ from the edits made below (0 against 2, 4 against 9),
    // so each byte tells whether the walk reached its control.
    s[13] = 3;
    s[15] = 0;
    s[29] = 4;
    m_f->show(s);
    QCOMPARE(m_f->get<QComboBox>("cmbStockpiling")->currentIndex(), -1);
    // Edits on both sides of it in the walk: 15 comes before 13, 29 after.
    m_f->get<QComboBox>("cmbSuddenDeath")->setCurrentIndex(2);
    m_f->get<TSpinEdit>("spnRoundsToWin")->setValue(9);
    m_f->get<QCheckBox>("chkUpgGrenade")->setChecked(!s[35]);

    QVERIFY_THROWS_EXCEPTION(ERangeError, m_f->form->GetOptsFromForm());
    QCOMPARE(int(Scheme[35]), int(!s[35])); // walked before the list: stored
    QCOMPARE(int(Scheme[15]), 2);           // walked before the list: stored
    QCOMPARE(int(Scheme[13]), 3);           // the failing list: untouched
    QCOMPARE(int(Scheme[29]), 4);           // walked after the list: not reached

    // Picking an entry mends it.
    m_f->get<QComboBox>("cmbStockpiling")->setCurrentIndex(1);
    // The second transfer also picks up the 9 that the first never reached: a failed transfer
    // leaves the edits waiting in the controls.
    m_f->form->GetOptsFromForm();
    QCOMPARE(int(Scheme[13]), 1);
    QCOMPARE(int(Scheme[29]), 9);
}

void TestOptions::rangeErrorBox()
{
    TScheme s = sampleScheme();
    s[23] = 9; // beyond "random"
    m_f->show(s);
    QVERIFY(showAndWait(m_f->form.get()));

    QString caption, text;
    QStringList buttons;
    bool errorIcon = false, appModal = false;
    // Set up before close(), because the box opens and has to be answered while that call is still
    // running. What the box shows is copied into locals, as the comparisons are made after it has
    // gone.
    onNextModal([&](QWidget* modal) {
        // A failed check returns from this answer only: nothing after it may use what it found
        // missing.
        auto* box = qobject_cast<TMessageDialog*>(modal);
        QVERIFY2(box, modal->metaObject()->className());
        caption = box->windowTitle();
        auto* message = box->findChild<QLabel*>("Message");
        QVERIFY(message);
        text = message->text();
        errorIcon = box->type() == TMsgDlgType::Error;
        appModal = box->windowModality() == Qt::ApplicationModal;
        // Collects every button in the box, so the comparison with a list of just "OK" also fails
        // if there is an extra one.
        for (auto* b : box->findChildren<QAbstractButton*>())
            buttons << b->text();
        QAbstractButton* ok = box->button(TMsgDlgBtn::OK);
        QVERIFY2(ok, qPrintable("no OK button among " + buttons.join(", ")));
        ok->click();
    });
    // Closing runs the transfer first: it fails, the error shows and the window stays.
    QVERIFY(!m_f->form->close());
    QCOMPARE(caption, QString("Zarnock Scheme Editor"));
    QCOMPARE(text, QString("Range check error."));
    QVERIFY(errorIcon);
    QVERIFY(appModal);
    QCOMPARE(buttons, QStringList{"OK"});
    QVERIFY(m_f->form->isVisible());
}

void TestOptions::saveWithRangeErrorWritesNothing()
{
    QTemporaryDir dir;
    SchemeFileName = dir.filePath("out.wsc");
    QVERIFY(showAndWait(m_f->form.get()));
    auto* spin = m_f->get<TSpinEdit>("spnTurnTime");
    // The focus has to stay in the edit. Leaving it would clamp 300 to 255, and the save would
    // then go through.
    spin->edit()->setFocus();
    spin->edit()->setText("300");
    setNextMessageAnswer(TMsgDlgBtn::OK);
    m_f->form->findChild<QAction*>("SaveItem")->trigger();
    QCOMPARE(lastMessageText(), QString("Range check error."));
    // The directory is new and empty, so a file at this path could only come from the save.
    QVERIFY(!QFile::exists(SchemeFileName));
}

void TestOptions::rangeErrorLeadsToControl_data()
{
    // The control that holds a value out of range (typed, or a byte of the file that leaves a
    // list blank), and the command that runs into it.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("offset"); // the byte that leaves the list blank, or -1
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("command"); // a menu item, or "close"
    // With an offset of -1 the byte column is not used, and the test writes 300 into the spin edit
    // instead.
    QTest::newRow("a spin edit holding 300, Save") << "spnTurnTime" << -1 << 0 << "SaveItem";
    QTest::newRow("a spin edit holding 300, close") << "spnRoundTime" << -1 << 0 << "close";
    QTest::newRow("a list blank, close") << "cmbMineDelay" << 23 << 9 << "close";
    QTest::newRow("a list blank, Save") << "cmbMineDelay" << 23 << 9 << "SaveItem";
}

void TestOptions::rangeErrorLeadsToControl()
{
    // After the box, the focus is on the control whose value was out of range, wherever it was.
    QFETCH(QString, control);
    QFETCH(int, offset);
    QFETCH(int, byte);
    QFETCH(QString, command);
    QTemporaryDir dir;
    SchemeFileName = dir.filePath("out.wsc");
    TScheme s = sampleScheme();
    if (offset >= 0)
        s[offset] = std::uint8_t(byte);
    m_f->show(s);
    QVERIFY(showAndWait(m_f->form.get()));
    auto* source = m_f->get<QWidget>(qPrintable(control));
    // The text is set directly, without focusing the edit, so no clamp follows and 300 still
    // stands when the command runs.
    if (auto* spin = qobject_cast<TSpinEdit*>(source))
        spin->edit()->setText("300");
    // Parks the focus on an unrelated control first. Otherwise the final check could pass merely
    // because the focus had been on the right control all along.
    auto* elsewhere = m_f->get<QWidget>("chkFallDamage");
    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    QString text;
    onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<TMessageDialog*>(modal);
        QVERIFY(box);
        text = box->findChild<QLabel*>("Message")->text();
        box->button(TMsgDlgBtn::OK)->click();
    });
    if (command == "close")
        QVERIFY(!m_f->form->close());
    else
        m_f->form->findChild<QAction*>(command)->trigger();
    QCOMPARE(text, QString("Range check error."));
    // The focus widget must be the control itself, for a spin edit the TSpinEdit and not the line
    // edit inside it. The check retries, as the focus may settle only after the box has closed.
    QTRY_VERIFY2(QApplication::focusWidget() == source,
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QString("nothing")));
    // The whole wrong text is selected, so the next key typed replaces it.
    if (auto* spin = qobject_cast<TSpinEdit*>(source))
        QCOMPARE(spin->edit()->selectedText(), QString("300"));
    QVERIFY(!QFile::exists(SchemeFileName));
}

QTEST_MAIN(TestOptions)
#include "test_options.moc"
