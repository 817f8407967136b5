#pragma once

#include "toolkit/programlook.h"
#include "toolkit/rangeerror.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QWidget;

namespace Application {

// The program's look, set up once the application object exists and before any window is
// made: the window font (with its substitutes) as the font of everything the program shows, the
// program's style, what screen readers are told and the input policy of every control.
void setUp();

// Tells the session manager's request to quit (at log-off and shut-down, delivered by the
// window system) from every other: sessionEnd runs on the first before the application acts on
// it. Any other request (Qt's own, as a window closes) goes to otherQuit, which returns whether
// the application may act on it. Only while context lives.
void onQuitRequest(QObject* context, std::function<void()> sessionEnd,
                   std::function<bool()> otherQuit);

// The window takes the keyboard focus when it is shown, and gets it back whenever another
// window of the program (a box, a dialog) closes, or the topmost box still open gets it. With no
// window manager, nobody else gives it: keys would go nowhere.
void keepKeyboardFocus(QWidget* window);

// While a modal box or dialog is open, no window of the program stays minimised and the box stays
// in front: a window manager may minimise a box that asks for no minimise button (and the window
// under it with it), and with no task bar nothing would bring them back; the window under the
// box takes no input meanwhile. A window taking the focus from the box hands it back.
void keepModalBoxesInReach(QWidget* window);

// Runs handler (from the event loop) once another program has destroyed window's native window
// (on X11, where any client may); only while window lives. Qt would go on with a window that is
// no longer there.
void onWindowDestroyed(QWidget* window, std::function<void()> handler);

// Runs handler (from the event loop) once window has been painted for the first time, or a
// second after this call if it has not been by then: for what the first picture of the program
// does not need.
void afterFirstPaint(QWidget* window, std::function<void()> handler);

// Answers every box or dialog still open as cancelled (closes any other modal window), the
// topmost first.
void closeModals();

// The full path of the running executable, links resolved.
QString exeName();

// The application's standard error box: error icon, OK, the title as caption, and the
// error's message followed by a full stop.
void showException(const std::exception& error);

// After the range error's box: the control that raised it takes the focus (its text selected),
// so that the user sees, and a screen reader says, where it is. Returns that control, if any.
QWidget* leadToSource(const ERangeError& error);

// Runs one user command; an error it raises ends it and is shown in the error box, so that
// no exception unwinds through the event loop.
template <typename Command> void runCommand(Command&& command)
{
    try {
        command();
    } catch (const ERangeError& error) {
        showException(error);
        leadToSource(error);
    } catch (const std::exception& error) {
        showException(error);
    }
}

} // namespace Application
