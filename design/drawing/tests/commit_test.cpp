// The commit path of the geometric tools on run-length, raw 16-bit, raw
// 24-bit and layered images: filled shapes against Cairo's even-odd fill,
// 1-pixel hard strokes against a closed form of the pen walk, round pens
// against Cairo's round-capped stroke, dashes across corners, sizes along an
// edge, and one undo step per shape (none for a shape that draws nothing).
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/shapes.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"

namespace {

constexpr int kW = 300, kH = 220;

enum class Store { kRuns, kRaw16, kRaw24, kLayered };

const char* Name(Store s) {
  switch (s) {
    case Store::kRuns: return "runs";
    case Store::kRaw16: return "raw16";
    case Store::kRaw24: return "raw24";
    default: return "layered";
  }
}

// Closes the span writer and puts the drawing state back as a test found it.
void EndDrawing() {
  wdx_close();
  U_Reset();
  EXP_Cache(4);
  SHP_Reset();
  Dw.settings = DW_DefaultSettings();
  ActFunc = 0;
}

class Commit : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    SH_InstallModelEvents();
    U_Init();
    SHP_Reset();
    Dw.settings = DW_DefaultSettings();
    std::memset(Dw.selected, 0, sizeof Dw.selected);
    std::memset(Dw.tones, 0, sizeof Dw.tones);
    ActFunc = DW_FUNC_POLYGON;
    Make(GetParam());
  }
  void TearDown() override { EndDrawing(); }

  void Make(Store s) {
    std::mt19937 rng(11);
    if (s == Store::kLayered) {
      layertest::NewLayered(kW, kH, 3, 16);
      Dw.selected[1] = 1;
      Dw.tones[1] = 255;
    } else {
      const uint32_t colors = s == Store::kRuns ? 20 : s == Store::kRaw16 ? 3000 : 70000;
      storetest::NewImage(kW, kH, colors);
      // Raw stores: one-pixel runs of background colours 0 .. 2.
      if (s != Store::kRuns) {
        for (int y = 0; y < kH; ++y) {
          std::vector<uint32_t> row(kW);
          for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>((x + y) % 3);
          EXP_LineWrite(row.data(), y, 0, kW);
        }
        EXP_Cache(9);
      }
      Dw.color = colors - 1;
    }
    Image.state = IMG_STATE_SAVED;
    Gl.extent_width = kW;
    Gl.extent_height = kH;
    SetGraphicContext(0);
    before_ = storetest::SpanPixels();
  }
  void Pen(int size) {
    Dw.settings.size = static_cast<uint16_t>(size);
    Dw.settings.shape = DW_PEN_ROUND;
    Dw.pen.last_shape = -1;
    MakePenShape(DW_PEN_ROUND, size, 1.0, 0.0, 0, &Dw.pen);
    SetGraphicContext(0);
  }
  // Pixels changed by the shape.
  std::vector<uint8_t> Painted() {
    const auto now = storetest::SpanPixels();
    std::vector<uint8_t> out(now.size());
    for (size_t i = 0; i < now.size(); ++i) out[i] = now[i] != before_[i];
    return out;
  }
  void ExpectUndoRestores() {
    Undo();
    EXPECT_EQ(storetest::SpanPixels(), before_) << Name(GetParam());
  }

  std::vector<uint32_t> before_;
};

std::vector<uint8_t> Mask(cairo_surface_t* s) {
  cairo_surface_flush(s);
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH);
  const uint8_t* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out[static_cast<size_t>(y) * kW + x] = d[y * stride + x] > 127;
  return out;
}

void Path(cairo_t* cr, const VertexList& v, bool close) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (i == 0) cairo_move_to(cr, v[i].x + 0.5, v[i].y + 0.5);
    else cairo_line_to(cr, v[i].x + 0.5, v[i].y + 0.5);
  }
  if (close) cairo_close_path(cr);
}

std::vector<uint8_t> CairoFill(const VertexList& v) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  Path(cr, v, true);
  cairo_fill(cr);
  auto out = Mask(s);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

std::vector<uint8_t> CairoStroke(const VertexList& v, int width, bool close) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  Path(cr, v, close);
  cairo_stroke(cr);
  auto out = Mask(s);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

// Pixels of a set with no pixel of the other within one pixel.
int FarPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int far = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!a[static_cast<size_t>(y) * kW + x]) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int xx = x + dx, yy = y + dy;
          near = xx >= 0 && yy >= 0 && xx < kW && yy < kH && b[static_cast<size_t>(yy) * kW + xx];
        }
      far += !near;
    }
  return far;
}

double SegDist(double px, double py, const VertexRec& a, const VertexRec& b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / l2, 0.0, 1.0) : 0;
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Pixels where the fill and Cairo's disagree, apart from those on or within
// one pixel of the outline, where the fill takes both ends of every span
// and Cairo the pixel centres inside.
std::string FillDiff(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& ref, const VertexList& v) {
  int far = 0, inside = 0;
  std::string first;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const size_t i = static_cast<size_t>(y) * kW + x;
      inside += ref[i];
      if (ours[i] == ref[i]) continue;
      double d = 1e300;
      for (size_t k = 0; k < v.size(); ++k) d = std::min(d, SegDist(x, y, v[k], v[(k + 1) % v.size()]));
      if (d <= 1.0 && ours[i]) continue;
      if (!far++) first = std::to_string(x) + "," + std::to_string(y);
    }
  if (inside == 0) return "cairo fills nothing";
  return far ? std::to_string(far) + " pixels differ, first at " + first : "";
}

// The points of the walk from p to q in closed form: after i of its N steps
// a coordinate has moved ceil(i (d + 1) / N) - 1 times.
std::vector<std::pair<int, int>> WalkPoints(VertexRec p, VertexRec q) {
  const int64_t adx = std::llabs(int64_t{q.x} - p.x), ady = std::llabs(int64_t{q.y} - p.y);
  const int64_t n = std::max(adx, ady) + 1;
  const int sx = q.x > p.x ? 1 : q.x < p.x ? -1 : 0, sy = q.y > p.y ? 1 : q.y < p.y ? -1 : 0;
  std::vector<std::pair<int, int>> out = {{p.x, p.y}};
  int64_t mx = 0, my = 0;
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t nx = (i * (adx + 1) + n - 1) / n - 1, ny = (i * (ady + 1) + n - 1) / n - 1;
    if (nx != mx || ny != my) out.emplace_back(static_cast<int>(p.x + sx * nx), static_cast<int>(p.y + sy * ny));
    mx = nx;
    my = ny;
  }
  return out;
}

TEST_P(Commit, FilledShapesMatchCairosEvenOddFill) {
  const VertexRec pts[3] = {{150, 110, 1, 0}, {240, 150, 1, 0}, {60, 30, 1, 0}};
  const VertexRec tri[2] = {{150, 110, 1, 0}, {100, 190, 1, 0}};
  const VertexRec turned[3] = {pts[1], pts[2], {200, 60, 1, 0}};  // box corners and the turning point
  RegPolyVertexCount = 7;
  const ShapeLists shapes[] = {
      SHP_CircleR(pts, 2, DW_POLY_FILLED | DW_POLY_FAST),
      SHP_EllipseA(&pts[1], 2, DW_POLY_FILLED | DW_POLY_FAST),
      SHP_EllipseA(turned, 3, DW_POLY_FILLED | DW_POLY_FAST),
      SHP_Star(tri, 2, DW_POLY_FILLED | DW_POLY_CLOSED),
      SHP_RegPoly(tri, 2, DW_POLY_FILLED | DW_POLY_CLOSED),
      // a self-crossing outline: even-odd leaves the middle open
      ShapeLists{ShapeList{{{20, 20, 1, 0}, {280, 200, 1, 0}, {280, 20, 1, 0}, {20, 200, 1, 0}, {150, 5, 1, 0}},
                           DW_POLY_FILLED | DW_POLY_CLOSED}},
  };
  for (const ShapeLists& shape : shapes) {
    ASSERT_EQ(shape.size(), 1u);
    VertexList v = shape[0].v;
    const uint8_t steps = UndoCount;
    EXPECT_EQ(DrawPolygon(v.data(), static_cast<int>(v.size()), shape[0].flags), 1);
    EXPECT_EQ(UndoCount, steps + 1);
    EXPECT_EQ(FillDiff(Painted(), CairoFill(shape[0].v), shape[0].v), "") << Name(GetParam()) << " " << shape[0].v.size();
    ExpectUndoRestores();
  }
}

TEST_P(Commit, OnePixelHardStrokesFollowTheWalk) {
  Pen(1);
  VertexList v = {{10, 10, 1, 0}, {200, 37, 1, 0}, {190, 200, 1, 0}, {13, 150, 1, 0}, {14, 149, 1, 0}};
  ASSERT_EQ(DrawPolygon(v.data(), static_cast<int>(v.size()), DW_POLY_CLOSED), 1);
  std::vector<uint8_t> want(static_cast<size_t>(kW) * kH);
  for (size_t i = 0; i < v.size(); ++i)
    for (auto [x, y] : WalkPoints(v[i], v[(i + 1) % v.size()])) want[static_cast<size_t>(y) * kW + x] = 1;
  EXPECT_EQ(Painted(), want);
  ExpectUndoRestores();
}

TEST_P(Commit, RoundPensStayWithinOnePixelOfCairosStroke) {
  const VertexList path = {{30, 30, 0, 0}, {250, 60, 0, 0}, {120, 190, 0, 0}, {40, 120, 0, 0}};
  for (int d : {3, 8, 15, 21}) {
    Pen(d);
    VertexList v = path;
    for (VertexRec& p : v) p.size = static_cast<int16_t>(d);
    ASSERT_EQ(DrawPolygon(v.data(), 4, 0), 1);
    const auto ours = Painted(), cairo = CairoStroke(path, d, false);
    EXPECT_EQ(FarPixels(ours, cairo), 0) << d;
    EXPECT_EQ(FarPixels(cairo, ours), 0) << d;
    ExpectUndoRestores();
  }
}

TEST_P(Commit, DashesRunOnAcrossCornersAndRestartWithEachShape) {
  Pen(1);
  DW_SetDashText("4,3");
  ASSERT_GT(Dw.dash_period, 0);
  const std::vector<uint8_t> mask(Dw.dash_mask, Dw.dash_mask + Dw.dash_period);
  VertexList square = {{20, 20, 1, 0}, {45, 20, 1, 0}, {45, 47, 1, 0}, {20, 47, 1, 0}};
  VertexList line = {{100, 100, 1, 0}, {180, 100, 1, 0}};
  // Every stamp of the walk takes the next step of the pattern, the first
  // point of each edge included.
  std::vector<uint8_t> want(static_cast<size_t>(kW) * kH);
  auto expect = [&](const VertexList& v, bool close) {
    size_t phase = 0;
    const size_t edges = close ? v.size() : v.size() - 1;
    for (size_t i = 0; i < edges; ++i)
      for (auto [x, y] : WalkPoints(v[i], v[(i + 1) % v.size()]))
        if (mask[phase++ % mask.size()]) want[static_cast<size_t>(y) * kW + x] = 1;
  };
  expect(square, true);
  expect(line, false);
  ASSERT_EQ(DrawPolygon(square.data(), 4, DW_POLY_CLOSED), 1);
  ASSERT_EQ(DrawPolygon(line.data(), 2, 0), 1);
  EXPECT_EQ(Painted(), want);
  Undo();
  ExpectUndoRestores();
  Dw.settings.dash_on = 0;
}

TEST_P(Commit, SizesGrowAlongTheEdge) {
  std::vector<std::pair<int, int>> stamps;  // column, size
  SHP_WalkLine(0, 0, 1, 10, 0, 21, [&](int x, int, int size) { stamps.emplace_back(x, size); });
  ASSERT_EQ(stamps.size(), 11u);
  for (int i = 0; i < 11; ++i) {
    const int r = 10 - i;  // steps still to come
    EXPECT_EQ(stamps[static_cast<size_t>(i)], std::make_pair(i, i == 0 ? 1 : (r * 1 + (11 - r) * 21) / 11));
  }
  stamps.clear();
  SHP_WalkLine(5, 5, 1, 5, 9, 1, [&](int, int y, int size) { stamps.emplace_back(y, size); });
  EXPECT_EQ(stamps, (std::vector<std::pair<int, int>>{{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}));
  // On the image: the last stamp is a round pen of 21 across.
  Pen(1);
  VertexList v = {{100, 100, 1, 0}, {110, 100, 21, 0}};
  ASSERT_EQ(DrawPolygon(v.data(), 2, 0), 1);
  const auto p = Painted();
  int rows = 0;
  for (int y = 0; y < kH; ++y) rows += p[static_cast<size_t>(y) * kW + 110];
  EXPECT_EQ(rows, 21);
  EXPECT_EQ(p[100 * kW + 100], 1);
  EXPECT_EQ(p[100 * kW + 99], 0);
  ExpectUndoRestores();
}

TEST_P(Commit, ShapesThatDrawNothingMakeNoUndoStep) {
  const uint8_t steps = UndoCount;
  VertexRec one[1] = {{50, 50, 1, 0}};
  EXPECT_EQ(DrawPolygon(one, 1, DW_POLY_FILLED), 0);
  EXPECT_EQ(DrawRect(one, 1, 0), 0);
  VertexRec collinear[3] = {{10, 10, 1, 0}, {20, 20, 1, 0}, {30, 30, 1, 0}};
  EXPECT_EQ(DrawCircle3P(collinear, 3, 0), 0);
  EXPECT_EQ(DrawArc3P(collinear, 3, 0), 0);
  VertexRec arc[3] = {{10, 10, 1, 0}, {10, 10, 1, 0}, {30, 30, 1, 0}};
  EXPECT_EQ(DrawArcR(arc, 3, 0), 0);  // radius 0
  EXPECT_EQ(UndoCount, steps);
  EXPECT_EQ(storetest::SpanPixels(), before_);
  // A closed list of two vertices draws one edge; two equal corners one stamp.
  Pen(1);
  VertexRec two[2] = {{10, 10, 1, 0}, {20, 10, 1, 0}};
  EXPECT_EQ(DrawPolygon(two, 2, DW_POLY_CLOSED), 1);
  EXPECT_EQ(UndoCount, steps + 1);
  Undo();
  Pen(5);
  VertexRec same[2] = {{40, 40, 5, 0}, {40, 40, 5, 0}};
  EXPECT_EQ(DrawRect(same, 2, 0), 1);
  int painted = 0;
  for (uint8_t b : Painted()) painted += b;
  Dw.pen.last_shape = -1;
  MakePenShape(DW_PEN_ROUND, 5, 1.0, 0.0, 0, &Dw.pen);
  int pen = 0;
  for (int r = 0; r < Dw.pen.height; ++r) pen += Dw.pen.spans[r].x1 - Dw.pen.spans[r].x0 + 1;
  EXPECT_EQ(painted, pen);
  ExpectUndoRestores();
}

INSTANTIATE_TEST_SUITE_P(Stores, Commit, ::testing::Values(Store::kRuns, Store::kRaw16, Store::kRaw24, Store::kLayered),
                         [](const auto& info) { return std::string(Name(info.param)); });

}  // namespace

namespace {

// A write function that gives a different result each time a pixel is
// painted again: a stroke that painted a pixel twice would show.
uint32_t Twice(uint32_t old, int, int) { return (old * 5 + 1) % Image.ncolors; }

}  // namespace

// Hard-pen strokes with the one-pass stamp against row by row: the same
// stored pixels, painted once each, on run-length (plain and masked) and raw
// 16- and 24-bit stores; strokes crossing the image's edges, turning back
// on themselves, closed, dashed and growing in size.
TEST(CommitStamps, OnePassStampsMatchRowByRow) {
  struct StoreCase {
    const char* what;
    uint32_t colors;
    int mask_mode;
  };
  const StoreCase stores[] = {{"runs", 20, 0}, {"runs masked", 20, 2}, {"raw16", 3000, 0}, {"raw24", 70000, 0}};
  std::mt19937 paths(3);
  std::vector<VertexList> lines;
  for (int k = 0; k < 6; ++k) {
    VertexList v;
    for (int i = 0; i < 6; ++i)
      v.push_back(VertexRec{static_cast<int32_t>(paths() % (kW + 60)) - 30, static_cast<int32_t>(paths() % (kH + 60)) - 30,
                            static_cast<int16_t>(1 + paths() % 21), 0});
    lines.push_back(v);
  }
  lines.push_back({{40, 40, 15, 0}, {200, 40, 15, 0}, {60, 45, 15, 0}, {190, 52, 15, 0}});  // back and forth
  lines.push_back({{0, 0, 9, 0}, {kW - 1, kH - 1, 9, 0}, {kW - 1, 0, 9, 0}, {0, kH - 1, 9, 0}});  // corner to corner
  SH_InstallModelEvents();
  for (const StoreCase& c : stores) {
    std::vector<uint32_t> result[2];
    for (int fast = 0; fast < 2; ++fast) {
      U_Init();
      SHP_Reset();
      Dw.settings = DW_DefaultSettings();
      ActFunc = DW_FUNC_POLYGON;
      storetest::NewImage(kW, kH, c.colors, c.mask_mode);
      std::mt19937 rng(7);
      for (int y = 0; y < kH; ++y) {
        const auto row = storetest::RandomRuns(rng, kW, c.colors > 255 ? 1 : 40);
        EXP_LineWrite(row.data(), y, 0, kW);
      }
      EXP_Cache(9);
      Image.state = IMG_STATE_SAVED;
      Gl.extent_width = kW;
      Gl.extent_height = kH;
      Dw.color = 1;
      SetGraphicContext(0);
      Draw.write = Twice;
      const auto before = storetest::StoredPixels();
      WDX_WidenFast = fast != 0;
      for (size_t k = 0; k < lines.size(); ++k) {
        if (k == 3) DW_SetDashText("6,2");
        if (k == 5) Dw.settings.dash_on = 0;
        VertexList v = lines[k];
        ASSERT_EQ(DrawPolygon(v.data(), static_cast<int>(v.size()), k % 2 ? DW_POLY_CLOSED : 0), 1) << c.what;
      }
      WDX_WidenFast = true;
      result[fast] = storetest::StoredPixels();
      EXPECT_NE(result[fast], before) << c.what;
      for (size_t k = 0; k < lines.size(); ++k) Undo();
      EXPECT_EQ(storetest::StoredPixels(), before) << c.what;
      EndDrawing();
    }
    EXPECT_EQ(result[0], result[1]) << c.what;
  }
}
