// Calibration program core: the sample table shared by every procedure, the
// sample file and its resume rule, the argument table, the rules of the
// display, XY-table, manual and strip procedures, and the gamut build. No
// window code: everything the user sees or answers goes through the CalUi
// table, which the program fills with toolkit calls and the tests with a
// script.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "colorlib/colorlib.h"

// ---------------------------------------------------------------------------
// Sample table and current patch

constexpr int CAL_SAMPLES = 2198;       // samples of the table
constexpr int CAL_PAGE_LEVELS = 9;      // levels per channel of a printed page
constexpr int CAL_PAGE_PATCHES = 729;   // 9 x 9 x 9
constexpr int CAL_STRIP_LENGTH = 22;    // patches of one strip
constexpr int CAL_STRIPS = 34;          // strips of the strip page
constexpr int CAL_STRIP_SAMPLES = 748;  // 34 x 22, the last 19 white fillers
constexpr int CAL_NAME_MAX = 63;        // printer folder and profile names

// Special values of the current patch.
constexpr int CAL_PATCH_NONE = -1;        // calibrating, black reading, or done
constexpr int CAL_PATCH_WHITE = -2;       // the display's white reading
constexpr int CAL_PATCH_CALIBRATE = -3;   // the display procedure's calibration

extern CalibrationSample GamutData[CAL_SAMPLES];
extern std::atomic<int> ColorToRead;

void CAL_ClearSamples();
// The samples, the patch being read, the reading thread's and the build's
// shared words back to their start values.
void CAL_Reset();
// Device values of the n x n x n grid (red slowest) into the table.
void CAL_FillGrid(int n);
// 1 when none of the first count samples has L* 0.
int CAL_AllMeasured(int count);
// Stores the driver's last L*a*b* into sample patch when 0 <= patch < limit;
// 0 (nothing written) when the reading has no patch.
int CAL_StoreReading(int patch, int limit);

// ---------------------------------------------------------------------------
// Arguments

enum CalMode {
  CAL_MODE_NONE = 0,  // a word not in the table, or its arguments missing
  CAL_MODE_MONITOR,
  CAL_MODE_AUTO,
  CAL_MODE_MANUAL,
  CAL_MODE_STRIPES,
  CAL_MODE_MONTEST,
};

struct CalArgs {
  int mode;
  int levels;                      // display: levels per channel
  char printer[CAL_NAME_MAX + 1];  // printer procedures
  char profile[CAL_NAME_MAX + 1];
};

// 1 when name may become one element of a path: not empty, at most
// CAL_NAME_MAX bytes, no "/", no "..", not ".".
int CAL_NameOk(const char* name);
// Reads the command line (argv[0] the program). The mode, CAL_MODE_NONE for
// an unknown word or missing or unusable arguments.
int CAL_ParseArgs(int argc, const char* const* argv, CalArgs* out);

// ---------------------------------------------------------------------------
// Sample file "<shared>/Velmora/gamut/<printer>/<profile>.temp"

// The path of a printer profile's file with the extension (".temp",
// ".gamut"); 0 when a name is unusable or the path does not fit.
int CAL_ProfilePath(char* out, size_t size, const char* printer, const char* profile,
                    const char* extension);
// Writes the first n^3 samples (a new file renamed over the old one, so that
// an interruption keeps the last complete file): 1 written, 0 not.
// Creates the shared gamut folder and, when given, the printer's folder in it.
void CAL_MakeGamutFolder(const char* printer);
int WriteGamutData(const char* printer, const char* profile, int n);
// Lays the L*a*b* of the stored samples over the table: the first patch still
// to measure, -1 when all n^3 are measured, 0 without a file.
int ReadGamutData(const char* printer, const char* profile, int n);

// ---------------------------------------------------------------------------
// What the procedures ask of the windows

constexpr int CAL_KEY_HOME = 522;
constexpr int CAL_KEY_PAGE_UP = 524;
constexpr int CAL_KEY_PAGE_DOWN = 525;
constexpr int CAL_KEY_UP = 526;
constexpr int CAL_KEY_LEFT = 527;
constexpr int CAL_KEY_DOWN = 528;
constexpr int CAL_KEY_RIGHT = 529;

struct CalUi {
  // A box: kind '?', '!' or 'e'; the 1-based button chosen (null ends the
  // buttons), 0 when the box could not be answered.
  int (*ask)(int kind, const char* title, const char* text, const char* button1,
             const char* button2, const char* button3);
  void (*beep)(int milliseconds);
  void (*redraw)();
  // Handles pending events and pauses; non-zero when the user ended the run.
  int (*pause)(int milliseconds);
  // The window's line of text (XY table); may be null.
  void (*message)(const char* text);
};

constexpr const char* CAL_TITLE = "Velmora III Calibration Reader";
constexpr const char* CAL_TITLE_ERROR = "Velmora III Calibration Reader Error";
constexpr const char* CAL_TITLE_VERSION = "Velmora III Calibration Reader Version 9.84";

// Capability needed and measuring mode of each procedure.
constexpr int CAL_CAPS_DISPLAY = 2, CAL_CAPS_TABLE = 4, CAL_CAPS_MANUAL = 1, CAL_CAPS_STRIPS = 9;
// The stored instrument choice opened in the mode when it has the caps:
// 1 open; 0 after the error box.
int CAL_OpenInstrument(const CalUi* ui, int caps, int mode);
// The display procedures' calibration prompts: 1 calibrated (or nothing
// due), 0 when the user left or the calibration keeps failing (bounded).
int CAL_CalibrationPrompts(const CalUi* ui);
// The manual and strip procedures' zero and white calibration prompts; the
// sample file is written first. 1 go on, 0 the user left.
int CAL_PagePrompts(const CalUi* ui, const char* printer, const char* profile);

// ---------------------------------------------------------------------------
// Manual and strip procedures

// The patch after a key (unchanged for keys that do nothing).
int CAL_ManualKey(int patch, int key);
int CAL_StripKey(int patch, int key);
// The patch after a click on hit box number box (1-based; 0 leaves it).
int CAL_ManualClick(int patch, int box);
int CAL_StripClick(int patch, int box);
// Start of a strip procedure's resume: the strip of the first patch to read.
int CAL_StripResume(int first_unmeasured);
// The starts: instrument checked and opened, grid filled, resume point set.
// 1 ready, 0 ended (box shown).
int CAL_ManualStart(const CalUi* ui, const char* printer, const char* profile);
int CAL_StripStart(const CalUi* ui, const char* printer, const char* profile);
// One timer tick. 1 go on, 0 the procedure ended (the user left a prompt).
int CAL_ManualTick(const CalUi* ui, const char* printer, const char* profile);
int CAL_StripTick(const CalUi* ui, const char* printer, const char* profile, int first_tick);

// ---------------------------------------------------------------------------
// XY table

extern std::atomic<int> ReadOX, ReadOY;
extern std::atomic<float> ReadSX, ReadSY;
extern std::atomic<int> ReadStop;
// 1 after the thread read all 729 patches, 0 after a stop, -1 after a failure.
extern std::atomic<int> ReadResult;

constexpr int CAL_TABLE_START_X = 255, CAL_TABLE_START_Y = 65;
constexpr int CAL_ALIGN_STEPS = 11;
constexpr int CAL_RETRIES = 3;             // a failed reading taken again
constexpr int CAL_CALIBRATION_TRIES = 5;   // a failing calibration tried again

// Measures L* at a table position: 1 with *L, 0 when no reading came.
using CalMeasure = int (*)(int x, int y, float* L);
int CAL_MeasureAt(int x, int y, float* L);  // through the driver
// One alignment step around (*x, *y): 1 moved, 0 settled, -1 no reading at
// the start position.
int CAL_AlignStep(int* x, int* y, int lighter, int* mask, CalMeasure measure);
// Both targets: 1 found (positions in x1..y2), 0 not settled, -1 no reading.
int CAL_Align(CalMeasure measure, int* x1, int* y1, int* x2, int* y2);
void CAL_SetGrid(int x1, int y1, int x2, int y2);
// Table position of sample i (cell i + 1).
void CAL_CellPosition(int i, int* x, int* y);
// The procedure up to the reading: instrument opened and calibrated, both
// targets found, the grid set and filled. 1 ready, 0 ended (box shown, the
// instrument closed).
int CAL_AutoStart(const CalUi* ui);
// The reading thread's body (the instrument must be open).
void* CAL_AutoReadThread(void*);

// ---------------------------------------------------------------------------
// Display procedure

extern std::atomic<int64_t> MonitorStart;  // seconds at patch 0
// "Elapsed: ... - Remaining: ..." for the patch, or 0 with "" before patch 4.
int CAL_TimeText(char* out, size_t size, int64_t elapsed, int steps, int patch);
// Colour word of the disc for the current patch.
uint32_t CAL_DiscColour(int patch);
// Steps after the window's first paint through the last reading: 1 all read,
// 0 the procedure ended (nothing to build).
int CAL_MonitorRun(const CalUi* ui, int n);
// Seconds since patch 0 was shown.
int64_t CAL_MonitorElapsed();
// The display test's text of a new reading; 0 with no reading.
int CAL_TestText(char* out, size_t size);

// ---------------------------------------------------------------------------
// Building and saving the gamut

constexpr int CAL_BUILD_RUNNING = 1, CAL_BUILD_CANCEL = 2, CAL_BUILD_DONE = 3,
              CAL_BUILD_CANCELLED = 5, CAL_BUILD_FAILED = 6;
extern std::atomic<int> BuildStatus;
extern std::atomic<int> BuildProgress;

// "Display-%d%b%Y-%H%M" of the local time.
int CAL_DisplayName(char* out, size_t size, time_t when);
// Creates the gamut from the first n^3 samples and starts the worker: 1
// started, 0 when the samples make no gamut.
int CAL_BuildBegin(int n, const char* printer, const char* profile);
// Waits for the worker and saves when it built: 1 saved, 0 not (cancelled,
// failed or not written; the sample file then stays).
int CAL_BuildFinish(const char* printer, const char* profile, time_t when);
// Asks a running build to stop (the window's cancel button).
void CAL_BuildCancel();
// The path saved by the last CAL_BuildFinish ("" when none).
const char* CAL_SavedPath();
// Headless build: begin, poll every pause until done, finish.
int CAL_BuildRun(const CalUi* ui, int n, const char* printer, const char* profile, time_t when);
