// The interface services shown through the window toolkit: installed by the
// program once its window session is open.
#pragma once

// Message boxes and beeps through the toolkit; the rest of the table stays
// as it is until the display and the status bar are on the screen.
void ShellUI_UseToolkit();
// The view's window table through the toolkit, and the toolkit's Inp as the
// shell's current event (called by ShellUI_UseToolkit).
void ShellView_UseToolkit();
// The main window's event callback.
int TopLevelWindow(int event);

// The handler a tool gives SetToolbar when its loop waits for the clicks:
// each reaches the loop as a DW_EVENT_TOOLBAR event of the main window
// (item: the control's id; extra 1 while a tracking slider is still being
// dragged).
void SHUI_ToolbarToLoop(int code);

struct XwFont;
// Font of the ruler labels and of colour codes (made by CreateMainFrame).
extern XwFont* FT_TINY;
extern XwFont* FT_CODES;

struct XwWindow;
// The splash window: 3 shows the logo "Velmora.logo" of the folder holding
// the application bundle (nothing when it is missing or damaged) for 5
// seconds; 4 removes it; 5 and 6 redraw it. Also the window's callback (a
// click, a close or its timer removes it). Always 0; clears Inp's type.
int Logo(int op);
// The splash window while it shows, else null.
extern XwWindow* Logo_Wid;


// Adds the units widget to a dialog: the label "Units" (catalogue message
// 208, id 527), the length unit combo box (id 306) and the resolution unit
// combo box (id 401, "ppm" and "dpi"), each only when its width is not 0.
void CreateUnitsWidget(XwWindow* window, int x, int y, int label_width, int unit_width,
                       int resolution_width, int unit, int resolution_unit);
// The image information window while it is open, else null.
extern XwWindow* ImageInfo_Wid;
// The preferences dialog while it is open, else null.
extern XwWindow* Prefs_Wid;
