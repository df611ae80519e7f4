// The filter write modes: clean, noise, smooth, sharpen, edge and emboss.
// Each set-up installs the filter pen and span writer with the kernel that
// fits the image type; every kernel fills a destination row from the
// sliding window, leaving protected pixels and mask bits as they are.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/filterwin_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/drawing/spanwrite.h"

// Computes filtered rows from a window of source rows held in conv_buf. A set-up function picks
// the kernel by whether the image is layered, grey or plain colour, and Install stores it in
// conv_func. The kernel gets a destination row and a span, and writes results over a copy of the
// window's centre row. Running sums let many kernels move along the row without reading the whole
// window again. Kernels that may create colours watch RLE_CHANGED and start the row again when it
// is set. Those that call lopt_assign need OpenOctree to have run first.
uint8_t NoiseMode = 0;  // 0 scatter, 1 drops
uint8_t EdgeMode = 1;   // 0 adjacent cross, 1 window cross, 2 gradient

namespace {

constexpr int edge_trigger = 4;
// Distances up to 4 * 256 = 1024 from color_dist_index_index count as flat; 1025 is already an
// edge.
constexpr int kEdgeThreshold = edge_trigger * 256;
constexpr int grad_x_k[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
constexpr int grad_y_k[3][3] = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};
constexpr int emboss_h = 1, emboss_v = 1;
constexpr int kTolerance = 75;

// Palette indices for edge and background, looked up by I_edge before conv_edge is installed.
uint32_t edge_blk = 0, edge_wht = 0;

// ---------------------------------------------------------------------------
// Window and colour access

// Window word of line k (0 = top) and line word w.
inline uint32_t At(int k, int w) { return conv_buf[k][w]; }
// The pixel dy rows below and dx columns right of position i.
inline uint32_t C(int dy, int dx, int i) { return conv_buf[om2 + dy][i + om2 + dx]; }
// An index at or beyond ncolors reads as 0, so a stray value does not index past the colour,
// combination or histogram tables.
inline uint32_t Index(uint32_t v) {
  const uint32_t i = v & RLE_size->index_mask;
  return i < Image.ncolors ? i : 0;
}
inline uint32_t MaskBit(uint32_t v) { return v & RLE_size->mask_bit; }
inline const ColorEntry& Entry(uint32_t v) { return Image.colors[Index(v)]; }
inline int Red(uint32_t v) { return Entry(v).r; }
inline int Lum(uint32_t v) { return SL_Luminance(Index(v)); }

bool Layered() { return Image.n_layers > 0 && Image.layers && Image.combinations; }
int NL() { return Image.n_layers; }
// The levels of one colour sit together, one byte per layer, so colour 5 of a four-layer image
// starts at byte 20.
const uint8_t* Comb(uint32_t v) { return Image.combinations + static_cast<size_t>(Index(v)) * NL(); }
bool Selected(int L) { return L < DW_LAYER_MAX && Dw.selected[L]; }
int Levels(int L) { return Image.layers[L].levels; }

// Copies the window's centre row into the destination: the value of every
// position the kernel leaves alone.
void Prefill(uint32_t* dst) { std::memcpy(dst, conv_buf[om2] + om2, sizeof(uint32_t) * conv_maxlen); }

// Runs a kernel pass that may add colours again from the start of the row
// whenever an added colour grew the size class (the pass returns false).
template <class Pass>
void Restarting(uint32_t* dst, int first, int last, Pass pass) {
  // The bound stops a row from restarting forever. After 32 abandoned passes the row stays as the
  // last one left it: results up to the pixel that stopped it, centre-row values beyond.
  for (int attempt = 0; attempt < 32; ++attempt) {
    RLE_CHANGED = 0;
    // Refilling on each attempt removes what an abandoned pass wrote, so a finished pass never
    // mixes with older results.
    Prefill(dst);
    if (pass(dst, first, last)) return;
  }
  RLE_CHANGED = 0;
}

// A kernel of one result per unprotected pixel of the span: f(i, value)
// gives the new colour index.
template <class F>
void PerPixel(uint32_t* dst, int first, int last, F f) {
  // Positions outside the span and protected pixels get their value here, since the loop below
  // skips them.
  Prefill(dst);
  for (int i = first; i <= last; ++i) {
    const uint32_t c = C(0, 0, i);
    if (!conv_protected(c)) dst[i] = f(i, c) | MaskBit(c);
  }
}

// The same for results that may add colours.
template <class F>
void PerPixelAdding(uint32_t* dst, int first, int last, F f) {
  Restarting(dst, first, last, [&f](uint32_t* out, int a, int b) {
    for (int i = a; i <= b; ++i) {
      const uint32_t c = C(0, 0, i);
      if (conv_protected(c)) continue;
      const uint32_t nv = f(i, c);
      // The flag has to be tested before the value is stored: once it is set, nv is dropped and
      // the pass starts over. A restarted pass calls f again for the earlier pixels too.
      if (RLE_CHANGED) return false;
      out[i] = nv | MaskBit(c);
    }
    return true;
  });
}

// A found or added layered colour; false when the class grew meanwhile.
bool AddCombination(const uint8_t* q, uint32_t* out) {
  *out = Q_AddColor(q);
  // The index is written to out even when this returns false, and callers must then discard it and
  // abandon their pass.
  return !RLE_CHANGED;
}

// Sums over the window at position i: at the span's first position the whole
// window, later the entering column added and the leaving one taken away.
template <class Value, class Sum>
void Slide(Sum& sum, int i, int first, Value value) {
  // Callers must come here for each position in order, protected pixels included, because one
  // skipped step leaves the sum wrong for the rest of the row. With om2 = 1, the step to i = 5
  // adds column 7 and removes column 4, leaving columns 5 to 7.
  if (i == first) {
    sum = Sum{};
    for (int k = 0; k < om; ++k)
      for (int w = i; w <= i + 2 * om2; ++w) sum += value(At(k, w));
  } else {
    for (int k = 0; k < om; ++k) sum += value(At(k, i + 2 * om2)) - value(At(k, i - 1));
  }
}

// ---------------------------------------------------------------------------
// Clean

void g_clean(uint32_t* dst, int first, int last) {
  std::vector<int> reds(static_cast<size_t>(mdq));
  PerPixel(dst, first, last, [&reds](int i, uint32_t) {
    size_t n = 0;
    for (int k = 0; k < om; ++k)
      for (int w = i; w <= i + 2 * om2; ++w) reds[n++] = Red(At(k, w));
    // A full sort is not needed, as nth_element puts just the middle value in place. The buffer
    // ends up reordered, which is harmless because it is refilled for the next pixel.
    std::nth_element(reds.begin(), reds.begin() + mdq / 2, reds.end());
    // The grey kernels write an index of 255 minus the red value, so a median red of 200 is stored
    // as index 55.
    return static_cast<uint32_t>(255 - reds[mdq / 2]);
  });
}

// Keeps a histogram of the window's colour indices and finds the most frequent one by scanning the
// palette at each unprotected pixel. That scan is why I_clean uses it for palettes of up to 128
// colours.
void f_clean(uint32_t* dst, int first, int last) {
  Prefill(dst);
  const uint32_t colors = std::max<uint32_t>(Image.ncolors, 1);
  std::vector<uint16_t> count(colors, 0);
  auto add_column = [&](int w, int delta) {
    for (int k = 0; k < om; ++k) count[Index(At(k, w))] = static_cast<uint16_t>(count[Index(At(k, w))] + delta);
  };
  const int mode = Dw.settings.clean;
  for (int i = first; i <= last; ++i) {
    if (i == first) {
      for (int w = i; w <= i + 2 * om2; ++w) add_column(w, 1);
    } else {
      // The histogram moves on before the protection test, so that it still matches the window at
      // the next unprotected pixel.
      add_column(i - 1, -1);
      add_column(i + 2 * om2, 1);
    }
    const uint32_t c = C(0, 0, i);
    if (conv_protected(c)) continue;
    const uint32_t own = Index(c);
    uint32_t best = own;
    // Starting from 1 keeps the pixel's own colour when no colour occurs twice. On a tie the
    // lowest index wins, even against the pixel's own colour.
    int best_count = 1;
    for (uint32_t j = 0; j < colors; ++j)
      if (count[j] > best_count) {
        best = j;
        best_count = count[j];
      }
    const int own_count = count[own];
    // Mode 1 spares a colour that is already well represented, mode 2 replaces just rare ones, and
    // other modes replace regardless. With om = 3 and om2 = 1, mode 1 replaces a colour seen fewer
    // than 3 times and mode 2 one seen once.
    const bool replace = mode == 1 ? own_count < om * (om - 2) : mode == 2 ? own_count <= om2 : true;
    if (replace) dst[i] = best | MaskBit(c);
  }
}

// Lists the distinct colours of the window instead of counting over the palette, so the cost
// follows the window size. On a tie the colour met first wins, scanning from the top row down and
// from left to right. The clean setting is not consulted.
void ff_clean(uint32_t* dst, int first, int last) {
  std::vector<std::pair<uint32_t, int>> slots;
  slots.reserve(static_cast<size_t>(mdq));
  PerPixel(dst, first, last, [&slots](int i, uint32_t c) {
    slots.clear();
    for (int k = 0; k < om; ++k)
      for (int w = i; w <= i + 2 * om2; ++w) {
        const uint32_t index = Index(At(k, w));
        auto it = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.first == index; });
        if (it == slots.end()) slots.emplace_back(index, 1);
        else ++it->second;
      }
    // Unchanged unless a colour occurs at least twice.
    uint32_t best = c & RLE_size->index_mask;
    int best_count = 1;
    for (const auto& s : slots)
      if (s.second > best_count) {
        best = s.first;
        best_count = s.second;
      }
    return best;
  });
}

// Takes the median of each selected layer on its own, so the resulting combination of levels may
// be one that no window pixel has. Hence it runs as a kernel that can add colours.
void q_median(uint32_t* dst, int first, int last) {
  std::vector<uint8_t> levels(static_cast<size_t>(mdq));
  PerPixelAdding(dst, first, last, [&levels](int i, uint32_t c) {
    uint8_t q[DW_LAYER_MAX];
    // Starting from the pixel's own levels keeps unselected layers unchanged.
    std::memcpy(q, Comb(c), static_cast<size_t>(NL()));
    for (int L = 0; L < NL(); ++L) {
      if (!Selected(L)) continue;
      size_t n = 0;
      for (int k = 0; k < om; ++k)
        for (int w = i; w <= i + 2 * om2; ++w) levels[n++] = Comb(At(k, w))[L];
      std::nth_element(levels.begin(), levels.begin() + mdq / 2, levels.end());
      q[L] = levels[mdq / 2];
    }
    return Q_AddColor(q);
  });
}

void q_clean(uint32_t* dst, int first, int last) {
  Restarting(dst, first, last, [](uint32_t* out, int a, int b) {
    // A larger clean setting gives a larger divisor, so a stronger majority is needed before a
    // pixel changes.
    const int kdiv = Dw.settings.clean + 1;
    int inked[DW_LAYER_MAX] = {}, sum[DW_LAYER_MAX] = {};
    uint8_t q[DW_LAYER_MAX];
    for (int i = a; i <= b; ++i) {
      for (int L = 0; L < NL(); ++L) {
        if (!Selected(L)) continue;
        // Both sums advance before the protection test, as the next position builds on them.
        Slide(inked[L], i, a, [L](uint32_t v) { return Comb(v)[L] != 0 ? 1 : 0; });
        Slide(sum[L], i, a, [L](uint32_t v) { return static_cast<int>(Comb(v)[L]); });
      }
      const uint32_t c = C(0, 0, i);
      if (conv_protected(c)) continue;
      std::memcpy(q, Comb(c), static_cast<size_t>(NL()));
      bool changed = false;
      for (int L = 0; L < NL(); ++L) {
        if (!Selected(L)) continue;
        const int n = inked[L], e = mdq - n;
        if (q[L] != 0) {
          // An inked pixel is cleared when inked neighbours are scarce. With 9 window pixels and
          // kdiv = 2, n = 2 gives e = 7 and 2 < 3, so it is cleared; n = 3 gives 3 < 3, so it
          // stays.
          if (n < e / kdiv) {
            q[L] = 0;
            changed = true;
          }
        } else if (e < n / kdiv) {
          // The new level is the mean over the inked pixels, not the whole window: 7 inked pixels
          // with a sum of 700 give 100. The division is sound because e < n / kdiv cannot hold
          // when n is 0.
          const int l = std::clamp(conv_stochastic(static_cast<double>(sum[L]) / n), 0, 255);
          q[L] = static_cast<uint8_t>(l);
          changed = changed || l != 0;
        }
      }
      // The row already holds the centre value, so an unchanged pixel needs no colour lookup.
      if (!changed) continue;
      uint32_t nv;
      if (!AddCombination(q, &nv)) return false;
      out[i] = nv | MaskBit(c);
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// Noise

void conv_noise(uint32_t* dst, int first, int last) {
  if (NoiseMode == 1) {
    // Drops: now and then a pixel's value is copied into the window below
    // and right of it, where the next positions and rows take it up.
    for (int i = 0; i < conv_maxlen; ++i) {
      // The value is read from the window at each step, so it may come from a drop made earlier in
      // this row. The loop therefore has to run from left to right.
      const uint32_t c = C(0, 0, i);
      dst[i] = c;
      // About one span pixel in om starts a drop. With om2 = 2 and i = 10, its value goes into
      // columns 11 to 13 of rows 2 to 4; column 13 is the centre for i = 11, which picks it up
      // next.
      if (i < first || i > last || random() % om != 0) continue;
      for (int k = om2; k < om; ++k)
        for (int w = i + 1; w <= i + 2 * om2 - 1 && w < conv_maxlen; ++w) conv_buf[k][w] = c;
    }
    return;
  }
  // Scatter: each pixel takes the colour of a random window pixel (with
  // layers, that pixel's levels in the selected layers).
  const bool per_layer = Layered() && Image.image_type != IMG_TYPE_FULLCOLOR;
  PerPixelAdding(dst, first, last, [per_layer](int i, uint32_t c) {
    // Offsets run from -om2 to om2, so om = 5 gives -2 to 2. A restarted pass draws new ones, so
    // its scatter differs from that of the abandoned pass.
    const int dx = static_cast<int>(random() % om) - om2;
    const int dy = static_cast<int>(random() % om) - om2;
    const uint32_t p = C(dy, dx, i);
    // A protected pixel's colour is not spread: if the draw hits one, the current pixel keeps its
    // own colour.
    if (conv_protected(p)) return c & RLE_size->index_mask;
    if (!per_layer) return Index(p);
    uint8_t q[DW_LAYER_MAX];
    std::memcpy(q, Comb(c), static_cast<size_t>(NL()));
    const uint8_t* from = Comb(p);
    for (int L = 0; L < NL(); ++L)
      if (Selected(L)) q[L] = from[L];
    return Q_AddColor(q);
  });
}

// ---------------------------------------------------------------------------
// Edge and emboss

void conv_edge(uint32_t* dst, int first, int last) {
  PerPixel(dst, first, last, [](int i, uint32_t) {
    if (EdgeMode == 2) {
      double gx = 0, gy = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const double r = Red(C(dy, dx, i));
          // Dividing by 255 puts the red values on a 0 to 1 scale. A full vertical step from 0 to
          // 255 gives gx = 4, so v clamps to 0 and index 255 is written; a flat area gives index
          // 0.
          gx += r * grad_x_k[dy + 1][dx + 1] / 255;
          gy += r * grad_y_k[dy + 1][dx + 1] / 255;
        }
      const int v = std::clamp(static_cast<int>(255 - 255 * std::sqrt(gx * gx + gy * gy)), 0, 255);
      return static_cast<uint32_t>(255 - v);
    }
    // Mode 0 compares the two diagonals of the 2 x 2 block starting at this pixel. Mode 1 compares
    // opposite corners of the whole window, so its reach grows with om2.
    const int d = EdgeMode == 0 ? 1 : om2;
    const int s = EdgeMode == 0 ? 0 : -om2;
    const bool flat = color_dist_index_index(Index(C(s, s, i)), Index(C(d, d, i))) <= kEdgeThreshold &&
                      color_dist_index_index(Index(C(s, d, i)), Index(C(d, s, i))) <= kEdgeThreshold;
    return flat ? edge_wht : edge_blk;
  });
}

void conv_emboss(uint32_t* dst, int first, int last) {
  PerPixelAdding(dst, first, last, [](int i, uint32_t c) {
    // Compares the pixel with the window's lower right corner. Equal luminances give the middle
    // value 128, while 200 against 100 gives 178.
    const int v = (Lum(c) - Lum(C(emboss_v * om2, emboss_h * om2, i))) / 2 + 128;
    return lopt_assign(v, v, v, kTolerance);
  });
}

void conv_grey_emboss(uint32_t* dst, int first, int last) {
  PerPixel(dst, first, last, [](int i, uint32_t c) {
    // Works as in conv_emboss but on red values and without adding colours. A flat area gives v =
    // 128, stored as index 127.
    const int v = std::clamp((Red(c) - Red(C(emboss_v * om2, emboss_h * om2, i))) / 2 + 128, 0, 255);
    return static_cast<uint32_t>(255 - v);
  });
}

// ---------------------------------------------------------------------------
// Smooth

void g_smooth(uint32_t* dst, int first, int last) {
  Prefill(dst);
  const int opacity = Dw.settings.opacity;
  int64_t sum = 0;
  for (int i = first; i <= last; ++i) {
    Slide(sum, i, first, [](uint32_t v) { return static_cast<int64_t>(Red(v)); });
    const uint32_t c = C(0, 0, i);
    if (conv_protected(c)) continue;
    const int own = Red(c);
    // The window's mean, turned into a whole number by conv_stochastic before the soft border and
    // the opacity are applied.
    int v = conv_stochastic(static_cast<double>(sum) / mdq);
    if (conv_soft) v = smoothed_border_val(own, v, i);
    // Mixes the smoothed value with the original. With opacity 128, own 100 and v 200, this is
    // (12700 + 25600) / 255 = 150.
    if (opacity < 255) v = ((255 - opacity) * own + opacity * v) / 255;
    v = std::clamp(v, 0, 255);
    dst[i] = static_cast<uint32_t>(255 - v) | MaskBit(c);
  }
}

// The layered smoothing and sharpening: a sliding sum of the levels of each
// selected layer of more than two levels, and per such layer a new level from
// the pixel's own level and that sum (level(own, sum, levels), in layer order).
template <class Level>
void q_sliding(uint32_t* dst, int first, int last, Level level) {
  Restarting(dst, first, last, [&level](uint32_t* out, int a, int b) {
    bool any = false;
    for (int L = 0; L < NL(); ++L) any = any || (Selected(L) && Levels(L) > 2);
    // With no selected layer of more than two levels there is nothing to compute, and the
    // prefilled row is the result.
    if (!any) return true;
    int sum[DW_LAYER_MAX] = {};
    uint8_t q[DW_LAYER_MAX];
    for (int i = a; i <= b; ++i) {
      for (int L = 0; L < NL(); ++L)
        if (Selected(L) && Levels(L) > 2) Slide(sum[L], i, a, [L](uint32_t v) { return static_cast<int>(Comb(v)[L]); });
      const uint32_t c = C(0, 0, i);
      if (conv_protected(c)) continue;
      std::memcpy(q, Comb(c), static_cast<size_t>(NL()));
      for (int L = 0; L < NL(); ++L) {
        if (!Selected(L) || Levels(L) <= 2) continue;
        // The clamp keeps the level within what the layer has, which matters for sharpening
        // because it can overshoot at both ends.
        q[L] = static_cast<uint8_t>(std::clamp(level(q[L], sum[L]), 0, Levels(L) - 1));
      }
      uint32_t nv;
      if (!AddCombination(q, &nv)) return false;
      out[i] = nv | MaskBit(c);
    }
    return true;
  });
}

void q_smooth(uint32_t* dst, int first, int last) {
  const int opacity = Dw.settings.opacity;
  q_sliding(dst, first, last, [opacity](int own, int sum) {
    double m = static_cast<double>(sum) / mdq;
    // The blend happens before conv_stochastic, so the fraction of the mean survives until the
    // single conversion to a level.
    if (opacity < 255) m = ((255 - opacity) * own + opacity * m) / 255.0;
    return conv_stochastic(m);
  });
}

// Carries three channel sums through Slide, which needs a zero default value, += and the
// difference of two values.
struct Rgb {
  int64_t r = 0, g = 0, b = 0;
  Rgb& operator+=(const Rgb& o) {
    r += o.r;
    g += o.g;
    b += o.b;
    return *this;
  }
  Rgb operator-(const Rgb& o) const { return {r - o.r, g - o.g, b - o.b}; }
};
Rgb RgbOf(uint32_t v) {
  const ColorEntry& e = Entry(v);
  return {e.r, e.g, e.b};
}

// Averages the channels separately and lets lopt_assign turn the result into a palette index, so
// the octree must be open while this kernel runs.
void f_smooth(uint32_t* dst, int first, int last) {
  Restarting(dst, first, last, [](uint32_t* out, int a, int b) {
    Rgb sum;
    for (int i = a; i <= b; ++i) {
      Slide(sum, i, a, RgbOf);
      const uint32_t c = C(0, 0, i);
      if (conv_protected(c)) continue;
      const int r = conv_stochastic(static_cast<double>(sum.r) / mdq);
      const int g = conv_stochastic(static_cast<double>(sum.g) / mdq);
      const int bl = conv_stochastic(static_cast<double>(sum.b) / mdq);
      const uint32_t nv = lopt_assign(r, g, bl, kTolerance);
      if (RLE_CHANGED) return false;
      out[i] = nv | MaskBit(c);
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// Sharpen: S = mdq x own value - the window's sum.

void g_sharp(uint32_t* dst, int first, int last) {
  Prefill(dst);
  int64_t sum = 0;
  for (int i = first; i <= last; ++i) {
    Slide(sum, i, first, [](uint32_t v) { return static_cast<int64_t>(Red(v)); });
    const uint32_t c = C(0, 0, i);
    if (conv_protected(c)) continue;
    const int own = Red(c);
    const int64_t S = static_cast<int64_t>(mdq) * own - sum;
    // S / (mdq - 1) is the pixel's difference from the mean of the other pixels, so that contrast
    // is doubled. With mdq = 9, own 120 and eight neighbours of 100, S = 1080 - 920 = 160 and the
    // result is 120 + 20 = 140.
    int v = conv_stochastic(own + static_cast<double>(S) / (mdq - 1));
    if (conv_soft) v = smoothed_border_val(own, v, i);
    v = std::clamp(v, 0, 255);
    dst[i] = static_cast<uint32_t>(255 - v) | MaskBit(c);
  }
}

void q_sharp(uint32_t* dst, int first, int last) {
  q_sliding(dst, first, last, [](int own, int sum) {
    // Dividing by mdq adds the difference from the mean of the whole window, own pixel included.
    // With mdq = 9, own 12 and neighbours of 3, the sum is 36 and the level becomes 12 + 8 = 20,
    // before q_sliding clamps it.
    return own + conv_stochastic(static_cast<double>(mdq * own - sum) / mdq);
  });
}

void f_sharp(uint32_t* dst, int first, int last) {
  Restarting(dst, first, last, [](uint32_t* out, int a, int b) {
    Rgb sum;
    for (int i = a; i <= b; ++i) {
      Slide(sum, i, a, RgbOf);
      const uint32_t c = C(0, 0, i);
      if (conv_protected(c)) continue;
      const Rgb own = RgbOf(c);
      // Same formula as in g_sharp, but in whole numbers: the division drops the fraction toward
      // zero and conv_stochastic is not used.
      auto channel = [](int64_t v, int64_t s) {
        return std::clamp(static_cast<int>(v + (mdq * v - s) / (mdq - 1)), 0, 255);
      };
      const uint32_t nv = lopt_assign(channel(own.r, sum.r), channel(own.g, sum.g), channel(own.b, sum.b), kTolerance);
      if (RLE_CHANGED) return false;
      out[i] = nv | MaskBit(c);
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// End hooks

void CloseOctree() {
  LOPT_close();
  lopt_is_open = 0;
}
// Serves all three smoothing kernels, so it checks conv_func to close the octree just for the one
// that opened it. conv_func must still hold that kernel when the hook runs.
void C_smooth() {
  if (conv_func == f_smooth) CloseOctree();
}
void C_sharp() {
  if (conv_func == f_sharp) CloseOctree();
}

// The end hook may be null for kernels that need no closing step.
void Install(ConvKernel kernel, DrawHookFunc end) {
  conv_func = kernel;
  setconvorder();
  DwSetup(P_conv, DW_LINE_FILTER, nullptr, nullptr, end);
}

void OpenOctree() {
  lopt_init();
  lopt_is_open = 1;
}

bool Greys() { return Image.image_type == IMG_TYPE_GREYS; }

}  // namespace

// The palette index whose luminance is nearest the level: the first within
// 1, else the nearest (the first of equals).
uint32_t getbw(int level) {
  // An empty or absent palette gives index 0.
  uint32_t best = 0;
  int best_d = 1 << 30;
  for (uint32_t i = 0; Image.colors && i < Image.ncolors; ++i) {
    const int d = std::abs(SL_Luminance(i) - level);
    // An early near match beats a later exact one: for level 100 and luminances 97, 101, 100 the
    // result is index 1.
    if (d < 2) return i;
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

void I_clean() {
  ConvKernel k;
  // Layers are tested before greys here, whereas I_smooth and I_sharp test greys first. A grey
  // image with layers is therefore cleaned per layer but smoothed and sharpened by the grey
  // kernels.
  if (Layered()) k = Dw.settings.clean == 4 ? q_median : q_clean;
  else if (!Greys()) k = Image.ncolors < 129 ? f_clean : ff_clean;
  else k = g_clean;
  Install(k, nullptr);
}

// conv_noise reads NoiseMode for each row, so a change of mode takes effect without another
// set-up.
void I_noise() { Install(conv_noise, nullptr); }

void I_smooth() {
  if (Greys()) {
    Install(g_smooth, C_smooth);
  } else if (!Layered()) {
    // The octree has to be open before f_smooth makes its first lopt_assign call; the grey and
    // layered kernels do not use it.
    OpenOctree();
    Install(f_smooth, C_smooth);
  } else {
    Install(q_smooth, C_smooth);
  }
}

void I_sharp() {
  if (Greys()) {
    Install(g_sharp, C_sharp);
  } else if (!Layered()) {
    OpenOctree();
    Install(f_sharp, C_sharp);
  } else {
    Install(q_sharp, C_sharp);
  }
}

void I_edge() {
  // The gradient kernel reads neighbours one pixel away. The radius is set before Install calls
  // setconvorder, and the setting stays at 1 afterwards.
  if (EdgeMode == 2) Dw.settings.radius = 1;
  edge_blk = getbw(0);
  edge_wht = getbw(255);
  Install(conv_edge, nullptr);
}

void I_emboss() {
  if (!Greys()) {
    OpenOctree();
    Install(conv_emboss, nullptr);
  } else {
    Install(conv_grey_emboss, nullptr);
  }
}
