#pragma once

class QString;
class QWidget;

// Moves a window so that its frame is centred across its screen and sits at 1/divisor of the
// free height from the top (2: centred; 3: a third of the way down), never above or left of the
// screen's edge.
void placeOnScreen(QWidget* window, int divisor = 2);

// Places the window so each time it is shown (only the first time, with firstShowOnly), and again
// whenever a window manager puts its frame around it or changes the frame, however late, until
// the user moves or resizes the window: the frame, not the client area, ends up where
// placeOnScreen puts it.
void placeWhenShown(QWidget* window, int divisor = 2, bool firstShowOnly = false);

// The width a window needs for its title bar to show caption whole: the caption in the
// desktop's title font, bold as window managers commonly draw it, beside the window's icon and
// three title-bar buttons. Whose font it really is, only the window manager knows.
int titleBarWidth(const QString& caption);
