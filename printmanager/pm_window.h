// Printer manager windows over the toolkit: the main window (printer, paper
// and profile, the image and layout fields, the queue list and its buttons)
// and the preview window beside it. The rules live in the core
// (printmanager.h); this layer only binds them to controls and draws.
#pragma once

#include <cstdint>

struct XwWindow;

constexpr const char* PM_TITLE = "Velmora III Printer Manager Version 9.84";
constexpr const char* PM_ERROR_TITLE = "Velmora III Printer Interface";

// Control ids of the main window.
enum : int {
  PMC_PRINTER = 1, PMC_PAPER = 2, PMC_PATH = 7, PMC_LAYOUT = 8, PMC_COPIES = 9, PMC_GAP_X = 10,
  PMC_GAP_Y = 11, PMC_IMAGE_W = 12, PMC_IMAGE_H = 13, PMC_CELL_W = 14, PMC_CELL_H = 15,
  PMC_SIZE_MODE = 16, PMC_CAPTION_ON = 17, PMC_CAPTION = 18, PMC_BOXES = 19, PMC_BOX_W = 20,
  PMC_BOX_H = 21, PMC_BOXES_OVER = 22, PMC_CODES = 23, PMC_PRINT = 26, PMC_QUIT = 27,
  PMC_BROWSE = 34, PMC_PREVIEW = 37, PMC_SCROLL = 47, PMC_PAUSE = 48, PMC_RESUME = 49,
  PMC_REMOVE = 50, PMC_PROFILE = 126, PMC_SHIFT_X = 128, PMC_SHIFT_Y = 129,
};

extern XwWindow* PM_MainWnd;
extern XwWindow* PM_PreviewWnd;
extern uint32_t* PM_Canvas;  // the rendered preview, XFRAME x YFRAME colour words
extern int PM_Ended;         // set by End: the program's loop stops
extern int PM_EndStatus;

// The window's event procedure; also called with 3 (create), 5 (redraw
// all) and 6 (redraw the list).
int PM_MainWindow(int type);
// The preview window's procedure: 3 create, 2 main window resized, 5
// redraw, 769 expose, 771 click.
int LayoutWindow(int type);
void MW_UpdatePrinter();
void MW_UpdateInfo();
void MW_UpdateButtons();
void DisplayRequest(int y, int index, int selected);
// Saves the preferences, ends the connections and the toolkit session and
// marks the program ended with status.
void PM_End(int status);
// A box with the message and the button of catalogue message 250.
void PM_Error(const char* message);
// Shows and empties the core's pending error (PM_LastError).
void PM_ReportError();

// The program after PM_Start: session, servers, windows, timer, the list;
// returns when the window ends, with the status of PM_End.
int PM_Run(int argc, char** argv);
// Creates the windows and fills them (the part of PM_Run after the session;
// tests call it on the headless backend).
void PM_OpenWindows();
