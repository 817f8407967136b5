/*
 * Supplies screen readers with names, descriptions and interfaces for the toolkit's controls. A
 * factory registered with Qt picks the interface for an object when one is first needed, while
 * exposeToScreenReaders fills in the texts of one window from its labels, titles and hints. That
 * pass sees only the children present when it runs, so buddies, titles and hints must be set
 * before it.
 */
#include "toolkit/accessibility.h"

#include "toolkit/accessiblecomplex.h"
#include "toolkit/accessiblefilter.h"
#include "toolkit/accessiblemenu.h"
#include "toolkit/accessiblesimple.h"
#include "toolkit/mnemonics.h"
#include "toolkit/programlook.h"
#include "toolkit/spinedit.h"

#include <QAccessibleObject>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace {

// The application as the desktop names it (Qt names it after the executable's file and describes
// it with its path).
class AccessibleApplication : public QAccessibleApplication
{
  public:
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && !Application::title().isEmpty())
            return Application::title();
        if (t == QAccessible::Description)
            return {};
        return QAccessibleApplication::text(t);
    }
};

// Qt asks with the object's own class name first and then with those of its base classes, so a
// subclass of QApplication or QAction is matched too. A null result sends Qt on to the next base
// class and its own interfaces.
QAccessibleInterface* toolkitInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("QApplication"))
        return new AccessibleApplication;
    if (className == QLatin1String("QAction"))
        return menuEntryInterface(static_cast<QAction*>(object));
    if (QAccessibleInterface* simple = simpleWidgetInterface(className, object))
        return simple;
    return complexWidgetInterface(className, object);
}

} // namespace

void installAccessibleInterfaces()
{
    // The static's initializer runs on the first call only, so calling this for every window does
    // not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(toolkitInterface);
        installScreenReaderFilter();
        return true;
    }();
    Q_UNUSED(installed);
}

void exposeToScreenReaders(QWidget* window)
{
    // Comes before the names are set, because setting one can already make Qt create the widget's
    // interface.
    installAccessibleInterfaces();
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (QWidget* buddy = label->buddy()) {
            const QString name = withoutMnemonics(label->text());
            buddy->setAccessibleName(name);
            // The inner edit is a widget with an accessible name of its own, so it needs the same
            // text.
            if (auto* spin = qobject_cast<TSpinEdit*>(buddy))
                spin->edit()->setAccessibleName(name);
        }
    }
    for (QComboBox* list : window->findChildren<QComboBox*>())
        followShownEntry(list);
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        group->setAccessibleName(withoutMnemonics(group->title()));
    // A menu is named by its title, so that a screen reader says "File menu" as it opens.
    for (QMenu* menu : window->findChildren<QMenu*>())
        if (menu->accessibleName().isEmpty())
            menu->setAccessibleName(withoutMnemonics(menu->title()));
    for (QWidget* control : window->findChildren<QWidget*>()) {
        const QString hint = control->property("Hint").toString();
        if (hint.isEmpty())
            continue;
        // "Ammo|Shots per turn" gives "Shots per turn"; without a bar indexOf returns -1, so mid
        // starts at 0 and keeps the whole hint.
        const QString shown = hint.mid(hint.indexOf(u'|') + 1); // the part a status bar shows
        control->setAccessibleDescription(shown);
        if (auto* spin = qobject_cast<TSpinEdit*>(control))
            spin->edit()->setAccessibleDescription(shown);
    }
}
