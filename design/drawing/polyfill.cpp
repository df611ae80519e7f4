// Polygon fill: row by row, even-odd, spans handed to a span function; the
// convex fast fill from the stepped outline; the polygon helpers (bounding
// box, area, length, centroid).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/spanwrite.h"
#include "design/shell/shellui.h"

namespace {

// An edge that reaches the rows being filled, stepped from row to row: its
// crossing with row y is the row formula's truncated quotient
// trunc(N(y) / d), N and d taken with d > 0, kept as the floored quotient q
// and remainder r (0 <= r < d) of the row last reached, so that the next row
// costs additions instead of a division.
struct EdgeStep {
  int64_t top = 0, bottom = 0;  // its upper and lower rows
  int64_t row = 0;              // the row q and r belong to
  int64_t q = 0, r = 0, d = 1;
  int64_t sq = 0, sr = 0;       // N's change from one row to the next, over d
  int64_t nx = 0, c = 0;        // N(y) = nx * y + c (sign taken with d)

  static void FloorDiv(int64_t a, int64_t b, int64_t* q, int64_t* r) {
    *q = a / b;
    *r = a % b;
    if (*r < 0) {
      --*q;
      *r += b;
    }
  }

  // Of a non-horizontal edge from a to b, at row y.
  EdgeStep(const VertexRec& a, const VertexRec& b, int64_t y) {
    const int64_t xi = a.x, yi = a.y, xj = b.x, yj = b.y;
    top = std::min(yi, yj);
    bottom = std::max(yi, yj);
    // The crossing is -(y (xj - xi) + (xi yj - xj yi)) / (yi - yj).
    const int64_t sign = yi - yj < 0 ? -1 : 1;
    d = sign * (yi - yj);
    nx = -sign * (xj - xi);
    c = -sign * (xi * yj - xj * yi);
    FloorDiv(nx, d, &sq, &sr);
    At(y);
  }
  void At(int64_t y) {
    row = y;
    FloorDiv(nx * y + c, d, &q, &r);
  }
  // The crossing with row y, the rows reached one by one.
  int64_t X(int64_t y) {
    if (y == row + 1) {
      row = y;
      q += sq;
      r += sr;
      if (r >= d) {
        r -= d;
        ++q;
      }
    } else if (y != row) {
      At(y);
    }
    return q + (q < 0 && r != 0 ? 1 : 0);  // towards zero, as the division
  }
};

// The fill in progress (fills do not nest).
struct FillState {
  DrawLineFunc span = nullptr;
  const VertexRec* v = nullptr;
  int n = 0;
  std::vector<int64_t> xs;  // intersections of one row
  std::vector<int> spans;   // the spans of one row (x1, x2 pairs) for the row writer
  // While FillPolygon walks its rows downwards: the edges (by their first
  // vertex) in the order of their upper ends, the next one to start, and
  // those that reach the current row, so that a row visits only its edges.
  std::vector<int> by_top;
  std::vector<EdgeStep> active;
  std::vector<uint64_t> keys;  // sort keys of by_top
  size_t next = 0;
  bool ordered = false;
  int64_t row = INT64_MIN;
};
FillState fill;

}  // namespace

int32_t clip_start[2] = {0, 0};
int32_t clip_end[2] = {0, 0};

void poly_clipping(const VertexRec* vertices, int count) {
  int32_t x0 = 0x7fffffff, y0 = 0x7fffffff, x1 = INT32_MIN, y1 = INT32_MIN;
  for (int i = 0; vertices && i < count; ++i) {
    x0 = std::min(x0, vertices[i].x);
    y0 = std::min(y0, vertices[i].y);
    x1 = std::max(x1, vertices[i].x);
    y1 = std::max(y1, vertices[i].y);
  }
  clip_start[0] = x0;
  clip_start[1] = y0;
  clip_end[0] = x1;
  clip_end[1] = y1;
}

void PolygonExtents(const VertexRec* vertices, int count, int* x, int* y, int* width, int* height) {
  poly_clipping(vertices, count);
  *x = clip_start[0];
  *y = clip_start[1];
  *width = static_cast<int>(int64_t{clip_end[0]} - clip_start[0] + 1);
  *height = static_cast<int>(int64_t{clip_end[1]} - clip_start[1] + 1);
}

int length_of_polygon(const VertexRec* vertices, int count) {
  if (!vertices || count < 2) return 0;
  int64_t total = 0;
  for (int i = 1; i < count; ++i) {
    const double dx = double(vertices[i].x) - vertices[i - 1].x;
    const double dy = double(vertices[i].y) - vertices[i - 1].y;
    total = static_cast<int64_t>(double(total) + std::sqrt(dx * dx + dy * dy));
  }
  return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

int area_of_polygon(const VertexRec* vertices, int count) {
  if (!vertices || count < 1) return 0;
  if (count < 3) return length_of_polygon(vertices, count);
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const VertexRec& a = vertices[i];
    const VertexRec& b = vertices[(i + 1) % count];
    sum += double(a.x) * b.y - double(b.x) * a.y;
  }
  return static_cast<int>(std::min(std::fabs(sum) / 2, double(INT32_MAX)));
}

int PolyCentroid(const VertexRec* vertices, int count, int* cx, int* cy) {
  if (!vertices || count < 3) return 1;
  double a = 0, sx = 0, sy = 0;
  for (int i = 0; i < count; ++i) {
    const VertexRec& p = vertices[(i + count - 1) % count];
    const VertexRec& q = vertices[i];
    const double cross = double(p.x) * q.y - double(q.x) * p.y;
    a += cross;
    sx += (double(q.x) + p.x) * cross;
    sy += (double(q.y) + p.y) * cross;
  }
  if (a == 0) return 2;
  *cx = static_cast<int>(sx / (3 * a));
  *cy = static_cast<int>(sy / (3 * a));
  return 0;
}

// Steps every edge of the closed list from vertex i to vertex i + 1 (the
// last to the first when close is set) with the pen walk, recording a point
// at every step that moves; at most limit points.
void StepOutline(const VertexRec* v, int count, bool close, size_t limit, std::vector<PenPointL>& out) {
  const int edges = close ? count : count - 1;
  for (int i = 0; i < edges; ++i) {
    const VertexRec& a = v[i];
    const VertexRec& b = v[(i + 1) % count];
    PenWalk walk(a.x, a.y, b.x, b.y);
    for (int64_t k = 0; k < walk.n + 1; ++k) {
      if (!walk.Step()) continue;
      if (out.size() >= limit) return;
      out.push_back({walk.x, walk.y});
    }
  }
}

void SortOutlinePoints(std::vector<PenPointL>& points) {
  std::sort(points.begin(), points.end(), [](const PenPointL& a, const PenPointL& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
}

int draw_line_poly(int row, int last) {
  const VertexRec* v = fill.v;
  int n = fill.n;
  if (!v || n < 1) return 0;
  if (n > 1 && v[n - 1].x == v[0].x && v[n - 1].y == v[0].y) fill.n = --n;
  auto& xs = fill.xs;
  xs.clear();
  const int64_t y = row;
  const auto edge = [&](int i) {
    const VertexRec& a = v[i];
    const VertexRec& b = v[i + 1 < n ? i + 1 : 0];
    const int64_t ymin = std::min(a.y, b.y), ymax = std::max(a.y, b.y);
    if (ymax < y || ymin > y) return;
    if (!last && ymax == y) return;
    if (last && ymin == y) return;
    if (a.y == y) {
      xs.push_back(a.x);
    } else if (b.y == y) {
      xs.push_back(b.x);
    } else {
      const int64_t xi = a.x, yi = a.y, xj = b.x, yj = b.y;
      xs.push_back(-(y * (xj - xi) + (xi * yj - xj * yi)) / (yi - yj));
    }
  };
  if (fill.ordered && y >= fill.row) {
    // A horizontal edge is never crossed: it is on its only row, which is
    // its lower end (passed over on every row but the last) and its upper
    // end (passed over on the last).
    while (fill.next < fill.by_top.size()) {
      const int i = fill.by_top[fill.next];
      const VertexRec& a = v[i];
      const VertexRec& b = v[i + 1 < n ? i + 1 : 0];
      if (std::min(a.y, b.y) > y) break;
      ++fill.next;
      if (a.y != b.y) fill.active.emplace_back(a, b, y);
    }
    std::erase_if(fill.active, [&](const EdgeStep& e) { return e.bottom < y; });
    for (EdgeStep& e : fill.active) {
      if (last ? e.top == y : e.bottom == y) continue;
      xs.push_back(e.X(y));
    }
    fill.row = y;
  } else {
    for (int i = 0; i < n; ++i) edge(i);
  }
  std::sort(xs.begin(), xs.end());
  int total = 0;
  int64_t prev_end = INT64_MIN;
  // Spans painted through SetLine go to the row writer together, so that a
  // sub-line several of them touch is written once.
  const bool row_writer = fill.span == SetLine;
  fill.spans.clear();
  for (size_t k = 0; k + 1 < xs.size(); k += 2) {
    int64_t x1 = xs[k];
    const int64_t x2 = xs[k + 1];
    if (prev_end != INT64_MIN && x1 <= prev_end) x1 = prev_end + 1;
    prev_end = std::max(prev_end, x2);
    if (x2 < x1) continue;  // wholly inside the previous span: nothing new
    if (row_writer) {
      fill.spans.push_back(static_cast<int>(x1));
      fill.spans.push_back(static_cast<int>(x2));
    } else {
      fill.span(row, static_cast<int>(x1), static_cast<int>(x2));
    }
    total += static_cast<int>(std::min<int64_t>(x2 - x1 + 1, INT32_MAX - total));
  }
  if (row_writer && !fill.spans.empty())
    SetLineSpans(row, fill.spans.data(), static_cast<int>(fill.spans.size() / 2));
  return total;
}

void StartFillPolygon(int margin) {
  R_noise();
  if (Draw.line == CNV_SetLine)
    CNV_setline_alloc(clip_start[1] - margin, clip_end[1] + margin, clip_start[0] - margin,
                      clip_end[0] + margin);
}

void EndFillPolygon() {
  if (Draw.close) Draw.close();
  if (Draw.line == CNV_SetLine) CNV_setline_free();
}

namespace {

bool ShowsProgress(const char* message, int flags) {
  return message && !(flags & (DW_FILL_BRACKET | 0x200));
}

}  // namespace

void FastFillPolygon(const char* message, VertexRec* vertices, int count, int flags, DrawLineFunc span) {
  if (!vertices || count < 1 || !span) return;
  int64_t length = 0;
  for (int i = 0; i < count; ++i) {
    const VertexRec& a = vertices[i];
    const VertexRec& b = vertices[(i + 1) % count];
    length += std::max(std::llabs(int64_t{b.x} - a.x), std::llabs(int64_t{b.y} - a.y));
  }
  if (length < 2) return;
  std::vector<PenPointL> points;
  points.reserve(static_cast<size_t>(std::min<int64_t>(length, 1 << 24)));
  StepOutline(vertices, count, true, static_cast<size_t>(length), points);
  if (points.empty()) return;
  SortOutlinePoints(points);
  const bool progress = ShowsProgress(message, flags);
  if (progress) Progress(reinterpret_cast<intptr_t>(message), area_of_polygon(vertices, count));
  int64_t done = 0;
  for (size_t i = 0; i < points.size();) {
    size_t j = i;
    while (j + 1 < points.size() && points[j + 1].y == points[i].y) ++j;
    span(static_cast<int>(points[i].y), static_cast<int>(points[i].x), static_cast<int>(points[j].x));
    done += points[j].x - points[i].x + 1;
    i = j + 1;
    if (progress && Progress(2, static_cast<intptr_t>(done))) break;
  }
  if (progress) Progress(0, 0);
}

void FillPolygon(const char* message, VertexRec* vertices, int count, int flags, DrawLineFunc span) {
  if (!span || !vertices || count < 1) return;
  fill.span = span;
  fill.v = vertices;
  fill.n = count;
  poly_clipping(vertices, count);
  const int x0 = clip_start[0], y0 = clip_start[1], x1 = clip_end[0], y1 = clip_end[1];
  if (!(flags & DW_FILL_BRACKET)) StartFillPolygon(0);
  const bool soft = Dw.settings.softness != 0;
  if (soft) ShadeBuffer(vertices, count, 1, x0, 0, x1 - x0 + 1, Dw.settings.softness, 255);
  if (flags & DW_FILL_CONVEX) {
    FastFillPolygon(message, vertices, count, flags, span);
  } else {
    fill.xs.reserve(2 * (static_cast<size_t>(count) + 1));
    // A closing copy of the first vertex adds only an edge of no length.
    while (fill.n > 1 && vertices[fill.n - 1].x == vertices[0].x && vertices[fill.n - 1].y == vertices[0].y) --fill.n;
    // The edges in the order of their upper ends: each as one integer key,
    // the upper end (made unsigned) above the edge's number.
    const int n = fill.n;
    std::vector<uint64_t>& keys = fill.keys;
    keys.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const int32_t top = std::min(vertices[i].y, vertices[i + 1 < n ? i + 1 : 0].y);
      keys[static_cast<size_t>(i)] = uint64_t{static_cast<uint32_t>(top) ^ 0x80000000u} << 32 | static_cast<uint32_t>(i);
    }
    std::sort(keys.begin(), keys.end());
    fill.by_top.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) fill.by_top[static_cast<size_t>(i)] = static_cast<int>(keys[static_cast<size_t>(i)] & 0xFFFFFFFFu);
    fill.active.clear();
    fill.next = 0;
    fill.row = INT64_MIN;
    fill.ordered = true;
    const bool progress = ShowsProgress(message, flags);
    if (progress) Progress(reinterpret_cast<intptr_t>(message), area_of_polygon(vertices, count));
    int64_t done = 0;
    int y = y0;
    bool stopped = false;
    for (; y < y1; ++y) {
      done += draw_line_poly(y, 0);
      if (progress && Progress(2, static_cast<intptr_t>(std::min<int64_t>(done, INT32_MAX)))) {
        stopped = true;
        break;
      }
    }
    if (!stopped && y == y1) draw_line_poly(y1, 1);
    std::vector<int64_t>().swap(fill.xs);
    std::vector<int>().swap(fill.spans);
    std::vector<int>().swap(fill.by_top);
    std::vector<uint64_t>().swap(fill.keys);
    std::vector<EdgeStep>().swap(fill.active);
    fill.ordered = false;
    if (progress) Progress(0, 0);
  }
  if (soft) ShadeBuffer(nullptr, 0, 1, 0, 0, 0, 0, 0);
  if (!(flags & DW_FILL_BRACKET)) EndFillPolygon();
  fill.span = nullptr;
  fill.v = nullptr;
}
