#pragma once

class QAccessibleInterface;
class QAction;

// The accessible interface of an entry of a menu or of the menu bar, with its hint as its
// description; none for an action that is no menu's entry.
QAccessibleInterface* menuEntryInterface(QAction* action);
