#pragma once

#include <QApplication>

// What a key chord, a wheel turn and a middle click may do to a control, for every control of
// every window of the program, so that a new control follows the same rules without a line of
// its own:
// - A key pressed with Alt or Super (AltGr, and Ctrl+Alt where it stands for AltGr, excepted) is
//   a command: the menus' letters and the window's shortcuts take it before any control does. A
//   control gets none of it, so it types, picks and steps nothing; a chord that would have typed
//   a character beeps. The one command a control keeps is Alt+Down, which opens and closes a
//   drop-down list.
// - A middle click changes nothing: no control gets one, nor the focus from it, so nothing pastes
//   the X selection, and no list picks or selects an entry by it.
// - A wheel turn reaches a control that it steps (a drop-down list, a spin edit) only while that
//   control has the keyboard focus: scrolling across a window changes no value.
// - A modifier key alone (Alt, Super, Shift, ...) that comes back late, handed on by a screen
//   reader's bridge after the reader has seen it, does nothing: it did all it does (the menu
//   bar's Alt) as it was pressed. Handed on late, it would close the menu its chord just opened.
namespace InputPolicy {

// Puts the rules in force for the whole application; calling it again changes nothing.
void install();

// Whether the event is a modifier key alone handed on late, which the application drops.
bool isLateModifierKey(const QEvent* event);

} // namespace InputPolicy

// The application object. The menu bar takes a lone Alt before any event filter can see it, so
// the rule on late modifier keys is kept here.
class TApplication : public QApplication
{
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
