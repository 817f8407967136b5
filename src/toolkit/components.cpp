/*
 * Flattens a window's object tree into one ordered list. The recursive helpers append to the same
 * list, a parent before its contents, so the order of the calls is the order of the result.
 */
#include "toolkit/components.h"

#include <QLabel>

#include <QAction>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// Qt names some internal parts itself, such as qt_spinbox_lineedit; those count as unnamed.
bool isNamed(const QObject* object)
{
    const QString name = object->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void addMenu(QMenu* menu, QList<QObject*>& out)
{
    out.append(menu);
    for (QAction* item : menu->actions()) {
        // A submenu stands in the list as its QMenu, named or not, never as the action that opens
        // it.
        if (QMenu* sub = item->menu())
            addMenu(sub, out);
        else if (isNamed(item))
            out.append(item);
    }
}

void addChildren(const QObject* parent, QList<QObject*>& out)
{
    for (QObject* child : parent->children()) {
        if (!child->isWidgetType() || !isNamed(child))
            continue;
        out.append(child);
        // An unnamed group box was skipped above, and its contents with it.
        if (qobject_cast<QGroupBox*>(child))
            addChildren(child, out);
    }
}

} // namespace

QList<QObject*> ownedComponents(QMainWindow* form)
{
    QList<QObject*> out;
    if (QWidget* client = form->centralWidget())
        addChildren(client, out);
    // menuWidget() returns null without a menu bar, where menuBar() would create one.
    if (QMenuBar* bar =
            form->menuWidget() ? qobject_cast<QMenuBar*>(form->menuWidget()) : nullptr) {
        out.append(bar);
        for (QAction* item : bar->actions())
            if (QMenu* menu = item->menu())
                addMenu(menu, out);
    }
    // Non-visual members: named plain objects owned by the window itself.
    for (QObject* child : form->children())
        if (!child->isWidgetType() && !qobject_cast<QAction*>(child) && isNamed(child) &&
            !child->inherits("QLayout"))
            out.append(child);
    return out;
}

int tagOf(const QObject* component)
{
    // A missing property converts to 0.
    return component->property("Tag").toInt();
}

void sizeLabelsToCaptions(QWidget* form, int height)
{
    for (QLabel* label : form->findChildren<QLabel*>())
        label->resize(label->fontMetrics().horizontalAdvance(label->text()), height);
}
