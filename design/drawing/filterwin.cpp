// The sliding filter window: 2r+1 expanded image lines around the row being
// filtered, moved down one row at a time, driven three ways (one pen dab,
// one span of a filled shape, whole-image rows); kept valid while the image
// store grows the size class or renumbers a layered image's colours. Also
// the nearest-or-new palette colour and the colour distances the kernels
// share.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/filterwin_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"

int32_t om2 = 1, om = 3, mdq = 9;
int32_t conv_mode = 0;
int32_t conv_xstart = 0, conv_maxlen = 0;
int32_t conv_rle = 0;
ConvKernel conv_func = nullptr;
std::vector<uint32_t*> conv_buf;
int conv_soft = 0;
int conv_soft_dy2 = 0;

namespace {

// The window lines (conv_buf points into them, in window order).
std::vector<std::vector<uint32_t>> lines;
int32_t line_start = 0;   // image column of word 0 of every line
int32_t line_words = 0;   // words per line
int32_t centre_row = 0;   // image row of line om2
double max_dist_fm_center = 0.0;

// Rows of a pen dab already filtered but not yet written: they follow the
// window through class changes and renumbering.
uint32_t* pending = nullptr;
int pending_rows = 0;
int pending_words = 0;

// Span writer of filled shapes.
int32_t conv_xs = 0, conv_ys = 0, conv_xe = -1, conv_ye = -1;
std::vector<uint32_t> span_out;

// The widest window a filled shape may open (columns): larger boxes are
// refused instead of allocating without bound.
constexpr int64_t kMaxSpanBox = int64_t{1} << 24;

// n pixels of row y from column x: folded in the repeat view, otherwise
// edge-extended (also for a span lying wholly beside the image).
void ReadRow(uint32_t* out, int y, int x, int n) {
  if (n <= 0) return;
  if (!ImageHasRows(&Image) || Image.width <= 0) {
    std::fill_n(out, n, 0u);
    return;
  }
  if (!Image.repeat_view && (x + n <= 0 || x >= Image.width)) {
    uint32_t v = 0;
    EXP_LineRead(&v, y, x + n <= 0 ? 0 : Image.width - 1, 1);
    std::fill_n(out, n, v);
    return;
  }
  EXP_LineRead(out, y, x, n);
}

// Every word the window (and the pending dab rows) holds.
template <class F>
void ForEachWord(F f) {
  for (auto& line : lines)
    for (uint32_t& w : line) f(w);
  if (pending)
    for (size_t k = 0; k < static_cast<size_t>(pending_rows) * pending_words; ++k) f(pending[k]);
}

int ClassOf(int64_t count) { return GetBestRLEsize(std::max<int64_t>(count, 1)); }

}  // namespace

namespace {
int installed_radius = 1;  // of the filter write mode, for its dabs and shapes
}  // namespace

void setconvorder() {
  om2 = installed_radius = std::clamp<int>(Dw.settings.radius, 1, 7);
  om = 2 * om2 + 1;
  mdq = om * om;
}

void conv_open(int r, int len, int y, int x, int mode) {
  conv_close();
  om2 = std::max(r, 0);
  om = 2 * om2 + 1;
  mdq = om * om;
  conv_rle = Image.rle_bits;
  len = std::max(len, 0);
  if (mode == 2) {
    line_start = x - (2 * om2 + 1);
    line_words = len + 4 * om2 + 3;
  } else {
    mode = 1;
    line_start = x - om2;
    line_words = len + 2 * om2;
  }
  lines.assign(static_cast<size_t>(om), std::vector<uint32_t>(static_cast<size_t>(line_words), 0u));
  conv_buf.resize(static_cast<size_t>(om));
  for (int k = 0; k < om; ++k) {
    conv_buf[k] = lines[k].data();
    ReadRow(conv_buf[k], y - om2 + k, line_start, line_words);
  }
  centre_row = y;
  conv_xstart = x;
  conv_maxlen = len;
  conv_mode = mode;
  const int half = Dw.settings.size / 2;
  max_dist_fm_center = static_cast<double>(half) * half * (255 - Dw.settings.softness / 2) / 255.0;
}

void conv_update(int y) {
  if (!conv_mode) return;
  // Compaction of a layered image renumbers this window (conv_regen).
  if (Image.ncolors >= MAXCOLORSCRITICAL) Q_Compress(MAXCOLORSCRITICAL);
  std::rotate(conv_buf.begin(), conv_buf.begin() + 1, conv_buf.end());
  ReadRow(conv_buf[om - 1], y + om2 + 1, line_start, line_words);
  centre_row = y + 1;
}

void conv_close() {
  std::vector<std::vector<uint32_t>>().swap(lines);
  conv_buf.clear();
  conv_mode = 0;
}

int smoothed_border_val(int unfiltered, int filtered, int i) {
  const double dx = i - conv_maxlen / 2;
  const double d = conv_soft_dy2 + dx * dx;
  // A pen too small for a soft edge (no distance to blend over) filters its
  // middle pixel only.
  const double q = max_dist_fm_center > 0 ? d / max_dist_fm_center : (d > 0 ? 1.0 : 0.0);
  if (q >= 1) return unfiltered;
  if (q <= 0) return filtered;
  return static_cast<int>(q * unfiltered + (1 - q) * filtered);
}

bool conv_protected(uint32_t v) {
  const uint8_t* table = Image.extra ? Image.extra->protection : nullptr;
  if (!table || !RLE_size) return false;
  const uint32_t entries = 2 * (RLE_size->mask_bit + imagestore::kColorSpare);
  const uint32_t index = v & RLE_size->index_mask;
  return (v < entries && table[v] != 0) || (index < entries && table[index] != 0);
}

int conv_stochastic(double v) {
  const double t = std::trunc(v);
  const long draw = random();
  return static_cast<int>(t) + ((v - t) * 2147483647.0 > static_cast<double>(draw) ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Pen dab

void P_conv(int x, int y) {
  if (!ImageHasRows(&Image) || !conv_func || !RLE_size) return;
  const PenShape& pen = Dw.pen;
  const int s = std::clamp<int>(Dw.settings.size, 1, DW_PEN_MAX_SIZE);
  const int cx = pen.cx, cy = pen.cy, W = pen.width;
  if (W <= 0) return;
  const int first = cy - s / 2 + (s % 2 == 0 ? 1 : 0);
  const int last = cy + s / 2;
  if (!Image.repeat_view && (x + cx < 0 || y + cy < 0 || x - cx > Image.width || y - cy > Image.height)) return;
  const int rows = last - first + 1;
  std::vector<uint32_t> buf(static_cast<size_t>(rows) * W, 0u);
  const int x0 = x - cx, y0 = y - cy + first;
  conv_open(installed_radius, W, y0, x0, 1);
  conv_soft = Dw.settings.softness;
  pending = buf.data();
  pending_words = W;
  pending_rows = 0;
  for (int k = 0; k < rows; ++k) {
    const int p = first + k;
    const int dy = k - (last - first) / 2;
    conv_soft_dy2 = dy * dy;
    int a = 0, b = -1;
    if (p >= 0 && p < pen.height && p < DW_PEN_ROWS) {
      a = std::max<int>(pen.spans[p].x0, 0);
      b = std::min<int>(pen.spans[p].x1, W - 1);
    }
    conv_func(buf.data() + static_cast<size_t>(k) * W, a, b);
    pending_rows = k + 1;
    conv_update(y0 + k);
  }
  // Every finished row followed the window through class changes, so the
  // whole rectangle is in the image's class now.
  pending = nullptr;
  pending_rows = 0;
  EXP_RectWrite(buf.data(), y0, x0, rows, W);
  conv_close();
  conv_soft = 0;
}

// ---------------------------------------------------------------------------
// Span writer of filled shapes

void CNV_setline_alloc(int y0, int y1, int x0, int x1) {
  conv_close();
  span_out.clear();
  if (!ImageHasRows(&Image) || !conv_func || !RLE_size) return;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  if (!Image.repeat_view) {
    // Columns beside the image are never written: the box keeps to it.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, Image.width - 1);
    if (x1 < x0) return;
  }
  if (static_cast<int64_t>(x1) - x0 + 1 > kMaxSpanBox) return;
  conv_xs = x0;
  conv_xe = x1;
  conv_ys = y0;
  conv_ye = y1;
  span_out.assign(static_cast<size_t>(x1 - x0 + 1), 0u);
  conv_open(installed_radius, x1 - x0 + 1, y0, x0, 1);
}

void CNV_SetLine(int y, int x1, int x2) {
  if (conv_mode != 1 || span_out.empty() || !conv_func) return;
  if (x2 < x1) std::swap(x1, x2);
  x1 = std::max(x1, conv_xs);
  x2 = std::min(x2, conv_xe);
  if (x2 < x1) return;
  // The window follows the row handed in: down row by row, or opened again
  // for a row above it or far below it; several spans on one row all see
  // the same neighbourhood.
  if (y < centre_row || y > centre_row + om) {
    conv_open(om2, conv_xe - conv_xs + 1, y, conv_xs, 1);
  } else {
    while (centre_row < y && conv_mode) conv_update(centre_row);
  }
  conv_func(span_out.data(), x1 - conv_xs, x2 - conv_xs);
  EXP_LineWrite(span_out.data() + (x1 - conv_xs), y, x1, x2 - x1 + 1);
}

void CNV_setline_free() {
  std::vector<uint32_t>().swap(span_out);
  conv_close();
}

// The noise modes that keep per-shape state are not offered: a new shape has
// nothing to reset.
void R_noise() {}

// ---------------------------------------------------------------------------
// The image store changed the values under the window

void conv_convertmask() {
  if (!conv_mode || conv_rle == Image.rle_bits) return;
  const int from = conv_rle;
  for (auto& line : lines) EXP_convert(line.data(), static_cast<int>(line.size()), from);
  if (pending) EXP_convert(pending, pending_rows * pending_words, from);
  conv_rle = Image.rle_bits;
}

void conv_regen(const uint8_t* old_table, uint32_t* map, uint32_t* count) {
  if (!conv_mode || !RLE_size || !old_table || !map || !count) return;
  const int n = Image.n_layers;
  const uint32_t old_count = Image.ncolors;
  const bool masked = RLE_size->variant != 0;
  const uint32_t index_mask = RLE_size->index_mask, mask_bit = RLE_size->mask_bit;
  auto index_of = [&](uint32_t w) { return masked ? w & index_mask : w; };
  // First every colour the window holds gets its new number, so that the
  // class is chosen once for the final count.
  ForEachWord([&](uint32_t& w) {
    const uint32_t index = index_of(w);
    if (index < old_count && static_cast<int32_t>(map[index]) < 0)
      map[index] = h_add(old_table + static_cast<size_t>(index) * n, count);
  });
  const int b = ClassOf(*count);
  const uint32_t new_mask = masked ? 1u << (b - 1) : 0u;
  ForEachWord([&](uint32_t& w) {
    const uint32_t index = index_of(w);
    const uint32_t nv = index < old_count && static_cast<int32_t>(map[index]) >= 0 ? map[index] : 0u;
    w = nv | (masked && (w & mask_bit) ? new_mask : 0u);
  });
  conv_rle = b;
}

// ---------------------------------------------------------------------------
// Nearest palette colour or a new one

namespace {
// The colour index behind each colour the tree holds (the tree keeps 16-bit
// indexes; a palette may be larger).
std::unordered_map<uint32_t, uint32_t> lopt_index;
uint32_t Key(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
}  // namespace

void lopt_init() {
  LOPT_close();
  LOPT_open();
  lopt_index.clear();
  for (uint32_t i = 0; Image.colors && i < Image.ncolors; ++i) {
    const ColorEntry& e = Image.colors[i];
    LOPT_insert(static_cast<uint16_t>(i), e.r, e.g, e.b);
    lopt_index[Key(e.r, e.g, e.b)] = i;
  }
}

uint32_t lopt_assign(int r, int g, int b, int tolerance) {
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  if (!LOPT_isopen()) lopt_init();
  uint8_t rgb[3] = {};
  int found = LOPT_search_rgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), rgb);
  if (!found && Image.ncolors > 0) {
    // Someone else emptied the tree: fill it again.
    lopt_init();
    found = LOPT_search_rgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), rgb);
  }
  uint32_t i = 0;
  if (found) {
    const auto it = lopt_index.find(Key(rgb[0], rgb[1], rgb[2]));
    if (it != lopt_index.end() && it->second < Image.ncolors) {
      i = it->second;
      if (color_dist_index_rgb(i, r, g, b) <= tolerance) return i;
    }
  }
  if (Image.ncolors >= MAXCOLORSLIMIT) return i;
  const int added = AddColor(r, g, b);
  if (added < 0) return i;
  LOPT_insert(static_cast<uint16_t>(added), static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
  lopt_index[Key(r, g, b)] = static_cast<uint32_t>(added);
  return static_cast<uint32_t>(added);
}

// ---------------------------------------------------------------------------
// Colour distances

namespace {
const ColorEntry* Entry(uint32_t a) {
  static const ColorEntry kNone{};
  return Image.colors && a < Image.ncolors ? &Image.colors[a] : &kNone;
}
}  // namespace

int color_dist_rgb_rgb(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

int color_dist_index_index(uint32_t a, uint32_t b) {
  const ColorEntry *p = Entry(a), *q = Entry(b);
  return color_dist_rgb_rgb(p->r, p->g, p->b, q->r, q->g, q->b);
}

int color_dist_index_rgb(uint32_t a, int r, int g, int b) {
  const ColorEntry* p = Entry(a);
  return color_dist_rgb_rgb(p->r, p->g, p->b, r, g, b);
}

int fastcolor_dist_index_index(uint32_t a, uint32_t b) {
  const ColorEntry *p = Entry(a), *q = Entry(b);
  return std::abs(p->r - q->r) + std::abs(p->g - q->g) + std::abs(p->b - q->b);
}

int fastcolor_dist_index_rgb(uint32_t a, int r, int g, int b) {
  const ColorEntry* p = Entry(a);
  return std::abs(p->r - r) + std::abs(p->g - g) + std::abs(p->b - b);
}
