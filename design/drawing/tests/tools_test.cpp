// The geometric tools driven by scripted events on a headless view: the
// line tool's polyline, fan and keyboard lines (with the repeat
// continuation), rectangle clamping, a polygon drag undone by secondary
// clicks, the corner count, the chained curve, Control toggling the fill and
// Tab through every option, each checked on the image and its undo steps.
#include <gtest/gtest.h>

#include <cctype>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawopts.h"
#include "design/drawing/shapes.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/menus.h"
#include "design/shell/tests/script_fixture.h"
#include "msgcat/msgcat.h"

namespace {

using scripttest::Ev;
using scripttest::script;

constexpr int kW = 200, kH = 120;
constexpr uint32_t kInk = 5;

class Tools : public scripttest::ScriptedView {
 protected:
  void SetUp() override {
    ScriptedView::SetUp();
    SH_InstallModelEvents();
    U_Init();
    SHP_Reset();
    DW_OptionsReset();
    Dw.settings = DW_DefaultSettings();
    storetest::NewImage(kW, kH, 20);
    Image.state = IMG_STATE_SAVED;
    View(kW, kH);
    Gl.extent_width = kW;
    Gl.extent_height = kH;
    Dw.color = kInk;
    Dw.pen.last_shape = -1;
    MakePenShape(DW_PEN_ROUND, 1, 1.0, 0.0, 0, &Dw.pen);
    SetGraphicContext(0);
    for (XwMenuItem* t : {Line_opt, Rect_opt, Poly_opt, Arc_opt, Circle_opt, Ellipse_opt, Spline_opt, Fill_opt})
      saved_.push_back({t, DW_MarkedOption(t)});
  }
  void TearDown() override {
    for (auto& [t, id] : saved_) DW_MarkOption(t, id);
    wdx_close();
    U_Reset();
    NewFreeImage();
    SHP_Reset();
    DW_OptionsReset();
    ActFunc = 0;
    ScriptedView::TearDown();
  }
  uint32_t Px(int x, int y) { return RLE_GetPixel(&Image, y, x); }
  void Run(int code, void (*tool)(), std::vector<Ev> events) {
    ActFunc = code;
    script.assign(events.begin(), events.end());
    tool();
    EXPECT_TRUE(script.empty());
  }
  std::vector<std::pair<XwMenuItem*, int>> saved_;
};

struct PointCase {
  std::string name;
  int code;
  void (*tool)();
  XwMenuItem* table;
  int option;
  std::vector<Ev> events;
  int steps;
  std::vector<std::pair<int, int>> inked, clear;
};

TEST_F(Tools, ScriptedShapesLandOnTheImage) {
  const std::vector<PointCase> cases = {
      {"polyline", DW_FUNC_LINE, DwLine, Line_opt, 145,
       {{XE_PRESS1, 10, 10}, {XE_PRESS1, 50, 10}, {XE_PRESS1, 50, 50}, {XE_PRESS1, 10, 50}, {XE_PRESS2, 10, 50},
        {XE_PRESS1, 100, 10}, {XE_PRESS1, 150, 10}},
       4, {{30, 10}, {50, 30}, {30, 50}, {125, 10}}, {{10, 30}, {55, 30}}},
      {"fan", DW_FUNC_LINE, DwLine, Line_opt, 146,
       {{XE_PRESS1, 100, 50}, {XE_PRESS1, 150, 50}, {XE_PRESS1, 100, 90}}, 2, {{125, 50}, {100, 70}}, {{125, 70}}},
      {"single lines", DW_FUNC_LINE, DwLine, Line_opt, 144,
       {{XE_PRESS1, 10, 10}, {XE_PRESS1, 50, 10}, {XE_PRESS1, 60, 60}, {XE_PRESS1, 90, 60}}, 2,
       {{30, 10}, {75, 60}}, {{55, 35}}},
      {"rectangle clamped", DW_FUNC_RECT, DwRect, Rect_opt, 149,
       {{XE_PRESS1, -20, -20}, {XE_PRESS1, 30, 30}}, 1, {{0, 15}, {15, 0}, {30, 15}}, {{15, 15}}},
      {"chained rectangles", DW_FUNC_RECT, DwRect, Rect_opt, 150,
       {{XE_PRESS1, 10, 10}, {XE_PRESS1, 30, 30}, {XE_PRESS1, 60, 60}}, 2, {{45, 30}, {60, 45}}, {{45, 45}}},
      {"polygon drag undone", DW_FUNC_POLYGON, DwPolygon, Poly_opt, 154,
       {{XE_PRESS1, 10, 10}, {XE_MOTION, 20, 10, 1}, {XE_MOTION, 30, 10, 1}, {XE_MOTION, 40, 10, 1},
        {XE_RELEASE, 40, 10}, {XE_PRESS2, 40, 10}, {XE_PRESS2, 40, 10},
        {XE_PRESS1, 50, 50}, {XE_PRESS1, 90, 50}, {XE_MOTION, 70, 90}, {XE_PRESS3, 70, 90}},
       1, {{70, 50}, {80, 70}, {60, 70}}, {{25, 10}, {70, 60}}},
      {"parallelogram", DW_FUNC_POLYGON, DwPolygon, Poly_opt, 155,
       {{XE_PRESS1, 20, 20}, {XE_PRESS1, 60, 20}, {XE_PRESS1, 80, 60}}, 1, {{40, 20}, {50, 60}, {30, 40}}, {}},
      {"circle by radius", DW_FUNC_CIRCLE, DwCircle, Circle_opt, 161,
       {{XE_PRESS1, 100, 60}, {XE_PRESS1, 130, 60}}, 1, {{130, 60}, {70, 60}, {100, 30}}, {{100, 60}}},
      {"concentric circles", DW_FUNC_CIRCLE, DwCircle, Circle_opt, 164,
       {{XE_PRESS1, 100, 60}, {XE_PRESS1, 110, 60}, {XE_PRESS1, 130, 60}}, 2, {{110, 60}, {130, 60}}, {}},
      {"chained arcs", DW_FUNC_ARC, DwArc, Arc_opt, 160,
       {{XE_PRESS1, 20, 60}, {XE_PRESS1, 60, 60}, {XE_PRESS1, 40, 40}, {XE_PRESS1, 100, 60}, {XE_PRESS1, 80, 80}},
       2, {{40, 40}, {80, 80}}, {{40, 80}}},
      {"ellipse", DW_FUNC_ELLIPSE, DwEllipse, Ellipse_opt, 165,
       {{XE_PRESS1, 20, 20}, {XE_PRESS1, 120, 80}, {XE_PRESS1, 120, 80}}, 1, {{70, 20}, {20, 50}}, {{70, 50}}},
      {"chained curves", DW_FUNC_CURVE, DwCurve, Spline_opt, 169,
       {{XE_PRESS1, 10, 60}, {XE_PRESS1, 90, 60}, {XE_PRESS1, 50, 20}, {XE_PRESS1, 170, 60}, {XE_PRESS1, 130, 100}},
       2, {{10, 60}, {90, 60}, {170, 60}}, {}},
      {"curve closed by the middle button", DW_FUNC_CURVE, DwCurve, Spline_opt, 308,
       {{XE_PRESS1, 10, 10}, {XE_PRESS1, 60, 60}, {XE_MOTION, 110, 10}, {XE_PRESS3, 110, 10}}, 1, {{10, 10}, {110, 10}}, {}},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = storetest::SpanPixels();
    DW_MarkOption(c.table, c.option);
    const uint8_t steps = UndoCount;
    Run(c.code, c.tool, c.events);
    EXPECT_EQ(UndoCount, steps + c.steps);
    for (auto [x, y] : c.inked) EXPECT_EQ(Px(x, y), kInk) << x << "," << y;
    for (auto [x, y] : c.clear) EXPECT_EQ(Px(x, y), 0u) << x << "," << y;
    for (int i = 0; i < c.steps; ++i) Undo();
    EXPECT_EQ(storetest::SpanPixels(), before);
    EXPECT_EQ(Gl.overlay_level, 0);
    EXPECT_EQ(ZK_CursorDepth(), 0);
  }
}

TEST_F(Tools, MiddleClicksCycleTheCornerCount) {
  DW_MarkOption(Poly_opt, 152);
  std::vector<Ev> ev = {{XE_PRESS1, 100, 60}};
  const int want[] = {6, 7, 8, 9, 10, 11, 12, 3, 4};
  for (int i = 0; i < 9; ++i) ev.push_back({XE_PRESS3, 120, 60});
  Run(DW_FUNC_POLYGON, DwPolygon, ev);
  EXPECT_EQ(RegPolyVertexCount, want[8]);
  // One more corner click commits a square.
  RegPolyVertexCount = 4;
  Run(DW_FUNC_POLYGON, DwPolygon, {{XE_PRESS1, 100, 60}, {XE_PRESS1, 120, 60}});
  EXPECT_EQ(Px(120, 60), kInk);
  EXPECT_EQ(Px(100, 40), kInk);
  EXPECT_EQ(Px(100, 60), 0u);
}

TEST_F(Tools, ControlTogglesTheFillAndTabCyclesEveryOption) {
  DW_MarkOption(Rect_opt, 149);
  Run(DW_FUNC_RECT, DwRect, {{XE_MODIFIERS, 0, 0, XS_CONTROL}, {XE_PRESS1, 10, 10}, {XE_PRESS1, 40, 40}});
  EXPECT_EQ(GetFillMode(), 2);
  EXPECT_EQ(Px(25, 25), kInk);  // filled
  char line[256];
  DW_StatusLine(line, sizeof line);
  std::string fill_word = MSX[496];
  for (char& ch : fill_word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(std::string(line).find(fill_word), std::string::npos) << line;
  SetFillMode(0);
  struct Cycle {
    int code;
    void (*tool)();
    XwMenuItem* table;
    std::vector<int> ids;
  };
  const Cycle cycles[] = {
      {DW_FUNC_LINE, DwLine, Line_opt, {144, 145, 146, 147, 148}},
      {DW_FUNC_RECT, DwRect, Rect_opt, {149, 150, 151}},
      {DW_FUNC_POLYGON, DwPolygon, Poly_opt, {152, 153, 154, 155, 156, 157, 307}},
      {DW_FUNC_ARC, DwArc, Arc_opt, {158, 159, 160}},
      {DW_FUNC_CIRCLE, DwCircle, Circle_opt, {161, 162, 163, 164}},
      {DW_FUNC_ELLIPSE, DwEllipse, Ellipse_opt, {165, 166}},
      {DW_FUNC_CURVE, DwCurve, Spline_opt, {308, 168, 167, 309, 169}},
  };
  for (const Cycle& c : cycles) {
    DW_MarkOption(c.table, c.ids[0]);
    // The contour option traces at once when the tool starts under it: no Tab leaves it.
    const size_t last = c.ids.back() == 307 ? c.ids.size() - 1 : c.ids.size();
    for (size_t i = 1; i <= last; ++i) {
      Run(c.code, c.tool, {{XK_TAB}});
      EXPECT_EQ(DW_MarkedOption(c.table), c.ids[i % c.ids.size()]) << c.code << " tab " << i;
    }
  }
}

TEST_F(Tools, KeyboardLinesFollowTheRunOfTheirColour) {
  std::vector<uint32_t> row(kW, 0);
  for (int x = 10; x <= 40; ++x) row[static_cast<size_t>(x)] = 3;
  row[9] = row[41] = 7;
  EXP_LineWrite(row.data(), 30, 0, kW);
  EXP_Cache(9);
  DW_MarkOption(Line_opt, 147);
  Run(DW_FUNC_LINE, DwLine, {{'6', 20, 30}});
  for (int x = 20; x <= 40; ++x) EXPECT_EQ(Px(x, 30), kInk) << x;
  EXPECT_EQ(Px(19, 30), 3u);
  EXPECT_EQ(Px(41, 30), 7u);
  Undo();
  DW_MarkOption(Line_opt, 148);
  Run(DW_FUNC_LINE, DwLine, {{'6', 20, 30}, {'5', 20, 30}});
  for (int x = 10; x <= 40; ++x) EXPECT_EQ(Px(x, 30), kInk) << x;
  EXPECT_EQ(Px(9, 30), 7u);
  // Key 5 has no direction; a pixel already in the current colour draws nothing.
  const uint8_t steps = UndoCount;
  Run(DW_FUNC_LINE, DwLine, {{'6', 25, 30}});
  EXPECT_EQ(UndoCount, steps);
}

int spans_written = 0;
void CountOnly(int, int, int) { ++spans_written; }

TEST_F(Tools, KeyboardLineContinuesAcrossTheRepeatTileAndEnds) {
  std::vector<uint32_t> row(kW, 3);
  EXP_LineWrite(row.data(), 50, 0, kW);
  EXP_Cache(9);
  Image.repeat_view = 1;
  DW_MarkOption(Line_opt, 147);
  const uint8_t start = UndoCount;
  Run(DW_FUNC_LINE, DwLine, {{'6', 150, 50}});
  for (int x = 0; x < kW; ++x) EXPECT_EQ(Px(x, 50), kInk) << x;
  // One step for the piece to the border, one for the piece from the opposite border.
  EXPECT_EQ(UndoCount, start + 2);
  // A write mode that leaves the pixels as they are: the continuation comes
  // back to its start and ends there.
  Undo();
  Undo();
  const uint8_t before = UndoCount;
  Draw.line = CountOnly;
  spans_written = 0;
  ASSERT_EQ(Px(150, 50), 3u);
  Run(DW_FUNC_LINE, DwLine, {{'6', 150, 50}});
  EXPECT_LE(UndoCount, before);
  EXPECT_GT(spans_written, 0);
  EXPECT_LE(spans_written, 3);
  Image.repeat_view = 0;
  SetGraphicContext(0);
}

}  // namespace

namespace {

TEST_F(Tools, CurveStoreRefusesWhatDoesNotFitWithABeep) {
  DW_MarkOption(Spline_opt, 309);
  std::vector<Ev> ev;
  for (int i = 0; i < SHP_CURVE_POINTS + 5; ++i) ev.push_back({XE_PRESS1, 10 + (i % 180), 10 + (i % 2) * 50});
  ev.push_back({XE_PRESS3, 100, 100});
  scripttest::beeps = 0;
  const uint8_t steps = UndoCount;
  Run(DW_FUNC_CURVE, DwCurve, ev);
  // The last slot stays for the point under the pointer: 999 points taken.
  EXPECT_EQ(scripttest::beeps, 6);
  EXPECT_EQ(UndoCount, steps + 1);
  EXPECT_EQ(Gl.overlay_level, 0);
}

// The fill tool: a click fills the square under it, a second click on the
// filled square beeps and changes nothing, a drag with the button held fills
// the next square without a beep, a drag over a filled pixel stays silent;
// Tab chooses the other option, which fills across colours up to the
// protected one. One undo step per fill, each taken back in turn.
TEST_F(Tools, FillToolClicksDragsAndOptions) {
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y) {
    std::fill(row.begin(), row.end(), 0u);
    if (y >= 10 && y < 30) {
      std::fill(row.begin() + 10, row.begin() + 30, 3u);
      std::fill(row.begin() + 60, row.begin() + 80, 3u);
    }
    if (y == 50) std::fill(row.begin(), row.end(), 7u);
    EXP_LineWrite(row.data(), y, 0, kW);
  }
  EXP_Cache(9);
  DW_MarkOption(Fill_opt, 170);
  scripttest::beeps = 0;
  const auto before = storetest::StoredPixels();
  const uint8_t steps = UndoCount;
  Run(DW_FUNC_FILL, DwFill,
      {{XE_PRESS1, 15, 15, 1}, {XE_RELEASE, 15, 15, 0}, {XE_PRESS1, 20, 20, 1}, {XE_MOTION, 65, 15, 1},
       {XE_MOTION, 66, 16, 1}, {XE_RELEASE, 66, 16, 0}, {XE_MOTION, 100, 100, 0}});
  EXPECT_EQ(scripttest::beeps, 1);
  EXPECT_EQ(UndoCount, steps + 2);
  for (auto [x, y] : {std::pair{10, 10}, {29, 29}, {60, 10}, {79, 29}}) EXPECT_EQ(Px(x, y), kInk) << x << "," << y;
  for (auto [x, y] : {std::pair{9, 10}, {30, 29}, {100, 100}}) EXPECT_EQ(Px(x, y), 0u) << x << "," << y;
  // The other option: everything connected that is not protected, up to row 50.
  Image.extra->protection[7] = 1;
  Dw.color = 9;
  SetGraphicContext(0);
  Run(DW_FUNC_FILL, DwFill, {{513}, {XE_PRESS1, 100, 5, 1}, {XE_RELEASE, 100, 5, 0}});
  EXPECT_EQ(DW_MarkedOption(Fill_opt), 171);
  EXPECT_EQ(UndoCount, steps + 3);
  for (auto [x, y] : {std::pair{0, 0}, {15, 15}, {70, 20}, {199, 49}}) EXPECT_EQ(Px(x, y), 9u) << x << "," << y;
  EXPECT_EQ(Px(5, 50), 7u);
  EXPECT_EQ(Px(5, 51), 0u);
  Image.extra->protection[7] = 0;
  for (int i = 0; i < 3; ++i) Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);
}

}  // namespace
