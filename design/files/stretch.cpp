// The four-corner stretch: a record's pixels resampled through a bilinear map
// onto a quadrilateral, written to the work file with the quadrilateral as
// its outline and transparent pixels outside it.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/files/stretch.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "numeric/numeric.h"

namespace {

// Twice the signed area of the triangle (a, b, c).
int64_t Cross(int ax, int ay, int bx, int by, int cx, int cy) {
  return (static_cast<int64_t>(bx) - ax) * (static_cast<int64_t>(cy) - ay) -
         (static_cast<int64_t>(by) - ay) * (static_cast<int64_t>(cx) - ax);
}

}  // namespace

int StretchCoefficients(const int qx[4], const int qy[4], int ws, int hs, double k[8]) {
  if (ws < 1 || hs < 1) return -1;
  // Three corners on a line (two on one point among them) leave the map
  // without an inverse.
  for (int i = 0; i < 4; ++i) {
    const int a = i, b = (i + 1) % 4, c = (i + 2) % 4;
    if (Cross(qx[a], qy[a], qx[b], qy[b], qx[c], qy[c]) == 0) return -1;
  }
  const int sx[4] = {0, ws - 1, ws - 1, 0}, sy[4] = {0, 0, hs - 1, hs - 1};
  double c[8];
  std::fill(c, c + 8, NAN);
  compute_geom_tranls(sx, sy, qx, qy, c);
  for (double v : c)
    if (!std::isfinite(v)) return -1;
  std::copy(c, c + 8, k);
  return 0;
}

// The solved coefficients carry rounding errors of a few units in the last
// place: a pixel that maps exactly onto a source column or row (the corners
// themselves) must not fall a whole pixel short of it.
constexpr double kMapSlack = 1e-7;

void StretchMapRow(const double k[8], int v, int width, int ws, int hs, int32_t* index) {
  const double ax = k[2] * v + k[0], bx = k[1] * v + k[3] + kMapSlack;
  const double ay = k[6] * v + k[4], by = k[5] * v + k[7] + kMapSlack;
  for (int u = 0; u < width; ++u) {
    const double fx = std::trunc(u * ax + bx), fy = std::trunc(u * ay + by);
    index[u] = fx >= 0 && fx < ws && fy >= 0 && fy < hs ? static_cast<int32_t>(fy) * ws + static_cast<int32_t>(fx) : -1;
  }
}

int StretchImage(ImageRec* rec, const int cx[4], const int cy[4]) {
  const int w = rec->width, h = rec->height;
  const RleSizeClass* out_cls = RLE_row(rec->rle_bits, 1);
  const int minx = *std::min_element(cx, cx + 4), maxx = *std::max_element(cx, cx + 4);
  const int miny = *std::min_element(cy, cy + 4), maxy = *std::max_element(cy, cy + 4);
  const int W = maxx - minx, H = maxy - miny;
  int qx[4], qy[4];
  for (int i = 0; i < 4; ++i) qx[i] = cx[i] - minx, qy[i] = cy[i] - miny;
  double k[8];
  if (!out_cls || w < 1 || h < 1 || W < 1 || H < 1 || StretchCoefficients(qx, qy, w, h, k) != 0) return -2;
  if (W > imagestore::kMaxImageSide || H > imagestore::kMaxImageSide) {
    errno = ZEF_ERR_LIMIT;
    Error(nullptr);
    return 1;
  }
  uint32_t fill = out_cls->mask_bit;
  if (fill > 0xFFFFFF) fill = static_cast<uint32_t>(FindTransparentColor(rec));

  XpfImageHeader head{};
  head.width = W;
  head.height = H;
  head.colors = rec->ncolors;
  head.resolution = rec->resolution;
  head.size_class = static_cast<uint8_t>(rec->rle_bits);
  head.mask_mode = 2;
  head.image_type = static_cast<uint8_t>(rec->image_type);

  Progress(reinterpret_cast<intptr_t>(MSX[238]), H);
  geom::Source src;
  XpfFile* file = nullptr;
  int status = 1;
  std::vector<uint32_t> pixels, row;
  std::vector<int32_t> index;
  file = geom::OpenWork(FT_AREA, head);
  if (!file) goto fail;
  {
    const int32_t pts[10] = {qx[0], qy[0], qx[1], qy[1], qx[2], qy[2], qx[3], qy[3], qx[0], qy[0]};
    if (XPFSetField(file, XPF_FIELD_OUTLINE, pts, 5) != 0) goto fail;
  }
  if (geom::Open(rec, &src) != 0) goto fail;
  try {
    // The source is read at scattered rows: it is expanded once, the
    // destination written row by row.
    pixels.resize(static_cast<size_t>(w) * h);
    row.resize(static_cast<size_t>(W));
    index.resize(static_cast<size_t>(W));
  } catch (...) {
    errno = 12;
    goto fail;
  }
  for (int y = 0; y < h; ++y) {
    uint32_t* p = pixels.data() + static_cast<size_t>(y) * w;
    geom::Values(src, y, p);
    for (int x = 0; x < w; ++x) p[x] = ZEF_MoveMask(p[x], src.cls, out_cls);
  }
  for (int v = 0; v < H; ++v) {
    StretchMapRow(k, v, W, w, h, index.data());
    for (int u = 0; u < W; ++u) row[u] = index[u] < 0 ? fill : pixels[static_cast<size_t>(index[u])];
    if (XPFWriteLine(file, row.data()) != 0) goto fail;
    if (geom::Stopped(v)) goto fail;
  }
  if (geom::CloseWork(&file) != 0) goto fail;
  status = 0;
fail:
  if (status != 0) status = geom::AbandonStoppable(file);
  geom::Close(&src);
  Progress(0, 0);
  return status;
}
