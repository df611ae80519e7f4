// Geometry of the drawing tools: regular polygons and ellipse outlines as
// vertex lists, the 15-degree snap and the canvas clip of a segment.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"

VertexRec* ComputeRegPoly(const VertexRec* points, int* count, int n) {
  *count = 0;
  if (!points || n < 1) return nullptr;
  auto* v = static_cast<VertexRec*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(VertexRec)));
  if (!v) return nullptr;
  const double dx = double(points[1].x) - points[0].x, dy = double(points[1].y) - points[0].y;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double a0 = std::atan2(dy, dx);
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + 2 * M_PI * (k % n) / n;
    v[k].x = static_cast<int32_t>(points[0].x + r * std::cos(a) + 0.5);
    v[k].y = static_cast<int32_t>(points[0].y + r * std::sin(a) + 0.5);
  }
  *count = n + 1;
  return v;
}

// The outline of the ellipse inscribed in the box of two corners, as one
// closed walk round it (midpoint ellipse of the quadrant, mirrored); an even
// side gets a middle of two pixels. Null when the box is flat.
VertexRec* ComputeEllipseA(const VertexRec* points, int* count) {
  *count = 0;
  if (!points) return nullptr;
  const int x0 = std::min(points[0].x, points[1].x), x1 = std::max(points[0].x, points[1].x);
  const int y0 = std::min(points[0].y, points[1].y), y1 = std::max(points[0].y, points[1].y);
  const int64_t a = (int64_t{x1} - x0) / 2, b = (int64_t{y1} - y0) / 2;
  if (a < 1 || b < 1 || a > 1000000 || b > 1000000) return nullptr;
  const int ew = (x1 - x0) % 2, eh = (y1 - y0) % 2;
  const int64_t xc = x0 + a, yc = y0 + b;
  // Quadrant from the top (0, b) to the side (a, 0).
  std::vector<std::pair<int64_t, int64_t>> q;
  const double a2 = double(a) * a, b2 = double(b) * b;
  int64_t x = 0, y = b;
  double d1 = b2 - a2 * b + a2 / 4;
  while (b2 * x < a2 * y) {
    q.emplace_back(x, y);
    if (d1 < 0) {
      d1 += b2 * (2 * x + 3);
    } else {
      d1 += b2 * (2 * x + 3) + a2 * (-2 * y + 2);
      --y;
    }
    ++x;
  }
  double d2 = b2 * (x + 0.5) * (x + 0.5) + a2 * double(y - 1) * (y - 1) - a2 * b2;
  while (y >= 0) {
    q.emplace_back(x, y);
    if (d2 > 0) {
      d2 += a2 * (-2 * y + 3);
    } else {
      d2 += b2 * (2 * x + 2) + a2 * (-2 * y + 3);
      ++x;
    }
    --y;
  }
  const size_t m = q.size();
  auto* v = static_cast<VertexRec*>(std::calloc(4 * m, sizeof(VertexRec)));
  if (!v) return nullptr;
  size_t k = 0;
  auto put = [&](int64_t px, int64_t py) { v[k++] = VertexRec{static_cast<int32_t>(px), static_cast<int32_t>(py), 0, 0}; };
  for (size_t i = 0; i < m; ++i) put(xc + ew + q[i].first, yc - q[i].second);           // top right
  for (size_t i = m; i-- > 0;) put(xc + ew + q[i].first, yc + eh + q[i].second);        // bottom right
  for (size_t i = 0; i < m; ++i) put(xc - q[i].first, yc + eh + q[i].second);           // bottom left
  for (size_t i = m; i-- > 0;) put(xc - q[i].first, yc - q[i].second);                  // top left
  *count = static_cast<int>(k);
  return v;
}

void align_on_15deg(int x, int y, int fx, int fy, int* ax, int* ay) {
  const double dx = x - fx, dy = y - fy;
  double theta;
  if (dy == 0) theta = dx < 0 ? M_PI / 2 : -M_PI / 2;
  else theta = std::atan2(-dx, dy);
  const int g = static_cast<int>(180 * theta / M_PI + 360);
  const int m = g % 15;
  const double phi = (m < 8 ? g - m : g + 15 - m) * M_PI / 180;
  const double rho = std::sqrt(dx * dx + dy * dy);
  *ay = static_cast<int>(fy + rho * std::cos(phi) + 0.5);
  *ax = static_cast<int>(fx - rho * std::sin(phi) + 0.5);
}

// Clips to the canvas 0 <= x < SCRX, 0 <= y < SCRY (Liang-Barsky): 0 both
// ends inside, 1 the first end moved, 2 the second, 3 both, -1 nothing shows.
int segment_clip(int x0, int y0, int x1, int y1, int* cx0, int* cy0, int* cx1, int* cy1) {
  *cx0 = x0;
  *cy0 = y0;
  *cx1 = x1;
  *cy1 = y1;
  const double w = SCRX - 1, h = SCRY - 1;
  if (w < 0 || h < 0) return -1;
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - 0.0, w - x0, y0 - 0.0, h - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return -1;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return -1;
  int result = 0;
  if (t0 > 0) {
    *cx0 = static_cast<int>(std::lround(x0 + t0 * dx));
    *cy0 = static_cast<int>(std::lround(y0 + t0 * dy));
    result |= 1;
  }
  if (t1 < 1) {
    *cx1 = static_cast<int>(std::lround(x0 + t1 * dx));
    *cy1 = static_cast<int>(std::lround(y0 + t1 * dy));
    result |= 2;
  }
  return result;
}
