// Core services of the application shell that other subsystems call: start-up
// helpers, preferences and recent files, function codes, view geometry and
// line sampling, measurement units, companion programs, and the shell's
// folders and view globals. Nothing declared here shows anything by itself;
// windows, dialogs, menus, the status bar, the display and the event layer have
// their own header. The worker pool is design/shell/mt.h.
//
// All of these run on the user-interface thread only.
#pragma once

#include <cstdint>

#include "design/shell/globals.h"
#include "design/shell/prefs.h"

// ---------------------------------------------------------------------------
// Folders and temporary names, filled once at start-up

// The user's screens folder, "%s/(Velmora)/Rasters" of the Documents folder.
extern char RASTERS_DIRECTORY[];
// The user's colour-chart folder, "%s/(Velmora)/Colors" of the Documents folder.
extern char COLORS_DIRECTORY[];
// Output requests, "%s/Velmora/spool" of the shared folder (made shared).
extern char SPOOL_DIRECTORY[];
// Gamut files, "%s/Velmora/gamut" of the shared folder (made shared).
extern char GAMUT_DIRECTORY[];
// Display profiles: the same text as GAMUT_DIRECTORY.
extern char PROFILES_DIRECTORY[];
// Temporary native work file of kind "area" that the whole-image transforms
// write and the areas are made from; removed with the other temporary files.
extern char FT_AREA[];

// ---------------------------------------------------------------------------
// Start-up

// Sets the colour limits, clears the start-up block of Gl and gives it its
// first values, zeroes the image and drawing records and opens the default
// screen's screener into Gl.screener.
void ZK_init_globals();
// Creates the shared and user folders, fills the folder names above and copies
// new factory charts and screens into the user folders.
void CreateVelmoraDirectories();
// Reads Gl.display_profile_name from its file, falls back to an existing
// default profile, and writes the name back.
void GetDisplayProfileName();
// Loads Gl.display_profile from Gl.display_profile_name (falls back to
// "Generic sRGB"), loads Gl.srgb once, and refreshes what shows profile colours.
void LoadDisplayProfile();
// Writes the 40 bytes of Gl.display_profile_name to "DisplayProfileName".
void SaveDisplayProfileName();
// Deletes this application's temporary files in the temporary folder.
void RemoveTempFiles();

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
// 1 when Cfg is sane, 0 otherwise; also forces the NUL bytes at the ends of
// the chart name and the spare text.
int CheckPreferences();
// Puts path first in RecentFilesList (moving it when already listed; a name
// without "/" is taken in the working folder; backslashes become "/") and
// rebuilds the recent-files menu. NULL only rebuilds the menu.
void AddToRecentFilesList(const char* path);

// ---------------------------------------------------------------------------
// Function codes

extern int32_t ActFunc;   // the current function code; 0 idle
extern int32_t FuncParm;  // parameter of the current function (area import mode)

// Makes code the current function; with post != 0 sends event 1030 to the main
// window so that the running tool returns.
void SetFunction(int code, int post);
// The current function code (19 during separation, 90 in colourways, ...).
int GetFunction();
// Selects a drawing tool: when code == tool and the tool is already current its
// option menu opens; then SetFunction (tool, 1).
void SetDrawFunction(int code, int tool);
// Runs a menu or main-toolbar command as if the user had chosen it: short
// commands at once, others by making them the current function.
void MainMenuSelect(int code);
// Runs the current function code for ever; called once at the end of start-up.
[[noreturn]] void MainLoop();

// ---------------------------------------------------------------------------
// View geometry (zoom, origin and extent in Gl)

// View sizes in canvas pixels, set by the main frame layout.
extern int32_t SCRX, SCRY;    // the main canvas
extern int32_t SCRX2, SCRY2;  // the second view; 0 while it is closed
extern int32_t TOPX, TOPY;    // the main window's inner size

// Image to canvas coordinates in place: (v - origin) * m / r.
void GetDisplayXY(int* x, int* y);
// Canvas to image coordinates in place: v * r / m + origin, no snapping.
void _GetRealXY(int* x, int* y);
// As _GetRealXY, then snapped to the image's grid when snapping is on. Every
// interactive tool takes pointer positions through it.
void GetRealXY(int* x, int* y);
// Folds an image point into the repeat tile in place (drop shift before brick
// shift); nothing when the repeat view is off.
void GetRepeatXY(int* x, int* y);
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
// While an image is loaded: 1 + the rows read so far; 0 otherwise. The display
// shows only the rows read while it is not 0.
extern uint32_t Loaded_lines;

// n pixel values of image row y at columns x, x + r, x + 2r, ... into dst;
// nothing when y is outside the image.
void ScaleLine(int y, int x, int n, int r, uint32_t* dst);
// As ScaleLine, continuing across repeat tiles with the brick and drop shifts;
// an image of width 0 gives n zeros.
void ScaleLineRepeat(int y, int x, int n, int r, uint32_t* dst);
// As ScaleLine and ScaleLineRepeat with a fractional step (image pixels per
// output value).
void FloatScaleLine(int y, int x, int n, double step, uint32_t* dst);
void FloatScaleLineRepeat(int y, int x, int n, double step, uint32_t* dst);

// ---------------------------------------------------------------------------
// Measurement units
//
// Unit codes: 1 pixels ("pt"), 2 mm, 3 inches, 4 / -4 pixels per mm, 5 / -5
// dots per inch, 6 and 7 mm and inches with one decimal (formatting only);
// -1, 0, -2, -3 plain numbers of a value kept in ten-thousandths. Lengths are
// passed in pixels, resolutions in millionths of pixels per mm.

enum : int {
  UNIT_PIXELS = 1,
  UNIT_MM = 2,
  UNIT_INCH = 3,
  UNIT_PPM = 4,
  UNIT_DPI = 5,
  UNIT_MM_1 = 6,
  UNIT_INCH_1 = 7,
};

// Unit texts by code 0..5: "", "pt", "mm", "in", "ppm", "dpi".
extern const char* const units[6];
// Replaces the image's resolution in strunit and strtopixel when above 0.5
// (pixels per mm); 0 means the image's.
extern double default_resolution;

// Writes value formatted in unit into text and returns text.
char* strunit(char* text, int value, int unit);
// The stored value (pixels, or millionths of pixels per mm) for a typed text of
// at most 49 characters in unit.
int32_t strtopixel(const char* text, int unit);
// The unit's short name (codes 0..5).
const char* text_unit(int unit);
// The length units for a combo box, ended by a null: "pt" and "in" with the
// inch system, else "pt" and "mm".
const char* const* get_unit_list();
// The unit a dialog should use: unit itself unless it is 0 or the physical unit
// the preferences do not choose; else the preferred physical unit or pixels.
int set_default_unit(int unit);
// The other unit of the length combo (pixels <-> the preferred physical unit),
// with the sign of the argument.
int change_unit(int unit);
// Sets default_resolution (pixels per mm; 0 = the image's). Callers set it
// before formatting values for another resolution and clear it afterwards.
void set_resolution_unit(double resolution);
// Upper- and lower-case copies in a static buffer of each function (255
// characters), overwritten by the next call.
char* strupper(const char* text);
char* strlower(const char* text);

// ---------------------------------------------------------------------------
// Companion programs and utility commands

// Starts the calibration program of the application bundle with the three
// arguments, without waiting; the process id.
int ExecuteCalibrator(const char* mode, const char* argument2, const char* argument3);
// Runs name.app's program of that name from the bundle folder in the
// background with the given arguments (null ones left out); the shell's status.
int ExecuteApplication(const char* name, const char* argument1, const char* argument2,
                       const char* argument3);
// Runs one utility command (the command text of a utility menu entry).
void ExecSysCmd(const char* command);
// Writes the colour table text of the current image.
void TARN_print_rgb();
// Writes the splash logo file from the current image.
void CreateLogoFromImage();
