#pragma once

class QAbstractItemView;
class QComboBox;

// A drop-down list as the platform's: open, it shows the given number of entries at a time,
// each the given number of pixels high. It takes the keyboard focus from a click or Tab, never
// from the mouse wheel, and a wheel turn changes it only while it has the focus, so that
// scrolling across the window edits nothing: one entry for each notch (120 units of angle),
// however finely the wheel or touchpad sends it.
void setUpDropDownList(QComboBox* list, int visibleEntries, int itemHeight);

// A single-selection list keeps its selection: Ctrl+click or Ctrl+Space on the selected entry
// leaves it selected, as the platform's list box does.
void keepOneSelected(QAbstractItemView* list);
