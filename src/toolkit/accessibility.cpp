#include "toolkit/accessibility.h"

#include "toolkit/application.h"
#include "toolkit/hints.h"
#include "toolkit/listcontrols.h"
#include "toolkit/messagedlg.h"
#include "toolkit/spinedit.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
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
};

// A drop-down list named after its label, as on other platforms (Qt names it after the entry it
// shows on Linux); its value is the entry, and its one child the list it opens.
class AccessibleDropDown : public QAccessibleWidget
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
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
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
    for (QComboBox* list : window->findChildren<QComboBox*>())
        onDropDownPopupMade(list, [list](QAbstractItemView*) { new ShownEntrySelection(list); });
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        group->setAccessibleName(withoutMnemonics(group->title()));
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
