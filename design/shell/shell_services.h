// Services of the application shell that other subsystems call: start-up
// helpers, the user's files, preferences and recent files, function codes,
// view geometry and line sampling, and the utility commands. What only the
// shell itself uses is in shell_internal.h. Nothing declared here shows anything by itself;
// windows, dialogs, menus, the status bar, the display and the event layer have
// their own header. The worker pool is platform/mt.h.
//
// All of these run on the user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellinput.h"
#include "design/base/units.h"

struct ImageRec;
struct XwToolbarItem;

// ---------------------------------------------------------------------------
// Start-up

// Sets the colour limits, clears the start-up block of Gl and gives it its
// first values, zeroes the image and drawing records and opens the default
// screen's screener into Gl.screener.
void ZK_init_globals();
// Fills the change notices: the shell's own entry and those of every
// subsystem built into the application. Start-up (ZK_init_globals) calls it.
void SH_InstallModelEvents();
// Copies the files of the factory folder into user_folder unless the user's
// copy (the name with extension appended when it has none) is at least as new
// (later_only: newer) or ".stored" there records this factory version; every
// copy made is stamped in ".stored". The number of files copied.
int SH_RefreshFactoryFiles(const char* factory, const char* extension, int later_only,
                           const char* user_folder);
// Reads Gl.display_profile_name from its file, falls back to an existing
// default profile, and writes the name back.
void GetDisplayProfileName();

// The file named on the command line as an absolute path into out (size
// bytes): a relative name is taken from the working folder, which must be
// done before the window session moves to the home folder. 0 when it fits,
// else -1 (out empty).
int SH_StartFilePath(const char* name, char* out, size_t size);

// ---------------------------------------------------------------------------
// The user's own files
//
// The preferences, the recent files, the display profile name, the utility
// menu and the chosen catalogue live in "%s/Velmora/<user name>" of the shared
// folder, made 0700. A file there that is not a regular file owned by the user,
// or that others may write, is treated as missing; so is the whole folder when
// it is not the user's own.

// The user's folder (created when missing), or "" when there is none that is
// safely the user's.
const char* SH_UserFolder();
// Replaces the user's file name with size bytes (a new file renamed over the
// old one, mode 0600); 1 when written, 0 otherwise (the old file is kept).
int SH_WriteUserFile(const char* name, const void* buffer, size_t size);

// ---------------------------------------------------------------------------
// Preferences and recent files

constexpr int RECENT_FILES = 10;
constexpr int RECENT_PATH_SIZE = 256;
// Most recent first; an empty entry ends the list. Saved whole (2560 bytes)
// as "RecentLoaded" beside the preferences.
extern char RecentFilesList[RECENT_FILES][RECENT_PATH_SIZE];

// Fills Cfg (defaults when the file is missing, of another version or fails
// the check) and RecentFilesList, and builds the recent-files menu.
void LoadPreferences();
// Writes Cfg and RecentFilesList when CheckPreferences passes; a file that
// cannot be opened is skipped silently.
void SavePreferences();
// Puts path first in RecentFilesList (moving it when already listed; a name
// without "/" is taken in the working folder; backslashes become "/") and
// rebuilds the recent-files menu. NULL only rebuilds the menu.
void AddToRecentFilesList(const char* path);

// ---------------------------------------------------------------------------
// Function codes

// The current function code and its setting are the base's (ActFunc,
// SetFunction, GetFunction in design/base/shellinput.h).
// The body of a tool whose part is not in this version: the pen becomes the
// current tool again and the user is told that name is not available.
void ToolNotAvailable(const char* name);
// Runs a menu or main-toolbar command as if the user had chosen it: short
// commands at once, others by making them the current function.
void MainMenuSelect(int code);
// A tool's own toolbar in place of the main one: its clicks go to handler,
// or with a null handler reach the tool's waiting loop as toolbar events
// (item = the code). The menu titles the tool locked stay locked, its
// toolbar works. A null table puts the main toolbar back (MNU_ResetToolbar).
void SetToolbar(XwToolbarItem* table, void (*handler)(int code));
// The main toolbar again, MainMenuSelect its handler, its states refreshed.
void MNU_ResetToolbar();
// Runs the current function code for ever; called once at the end of start-up.
[[noreturn]] void MainLoop();
// One pass of the main loop: refreshes the toolbar and the status bar, then
// runs the current function, or waits for event 1030 when it has no entry.
void MainLoopStep();
// Events the tools have asked for (WaitEvent, GrabEvent and the waits of
// point input): a tool that returns without taking one is not run again
// before the main loop has waited for an event.
extern uint32_t SH_EventsTaken;

// One entry of the function-code tables: codes first..last run handler.
enum : uint8_t {
  FUNC_ONESHOT = 0,  // runs once; the function becomes 0
  FUNC_TOOL = 1,     // stays current and runs again
  FUNC_COLORWAYS = 2,  // a tool; the remembered function becomes 90
  FUNC_RESUME = 3,   // then the remembered function becomes current
  FUNC_IMMEDIATE = 4,  // a menu command run at once
};
struct FuncEntry {
  int16_t first, last;
  uint8_t kind;
  const char* name;           // the operation, as the logs and tests name it
  void (*handler)(int code);
};
// The entry for code in the main loop table or in the immediate commands'
// table; null when the table has none.
const FuncEntry* FUNC_LoopEntry(int code);
const FuncEntry* FUNC_MenuEntry(int code);
// Called with each code and entry name before its handler runs; the handler
// is skipped when it returns 0. Null: every handler runs.
extern int (*FUNC_Trace)(int code, const char* name);
// The current, remembered and traced function back to none (start-up).
void FUNC_Reset();

// ---------------------------------------------------------------------------
// View geometry (zoom, origin and extent in Gl)

// View sizes in canvas pixels, set by the main frame layout.
extern int32_t SCRX, SCRY;    // the main canvas
extern int32_t SCRX2, SCRY2;  // the second view; 0 while it is closed
extern int32_t TOPX, TOPY;    // the main window's inner size

// Image to canvas coordinates in place: (v - origin) * m / r.
void GetDisplayXY(int* x, int* y);
// Canvas to image coordinates in place (v * r / m + origin), snapped to the
// image's grid when snapping is on. Every
// interactive tool takes pointer positions through it.
void GetRealXY(int* x, int* y);
// An image point in place snapped to the image's grid when snapping is on.
void SnapToGrid(int* x, int* y);
// The image rectangle covering the canvas widened by one tile on every side,
// corners on tile boundaries: visits every repeat copy that can be visible.
void GetOnScreenRepeat(int* x0, int* y0, int* x1, int* y1);
// Sets Gl's extent from the image and the repeat view, recomputes the largest
// reduction and lowers the reduction to it; returns the largest reduction.
int ComputeImageExtension();
// Applies one view key (0 = none) and clamps the origin; 1 when origin, m or r
// changed (the caller redraws), else 0.
int ComputeDisplayOrigin(int key);

// ---------------------------------------------------------------------------
// Display data and line sampling

// Index canvas: SCRX x SCRY pixel values (row stride SCRX) of the shown image
// pixels after reduction, before magnification.
extern uint32_t* BackGround;

// n pixel values of image row y at columns x, x + r, x + 2r, ... into dst;
// nothing when y is outside the image.
void ScaleLine(int y, int x, int n, int r, uint32_t* dst);
// With a fractional step (image pixels per output value), continuing across
// repeat tiles with the brick and drop shifts.
void FloatScaleLineRepeat(int y, int x, int n, double step, uint32_t* dst);

// ---------------------------------------------------------------------------
// Commands of the shell's windows and tools

// The image information window: op 3 opens it until it is closed, 5 draws it.
int ImageInfo(int op);
// The coordinates panel (op 7 shows or hides it).
int CoordsPanel(int op, int argument);
// Main frame: created once at start; the layout follows the Cfg flags.
void CreateMainFrame();
void SetWindowsLayout();

// ---------------------------------------------------------------------------
// Companion programs and utility commands

// Starts the calibration program of the application bundle with the three
// arguments, without waiting; the process id.
int ExecuteCalibrator(const char* mode, const char* argument2, const char* argument3);
// Runs one utility command (the command text of a utility menu entry) in the
// user's Documents folder: "$print_rgb..." and "$export_chart_data..." are
// the colour table and chart exports, exactly "$logo" the splash logo; a
// command naming an executable file starts it without arguments; any other
// command is split into words (blanks separate them, quotes and backslashes
// keep them together) and the first word is started with the rest as its
// arguments. No shell between, and nothing is waited for.
void ExecSysCmd(const char* command);
