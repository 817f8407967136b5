#include "toolkit/accessibility.h"

#include "toolkit/application.h"
#include "toolkit/hints.h"
#include "toolkit/listcontrols.h"
#include "toolkit/messagedlg.h"
#include "toolkit/spinedit.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleTableInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>

namespace {

// A caption without its mnemonic marks: "&Yes" reads "Yes", "&&" reads "&".
QString withoutMnemonics(QString caption)
{
    for (qsizetype i = 0; i < caption.size(); ++i)
        if (caption[i] == u'&')
            caption.remove(i, 1); // the character after it stays, "&&" leaves one "&"
    return caption;
}

class AccessibleSpinEdit : public QAccessibleWidget, public QAccessibleValueInterface
{
  public:
    explicit AccessibleSpinEdit(TSpinEdit* spin) : QAccessibleWidget(spin, QAccessible::SpinBox) {}

    TSpinEdit* spin() const { return static_cast<TSpinEdit*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return spin()->text();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return spin()->Value(); }
    void setCurrentValue(const QVariant& value) override { spin()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return spin()->MaxValue(); }
    QVariant minimumValue() const override { return spin()->MinValue(); }
    QVariant minimumStepSize() const override { return spin()->Increment(); }
};

// A message box reads as an alert named by its title and described by its text. The label that
// shows the text is left out: a screen reader would read the text twice.
class AccessibleMessageBox : public QAccessibleWidget
{
  public:
    explicit AccessibleMessageBox(TMessageDialog* box)
        : QAccessibleWidget(box, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* box = static_cast<const TMessageDialog*>(widget());
        if (t == QAccessible::Name)
            return box->windowTitle();
        if (t == QAccessible::Description)
            return box->text();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override { return shownChildren().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(shownChildren().indexOf(child));
    }

  private:
    QList<QAccessibleInterface*> shownChildren() const
    {
        QList<QAccessibleInterface*> children;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            if (child && child->object() &&
                child->object()->objectName() != QLatin1String("Message"))
                children << child;
        }
        return children;
    }
};

// What a drop-down list shows: its entry, or "blank" when it shows none, as a screen reader says
// of an empty line.
QString shownEntry(const QComboBox* list)
{
    return list->currentIndex() < 0 ? QStringLiteral("blank") : list->currentText();
}

// A drop-down list named after its label, as on other platforms (Qt names it after the entry it
// shows on Linux); its value is the entry, and its one child the list it opens.
// Screen readers read a closed list's entry from its text, the one place Qt's bridge to them can
// carry it (it has no selection interface). The text reads as all selected, as an editable list's
// does after a pick: a screen reader then speaks a new entry as it comes (see EntryAnnouncer).
class AccessibleDropDown : public QAccessibleWidget, public QAccessibleTextInterface
{
  public:
    explicit AccessibleDropDown(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(dropDownView(list())) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == dropDownView(list()) ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction()) {
            dropDownView(list());
            list()->showPopup();
        } else
            QAccessibleWidget::doAction(action);
    }

    // The text: the entry shown, read only.
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = shownEntry(list());
        if (endOffset < 0 || endOffset > shown.size())
            endOffset = int(shown.size());
        return startOffset < 0 || startOffset > endOffset
                   ? QString()
                   : shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shownEntry(list()).size()); }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        const bool all = selectionIndex == 0 && selectionCount() == 1;
        *startOffset = 0;
        *endOffset = all ? characterCount() : 0;
    }
    int selectionCount() const override { return characterCount() > 0 ? 1 : 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
};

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

// An entry of a menu or of the menu bar, as Qt presents it, with its hint as its description.
class AccessibleMenuEntry : public QAccessibleObject, public QAccessibleActionInterface
{
  public:
    AccessibleMenuEntry(QAction* action, QWidget* owner) : QAccessibleObject(action), m_owner(owner)
    {
    }

    QAction* action() const { return static_cast<QAction*>(object()); }

    bool isValid() const override { return QAccessibleObject::isValid() && m_owner; }
    QWindow* window() const override
    {
        return m_owner ? m_owner->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_owner.data());
    }
    int childCount() const override { return action()->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        QMenu* menu = action()->menu();
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && action()->menu() && child->object() == action()->menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* menu = child(0);
        return menu && menu->rect().contains(x, y) ? menu : nullptr;
    }

    QRect rect() const override
    {
        QRect place;
        if (auto* bar = qobject_cast<QMenuBar*>(m_owner))
            place = bar->actionGeometry(action());
        else if (auto* menu = qobject_cast<QMenu*>(m_owner))
            place = menu->actionGeometry(action());
        return place.translated(m_owner->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override
    {
        return action()->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_owner->isVisible() || !action()->isVisible())
            s.invisible = true;
        if (auto* menu = qobject_cast<QMenu*>(m_owner))
            s.focused = menu->activeAction() == action();
        else if (auto* bar = qobject_cast<QMenuBar*>(m_owner))
            s.focused = bar->activeAction() == action();
        if (m_owner->style()->styleHint(QStyle::SH_Menu_MouseTracking, nullptr, m_owner))
            s.hotTracked = true;
        s.disabled = action()->isSeparator() || !action()->isEnabled();
        s.checkable = action()->isCheckable();
        s.checked = action()->isChecked();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return withoutMnemonics(action()->text());
        case QAccessible::Description:
            return THintTracker::hintOf(action());
        case QAccessible::Accelerator:
            return action()->shortcut().isEmpty() ? mnemonicKey() : action()->shortcut().toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override
    {
        if (action()->isSeparator())
            return {};
        return {action()->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (!action()->isEnabled())
            return;
        if (name == pressAction()) {
            action()->trigger();
        } else if (name == showMenuAction()) {
            if (action()->menu() && action()->menu()->isVisible())
                action()->menu()->hide();
            else if (auto* bar = qobject_cast<QMenuBar*>(m_owner))
                bar->setActiveAction(action());
            else if (auto* menu = qobject_cast<QMenu*>(m_owner))
                menu->setActiveAction(action());
        }
    }
    // As screen readers read an entry's keys: "mnemonic;path from the menu bar;shortcut", each
    // in the desktop's key syntax ("x;<Alt>f:x;<Alt>x" for File > Exit with Alt+X). The shortcut
    // is what a screen reader speaks with the entry.
    QStringList keyBindingsForAction(const QString&) const override
    {
        const QString mnemonic = mnemonicLetter(action()->text());
        QString path;
        if (auto* menu = qobject_cast<QMenu*>(m_owner)) {
            const QString menuKey = mnemonicLetter(menu->title());
            if (!menuKey.isEmpty() && !mnemonic.isEmpty())
                path = QStringLiteral("<Alt>") + menuKey + u':' + mnemonic;
        } else if (!mnemonic.isEmpty()) {
            path = QStringLiteral("<Alt>") + mnemonic;
        }
        const QString shortcut = desktopKeys(action()->shortcut());
        if (mnemonic.isEmpty() && path.isEmpty() && shortcut.isEmpty())
            return {};
        return {mnemonic, path, shortcut};
    }

  private:
    // The letter after a caption's mnemonic mark, lower case: "E&xit" gives "x".
    static QString mnemonicLetter(const QString& caption)
    {
        for (qsizetype i = caption.indexOf(u'&'); i >= 0 && i + 1 < caption.size();
             i = caption.indexOf(u'&', i + 2)) {
            if (caption[i + 1] != u'&')
                return caption[i + 1].toLower();
        }
        return {};
    }

    // A key sequence's first chord in the desktop's syntax: Alt+X is "<Alt>x".
    static QString desktopKeys(const QKeySequence& keys)
    {
        if (keys.isEmpty())
            return {};
        const QKeyCombination chord = keys[0];
        QString out;
        if (chord.keyboardModifiers() & Qt::ControlModifier)
            out += QStringLiteral("<Control>");
        if (chord.keyboardModifiers() & Qt::ShiftModifier)
            out += QStringLiteral("<Shift>");
        if (chord.keyboardModifiers() & Qt::AltModifier)
            out += QStringLiteral("<Alt>");
        if (chord.keyboardModifiers() & Qt::MetaModifier)
            out += QStringLiteral("<Super>");
        return out + QKeySequence(chord.key()).toString(QKeySequence::PortableText).toLower();
    }

    // "E&xit" is Alt+X.
    QString mnemonicKey() const
    {
        const QString caption = action()->text();
        for (qsizetype i = caption.indexOf(u'&'); i >= 0 && i + 1 < caption.size();
             i = caption.indexOf(u'&', i + 2)) {
            if (caption[i + 1] != u'&')
                return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + caption[i + 1];
        }
        return {};
    }

    QPointer<QWidget> m_owner;
};

// A closed drop-down list shows one entry. Its list, where a screen reader finds that entry, holds
// it selected, also after the list was opened and left without a pick.
class ShownEntrySelection : public QObject
{
  public:
    explicit ShownEntrySelection(QComboBox* list) : QObject(list), m_list(list)
    {
        connect(list, &QComboBox::currentIndexChanged, this, &ShownEntrySelection::select);
        list->view()->window()->installEventFilter(this); // the list's pop-up
        select();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Once the pick that closed the list, if any, has been made from the list's entry.
        if (event->type() == QEvent::Hide)
            QMetaObject::invokeMethod(this, &ShownEntrySelection::select, Qt::QueuedConnection);
        return false;
    }

  private:
    void select()
    {
        QItemSelectionModel* selection = m_list->view()->selectionModel();
        const QModelIndex shown = m_list->model()->index(
            m_list->currentIndex(), m_list->modelColumn(), m_list->rootModelIndex());
        if (shown.isValid())
            selection->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
        else
            selection->clear();
    }

    QComboBox* m_list;
};

// A new entry of a drop-down list reaches a screen reader as new text, all of it: the one change
// it speaks for a list with the focus. No removal of the old entry goes with it, which a screen
// reader would announce as a selection deleted.
class EntryAnnouncer : public QObject
{
  public:
    explicit EntryAnnouncer(QComboBox* list) : QObject(list), m_list(list)
    {
        connect(list, &QComboBox::currentIndexChanged, this, &EntryAnnouncer::announce);
    }

  private:
    void announce()
    {
        if (!QAccessible::isActive())
            return;
        QAccessibleTextInsertEvent shown(m_list, 0, shownEntry(m_list));
        QAccessible::updateAccessibility(&shown);
    }

    QComboBox* m_list;
};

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

// The menu or menu bar an action is an entry of, if any.
QWidget* menuHolding(QAction* action)
{
    for (QObject* holder : action->associatedObjects())
        if (qobject_cast<QMenu*>(holder) || qobject_cast<QMenuBar*>(holder))
            return static_cast<QWidget*>(holder);
    return nullptr;
}

QAccessibleInterface* toolkitInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("QApplication"))
        return new AccessibleApplication;
    if (className == QLatin1String("QAction")) {
        auto* action = static_cast<QAction*>(object);
        QWidget* menu = menuHolding(action);
        return menu ? new AccessibleMenuEntry(action, menu) : nullptr;
    }
    if (className == QLatin1String("TSpinEdit"))
        return new AccessibleSpinEdit(static_cast<TSpinEdit*>(object));
    if (className == QLatin1String("QComboBox"))
        return new AccessibleDropDown(static_cast<QComboBox*>(object));
    if (className == QLatin1String("TMessageDialog"))
        return new AccessibleMessageBox(static_cast<TMessageDialog*>(object));
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(toolkitInterface);
        nextUpdateHandler = QAccessible::installUpdateHandler(screenReaderFilter);
        return true;
    }();
    Q_UNUSED(installed);
}

void exposeToScreenReaders(QWidget* window)
{
    installAccessibleInterfaces();
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (QWidget* buddy = label->buddy()) {
            const QString name = withoutMnemonics(label->text());
            buddy->setAccessibleName(name);
            if (auto* spin = qobject_cast<TSpinEdit*>(buddy))
                spin->edit()->setAccessibleName(name);
        }
    }
    for (QComboBox* list : window->findChildren<QComboBox*>()) {
        onDropDownPopupMade(list, [list](QAbstractItemView*) { new ShownEntrySelection(list); });
        new EntryAnnouncer(list);
    }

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
        const QString shown = hint.mid(hint.indexOf(u'|') + 1); // the part a status bar shows
        control->setAccessibleDescription(shown);
        if (auto* spin = qobject_cast<TSpinEdit*>(control))
            spin->edit()->setAccessibleDescription(shown);
    }
}
