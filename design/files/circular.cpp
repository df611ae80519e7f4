// Circular distortion: the image bent into a ring, its rows concentric arcs
// and its columns along the circle, once over a sector or repeated round a
// quarter, half or full circle; the pixels outside the ring are masked.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/files/geomdialogs.h"
#include "design/shell/shell.h"
#include "numeric/numeric.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"

int CDradius = 0;
int CDnum = 1;
double CDangle = 90.0;
int (*Circular_Dialog)(int* radius, int* number, double* angle) = nullptr;

namespace {

geom::SpanRows cd_rows;
int cd_w = 0, cd_h = 0;

// The ring is written row by row. Along an output row each side of the
// centre meets every source row in one stretch, its columns moving one way,
// and the next output row meets it again a little further on. So each
// source row keeps one read position per side: the sub-line it is in and,
// for run-length sub-lines whose runs cover the width exactly, the run under
// it, moved forward or back a few runs at a time. Raw sub-lines are read in
// place; any other sub-line (damaged runs, a record being converted) goes
// through RLE_GetPixel, so every value is the one the pixel reader gives.
enum class ReadKind : uint8_t { kRuns, kRaw32, kRaw24, kRaw16, kPixel };

struct ReadPos {
  const uint8_t* words = nullptr;
  int32_t key = -1;  // row * sublines + sub-line, -1 when none is open
  uint32_t value = 0;
  int16_t k = 0;     // the word under the position
  int16_t start = 0, end = 0;
  uint8_t bits = 0;  // the sub-line's run-length class
  ReadKind kind = ReadKind::kPixel;
};
static_assert(sizeof(ReadPos) <= 24);

std::vector<ReadPos> cd_pos;        // two per source row: left and right of the centre
std::vector<uint8_t> cd_sound;      // per sub-line: 0 not looked at, 1 runs cover the width, 2 not
const RleSizeClass* cd_class = nullptr;  // the record's class, null: every read by pixel

void ReadOpen() {
  cd_class = ImageHasRows(&Image) ? RLE_row(Image.rle_bits, Image.mask_mode != 0) : nullptr;
  cd_pos.assign(2 * static_cast<size_t>(cd_h), ReadPos{});
  cd_sound.assign(static_cast<size_t>(cd_h) * Image.sublines, 0);
}

void ReadClose() {
  cd_class = nullptr;
  std::vector<ReadPos>().swap(cd_pos);
  std::vector<uint8_t>().swap(cd_sound);
}

__attribute__((noinline)) void PosOpen(ReadPos& p, int row, int s, int o) {
  p.key = row * Image.sublines + s;
  p.kind = ReadKind::kPixel;
  if (!cd_class) return;
  const size_t i = imagestore::SubIndex(&Image, row, s);
  // The sub-line's own class where the record keeps one per sub-line.
  const RleSizeClass* cls = cd_class;
  if (Image.format_diffs) {
    const uint8_t f = SubFormat(&Image, i);
    if (const RleSizeClass* own = RLE_row(RLE_FORMAT_CLASS(f), RLE_FORMAT_VARIANT(f))) cls = own;
  }
  const uint8_t* d = SubData(&Image, i);
  const int length = imagestore::SubLength(&Image, i), w = imagestore::SubWidth(&Image, s);
  if (!d || o >= w) return;
  p.words = d;
  // By length first, as the pixel reader tells the forms apart.
  if (length == 4 * w) {
    p.kind = ReadKind::kRaw32;
    return;
  }
  if (length == 3 * w) {
    p.kind = ReadKind::kRaw24;
    return;
  }
  if (length == 2 * w) {
    p.kind = ReadKind::kRaw16;
    return;
  }
  if (cls->bits < 1 || cls->bits > 15) return;
  p.bits = static_cast<uint8_t>(cls->bits);
  uint8_t& sound = cd_sound[static_cast<size_t>(p.key)];
  if (sound == 0) sound = length >= 2 && ZEF_RunPixels(d, length / 2, p.bits) == w ? 1 : 2;
  if (sound != 1) return;
  p.kind = ReadKind::kRuns;
  const uint32_t vmask = (1u << p.bits) - 1;
  // Start from the nearer end.
  if (o < w / 2) {
    p.k = 0;
    const uint32_t word = ZEF_Load16(d);
    p.start = 0;
    p.end = static_cast<int16_t>((word >> p.bits) + 1);
    p.value = word & vmask;
  } else {
    p.k = static_cast<int16_t>(length / 2 - 1);
    const uint32_t word = ZEF_Load16(d + 2 * p.k);
    p.end = static_cast<int16_t>(w);
    p.start = static_cast<int16_t>(w - static_cast<int>(word >> p.bits) - 1);
    p.value = word & vmask;
  }
}

// The value RLE_GetPixel gives for (row, col), both inside the image; side
// picks the read position, sublines is Image.sublines.
__attribute__((always_inline)) inline uint32_t ReadAt(int row, int col, int side, int sublines) {
  ReadPos& p = cd_pos[2 * static_cast<size_t>(row) + side];
  const int s = col >> ZEF_SUBLINE_SHIFT, o = col & (ZEF_SUBLINE_WIDTH - 1);
  if (p.key != row * sublines + s) PosOpen(p, row, s, o);
  switch (p.kind) {
    case ReadKind::kRuns: {
      if (o < p.end && o >= p.start) return p.value;
      // The walk keeps the position in registers (the run words are bytes,
      // which could otherwise stand for any of it) and stores it once.
      const uint8_t* words = p.words;
      const unsigned bits = p.bits;
      const uint32_t vmask = (1u << bits) - 1;
      int k = p.k, start = p.start, end = p.end;
      uint32_t value = p.value;
      while (o >= end) {
        const uint32_t word = ZEF_Load16(words + 2 * ++k);
        start = end;
        end = static_cast<int16_t>(end + (word >> bits) + 1);
        value = word & vmask;
      }
      while (o < start) {
        const uint32_t word = ZEF_Load16(words + 2 * --k);
        end = start;
        start = static_cast<int16_t>(start - (word >> bits) - 1);
        value = word & vmask;
      }
      p.k = static_cast<int16_t>(k);
      p.start = static_cast<int16_t>(start);
      p.end = static_cast<int16_t>(end);
      p.value = value;
      return value;
    }
    case ReadKind::kRaw32: {
      uint32_t v;
      std::memcpy(&v, p.words + 4 * o, sizeof v);
      return v;
    }
    case ReadKind::kRaw24:
      return imagestore::load24(p.words + 3 * o);
    case ReadKind::kRaw16:
      return imagestore::load16(p.words + 2 * o);
    case ReadKind::kPixel:
      break;
  }
  return RLE_GetPixel(&Image, row, col);
}

// Distance to the centre as the numeric library's ddist rounds it. For
// every distance of an image side (below 2^21, the square below 2^43) it is
// the whole square root of dx * dx + dy * dy: with n that root, n * n + 0.5
// <= s + 0.5 <= (n + 1)^2 - 0.5, whose correctly rounded root stays within
// [n, n + 1), the gap to n + 1 (about 0.25 / (n + 1)) being far wider than
// the rounding. The column kernels work it out that way.
inline int RingDistance(int64_t dx, int64_t dy) {
  return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy) + 0.5));
}

// The columns (dx) of row dy lying inside the outer circle of radius R, a
// pixel wider each side than needed: every pixel outside has a distance
// past R as RingDistance gives it. Empty (first > last) when none.
struct DiskSpan {
  int first, last;
};

inline DiskSpan DiskRow(int R, int dy) {
  const int64_t lim = (static_cast<int64_t>(R) + 1) * (R + 1) - 1 - static_cast<int64_t>(dy) * dy;
  if (lim < 0) return {1, 0};
  int64_t m = static_cast<int64_t>(std::sqrt(static_cast<double>(lim)));
  while (m * m > lim) --m;
  while ((m + 1) * (m + 1) <= lim) ++m;
  const int e = static_cast<int>(std::min<int64_t>(m + 1, INT32_MAX / 2));
  return {-e, e};
}

// atan2(dy, dx) to within 5e-11: an odd polynomial on the octant, folded out.
// Used only where the column it gives lies well clear of a column's edge;
// near an edge the column is computed with the library's atan2.
inline double QuickAngle(double dy, double dx) {
  const double ax = std::fabs(dx), ay = std::fabs(dy);
  const bool steep = ay > ax;
  const double z = steep ? ax / ay : ay / ax;
  // Estrin's scheme: the pairs and powers are independent of each other,
  // so the polynomial costs a few multiplications of latency, not twelve.
  const double q = z * z, q2 = q * q, q4 = q2 * q2, q8 = q4 * q4;
  const double p01 = 0.9999999999380367 - 0.33333331518469994 * q;
  const double p23 = 0.1999990996610624 - 0.14283948554606068 * q;
  const double p45 = 0.11092985838928843 - 0.08979055992399906 * q;
  const double p67 = 0.07242298801294778 - 0.054215589402156414 * q;
  const double p89 = 0.034133770240955305 - 0.016055427645937728 * q;
  const double pab = 0.004827343904072767 - 0.0006805190914104436 * q;
  const double p = (p01 + p23 * q2) + (p45 + p67 * q2) * q4 + (p89 + pab * q2) * q8;
  double a = p * z;
  if (steep) a = M_PI / 2 - a;
  if (dx < 0) a = M_PI - a;
  return dy < 0 ? -a : a;
}

// Angles closer than this to a column's edge are computed exactly.
constexpr double kAngleMargin = 1e-8;

// The angle's scales of one distortion, worked out once.
struct ColumnScale {
  double A = 1, inv_a = 1, scale = 1;  // copy angle, 1 / A, (W - 1) / A
  double margin_q = 0, margin_u = 0;   // kAngleMargin in copies and in columns
  int W = 1;
};
ColumnScale cd_scale;

void ScaleOpen(int W, double A) {
  cd_scale.A = A;
  cd_scale.inv_a = 1 / A;
  cd_scale.scale = (W - 1) / A;
  cd_scale.margin_q = kAngleMargin / A;
  cd_scale.margin_u = kAngleMargin * (W - 1) / A;
  cd_scale.W = W;
}

// True when u lies within margin of a whole number (either sign).
inline bool NearWhole(double u, double margin) {
  const double f = std::fabs(u - static_cast<double>(static_cast<int64_t>(u)));
  return f < margin || f > 1 - margin;
}

// Column of a ring pixel repeated round the circle in copies.
inline int RepeatColumn(int dx, int dy) {
  const ColumnScale& k = cd_scale;
  if (dx != 0 || dy != 0) {
    const double phi = QuickAngle(dy, dx) + M_PI;
    const double q = phi * k.inv_a;
    if (!NearWhole(q, k.margin_q)) {
      const double u = (phi - static_cast<int>(q) * k.A) * k.scale;
      if (!NearWhole(u, k.margin_u)) return static_cast<int>(u);
    }
  }
  const double t = std::fmod(std::atan2(dy, dx) + M_PI, k.A);
  return static_cast<int>(std::trunc(t * (k.W - 1) / k.A));
}

// Column of a ring pixel of the single ring.
inline int SingleColumn(int dx, int dy) {
  const ColumnScale& k = cd_scale;
  if (dx != 0 || dy != 0) {
    const double u = (QuickAngle(dy, dx) + M_PI / 2) * k.scale;
    if (std::fabs(u) < 2e9 && !NearWhole(u, k.margin_u)) return static_cast<int>(u);
  }
  return static_cast<int>(std::trunc((std::atan2(dy, dx) + M_PI / 2) * (k.W - 1) / k.A));
}

// The distance and column of n ring pixels of one row (dy), from dx0 on:
// dist[i] as RingDistance gives it, col[i] as RepeatColumn gives it, or -1
// where the column lies near an edge (or at the centre) and is to be worked
// out exactly. Four pixels at a time where the processor has AVX2 and FMA.
void RowColumnsPlain(int dx0, int dy, int n, int32_t* dist, int32_t* col) {
  const ColumnScale& k = cd_scale;
  for (int i = 0; i < n; ++i) {
    const int dx = dx0 + i;
    dist[i] = RingDistance(dx, dy);
    col[i] = -1;
    if (dx == 0 && dy == 0) continue;
    const double phi = QuickAngle(dy, dx) + M_PI;
    const double q = phi * k.inv_a;
    if (NearWhole(q, k.margin_q)) continue;
    const double u = (phi - static_cast<int>(q) * k.A) * k.scale;
    if (!NearWhole(u, k.margin_u)) col[i] = static_cast<int>(u);
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void RowColumnsAvx2(int dx0, int dy, int n, int32_t* dist, int32_t* col) {
  const ColumnScale& k = cd_scale;
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m256d sign = _mm256_set1_pd(-0.0), pi = _mm256_set1_pd(M_PI), half_pi = _mm256_set1_pd(M_PI / 2);
  const __m256d inv_a = _mm256_set1_pd(k.inv_a), A = _mm256_set1_pd(k.A), scale = _mm256_set1_pd(k.scale);
  const __m256d mq = _mm256_set1_pd(k.margin_q), mu = _mm256_set1_pd(k.margin_u);
  const __m256d mq1 = _mm256_set1_pd(1 - k.margin_q), mu1 = _mm256_set1_pd(1 - k.margin_u);
  const __m256d vdy = _mm256_set1_pd(dy), dy2 = _mm256_set1_pd(static_cast<double>(dy) * dy);
  const __m256d ay = _mm256_andnot_pd(sign, vdy);
  const bool dy_negative = dy < 0;
  const __m128i none = _mm_set1_epi32(-1);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const double b = dx0 + i;
    const __m256d dx = _mm256_set_pd(b + 3, b + 2, b + 1, b);
    // dx * dx + dy * dy is a whole number below 2^53: exact. Its whole square
    // root is the distance RingDistance gives (see RingDistance), found from
    // the single-precision root, off by at most one, and set right exactly.
    const __m256d d2 = _mm256_fmadd_pd(dx, dx, dy2);
    __m256d d = _mm256_cvtps_pd(_mm_round_ps(_mm_sqrt_ps(_mm256_cvtpd_ps(d2)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    const __m256d up = _mm256_add_pd(d, one);
    d = _mm256_blendv_pd(d, up, _mm256_cmp_pd(_mm256_mul_pd(up, up), d2, _CMP_LE_OQ));
    d = _mm256_blendv_pd(d, _mm256_sub_pd(d, one), _mm256_cmp_pd(_mm256_mul_pd(d, d), d2, _CMP_GT_OQ));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dist + i), _mm256_cvttpd_epi32(d));
    const __m256d ax = _mm256_andnot_pd(sign, dx);
    const __m256d hi = _mm256_max_pd(ax, ay), lo = _mm256_min_pd(ax, ay);
    const __m256d z = _mm256_div_pd(lo, hi);
    const __m256d q = _mm256_mul_pd(z, z), q2 = _mm256_mul_pd(q, q), q4 = _mm256_mul_pd(q2, q2),
                  q8 = _mm256_mul_pd(q4, q4);
    const __m256d p01 = _mm256_fmadd_pd(_mm256_set1_pd(-0.33333331518469994), q, _mm256_set1_pd(0.9999999999380367));
    const __m256d p23 = _mm256_fmadd_pd(_mm256_set1_pd(-0.14283948554606068), q, _mm256_set1_pd(0.1999990996610624));
    const __m256d p45 = _mm256_fmadd_pd(_mm256_set1_pd(-0.08979055992399906), q, _mm256_set1_pd(0.11092985838928843));
    const __m256d p67 = _mm256_fmadd_pd(_mm256_set1_pd(-0.054215589402156414), q, _mm256_set1_pd(0.07242298801294778));
    const __m256d p89 = _mm256_fmadd_pd(_mm256_set1_pd(-0.016055427645937728), q, _mm256_set1_pd(0.034133770240955305));
    const __m256d pab = _mm256_fmadd_pd(_mm256_set1_pd(-0.0006805190914104436), q, _mm256_set1_pd(0.004827343904072767));
    const __m256d p = _mm256_fmadd_pd(_mm256_fmadd_pd(pab, q2, p89), q8,
                                      _mm256_fmadd_pd(_mm256_fmadd_pd(p67, q2, p45), q4, _mm256_fmadd_pd(p23, q2, p01)));
    __m256d a = _mm256_mul_pd(p, z);
    a = _mm256_blendv_pd(a, _mm256_sub_pd(half_pi, a), _mm256_cmp_pd(ay, ax, _CMP_GT_OQ));
    a = _mm256_blendv_pd(a, _mm256_sub_pd(pi, a), _mm256_cmp_pd(dx, zero, _CMP_LT_OQ));
    if (dy_negative) a = _mm256_xor_pd(a, sign);
    const __m256d phi = _mm256_add_pd(a, pi);
    const __m256d qq = _mm256_mul_pd(phi, inv_a);
    const __m256d c = _mm256_round_pd(qq, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d fq = _mm256_sub_pd(qq, c);
    const __m256d u = _mm256_mul_pd(_mm256_fnmadd_pd(c, A, phi), scale);
    const __m256d cu = _mm256_round_pd(u, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d fu = _mm256_sub_pd(u, cu);
    // Clear of both edges, and not the centre (where 0 / 0 fails every test).
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(fq, mq, _CMP_GE_OQ), _mm256_cmp_pd(fq, mq1, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(fu, mu, _CMP_GE_OQ), _mm256_cmp_pd(fu, mu1, _CMP_LE_OQ)));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(hi, zero, _CMP_GT_OQ));
    const __m128i okw = _mm256_cvtpd_epi32(_mm256_and_pd(ok, one));  // 1 where clear
    const __m128i cols = _mm256_cvttpd_epi32(cu);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(col + i),
                     _mm_blendv_epi8(none, cols, _mm_cmpeq_epi32(okw, _mm_set1_epi32(1))));
  }
  if (i < n) RowColumnsPlain(dx0 + i, dy, n - i, dist + i, col + i);
}

// GCC 12's AVX-512 intrinsics start their results from an undefined value
// that it then takes for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The same eight pixels at a time, each lane worked out with the same
// operations in the same order as above, so every distance and column is
// the same.
__attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"))) void RowColumnsAvx512(int dx0, int dy, int n,
                                                                                   int32_t* dist, int32_t* col) {
  const ColumnScale& k = cd_scale;
  const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
  const __m512d sign = _mm512_set1_pd(-0.0), pi = _mm512_set1_pd(M_PI), half_pi = _mm512_set1_pd(M_PI / 2);
  const __m512d inv_a = _mm512_set1_pd(k.inv_a), A = _mm512_set1_pd(k.A), scale = _mm512_set1_pd(k.scale);
  const __m512d mq = _mm512_set1_pd(k.margin_q), mu = _mm512_set1_pd(k.margin_u);
  const __m512d mq1 = _mm512_set1_pd(1 - k.margin_q), mu1 = _mm512_set1_pd(1 - k.margin_u);
  const __m512d vdy = _mm512_set1_pd(dy), dy2 = _mm512_set1_pd(static_cast<double>(dy) * dy);
  const __m512d ay = _mm512_andnot_pd(sign, vdy);
  const bool dy_negative = dy < 0;
  const __m256i none = _mm256_set1_epi32(-1);
  const __m512d lanes = _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0);
  constexpr int kTrunc = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512d dx = _mm512_add_pd(_mm512_set1_pd(dx0 + i), lanes);
    const __m512d d2 = _mm512_fmadd_pd(dx, dx, dy2);
    __m512d d = _mm512_cvtps_pd(_mm256_round_ps(_mm256_sqrt_ps(_mm512_cvtpd_ps(d2)), kTrunc));
    const __m512d up = _mm512_add_pd(d, one);
    d = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(_mm512_mul_pd(up, up), d2, _CMP_LE_OQ), d, up);
    d = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(_mm512_mul_pd(d, d), d2, _CMP_GT_OQ), d, _mm512_sub_pd(d, one));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dist + i), _mm512_cvttpd_epi32(d));
    const __m512d ax = _mm512_andnot_pd(sign, dx);
    const __m512d hi = _mm512_max_pd(ax, ay), lo = _mm512_min_pd(ax, ay);
    const __m512d z = _mm512_div_pd(lo, hi);
    const __m512d q = _mm512_mul_pd(z, z), q2 = _mm512_mul_pd(q, q), q4 = _mm512_mul_pd(q2, q2),
                  q8 = _mm512_mul_pd(q4, q4);
    const __m512d p01 = _mm512_fmadd_pd(_mm512_set1_pd(-0.33333331518469994), q, _mm512_set1_pd(0.9999999999380367));
    const __m512d p23 = _mm512_fmadd_pd(_mm512_set1_pd(-0.14283948554606068), q, _mm512_set1_pd(0.1999990996610624));
    const __m512d p45 = _mm512_fmadd_pd(_mm512_set1_pd(-0.08979055992399906), q, _mm512_set1_pd(0.11092985838928843));
    const __m512d p67 = _mm512_fmadd_pd(_mm512_set1_pd(-0.054215589402156414), q, _mm512_set1_pd(0.07242298801294778));
    const __m512d p89 = _mm512_fmadd_pd(_mm512_set1_pd(-0.016055427645937728), q, _mm512_set1_pd(0.034133770240955305));
    const __m512d pab = _mm512_fmadd_pd(_mm512_set1_pd(-0.0006805190914104436), q, _mm512_set1_pd(0.004827343904072767));
    const __m512d p = _mm512_fmadd_pd(_mm512_fmadd_pd(pab, q2, p89), q8,
                                      _mm512_fmadd_pd(_mm512_fmadd_pd(p67, q2, p45), q4, _mm512_fmadd_pd(p23, q2, p01)));
    __m512d a = _mm512_mul_pd(p, z);
    a = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(ay, ax, _CMP_GT_OQ), a, _mm512_sub_pd(half_pi, a));
    a = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(dx, zero, _CMP_LT_OQ), a, _mm512_sub_pd(pi, a));
    if (dy_negative) a = _mm512_xor_pd(a, sign);
    const __m512d phi = _mm512_add_pd(a, pi);
    const __m512d qq = _mm512_mul_pd(phi, inv_a);
    const __m512d c = _mm512_roundscale_pd(qq, kTrunc);
    const __m512d fq = _mm512_sub_pd(qq, c);
    const __m512d u = _mm512_mul_pd(_mm512_fnmadd_pd(c, A, phi), scale);
    const __m512d cu = _mm512_roundscale_pd(u, kTrunc);
    const __m512d fu = _mm512_sub_pd(u, cu);
    // Clear of both edges, and not the centre (where 0 / 0 fails every test).
    const __mmask8 ok = _mm512_cmp_pd_mask(fq, mq, _CMP_GE_OQ) & _mm512_cmp_pd_mask(fq, mq1, _CMP_LE_OQ) &
                        _mm512_cmp_pd_mask(fu, mu, _CMP_GE_OQ) & _mm512_cmp_pd_mask(fu, mu1, _CMP_LE_OQ) &
                        _mm512_cmp_pd_mask(hi, zero, _CMP_GT_OQ);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + i),
                        _mm256_mask_blend_epi32(ok, none, _mm512_cvttpd_epi32(cu)));
  }
  if (i < n) RowColumnsAvx2(dx0 + i, dy, n - i, dist + i, col + i);
}
#pragma GCC diagnostic pop
#endif

void RowColumns(int dx0, int dy, int n, int32_t* dist, int32_t* col) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                             __builtin_cpu_supports("avx512vl");
  if (avx512) {
    RowColumnsAvx512(dx0, dy, n, dist, col);
    return;
  }
  if (avx2) {
    RowColumnsAvx2(dx0, dy, n, dist, col);
    return;
  }
#endif
  RowColumnsPlain(dx0, dy, n, dist, col);
}

}  // namespace

void _CDPolygonLine(int row, int x0, int x1) {
  geom::SpanRows& s = cd_rows;
  if (row == 0x7fffffff || row < 0 || row >= s.height || s.failed) return;
  geom::SpanRowsMove(&s, row);
  const int dy = row - CDradius;
  for (int x = std::max(x0, 0); x <= std::min(x1, s.width - 1); ++x) {
    const int r = CDradius - RingDistance(x, dy);
    uint32_t v = 0;
    if (r >= 0 && r < cd_h) {
      const int col = SingleColumn(x, dy);
      if (col >= 0 && col < cd_w) v = ReadAt(r, col, 1, Image.sublines);
    }
    s.values[static_cast<size_t>(x)] = v;
  }
}

int CircularDistort(int radius, int number, double angle) {
  const int W = Image.width, H = Image.height, R = radius;
  if (!CircularOkEnabled(R, number, angle) || W < 1 || H < 1) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return -1;
  }
  const bool single = number == 1;
  const double A = single ? angle * (M_PI / 2) / 90 : angle / 57.2957795132 / number;
  CDradius = R;
  CDnum = number;
  CDangle = A;
  cd_w = W;
  cd_h = H;

  // The ring's outline: outer arc out, inner arc back.
  std::vector<VertexRec> outline;
  outline.reserve(514);
  const double cy = static_cast<double>(R) + 2.0 * H;
  for (int i = 0; i <= 256; ++i)
    outline.push_back({static_cast<int32_t>(std::trunc(R * std::sin(i * A / 256))),
                       static_cast<int32_t>(std::trunc(cy - R * std::cos(i * A / 256))), 0, 0});
  for (int i = 256; i >= 0; --i)
    outline.push_back({static_cast<int32_t>(std::trunc((R - H) * std::sin(i * A / 256))),
                       static_cast<int32_t>(std::trunc(cy - (R - H) * std::cos(i * A / 256))), 0, 0});
  int ox, oy, ow, oh;
  PolygonExtents(outline.data(), static_cast<int>(outline.size()), &ox, &oy, &ow, &oh);
  for (VertexRec& v : outline) v.x -= ox, v.y -= oy;

  XpfImageHeader head = geom::Header(&Image);
  int cx = 0;
  if (single) {
    head.width = ow;
    head.height = oh;
  } else if (angle == 90.0) {
    head.width = head.height = R;
  } else if (angle == 180.0) {
    head.width = R;
    head.height = 2 * R;
  } else {
    head.width = head.height = 2 * R;
    cx = R;
  }
  head.pivot_x = head.pivot_y = 0;
  head.brick_shift = head.drop_shift = 0;
  head.mask_mode = 2;
  head.repeat_view = 0;
  if (head.width < 1 || head.height < 1 || head.width > imagestore::kMaxImageSide ||
      head.height > imagestore::kMaxImageSide) {
    errno = ZEF_ERR_LIMIT;
    Error(nullptr);
    return -1;
  }
  const RleSizeClass* masked = RLE_row(Image.rle_bits, 1);
  const uint32_t bg = masked ? masked->mask_bit : 0;
  const std::string name = OS_TempFile("temp");
  EXP_Cache(9);
  XpfFile* file = geom::OpenWork(name.c_str(), head);
  if (!file) {
    Error(nullptr);
    return -1;
  }
  cd_rows = geom::SpanRows{};
  cd_rows.file = file;
  cd_rows.width = head.width;
  cd_rows.height = head.height;
  cd_rows.background = bg;
  if (single) cd_rows.values.assign(static_cast<size_t>(head.width), bg);
  ReadOpen();
  ScaleOpen(W, A);
  if (single) {
    FillPolygon(MSX[632], outline.data(), static_cast<int>(outline.size()), 0, _CDPolygonLine);
    _CDPolygonLine(0x7fffffff, 0, 0);
    geom::SpanRowsFinish(&cd_rows);
  } else {
    Progress(reinterpret_cast<intptr_t>(MSX[632]), -head.height);
    // Bands of rows made in tiles of columns, so that the source runs one
    // row of a tile reads are still in the cache for the next rows.
    constexpr int kBandRows = 128, kTileColumns = 128;
    const size_t width = static_cast<size_t>(head.width);
    std::vector<uint32_t> band(width * kBandRows);
    int32_t dist[kTileColumns], cols[kTileColumns];
    const int sublines = Image.sublines;
    for (int y0 = 0; y0 < head.height && !cd_rows.failed; y0 += kBandRows) {
      const int rows = std::min(kBandRows, head.height - y0);
      for (int x0 = 0; x0 < head.width; x0 += kTileColumns) {
        const int x1 = std::min(head.width, x0 + kTileColumns);
        for (int k = 0; k < rows; ++k) {
          const int dy = y0 + k - R;
          uint32_t* out = band.data() + static_cast<size_t>(k) * width;
          // Only the pixels of the row inside the outer circle are worked
          // out; the rest lie past the ring and stay masked.
          const DiskSpan disk = DiskRow(R, dy);
          const int a = std::max(x0, disk.first + cx), b = std::min(x1, disk.last + 1 + cx);
          if (a >= b) {
            std::fill(out + x0, out + x1, bg);
            continue;
          }
          std::fill(out + x0, out + a, bg);
          std::fill(out + b, out + x1, bg);
          RowColumns(a - cx, dy, b - a, dist, cols);
          for (int x = a; x < b; ++x) {
            const int dx = x - cx;
            const int row = R - dist[x - a];
            uint32_t v = bg;
            if (row >= 0 && row < H) {
              const int c = cols[x - a];
              const int col = c >= 0 ? c : RepeatColumn(dx, dy);
              if (col >= 0 && col < W) v = ReadAt(row, col, dx < 0, sublines);
            }
            out[x] = v;
          }
        }
      }
      // The band's rows go to the work file as they stand.
      for (int k = 0; k < rows; ++k) {
        if (XPFWriteLine(file, band.data() + static_cast<size_t>(k) * width) != 0) {
          cd_rows.failed = true;
          cd_rows.error = errno;
          break;
        }
        Progress(2, y0 + k);
      }
    }
    Progress(0, 0);
  }
  ReadClose();
  const bool failed = cd_rows.failed;
  const int error = cd_rows.error;
  cd_rows = geom::SpanRows{};
  CDangle = angle;
  if (failed) {
    XPFDiscard(file);
    errno = error;
    Error(nullptr);
    return -1;
  }
  if (XPFClose(file) != 0) {
    Error(nullptr);
    return -1;
  }
  ReloadImage(name.c_str(), 1);
  Gl.image_path[0] = 0;
  unlink(name.c_str());
  return 0;
}

void CircularDistorsion() {
  CDradius = Image.height;
  CDnum = 1;
  CDangle = 90.0;
  if (!Circular_Dialog || !Circular_Dialog(&CDradius, &CDnum, &CDangle)) return;
  CircularDistort(CDradius, CDnum, CDangle);
  SetFunction(0, 1);
}
