#pragma once

class QWidget;

// Moves a window so that its frame is centred across its screen and sits at 1/divisor of the
// free height from the top (2: centred; 3: a third of the way down), never above or left of the
// screen's edge.
void placeOnScreen(QWidget* window, int divisor = 2);
