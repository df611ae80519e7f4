// The interface part of the colour charts: windows of the toolkit that the
// chart core asks for through its hooks.
#pragma once

// Installs the chart chooser as ColorChart_ListWindow and the chart and
// atlas windows behind ColorChart and ColorAtlas (once, after the window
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

struct XwWindow;
// The chart window while it is open, else null.
extern XwWindow* ColorChart_Wid;
// Installs the chart window as the window behind ColorChart (once, after
// the window session is open).
void ColorChart_UseWindow();
// Paints the shown page into the chart window (nothing while it is closed).
void ColorChart_Redraw();
// The chart window's own toolbar again (after the editor's).
void ColorChart_InstallToolbar();
// The chart editor over the chart window: 3 runs it until the window's close
// box, 2 moves to C_CurSel, 6 refreshes the fields; the window's events 771
// (press), 783 (a command in Inp.item) and 790 (Return in a box). 0.
int ColorChart_Edit(int code);
// The properties dialog: 1 for a new chart, 0 for the current one.
void ColorChart_PropertiesDialog(int is_new);
// The colour atlas window while it is open, else null.
XwWindow* ColorAtlas_Wid();
// Installs the atlas window as the window behind ColorAtlas.
void ColorAtlas_UseWindow();
// The editor's run in its three parts (ColorChart_Edit(3) waits between
// them for the close box): the start (0 when the chart window cannot be
// opened), an instrument reading in C_Selected, and the end.
int ColorChart_EditStart();
void ColorChart_EditReading();
void ColorChart_EditEnd();
