// Region contour tracing: the region of the clicked pixel's value (greys
// within a factor of two, full colour and CMYK within a colour distance,
// else the same value; outside the image only through the repeat view)
// followed along its outer 8-connected boundary, and the direction chain
// turned into polygon vertices. Owns the chain's nodes (freed before each
// trace and by Contour_Reset); vertex lists belong to the caller.
#include "design/drawing/contour_trace.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "design/base/shellinput.h"
#include "design/imagestore/imagestore.h"

int32_t start_x = 0, start_y = 0;
ContourNode* chain = nullptr;
uint32_t elev = 0;

namespace {

constexpr int kStep[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int kGrow = 2048;               // vertex list growth
constexpr int64_t kMaxChain = 1 << 24;    // longest boundary followed
constexpr int kColourDistance = 4000;     // squared RGB distance of "the same colour"

// The nodes of chain, in order; a deque keeps their addresses while it grows.
std::deque<ContourNode> nodes;

void FreeChain() {
  std::deque<ContourNode>().swap(nodes);
  chain = nullptr;
}

// Appends a node to the chain; 0 when the longest boundary is reached.
int Append(int16_t direction, int64_t limit) {
  if (static_cast<int64_t>(nodes.size()) >= limit) return 0;
  nodes.push_back(ContourNode{direction, nullptr});
  if (nodes.size() > 1) nodes[nodes.size() - 2].next = &nodes.back();
  chain = &nodes.front();
  return 1;
}

// Squared distance of the colour table's RGB of two values.
int ColourDistance(uint32_t a, uint32_t b) {
  const uint32_t mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFFFu;
  a &= mask;
  b &= mask;
  if (!Image.colors || a >= Image.ncolors || b >= Image.ncolors) return a == b ? 0 : INT32_MAX;
  return color_dist_index_index(a, b);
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
  if (w < 1 || h < 1 || !ImageHasRows(&Image)) return 0;
  if (Image.repeat_view) GetRepeatXY(&x, &y);
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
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
  FreeChain();
  // The start moves to the region's left edge on its row.
  for (int k = 0; k <= Image.width && in_cont(start_x, start_y); ++k) --start_x;
  ++start_x;
  int nx, ny, any = 0;
  for (int d = 0; d < 8 && !any; ++d) any = probe(start_x, start_y, d, &nx, &ny);
  if (!any) return Append(0, 1);
  const int64_t limit = ChainLimit();
  int x = start_x, y = start_y, previous = 1;
  do {
    const int d = neighbor(x, y, previous, &nx, &ny);
    if (!Append(static_cast<int16_t>(d), limit)) {
      FreeChain();
      return 0;  // no closed boundary within reach
    }
    x = nx;
    y = ny;
    previous = d;
  } while (x != start_x || y != start_y);
  return 1;
}

VertexRec* get_contour_vertex(int* count) {
  *count = 0;
  if (!chain) return nullptr;
  size_t capacity = kGrow;
  auto* list = static_cast<VertexRec*>(std::calloc(capacity, sizeof(VertexRec)));
  if (!list) return nullptr;
  size_t p = 0;
  int x = start_x, y = start_y, previous = chain->direction;
  auto put = [&](size_t at, int px, int py) {
    list[at].x = px;
    list[at].y = py;
  };
  for (const ContourNode* n = chain; n; n = n->next) {
    if (p + 4 >= capacity) {
      auto* grown = static_cast<VertexRec*>(std::realloc(list, (capacity + kGrow) * sizeof(VertexRec)));
      if (!grown) {
        std::free(list);
        return nullptr;
      }
      list = grown;
      std::fill(list + capacity, list + capacity + kGrow, VertexRec{});
      capacity += kGrow;
    }
    const int d = n->direction & 7;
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

VertexRec* _get_contour(int x, int y, int* count) {
  *count = 0;
  start_x = x;
  start_y = y;
  int fx = x, fy = y;
  GetRepeatXY(&fx, &fy);
  if (!ImageHasRows(&Image) || fx < 0 || fy < 0 || fx >= Image.width || fy >= Image.height) return nullptr;
  elev = RLE_GetPixel(&Image, fy, fx);
  if (!build()) return nullptr;
  return get_contour_vertex(count);
}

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
    list = _get_contour(p[0].x, p[0].y, count);
    if (list) break;  // a point off the image or an unfinished trace asks again
  }
  Overlay(4);
  ZK_SetCursor(2048);
  return list;
}

void Contour_Reset() {
  FreeChain();
  start_x = start_y = 0;
  elev = 0;
}
