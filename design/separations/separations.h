// Screens, separations and film output: the current halftone screen and the
// screen editor, separation of indexed designs into ink layers or colour
// groups, layered composition from separation files, film output, the
// separation output requests for the output daemon and the customer order
// auto-mounter. The records here are stored in native image files (colour
// groups, the separation block) and in request files of the spool folder.
#pragma once

#include <cstddef>
#include <cstdint>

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

constexpr int SEP_LAYER_NUMBERS = 64;   // layer records of the separation block
constexpr int OUTPUT_LAYERS = 48;       // layer entries of an output request
constexpr int SCREEN_NAME_BYTES = 40;

// Separation settings of one layer number in the separation block.
struct SepLayerSettings {
  uint8_t spread[64];               // spread width towards layer j
  char screen[SCREEN_NAME_BYTES];   // screen file name
  uint8_t screened;                 // screen flag
  uint8_t spare[3];
};
static_assert(sizeof(SepLayerSettings) == 108);
static_assert(offsetof(SepLayerSettings, screen) == 64);
static_assert(offsetof(SepLayerSettings, screened) == 104);

// The output dialog's settings kept with a design (native field 26); made
// zero-filled on first use. Record 0 is not used.
struct SepDataBlock {
  SepLayerSettings layer[SEP_LAYER_NUMBERS];
  uint8_t threshold;   // 0..7
  uint8_t repeat;      // 0 or 1: step and repeat every processed layer
  uint8_t fade;        // trap fade in percent
  uint8_t trap_shape;  // 1 round, 0 square
  uint8_t spare[12];
};
static_assert(sizeof(SepDataBlock) == 6928);
static_assert(sizeof(SepDataBlock) == XPF_SEPARATION_BYTES);
static_assert(offsetof(SepDataBlock, threshold) == 6912);
static_assert(offsetof(SepDataBlock, trap_shape) == 6915);

// One layer number of an output request (layer 1 is the first ink layer).
struct OutputLayerEntry {
  uint8_t separate;                 // non-zero: write an output image for the layer
  uint8_t screen;                   // non-zero: screen it with the named screen
  uint8_t spare;
  uint8_t trap;                     // non-zero: trap it (set when any spread is)
  uint8_t spread[96];               // spread under layer j (0 paper); the first 48 are used
  char screen_name[SCREEN_NAME_BYTES];  // ".efx" file name
};
static_assert(sizeof(OutputLayerEntry) == 140);
static_assert(offsetof(OutputLayerEntry, spread) == 4);
static_assert(offsetof(OutputLayerEntry, screen_name) == 100);

// Status of an output request.
enum : uint8_t {
  OUTPUT_WAITING = 0,
  OUTPUT_RUNNING = 1,   // the status text holds the progress
  OUTPUT_SHOWN_RUNNING = 2,  // shown as running by the window; never written
  OUTPUT_FAILED = 3,    // the status text holds the reason
};

// Flags of an output request.
constexpr uint8_t OUTPUT_COVERAGE = 0x01;  // write the coverage report
constexpr uint8_t OUTPUT_REPEAT = 0x02;    // step and repeat every processed layer

// A separation output request: the whole ".zko" spool file "%08d.zko", a raw
// little-endian image of this record. The output daemon rewrites only its
// first OUTPUT_STATUS_BYTES while it works.
struct OutputRequest {
  uint8_t status;                   // OUTPUT_*
  char status_text[100];
  char source_name[100];            // the design's file name without folders
  OutputLayerEntry layer[OUTPUT_LAYERS];  // entry 0 (the paper) is never processed
  char source_path[300];            // the native file to process
  char output_folder[291];
  uint32_t repeat_width;            // pixels of the step-and-repeat output
  uint32_t repeat_height;
  uint8_t spare1;
  uint8_t flags;                    // OUTPUT_COVERAGE | OUTPUT_REPEAT
  uint8_t fade;                     // trap fade: 0, 25, 50, 75 or 100 %
  uint8_t trap_shape;               // 1 round, 0 square
  char extension[39];               // of the output images, without the dot
  uint8_t threshold;                // 0..7
  uint8_t output_type;              // index into the format's type list (0 default)
  uint8_t compression;              // index into the format's compressions (0 default)
  uint8_t spare2[2];
};
constexpr int OUTPUT_REQUEST_BYTES = 7568;
constexpr int OUTPUT_STATUS_BYTES = 101;
static_assert(sizeof(OutputRequest) == OUTPUT_REQUEST_BYTES);
static_assert(offsetof(OutputRequest, status_text) == 1);
static_assert(offsetof(OutputRequest, source_name) == 101);
static_assert(offsetof(OutputRequest, layer) == 201);
static_assert(offsetof(OutputRequest, source_path) == 6921);
static_assert(offsetof(OutputRequest, output_folder) == 7221);
static_assert(offsetof(OutputRequest, repeat_width) == 7512);
static_assert(offsetof(OutputRequest, repeat_height) == 7516);
static_assert(offsetof(OutputRequest, flags) == 7521);
static_assert(offsetof(OutputRequest, fade) == 7522);
static_assert(offsetof(OutputRequest, trap_shape) == 7523);
static_assert(offsetof(OutputRequest, extension) == 7524);
static_assert(offsetof(OutputRequest, threshold) == 7563);
static_assert(offsetof(OutputRequest, output_type) == 7564);
static_assert(offsetof(OutputRequest, compression) == 7565);

// ---------------------------------------------------------------------------
// Output requests: the ".zko" files of the spool folder, the one reader and
// writer of them, and the settings block kept with a design.

// Limits applied to every request read from the spool folder.
constexpr int OUTPUT_MAX_NUMBER = 99999999;   // eight digits keep name order = number order
constexpr uint32_t OUTPUT_MAX_REPEAT = 1u << 20;  // repeat width and height (the image-file limit)
// Pixels of a step-and-repeat output: a rotary printing repeat of 3.2 m by
// 2 m at 50 pixels per millimetre is 1.6e10 pixels; an output beyond it would
// keep the output daemon busy for days and every later request waiting.
constexpr uint64_t OUTPUT_MAX_REPEAT_PIXELS = uint64_t{1} << 34;
constexpr uint8_t OUTPUT_MAX_THRESHOLD = 7;
constexpr uint8_t OUTPUT_MAX_FADE = 100;

// Results of MF_CheckRequest.
enum : int {
  OUTPUT_OK = 0,
  OUTPUT_BAD_TEXT = -1,      // a text field without its terminating zero
  OUTPUT_BAD_NAME = -2,      // a source name, extension or screen name that could leave its folder
  OUTPUT_BAD_FOLDER = -3,    // output folder not absolute, or with a ".." step
  OUTPUT_BAD_REPEAT = -4,    // repeat size 0 or beyond OUTPUT_MAX_REPEAT with step and repeat on
  OUTPUT_BAD_SETTING = -5,   // threshold, fade or trap shape out of range
  OUTPUT_BAD_SOURCE = -6,    // empty source path
};

// The request being edited by the output dialog; MF_Start writes it.
extern OutputRequest sep_data;

// Checks a request read from outside before any of its fields is used: every
// text ends inside its field, names hold no "/" and no "..", the output
// folder is absolute without ".." steps, sizes and settings are in range.
// OUTPUT_OK or one of the OUTPUT_BAD_* results; why (may be null) receives
// a short English reason.
[[nodiscard]] int MF_CheckRequest(const OutputRequest* request, char* why, size_t why_size);
// Reads a request record from bytes (a whole file): OUTPUT_OK when exactly
// OUTPUT_REQUEST_BYTES long and sound, else a negative result.
[[nodiscard]] int MF_ReadRequest(const uint8_t* bytes, size_t size, OutputRequest* out);
// The spool folder "%s/Velmora/spool" of the shared folder into out; 0 when
// it fits, -1 otherwise.
int MF_SpoolFolder(char* out, size_t size);
// The number the next request file of the spool folder takes: the leading
// number of the last "*.zko" name plus 1, 0 for none; past the last number
// the lowest number no request file has; -1 (errno EEXIST) only when every
// number is taken.
int MF_NextNumber(const char* spool);
// Writes the request as the next "%08d.zko" of the spool folder (as one whole
// file, never half of one) and starts zk-outputd from the running program's
// folder: 0 written and started, -1 when the file cannot be written.
int MF_Start(const OutputRequest* request);
// The same into a given spool folder, starting the daemon at daemon_path
// (null: none). The request number written, or -1.
int MF_StartIn(const char* spool, const OutputRequest* request, const char* daemon_path);

// Reads a separation block from stored bytes: exactly XPF_SEPARATION_BYTES,
// settings brought into range (threshold, fade, shape), screen names ended
// inside their fields and emptied when they could leave the screens folder.
// 0 read, -1 wrong size.
[[nodiscard]] int MF_ReadSepBlock(const uint8_t* bytes, size_t size, SepDataBlock* out);
// sep_data from the edited image and its separation block.
void RecallData();
// The settings of sep_data into the edited image's separation block (made
// zero-filled when the image has none). 0, or -1 when no memory.
int StoreData();

// ---------------------------------------------------------------------------
// Screens

// The current screen (made at start-up, loaded from "Default.efx"); whoever
// screens takes it as it then is.
extern EfxScreen* ScreenData;

// Makes the named screen file of the screens folder the current screen:
// 0 loaded, 1 not.
int load_efx(const char* name);
// Null-terminated list of screen names: 0 the screen files; 1 a single blank
// (no screen) and then the files; 2 the flat screens "#%d %s" and then the
// files. Freed with FreeScreensList (which ignores lists it did not make).
char** GetScreensList(int mode);
void FreeScreensList(char** list);
// The screen editor panel: 3 open, 4 close, 5 and 6 redraw, 7 open or close;
// as its callback the toolkit events. Returns the current event's type.
int RasterPanel(int code);

// The film display: draws the visible image as a screened black-and-white
// preview with the current screen. Flags bit 0 clears the canvas first, bit 2
// checks for a view key every 16 rows. 0 when the whole view was drawn,
// non-zero when a view change stopped it.
int ScreenBackground(int flags);

// ---------------------------------------------------------------------------
// Tools and windows

// Separation (function code 19): mode 0 ink layers, 1 colour groups. 1 when
// the separation or the groups were made, 0 when it ended without a change.
int DQ_Main(int mode);
// Layered composition from separation files (function code 27).
void ML_Main();
// Film output (function code 28).
void MF_Main();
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
