/*
 * Builds the editor's window and compares it with the table that formControls() returns, covering
 * geometry, captions, hints, tags, ranges, list entries, menus and the names a screen reader
 * hears. A fixture made before every test function and data row holds the window, so nothing
 * carries over between them. Tests that depend on focus, screen position or drawing first show the
 * window and wait for it. Most expected values are read from the table, so the table and the
 * window have to change together; a few, such as the title and the font size, are written out
 * here.
 */
#include "fixture.h"
#include "form.h"

#include "toolkit/components.h"
#include "toolkit/spinedit.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

namespace {

// The window's placed controls, as the layout documents them.
QList<FormRow> placedControls()
{
    // Keeps the table's order: components() finds its row again by index, and walkOrder() builds
    // its expected sequence from it.
    QList<FormRow> out;
    for (const FormRow& row : formControls())
        if (row.placed())
            out << row;
    return out;
}

// A kind without a caption, such as a spin edit or a list, gives a null string. That compares
// equal to an empty one, so the table must leave the caption of such a row empty.
QString captionOf(const QWidget* w)
{
    if (auto* box = qobject_cast<const QGroupBox*>(w))
        return box->title();
    if (auto* check = qobject_cast<const QCheckBox*>(w))
        return check->text();
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    return {};
}

QStringList itemsOf(const QComboBox* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and each of its data rows, so a test may move
    // the focus or show the window without affecting the next.
    void init() { m_f = std::make_unique<FormFixture>(); }
    void cleanup() { m_f.reset(); }

    void components_data();
    void components();
    void spinRanges();
    void listEntries();
    void walkOrder();
    void tabOrder();
    void windowFrame();
    void menu();
    void captionsFit();
    void accessibleNames();

  private:
    std::unique_ptr<FormFixture> m_f;
};

// Only the index goes into the data column; components() calls placedControls() again and picks
// the row there. Naming each row after its control makes a failure say which one is wrong.
void TestLayout::components_data()
{
    QTest::addColumn<int>("row");
    const QList<FormRow> rows = placedControls();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(qPrintable(rows[i].name)) << i;
}

void TestLayout::components()
{
    QFETCH(int, row);
    const FormRow r = placedControls().at(row);
    auto* w = m_f->form->findChild<QWidget*>(r.name);
    QVERIFY(w);
    // The exact class is compared, so a subclass with its own meta-object would fail here.
    QCOMPARE(QString(w->metaObject()->className()), r.kind);
    QCOMPARE(w->parentWidget()->objectName(), r.group);
    // A negative width in the table means that the control is as wide as its caption, measured in
    // the control's own font.
    const int width = r.w >= 0 ? r.w : w->fontMetrics().horizontalAdvance(r.caption);
    QCOMPARE(w->geometry(), QRect(r.x, r.y, width, r.h));
    QCOMPARE(captionOf(w), r.caption);
    QCOMPARE(w->property("Hint").toString(), r.hint);
    QCOMPARE(tagOf(w), r.tag);
    QVERIFY(w->toolTip().isEmpty());
}

void TestLayout::spinRanges()
{
    const QList<FormRow> spins = formControls(QStringLiteral("TSpinEdit"));
    // Comparing the counts catches a spin edit that the table doesn't list; the loop then looks up
    // each listed one by name.
    QCOMPARE(m_f->form->findChildren<TSpinEdit*>().size(), spins.size());
    for (const FormRow& r : spins) {
        auto* spin = m_f->get<TSpinEdit>(qPrintable(r.name));
        // For a spin edit the two entries are its lowest and highest value as text, so their
        // number is checked before they are indexed.
        QCOMPARE(r.entries.size(), 2);
        QCOMPARE(spin->MinValue(), r.entries[0].toInt());
        QCOMPARE(spin->MaxValue(), r.entries[1].toInt());
        QCOMPARE(spin->Increment(), 1);
    }
}

void TestLayout::listEntries()
{
    const QList<FormRow> lists = formControls(QStringLiteral("QComboBox"));
    QCOMPARE(m_f->form->findChildren<QComboBox*>().size(), lists.size());
    for (const FormRow& r : lists) {
        // Without this, a list left empty both in the window and in the table would pass.
        QVERIFY2(!r.entries.isEmpty(), qPrintable(r.name));
        QCOMPARE(itemsOf(m_f->get<QComboBox>(qPrintable(r.name))), r.entries);
    }

    const QStringList weapons = formRow(QStringLiteral("lstWeapons")).entries;
    auto* list = m_f->get<QListWidget>("lstWeapons");
    // Must come before the loop, which indexes the expected entries by the list's own count.
    QCOMPARE(list->count(), weapons.size());
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->item(i)->text(), weapons[i]);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);

    for (auto* combo : m_f->form->findChildren<QComboBox*>()) {
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->maxVisibleItems(), 8);
    }
}

void TestLayout::walkOrder()
{
    // Group by group, in the order the table lists them: each group box before its contents,
    // then the menu bar, each menu followed by its entries, and the dialogs last.
    QStringList expected;
    for (const FormRow& r : placedControls())
        expected << r.name;
    expected << "MainMenu";
    for (const FormRow& r : formControls())
        if (!r.placed())
            expected << r.name;
    expected << "OpenDialog"
             << "SaveDialog";
    QStringList names;
    // Tags are compared as sequences, so their order counts as well as their values. Components
    // without a positive tag are left out on both sides.
    QList<int> tags, specifiedTags;
    for (QObject* c : ownedComponents(m_f->form.get())) {
        names << c->objectName();
        if (tagOf(c) > 0)
            tags << tagOf(c);
    }
    QCOMPARE(names, expected);
    for (const FormRow& r : formControls())
        if (r.tag > 0)
            specifiedTags << r.tag;
    QCOMPARE(tags, specifiedTags);
}

void TestLayout::tabOrder()
{
    // Round the window and back to the first.
    const QStringList expected = formTabOrder() << formTabOrder().value(0);
    // Tab only moves the focus in a window that is shown and has it.
    QVERIFY(showAndWait(m_f->form.get()));
    QStringList seen;
    // The focus is noted before each Tab, so the first name is the control focused at the start.
    // With three controls A, B and C the expected list is A, B, C, A, and the last one proves that
    // the focus wraps round.
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // Inside a spin edit the focus is on a child widget, while the tab order names the spin
        // edit itself.
        if (auto* spin = qobject_cast<TSpinEdit*>(focus->parentWidget()))
            focus = spin;
        seen << focus->objectName();
        // Asks for the focus widget again because the variable may now point to the spin edit,
        // which isn't what receives the key.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, expected);
    for (auto* box : m_f->form->findChildren<QGroupBox*>())
        QCOMPARE(box->focusPolicy(), Qt::NoFocus);
}

void TestLayout::windowFrame()
{
    QWidget* client = m_f->form->centralWidget();
    QCOMPARE(m_f->form->windowTitle(), QString("Scheme Editor"));
    QCOMPARE(client->size(), formClientSize());
    // Equal minimum and maximum sizes keep the user from resizing the window.
    QCOMPARE(m_f->form->minimumSize(), m_f->form->maximumSize());
    const Qt::WindowFlags flags = m_f->form->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!m_f->get<QStatusBar>("StatusBar")->isSizeGripEnabled());
    QCOMPARE(m_f->get<QStatusBar>("StatusBar")->palette().color(QPalette::WindowText),
             QColor(Qt::black));
    QCOMPARE(m_f->form->font().pixelSize(), 11);
    QVERIFY(showAndWait(m_f->form.get()));
    QCOMPARE(QApplication::focusWidget(), m_f->get<QWidget>("chkRoundTimeDisp"));
    // Centred on the screen, left and top never below its edge.
    const QRect screen = m_f->form->screen()->geometry();
    // The frame includes the window manager's borders, so it is read only after the window is
    // shown.
    const QRect frame = m_f->form->frameGeometry();
    // On a screen 1920 wide a frame of 500 belongs at 710, and 709 to 711 pass. A frame wider than
    // the screen would give a negative position, which is raised to 0.
    QVERIFY(qAbs(frame.left() - std::max(0, (screen.width() - frame.width()) / 2)) <= 1);
    QVERIFY(qAbs(frame.top() - std::max(0, (screen.height() - frame.height()) / 2)) <= 1);
}

void TestLayout::menu()
{
    auto* bar = m_f->get<QMenuBar>("MainMenu");
    QCOMPARE(m_f->form->menuBar(), bar);
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    QStringList specified;
    // Only menus placed directly in the menu bar count as titles.
    for (const FormRow& r : formControls(QStringLiteral("QMenu")))
        if (r.group == QLatin1String("MainMenu"))
            specified << r.caption;
    QCOMPARE(titles, specified);

    // Each menu's entries as the table lists them, in its order.
    const auto entriesOf = [](const QString& menu) {
        QList<FormRow> out;
        for (const FormRow& r : formControls(QStringLiteral("QAction")))
            if (r.group == menu)
                out << r;
        return out;
    };
    const QList<FormRow> file = entriesOf(QStringLiteral("FileMenu"));
    const QList<QAction*> fileActions = m_f->get<QMenu>("FileMenu")->actions();
    QCOMPARE(fileActions.size(), file.size());
    for (int i = 0; i < file.size(); ++i) {
        QCOMPARE(fileActions[i]->objectName(), file[i].name);
        QCOMPARE(fileActions[i]->property("Hint").toString(), file[i].hint);
        // A caption of a single dash marks a separator in the table. Its name and hint are still
        // compared, but not its text.
        QCOMPARE(fileActions[i]->isSeparator(), file[i].caption == u'-');
        if (fileActions[i]->isSeparator())
            continue;
        QCOMPARE(fileActions[i]->text(), file[i].caption);
    }
    // The index counts separators too, so adding or removing an entry above this one shifts it.
    QCOMPARE(fileActions[4]->shortcut(), QKeySequence("Alt+X"));
    const QList<FormRow> helpRows = entriesOf(QStringLiteral("Help1"));
    const QList<QAction*> help = m_f->get<QMenu>("Help1")->actions();
    QCOMPARE(help.size(), helpRows.size());
    QCOMPARE(help[0]->objectName(), helpRows[0].name);
    QCOMPARE(help[0]->text(), helpRows[0].caption);
    QCOMPARE(help[0]->property("Hint").toString(), helpRows[0].hint);
}

void TestLayout::captionsFit()
{
    // Every control lies inside its group box, and no caption or list entry is cut off.
    QVERIFY(showAndWait(m_f->form.get()));
    // Problems are gathered and reported together, so one run shows every control that needs more
    // room.
    QStringList clipped;
    for (const FormRow& r : placedControls()) {
        auto* w = m_f->form->findChild<QWidget*>(r.name);
        if (!w->parentWidget()->rect().contains(w->geometry()))
            clipped << QString("%1 outside its parent").arg(r.name);
        const QFontMetrics fm = w->fontMetrics();
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(check);
            opt.text = check->text();
            // The style gives the space left for the text beside the tick box, which is less than
            // the control's width.
            const QRect room =
                check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
            if (fm.horizontalAdvance(check->text()) > room.width())
                clipped << QString("%1: %2 > %3")
                               .arg(r.name)
                               .arg(fm.horizontalAdvance(check->text()))
                               .arg(room.width());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            // Leaves 16 pixels beyond the title: one 84 wide just fits a box of 100.
            if (fm.horizontalAdvance(box->title()) + 16 > box->width())
                clipped << r.name;
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                              QStyle::SC_ComboBoxEditField, combo);
            // Every entry is measured, not just the one showing, against the field that the style
            // leaves beside the arrow.
            for (int i = 0; i < combo->count(); ++i)
                if (fm.horizontalAdvance(combo->itemText(i)) > room.width())
                    clipped << QString("%1 '%2': %3 > %4")
                                   .arg(r.name, combo->itemText(i))
                                   .arg(fm.horizontalAdvance(combo->itemText(i)))
                                   .arg(room.width());
        }
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));

    // What the screen shows: the window drawn at the screen's scale, in proportion.
    const QPixmap shot = m_f->form->grab();
    const qreal scale = m_f->form->devicePixelRatio();
    // A window of 500 by 300 at scale 2 must give a picture of 1000 by 600.
    QCOMPARE(shot.size(), m_f->form->size() * scale);
    // The picture is saved only when the variable names a folder. The folder must already exist,
    // and a failed save doesn't fail the test.
    if (const QByteArray folder = qgetenv("ZSE_SHOTS"); !folder.isEmpty())
        shot.save(QString::fromLocal8Bit(folder) + QString("/window-x%1.png").arg(scale));
}

void TestLayout::accessibleNames()
{
    // Each labelled control is announced under its label's text; nothing visible changes.
    QVERIFY(showAndWait(m_f->form.get()));
    int labelled = 0;
    for (const FormRow& r : placedControls()) {
        auto* label = qobject_cast<QLabel*>(m_f->form->findChild<QWidget*>(r.name));
        if (!label)
            continue;
        QVERIFY2(label->buddy(), qPrintable(r.name));
        QCOMPARE(label->text(), r.caption); // no mnemonic marks added
        // A label and the control it names must sit in the same group box.
        QCOMPARE(label->buddy()->parentWidget(), label->parentWidget());
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(label->buddy());
        QAccessibleInterface* labelIface = QAccessible::queryAccessibleInterface(label);
        bool labelledBy = false;
        // Accessibility reports relations as pairs of interface and kind; the label is recognised
        // by the widget behind the interface.
        for (const auto& [other, relation] : control->relations(QAccessible::Label))
            labelledBy = labelledBy || other->object() == labelIface->object();
        QVERIFY2(labelledBy, qPrintable(r.name));
        QCOMPARE(control->text(QAccessible::Name), label->text());
        QCOMPARE(formRow(label->buddy()->objectName()).heard, label->text());
        // The inner edit is what takes the keyboard focus, so it must carry the label's name as
        // well as the spin edit around it.
        if (auto* spin = qobject_cast<TSpinEdit*>(label->buddy())) {
            QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(spin->edit());
            QCOMPARE(edit->text(QAccessible::Name), label->text());
        }
        ++labelled;
    }
    // The loop passes over rows that don't lead to a label, so this count catches a label that is
    // missing from the window.
    QCOMPARE(labelled, formControls(QStringLiteral("QLabel")).size());
    QCOMPARE(QAccessible::queryAccessibleInterface(m_f->get<QWidget>("spnTurnTime"))
                 ->text(QAccessible::Name),
             QString("Turn time (sec)"));
}

// Supplies main(), which creates the application and runs the private slots. The moc file is
// included below because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
