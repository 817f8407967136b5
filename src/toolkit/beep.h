#pragma once

// The default system beep, for a key a control refuses.
void Beep();

// How many times Beep() has sounded in this process; lets a test hear it.
int BeepCount();
