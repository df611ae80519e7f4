// The interface part of the colour charts: windows of the toolkit that the
// chart core asks for through its hooks.
#pragma once

// Installs the chart chooser as ColorChart_ListWindow (once, after the window
// session is open).
void ColorChart_UseToolkit();
// The chart chooser window: 1 with the chosen name in name (256 bytes), 0
// when cancelled.
int ColorChart_ListDialog(const char* title, char* name, int save);
// Installs the colourways mode's list window, toolbar and pointer commands
// as CW_ListWindow (once, after the window session is open).
void CW_UseToolkit();
