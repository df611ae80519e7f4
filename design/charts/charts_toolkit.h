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

// The colourways report window: 3 opens it and runs it until it is closed
// (the texts kept in the user's "DispoText"); 5, 6 and 769 (detail 0) draw
// it. Returns the type of the current event.
int SaveColorwaysReport(int event);
// Draws the report page into a PDF file at path (0 when written, -1 with
// errno set and an earlier file kept), or with no path into the current
// window.
int DrawReport(const char* path);
// The thumbnails dialog: 3 opens it and runs it until it closes, saving one
// thumbnail per colourway of the chosen range; 5 and 769 (detail 0) make it
// the drawing window. Returns the type of the current event.
int SaveThumbnails(int event);
