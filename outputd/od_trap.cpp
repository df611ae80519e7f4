// Trapping: the layer's ink grows into the neighbouring pixels that the
// separation marked, by the spread width the request gives towards the
// neighbour that borders them, in a round or square shape and with an
// optional fade of the level towards the outer edge. Works on a sliding
// window of 2 x maxw + 1 expanded rows; each row is read once, the window's
// buffers are recycled, and output rows leave half a window late.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "outputd/od_internal.h"
#include "msgcat/msgcat.h"

namespace {

inline int64_t Mod(int64_t v, int64_t m) {
  const int64_t r = v % m;
  return r < 0 ? r + m : r;
}

// One trapping run: its tables and window.
struct Trap {
  XpfFile* src = nullptr;
  int ntones = 0;
  int maxw = 0;
  int om = 1;
  int width = 0, height = 0;
  size_t len = 0;                 // positions of a window line
  uint32_t mask = 0;              // mask bit of the input class
  int repeat = 0, brick = 0;
  int radius = 0;                 // averaging radius of the fade
  double f = 1;                   // 1 - fade
  std::vector<uint8_t> widths;    // spread width per pixel value
  std::vector<float> dist;        // [column distance][row distance]
  std::vector<int> shape;         // half-width per window row
  std::vector<uint16_t> store;    // 2 x om lines of len + 1 values
  std::vector<uint16_t*> conv;    // window lines, row y - maxw .. y + maxw
  std::vector<uint16_t*> supp;    // their as-read copies
  std::vector<uint16_t> row;      // one source row (repeat reads)

  float Dist(int cd, int rd) const { return dist[static_cast<size_t>(cd) * (maxw + 1) + rd]; }
  bool Open(uint16_t v) const { return v == 0 || v >= ntones; }
};

int LineRead(Trap& t, uint16_t* line, int row) {
  std::fill(line, line + t.len, 0);
  const int om = t.om, w = t.width, h = t.height;
  if (!t.repeat) {
    if (row < 0 || row >= h) return 0;
    return XPFReadLine16(t.src, row, line + om) < 0 ? -1 : 0;
  }
  const int64_t wraps = row < 0 ? (static_cast<int64_t>(-row) + h - 1) / h : row / h;  // repeats away
  const int source = static_cast<int>(Mod(row, h));
  if (XPFReadLine16(t.src, source, t.row.data()) < 0) return -1;
  int64_t shift = 0;
  if (row < 0) shift = wraps * t.brick;
  if (row >= h) shift = -wraps * t.brick;
  const int64_t total = static_cast<int64_t>(w) + 2 * om;
  for (int64_t i = 0; i < total; ++i) line[i] = t.row[static_cast<size_t>(Mod(i - om + shift, w))];
  return 0;
}

// Writes level (with the mask bit) where a spread may: a marker with a spread
// towards it, or an earlier trap of a lower level.
inline void frame_assign(const Trap& t, uint16_t* line, int64_t pos, int level) {
  const uint16_t u = line[pos];
  const uint32_t trapped = t.mask | static_cast<uint32_t>(level);
  if (t.widths[u] != 0 || ((u & t.mask) && u < trapped)) line[pos] = static_cast<uint16_t>(trapped);
}

// The fade at distance x: its integer part plus one with the probability of
// its fractional part.
inline int Fade(const Trap& t, double x, double dt) {
  if (t.radius == 0) return 0;
  const double xd = x * dt;
  const double whole = std::floor(xd);
  return static_cast<int>(whole) + (EFX_random() < (xd - whole) * 2147483647.0 ? 1 : 0);
}

// Level and fade step of the ink at position p of the centre line.
void SetupTone(const Trap& t, int64_t p, uint16_t v, int* level, double* dt) {
  if (t.radius == 0) {
    *level = v;
    *dt = 0;
    return;
  }
  int64_t sum = 0, n = 0;
  for (int r = t.maxw - t.radius; r <= t.maxw + t.radius; ++r) {
    const int rr = std::clamp(r, 0, t.om - 1);
    for (int64_t q = p - t.radius; q <= p + t.radius; ++q) {
      const int64_t qq = std::clamp<int64_t>(q, 0, static_cast<int64_t>(t.len) - 1);
      const uint16_t a = t.supp[static_cast<size_t>(rr)][qq];
      if (a > 0 && a < t.ntones) {
        sum += a;
        ++n;
      }
    }
  }
  int T = t.supp[static_cast<size_t>(t.maxw)][p];
  if (n) {
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    const double whole = std::floor(mean);
    T = static_cast<int>(whole) + (EFX_random() < (mean - whole) * 2147483647.0 ? 1 : 0);
  }
  *level = T;
  *dt = t.maxw ? T * t.f / t.maxw : 0;
}

void SpreadRow(const Trap& t, int64_t p, int dir, int T, double dt) {
  uint16_t* cl = t.conv[static_cast<size_t>(t.maxw)];
  const uint16_t* c0 = t.supp[static_cast<size_t>(t.maxw)];
  for (int k = 0; k <= t.maxw; ++k) {
    const int64_t q = p + dir * k;
    if (q < 0 || q >= static_cast<int64_t>(t.len)) break;
    if (k <= t.widths[c0[q]]) frame_assign(t, cl, q, std::max(T - Fade(t, k, dt), 0));
  }
}

void SpreadColumn(const Trap& t, int64_t p, int dir, int T, double dt) {
  for (int k = 1; k <= t.maxw; ++k) {
    const size_t r = static_cast<size_t>(t.maxw + dir * k);
    if (k <= t.widths[t.supp[r][p]]) frame_assign(t, t.conv[r], p, std::max(T - Fade(t, k - 1, dt), 0));
  }
}

// A quadrant: upper (rows 0 .. maxw) or lower (maxw .. om - 1), left or right.
void SpreadQuadrant(const Trap& t, int64_t p, bool upper, bool left, int T, double dt) {
  const int r0 = upper ? 0 : t.maxw, r1 = upper ? t.maxw : t.om - 1;
  const int64_t last = static_cast<int64_t>(t.len) - 1;
  for (int r = r0; r <= r1; ++r) {
    const int rd = upper ? t.maxw - r : r - t.maxw;
    const int s = t.shape[static_cast<size_t>(r)];
    const int64_t q0 = left ? std::max<int64_t>(p - s, 0) : p;
    const int64_t q1 = left ? p : std::min<int64_t>(p + s, last);
    uint16_t* line = t.conv[static_cast<size_t>(r)];
    const uint16_t* read = t.supp[static_cast<size_t>(r)];
    for (int64_t q = q0; q <= q1; ++q) {
      const int cd = static_cast<int>(q > p ? q - p : p - q);
      if (cd > t.maxw) continue;
      const float d = t.Dist(cd, rd);
      if (d <= t.widths[read[q]]) frame_assign(t, line, q, std::max(T - Fade(t, d, dt), 0));
    }
  }
}

void rientro(const Trap& t) {
  const uint16_t* cl = t.conv[static_cast<size_t>(t.maxw)];
  const uint16_t* upl = t.conv[static_cast<size_t>(t.maxw - 1)];
  const uint16_t* dnl = t.conv[static_cast<size_t>(t.maxw + 1)];
  const int64_t end = static_cast<int64_t>(t.maxw) + t.om + t.width;
  for (int64_t p = t.maxw; p < end; ++p) {
    const uint16_t v = cl[p];
    if (v == 0 || v >= t.ntones) continue;
    const bool left = t.Open(cl[p - 1]), right = t.Open(cl[p + 1]);
    const bool up = t.Open(upl[p]), down = t.Open(dnl[p]);
    if (!left && !right && !up && !down) continue;
    int T = v;
    double dt = 0;
    SetupTone(t, p, v, &T, &dt);
    if (left) {
      SpreadRow(t, p, -1, T, dt);
      if (up) SpreadQuadrant(t, p, true, true, T, dt);
      if (down) SpreadQuadrant(t, p, false, true, T, dt);
      if (right) {
        SpreadRow(t, p, 1, T, dt);
        if (up) SpreadQuadrant(t, p, true, false, T, dt);
        if (down) SpreadQuadrant(t, p, false, false, T, dt);
      }
    } else if (right) {
      SpreadRow(t, p, 1, T, dt);
      if (up) SpreadQuadrant(t, p, true, false, T, dt);
      if (down) SpreadQuadrant(t, p, false, false, T, dt);
    } else {
      if (up) SpreadColumn(t, p, -1, T, dt);
      if (down) SpreadColumn(t, p, 1, T, dt);
    }
  }
}

}  // namespace

void def_round_shape(int maxw, int* shape) {
  struct Narrow {
    int maxw;
    int k[6];
  };
  // Discs that are one narrower at these row distances.
  static constexpr Narrow kNarrow[] = {{25, {5, 11, 17, 19, 23, 25}}, {34, {10, 17, 30, 33, 0, 0}},
                                       {36, {6, 36, 0, 0, 0, 0}},      {37, {26, 27, 0, 0, 0, 0}},
                                       {38, {16, 35, 0, 0, 0, 0}}};
  for (int r = 0; r <= 2 * maxw; ++r) {
    const int k = maxw - r;
    int s;
    if (maxw < 2) {
      s = 1;
    } else if (maxw <= 38) {
      s = static_cast<int>(std::sqrt((maxw + 0.5) * (maxw + 0.5) - static_cast<double>(k) * k));
      for (const Narrow& n : kNarrow)
        if (n.maxw == maxw)
          for (int a : n.k)
            if (a && a == std::abs(k)) --s;
    } else {
      s = static_cast<int>(std::min<double>(maxw, std::sqrt(static_cast<double>(maxw) * maxw - static_cast<double>(k) * k) + 0.5));
      if (r == 0 || r == 2 * maxw) ++s;
    }
    shape[r] = s;
  }
}

int frame_file() {
  ZefFile* dest = nullptr;
  XpfFile* src = nullptr;
  if (OD_OpenOperation(&dest, &src) != 0) return -1;
  if (In.rle == 32) return OD_EndOperation(dest, src, ZEF_ERR_USAGE);  // separations are run-coded
  std::vector<uint8_t> colors;
  int err = OD_ReadColors(src, colors);
  if (err) return OD_EndOperation(dest, src, err);
  Trap t;
  t.src = src;
  t.ntones = std::clamp(NTONI_LUCIDO, 2, std::max(In.colors, 2));
  uint8_t tone[256 + OUTPUT_LAYERS] = {};
  for (int k = 0; k < t.ntones && k < In.colors && k < 256; ++k)
    tone[k] = static_cast<uint8_t>(255 - colors[static_cast<size_t>(k) * 4 + 1]);
  setup_4_output(std::min(t.ntones, 256), tone, dest);
  dest->info->engraving = mst_engraving;
  dest->info->advance = mst_advance;
  if (ZEF_WriteInfo(dest) != 0) return OD_EndOperation(dest, src, errno ? errno : ZEF_ERR_CODEC);

  // Spread table: the markers' widths, bounded by the window's capacity.
  const OutputLayerEntry& e = OD_Rq.layer[q_curr];
  t.widths.assign(65536, 0);
  for (int j = 0; j < In.colors - t.ntones && j < OUTPUT_LAYERS; ++j) {
    const int w = std::min<int>(e.spread[j], OD_MAX_SPREAD);
    t.widths[static_cast<size_t>(t.ntones + j)] = static_cast<uint8_t>(w);
    t.maxw = std::max(t.maxw, w);
  }
  t.om = 2 * t.maxw + 1;
  t.width = In.width;
  t.height = In.height;
  t.mask = In.mask_bit;
  t.repeat = In.repeat > 0;
  t.brick = In.brick_shift;
  const bool round = OD_Rq.trap_shape == 1;
  t.dist.resize(static_cast<size_t>(t.maxw + 1) * (t.maxw + 1));
  for (int i = 0; i <= t.maxw; ++i)
    for (int j = 0; j <= t.maxw; ++j)
      t.dist[static_cast<size_t>(i) * (t.maxw + 1) + j] =
          round ? static_cast<float>(std::floor(std::sqrt(static_cast<double>(i * i + j * j)) + 0.5))
                : static_cast<float>(std::max(i, j) + 0.5);
  t.shape.assign(static_cast<size_t>(t.om), t.maxw);
  if (round) def_round_shape(t.maxw, t.shape.data());
  t.f = 1.0 - OD_Rq.fade / 100.0;
  if (t.ntones > 2 && OD_Rq.fade < 100) t.radius = t.maxw < 2 ? 1 : (t.maxw <= 7 ? t.maxw / 2 : 3);
  // The same request always gives the same files.
  EFX_srandom(1);

  t.len = static_cast<size_t>(t.width) + 4 * static_cast<size_t>(t.om);
  const size_t stride = t.len + 2;  // one guard value before and after each line
  t.store.assign(stride * 2 * static_cast<size_t>(t.om), 0);
  t.conv.resize(static_cast<size_t>(t.om));
  t.supp.resize(static_cast<size_t>(t.om));
  for (int i = 0; i < t.om; ++i) {
    t.conv[static_cast<size_t>(i)] = t.store.data() + stride * static_cast<size_t>(i) + 1;
    t.supp[static_cast<size_t>(i)] = t.store.data() + stride * static_cast<size_t>(t.om + i) + 1;
  }
  t.row.resize(static_cast<size_t>(t.width));
  for (int i = -t.maxw; i <= t.maxw && err == 0; ++i) {
    uint16_t* line = t.conv[static_cast<size_t>(t.maxw + i)];
    if (LineRead(t, line, i) != 0) err = errno ? errno : ZEF_ERR_DAMAGED;
    std::memcpy(t.supp[static_cast<size_t>(t.maxw + i)], line, t.len * 2);
  }
  std::vector<uint16_t> out(static_cast<size_t>(t.width));
  for (int y = 0; err == 0 && y < t.height + t.maxw; ++y) {
    if (t.maxw > 0) rientro(t);
    const uint16_t* oldest = t.conv[0] + t.om;
    if (y >= t.maxw) {
      for (int x = 0; x < t.width; ++x) {
        const uint16_t v = static_cast<uint16_t>(oldest[x] & In.index_mask);
        out[static_cast<size_t>(x)] = v >= t.ntones ? 0 : v;
      }
      if (ZEF_WriteIndexLine(dest, out.data()) != 0) {
        err = errno ? errno : ZEF_ERR_CODEC;
        break;
      }
    }
    std::rotate(t.conv.begin(), t.conv.begin() + 1, t.conv.end());
    std::rotate(t.supp.begin(), t.supp.begin() + 1, t.supp.end());
    uint16_t* newest = t.conv.back();
    if (LineRead(t, newest, y + 1 + t.maxw) != 0) {
      err = errno ? errno : ZEF_ERR_DAMAGED;
      break;
    }
    std::memcpy(t.supp.back(), newest, t.len * 2);
    if (OD_SetProgress(MSX[200], y, t.height) == 1) break;
  }
  return OD_EndOperation(dest, src, err);
}
