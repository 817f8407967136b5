#include "toolkit/hints.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

QString hintPart(const QString& hint)
{
    const auto bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

} // namespace

THintTracker* THintTracker::instance()
{
    static THintTracker* tracker = new THintTracker;
    return tracker;
}

THintTracker::THintTracker() : QObject(qApp)
{
    // Hints go to the status bar only: no tooltip ever shows.
    qApp->installEventFilter(this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &THintTracker::refresh);
}

QString THintTracker::hintOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QString hint = hintPart(w->property("Hint").toString());
        if (!hint.isEmpty())
            return hint;
    }
    return {};
}

QString THintTracker::hintOf(const QAction* action)
{
    return action ? hintPart(action->property("Hint").toString()) : QString();
}

void THintTracker::refresh()
{
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        watchMenu(menu);
        setHint(hintOf(menu->activeAction()));
        return;
    }
    // Alt alone puts a menu bar in keyboard mode, with a title highlighted: the titles have no
    // hint. A menu left with Escape leaves its title highlighted too, but the bar follows the
    // pointer again as soon as the menu has closed, however it was opened. A menu bar may keep
    // the focus once it has left keyboard mode (with no window manager), so its highlight
    // tells, not its focus.
    const QMenuBar* bar = highlightedMenuBar();
    if (!bar)
        m_menuClosed = false;
    if (bar && !m_menuClosed) {
        setHint(hintOf(bar->activeAction()));
        return;
    }
    setHint(hintOf(QApplication::widgetAt(QCursor::pos())));
}

const QMenuBar* THintTracker::highlightedMenuBar()
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // A window's menu bar is one of its own children; refresh() runs often.
        for (const QMenuBar* bar : window->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
            if (bar->isVisible() && bar->activeAction())
                return bar;
    }
    return nullptr;
}

void THintTracker::watchMenu(QMenu* menu)
{
    connect(menu, &QMenu::hovered, this, &THintTracker::menuHovered, Qt::UniqueConnection);
    connect(menu, &QMenu::aboutToHide, this, &THintTracker::menuClosed, Qt::UniqueConnection);
}

void THintTracker::menuHovered(QAction* action)
{
    setHint(hintOf(action));
}

void THintTracker::menuClosed()
{
    m_menuClosed = true;
    setHint({});
}

void THintTracker::setHint(const QString& hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    emit hintChanged();
}

bool THintTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        return true;
    if (event->type() == QEvent::Show) {
        if (auto* menu = qobject_cast<QMenu*>(watched))
            watchMenu(menu);
        else if (auto* bar = qobject_cast<QMenuBar*>(watched))
            connect(bar, &QMenuBar::hovered, this, &THintTracker::menuHovered,
                    Qt::UniqueConnection);
    }
    return QObject::eventFilter(watched, event);
}
