#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The accessible interface of a simple control of the toolkit's, by the object's class name: a
// spin edit reads as a spin button with its value and range, a message box as an alert whose
// description is its text. None for any other class.
QAccessibleInterface* simpleWidgetInterface(const QString& className, QObject* object);
