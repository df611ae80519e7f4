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

void PosOpen(ReadPos& p, int row, int s, int o) {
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
// picks the read position.
inline uint32_t ReadAt(int row, int col, int side) {
  ReadPos& p = cd_pos[2 * static_cast<size_t>(row) + side];
  const int s = col >> ZEF_SUBLINE_SHIFT, o = col & (ZEF_SUBLINE_WIDTH - 1);
  if (p.key != row * Image.sublines + s) PosOpen(p, row, s, o);
  switch (p.kind) {
    case ReadKind::kRuns: {
      const uint32_t vmask = (1u << p.bits) - 1;
      while (o >= p.end) {
        const uint32_t word = ZEF_Load16(p.words + 2 * ++p.k);
        p.start = p.end;
        p.end = static_cast<int16_t>(p.end + (word >> p.bits) + 1);
        p.value = word & vmask;
      }
      while (o < p.start) {
        const uint32_t word = ZEF_Load16(p.words + 2 * --p.k);
        p.end = p.start;
        p.start = static_cast<int16_t>(p.start - (word >> p.bits) - 1);
        p.value = word & vmask;
      }
      return p.value;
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

// Distance to the centre as the numeric library's ddist rounds it.
inline int RingDistance(int64_t dx, int64_t dy) {
  return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy) + 0.5));
}

// atan2(dy, dx) to within 5e-11: an odd polynomial on the octant, folded out.
// Used only where the column it gives lies well clear of a column's edge;
// near an edge the column is computed with the library's atan2.
inline double QuickAngle(double dy, double dx) {
  const double ax = std::fabs(dx), ay = std::fabs(dy);
  const bool steep = ay > ax;
  const double z = steep ? ax / ay : ay / ax;
  const double q = z * z;
  double p = -0.0006805190914104436;
  p = p * q + 0.004827343904072767;
  p = p * q - 0.016055427645937728;
  p = p * q + 0.034133770240955305;
  p = p * q - 0.054215589402156414;
  p = p * q + 0.07242298801294778;
  p = p * q - 0.08979055992399906;
  p = p * q + 0.11092985838928843;
  p = p * q - 0.14283948554606068;
  p = p * q + 0.1999990996610624;
  p = p * q - 0.33333331518469994;
  p = p * q + 0.9999999999380367;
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
      if (col >= 0 && col < cd_w) v = ReadAt(r, col, 1);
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
  cd_rows.values.assign(static_cast<size_t>(head.width), bg);
  ReadOpen();
  ScaleOpen(W, A);
  if (single) {
    FillPolygon(MSX[632], outline.data(), static_cast<int>(outline.size()), 0, _CDPolygonLine);
    _CDPolygonLine(0x7fffffff, 0, 0);
    geom::SpanRowsFinish(&cd_rows);
  } else {
    Progress(reinterpret_cast<intptr_t>(MSX[632]), -head.height);
    for (int y = 0; y < head.height && !cd_rows.failed; ++y) {
      geom::SpanRowsMove(&cd_rows, y);
      const int dy = y - R;
      for (int x = 0; x < head.width; ++x) {
        const int dx = x - cx;
        const int row = R - RingDistance(dx, dy);
        uint32_t v = bg;
        if (row >= 0 && row < H) {
          const int col = RepeatColumn(dx, dy);
          if (col >= 0 && col < W) v = ReadAt(row, col, dx < 0);
        }
        cd_rows.values[static_cast<size_t>(x)] = v;
      }
      Progress(2, y);
    }
    geom::SpanRowsFinish(&cd_rows);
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
