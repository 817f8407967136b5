#include "toolkit/listcontrols.h"

#include "toolkit/wheelsteps.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <cstdlib>

namespace {

// The wheel changes a list only while it has the focus, one entry a notch.
class WheelFilter : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            m_wheel.reset();
        if (event->type() != QEvent::Wheel || m_passing)
            return false;
        auto* list = static_cast<QWidget*>(watched);
        if (!list->hasFocus())
            return true;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int notches = m_wheel.add(wheel->angleDelta().y());
        // The list steps as it does for a notch of an ordinary wheel, once for each.
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent notch(wheel->position(), wheel->globalPosition(), QPoint(),
                              QPoint(0, notches > 0 ? WheelSteps::Notch : -WheelSteps::Notch),
                              wheel->buttons(), wheel->modifiers(), Qt::NoScrollPhase, false);
            m_passing = true;
            QCoreApplication::sendEvent(list, &notch);
            m_passing = false;
        }
        return true;
    }

  private:
    WheelSteps m_wheel;
    bool m_passing = false;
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
    list->installEventFilter(new WheelFilter(list));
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
