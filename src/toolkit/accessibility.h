#pragma once

class QWidget;

// Makes a window's controls understandable to a screen reader: each control a label is the buddy
// of is named after that label, each group box after its title, and each control's hint becomes
// its accessible description (nothing visible changes: hints still show in the status bar only).
// A drop-down list's entry shown is the one selected in its list.
void exposeToScreenReaders(QWidget* window);

// Installs, once, the accessible interfaces of the toolkit's own controls: a spin edit reads as a
// spin button with its value and range, a message box as an alert whose description is its text,
// a drop-down list is named after its label, not after the entry it shows, and reads that entry
// as its text, and a menu entry carries its hint as its description. The application is named by
// its title. Screen readers hear only the control with the keyboard: a list gives the focus to
// its current item, and neither hidden lists nor the edit inside a spin edit send focus,
// selection or text events.
// Qt keeps the first interface made for an object: install these before any window is made.
void installAccessibleInterfaces();
