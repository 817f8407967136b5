/*
 * Sounds the system beep and keeps a process-wide count of calls.
 */
#include "toolkit/beep.h"

#include <QApplication>

namespace {
int beeps = 0;
}

void Beep()
{
    ++beeps;
    QApplication::beep();
}

int BeepCount()
{
    return beeps;
}
