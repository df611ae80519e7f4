// Rules of the whole-image commands' dialogs and tools as plain state records
// (what enables OK, how typed and listed values reduce, how the shifts
// exclude each other), and the pure computations behind the commands. The
// toolkit layer around each dialog only shows these records and feeds them
// the user's input.
#pragma once

#include <algorithm>
#include <cstdint>

struct ImageRec;
struct VertexRec;

// ---------------------------------------------------------------------------
// Mirror

// What a mirror mode does (keypad cell, plus 10 with the duplicate option).
struct MirrorFlags {
  bool reverse_rows, reverse_columns, double_height, double_width;
};
MirrorFlags MirrorDecode(int mode);
// The mode of picker box n (1..8) with the duplicate option.
int MirrorModeOfBox(int box, int duplicate);

// ---------------------------------------------------------------------------
// Cropping

// The kept rectangle of a trim at (px, py) of a W x H image towards anchor
// cell 1..9 (keypad order of the chooser, 5 not a cell): 0, or -1 when the
// cell names nothing or nothing would be kept.
int TrimRectangle(int cell, int px, int py, int W, int H, int* left, int* top, int* width, int* height);

// ---------------------------------------------------------------------------
// Repeat tile and step and repeat

// Folding lattice of the repeat tile: for tile row v of a W x H tile with
// brick b and drop d over a w x h source, use(source row, xs, skip, n) for
// every cell row inside the source, cells column by column: source columns
// xs + skip .. xs + skip + n - 1 land on tile columns skip .. skip + n - 1.
template <class F>
void FoldRow(int w, int h, int W, int H, int b, int d, int v, F use) {
  if (W < 1 || H < 1) return;
  for (int64_t i = 0;; ++i) {
    const int64_t x0 = -W - static_cast<int64_t>(b) + i * W;
    if (x0 >= w) break;
    for (int64_t j = 0;; ++j) {
      const int64_t y0 = -H - static_cast<int64_t>(d) + j * H;
      if (y0 >= h) break;
      const int64_t xs = x0 + (j * b) % W, ys = y0 + (i * d) % H;
      if (ys + v < 0 || ys + v >= h || xs + W < 0 || xs > w) continue;
      const int64_t skip = xs < 0 ? -xs : 0;
      const int64_t n = std::min<int64_t>(xs + W, w) - std::max<int64_t>(xs, 0);
      if (n > 0) use(static_cast<int>(ys + v), static_cast<int>(xs), static_cast<int>(skip), static_cast<int>(n));
    }
  }
}

// The exact tile (width W, height H, row shift S) of the lattice spanned by
// (ax, ay) and (bx, by), dy counted upwards: 0, or -1 for no solution or
// collinear steps (outputs then unchanged).
int find_tassellation(int ax, int ay, int bx, int by, int* W, int* H, int* S);
// The tile of the lattice from corner (x0, y0), nudging the vertical
// components until the tile is at most 64000 wide (a bounded search); sets
// stepXY_vertex. 0, or -1 when no usable tile exists (nothing is changed).
int stepxy(int x0, int y0, int ax, int ay, int bx, int by, int* W, int* H, int* S);
// From three clicked corners (p[3] is completed): the lowest corner and the
// two edge vectors ordered, then stepxy.
struct VertexRec;
int interact_step_xy(VertexRec* points, int n, int* W, int* H, int* S);
extern VertexRec stepXY_vertex[5];
// The step-and-repeat tool's last tile (width, height, row shift) and the
// repeat extent it gives the result (one metre each way).
extern int32_t MakeRepeat_Raso_x, MakeRepeat_Raso_y, MakeRepeat_Raso_sx;
extern int32_t MakeRepeat_Raso_vx, MakeRepeat_Raso_vy;
// Builds the tile of the step-and-repeat lattice and makes it the image
// (one whole-image undo step).
int create_stepxy_rect(int H, int W, int S, int repeat_height, int repeat_width);
// Folds the image into a W x H tile with a brick or drop shift and makes it
// the image (one whole-image undo step).
int create_repeat(int W, int H, int brick, int drop, int repeat_width, int repeat_height);

// ---------------------------------------------------------------------------
// Rotate dialog

struct RotateState {
  double angle = 0;  // degrees; kept between runs
  int cc_wise = 0;   // 0 as typed, 1 negated
};
extern RotateState Rotate_State;
// OK is enabled when the angle is not 0 (a value that is not a number too).
int RotateOkEnabled(const RotateState& s);
// List entry k ("15" .. "270") is taken modulo 360; a typed angle as it is.
void RotatePicked(RotateState* s, int k);
void RotateTyped(RotateState* s, const char* text);
// The turn in radians, clockwise on the screen.
double RotateRadians(const RotateState& s);
// The angle at p[0] between the rays to p[1] and p[2] (two points: to the
// nearer axis through p[0]), in degrees, and the direction turning the first
// ray onto the second: 1 when measured, 0 for fewer than two points or a ray
// of no length (outputs unchanged).
int RotateMeasure(const VertexRec* points, int n, double* angle, int* direction);
// Measures the angle with up to three points placed on the image.
int Rotate3P(double* angle, int* direction);

// ---------------------------------------------------------------------------
// Resize dialog

struct ResizeState {
  int old_width = 0, old_height = 0;
  int new_width = 0, new_height = 0;
  bool keep = true;  // proportions linked
  int unit = 1;      // length unit of the fields
};
void ResizeInit(ResizeState* s, int width, int height, int unit);
// OK: a size that differs from the old one, both sides at least 1.
int ResizeOkEnabled(const ResizeState& s);
// Return in field 368/369 (length in the unit) or 444/445 (percentage).
void ResizeTyped(ResizeState* s, int id, const char* text);
void ResizeKeep(ResizeState* s, bool on);

// ---------------------------------------------------------------------------
// Repeat dialog

struct RepeatState {
  int tile_width = 0, tile_height = 0;
  int new_width = 0, new_height = 0;
  int brick = 0, drop = 0;
  bool mask = false;
  int unit = 1;
};
void RepeatInit(RepeatState* s, const ImageRec* target, int unit);
// The refresh: with the mask option a size that is not a whole number of
// tiles falls back to one tile.
void RepeatRefresh(RepeatState* s);
int RepeatOkEnabled(const RepeatState& s);
// Shift list entry k (0-based, "1/1".."1/5") of combo 437 (brick) or 438
// (drop); the other shift becomes 0.
void RepeatPicked(RepeatState* s, int id, int k);
// Return in 368, 369 (lengths), 437, 438 (shift lengths), 439, 440 (repeats).
void RepeatTyped(RepeatState* s, int id, const char* text);

// ---------------------------------------------------------------------------
// Circular distortion dialog

// OK: one copy over at most 180 degrees, or several round 90, 180 or 360;
// the radius at least 1.
int CircularOkEnabled(int radius, int number, double angle);

// ---------------------------------------------------------------------------
// Insert and remove

// The placement of the band by the user: the positions (one a row) and the
// band's size, 0 when cancelled.
int Insert_Remove_Selection(const char* title, int* positions, int insert);
// The boundary (count vertices; one for rows and columns) and the second edge
// at the pointer (px, py) in the overlay: rows a line across at py, columns a
// line down at px, a boundary line moved sideways by px minus its first x.
void DrawInsertBound(int px, int py, const VertexRec* line, int count);
// The size box of the interface part: the typed size in pixels, 0 cancelled.
extern int (*InsertRemove_SizeDialog)(const char* title);

// ---------------------------------------------------------------------------
// Dialogs of the interface part: 1 on OK with the state filled in, 0 when
// closed. Null while no interface is installed (the commands then do nothing).
extern int (*Rotate_Dialog)(RotateState* state);
extern int (*Resize_Dialog)(ResizeState* state);
extern int (*Repeat_Dialog)(RepeatState* state, bool mask_shown);
// The mirror picker: the chosen mode, 0 when closed.
extern int (*Mirror_Picker)(int* duplicate);

// The circular distortion of the edited image with the outer radius, the
// number of copies and the angle in degrees (one copy: its sector; several:
// 90, 180 or 360 round the circle). No undo step. 0 when the image was
// replaced.
int CircularDistort(int radius, int number, double angle);
// The dialog of the interface part (radius, number and angle in and out): 1 on
// OK. Null while no interface is installed.
extern int (*Circular_Dialog)(int* radius, int* number, double* angle);
// The dialog's values, kept between runs.
extern int CDradius, CDnum;
extern double CDangle;

// The whole-image commands' values kept between runs (rotation, repeat tile,
// units, circular distortion, band mode) back to their start-up values, the
// tile preview released.
void GEOM_Reset();

// ---------------------------------------------------------------------------
// Repeat settings dialog (edits the record's repeat fields in place)

// Return in 447/448 (repeat width/height: 0 gives the image's), 437/438
// (shift lengths, reduced modulo the image, the other shift cleared).
void SetupRepeatTyped(ImageRec* rec, int id, const char* text, int unit);
// Shift list entry k of 437 (brick) or 438 (drop).
void SetupRepeatPicked(ImageRec* rec, int id, int k);
// Check boxes 430 (repeat view on) and 431 (show the repeat extent).
void SetupRepeatChecked(ImageRec* rec, int id, int checked);
extern int (*SetupRepeat_Dialog)();

// The trim's chooser of the interface part: the anchor cell 1..9 for the
// point (px, py), 0 when closed.
extern int (*Trim_Chooser)(int px, int py);

// ---------------------------------------------------------------------------
// Repeat-tile tool

struct MakeRepeatState {
  int32_t Szx = 0, Szy = 0;      // tile width and height
  int32_t Stepx = 0, Stepy = 0;  // brick and drop shift of the tile
  double Ratiox = 0, Ratioy = 0; // shifts as parts of the tile, kept when it is resized
};
extern MakeRepeatState MakeRepeat_State;
void MakeRepeatInit(MakeRepeatState* s, const ImageRec* rec);
// The rubber band from (x0, y0) to (x1, y1): the tile size, shifts kept in
// proportion.
void MakeRepeatRect(MakeRepeatState* s, int x0, int y0, int x1, int y1);
// Return in toolbar field 368/369 (tile size) or 437/438 (shift: "a/n" takes
// the tile divided by n, n 0 changes nothing; a length is taken as it is).
// Sizes below 1 are refused (the previous value stays).
void MakeRepeatTyped(MakeRepeatState* s, int id, const char* text, int unit);
// The tool's live preview of MakeRepeat_State: 3 prepares it and takes the
// current overlay level as the one it draws into (the tool pushes its rubber
// band's level above it), 6 draws the design folded into the tile at the
// view's reduction and repeated over the whole canvas, 4 releases it.
void MakeRepeat_Preview(int mode);
// The drawing of mode 6 into a canvas of cw x ch colour words.
void MakeRepeat_PreviewDraw(uint32_t* canvas, int cw, int ch);
// The tool of the interface part: 1 when the tile was confirmed.
extern int (*MakeRepeat_Tool)(MakeRepeatState* state);
