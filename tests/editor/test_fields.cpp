#include "fixture.h"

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
    void displayAndSavedAsMatchTheEditor();

  private:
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
            QCOMPARE(field->kind, offset == MineTypeOffset ? FieldKind::Hazards : FieldKind::List);
            QStringList entries;
            for (int i = 0; i < list->count(); ++i)
                entries << list->itemText(i);
            QCOMPARE(field->entries, entries);
            QCOMPARE(field->text, labelOf(list));
            if (field->kind == FieldKind::List)
                QCOMPARE(field->max, list->count() - 1);
        } else {
            QFAIL(qPrintable(c->objectName()));
        }
    }
    QCOMPARE(options, 35);
}

void TestFields::weaponListsMatch()
{
    const QList<QPair<const char*, const char*>> lists{
        {"ammo", "cmbAmmo"}, {"power", "cmbPower"}, {"delay", "cmbDelay"}, {"crate", "cmbCrate"}};
    for (int w = 0; w < WeaponCount; ++w) {
        for (int i = 0; i < 4; ++i) {
            const SchemeField& field = SchemeFields().at(35 + 4 * w + i);
            QCOMPARE(field.offset, WeaponBase + 4 * w + i);
            QVERIFY(field.key.endsWith(QString(".") + lists[i].first));
            auto* list = m_f->get<QComboBox>(lists[i].second);
            QStringList entries;
            for (int e = 0; e < list->count(); ++e)
                entries << list->itemText(e);
            QCOMPARE(field.entries, entries);
        }
    }
    QCOMPARE(SchemeFields().size(), 35 + 4 * WeaponCount);
}

void TestFields::displayAndSavedAsMatchTheEditor()
{
    // For every option byte value: what the table says the editor shows and saves is what the
    // window shows and what GetOptsFromForm stores.
    for (int value : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 99, 100, 101, 150, 255}) {
        TScheme s = sampleScheme();
        for (const SchemeField& f : SchemeFields())
            if (f.offset < WeaponBase && f.kind != FieldKind::List)
                s[f.offset] = std::uint8_t(value);
        m_f->show(s);
        m_f->form->GetOptsFromForm();
        for (const SchemeField& f : SchemeFields()) {
            if (f.offset >= WeaponBase || f.kind == FieldKind::List)
                continue;
            QCOMPARE(std::optional<std::uint8_t>(Scheme[f.offset]),
                     FieldSavedAs(f, std::uint8_t(value)));
        }
        QCOMPARE(m_f->get<QComboBox>("cmbMineType")->currentText(),
                 FieldDisplay(*FindSchemeField("hazards"), std::uint8_t(value)));
        QCOMPARE(m_f->get<TSpinEdit>("spnWaterRate")->text(),
                 FieldDisplay(*FindSchemeField("water_rise"), std::uint8_t(value)));
        QCOMPARE(m_f->get<QComboBox>("cmbAmmo")->currentText(),
                 FieldDisplay(*FindSchemeField("bazooka.ammo"), s[WeaponBase]));
    }
}

QTEST_MAIN(TestFields)
#include "test_fields.moc"
