// The polygon fill against Cairo's own even-odd fill without antialiasing,
// and the polygon helpers.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"

namespace {

constexpr int kW = 200, kH = 160;

// What the span function received.
struct Collector {
  std::vector<int> hits = std::vector<int>(kW * kH, 0);
  int spans = 0;
  int outside_rows = 0;
  int64_t pixels = 0;
};
Collector* collector = nullptr;

void Collect(int y, int x1, int x2) {
  ++collector->spans;
  collector->pixels += x2 - x1 + 1;
  if (y < 0 || y >= kH) {
    ++collector->outside_rows;
    return;
  }
  for (int x = std::max(x1, 0); x <= std::min(x2, kW - 1); ++x) ++collector->hits[y * kW + x];
}

Collector Fill(std::vector<VertexRec> v, int flags = 0) {
  Collector c;
  collector = &c;
  FillPolygon(nullptr, v.data(), static_cast<int>(v.size()), flags, Collect);
  collector = nullptr;
  return c;
}

// Cairo samples pixel centres: with every vertex moved to the centre of its
// pixel, a pixel is filled when its own integer point lies inside.
std::vector<uint8_t> CairoFill(const std::vector<VertexRec>& v) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (size_t i = 0; i < v.size(); ++i) {
    if (i == 0) cairo_move_to(cr, v[i].x + 0.5, v[i].y + 0.5);
    else cairo_line_to(cr, v[i].x + 0.5, v[i].y + 0.5);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_surface_flush(s);
  std::vector<uint8_t> out(kW * kH);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out[y * kW + x] = data[y * stride + x] ? 1 : 0;
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

double SegDist(double px, double py, const VertexRec& a, const VertexRec& b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

double OutlineDist(double px, double py, const std::vector<VertexRec>& v) {
  double best = 1e300;
  for (size_t i = 0; i < v.size(); ++i) best = std::min(best, SegDist(px, py, v[i], v[(i + 1) % v.size()]));
  return best;
}

struct Case {
  std::string name;
  std::vector<VertexRec> v;
};

VertexRec V(int x, int y) { return VertexRec{x, y, 0, 0}; }

// count random polygons of 3 to corners + 2 vertices, x in
// [-dx, width - dx) and y in [-dy, height - dy), named name and their number.
void AddRandom(std::vector<Case>& cases, const std::string& name, unsigned seed, int count, unsigned corners,
               unsigned width, int dx, unsigned height, int dy) {
  std::mt19937 rng(seed);
  for (int k = 0; k < count; ++k) {
    Case c{name + std::to_string(k), {}};
    const int n = 3 + static_cast<int>(rng() % corners);
    for (int i = 0; i < n; ++i)
      c.v.push_back(V(static_cast<int>(rng() % width) - dx, static_cast<int>(rng() % height) - dy));
    cases.push_back(c);
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"square", {V(0, 0), V(9, 0), V(9, 9), V(0, 9)}},
      {"triangle", {V(10, 5), V(150, 40), V(40, 120)}},
      {"pentagram", {V(100, 10), V(130, 140), V(20, 55), V(180, 55), V(70, 140)}},
      {"bowtie", {V(20, 20), V(180, 140), V(180, 20), V(20, 140)}},
      {"concave comb", {V(10, 10), V(190, 10), V(190, 150), V(150, 150), V(150, 40), V(110, 40), V(110, 150),
                        V(70, 150), V(70, 40), V(30, 40), V(30, 150), V(10, 150)}},
      {"closed list", {V(30, 30), V(170, 50), V(120, 130), V(30, 30)}},
      {"collinear", {V(10, 10), V(60, 60), V(110, 110)}},
      {"huge", {V(-100000, -50000), V(150000, 80), V(90, 120000)}},
      {"off image", {V(-300, -300), V(-100, -250), V(-200, -50)}},
      {"below image", {V(20, 400), V(180, 420), V(90, 600)}},
      {"thin sliver", {V(0, 0), V(199, 3), V(0, 1)}},
      {"spikes", {V(100, 80), V(199, 0), V(100, 81), V(199, 159), V(99, 80), V(0, 159), V(99, 79), V(0, 0)}},
  };
  AddRandom(cases, "random ", 7, 20, 12, 260, 30, 220, 30);
  return cases;
}

// Every pixel Cairo fills is filled here and the other way round, except
// pixels on or within one pixel of the outline, where the two rules for
// boundary points differ (this fill takes both ends of each span). No pixel is
// handed over twice.
TEST(FillPolygon, AgreesWithCairoAwayFromTheOutline) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Collector ours = Fill(c.v);
    const std::vector<uint8_t> ref = CairoFill(c.v);
    int interior = 0, boundary_diffs = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const int h = ours.hits[y * kW + x];
        ASSERT_LE(h, 1) << "pixel handed over twice at " << x << "," << y;
        if (h == ref[y * kW + x]) {
          interior += h;
          continue;
        }
        const double d = OutlineDist(x, y, c.v);
        ASSERT_LE(d, 1.0) << "disagrees at " << x << "," << y << " ours " << h;
        ++boundary_diffs;
      }
    }
    RecordProperty(c.name + " boundary diffs", boundary_diffs);
  }
}

TEST(FillPolygon, SquareFillsItsRowsInclusive) {
  const Collector c = Fill({V(0, 0), V(9, 0), V(9, 9), V(0, 9)});
  EXPECT_EQ(c.spans, 10);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) EXPECT_EQ(c.hits[y * kW + x], (x <= 9 && y <= 9) ? 1 : 0) << x << "," << y;
}

TEST(FillPolygon, DegenerateLists) {
  EXPECT_EQ(Fill({V(5, 5)}).spans, 0);
  EXPECT_EQ(Fill({}).spans, 0);
  // Two vertices: a one-pixel line from one to the other.
  const Collector line = Fill({V(0, 0), V(0, 9)});
  EXPECT_EQ(line.pixels, 10);
  for (int y = 0; y <= 9; ++y) EXPECT_EQ(line.hits[y * kW], 1);
  // Open and closed lists fill the same pixels.
  EXPECT_EQ(Fill({V(3, 3), V(60, 10), V(20, 70)}).hits, Fill({V(3, 3), V(60, 10), V(20, 70), V(3, 3)}).hits);
  // No span function: nothing happens (and nothing crashes).
  VertexRec v[3] = {V(0, 0), V(5, 0), V(0, 5)};
  FillPolygon(nullptr, v, 3, 0, nullptr);
}

int closes = 0;
void CountClose() { ++closes; }

TEST(FillPolygon, BracketFlagLeavesTheCloseHookToTheCaller) {
  Draw.close = CountClose;
  closes = 0;
  Fill({V(0, 0), V(9, 0), V(9, 9)});
  EXPECT_EQ(closes, 1);
  Fill({V(0, 0), V(9, 0), V(9, 9)}, DW_FILL_BRACKET);
  EXPECT_EQ(closes, 1);
  DW_Reset();
}

// The convex fill covers the same pixels as the general fill on convex
// polygons, up to the outline.
TEST(FillPolygon, ConvexFillMatchesOnConvexShapes) {
  const std::vector<std::vector<VertexRec>> shapes = {
      {V(0, 0), V(9, 0), V(9, 9), V(0, 9)},
      {V(10, 5), V(150, 40), V(40, 120)},
      {V(100, 10), V(180, 60), V(150, 150), V(50, 150), V(20, 60)},
  };
  for (const auto& v : shapes) {
    const Collector fast = Fill(v, DW_FILL_CONVEX);
    const Collector full = Fill(v);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const int a = fast.hits[y * kW + x], b = full.hits[y * kW + x];
        ASSERT_LE(a, 1);
        if (a != b) {
          EXPECT_LE(OutlineDist(x, y, v), 1.0) << x << "," << y;
        }
      }
    }
  }
  // The square exactly.
  EXPECT_EQ(Fill({V(0, 0), V(9, 0), V(9, 9), V(0, 9)}, DW_FILL_CONVEX).hits,
            Fill({V(0, 0), V(9, 0), V(9, 9), V(0, 9)}).hits);
}

// Every span exactly as the crossing of each edge with each row, worked out
// by its own division: the fill steps its edges from row to row instead, and
// truncates towards zero as the division does, on either side of column 0.
std::vector<std::array<int64_t, 3>> spans_seen;
void Record(int y, int x1, int x2) { spans_seen.push_back({y, x1, x2}); }

std::vector<std::array<int64_t, 3>> SpansByDivision(std::vector<VertexRec> v) {
  while (v.size() > 1 && v.back().x == v.front().x && v.back().y == v.front().y) v.pop_back();
  std::vector<std::array<int64_t, 3>> out;
  if (v.empty()) return out;
  int64_t y0 = INT64_MAX, y1 = INT64_MIN;
  for (const VertexRec& p : v) {
    y0 = std::min<int64_t>(y0, p.y);
    y1 = std::max<int64_t>(y1, p.y);
  }
  const size_t n = v.size();
  for (int64_t y = y0; y <= y1; ++y) {
    const bool last = y == y1;
    std::vector<int64_t> xs;
    for (size_t i = 0; i < n; ++i) {
      const VertexRec& a = v[i];
      const VertexRec& b = v[(i + 1) % n];
      const int64_t lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
      if (hi < y || lo > y || (!last && hi == y) || (last && lo == y)) continue;
      const int64_t xi = a.x, yi = a.y, xj = b.x, yj = b.y;
      xs.push_back(-(y * (xj - xi) + (xi * yj - xj * yi)) / (yi - yj));
    }
    std::sort(xs.begin(), xs.end());
    int64_t prev_end = INT64_MIN;
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      int64_t x1 = xs[k];
      const int64_t x2 = xs[k + 1];
      if (prev_end != INT64_MIN && x1 <= prev_end) x1 = prev_end + 1;
      prev_end = std::max(prev_end, x2);
      if (x2 >= x1) out.push_back({y, x1, x2});
    }
  }
  return out;
}

TEST(FillPolygon, SpansAreEachRowsCrossingsExactly) {
  std::vector<Case> cases = Cases();
  cases.push_back({"steep and shallow across column 0",
                   {V(-7, -300), V(5, 290), V(-1000, 3), V(997, -2), V(-3, 301), V(2, -299)}});
  cases.push_back({"fractions below 0", {V(-1, 0), V(-10, 7), V(-100, 13), V(50, 11), V(-3, 1)}});
  AddRandom(cases, "wide random ", 11, 40, 20, 20001, 10000, 601, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spans_seen.clear();
    std::vector<VertexRec> v = c.v;
    FillPolygon(nullptr, v.data(), static_cast<int>(v.size()), 0, Record);
    ASSERT_EQ(spans_seen, SpansByDivision(c.v));
  }
}

TEST(PolygonHelpers, AreaLengthCentroidExtents) {
  const VertexRec sq[4] = {V(0, 0), V(10, 0), V(10, 10), V(0, 10)};
  EXPECT_EQ(area_of_polygon(sq, 4), 100);
  EXPECT_EQ(length_of_polygon(sq, 4), 30);
  int cx = -1, cy = -1;
  EXPECT_EQ(PolyCentroid(sq, 4, &cx, &cy), 0);
  EXPECT_EQ(cx, 5);
  EXPECT_EQ(cy, 5);
  const VertexRec line[3] = {V(0, 0), V(5, 5), V(10, 10)};
  EXPECT_EQ(PolyCentroid(line, 3, &cx, &cy), 2);
  EXPECT_EQ(PolyCentroid(line, 2, &cx, &cy), 1);
  const VertexRec two[2] = {V(0, 0), V(3, 4)};
  EXPECT_EQ(area_of_polygon(two, 2), 5);  // a polyline's length
  EXPECT_EQ(length_of_polygon(two, 1), 0);
  // The running length is truncated after every segment.
  const VertexRec steps[3] = {V(0, 0), V(1, 1), V(2, 2)};
  EXPECT_EQ(length_of_polygon(steps, 3), 2);
  int x, y, w, h;
  const VertexRec neg[3] = {V(-5, -7), V(20, 3), V(4, 30)};
  PolygonExtents(neg, 3, &x, &y, &w, &h);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, -7);
  EXPECT_EQ(w, 26);
  EXPECT_EQ(h, 38);
}

}  // namespace
