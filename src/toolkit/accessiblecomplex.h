#pragma once

class QAccessibleInterface;
class QComboBox;
class QObject;
class QString;

// The accessible interface of a complex control, by the object's class name: a drop-down list is
// named after its label, not after the entry it shows, and reads that entry as its text. None for
// any other class.
QAccessibleInterface* complexWidgetInterface(const QString& className, QObject* object);

// A drop-down list's entry shown is the one selected in its list, and a new entry reaches a
// screen reader as new text.
void followShownEntry(QComboBox* list);
