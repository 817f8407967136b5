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
#include <utility>
#include <vector>

namespace {

// The wheel changes a list one entry a notch (the input policy lets it reach only the focused
// list).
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

// What is to be done to a drop-down list's pop-up when it is made. Qt makes the pop-up when
// it is first asked for; it is asked for here before the list can need it: before the list takes
// the focus, a click or a key, or a screen reader looks into it.
class PopupSetUp : public QObject
{
  public:
    explicit PopupSetUp(QComboBox* list) : QObject(list), m_list(list)
    {
        setObjectName(QStringLiteral("PopupSetUp"));
        list->installEventFilter(this);
    }

    static PopupSetUp* of(QComboBox* list)
    {
        auto* setUp =
            list->findChild<PopupSetUp*>(QStringLiteral("PopupSetUp"), Qt::FindDirectChildrenOnly);
        return setUp ? setUp : new PopupSetUp(list);
    }

    void add(std::function<void(QAbstractItemView*)> step)
    {
        if (m_made)
            step(m_list->view());
        else
            m_steps.push_back(std::move(step));
    }

    QAbstractItemView* view()
    {
        if (!std::exchange(m_made, true)) {
            QAbstractItemView* view = m_list->view();
            for (const auto& step : std::exchange(m_steps, {}))
                step(view);
        }
        return m_list->view();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
            view();
            break;
        default:
            break;
        }
        return false;
    }

  private:
    QComboBox* m_list;
    bool m_made = false;
    std::vector<std::function<void(QAbstractItemView*)>> m_steps;
};

} // namespace

void setUpDropDownList(QComboBox* list, int visibleEntries, int itemHeight)
{
    list->setFocusPolicy(Qt::StrongFocus);
    list->installEventFilter(new WheelFilter(list));
    list->setMaxVisibleItems(visibleEntries);
    PopupSetUp::of(list)->add([list, itemHeight](QAbstractItemView*) {
        list->setItemDelegate(new FixedHeightDelegate(itemHeight, list));
    });
}

void onDropDownPopupMade(QComboBox* list, std::function<void(QAbstractItemView*)> setUp)
{
    PopupSetUp::of(list)->add(std::move(setUp));
}

QAbstractItemView* dropDownView(QComboBox* list)
{
    return PopupSetUp::of(list)->view();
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
