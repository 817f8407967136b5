/*
 * Presents an action that sits in a menu or menu bar to screen readers as an object of its own.
 * menuEntryInterface finds the widget holding the action and builds an entry from the two, or
 * gives null when there is no such widget. The entry keeps no copy of caption, state or keys: each
 * query reads the action and its holder afresh. In the accessible tree the holder is its parent
 * and the action's submenu, if any, its one child. rect() and state() use the holder without a
 * check, so isValid() has to be true before they are called.
 */
#include "toolkit/accessiblemenu.h"

#include "toolkit/hints.h"
#include "toolkit/mnemonics.h"

#include <QAccessibleObject>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>

namespace {

// An entry of a menu or of the menu bar, as Qt presents it, with its hint as its description.
class AccessibleMenuEntry : public QAccessibleObject, public QAccessibleActionInterface
{
  public:
    AccessibleMenuEntry(QAction* action, QWidget* owner) : QAccessibleObject(action), m_owner(owner)
    {
    }

    QAction* action() const { return static_cast<QAction*>(object()); }

    // Action and holder can die separately, so both must still be there.
    bool isValid() const override { return QAccessibleObject::isValid() && m_owner; }
    QWindow* window() const override
    {
        // Null as long as the top-level window has no native window yet.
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
        // The submenu is matched in screen coordinates, as rect() gives them; without a submenu
        // child(0) is null.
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
        // actionGeometry() counts from the holder's corner, rect() from the screen's: an entry at
        // (0, 20) in a menu at (100, 50) gives (100, 70).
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
        // An entry never has the keyboard focus itself; being its holder's active action stands
        // for it.
        if (auto* menu = qobject_cast<QMenu*>(m_owner))
            s.focused = menu->activeAction() == action();
        else if (auto* bar = qobject_cast<QMenuBar*>(m_owner))
            s.focused = bar->activeAction() == action();
        if (m_owner->style()->styleHint(QStyle::SH_Menu_MouseTracking, nullptr, m_owner))
            s.hotTracked = true;
        // A separator reads as disabled even if its action is enabled.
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
            // A shortcut goes before the mnemonic; with neither, the text is empty.
            return action()->shortcut().isEmpty() ? mnemonicKey() : action()->shortcut().toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the pointer turns into void*: the action interface is a second
        // base, at another address than the first.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override
    {
        if (action()->isSeparator())
            return {};
        // One action at most: an entry with a submenu opens it and cannot be pressed.
        return {action()->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (!action()->isEnabled())
            return;
        if (name == pressAction()) {
            action()->trigger();
        } else if (name == showMenuAction()) {
            // Works as a toggle: a submenu on show is hidden. Otherwise it is reached through the
            // holder, so that the holder's active entry agrees with it.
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
            // "&File" holding "E&xit" gives "<Alt>f:x"; if either letter is missing there is no
            // path.
            if (!menuKey.isEmpty() && !mnemonic.isEmpty())
                path = QStringLiteral("<Alt>") + menuKey + u':' + mnemonic;
        } else if (!mnemonic.isEmpty()) {
            path = QStringLiteral("<Alt>") + mnemonic;
        }
        const QString shortcut = desktopKeys(action()->shortcut());
        if (mnemonic.isEmpty() && path.isEmpty() && shortcut.isEmpty())
            return {};
        // Empty parts keep their place, since position tells them apart: Ctrl+S alone gives "",
        // "", "<Control>s".
        return {mnemonic, path, shortcut};
    }

  private:
    // The letter after a caption's mnemonic mark, lower case: "E&xit" gives "x".
    static QString mnemonicLetter(const QString& caption)
    {
        // A doubled mark is a literal ampersand and is skipped whole: in "A&&B &C" the search goes
        // on from index 3 and gives "c". A mark at the very end counts for nothing.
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
        // Later chords are dropped: "Ctrl+K, Ctrl+S" gives "<Control>k".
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
            // Unlike mnemonicLetter, this keeps the letter's case and writes the modifier in the
            // platform's own form.
            if (caption[i + 1] != u'&')
                return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + caption[i + 1];
        }
        return {};
    }

    // Not owned; turns null when the widget is destroyed, which isValid() relies on.
    QPointer<QWidget> m_owner;
};

// The menu or menu bar an action is an entry of, if any.
QWidget* menuHolding(QAction* action)
{
    // An action may also be on other widgets, such as a tool bar, which are passed over. If
    // several menus hold it, the first one associated wins.
    for (QObject* holder : action->associatedObjects())
        if (qobject_cast<QMenu*>(holder) || qobject_cast<QMenuBar*>(holder))
            return static_cast<QWidget*>(holder);
    return nullptr;
}

} // namespace

QAccessibleInterface* menuEntryInterface(QAction* action)
{
    // Looked up only now: an entry already made keeps this holder even if the action moves to
    // another menu.
    QWidget* menu = menuHolding(action);
    return menu ? new AccessibleMenuEntry(action, menu) : nullptr;
}
