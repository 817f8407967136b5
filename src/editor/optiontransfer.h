#pragma once

#include "scheme/scheme.h"

class QComboBox;
class QMainWindow;

// Selects a list position; one beyond the last entry leaves nothing chosen.
void setItemIndex(QComboBox* list, int position);

// Puts the option bytes of the scheme into the window's controls bound to them (by their Tag),
// and the hazards byte into the hazards list.
void showOptions(QMainWindow* window, const TScheme& scheme, QComboBox* hazards);

// Takes the option controls' values into the scheme. Strict, the first value out of range
// raises the range error; otherwise its byte keeps what it held, and the answer says that not
// every value could be taken.
bool transferOptions(QMainWindow* window, TScheme& into, bool strict, const QComboBox* hazardList);
