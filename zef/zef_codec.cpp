// Stored sub-line forms (sublines.h): packing, decoding, re-encoding, spans,
// rows, checks and repair. No state: every class row comes in as an argument.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "zef/sublines.h"

#if defined(__x86_64__)
namespace {
// Processor features, read once as the library loads (a decoder called
// from another library's start-up before then takes the plain path, with
// the same results), so that a sub-line's dispatch is a load, not a call.
// VELMORA_ZEF_CPU=avx2 or =plain caps the paths taken, never raising them:
// the tests run every path on any processor that has the wider ones.
int CpuCap() {
  const char* cap = std::getenv("VELMORA_ZEF_CPU");
  if (!cap) return 2;
  if (std::strcmp(cap, "plain") == 0) return 0;
  if (std::strcmp(cap, "avx2") == 0) return 1;
  return 2;
}
const int g_cpu_cap = CpuCap();
const bool g_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2")) && g_cpu_cap >= 1;
const bool g_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("bmi") && g_cpu_cap >= 2;
const bool g_avx512bw = g_avx512 && __builtin_cpu_supports("avx512bw");
inline bool have_avx2() { return g_avx2; }
inline bool have_avx512() { return g_avx512; }
inline bool have_avx512bw() { return g_avx512bw; }
}  // namespace
#endif

namespace {

// Values come from the caller or from stored data; keep them inside the value
// field so that a value never spills into the run bits of a word.
template <typename Get>
int pack_with(const ZefSizeClass* cls, int count, uint8_t* out, Get get) {
  if (count <= 0) return 0;
  const uint32_t vmask = cls->value_mask;
  if (cls->storage == ZEF_STORE_RAW24) {
    for (int i = 0; i < count; ++i) ZEF_Store24(out + 3 * i, get(i));
    return count * 3;
  }
  if (cls->storage == ZEF_STORE_RAW16) {
    for (int i = 0; i < count; ++i) ZEF_Store16(out + 2 * i, get(i));
    return count * 2;
  }
  const uint32_t b = cls->bits;
  const uint32_t max_run = cls->max_run;
  const uint32_t full = cls->run_mask;
  uint8_t* w = out;
  int i = 0;
  while (i < count) {
    const uint32_t v = get(i) & vmask;
    int j = i + 1;
    while (j < count && (get(j) & vmask) == v) ++j;
    uint32_t run = static_cast<uint32_t>(j - i);
    while (run > max_run) {
      ZEF_Store16(w, full | v);
      w += 2;
      run -= max_run;
    }
    ZEF_Store16(w, ((run - 1) << b) | v);
    w += 2;
    i = j;
  }
  return static_cast<int>(w - out);
}

// Walks run-length words into at most capacity values through put(position,
// run, value); returns the values covered.
template <typename Put>
int unpack_runs(const uint8_t* words, int bytes, int b, int capacity, Put put) {
  if (b < 1 || b > 31 || capacity <= 0 || bytes < 2) return 0;
  const uint32_t vmask = (1u << b) - 1;
  const int n = bytes / 2;
  int pos = 0;
  for (int k = 0; k < n && pos < capacity; ++k) {
    const uint32_t w = ZEF_Load16(words + 2 * k);
    const int run = std::min(static_cast<int>(w >> b) + 1, capacity - pos);
    put(pos, run, w & vmask);
    pos += run;
  }
  return pos;
}

using Vec4 = uint32_t __attribute__((vector_size(16)));

inline void store4(uint32_t* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }

// Writes run values (run rounded up to 4, or to 8 beyond 4; the caller has
// room for them).
inline void fill_run(uint32_t* o, size_t run, Vec4 vv) {
  store4(o, vv);
  if (run > 4) {
    store4(o + 4, vv);
    for (size_t i = 8; i < run; i += 8) {
      store4(o + i, vv);
      store4(o + i + 4, vv);
    }
  }
}

// A sub-line's values in a buffer of its width: on the stack for a sub-line,
// on the heap for the rare wider caller.
class Values {
 public:
  explicit Values(int width) {
    if (width > ZEF_SUBLINE_WIDTH) heap_.resize(static_cast<size_t>(width));
  }
  uint32_t* data() { return heap_.empty() ? local_ : heap_.data(); }

 private:
  uint32_t local_[ZEF_SUBLINE_WIDTH];
  std::vector<uint32_t> heap_;
};

// Both rows of a re-encoding, or false when a class is not 6..25.
bool class_pair(int src_b, int src_v, int dst_b, int dst_v, ZefSizeClass* from, ZefSizeClass* to) {
  if (!ZEF_ValidClass(src_b) || !ZEF_ValidClass(dst_b)) return false;
  *from = ZEF_SizeClass(src_b, src_v, ZEF_MAX_COLORS);
  *to = ZEF_SizeClass(dst_b, dst_v, ZEF_MAX_COLORS);
  return true;
}

// Repairs one value; returns the number of repairs (0 to 3).
int repair_value(uint32_t& v, const ZefSizeClass* cls, bool plain, uint32_t ncolors) {
  int repairs = 0;
  if (v & ~cls->value_mask) {  // bits above the class (raw forms only)
    v &= cls->value_mask;
    ++repairs;
  }
  if ((v & cls->index_mask) >= ncolors) {
    v &= cls->mask_bit;
    ++repairs;
  }
  if (plain && (v & cls->mask_bit)) {
    v &= ~cls->mask_bit;
    ++repairs;
  }
  return repairs;
}

// What a soundness check needs of a sub-line's values, gathered in one pass
// without a branch per value: every bit set in any of them, the largest
// index, and (for run-length words) the pixels their runs cover.
struct ValueSums {
  uint32_t any = 0;
  uint32_t top = 0;
  uint32_t pixels = 0;
};

#if defined(__x86_64__)
// The same sums 32 words a step, the last step loading only the words left
// (a masked load reads nothing past them). A typical sub-line is a few dozen
// words: one or two steps instead of blocks of 8 and a word-by-word tail.
// The bits and the largest index gather in any and top, 16-bit lanes; the
// run fields in runs, widened to 32-bit lanes as they are added, so that no
// count can overflow (a run field is below 2^15 for b >= 1, so the signed
// pairwise add is exact).
struct WordLanes {
  __m512i index;  // the index mask in every 16-bit lane
  __m128i shift;  // b
};

__attribute__((target("avx512f,avx512bw"), always_inline)) inline void add_words_avx512(
    const uint8_t* d, int n, const WordLanes& lanes, __m512i& any, __m512i& top, __m512i& runs) {
  const __m512i ones = _mm512_set1_epi16(1);
  for (int k = 0; k < n; k += 32) {
    const int left = n - k;
    const __mmask32 m = left >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((1u << left) - 1);
    const __m512i w = _mm512_maskz_loadu_epi16(m, d + 2 * static_cast<size_t>(k));
    any = _mm512_or_si512(any, w);
    top = _mm512_max_epu16(top, _mm512_and_si512(w, lanes.index));
    runs = _mm512_add_epi32(runs, _mm512_madd_epi16(_mm512_srl_epi16(w, lanes.shift), ones));
  }
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline WordLanes word_lanes(uint32_t b,
                                                                                      uint32_t index_mask) {
  return {_mm512_set1_epi16(static_cast<short>(index_mask & 0xFFFF)), _mm_cvtsi32_si128(static_cast<int>(b))};
}

// The bits of any and the largest lane of top into s.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void fold_words(__m512i any, __m512i top,
                                                                                  ValueSums& s) {
  uint16_t any16[32], top16[32];
  _mm512_storeu_si512(any16, any);
  _mm512_storeu_si512(top16, top);
  for (int j = 0; j < 32; ++j) {
    s.any |= any16[j];
    s.top = std::max<uint32_t>(s.top, top16[j]);
  }
}

__attribute__((target("avx512f,avx512bw"))) ValueSums word_sums_avx512(const uint8_t* d, int n, uint32_t b,
                                                                       uint32_t index_mask) {
  __m512i any = _mm512_setzero_si512(), top = any, runs = any;
  add_words_avx512(d, n, word_lanes(b, index_mask), any, top, runs);
  ValueSums s;
  fold_words(any, top, s);
  uint32_t runs32[16];
  _mm512_storeu_si512(runs32, runs);
  for (int j = 0; j < 16; ++j) s.pixels += runs32[j];
  s.pixels += static_cast<uint32_t>(n);  // each word's run is its field plus one
  return s;
}
#endif

// The sums over n 16-bit words (run-length words with runs above bit b, or
// raw 16-bit values with b = 16). Blocks of 8 words go through 8 separate
// accumulators, which the compiler turns into vector steps.
ValueSums word_sums(const uint8_t* d, int n, uint32_t b, uint32_t index_mask) {
#if defined(__x86_64__)
  if (have_avx512bw() && b >= 1) return word_sums_avx512(d, n, b, index_mask);
#endif
  ValueSums s;
  int k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t any[8] = {}, top[8] = {}, runs[8] = {};
    for (; k + 8 <= n; k += 8) {
      uint16_t w[8];
      std::memcpy(w, d + 2 * k, sizeof w);
      for (int j = 0; j < 8; ++j) {
        any[j] |= w[j];
        top[j] = std::max<uint32_t>(top[j], w[j] & index_mask);
        runs[j] += static_cast<uint32_t>(w[j]) >> b;
      }
    }
    for (int j = 0; j < 8; ++j) {
      s.any |= any[j];
      s.top = std::max(s.top, top[j]);
      s.pixels += runs[j];
    }
  }
  for (; k < n; ++k) {
    const uint32_t w = ZEF_Load16(d + 2 * k);
    s.any |= w;
    s.top = std::max(s.top, w & index_mask);
    s.pixels += w >> b;
  }
  s.pixels += static_cast<uint32_t>(n);  // each word's run is its field plus one
  return s;
}

bool raw_sound(const uint8_t* d, int w, int unit, const ZefSizeClass* cls, uint32_t ncolors) {
  ValueSums s;
  if (unit == 2) {
    s = word_sums(d, w, 16, cls->index_mask);
  } else {
    for (int k = 0; k < w; ++k) {
      const uint32_t v = ZEF_Load24(d + 3 * k);
      s.any |= v;
      s.top = std::max(s.top, v & cls->index_mask);
    }
  }
  if (s.any & ~cls->value_mask) return false;
  if (w > 0 && s.top >= ncolors) return false;
  return cls->variant || !(s.any & cls->mask_bit);
}

// Run-length words written run by run from masks of run starts: bit k of a
// mask is set where the value at base + k (inside vmask) differs from the
// one before it, which ends the open run there. One word a run (more only
// for a run longer than the class allows), no branch per value.
struct RunWriter {
  const uint32_t* values;
  uint32_t vmask;
  uint32_t b;
  uint32_t max_run;
  uint32_t full;
  uint8_t* w;
  int start;   // first value of the open run
  uint32_t v;  // its value

  inline void put(uint32_t word) {
    ZEF_Store16(w, word);
    w += 2;
  }

  // The words of the open run ending before at.
  inline void close(int at) {
    uint32_t run = static_cast<uint32_t>(at - start);
    if (__builtin_expect(run > max_run, 0)) {
      do {
        put(full | v);
        run -= max_run;
      } while (run > max_run);
    }
    put(((run - 1) << b) | v);
  }

  inline void take(uint64_t starts, int base) {
    while (starts) {
      const int at = base + __builtin_ctzll(starts);
      close(at);
      start = at;
      v = values[at] & vmask;
      starts &= starts - 1;
    }
  }
};

// Run starts among the n values from base (base >= 1), one compare a value.
inline uint64_t run_starts_scalar(const uint32_t* values, int base, int n, uint32_t vmask) {
  uint64_t m = 0;
  for (int k = 0; k < n; ++k)
    m |= static_cast<uint64_t>(((values[base + k] ^ values[base + k - 1]) & vmask) != 0) << k;
  return m;
}

// Packs count (>= 1) values run-length, with starts(values, base, n, vmask)
// giving the run starts of at most 64 values from base.
template <uint64_t (*Starts)(const uint32_t*, int, int, uint32_t)>
__attribute__((always_inline)) inline int pack_runs_by(const ZefSizeClass* cls, const uint32_t* values, int count,
                                                       uint8_t* out) {
  RunWriter r{values, cls->value_mask, cls->bits, cls->max_run, cls->run_mask, out, 0, values[0] & cls->value_mask};
  for (int base = 1; base < count; base += 64)
    r.take(Starts(values, base, std::min(64, count - base), cls->value_mask), base);
  r.close(count);
  return static_cast<int>(r.w - out);
}

#if !defined(__x86_64__)
int pack_runs_scalar(const ZefSizeClass* cls, const uint32_t* values, int count, uint8_t* out) {
  return pack_runs_by<run_starts_scalar>(cls, values, count, out);
}
#endif

#if defined(__x86_64__)
// Run starts of up to 64 values, eight a step in two compares of four.
inline uint64_t run_starts_sse2(const uint32_t* values, int base, int n, uint32_t vmask) {
  const __m128i mm = _mm_set1_epi32(static_cast<int>(vmask));
  const __m128i zero = _mm_setzero_si128();
  uint64_t m = 0;
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const uint32_t* p = values + base + k;
    const __m128i a = _mm_and_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1))),
                                    mm);
    const __m128i c = _mm_and_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3))),
                                    mm);
    const unsigned same = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, zero)))) |
                          (static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(c, zero)))) << 4);
    m |= static_cast<uint64_t>(~same & 0xFFu) << k;
  }
  if (k < n) m |= run_starts_scalar(values, base + k, n - k, vmask) << k;
  return m;
}

int pack_runs_sse2(const ZefSizeClass* cls, const uint32_t* values, int count, uint8_t* out) {
  return pack_runs_by<run_starts_sse2>(cls, values, count, out);
}

// Run starts of up to 64 values, eight a compare.
__attribute__((target("avx2"))) inline uint64_t run_starts_avx2(const uint32_t* values, int base, int n,
                                                                uint32_t vmask) {
  const __m256i mm = _mm256_set1_epi32(static_cast<int>(vmask));
  const __m256i zero = _mm256_setzero_si256();
  uint64_t m = 0;
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const uint32_t* p = values + base + k;
    const __m256i d = _mm256_and_si256(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1))),
                                       mm);
    const unsigned same = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(d, zero))));
    m |= static_cast<uint64_t>(~same & 0xFFu) << k;
  }
  if (k < n) m |= run_starts_scalar(values, base + k, n - k, vmask) << k;
  return m;
}

__attribute__((target("avx2"))) int pack_runs_avx2(const ZefSizeClass* cls, const uint32_t* values, int count,
                                                  uint8_t* out) {
  return pack_runs_by<run_starts_avx2>(cls, values, count, out);
}

#endif

}  // namespace

// ---------------------------------------------------------------------------
// Fills and packing

void ZEF_Fill16(void* out, uint32_t value, int count) {
  auto* p = static_cast<uint8_t*>(out);
  for (int i = 0; i < count; ++i) ZEF_Store16(p + 2 * i, value);
}

void ZEF_Fill24(void* out, uint32_t value, int count) {
  auto* p = static_cast<uint8_t*>(out);
  for (int i = 0; i < count; ++i) ZEF_Store24(p + 3 * i, value);
}

// The packer of every stored sub-line: run-length classes take the run-start
// scan (AVX2 where the processor has it), raw classes the plain copy.
int ZEF_PackValues(const ZefSizeClass* cls, const uint32_t* values, int count, uint8_t* out) {
  if (cls->storage == ZEF_STORE_RUNS && count > 0) {
#if defined(__x86_64__)
    return have_avx2() ? pack_runs_avx2(cls, values, count, out) : pack_runs_sse2(cls, values, count, out);
#else
    return pack_runs_scalar(cls, values, count, out);
#endif
  }
  return pack_with(cls, count, out, [values](int i) { return values[i]; });
}

int ZEF_PackCells(const ZefSizeClass* cls, const void* cells, size_t stride, int count, uint8_t* out) {
  const auto* bytes = static_cast<const uint8_t*>(cells);
  return pack_with(cls, count, out, [bytes, stride](int i) {
    uint32_t v;
    std::memcpy(&v, bytes + stride * static_cast<size_t>(i), sizeof v);
    return v;
  });
}

int ZEF_BuildRuns(const ZefSizeClass* cls, uint32_t value, int count, uint8_t* out) {
  if (count <= 0) return 0;
  if (cls->storage == ZEF_STORE_RAW24) {
    ZEF_Fill24(out, value, count);
    return count;
  }
  if (cls->storage == ZEF_STORE_RAW16) {
    ZEF_Fill16(out, value, count);
    return count;
  }
  value &= cls->value_mask;
  int words = 0;
  uint32_t left = static_cast<uint32_t>(count);
  while (left > cls->max_run) {
    ZEF_Store16(out + 2 * words++, cls->run_mask | value);
    left -= cls->max_run;
  }
  ZEF_Store16(out + 2 * words++, ((left - 1) << cls->bits) | value);
  return words;
}

// ---------------------------------------------------------------------------
// Decoding

#if defined(__x86_64__)
// Output positions of eight words whose runs are 1 or 2 pixels: for each mask
// of the words of run 2, the word each of the 16 output values comes from
// (positions past the last value repeat the last word), and their count.
struct ShortRunTable {
  uint8_t word[256][16];
  uint8_t count[256];
};

constexpr ShortRunTable make_short_run_table() {
  ShortRunTable t{};
  for (int m = 0; m < 256; ++m) {
    int pos = 0;
    for (int k = 0; k < 8; ++k)
      for (int r = 0; r < 1 + ((m >> k) & 1); ++r) t.word[m][pos++] = static_cast<uint8_t>(k);
    t.count[m] = static_cast<uint8_t>(pos);
    for (; pos < 16; ++pos) t.word[m][pos] = 7;
  }
  return t;
}

constexpr ShortRunTable kShortRuns = make_short_run_table();

// Long runs into rows larger than the cache: memory takes whole lines, so
// after a first unaligned store the run goes on in stores aligned to their
// size, which never straddle two lines, and ends with an unaligned store at
// its last value. Exactly run values are written (run >= 8, or >= 16 for
// 16-bit values). A pointer that is not aligned to its own type (which no
// row buffer is) takes unaligned stores throughout.
__attribute__((target("avx2"))) inline void fill_exact_avx2(uint32_t* o, size_t run, __m256i v) {
  uint32_t* const end = o + run;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
  if ((reinterpret_cast<uintptr_t>(o) & 3) == 0) {
    auto* a = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(o) + 32) & ~uintptr_t{31});
    for (; a + 8 <= end; a += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(a), v);
  } else {
    for (uint32_t* a = o + 8; a + 8 <= end; a += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), v);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 8), v);
}

__attribute__((target("avx2"))) inline void fill_exact16_avx2(uint16_t* o, size_t run, __m256i v) {
  uint16_t* const end = o + run;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
  if ((reinterpret_cast<uintptr_t>(o) & 1) == 0) {
    auto* a = reinterpret_cast<uint16_t*>((reinterpret_cast<uintptr_t>(o) + 32) & ~uintptr_t{31});
    for (; a + 16 <= end; a += 16) _mm256_store_si256(reinterpret_cast<__m256i*>(a), v);
  } else {
    for (uint16_t* a = o + 16; a + 16 <= end; a += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), v);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 16), v);
}

// After a first store of eight (sixteen) values at o: the rest of a run in
// stores aligned to their size, the last one reaching at most seven
// (fifteen) values beyond the run; a misaligned row goes on unaligned.
__attribute__((target("avx2"))) inline void fill_aligned_avx2(uint32_t* o, size_t run, __m256i v) {
  uint32_t* a = (reinterpret_cast<uintptr_t>(o) & 3) == 0
                    ? reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(o) + 32) & ~uintptr_t{31})
                    : o + 8;
  for (; a < o + run; a += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), v);
}

__attribute__((target("avx2"))) inline void fill_aligned16_avx2(uint16_t* o, size_t run, __m256i v) {
  uint16_t* a = (reinterpret_cast<uintptr_t>(o) & 1) == 0
                    ? reinterpret_cast<uint16_t*>((reinterpret_cast<uintptr_t>(o) + 32) & ~uintptr_t{31})
                    : o + 16;
  for (; a < o + run; a += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), v);
}

// One run of value at o with AVX-512, up to fifteen (Pixel u16: 31) values
// written beyond it: a run of up to eight (sixteen) values by one 32-byte
// store, a longer one by 64-byte stores, after the first aligned to whole
// lines (a misaligned row goes on unaligned). 256-bit values are broadcast
// on their own: the cast of a 512-bit one reads an undefined upper half as
// far as the compiler knows.
__attribute__((target("avx512f"), always_inline)) inline void put_run_avx512(uint32_t* o, size_t run,
                                                                                uint32_t value) {
  if (run <= 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_set1_epi32(static_cast<int>(value)));
    return;
  }
  const __m512i vv = _mm512_set1_epi32(static_cast<int>(value));
  _mm512_storeu_si512(o, vv);
  if (run <= 16) return;
  uint32_t* a = (reinterpret_cast<uintptr_t>(o) & 3) == 0
                    ? reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(o) + 64) & ~uintptr_t{63})
                    : o + 16;
  for (; a < o + run; a += 16) _mm512_storeu_si512(a, vv);
}

__attribute__((target("avx512f"), always_inline)) inline void put_run_avx512(uint16_t* o, size_t run,
                                                                                uint32_t value) {
  const __m256i half = _mm256_set1_epi16(static_cast<short>(value));
  if (run <= 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), half);
    return;
  }
  const __m512i vv = _mm512_maskz_broadcast_i64x4(0xFF, half);
  _mm512_storeu_si512(o, vv);
  if (run <= 32) return;
  uint16_t* a = (reinterpret_cast<uintptr_t>(o) & 1) == 0
                    ? reinterpret_cast<uint16_t*>((reinterpret_cast<uintptr_t>(o) + 64) & ~uintptr_t{63})
                    : o + 32;
  for (; a < o + run; a += 32) _mm512_storeu_si512(a, vv);
}

// Exactly run values at o (run at least one 64-byte store of values): a
// first store, stores aligned to whole lines, a last one ending at the run's
// end (a misaligned row goes on unaligned).
template <typename Pixel>
__attribute__((target("avx512f"), always_inline)) inline void put_exact_run_avx512(Pixel* o, size_t run,
                                                                                      uint32_t value) {
  constexpr size_t kStore = 64 / sizeof(Pixel);
  const __m512i vv = sizeof(Pixel) == 4 ? _mm512_set1_epi32(static_cast<int>(value))
                                        : _mm512_maskz_broadcast_i64x4(0xFF, _mm256_set1_epi16(static_cast<short>(value)));
  Pixel* const end = o + run;
  _mm512_storeu_si512(o, vv);
  Pixel* a = (reinterpret_cast<uintptr_t>(o) & (sizeof(Pixel) - 1)) == 0
                 ? reinterpret_cast<Pixel*>((reinterpret_cast<uintptr_t>(o) + 64) & ~uintptr_t{63})
                 : o + kStore;
  for (; a + kStore <= end; a += kStore) _mm512_storeu_si512(a, vv);
  _mm512_storeu_si512(end - kStore, vv);
}

// count words run by run while the longest run of the class and the values
// its stores write beyond it fit; false (p and o where it stopped) when they
// might not.
template <typename Pixel>
__attribute__((target("avx512f"), always_inline)) inline bool put_words_avx512(const uint8_t*& p, Pixel*& o,
                                                                                  Pixel* oend, int b, int count) {
  constexpr size_t kBeyond = sizeof(Pixel) == 4 ? 16 : 32;
  const uint32_t vm = (1u << b) - 1;
  const size_t longest = (0xFFFFu >> b) + 1;
  for (int k = 0; k < count; ++k) {
    if (static_cast<size_t>(oend - o) < longest + kBeyond) return false;
    const uint32_t word = ZEF_Load16(p);
    p += 2;
    const size_t run = (word >> b) + 1;
    put_run_avx512(o, run, word & vm);
    o += run;
  }
  return true;
}

// Run by run while each fits with the values its stores write beyond it, or
// fits exactly and takes whole 64-byte stores (the last run of a row).
// Stops at the first run that might not fit: the exact tail cuts it.
template <typename Pixel>
__attribute__((target("avx512f"))) void unpack_runs_long_avx512(const uint8_t*& p_io, const uint8_t* end,
                                                                Pixel*& o_io, Pixel* oend, int b) {
  constexpr size_t kBeyond = sizeof(Pixel) == 4 ? 16 : 32;
  const uint8_t* p = p_io;
  Pixel* o = o_io;
  const uint32_t vm = (1u << b) - 1;
  while (end - p >= 2) {
    const uint32_t word = ZEF_Load16(p);
    const size_t run = (word >> b) + 1;
    if (run + kBeyond > static_cast<size_t>(oend - o)) {
      if (run > static_cast<size_t>(oend - o) || run < 64 / sizeof(Pixel)) break;
      p += 2;
      put_exact_run_avx512(o, run, word & vm);
      o += run;
      continue;
    }
    p += 2;
    put_run_avx512(o, run, word & vm);
    o += run;
  }
  p_io = p;
  o_io = o;
}

// Every remaining word of a sub-line, runs cut at capacity: a run of eight
// or more values is written exactly, a shorter one by one store of eight
// while there is room for it (the next run writes over the rest). cut is set
// when a run was cut.
__attribute__((target("avx2"))) void unpack_runs_tail_avx2(const uint8_t*& p_io, const uint8_t* end,
                                                           uint32_t*& o_io, uint32_t* oend, int b, bool& cut) {
  const uint8_t* p = p_io;
  uint32_t* o = o_io;
  const uint32_t vm = (1u << b) - 1;
  const size_t longest = (0xFFFFu >> b) + 1;
  if (static_cast<size_t>(oend - o) >= longest + 8) {
    const uint32_t* const safe = oend - (longest + 8);
    const __m256i vmask = _mm256_set1_epi32(static_cast<int>(vm));
    while (end - p >= 2 && o <= safe) {
      const uint32_t word = ZEF_Load16(p);
      const __m256i vv = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(word)), vmask);
      p += 2;
      const size_t run = (word >> b) + 1;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), vv);
      if (run > 8) fill_aligned_avx2(o, run, vv);
      o += run;
    }
  }
  while (end - p >= 2 && o < oend) {
    const uint32_t word = ZEF_Load16(p);
    p += 2;
    const __m256i vv = _mm256_set1_epi32(static_cast<int>(word & vm));
    const size_t whole = (word >> b) + 1;
    const size_t room = static_cast<size_t>(oend - o);
    if (whole + 8 <= room) {
      // The common case, tested apart so that the next position depends on
      // the word alone: up to seven values beyond the run, all inside.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), vv);
      if (whole > 8) fill_aligned_avx2(o, whole, vv);
      o += whole;
      continue;
    }
    const size_t run = std::min(whole, room);
    cut |= whole > room;
    if (run >= 8) {
      fill_exact_avx2(o, run, vv);
    } else if (room >= 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), vv);
    } else {
      for (size_t i = 0; i < run; ++i) o[i] = word & vm;
    }
    o += run;
  }
  p_io = p;
  o_io = o;
}

// The same for 16-bit values, runs of sixteen or more written exactly.
__attribute__((target("avx2"))) void unpack_runs16_avx2(const uint8_t*& p_io, const uint8_t* end,
                                                        uint16_t*& o_io, uint16_t* oend, int b, bool& cut) {
  const uint8_t* p = p_io;
  uint16_t* o = o_io;
  const uint32_t vm = (1u << b) - 1;
  const size_t longest = (0xFFFFu >> b) + 1;
  if (static_cast<size_t>(oend - o) >= longest + 16) {
    // While any run and the sixteen values of a store fit: no cut, and the
    // tests depend on positions only through predicted branches.
    const uint16_t* const safe = oend - (longest + 16);
    const __m256i vmask = _mm256_set1_epi16(static_cast<short>(vm));
    while (end - p >= 2 && o <= safe) {
      const uint32_t word = ZEF_Load16(p);
      const __m256i vv = _mm256_and_si256(_mm256_set1_epi16(static_cast<short>(word)), vmask);
      p += 2;
      const size_t run = (word >> b) + 1;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), vv);
      if (run > 16) fill_aligned16_avx2(o, run, vv);
      o += run;
    }
  }
  while (end - p >= 2 && o < oend) {
    const uint32_t word = ZEF_Load16(p);
    p += 2;
    const uint16_t v = static_cast<uint16_t>(word & vm);
    const __m256i vv = _mm256_set1_epi16(static_cast<short>(v));
    const size_t whole = (word >> b) + 1;
    const size_t room = static_cast<size_t>(oend - o);
    if (whole + 16 <= room) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), vv);
      if (whole > 16) fill_aligned16_avx2(o, whole, vv);
      o += whole;
      continue;
    }
    const size_t run = std::min(whole, room);
    cut |= whole > room;
    if (run >= 16) {
      fill_exact16_avx2(o, run, vv);
    } else if (room >= 16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), vv);
    } else {
      for (size_t i = 0; i < run; ++i) o[i] = v;
    }
    o += run;
  }
  p_io = p;
  o_io = o;
}

// Busy designs code a new colour every pixel or two: eight words whose runs
// are all 1 or 2 are spread over their 8 to 16 values by two permutes of the
// eight values and two stores. A group with a longer run goes word by word.
// Returns when fewer than eight words are left, when there is no room for
// 16 values, or before a long run that might not fit (the longest run of the
// class and the eight values a run may write beyond it).
__attribute__((target("avx2"))) void unpack_short_runs_avx2(const uint8_t*& p_io, const uint8_t* end,
                                                            uint32_t*& o_io, uint32_t* oend, int b) {
  // Kept in registers: the stores through o could otherwise alias them.
  const uint8_t* p = p_io;
  uint32_t* o = o_io;
  const __m256i vmask = _mm256_set1_epi32(static_cast<int>((1u << b) - 1));
  const __m128i shift = _mm_cvtsi32_si128(b);
  const __m256i one = _mm256_set1_epi32(1);
  const size_t longest = (0xFFFFu >> b) + 1;
  while (end - p >= 16 && oend - o >= 16) {
    const __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m256i extra = _mm256_srl_epi32(w, shift);  // run - 1
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(extra, one)) == 0) {
      const int m = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(extra, one)));
      const __m256i v = _mm256_and_si256(w, vmask);
      const __m256i lo = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kShortRuns.word[m])));
      const __m256i hi = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kShortRuns.word[m] + 8)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permutevar8x32_epi32(v, lo));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 8), _mm256_permutevar8x32_epi32(v, hi));
      o += kShortRuns.count[m];
      p += 16;
      continue;
    }
    const uint32_t vm = (1u << b) - 1;
    for (int k = 0; k < 8; ++k) {
      if (static_cast<size_t>(oend - o) < longest + 8) {
        p_io = p;
        o_io = o;
        return;
      }
      const uint32_t word = ZEF_Load16(p);
      p += 2;
      const __m256i vv = _mm256_set1_epi32(static_cast<int>(word & vm));
      const size_t run = (word >> b) + 1;
      if (run >= 8)
        fill_exact_avx2(o, run, vv);
      else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), vv);
      o += run;
    }
  }
  p_io = p;
  o_io = o;
}

// Sixteen runs of at most sixteen values without a test between them: their
// sum checked against room once (a prefix sum of the runs, needed only
// within 272 values of the end: sixteen runs of sixteen and a store of
// sixteen fit in any case before), then for each
// run one store of its value at its place (word by word: the value is the
// word broadcast as it loads, cut to the value field, and the place a sum
// of runs in a register; no vector goes through memory). Each store is as
// wide as the longest run of the group needs (4, 8 or 16 values; Pixel u16:
// 8 or 16); the values it writes beyond its run are written over by the next
// run or lie past the group. Returns the group's values, or 0 (nothing
// written) when they and one store more do not fit in room.
template <typename Pixel, int kStore>
__attribute__((target("avx512f"), always_inline)) inline size_t spread_runs_avx512(const uint8_t* p, int b, Pixel* o) {
  const uint32_t vm = (1u << b) - 1;
  size_t at = 0;
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) {
    const uint32_t word = ZEF_Load16(p + 2 * k);
    // Each 16-bit half of the broadcast holds the word; the mask keeps its
    // value field in the low half of each value (Pixel u32) or in each u16.
    const __m128i raw = _mm_set1_epi16(static_cast<short>(word));
    const __m128i value = sizeof(Pixel) == 4 ? _mm_and_si128(raw, _mm_set1_epi32(static_cast<int>(vm)))
                                             : _mm_and_si128(raw, _mm_set1_epi16(static_cast<short>(vm)));
    if constexpr (kStore == 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at), value);
    else if constexpr (kStore == 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + at), _mm256_broadcastsi128_si256(value));
    else
      _mm512_storeu_si512(o + at, _mm512_maskz_broadcast_i32x4(0xFFFF, value));
    at += (word >> b) + 1;
  }
  return at;
}

// The same for runs of up to four (Pixel u16: eight) values, one 16-byte
// store each: the values come from the group's words already in a register
// (a shuffle of a quarter of them a run; u16 values doubled in each 32-bit
// lane), the places from the words.
template <typename Pixel, int... K>
__attribute__((target("avx512f"), always_inline)) inline size_t spread_narrow_avx512(
    const uint8_t* p, int b, __m512i w, Pixel* o, std::integer_sequence<int, K...>) {
  __m512i v = _mm512_and_si512(w, _mm512_set1_epi32(static_cast<int>((1u << b) - 1)));
  if constexpr (sizeof(Pixel) == 2) v = _mm512_or_si512(v, _mm512_maskz_slli_epi32(0xFFFF, v, 16));
  // (zero-masked extracts: the plain cast reads an undefined source as far
  // as the compiler knows)
  const __m128i quarter[4] = {
      _mm512_maskz_extracti32x4_epi32(0xF, v, 0), _mm512_maskz_extracti32x4_epi32(0xF, v, 1),
      _mm512_maskz_extracti32x4_epi32(0xF, v, 2), _mm512_maskz_extracti32x4_epi32(0xF, v, 3)};
  size_t at = 0;
  ((_mm_storeu_si128(reinterpret_cast<__m128i*>(o + at), _mm_shuffle_epi32(quarter[K / 4], (K % 4) * 0x55)),
    at += (static_cast<uint32_t>(ZEF_Load16(p + 2 * K)) >> b) + 1u),
   ...);
  return at;
}

template <typename Pixel>
__attribute__((target("avx512f"), always_inline)) inline size_t spread_group_avx512(const uint8_t* p, int b,
                                                                                      __m512i w, __m512i extra,
                                                                                      Pixel* o, size_t room) {
  if (room < 16 * 16 + 16) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i ends = _mm512_add_epi32(extra, _mm512_set1_epi32(1));
    ends = _mm512_add_epi32(ends, _mm512_maskz_alignr_epi32(0xFFFF, ends, zero, 15));
    ends = _mm512_add_epi32(ends, _mm512_maskz_alignr_epi32(0xFFFF, ends, zero, 14));
    ends = _mm512_add_epi32(ends, _mm512_maskz_alignr_epi32(0xFFFF, ends, zero, 12));
    ends = _mm512_add_epi32(ends, _mm512_maskz_alignr_epi32(0xFFFF, ends, zero, 8));
    const size_t n = static_cast<uint32_t>(_mm_extract_epi32(_mm512_maskz_extracti32x4_epi32(0xF, ends, 3), 3));
    if (n + 16 > room) return 0;
  }
  const __mmask16 over4 = _mm512_cmpgt_epu32_mask(extra, _mm512_set1_epi32(3));
  const __mmask16 over8 = _mm512_cmpgt_epu32_mask(extra, _mm512_set1_epi32(7));
  if constexpr (sizeof(Pixel) == 4) {
    if (over4 == 0) return spread_narrow_avx512(p, b, w, o, std::make_integer_sequence<int, 16>());
    if (over8 == 0) return spread_runs_avx512<Pixel, 32>(p, b, o);
    return spread_runs_avx512<Pixel, 64>(p, b, o);
  } else {
    if (over8 == 0) return spread_narrow_avx512(p, b, w, o, std::make_integer_sequence<int, 16>());
    return spread_runs_avx512<Pixel, 32>(p, b, o);
  }
}

// The same sixteen words at a time, with 16-value permutes: one test for
// the sixteen runs, one permute and one store for each eight words; a
// longer run costs only the words up to it.
__attribute__((target("avx512f,bmi"))) void unpack_short_runs_avx512(const uint8_t*& p_io, const uint8_t* end,
                                                                     uint32_t*& o_io, uint32_t* oend, int b) {
  const uint8_t* p = p_io;
  uint32_t* o = o_io;
  const __m512i vmask = _mm512_set1_epi32(static_cast<int>((1u << b) - 1));
  const __m128i shift = _mm_cvtsi32_si128(b);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i eight = _mm512_set1_epi32(8);
  const __m512i fifteen = _mm512_set1_epi32(15);
  while (end - p >= 32 && oend - o >= 32) {
    _mm_prefetch(reinterpret_cast<const char*>(p) + 512, _MM_HINT_T0);
    // The zero-masked forms: same instructions, no undefined source.
    const __m512i w = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    const __m512i extra = _mm512_maskz_srl_epi32(0xFFFF, w, shift);  // run - 1
    const unsigned longer = _mm512_cmpgt_epu32_mask(extra, one);
    const unsigned two = _mm512_cmpeq_epi32_mask(extra, one);
    const unsigned m0 = two & 0xFF, m1 = two >> 8;
    const __m512i v = _mm512_and_si512(w, vmask);
    if (two == 0xFFFF) {  // sixteen runs of two, the commonest group: no table
      const __m512i i0 = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
      const __m512i i1 = _mm512_set_epi32(15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8);
      _mm512_storeu_si512(o, _mm512_maskz_permutexvar_epi32(0xFFFF, i0, v));
      _mm512_storeu_si512(o + 16, _mm512_maskz_permutexvar_epi32(0xFFFF, i1, v));
      o += 32;
      p += 32;
      continue;
    }
    if (longer != 0 && _mm512_cmpgt_epu32_mask(extra, fifteen) == 0) {  // runs of 3 to 16 values among them
      if (const size_t n = spread_group_avx512(p, b, w, extra, o, static_cast<size_t>(oend - o))) {
        o += n;
        p += 32;
        continue;
      }
    }
    if ((longer & 0xFF) == 0) {
      const __m512i i0 = _mm512_maskz_cvtepu8_epi32(
          0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShortRuns.word[m0])));
      _mm512_storeu_si512(o, _mm512_maskz_permutexvar_epi32(0xFFFF, i0, v));
      o += kShortRuns.count[m0];
      if (longer == 0) {
        const __m512i i1 = _mm512_add_epi32(
            _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShortRuns.word[m1]))),
            eight);
        _mm512_storeu_si512(o, _mm512_maskz_permutexvar_epi32(0xFFFF, i1, v));
        o += kShortRuns.count[m1];
        p += 32;
      } else {
        p += 16;  // the second eight hold a longer run: from them on next time
      }
      continue;
    }
    // A longer run among the first eight: the words up to the last one one by one,
    // each run in blocks of sixteen values (up to fifteen written beyond it).
    // Longer runs in both halves (a design of runs of a few pixels): all
    // sixteen words so, each run of up to eight values by one 32-byte store.
    const int upto = (longer >> 8) ? 15 : 31 - __builtin_clz(longer & 0xFF);
    if (!put_words_avx512(p, o, oend, b, upto + 1)) break;
  }
  p_io = p;
  o_io = o;
}

// 16-bit values sixteen words at a time: a group whose runs are all of at
// most sixteen values is spread in one step; another goes word by word.
// Returns when fewer than sixteen words are left, or when a group or a run
// might not fit (the longest run of the class and the 31 values its stores
// may write beyond it).
__attribute__((target("avx512f,avx2"))) void unpack_short_runs16_avx512(const uint8_t*& p_io, const uint8_t* end,
                                                                        uint16_t*& o_io, uint16_t* oend, int b) {
  const uint8_t* p = p_io;
  uint16_t* o = o_io;
  const __m128i shift = _mm_cvtsi32_si128(b);
  const __m512i fifteen = _mm512_set1_epi32(15);
  while (end - p >= 32 && oend - o >= 32) {
    const __m512i w = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    const __m512i extra = _mm512_maskz_srl_epi32(0xFFFF, w, shift);  // run - 1
    if (_mm512_cmpgt_epu32_mask(extra, fifteen) == 0) {
      if (const size_t n = spread_group_avx512(p, b, w, extra, o, static_cast<size_t>(oend - o))) {
        o += n;
        p += 32;
        continue;
      }
    }
    if (!put_words_avx512(p, o, oend, b, 16)) break;
  }
  p_io = p;
  o_io = o;
}

#endif

// The hot decoder of the line store. Groups of eight short runs (detailed
// designs) are spread by permutes where the processor has them; otherwise
// every run first writes four values when there is room for them (short
// runs cost one store); longer runs go on in blocks of eight. Nothing is
// written past capacity.
// exact tells whether the words held exactly the values written: every word
// taken and no run cut at capacity (the sub-line's own check, without a
// second pass over its words).
static inline __attribute__((always_inline)) int unpack_runs32(const uint8_t* words, int bytes, int b, uint32_t* out, int capacity, bool& exact) {
  exact = false;
  if (b < 1 || b > 31 || capacity <= 0 || bytes < 2) return 0;
  bool cut = false;
  const uint32_t vmask = (1u << b) - 1;
  const uint8_t* p = words;
  const uint8_t* const end = words + (bytes & ~1);
  uint32_t* o = out;
  uint32_t* const oend = out + capacity;
  // While the longest run of the class and the eight values a run may write
  // beyond it fit in any case, runs need no cut.
  const size_t longest = (0xFFFFu >> b) + 1;
#if defined(__x86_64__)
  if (b < 16 && have_avx512()) {
    unpack_short_runs_avx512(p, end, o, oend, b);
    unpack_runs_long_avx512(p, end, o, oend, b);
    unpack_runs_tail_avx2(p, end, o, oend, b, cut);
    exact = p == end && !cut;
    return static_cast<int>(o - out);
  }
  if (b < 16 && have_avx2()) {
    unpack_short_runs_avx2(p, end, o, oend, b);
    unpack_runs_tail_avx2(p, end, o, oend, b, cut);
    exact = p == end && !cut;
    return static_cast<int>(o - out);
  }
#endif
  // Two words at a time: two short runs (detailed designs) cost two stores
  // and one test.
  while (end - p >= 4 && static_cast<size_t>(oend - o) >= 2 * longest + 8) {
    const uint32_t w0 = ZEF_Load16(p), w1 = ZEF_Load16(p + 2);
    p += 4;
    const size_t r0 = (w0 >> b) + 1, r1 = (w1 >> b) + 1;
    const uint32_t v0 = w0 & vmask, v1 = w1 & vmask;
    const Vec4 vv0 = {v0, v0, v0, v0}, vv1 = {v1, v1, v1, v1};
    if (r0 <= 4 && r1 <= 4) {
      store4(o, vv0);
      store4(o + r0, vv1);
      o += r0 + r1;
      continue;
    }
    fill_run(o, r0, vv0);
    o += r0;
    fill_run(o, r1, vv1);
    o += r1;
  }
  while (end - p >= 2 && static_cast<size_t>(oend - o) >= longest + 8) {
    const uint32_t w = ZEF_Load16(p);
    p += 2;
    const uint32_t v = w & vmask;
    const Vec4 vv = {v, v, v, v};
    const size_t run = (w >> b) + 1;
    fill_run(o, run, vv);
    o += run;
  }
  while (p < end && o < oend) {
    const uint32_t w = ZEF_Load16(p);
    p += 2;
    const uint32_t v = w & vmask;
    const size_t room = static_cast<size_t>(oend - o);
    const size_t run = std::min<size_t>((w >> b) + 1, room);
    cut |= (w >> b) + 1 > room;
    if (room >= 8) {
      const Vec4 vv = {v, v, v, v};
      store4(o, vv);
      store4(o + 4, vv);
      size_t i = 8;
      for (; i < run && i + 8 <= room; i += 8) {
        store4(o + i, vv);
        store4(o + i + 4, vv);
      }
      for (; i < run; ++i) o[i] = v;
    } else {
      for (size_t i = 0; i < run; ++i) o[i] = v;
    }
    o += run;
  }
  exact = p == end && !cut;
  return static_cast<int>(o - out);
}

int ZEF_UnpackRuns32(const uint8_t* words, int bytes, int b, uint32_t* out, int capacity) {
  bool exact;
  return unpack_runs32(words, bytes, b, out, capacity, exact);
}

// Rows read as 16-bit pixels: while the longest run of the class and the
// sixteen values a run may write beyond it fit, every run is written in
// blocks of eight (a short run costs one or two stores); the rest are cut at
// capacity. Nothing is written past capacity.
static inline __attribute__((always_inline)) int unpack_runs16(const uint8_t* words, int bytes, int b, uint16_t* out, int capacity, bool& exact) {
  exact = false;
  if (b < 1 || b > 31 || capacity <= 0 || bytes < 2) return 0;
  bool cut = false;
  using Vec8 = uint16_t __attribute__((vector_size(16)));
  const uint32_t vmask = (1u << b) - 1;
  const uint8_t* p = words;
  const uint8_t* const end = words + (bytes & ~1);
  uint16_t* o = out;
  uint16_t* const oend = out + capacity;
#if defined(__x86_64__)
  if (have_avx2()) {
    if (b < 16 && have_avx512()) {
      unpack_short_runs16_avx512(p, end, o, oend, b);
      unpack_runs_long_avx512(p, end, o, oend, b);
    }
    unpack_runs16_avx2(p, end, o, oend, b, cut);
    exact = p == end && !cut;
    return static_cast<int>(o - out);
  }
#endif
  const size_t longest = (0xFFFFu >> b) + 1;
  while (end - p >= 2 && static_cast<size_t>(oend - o) >= longest + 16) {
    const uint32_t w = ZEF_Load16(p);
    p += 2;
    const uint16_t v = static_cast<uint16_t>(w & vmask);
    const Vec8 vv = {v, v, v, v, v, v, v, v};
    const size_t run = (w >> b) + 1;
    std::memcpy(o, &vv, sizeof vv);
    for (size_t i = 8; i < run; i += 8) std::memcpy(o + i, &vv, sizeof vv);
    o += run;
  }
  // The last runs of a sub-line: blocks of eight while they stay inside the
  // capacity, single values for the rest.
  while (p < end && o < oend) {
    const uint32_t w = ZEF_Load16(p);
    p += 2;
    const uint16_t v = static_cast<uint16_t>(w & vmask);
    const size_t room = static_cast<size_t>(oend - o);
    const size_t run = std::min<size_t>((w >> b) + 1, room);
    cut |= (w >> b) + 1 > room;
    size_t i = 0;
    if (room >= 8) {
      const Vec8 vv = {v, v, v, v, v, v, v, v};
      do {
        std::memcpy(o + i, &vv, sizeof vv);
        i += 8;
      } while (i < run && i + 8 <= room);
    }
    for (; i < run; ++i) o[i] = v;
    o += run;
  }
  exact = p == end && !cut;
  return static_cast<int>(o - out);
}

int ZEF_UnpackRuns16(const uint8_t* words, int bytes, int b, uint16_t* out, int capacity) {
  bool exact;
  return unpack_runs16(words, bytes, b, out, capacity, exact);
}

int ZEF_UnpackRuns24(const uint8_t* words, int bytes, int b, uint8_t* out, int capacity) {
  return unpack_runs(words, bytes, b, capacity, [out](int pos, int run, uint32_t v) {
    for (int k = 0; k < run; ++k) {
      uint8_t* p = out + 3 * static_cast<size_t>(pos + k);
      p[0] = 0;
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v);
    }
  });
}

void ZEF_Expand16(const uint8_t* raw, int bytes, uint32_t* out) {
  const int n = bytes / 2;
  int i = 0;
#if defined(__x86_64__)
  // Eight little-endian values a step, zero-extended (SSE2 is always there).
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(v, zero));
  }
#endif
  for (; i < n; ++i) out[i] = ZEF_Load16(raw + 2 * i);
}

void ZEF_ClampIndices(uint32_t* values, int count, uint32_t colors) {
  int i = 0;
#if defined(__x86_64__)
  // Unsigned compares as signed ones on values with the top bit flipped.
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const __m128i limit = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(colors)), flip);
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    const __m128i inside = _mm_cmplt_epi32(_mm_xor_si128(v, flip), limit);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_and_si128(v, inside));
  }
#endif
  for (; i < count; ++i)
    if (values[i] >= colors) values[i] = 0;
}

void ZEF_Expand24(const uint8_t* raw, int bytes, uint32_t* out) {
  for (int i = 0; i < bytes / 3; ++i) out[i] = ZEF_Load24(raw + 3 * i);
}

int ZEF_DecodeSubLine(const uint8_t* data, int bytes, const ZefSizeClass* cls, int w, uint32_t* out) {
  if (w <= 0) return w == 0 && bytes == 0 ? 0 : -1;
  if (bytes < 0 || !data) bytes = 0;
  if (cls->storage != ZEF_STORE_RUNS) {
    const int unit = cls->storage == ZEF_STORE_RAW24 ? 3 : 2;
    const int got = std::min(bytes / unit, w);
    if (unit == 3)
      ZEF_Expand24(data, got * 3, out);
    else
      ZEF_Expand16(data, got * 2, out);
    std::fill(out + got, out + w, 0u);
    return bytes == unit * w ? 0 : -1;
  }
  const int b = static_cast<int>(cls->bits);
  bool exact;
  const int got = unpack_runs32(data, bytes, b, out, w, exact);
  std::fill(out + got, out + w, 0u);
  return bytes % 2 == 0 && exact && got == w ? 0 : -1;
}

int ZEF_DecodeSubLine16(const uint8_t* data, int bytes, const ZefSizeClass* cls, int w, uint16_t* out) {
  if (w <= 0) return w == 0 && bytes == 0 ? 0 : -1;
  if (bytes < 0 || !data) bytes = 0;
  if (cls->storage != ZEF_STORE_RUNS) {
    const int unit = cls->storage == ZEF_STORE_RAW24 ? 3 : 2;
    const int got = std::min(bytes / unit, w);
    for (int i = 0; i < got; ++i)
      out[i] = static_cast<uint16_t>(unit == 3 ? ZEF_Load24(data + 3 * i) : ZEF_Load16(data + 2 * i));
    std::fill(out + got, out + w, uint16_t{0});
    return bytes == unit * w ? 0 : -1;
  }
  const int b = static_cast<int>(cls->bits);
  bool exact;
  const int got = unpack_runs16(data, bytes, b, out, w, exact);
  std::fill(out + got, out + w, uint16_t{0});
  return bytes % 2 == 0 && exact && got == w ? 0 : -1;
}

// A row's sub-lines one after another: run-length ones decoded here with
// one call a row (each as ZEF_DecodeSubLine does it), raw ones through it.
template <typename Pixel>
static int decode_row(const uint8_t* data, const uint16_t* lengths, const ZefSizeClass* cls, int width, Pixel* out) {
  const int sublines = ZEF_SubLines(width);
  int result = 0;
  for (int s = 0; s < sublines; ++s) {
    const int w = ZEF_SubLineWidth(width, s);
    const int bytes = lengths[s];
    Pixel* o = out + static_cast<size_t>(s) * ZEF_SUBLINE_WIDTH;
    if (cls->storage == ZEF_STORE_RUNS && w > 0) {
      bool exact;
      int got;
      if constexpr (sizeof(Pixel) == 4)
        got = unpack_runs32(data, bytes, static_cast<int>(cls->bits), o, w, exact);
      else
        got = unpack_runs16(data, bytes, static_cast<int>(cls->bits), o, w, exact);
      std::fill(o + got, o + w, Pixel{0});
      if (bytes % 2 != 0 || !exact || got != w) result = -1;
    } else {
      int verdict;
      if constexpr (sizeof(Pixel) == 4)
        verdict = ZEF_DecodeSubLine(data, bytes, cls, w, o);
      else
        verdict = ZEF_DecodeSubLine16(data, bytes, cls, w, o);
      if (verdict != 0) result = -1;
    }
    data += bytes;
  }
  return result;
}

int ZEF_DecodeRow(const uint8_t* data, const uint16_t* lengths, const ZefSizeClass* cls, int width, uint32_t* out) {
  return decode_row(data, lengths, cls, width, out);
}

int ZEF_DecodeRow16(const uint8_t* data, const uint16_t* lengths, const ZefSizeClass* cls, int width, uint16_t* out) {
  return decode_row(data, lengths, cls, width, out);
}

int ZEF_ColumnStarts(const int* cols, int n, int width, int* first) {
  if (n < 0 || width < 0 || (n > 0 && !cols)) return -1;
  int c = 0;  // the next column without its first pixel
  for (int i = 0; i < n; ++i) {
    if (cols[i] < (i ? cols[i - 1] : 0) || cols[i] >= width) return -1;
    while (c <= cols[i]) first[c++] = i;
  }
  while (c <= width) first[c++] = n;
  return 0;
}

namespace {

// Output pixels i .. e - 1 of colour v; n is the end of the output. A short
// span is one block of eight that may reach past e (the next span writes
// over it) but never past n.
inline void fill_span(uint32_t* out, int i, int e, int n, uint32_t v) {
  if (i >= e) return;
#if defined(__x86_64__)
  // Built in a register: a vector put together in memory costs a stalled
  // load on every span.
  const __m128i vv = _mm_set1_epi32(static_cast<int>(v));
  auto store8 = [vv](uint32_t* p) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), vv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), vv);
  };
#else
  const Vec4 vv = {v, v, v, v};
  auto store8 = [vv](uint32_t* p) {
    store4(p, vv);
    store4(p + 4, vv);
  };
#endif
  if (e - i >= 8 || i + 8 <= n) {
    store8(out + i);
    if (e - i <= 8) return;
    for (int k = i + 8; k < e - 8; k += 8) store8(out + k);
    store8(out + e - 8);
    return;
  }
  for (; i < e; ++i) out[i] = v;
}

// The colour of a stored value: its mask bit removed when asked, a damaged
// index reading as 0.
struct ValueColour {
  const uint32_t* map;
  uint32_t colors;
  uint32_t keep;  // index bits, or every bit
  uint32_t operator()(uint32_t v) const {
    v &= keep;
    return map[v < colors ? v : 0];
  }
};

}  // namespace

int ZEF_DecodeRowMapped(const uint8_t* data, const uint16_t* lengths, const ZefSizeClass* cls, int width,
                        bool strip, const int* cols, const int* first, int n, const uint32_t* map,
                        uint32_t colors, uint32_t* out) {
  if (width <= 0) return 0;
  if (colors == 0 || n < 0) return -1;
  const ValueColour colour{map, colors, strip ? cls->index_mask : ~0u};
  const int b = static_cast<int>(cls->bits);
  const uint32_t vmask = cls->value_mask;
  const int sublines = ZEF_SubLines(width);
  int result = 0;
  for (int s = 0; s < sublines; ++s) {
    const int w = ZEF_SubLineWidth(width, s);
    const int base = s * ZEF_SUBLINE_WIDTH, stop = base + w;
    const int bytes = lengths[s];
    // Sub-lines past the last picked column are walked all the same: they
    // give the row's verdict.
    int i = std::min(first[base], n);
    if (cls->storage != ZEF_STORE_RUNS) {
      const int unit = cls->storage == ZEF_STORE_RAW24 ? 3 : 2;
      const int got = std::min(bytes / unit, w);  // pixels the sub-line gives
      const int e = std::min(first[stop], n);
      for (; i < e; ++i) {
        const int at = cols[i] - base;
        const uint32_t v = at >= got ? 0 : unit == 3 ? ZEF_Load24(data + 3 * at) : ZEF_Load16(data + 2 * at);
        out[i] = colour(v);
      }
      if (bytes != unit * w) result = -1;
      data += bytes;
      continue;
    }
    const uint8_t* p = data;
    const uint8_t* const end = data + (bytes & ~1);
    int pos = base;
    bool cut = false;
    while (p < end && pos < stop) {
      const uint32_t word = ZEF_Load16(p);
      p += 2;
      int run = static_cast<int>(word >> b) + 1;
      if (run > stop - pos) {
        run = stop - pos;
        cut = true;
      }
      pos += run;
      const int e = std::min(first[pos], n);
      fill_span(out, i, e, n, colour(word & vmask));
      i = e;
    }
    if (pos < stop) fill_span(out, i, std::min(first[stop], n), n, colour(0));
    if (bytes % 2 != 0 || cut || p != end || pos < stop) result = -1;
    data += bytes;
  }
  return result;
}

void ZEF_DecodeByLength(const uint8_t* data, int length, const ZefSizeClass* cls, int w, uint32_t* out) {
  if (w <= 0) return;
  if (!data) length = 0;
  if (length == 4 * w) {
    std::memcpy(out, data, sizeof(uint32_t) * w);
    for (int k = 0; k < w; ++k) out[k] &= cls->value_mask;
  } else if (length == 3 * w || length == 2 * w) {
    if (length == 3 * w)
      ZEF_Expand24(data, length, out);
    else
      ZEF_Expand16(data, length, out);
    // Raw pixels hold more bits than a class below 24 (or 16) uses: damaged
    // ones are kept inside the class, as run-length values always are.
    for (int k = 0; k < w; ++k) out[k] &= cls->value_mask;
  } else {
    const int got = ZEF_UnpackRuns32(data, length, static_cast<int>(cls->bits), out, w);
    std::fill(out + got, out + w, 0u);
  }
}

uint32_t ZEF_RunValueAt(const uint8_t* words, int bytes, int b, int w, int o, bool from_end) {
  if (b < 1 || b > 31 || o < 0 || bytes < 2) return 0;
  const uint32_t vmask = (1u << b) - 1;
  const int n = bytes / 2;
  if (from_end) {
    int pos = w;
    for (int k = n - 1; k >= 0; --k) {
      const uint32_t word = ZEF_Load16(words + 2 * k);
      pos -= static_cast<int>(word >> b) + 1;
      if (pos <= o) return word & vmask;
    }
    return 0;
  }
  int end = 0;
  for (int k = 0; k < n; ++k) {
    const uint32_t word = ZEF_Load16(words + 2 * k);
    end += static_cast<int>(word >> b) + 1;
    if (end > o) return word & vmask;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Re-encoding

int ZEF_ChangeClass(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
                    int dst_v, int width) {
  ZefSizeClass from, to;
  if (!class_pair(src_b, src_v, dst_b, dst_v, &from, &to) || width <= 0) return 0;
  Values buffer(width);
  uint32_t* values = buffer.data();
  ZEF_DecodeSubLine(src, bytes, &from, width, values);
  for (int k = 0; k < width; ++k) values[k] = ZEF_MoveMask(values[k], &from, &to);
  return ZEF_PackValues(&to, values, width, out);
}

int ZEF_Substitute(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
                   int dst_v, const uint32_t* map, uint32_t map_count, int width) {
  ZefSizeClass from, to;
  if (!class_pair(src_b, src_v, dst_b, dst_v, &from, &to) || width <= 0) return 0;
  Values buffer(width);
  uint32_t* values = buffer.data();
  ZEF_DecodeSubLine(src, bytes, &from, width, values);
  for (int k = 0; k < width; ++k) {
    const uint32_t v = values[k];
    const uint32_t index = from.variant ? (v & from.index_mask) : v;
    const uint32_t mapped = index < map_count ? map[index] : 0;
    values[k] = from.variant ? (mapped | ((v & from.mask_bit) ? to.mask_bit : 0)) : mapped;
  }
  return ZEF_PackValues(&to, values, width, out);
}

int ZEF_RenumberSubLine(const uint8_t* data, int length, const ZefSizeClass* src, int w,
                        const ZefSizeClass* dst, const uint32_t* map, uint32_t map_count,
                        uint32_t fallback, uint8_t* out) {
  if (w <= 0 || w > ZEF_SUBLINE_WIDTH) return 0;
  if (!data) length = 0;
  const bool masked = src->variant != 0;
  const uint32_t index_mask = masked ? src->index_mask : ~0u;
  const uint32_t moved_bit = masked && dst->variant ? dst->mask_bit : 0;
  const uint32_t src_mask_bit = src->mask_bit;
  auto renumber = [&](uint32_t v) {
    const uint32_t index = v & index_mask;
    const uint32_t nv = index < map_count ? map[index] : fallback;
    return (v & src_mask_bit) ? nv | moved_bit : nv;
  };
  const uint32_t vmask = src->value_mask;
  if (length == 3 * w && dst->storage == ZEF_STORE_RAW24) {
    for (int k = 0; k < w; ++k) ZEF_Store24(out + 3 * k, renumber(ZEF_Load24(data + 3 * k) & vmask));
    return 3 * w;
  }
  if (length == 2 * w && dst->storage == ZEF_STORE_RAW16) {
    for (int k = 0; k < w; ++k) ZEF_Store16(out + 2 * k, renumber(ZEF_Load16(data + 2 * k) & vmask));
    return 2 * w;
  }
  const bool runs_in = length != 4 * w && length != 3 * w && length != 2 * w;
  if (runs_in && dst->storage == ZEF_STORE_RUNS) {
    // Runs of equal new values (inside dst's value field) are joined, and a
    // joined run longer than dst allows is split, as the packer does it.
    const uint32_t out_mask = dst->value_mask;
    uint8_t* o = out;
    uint32_t open_value = 0;
    uint32_t open_run = 0;
    auto close = [&] { o += 2 * ZEF_BuildRuns(dst, open_value, static_cast<int>(open_run), o); };
    auto add = [&](uint32_t nv, uint32_t run) {
      nv &= out_mask;
      if (open_run && nv == open_value) {
        open_run += run;
        return;
      }
      if (open_run) close();
      open_value = nv;
      open_run = run;
    };
    ZEF_WalkByLength(data, length, src, w,
                     [&](uint32_t v, int run) { add(renumber(v), static_cast<uint32_t>(run)); });
    close();
    return static_cast<int>(o - out);
  }
  uint32_t values[ZEF_SUBLINE_WIDTH];
  ZEF_DecodeByLength(data, length, src, w, values);
  for (int k = 0; k < w; ++k) values[k] = renumber(values[k]);
  return ZEF_PackValues(dst, values, w, out);
}

// ---------------------------------------------------------------------------
// Spans and rows

int ZEF_ExtractSpan(const ZefSizeClass* cls, const uint8_t* row, size_t row_bytes, int x0, int x1,
                    uint8_t* out) {
  if (x0 < 0 || x1 < x0) return 0;
  const size_t count = static_cast<size_t>(x1 - x0) + 1;
  if (cls->storage == ZEF_STORE_RAW24 || cls->storage == ZEF_STORE_RAW16) {
    const size_t unit = cls->storage == ZEF_STORE_RAW24 ? 3 : 2;
    const size_t first = unit * static_cast<size_t>(x0);
    if (first > row_bytes || unit * count > row_bytes - first) return 0;
    std::memcpy(out, row + first, unit * count);
    return static_cast<int>(count);
  }
  const int b = static_cast<int>(cls->bits);
  const size_t n = row_bytes / 2;
  size_t k = 0;
  int64_t end = 0;
  uint32_t word = 0;
  // The run holding x0.
  for (; k < n; ++k) {
    word = ZEF_Load16(row + 2 * k);
    end += (word >> b) + 1;
    if (end > x0) break;
  }
  if (k == n) return 0;
  const uint32_t value = word & cls->value_mask;
  if (end > x1) {
    ZEF_Store16(out, (static_cast<uint32_t>(x1 - x0) << b) | value);
    return 1;
  }
  int written = 0;
  ZEF_Store16(out + 2 * written++, (static_cast<uint32_t>(end - x0 - 1) << b) | value);
  for (++k; k < n; ++k) {
    word = ZEF_Load16(row + 2 * k);
    const int run = static_cast<int>(word >> b) + 1;
    if (end + run <= x1) {
      ZEF_Store16(out + 2 * written++, word);
      end += run;
      continue;
    }
    const int part = static_cast<int>(x1 - end + 1);
    ZEF_Store16(out + 2 * written++, (static_cast<uint32_t>(part - 1) << b) | (word & cls->value_mask));
    break;
  }
  return written;
}

int ZEF_CopyRuns(const uint8_t* words, int length, int b, int from, int to, uint8_t* out) {
  if (b < 1 || b > 31) return 0;
  const uint32_t vmask = (1u << b) - 1;
  const int n = length / 2;
  int start = 0;
  int written = 0;
  for (int k = 0; k < n && start <= to; ++k) {
    const uint32_t word = ZEF_Load16(words + 2 * k);
    const int run = static_cast<int>(word >> b) + 1;
    const int end = start + run;  // exclusive
    if (end > from) {
      const int a = std::max(start, from);
      const int z = std::min(end - 1, to);
      ZEF_Store16(out + 2 * written++, (static_cast<uint32_t>(z - a) << b) | (word & vmask));
    }
    start = end;
  }
  return written;
}

int64_t ZEF_RowBytes(const ZefSizeClass* cls, const uint8_t* row, int width) {
  if (cls->storage != ZEF_STORE_RUNS)
    return static_cast<int64_t>(width) * (cls->storage == ZEF_STORE_RAW16 ? 2 : 3);
  int64_t bytes = 0;
  for (int x = 0; x < width; bytes += 2) x += static_cast<int>(ZEF_Load16(row + bytes) >> cls->bits) + 1;
  return bytes;
}

int ZEF_SplitPackedRow(const ZefSizeClass* cls, const uint8_t* data, int64_t bytes, int width,
                       uint8_t* out, uint16_t* lengths) {
  const int sublines = ZEF_SubLines(width);
  if (cls->storage != ZEF_STORE_RUNS) {
    const int unit = cls->storage == ZEF_STORE_RAW16 ? 2 : 3;
    if (bytes != static_cast<int64_t>(width) * unit) return -1;
    std::memcpy(out, data, static_cast<size_t>(bytes));
    for (int s = 0; s < sublines; ++s) lengths[s] = static_cast<uint16_t>(ZEF_SubLineWidth(width, s) * unit);
    return 0;
  }
  if (bytes % 2 != 0) return -1;
  const uint32_t b = cls->bits;
  const uint32_t value_mask = cls->value_mask;
  int s = 0;
  int room = ZEF_SubLineWidth(width, 0);  // pixels left in sub-line s
  uint8_t* at = out;
  uint8_t* start = out;
  for (int64_t k = 0; k < bytes; k += 2) {
    const uint32_t word = ZEF_Load16(data + k);
    const uint32_t value = word & value_mask;
    int run = static_cast<int>(word >> b) + 1;
    while (run > 0) {
      if (s >= sublines) return -1;  // more pixels than the width
      const int take = std::min(run, room);
      ZEF_Store16(at, static_cast<uint32_t>(take - 1) << b | value);
      at += 2;
      run -= take;
      room -= take;
      if (room == 0) {
        lengths[s] = static_cast<uint16_t>(at - start);
        start = at;
        if (++s < sublines) room = ZEF_SubLineWidth(width, s);
      }
    }
  }
  return s == sublines ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Checking and repair

bool ZEF_SubLineSound(const uint8_t* data, int length, int w, const ZefSizeClass* cls, uint32_t ncolors) {
  if (!data && length != 0) return false;
  if (cls->storage == ZEF_STORE_RAW24) return length == 3 * w && raw_sound(data, w, 3, cls, ncolors);
  if (cls->storage == ZEF_STORE_RAW16) return length == 2 * w && raw_sound(data, w, 2, cls, ncolors);
  if (length < 2 || (length & 1) || length > 2 * w) return false;
  // Every run covers at least one pixel, so runs that sum to exactly w never
  // pass the width before the last word: the sums alone decide.
  const ValueSums s = word_sums(data, length / 2, cls->bits, cls->index_mask);
  if (s.pixels != static_cast<uint32_t>(w) || s.top >= ncolors) return false;
  return cls->variant || !(s.any & cls->mask_bit);
}

#if defined(__x86_64__)
namespace {

// The 32-bit lanes of v added up. Only forms that zero what they leave out
// (no intrinsic built on an undefined vector).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline uint32_t lanes_sum(__m512i v) {
  __m128i q = _mm_add_epi32(
      _mm_add_epi32(_mm512_maskz_extracti32x4_epi32(0xF, v, 0), _mm512_maskz_extracti32x4_epi32(0xF, v, 1)),
      _mm_add_epi32(_mm512_maskz_extracti32x4_epi32(0xF, v, 2), _mm512_maskz_extracti32x4_epi32(0xF, v, 3)));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0x4E));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(q));
}

// A row of run-length sub-lines: each sub-line's runs must cover its width,
// while the bits and indices of all words are gathered over the whole row and
// judged once at its end (as every sub-line is judged by the same limits).
__attribute__((target("avx512f,avx512bw"))) bool row_runs_sound_avx512(const uint8_t* data,
                                                                        const uint16_t* lengths, int width,
                                                                        const ZefSizeClass* cls,
                                                                        uint32_t ncolors) {
  __m512i any = _mm512_setzero_si512(), top = any;
  const WordLanes lanes = word_lanes(cls->bits, cls->index_mask);
  const int count = ZEF_SubLines(width);
  for (int s = 0; s < count; ++s) {
    const int length = lengths[s] & ZEF_LENGTH_MASK;
    const int w = ZEF_SubLineWidth(width, s);
    if (length < 2 || (length & 1) || length > 2 * w) return false;
    const int n = length / 2;
    __m512i runs = _mm512_setzero_si512();
    add_words_avx512(data, n, lanes, any, top, runs);
    if (lanes_sum(runs) + static_cast<uint32_t>(n) != static_cast<uint32_t>(w)) return false;
    data += length;
  }
  ValueSums row;
  fold_words(any, top, row);
  if (count > 0 && row.top >= ncolors) return false;
  return cls->variant || !(row.any & cls->mask_bit);
}

}  // namespace
#endif

bool ZEF_RowSound(const uint8_t* data, const uint16_t* lengths, int width, const ZefSizeClass* cls,
                  uint32_t ncolors) {
#if defined(__x86_64__)
  // The vector path takes run-length words (their class has at least 6 bits).
  if (have_avx512bw() && cls->storage == ZEF_STORE_RUNS && cls->bits >= 1 && data)
    return row_runs_sound_avx512(data, lengths, width, cls, ncolors);
#endif
  const int count = ZEF_SubLines(width);
  for (int s = 0; s < count; ++s) {
    const int length = lengths[s] & ZEF_LENGTH_MASK;
    if (!ZEF_SubLineSound(data, length, ZEF_SubLineWidth(width, s), cls, ncolors)) return false;
    data += length;
  }
  return true;
}

int ZEF_RepairSubLine(const uint8_t* data, int length, int w, const ZefSizeClass* own,
                      const ZefSizeClass* raw24, bool plain, uint32_t ncolors, uint8_t* out,
                      int capacity, int* out_bytes) {
  *out_bytes = 0;
  if (w <= 0 || capacity < ZEF_RepairBytes(w)) return -1;
  if (!data || length < 0) length = 0;
  int found = 0;
  if (length == 4 * w || length == 3 * w || (length == 2 * w && own->storage != ZEF_STORE_RUNS)) {
    // Whole values: expanded (a stored sub-line of this length only comes
    // from damaged data), raw 24-bit in the class the data is kept in now,
    // raw 16-bit in its own class.
    std::memcpy(out, data, static_cast<size_t>(length));
    const int unit = length / w;
    const ZefSizeClass* cls = unit == 3 ? raw24 : own;
    for (int k = 0; k < w; ++k) {
      uint8_t* at = out + unit * k;
      uint32_t v;
      if (unit == 4)
        std::memcpy(&v, at, sizeof v);
      else
        v = unit == 3 ? ZEF_Load24(at) : ZEF_Load16(at);
      const int r = repair_value(v, cls, plain, ncolors);
      if (r) {
        if (unit == 4)
          std::memcpy(at, &v, sizeof v);
        else if (unit == 3)
          ZEF_Store24(at, v);
        else
          ZEF_Store16(at, v);
      }
      found += r;
    }
    *out_bytes = length;
    return found;
  }
  // Run-length walk in the sub-line's own class. Every kept word covers at
  // least one of the w pixels and the runs appended cover the rest, so the
  // result holds at most w + 1 words.
  const int b = static_cast<int>(own->bits);
  const int n = length / 2;
  int p = 0;
  int kept = 0;
  bool cut = false;
  for (int k = 0; k < n && p < w; ++k) {
    uint32_t word = ZEF_Load16(data + 2 * k);
    int run = static_cast<int>(word >> b) + 1;
    uint32_t v = word & own->value_mask;
    bool changed = false;
    if (p + run > w) {
      run = w - p;
      changed = cut = true;
      ++found;
    }
    const int r = repair_value(v, own, plain, ncolors);
    found += r;
    if (changed || r) word = (static_cast<uint32_t>(run - 1) << b) | v;
    ZEF_Store16(out + 2 * k, word);
    p += run;
    kept = k + 1;
  }
  if (2 * kept != length && !cut) ++found;  // words (or a stray byte) behind the width
  int bytes = 2 * kept;
  if (p < w) {
    for (int left = w - p; left > 0;) {
      const int run = std::min(left, static_cast<int>(own->max_run));
      ZEF_Store16(out + bytes, static_cast<uint32_t>(run - 1) << b);
      bytes += 2;
      left -= run;
    }
    ++found;
  }
  *out_bytes = bytes;
  return found;
}

// ---------------------------------------------------------------------------
// Run walks

namespace {

// Pixels covered by the eight run-length words at d (class b, 1..15).
inline int runs_of_8(const uint8_t* d, int b) {
#if defined(__x86_64__)
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  // Run fields are below 2^15 (b >= 1): the signed pair sums hold them.
  const __m128i runs = _mm_srl_epi16(words, _mm_cvtsi32_si128(b));
  __m128i sum = _mm_madd_epi16(runs, _mm_set1_epi16(1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum) + 8;
#else
  int total = 0;
  for (int k = 0; k < 8; ++k) total += ZEF_RunOf(ZEF_Load16(d + 2 * k), b);
  return total;
#endif
}

}  // namespace

int64_t ZEF_RunPixels(const uint8_t* words, int count, int b) {
  int64_t total = 0;
  int k = 0;
  for (; k + 8 <= count; k += 8) total += runs_of_8(words + 2 * k, b);
  for (; k < count; ++k) total += ZEF_RunOf(ZEF_Load16(words + 2 * k), b);
  return total;
}

int ZEF_SkipRuns(const uint8_t* words, int count, int b, int o, int* covered) {
  int k = 0, total = 0;
  // Eight at a time while the offset lies past them.
  for (; k + 8 <= count; k += 8) {
    const int run8 = runs_of_8(words + 2 * k, b);
    if (total + run8 > o) break;
    total += run8;
  }
  for (; k < count; ++k) {
    const int run = ZEF_RunOf(ZEF_Load16(words + 2 * k), b);
    if (total + run > o) break;
    total += run;
  }
  *covered = total;
  return k;
}

int ZEF_CompleteRuns(uint8_t* words, int count, int b, int64_t width) {
  const int64_t max_run = (65535 >> b) + 1;
  for (int64_t rest = width - ZEF_RunPixels(words, count, b); rest > 0; rest -= max_run)
    ZEF_Store16(words + 2 * count++, ZEF_RunWord(static_cast<int>(std::min(rest, max_run)), 0, b));
  return count;
}

int ZEF_ScaleRuns(const uint8_t* words, int count, int in_b, uint32_t keep_mask, double mul, double div,
                  ZefRounding rounding, int64_t limit, int out_b, uint8_t* out) {
  const int64_t max_run = (65535 >> out_b) + 1;
  int64_t t = 0, end = 0;
  int written = 0;
  for (int k = 0; k < count && (limit < 0 || end < limit); ++k) {
    const uint32_t word = ZEF_Load16(words + 2 * k);
    t += ZEF_RunOf(word, in_b);
    const double x = static_cast<double>(t) * mul / div;
    double e = rounding == ZEF_ROUND_NEAREST ? std::trunc(x + 0.5) : std::floor(x);
    if (limit >= 0) e = std::min(e, static_cast<double>(limit));
    const int64_t at = static_cast<int64_t>(e);
    int64_t n = at - end;
    end = std::max(end, at);
    const uint32_t v = word & keep_mask;
    for (; n > max_run; n -= max_run) ZEF_Store16(out + 2 * written++, ZEF_RunWord(static_cast<int>(max_run), v, out_b));
    if (n > 0) ZEF_Store16(out + 2 * written++, ZEF_RunWord(static_cast<int>(n), v, out_b));
  }
  return written;
}
