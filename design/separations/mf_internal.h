// Inside the output tools: the separation output dialog's state and rules and
// the request window's list, kept apart from the toolkit so that they run
// headless.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/separations/outputrequest.h"
#include "zef/zef.h"

constexpr int MF_MAX_WIDTH = 125;    // spread widths the daemon traps with
constexpr int MF_MAX_FORMATS = 30;   // writable output formats offered
constexpr int MF_MAX_CHOICES = 8;    // types or compressions of a format
constexpr int MF_LIST_LINES = 4;     // lines of the request window
constexpr int MF_MAX_REQUESTS = 256; // requests the window reads

// Control ids of the output dialog.
enum : int {
  MF_ID_COMMON = 310, MF_ID_UNIT = 306, MF_ID_SHAPE = 415, MF_ID_FADE = 216, MF_ID_FOLDER = 414,
  MF_ID_FORMAT = 411, MF_ID_TYPE = 412, MF_ID_COMPRESSION = 413, MF_ID_THRESHOLD = 365, MF_ID_REPEAT = 367,
  MF_ID_COVERAGE = 83, MF_ID_SAVE_SEND = 25, MF_ID_SEND = 185, MF_ID_CANCEL = 186, MF_ID_ALL_SCREENS = 312,
  MF_ID_SCREEN_HEADER = 416,
};

// The dialog's state besides sep_data.
struct MfDialog {
  int n;            // layer records of the image (rows 1 .. n - 1)
  int common;       // common spread width in pixels, 1..MF_MAX_WIDTH
  int unit;         // length unit of the widths shown
  int format;       // index among the writable formats
  int fade_index;   // 0..4: 0, 25, 50, 75, 100 %
  bool dragging;
  int drag_row, drag_col, drag_value;
  char folder[sizeof OutputRequest::output_folder];
};
extern MfDialog MF_dlg;

// The writable formats of the image-file library (at most MF_MAX_FORMATS).
int MF_Formats(const ZefFormatRec** out, int max);
// The first extension of a format's pattern list ("*.tif|*.tiff" gives "tif").
void MF_FirstExtension(const char* patterns, char* out, size_t size);
// The type and compression names of a format: "Default" first (a single type
// alone); at most MF_MAX_CHOICES + 1 names into names (texts of 32 bytes).
int MF_TypeNames(const ZefFormatRec* format, char names[][32]);
int MF_CompressionNames(const ZefFormatRec* format, char names[][32]);

// Starts the dialog's state for the edited image: sep_data recalled, width 1,
// format 0, the fade's list index, the Documents folder.
void MF_Begin();
// Row (1 ..) and column (0 layer, 1 screen name, 2 screen, 3 + j spread
// towards layer j) of hit box k (from 1); false outside the table.
bool MF_HitCell(int k, int n, int* row, int* column);
// A press on a cell: toggles it and starts a drag with its new value (the
// screen-name column neither toggles nor drags). False when nothing changed.
bool MF_Press(int row, int column);
// The drag reaching a cell: paints the run or rectangle from its start.
bool MF_DragTo(int row, int column);
// A typed common width in pixels (kept to 1..MF_MAX_WIDTH); cells holding the
// old width take the new one.
void MF_SetCommon(int pixels);
// A width typed into one spread cell, kept to 0..MF_MAX_WIDTH.
void MF_SetCell(int row, int j, int pixels);
// The screen flag of every layer toggled; one name for every layer.
void MF_ToggleScreens();
void MF_SetScreens(const char* name);

// The native file the request names for a design path: the extension of the
// file name replaced by ".xpf" (added when the name has none). False when it
// does not fit.
bool MF_XpfPath(const char* path, char* out, size_t size);
// Whether "send" may go without saving: the image unchanged and its path an
// existing native file.
bool MF_SendAllowed();
// Confirms the dialog: the request completed, kept with the image, the
// design saved first when save is set, checked and written. 0 sent; 1 the
// save failed (stay in the dialog); -1 refused by the checks (why holds the
// reason); -2 the request file could not be written (errno).
int MF_Send(bool save, char* why, size_t why_size);

// ---------------------------------------------------------------------------
// The request window's list

struct MfListEntry {
  char path[256];
  OutputRequest request;
};
// Reads the request files of the spool folder (name order, at most max);
// files that do not read whole or fail the checks are left out.
int MF_ReadRequestList(const char* spool, MfListEntry* out, int max);
// Deletes a request file of the spool folder when it is the user's own:
// 0 deleted or already gone, -1 not a request file of the folder or not the
// user's, -2 the removal failed (errno).
int MF_DeleteRequest(const char* spool, const char* path);
// Status text and colours (0x00BBGGRR text on background) of a list line.
void MF_RequestLine(const OutputRequest* r, bool selected, char* text, size_t size, uint32_t* fg, uint32_t* bg);
