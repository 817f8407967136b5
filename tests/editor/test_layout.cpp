/*
 * Checks the editor window against a fixed description of its layout: where each component sits,
 * what it says, which values it offers and in what order the components are walked and tabbed
 * through. One table of expected components drives the per-component test and is read again by the
 * walk-order, caption and accessibility tests, while ranges, list entries, tab order and menus are
 * written out inside their own tests. Each test gets a form of its own that has not been shown
 * yet. Those that depend on focus, screen position or accessibility show it first and wait for it.
 * A deliberate layout change therefore has to be made in the table and in each list that names the
 * component.
 */
#include "fixture.h"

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

// One expected component. A new widget on the form needs a row here, and also a new count in
// walkOrder and, if it takes the focus, an entry in tabOrder.
struct Row
{
    // The object name, used for findChild and also as the name of the data row, so a failure
    // report says which component is wrong. It has to be unique in the form, since findChild
    // returns a single match.
    const char* name;
    // Compared with the meta-object's class name, which is stricter than a cast: a subclass with
    // its own Q_OBJECT would not pass as its base class.
    const char* cls;
    // The object name of the direct parent. An ancestor further up does not match.
    const char* parent;
    // Relative to the parent, not to the window: lblAmmo at 152, 20 inside grpWeaponEdit at 152, 8
    // lies at 304, 28 in the central widget.
    int x, y, w, h; // w -1: as wide as the caption
    // Empty for the kinds of widget that captionOf does not read, such as spin edits and drop-down
    // lists.
    const char* caption;
    // Expected in the widget's "Hint" property. An empty string means the widget has no hint, and
    // the property must then be empty or unset.
    const char* hint;
    // 0 where the component has no tag. Otherwise it agrees with the index that test_input.cpp
    // uses for the same setting: spnTurnTime has tag 27, and the turn time there is s[27].
    int tag;
};

// The window's components as the layout documents them.
const Row rows[] = {
    {"Bevel1", "TBevel", "centralwidget", 0, 0, 632, 354, "", "", 0},
    {"StatusBar", "QStatusBar", "centralwidget", 0, 354, 632, 19, "", "", 0},
    {"grpMiscOpts", "QGroupBox", "centralwidget", 8, 8, 137, 233, "Miscellaneous options", "", 0},
    {"grpCrateDrops", "QGroupBox", "centralwidget", 8, 248, 137, 97, "Crate drop probabilities", "",
     0},
    {"grpWeaponEdit", "QGroupBox", "centralwidget", 152, 8, 273, 273, "Weapon editor", "", 0},
    {"grpEnergy", "QGroupBox", "centralwidget", 152, 288, 273, 57, "Energy", "", 0},
    {"grpTimings", "QGroupBox", "centralwidget", 432, 8, 193, 177, "Timings", "", 0},
    {"grpMatchStyle", "QGroupBox", "centralwidget", 432, 192, 193, 153, "Match style", "", 0},
    {"grpWeaponUpgrades", "QGroupBox", "grpWeaponEdit", 144, 112, 113, 89, "Upgrades", "", 0},
    {"grpSuperWeapons", "QGroupBox", "grpWeaponEdit", 144, 208, 113, 57, "Other options", "", 0},
    // check boxes
    {"chkRoundTimeDisp", "QCheckBox", "grpMiscOpts", 8, 16, 113, 17, "Display round time",
     "Show the time left before the round ends", 8},
    {"chkAutoReplay", "QCheckBox", "grpMiscOpts", 8, 32, 105, 17, "Automatic replays",
     "Turn on automatic replays", 9},
    {"chkFallDamage", "QCheckBox", "grpMiscOpts", 8, 48, 105, 17, "Fall damage",
     "Turn on damage when worms fall a long way", 10},
    {"chkArtilleryMode", "QCheckBox", "grpMiscOpts", 8, 64, 105, 17, "Artillery mode",
     "Worms cannot run or jump", 11},
    {"chkWormSelect", "QCheckBox", "grpMiscOpts", 8, 80, 105, 17, "Worm selection",
     "You can select which worm to use on each turn", 14},
    {"chkDonorCards", "QCheckBox", "grpMiscOpts", 8, 96, 89, 17, "Donor cards",
     "Dead teams leave donor cards behind (unless they drown)", 18},
    {"chkDudMines", "QCheckBox", "grpMiscOpts", 8, 112, 113, 17, "Dud mines", "Some mines are duds",
     24},
    {"chkWormPlacement", "QCheckBox", "grpMiscOpts", 8, 128, 121, 17, "Place worms at start",
     "Take turns to place worms at the start of each round", 25},
    {"chkBlood", "QCheckBox", "grpMiscOpts", 8, 144, 105, 17, "Show blood",
     "Worms spurt blood when they are hurt", 30},
    {"chkAquaSheep", "QCheckBox", "grpMiscOpts", 8, 160, 113, 17, "Aqua sheep",
     "Super sheep can swim", 31},
    {"chkSheepHeaven", "QCheckBox", "grpMiscOpts", 8, 176, 113, 17, "Sheep heaven", "", 32},
    {"chkIndWorms", "QCheckBox", "grpMiscOpts", 8, 192, 121, 17, "Indestructible worms",
     "Worms won't die unless they drown", 33},
    {"chkIndLand", "QCheckBox", "grpMiscOpts", 8, 208, 113, 17, "Indestructible land",
     "The land is not destroyed by weapons", 34},
    {"chkUpgGrenade", "QCheckBox", "grpWeaponUpgrades", 8, 16, 73, 17, "Grenade", "", 35},
    {"chkUpgShotgun", "QCheckBox", "grpWeaponUpgrades", 8, 32, 73, 17, "Shotgun",
     "Two double shots", 36},
    {"chkUpgBanana", "QCheckBox", "grpWeaponUpgrades", 8, 48, 89, 17, "Banana bomb", "More bananas",
     37},
    {"chkLongbow", "QCheckBox", "grpWeaponUpgrades", 8, 64, 81, 17, "Longbow", "", 38},
    {"chkPlayerWeapons", "QCheckBox", "grpSuperWeapons", 8, 16, 97, 17, "Player weapons",
     "Each team gets one special weapon (turn this off to allow you to give out cows, old women, "
     "super sheep etc.)",
     39},
    {"chkSuperWeapons", "QCheckBox", "grpSuperWeapons", 8, 32, 97, 17, "Super weapons",
     "Super weapons can appear in crates", 40},
    // spin edits
    {"spnBetweenTurns", "TSpinEdit", "grpTimings", 128, 72, 57, 22, "",
     "The amount of time between turns", 5},
    {"spnRetreatTime", "TSpinEdit", "grpTimings", 128, 96, 57, 22, "",
     "How long you have to hide after firing a weapon", 6},
    {"spnRopeRetreatTime", "TSpinEdit", "grpTimings", 128, 120, 57, 22, "",
     "How long you get to run away after dropping a weapon from a ninja rope", 7},
    {"spnWaterRate", "TSpinEdit", "grpMatchStyle", 128, 96, 57, 22, "",
     "How fast the water should rise after sudden death", 16},
    {"spnWeaponProb", "TSpinEdit", "grpCrateDrops", 72, 16, 57, 22, "",
     "The relative chance that a crate drop will contain weapons", 17},
    {"spnHealthProb", "TSpinEdit", "grpCrateDrops", 72, 40, 57, 22, "",
     "The relative chance that a crate drop will contain energy", 19},
    {"spnCrateEnergy", "TSpinEdit", "grpEnergy", 216, 19, 49, 22, "",
     "How much energy is contained in a health crate", 20},
    {"spnUtilityProb", "TSpinEdit", "grpCrateDrops", 72, 64, 57, 22, "",
     "The relative chance that a crate drop will contain a utility", 21},
    {"spnStartEnergy", "TSpinEdit", "grpEnergy", 80, 19, 49, 22, "",
     "How much energy worms have at the start of the round", 26},
    {"spnTurnTime", "TSpinEdit", "grpTimings", 128, 48, 57, 22, "",
     "How long you get to make your move", 27},
    {"spnRoundTime", "TSpinEdit", "grpTimings", 128, 144, 57, 22, "",
     "How long before sudden death", 28},
    {"spnRoundsToWin", "TSpinEdit", "grpMatchStyle", 128, 120, 57, 22, "",
     "How many rounds are required to win the match", 29},
    // drop-down lists
    {"cmbStockpiling", "QComboBox", "grpMatchStyle", 80, 40, 105, 21, "",
     "What happens to unused weapons", 13},
    {"cmbSuddenDeath", "QComboBox", "grpMatchStyle", 80, 16, 105, 21, "",
     "What happens when the time runs out", 15},
    {"cmbMineDelay", "QComboBox", "grpTimings", 112, 16, 73, 21, "",
     "How long between activating a mine and it exploding", 23},
    {"cmbMineType", "QComboBox", "grpMatchStyle", 80, 64, 105, 21, "",
     "What hazards should appear on the landscape", 0},
    // weapon panel
    {"lstWeapons", "QListWidget", "grpWeaponEdit", 8, 16, 129, 249, "",
     "Select the weapon, then alter the ammo, power, delay and crate settings on the right", 0},
    {"cmbAmmo", "QComboBox", "grpWeaponEdit", 192, 16, 57, 21, "", "How many of the weapon you get",
     0},
    {"cmbPower", "QComboBox", "grpWeaponEdit", 192, 40, 57, 21, "",
     "How powerful the weapon is (but careful: high values may wrap back to zero, e.g. 51 for "
     "bazooka)",
     0},
    {"cmbDelay", "QComboBox", "grpWeaponEdit", 192, 64, 57, 21, "",
     "How long before you can use the weapon", 0},
    {"cmbCrate", "QComboBox", "grpWeaponEdit", 192, 88, 57, 21, "",
     "How many of the weapon will appear in a crate", 0},
    // labels
    {"lblAmmo", "QLabel", "grpWeaponEdit", 152, 20, -1, 13, "Ammo", "", 0},
    {"lblPower", "QLabel", "grpWeaponEdit", 152, 44, -1, 13, "Power", "", 0},
    {"lblDelay", "QLabel", "grpWeaponEdit", 152, 68, -1, 13, "Delay", "", 0},
    {"lblCrate", "QLabel", "grpWeaponEdit", 152, 92, -1, 13, "Crate", "", 0},
    {"Label8", "QLabel", "grpTimings", 8, 76, -1, 13, "Swapping time (sec)",
     "The time between turns", 0},
    {"Label5", "QLabel", "grpTimings", 8, 100, -1, 13, "Retreat time (sec)", "", 0},
    {"Label6", "QLabel", "grpTimings", 8, 124, -1, 13, "Rope retreat time (sec)", "", 0},
    {"Label12", "QLabel", "grpMatchStyle", 8, 101, -1, 13, "Rate of water rising", "", 0},
    {"lblWeaponProb", "QLabel", "grpCrateDrops", 8, 20, -1, 13, "Weapon", "", 0},
    {"lblHealthProb", "QLabel", "grpCrateDrops", 8, 44, -1, 13, "Health", "", 0},
    {"Label10", "QLabel", "grpEnergy", 144, 24, -1, 13, "Crate energy", "", 0},
    {"lblUtilityProb", "QLabel", "grpCrateDrops", 8, 68, -1, 13, "Utility", "", 0},
    {"Label9", "QLabel", "grpEnergy", 8, 24, -1, 13, "Worm energy", "", 0},
    {"Label4", "QLabel", "grpTimings", 8, 52, -1, 13, "Turn time (sec)", "", 0},
    {"Label7", "QLabel", "grpTimings", 8, 148, -1, 13, "Round time (min)", "", 0},
    {"Label11", "QLabel", "grpMatchStyle", 8, 125, -1, 13, "Rounds to win match", "", 0},
    {"Label1", "QLabel", "grpMatchStyle", 8, 44, -1, 13, "Stockpiling", "", 0},
    {"lblSuddenDeath", "QLabel", "grpMatchStyle", 8, 20, -1, 13, "Round end", "", 0},
    {"Label3", "QLabel", "grpTimings", 8, 20, -1, 13, "Mine delay", "", 0},
    {"Label2", "QLabel", "grpMatchStyle", 8, 68, -1, 13, "Mines/drums", "", 0},
};

// Reads the visible text through whichever accessor the widget's class has, since QWidget itself
// offers no common one for titles and texts.
QString captionOf(const QWidget* w)
{
    if (auto* box = qobject_cast<const QGroupBox*>(w))
        return box->title();
    if (auto* check = qobject_cast<const QCheckBox*>(w))
        return check->text();
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    // Other widgets give an empty string, which compares equal to the "" in their table rows, so
    // components() can call this for each row without a special case.
    return {};
}

// Collects the entries in index order, so comparing the result checks the order and the number of
// entries as well as their texts.
QStringList itemsOf(const QComboBox* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// Both ends are included: numbers(0, 9) gives ten strings, "0" to "9". If from is greater than to,
// the loop does not run and the list is empty.
QStringList numbers(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and before each data row, so components()
    // builds a new form for each table row and no test sees focus or values left by another. The
    // form is not shown here.
    void init() { m_f = std::make_unique<FormFixture>(); }
    // Destroys the form right after the test, even a failed one, so that its window cannot hold
    // the focus when the next form is shown.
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
    // Owned here and alive only between init and cleanup; pointers to widgets must not be kept
    // beyond one test.
    std::unique_ptr<FormFixture> m_f;
};

// Only the index into the table is passed on, as an int, so Row needs no meta-type declaration.
void TestLayout::components_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(rows)); ++i)
        QTest::newRow(rows[i].name) << i;
}

// Checks one component of the unshown form against its table row. The first mismatch ends this
// data row only; the other components are still checked.
void TestLayout::components()
{
    QFETCH(int, row);
    const Row& r = rows[row];
    auto* w = m_f->form->findChild<QWidget*>(r.name);
    // The lines below dereference the widget, so a missing component has to end the test here.
    QVERIFY(w);
    QCOMPARE(w->metaObject()->className(), r.cls);
    QCOMPARE(w->parentWidget()->objectName(), QString(r.parent));
    // A width of -1 asks for exactly the width of the caption in the widget's own font. That way
    // the expected size of a label follows the font in use instead of a fixed pixel count.
    const int width = r.w >= 0 ? r.w : w->fontMetrics().horizontalAdvance(QString(r.caption));
    QCOMPARE(w->geometry(), QRect(r.x, r.y, width, r.h));
    QCOMPARE(captionOf(w), QString(r.caption));
    QCOMPARE(w->property("Hint").toString(), QString(r.hint));
    QCOMPARE(tagOf(w), r.tag);
    // The hint must be kept in the property alone: setting it as a Qt tool tip as well would make
    // it pop up over the control.
    QVERIFY(w->toolTip().isEmpty());
}

// Checks the limits of the twelve spin edits by name. The list is separate from the table, so a
// new spin edit is only covered once it is added here too.
void TestLayout::spinRanges()
{
    // Eight of them go up to 255, the three crate probabilities stop at 100 and the water rate
    // stops at 7.
    const QList<QPair<const char*, int>> maxima{
        {"spnBetweenTurns", 255}, {"spnRetreatTime", 255}, {"spnRopeRetreatTime", 255},
        {"spnWaterRate", 7},      {"spnWeaponProb", 100},  {"spnHealthProb", 100},
        {"spnCrateEnergy", 255},  {"spnUtilityProb", 100}, {"spnStartEnergy", 255},
        {"spnTurnTime", 255},     {"spnRoundTime", 255},   {"spnRoundsToWin", 255}};
    for (const auto& [name, max] : maxima) {
        auto* spin = m_f->get<TSpinEdit>(name);
        QCOMPARE(spin->MinValue(), 0);
        QCOMPARE(spin->MaxValue(), max);
        QCOMPARE(spin->Increment(), 1);
    }
}

// Entry order matters as much as the texts, since a choice is identified by its index. In
// test_input.cpp picking entry 5 of the ammo list is expected to save the byte 5.
void TestLayout::listEntries()
{
    QCOMPARE(itemsOf(m_f->get<QComboBox>("cmbStockpiling")),
             QStringList({"No stockpiling", "Stockpiling", "Anti-stockpiling"}));
    QCOMPARE(itemsOf(m_f->get<QComboBox>("cmbSuddenDeath")),
             QStringList({"Drawn round", "Nuclear blast", "Energy reduction", "Nothing"}));
    QCOMPARE(itemsOf(m_f->get<QComboBox>("cmbMineDelay")),
             QStringList({"0 seconds", "1 second", "2 seconds", "3 seconds", "random"}));
    QCOMPARE(itemsOf(m_f->get<QComboBox>("cmbMineType")),
             QStringList({"Neither", "Just mines", "Just oil drums", "Both"}));
    // There is no "10": the list runs 0 to 9, then 11 to 99, then "infinite", 100 entries in all.
    // In test_input.cpp the stored ammo value 10 is the one that stands for "infinite", so a plain
    // "10" would be ambiguous.
    QCOMPARE(itemsOf(m_f->get<QComboBox>("cmbAmmo")),
             numbers(0, 9) + numbers(11, 99) + QStringList{"infinite"});
    // This list starts at 1, so text and index differ by one: index 0 shows "1" and index 79 shows
    // "80".
    QCOMPARE(itemsOf(m_f->get<QComboBox>("cmbPower")), numbers(1, 80));
    QCOMPARE(itemsOf(m_f->get<QComboBox>("cmbDelay")), numbers(0, 9));
    QCOMPARE(itemsOf(m_f->get<QComboBox>("cmbCrate")), numbers(0, 99));

    const QStringList weapons{
        "Bazooka",      "Homing missile", "Mortar",        "Grenade",      "Cluster bomb",
        "Skunk",        "Petrol bomb",    "Banana bomb",   "Handgun",      "Shotgun",
        "Uzi",          "Minigun",        "Longbow",       "Airstrike",    "Napalm strike",
        "Mine",         "Dragon punch",   "Fire punch",    "Kamikaze",     "Prod",
        "Axe",          "Blowtorch",      "Drill",         "Girder",       "Ninja rope",
        "Parachute",    "Bungee rope",    "Teleport",      "Dynamite",     "Sheep",
        "Baseball bat", "Flame thrower",  "Homing pigeon", "Mad cow",      "Holy hand-grenade",
        "Old woman",    "Sheep launcher", "Super sheep",   "Mole bomb",    "Jet pack",
        "Low gravity",  "Laser sight",    "Fast walk",     "Invisibility", "Double damage"};
    auto* list = m_f->get<QListWidget>("lstWeapons");
    // Comes before the loop because a failed comparison returns: item(i) and weapons[i] are then
    // both in range, for 45 names.
    QCOMPARE(list->count(), weapons.size());
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->item(i)->text(), weapons[i]);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);

    // Applies to whatever drop-down lists the form contains, so a newly added one is held to the
    // same two rules without being named here.
    for (auto* combo : m_f->form->findChildren<QComboBox*>()) {
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->maxVisibleItems(), 8);
    }
}

// Pins the order in which ownedComponents lists the form's components. It differs from the tab
// order: the weapon editor's nested groups come first here, the miscellaneous options there.
void TestLayout::walkOrder()
{
    const QList<QObject*> components = ownedComponents(m_f->form.get());
    // The 70 rows of the table plus 11 components that have no row: the menu bar, two menus, six
    // menu actions counting the separator, and two dialogs.
    QCOMPARE(components.size(), 81);
    QList<int> tags;
    QStringList names;
    for (QObject* c : components) {
        names << c->objectName();
        // Untagged components, such as labels and group boxes, would only add zeros to the list.
        if (tagOf(c) > 0)
            tags << tagOf(c);
    }
    // 34 tags in walk order. The runs follow the groups: 35 to 40 for the two nested weapon
    // groups, 8 to 34 for the miscellaneous options, then crate drops, match style, timings and
    // energy. Inside a group the order need not follow the screen: in the timings, tag 5 comes
    // last although its spin edit sits above those with tags 6 and 7.
    QCOMPARE(tags,
             QList<int>({35, 36, 37, 38, 39, 40, 8,  9,  10, 11, 14, 18, 24, 25, 30, 31, 32,
                         33, 34, 17, 19, 21, 15, 13, 29, 16, 23, 27, 6,  7,  28, 5,  26, 20}));
    // Group by group: each group box comes before its contents, the menu and dialogs last.
    const QStringList order{"Bevel1",
                            "grpWeaponEdit",
                            "grpWeaponUpgrades",
                            "grpSuperWeapons",
                            "StatusBar",
                            "grpMiscOpts",
                            "grpCrateDrops",
                            "grpMatchStyle",
                            "grpTimings",
                            "grpEnergy",
                            "MainMenu",
                            "FileMenu",
                            "OpenItem",
                            "SaveItem",
                            "SaveAsItem",
                            "N1",
                            "ExitItem",
                            "Help1",
                            "About1",
                            "OpenDialog",
                            "SaveDialog"};
    // indexOf gives -1 for a name that is not there. Starting at -1 and asking for a strictly
    // greater position makes a missing name fail as well, even the first one.
    int last = -1;
    for (const QString& name : order) {
        const int at = int(names.indexOf(name));
        QVERIFY2(at > last, qPrintable(name));
        last = at;
    }
    // The loop above only proves relative order; this proves that nothing follows the last dialog.
    QCOMPARE(names.last(), QString("SaveDialog"));
    // Together with the total of 81 this ties the table to the walk: a component that has a row
    // but is not owned by the form is reported by name.
    for (const Row& r : rows)
        QVERIFY2(names.contains(r.name), r.name);
}

// Walks the window with real Tab presses and records where the focus lands.
void TestLayout::tabOrder()
{
    // 41 entries for 40 controls: the first name is repeated at the end to prove that Tab wraps
    // round from the last control to the first.
    const QStringList expected{"chkRoundTimeDisp",   "chkAutoReplay",    "chkFallDamage",
                               "chkArtilleryMode",   "chkWormSelect",    "chkDonorCards",
                               "chkDudMines",        "chkWormPlacement", "chkBlood",
                               "chkAquaSheep",       "chkSheepHeaven",   "chkIndWorms",
                               "chkIndLand",         "spnWeaponProb",    "spnHealthProb",
                               "spnUtilityProb",     "lstWeapons",       "cmbAmmo",
                               "cmbPower",           "cmbDelay",         "cmbCrate",
                               "chkUpgGrenade",      "chkUpgShotgun",    "chkUpgBanana",
                               "chkLongbow",         "chkPlayerWeapons", "chkSuperWeapons",
                               "spnStartEnergy",     "spnCrateEnergy",   "cmbMineDelay",
                               "spnTurnTime",        "spnBetweenTurns",  "spnRetreatTime",
                               "spnRopeRetreatTime", "spnRoundTime",     "cmbSuddenDeath",
                               "cmbStockpiling",     "cmbMineType",      "spnWaterRate",
                               "spnRoundsToWin",     "chkRoundTimeDisp"};
    // A window that is not shown and active has no focus widget, so the walk could not start.
    QVERIFY(showAndWait(m_f->form.get()));
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        // Asked for again on each turn, because the Tab at the end of the loop has moved the
        // focus.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // A spin edit's focus sits in its inner edit box, whose parent is the TSpinEdit. The
        // parent is recorded instead, because the expected list holds the names of the spin edits.
        if (auto* spin = qobject_cast<TSpinEdit*>(focus->parentWidget()))
            focus = spin;
        seen << focus->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, expected);
    for (auto* box : m_f->form->findChildren<QGroupBox*>())
        QCOMPARE(box->focusPolicy(), Qt::NoFocus);
}

// Checks size, frame buttons and font before the window is shown, then the first focus and the
// position, which only exist afterwards.
void TestLayout::windowFrame()
{
    QWidget* client = m_f->form->centralWidget();
    QCOMPARE(m_f->form->windowTitle(), QString("Scheme Editor"));
    // The height is the bevel's 354 plus the status bar's 19, which starts where the bevel ends.
    QCOMPARE(client->size(), QSize(632, 373));
    // Equal limits are what makes the window fixed in size; hence also no maximize button and no
    // size grip below.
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
    // Taken after showing, because the frame includes the title bar and borders that the window
    // system adds.
    const QRect frame = m_f->form->frameGeometry();
    // On a screen 1920 wide, a frame 632 wide belongs at (1920 - 632) / 2 = 644. On one 600 wide
    // the sum gives -16 and is raised to 0. One pixel either way is allowed for rounding.
    QVERIFY(qAbs(frame.left() - std::max(0, (screen.width() - frame.width()) / 2)) <= 1);
    QVERIFY(qAbs(frame.top() - std::max(0, (screen.height() - frame.height()) / 2)) <= 1);
}

// Compares captions with their & marks, because those marks decide which Alt key opens a menu;
// test_input.cpp relies on Alt+F and Alt+H.
void TestLayout::menu()
{
    auto* bar = m_f->get<QMenuBar>("MainMenu");
    QCOMPARE(m_f->form->menuBar(), bar);
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    QCOMPARE(titles, QStringList({"&File", "&Help"}));

    struct Item
    {
        const char* name;
        const char* caption;
        const char* hint;
    };
    const Item file[] = {{"OpenItem", "&Open...", "Open a file"},
                         {"SaveItem", "&Save...", "Save current file"},
                         {"SaveAsItem", "Save &As...", "Save current file under a new name"},
                         {"N1", "-", ""},
                         {"ExitItem", "E&xit", "Exit application"}};
    const QList<QAction*> fileActions = m_f->get<QMenu>("FileMenu")->actions();
    // Keeps the loop and the direct uses of entries 3 and 4 inside the list.
    QCOMPARE(fileActions.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(fileActions[i]->objectName(), QString(file[i].name));
        QCOMPARE(fileActions[i]->property("Hint").toString(), QString(file[i].hint));
        // Name and hint are checked for the separator too, but its caption is skipped: "-" in the
        // table only marks it, and isSeparator is tested after the loop instead.
        if (fileActions[i]->isSeparator())
            continue;
        QCOMPARE(fileActions[i]->text(), QString(file[i].caption));
    }
    QVERIFY(fileActions[3]->isSeparator());
    QCOMPARE(fileActions[4]->shortcut(), QKeySequence("Alt+X"));
    const QList<QAction*> help = m_f->get<QMenu>("Help1")->actions();
    QCOMPARE(help.size(), 1);
    QCOMPARE(help[0]->objectName(), QString("About1"));
    QCOMPARE(help[0]->text(), QString("&About..."));
    QVERIFY(help[0]->property("Hint").toString().isEmpty());
}

// Measures the texts with the fonts and the style actually in use, so the result can differ
// between systems and screen scales.
void TestLayout::captionsFit()
{
    // Every control lies inside its group box, and no caption or list entry is cut off.
    QVERIFY(showAndWait(m_f->form.get()));
    // Problems are gathered and reported together at the end, so one run shows each caption that
    // is too long, not just the first.
    QStringList clipped;
    for (const Row& r : rows) {
        auto* w = m_f->form->findChild<QWidget*>(r.name);
        // For labels this is the whole check. Their width already equals their caption's, as
        // components() verifies, so a long caption shows up as a label that sticks out of its
        // group box.
        if (!w->parentWidget()->rect().contains(w->geometry()))
            clipped << QString("%1 outside its parent").arg(r.name);
        const QFontMetrics fm = w->fontMetrics();
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(check);
            opt.text = check->text();
            // The style's own contents rectangle leaves out the tick box and its spacing, so only
            // the room that is really there for the text is counted.
            const QRect room =
                check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
            if (fm.horizontalAdvance(check->text()) > room.width())
                clipped << QString("%1: %2 > %3")
                               .arg(r.name)
                               .arg(fm.horizontalAdvance(check->text()))
                               .arg(room.width());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            // 16 pixels are kept free beside the title: a group box 113 wide, such as
            // grpWeaponUpgrades, may have a title up to 97 wide.
            if (fm.horizontalAdvance(box->title()) + 16 > box->width())
                clipped << r.name;
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            // The part of the list that shows the current entry, without the arrow button and the
            // frame.
            const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                              QStyle::SC_ComboBoxEditField, combo);
            // Each entry is measured, not just the one now showing, since any of them can be
            // picked.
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
    // 1 on an ordinary screen. At a scale of 2 the picture needs twice the pixels each way, so 632
    // units of width become 1264 pixels.
    const qreal scale = m_f->form->devicePixelRatio();
    QCOMPARE(shot.size(), m_f->form->size() * scale);
    // Optional output for looking at by eye: with the variable set to a folder, the picture is
    // stored there with the scale in its name, as in window-x1.png or window-x1.5.png. Runs at
    // different scales thus keep separate pictures.
    if (const QByteArray folder = qgetenv("ZSE_SHOTS"); !folder.isEmpty())
        shot.save(QString::fromLocal8Bit(folder) + QString("/window-x%1.png").arg(scale));
}

// Follows each label to its buddy and checks what assistive software would be told about that
// control.
void TestLayout::accessibleNames()
{
    // Each labelled control is announced under its label's text; nothing visible changes.
    QVERIFY(showAndWait(m_f->form.get()));
    int labelled = 0;
    for (const Row& r : rows) {
        // The table also holds other kinds of widget; the cast gives null for them and the loop
        // passes over them.
        auto* label = qobject_cast<QLabel*>(m_f->form->findChild<QWidget*>(r.name));
        if (!label)
            continue;
        // The buddy is dereferenced below, so a label without one has to stop the test here, with
        // its name.
        QVERIFY2(label->buddy(), r.name);
        QCOMPARE(label->text(), QString(r.caption)); // no mnemonic marks added
        // Catches a label tied to a control in a different group box.
        QCOMPARE(label->buddy()->parentWidget(), label->parentWidget());
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(label->buddy());
        QAccessibleInterface* labelIface = QAccessible::queryAccessibleInterface(label);
        bool labelledBy = false;
        // Compares the objects behind the interfaces, so the relation has to lead to this very
        // label and not to another one with the same text.
        for (const auto& [other, relation] : control->relations(QAccessible::Label))
            labelledBy = labelledBy || other->object() == labelIface->object();
        QVERIFY2(labelledBy, r.name);
        QCOMPARE(control->text(QAccessible::Name), label->text());
        // The inner edit box is what holds the focus, so it needs the label's name as well; a name
        // on the surrounding spin edit alone would not be read out with it.
        if (auto* spin = qobject_cast<TSpinEdit*>(label->buddy())) {
            QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(spin->edit());
            QCOMPARE(edit->text(QAccessible::Name), label->text());
        }
        ++labelled;
    }
    // Without the count, the loop would also pass if the casts found no labels at all. A new label
    // row has to raise it.
    QCOMPARE(labelled, 20);
    // The loop accepts whichever control the buddy is, provided it shares the group box. This pins
    // one pair by name, so labels swapped within the timings group do not go unnoticed for the
    // turn time.
    QCOMPARE(QAccessible::queryAccessibleInterface(m_f->get<QWidget>("spnTurnTime"))
                 ->text(QAccessible::Name),
             QString("Turn time (sec)"));
}

// Supplies main() with a QApplication and runs the slots. The moc include has to follow, because
// the Q_OBJECT class is declared in a .cpp and its meta-object code needs that declaration.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
