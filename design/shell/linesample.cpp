// Display line sampling: every r-th pixel value of one row of Image read
// straight from its stored sub-lines (expanded, raw 24-bit, raw 16-bit or
// run-length), without expanding anything into the cache or allocating. The
// repeat variants walk the repeat tiles with the same folding as GetRepeatXY
// (floor division; the drop shift wins over the brick shift).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/tilewalk_internal.h"
#include "design/shell/view.h"
#include "platform/osring.h"

namespace {

constexpr int kSubShift = ZEF_SUBLINE_SHIFT;
// Integer steps up to this take the branch-free run walk.
constexpr int64_t kMaxFastStep = 4096;

using tilewalk::FloorDiv;
using tilewalk::FloorMod;

// Where sampled values go as colour words as well: the display colour map
// (entries words; values at or past it, or no map, show grey) applied to
// value & mask, each value m words wide. Runs are mapped once and filled.
struct ColourSink {
  const uint32_t* map;
  uint32_t entries;
  uint32_t mask;
  int m;
  uint32_t* out;
  uint32_t Colour(uint32_t v) const {
    v &= mask;
    return map && v < entries ? map[v] : view::kGrey;
  }
  // Values dst[k .. k + c) as colours, one lookup each.
  void MapValues(const uint32_t* dst, int64_t k, int64_t c) const {
    uint32_t* o = out + k * m;
    if (m == 1) {
      for (int64_t i = 0; i < c; ++i) o[i] = Colour(dst[k + i]);
      return;
    }
    for (int64_t i = 0; i < c; ++i) std::fill_n(o + i * m, m, Colour(dst[k + i]));
  }
  void Fill(int64_t k, int64_t c, uint32_t colour) const { std::fill_n(out + k * m, c * m, colour); }
};

// Fills out[k .. kc) with v. While the row has room, whole groups of eight
// words are stored and the last group may run past kc: the words past kc
// belong to later samples of the same row and are written again by them.
inline void FillRun(uint32_t* out, int64_t k, int64_t kc, int64_t n, uint32_t v) {
  uint32_t* o = out + k;
  const int64_t c = kc - k, room = n - k;
  int64_t j = 0;
  for (; j < c && j + 8 <= room; j += 8)
    for (int t = 0; t < 8; ++t) o[j + t] = v;
  for (; j < c; ++j) o[j] = v;
}

// 2^32 / step rounded up, the multiplier by which the walks count samples;
// worked out again only when the step changes (a division for each sub-line
// costs as much as walking several runs).
uint64_t StepReciprocal(int64_t step) {
  thread_local int64_t inv_step = 0;
  thread_local uint64_t inv_value = 0;
  if (step != inv_step) {
    inv_value = ((uint64_t{1} << 32) + static_cast<uint64_t>(step) - 1) / static_cast<uint64_t>(step);
    inv_step = step;
  }
  return inv_value;
}

// Samples the columns p0, p0 + step, ... (p0 inside the sub-line, step 1 to
// kMaxFastStep) of a run-length sub-line covering columns start .. end - 1,
// at most n of them; returns how many were written. The count of samples
// before a column is computed from the column alone (a multiply with the
// step's reciprocal, exact for the gaps inside one sub-line), so that runs
// cost no chain of position updates and runs without a sample column in
// them cost no branch. With cls set, values are moved from that class's
// mask bit to cur's.
template <bool kUnit, bool kFlat>
__attribute__((noinline)) int RunWalkStep(const uint8_t* d, int length, int b, uint32_t vmask, const RleSizeClass* cls,
                                          const RleSizeClass* cur, int64_t start, int64_t end, int64_t p0, int64_t step,
                                          int n, uint32_t* dst, const ColourSink* sink) {
  const uint64_t inv = kUnit ? 0 : StepReciprocal(step);
  // The colour side in locals: the stores into the rows cannot change them.
  uint32_t* const out = kFlat ? sink->out : nullptr;
  const uint32_t* const map = kFlat ? sink->map : nullptr;
  const uint32_t entries = kFlat && map ? sink->entries : 0, mask = kFlat ? sink->mask : 0;
  const int64_t last = std::min<int64_t>(n, static_cast<int64_t>(n) - 8);  // groups of eight fit up to here
  // The walk ends at the column after the last sample wanted, so that the
  // sample counts never pass n.
  const int64_t stop = std::min<int64_t>(end, p0 + static_cast<int64_t>(n - 1) * step + 1);
  int64_t run_end = start, k = 0;
  for (int o = 0; o + 1 < length; o += 2) {
    const uint32_t word = ZEF_Load16(d + o);
    run_end += (word >> b) + 1;
    const int64_t gap = std::min(run_end, stop) - p0;
    int64_t kc;
    if constexpr (kUnit) {
      kc = std::max<int64_t>(gap, 0);
    } else {
      kc = static_cast<int64_t>((static_cast<uint64_t>(std::max<int64_t>(gap, 0) + step - 1) * inv) >> 32);
    }
    const uint32_t v = word & vmask;
    const uint32_t shown = cls ? ZEF_MoveMask(v, cls, cur) : v;
    uint32_t colour = 0;
    if constexpr (kFlat) {
      const uint32_t mv = shown & mask;
      colour = mv < entries ? map[mv] : view::kGrey;
    }
    if (k <= last) {
      // The first group of eight is stored whether or not the run holds a
      // sample column: no branch to mispredict on short runs.
      for (int t = 0; t < 8; ++t) dst[k + t] = shown;
      if constexpr (kFlat) {
        for (int t = 0; t < 8; ++t) out[k + t] = colour;
      }
      if (kc - k > 8) {
        FillRun(dst, k + 8, kc, n, shown);
        if constexpr (kFlat) FillRun(out, k + 8, kc, n, colour);
      }
    } else if (kc > k) {
      std::fill(dst + k, dst + kc, shown);
      if constexpr (kFlat) std::fill(out + k, out + kc, colour);
    }
    if (!kFlat && sink && kc > k) sink->Fill(k, kc - k, sink->Colour(shown));
    k = kc;
    if (run_end >= stop) break;
  }
  return static_cast<int>(k);
}

// Passes over the run words from *w that end at or before column p0 (the
// first run starting at column start); returns where the last one passed
// ends.
__attribute__((always_inline)) inline int64_t SkipRunsBefore(const uint8_t** w, const uint8_t* w_end, int b,
                                                             int64_t start, int64_t p0) {
  int64_t run_end = start;
  for (; *w != w_end; *w += 2) {
    const int64_t next = run_end + (ZEF_Load16(*w) >> b) + 1;
    if (next > p0) break;
    run_end = next;
  }
  return run_end;
}

// Eight copies of v at o.
__attribute__((always_inline)) inline void Store8(uint32_t* o, uint32_t v) {
  for (int t = 0; t < 8; ++t) o[t] = v;
}

// A group of copies of v at o, for the walk at 1:1: eight (a 256-bit store
// in the AVX2 build) or sixteen (one 512-bit store in the AVX-512 build).
struct Group8 {
  static constexpr int kWide = 8;
  __attribute__((always_inline)) static void Put(uint32_t* o, uint32_t v) { Store8(o, v); }
};
struct Group16 {
  static constexpr int kWide = 16;
  typedef uint32_t Words __attribute__((vector_size(64)));
  __attribute__((always_inline)) static void Put(uint32_t* o, uint32_t v) {
    const Words x = {v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v};
    std::memcpy(o, &x, sizeof x);
  }
};

// The reduced walk with colours, one word a value and no class to move
// from (what a whole redraw at a reduction asks for): the runs that end at or
// before p0 are passed over first, so that every later run's count of samples
// needs no clamp at 0. Same values and colours as RunWalkStep<false, true>,
// and the same words past what it returns (those belong to later samples and
// are written again by them). With kSame the colour is looked up by the value
// itself (the colour mask keeps every bit the value mask lets through).
template <bool kCovered, bool kSame>
__attribute__((always_inline)) inline int ReducedWalkBody(const uint8_t* d, int length, int b, uint32_t vmask,
                                                         int64_t start, int64_t end, int64_t p0, int64_t step,
                                                         uint64_t inv, int n, uint32_t* dst, uint32_t* out,
                                                         const uint32_t* map, uint32_t entries, uint32_t mask) {
  const uint8_t* w = d;
  const uint8_t* const w_end = d + (length & ~1);
  const int64_t stop = std::min<int64_t>(end, p0 + static_cast<int64_t>(n - 1) * step + 1);
  int64_t run_end = SkipRunsBefore(&w, w_end, b, start, p0);
  // From here on every run ends past p0: the samples before its end are
  // ceil((end - p0) / step), taken as (end - q) * inv >> 32.
  const int64_t q = p0 - step + 1;
  const uint32_t cmask = vmask & mask;
  int64_t k = 0;
  if (n >= 8 && w != w_end) {
    // While eight words fit after k, each run stores a group of eight values
    // and colours whether or not it holds a sample column. The loop keeps
    // few values live: the run's end counted from q (e), the count at stop
    // (the reciprocal rounds up, so past stop it never counts fewer) and the
    // end past which k could come within eight words of n or the walk is
    // done, both from q as well.
    const int64_t k_stop = static_cast<int64_t>((static_cast<uint64_t>(stop - q) * inv) >> 32);
    const int64_t fast_end = std::min<int64_t>(stop, p0 + static_cast<int64_t>(n - 8) * step + 1) - q;
    int64_t e = run_end - q;
    // One run: its group of eight at k (which lies at least eight words
    // before n while e was before fast_end), then the rest of a long run.
    const auto walk_run = [&](uint32_t word) __attribute__((always_inline)) {
      e += (word >> b) + 1;
      // Past k_stop only for the last run walked here (every one before it
      // ended before fast_end): clamped after them, not for every run.
      const int64_t kc = static_cast<int64_t>((static_cast<uint64_t>(e) * inv) >> 32);
      const uint32_t v = word & vmask, mv = kSame ? v : word & cmask;
      const uint32_t colour = kCovered || mv < entries ? map[mv] : view::kGrey;
      Store8(dst + k, v);
      Store8(out + k, colour);
      if (kc - k > 8) [[unlikely]] {
        // The rest of a long run in groups of eight, the last one ending at
        // its last sample: nothing is stored past the run's samples, so no
        // bound is needed, and the loop keeps the walk's values in registers.
        const int64_t kend = std::min(kc, k_stop);
        for (int64_t j = k + 8; j < kend; j += 8) {
          const int64_t g = std::min(j, kend - 8);
          Store8(dst + g, v);
          Store8(out + g, colour);
        }
      }
      k = kc;
    };
    // Four runs a step while three of the longest runs a word holds could
    // not take e to fast_end, so that the fourth too starts before it: the
    // bounds are asked once for the four.
    const int64_t four_end = fast_end - 3 * ((0xFFFF >> b) + 1);
    while (e < four_end && w_end - w >= 8) {
      const uint32_t first = ZEF_Load16(w), second = ZEF_Load16(w + 2);
      const uint32_t third = ZEF_Load16(w + 4), fourth = ZEF_Load16(w + 6);
      w += 8;
      walk_run(first);
      walk_run(second);
      walk_run(third);
      walk_run(fourth);
    }
    // Then one run a step, up to fast_end.
    while (e < fast_end && w != w_end) {
      walk_run(ZEF_Load16(w));
      w += 2;
    }
    k = std::min(k, k_stop);
    run_end = e + q;
    if (run_end >= stop) return static_cast<int>(k);
  }
  for (; w != w_end; w += 2) {
    const uint32_t word = ZEF_Load16(w);
    run_end += (word >> b) + 1;
    const int64_t kc = static_cast<int64_t>((static_cast<uint64_t>(std::min(run_end, stop) - q) * inv) >> 32);
    const uint32_t v = word & vmask, mv = word & cmask;
    const uint32_t colour = kCovered || mv < entries ? map[mv] : view::kGrey;
    for (; k < kc; ++k) {
      dst[k] = v;
      out[k] = colour;
    }
    if (run_end >= stop) break;
  }
  return static_cast<int>(k);
}

template <bool kCovered, bool kSame>
__attribute__((noinline)) int ReducedWalkPlain(const uint8_t* d, int length, int b, uint32_t vmask, int64_t start,
                                               int64_t end, int64_t p0, int64_t step, uint64_t inv, int n,
                                               uint32_t* dst, uint32_t* out, const uint32_t* map, uint32_t entries,
                                               uint32_t mask) {
  return ReducedWalkBody<kCovered, kSame>(d, length, b, vmask, start, end, p0, step, inv, n, dst, out, map, entries,
                                          mask);
}

#if defined(__x86_64__)
template <bool kCovered, bool kSame>
__attribute__((noinline, target("avx2,bmi2"))) int ReducedWalkAvx2(const uint8_t* d, int length, int b,
                                                                  uint32_t vmask, int64_t start, int64_t end,
                                                                  int64_t p0, int64_t step, uint64_t inv, int n,
                                                                  uint32_t* dst, uint32_t* out, const uint32_t* map,
                                                                  uint32_t entries, uint32_t mask) {
  return ReducedWalkBody<kCovered, kSame>(d, length, b, vmask, start, end, p0, step, inv, n, dst, out, map, entries,
                                          mask);
}
#endif

// The walk at step 1 with colours, one word a value and no class to move
// from (what a whole redraw at 1:1 asks for): each run is stored as groups of
// Group::kWide values and colours while a group fits before n, the last group
// running past the run's end into words that later runs write again; only
// the row's last few words are stored one by one. The first `groups` groups
// of every run are stored whatever its length (while they fit before n): a
// loop over a run's groups would leave at a different count for almost every
// run, each exit a mispredicted branch, where a fixed block costs only
// stores into lines that are being written anyway. Same values and colours as
// RunWalkStep<true, true>, and the same words past what it returns.
template <bool kCovered, typename Group>
__attribute__((always_inline)) inline int UnitWalkBody(const uint8_t* d, int length, int b, uint32_t vmask,
                                                      int64_t start, int64_t end, int64_t p0, int n, uint32_t* dst,
                                                      uint32_t* out, const uint32_t* map, uint32_t entries,
                                                      uint32_t mask, int groups) {
  const uint8_t* w = d;
  const uint8_t* const w_end = d + (length & ~1);
  const int64_t stop = std::min<int64_t>(end, p0 + n);
  int64_t run_end = SkipRunsBefore(&w, w_end, b, start, p0);
  // From here on every run ends past p0: its last sample is run_end - p0 - 1.
  constexpr int kWide = Group::kWide;
  const int64_t last = static_cast<int64_t>(n) - kWide;
  const int64_t last_block = static_cast<int64_t>(n) - kWide * static_cast<int64_t>(groups);
  const uint32_t cmask = vmask & mask;
  int64_t k = 0;
  for (; w != w_end; w += 2) {
    const uint32_t word = ZEF_Load16(w);
    run_end += (word >> b) + 1;
    const int64_t kc = std::min(run_end, stop) - p0;
    const uint32_t v = word & vmask, mv = word & cmask;
    const uint32_t colour = kCovered || mv < entries ? map[mv] : view::kGrey;
    int64_t j = k;
    if (k <= last_block) {
      // Words past the run's end are written again by the later runs.
      for (int g = 0; g < groups; ++g) {
        Group::Put(dst + j, v);
        Group::Put(out + j, colour);
        j += kWide;
      }
    }
    for (; j < kc && j <= last; j += kWide) {
      Group::Put(dst + j, v);
      Group::Put(out + j, colour);
    }
    for (; j < kc; ++j) {
      dst[j] = v;
      out[j] = colour;
    }
    k = kc;
    if (run_end >= stop) break;
  }
  return static_cast<int>(k);
}

template <bool kCovered>
__attribute__((noinline)) int UnitWalkPlain(const uint8_t* d, int length, int b, uint32_t vmask, int64_t start,
                                            int64_t end, int64_t p0, int n, uint32_t* dst, uint32_t* out,
                                            const uint32_t* map, uint32_t entries, uint32_t mask, int groups) {
  return UnitWalkBody<kCovered, Group8>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, groups);
}

#if defined(__x86_64__)
// The AVX-512 build stores the same fixed block in half as many groups of
// sixteen (rounded up): half the stores for each run.
template <bool kCovered>
__attribute__((noinline, target("avx512f,avx2,bmi2"))) int UnitWalkAvx512(const uint8_t* d, int length, int b,
                                                                         uint32_t vmask, int64_t start, int64_t end,
                                                                         int64_t p0, int n, uint32_t* dst,
                                                                         uint32_t* out, const uint32_t* map,
                                                                         uint32_t entries, uint32_t mask, int groups) {
  return UnitWalkBody<kCovered, Group16>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask,
                                         (groups + 1) / 2);
}
// The line walk's stores into both canvases (ld and lo their line starts):
// the kept line, the first one only from dst on (first its mask of words).
__attribute__((always_inline, target("avx512f"))) inline void PutKept(uint32_t* ld, uint32_t* lo, int64_t line,
                                                                      __mmask16 first, __m512i cv, __m512i cc) {
  if (line == 0) [[unlikely]] {
    _mm512_mask_storeu_epi32(ld, first, cv);
    _mm512_mask_storeu_epi32(lo, first, cc);
  } else {
    _mm512_store_si512(ld + 16 * line, cv);
    _mm512_store_si512(lo + 16 * line, cc);
  }
}

// A line of sixteen words in one 512-bit register, for the line walk.
struct Lines512 {
#define SH_L512 __attribute__((always_inline, target("avx512f"))) static inline
  struct Kept {
    __m512i v, c;
  };
  using Fill = Kept;     // a run's value and colour in every word
  using Mask = __mmask16;
  SH_L512 Mask From(int p) { return static_cast<Mask>(0xFFFFu << p); }
  SH_L512 Kept Zero() { return {_mm512_setzero_si512(), _mm512_setzero_si512()}; }
  SH_L512 Fill Broadcast(uint32_t v, uint32_t colour) {
    return {_mm512_set1_epi32(static_cast<int>(v)), _mm512_set1_epi32(static_cast<int>(colour))};
  }
  SH_L512 Kept Whole(const Fill& f) { return f; }
  SH_L512 void Lay(Kept* k, const Fill& f, Mask m) {
    k->v = _mm512_mask_mov_epi32(k->v, m, f.v);
    k->c = _mm512_mask_mov_epi32(k->c, m, f.c);
  }
  SH_L512 void LayFrom(Kept* k, const Fill& f, int p) { Lay(k, f, From(p)); }
  SH_L512 void LayIf(Kept* k, const Fill& f, bool yes) { Lay(k, f, yes ? 0xFFFF : 0); }
  SH_L512 void PutKept(uint32_t* ld, uint32_t* lo, int64_t line, Mask first, const Kept& k) {
    ::PutKept(ld, lo, line, first, k.v, k.c);
  }
  // Lines from .. to - 1 filled with one run's value and colour.
  SH_L512 void PutLines(uint32_t* ld, uint32_t* lo, int64_t from, int64_t to, const Fill& f) {
    for (int64_t j = from; j < to; ++j) {
      _mm512_store_si512(ld + 16 * j, f.v);
      _mm512_store_si512(lo + 16 * j, f.c);
    }
  }
  // The words of the line before p (and from the first word on in line 0).
  SH_L512 void PutTail(uint32_t* ld, uint32_t* lo, int64_t line, int p, Mask first, const Kept& k) {
    Mask tail = static_cast<Mask>((1u << p) - 1);
    if (line == 0) tail &= first;
    _mm512_mask_storeu_epi32(ld + 16 * line, tail, k.v);
    _mm512_mask_storeu_epi32(lo + 16 * line, tail, k.c);
  }
#undef SH_L512
};

// The same line in two aligned 256-bit halves, for processors with AVX2
// and not AVX-512; the masks of words are read from a table.
alignas(64) constexpr int32_t kFromMasks[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
struct Lines256 {
#define SH_L256 __attribute__((always_inline, target("avx2"))) static inline
  struct Kept {
    __m256i v0, v1, c0, c1;
  };
  struct Fill {
    __m256i v, c;
  };
  struct Mask {
    __m256i m0, m1;
  };
  SH_L256 Mask From(int p) {
    const int32_t* t = kFromMasks + 16 - p;
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 8))};
  }
  SH_L256 Kept Zero() {
    const __m256i z = _mm256_setzero_si256();
    return {z, z, z, z};
  }
  SH_L256 Fill Broadcast(uint32_t v, uint32_t colour) {
    return {_mm256_set1_epi32(static_cast<int>(v)), _mm256_set1_epi32(static_cast<int>(colour))};
  }
  SH_L256 Kept Whole(const Fill& f) { return {f.v, f.v, f.c, f.c}; }
  SH_L256 void Lay(Kept* k, const Fill& f, __m256i m0, __m256i m1) {
    k->v0 = _mm256_blendv_epi8(k->v0, f.v, m0);
    k->v1 = _mm256_blendv_epi8(k->v1, f.v, m1);
    k->c0 = _mm256_blendv_epi8(k->c0, f.c, m0);
    k->c1 = _mm256_blendv_epi8(k->c1, f.c, m1);
  }
  SH_L256 void LayFrom(Kept* k, const Fill& f, int p) {
    const Mask m = From(p);
    Lay(k, f, m.m0, m.m1);
  }
  SH_L256 void LayIf(Kept* k, const Fill& f, bool yes) {
    const __m256i m = _mm256_set1_epi32(yes ? -1 : 0);
    Lay(k, f, m, m);
  }
  SH_L256 void Put(uint32_t* ld, uint32_t* lo, int64_t line, const Kept& k) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(ld + 16 * line), k.v0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ld + 16 * line + 8), k.v1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lo + 16 * line), k.c0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lo + 16 * line + 8), k.c1);
  }
  SH_L256 void PutMasked(uint32_t* ld, uint32_t* lo, int64_t line, const Mask& m, const Kept& k) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(ld + 16 * line), m.m0, k.v0);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(ld + 16 * line + 8), m.m1, k.v1);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(lo + 16 * line), m.m0, k.c0);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(lo + 16 * line + 8), m.m1, k.c1);
  }
  SH_L256 void PutKept(uint32_t* ld, uint32_t* lo, int64_t line, const Mask& first, const Kept& k) {
    if (line == 0) [[unlikely]]
      PutMasked(ld, lo, 0, first, k);
    else
      Put(ld, lo, line, k);
  }
  SH_L256 void PutLines(uint32_t* ld, uint32_t* lo, int64_t from, int64_t to, const Fill& f) {
    for (int64_t j = from; j < to; ++j) Put(ld, lo, j, Whole(f));
  }
  SH_L256 void PutTail(uint32_t* ld, uint32_t* lo, int64_t line, int p, const Mask& first, const Kept& k) {
    const Mask from = From(p);
    const __m256i all = _mm256_set1_epi32(-1);
    Mask tail{_mm256_andnot_si256(from.m0, all), _mm256_andnot_si256(from.m1, all)};
    if (line == 0) tail = {_mm256_and_si256(tail.m0, first.m0), _mm256_and_si256(tail.m1, first.m1)};
    PutMasked(ld, lo, line, tail, k);
  }
#undef SH_L256
};

// The walk at 1:1 in whole 64-byte lines, where the values and the colours
// lie at the same place in their lines (the index canvas and the canvas are
// both so aligned): the line a run ends in is kept in registers (LINES: one
// 512-bit register or two 256-bit halves), each run laid over it from its
// first word on, and it is stored when a run leaves it. Each run also stores
// `block` lines of its value from there on: the line it ends in is among
// them for all but long runs (which store the rest one line at a time), and
// lines past it are written again by later runs. The stores never cross a
// line and fewer go into the same line twice. The first line, which may hold
// words before dst, and the last, which may hold words past n, are stored
// masked. Same values and colours as RunWalkStep<true, true> for the words it
// returns; words past those up to n are written again by the caller. Written
// once and built for each processor's widest registers.
#define SH_UNIT_WALK_LINES(NAME, TARGET, LINES)                                                                     \
  template <bool kCovered>                                                                                          \
  __attribute__((noinline, target(TARGET))) int NAME(const uint8_t* d, int length, int b, uint32_t vmask,          \
                                                     int64_t start, int64_t end, int64_t p0, int n, uint32_t* dst, \
                                                     uint32_t* out, const uint32_t* map, uint32_t entries,         \
                                                     uint32_t mask, int block) {                                   \
    using L = LINES;                                                                                                \
    const uint8_t* w = d;                                                                                           \
    const uint8_t* const w_end = d + (length & ~1);                                                                 \
    const int64_t stop = std::min<int64_t>(end, p0 + n);                                                            \
    int64_t run_end = SkipRunsBefore(&w, w_end, b, start, p0);                                                      \
    /* Word positions from the start of dst's line: the row's k is at k + off. */                                   \
    const int off = static_cast<int>((reinterpret_cast<uintptr_t>(dst) & 63) >> 2);                                 \
    uint32_t* const ld = dst - off;                                                                                 \
    uint32_t* const lo = out - off;                                                                                 \
    /* While the line kept is at or before `safe`, it and the block - 1 lines after it lie wholly before n. */      \
    const int64_t safe = ((static_cast<int64_t>(n) + off) >> 4) - block;                                            \
    const uint32_t cmask = vmask & mask;                                                                            \
    const int64_t base = p0 - off; /* the column at position 0 */                                                   \
    /* The first line is stored masked until a run leaves it: its words before dst are not the walk's. */           \
    const L::Mask first = L::From(off);                                                                             \
    L::Kept kept = L::Zero();                                                                                       \
    int64_t pos = off, line = 0;                                                                                    \
    for (; w != w_end; w += 2) {                                                                                    \
      const uint32_t word = ZEF_Load16(w);                                                                          \
      run_end += (word >> b) + 1;                                                                                   \
      /* Only the run the walk ends with reaches stop, and it alone is cut there: a branch taken once a walk */     \
      /* (the empty asm keeps it one) in place of a select for every run. */                                       \
      if (run_end >= stop) [[unlikely]] {                                                                           \
        run_end = stop;                                                                                             \
        asm("" : "+r"(run_end));                                                                                    \
      }                                                                                                             \
      const int64_t pc = run_end - base;                                                                            \
      const uint32_t v = word & vmask, mv = word & cmask;                                                           \
      const L::Fill f = L::Broadcast(v, kCovered || mv < entries ? map[mv] : view::kGrey);                          \
      L::LayFrom(&kept, f, static_cast<int>(pos & 15));                                                             \
      const int64_t next = pc >> 4;                                                                                 \
      if (line > safe) [[unlikely]] {                                                                               \
        /* Near n: only the lines the run fills, the one it ends in kept. */                                        \
        if (next > line) {                                                                                          \
          L::PutKept(ld, lo, line, first, kept);                                                                    \
          L::PutLines(ld, lo, line + 1, next, f);                                                                   \
          kept = L::Whole(f);                                                                                       \
        }                                                                                                           \
      } else {                                                                                                      \
        L::PutKept(ld, lo, line, first, kept);                                                                      \
        L::PutLines(ld, lo, line + 1, line + block, f);                                                             \
        if (next - line > block) [[unlikely]] L::PutLines(ld, lo, line + block, next, f);                           \
        L::LayIf(&kept, f, next != line);                                                                           \
      }                                                                                                             \
      line = next;                                                                                                  \
      pos = pc;                                                                                                     \
      if (run_end >= stop) break;                                                                                   \
    }                                                                                                               \
    /* The line the last run ended in, up to its end. */                                                            \
    L::PutTail(ld, lo, line, static_cast<int>(pos & 15), first, kept);                                              \
    return static_cast<int>(pos - off);                                                                             \
  }
SH_UNIT_WALK_LINES(UnitWalkLines, "avx512f,avx2,bmi2", Lines512)
SH_UNIT_WALK_LINES(UnitWalkLinesAvx2, "avx2,bmi2", Lines256)
#undef SH_UNIT_WALK_LINES

// The run of each sample t among sixteen, by their sample counts: how many
// counts lie at or below t, found by a search of four steps.
__attribute__((always_inline, target("avx512f"))) inline __m512i RunOfSample(__m512i t, __m512i counts) {
  __m512i r = _mm512_setzero_si512();
  for (int h = 8; h >= 1; h >>= 1) {
    const __m512i probe = _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_add_epi32(r, _mm512_set1_epi32(h - 1)), counts);
    r = _mm512_mask_add_epi32(r, _mm512_cmple_epi32_mask(probe, t), r, _mm512_set1_epi32(h));
  }
  return r;
}

// The reduced walk in whole 64-byte lines, where the values and the colours
// lie at the same place in their lines (as at 1:1): the runs are taken
// sixteen at a time, their ends and sample counts worked out side by side
// (a prefix sum and the reciprocal's multiply in each lane) and their
// colours gathered at once. Each line of samples is then built by finding
// every sample's run among the sixteen (a search of four steps over their
// counts: the run of a sample is how many counts lie at or below it) and
// stored once, when it is complete; the line the sixteen end in is kept in
// a register for the next sixteen. A run costs no store of its own, where
// the reduced walk stores a group or more for every run, nearly half of
// them across a line. The first line, which may hold words before dst, and
// the last, up to the walk's end, are stored masked. Same values and colours
// as RunWalkStep<false, true> for the words it returns; words past those are
// not touched.
template <bool kCovered, bool kSame>
__attribute__((noinline, target("avx512f,avx512bw,avx512vl,avx2,bmi2"))) int ReducedWalkLines(
    const uint8_t* d, int length, int b, uint32_t vmask, int64_t start, int64_t end, int64_t p0, int64_t step,
    uint64_t inv, int n, uint32_t* dst, uint32_t* out, const uint32_t* map, uint32_t entries, uint32_t mask) {
  const uint8_t* w = d;
  const uint8_t* const w_end = d + (length & ~1);
  const int64_t stop = std::min<int64_t>(end, p0 + static_cast<int64_t>(n - 1) * step + 1);
  const int64_t run_end = SkipRunsBefore(&w, w_end, b, start, p0);
  // As in the reduced walk: from here on every run ends past p0, and the
  // samples before an end are (end - q) * inv >> 32.
  const int64_t q = p0 - step + 1;
  const int64_t k_stop = static_cast<int64_t>((static_cast<uint64_t>(stop - q) * inv) >> 32);
  // Word positions from the start of dst's line: the row's k is at k + off.
  const int off = static_cast<int>((reinterpret_cast<uintptr_t>(dst) & 63) >> 2);
  uint32_t* const ld = dst - off;
  uint32_t* const lo = out - off;
  const __mmask16 first = static_cast<__mmask16>(0xFFFFu << off);
  // Every lane (the forms with a mask say what the lanes not written hold).
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1), last = _mm512_set1_epi32(15);
  const __m512i sixteen = _mm512_set1_epi32(16);
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i inv_v = _mm512_set1_epi64(static_cast<int64_t>(inv));  // below 2^32 for steps of 2 on
  const __m512i vmask_v = _mm512_set1_epi32(static_cast<int>(vmask));
  const __m512i cmask_v = _mm512_set1_epi32(static_cast<int>(vmask & mask));
  const __m512i entries_v = _mm512_set1_epi32(static_cast<int>(entries));
  const __m512i grey_v = _mm512_set1_epi32(static_cast<int>(view::kGrey));
  const __m512i k_stop_v = _mm512_set1_epi32(static_cast<int>(k_stop));
  const __m128i shift = _mm_cvtsi32_si128(b);
  __m512i e_v = _mm512_set1_epi32(static_cast<int>(run_end - q));  // the last end passed, from q
  __m512i cv = zero, cc = zero;
  int64_t k = 0;
  while (w != w_end && k < k_stop) {
    const int64_t left = (w_end - w) >> 1;
    const __mmask16 have = left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
    const __m512i words = _mm512_maskz_cvtepu16_epi32(kAll, _mm256_maskz_loadu_epi16(have, w));
    w += left >= 16 ? 32 : 2 * left;
    // Each run's end: lanes past the words add nothing, so they end where
    // the last run does and hold no samples.
    __m512i ends = _mm512_maskz_add_epi32(have, _mm512_maskz_srl_epi32(kAll, words, shift), one);
    ends = _mm512_add_epi32(ends, _mm512_maskz_alignr_epi32(kAll, ends, zero, 15));
    ends = _mm512_add_epi32(ends, _mm512_maskz_alignr_epi32(kAll, ends, zero, 14));
    ends = _mm512_add_epi32(ends, _mm512_maskz_alignr_epi32(kAll, ends, zero, 12));
    ends = _mm512_add_epi32(ends, _mm512_maskz_alignr_epi32(kAll, ends, zero, 8));
    ends = _mm512_add_epi32(ends, e_v);
    e_v = _mm512_maskz_permutexvar_epi32(kAll, last, ends);
    // The samples before each end, at most k_stop.
    const __m512i even = _mm512_maskz_srli_epi64(0xFF, _mm512_maskz_mul_epu32(0xFF, ends, inv_v), 32);
    const __m512i odd = _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, ends, 32), inv_v);
    const __m512i counts = _mm512_maskz_min_epi32(kAll, _mm512_mask_mov_epi32(even, 0xAAAA, odd), k_stop_v);
    const __m512i values = _mm512_and_si512(words, vmask_v);
    const __m512i keys = kSame ? values : _mm512_and_si512(words, cmask_v);
    __m512i colours;
    if constexpr (kCovered) {
      colours = _mm512_mask_i32gather_epi32(zero, kAll, keys, map, 4);
    } else {
      const __mmask16 in_map = _mm512_cmplt_epu32_mask(keys, entries_v);
      colours = _mm512_mask_i32gather_epi32(grey_v, in_map, keys, map, 4);
    }
    const int64_t k_end = _mm512_cvtsi512_si32(_mm512_maskz_permutexvar_epi32(kAll, last, counts));
    int64_t line = (k + off) >> 4;
    const int64_t open = (k_end + off) >> 4;  // the first line not complete
    // The sixteen's first line, laid over what the kept line holds before k.
    __m512i t = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(16 * line - off)), iota);
    __m512i r = RunOfSample(t, counts);
    const __mmask16 from = _mm512_cmpge_epi32_mask(t, _mm512_set1_epi32(static_cast<int>(k)));
    cv = _mm512_mask_permutexvar_epi32(cv, from, r, values);
    cc = _mm512_mask_permutexvar_epi32(cc, from, r, colours);
    if (line != open) {
      PutKept(ld, lo, line, first, cv, cc);
      // The lines after it are the sixteen's alone, up to the open one, kept.
      for (++line;; ++line) {
        t = _mm512_add_epi32(t, sixteen);
        r = RunOfSample(t, counts);
        cv = _mm512_maskz_permutexvar_epi32(kAll, r, values);
        cc = _mm512_maskz_permutexvar_epi32(kAll, r, colours);
        if (line == open) break;
        _mm512_store_si512(ld + 16 * line, cv);
        _mm512_store_si512(lo + 16 * line, cc);
      }
    }
    k = k_end;
  }
  // The line the walk ended in, up to its end.
  const int64_t pos = k + off;
  __mmask16 tail = static_cast<__mmask16>((1u << (pos & 15)) - 1);
  if ((pos >> 4) == 0) tail &= first;
  _mm512_mask_storeu_epi32(ld + 16 * (pos >> 4), tail, cv);
  _mm512_mask_storeu_epi32(lo + 16 * (pos >> 4), tail, cc);
  return static_cast<int>(k);
}

template <bool kCovered>
__attribute__((noinline, target("avx2,bmi2"))) int UnitWalkAvx2(const uint8_t* d, int length, int b, uint32_t vmask,
                                                               int64_t start, int64_t end, int64_t p0, int n,
                                                               uint32_t* dst, uint32_t* out, const uint32_t* map,
                                                               uint32_t entries, uint32_t mask, int groups) {
  return UnitWalkBody<kCovered, Group8>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, groups);
}
#endif

// The runs of a run-length sub-line of length bytes (one word each), at
// least one.
int64_t SubLineRuns(int length) { return std::max(1, length / 2); }

// How many groups of eight the unit walk stores for every run of a
// run-length sub-line of width words in length bytes: enough for runs up to
// twice the sub-line's mean run, at most kMaxUnitGroups, at least one (a
// sub-line of short runs stores as before). With SH_UnitBlock off, one.
constexpr int kMaxUnitGroups = 8;
int UnitGroups(int64_t width, int length) {
  if (!SH_UnitBlock) return 1;
  const int64_t runs = SubLineRuns(length);
  const int64_t mean = width / runs;
  return static_cast<int>(std::clamp<int64_t>((2 * mean + 7) / 8, 1, kMaxUnitGroups));
}

// How many 64-byte lines the line walk stores for every run: enough for
// runs up to one and a half times the sub-line's mean run from any place in
// a line, at most four, at least one (and one with SH_UnitBlock off).
int UnitLines(int64_t width, int length) {
  if (!SH_UnitBlock) return 1;
  const int64_t runs = SubLineRuns(length);
  const int64_t mean = width / runs;
  return static_cast<int>(std::clamp<int64_t>((3 * mean + 31) / 32, 1, 4));
}

// Whether the runs of a run-length sub-line of width words in length bytes
// hold more than four and a half samples each on average at this step. Below
// that the reduced walk's group of eight holds nearly every run, and its
// store a run costs less than the line walk's search of every line; above
// it, more and more runs need a second group, each a branch mispredicted.
bool ManySamplesARun(int64_t width, int length, int64_t step) {
  const int64_t runs = SubLineRuns(length);
  return 2 * width > 9 * runs * step;
}

bool HasAvx512() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
#else
  return false;
#endif
}

bool HasAvx512Bw() {
#if defined(__x86_64__)
  static const bool yes = HasAvx512() && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  return yes;
#else
  return false;
#endif
}

bool HasAvx2() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return yes;
#else
  return false;
#endif
}

// The walks a whole redraw takes (colours, one word a value, no class to
// move from): step 1 or a reduction, each with the lookup's bound check left
// out when the map holds an entry for every value the masks let through.
int FlatWalk(const uint8_t* d, int length, int b, uint32_t vmask, int64_t start, int64_t end, int64_t p0,
             int64_t step, int n, uint32_t* dst, const ColourSink* sink) {
  const uint32_t entries = sink->map ? sink->entries : 0;
  const bool covered = sink->map && (vmask & sink->mask) < entries;
  uint32_t* const out = sink->out;
  const uint32_t* const map = sink->map;
  const uint32_t mask = sink->mask;
#if defined(__x86_64__)
  const bool avx2 = SH_ReducedWalk >= 2 && HasAvx2();
#else
  const bool avx2 = false;
#endif
  // The line walks' condition: values and colours at the same place in their
  // 64-byte lines.
  const bool lines_alike = ((reinterpret_cast<uintptr_t>(dst) ^ reinterpret_cast<uintptr_t>(out)) & 63) == 0;
  if (step == 1) {
#if defined(__x86_64__)
    if (avx2 && SH_ReducedWalk >= 4 && lines_alike) {
      const auto walk = HasAvx512() ? (covered ? UnitWalkLines<true> : UnitWalkLines<false>)
                                    : (covered ? UnitWalkLinesAvx2<true> : UnitWalkLinesAvx2<false>);
      return walk(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, UnitLines(end - start, length));
    }
#endif
    const int groups = UnitGroups(end - start, length);
#if defined(__x86_64__)
    if (avx2 && SH_ReducedWalk >= 3 && HasAvx512()) {
      return covered
                 ? UnitWalkAvx512<true>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, groups)
                 : UnitWalkAvx512<false>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, groups);
    }
    if (avx2) {
      return covered
                 ? UnitWalkAvx2<true>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, groups)
                 : UnitWalkAvx2<false>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, groups);
    }
#endif
    return covered
               ? UnitWalkPlain<true>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, groups)
               : UnitWalkPlain<false>(d, length, b, vmask, start, end, p0, n, dst, out, map, entries, mask, groups);
  }
  const uint64_t inv = StepReciprocal(step);
  // The colour looked up by the value itself where the map covers every
  // value and the colour mask keeps its bits.
  const bool same = covered && (vmask & mask) == vmask;
  using Reduced = int (*)(const uint8_t*, int, int, uint32_t, int64_t, int64_t, int64_t, int64_t, uint64_t, int,
                          uint32_t*, uint32_t*, const uint32_t*, uint32_t, uint32_t);
  Reduced walk = same ? ReducedWalkPlain<true, true> : covered ? ReducedWalkPlain<true, false>
                                                               : ReducedWalkPlain<false, false>;
#if defined(__x86_64__)
  if (avx2)
    walk = same ? ReducedWalkAvx2<true, true> : covered ? ReducedWalkAvx2<true, false> : ReducedWalkAvx2<false, false>;
  if (avx2 && SH_ReducedWalk >= 5 && HasAvx512Bw() && lines_alike && ManySamplesARun(end - start, length, step))
    walk = same ? ReducedWalkLines<true, true> : covered ? ReducedWalkLines<true, false> : ReducedWalkLines<false, false>;
#endif
  (void)avx2;
  (void)lines_alike;
  return walk(d, length, b, vmask, start, end, p0, step, inv, n, dst, out, map, entries, mask);
}

int RunWalk(const uint8_t* d, int length, int b, uint32_t vmask, const RleSizeClass* cls, const RleSizeClass* cur,
            int64_t start, int64_t end, int64_t p0, int64_t step, int n, uint32_t* dst, const ColourSink* sink) {
  const bool flat = sink && sink->m == 1;
  if (flat && !cls && SH_ReducedWalk > 0) return FlatWalk(d, length, b, vmask, start, end, p0, step, n, dst, sink);
  if (step == 1) {
    if (flat) return RunWalkStep<true, true>(d, length, b, vmask, cls, cur, start, end, p0, step, n, dst, sink);
    return RunWalkStep<true, false>(d, length, b, vmask, cls, cur, start, end, p0, step, n, dst, sink);
  }
  if (flat) return RunWalkStep<false, true>(d, length, b, vmask, cls, cur, start, end, p0, step, n, dst, sink);
  return RunWalkStep<false, false>(d, length, b, vmask, cls, cur, start, end, p0, step, n, dst, sink);
}

// The class row a sub-line is coded in.
const RleSizeClass* SubClass(size_t i) {
  if (Image.format_diffs) {
    const uint8_t f = SubFormat(&Image, i);
    if (const RleSizeClass* c = RLE_row(RLE_FORMAT_CLASS(f), RLE_FORMAT_VARIANT(f))) return c;
  }
  return RLE_row(Image.rle_bits, Image.mask_mode != 0);
}

// Whether values read in class cls are shown with their mask bit moved to
// the current class's.
bool MovesMask(const RleSizeClass* cls) { return Image.mask_mode && cls && RLE_size && cls != RLE_size; }

// Samples the columns pos, pos + step, ... that lie in sub-line s of row y,
// writing at most n values; returns how many were written and advances pos.
// Pos is a column (Step int) or a fractional position (Step double).
template <typename Step>
int SampleSub(int y, int s, Step* pos, Step step, int n, uint32_t* dst, const ColourSink* sink, bool* mapped) {
  *mapped = false;
  const size_t i = static_cast<size_t>(y) * Image.sublines + static_cast<size_t>(s);
  const int w = Image.widths[s];
  const int64_t start = static_cast<int64_t>(s) << kSubShift;
  const int64_t end = start + w;
  const uint8_t* d = SubData(&Image, i);
  const int length = Image.lengths[i] & ZEF_LENGTH_MASK;
  const RleSizeClass* cls = SubClass(i);
  const RleSizeClass* cur = RLE_size;
  const bool convert = MovesMask(cls);
  auto put = [&](int k, uint32_t v) { dst[k] = convert ? ZEF_MoveMask(v, cls, cur) : v; };
  int k = 0;
  auto col = [&]() { return static_cast<int64_t>(*pos); };
  if (!d || !cls) {
    for (; k < n && col() < end; ++k, *pos += step) dst[k] = 0;
    return k;
  }
  if (length == 4 * w) {
    for (; k < n && col() < end; ++k, *pos += step) {
      uint32_t v;
      std::memcpy(&v, d + 4 * (col() - start), sizeof v);
      put(k, v);
    }
  } else if (length == 3 * w) {
    for (; k < n && col() < end; ++k, *pos += step) put(k, ZEF_Load24(d + 3 * (col() - start)));
  } else if (length == 2 * w) {
    for (; k < n && col() < end; ++k, *pos += step) put(k, ZEF_Load16(d + 2 * (col() - start)));
  } else {
    // Run-length words, walked once: every sample column inside a run takes
    // its value; runs with no sample column in them cost one comparison.
    const int b = static_cast<int>(cls->bits);
    const uint32_t vmask = cls->value_mask;
    int64_t run_end = start;
    Step p = *pos;
    if constexpr (std::is_integral_v<Step>) {
      if (step >= 1 && step <= kMaxFastStep) {
        k = RunWalk(d, length, b, vmask, convert ? cls : nullptr, cur, start, end, static_cast<int64_t>(p), static_cast<int64_t>(step), n, dst, sink);
        *pos = p + static_cast<Step>(k) * step;
        const int done = k;
        for (; k < n && col() < end; ++k, *pos += step) dst[k] = 0;
        if (sink) sink->MapValues(dst, done, k - done);
        *mapped = true;
        return k;
      }
    }
    for (int o = 0; o + 1 < length && k < n; o += 2) {
      const uint32_t word = ZEF_Load16(d + o);
      run_end += (word >> b) + 1;
      const int64_t limit = std::min(run_end, end);
      if (static_cast<int64_t>(p) >= limit) {
        if (run_end >= end) break;
        continue;
      }
      const uint32_t v = word & vmask;
      const uint32_t shown = convert ? ZEF_MoveMask(v, cls, cur) : v;
      if constexpr (std::is_integral_v<Step>) {
        if (step == 1) {
          const int64_t c = std::min<int64_t>(n - k, limit - p);
          std::fill_n(dst + k, c, shown);
          if (sink) sink->Fill(k, c, sink->Colour(shown));
          k += static_cast<int>(c);
          p += c;
        } else {
          const int first = k;
          do {
            dst[k++] = shown;
            p += step;
          } while (k < n && p < limit);
          if (sink) sink->Fill(first, k - first, sink->Colour(shown));
        }
      } else {
        const int first = k;
        do {
          dst[k++] = shown;
          p += step;
        } while (k < n && static_cast<int64_t>(p) < limit);
        if (sink) sink->Fill(first, k - first, sink->Colour(shown));
      }
      if (run_end >= end) break;
    }
    *pos = p;
    // A damaged sub-line whose runs stop short shows 0 for the rest.
    const int done = k;
    for (; k < n && col() < end; ++k, *pos += step) dst[k] = 0;
    if (sink) sink->MapValues(dst, done, k - done);
    *mapped = true;
  }
  return k;
}

// Asks for what sampling columns x0 .. x1 of later rows needs to be brought
// into the cache while this row is sampled: the sub-lines of row y (the row
// after next) and the tables of row y_tables (the one after that), from whose
// entries the next call finds its sub-lines without waiting. Each sub-line is
// a block of its own, and its first bytes would otherwise be waited for.
void PrefetchRows(int64_t y, int64_t y_tables, int64_t x0, int64_t x1) {
  if (!Image.data || !Image.lengths) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, static_cast<int64_t>(Image.width) - 1);
  if (x1 < x0) return;
  const size_t s0 = static_cast<size_t>(x0 >> kSubShift), s1 = static_cast<size_t>(x1 >> kSubShift);
  if (s1 >= Image.sublines) return;
  if (y_tables >= 0 && y_tables < Image.height) {
    const size_t row = static_cast<size_t>(y_tables) * Image.sublines;
    OS_Prefetch(Image.lengths + row + s0);
    OS_Prefetch(Image.lengths + row + s1);
    OS_Prefetch(Image.data + row + s0);
    OS_Prefetch(Image.data + row + s1);
    if (Image.format_diffs) OS_Prefetch(Image.format_diffs + row + s0);
    if (Image.block_in_row) OS_Prefetch(Image.block_rows + y_tables);
  }
  if (y < 0 || y >= Image.height) return;
  const size_t row = static_cast<size_t>(y) * Image.sublines;
  for (size_t s = s0; s <= s1; ++s) {
    const uint8_t* d = SubData(&Image, row + s);
    if (!d) continue;
    OS_Prefetch(d);
    OS_Prefetch(d + 64);
  }
}

// Copies the `words` run words of a run-length sub-line to `to` and tells
// whether their runs cover exactly its w columns, as a sound sub-line's do;
// after one that does not, what `to` holds is not to be used.
bool CopySoundRunsPlain(const uint8_t* d, int words, int b, int w, uint8_t* to) {
  std::memcpy(to, d, 2 * static_cast<size_t>(words));
  return ZEF_RunPixels(d, words, b) == w;
}

#if defined(__x86_64__)
// The same in 512-bit registers, sixteen words a step.
__attribute__((target("avx512f,avx512bw,avx512vl"))) bool CopySoundRuns(const uint8_t* d, int words, int b, int w,
                                                                       uint8_t* to) {
  constexpr __mmask16 kAll = 0xFFFF;
  const __m128i shift = _mm_cvtsi32_si128(b);
  const __m512i one = _mm512_set1_epi32(1);
  __m512i sum = _mm512_setzero_si512();
  for (int o = 0; o < words; o += 16) {
    const int left = words - o;
    const __mmask16 have = left >= 16 ? kAll : static_cast<__mmask16>((1u << left) - 1);
    const __m256i x = _mm256_maskz_loadu_epi16(have, d + 2 * o);
    _mm256_mask_storeu_epi16(to + 2 * o, have, x);
    // Each lane adds up a sixteenth of the runs at most: far below 2^32.
    const __m512i runs = _mm512_maskz_srl_epi32(kAll, _mm512_maskz_cvtepu16_epi32(kAll, x), shift);
    sum = _mm512_add_epi32(sum, _mm512_maskz_add_epi32(have, runs, one));
  }
  alignas(64) uint32_t lanes[16];
  _mm512_store_si512(lanes, sum);
  uint64_t total = 0;
  for (const uint32_t lane : lanes) total += lane;
  return total == static_cast<uint64_t>(w);
}
#endif

// A whole redraw's row at a reduction taken through the sound run-length
// sub-lines it crosses as one: their run words are joined into one list,
// whose runs go on from one sub-line into the next, and walked once, without
// the setting up, the first and last lines and the part-filled sixteens of a
// walk for every sub-line. Returns the samples written from p0 on (and their
// colours); 0 where fewer than two sub-lines from p0's on are so, the rest
// being left to the walk by sub-lines, as is everything from the first
// sub-line that is not sound, not run-length or in another class than the
// first on.
int JoinedWalk(int y, int64_t p0, int n, int64_t step, uint32_t* dst, const ColourSink* sink) {
  // At 1:1 the walk by sub-lines stays: joining them measured no faster.
  if (SH_ReducedWalk < 6 || sink->m != 1 || step < 2 || step > kMaxFastStep || n < 2) return 0;
  bool (*copy)(const uint8_t*, int, int, int, uint8_t*) = CopySoundRunsPlain;
#if defined(__x86_64__)
  if (HasAvx512Bw()) copy = CopySoundRuns;
#endif
  const int64_t width = Image.width;
  // Counts of samples from the step's reciprocal stay exact across the row.
  if (p0 < 0 || p0 >= width || static_cast<uint64_t>(width + step) * static_cast<uint64_t>(step) >= (uint64_t{1} << 32))
    return 0;
  const int64_t last = std::min<int64_t>(p0 + static_cast<int64_t>(n - 1) * step, width - 1);
  const size_t s0 = static_cast<size_t>(p0 >> kSubShift), s1 = static_cast<size_t>(last >> kSubShift);
  if (s1 == s0) return 0;
  const size_t row = static_cast<size_t>(y) * Image.sublines;
  // Sub-lines in the first one's class, read as they are shown.
  const RleSizeClass* cls = SubClass(row + s0);
  if (!cls || MovesMask(cls)) return 0;
  thread_local std::vector<uint8_t> joined;
  const int64_t start = static_cast<int64_t>(s0) << kSubShift;
  int64_t end = start;
  size_t bytes = 0, s = s0;
  for (; s <= s1; ++s) {
    const size_t i = row + s;
    const uint8_t* d = SubData(&Image, i);
    const int length = (Image.lengths[i] & ZEF_LENGTH_MASK) & ~1;
    const int w = Image.widths[s];
    if (!d || length == 2 * w || length == 3 * w || length == 4 * w || SubClass(i) != cls) break;
    if (joined.size() < bytes + static_cast<size_t>(length) + 64) joined.resize(2 * (bytes + length + 64));
    if (!copy(d, length / 2, static_cast<int>(cls->bits), w, joined.data() + bytes)) break;
    bytes += static_cast<size_t>(length);
    end += w;
  }
  if (s < s0 + 2) return 0;
  return FlatWalk(joined.data(), static_cast<int>(bytes), static_cast<int>(cls->bits), cls->value_mask, start, end,
                  p0, step, n, dst, sink);
}

// With a sink, the colours of what dst holds afterwards are written as well
// (of its old values where the row is outside the image and dst is kept).
template <typename Step>
void Sample(int y, Step pos, int n, Step step, uint32_t* dst, const ColourSink* sink = nullptr) {
  if (n <= 0) return;
  if (!ImageHasRows(&Image) || y < 0 || y >= Image.height || Image.sublines == 0) {
    if (sink) sink->MapValues(dst, 0, n);
    return;
  }
  const int64_t ahead = static_cast<int64_t>(step < 1 ? 1 : step);
  PrefetchRows(y + 2 * ahead, y + 3 * ahead, static_cast<int64_t>(pos),
               static_cast<int64_t>(pos + step * static_cast<Step>(n - 1)));
  ColourSink local = sink ? *sink : ColourSink{};
  if constexpr (std::is_integral_v<Step>) {
    if (sink) {
      const int got = JoinedWalk(y, pos, n, step, dst, &local);
      n -= got;
      dst += got;
      local.out += static_cast<int64_t>(got) * local.m;
      pos += static_cast<Step>(got) * step;
    }
  }
  while (n > 0) {
    const int64_t c = static_cast<int64_t>(pos);
    bool mapped = false, zeros = c < 0 || c >= Image.width;  // outside the row: zeros
    int got = n;
    if (!zeros) {
      got = SampleSub(y, static_cast<int>(c >> kSubShift), &pos, step, n, dst, sink ? &local : nullptr, &mapped);
      if (got <= 0 && static_cast<int64_t>(pos) == c) {
        zeros = true;
        mapped = false;
        got = n;
      }
    }
    if (zeros) std::fill_n(dst, n, 0u);
    if (sink && !mapped) local.MapValues(dst, 0, got);
    if (zeros) return;
    n -= got;
    dst += got;
    if (sink) local.out += static_cast<int64_t>(got) * local.m;
  }
}

}  // namespace

int SH_ReducedWalk = 6;
bool SH_UnitBlock = true;

void ScaleLine(int y, int x, int n, int r, uint32_t* dst) {
  if (r < 1) r = 1;
  Sample<int64_t>(y, x, n, r, dst);
}

void FloatScaleLine(int y, int x, int n, double step, uint32_t* dst) {
  if (!(step > 0)) step = 1;
  Sample<double>(y, x, n, step, dst);
}

namespace {

// The repeat tile walk of ScaleLineRepeat, with the colours too given a sink.
void RepeatWalk(int y, int x, int n, int r, uint32_t* dst, const ColourSink* sink) {
  if (n <= 0) return;
  const int64_t W = Image.width, H = Image.height;
  if (W <= 0 || H <= 0) {
    std::fill_n(dst, n, 0u);
    if (sink) sink->MapValues(dst, 0, n);
    return;
  }
  if (r < 1) r = 1;
  ColourSink local = sink ? *sink : ColourSink{};
  tilewalk::Walk(W, H, Image.brick_shift, Image.drop_shift, y, x, n, r, 0, [&](int row, int64_t x0, int count) {
    Sample<int64_t>(row, x0, count, r, dst, sink ? &local : nullptr);
    dst += count;
    if (sink) local.out += static_cast<int64_t>(count) * local.m;
  });
}

}  // namespace

void ScaleLineRepeat(int y, int x, int n, int r, uint32_t* dst) { RepeatWalk(y, x, n, r, dst, nullptr); }

void ScaleLineRepeatColours(int y, int x, int n, int r, uint32_t* dst, const uint32_t* map, uint32_t entries,
                            uint32_t mask, int m, uint32_t* colours) {
  const ColourSink sink{map, entries, mask, std::max(1, m), colours};
  RepeatWalk(y, x, n, r, dst, &sink);
}

void FloatScaleLineRepeat(int y, int x, int n, double step, uint32_t* dst) {
  if (n <= 0) return;
  const int64_t W = Image.width, H = Image.height;
  if (W <= 0 || H <= 0) {
    std::fill_n(dst, n, 0u);
    return;
  }
  if (!(step > 0)) step = 1;
  tilewalk::Walk(W, H, Image.brick_shift, Image.drop_shift, y, x, n, step, 1, [&](int row, int64_t x0, int count) {
    FloatScaleLine(row, static_cast<int>(x0), count, step, dst);
    dst += count;
  });
}
