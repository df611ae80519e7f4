// The drawing dialogs through the toolkit.
#pragma once

// Makes the drawing dialogs (pen setup, slider, colour popup) answer
// through the toolkit.
void ZK_InstallDrawingDialogs();
// Draws one shape sample of the pen-setup dialog into the current window.
void PenSetupDrawPen(int x, int y, int shape, double aspect, double angle);
