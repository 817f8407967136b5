#pragma once

// Installs the filter of what screen readers hear, in front of the update handler there was:
// only the control with the keyboard is heard. A list gives the focus to its current item, and
// neither hidden lists nor the edit inside a spin edit send focus, selection or text events.
// Once only.
void installScreenReaderFilter();
