/*
 * Holds the table from SchemeFields() against the real form, so that neither can change without
 * the other. One test goes from the form's controls to their fields, comparing kind, label, limit
 * and entries. Another goes through the four bytes of each weapon by position. The last loads
 * chosen byte values into the form, stores them back with GetOptsFromForm and compares the result
 * with FieldSavedAs and FieldDisplay.
 */
#include "fixture.h"
#include "form.h"

#include "scheme/fields.h"
#include "toolkit/components.h"
#include "toolkit/spinedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

// The field table against the window: what the table says of each byte is what the editor does.
class TestFields : public QObject
{
    Q_OBJECT

  private slots:
    void init() { m_f = std::make_unique<FormFixture>(); }
    void cleanup() { m_f.reset(); }

    void optionsMatchTheControls();
    void weaponListsMatch();
    void displayAndSavedAsMatchTheEditor_data();
    void displayAndSavedAsMatchTheEditor();

  private:
    // Finds a control's caption through the label's buddy. A control without such a label gives an
    // empty string, which then fails against a field that has text.
    QString labelOf(QWidget* control) const
    {
        for (QLabel* label : m_f->form->findChildren<QLabel*>())
            if (label->buddy() == control)
                return label->text();
        return {};
    }
    std::unique_ptr<FormFixture> m_f;
};

void TestFields::optionsMatchTheControls()
{
    int options = 0;
    for (QObject* c : ownedComponents(m_f->form.get())) {
        auto* w = qobject_cast<QWidget*>(c);
        // cmbMineType is recognised by its name and given its offset here; other components bring
        // theirs in their tag. A tag below 1 means that the component shows no byte.
        const int offset = w && w->objectName() == "cmbMineType" ? MineTypeOffset : tagOf(c);
        if (offset < 1)
            continue;
        const SchemeField* field = nullptr;
        for (const SchemeField& f : SchemeFields())
            if (f.offset == offset)
                field = &f;
        QVERIFY2(field, qPrintable(c->objectName()));
        ++options;
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QCOMPARE(field->kind, FieldKind::Flag);
            QCOMPARE(field->text, check->text());
        } else if (auto* spin = qobject_cast<TSpinEdit*>(w)) {
            QCOMPARE(field->kind, FieldKind::Number);
            QCOMPARE(field->max, spin->MaxValue());
            QCOMPARE(field->text, labelOf(spin));
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            // The hazards list has a kind of its own because its byte is not simply an index into
            // the entries: 5 shows as "Both".
            QCOMPARE(field->kind, offset == MineTypeOffset ? FieldKind::Hazards : FieldKind::List);
            QStringList entries;
            for (int i = 0; i < list->count(); ++i)
                entries << list->itemText(i);
            QCOMPARE(field->entries, entries);
            QCOMPARE(field->text, labelOf(list));
            // For a plain list the largest value is the last index, so three entries give a
            // maximum of 2.
            if (field->kind == FieldKind::List)
                QCOMPARE(field->max, list->count() - 1);
        } else {
            QFAIL(qPrintable(c->objectName()));
        }
    }
    // Every control of the specified layout that shows a byte, and the hazards list.
    int tagged = 0;
    for (const FormRow& r : formControls())
        tagged += r.tag > 0 || r.name == QLatin1String("cmbMineType");
    QCOMPARE(options, tagged);
}

void TestFields::weaponListsMatch()
{
    // Both the table and the window against the lists as they are written down here.
    struct List
    {
        const char* suffix;
        const char* control;
        FieldKind kind;
        int max;
        QStringList entries;
    };
    // The order is that of the bytes within a weapon, since the loop below uses the index as an
    // offset: 0 ammo, 1 power, 2 delay, 3 crate.
    const List lists[]{
        {".ammo", "cmbAmmo", FieldKind::Ammo, 255, formRow(QStringLiteral("cmbAmmo")).entries},
        {".power", "cmbPower", FieldKind::Power, 79, formRow(QStringLiteral("cmbPower")).entries},
        {".delay", "cmbDelay", FieldKind::Delay, 9, formRow(QStringLiteral("cmbDelay")).entries},
        {".crate", "cmbCrate", FieldKind::Crate, 99, formRow(QStringLiteral("cmbCrate")).entries},
    };
    for (const List& list : lists) {
        auto* combo = m_f->get<QComboBox>(list.control);
        QStringList shown;
        for (int e = 0; e < combo->count(); ++e)
            shown << combo->itemText(e);
        QCOMPARE(shown, list.entries);
    }
    for (int w = 0; w < WeaponCount; ++w) {
        for (int i = 0; i < 4; ++i) {
            // Weapon fields start at index 35 and come four to a weapon. For w = 2 and i = 2, the
            // third weapon's delay, this is field 45, whose byte is WeaponBase + 10.
            const SchemeField& field = SchemeFields().at(35 + 4 * w + i);
            QCOMPARE(field.offset, WeaponBase + 4 * w + i);
            QVERIFY(field.key.endsWith(QString(lists[i].suffix)));
            QCOMPARE(field.kind, lists[i].kind);
            QCOMPARE(field.max, lists[i].max);
            QCOMPARE(field.entries, lists[i].entries);
        }
    }
    // Rules out extra fields after the last weapon, which the loops above would not reach.
    QCOMPARE(SchemeFields().size(), 35 + 4 * WeaponCount);
}

void TestFields::displayAndSavedAsMatchTheEditor_data()
{
    // A byte put in every option and in Bazooka's ammo, and what the window shows of it, as
    // written down here: the hazards list, the water rise and the ammo list.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("hazards");
    QTest::addColumn<int>("water");
    QTest::addColumn<QString>("ammo");
    const auto row = [](int value, const char* hazards, int water, const char* ammo) {
        QTest::addRow("%d", value) << value << QString(hazards) << water << QString(ammo);
    };
    row(0, "Neither", 0, "0");
    row(1, "Just mines", 1, "1");
    row(2, "Just oil drums", 2, "2");
    row(3, "Neither", 3, "3");
    row(4, "Neither", 4, "4");
    row(5, "Both", 5, "5");
    row(6, "Neither", 6, "6");
    row(7, "Neither", 7, "7");
    // From 8 upwards the water rise stays at 7, the spin edit's maximum, while the ammo list goes
    // on counting.
    row(8, "Neither", 7, "8");
    row(9, "Neither", 7, "9");
    // 10 reads as infinite although 11 to 99 are shown as numbers again; from 100 on it is
    // infinite throughout. The rows sit on both sides of these borders.
    row(10, "Neither", 7, "infinite");
    row(11, "Neither", 7, "11");
    row(99, "Neither", 7, "99");
    row(100, "Neither", 7, "infinite");
    row(101, "Neither", 7, "infinite");
    row(150, "Neither", 7, "infinite");
    row(255, "Neither", 7, "infinite");
}

void TestFields::displayAndSavedAsMatchTheEditor()
{
    // For each option byte value: what the table says the editor shows and saves is what the
    // window shows and what GetOptsFromForm stores.
    QFETCH(int, value);
    QFETCH(QString, hazards);
    QFETCH(int, water);
    QFETCH(QString, ammo);
    TScheme s = sampleScheme();
    // Plain lists keep the sample's bytes, as a value such as 255 need not have an entry there.
    // The same condition, turned round, skips them in the comparison below.
    for (const SchemeField& f : SchemeFields())
        if (f.offset < WeaponBase && f.kind != FieldKind::List)
            s[f.offset] = std::uint8_t(value);
    s[WeaponBase] = std::uint8_t(value);
    m_f->show(s);
    // Stores what the controls now hold into the global Scheme, so it has to come after show(s)
    // and before the loop reads Scheme.
    m_f->form->GetOptsFromForm();
    for (const SchemeField& f : SchemeFields()) {
        if (f.offset >= WeaponBase || f.kind == FieldKind::List)
            continue;
        // FieldSavedAs gives an optional, so the stored byte is wrapped to match; a field for
        // which it had no value would fail here. For the water rise, 255 goes in and the window
        // shows 7.
        QCOMPARE(std::optional<std::uint8_t>(Scheme[f.offset]),
                 FieldSavedAs(f, std::uint8_t(value)));
    }
    QCOMPARE(m_f->get<QComboBox>("cmbMineType")->currentText(), hazards);
    QCOMPARE(FieldDisplay(*FindSchemeField("hazards"), std::uint8_t(value)), hazards);
    QCOMPARE(m_f->get<TSpinEdit>("spnWaterRate")->text(), QString::number(water));
    QCOMPARE(FieldDisplay(*FindSchemeField("water_rise"), std::uint8_t(value)),
             QString::number(water));
    // No weapon is picked by the test, so after show() the ammo list has to be on Bazooka, whose
    // ammo is the byte at WeaponBase.
    QCOMPARE(m_f->get<QComboBox>("cmbAmmo")->currentText(), ammo);
    QCOMPARE(FieldDisplay(*FindSchemeField("bazooka.ammo"), std::uint8_t(value)), ammo);
}

QTEST_MAIN(TestFields)
#include "test_fields.moc"
