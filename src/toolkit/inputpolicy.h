#pragma once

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
namespace InputPolicy {

// Puts the rules in force for the whole application; calling it again changes nothing.
void install();

} // namespace InputPolicy
