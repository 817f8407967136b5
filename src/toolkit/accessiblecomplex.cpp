#include "toolkit/accessiblecomplex.h"

#include "toolkit/listcontrols.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>

namespace {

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

} // namespace

QAccessibleInterface* complexWidgetInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("QComboBox"))
        return new AccessibleDropDown(static_cast<QComboBox*>(object));
    return nullptr;
}

void followShownEntry(QComboBox* list)
{
    onDropDownPopupMade(list, [list](QAbstractItemView*) { new ShownEntrySelection(list); });
    new EntryAnnouncer(list);
}
