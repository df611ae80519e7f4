// Screening of lines: a screener holds one screen and one image geometry and
// turns tones into halftone dots, either as the threshold at one pixel
// (EFX_GetValue) or for a whole source line into a two-valued output line at
// the screen's resolution (EFX_RleApply). Also the tone linearisation tables.
// A screener owns its column table; the screen and tone table stay the caller's.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "screens/efx.h"
#include "screens/efxlimits.h"

namespace {

inline int Wrap(int64_t v, int n) {
  int64_t r = v % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

inline uint8_t CellAt(const EfxScreener* s, int row, int column) {
  const EfxScreen* sc = s->screen;
  return EFX_Cell(sc)[static_cast<size_t>(Wrap(row, sc->height)) * sc->width + Wrap(column, sc->width)];
}

// The tone of every output pixel covered by a source line, into the
// screener's tone line (a tone of 255 is kept as 256, which no cell value
// reaches). Each source run word (or pixel) covers the output pixels up to
// trunc(source position x x step). Returns the output pixels covered.
// Runs are mostly short: the first four pixels of a run are written at once
// (the tone line has four spare entries) and only longer runs are filled.
template <bool kUnitStep, bool kRunWords>
int ToneLineOf(EfxScreener* s, const void* source, int count, const uint8_t* tones, uint32_t mask) {
  uint16_t* tl = s->tone_line;
  const int out_width = s->out_width;
  const double xstep = s->xstep;
  const int bits = s->index_bits;  // a 16-bit word shifted by 16 leaves a run of 1
  const auto* words = static_cast<const uint16_t*>(source);
  const auto* pixels = static_cast<const uint32_t*>(source);
  int64_t spos = 0;
  int pos = 0;
  for (int i = 0; i < count && pos < out_width; ++i) {
    uint32_t value;
    if constexpr (kRunWords) {
      value = words[i];
      spos += (value >> bits) + 1;
    } else {
      value = pixels[i];
      ++spos;
    }
    const int end = kUnitStep ? static_cast<int>(std::min<int64_t>(spos, out_width))
                              : static_cast<int>(std::min<double>(std::trunc(static_cast<double>(spos) * xstep), out_width));
    uint32_t t = tones[value & mask];
    t += t == 255;
    const uint64_t four = t * 0x0001000100010001ull;
    std::memcpy(tl + pos, &four, sizeof four);
    if (end - pos > 4) std::fill(tl + pos + 4, tl + end, static_cast<uint16_t>(t));
    pos = end;
  }
  return pos;
}

int ToneLine(EfxScreener* s, const void* source, int count) {
  static constexpr auto kIdentity = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return t;
  }();
  // Without a tone table the value's low 8 bits are its tone.
  const uint8_t* tones = s->tones ? s->tones : kIdentity.data();
  const uint32_t mask = s->tones ? s->index_mask : (s->index_mask & 0xFF);
  const bool unit = s->xstep == 1.0, words = s->index_bits <= 16;
  if (unit) return words ? ToneLineOf<true, true>(s, source, count, tones, mask)
                         : ToneLineOf<true, false>(s, source, count, tones, mask);
  return words ? ToneLineOf<false, true>(s, source, count, tones, mask)
               : ToneLineOf<false, false>(s, source, count, tones, mask);
}

// One rotated cell coordinate: trunc(value), plus 1 when the fraction beats
// the next random number, so that the rounding error becomes noise.
inline int64_t RandomRound(double value) {
  const double t = std::trunc(value);
  // Without a branch: the outcome is random and would be mispredicted half the time.
  return static_cast<int64_t>(t) + static_cast<int64_t>((value - t) * 2147483647.0 > EFX_random());
}

// Remainder by a fixed divisor without a division (Lemire's method); exact
// for every 32-bit dividend.
struct FastMod {
  uint64_t m;
  uint32_t d;
};
inline FastMod MakeFastMod(uint32_t d) { return {UINT64_MAX / d + 1, d}; }
inline uint32_t Mod(uint32_t a, FastMod f) {
  return static_cast<uint32_t>((static_cast<unsigned __int128>(f.m * a) * f.d) >> 64);
}

inline void RotationTerms(EfxScreener* s, int y) {
  if (y != s->rot_line) {
    s->rot_a = s->cos_r * y + 2000000;
    s->rot_b = s->sin_r * y - 2000000;
    s->rot_line = y;
  }
}

int GV_random(EfxScreener*, int, int) { return EFX_random() & 0xFF; }

int GV_normal(EfxScreener* s, int x, int y) {
  return 255 - CellAt(s, static_cast<int>(Wrap(int64_t{x} * s->k, s->screen->height)),
                      static_cast<int>(Wrap(int64_t{y} * s->k, s->screen->width)));
}

int GV_round(EfxScreener* s, int x, int y) {
  return 255 - CellAt(s, static_cast<int>(Wrap(int64_t{y} * s->k, s->screen->height)),
                      static_cast<int>(Wrap(int64_t{x} * s->k, s->screen->width)));
}

int GV_dynrot(EfxScreener* s, int x, int y) {
  RotationTerms(s, y);
  const double u = s->sin_r * x + s->rot_a;
  const double v = s->cos_r * x - s->rot_b;
  const int64_t column = RandomRound(s->k * u);
  const int64_t row = RandomRound(s->k * v);
  const EfxScreen* sc = s->screen;
  return 255 - EFX_Cell(sc)[static_cast<size_t>(Wrap(row, sc->height)) * sc->width + Wrap(column, sc->width)];
}

void SL_random(EfxScreener* s, int, const void* source, uint16_t* out, int count) {
  const int n = ToneLine(s, source, count);
  const uint16_t* tl = s->tone_line;
  for (int p = 0; p < n; ++p) {
    // Tone 255 prints nothing and draws no random number.
    out[p] = tl[p] == 256 ? 0 : (EFX_random() & 0xFF) >= tl[p];
  }
}

// Cell row r laid out along the output line through the column table.
const uint16_t* CellRowAlongLine(EfxScreener* s, int r) {
  const EfxScreen* sc = s->screen;
  const int slot = s->row_slots > 1 ? r : 0;
  uint16_t* dst = s->row_cache + static_cast<size_t>(slot) * s->out_width;
  const bool ready = s->row_slots > 1 ? s->row_ready[r] != 0 : s->cached_row == r;
  if (!ready) {
    const uint8_t* row = EFX_Cell(sc) + static_cast<size_t>(r) * sc->width;
    for (int p = 0; p < s->out_width; ++p) dst[p] = row[s->columns[p]];
    if (s->row_slots > 1) s->row_ready[r] = 1; else s->cached_row = r;
  }
  return dst;
}

void SL_standard(EfxScreener* s, int line, const void* source, uint16_t* out, int count) {
  const uint16_t* row = CellRowAlongLine(s, Wrap(int64_t{s->k} * line, s->screen->height));
  const int n = ToneLine(s, source, count);
  const uint16_t* tl = s->tone_line;
  for (int p = 0; p < n; ++p) out[p] = row[p] >= tl[p];
}

void SL_attrapp(EfxScreener* s, int line, const void* source, uint16_t* out, int count) {
  const EfxScreen* sc = s->screen;
  const int w = sc->width, h = sc->height;
  const uint8_t* cell = EFX_Cell(sc);
  const double kx = s->k * s->hscale;
  const int n = ToneLine(s, source, count);
  const uint16_t* tl = s->tone_line;
  if (s->drop_shift == 0) {
    const uint8_t* row =
        cell + static_cast<size_t>(Wrap(static_cast<int64_t>(line * s->vscale * s->k), h)) * w;
    const double offset = s->brick_shift != 0 ? kx * line * s->hphase : 0;
    for (int p = 0; p < n; ++p) out[p] = row[Wrap(static_cast<int64_t>(p * kx + offset), w)] >= tl[p];
  } else {
    const double ky = s->vscale * s->k;
    for (int p = 0; p < n; ++p) {
      const int r = Wrap(static_cast<int64_t>((line + p * s->vphase) * ky), h);
      out[p] = cell[static_cast<size_t>(r) * w + Wrap(static_cast<int64_t>(p * kx), w)] >= tl[p];
    }
  }
}

void SL_dynrot(EfxScreener* s, int line, const void* source, uint16_t* out, int count) {
  RotationTerms(s, line);
  const EfxScreen* sc = s->screen;
  const int w = sc->width, h = sc->height;
  const uint8_t* cell = EFX_Cell(sc);
  const double k = s->k;
  const double ks = k * s->sin_r, kc = k * s->cos_r;
  const double ka = k * s->rot_a, kb = k * s->rot_b;
  const int n = ToneLine(s, source, count);
  const uint16_t* tl = s->tone_line;
  // Both coordinates run linearly along the line: when they stay within
  // 32 bits at both ends, the remainders are taken without a division.
  const double last = n > 0 ? n - 1 : 0;
  const double lo = std::min({ka, ks * last + ka, -kb, kc * last - kb});
  const double hi = std::max({ka, ks * last + ka, -kb, kc * last - kb});
  if (lo >= 0 && hi < 4.0e9) {
    const FastMod mw = MakeFastMod(static_cast<uint32_t>(w)), mh = MakeFastMod(static_cast<uint32_t>(h));
    for (int p = 0; p < n; ++p) {
      const uint16_t t = tl[p];
      if (t == 256) {  // nothing prints and no random number is drawn
        out[p] = 0;
        continue;
      }
      const double cu = ks * p + ka;
      const double cv = kc * p - kb;
      uint32_t column = static_cast<uint32_t>(cu);
      column += static_cast<uint32_t>((cu - column) * 2147483647.0 > EFX_random());
      uint32_t row = static_cast<uint32_t>(cv);
      row += static_cast<uint32_t>((cv - row) * 2147483647.0 > EFX_random());
      out[p] = cell[static_cast<size_t>(Mod(row, mh)) * w + Mod(column, mw)] >= t;
    }
    return;
  }
  for (int p = 0; p < n; ++p) {
    const uint16_t t = tl[p];
    if (t == 256) {
      out[p] = 0;
      continue;
    }
    const int64_t column = RandomRound(ks * p + ka);
    const int64_t row = RandomRound(kc * p - kb);
    out[p] = cell[static_cast<size_t>(Wrap(row, h)) * w + Wrap(column, w)] >= t;
  }
}

}  // namespace

EfxScreener* EFX_Open(const EfxScreen* screen, EfxGeometry* geometry, const uint8_t* tones, int flags) {
  if (!screen || screen->width == 0 || screen->height == 0) return nullptr;
  auto* s = static_cast<EfxScreener*>(std::calloc(1, sizeof(EfxScreener)));
  if (!s) return nullptr;
  s->screen = screen;
  s->rot_line = -1;
  s->last_source_line = -1;
  s->hscale = s->vscale = 1;
  s->index_bits = 1;
  // A supercell factor of 0 (a header that never set it) screens as 1.
  s->k = screen->supercell ? screen->supercell : 1;

  bool aligned = false;
  if (screen->rotation != 0) {
    s->cos_r = std::cos(screen->rotation * std::numbers::pi / 180);
    s->sin_r = std::sin(screen->rotation * std::numbers::pi / 180);
  } else {
    aligned = (flags & 1) && screen->type != EFX_RANDOM;
    EFX_srandom(1);
  }

  EfxGeometry none{};
  none.index_bits = 1;
  EfxGeometry& g = geometry ? *geometry : none;
  if (g.x_resolution >= 0.5) {
    const double sres = screen->resolution, sresy = screen->resolution_y;
    const double width = std::trunc(g.width * sres / g.x_resolution);
    const double height = std::trunc(g.height * sresy / g.y_resolution);
    if (!(sres > 0) || !(sresy > 0) || !(g.y_resolution > 0) || !(width >= 0) ||
        width > EFX_OUTPUT_WIDTH_MAX || !(height >= 0) || height > INT32_MAX) {
      std::free(s);
      return nullptr;
    }
    s->tones = tones;
    s->index_bits = std::clamp(g.index_bits, 1, EFX_INDEX_BITS_MAX);
    s->index_mask = static_cast<uint32_t>((uint64_t{1} << (s->index_bits - 1)) - 1);
    const int W = static_cast<int>(width), H = static_cast<int>(height);
    s->out_width = W;
    s->xstep = sres / g.x_resolution;
    s->ystep = sresy / g.y_resolution;
    if (aligned && W > 0 && H > 0) {
      const double cw = screen->width, ch = screen->height;
      s->brick_shift = g.brick_shift;
      s->drop_shift = g.drop_shift;
      // A whole number of stretched cells spans the repeat; at least one.
      s->hscale = std::max(std::trunc(W / cw + 0.5), 1.0) * cw / W;
      s->vscale = std::max(std::trunc(H / ch + 0.5), 1.0) * ch / H;
      if (g.brick_shift != 0)
        s->hphase = std::fmod((g.width - g.brick_shift) * sres / g.x_resolution, cw / s->hscale) / H;
      if (g.drop_shift != 0)
        s->vphase = std::fmod((g.height - g.drop_shift) * sresy / g.y_resolution, ch / s->vscale) / W;
    } else {
      aligned = false;
    }
    g.width = W;
    g.height = H;
    if (flags & 1) {
      g.brick_shift = static_cast<int32_t>(g.brick_shift * sres / g.x_resolution);
      g.repeat_width = static_cast<int32_t>(g.repeat_width * sres / g.x_resolution);
      g.drop_shift = static_cast<int32_t>(g.drop_shift * sresy / g.y_resolution);
      g.repeat_height = static_cast<int32_t>(g.repeat_height * sresy / g.y_resolution);
    } else {
      g.brick_shift = g.drop_shift = g.repeat_width = g.repeat_height = 0;
    }
    g.x_resolution = sres;
    g.y_resolution = sresy;
    if (W > 0) {
      s->columns = static_cast<int32_t*>(std::malloc(static_cast<size_t>(W) * sizeof(int32_t)));
      s->tone_line = static_cast<uint16_t*>(std::malloc((static_cast<size_t>(W) + 4) * sizeof(uint16_t)));
      const int64_t row_bytes = int64_t{W} * static_cast<int64_t>(sizeof(uint16_t));
      s->row_slots = screen->height * row_bytes <= EFX_ROW_CACHE_BYTES ? screen->height : 1;
      s->cached_row = -1;
      s->row_cache = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(s->row_slots * row_bytes)));
      s->row_ready = static_cast<uint8_t*>(std::calloc(screen->height, 1));
      if (!s->columns || !s->tone_line || !s->row_cache || !s->row_ready) {
        EFX_Close(s);
        return nullptr;
      }
      for (int i = 0; i < W; ++i) s->columns[i] = Wrap(int64_t{i} * s->k, screen->width);
    }
  }

  if (screen->type == EFX_RANDOM) {
    s->get_value = GV_random;
    s->line_fn = SL_random;
  } else if (screen->rotation != 0) {
    s->get_value = GV_dynrot;
    s->line_fn = SL_dynrot;
  } else {
    s->line_fn = aligned ? SL_attrapp : SL_standard;
    s->get_value = screen->type == EFX_ROUND ? GV_round : GV_normal;
  }
  return s;
}

void EFX_Close(EfxScreener* s) {
  if (!s) return;
  std::free(s->columns);
  std::free(s->tone_line);
  std::free(s->row_cache);
  std::free(s->row_ready);
  std::free(s);
}

int EFX_GetValue(EfxScreener* s, int x, int y) { return s ? s->get_value(s, x, y) : 0; }

void EFX_GetValueLine(EfxScreener* s, int y, uint8_t* out, int count) {
  if (!out || count <= 0) return;
  if (!s) {
    std::memset(out, 0, static_cast<size_t>(count));
    return;
  }
  const EfxScreen* sc = s->screen;
  const uint8_t* cell = EFX_Cell(sc);
  if (s->get_value == GV_round || s->get_value == GV_normal) {
    // The cell walked along the line: one of its coordinates is fixed by y,
    // the other advances by k (wrapped) per column.
    const bool round = s->get_value == GV_round;
    const int along = round ? sc->width : sc->height;
    const int fixed = Wrap(int64_t{y} * s->k, round ? sc->height : sc->width);
    const int step = Wrap(s->k, along);
    const size_t stride = round ? 1 : sc->width;
    const uint8_t* base = round ? cell + static_cast<size_t>(fixed) * sc->width : cell + fixed;
    int at = 0;
    for (int x = 0; x < count; ++x) {
      out[x] = static_cast<uint8_t>(255 - base[static_cast<size_t>(at) * stride]);
      at += step;
      if (at >= along) at -= along;
    }
    return;
  }
  // Rotated and random screens: value by value, in column order (a random
  // screen draws its numbers in the same order as single values would).
  for (int x = 0; x < count; ++x) out[x] = static_cast<uint8_t>(s->get_value(s, x, y));
}

int EFX_RleApply(EfxScreener* s, int line, const void* source, uint16_t* output, int count) {
  if (!s || !source || !output || count <= 0 || s->out_width <= 0) return 0;
  s->line_fn(s, line, source, output, count);
  return 0;
}

int EFX_ValidLine(EfxScreener* s, int output_line, int* source_line) {
  if (!s) return 0;
  int src = s->ystep > 0 ? static_cast<int>(output_line / s->ystep) : output_line;
  if (source_line) *source_line = src;
  int fresh = src > s->last_source_line;
  s->last_source_line = src;
  return fresh;
}

void EFX_ComputeLintabs(const EfxScreen* screen, uint8_t linear[256], uint8_t steps[256]) {
  if (!screen) {
    for (int i = 0; i < 256; ++i) linear[i] = steps[i] = static_cast<uint8_t>(i);
    return;
  }
  int levels = static_cast<int>(screen->levels & 0xFFFF);
  if (levels == 0 || levels > EFX_LEVELS_MAX) levels = EFX_LEVELS_MAX;
  for (int i = 0; i < 256; ++i) linear[i] = screen->level_pos[(levels - 1) * i / 255];
  steps[0] = 0;
  for (int i = 1; i < 256; ++i) steps[i] = linear[i] != linear[i - 1] ? static_cast<uint8_t>(i) : steps[i - 1];
}
