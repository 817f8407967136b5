#include "toolkit/accessiblefilter.h"

#include "toolkit/spinedit.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QLineEdit>

namespace {

// What a screen reader hears of. The parts of a spin edit speak through it (it tells of its
// value; its edit box would tell of every selection and deletion a step makes). A list that is
// not shown, a closed drop-down's, sends no focus or selection, and a list sends its items' focus
// only while it has the keyboard: walking the weapons updates the value lists silently.
bool reachesScreenReaders(QAccessibleEvent* event)
{
    QObject* source = event->object();
    if (!source)
        if (QAccessibleInterface* iface = event->accessibleInterface())
            source = iface->object();
    const auto type = event->type();
    const bool lifeCycle = type == QAccessible::ObjectCreated ||
                           type == QAccessible::ObjectDestroyed ||
                           type == QAccessible::ObjectShow || type == QAccessible::ObjectHide;
    if (source && qobject_cast<TSpinEdit*>(source->parent()) &&
        source == static_cast<TSpinEdit*>(source->parent())->edit())
        return lifeCycle;
    const bool focusOrSelection =
        type == QAccessible::Focus || type == QAccessible::Selection ||
        type == QAccessible::SelectionAdd || type == QAccessible::SelectionRemove ||
        type == QAccessible::SelectionWithin || type == QAccessible::StateChanged ||
        type == QAccessible::ActiveDescendantChanged;
    auto* widget = qobject_cast<QWidget*>(source);
    if (!widget || !focusOrSelection)
        return true;
    if (!widget->isVisible() && !widget->isWindow()) // a window closing still says it went
        return false;
    if (type == QAccessible::Focus && qobject_cast<QAbstractItemView*>(widget))
        return widget->hasFocus();
    return true;
}

// A list that takes the focus gives it to its current item, so that a screen reader says which
// item it is on (Qt tells of an item only when the current one changes). One focus event, not
// the list's and then the item's: a screen reader would drop one or the other.
int currentItemTakingFocus(QAccessibleEvent* event)
{
    auto* view = qobject_cast<QAbstractItemView*>(event->object());
    if (event->type() != QAccessible::Focus || event->child() >= 0 || !view)
        return -1;
    const QModelIndex current = view->currentIndex();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    if (!current.isValid() || !list || !list->tableInterface())
        return -1;
    QAccessibleInterface* item = list->tableInterface()->cellAt(current.row(), current.column());
    return item ? list->indexOfChild(item) : -1;
}

QAccessible::UpdateHandler nextUpdateHandler = nullptr;
void screenReaderFilter(QAccessibleEvent* event);

void forward(QAccessibleEvent* event)
{
    if (nextUpdateHandler) {
        nextUpdateHandler(event);
        return;
    }
    // On to the platform's bridge, which Qt calls only where no handler is installed. A table's
    // model change is Qt's own book-keeping, done before the handler, and the bridge ignores it:
    // it must not be done twice.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(screenReaderFilter);
}

void screenReaderFilter(QAccessibleEvent* event)
{
    if (!reachesScreenReaders(event))
        return;
    if (const int item = currentItemTakingFocus(event); item >= 0) {
        QAccessibleEvent itemFocus(event->object(), QAccessible::Focus);
        itemFocus.setChild(item);
        forward(&itemFocus);
    } else {
        forward(event);
    }
}

} // namespace

void installScreenReaderFilter()
{
    static const bool installed = [] {
        nextUpdateHandler = QAccessible::installUpdateHandler(screenReaderFilter);
        return true;
    }();
    Q_UNUSED(installed);
}
