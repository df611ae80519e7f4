// The pen engine: dabs along a path at the pen spacing (DrawPen), the flat
// and shaded pen procedures, the per-pixel core that applies the installed
// write function with accumulated coverage, the stroke accumulation buffer
// (every touched pixel keeps its pre-stroke value and coverage, and the undo
// step gets each touched sub-line once), the dirty-span accumulator of the
// flat pen, and DwSetup through which every write mode installs itself.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "design/drawing/drawing.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/drawing/spanwrite.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"
#include "screens/efx.h"
#include "zef/sublines.h"

// Pen tool state.
int Pen_Progressive = 0;
int Pen_mode = DW_PEN_PLAIN;
int Pen_Orx = -1, Pen_Ory = -1;
int Pen_Srcx = -1, Pen_Srcy = -1;

// Dirty-span accumulator.
int32_t C_Min = 0x7fffffff, C_Max = INT32_MIN;
int32_t* C_Start = nullptr;
int32_t* C_End = nullptr;
int32_t C_ClipX = 0, C_ClipY = 0;
int C_Open = 0;

// Class and mask mode of the stored pre-stroke values.
int ACB_rle = 0, ACB_mask = 0;
int ACB_undo_failed = 0;

namespace {

int wdx_flags = 0;

// Smoothing of the stroke (smoothed pen option): the quadratic B-spline
// weights and the three control points.
struct Control {
  int x, y, size;
};
double b1[9], b2[9], b3[9];
Control ctl[3];

bool IsPen() { return ActFunc == DW_FUNC_PEN; }

bool AtColorLimit() { return Image.ncolors >= MAXCOLORSCRITICAL; }

void RebuildPen(int size) {
  const DrawSettings& s = Dw.settings;
  MakePenShape(s.shape, size, s.aspect, s.angle, s.softness, &Dw.pen);
}

int64_t Dist2(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// A sub-line's cells. They take the pixels' values in chunks of 64, when
// the pen first reaches a chunk (a stroke crossing many rows touches a few
// pixels of each); the chunks the pen never reached are filled at the end of
// the stroke, from pixels that the stroke left as they were.
constexpr int kChunk = 64;
struct AcbBlock {
  AcbCell cells[ZEF_SUBLINE_WIDTH];
  uint16_t ready;  // bit i: chunk i holds pre-stroke values
  // The sub-line's stored bytes from before the stroke, taken when the pen
  // first reached it with an undo step open (packed_len -1: none): the undo
  // record is written from them instead of from the cells.
  int32_t packed_len;
  uint8_t format;
  uint8_t packed[imagestore::kRaw24Buffer];
};

// Rows that hold accumulation arrays in this stroke.
int acb_row_min = INT_MAX, acb_row_max = -1;
static_assert(ZEF_SUBLINE_WIDTH / kChunk <= 16);
AcbBlock* BlockOf(AcbCell* cells) { return reinterpret_cast<AcbBlock*>(cells); }

// Blocks kept for the next stroke instead of freed.
std::vector<AcbBlock*> acb_pool;

AcbCell* NewCells() {
  AcbBlock* b = nullptr;
  if (!acb_pool.empty()) {
    b = acb_pool.back();
    acb_pool.pop_back();
    // The next block's header and the start of its packed bytes are
    // written when it is taken: asked for now.
    if (!acb_pool.empty()) {
      const auto* next = reinterpret_cast<const char*>(&acb_pool.back()->ready);
      for (int o = 0; o < 256; o += 64) __builtin_prefetch(next + o, 1);
    }
  } else {
    b = static_cast<AcbBlock*>(std::malloc(sizeof(AcbBlock)));
  }
  if (!b) return nullptr;
  b->ready = 0;
  b->packed_len = -1;
  return b->cells;
}

void DropCells(AcbCell* c) {
  if (c) acb_pool.push_back(BlockOf(c));
}

void FreePool() {
  for (AcbBlock* b : acb_pool) std::free(b);
  std::vector<AcbBlock*>().swap(acb_pool);
}

// Makes the chunks of offsets o0..o1 ready from the values of the sub-line
// (w pixels); mask_from / mask_to move the mask bit from the values' class
// to the stored one (both 0: as they are).
void ReadyCells(AcbCell* cells, int o0, int o1, const uint32_t* vals, int w, uint32_t mask_from = 0,
                uint32_t mask_to = 0) {
  AcbBlock* b = BlockOf(cells);
  for (int chunk = o0 / kChunk; chunk <= o1 / kChunk; ++chunk) {
    const uint16_t bit = static_cast<uint16_t>(1u << chunk);
    if (b->ready & bit) continue;
    const int end = std::min(w, (chunk + 1) * kChunk);
    if (mask_from != mask_to) {
      for (int k = chunk * kChunk; k < end; ++k) {
        const uint32_t v = vals[k];
        cells[k] = AcbCell{(v & (mask_from - 1)) | ((v & mask_from) ? mask_to : 0), 0, 0};
      }
    } else {
      // Each cell written whole as one 64-bit word (value, then zero
      // coverage and reserved field), two or four a vector store.
      static_assert(offsetof(AcbCell, value) == 0 && sizeof(AcbCell) == sizeof(uint64_t));
      static_assert(std::endian::native == std::endian::little);
      int k = chunk * kChunk;
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128();
      for (; k + 4 <= end; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vals + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k), _mm_unpacklo_epi32(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k + 2), _mm_unpackhi_epi32(v, zero));
      }
#endif
      for (; k < end; ++k) {
        const uint64_t word = vals[k];
        std::memcpy(&cells[k], &word, sizeof word);
      }
    }
    b->ready |= bit;
  }
}

// Accumulation arrays of the stroke.
AcbCell** AcbRows() { return static_cast<AcbCell**>(Image.pen_acc[1]); }
AcbCell** AcbRowTable(int y) {
  auto** table = static_cast<AcbCell***>(Image.pen_acc[0]);
  return table ? table[y] : nullptr;
}

}  // namespace

int GetPenMode() { return Pen_Progressive; }
int GetACBdivisor() { return DW_COVERAGE_DIVISOR; }

// ---------------------------------------------------------------------------
// Installing a write mode

void DwSetup(PenProc pen, int line_kind, DrawWriteFunc write, DrawHookFunc close, DrawHookFunc end) {
  if (line_kind == DW_LINE_SETLINE) Draw.line = SetLine;
  else if (line_kind == DW_LINE_FILTER) Draw.line = CNV_SetLine;
  PenDraw = pen;
  Draw.write = write;
  Draw.close = close;
  Draw.end = end;
  const DrawSettings& s = Dw.settings;
  if (s.opacity < 255) Dw.flat = 0;
  bool spray;
  if (s.spray == DW_SPRAY_OFF) {
    const bool palette = Image.image_type == IMG_TYPE_INDEXED || Image.image_type == IMG_TYPE_BILEVEL;
    spray = (palette && s.func == DW_MODE_SHADE) || s.pressure_target == DW_PRESSURE_SPRAY;
  } else {
    spray = true;
  }
  SprayBuffer(spray ? std::max(Image.width, 0) : 0);
}

// ---------------------------------------------------------------------------
// Dash mask

namespace {
uint16_t dash_built_from[DW_DASH_LENGTHS];  // the lengths the mask was built from
}  // namespace

void DW_BuildDashMask() {
  std::memcpy(dash_built_from, Dw.settings.dash, sizeof dash_built_from);
  std::free(Dw.dash_mask);
  Dw.dash_mask = nullptr;
  Dw.dash_period = 0;
  Dw.dash_pos = 0;
  std::vector<uint8_t> mask;
  for (int i = 0; i < DW_DASH_LENGTHS && Dw.settings.dash[i] != 0; ++i) {
    const int n = std::min<int>(Dw.settings.dash[i], DW_DASH_MAX_LENGTH);
    if (mask.size() + static_cast<size_t>(n) > DW_DASH_MAX_PERIOD) break;
    mask.insert(mask.end(), static_cast<size_t>(n), i % 2 == 0 ? 1 : 0);
  }
  if (mask.empty()) mask = {1, 1};
  Dw.dash_mask = static_cast<uint8_t*>(std::malloc(mask.size()));
  if (!Dw.dash_mask) return;
  std::memcpy(Dw.dash_mask, mask.data(), mask.size());
  Dw.dash_period = static_cast<uint16_t>(mask.size());
}

// ---------------------------------------------------------------------------
// Placing dabs

void DrawPen(int* x0, int* y0, int* size0, int x, int y, int size, int last) {
  if (!PenDraw) return;
  DrawSettings& s = Dw.settings;
  const bool pen = IsPen();
  if (!x0) {
    if (Pen_mode == DW_PEN_SMOOTH) {
      for (int i = 0; i <= 8; ++i) {
        const double t = i / 8.0;
        b1[i] = (1 - t) * (1 - t) / 2 + 0.00001;
        b2[i] = (1 - t) * t + 0.5;
        b3[i] = t * t / 2 + 0.00001;
      }
      ctl[0] = ctl[1] = ctl[2] = Control{x, y, size};
    }
    if (s.pressure_target == DW_PRESSURE_SIZE) {
      s.size = static_cast<uint16_t>(std::clamp(size, 1, DW_PEN_MAX_SIZE));
      RebuildPen(s.size);
    }
    PenDraw(x, y);
    return;
  }
  Control targets[8];
  int ntargets = 0;
  if (Pen_mode == DW_PEN_SMOOTH) {
    if (Dist2(ctl[2].x, ctl[2].y, x, y) <= 128) return;
    ctl[0] = ctl[1];
    ctl[1] = ctl[2];
    ctl[2] = Control{x, y, size};
    for (int i = 1; i <= 8; ++i) {
      targets[ntargets++] = Control{
          static_cast<int>(b1[i] * ctl[0].x + b2[i] * ctl[1].x + b3[i] * ctl[2].x),
          static_cast<int>(b1[i] * ctl[0].y + b2[i] * ctl[1].y + b3[i] * ctl[2].y),
          static_cast<int>(b1[i] * ctl[0].size + b2[i] * ctl[1].size + b3[i] * ctl[2].size)};
    }
  } else {
    targets[ntargets++] = Control{x, y, size};
  }
  const bool variable = s.pressure_target == DW_PRESSURE_SIZE || !pen;
  // The mask always follows the lengths (a recalled memory brings new ones).
  if (!pen && s.dash_on &&
      (!Dw.dash_mask || Dw.dash_period == 0 || std::memcmp(dash_built_from, s.dash, sizeof s.dash) != 0))
    DW_BuildDashMask();
  int prev_size = size0 ? *size0 : s.size;
  for (int t = 0; t < ntargets; ++t) {
    const Control& tg = targets[t];
    PenWalk walk(*x0, *y0, tg.x, tg.y);
    const int64_t n = walk.n;
    if (n == 0) continue;
    const int64_t &px = walk.x, &py = walk.y;
    if (variable) {
      const int s0 = prev_size > 0 ? prev_size : 1;
      const int ts = tg.size > 0 ? tg.size : 1;
      const double ds = std::clamp(double(ts - s0) / n, -1.0, 1.0);
      if (!pen) RebuildPen(s0);
      for (int64_t j = 1; j <= n; ++j) {
        if (!walk.Step()) continue;
        const int cur = std::clamp(static_cast<int>(s0 + ds * double(j - 1)), 1, DW_PEN_MAX_SIZE);
        if (cur != s.size) {
          s.size = static_cast<uint16_t>(cur);
          prev_size = cur;
          if (size0) *size0 = cur;
          RebuildPen(cur);
        }
        if (!pen) {
          if (s.dash_on && Dw.dash_mask && Dw.dash_period) {
            const bool on = Dw.dash_mask[Dw.dash_pos % Dw.dash_period] != 0;
            Dw.dash_pos = static_cast<uint16_t>((Dw.dash_pos + 1) % Dw.dash_period);
            if (!on) continue;
          }
          if (Dist2(px, py, *x0, *y0) < s.size / 5) continue;
        }
        PenDraw(static_cast<int>(px), static_cast<int>(py));
        *x0 = static_cast<int>(px);
        *y0 = static_cast<int>(py);
        if (AtColorLimit()) break;
      }
    } else {
      const int64_t step2 = Dw.pen.step2;
      for (int64_t j = 1; j <= n; ++j) {
        if (!walk.Step()) continue;
        if (Dist2(px, py, *x0, *y0) > step2) {
          PenDraw(static_cast<int>(px), static_cast<int>(py));
          *x0 = static_cast<int>(px);
          *y0 = static_cast<int>(py);
          if (AtColorLimit()) return;
        }
      }
      if (Dist2(tg.x, tg.y, *x0, *y0) > step2) {
        *x0 = tg.x;
        *y0 = tg.y;
        if (last) PenDraw(tg.x, tg.y);
      }
      if (AtColorLimit()) return;
    }
  }
  if (variable && PenDraw == P_flat) wdx_flush();
}

// ---------------------------------------------------------------------------
// Pen procedures

void P_flat(int x, int y) {
  const PenShape& pen = Dw.pen;
  const int left = x - pen.cx, top = y - pen.cy;
  for (int i = 0; i < pen.height && i < DW_PEN_ROWS; ++i) {
    const PenSpan sp = pen.spans[i];
    if (sp.x1 < sp.x0) continue;
    wdx_setline(top + i, left + sp.x0, left + sp.x1);
  }
}

void P_shade(int x, int y) {
  PenShape& pen = Dw.pen;
  if (!pen.shade) {
    const DrawSettings& s = Dw.settings;
    MakePenShade(s.shape, s.size, s.aspect, s.angle, s.softness, &pen);
    pen.last_softness = s.softness;
    if (!pen.shade) return;
  }
  const int left = x - pen.cx, top = y - pen.cy;
  for (int i = 0; i < pen.height && i < DW_PEN_ROWS; ++i) {
    const PenSpan sp = pen.spans[i];
    if (sp.x1 < sp.x0 || sp.x0 < 0) continue;
    PEN_SetLine(top + i, left + sp.x0, left + sp.x1, pen.shade + static_cast<size_t>(i) * pen.width + sp.x0);
  }
}

// ---------------------------------------------------------------------------
// Dirty-span accumulator

namespace {

// Rows the span tables hold. Between strokes every entry is -1 (a flush
// empties the rows of its band), so a table of enough rows is used again
// without being filled.
size_t c_rows = 0;

}  // namespace

void wdx_open(int flags) {
  wdx_flags = flags;
  if (C_Open && C_Start && C_Min <= C_Max)
    for (int r = std::max(C_Min, 0); r <= C_Max && r < C_ClipY; ++r) C_Start[r] = C_End[r] = -1;
  C_ClipX = Gl.extent_width;
  C_ClipY = Gl.extent_height;
  C_Min = 0x7fffffff;
  C_Max = INT32_MIN;
  const size_t n = static_cast<size_t>(std::max(C_ClipY, 1));
  if (!C_Start || !C_End || c_rows < n) {
    std::free(C_Start);
    std::free(C_End);
    c_rows = 0;
    C_Start = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    C_End = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    if (!C_Start || !C_End) {
      std::free(C_Start);
      std::free(C_End);
      C_Start = C_End = nullptr;
      C_Open = 0;
      return;
    }
    std::fill_n(C_Start, n, -1);
    std::fill_n(C_End, n, -1);
    c_rows = n;
  }
  C_Open = 1;
}

namespace {

void BandStart(int row, int x1, int x2) {
  C_Min = C_Max = row;
  C_Start[row] = x1;
  C_End[row] = x2;
}

}  // namespace

void wdx_flush() {
  if (C_Open && C_Min <= C_Max && Draw.line) {
    for (int r = C_Min; r <= C_Max; ++r)
      if (C_Start[r] >= 0 && C_End[r] >= C_Start[r]) Draw.line(r, C_Start[r], C_End[r]);
  }
  if (C_Open)
    for (int r = std::max(C_Min, 0); r <= C_Max && r < C_ClipY; ++r) C_Start[r] = C_End[r] = -1;
  C_Min = 0x7fffffff;
  C_Max = INT32_MIN;
}

void wdx_setline(int row, int x1, int x2) {
  if (!C_Open) {
    // Without an open accumulator the span goes straight to the line writer.
    if (Draw.line && x2 >= x1) Draw.line(row, x1, x2);
    return;
  }
  if (row < 0 || row >= C_ClipY || x1 >= C_ClipX) return;
  x1 = std::max(x1, 0);
  if (x2 < x1) return;
  x2 = std::min(x2, C_ClipX - 1);
  if (C_Min <= C_Max && row >= C_Min && row <= C_Max) {
    if (x2 >= C_Start[row] - 1 && x1 <= C_End[row] + 1) {
      C_Start[row] = std::min(C_Start[row], x1);
      C_End[row] = std::max(C_End[row], x2);
    } else {
      wdx_flush();
      BandStart(row, x1, x2);
    }
  } else if (C_Min <= C_Max && (row == C_Min - 1 || row == C_Max + 1)) {
    C_Min = std::min(C_Min, row);
    C_Max = std::max(C_Max, row);
    C_Start[row] = x1;
    C_End[row] = x2;
  } else {
    wdx_flush();
    BandStart(row, x1, x2);
  }
}

bool WDX_WidenFast = true;

namespace {

// The common step of a stroke: every row of the stamp lies in the band or
// just above or below it, inside the clip, and a row in the band touches or
// overlaps the band's span of its row; the stamp then only widens those
// spans and adds its first or last row at the band's edge, as row by row it
// would. The rows are checked together first (no branch per row), then
// written. False (nothing changed) otherwise. top and left are within 2^30
// of the origin.
bool StampWidensBand(int64_t top, int64_t left, const PenSpan* spans, int count) {
  const int64_t bottom = top + count - 1;
  if (C_Min > C_Max || count < 1 || top < C_Min - 1 || bottom > C_Max + 1 || top < 0 || bottom >= C_ClipY)
    return false;
  const int l = static_cast<int>(left), clip_x = C_ClipX;
  // A row outside the band is added whole: it must not be empty or clipped.
  const auto whole = [&](int r) {
    const int a = l + spans[r].x0, b = l + spans[r].x1;
    return spans[r].x0 <= spans[r].x1 && a >= 0 && b < clip_x;
  };
  const bool above = top < C_Min, below = bottom > C_Max;
  if ((above && !whole(0)) || (below && (count < 2 || !whole(count - 1)))) return false;
  const int first = above ? 1 : 0, last = below ? count - 2 : count - 1;
  int32_t* const start = C_Start + top;
  int32_t* const end = C_End + top;
  bool ok = true;
  for (int r = first; r <= last; ++r) {
    const int a = l + spans[r].x0, b = l + spans[r].x1;
    const bool empty = spans[r].x1 < spans[r].x0;
    ok &= empty | ((a >= 0) & (b < clip_x) & (b >= start[r] - 1) & (a <= end[r] + 1));
  }
  if (!ok) return false;
  for (int r = first; r <= last; ++r) {
    if (spans[r].x1 < spans[r].x0) continue;
    start[r] = std::min(start[r], l + spans[r].x0);
    end[r] = std::max(end[r], l + spans[r].x1);
  }
  if (above) {
    start[0] = l + spans[0].x0;
    end[0] = l + spans[0].x1;
    C_Min = static_cast<int32_t>(top);
  }
  if (below) {
    start[count - 1] = l + spans[count - 1].x0;
    end[count - 1] = l + spans[count - 1].x1;
    C_Max = static_cast<int32_t>(bottom);
  }
  return true;
}

}  // namespace

void wdx_setstamp(int64_t top, int64_t left, const PenSpan* spans, int count) {
  // Far off every image the rows go one by one, with the general clamping.
  constexpr int64_t kNear = int64_t{1} << 30;
  if (!C_Open || top < -kNear || top > kNear || left < -kNear || left > kNear) {
    for (int r = 0; r < count; ++r) {
      const PenSpan sp = spans[r];
      if (sp.x1 < sp.x0) continue;
      const int64_t row = top + r, a = left + sp.x0, b = left + sp.x1;
      if (row < INT32_MIN || row > INT32_MAX || b < INT32_MIN || a > INT32_MAX) continue;
      wdx_setline(static_cast<int>(row), static_cast<int>(std::max<int64_t>(a, INT32_MIN)),
                  static_cast<int>(std::min<int64_t>(b, INT32_MAX)));
    }
    return;
  }
  if (WDX_WidenFast && StampWidensBand(top, left, spans, count)) return;
  // The rows as wdx_setline takes them, the band's edges held in locals: a
  // stamp moved by one pixel only widens rows of the band or adds one at
  // its edge.
  const int clip_x = C_ClipX, clip_y = C_ClipY;
  int lo = C_Min, hi = C_Max;
  int32_t* const start = C_Start;
  int32_t* const end = C_End;
  for (int r = 0; r < count; ++r) {
    const PenSpan sp = spans[r];
    if (sp.x1 < sp.x0) continue;
    const int row = static_cast<int>(top + r);
    int x1 = static_cast<int>(left + sp.x0), x2 = static_cast<int>(left + sp.x1);
    if (row < 0 || row >= clip_y || x1 >= clip_x) continue;
    x1 = std::max(x1, 0);
    if (x2 < x1) continue;
    x2 = std::min(x2, clip_x - 1);
    if (lo <= hi && row >= lo && row <= hi) {
      if (x2 >= start[row] - 1 && x1 <= end[row] + 1) {
        start[row] = std::min(start[row], x1);
        end[row] = std::max(end[row], x2);
        continue;
      }
    } else if (lo <= hi && (row == lo - 1 || row == hi + 1)) {
      lo = std::min(lo, row);
      hi = std::max(hi, row);
      start[row] = x1;
      end[row] = x2;
      continue;
    }
    C_Min = lo;
    C_Max = hi;
    wdx_flush();
    BandStart(row, x1, x2);
    lo = C_Min;
    hi = C_Max;
  }
  C_Min = lo;
  C_Max = hi;
}

void wdx_close() {
  if (!C_Open) return;
  wdx_flush();  // every row of the tables is -1 again: they stay for the next stroke
  C_Open = 0;
}

void wdx_update() {
  if (!C_Open) return;
  wdx_close();
  wdx_open(wdx_flags);
}

// ---------------------------------------------------------------------------
// Accumulation buffer

void ACB_alloc() {
  ACB_free();
  acb_row_min = INT_MAX;
  acb_row_max = -1;
  ACB_rle = Image.rle_bits;
  ACB_mask = Image.mask_mode;
  ACB_undo_failed = 0;
  if (Image.height <= 0 || Image.sublines == 0) return;
  const size_t h = static_cast<size_t>(Image.height), n = h * Image.sublines;
  auto** table = static_cast<AcbCell***>(calloc_m(h, sizeof(AcbCell**)));
  auto** block = static_cast<AcbCell**>(calloc_m(n, sizeof(AcbCell*)));
  for (size_t r = 0; r < h; ++r) table[r] = block + r * Image.sublines;
  Image.pen_acc[0] = table;
  Image.pen_acc[1] = block;
}

void ACB_release() {
  AcbCell** block = AcbRows();
  if (block) {
    const RleSizeClass* own = RLE_size;
    const RleSizeClass* stored = RLE_row(ACB_rle, ACB_mask != 0 ? 1 : 0);
    // Without an open sub-line step there is nothing to record.
    const bool recording = L_Undo[UndoCount].kind == U_LINES;
    if (recording) U_BatchBegin();
    const int r0 = std::max(acb_row_min, 0), r1 = std::min(acb_row_max, Image.height - 1);
    for (int r = r0; r <= r1; ++r) {
      for (int s = 0; s < Image.sublines; ++s) {
        AcbCell*& cells = block[static_cast<size_t>(r) * Image.sublines + static_cast<size_t>(s)];
        if (!cells) continue;
        const int w = ZEF_SubLineWidth(Image.width, s);
        const AcbBlock* b = BlockOf(cells);
        if (recording && b->packed_len >= 0) {
          if (!U_StorePacked(r, s, b->packed, b->packed_len, b->format)) ACB_undo_failed = 1;
          DropCells(cells);
          cells = nullptr;
          continue;
        }
        if (recording && BlockOf(cells)->ready != static_cast<uint16_t>((1u << ((w + kChunk - 1) / kChunk)) - 1)) {
          const uint32_t* vals = EXP_load(r, s);
          const bool moved = Image.mask_mode && ACB_rle != Image.rle_bits && ACB_rle >= 1;
          ReadyCells(cells, 0, w - 1, vals, w, moved ? own->mask_bit : 0, moved ? 1u << (ACB_rle - 1) : 0);
        }
        if (recording) {
          if (stored) RLE_size = stored;
          if (!U_StoreACB(r, s, cells)) ACB_undo_failed = 1;
          RLE_size = own;
        }
        DropCells(cells);
        cells = nullptr;
      }
    }
    if (recording && !U_BatchEnd()) ACB_undo_failed = 1;
  }
  acb_row_min = INT_MAX;
  acb_row_max = -1;
  ACB_rle = Image.rle_bits;
  ACB_mask = Image.mask_mode;
}

void ACB_convert() {
  AcbCell** block = AcbRows();
  const int b = Image.rle_bits;
  if (block && ACB_rle != b && ACB_rle >= 1 && b >= 1) {
    const uint32_t m0 = 1u << (ACB_rle - 1), m1 = 1u << (b - 1);
    for (int r = 0; r < Image.height; ++r) {
      for (int s = 0; s < Image.sublines; ++s) {
        AcbCell* cells = block[static_cast<size_t>(r) * Image.sublines + static_cast<size_t>(s)];
        if (!cells) continue;
        const int w = ZEF_SubLineWidth(Image.width, s);
        const uint16_t ready = BlockOf(cells)->ready;
        for (int k = 0; k < w; ++k) {
          if (!(ready & (1u << (k / kChunk)))) continue;
          const uint32_t v = cells[k].value;
          cells[k].value = (v & (m0 - 1)) | ((v & m0) ? m1 : 0);
        }
      }
    }
  }
  ACB_rle = b;
  ACB_mask = Image.mask_mode;
}

void ACB_free() {
  AcbCell** block = AcbRows();
  if (block) {
    const size_t n = static_cast<size_t>(std::max(Image.height, 0)) * Image.sublines;
    for (size_t i = 0; i < n; ++i) DropCells(block[i]);
  }
  FreePool();
  free_m(Image.pen_acc[0]);
  free_m(Image.pen_acc[1]);
  Image.pen_acc[0] = Image.pen_acc[1] = nullptr;
}

// ---------------------------------------------------------------------------
// The per-pixel core

namespace {

struct CoreState {
  uint8_t* spray = nullptr;
  int spray_threshold = 0;
  int pattern_threshold = 0;
};

uint32_t CloneSource(int sx, int sy) {
  if (Image.repeat_view) GetRepeatXY(&sx, &sy);
  if (sx < 0 || sy < 0 || sx >= Image.width || sy >= Image.height) return 0;
  uint32_t* vals = EXP_load(sy, sx >> ZEF_SUBLINE_SHIFT);
  return vals[sx & (ZEF_SUBLINE_WIDTH - 1)];
}

// The fixed values of the drawing colour's own loop.
struct PlainArgs {
  uint32_t painted;    // the colour inside the class's values
  uint32_t keep_bits;  // the old value's mask bit, inside the class's values
  uint32_t imask;      // index bits (protection look-up)
  uint32_t entries;    // protection table entries
  const uint8_t* table;
  const float* curve;
};

// The loop of PlainPixels for one combination of protection table, linear
// response and dithering, so that none of them is tested per pixel and the
// generator's positions stay in registers (EFX_random would reload them
// after each store into its table); they are written back after the loop.
template <bool kTable, bool kLinear, bool kDither>
void PlainLoop(uint32_t* vals, AcbCell* cells, int n, const uint16_t* coverage, const PlainArgs& args) {
  // Copied, as the stores into the values might otherwise be taken to change them.
  const PlainArgs p = args;
  uint32_t* const table_r = EFX_rng.r;
  int front = EFX_rng.front, rear = EFX_rng.rear;
  uint32_t last_pre = 0;
  bool last_protected = false, known = false;
  for (int i = 0; i < n; ++i) {
    const int c = coverage[i];
    if (c <= 0) continue;
    AcbCell& cell = cells[i];
    const int a = cell.coverage;
    if (a >= DW_COVERAGE_FULL) continue;
    const uint32_t pre = cell.value;
    if constexpr (kTable) {
      if (!known || pre != last_pre) {
        const uint32_t index = pre & p.imask;
        last_protected = (pre < p.entries && p.table[pre] == 1) || (index < p.entries && p.table[index] == 1);
        last_pre = pre;
        known = true;
      }
      if (last_protected) continue;
    }
    int nc;
    if constexpr (kLinear)
      nc = c + a;
    else
      nc = static_cast<int>(static_cast<float>(c) * p.curve[a] + static_cast<float>(a));
    nc = std::min(nc, DW_COVERAGE_FULL);
    cell.coverage = static_cast<uint16_t>(nc);
    const uint32_t painted = p.painted | (pre & p.keep_bits);
    if constexpr (kDither) {
      const uint32_t v = table_r[front] += table_r[rear];
      front = front == 30 ? 0 : front + 1;
      rear = rear == 30 ? 0 : rear + 1;
      const bool keep = (static_cast<int32_t>(v >> 1) & 8191) > nc;
      vals[i] = keep ? pre : painted;
    } else {
      vals[i] = painted;
    }
  }
  EFX_rng.front = front;
  EFX_rng.rear = rear;
}

// The per-pixel steps for the drawing colour without spray, pattern, clone
// or jitter: n pixels from offset o0 of the sub-line (values vals, stroke
// cells cells), coverage[i] belonging to offset o0 + i. The same decisions in
// the same order as the general loop, the same random numbers drawn.
void PlainPixels(uint32_t* vals, AcbCell* cells, int o0, int n, const uint16_t* coverage, bool dither) {
  const RleSizeClass* cls = RLE_size;
  PlainArgs p;
  p.painted = Dw.color & cls->value_mask;
  p.keep_bits = cls->mask_bit & cls->value_mask;
  p.imask = cls->index_mask;
  p.entries = 2 * (cls->mask_bit + imagestore::kColorSpare);
  p.table = Image.extra ? Image.extra->protection : nullptr;
  p.curve = Dw.pen.curve;
  // The response curve is either 1.0 throughout or falls to 0 at full
  // coverage: at 1.0 the coverage simply adds up (exactly as in single
  // precision, both terms being below 2^13).
  const bool linear = p.curve[0] == 1.0f && p.curve[DW_PEN_CURVE - 1] == 1.0f;
  vals += o0;
  cells += o0;
  const int pick = (p.table ? 4 : 0) | (linear ? 2 : 0) | (dither ? 1 : 0);
  switch (pick) {
    case 0: PlainLoop<false, false, false>(vals, cells, n, coverage, p); break;
    case 1: PlainLoop<false, false, true>(vals, cells, n, coverage, p); break;
    case 2: PlainLoop<false, true, false>(vals, cells, n, coverage, p); break;
    case 3: PlainLoop<false, true, true>(vals, cells, n, coverage, p); break;
    case 4: PlainLoop<true, false, false>(vals, cells, n, coverage, p); break;
    case 5: PlainLoop<true, false, true>(vals, cells, n, coverage, p); break;
    case 6: PlainLoop<true, true, false>(vals, cells, n, coverage, p); break;
    default: PlainLoop<true, true, true>(vals, cells, n, coverage, p); break;
  }
}

// Applies the write function to columns x1..x2 of row (all inside the
// image); coverage[i] belongs to column x1 + i; (ux, uy) is the unfolded
// position of x1 for the screen pattern.
void CorePixels(int row, int x1, int x2, const uint16_t* coverage, int ux, CoreState& st) {
  // The settings are read once: the write function may touch any global,
  // so values read inside the loop would be read again at every pixel.
  const DrawSettings s = Dw.settings;
  const bool masks = s.func == DW_MODE_MASK;
  const bool panto = s.func == DW_MODE_PANTO;
  const bool textured = s.func == DW_MODE_TEXTURE;
  const bool sprayed = s.spray < DW_SPRAY_OFF;
  const bool screened = s.pattern < DW_PATTERN_OFF || textured;
  const bool dither = Image.image_type == IMG_TYPE_INDEXED && s.softness != 0;
  const bool jitter = Pen_mode == DW_PEN_ONE_DAB && s.softness > 128;
  const DrawWriteFunc write = Draw.write;
  const float* curve = Dw.pen.curve;
  const int dot = std::max<int>(s.spray_size, 1);
  const int64_t ox = int64_t{Pen_Orx} - Pen_Srcx, oy = int64_t{Pen_Ory} - Pen_Srcy;
  // The drawing colour painted without effects: the value never depends on
  // the old one and no colour is added, so the loop needs no write call.
  const bool plain = write == W_normal_c && !masks && !panto && !sprayed && !screened && !jitter;
  AcbCell** acb = AcbRowTable(row);
  const bool recording = L_Undo[UndoCount].kind == U_LINES;
  for (int x = x1; x <= x2;) {
    const int sub = x >> ZEF_SUBLINE_SHIFT;
    const int w = ZEF_SubLineWidth(Image.width, sub);
    const int o0 = x & (ZEF_SUBLINE_WIDTH - 1);
    const int end = std::min(x2, (sub << ZEF_SUBLINE_SHIFT) + w - 1);
    AcbBlock* fresh = nullptr;
    if (acb && !acb[sub]) {
      acb[sub] = NewCells();
      if (acb[sub]) {
        acb_row_min = std::min(acb_row_min, row);
        acb_row_max = std::max(acb_row_max, row);
        // A stroke crossing rows reaches the sub-line below next.
        if (row + 1 < Image.height) EXP_prefetch(row + 1, sub);
        if (recording) {
          // The undo record keeps the sub-line as it is now: its stored
          // bytes, or its values packed when the cache holds it expanded.
          fresh = BlockOf(acb[sub]);
          fresh->packed_len = U_CopyPacked(row, sub, fresh->packed, &fresh->format);
        }
      }
    }
    uint32_t* vals = EXP_load(row, sub);
    if (fresh && fresh->packed_len < 0) {
      fresh->packed_len = RLE_pack32(fresh->packed, vals, w);
      fresh->format = RLE_FORMAT(RLE_size->bits, RLE_size->variant);
    }
    AcbCell* cells = nullptr;
    std::vector<AcbCell> scratch;
    if (acb) {
      if (acb[sub]) {
        // The chunks of the piece, read in only when one is missing.
        const int c0 = o0 / kChunk, c1 = (o0 + (end - x)) / kChunk;
        const uint32_t need = ((2u << c1) - 1) & ~((1u << c0) - 1);
        if ((BlockOf(acb[sub])->ready & need) != need) ReadyCells(acb[sub], o0, o0 + (end - x), vals, w);
      }
      cells = acb[sub];
    }
    if (!cells) {
      // Without a stroke buffer every dab writes from the present values.
      scratch.resize(static_cast<size_t>(w));
      for (int k = 0; k < w; ++k) scratch[static_cast<size_t>(k)] = AcbCell{vals[k], 0, 0};
      cells = scratch.data();
    }
    if (plain) {
      PlainPixels(vals, cells, o0, end - x + 1, coverage + (x - x1), dither);
      x = end + 1;
      continue;
    }
    for (int xx = x; xx <= end; ++xx) {
      const int k = o0 + (xx - x);
      const int c = coverage[xx - x1];
      if (c <= 0) continue;
      AcbCell& cell = cells[k];
      const uint32_t pre = cell.value;
      if (SL_Protected(pre) || cell.coverage >= DW_COVERAGE_FULL) continue;
      int third = 0;
      if (sprayed) {
        int thr = st.spray_threshold;
        if (s.spray == 0) {
          if (s.pressure_target == DW_PRESSURE_SPRAY) continue;
          thr = (255 - SL_Luminance(pre)) / (dot * dot);
        }
        if (s.softness == 0 && s.pressure_target != DW_PRESSURE_SPRAY) cell.coverage = DW_COVERAGE_FULL;
        const int r = EFX_random() & 255;
        const bool dotted = st.spray && st.spray[xx % std::max(Image.width, 1)];
        if (r > thr && !dotted) continue;
        if (r <= thr) SetSprayBuffer(xx, s.spray_size);
      }
      if (screened) {
        third = 255 - EFX_GetValue(Gl.screener, ux + (xx - x1), row);
        if (!textured) {
          if (s.pressure_target == DW_PRESSURE_PATTERN && s.pattern == 0) continue;
          const int thr = s.pattern == 0 ? SL_Luminance(pre) : st.pattern_threshold;
          if (third < thr) continue;
        }
      }
      if (panto) third = static_cast<int>(CloneSource(static_cast<int>(xx + ox), static_cast<int>(row + oy)));
      const int a = std::min<int>(cell.coverage, DW_COVERAGE_FULL);
      int nc = static_cast<int>(static_cast<float>(c) * curve[a] + static_cast<float>(a));
      if (jitter) nc += EFX_random() & 63;
      nc = std::min(nc, DW_COVERAGE_FULL);
      cell.coverage = static_cast<uint16_t>(nc);
      int eff = nc;
      if (dither) {
        if ((EFX_random() & 8191) > nc) {
          vals[k] = pre;
          continue;
        }
        eff = DW_COVERAGE_FULL;
      }
      if (!write) continue;
      const RleSizeClass* cls = RLE_size;
      const uint32_t imask = masks ? 0xFFFFFFu : cls->index_mask;
      const uint32_t mbit = masks ? 0u : cls->mask_bit;
      const int b0 = Image.rle_bits;
      uint32_t nv = write(pre & imask, eff / DW_COVERAGE_DIVISOR, third);
      if (Image.rle_bits != b0) {
        // The class grew: the lines are fetched again and the stored values
        // follow the new class.
        vals = EXP_load(row, sub);
        if (Image.mask_mode) ACB_convert();
        const uint32_t m = RLE_size->mask_bit;
        nv = (nv & RLE_size->index_mask) | ((cells[k].value & m) ? m : 0);
      } else {
        nv |= pre & mbit;
      }
      vals[k] = nv & RLE_size->value_mask;
    }
    x = end + 1;
  }
}

void CoreSpan(int row, int x1, int x2, const uint16_t* coverage, int ux) {
  const DrawSettings& s = Dw.settings;
  CoreState st;
  if (s.spray < DW_SPRAY_OFF) {
    st.spray = RotateSprayBuffer();
    const int dot = std::max<int>(s.spray_size, 1);
    st.spray_threshold = s.spray / (dot * dot) / (s.softness ? 5 : 1);
  }
  if (s.pattern < DW_PATTERN_OFF) st.pattern_threshold = 255 - s.pattern;
  if (s.func == DW_MODE_PANTO && !Image.repeat_view) {
    // The source span must lie in the image; the target is cut with it.
    const int64_t ox = int64_t{Pen_Orx} - Pen_Srcx, oy = int64_t{Pen_Ory} - Pen_Srcy;
    const int64_t sy = row + oy;
    if (sy < 0 || sy >= Image.height) return;
    const int64_t sx1 = x1 + ox, sx2 = x2 + ox;
    if (sx2 < 0 || sx1 >= Image.width) return;
    if (sx1 < 0) {
      coverage += -sx1;
      ux += static_cast<int>(-sx1);
      x1 = static_cast<int>(x1 - sx1);
    }
    if (sx2 >= Image.width) x2 = static_cast<int>(x2 - (sx2 - Image.width + 1));
    if (x2 < x1) return;
  }
  CorePixels(row, x1, x2, coverage, ux, st);
}

}  // namespace

void PEN_SetLine(int row, int x1, int x2, const uint16_t* coverage) {
  if (!ImageHasRows(&Image) || Image.width <= 0 || Image.height <= 0 || x2 < x1 || !coverage) return;
  if (Image.repeat_view) {
    int64_t x = x1;
    const int64_t last = x2;
    while (x <= last) {
      int fx = static_cast<int>(x), fy = row;
      GetRepeatXY(&fx, &fy);
      if (fx < 0 || fx >= Image.width || fy < 0 || fy >= Image.height) break;
      const int64_t k = std::min<int64_t>(last - x + 1, Image.width - fx);
      if (k < 1) break;
      CoreSpan(fy, fx, static_cast<int>(fx + k - 1), coverage + (x - x1), static_cast<int>(x));
      x += k;
    }
  } else {
    if (row < 0 || row >= Image.height || x1 >= Image.width || x2 < 0) return;
    int a = x1;
    if (a < 0) {
      coverage += -a;
      a = 0;
    }
    const int b = std::min(x2, Image.width - 1);
    CoreSpan(row, a, b, coverage, a);
  }
  UpdateCanvas(row, x1, x2);
  Image.state = IMG_STATE_MODIFIED;
}
