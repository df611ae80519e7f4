// Layer colours, screens and overlay modes: the 256-entry colour table of each
// layer (Q_ctab), the colour of a level combination in the image's overlay
// mode, level positions and densities from screens and correction curves,
// and the palette rebuilt from the combinations on the worker pool.
// Owns Q_ctab. Screen names that come from image files become paths only
// when they hold no "/" and no "..".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "screens/efx.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "platform/mt.h"
#include "design/base/base.h"
#include "design/base/modelevents.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"

using namespace imagestore;

uint8_t Q_ctab[kLayerMax][256][4];

namespace {

// Opacity as the formulas expect it: a signed percent of at most 100.
inline int opacity_of(const LayerRec& l) { return std::clamp<int>(l.opacity, -100, 100); }

inline int levels_of(const LayerRec& l) { return std::clamp<int>(l.levels, 1, kMaxLevels); }

// X folded under an ink channel e with alpha a for the signed opacity o.
inline int standard(int x, int e, int a, int o) {
  if (o == 0) return (x * e) >> 8;
  if (o > 0) return ((x * a) / 255 + 255 - a) * e / 255;
  return ((e * a) / 255 + 255 - a) * x / 255;
}

// The screens folder: the one made at start-up, else the user's default.
std::string screens_folder() {
  if (RASTERS_DIRECTORY[0]) return RASTERS_DIRECTORY;
  return std::string(OS_GetPathName(OS_PATH_DOCUMENTS)) + "/(Velmora)/Rasters";
}

// A stored screen name may name a file of the screens folder only.
bool safe_name(const char* name) {
  return name && *name && !std::strchr(name, '/') && !std::strstr(name, "..");
}

EfxScreen* read_screen(const char* name) {
  if (!safe_name(name)) return nullptr;
  const std::string path = screens_folder() + "/" + name;
  return EFX_Read(path.c_str());
}

void copy_name(char (&out)[40], const char* name) {
  std::snprintf(out, sizeof out, "%s", name ? name : "");
}

inline uint8_t linear_level(int k, int n) { return static_cast<uint8_t>(k * 255.0 / (n - 1)); }

// Level count, positions and densities of a screen name: flat "#N", built in
// "[..]", none, or a screen file. False when a file name cannot be read.
bool screen_levels(const char* name, int* n, uint8_t* positions, uint8_t* densities) {
  auto flat = [&](int count) {
    *n = std::clamp(count, kMinLevels, kMaxLevels);
    for (int k = 0; k < *n; ++k)
      positions[k] = densities[k] = static_cast<uint8_t>(k * 255 / (*n - 1));
  };
  if (!name || !name[0] || std::strcmp(name, " ") == 0) {
    flat(kMaxLevels);
    return true;
  }
  if (name[0] == '#') {
    flat(std::atoi(name + 1));
    return true;
  }
  if (name[0] == '[') {
    flat(MSX[737][0] && std::strstr(name, MSX[737]) ? 2 : kMaxLevels);
    return true;
  }
  EfxScreen* s = read_screen(name);
  if (!s) return false;
  *n = s->levels & 0xFFFF;
  if (*n == 0 || *n > kMaxLevels) *n = kMaxLevels;
  *n = std::max(*n, kMinLevels);
  std::memcpy(positions, s->level_pos, static_cast<size_t>(*n));
  std::memcpy(densities, s->level_dens, static_cast<size_t>(*n));
  EFX_Free(s);
  return true;
}

// The standard overlay of every layer prepared for the palette: per layer
// and stored level value the ink channels and alpha of the level it reads
// as (values past the layer's levels read as its top level), and the layer's
// signed opacity; one table look-up per inked layer of a colour.
struct InkFold {
  uint16_t e[3], a;
};
InkFold fold_tab[kLayerMax][256];
// The same entries packed a word each (ink channels in bytes 0-2, alpha in
// byte 3) for the eight-colour path.
uint32_t fold_word[kLayerMax][256];
int fold_opacity[kLayerMax];
int fold_layers = 0;
int fold_paper[3];
bool fold_ready = false;

void prepare_folds() {
  const ImageRec& im = Image;
  fold_ready = im.layers && im.n_layers > 0 && (im.overlay_mode == 0 || im.overlay_mode > 5);
  if (!fold_ready) return;
  fold_layers = std::min<int>(im.n_layers, kLayerMax);
  const uint8_t* paper = Q_ctab[0][levels_of(im.layers[0]) - 1];
  for (int c = 0; c < 3; ++c) fold_paper[c] = paper[c];
  for (int L = 1; L < fold_layers; ++L) {
    const LayerRec& l = im.layers[L];
    const int o = opacity_of(l);
    const int top = levels_of(l) - 1;
    fold_opacity[L] = o;
    for (int v = 0; v < 256; ++v) {
      const uint8_t* e = Q_ctab[L][std::min(v, top)];
      fold_tab[L][v] = {{e[0], e[1], e[2]}, e[3]};
      fold_word[L][v] = static_cast<uint32_t>(e[0]) | static_cast<uint32_t>(e[1]) << 8 |
                        static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[3]) << 24;
    }
  }
}

// The colour of combination q in the standard overlay, as Q_ComputeColor
// gives it with every layer selected.
inline void fold_color(const uint8_t* q, int* out) {
  int x0 = fold_paper[0], x1 = fold_paper[1], x2 = fold_paper[2];
  for (int L = 1; L < fold_layers; ++L) {
    if (!q[L]) continue;
    const InkFold& f = fold_tab[L][q[L]];
    const int o = fold_opacity[L];
    const int a = f.a;
    if (o == 0) {
      x0 = (x0 * f.e[0]) >> 8;
      x1 = (x1 * f.e[1]) >> 8;
      x2 = (x2 * f.e[2]) >> 8;
    } else if (o > 0) {
      x0 = ((x0 * a) / 255 + 255 - a) * f.e[0] / 255;
      x1 = ((x1 * a) / 255 + 255 - a) * f.e[1] / 255;
      x2 = ((x2 * a) / 255 + 255 - a) * f.e[2] / 255;
    } else {
      x0 = ((f.e[0] * a) / 255 + 255 - a) * x0 / 255;
      x1 = ((f.e[1] * a) / 255 + 255 - a) * x1 / 255;
      x2 = ((f.e[2] * a) / 255 + 255 - a) * x2 / 255;
    }
  }
  out[0] = x0;
  out[1] = x1;
  out[2] = x2;
}

#if defined(__x86_64__)
// v / 255 for 0 <= v <= 65535 in every 32-bit lane whose high half is 0.
__attribute__((target("avx2"))) inline __m256i div255_avx2(__m256i v) {
  return _mm256_srli_epi32(_mm256_mulhi_epu16(v, _mm256_set1_epi32(0x8081)), 7);
}

// fold_color for eight colours at a time, a colour per 32-bit lane: every
// value stays below 65536, so products of two channels fit a 16-bit multiply
// and the divisions by 255 are exact multiplications. Layers at level 0 in
// all eight colours are skipped; in some of them, blended away. Returns the
// first colour not done.
__attribute__((target("avx2"))) intptr_t fold_block_avx2(intptr_t first, intptr_t end) {
  const size_t n = static_cast<size_t>(Image.n_layers);
  alignas(32) uint8_t levels[kLayerMax][8];
  alignas(32) int out[3][8];
  const __m256i v255 = _mm256_set1_epi32(255), low = _mm256_set1_epi32(0xFF);
  intptr_t i = first;
  for (; i + 8 <= end; i += 8) {
    const uint8_t* q = Image.combinations + static_cast<size_t>(i) * n;
    for (int L = 1; L < fold_layers; ++L)
      for (size_t c = 0; c < 8; ++c) levels[L][c] = q[c * n + static_cast<size_t>(L)];
    __m256i x0 = _mm256_set1_epi32(fold_paper[0]), x1 = _mm256_set1_epi32(fold_paper[1]),
            x2 = _mm256_set1_epi32(fold_paper[2]);
    for (int L = 1; L < fold_layers; ++L) {
      uint64_t eight;
      std::memcpy(&eight, levels[L], 8);
      if (!eight) continue;
      const __m256i v = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
      const __m256i keep = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
      const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(fold_word[L]), v, 4);
      const __m256i e0 = _mm256_and_si256(w, low), e1 = _mm256_and_si256(_mm256_srli_epi32(w, 8), low),
                    e2 = _mm256_and_si256(_mm256_srli_epi32(w, 16), low), a = _mm256_srli_epi32(w, 24);
      const int o = fold_opacity[L];
      __m256i y0, y1, y2;
      if (o == 0) {
        y0 = _mm256_srli_epi32(_mm256_mullo_epi16(x0, e0), 8);
        y1 = _mm256_srli_epi32(_mm256_mullo_epi16(x1, e1), 8);
        y2 = _mm256_srli_epi32(_mm256_mullo_epi16(x2, e2), 8);
      } else {
        const __m256i rest = _mm256_sub_epi32(v255, a);
        if (o > 0) {
          y0 = div255_avx2(_mm256_mullo_epi16(_mm256_add_epi32(div255_avx2(_mm256_mullo_epi16(x0, a)), rest), e0));
          y1 = div255_avx2(_mm256_mullo_epi16(_mm256_add_epi32(div255_avx2(_mm256_mullo_epi16(x1, a)), rest), e1));
          y2 = div255_avx2(_mm256_mullo_epi16(_mm256_add_epi32(div255_avx2(_mm256_mullo_epi16(x2, a)), rest), e2));
        } else {
          y0 = div255_avx2(_mm256_mullo_epi16(_mm256_add_epi32(div255_avx2(_mm256_mullo_epi16(e0, a)), rest), x0));
          y1 = div255_avx2(_mm256_mullo_epi16(_mm256_add_epi32(div255_avx2(_mm256_mullo_epi16(e1, a)), rest), x1));
          y2 = div255_avx2(_mm256_mullo_epi16(_mm256_add_epi32(div255_avx2(_mm256_mullo_epi16(e2, a)), rest), x2));
        }
      }
      x0 = _mm256_blendv_epi8(y0, x0, keep);
      x1 = _mm256_blendv_epi8(y1, x1, keep);
      x2 = _mm256_blendv_epi8(y2, x2, keep);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[0]), x0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[1]), x1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[2]), x2);
    for (int c = 0; c < 8; ++c) {
      ColorEntry& e = Image.colors[i + c];
      e.r = static_cast<uint8_t>(out[0][c]);
      e.g = static_cast<uint8_t>(out[1][c]);
      e.b = static_cast<uint8_t>(out[2][c]);
    }
  }
  return i;
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// Palette entries [first, first + count) from their combinations.
intptr_t palette_part(intptr_t first, intptr_t count, intptr_t, intptr_t, intptr_t) {
  const size_t n = static_cast<size_t>(Image.n_layers);
  const intptr_t end = first + count;
#if defined(__x86_64__)
  if (fold_ready && have_avx2()) first = fold_block_avx2(first, end);
#endif
  for (intptr_t i = first; i < end; ++i) {
    int r, g, b;
    const uint8_t* q = Image.combinations + static_cast<size_t>(i) * n;
    if (fold_ready) {
      int x[3];
      fold_color(q, x);
      r = x[0];
      g = x[1];
      b = x[2];
    } else {
      Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
    }
    ColorEntry& c = Image.colors[i];
    c.r = static_cast<uint8_t>(r);
    c.g = static_cast<uint8_t>(g);
    c.b = static_cast<uint8_t>(b);
  }
  return 0;
}

}  // namespace

void Q_SetColortab(int layer, const uint8_t* rgb) {
  if (!Image.layers || layer < 0 || layer >= Image.n_layers || layer >= kLayerMax) return;
  const LayerRec& l = Image.layers[layer];
  const int ink[3] = {rgb ? rgb[0] : l.r, rgb ? rgb[1] : l.g, rgb ? rgb[2] : l.b};
  const int o = std::abs(opacity_of(l));
  for (int k = 0; k < levels_of(l); ++k) {
    const int d = l.density[k];
    uint8_t* e = Q_ctab[layer][k];
    for (int c = 0; c < 3; ++c) e[c] = static_cast<uint8_t>((d * (ink[c] - 255) + 65025) / 255.0);
    e[3] = static_cast<uint8_t>(255 - (o * d) / 100);
  }
}

void Q_ComputeColor(const uint8_t* q, const uint8_t* mask, int* r, int* g, int* b) {
  const ImageRec& im = Image;
  if (!im.layers || im.n_layers <= 0) {
    *r = *g = *b = 255;
    return;
  }
  const uint8_t* paper = Q_ctab[0][levels_of(im.layers[0]) - 1];
  int x[3] = {paper[0], paper[1], paper[2]};
  const int mode = im.overlay_mode <= 5 ? im.overlay_mode : 0;
  const int budget = (10 - (3 * (mode - 3) + 1)) * 255;  // modes 3 to 5
  int remaining = budget;
  int folded = 0;
  const int n = std::min<int>(im.n_layers, kLayerMax);
  for (int L = 1; L < n; ++L) {
    if (!q[L] || !mask[L]) continue;
    const LayerRec& l = im.layers[L];
    const int level = std::min<int>(q[L], levels_of(l) - 1);
    const uint8_t* e = Q_ctab[L][level];
    const int o = opacity_of(l);
    const int p = l.position[level];
    switch (mode) {
      case 0:
        for (int c = 0; c < 3; ++c) x[c] = standard(x[c], e[c], e[3], o);
        break;
      case 1: {
        const uint8_t* top = Q_ctab[L][levels_of(l) - 1];
        const double f = p / 255.0;
        const double w = std::max(o, 0) / 100.0;
        for (int c = 0; c < 3; ++c) {
          const int xp = static_cast<int>(f * top[c] + (1.0 - f) * x[c]);
          const int xm = (x[c] * e[c]) / 256;
          x[c] = static_cast<int>(w * xp + (1.0 - w) * xm);
        }
        break;
      }
      case 2: {
        ++folded;
        const int o2 = o - 25 * (folded - 1);
        // Past -100 the alpha would turn negative and the colour leave 0..255.
        const int a2 = std::max(0, 255 - (std::abs(o2) * l.density[level]) / 100);
        for (int c = 0; c < 3; ++c) x[c] = standard(x[c], e[c], a2, o2);
        break;
      }
      default:
        if (o > 0) {
          for (int c = 0; c < 3; ++c) x[c] = standard(x[c], e[c], e[3], o);
        } else {
          int w = (remaining * e[3]) / budget;
          remaining -= p;
          if (w < 0) w = 0;
          for (int c = 0; c < 3; ++c) x[c] = ((e[c] * w) / 255 + 255 - w) * x[c] / 255;
        }
        break;
    }
  }
  *r = x[0];
  *g = x[1];
  *b = x[2];
}

int Q_SetOverlayMode(int command) {
  switch (command) {
    case 536: Image.overlay_mode = 0; break;
    case 664: Image.overlay_mode = 1; break;
    case 635: Image.overlay_mode = 2; break;
    case 537: Image.overlay_mode = 3; break;
    case 538: Image.overlay_mode = 4; break;
    case 539: Image.overlay_mode = 5; break;
    default: break;
  }
  return ME_SetColormap(224);
}

void Q_SetColor(int layer, int r, int g, int b) {
  if (!Image.layers || layer < 0 || layer >= Image.n_layers) return;
  LayerRec& l = Image.layers[layer];
  l.r = static_cast<uint8_t>(r < 0 ? 255 : r);
  l.g = static_cast<uint8_t>(g < 0 ? 255 : g);
  l.b = static_cast<uint8_t>(b < 0 ? 255 : b);
}

void Q_SetLevels(int layer, int n) {
  if (!Image.layers || layer < 0 || layer >= Image.n_layers) return;
  LayerRec& l = Image.layers[layer];
  n = std::clamp(n, kMinLevels, kMaxLevels);
  for (int k = 0; k < n; ++k) l.position[k] = l.density[k] = linear_level(k, n);
  std::memset(l.screen, 0, sizeof l.screen);
  l.levels = static_cast<int16_t>(n);
  Q_SetTones(layer);
  Q_SetColortab(layer, nullptr);
}

void Q_ChangeScreen(int layer, const char* name) {
  if (!Image.layers || layer < 0 || layer >= Image.n_layers) return;
  LayerRec& l = Image.layers[layer];
  const int n = std::clamp<int>(l.levels, kMinLevels, kMaxLevels);
  l.levels = static_cast<int16_t>(n);
  EfxScreen* s = name && name[0] ? read_screen(name) : nullptr;
  if (s) {
    char copy[40];
    copy_name(copy, name);  // name may be l.screen itself
    std::memcpy(l.screen, copy, sizeof l.screen);
    uint8_t linear[256], steps[256];
    EFX_ComputeLintabs(s, linear, steps);
    EFX_Free(s);
    for (int k = 0; k < n; ++k) {
      l.position[k] = linear_level(k, n);
      l.density[k] = steps[l.position[k]];
    }
  } else {
    for (int k = 0; k < n; ++k) l.position[k] = l.density[k] = linear_level(k, n);
    std::memset(l.screen, 0, sizeof l.screen);
  }
  if (l.curve_name[0])
    for (int k = 0; k < n; ++k) l.density[k] = l.curve[l.density[k]];
  Q_SetTones(layer);
  Q_SetColortab(layer, nullptr);
}

void Q_ChangeCurve(int layer, const char* path) {
  if (!Image.layers || layer < 0 || layer >= Image.n_layers) return;
  LayerRec& l = Image.layers[layer];
  std::memset(l.curve_name, 0, sizeof l.curve_name);
  if (path && ME_ReadCurve(path, l.curve)) {
    const char* base = std::strrchr(path, '/');
    if (!base) base = std::strrchr(path, '\\');
    copy_name(l.curve_name, base ? base + 1 : path);
  }
  char screen[40];
  std::memcpy(screen, l.screen, sizeof screen);
  screen[39] = 0;
  Q_ChangeScreen(layer, screen);
}

int read_lin_file(const char* name, EfxScreen* header) {
  EfxScreen* s = read_screen(name);
  if (!s) return 0;
  if (header) std::memcpy(header, s, sizeof(EfxScreen));
  EFX_Free(s);
  return 1;
}

int q_getlintab(const char* name, uint8_t* densities, uint8_t* positions) {
  int n = 0;
  uint8_t pos[256], dens[256];
  if (!screen_levels(name, &n, pos, dens)) screen_levels(nullptr, &n, pos, dens);
  for (int t = 0; t < 256; ++t) {
    int best = 0;
    for (int k = 1; k < n; ++k)
      if (std::abs(t - pos[k]) < std::abs(t - pos[best])) best = k;
    if (positions) positions[t] = pos[best];
    if (densities) densities[t] = dens[best];
  }
  return n;
}

LayerRec* q_readlintab(LayerRec* layer, const char* name) {
  if (!layer) return layer;
  copy_name(layer->screen, name);
  int n = 0;
  if (!screen_levels(name, &n, layer->position, layer->density))
    screen_levels(nullptr, &n, layer->position, layer->density);
  layer->levels = static_cast<int16_t>(n);
  return layer;
}

uint32_t q_get_rgb(int layer, int level) {
  uint8_t q[kLayerMax] = {};
  if (layer >= 0 && layer < kLayerMax) q[layer] = static_cast<uint8_t>(level);
  int r, g, b;
  Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
  return Q_RGB(r, g, b);
}

uint32_t q_get_selected_rgb(int full) {
  uint8_t q[kLayerMax] = {};
  for (int L = 0; L < Image.n_layers; ++L) q[L] = q_int_tone[L][full ? 255 : Q_Sel.tone[L]];
  int r, g, b;
  Q_ComputeColor(q, Q_Sel.selected, &r, &g, &b);
  return Q_RGB(r, g, b);
}

void Q_PreparePalette() {
  if (Image.n_layers > 0 && Image.layers) prepare_folds();
}

void Q_ComputePaletteRange(uint32_t first, uint32_t end) {
  if (Image.n_layers <= 0 || !Image.layers || !Image.combinations || !Image.colors) return;
  end = std::min(end, Image.ncolors);
  if (first < end) palette_part(first, end - first, 0, 0, 0);
}

void Q_ComputePalette(int workers) {
  if (Image.n_layers <= 0 || !Image.layers || !Image.combinations || !Image.colors) return;
  for (int L = 0; L < Image.n_layers; ++L) Q_SetColortab(L, nullptr);
  prepare_folds();
  const intptr_t count = Image.ncolors;
  if (workers == 1 || NumberOfProcessors <= 1) {
    palette_part(0, count, 0, 0, 0);
    return;
  }
  const bool all = workers <= 0 || workers >= NumberOfProcessors;
  const int used = all ? NumberOfProcessors : workers;
  // A few pieces per worker, so that an early worker takes another; a given
  // number of workers takes them in turn.
  const intptr_t pieces = used * 4;
  const intptr_t step = std::max<intptr_t>(4096, (count + pieces - 1) / pieces);
  int next = 0;
  for (intptr_t first = 0; first < count; first += step) {
    const int worker = all ? 0 : 1 + next++ % used;
    MT_Exec(worker, palette_part, first, std::min(step, count - first), 0, 0, 0);
  }
  MT_Wait(0);
}
