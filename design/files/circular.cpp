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

// The source pixel of a ring position, or index 0 outside the image.
uint32_t Source(int row, int col) {
  if (row < 0 || row >= cd_h || col < 0 || col >= cd_w) return 0;
  return RLE_GetPixel(&Image, row, col);
}

}  // namespace

void _CDPolygonLine(int row, int x0, int x1) {
  geom::SpanRows& s = cd_rows;
  if (row == 0x7fffffff || row < 0 || row >= s.height || s.failed) return;
  geom::SpanRowsMove(&s, row);
  const double A = CDangle;
  for (int x = std::max(x0, 0); x <= std::min(x1, s.width - 1); ++x) {
    const int d = ddist(x, row, 0, CDradius);
    const int col = static_cast<int>(std::trunc((std::atan2(row - CDradius, x) + M_PI / 2) * (cd_w - 1) / A));
    s.values[static_cast<size_t>(x)] = Source(CDradius - d, col);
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
  if (single) {
    FillPolygon(MSX[632], outline.data(), static_cast<int>(outline.size()), 0, _CDPolygonLine);
    _CDPolygonLine(0x7fffffff, 0, 0);
    geom::SpanRowsFinish(&cd_rows);
  } else {
    Progress(reinterpret_cast<intptr_t>(MSX[632]), -head.height);
    for (int y = 0; y < head.height && !cd_rows.failed; ++y) {
      geom::SpanRowsMove(&cd_rows, y);
      for (int x = 0; x < head.width; ++x) {
        const int d = ddist(x - cx, y, 0, R);
        const int row = R - d;
        const double t = std::fmod(std::atan2(y - R, x - cx) + M_PI, A);
        const int col = static_cast<int>(std::trunc(t * (W - 1) / A));
        cd_rows.values[static_cast<size_t>(x)] =
            row >= 0 && row < H && col >= 0 && col < W ? RLE_GetPixel(&Image, row, col) : bg;
      }
      Progress(2, y);
    }
    geom::SpanRowsFinish(&cd_rows);
    Progress(0, 0);
  }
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
