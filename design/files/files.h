// Image files of the design application: the native file's standard fields
// and saving of the edited image, error reports and small file helpers. All of
// it runs on the user-interface thread.
#pragma once

#include "design/base/shellui.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/storefile.h"
#include "zef/zef.h"

// Save modes of SaveImage.
constexpr int SAVE_UNDO = 8;    // whole-image undo snapshot into the step's file
constexpr int SAVE_AS = 16;     // the save dialog; a former file is kept as "LastSave.xpf"
constexpr int SAVE_PLAIN = 32;  // to a known path (".xpf" added when it has no ".")
constexpr int SAVE_CRASH = 64;  // after a fault: every sub-line repaired as it is written, no
                                // dialog, memory or lock taken (ZK_PrepareCrashSave)

// Writes the edited image as a native file. 0 when written; -1 otherwise (a
// failure, a cancelled dialog, or an export to a foreign format). A failed
// save reports itself, leaves the image as it was and the file at the path
// untouched.
// SAVE_CRASH writes only a design that is wholly there (none while one is
// being loaded) and leaves the store as it is.
int SaveImage(const char* path, int mode);
// Fills the files' entries of the change notices (the emergency save of a
// memory error, a plain save to the given path); called at start-up.
void ZK_InstallFileEvents();

// Takes ahead what the crash save writes with (its buffers and file names),
// so that the crash end takes no memory and no lock another thread may hold.
// 0 when ready (also when it was already).
int ZK_PrepareCrashSave();

// True when a file name ends in ".xpf" in any case (a native design).
bool ZK_IsNativeName(const char* name);

// 1 when path does not exist or the user agrees to replace it, else 0.
int OverWrite(const char* path);

// Moves a file (a copy and a removal across volumes): 0 on success.
int move(const char* message, const char* from, const char* to);

// Copies a file (message: progress text or null): 0 on success, 1 on any
// failure. The copy replaces the target only once it is complete, and is
// readable and writable by its owner only.
int copy(const char* message, const char* from, const char* to);

// Copies a file under a new name beside the target, renamed over it only
// when whole (mode 0600); step (may be null) gets each chunk's bytes and
// returns non-zero to stop. 0 done, 1 stopped (errno 3000), -1 failed (errno
// set; a target that is the source itself is refused with EINVAL). The
// target is left as it was unless the copy is done.
int ZK_CopyFile(const char* from, const char* to, int (*step)(int64_t bytes, void* context), void* context);

// 0 when both files can be read and hold the same bytes, else 1.
int diff(const char* a, const char* b);

// After a save dialog: the format whose name patterns match the chosen
// file's name among the writable formats (an unknown extension keeps the
// format the request holds).
void ZK_ChooseSaveFormat(ZefDialogRequest* request);

// Last folders of the open and save dialogs in this run.
extern char ZK_OpenFolder[ZEF_DIALOG_PATH];
extern char ZK_SaveFolder[ZEF_DIALOG_PATH];

// The files module's session state back to start-up: the dialogs' last
// folders, the imported name, the whole-image commands' kept values and the
// file manager (its preview thread stopped). The interface tables and the
// emergency writer made ahead stay.
void FILES_Reset();

// The file dialogs as the program calls them: the status bar is suspended
// around the library's dialog. Non-zero when a file was chosen.
int ZK_OpenFileDialog(const char* title, char* path, char* folder, const char* filter);
int ZK_SaveFileDialog(const char* title, char* path, int* format, int* option, char* folder,
                      const char* filter);

// Resamples a copy of an image record (nearest neighbour) to new_height rows
// and new_width columns into the work file FT_AREA: 0 when it holds the
// result, 3000 stopped by the user, 1 on another failure (reported).
int ResizeImage(ImageRec* rec, int new_height, int new_width);
// The edited image resampled as one whole-image undo step (the same results).
int Resize_Image(int new_height, int new_width);

// Exact turn of a copy of an image record by 90, 180 or 270 degrees clockwise
// (any other value is 270) into FT_AREA: 0 done, 3000 stopped, 1 failed.
int RotateImage90(ImageRec* rec, int degrees);
// Mirror mode (keypad cell 1..9 but 5, plus 10 for the mirrored tiles) of the
// edited image as one whole-image undo step; MirrorImage's result.
int Mirror_Image(int mode);
// The edited image rotated by the angle (radians, clockwise on the screen) as
// one whole-image undo step: 0 replaced, else RotateImage's status.
int Rotate_Image(double radians);

// The repeat writer: the edited image as the tile of a new_width x
// new_height image with the shifts; the mask option marks the copies by their
// mask bits. Opens a whole-image undo step; 0 when the image was replaced.
int Repeat_Image(int new_height, int new_width, int drop, int brick, int mask_option);

// The edited image rewritten with the tile point (x0, y0) as its top-left
// corner (one whole-image undo step); the result of removing the work file.
int New_Origin_At(int x0, int y0);

// Writes rows r0.. and columns c0.. of the edited image (wrapped through the
// repeat in repeat view, else clipped to it) with every other field as a
// native file: 0 written, 1 failed (reported), -1 nothing to keep.
int _CutRectangle(const char* path, int r0, int c0, int rows, int cols);
// Trims the edited image at (px, py) towards anchor cell 1..9 as one undo
// step; 0 done.
int Cut_TrimAt(int cell, int px, int py);
// Bounding box of the pixels without the mask bit: 0, 1 when there is none,
// -1 on a failure.
int MaskBounds(int* left, int* top, int* right, int* bottom);

// Inserting (n > 0) or removing (n < 0) a band; InsDelMode 0 rows (positions
// [0] the row), 1 columns, 2 along a boundary line (positions: one column a
// row). fill: the value inserted pixels take. 0 when the image was replaced;
// a band that would leave no pixel only beeps (-1).
extern int InsDelMode;
int _Insert_Remove(const char* title, const int* positions, int n, uint32_t fill);
// The value inserted pixels take: the current level combination of a layered
// image, else the current colour, added to the palette first.
int InsertRemoveFill();
// Band positions from the placed boundary (mode 0 rows, 1 columns: one
// point; 2: the boundary line from row 0 down), one per image row.
struct VertexRec;
void InsertBandPositions(int mode, const VertexRec* line, int count, int height, int* positions);

// Writes the polygon's bounding box of the edited image (clipped to it unless
// the repeat view is on) with mask mode 2, the pixels outside the polygon the
// masked background, as a native file: 0, or an errno value (22 when the
// polygon covers no pixel).
struct VertexRec;
int _CutPolygon(const char* title, const char* path, const VertexRec* vertices, int n);
