// Tracing the outline of a colour region for the contour cut: the region of
// the clicked pixel's value followed along its outer boundary (8-connected),
// the direction chain turned into polygon vertices, and the cut of that
// polygon into the work file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

namespace contour {

int start_x = 0, start_y = 0;
uint32_t elev = 0;
std::vector<int16_t> chain;

namespace {

constexpr int kStep[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int kGrow = 2048;                 // vertex list growth
constexpr int64_t kMaxChain = 1 << 24;      // longest boundary followed
constexpr int kColourDistance = 4000;       // squared RGB distance of "the same colour"

// Squared distance of the colour table's RGB of two values.
int ColourDistance(uint32_t a, uint32_t b) {
  const uint32_t mask = geom::ClassOf(&Image)->index_mask;
  a &= mask;
  b &= mask;
  if (!Image.colors || a >= Image.ncolors || b >= Image.ncolors) return a == b ? 0 : INT32_MAX;
  const ColorEntry& p = Image.colors[a];
  const ColorEntry& q = Image.colors[b];
  const int dr = p.r - q.r, dg = p.g - q.g, db = p.b - q.b;
  return dr * dr + dg * dg + db * db;
}

// The longest boundary of the image: beyond it the region is not closed
// (a region that runs on through the repeat view).
int64_t ChainLimit() {
  const int64_t w = Image.width, h = Image.height;
  // In the repeat view a closed region may reach over the neighbouring tiles.
  const int64_t tiles = Image.repeat_view ? 9 : 1;
  return std::min<int64_t>(kMaxChain, 4 * tiles * (w + 2) * (h + 2) + 16);
}

}  // namespace

int in_cont(int x, int y) {
  const int w = Image.width, h = Image.height;
  if (w < 1 || h < 1) return 0;
  if (!Image.repeat_view) {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  } else {
    GetRepeatXY(&x, &y);
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  }
  const uint32_t v = RLE_GetPixel(&Image, y, x);
  switch (Image.image_type) {
    case IMG_TYPE_GREYS: {
      const float fv = static_cast<float>(v), fe = static_cast<float>(elev);
      return 2.0f * fv > fe && 2.0f * fe > fv;
    }
    case IMG_TYPE_FULLCOLOR:
    case IMG_TYPE_CMYK:
      return ColourDistance(v, elev) < kColourDistance;
    default:
      return v == elev;
  }
}

int probe(int x, int y, int direction, int* nx, int* ny) {
  *nx = x + kStep[direction & 7][0];
  *ny = y + kStep[direction & 7][1];
  return in_cont(*nx, *ny);
}

int neighbor(int x, int y, int previous, int* nx, int* ny) {
  int d = (previous & 1) ? previous + 2 : previous + 1;
  for (int k = 0; k < 8; ++k, --d) {
    const int dir = ((d % 8) + 8) % 8;
    if (probe(x, y, dir, nx, ny)) return dir;
  }
  *nx = x + 1;
  *ny = y;
  return 0;
}

int build() {
  chain.clear();
  // The start moves to the region's left edge on its row.
  for (int k = 0; k <= Image.width && in_cont(start_x, start_y); ++k) --start_x;
  ++start_x;
  int nx, ny, any = 0;
  for (int d = 0; d < 8 && !any; ++d) any = probe(start_x, start_y, d, &nx, &ny);
  if (!any) {
    chain.push_back(0);
    return 1;
  }
  const int64_t limit = ChainLimit();
  int x = start_x, y = start_y, previous = 1;
  do {
    if (static_cast<int64_t>(chain.size()) >= limit) {
      chain.clear();
      return 0;  // no closed boundary within reach
    }
    const int d = neighbor(x, y, previous, &nx, &ny);
    chain.push_back(static_cast<int16_t>(d));
    x = nx;
    y = ny;
    previous = d;
  } while (x != start_x || y != start_y);
  return 1;
}

VertexRec* get_contour_vertex(int* count) {
  *count = 0;
  if (chain.empty()) return nullptr;
  size_t capacity = kGrow;
  auto* list = static_cast<VertexRec*>(std::malloc(capacity * sizeof(VertexRec)));
  if (!list) return nullptr;
  size_t p = 0;
  int x = start_x, y = start_y, previous = chain.front();
  auto put = [&](size_t at, int px, int py) {
    list[at].x = px;
    list[at].y = py;
  };
  for (const int16_t d : chain) {
    if (p + 4 >= capacity) {
      auto* grown = static_cast<VertexRec*>(std::realloc(list, (capacity + kGrow) * sizeof(VertexRec)));
      if (!grown) {
        std::free(list);
        return nullptr;
      }
      list = grown;
      capacity += kGrow;
    }
    put(p, x, y);
    x += kStep[d][0];
    y += kStep[d][1];
    if (d != previous) {
      put(p + 1, x, y);
      p += 2;
    }
    previous = d;
  }
  put(p, start_x, start_y);
  *count = static_cast<int>(p + 1);
  return list;
}

// Reads the clicked value (at the folded point) and traces from it.
VertexRec* Trace(int x, int y, int* count) {
  *count = 0;
  start_x = x;
  start_y = y;
  int fx = x, fy = y;
  GetRepeatXY(&fx, &fy);
  if (fx < 0 || fy < 0 || fx >= Image.width || fy >= Image.height) return nullptr;
  elev = RLE_GetPixel(&Image, fy, fx);
  if (!build()) return nullptr;
  return get_contour_vertex(count);
}

VertexRec* _get_contour(int x, int y, int* count) { return Trace(x, y, count); }

VertexRec* get_contour(int* count) {
  *count = 0;
  ZK_SetCursor(1027);
  Overlay(3);
  VertexRec p[2] = {};
  VertexRec* list = nullptr;
  for (;;) {
    const int r = GetVertex(p, 0, 1, nullptr, 2);
    if (r == 772 || r == 1030) break;
    if (r != 771) continue;
    list = Trace(p[0].x, p[0].y, count);
    if (list) break;  // a point off the image or an unfinished trace asks again
  }
  Overlay(4);
  ZK_SetCursor(2048);
  return list;
}

}  // namespace contour

VertexRec* Cut_Contour(const char* title, int* x, int* y, int* error, int* count) {
  int n = 0;
  VertexRec* list = contour::get_contour(&n);
  if (error) *error = -1;
  if (count) *count = 0;
  if (!list) return nullptr;
  if (_CutPolygon(title, FT_AREA, list, n) != 0) {
    Error(nullptr);
    std::free(list);
    return nullptr;
  }
  int left, top, w, h;
  PolygonExtents(list, n, &left, &top, &w, &h);
  if (!Image.repeat_view) left = std::max(left, 0), top = std::max(top, 0);
  if (x) *x = left;
  if (y) *y = top;
  if (error) *error = 0;
  if (count) *count = n;
  return list;
}

// The drawing tools' entry to the tracer (the polygon tool's contour option).
VertexRec* get_contour(int* count) { return contour::get_contour(count); }
