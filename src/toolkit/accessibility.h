#pragma once

class QWidget;

// Makes a window's controls understandable to a screen reader: each control a label is the buddy
// of is named after that label, each group box after its title, and each control's hint becomes
// its accessible description (nothing visible changes: hints still show in the status bar only).
void exposeToScreenReaders(QWidget* window);

// Installs, once, the accessible interfaces of the toolkit's own controls: a spin edit reads as a
// spin button with its value and range, a message box as an alert whose description is its text,
// and a drop-down list is named after its label, not after the entry it shows.
void installAccessibleInterfaces();
