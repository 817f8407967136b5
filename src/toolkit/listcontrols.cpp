#include "listcontrols.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>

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

} // namespace

void ignoreWheelUnlessFocused(QComboBox* list)
{
    list->setFocusPolicy(Qt::StrongFocus);
    list->installEventFilter(new UnfocusedWheelFilter(list));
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
