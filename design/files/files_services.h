// Image files and geometric operations as the rest of the program calls them:
// making, loading, reloading, importing and exporting the edited image, the
// file manager, and the whole-image geometric commands with the writers the
// areas share. The native file's fields, saving, error reports and the file
// dialogs are design/files/files.h. All of it runs on the user-interface
// thread.
#pragma once

struct ImageRec;
struct VertexRec;  // polygon vertex of the drawing tools (i32 x, y, i16 pressure)

// ---------------------------------------------------------------------------
// The edited image

// Modes of LoadImage.
constexpr int LOAD_UNDO = 1;   // reload the named native file keeping the undo history
constexpr int LOAD_ASK = 2;    // ask for the file with the open dialog (path ignored)
constexpr int LOAD_GIVEN = 4;  // the given path; a name not ending in ".xpf" is imported

// Makes a file the current image, with the menus locked around the work.
// Every mode but LOAD_UNDO drops the undo history. repair 1 checks and repairs
// every stored sub-line after loading. No result: an image is loaded when the
// image state byte is not 0 afterwards. A file with more colours than the
// colour limit is refused.
void LoadImage(const char* path, int mode, int repair);
// Takes the header and the rows of a native file into the edited image,
// keeping every other field in memory; restore 1 brings the drawing state back
// afterwards. The image is then modified.
void ReloadImage(const char* path, int restore);
// Imports a foreign image file (null: chosen with the open dialog); kind is
// the import code 20..23 of the import menu, 0 from LoadImage.
void ImportImage(const char* path, int kind);
// Writes the edited image in a foreign format (Save As with a name not ending
// in ".xpf"); reports its own errors.
int ExportImage(const char* path, int format, int option);
// The new-image dialog; a cancelled dialog changes nothing.
void NewImage();

// Rows read so far while a load or reload runs, 0 otherwise.

// The name the open design goes by: its file, or the foreign source it was
// imported from (which it is never saved to); "" for neither.
const char* ZK_DesignName();

// The file filter of native images for the file dialogs ("*.xpf").
extern const char VelmoraFiletype[];

// Deletes an existing target, renames, and across file systems copies then
// deletes: 0 on success.
int _move(const char* from, const char* to);

// ---------------------------------------------------------------------------
// File manager

// The file manager window: 3 opens it and runs it until it is closed (0); as
// the window's callback the toolkit events.
int FileMan(int code);
// The stand-alone file manager: opens its own window session, loads the
// preferences and returns when its window is closed; the caller then exits.
void FileManager(int argc, char** argv);

// ---------------------------------------------------------------------------
// Whole-image commands, each run to its end (dialog included)

void Cut_Image(int kind);                 // 0 rectangle, 1 polygon
void Cut_Trim();
void Cut_Mask();
void Insert_Remove(int insert, int mode);  // insert 1 or remove 0; mode 0..2
int New_Origin();
void MakeRepeat();
void MakeRepeat_Raso();
void Repeat();
void Rotate();
void Resize();
void Mirror();                            // for an active area: Mirror_Area
void CircularDistorsion();
void SetupRepeat();
// Recomputes the view after the image's repeat view was switched.
void UpdateRepeat();
// Resamples the edited image to the given rows and columns as one whole-image
// undo step: 0 when done, 3000 stopped by the user, 1 on another failure.
int Resize_Image(int new_height, int new_width);

// ---------------------------------------------------------------------------
// Writers of transformed copies into the work file FT_AREA, shared with the
// areas: 0 when the work file holds the result.

// 3000 stopped by the user, 1 on another failure. Moves the record's position
// so that its pivot (or centre) stays in place; trunc(100 x angle) of +-157,
// +-314 and +-471 give exact quarter, half and three-quarter turns.
int RotateImage(ImageRec* rec, double radians);
// 3000 stopped by the user, 1 on another failure.
int ResizeImage(ImageRec* rec, int new_height, int new_width);
// -1 on any failure (reported, the work file removed).
int MirrorImage(ImageRec* rec, int mode);
// The record tiled into a new_width x new_height copy written to path: each
// tile row starts brick columns further into the tile, each tile column drop
// rows further down (phases, taken modulo the tile); rows are cut from the
// stored lines without expanding pixels. The mask option marks the copies by
// their mask bits; keep_repeat 0 clears the repeat fields of the header.
// 0 written, 1 failed (reported, path removed; errno 3000 when stopped).
int RepeatWrite(ImageRec* rec, const char* path, int new_height, int new_width, int drop, int brick,
                int mask_option, int keep_repeat);
// The colour index whose layer levels are all empty.
int FindTransparentColor(const ImageRec* rec);

// Cut-outs into the work file. Each asks the user with the title; x, y get
// the top-left corner. Cut_Rectangle copies out its two corners as vertices
// with count 2, Cut_Polygon the polygon's vertices and count; every output may
// be null. 0 on success, -1 when cancelled or failed.
int Cut_Rectangle(const char* title, int* x, int* y, VertexRec* vertices, int* count);
int Cut_Polygon(const char* title, int* x, int* y, VertexRec* vertices, int* count);
// Traces a contour and cuts it like Cut_Polygon: the new vertex list (freed by
// the caller) with its count and error 0, or null with error -1.
VertexRec* Cut_Contour(const char* title, int* x, int* y, int* error, int* count);
