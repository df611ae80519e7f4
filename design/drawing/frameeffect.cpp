// The frame effect: on bilevel, grey and indexed images, wherever a framed
// colour meets another colour, the neighbour's pixels within the table's
// width take the table's target (or the corrosion colour); on layered
// images the framed layer spreads over the neighbours within the width. Owns the frame
// table, its settings and the distance and shape tables of a run. The pass
// slides a window of 2r + 1 rows down the image; the marker of grown pixels
// is a plane of its own beside the window, so an image's mask bits stay.
#include "design/drawing/frameeffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/filterwin_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "screens/efx.h"
#include "design/imagestore/undo.h"
#include "msgcat/msgcat.h"

FrameTabEntry frame_tab[FR_TABLE][FR_TABLE];
int32_t fr_default_width = 1;
int32_t rshape = 1;
int32_t sfumatura = 4;
int32_t corrosione = 0;
uint16_t edist_tab[256][256];
uint16_t frame_shape[256];
void (*DW_FrameDialog)() = nullptr;

namespace {

uint8_t isluster[FR_TABLE];
int fr_n = 0;             // rows and columns in use
uint32_t corr_index = 0;  // the corrosion colour

// Stands for a pixel beside the image with the repeat view off: never a
// framed colour, never painted.
constexpr uint32_t kOutside = 0xFFFFFFFFu;

bool Diagonal(int row, int column) { return row == column; }

void BuildDistances(int round) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      edist_tab[a][b] = static_cast<uint16_t>(round ? std::trunc(std::sqrt(double(a) * a + double(b) * b) + 0.5)
                                                    : std::max(a, b));
}

// The window of a pass: line k holds image row (centre - r + k), columns
// -r .. width + r - 1, with the values as read (for the repeat view's
// folded writes) and the marker of grown pixels.
struct FrWindow {
  int r = 0, w = 0, h = 0, centre = 0;
  bool repeat = false, masked = false;
  uint32_t index_mask = 0, mask_bit = 0;
  std::vector<std::vector<uint32_t>> lines, read;
  std::vector<std::vector<uint8_t>> marks;

  size_t Words() const { return static_cast<size_t>(w) + 2 * static_cast<size_t>(r); }
  void Read(int k, int y) {
    auto& line = lines[static_cast<size_t>(k)];
    std::fill(line.begin(), line.end(), kOutside);
    std::fill(marks[static_cast<size_t>(k)].begin(), marks[static_cast<size_t>(k)].end(), 0);
    if (repeat) EXP_LineRead(line.data(), y, -r, static_cast<int>(Words()));
    else if (y >= 0 && y < h) EXP_LineRead(line.data() + r, y, 0, w);
    read[static_cast<size_t>(k)] = line;
  }
  // Writes line k back as row y: inside the image whole; in the repeat view
  // the pixels beyond the image only where painted, folded.
  void Write(int k, int y) const {
    const auto& line = lines[static_cast<size_t>(k)];
    const auto& was = read[static_cast<size_t>(k)];
    const bool inside = y >= 0 && y < h;
    if (inside) EXP_LineWrite(line.data() + r, y, 0, w);
    if (!repeat) return;
    for (int x = -r; x < w + r; ++x) {
      const size_t i = static_cast<size_t>(x + r);
      if ((inside && x >= 0 && x < w) || line[i] == was[i]) continue;
      EXP_LineWrite(&line[i], y, x, 1);
    }
  }
  void Advance() {
    std::rotate(lines.begin(), lines.begin() + 1, lines.end());
    std::rotate(read.begin(), read.begin() + 1, read.end());
    std::rotate(marks.begin(), marks.begin() + 1, marks.end());
    ++centre;
    Read(2 * r, centre + r);
  }
};

struct FrPainter {
  FrWindow& win;
  uint32_t K;
  void Paint(int k, int x, int d) {
    uint32_t& T = win.lines[static_cast<size_t>(k)][static_cast<size_t>(x + win.r)];
    if (T == kOutside) return;
    const uint32_t c = win.masked ? T & win.index_mask : T;
    if (c >= static_cast<uint32_t>(fr_n)) return;
    const uint32_t width = frame_tab[K][c].width;
    if (width == 0 || static_cast<uint32_t>(d) > width || conv_protected(T)) return;
    const uint32_t mask = win.masked ? T & win.mask_bit : 0u;
    if (!corrosione) {
      const uint32_t target = frame_tab[K][c].target;
      T = target | mask;
      if (target == K) win.marks[static_cast<size_t>(k)][static_cast<size_t>(x + win.r)] = 1;
    } else if (!isluster[c]) {
      T = corr_index | mask;
    }
  }
  bool IsK(int k, int x) const {
    const size_t i = static_cast<size_t>(x + win.r);
    return win.lines[static_cast<size_t>(k)][i] == K && !win.marks[static_cast<size_t>(k)][i];
  }
  void Straight(int x, int dx, int dy) {
    for (int d = 1; d <= win.r; ++d) Paint(win.r + dy * d, x + dx * d, d);
  }
  void Quadrant(int x, int sx, int sy) {
    for (int dy = 0; dy <= win.r; ++dy) {
      const int k = win.r + sy * dy;
      const int half = std::min<int>(frame_shape[k], win.r);  // the window's side columns
      for (int dx = 0; dx <= half; ++dx) Paint(k, x + sx * dx, edist_tab[dx][dy]);
    }
  }
};

// The framed colours over the centre line.
void flat_frame(FrWindow& win) {
  const int r = win.r;
  for (int K = 0; K < fr_n; ++K) {
    if (!isluster[K]) continue;
    FrPainter p{win, static_cast<uint32_t>(K)};
    for (int x = 0; x < win.w; ++x) {
      if (!p.IsK(r, x)) continue;
      const bool left = p.IsK(r, x - 1), right = p.IsK(r, x + 1);
      const bool up = p.IsK(r - 1, x), down = p.IsK(r + 1, x);
      if (left && right) {
        if (!up) p.Straight(x, 0, -1);
        if (!down) p.Straight(x, 0, 1);
      } else if (left) {
        p.Straight(x, 1, 0);
        if (!up) p.Quadrant(x, 1, -1);
        if (!down) p.Quadrant(x, 1, 1);
      } else {
        p.Straight(x, -1, 0);
        if (!up) p.Quadrant(x, -1, -1);
        if (!down) p.Quadrant(x, -1, 1);
        if (!right) {
          p.Straight(x, 1, 0);
          if (!up) p.Quadrant(x, 1, -1);
          if (!down) p.Quadrant(x, 1, 1);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The layered pass: the framed layer spreads over its neighbours at the
// source's level, fading with the distance when shaded. Pixels already
// given the layer are marked in the window's mark plane (not in the paper
// layer, whose levels the image keeps); the per-colour tables are sized from
// the colour count and grow with the colours the pass adds.

int luster = 0;            // the framed layer
int avrg = 0;              // averaging radius of the source tone
double curr_fract = 0;     // the shading step per pixel of distance, per unit of tone
std::vector<uint8_t> lucidanti;   // per colour: a source (carries the framed layer)
std::vector<uint8_t> rientranti;  // per colour: its receiving width

int NL() { return Image.n_layers; }
const uint8_t* Comb(uint32_t c) { return Image.combinations + static_cast<size_t>(c) * static_cast<size_t>(NL()); }

void quad_frame_setup(int L) {
  const size_t n = Image.ncolors;
  lucidanti.assign(n, 0);
  rientranti.assign(n, 0);
  for (size_t c = 0; c < n; ++c) {
    const uint8_t* q = Comb(static_cast<uint32_t>(c));
    lucidanti[c] = q[L] != 0;
    bool empty = true;
    for (int m = NL() - 1; m >= 1; --m) {
      if (!q[m]) continue;
      empty = false;
      if (frame_tab[L][m].width) {
        rientranti[c] = static_cast<uint8_t>(std::min<uint32_t>(frame_tab[L][m].width, FR_WIDTH_MAX));
        break;
      }
    }
    if (empty) rientranti[c] = static_cast<uint8_t>(std::min<uint32_t>(frame_tab[L][0].width, FR_WIDTH_MAX));
  }
}

// Rounds v up with the probability of its fraction.
int Stochastic(double v) {
  const int base = static_cast<int>(v);
  return (v - base) * 2147483647.0 > EFX_random() ? base + 1 : base;
}

struct QuadPainter {
  FrWindow& win;
  int t0 = 0;
  double dt = 0;

  uint32_t Colour(uint32_t T) const { return win.masked ? T & win.index_mask : T; }
  bool IsSource(int k, int x) const {
    const size_t i = static_cast<size_t>(x + win.r);
    const uint32_t T = win.lines[static_cast<size_t>(k)][i];
    if (T == kOutside || win.marks[static_cast<size_t>(k)][i]) return false;
    const uint32_t c = Colour(T);
    return c < lucidanti.size() && lucidanti[c];
  }
  void Paint(int k, int x, int d) {
    const size_t i = static_cast<size_t>(x + win.r);
    uint32_t& T = win.lines[static_cast<size_t>(k)][i];
    if (T == kOutside) return;
    const uint32_t c = Colour(T);
    const bool marked = win.marks[static_cast<size_t>(k)][i] != 0;
    const int receives = marked ? win.r : (c < rientranti.size() ? rientranti[c] : 0);
    if (receives == 0 || d > receives || conv_protected(T)) return;
    const int tone = std::max(t0 - (dt > 0 ? Stochastic(d * dt) : 0), 0);
    const uint8_t* q = Comb(c < Image.ncolors ? c : 0);
    if (tone <= q[luster]) return;
    uint8_t nq[DW_LAYER_MAX] = {};
    if (!corrosione) std::copy(q, q + NL(), nq);
    const int top = std::max(Image.layers[luster].levels - 1, 0);
    if (!corrosione || q[luster]) nq[luster] = static_cast<uint8_t>(std::min(tone, top));
    const uint32_t mask = win.masked ? T & win.mask_bit : 0u;
    const uint32_t index = Q_AddColor(nq);
    T = index | (RLE_size->variant ? (mask ? RLE_size->mask_bit : 0u) : 0u);
    win.marks[static_cast<size_t>(k)][i] = 1;
  }
  void Straight(int x, int dx, int dy, int from) {
    for (int d = from; d <= win.r; ++d) Paint(win.r + dy * d, x + dx * d, d);
  }
  void Quadrant(int x, int sx, int sy) {
    for (int dy = 0; dy <= win.r; ++dy) {
      const int k = win.r + sy * dy;
      const int half = std::min<int>(frame_shape[k], win.r);
      for (int dx = 0; dx <= half; ++dx) Paint(k, x + sx * dx, edist_tab[dx][dy]);
    }
  }
};

// The source's tone: its level, or the mean level of the sources around it.
int average_tone(const FrWindow& win, int x) {
  const int L = luster;
  int sum = 0, count = 0;
  for (int k = std::max(win.r - avrg, 0); k <= std::min(win.r + avrg, 2 * win.r); ++k)
    for (int i = std::max(x - avrg, -win.r); i <= std::min(x + avrg, win.w + win.r - 1); ++i) {
      const size_t at = static_cast<size_t>(i + win.r);
      const uint32_t T = win.lines[static_cast<size_t>(k)][at];
      if (T == kOutside || win.marks[static_cast<size_t>(k)][at]) continue;
      const uint32_t c = win.masked ? T & win.index_mask : T;
      if (c >= Image.ncolors || !Comb(c)[L]) continue;
      sum += Comb(c)[L];
      ++count;
    }
  return count ? Stochastic(static_cast<double>(sum) / count) : 0;
}

void quad_frame(FrWindow& win) {
  const int r = win.r;
  for (int x = 0; x < win.w; ++x) {
    QuadPainter p{win};
    if (!p.IsSource(r, x)) continue;
    const uint32_t P = win.lines[static_cast<size_t>(r)][static_cast<size_t>(x + r)];
    p.t0 = avrg > 0 ? average_tone(win, x) : Comb(p.Colour(P))[luster];
    p.dt = curr_fract * p.t0;
    const bool left = p.IsSource(r, x - 1), right = p.IsSource(r, x + 1);
    const bool up = p.IsSource(r - 1, x), down = p.IsSource(r + 1, x);
    if (left && right) {
      if (!up) p.Straight(x, 0, -1, 1);
      if (!down) p.Straight(x, 0, 1, 0);
    } else if (left) {
      p.Straight(x, 1, 0, 0);
      if (!up) p.Quadrant(x, 1, -1);
      if (!down) p.Quadrant(x, 1, 1);
    } else {
      p.Straight(x, -1, 0, 0);
      if (!up) p.Quadrant(x, -1, -1);
      if (!down) p.Quadrant(x, -1, 1);
      if (!right) {
        p.Straight(x, 1, 0, 0);
        if (!up) p.Quadrant(x, 1, -1);
        if (!down) p.Quadrant(x, 1, 1);
      }
    }
  }
  // The colours added meanwhile: none is a source, each receives as marked.
  if (lucidanti.size() < Image.ncolors) {
    lucidanti.resize(Image.ncolors, 0);
    rientranti.resize(Image.ncolors, 0);
  }
}

// The window's values follow the store's class when added colours grew it.
void FollowClass(FrWindow& win) {
  if (!RLE_size || (RLE_size->mask_bit == win.mask_bit && RLE_size->index_mask == win.index_mask)) return;
  const uint32_t old_mask = win.mask_bit, old_index = win.index_mask;
  const bool was_masked = win.masked;
  win.masked = RLE_size->variant != 0;
  win.index_mask = RLE_size->index_mask;
  win.mask_bit = RLE_size->mask_bit;
  for (auto* set : {&win.lines, &win.read})
    for (auto& line : *set)
      for (uint32_t& v : line) {
        if (v == kOutside) continue;
        const uint32_t c = was_masked ? v & old_index : v;
        v = c | (was_masked && win.masked && (v & old_mask) ? win.mask_bit : 0u);
      }
}

}  // namespace

// ---------------------------------------------------------------------------
// The table and its dialog's rules

void FR_Open(int n) {
  fr_n = std::clamp(n, 0, FR_TABLE);
  for (int row = 0; row < FR_TABLE; ++row)
    for (int column = 0; column < FR_TABLE; ++column) frame_tab[row][column] = {static_cast<uint32_t>(row), 0};
  fr_default_width = 1;
  sfumatura = 4;
  corrosione = 0;
}

void FR_SetCellWidth(int row, int column, int width) {
  if (row < 0 || column < 0 || row >= FR_TABLE || column >= FR_TABLE) return;
  frame_tab[row][column].width = static_cast<uint32_t>(std::clamp(width, 0, FR_WIDTH_MAX));
}

void FR_SetDefaultWidth(int width, int n) {
  width = std::clamp(width, 1, FR_WIDTH_MAX);
  n = std::clamp(n, 0, FR_TABLE);
  for (int row = 0; row < n; ++row)
    for (int column = 0; column < n; ++column)
      if (frame_tab[row][column].width == static_cast<uint32_t>(fr_default_width))
        frame_tab[row][column].width = static_cast<uint32_t>(width);
  fr_default_width = width;
}

int FR_Toggle(int row, int column) {
  if (row < 0 || column < 0 || row >= FR_TABLE || column >= FR_TABLE || Diagonal(row, column)) return -1;
  FrameTabEntry& e = frame_tab[row][column];
  e.width = e.width ? 0u : static_cast<uint32_t>(fr_default_width);
  return static_cast<int>(e.width);
}

void FR_Drag(int row0, int column0, int row1, int column1, int value) {
  for (int row = std::max(std::min(row0, row1), 0); row <= std::min(std::max(row0, row1), FR_TABLE - 1); ++row)
    for (int column = std::max(std::min(column0, column1), 0);
         column <= std::min(std::max(column0, column1), FR_TABLE - 1); ++column)
      if (!Diagonal(row, column)) FR_SetCellWidth(row, column, value);
}

void FR_SetTarget(int row, int column, uint32_t target, int n) {
  if (row < 0 || column < 0 || row >= FR_TABLE || column >= FR_TABLE) return;
  n = std::clamp(n, 0, FR_TABLE);
  auto set = [&](FrameTabEntry& e) {
    e.target = target;
    if (!e.width) e.width = static_cast<uint32_t>(fr_default_width);
  };
  if (Diagonal(row, column)) {
    for (int c = 0; c < n; ++c)
      if (c != row) set(frame_tab[row][c]);
  } else {
    set(frame_tab[row][column]);
  }
}

int FR_OkEnabled(int n) {
  n = std::clamp(n, 0, FR_TABLE);
  for (int row = 0; row < n; ++row)
    for (int column = 0; column < n; ++column)
      if (!Diagonal(row, column) && frame_tab[row][column].width) return 1;
  return 0;
}

int init_frame_vars() {
  int widest = 0;
  for (int row = 0; row < FR_TABLE; ++row) {
    isluster[row] = 0;
    for (int column = 0; column < fr_n && row < fr_n; ++column) {
      const int w = static_cast<int>(std::min<uint32_t>(frame_tab[row][column].width, FR_WIDTH_MAX));
      if (w) isluster[row] = 1;
      widest = std::max(widest, w);
    }
  }
  return widest;
}

int FrameUI(int mode) {
  if (mode != 3) return 0;
  EXP_Cache(4);
  if (!DW_FrameDialog) return 0;
  DW_FrameDialog();
  return init_frame_vars();
}

void define_shape(int shape, int r, uint16_t* out) {
  r = std::clamp(r, 0, FR_WIDTH_MAX);
  const int lines = 2 * r + 1;
  if (!shape) {
    std::fill_n(out, lines, static_cast<uint16_t>(r));
  } else if (r < 2) {
    std::fill_n(out, lines, static_cast<uint16_t>(1));
  } else if (r <= 38) {
    auto pen = std::make_unique<PenShape>();
    MakePenShape(DW_PEN_ROUND, lines, 1.0, 0.0, 0, pen.get());
    for (int k = 0; k < lines; ++k) out[k] = static_cast<uint16_t>((pen->spans[k].x1 - pen->spans[k].x0) / 2);
    std::free(pen->shade);
  } else {
    for (int k = 0; k < lines; ++k) {
      const double t = std::trunc(0.5 + std::sqrt(double(r) * r - double(r - k) * (r - k)));
      out[k] = static_cast<uint16_t>(std::min<double>(t, r) + ((k == 0 || k == 2 * r) ? 1 : 0));
    }
  }
}

// ---------------------------------------------------------------------------
// The indexed pass

// The window of 2r + 1 rows about the first row of the design, read in.
// Returns its row count.
static size_t OpenWindow(FrWindow& win, int r) {
  win.r = r;
  win.w = Image.width;
  win.h = Image.height;
  win.repeat = Image.repeat_view != 0;
  win.masked = RLE_size->variant != 0;
  win.index_mask = RLE_size->index_mask;
  win.mask_bit = RLE_size->mask_bit;
  const size_t lines = 2 * static_cast<size_t>(r) + 1;
  win.lines.assign(lines, std::vector<uint32_t>(win.Words()));
  win.read.assign(lines, std::vector<uint32_t>(win.Words()));
  win.marks.assign(lines, std::vector<uint8_t>(win.Words()));
  for (int k = 0; k < static_cast<int>(lines); ++k) win.Read(k, k - r);
  return lines;
}

int FR_IndexedPass(int r) {
  if (!ImageHasRows(&Image) || !RLE_size || r < 1) return 0;
  r = std::min(r, FR_WIDTH_MAX);
  for (int k = 0; k < FR_TABLE; ++k) frame_tab[k][k].width = 0;
  FrWindow win;
  const size_t lines = OpenWindow(win, r);
  Progress(reinterpret_cast<intptr_t>(MSX[300]), win.h);
  int stopped = 0;
  for (int c = 0; c < win.h; ++c) {
    if (Progress(2, c)) {
      stopped = 1;
      break;
    }
    flat_frame(win);
    win.Write(0, c - r);
    win.Advance();
  }
  // The rows still in the window (rows written so far stay on a stop).
  for (int k = 0; k < static_cast<int>(lines); ++k) win.Write(k, win.centre - r + k);
  Progress(0, 0);
  return stopped;
}

int FR_LayeredPass(int r) {
  if (!ImageHasRows(&Image) || !RLE_size || r < 1 || NL() < 2 || !Image.layers || !Image.combinations) return 0;
  r = std::min(r, FR_WIDTH_MAX);
  FrameTabEntry saved[FR_TABLE][FR_TABLE];
  std::copy(&frame_tab[0][0], &frame_tab[0][0] + FR_TABLE * FR_TABLE, &saved[0][0]);
  int framed = 0;
  for (int L = 1; L < NL() && L < FR_TABLE; ++L) framed += isluster[L];
  Progress(reinterpret_cast<intptr_t>(MSX[300]), static_cast<intptr_t>(framed) * Image.height);
  int stopped = 0, done = 0;
  for (int L = 1; L < NL() && L < FR_TABLE && !stopped; ++L) {
    if (!isluster[L]) continue;
    luster = L;
    avrg = (Image.layers[L].levels < 3 || sfumatura >= 4) ? 0 : std::max(1, std::min(3, r / 2));
    curr_fract = (1 - 0.25 * std::clamp<int>(sfumatura, 0, 4)) / r;
    std::copy(&saved[0][0], &saved[0][0] + FR_TABLE * FR_TABLE, &frame_tab[0][0]);
    for (int row = 0; row < FR_TABLE; ++row)
      if (row != L)
        for (int column = 0; column < FR_TABLE; ++column) frame_tab[row][column].width = 0;
    quad_frame_setup(L);
    FrWindow win;
    const size_t lines = OpenWindow(win, r);
    for (int c = 0; c < win.h; ++c) {
      if (Progress(2, done++)) {
        stopped = 1;
        break;
      }
      quad_frame(win);
      FollowClass(win);
      RLE_CHANGED = 0;
      win.Write(0, c - r);
      win.Advance();
    }
    for (int k = 0; k < static_cast<int>(lines); ++k) win.Write(k, win.centre - r + k);
  }
  std::copy(&saved[0][0], &saved[0][0] + FR_TABLE * FR_TABLE, &frame_tab[0][0]);
  std::vector<uint8_t>().swap(lucidanti);
  std::vector<uint8_t>().swap(rientranti);
  Progress(0, 0);
  return stopped;
}

int Frame() {
  if (!ImageHasRows(&Image) || !Image.colors) return 0;
  // A layered image is framed by layer, the others by colour; the table has
  // 48 rows and columns.
  const bool layered = Image.n_layers > 0 && Image.layers && Image.combinations;
  const uint32_t n = layered ? static_cast<uint32_t>(Image.n_layers) : Image.ncolors;
  if (n > FR_TABLE) return 0;
  FR_Open(static_cast<int>(n));
  const int w = FrameUI(3);
  if (w <= 0) return 0;
  // One whole-image step, so that an unwanted or stopped run is taken back.
  U_Start(U_IMAGE);
  if (corrosione && !layered) {
    const int added = AddColor(255, 255, 255);
    if (added < 0) return 0;
    corr_index = static_cast<uint32_t>(added);
  }
  BuildDistances(rshape);
  define_shape(rshape, w, frame_shape);
  const int stopped = layered ? FR_LayeredPass(w) : FR_IndexedPass(w);
  EXP_Cache(9);
  DisplayImage(0);
  return stopped;
}

void Frame_Reset() {
  FR_Open(0);
  rshape = 1;
  fr_n = 0;
  corr_index = 0;
  std::fill(std::begin(isluster), std::end(isluster), 0);
}
