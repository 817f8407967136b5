#pragma once

#include <QList>
#include <QObject>

class QMainWindow;
class QWidget;

// The components a window owns, in the order its stored layout creates them: the widgets of
// its client area depth first (the contents of a group box right after it), then the menu bar,
// each menu followed by its items, then the window's other named members.
QList<QObject*> ownedComponents(QMainWindow* form);

// Each label of the form as wide as its caption, height high.
void sizeLabelsToCaptions(QWidget* form, int height);

// The byte offset a control edits: its "Tag", 0 when unbound.
int tagOf(const QObject* component);
