/*
 * Reads the editor's window through Qt's accessibility interfaces and compares the roles, names,
 * values, selections and key bindings found there with expected ones. The general test takes one
 * row per control from formControls(), maps its kind to a role with roleOf and looks the control
 * up among the nodes that walk collects from the form downwards. The other tests drive one widget
 * each with keys or text, then ask its interface what it now reports. They all share m_f, which is
 * built and shown anew before each test function and each data row, so no test sees edits left by
 * another.
 */
#include "fixture.h"
#include "form.h"

#include "toolkit/messagedlg.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

// The role a screen reader meets each kind of control in.
QAccessible::Role roleOf(const QString& kind)
{
    // A kind not listed here gives NoRole, which everyControl_data treats as a failure. A new kind
    // of control with something to be heard therefore needs an entry in this table first.
    const QHash<QString, QAccessible::Role> roles{{"QGroupBox", QAccessible::Grouping},
                                                  {"QCheckBox", QAccessible::CheckBox},
                                                  {"TSpinEdit", QAccessible::SpinBox},
                                                  {"QComboBox", QAccessible::ComboBox},
                                                  {"QListWidget", QAccessible::List}};
    return roles.value(kind, QAccessible::NoRole);
}

// Walks the accessible tree from iface down, as a screen reader does, collecting every node.
void walk(QAccessibleInterface* iface, QHash<QString, QAccessibleInterface*>& found, int depth = 0)
{
    // A null interface ends the branch, so callers may pass a query's result unchecked. The root
    // counts as depth 0, so nodes down to depth 20 are collected and a tree that loops back on
    // itself still ends.
    if (!iface || depth > 20)
        return;
    // Nodes without an object, or whose object has no name, are left out, but their children are
    // still visited below. If two objects share a name, the one visited later replaces the earlier
    // one, because insert overwrites.
    if (QObject* object = iface->object(); object && !object->objectName().isEmpty())
        found.insert(object->objectName(), iface);
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), found, depth + 1);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

  private slots:
    void init()
    {
        // The form has to be visible before a test starts, since the tests send keys, move the
        // focus and open popups. Should the wait fail, the test function is not run.
        m_f = std::make_unique<FormFixture>();
        QVERIFY(showAndWait(m_f->form.get()));
    }
    void cleanup() { m_f.reset(); }

    void everyControl_data();
    void everyControl();
    void spinEditReadsAsSpinButton();
    void dropDownListSelectsEntryShown();
    void dropDownListReadsEntryAsText_data();
    void dropDownListReadsEntryAsText();
    void weaponListReportsSelectedWeapon();
    void closeQuestionIsAnAlert();
    void menuEntriesTellTheirKeys_data();
    void menuEntriesTellTheirKeys();

  private:
    std::unique_ptr<FormFixture> m_f;
};

void TestAccessibility::everyControl_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hint");
    // Every control as a screen reader must meet it: its role and its name. Its description is
    // its hint, or nothing for a control without one.
    for (const FormRow& r : formControls()) {
        // Controls with nothing to be heard get no row, so this test makes no demand on them.
        if (r.heard.isEmpty())
            continue;
        // Stops on a kind roleOf does not know and names the control, instead of letting NoRole
        // pass on as an expected role.
        QVERIFY2(roleOf(r.kind) != QAccessible::NoRole, qPrintable(r.name));
        QTest::newRow(qPrintable(r.name)) << r.name << int(roleOf(r.kind)) << r.heard << r.hint;
    }
}

void TestAccessibility::everyControl()
{
    QFETCH(QString, object);
    QFETCH(int, role);
    QFETCH(QString, name);
    QHash<QString, QAccessibleInterface*> found;
    // The search starts at the window rather than at the control itself. A control that has an
    // interface of its own but is cut off from the window's tree must fail here, because a screen
    // reader could not get to it.
    walk(QAccessible::queryAccessibleInterface(m_f->form.get()), found);
    QAccessibleInterface* iface = found.value(object);
    QVERIFY2(iface, "not reachable from the window");
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QFETCH(QString, hint);
    QCOMPARE(iface->text(QAccessible::Description), hint);
}

void TestAccessibility::spinEditReadsAsSpinButton()
{
    auto* spin = m_f->get<QWidget>("spnWaterRate");
    // The text goes into the inner line edit, as typing would put it, and not through a setter of
    // the spin edit. The checks below then show that the accessible value follows the text.
    spin->findChild<QLineEdit*>()->setText("5");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(spin);
    QCOMPARE(iface->role(), QAccessible::SpinBox);
    QCOMPARE(iface->text(QAccessible::Value), QString("5"));
    QAccessibleValueInterface* value = iface->valueInterface();
    QVERIFY(value);
    // The value is checked twice, as the text "5" above and as a number here, since the two come
    // through different interfaces. The limits are those of this control, 0 to 7.
    QCOMPARE(value->currentValue().toInt(), 5);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 7);
    QStringList parts;
    for (int i = 0; i < iface->childCount(); ++i)
        parts << iface->child(i)->text(QAccessible::Name);
    // The order counts too: first the edit field, which carries the control's name, then the two
    // buttons.
    QCOMPARE(parts, QStringList({"Rate of water rising", "Increase", "Decrease"}));
}

void TestAccessibility::dropDownListSelectsEntryShown()
{
    // A screen reader finds the entry a closed list shows selected in the list it opens, also
    // after the list was opened, moved through and left with Escape.
    auto* list = m_f->get<QComboBox>("cmbSuddenDeath");
    // The first child of the combo box's interface is taken as its list of entries. The lambda
    // below holds on to this pointer and reads the states afresh at each call, so one lambda
    // serves before, during and after the popup.
    QAccessibleInterface* entries = QAccessible::queryAccessibleInterface(list)->child(0);
    QVERIFY(entries);
    const auto selected = [entries] {
        QStringList names;
        for (int i = 0; i < entries->childCount(); ++i)
            if (entries->child(i)->state().selected)
                names << entries->child(i)->text(QAccessible::Name);
        return names;
    };
    QCOMPARE(selected(), QStringList{list->currentText()});
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    // Moves to a neighbour that exists: from index 3 up to 2, but from index 0 down to 1. Without
    // the choice, Up on the first entry would go nowhere and the next check would fail. The list
    // needs at least two entries.
    QTest::keyClick(list->view(), list->currentIndex() > 0 ? Qt::Key_Up : Qt::Key_Down);
    QVERIFY(selected() != QStringList{list->currentText()});
    QTest::keyClick(list->view(), Qt::Key_Escape);
    QTRY_VERIFY(!list->view()->isVisible());
    // Escape leaves currentText as it was, so the selection has to come back from the entry moved
    // to. The check is retried because that may take a few turns of the event loop.
    QTRY_COMPARE(selected(), QStringList{list->currentText()});
}

void TestAccessibility::dropDownListReadsEntryAsText_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("entry") << "cmbSuddenDeath" << 1 << 0 << "Nuclear blast";
    // Sets position 98 and then presses Down, so the text read must follow a key press and not
    // just setCurrentIndex.
    QTest::newRow("picked with a key") << "cmbAmmo" << 98 << int(Qt::Key_Down) << "infinite";
    // Position -1 means that no entry is chosen. The list must then read as the word "blank"
    // rather than as empty text.
    QTest::newRow("none") << "cmbCrate" << -1 << 0 << "blank";
}

void TestAccessibility::dropDownListReadsEntryAsText()
{
    // A screen reader reads a closed list's entry from its text, all of it selected.
    QFETCH(QString, object);
    QFETCH(int, position);
    QFETCH(int, key);
    QFETCH(QString, text);
    auto* list = m_f->get<QComboBox>(qPrintable(object));
    list->setCurrentIndex(position);
    // A key of 0 stands for no key press: the entry set by position is read as it is.
    if (key) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key(key));
    }
    QAccessibleTextInterface* shown = QAccessible::queryAccessibleInterface(list)->textInterface();
    QVERIFY(shown);
    QCOMPARE(shown->text(0, -1), text);
    QCOMPARE(shown->characterCount(), text.size());
    QCOMPARE(shown->selectionCount(), 1);
    // Both ends start at -1, so a selection() that writes nothing cannot pass. For "infinite" the
    // expected pair is 0 and 8, with the end lying one past the last character.
    int start = -1, end = -1;
    shown->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(0, int(text.size())));
}

void TestAccessibility::weaponListReportsSelectedWeapon()
{
    // The weapon picked is the list's selected row, and its item reads as selected.
    auto* weapons = m_f->get<QListWidget>("lstWeapons");
    weapons->setFocus();
    // Two presses must end on row 2, so the count starts from row 0.
    QTest::keyClick(weapons, Qt::Key_Down);
    QTest::keyClick(weapons, Qt::Key_Down);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(weapons);
    QAccessibleTableInterface* table = list->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->selectedRows(), QList<int>{2});
    QAccessibleInterface* item = table->cellAt(2, 0);
    QCOMPARE(item->text(QAccessible::Name), weapons->item(2)->text());
    QVERIFY(item->state().selected);
    // The first row must not read as selected any more, or a listener would hear two weapons as
    // picked.
    QVERIFY(!table->cellAt(0, 0)->state().selected);
}

void TestAccessibility::closeQuestionIsAnAlert()
{
    // Flipping the check box, whichever way it stood, leaves an unsaved change. Without one,
    // close() would have no reason to ask.
    m_f->get<QWidget>("chkFallDamage")
        ->setProperty("checked", !m_f->get<QWidget>("chkFallDamage")->property("checked").toBool());
    // Stays -1 if the handler never runs, so the role check below also fails when no question
    // appears.
    int role = -1;
    QString name, description;
    QStringList parts;
    // Has to be set up before close(), which does not return until the question is answered. The
    // handler copies what it needs into the locals while the box is still open, then answers with
    // Escape.
    onNextModal([&](QWidget* modal) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(modal);
        role = int(iface->role());
        name = iface->text(QAccessible::Name);
        description = iface->text(QAccessible::Description);
        for (int i = 0; i < iface->childCount(); ++i)
            parts << iface->child(i)->text(QAccessible::Name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    // Escape counts as not closing, so close() must return false and the form must live on.
    QVERIFY(!m_f->form->close());
    QCOMPARE(role, int(QAccessible::AlertMessage));
    QCOMPARE(name, QString("Warning"));
    QCOMPARE(description, QString("Do you want to save your changes?"));
    // The text is read once: no part of the box repeats it.
    QVERIFY2(!parts.contains(description), qPrintable(parts.join(", ")));
    QVERIFY(parts.contains("Yes"));
}

void TestAccessibility::menuEntriesTellTheirKeys_data()
{
    // As a screen reader reads an entry's keys: mnemonic, path from the menu bar, shortcut; the
    // shortcut is what it speaks with the entry.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("menuName");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("Exit") << "ExitItem"
                          << "File" << QStringList{"x", "<Alt>f:x", "<Alt>x"};
    // An entry without a shortcut still has three strings, the last one empty, so the position of
    // each kind of key stays fixed.
    QTest::newRow("Open") << "OpenItem"
                          << "File" << QStringList{"o", "<Alt>f:o", ""};
    QTest::newRow("About") << "About1"
                           << "Help" << QStringList{"a", "<Alt>h:a", ""};
}

void TestAccessibility::menuEntriesTellTheirKeys()
{
    QFETCH(QString, action);
    QFETCH(QString, menuName);
    QFETCH(QStringList, keys);
    auto* entry = m_f->form->findChild<QAction*>(action);
    QVERIFY(entry);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(entry);
    QVERIFY(iface && iface->actionInterface());
    const QStringList names = iface->actionInterface()->actionNames();
    QVERIFY(!names.isEmpty());
    // The bindings are read for the first action name, so that has to be the one that triggers the
    // entry.
    QCOMPARE(iface->actionInterface()->keyBindingsForAction(names.first()), keys);
    // The menu holding it is named by its title, as a screen reader names it.
    QAccessibleInterface* menu = iface->parent();
    QVERIFY(menu);
    QCOMPARE(menu->text(QAccessible::Name), menuName);
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
