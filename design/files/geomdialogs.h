// Rules of the whole-image commands' dialogs and tools as plain state records
// (what enables OK, how typed and listed values reduce, how the shifts
// exclude each other), and the pure computations behind the commands. The
// toolkit layer around each dialog only shows these records and feeds them
// the user's input.
#pragma once

#include <algorithm>
#include <cstdint>

struct ImageRec;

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
// Builds the tile of the step-and-repeat lattice and makes it the image
// (one whole-image undo step).
int create_stepxy_rect(int H, int W, int S, int repeat_height, int repeat_width);
// Folds the image into a W x H tile with a brick or drop shift and makes it
// the image (one whole-image undo step).
int create_repeat(int W, int H, int brick, int drop, int repeat_width, int repeat_height);
