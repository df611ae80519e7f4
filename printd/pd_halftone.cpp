// Halftoners: one per colour plane of a page. Kinds 0 (16 x 16 ordered
// matrix), 2 (256 x 256 matrix of the threshold file), 1 (serpentine error
// diffusion with level-dependent noise) and 3 (plain serpentine diffusion).
// Kind 1 takes one random number per pixel of a line, the same for all planes:
// a hash of line and column, so that planes may be dithered side by side.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/platform.h"
#include "printd/printd.h"

const uint8_t SquareMatrix[16][16] = {
    {97, 113, 128, 144, 108, 124, 139, 155, 98, 114, 129, 145, 111, 127, 142, 158},
    {81, 1, 17, 160, 92, 12, 28, 171, 82, 2, 18, 161, 95, 15, 31, 174},
    {65, 49, 33, 176, 76, 60, 44, 187, 66, 50, 34, 177, 79, 63, 47, 190},
    {240, 224, 208, 192, 251, 235, 219, 203, 241, 225, 209, 193, 254, 238, 222, 206},
    {102, 118, 133, 149, 107, 123, 138, 154, 101, 117, 132, 148, 104, 120, 135, 151},
    {86, 6, 22, 165, 91, 11, 27, 170, 85, 5, 21, 164, 88, 8, 24, 167},
    {70, 54, 38, 181, 75, 59, 43, 186, 69, 53, 37, 180, 72, 56, 40, 183},
    {245, 229, 213, 197, 250, 234, 218, 202, 244, 228, 212, 196, 247, 231, 215, 199},
    {109, 125, 140, 156, 96, 112, 127, 143, 110, 126, 141, 157, 99, 115, 130, 146},
    {93, 13, 29, 172, 80, 0, 16, 159, 94, 14, 30, 173, 83, 3, 19, 162},
    {77, 61, 45, 188, 64, 48, 32, 175, 78, 62, 46, 189, 67, 51, 35, 178},
    {252, 236, 220, 204, 239, 223, 207, 191, 253, 237, 221, 205, 242, 226, 210, 194},
    {106, 122, 137, 153, 103, 119, 134, 150, 105, 121, 136, 152, 100, 116, 131, 147},
    {90, 10, 26, 169, 87, 7, 23, 166, 89, 9, 25, 168, 84, 4, 20, 163},
    {74, 58, 42, 185, 71, 55, 39, 182, 73, 57, 41, 184, 68, 52, 36, 179},
    {249, 233, 217, 201, 246, 230, 214, 198, 248, 232, 216, 200, 243, 227, 211, 195},
};

const uint8_t RTL_Noise[11][2] = {{6, 3},   {31, 1},   {42, 2},  {45, 3},   {47, 2},  {79, 4},
                                  {95, 3},  {115, 2},  {135, 5}, {176, 2},  {255, 1}};

// The shares of a line's errors that the line below takes, four lanes a
// pixel from pixel -2 (DiffuseJoint): each pixel's error times the
// below-left, below and below-right weights over 16, rounded towards zero;
// zero outside the line.
struct JointShares {
  std::vector<int16_t> qbl, qb, qbr;
};

struct HalftoneState {
  int kind;
  int mw, mh;  // matrix size (powers of two)
  std::vector<uint8_t> matrix;
  int length;
  std::vector<int16_t> err[2];  // length + 10 entries, addressed from entry 1
  int cur;
  struct {
    int r, bl, b, off, mask;
  } level[256];  // kind 1: filter weights and noise of each input level
  // Kind 1: the levels in runs of equal filter and noise, for dithering the
  // planes of a line side by side (DT_DitherPlanes). classes is 0 when they
  // do not fit in 16 runs of byte-sized entries.
  struct Classes {
    int count;
    uint8_t last[16];                       // highest level of each run
    uint8_t base[16], mask[16], r[16], bl[16], b[16];  // base: 128 + noise offset
    // The run of level v by its high and low four bits: runs ended below
    // v's block of 16 levels (below[v >> 4]) plus the ends within the block
    // that v passes (v & 15 > inner[i][v >> 4], 15 for none); depth: most
    // ends within a block, kMaxDepth + 1 when more than the tables hold.
    static constexpr int kMaxDepth = 4;
    int depth;
    uint8_t below[16], inner[kMaxDepth][16];
    bool operator==(const Classes&) const = default;
  } classes;
  // Planes dithered side by side leave their errors for the next line as
  // the shares of the line just done, held by the group's first state
  // (`shares`, `group`, `held_n`, `held_odd`: the group's states, the line's
  // width and direction), and each state of the group names it (`held_by`;
  // the first names itself while it holds them). The next line of the same
  // group reads them there; anything else that reads a plane's errors first
  // sums them into its err (Release).
  HalftoneState* held_by = nullptr;
  bool held_odd = false;
  int held_n = 0;
  HalftoneState* group[4] = {};
  JointShares shares;
};

namespace {

// The random number of pixel x of a line: entry (x + 997 line) mod 8192 of a
// table of hashed numbers, so that each line reads its own window of it.
struct NoiseTable {
  uint32_t t[8192];
  NoiseTable() {
    for (uint32_t i = 0; i < 8192; ++i) {
      uint32_t h = i * 0x9E3779B9u;
      h ^= h >> 16;
      h *= 0x7FEB352Du;
      h ^= h >> 15;
      h *= 0x846CA68Bu;
      h ^= h >> 16;
      t[i] = h;
      low[i] = static_cast<uint8_t>(h);
    }
    for (int i = 0; i < 8; ++i) low[8192 + i] = low[i];  // eight in a row from any entry
  }
  uint8_t low[8192 + 8];  // low bytes of t, for noise masks of up to 8 bits
};
const NoiseTable kNoise;
inline uint32_t Noise(int line, int x) {
  return kNoise.t[(static_cast<uint32_t>(x) + static_cast<uint32_t>(line) * 997u) & 8191u];
}

// Kind-1 filter of level v: right 12 - s, below-left 3, below s, below-right 1 (sixteenths).
int BelowWeight(int v) { return v <= 20 ? 3 : v <= 33 ? 4 : v <= 41 ? 5 : v <= 65 ? 6 : 5; }

inline void PutBit(uint8_t* out, int x, bool dot) {
  if (dot) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

int OrBytes(const uint8_t* out, int n) {
  int acc = 0;
  for (int i = 0; i < (n + 7) / 8; ++i) acc |= out[i];
  return acc;
}
}  // namespace


// One serpentine line of error diffusion. The next line's entries are summed
// in registers as the three pixels that feed each of them pass, and written
// once; output bits are gathered a byte at a time.
template <bool kNoise, bool kOdd>
void Diffuse(const HalftoneState* h, int line, const uint8_t* in, int n, int stride,
             const int16_t* now, int16_t* next, uint8_t* out) {
  constexpr int d = kOdd ? -1 : 1;
  int carry = 0;
  int acc_a = 0;  // next[x - d] so far (from pixels x - 2d and x - d)
  int acc_b = 0;  // next[x] so far (from pixel x - d)
  unsigned bits = 0;
  for (int i = 0; i < n; ++i) {
    const int x = kOdd ? n - 1 - i : i;
    const int v = in[x * stride];
    int sum, r, bl, b;
    bool dot;
    if constexpr (kNoise) {
      sum = v + carry + now[x];
      const auto& f = h->level[v];
      dot = f.off + static_cast<int>(static_cast<uint32_t>(f.mask) & Noise(line, x)) + 128 < sum;
      if (dot) sum -= 255;
      r = f.r, bl = f.bl, b = f.b;
    } else {
      sum = v * 4 + carry + now[x];
      dot = sum > 512;
      if (dot) sum -= 1020;
      r = 7, bl = 3, b = 5;
    }
    carry = sum * r / 16;
    // Pixel x completes next[x - d]; next[x] and next[x + d] go on.
    const int done = acc_a + sum * bl / 16;
    if (i > 0) next[x - d] = static_cast<int16_t>(done);
    else next[x - d] = static_cast<int16_t>(next[x - d] + done);
    acc_a = acc_b + sum * b / 16;
    acc_b = sum / 16;
    if constexpr (kOdd) {
      bits = bits >> 1 | (dot ? 0x80u : 0u);
      if ((x & 7) == 0) {
        out[x >> 3] = static_cast<uint8_t>(bits | out[x >> 3]);
        bits = 0;
      }
    } else {
      bits = bits << 1 | (dot ? 1u : 0u);
      if ((x & 7) == 7) {
        out[x >> 3] = static_cast<uint8_t>(bits);
        bits = 0;
      }
    }
  }
  if (n > 0) {
    const int last = kOdd ? 0 : n - 1;
    next[last] = static_cast<int16_t>(acc_a);
    next[last + d] = static_cast<int16_t>(acc_b);
    // Odd lines met the partial last byte first and flushed it at its pixel
    // 0 with its pixels already at the top; even lines end on it.
    if constexpr (!kOdd) {
      if (n & 7) out[(n - 1) >> 3] = static_cast<uint8_t>(bits << (8 - (n & 7)));
    }
  }
}

namespace {

// The runs of equal filter and noise among the levels of a kind-1 halftoner;
// count 0 when there are more than 16 or an entry does not fit in a byte (a
// noise mask of more than 8 bits), or the weights pass on more than the error.
void BuildClasses(HalftoneState* h) {
  HalftoneState::Classes& c = h->classes;
  c = {};
  int n = 0;
  for (int v = 0; v < 256; ++v) {
    const auto& f = h->level[v];
    const int base = 128 + f.off;
    if (f.mask < 0 || f.mask > 255 || base < 0 || base > 255 || f.r < 0 || f.bl < 0 || f.b < 0 ||
        f.r + f.bl + f.b > 15) {
      c = {};
      return;
    }
    if (n > 0 && c.base[n - 1] == base && c.mask[n - 1] == f.mask && c.r[n - 1] == f.r &&
        c.bl[n - 1] == f.bl && c.b[n - 1] == f.b) {
      c.last[n - 1] = static_cast<uint8_t>(v);
      continue;
    }
    if (n == 16) {
      c = {};
      return;
    }
    c.base[n] = static_cast<uint8_t>(base);
    c.mask[n] = static_cast<uint8_t>(f.mask);
    c.r[n] = static_cast<uint8_t>(f.r);
    c.bl[n] = static_cast<uint8_t>(f.bl);
    c.b[n] = static_cast<uint8_t>(f.b);
    c.last[n] = static_cast<uint8_t>(v);
    ++n;
  }
  c.count = n;
  for (int hi = 0; hi < 16; ++hi) {
    int inside = 0;
    for (int k = 0; k + 1 < n; ++k) {
      if (c.last[k] >> 4 < hi) ++c.below[hi];
      if (c.last[k] >> 4 != hi || (c.last[k] & 15) == 15) continue;
      if (inside < HalftoneState::Classes::kMaxDepth) c.inner[inside][hi] = static_cast<uint8_t>(c.last[k] & 15);
      ++inside;
    }
    for (int i = inside; i < HalftoneState::Classes::kMaxDepth; ++i) c.inner[i][hi] = 15;
    c.depth = std::max(c.depth, std::min(inside, HalftoneState::Classes::kMaxDepth + 1));
  }
}

#if defined(__x86_64__)
// The planes of a line side by side: the four bytes of a pixel are the four
// 16-bit lanes of a vector, so that one pass does the work of four. The
// values are those of Diffuse: the errors stay well inside 16 bits (the
// weights pass on at most the error, the thresholds lie within 1..256; plain
// diffusion keeps every error within +-512, four times the value within
// -512..1532, and seven times either fits), and sum * w / 16 rounded
// towards zero is (sum * w + (sum < 0 ? 15 : 0)) >> 4.
// The processor's features are read once; g_joint_cap holds the path below
// them for tests and benchmarks (DT_CapSideBySide, set while no line is
// being dithered).
int g_joint_cap = 2;
bool HaveAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes && g_joint_cap >= 1;
}
bool HaveAvx512() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return yes && g_joint_cap >= 2 && HaveAvx2();
}

// The filter inputs of a line are prepared a few groups of eight pixels
// ahead of the carry, and each group's dots and errors worked out one group
// behind it, in the same loop, so that the processor does both while the
// carry goes from pixel to pixel. The inputs lie in a ring of kRing groups.
constexpr int kRing = 8, kAhead = 2;
constexpr int kSlots = 8 * kRing;  // pixels of the ring

// Filter inputs of the pixels of the ring, four lanes a pixel (and four
// pixels more, so that a pixel's lanes load as one 16-byte vector and each
// array is a multiple of 32 bytes): value plus error from the line above (a); the
// carries from the pixel before at which the pixel dots (more than t1),
// keeps a sum of at least 0 (more than u) and keeps a sum of at least the
// dot's value after the dot (more than t3); the weight right (r); the sum of
// the carry's step without a dot and with the error below zero (k00: r a +
// 15) and what a dot adds to it (d2: -r times the dot's value); the weights
// below-left (bl) and below (b). The diffusion
// writes the carry each pixel met (c).
struct alignas(32) JointInputs {
  int16_t a[kSlots * 4 + 16], t1[kSlots * 4 + 16], u[kSlots * 4 + 16], t3[kSlots * 4 + 16];
  int16_t r[kSlots * 4 + 16], k00[kSlots * 4 + 16], d2[kSlots * 4 + 16];
  int16_t bl[kSlots * 4 + 16], b[kSlots * 4 + 16], c[kSlots * 4 + 16];
};

#define PD_AVX2 __attribute__((target("avx2"), always_inline)) inline
PD_AVX2 __m256i Table16(const uint8_t* t) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}
PD_AVX2 __m256i WidenLow(__m256i v) { return _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)); }
PD_AVX2 __m256i WidenHigh(__m256i v) { return _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)); }
PD_AVX2 void Put32(int16_t* to, __m256i l, __m256i h) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(to), l);
  _mm256_store_si256(reinterpret_cast<__m256i*>(to + 16), h);
}
PD_AVX2 __m256i Get16(const int16_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); }
PD_AVX2 __m128i Get8(const int16_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }
// The errors of the four planes at dots x to x + 7 side by side, as the
// pixels' four bytes lie: dots x to x + 3 in lo, x + 4 to x + 7 in hi; a
// plane without errors gives zeros.
PD_AVX2 void PlaneErrors(const int16_t* const now[4], int x, __m256i* lo, __m256i* hi) {
  __m128i e[4];
  for (int k = 0; k < 4; ++k)
    e[k] = now[k] ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(now[k] + x)) : _mm_setzero_si128();
  const __m128i e01l = _mm_unpacklo_epi16(e[0], e[1]), e01h = _mm_unpackhi_epi16(e[0], e[1]);
  const __m128i e23l = _mm_unpacklo_epi16(e[2], e[3]), e23h = _mm_unpackhi_epi16(e[2], e[3]);
  *lo = _mm256_setr_m128i(_mm_unpacklo_epi32(e01l, e23l), _mm_unpackhi_epi32(e01l, e23l));
  *hi = _mm256_setr_m128i(_mm_unpacklo_epi32(e01h, e23h), _mm_unpackhi_epi32(e01h, e23h));
}
// The carry's step from r a and -r times the dot's value (rl): the sum
// without a dot and with the error below zero, and what a dot adds to it.
PD_AVX2 void PutSteps(JointInputs* p, int o, __m256i ralo, __m256i rahi, __m256i rllo, __m256i rlhi) {
  const __m256i c15 = _mm256_set1_epi16(15);
  Put32(p->k00 + o, _mm256_add_epi16(ralo, c15), _mm256_add_epi16(rahi, c15));
  Put32(p->d2 + o, rllo, rlhi);
}
// w s / 16 rounded towards zero for w >= 0, given bias = 15 where s < 0.
PD_AVX2 __m256i Sixteenths(__m256i s, __m256i w, __m256i bias) {
  return _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, w), bias), 4);
}

// Where a line's errors from the line above come from: each plane's err
// (now), or the shares that line left (held, its direction d), summed as
// SplitErrors sums them. (The lanes of planes not dithered hold errors of
// their own there, where a missing err gives zeros; no lane reaches another,
// and their dots are never stored.)
struct LineErrors {
  const int16_t* const* now;
  const JointShares* held;
  int d;
};
PD_AVX2 void GroupErrors(const LineErrors& from, int x, __m256i* lo, __m256i* hi) {
  if (!from.held) {
    PlaneErrors(from.now, x, lo, hi);
    return;
  }
  const int16_t* bl = from.held->qbl.data() + 4 * (x + 2 + from.d);
  const int16_t* b = from.held->qb.data() + 4 * (x + 2);
  const int16_t* br = from.held->qbr.data() + 4 * (x + 2 - from.d);
  *lo = _mm256_add_epi16(_mm256_add_epi16(Get16(bl), Get16(b)), Get16(br));
  *hi = _mm256_add_epi16(_mm256_add_epi16(Get16(bl + 16), Get16(b + 16)), Get16(br + 16));
}

// Plain diffusion (kPlain, kind 3) works on four times the value against a
// fixed threshold of 512 with the fixed filter 7, 3, 5, 1; a dot takes 1020.
// The filter inputs of the group of eight pixels from x into ring slot o
// (lanes); pixels from n on get no dot and no error.
template <bool kPlain>
PD_AVX2 void PrepareGroup(const HalftoneState::Classes& c, uint32_t start, const uint8_t* in, int n, int x,
                          const LineErrors& from, JointInputs* p, int o) {
  const __m256i ones = _mm256_set1_epi16(-1);
  __m256i px;
  if (x + 8 <= n) {
    px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
  } else {
    alignas(32) uint8_t tail[32] = {};
    std::memcpy(tail, in + 4 * x, 4 * static_cast<size_t>(n - x));
    px = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
  }
  __m256i elo, ehi;
  GroupErrors(from, x, &elo, &ehi);
  if constexpr (kPlain) {
    const __m256i alo = _mm256_add_epi16(_mm256_slli_epi16(WidenLow(px), 2), elo);
    const __m256i ahi = _mm256_add_epi16(_mm256_slli_epi16(WidenHigh(px), 2), ehi);
    const __m256i t512 = _mm256_set1_epi16(512), t1019 = _mm256_set1_epi16(1019), r7 = _mm256_set1_epi16(7);
    Put32(p->a + o, alo, ahi);
    Put32(p->t1 + o, _mm256_sub_epi16(t512, alo), _mm256_sub_epi16(t512, ahi));
    Put32(p->u + o, _mm256_xor_si256(alo, ones), _mm256_xor_si256(ahi, ones));
    Put32(p->t3 + o, _mm256_sub_epi16(t1019, alo), _mm256_sub_epi16(t1019, ahi));
    const __m256i rl = _mm256_set1_epi16(-7140);
    PutSteps(p, o, _mm256_mullo_epi16(alo, r7), _mm256_mullo_epi16(ahi, r7), rl, rl);
  } else {
    __m256i cls;
    if (c.depth <= HalftoneState::Classes::kMaxDepth) {
      const __m256i low4 = _mm256_set1_epi8(15);
      const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(px, 4), low4), lo = _mm256_and_si256(px, low4);
      cls = _mm256_shuffle_epi8(Table16(c.below), hi);
      for (int i = 0; i < c.depth; ++i)
        cls = _mm256_sub_epi8(cls, _mm256_cmpgt_epi8(lo, _mm256_shuffle_epi8(Table16(c.inner[i]), hi)));
    } else {
      const __m256i sx = _mm256_xor_si256(px, _mm256_set1_epi8(static_cast<char>(0x80)));
      cls = _mm256_setzero_si256();
      for (int k = 0; k + 1 < c.count; ++k)
        cls = _mm256_sub_epi8(cls, _mm256_cmpgt_epi8(sx, _mm256_set1_epi8(static_cast<char>(c.last[k] ^ 0x80))));
    }
    uint64_t noise;
    std::memcpy(&noise, kNoise.low + ((static_cast<uint32_t>(x) + start) & 8191u), 8);
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
                                            6, 6, 6, 6, 7, 7, 7, 7);
    const __m256i nz = _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(noise)), spread);
    const __m256i base = _mm256_shuffle_epi8(Table16(c.base), cls);
    const __m256i tm = _mm256_and_si256(_mm256_shuffle_epi8(Table16(c.mask), cls), nz);
    const __m256i r = _mm256_shuffle_epi8(Table16(c.r), cls), bl = _mm256_shuffle_epi8(Table16(c.bl), cls),
                  b = _mm256_shuffle_epi8(Table16(c.b), cls);
    const __m256i alo = _mm256_add_epi16(WidenLow(px), elo), ahi = _mm256_add_epi16(WidenHigh(px), ehi);
    const __m256i thlo = _mm256_add_epi16(WidenLow(base), WidenLow(tm));
    const __m256i thhi = _mm256_add_epi16(WidenHigh(base), WidenHigh(tm));
    const __m256i t254 = _mm256_set1_epi16(254), minus255 = _mm256_set1_epi16(-255);
    Put32(p->a + o, alo, ahi);
    Put32(p->t1 + o, _mm256_sub_epi16(thlo, alo), _mm256_sub_epi16(thhi, ahi));
    Put32(p->u + o, _mm256_xor_si256(alo, ones), _mm256_xor_si256(ahi, ones));
    Put32(p->t3 + o, _mm256_sub_epi16(_mm256_max_epi16(thlo, t254), alo),
          _mm256_sub_epi16(_mm256_max_epi16(thhi, t254), ahi));
    const __m256i rlo = WidenLow(r), rhi = WidenHigh(r);
    Put32(p->r + o, rlo, rhi);
    PutSteps(p, o, _mm256_mullo_epi16(alo, rlo), _mm256_mullo_epi16(ahi, rhi), _mm256_mullo_epi16(rlo, minus255),
             _mm256_mullo_epi16(rhi, minus255));
    Put32(p->bl + o, WidenLow(bl), WidenHigh(bl));
    Put32(p->b + o, WidenLow(b), WidenHigh(b));
  }
  for (int j = std::max(n - x, 0); j < 8; ++j)
    for (int k = 0; k < 4; ++k) {
      const int q = o + 4 * j + k;
      p->c[q] = 0, p->a[q] = 0, p->t1[q] = INT16_MAX;
    }
}

// The group of eight pixels from x in ring slot o after their carries are
// known: each pixel's sum, dots and error, the error's shares below kept in
// the line's arrays, the dots stored as the planes' bytes and or-ed into any.
template <bool kPlain>
PD_AVX2 void FinishGroup(int x, const JointInputs* p, int o, JointShares* sh, uint8_t* const out[4],
                         uint32_t* any) {
  const __m256i dotv = _mm256_set1_epi16(kPlain ? 1020 : 255), c15 = _mm256_set1_epi16(15);
  int16_t* qbl = sh->qbl.data() + 4 * (x + 2);
  int16_t* qb = sh->qb.data() + 4 * (x + 2);
  int16_t* qbr = sh->qbr.data() + 4 * (x + 2);
  __m256i dots[2];
  for (int h = 0; h < 2; ++h) {
    const int q = o + 16 * h, e = 16 * h;
    const __m256i carry = Get16(p->c + q), a = Get16(p->a + q);
    const __m256i dot = _mm256_cmpgt_epi16(carry, Get16(p->t1 + q));
    const __m256i s = _mm256_sub_epi16(_mm256_add_epi16(a, carry), _mm256_and_si256(dot, dotv));
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi16(s, 15), c15);
    const __m256i wbl = kPlain ? _mm256_set1_epi16(3) : Get16(p->bl + q);
    const __m256i wb = kPlain ? _mm256_set1_epi16(5) : Get16(p->b + q);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(qbl + e), Sixteenths(s, wbl, bias));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(qb + e), Sixteenths(s, wb, bias));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(qbr + e), _mm256_srai_epi16(_mm256_add_epi16(s, bias), 4));
    dots[h] = dot;
  }
  // Bytes 4 i + k of the packed dots are pixel i, plane k; sorted so that
  // byte k of the mask is plane k with the group's first pixel on top.
  const __m256i bytes = _mm256_setr_epi8(12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3, 12, 8, 4, 0, 13, 9,
                                         5, 1, 14, 10, 6, 2, 15, 11, 7, 3);
  const __m256i order = _mm256_setr_epi32(4, 0, 5, 1, 6, 2, 7, 3);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(dots[0], dots[1]), 0xD8);
  const __m256i sorted = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, bytes), order);
  const uint32_t four = static_cast<uint32_t>(_mm256_movemask_epi8(sorted));
  *any |= four;
  for (int k = 0; k < 4; ++k)
    if (out[k]) out[k][x >> 3] = static_cast<uint8_t>(four >> (8 * k));
}
#undef PD_AVX2

// One serpentine line of the four planes: the carry goes from pixel to pixel
// in the planes' four lanes; the filter inputs are prepared kAhead groups
// ahead and the sums, dots and shares below worked out a group behind. The
// shares are the next line's errors (GroupErrors reads them, SplitErrors sums
// them into the planes' err). When the errors come from the shares of the
// line above, the line's own shares go into the same arrays: a group's are
// written a group after the carry passes it, and those of the line above at
// its pixels were read when it and the groups beside it were prepared, at
// most one group before that. The carry of a
// pixel is (r c + K) >> 4 with c the carry met and K by where c lies against
// u, t1 and t3: r a, plus -r times the dot's value with a dot, plus 15 where
// the error is below zero (so that the shift rounds towards zero). The three
// masks are nested (more than t3 implies a dot, a dot implies more than u,
// as t1 >= u and t3 >= t1), so the error is below zero where none or just
// the dot's two are set, that is where their exclusive or is clear:
// K = k00 + (dot & d2) - (15 where nc0 ^ dot ^ c3). The chain from one carry
// to the next is a compare, the masks' exclusive or and and, two adds and the
// shift, beside the multiply. Written once for AVX2 and once for AVX-512,
// where the exclusive or of three is one instruction (vpternlog); the
// processor's widest is taken.
#define PD_DIFFUSE_JOINT(NAME, TARGET, WIDE)                                                                         \
template <bool kPlain, bool kOdd>                                                                                    \
__attribute__((target(TARGET))) unsigned NAME(const HalftoneState::Classes& c, int line, const uint8_t* in, int n,   \
                                              const LineErrors& from, JointInputs* p, JointShares* sh,               \
                                              uint8_t* const out[4]) {                                               \
  constexpr bool kWide = WIDE;                                                                                       \
  const __m128i r7 = _mm_set1_epi16(7), m15 = _mm_set1_epi16(-15);                                                   \
  __m128i carry = _mm_setzero_si128();                                                                               \
  uint32_t any = 0;                                                                                                  \
  /* The shares' arrays are zero on either side of the line. */                                                      \
  const size_t lanes = 4 * (static_cast<size_t>(n) + 16);                                                            \
  for (auto* v : {&sh->qbl, &sh->qb, &sh->qbr}) {                                                                    \
    if (v->size() < lanes) v->resize(lanes);                                                                         \
    std::fill(v->begin(), v->begin() + 8, int16_t{0});                                                               \
    std::fill(v->begin() + 4 * (((n + 7) & ~7) + 2), v->begin() + lanes, int16_t{0});                                \
  }                                                                                                                  \
  const uint32_t start = static_cast<uint32_t>(line) * 997u;                                                         \
  const int groups = (n + 7) / 8;                                                                                    \
  /* Group i of the line's order: its first pixel and ring slot (lanes). */                                          \
  const auto first = [&](int i) { return 8 * (kOdd ? groups - 1 - i : i); };                                         \
  const auto slot = [](int i) { return 32 * (i % kRing); };                                                          \
  for (int i = 0; i < kAhead && i < groups; ++i) PrepareGroup<kPlain>(c, start, in, n, first(i), from, p, slot(i));   \
  for (int i = 0; i < groups; ++i) {                                                                                 \
    if (i + kAhead < groups) PrepareGroup<kPlain>(c, start, in, n, first(i + kAhead), from, p, slot(i + kAhead));     \
    const int x = first(i), o = slot(i), count = std::min(8, n - x);                                                 \
    for (int k = 0; k < count; ++k) {                                                                                \
      const int q = o + 4 * (kOdd ? count - 1 - k : k);                                                              \
      const __m128i nc0 = _mm_cmpgt_epi16(carry, Get8(p->u + q));                                                    \
      const __m128i dot = _mm_cmpgt_epi16(carry, Get8(p->t1 + q));                                                   \
      const __m128i c3 = _mm_cmpgt_epi16(carry, Get8(p->t3 + q));                                                    \
      __m128i kk;                                                                                                    \
      if constexpr (kWide)  /* -15 where exactly one or all three masks are set */                                   \
        kk = _mm_add_epi16(_mm_add_epi16(Get8(p->k00 + q), _mm_and_si128(dot, Get8(p->d2 + q))),                     \
                           _mm_and_si128(_mm_ternarylogic_epi32(nc0, dot, c3, 0x96), m15));                          \
      else                                                                                                           \
        kk = _mm_add_epi16(_mm_add_epi16(Get8(p->k00 + q), _mm_and_si128(dot, Get8(p->d2 + q))),                     \
                           _mm_and_si128(_mm_xor_si128(_mm_xor_si128(nc0, dot), c3), m15));                          \
      const __m128i rc = _mm_mullo_epi16(carry, kPlain ? r7 : Get8(p->r + q));                                       \
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p->c + q), carry);                                                 \
      carry = _mm_srai_epi16(_mm_add_epi16(rc, kk), 4);                                                              \
    }                                                                                                                \
    if (i > 0) FinishGroup<kPlain>(first(i - 1), p, slot(i - 1), sh, out, &any);                                     \
  }                                                                                                                  \
  if (groups > 0) FinishGroup<kPlain>(first(groups - 1), p, slot(groups - 1), sh, out, &any);                        \
  unsigned planes = 0;                                                                                               \
  for (int k = 0; k < 4; ++k)                                                                                        \
    if (out[k] && (any >> (8 * k) & 255)) planes |= 1u << k;                                                         \
  return planes;                                                                                                     \
}
PD_DIFFUSE_JOINT(DiffuseJoint, "avx2", false)
PD_DIFFUSE_JOINT(DiffuseJointWide, "avx2,avx512f,avx512vl", true)
#undef PD_DIFFUSE_JOINT

// The next line's errors of each plane c with to[c], summed from the shares
// below of the line just done (odd: it ran right to left): next[x] is the
// below-left share of x + d, the below share of x and the below-right share
// of x - d. Pixels -1 to n; the rest of the plane's array cleared as Diffuse
// leaves it.
template <bool kOdd>
__attribute__((target("avx2"))) void SplitErrors(const JointShares* sh, int n, const int length[4],
                                                 int16_t* const to[4]) {
  constexpr int d = kOdd ? -1 : 1;
  const int16_t* qbl = sh->qbl.data() + 4 * (2 + d);
  const int16_t* qb = sh->qb.data() + 8;
  const int16_t* qbr = sh->qbr.data() + 4 * (2 - d);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const int q = 4 * x;
    const __m256i lo = _mm256_add_epi16(_mm256_add_epi16(Get16(qbl + q), Get16(qb + q)), Get16(qbr + q));
    const __m256i hi =
        _mm256_add_epi16(_mm256_add_epi16(Get16(qbl + q + 16), Get16(qb + q + 16)), Get16(qbr + q + 16));
    const __m128i q0 = _mm256_castsi256_si128(lo), q1 = _mm256_extracti128_si256(lo, 1);
    const __m128i q2 = _mm256_castsi256_si128(hi), q3 = _mm256_extracti128_si256(hi, 1);
    const __m128i t0 = _mm_unpacklo_epi16(q0, q1), t1 = _mm_unpackhi_epi16(q0, q1);
    const __m128i t2 = _mm_unpacklo_epi16(q2, q3), t3 = _mm_unpackhi_epi16(q2, q3);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    const __m128i plane[4] = {_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2),
                              _mm_unpacklo_epi64(u1, u3), _mm_unpackhi_epi64(u1, u3)};
    for (int c = 0; c < 4; ++c)
      if (to[c]) _mm_storeu_si128(reinterpret_cast<__m128i*>(to[c] + x), plane[c]);
  }
  const auto next = [&](int x, int c) {
    const int q = 4 * x + c;
    return static_cast<int16_t>(qbl[q] + qb[q] + qbr[q]);
  };
  for (int c = 0; c < 4; ++c) {
    if (!to[c]) continue;
    for (int k = x; k <= n; ++k) to[c][k] = next(k, c);
    to[c][-1] = next(-1, c);
    std::fill(to[c] + n + 1, to[c] + length[c] + 9, int16_t{0});
  }
}
#endif

// Sums the errors that owner holds as shares into the err of each plane of
// its group, where they are read from then on.
void Release(HalftoneState* owner) {
  if (!owner || owner->held_by != owner) return;
#if defined(__x86_64__)
  int16_t* next[4] = {};
  int length[4] = {};
  for (int c = 0; c < 4; ++c) {
    HalftoneState* s = owner->group[c];
    if (!s) continue;
    next[c] = s->err[s->cur].data() + 1;
    length[c] = s->length;
    s->held_by = nullptr;
  }
  if (owner->held_odd)
    SplitErrors<true>(&owner->shares, owner->held_n, length, next);
  else
    SplitErrors<false>(&owner->shares, owner->held_n, length, next);
#endif
  owner->held_by = nullptr;
}
}  // namespace

HalftoneState* DT_CreateSquareMatrix() {
  auto* h = new HalftoneState{};
  h->kind = 0;
  h->mw = h->mh = 16;
  h->matrix.assign(&SquareMatrix[0][0], &SquareMatrix[0][0] + 256);
  return h;
}

int DT_ParseThresholdFile(std::span<const uint8_t> bytes, uint8_t matrix[65536]) {
  if (bytes.size() != 131072) return 0;
  std::memset(matrix, 255, 65536);
  for (int n = 0; n < 65536; ++n) {
    int t = n / 257;
    if (t > 254) t = 254;
    matrix[bytes[n] * 256 + bytes[65536 + n]] = static_cast<uint8_t>(t);
  }
  return 1;
}

HalftoneState* DT_CreateDitherMatrix() {
  std::string path = std::string(OS_GetPathName(OS_PATH_RESOURCES)) + "/zk-printd.mtx";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::vector<uint8_t> bytes(131073);
  size_t n = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  bytes.resize(n);
  auto* h = new HalftoneState{};
  h->kind = 2;
  h->mw = h->mh = 256;
  h->matrix.resize(65536);
  if (!DT_ParseThresholdFile(bytes, h->matrix.data())) {
    delete h;
    return nullptr;
  }
  return h;
}

HalftoneState* DT_CreateErrorDiffusion(int length, const uint8_t (*noise)[2], int pairs) {
  if (length <= 0 || length > PD_LINE_MAX * 2) return nullptr;
  auto* h = new HalftoneState{};
  h->kind = noise ? 1 : 3;
  h->length = length;
  h->err[0].assign(length + 10, 0);
  h->err[1].assign(length + 10, 0);
  h->cur = 0;
  if (noise) {
    int level = 0;
    for (int p = 0; p < pairs && level < 256; ++p) {
      int m = (1 << (noise[p][1] + 1)) - 1;
      for (; level <= noise[p][0] && level < 256; ++level) {
        const int s = BelowWeight(level);
        h->level[level] = {12 - s, 3, s, -(m / 2), m};
      }
    }
    BuildClasses(h);
  }
  return h;
}

void DT_FreeMatrix(HalftoneState* h) {
  if (!h) return;
  Release(h->held_by);
  delete h;
}

int DT_DitherLine(HalftoneState* h, int line, const uint8_t* in, int n, int stride,
                  uint8_t* out) {
  const int bytes = (n + 7) / 8;
  std::memset(out, 0, bytes);
  if (!h || n <= 0) return 0;
  if (h->kind == 0 || h->kind == 2) {
    const uint8_t* row = &h->matrix[(line & (h->mh - 1)) * h->mw];
    const int wm = h->mw - 1;
    for (int x = 0; x < n; ++x) PutBit(out, x, row[x & wm] < in[x * stride]);
    return OrBytes(out, n);
  }
  if (n > h->length) n = h->length;
  Release(h->held_by);
  h->cur ^= 1;
  const int16_t* now = h->err[h->cur ^ 1].data() + 1;  // the line filled last time
  int16_t* next = h->err[h->cur].data() + 1;
  std::memset(next - 1, 0, (h->length + 10) * sizeof(int16_t));
  const bool odd = line & 1;
  if (h->kind == 1) {
    if (odd)
      Diffuse<true, true>(h, line, in, n, stride, now, next, out);
    else
      Diffuse<true, false>(h, line, in, n, stride, now, next, out);
  } else {
    if (odd)
      Diffuse<false, true>(h, line, in, n, stride, now, next, out);
    else
      Diffuse<false, false>(h, line, in, n, stride, now, next, out);
  }
  return OrBytes(out, n);
}

int DT_CapSideBySide(int cap) {
#if defined(__x86_64__)
  const int was = g_joint_cap;
  g_joint_cap = cap;
  return was;
#else
  (void)cap;
  return 0;
#endif
}

int DT_PlanesSideBySide(HalftoneState* const h[4], int n) {
#if defined(__x86_64__)
  // Noisy diffusions of one filter and noise table, or plain diffusions.
  const HalftoneState* first = nullptr;
  for (int c = 0; c < 4; ++c) {
    if (!h[c]) continue;
    if (!first) first = h[c];
    if (h[c]->kind != first->kind || n > h[c]->length) return 0;
    if (h[c]->kind == 1 && (h[c]->classes.count == 0 || !(h[c]->classes == first->classes))) return 0;
    if (h[c]->kind != 1 && h[c]->kind != 3) return 0;
  }
  return first && n > 0 && HaveAvx2() ? 1 : 0;
#else
  (void)h;
  (void)n;
  return 0;
#endif
}

int DT_DitherPlanes(HalftoneState* const h[4], int line, const uint8_t* in, int n, uint8_t* const out[4]) {
#if defined(__x86_64__)
  if (DT_PlanesSideBySide(h, n)) {
    HalftoneState* first = nullptr;
    for (int c = 0; c < 4 && !first; ++c) first = h[c];
    // The errors of the line above are still the shares it left when it was
    // this group's, as wide; else every plane's err holds them.
    bool held = first->held_by == first && first->held_n == n;
    for (int c = 0; c < 4; ++c) held = held && first->group[c] == h[c] && (!h[c] || h[c]->held_by == first);
    if (!held)
      for (int c = 0; c < 4; ++c)
        if (h[c]) Release(h[c]->held_by);
    thread_local const std::unique_ptr<JointInputs> inputs{new JointInputs};
    const int16_t* now[4] = {};
    uint8_t* planes[4] = {};
    for (int c = 0; c < 4; ++c) {
      if (!h[c]) continue;
      h[c]->cur ^= 1;
      now[c] = h[c]->err[h[c]->cur ^ 1].data() + 1;
      planes[c] = out[c];
    }
    const LineErrors from{now, held ? &first->shares : nullptr, first->held_odd ? -1 : 1};
    const bool odd = line & 1;
    const auto run = HaveAvx512()
                         ? (first->kind == 3 ? (odd ? DiffuseJointWide<true, true> : DiffuseJointWide<true, false>)
                                             : (odd ? DiffuseJointWide<false, true> : DiffuseJointWide<false, false>))
                         : (first->kind == 3 ? (odd ? DiffuseJoint<true, true> : DiffuseJoint<true, false>)
                                             : (odd ? DiffuseJoint<false, true> : DiffuseJoint<false, false>));
    const unsigned any = run(first->classes, line, in, n, from, inputs.get(), &first->shares, planes);
    // This line's errors stay in its shares for the next.
    first->held_n = n;
    first->held_odd = odd;
    for (int c = 0; c < 4; ++c) {
      first->group[c] = h[c];
      if (h[c]) h[c]->held_by = first;
    }
    return static_cast<int>(any);
  }
#endif
  int any = 0;
  for (int c = 0; c < 4; ++c)
    if (h[c] && DT_DitherLine(h[c], line, in + c, n, 4, out[c])) any |= 1 << c;
  return any;
}
