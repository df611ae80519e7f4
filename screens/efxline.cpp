// Screening of lines: a screener holds one screen and one image geometry and
// turns tones into halftone dots, either as the threshold at one pixel
// (EFX_GetValue) or for a whole source line into a two-valued output line at
// the screen's resolution (EFX_RleApply). Also the tone linearisation tables.
// A screener owns its column table; the screen and tone table stay the caller's.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "efx.h"
#include "efxlimits.h"

namespace {

inline int Wrap(int64_t v, int n) {
  int64_t r = v % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

inline uint8_t CellAt(const EfxScreener* s, int row, int column) {
  const EfxScreen* sc = s->screen;
  return EFX_Cell(sc)[static_cast<size_t>(Wrap(row, sc->height)) * sc->width + Wrap(column, sc->width)];
}

// Walks the runs of a source line: calls emit(first, end, tone) for each run
// with the output pixels it covers, clipped to the output width.
template <typename Emit>
void ForEachRun(EfxScreener* s, const void* source, int count, Emit emit) {
  const double xstep = s->xstep;
  const int out_width = s->out_width;
  const uint32_t mask = s->index_mask;
  const uint8_t* tones = s->tones;
  auto tone_of = [&](uint32_t value) -> int {
    uint32_t v = value & mask;
    return tones ? tones[v] : static_cast<int>(v & 0xFF);
  };
  int64_t spos = 0;
  int pos = 0;
  if (s->index_bits <= 16) {
    const auto* words = static_cast<const uint16_t*>(source);
    const int bits = s->index_bits;
    const uint32_t value_bits = bits >= 16 ? 0xFFFFu : ((1u << bits) - 1);
    for (int i = 0; i < count && pos < out_width; ++i) {
      const uint32_t w = words[i];
      spos += bits >= 16 ? 1 : (w >> bits) + 1;
      int end = static_cast<int>(std::min<double>(std::trunc(static_cast<double>(spos) * xstep), out_width));
      if (end > pos) {
        emit(pos, end, tone_of(w & value_bits));
        pos = end;
      }
    }
  } else {
    const auto* pixels = static_cast<const uint32_t*>(source);
    for (int i = 0; i < count && pos < out_width; ++i) {
      ++spos;
      int end = static_cast<int>(std::min<double>(std::trunc(static_cast<double>(spos) * xstep), out_width));
      if (end > pos) {
        emit(pos, end, tone_of(pixels[i]));
        pos = end;
      }
    }
  }
}

// One rotated cell coordinate: trunc(value), plus 1 when the fraction beats
// the next random number, so that the rounding error becomes noise.
inline int64_t RandomRound(double value) {
  const double t = std::trunc(value);
  int64_t c = static_cast<int64_t>(t);
  if ((value - t) * 2147483647.0 > EFX_random()) ++c;
  return c;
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

inline void FillZero(uint16_t* out, int first, int end) {
  std::memset(out + first, 0, static_cast<size_t>(end - first) * sizeof(uint16_t));
}

void SL_random(EfxScreener* s, int, const void* source, uint16_t* out, int count) {
  ForEachRun(s, source, count, [&](int first, int end, int tone) {
    if (tone == 255) return FillZero(out, first, end);
    for (int p = first; p < end; ++p) out[p] = (EFX_random() & 0xFF) >= tone;
  });
}

void SL_standard(EfxScreener* s, int line, const void* source, uint16_t* out, int count) {
  const EfxScreen* sc = s->screen;
  const uint8_t* row = EFX_Cell(sc) + static_cast<size_t>(Wrap(int64_t{s->k} * line, sc->height)) * sc->width;
  const int32_t* columns = s->columns;
  ForEachRun(s, source, count, [&](int first, int end, int tone) {
    if (tone == 255) return FillZero(out, first, end);
    for (int p = first; p < end; ++p) out[p] = row[columns[p]] >= tone;
  });
}

void SL_attrapp(EfxScreener* s, int line, const void* source, uint16_t* out, int count) {
  const EfxScreen* sc = s->screen;
  const int w = sc->width, h = sc->height;
  const uint8_t* cell = EFX_Cell(sc);
  const double kx = s->k * s->hscale;
  if (s->drop_shift == 0) {
    const uint8_t* row =
        cell + static_cast<size_t>(Wrap(static_cast<int64_t>(line * s->vscale * s->k), h)) * w;
    const double offset = s->brick_shift != 0 ? kx * line * s->hphase : 0;
    ForEachRun(s, source, count, [&](int first, int end, int tone) {
      if (tone == 255) return FillZero(out, first, end);
      for (int p = first; p < end; ++p)
        out[p] = row[Wrap(static_cast<int64_t>(p * kx + offset), w)] >= tone;
    });
  } else {
    const double ky = s->vscale * s->k;
    ForEachRun(s, source, count, [&](int first, int end, int tone) {
      if (tone == 255) return FillZero(out, first, end);
      for (int p = first; p < end; ++p) {
        int r = Wrap(static_cast<int64_t>((line + p * s->vphase) * ky), h);
        out[p] = cell[static_cast<size_t>(r) * w + Wrap(static_cast<int64_t>(p * kx), w)] >= tone;
      }
    });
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
  ForEachRun(s, source, count, [&](int first, int end, int tone) {
    if (tone == 255) return FillZero(out, first, end);
    for (int p = first; p < end; ++p) {
      const int64_t column = RandomRound(ks * p + ka);
      const int64_t row = RandomRound(kc * p - kb);
      out[p] = cell[static_cast<size_t>(Wrap(row, h)) * w + Wrap(column, w)] >= tone;
    }
  });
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
      if (!s->columns) {
        std::free(s);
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
  std::free(s);
}

int EFX_GetValue(EfxScreener* s, int x, int y) { return s ? s->get_value(s, x, y) : 0; }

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
