#pragma once

#include "toolkit/rangeerror.h"

#include <QFont>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace Application {

// The application title: the caption of the error box. Window titles are left alone.
void setTitle(const QString& title);
QString title();

// The program's look, set up once the application object exists and before any window is
// made: the window font's substitutes, the program's style and what screen readers are told.
void setUp();

// The windows' font: "MS Sans Serif", 11 pixels high, or the nearest font the desktop has
// (the substitutes setUp() names).
QFont windowFont();

// Runs handler when the system tells the application to quit (the session manager does so at
// log-off and shut-down), before the application acts on it; only while context lives.
void onQuitRequest(QObject* context, std::function<void()> handler);

// The full path of the running executable, links resolved.
QString exeName();

// The application's standard error box: error icon, OK, the title as caption, and the
// error's message followed by a full stop.
void showException(const std::exception& error);

// Runs one user command; an error it raises ends it and is shown in the error box, so that
// no exception unwinds through the event loop.
template <typename Command> void runCommand(Command&& command)
{
    try {
        command();
    } catch (const std::exception& error) {
        showException(error);
    }
}

} // namespace Application
