#pragma once

#include <QString>

#include <functional>

// What the test seams of the modal boxes and file dialogs share (MessageDlg's and
// TFileDialog's queued answers). The program never sets any of it: every box and dialog then
// opens for real.
namespace Seams {

// Empties every queue of answers, takes back every permit and the handler.
void reset();

// Answers queued and not used yet, in every seam.
int pending();

// Lets the next box or dialog that finds no queued answer open for real, for a test that
// answers it through the real window.
void allowRealDialog();

// Takes back a permit that no box or dialog used (another modal window was answered instead).
void takeBackPermit();

// Once set, a box or dialog that finds no queued answer and no permit does not open: handler
// hears what it was, and the call answers as if cancelled, so that no test waits on a window
// that nobody answers.
void setUnexpectedHandler(std::function<void(const QString& what)> handler);

// For the seams themselves: a seam's queue, by how many answers it holds and how reset()
// empties it. Registered once, when the seam's code is loaded.
bool addQueue(std::function<int()> size, std::function<void()> clear);

// For the seams themselves: whether the box or dialog described may open for real.
bool mayOpenReal(const QString& what);

} // namespace Seams
