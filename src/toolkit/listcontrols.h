#pragma once

class QAbstractItemView;
class QComboBox;

// A drop-down list takes the keyboard focus from a click or Tab, never from the mouse wheel, and
// a wheel turn changes it only while it has the focus: scrolling across the window edits nothing.
void ignoreWheelUnlessFocused(QComboBox* list);

// A single-selection list keeps its selection: Ctrl+click or Ctrl+Space on the selected entry
// leaves it selected, as the platform's list box does.
void keepOneSelected(QAbstractItemView* list);
