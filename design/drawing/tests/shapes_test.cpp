// The shape geometry against an independent Python rendering of the same
// formulas (shapes_ref.py, with numpy's float32 for the spline evaluator),
// case by case, and the edge cases of each shape with their exact values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "design/drawing/shapes.h"
#include "design/shell/shell_services.h"

namespace {

std::vector<int> Ints(std::istringstream& in) {
  std::vector<int> a;
  int v;
  while (in >> v) a.push_back(v);
  return a;
}

std::vector<VertexRec> Points(const std::vector<int>& a, size_t from) {
  std::vector<VertexRec> p;
  for (size_t i = from; i + 2 < a.size(); i += 3)
    p.push_back(VertexRec{a[i], a[i + 1], static_cast<int16_t>(a[i + 2]), 0});
  return p;
}

std::string Text(const ShapeLists& lists) {
  std::string out;
  for (const ShapeList& l : lists) {
    if (l.v.empty()) continue;
    if (!out.empty()) out += "|";
    for (size_t i = 0; i < l.v.size(); ++i) {
      char b[64];
      std::snprintf(b, sizeof b, "%s%d,%d,%d", i ? " " : "", l.v[i].x, l.v[i].y, l.v[i].size);
      out += b;
    }
  }
  return out.empty() ? "-" : out;
}

// Our answer for one case line.
std::string Ours(const std::string& line) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  const std::vector<int> a = Ints(in);
  auto pts = [&](size_t from) { return Points(a, from); };
  if (op == "regpoly" || op == "star") {
    RegPolyVertexCount = a[0];
    auto p = pts(1);
    return Text(op == "star" ? SHP_Star(p.data(), 2, 0) : SHP_RegPoly(p.data(), 2, 0));
  }
  if (op == "circleD") return Text(SHP_CircleD(pts(0).data(), 2, 0));
  if (op == "circleR") return Text(SHP_CircleR(pts(0).data(), 2, 0));
  if (op == "circle3P") return Text(SHP_Circle3P(pts(0).data(), 3, 0));
  if (op == "arcR") return Text(SHP_ArcR(pts(2).data(), 3, 0, a[0], a[1]));
  if (op == "arc3P") return Text(SHP_Arc3P(pts(2).data(), 3, 0, a[0], a[1]));
  if (op == "ellipseA" || op == "ellipseC") {
    auto p = pts(0);
    const int n = static_cast<int>(p.size());
    ShapeLists l = op == "ellipseA" ? SHP_EllipseA(p.data(), n, 0) : SHP_EllipseC(p.data(), n, 0);
    for (ShapeList& s : l) EXPECT_EQ(s.flags, DW_POLY_CLOSED);
    return Text(l);
  }
  if (op == "spline") {
    auto p = pts(1);
    return Text(SHP_Spline(p.data(), static_cast<int>(p.size()), 0, a[0]));
  }
  if (op == "curve") {
    auto p = pts(0);
    return Text(SHP_Curve(p.data(), static_cast<int>(p.size()), 0));
  }
  if (op == "bspline") {
    auto p = pts(1);
    return Text(SHP_BSpline(p.data(), static_cast<int>(p.size()), a[0]));
  }
  if (op == "centre") {
    auto p = pts(0);
    if (Get_C_from_3P(&p[0], &p[1], &p[2])) return "-";
    return std::to_string(p[1].x) + "," + std::to_string(p[1].y) + ",0";
  }
  if (op == "snap") {
    int x = 0, y = 0;
    align_on_15deg(a[0], a[1], a[2], a[3], &x, &y);
    return std::to_string(x) + "," + std::to_string(y) + ",0";
  }
  if (op == "intersect") {
    const VertexRec p[4] = {{a[0], a[1], 0, 0}, {a[2], a[3], 0, 0}, {a[4], a[5], 0, 0}, {a[6], a[7], 0, 0}};
    int x = 0, y = 0;
    if (!segment_intersect(&p[0], &p[1], &p[2], &p[3], &x, &y)) return "-";
    return std::to_string(x) + "," + std::to_string(y) + ",1";
  }
  if (op == "clip") {
    SCRX = a[0];
    SCRY = a[1];
    int x0, y0, x1, y1;
    const int r = segment_clip(a[2], a[3], a[4], a[5], &x0, &y0, &x1, &y1);
    char b[128];
    std::snprintf(b, sizeof b, "%d,%d,%d %d,%d,%d", x0, y0, r, x1, y1, r);
    return b;
  }
  return "unknown";
}

std::vector<std::string> Reference(const std::vector<std::string>& cases) {
  char path[] = "/tmp/shapes_cases_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::string all;
  for (const std::string& c : cases) all += c + "\n";
  EXPECT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  close(fd);
  const std::string cmd = std::string(SHAPES_PYTHON) + " " + SHAPES_REF + " < " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> out;
  if (p) {
    std::string line;
    int ch;
    while ((ch = std::fgetc(p)) != EOF) {
      if (ch == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(ch);
      }
    }
    pclose(p);
  }
  unlink(path);
  return out;
}

class Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    SHP_Reset();
    SCRX = 640;
    SCRY = 480;
  }
  void TearDown() override { SHP_Reset(); }
};

TEST_F(Shapes, EveryShapeAgreesWithTheReference) {
  const std::vector<std::string> cases = {
      // regular polygons and stars
      "regpoly 5 200 200 3 300 200 4", "regpoly 3 0 0 1 -40 17 2", "regpoly 12 50 60 1 50 160 7",
      "star 5 200 200 3 300 200 4", "star 7 10 10 2 -50 90 9",
      // the circle walk at radii 1, 99, 100, 2000, 2001
      "circleR 500 500 1 501 500 3", "circleR 500 500 1 599 500 3", "circleR 500 500 1 600 500 3",
      "circleR 3000 3000 1 5000 3000 3", "circleR 3000 3000 1 5001 3000 3",
      "circleD 10 10 1 19 10 2", "circleD 10 10 1 20 10 2", "circleD 0 0 1 0 0 2", "circleD -5 7 1 33 -20 4",
      "circle3P 0 0 1 100 0 1 50 50 6", "circle3P 0 0 1 10 10 1 20 20 6", "circle3P 5 5 1 5 9 1 5 70 2",
      // arcs by radius (each mode, with and without control) and by three points
      "arcR 158 0 100 100 1 150 100 2 100 40 3", "arcR 158 1 100 100 1 150 100 2 100 40 3",
      "arcR 159 0 100 100 1 150 100 2 100 40 3", "arcR 160 0 100 100 1 150 100 2 100 40 3",
      "arcR 160 0 100 100 1 100 100 2 100 40 3", "arcR 160 0 0 0 1 50001 0 2 0 9 3",
      "arcR 160 0 0 0 1 50000 0 2 0 9 3",
      "arc3P 160 0 0 0 1 100 0 1 50 50 4", "arc3P 160 0 0 0 1 100 0 1 50 -50 4",
      "arc3P 159 0 10 80 1 90 20 1 30 10 5", "arc3P 160 0 0 0 1 50 50 1 100 100 4",
      // the circumcentre
      "centre 0 0 0 100 0 0 50 50 0", "centre 0 0 0 5 5 0 10 10 0", "centre 3 0 0 3 7 0 3 9 0",
      "centre 0 0 0 0 10 0 10 10 0", "centre 0 0 0 1 1 0 2 0 0", "centre 0 0 0 1000 1 0 2000 0 0",
      // ellipses: unturned, turned by less than 5 degrees, turned
      "ellipseA 0 0 1 100 60 2", "ellipseA 100 60 1 0 0 2", "ellipseA 0 0 1 1 60 2", "ellipseA 0 0 1 3 3 2",
      "ellipseA 0 0 1 100 60 2 -50 30 1", "ellipseA 0 0 1 100 60 2 130 10 1", "ellipseA 0 0 1 100 60 2 50 200 1",
      "ellipseC 50 50 1 90 70 3", "ellipseC 50 50 1 90 70 3 0 0 1",
      // curves: Catmull, C-Spline, B-Spline, the three-point curve, B-Spline Vers. 5 open and closed
      "spline 0 0 0 1 50 80 1 100 0 1", "spline 1 0 0 1 50 80 3 100 0 5 160 40 2",
      "spline 2 0 0 1 50 80 1 100 0 1 130 90 1", "spline 1 0 0 1 200 0 1",
      "spline 0 10 10 4 400 300 8 20 500 12 600 20 1", "spline 2 0 0 1 3 3 1 6 0 1",
      "curve 0 0 1 100 0 1 50 40 1", "curve 100 0 1 200 50 1 180 0 1",
      "bspline 0 0 0 1 50 80 1 100 0 1", "bspline 32 0 0 1 50 80 1 100 0 1",
      "bspline 0 0 0 1 50 80 3 100 0 5 150 80 7", "bspline 32 0 0 1 100 0 1 100 100 1 0 100 1",
      // the snap
      "snap 100 5 0 0", "snap 30 29 0 0", "snap -7 -100 20 20", "snap 0 0 0 0", "snap -40 0 0 0",
      // segments
      "intersect 0 0 10 10 0 10 10 0", "intersect 0 0 10 0 0 5 10 5", "intersect 0 0 10 10 20 20 30 30",
      "intersect 0 0 7 3 2 -5 3 9", "intersect 0 0 9 0 9 0 9 9",
      "clip 100 80 10 10 50 50", "clip 100 80 10 10 500 40", "clip 100 80 50 40 50 -300",
      "clip 100 80 -50 40 500 40", "clip 100 80 -10 -10 -5 200", "clip 100 80 -50 -50 300 200",
      "clip 100 80 -20 100 20 -100", "clip 100 80 500 40 10 10", "clip 100 80 -100 -1 -1 -100",
  };
  const std::vector<std::string> ref = Reference(cases);
  ASSERT_EQ(ref.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Ours(cases[i]), ref[i]) << cases[i];
}

TEST_F(Shapes, EdgeCasesOfThePolygonsAndCircles) {
  // A pentagon of radius 100 about (200, 200): first corner straight right, six vertices.
  VertexRec pc[2] = {{200, 200, 1, 0}, {300, 200, 4, 0}};
  ShapeLists l = SHP_RegPoly(pc, 2, 0);
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(l[0].v.size(), 6u);
  EXPECT_EQ(l[0].v[0].x, 300);
  EXPECT_EQ(l[0].v[0].y, 200);
  EXPECT_EQ(l[0].v[5].x, 300);
  // A five-pointed star: 11 vertices, inner radius 40.
  l = SHP_Star(pc, 2, 0);
  ASSERT_EQ(l[0].v.size(), 11u);
  const double ri = std::hypot(l[0].v[1].x - 200.0, l[0].v[1].y - 200.0);
  EXPECT_NEAR(ri, 40, 1.0);
  EXPECT_EQ(l[0].v[1].size, 1);  // inner corners: the centre's size
  // A circle between (10, 10) and (19, 10) spans columns 10 .. 19: centred between 14 and 15.
  VertexRec d[2] = {{10, 10, 1, 0}, {19, 10, 2, 0}};
  l = SHP_CircleD(d, 2, 0);
  int lo = 1 << 30, hi = -(1 << 30);
  for (const VertexRec& v : l[0].v) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 19);
  // One point: nothing (the rubber band before the second click).
  EXPECT_TRUE(SHP_CircleD(d, 1, 0).empty());
  EXPECT_TRUE(SHP_RegPoly(pc, 1, 0).empty());
  // Recorded points of the walk: radius 2000 every 21st, 2001 every 20th.
  EXPECT_EQ(SHP_CircleWalk(0, 0, 2000, 0).size() % 8, 0u);
  EXPECT_EQ(SHP_CircleWalk(0, 0, 2000, 0).size() / 8, (1415u + 20) / 21 + 0);
}

TEST_F(Shapes, FarPointsAreBoundedInsteadOfFillingMemory) {
  // A circle through typed points far off every image has no bounded radius.
  VertexRec far[2] = {{0, 0, 1, 0}, {2000000000, 2000000000, 1, 0}};
  EXPECT_TRUE(SHP_CircleD(far, 2, 0).empty());
  EXPECT_TRUE(SHP_CircleR(far, 2, 0).empty());
  EXPECT_TRUE(SHP_EllipseA(far, 2, 0).empty());
  EXPECT_TRUE(SHP_CircleWalk(0, 0, SHP_MAX_RADIUS + 1, 0).empty());
  EXPECT_FALSE(SHP_CircleWalk(0, 0, SHP_MAX_RADIUS, 0).empty());
  // Nearly collinear points whose centre lies beyond the coordinate range: no circle.
  VertexRec p1{0, 0, 0, 0}, p2{1000000000, 1, 0, 0}, p3{2000000000, 0, 0, 0};
  EXPECT_EQ(Get_C_from_3P(&p1, &p2, &p3), 1);
  VertexRec q[3] = {{0, 0, 1, 0}, {2000000000, 3, 1, 0}, {1000000000, 1, 1, 0}};
  EXPECT_TRUE(SHP_Circle3P(q, 3, 0).empty());
  EXPECT_TRUE(SHP_Arc3P(q, 3, 0, 160, 0).empty());
}

TEST_F(Shapes, CurvesKeepTheirEndsAndTheCallersList) {
  for (int mode : {SHP_CATMULL, SHP_CSPLINE, SHP_BSPLINE}) {
    VertexRec p[3] = {{0, 0, 1, 0}, {50, 80, 1, 0}, {100, 0, 1, 0}};
    ShapeLists l = SHP_Spline(p, 3, 0, mode);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].v.front().x, 0) << mode;
    EXPECT_EQ(l[0].v.front().y, 0) << mode;
    if (mode != SHP_BSPLINE) {
      EXPECT_EQ(l[0].v.back().x, 100) << mode;
      EXPECT_EQ(l[0].v.back().y, 0) << mode;
    }
  }
  // The B-spline shapes work on copies: a list filled to its end is read, never written past.
  std::vector<VertexRec> full(SHP_CURVE_POINTS);
  for (int i = 0; i < SHP_CURVE_POINTS; ++i) full[static_cast<size_t>(i)] = VertexRec{i * 3, (i % 2) * 40, 1, 0};
  const std::vector<VertexRec> before = full;
  EXPECT_FALSE(SHP_Spline(full.data(), SHP_CURVE_POINTS, 0, SHP_BSPLINE).empty());
  EXPECT_FALSE(SHP_BSpline(full.data(), SHP_CURVE_POINTS, DW_POLY_FILLED).empty());
  for (size_t i = 0; i < full.size(); ++i) EXPECT_EQ(full[i].x, before[i].x);
  // B-Spline Vers. 5 stops at its 16,000 outputs.
  std::vector<VertexRec> zig(400);
  for (size_t i = 0; i < zig.size(); ++i) zig[i] = VertexRec{static_cast<int>(i) * 500, static_cast<int>(i % 2) * 500, 1, 0};
  ShapeLists b = SHP_BSpline(zig.data(), 400, 0);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].v.size(), static_cast<size_t>(SHP_BSPLINE_OUTPUT));
}

// The line walk written out as the error-term walk it is: both end points
// counted, n = max(|dx|, |dy|) + 1 iterations, a size interpolated by the
// iterations still to come. The hard pen's stamps (dashes off) and the walk
// every line shares must give exactly these points and sizes.
struct Stamp {
  int x, y, size;
  bool operator==(const Stamp&) const = default;
};
std::vector<Stamp> ErrorTermWalk(int x0, int y0, int s0, int x1, int y1, int s1) {
  const int64_t ax = std::llabs(int64_t{x1} - x0) + 1, ay = std::llabs(int64_t{y1} - y0) + 1, n = std::max(ax, ay);
  const int sx = (x1 > x0) - (x1 < x0), sy = (y1 > y0) - (y1 < y0);
  std::vector<Stamp> out{{x0, y0, s0}};
  int64_t x = x0, y = y0, ex = 0, ey = 0;
  for (int64_t k = n - 1; k >= 0; --k) {
    ex += ax;
    ey += ay;
    const bool mx = ex > n, my = ey > n;
    if (mx) ex -= n, x += sx;
    if (my) ey -= n, y += sy;
    if (mx || my) out.push_back({int(x), int(y), int((k * s0 + (n - k) * s1) / n)});
  }
  return out;
}

TEST(LineWalk, HardPenStampsAreTheErrorTermWalk) {
  Dw.settings.dash_on = 0;
  struct Case {
    int x0, y0, s0, x1, y1, s1;
  } cases[] = {{0, 0, 1, 10, 3, 1},    {5, 5, 7, 5, 5, 9},        {0, 0, 1, -7, 12, 21},  {3, -2, 21, -20, -20, 1},
               {0, 0, 4, 2001, 5, 15}, {-3, 9, 2, -3, -40, 11},   {0, 0, 1, 1, 1, 2},     {100, 0, 15, 0, 99, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " + std::to_string(c.x1) + "," + std::to_string(c.y1));
    std::vector<Stamp> stamps, walked;
    SHP_WalkLine(c.x0, c.y0, c.s0, c.x1, c.y1, c.s1, [&](int x, int y, int size) { stamps.push_back({x, y, size}); });
    DW_WalkLine(c.x0, c.y0, c.s0, c.x1, c.y1, c.s1,
                [&](int64_t x, int64_t y, int size) { walked.push_back({int(x), int(y), size}); });
    const std::vector<Stamp> want = ErrorTermWalk(c.x0, c.y0, c.s0, c.x1, c.y1, c.s1);
    EXPECT_TRUE(stamps == want);
    EXPECT_TRUE(walked == want);
    EXPECT_EQ(want.back().x, c.x1);
    EXPECT_EQ(want.back().y, c.y1);
    if (c.x0 != c.x1 || c.y0 != c.y1) {
      EXPECT_EQ(want.back().size, c.s1);
    }
  }
  // The pen's own walk (e = 0) reaches the end in n + 1 iterations.
  PenWalk w(0, 0, -9, 4);
  EXPECT_EQ(w.n, 9);
  for (int64_t k = 0; k <= w.n; ++k) w.Step();
  EXPECT_EQ(w.x, -9);
  EXPECT_EQ(w.y, 4);
}

}  // namespace
