#pragma once

#include <functional>

class QAbstractItemView;
class QComboBox;

// A drop-down list as the platform's: open, it shows the given number of entries at a time,
// each the given number of pixels high. It takes the keyboard focus from a click or Tab, never
// from the mouse wheel, and a wheel turn (which the input policy lets reach it only while it has
// the focus) changes it by one entry for each notch (120 units of angle), however finely the
// wheel or touchpad sends it. The pop-up is made when the list is first
// used, not with the window.
void setUpDropDownList(QComboBox* list, int visibleEntries, int itemHeight);

// Runs setUp on the list's pop-up view once it is made: when the list first takes the focus, a
// click or a key, or when dropDownView() asks for it; at once if it already is.
void onDropDownPopupMade(QComboBox* list, std::function<void(QAbstractItemView*)> setUp);

// The list's pop-up view, made and set up now if it was not yet. Ask for it by this, not by
// QComboBox::view(), which would skip the set-up.
QAbstractItemView* dropDownView(QComboBox* list);

// A single-selection list keeps its selection: Ctrl+click or Ctrl+Space on the selected entry
// leaves it selected, as the platform's list box does.
void keepOneSelected(QAbstractItemView* list);
