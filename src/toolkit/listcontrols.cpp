#include "toolkit/listcontrols.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>

namespace {

class UnfocusedWheelFilter : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel)
            return !static_cast<QWidget*>(watched)->hasFocus();
        return false;
    }
};

// Entries of one fixed height.
class FixedHeightDelegate : public QStyledItemDelegate
{
  public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

  private:
    int m_height;
};

} // namespace

void setUpDropDownList(QComboBox* list, int visibleEntries, int itemHeight)
{
    list->setFocusPolicy(Qt::StrongFocus);
    list->installEventFilter(new UnfocusedWheelFilter(list));
    list->setMaxVisibleItems(visibleEntries);
    list->setItemDelegate(new FixedHeightDelegate(itemHeight, list));
}

void keepOneSelected(QAbstractItemView* list)
{
    QItemSelectionModel* selection = list->selectionModel();
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, list, [selection] {
        const QModelIndex current = selection->currentIndex();
        if (!selection->hasSelection() && current.isValid())
            selection->select(current, QItemSelectionModel::Select);
    });
}
