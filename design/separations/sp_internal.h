// Inside the screens module: the screen editor's working state and the rules
// of its controls, kept apart from the toolkit so that they run headless.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screens/efx.h"

// Resolution units of the editor.
constexpr int SP_UNIT_PPM = 4;  // points per millimetre
constexpr int SP_UNIT_DPI = 5;  // dots per inch

// Control ids of the editor's dialog table and toolbar.
enum : int {
  SP_ID_FILE = 311, SP_ID_TYPE = 312, SP_ID_NOISE = 188, SP_ID_ANGLE = 20335, SP_ID_RULING = 20389,
  SP_ID_RESOLUTION = 20390, SP_ID_ASPECT = 20391, SP_ID_ENGRAVING = 477, SP_ID_SPACING = 480,
  SP_ID_UNIT_LABEL = 23390,
  SP_CMD_SAVE = 25, SP_CMD_IMPORT_CURVE = 313, SP_CMD_IMAGE_FROM_CELL = 350, SP_CMD_CELL_FROM_IMAGE = 351,
  SP_CMD_TEST_100 = 496, SP_CMD_TEST_256 = 497, SP_CMD_READ_100 = 498, SP_CMD_READ_256 = 499,
};

// Aspect ratio range in percent (the engine's), and the vertical line
// spacings of the spacing combo (50 + 25 i micron).
constexpr int SP_ASPECT_MIN = 10;
constexpr int SP_ASPECT_MAX = 100;
constexpr int SP_SPACINGS = 7;
constexpr int SP_TYPE_ENTRIES = 13;  // 12 choosable entries and the unlabelled type 9

struct SpTypeEntry {
  int type;
  int variant;
  int message;  // catalogue message of its label, 0 none
};
extern const SpTypeEntry R_types[SP_TYPE_ENTRIES + 1];  // ends with -1, -1

// The editor's working copy of the current screen's header.
extern EfxScreen Template;
extern int SP_ResUnit;
extern bool Lintab_open;

// Progress of a generation (percent), or null; the toolkit layer fills it.
extern int (*SP_ProgressHook)(int percent);

// The type list entry showing the header's type and variant (variants
// outside types 3, 4 and 6 are cleared first); -1 when no choosable entry
// matches (type 9).
int SP_TypeEntry(EfxScreen* header);
// Entry 0..6 of the line spacing combo for a vertical resolution.
int SP_SpacingEntry(double resolution_y);
// Vertical resolution of spacing entry i.
double SP_SpacingResolution(int entry);
// The resolution as the editor shows it in the unit.
void SP_ResolutionText(double resolution, int unit, char* out, size_t size);
// A typed number of an edit box into Template. 1 when the field changed
// (levels back to 256; the caller regenerates), 0 when it holds that value
// already, -1 when the text is no finite number (nothing changes).
int SP_EditNumber(int id, const char* text);
// A type entry into Template: 1 when a type was set (the caller
// regenerates), 0 for entry 0 or an entry out of range.
int SP_ChooseType(int entry);
// Regenerates the current screen from Template. 0 made (the current screen
// replaced, unnamed, Template from the new header); -1 when generation
// failed: the current screen, its name and Template stay.
int genera_retino();
// The level curve at tone t (0..255): percent 0..100 of the level table.
int SP_CurveAt(const EfxScreen* screen, int t);
// Saves the current screen under a typed name in the screens folder: ".efx"
// appended unless the name holds it. 0 saved (the name with its extension
// becomes the current screen name and goes to final_name), -1 a name that
// cannot be a file of the folder, -2 the write failed (the earlier file and
// the current name stay).
int SP_SaveScreen(const char* typed, char* final_name, size_t size);
// The screen file path of a name in the screens folder.
void SP_ScreenPath(const char* name, char* out, size_t size);
// The level table of the current screen from an imported inverse curve.
void SP_ApplyInverse(const uint8_t inverse[256]);
// The first j whose curve[j] is nearest to v, for every v (the first of a
// flat part).
void SP_Invert(const uint8_t curve[256], uint8_t inverse[256]);

// The windows of the screens and output tools, filled by the interface
// library at start; an empty entry leaves its window unavailable.
struct SpWindowOps {
  int (*raster_panel)(int code);
  int (*output_dialog)(int code);
  int (*request_window)(int code);
};
extern SpWindowOps SP_Windows;

// The grey step test image of n steps (100 or 256).
struct SpTestGeometry {
  int steps, grid;        // steps and steps per side
  int step_w, step_h, gap;
  int width, height;      // of the image
};
SpTestGeometry SP_TestImageGeometry(int n);
// Grey of step i of n (white first).
int SP_TestGrey(int i, int n);

// The reading of a test image's measured steps.
constexpr int SP_READ_ROWS = 15;       // rows the list shows
constexpr uint32_t SP_ROW_PLAIN = 0xFFFFFFFEu;  // the window's background
constexpr uint32_t SP_ROW_DARKER = 0x0000FF;    // lighter than an earlier step
constexpr uint32_t SP_ROW_LIGHTER = 0x00FFFF;   // darker than a later step
struct SpReading {
  double lin_data[256];  // measured L*, negative: not measured
  int line_num;          // steps of the run
  int start, curr_sel, curr_edit;
  uint32_t col[256];     // row colour of each step's number
  int sm_level;          // smoothing passes 0..8, kept between runs
  uint32_t cc_in[256];   // the input curve handed to the curve editor
  uint8_t cc_out[256];   // the curve editor's output curve
  uint8_t cc_view2[256]; // the measured values as a reference curve
  uint8_t cc_view3[256]; // the inverse of the output curve
};
extern SpReading SP_rd;
// A run of n steps (100 or 256) starts: nothing measured, the first step
// selected.
void SP_ReadingStart(int n);
// The curves and row colours from the values (op 2).
void SP_Recompute();
// The inverse reference curve from the output curve (op 6): true when every
// step has a value (else nothing is computed).
bool SP_RecomputeInverse();
// A value for the selected step (kept to 0..100; false for a non-finite
// one), then the selection advances.
bool SP_EnterValue(double value);
