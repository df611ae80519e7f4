// Separation output requests: the ".zko" files of the spool folder that the
// design application writes and zk-outputd works through, their record and
// the one reader and writer of them, and the separation settings block kept
// with a design. Records and calls only: no state of the
// output dialog, so that the daemon compiles against nothing else of the
// separations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zef/zef.h"

constexpr int OUTPUT_LAYERS = 48;       // layer entries of an output request
constexpr int SCREEN_NAME_BYTES = 40;   // screen file names, with their zero byte
constexpr int SEP_LAYER_NUMBERS = 64;   // layer records of the separation block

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

// ---------------------------------------------------------------------------
// The separation block stored with a design (native field 26), whose reader
// is shared with the daemon.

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

// Reads a separation block from stored bytes: exactly XPF_SEPARATION_BYTES,
// settings brought into range (threshold, fade, shape), screen names ended
// inside their fields and emptied when they could leave the screens folder.
// 0 read, -1 wrong size.
[[nodiscard]] int MF_ReadSepBlock(const uint8_t* bytes, size_t size, SepDataBlock* out);
