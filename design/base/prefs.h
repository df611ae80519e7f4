// Preferences of the design application (Cfg). The record is also the file
// "%s/Velmora/MainPrefs-979" of the shared folder: the 22 304 bytes as they lie
// in memory, little-endian, read and written whole. Every subsystem reads and
// writes its own fields directly; LoadPreferences fills the record at start and
// SavePreferences writes it back (design/shell/shell_services.h); the record
// and its defaults live in the design base, which every subsystem reads.
//
// The layout below is fixed: offsets are part of the file format and are
// checked field by field at the end of this header. A record whose version is
// not PREFS_VERSION is never interpreted; it is replaced by the defaults.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

constexpr int16_t PREFS_VERSION = 979;
constexpr size_t PREFS_SIZE = 22304;

// Whole-record I/O relies on the host's byte order and number format matching
// the file's.
static_assert(std::endian::native == std::endian::little,
              "the preferences file is the record's memory image, little-endian");
static_assert(std::numeric_limits<double>::is_iec559);

// ---------------------------------------------------------------------------
// Window record: the remembered place of one window or panel (10 bytes). Not
// every user keeps every field; see the comments on PrefsRec's records.
struct PrefsWindowRec {
  int16_t x;       // 0
  int16_t y;       // 2
  int16_t width;   // 4
  int16_t height;  // 6
  uint8_t open;    // 8: the window was open at the last exit; reopened at start
  uint8_t flags;   // 9: PREFS_WIN_* (meaning depends on the window)
};
static_assert(sizeof(PrefsWindowRec) == 10);
static_assert(alignof(PrefsWindowRec) == 2);
static_assert(offsetof(PrefsWindowRec, x) == 0);
static_assert(offsetof(PrefsWindowRec, y) == 2);
static_assert(offsetof(PrefsWindowRec, width) == 4);
static_assert(offsetof(PrefsWindowRec, height) == 6);
static_assert(offsetof(PrefsWindowRec, open) == 8);
static_assert(offsetof(PrefsWindowRec, flags) == 9);

// Window record flags.
enum : uint8_t {
  PREFS_WIN_DOCKED = 0x01,  // docked panel (panels other than the colour table)
  // Colour table panel: bits 0-1 hold its view option (0 layer name, 1 screen,
  // 2 curve) and bit 2 says docked; it always docks at the right edge.
  PREFS_WIN_CT_VIEW_MASK = 0x03,
  PREFS_WIN_CT_DOCKED = 0x04,
};

// Colour atlas record flags byte: (atlas type & 3) << 3 | (code type & 7).
constexpr uint8_t PrefsAtlasFlags(int atlas_type, int code_type) {
  return static_cast<uint8_t>(((atlas_type & 3) << 3) | (code_type & 7));
}
constexpr int PrefsAtlasType(uint8_t flags) { return (flags >> 3) & 3; }
constexpr int PrefsAtlasCodeType(uint8_t flags) { return flags & 7; }

// ---------------------------------------------------------------------------
// Persistent part of a text box (128 bytes): what the preferences keep for each
// default box and what the image file keeps for each of the image's boxes. The
// editor's in-memory record wraps it with its window and edit state.
struct TextBoxData {
  uint8_t column;     // 0: 0..79, cell on the 80 x 25 sheet
  uint8_t row;        // 1: 0..24
  int8_t old_macro;   // 2: 0, or 1..18 for a box saved with a numeric macro
  uint8_t spare;      // 3
  char label[62];     // 4: shown bold with ": " when not empty; last byte 0
  char text[62];      // 66: text with $-macros; last byte 0
};
static_assert(sizeof(TextBoxData) == 128);
static_assert(offsetof(TextBoxData, column) == 0);
static_assert(offsetof(TextBoxData, row) == 1);
static_assert(offsetof(TextBoxData, old_macro) == 2);
static_assert(offsetof(TextBoxData, spare) == 3);
static_assert(offsetof(TextBoxData, label) == 4);
static_assert(offsetof(TextBoxData, text) == 66);

constexpr int PREFS_WINDOW_RECORDS = 14;
constexpr int PREFS_TEXT_BOXES = 100;
constexpr int PREFS_DRAW_MEMORIES = 16;
constexpr int PREFS_DRAW_MEMORY_SIZE = 116;  // one DrawSettings record of the drawing subsystem
constexpr int PREFS_DIALOG_STATE_SIZE = 44;
constexpr int PREFS_CHART_NAME_SIZE = 40;
constexpr int PREFS_CAPTION_SIZE = 255;

// Flags word bits.
enum : uint16_t {
  PREFS_TOOLBAR = 0x0001,          // toolbar shown
  PREFS_SCROLLBARS = 0x0002,       // scroll bars shown
  PREFS_RULERS = 0x0004,           // rulers shown
  PREFS_FULLSCREEN = 0x0008,       // full screen
  PREFS_CROSSHAIR = 0x0010,        // crosshair in the pen cursor instead of a centre dot
  PREFS_BIT5 = 0x0020,             // set by the defaults; nothing reads it
  PREFS_SIZE_TEXT = 0x0040,        // pen size text beside the cursor
  PREFS_CURSOR_COLOR = 0x0080,     // cursor in the current colour instead of a contrast grey
  PREFS_REAL_PEN = 0x0100,         // line previews drawn with the real pen
  PREFS_OVERLAY_COLOR = 0x0200,    // overlay in the current colour instead of red
  PREFS_PREVIEW_PROTECT = 0x0400,  // previews respect colour protection
  PREFS_SESSION = 0x0800,          // cleared at every start
  PREFS_DEFAULT_FLAGS = 0x0171,    // toolbar, bits 4, 5, 6 and 8
};

// Colour box flags of the image print layout (box_flags).
enum : uint8_t {
  PRINT_BOXES_ON = 0x01,          // show colour boxes
  PRINT_BOXES_INSIDE = 0x02,      // boxes inside the image area
  PRINT_BOXES_POS_SHIFT = 2,      // bits 2-3: 0 above, 1 below, 2 right, 3 left
  PRINT_BOXES_POS_MASK = 0x0C,
  PRINT_BOXES_LABEL_SHIFT = 4,    // bits 4-6: 0 none, 1 above the box, 2 inside at
  PRINT_BOXES_LABEL_MASK = 0x70,  // its top, 3 inside at its bottom, 4 below
};

// ---------------------------------------------------------------------------
// The preferences record. Natural alignment gives exactly the file layout (no
// member needs packing); the asserts below pin every offset.
struct PrefsRec {
  int16_t version;  // 0: PREFS_VERSION

  // Main window geometry, saved on every move or resize outside full screen.
  int16_t main_x;       // 2
  int16_t main_y;       // 4
  int16_t main_width;   // 6
  int16_t main_height;  // 8

  // Window records, in file order (record k at 10 + 10 * (k - 1)).
  PrefsWindowRec win_check;           // 10 (1): no window; width and height must lie in
                                      //   0..3000 for the record to pass the check
  PrefsWindowRec win_separation;      // 20 (2): separation colour selection and film
                                      //   output dialog: x, y; the flags byte keeps
                                      //   the curve editor's size class
  PrefsWindowRec win_color_editor;    // 30 (3): colour editor: x, y (0, 0 = not set),
                                      //   written on every move in colourways mode
  PrefsWindowRec win_output_status;   // 40 (4): output request status: x, y, open
  PrefsWindowRec win_area_icons;      // 50 (5): area icons: x, y, width, height
                                      //   (width 0 taken as 110, height 0 as 93)
  PrefsWindowRec win_transparency;    // 60 (6): transparency table: x, y, width,
                                      //   height, open (cleared at every start)
  PrefsWindowRec win_coords;          // 70 (7): coordinates panel: all fields
  PrefsWindowRec win_atlas;           // 80 (8): colour atlas: all; flags byte is
                                      //   PrefsAtlasFlags (default 2)
  PrefsWindowRec win_chart;           // 90 (9): colour chart: all
  PrefsWindowRec win_current_color;   // 100 (10): current colour panel: all
  PrefsWindowRec win_navigator;       // 110 (11): navigator: all
  PrefsWindowRec win_screen_panel;    // 120 (12): screen panel (the screen editor):
                                      //   x, y, open
  PrefsWindowRec win_color_table;     // 130 (13): colour table panel: all; flags are
                                      //   PREFS_WIN_CT_*
  PrefsWindowRec win_graphic_context; // 140 (14): graphic-context panel: all (opening
                                      //   sets width 515 and height 140)

  // State of the image-file library's dialogs, opaque here (the last folder of
  // each dialog lives inside). The open state also serves the image open
  // dialog of other tools and the import of areas; the save state the save of
  // areas, colourways and films.
  uint8_t open_dialog_state[PREFS_DIALOG_STATE_SIZE];  // 150
  uint8_t save_dialog_state[PREFS_DIALOG_STATE_SIZE];  // 194

  // Units: the system is the "inch flag" (physical unit inch, else mm); the
  // unit within it is the "physical-units flag" (dialogs start in the
  // physical unit, else in pixels).
  uint8_t units_system;    // 238: 0 metric, 1 inch
  uint8_t unit_in_system;  // 239: 0 pixels, 1 the system's physical unit
  uint8_t whole_image_undo;  // 240: 1 whole-image operations record an undo step
  uint8_t unused_241;        // 241
  int16_t save_reminder_minutes;  // 242: 0 = no reminder

  uint8_t pressure_curve[256];  // 244: tablet pressure in -> output, one byte each
  uint8_t tone_curve[256];      // 500: the black-generation curve of the CMYK
                                //   conversion (tone -> black level), also used
                                //   by new CMYK images

  char chart_name[PREFS_CHART_NAME_SIZE];  // 756: last colour chart, NUL-terminated
  char spare_text[40];                     // 796: text without a reader, NUL-terminated
  uint8_t unused_836[40];                  // 836

  uint16_t flags;          // 876: PREFS_* bits
  uint8_t density;         // 878: colour-map density in percent, 0..100
  uint8_t unused_879;      // 879
  uint32_t mask_color_1;   // 880: colour word tinting masked pixels
  uint32_t mask_color_2;   // 884: the same while the write mode is 12 (masks)

  TextBoxData text_boxes[PREFS_TEXT_BOXES];  // 888: default text boxes
  int16_t text_box_count;                    // 13688: boxes in use (made positive at start)
  uint8_t unused_13690[2];                   // 13690

  // Drawing memories: DrawSettings records of the drawing subsystem, kept
  // here as bytes; a memory whose `used` byte is 0 is empty.
  uint8_t draw_memories[PREFS_DRAW_MEMORIES][PREFS_DRAW_MEMORY_SIZE];  // 13692

  // Print settings, 15548 to the end, named as the print client names them.
  // The printing thread reads them.
  uint8_t print_reserved[6464];  // 15548: kept for the print client
  uint8_t printer;               // 22012: current printer index in the printer table
  uint8_t box_flags;             // 22013: PRINT_BOXES_*
  uint8_t caption_on;            // 22014: print the caption
  uint8_t text_mm;               // 22015: caption and label height in mm, 3..8
  uint8_t caption_pos;           // 22016: caption 0 above, 1 below the cell
  char caption[PREFS_CAPTION_SIZE];  // 22017: caption template with $-macros
  double box_w;                  // 22272: colour box width, mm
  double box_h;                  // 22280: colour box height, mm
  double gap_x;                  // 22288: gap between cells or pages, mm
  double gap_y;                  // 22296
};

static_assert(sizeof(PrefsRec) == PREFS_SIZE);
static_assert(offsetof(PrefsRec, version) == 0);
static_assert(offsetof(PrefsRec, main_x) == 2);
static_assert(offsetof(PrefsRec, main_y) == 4);
static_assert(offsetof(PrefsRec, main_width) == 6);
static_assert(offsetof(PrefsRec, main_height) == 8);
static_assert(offsetof(PrefsRec, win_check) == 10);
static_assert(offsetof(PrefsRec, win_separation) == 20);
static_assert(offsetof(PrefsRec, win_color_editor) == 30);
static_assert(offsetof(PrefsRec, win_output_status) == 40);
static_assert(offsetof(PrefsRec, win_area_icons) == 50);
static_assert(offsetof(PrefsRec, win_transparency) == 60);
static_assert(offsetof(PrefsRec, win_coords) == 70);
static_assert(offsetof(PrefsRec, win_atlas) == 80);
static_assert(offsetof(PrefsRec, win_chart) == 90);
static_assert(offsetof(PrefsRec, win_current_color) == 100);
static_assert(offsetof(PrefsRec, win_navigator) == 110);
static_assert(offsetof(PrefsRec, win_screen_panel) == 120);
static_assert(offsetof(PrefsRec, win_color_table) == 130);
static_assert(offsetof(PrefsRec, win_graphic_context) == 140);
static_assert(offsetof(PrefsRec, open_dialog_state) == 150);
static_assert(offsetof(PrefsRec, save_dialog_state) == 194);
static_assert(offsetof(PrefsRec, units_system) == 238);
static_assert(offsetof(PrefsRec, unit_in_system) == 239);
static_assert(offsetof(PrefsRec, whole_image_undo) == 240);
static_assert(offsetof(PrefsRec, unused_241) == 241);
static_assert(offsetof(PrefsRec, save_reminder_minutes) == 242);
static_assert(offsetof(PrefsRec, pressure_curve) == 244);
static_assert(offsetof(PrefsRec, tone_curve) == 500);
static_assert(offsetof(PrefsRec, chart_name) == 756);
static_assert(offsetof(PrefsRec, spare_text) == 796);
static_assert(offsetof(PrefsRec, unused_836) == 836);
static_assert(offsetof(PrefsRec, flags) == 876);
static_assert(offsetof(PrefsRec, density) == 878);
static_assert(offsetof(PrefsRec, unused_879) == 879);
static_assert(offsetof(PrefsRec, mask_color_1) == 880);
static_assert(offsetof(PrefsRec, mask_color_2) == 884);
static_assert(offsetof(PrefsRec, text_boxes) == 888);
static_assert(offsetof(PrefsRec, text_box_count) == 13688);
static_assert(offsetof(PrefsRec, unused_13690) == 13690);
static_assert(offsetof(PrefsRec, draw_memories) == 13692);
static_assert(sizeof(PrefsRec::draw_memories) == 1856);
static_assert(offsetof(PrefsRec, print_reserved) == 15548);
static_assert(offsetof(PrefsRec, printer) == 22012);
static_assert(offsetof(PrefsRec, box_flags) == 22013);
static_assert(offsetof(PrefsRec, caption_on) == 22014);
static_assert(offsetof(PrefsRec, text_mm) == 22015);
static_assert(offsetof(PrefsRec, caption_pos) == 22016);
static_assert(offsetof(PrefsRec, caption) == 22017);
static_assert(offsetof(PrefsRec, box_w) == 22272);
static_assert(offsetof(PrefsRec, box_h) == 22280);
static_assert(offsetof(PrefsRec, gap_x) == 22288);
static_assert(offsetof(PrefsRec, gap_y) == 22296);

// Offsets kept by other code as numbers: the check forces NUL bytes at the
// ends of the two 40-byte texts.
constexpr size_t PREFS_CHART_NAME_END = 795;
constexpr size_t PREFS_SPARE_TEXT_END = 835;
static_assert(offsetof(PrefsRec, chart_name) + PREFS_CHART_NAME_SIZE - 1 == PREFS_CHART_NAME_END);
static_assert(offsetof(PrefsRec, spare_text) + sizeof(PrefsRec::spare_text) - 1 ==
              PREFS_SPARE_TEXT_END);

extern PrefsRec Cfg;

// The screen size the preferences are checked against and the defaults centre
// the main window on; set by the program from its window session (1280 x 1024
// until then).
extern int32_t SCREEN_WIDTH, SCREEN_HEIGHT;

// Cfg = the defaults (the main window centred on SCREEN_WIDTH x SCREEN_HEIGHT).
// Loading, checking and saving the record are the shell's.
void PrefsDefaults();
// Cfg as at the program's start, before the preferences are loaded: all zero.
void Prefs_Reset();
