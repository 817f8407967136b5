#include "toolkit/inputpolicy.h"

#include "toolkit/beep.h"
#include "toolkit/spinedit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// Alt or Super (Meta, the Windows key) with a key makes a command. AltGr, and Ctrl+Alt where it
// stands for AltGr, choose characters: they type.
bool isCommandChord(const QKeyEvent& key)
{
    const auto mods = key.modifiers();
    if (isModifierKey(key.key()) || !(mods & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const bool altGr =
        (mods & Qt::ControlModifier) && (mods & Qt::AltModifier) && !(mods & Qt::MetaModifier);
    return !altGr;
}

// The drop-down list a widget belongs to: the list itself, or its open pop-up and what is in it.
QComboBox* dropDownListOf(QWidget* widget)
{
    if (auto* list = qobject_cast<QComboBox*>(widget))
        return list;
    const QWidget* window = widget->window();
    if (window->windowType() == Qt::Popup)
        return qobject_cast<QComboBox*>(window->parentWidget());
    return nullptr;
}

bool isMenu(QWidget* widget)
{
    return qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget);
}

// The control a wheel turn over this widget would step, if any: the widget or what encloses it
// within its window. A scroll bar only moves what a list shows: it scrolls, focused or not.
QWidget* wheelSteppedControl(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (qobject_cast<QComboBox*>(w) || qobject_cast<TSpinEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w))
            return w;
    }
    return nullptr;
}

class Policy : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A wheel turn is judged whoever sends it: Qt hands the window system's own on to the
        // widget under the pointer as an event of its own making.
        if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
            const QWidget* control = wheelSteppedControl(static_cast<QWidget*>(watched));
            return control && !control->hasFocus();
        }
        // A key is judged whoever sends it too: a screen reader's bridge holds the user's keys
        // back and hands them on as events of its own making. A chord refused here is never
        // passed on, so one a control passes on to its parts is judged once more, the same way.
        if (event->type() == QEvent::KeyPress && watched->isWidgetType())
            return refusesChord(static_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event));
        // Otherwise only the user's own input: what Qt and the controls pass on among themselves
        // has been through here already.
        if (!event->spontaneous())
            return false;
        // A middle click is stopped at the window, before Qt moves the focus for it (which would
        // settle a spin edit's typed text), unless a pop-up is open: it takes the click then.
        if (!watched->isWidgetType())
            return watched->isWindowType() && isMiddleClick(*event) &&
                   !QApplication::activePopupWidget();
        auto* widget = static_cast<QWidget*>(watched);
        // A pop-up window itself gets the click that lands outside it, and closes.
        return isMiddleClick(*event) && !(widget->isWindow() && widget->windowType() == Qt::Popup);
    }

  private:
    static bool isMiddleClick(const QEvent& event)
    {
        switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return static_cast<const QMouseEvent&>(event).button() == Qt::MiddleButton;
        default:
            return false;
        }
    }

    static bool refusesChord(QWidget* widget, const QKeyEvent& key)
    {
        if (!isCommandChord(key) || isMenu(widget))
            return false;
        const auto mods = key.modifiers() & ~Qt::KeypadModifier;
        if (key.key() == Qt::Key_Down && mods == Qt::AltModifier && dropDownListOf(widget))
            return false;
        if (!key.text().isEmpty())
            Beep();
        return true;
    }
};

} // namespace

void InputPolicy::install()
{
    static QPointer<Policy> policy;
    if (policy)
        return;
    policy = new Policy(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(policy);
}

bool InputPolicy::isLateModifierKey(const QEvent* event)
{
    const auto type = event->type();
    return (type == QEvent::KeyPress || type == QEvent::KeyRelease) && !event->spontaneous() &&
           isModifierKey(static_cast<const QKeyEvent*>(event)->key());
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    if (InputPolicy::isLateModifierKey(event))
        return true;
    return QApplication::notify(receiver, event);
}
