// Overlay layer and software cursor: canvas-sized levels above the view's
// canvas (Canvas[1..]), with two maps of 16 x 16 blocks recording what was
// drawn (Blk_write_map) and what was restored (Blk_clear_map) so that only
// changed blocks reach the window; the drawing primitives of previews (spans,
// span bands, lines, dashes, polygons, axes, the cursor font); and the cursor
// manager ZK_SetCursor with its stack of modes. Owns the block maps, the span
// band, the dash state and every cursor state below.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/drawing/linewalk.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

// Temporary drawing over the canvas: SH_Overlay(3) opens a level as a copy of the one below, span,
// line and cursor drawing paints into the top level and flags the blocks it touches, and
// SH_Overlay(5) sends the flagged blocks to the window. SH_Overlay(8) copies flagged blocks back
// from the level below, so a moving preview runs as 8, draw, 5. Lines and pen shapes gather in a
// band of spans between DrawStart and DrawEnd. The cursor is a span list that Rebuild prepares and
// SH_SetCursor(4096) paints at the pointer.
uint8_t* Blk_write_map = nullptr;
uint8_t* Blk_clear_map = nullptr;
uint32_t Blk_map_size = 0;
// The canvas size in cells of M() x M() pixels, the unit of the span functions. Both are 0 until
// SetOverlayClipRectangle runs, and until then DrawSpan and SetSpan reject every span.
int32_t Scrx = 0, Scry = 0;
int32_t Ls[view::kSpanRows], Le[view::kSpanRows];
// Ls and Le are valid only for rows Lmin..Lmax, one span per row without a gap between rows. Lmin
// above Lmax means that the band is empty.
int32_t Lmin = INT32_MAX, Lmax = INT32_MIN;
int ThinFlag = 1;
uint32_t OvlColor = 0x0000FF;
int OvlDashCount = 0;
uint32_t DashColor = 0;
int ActCurs = 0;
uint32_t CursorColor = 0x40404040u;

namespace {

constexpr int kBlock = 16;
constexpr int kStack = 20;
constexpr int kMaxSpans = 2100;
constexpr int kTextMax = 19;

// The clamps keep M() and R() at 1 or more, because both serve as divisors throughout.
int M() { return std::clamp<int>(Gl.magnification, 1, view::kMaxMagnification); }
int R() { return std::clamp<int>(Gl.reduction, 1, view::kMaxReduction); }
int Level() { return std::min<int>(Gl.overlay_level, view::kMaxOverlayLevels - 1); }
uint32_t* Top() { return Canvas[Level()]; }
// One block more than the whole ones, for a partly filled last block: a canvas 1000 pixels wide
// has 62 whole blocks and a stride of 63. A flag's place depends on SCRX, so flags set under one
// width mean other blocks under another.
int Stride() { return SCRX / kBlock + 1; }

// --- cursor state
int stack[kStack];
int stack_count = 0;
int software = 0;
// In cells from the frame's top left corner. Row and col may be negative, as the crosshair reaches
// 20 cells to the left of the origin.
struct CursorSpan {
  int16_t row, col, width;
};
CursorSpan spans[kMaxSpans];
int span_count = 0;
char text[kTextMax + 1];
int origin_x = 0, origin_y = 0;  // the cursor frame's cell under the pointer
int mark_mode = 0;
int mark_px = 0, mark_py = 0, mark_kx = 0, mark_ky = 0;

// Toolkit cursor of each kind (-1: the cursor shown stays).
constexpr int kKindCursor[16] = {2, 1, 0, 2, 0, 2, 2, 2, -1, -1, 2, 2, 2, 2, 2, 2};

// The cursor font: "0".."9", "x", "P", "*", 8 x 16 pixels each, rows top down.
struct Glyph {
  char c;
  const char* rows[16];
};
constexpr Glyph kFont[] = {
    {'0', {"", "", " ####  ", "##  ## ", "##  ## ", "## ### ", "###### ", "### ## ", "##  ## ", "##  ## ", " ####  ", "", "", "", "", ""}},
    {'1', {"", "", "  ##   ", " ###   ", "####   ", "  ##   ", "  ##   ", "  ##   ", "  ##   ", "  ##   ", "###### ", "", "", "", "", ""}},
    {'2', {"", "", " ####  ", "##  ## ", "    ## ", "   ##  ", "  ##   ", " ##    ", "##     ", "##  ## ", "###### ", "", "", "", "", ""}},
    {'3', {"", "", " ####  ", "##  ## ", "    ## ", "    ## ", " ###   ", "    ## ", "    ## ", "##  ## ", " ####  ", "", "", "", "", ""}},
    {'4', {"", "", "   ##  ", "  ###  ", " ####  ", "## ##  ", "##  ## ", "###### ", "    ## ", "    ## ", "   ####", "", "", "", "", ""}},
    {'5', {"", "", "###### ", "##     ", "##     ", "#####  ", "    ## ", "    ## ", "    ## ", "##  ## ", " ####  ", "", "", "", "", ""}},
    {'6', {"", "", "  ###  ", " ##    ", "##     ", "#####  ", "##  ## ", "##  ## ", "##  ## ", "##  ## ", " ####  ", "", "", "", "", ""}},
    {'7', {"", "", "###### ", "##  ## ", "    ## ", "   ##  ", "  ##   ", "  ##   ", "  ##   ", "  ##   ", "  ##   ", "", "", "", "", ""}},
    {'8', {"", "", " ####  ", "##  ## ", "##  ## ", "##  ## ", " ####  ", "##  ## ", "##  ## ", "##  ## ", " ####  ", "", "", "", "", ""}},
    {'9', {"", "", " ####  ", "##  ## ", "##  ## ", "##  ## ", " ##### ", "    ## ", "    ## ", "   ##  ", " ###   ", "", "", "", "", ""}},
    {'x', {"", "", "", "", "", "##  ## ", " ####  ", "  ##   ", "  ##   ", " ####  ", "##  ## ", "", "", "", "", ""}},
    {'P', {"", "", "#####  ", " ##  ##", " ##  ##", " ##  ##", " ##### ", " ##    ", " ##    ", " ##    ", "####   ", "", "", "", "", ""}},
    {'*', {"", "", "", "", " ##  ##", "  #### ", "########", "  #### ", " ##  ##", "", "", "", "", "", "", ""}},
};

const Glyph* GlyphOf(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

// Runs of flagged blocks of one block row: calls f(first, count).
template <typename F>
void Runs(int row, F f) {
  const int cols = SCRX / kBlock + 1;
  const size_t base = static_cast<size_t>(row) * Stride();
  int c = 0;
  while (c < cols) {
    if (!(Blk_write_map[base + c] | Blk_clear_map[base + c])) {
      ++c;
      continue;
    }
    // Neighbouring flagged blocks go out in one call: flags 0 1 1 0 1 give f(1, 2) and f(4, 1).
    const int first = c;
    while (c < cols && (Blk_write_map[base + c] | Blk_clear_map[base + c])) ++c;
    f(first, c - first);
  }
}

// Sizes both maps for the larger of screen and canvas, so they are replaced only when that need
// grows: 1920 x 1080 takes 121 * 68 = 8228 bytes. Maps that are kept also keep their flags, which
// is why opening a level calls ClearMaps afterwards.
void EnsureMaps() {
  const int w = std::max<int>(SCREEN_WIDTH, SCRX), h = std::max<int>(SCREEN_HEIGHT, SCRY);
  const uint32_t need = static_cast<uint32_t>((w / kBlock + 1) * (h / kBlock + 1));
  if (Blk_write_map && need <= Blk_map_size) return;
  std::free(Blk_write_map);
  std::free(Blk_clear_map);
  Blk_write_map = static_cast<uint8_t*>(std::calloc(need, 1));
  Blk_clear_map = static_cast<uint8_t*>(std::calloc(need, 1));
  Blk_map_size = Blk_write_map && Blk_clear_map ? need : 0;
}

void ClearMaps() {
  if (!Blk_write_map) return;
  std::memset(Blk_write_map, 0, Blk_map_size);
  std::memset(Blk_clear_map, 0, Blk_map_size);
}

bool OnCanvas() { return SH_Inp->window && SH_Inp->window == Gl.canvas_window; }

// Adds a span to the cursor's list (cells, relative to the frame).
void AddSpan(int row, int col, int width) {
  if (span_count >= kMaxSpans || width < 1) return;
  spans[span_count++] = {static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(width)};
}

// Turns ActCurs into either a toolkit cursor or a span list for Redraw. The low four bits choose
// the kind; 0x20, 0x80 or 0x100 make it a software cursor. Spans and text are computed here once,
// from the pen, the reduction and the preferences, so a change to one of these shows only after
// another Rebuild, for which SH_SetCursor(16384) exists.
void Rebuild() {
  text[0] = 0;
  const int mode = ActCurs;
  software = (mode & (0x20 | 0x80 | 0x100)) != 0;
  const int kind = mode & 0xF;
  if (!software) {
    if (kKindCursor[kind] >= 0) ShellView_Get()->set_cursor(kKindCursor[kind]);
    return;
  }
  ShellView_Get()->set_cursor(1);
  span_count = 0;
  const int r = R();
  const PenShape& pen = Dw.pen;
  origin_x = pen.cx / r;
  origin_y = pen.cy / r;
  const int ox = origin_x, oy = origin_y;
  if (kind == 6) {
    const int h = std::min<int>(pen.height, DW_PEN_ROWS);
    // With pressure driving the size there is no fixed outline to show, so the shape is left out
    // and the text becomes "P". A pen of a single pixel needs no outline either.
    if (pen.width * h > 1 && Dw.settings.pressure_target != DW_PRESSURE_SIZE) {
      for (int i = 0; i < h; i += r) {
        const int s = pen.spans[i].x0, e = pen.spans[i].x1;
        // The top and bottom rows of the pen are drawn full to close the outline; the rows between
        // get only their two edges.
        if (i == 0 || i + r >= h) {
          AddSpan(i / r, s / r, (e - s + 1) / r);
          continue;
        }
        const PenSpan up = pen.spans[i - r], down = pen.spans[std::min(i + r, h - 1)];
        // The left edge reaches to where the further of the two neighbour rows begins, so that
        // steep steps leave no hole. At r = 1, a row starting at 3 between rows starting at 5 and
        // 1 gets max(1, 5 - 3) = 2 cells, 3 and 4.
        AddSpan(i / r, s / r, std::max(1, std::max<int>(up.x0, down.x0) / r - s / r));
        // The right edge mirrors this: a row ending at 12 between rows ending at 10 and 14 gets
        // cells 11 and 12.
        const int mm = std::min<int>(up.x1, down.x1) / r, ee = e / r;
        if (mm < ee) AddSpan(i / r, mm + 1, ee - mm);
        else AddSpan(i / r, ee, 1);
      }
    }
    if (!(Cfg.flags & PREFS_CROSSHAIR)) AddSpan(oy, ox, 1);
    if (Cfg.flags & PREFS_SIZE_TEXT) {
      if (Dw.settings.pressure_target == DW_PRESSURE_SIZE) std::snprintf(text, sizeof text, "P");
      else if (Dw.settings.aspect == 1.0) std::snprintf(text, sizeof text, "%d", Dw.settings.size);
      else std::snprintf(text, sizeof text, "%dx%d", pen.width, pen.height);
    }
  }
  if ((Cfg.flags & PREFS_CROSSHAIR) || kind == 5) {
    // The arms start one cell away from the origin, so the cell under the pointer stays visible.
    AddSpan(oy, ox - 20, 20);
    AddSpan(oy, ox + 1, 20);
    for (int i = 1; i <= 19; ++i) {
      AddSpan(oy - i, ox, 1);
      AddSpan(oy + i, ox, 1);
    }
  }
}

// Paints the prepared cursor into the top level at the pointer's present place. It restores
// nothing, so the old cursor must be taken off first, as SH_Overlay(8) does.
void Redraw() {
  if (!software || !Top()) return;
  const int m = M();
  if (ActCurs & 0x10) {
    if (Cfg.flags & PREFS_CURSOR_COLOR) {
      CursorColor = CurrentColor_GetRGB();
    } else {
      uint32_t c = 0;
      if (Mouse.color >= 0 && Image.display_map && RLE_size &&
          Mouse.color < 2 * static_cast<int64_t>(RLE_size->capacity + 10))
        c = Image.display_map[Mouse.color];
      // Without the colour preference the cursor contrasts with the image under the mouse: a grey
      // of 100 sums to 300 and gets the light cursor, a grey of 200 sums to 600 and gets the dark
      // one. An index outside the display map counts as black, so it gets the light one.
      const int sum = (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
      CursorColor = sum < 384 ? 0xC0C0C0C0u : 0x40404040u;
    }
  }
  // The pointer is turned into cells and moved back by the origin, which gives the frame's corner.
  // The axes want the pointer's own cell, so the origin is added again for them. They come first
  // and the cursor is painted over them.
  const int px = SH_Inp->x / m - origin_x, py = SH_Inp->y / m - origin_y;
  DrawAxes(px + origin_x, py + origin_y, ActCurs);
  DrawCursor(px, py, span_count, text);
  if (mark_mode == 2) {
    // The second cursor keeps a constant distance from the pointer. With the point at 100 and the
    // reference at 160 it stays 60 cells to the left at R() = 1, and 30 cells at R() = 2.
    DrawCursor((mark_px - mark_kx) / R() + px, (mark_py - mark_ky) / R() + py, span_count, "*");
  } else if (mark_mode == 1) {
    // Copies are converted because GetDisplayXY changes its arguments in place; the stored mark
    // must stay in image coordinates for the next redraw.
    int x = mark_px, y = mark_py;
    GetDisplayXY(&x, &y);
    DrawCursor(x / m - origin_x, y / m - origin_y, span_count, "*");
  }
}

void Mark(int x, int y, int w, int h) { SH_SetOverlayWriteRect(x, y, w, h); }

}  // namespace

// ---------------------------------------------------------------------------
// Overlay levels

void SH_Overlay(int op) {
  // One pair of maps serves all levels. Unknown codes do nothing, and an operation whose level or
  // buffers are absent returns without a change.
  switch (op) {
    case 3: {
      if (Level() + 1 >= view::kMaxOverlayLevels || !Canvas[0]) return;
      EnsureMaps();
      const int l = Level() + 1;
      Canvas[l] = SH_AllocCanvasLevel();
      if (!Canvas[l]) return;
      std::memcpy(Canvas[l], Canvas[l - 1], sizeof(uint32_t) * static_cast<size_t>(SCRX) * SCRY);
      // The level counts only once its buffer exists and is filled; a failed allocation leaves the
      // level below on top.
      Gl.overlay_level = static_cast<uint8_t>(l);
      ClearMaps();
      break;
    }
    case 4: {
      if (Level() == 0) return;
      // The view is synchronised while the level still exists. The repaint comes last, when the
      // level below has become the top one.
      ShellView_Get()->sync();
      SH_FreeCanvasLevel(Canvas[Level()]);
      Canvas[Level()] = nullptr;
      --Gl.overlay_level;
      RedrawBackground(0, 0, SCRX, SCRY);
      break;
    }
    case 5: {
      if (Level() == 0 || !Blk_write_map) return;
      for (int row = 0; row <= SCRY / kBlock; ++row)
        Runs(row, [&](int first, int count) {
          RedrawBackground(first * kBlock, row * kBlock, count * kBlock, kBlock);
        });
      // Only the restored flags are dropped. The written flags must stay, since the next 8 uses
      // them to know what to take off.
      std::memset(Blk_clear_map, 0, Blk_map_size);
      break;
    }
    case 6:
      if (Level() == 0 || !Canvas[Level() - 1] || !Top()) return;
      std::memcpy(Top(), Canvas[Level() - 1], sizeof(uint32_t) * static_cast<size_t>(SCRX) * SCRY);
      // The whole level equals the one below again, so no block is left to restore. A 5 directly
      // afterwards sends nothing to the window.
      ClearMaps();
      break;
    case 8: {
      if (Level() == 0 || !Blk_write_map || !Top()) return;
      // What was drawn becomes what is restored, and the write map starts empty for the next
      // frame. The old clear map is overwritten, so a 5 belongs between two 8s; otherwise blocks
      // restored by the first may never be sent.
      std::memcpy(Blk_clear_map, Blk_write_map, Blk_map_size);
      std::memset(Blk_write_map, 0, Blk_map_size);
      for (int row = 0; row <= SCRY / kBlock; ++row)
        Runs(row, [&](int first, int count) {
          OverlayCopy(Top(), Canvas[Level() - 1], first * kBlock, row * kBlock, count * kBlock, kBlock);
        });
      break;
    }
    case 12: ClearMaps(); break;
    default: break;
  }
}

// Copies a rectangle between two canvas-sized buffers. Width and height are cut at the canvas edge
// because the last block may reach past it: at SCRX 1000 the block at 992 copies 8 pixels, and at
// SCRX 1024 the block column at 1024 copies none.
void OverlayCopy(uint32_t* dst, const uint32_t* src, int x, int y, int w, int h) {
  if (!dst || !src || x < 0 || y < 0) return;
  w = std::min(w, SCRX - x);
  h = std::min(h, SCRY - y);
  for (int k = 0; k < h; ++k) {
    const size_t at = static_cast<size_t>(y + k) * SCRX + x;
    std::memcpy(dst + at, src + at, sizeof(uint32_t) * static_cast<size_t>(std::max(0, w)));
  }
}

// Flags the blocks from x to x + w and y to y + h with both ends included, in canvas pixels. A
// width of 16 at x = 0 therefore flags blocks 0 and 1: one block too many costs a copy, one too
// few would leave marks on the window.
void SH_SetOverlayWriteRect(int x, int y, int w, int h) {
  if (!Blk_write_map) return;
  const int c0 = std::max(0, x / kBlock), c1 = std::min((x + w) / kBlock, SCRX / kBlock);
  const int r0 = std::max(0, y / kBlock), r1 = std::min((y + h) / kBlock, SCRY / kBlock);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) Blk_write_map[static_cast<size_t>(r) * Stride() + c] = 1;
}

// The arguments are not used; the clip is the whole canvas in whole cells. At 1000 pixels and a
// magnification of 3 that is 333 cells, so the last pixel column is not drawn on and a cell never
// crosses the buffer's edge.
void SetOverlayClipRectangle(int, int, int, int) {
  Scrx = SCRX / M();
  Scry = SCRY / M();
}

void SH_SetOverlayColor() { OvlColor = (Cfg.flags & PREFS_OVERLAY_COLOR) ? CurrentColor_GetRGB() : 0x000000FFu; }

// ---------------------------------------------------------------------------
// Cursor

int SH_SetCursor(int mode) {
  switch (mode) {
    case 1024:
      // A push onto a full stack of 20 is dropped, so the matching pop then returns an older mode.
      if (stack_count < kStack) stack[stack_count++] = ActCurs;
      return 0;
    case 2048:
      // The push bit is taken off the restored mode. On an empty stack the current mode stays and
      // is only rebuilt.
      if (stack_count > 0) ActCurs = stack[--stack_count] & ~0x400;
      Rebuild();
      return 0;
    case 4096: Redraw(); return 0;
    case 16384: Rebuild(); return 0;
    default: break;
  }
  if (mode & 0x400) SH_SetCursor(1024);
  ActCurs = mode;
  Rebuild();
  return 0;
}

// Mode 1 stores the marked point and mode 2 the reference from which the distance is taken, so 1
// has to come before 2. Other modes hide the mark but keep both points.
void SH_SetCursorMarks(int mode, int x, int y) {
  mark_mode = mode;
  if (mode == 1) {
    mark_px = x;
    mark_py = y;
  } else if (mode == 2) {
    mark_kx = x;
    mark_ky = y;
  }
}

int ZK_CursorDepth() { return stack_count; }

// ---------------------------------------------------------------------------
// Primitives

void DrawSpan(int row, int x0, int x1, uint32_t colour) {
  uint32_t* top = Top();
  if (!top || row < 0 || row >= Scry || x1 < 0 || x0 >= Scrx) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, Scrx - 1);
  const int m = M();
  const bool protect = (Cfg.flags & PREFS_PREVIEW_PROTECT) && Image.extra && Image.extra->protection && BackGround;
  const uint32_t index_mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFu;
  const uint64_t entries = RLE_size ? 2ull * (RLE_size->capacity + 10) : 0;
  for (int k = 0; k < m; ++k) {
    uint32_t* line = top + static_cast<size_t>(row * m + k) * SCRX;
    for (int c = x0; c <= x1; ++c) {
      if (protect) {
        const uint32_t v = BackGround[static_cast<size_t>(row) * SCRX + c];
        const uint8_t* prot = Image.extra->protection;
        // The background holds colour indexes. A cell is skipped when its full index is protected,
        // or when the index without its extra bits is; the first test is bounded by the table's
        // size.
        if ((v < entries && prot[v]) || prot[v & index_mask]) continue;
      }
      std::fill_n(line + c * m, m, colour);
    }
  }
  // The height is m - 1 because the flagged rectangle includes its end, so the span does not flag
  // the block row below.
  Mark(x0 * m, row * m, (x1 - x0) * m + m, m - 1);
}

// Unlike the span functions this one works in canvas pixels, writes to the view's canvas itself
// and flags no block.
void DrawBlock(int x, int y, int w, int h, uint32_t colour) {
  if (!Canvas[0] || x + w < 1 || y + h < 1 || x >= SCRX || y >= SCRY) return;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(SCRX, x + w), y1 = std::min(SCRY, y + h);
  for (int r = y0; r < y1; ++r) std::fill(Canvas[0] + static_cast<size_t>(r) * SCRX + x0, Canvas[0] + static_cast<size_t>(r) * SCRX + x1, colour);
}

// Empties the band without drawing it and refreshes the clip that SetSpan tests against. A thin
// line is used on request (0x20) or when the real pen is not preferred.
void DrawStart(int flags) {
  Lmin = INT32_MAX;
  Lmax = INT32_MIN;
  ThinFlag = (flags & 0x20) || !(Cfg.flags & PREFS_REAL_PEN);
  SetOverlayClipRectangle(0, 0, 0, 0);
}

// Paints the band in OvlColor and leaves it empty. SetSpan calls it too, whenever a span does not
// fit, so the colour has to be set before the first span.
void DrawEnd() {
  if (Lmin <= Lmax)
    for (int r = Lmin; r <= Lmax; ++r) DrawSpan(r, Ls[r], Le[r], OvlColor);
  Lmin = INT32_MAX;
  Lmax = INT32_MIN;
}

// Adds a span to the band, so that the overlapping stamps of a wide line are painted together.
// With 5..8 in a row, 9..12 touches it and gives 5..12, while 11..12 leaves a gap: the band is
// painted and a new one starts with that span.
void SetSpan(int row, int x0, int x1) {
  if (row < 0 || row >= Scry || row >= view::kSpanRows || x0 >= Scrx) return;
  x0 = std::max(x0, 0);
  if (x1 < x0) return;
  x1 = std::min(x1, Scrx - 1);
  if (Lmin <= Lmax && row >= Lmin - 1 && row <= Lmax + 1) {
    if (row < Lmin) {
      Lmin = row;
    } else if (row > Lmax) {
      Lmax = row;
    } else if (x1 >= Ls[row] - 1 && x0 <= Le[row] + 1) {
      Ls[row] = std::min(Ls[row], x0);
      Le[row] = std::max(Le[row], x1);
      return;
    } else {
      DrawEnd();
      Lmin = Lmax = row;
    }
  } else {
    DrawEnd();
    Lmin = Lmax = row;
  }
  Ls[row] = x0;
  Le[row] = x1;
}

void DrawOverlayDash(int x, int y, int) {
  uint32_t* top = Top();
  if (!top || x < 0 || y < 0 || x >= Scrx || y >= Scry) return;
  // The colour flips on the ninth point after a reset, so the first dash has 8 points and the
  // following ones 9. Points off the canvas return earlier and do not count.
  if (OvlDashCount++ == 8) {
    DashColor ^= 0xFFFFFFu;
    OvlDashCount = 0;
  }
  const int m = M();
  Mark(x * m, y * m, kBlock, kBlock);
  for (int k = 0; k < m; ++k) std::fill_n(top + static_cast<size_t>(y * m + k) * SCRX + x * m, m, DashColor);
}

void DrawOverlayPoint3(int x, int y, int p) {
  if (ThinFlag) {
    SetSpan(y, x, x);
    return;
  }
  // Allocated at the first thick point and then reused, as the shape is computed again for every
  // point with its own size p.
  static PenShape* shape = nullptr;
  if (!shape) shape = static_cast<PenShape*>(std::calloc(1, sizeof(PenShape)));
  if (!shape) return;
  MakePenShape(Dw.settings.shape, p, Dw.settings.aspect, Dw.settings.angle, 0, shape);
  const int r = R(), h = std::min<int>(shape->height, DW_PEN_ROWS);
  // Only every r-th row of the pen is used, counted from its centre: cy = 4, h = 9 and r = 2 give
  // rows -2..2, taken from pen rows 0, 2, 4, 6 and 8.
  const int first = -shape->cy / r, last = (h - 1 - shape->cy) / r;
  for (int j = first; j <= last; ++j) {
    const int i = std::min((j - first) * r, h - 1);
    SetSpan(y + j, x + (shape->spans[i].x0 - shape->cx) / r, x + (shape->spans[i].x1 - shape->cx) / r);
  }
}

// Takes image coordinates, clips the segment in canvas pixels and walks it in cells. With flag 0x1
// the points go straight to the canvas in black and white; otherwise they go into the band and
// need DrawStart before and DrawEnd after.
void DrawOverlayLine3(int x0, int y0, int p0, int x1, int y1, int p1, int flags) {
  void (*point)(int, int, int) = (flags & 0x1) ? DrawOverlayDash : DrawOverlayPoint3;
  GetDisplayXY(&x0, &y0);
  GetDisplayXY(&x1, &y1);
  int a, b, c, d;
  if (segment_clip(x0, y0, x1, y1, &a, &b, &c, &d) < 0) return;
  const int m = M();
  x0 = a / m;
  y0 = b / m;
  x1 = c / m;
  y1 = d / m;
  const bool dash = !(flags & 0x1) && Dw.dash_mask && Dw.dash_period > 0;
  DW_WalkLine(x0, y0, p0, x1, y1, p1, [&](int64_t x, int64_t y, int p) {
    if (dash) {
      const bool on = Dw.dash_mask[Dw.dash_pos % Dw.dash_period] != 0;
      // A cell stands for R() image pixels, so the pattern advances by that much. The position
      // lives in Dw and carries on into the next segment, which keeps the dashes even around
      // corners.
      Dw.dash_pos = static_cast<uint16_t>(Dw.dash_pos + R());
      if (!on) return;
    }
    point(static_cast<int>(x), static_cast<int>(y), p);
  });
}

void SH_DrawPolygonDisplay(const VertexRec* v, int n, int flags) {
  if (!v || n < 2) return;
  // The black and white dashes start anew with each polygon; the position in the pen's own dash
  // pattern is left as it was.
  OvlDashCount = 0;
  DashColor = 0;
  DrawStart(flags);
  for (int i = 0; i + 1 < n; ++i) DrawOverlayLine3(v[i].x, v[i].y, v[i].size, v[i + 1].x, v[i + 1].y, v[i + 1].size, flags);
  if (flags & 0x10) DrawOverlayLine3(v[n - 1].x, v[n - 1].y, v[n - 1].size, v[0].x, v[0].y, v[0].size, flags);
  DrawEnd();
}

// Sends the line to the view's dashed_lines and not to an overlay level, so no block is flagged.
// Joined segments go out as one list, since a call per segment would restart the dashes at each
// vertex.
void DrawSelectionPolyLine(const VertexRec* v, int n, int dash) {
  if (!v || n < 2) return;
  const ShellViewOps* ops = ShellView_Get();
  if (!ops->dashed_lines) return;
  const int m = M(), r = R();
  // The centre of a vertex's screen cell, kept within reach of the clip's
  // integers for vertices far off the canvas.
  auto cell = [&](int32_t image, int32_t origin) {
    const int64_t c = (static_cast<int64_t>(image) - origin) * m / r + m / 2;
    return static_cast<int>(std::clamp<int64_t>(c, -(int64_t{1} << 28), int64_t{1} << 28));
  };
  dash = std::clamp(dash, 1, 127);
  std::vector<int16_t> list;
  list.reserve(static_cast<size_t>(4) * static_cast<size_t>(n));
  auto draw = [&] {
    if (list.size() >= 4) ops->dashed_lines(list.data(), static_cast<int>(list.size() / 2), dash);
    list.clear();
  };
  int px = cell(v[0].x, Gl.origin_x), py = cell(v[0].y, Gl.origin_y);
  for (int i = 1; i < n; ++i) {
    const int x = cell(v[i].x, Gl.origin_x), y = cell(v[i].y, Gl.origin_y);
    int a, b, c, d;
    const int clip = segment_clip(px, py, x, y, &a, &b, &c, &d);
    // The next segment starts at the true vertex, not at the clipped end, or its slope would
    // change.
    px = x;
    py = y;
    if (clip < 0) {
      draw();
      continue;
    }
    // The segment's start is the last point of the list when the two join.
    const size_t k = list.size();
    if (k < 2 || list[k - 2] != a || list[k - 1] != b) {
      draw();
      list.push_back(static_cast<int16_t>(a));
      list.push_back(static_cast<int16_t>(b));
    }
    list.push_back(static_cast<int16_t>(c));
    list.push_back(static_cast<int16_t>(d));
    // When the segment's end was cut off, the line has left the canvas and the list ends here.
    if (clip & 2) draw();
  }
  draw();
}

void DrawAxes(int x, int y, int mode) {
  uint32_t* top = Top();
  const int m = M();
  if (!top || !(mode & 0x180) || !OnCanvas() || x < 0 || y < 0 || x * m + m > SCRX || y * m + m > SCRY) return;
  uint32_t colour = 0;
  if (mode & 0x100) {
    uint32_t* line = top + static_cast<size_t>(y * m) * SCRX;
    for (int i = 0; i < SCRX; ++i) {
      line[i] = colour;
      // The dashes are 8 canvas pixels long at any magnification. The flip comes after the write,
      // so pixel 0 stands alone and the next dash covers 1..8.
      if (i % 8 == 0) colour ^= 0xFFFFFF;
    }
    for (int k = 1; k < m; ++k) std::memcpy(line + static_cast<size_t>(k) * SCRX, line, sizeof(uint32_t) * SCRX);
    Mark(0, y * m, SCRX, m);
  }
  if (mode & 0x80) {
    for (int k = 0; k < SCRY; ++k) {
      if (k % 8 == 0) colour ^= 0xFFFFFF;
      std::fill_n(top + static_cast<size_t>(k) * SCRX + x * m, m, colour);
    }
    Mark(x * m, 0, m, SCRY);
  }
}

// Position is in cells, but the glyphs are always 8 x 16 canvas pixels. The room is tested as if
// each pixel were a cell, so at higher magnification text disappears earlier than it must. Text
// that does not fit is left out whole, and a character without a glyph leaves a gap.
void DrawCursorText(int x, int y, const char* s) {
  uint32_t* top = Top();
  const int len = s ? static_cast<int>(std::strlen(s)) : 0;
  if (!top || len == 0 || x < 0 || y < 0 || x + 8 * len >= Scrx || y + 16 >= Scry) return;
  const int m = M();
  for (int i = 0; i < len; ++i) {
    const Glyph* g = GlyphOf(s[i]);
    if (!g) continue;
    for (int row = 0; row < 16; ++row) {
      const char* bits = g->rows[row];
      for (int col = 0; col < 8 && bits[col]; ++col)
        if (bits[col] == '#') top[static_cast<size_t>(y * m + row) * SCRX + x * m + 8 * i + col] = CursorColor;
    }
  }
  Mark(x * m, y * m, 8 * len, 16);
}

void DrawCursor(int x, int y, int count, const char* s) {
  if (!OnCanvas()) return;
  SetOverlayClipRectangle(0, 0, 0, 0);
  for (int i = 0; i < count && i < span_count; ++i) {
    const CursorSpan& c = spans[i];
    DrawSpan(y + c.row, x + c.col, x + c.col + c.width - 1, CursorColor);
  }
  // The label stands 80 cells right of and 16 above the frame's corner, so it is missing when the
  // frame is within 16 cells of the top.
  DrawCursorText(x + 80, y - 16, s);
}

// Puts the state back to its start values. Canvas levels and Gl.overlay_level are not touched.
void OVL_Reset() {
  std::free(Blk_write_map);
  std::free(Blk_clear_map);
  Blk_write_map = Blk_clear_map = nullptr;
  Blk_map_size = 0;
  Scrx = Scry = 0;
  Lmin = INT32_MAX;
  Lmax = INT32_MIN;
  ThinFlag = 1;
  OvlColor = 0x0000FF;
  OvlDashCount = 0;
  DashColor = 0;
  ActCurs = 0;
  CursorColor = 0x40404040u;
  stack_count = software = span_count = 0;
  text[0] = 0;
  origin_x = origin_y = 0;
  mark_mode = mark_px = mark_py = mark_kx = mark_ky = 0;
}
