// zk-outputd, the output daemon: takes one output request of the spool
// folder, turns every chosen ink layer of its design into one output image
// (separation, then optionally step and repeat, trapping, screening or
// scaling), reports progress in the request file and removes it when done.
// The operations chain through two intermediate native files of the request.
// All state lives in the globals below, one request per process.
//
// States of a request, as this daemon moves them:
//   waiting (0)  -> taken under an exclusive lock         -> Look4Request
//   taken        -> running (1), progress text             -> OD_SetProgress
//   running      -> deleted (done) or failed (3), reason   -> OD_Run, Error
//   running, lock free (its daemon died) -> taken again    -> Look4Request
#pragma once

#include <cstdint>
#include <cstdio>

#include "design/separations/outputrequest.h"
#include "screens/efx.h"
#include "zef/zef.h"

// ---------------------------------------------------------------------------
// Limits applied to what requests and source files say

// Spread widths: the trapping window holds 2 x 127 + 1 rows, its tables 256
// entries a side.
constexpr int OD_MAX_SPREAD = 127;
// Operations of one layer: separation, step and repeat, trapping, screening.
constexpr int OD_MAX_OPERATIONS = 4;

// Operation codes of the lists.
enum : uint8_t {
  OD_END = 0,
  OD_SEPARATE = 1,
  OD_REPEAT = 2,
  OD_TRAP = 3,
  OD_SCREEN = 4,
};

// ---------------------------------------------------------------------------
// State of the run

extern OutputRequest OD_Rq;       // the request being processed
extern char OD_RqFile[64];        // its file name in the spool folder
extern char SrcFile[320];      // what the next operation reads
extern uint8_t todo[OUTPUT_LAYERS][OD_MAX_OPERATIONS + 1];
extern int q_curr, q_opr, q_total, q_count;
extern int NumLayer;           // layer records of the design, paper included
extern double Coverage;        // ink coverage of the current layer, percent
extern char Msg_hdr[100];
extern int ErrorCode;
extern int NTONI_LUCIDO;       // levels of the current layer (set by the separation)
extern uint16_t mst_advance, mst_engraving;

// The daemon's screen: load_efx reads the named screen file (the user's
// screens folder, then the installation's) into ScreenData, freeing the one
// before: 1 loaded, 0 not (ScreenData then stays as it was). Kept in their
// own namespace: the design application has a current screen and a loader of
// these names with other rules.
namespace od {
extern EfxScreen* ScreenData;
int load_efx(const char* name);
}  // namespace od

// Geometry of the operation's source and destination.
struct OdInput {
  int rle;              // size class of the rows, 32 for 32-bit pixel rows
  uint32_t mask_bit;
  uint32_t index_mask;
  int colors;
  int width, height;
  double resolution;    // pixels per millimetre
  int brick_shift, drop_shift;
  int repeat;           // header byte 54 (repeat flag)
};
struct OdOutput {
  int width, height;
  int rle;
  uint32_t mask_bit, index_mask, max_run;
  double x_resolution, y_resolution;
};
extern OdInput In;
extern OdOutput Out;

// ---------------------------------------------------------------------------
// The run

// One run of the daemon in the spool folder (made the working folder): takes
// a request and processes it. 1 when a request was handled and a successor
// should be started, 0 when there was none or its design could not be opened.
int OD_Run(const char* spool);
// Takes the first request this user may process: a waiting one, or a running
// one whose daemon died (its lock free). 1 taken (OD_Rq, OD_RqFile, the lock held),
// 0 none. Requests that fail the checks are marked failed on the way.
int Look4Request();
// Releases the request taken (unlocks and closes it).
void OD_ReleaseRequest();
// Puts the run's state back as a fresh process has it: the request released
// (its lock with it), an unfinished coverage report discarded, every
// operation's geometry, counter and name cleared. Tests call it before each
// run in their own process.
void OD_Reset();

// Status and progress in the request file (its first 101 bytes), only while
// the file exists: 1 when it is gone (cancelled), else 0.
int OD_SetStatus(int code, const char* text);
int OD_SetProgress(const char* text, int line, int lines);
// Marks the request failed with the text of an error number (none for 0 and
// ZEF_STOPPED).
void Error(int number);
// The text Error writes for a number.
const char* OD_ErrorText(int number);

// ---------------------------------------------------------------------------
// Operations and their shared helpers. Each returns 0 or a failure code: a
// system or library error number, -1 when its source or destination cannot
// be opened, -2 when the layer records cannot be read.

int sep_file();
int repeat_file();
int frame_file();
int screen_file();
int scale_file();

// The intermediate file names of the request ("<number>-Source", "-Dest").
const char* OD_SourceName();
const char* OD_DestName();
// The design's base name: after the last "/" (backslashes read as "/"), cut
// at the first ".".
void OD_BaseName(const char* path, char* out, size_t size);

[[nodiscard]] ZefFile* ZEF_OpenDest();
[[nodiscard]] XpfFile* XPF_OpenSource(ZefFile* dest);
// Output class and grey colour table for colors colours of the given tones.
int setup_4_output(int colors, const uint8_t* tones, ZefFile* dest);

// Run-coded rows. RLE2_Extract: pixels x0..x1 of words (count words of class
// b) as run words; the words written. RLEScaleLine: runs rescaled from one
// resolution to another, re-coded from class in_b to out_b; the words written.
int RLE2_Extract(const uint16_t* words, int count, int b, int x0, int x1, uint16_t* out);
int RLEScaleLine(const uint16_t* words, int count, uint16_t* out, double in_res, double out_res, int in_b,
                 int out_b);
// Half-widths of the round spread shape, 2 x maxw + 1 rows.
void def_round_shape(int maxw, int* shape);
