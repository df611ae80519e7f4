// Colour editing through the window toolkit: installs the colour panels'
// windows (colour table panel, current-colour panel, colour boxes). Called by
// the program once its window session is open; without it the panels' calls
// only keep their state.
#pragma once

void COL_UseToolkit();
// A primary click in the colour table panel's rows (the toolkit's current
// event): 1024 picked, 1026 protection or targets changed, else 0.
int ColorTable_Select();

// The curve editor's window (installed by COL_UseToolkit).
void CC_UseToolkit();
// The curve editor's window while it is open, else null.
struct XwWindow;
XwWindow* CC_Window();

// The colour editor's and the full colour table's windows (installed by
// COL_UseToolkit), while they are open, else null.
void CE_UseToolkit();
XwWindow* CE_Window();
XwWindow* FCT_Window();
// The colour editor's mark of a new colour outside the display's gamut.
struct XwIcon;
extern XwIcon IC_OUT_OF_GAMUT;
