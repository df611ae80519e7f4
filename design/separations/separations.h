// Screens, separations and film output: the current halftone screen and the
// screen editor, separation of indexed designs into ink layers or colour
// groups, layered composition from separation files, film output, the
// separation output requests for the output daemon and the customer order
// auto-mounter. The records here are stored in native image files (colour
// groups, the separation block) and in request files of the spool folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/separations/outputrequest.h"
#include "zef/zef.h"

struct EfxScreen;  // halftone screen of the screen engine

// ---------------------------------------------------------------------------
// Records

// One colour group of a separated image, made by the separation tool in
// colour-group mode and used by the colourways. Native field 27 stores 12
// bytes a group (the members pointer as four zero bytes) with its members; in
// memory laid out exactly as the image-file library's XpfColorGroup, which
// reads and writes whole tables.
struct ColorGroupRec {
  uint8_t red, green, blue;  // the group's colour
  uint8_t pad;
  int32_t count;             // members
  uint32_t* members;         // colour indices, allocated with the record
};
static_assert(sizeof(ColorGroupRec) == sizeof(XpfColorGroup));
static_assert(offsetof(ColorGroupRec, red) == offsetof(XpfColorGroup, red));
static_assert(offsetof(ColorGroupRec, blue) == offsetof(XpfColorGroup, blue));
static_assert(offsetof(ColorGroupRec, count) == offsetof(XpfColorGroup, count));
static_assert(offsetof(ColorGroupRec, members) == offsetof(XpfColorGroup, members));
static_assert(offsetof(ColorGroupRec, count) == 4);
static_assert(sizeof(ColorGroupRec) == 16);

// ---------------------------------------------------------------------------
// The output dialog's request

// The request being edited by the output dialog; MF_Start writes it.
extern OutputRequest sep_data;

// sep_data from the edited image and its separation block.
void RecallData();
// The settings of sep_data into the edited image's separation block (made
// zero-filled when the image has none). 0, or -1 when no memory.
int StoreData();

// ---------------------------------------------------------------------------
// Screens

// The current screen: made at start-up, loaded from "Default.efx", replaced
// by the screen editor; whoever screens takes it as it then is.
extern EfxScreen* ScreenData;
// Makes screen (owned from now on) the current screen, freeing the one before,
// and reopens the display screener (Gl.screener) on it; null leaves none.
void SP_SetScreen(EfxScreen* screen);
// Makes the named screen file (the user's screens folder, else the
// installation's) the current screen and its name the current screen name:
// 0 loaded, 1 not loaded (the current screen and name stay).
int load_efx(const char* name);

// Null-terminated list of screen names: 0 the screen files; 1 a single blank
// (no screen) and then the files; 2 the flat screens "#%d %s" and then the
// files. Freed with FreeScreensList (which ignores lists it did not make).
char** GetScreensList(int mode);
void FreeScreensList(char** list);
// The screen-file chooser: 1 chosen (the name, at most SCREEN_NAME_BYTES
// bytes, in name), 0 cancelled.
int SelectScreen(const char* title, char* name, int editable);

// Screen fitting, started from the screen editor's toolbar: the grey step
// test image of n steps (100 or 256) in place of the image; the reading of
// its measured steps (op 3 runs the window); a correction curve file chosen
// by the user, inverted into inverse (1, or 0 when cancelled or unreadable);
// the smoothing of measured values (count at most 256); the current image as
// the screen's cell (1 made) and the cell as the image.
void CreateTestImage(int n);
int ReadTestImage(int op, int n);
int ImportCorrectionCurve(uint8_t inverse[256]);
void ApplyCorrection(const double* in, int count, int passes, double* out);
int img_to_ret();
void ret_to_img();

// The screen editor panel: 3 open, 4 close, 5 and 6 redraw, 7 open or close;
// as its callback the toolkit events. Returns the current event's type.
int RasterPanel(int code);

// The film display: draws the visible image as a screened black-and-white
// preview with the current screen. Flags bit 0 clears the canvas first, bit 2
// checks for a view key every 16 rows. 0 when the whole view was drawn,
// non-zero when a view change stopped it.
int ScreenBackground(int flags);

// ---------------------------------------------------------------------------
// Layered composition from single-ink files

struct EfxScreener;

// Records of the composition: record 0 stands for the white background
// layer, the chosen files are records 1 to ML_nfiles - 1 (ML_nfiles is 1
// while the list is empty).
constexpr int ML_RECORDS = 48;
constexpr int ML_MAX_FILES = ML_RECORDS - 1;

// One file of the composition. The kernel fills in the fields marked so.
struct MLFileRec {
  uint8_t red, green, blue;  // ink colour of the file's layer
  double res_x, res_y;       // points per millimetre (10 when the file gives 0)
  double scale_x, scale_y;   // file to image columns and rows (kernel)
  EfxScreen* screen;         // the screen read for the file, or null (kernel)
  EfxScreener* screener;     // open on that screen, or null (kernel)
  int32_t height, width;     // of the file (scaled by the kernel)
  int32_t pivot_x, pivot_y;  // the file's origin
  int32_t x_pos, y_pos;      // first image column and row covered (kernel)
  int32_t last_col, last_row;  // (kernel)
  int32_t levels;            // 2 for a two-colour file, else 256
  int32_t noise;             // 0..8
  uint8_t state;             // 0 empty, 1 information read, 2 being read or unreadable
  char path[256];
  char screen_name[80];      // "#N ..." (N flat levels) or a screen file's name
  char curve_path[256];      // a curve file, empty for none
  uint8_t curve[256];        // tone curve (kernel)
  uint8_t knockout;          // 1: where this file has ink, earlier files lose theirs
  uint8_t scaled;            // set by the kernel when the file is resampled
  uint8_t use_pivot;         // 1: placed by its pivot; 0: its pivot counts as (0, 0)
};

extern MLFileRec ML_info[ML_RECORDS];
extern int ML_nfiles;
extern int ML_do_scale;  // resample every file to the common resolution (kept for the run)
extern int ML_hq;        // random dithering between levels (kept for the run)
// Why the last composition failed, for the caller's message.
extern char ML_errmsg[320];

// Clears every record; ML_nfiles becomes 1.
void ML_Clear();
// Reads file i's information into its record: 0 read, 1 the file does not
// open (state 2). Index 0 only marks record 0 as used.
int GetFileInfo(int index);
// Replaces the edited image by the composition of records 1..ML_nfiles-1:
// 0 composed (or stopped by the user, the rest of the rows colour 0); 1 when
// nothing was composed and the image is as it was (a file that does not
// open, extents past the image side), the reason in ML_errmsg; 2 when the
// colours overflowed part way (rows from there on colour 0).
int ML_kernel();

// ---------------------------------------------------------------------------
// Tools and windows

// Separation (function code 19): mode 0 ink layers, 1 colour groups. 1 when
// the separation or the groups were made, 0 when it ended without a change.
int DQ_Main(int mode);
// Layered composition from separation files (function code 27).
void ML_Main();
// Film output (function code 28).
void MF_Main();
// The separation output dialog: 3 opens it for the edited layered design.
int MF_output(int op);
// The output-request window: 3 open (or refresh), 4 close, 5 and 6 refresh,
// 7 open or close; as its callback the toolkit events.
int MF_status(int code);
// The "-sep" command line (argv[2] the design, argv[3] an optional extension):
// writes one output request and ends the program.
[[noreturn]] void MF_AutoStart(int argc, char** argv);
// The customer order auto-mounter window: 3 runs it for the rest of the
// program; 6 shows text in its second line; 4 closes it and ends the program.
// Always 0.
int Tarnello_ML_Window(int code, const char* text);
// Processes one order file of the auto-mounter (every order in it): 0 when
// each was composed and saved, 1 when one failed, the reason in
// Tarnello_errmsg.
int Tarnello_ML_Main(const char* order_path);
extern char Tarnello_errmsg[40];
