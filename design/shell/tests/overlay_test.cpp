// Overlay levels and the software cursor: erase and flush restore exactly the
// pixels drawn and show exactly their blocks, the cursor stack, pen outline
// and crosshair cursors, the contrast colour, line plotting and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/shell/tests/script_fixture.h"

namespace {

class Overlays : public scripttest::ScriptedView {
 protected:
  void SetUp() override {
    ScriptedView::SetUp();
    View(320, 240);
    // A base picture that differs everywhere.
    for (size_t i = 0; i < size_t(320) * 240; ++i) ::Canvas[0][i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    Prefs_Reset();
    DW_Reset();
  }
  void TearDown() override {
    Prefs_Reset();
    DW_Reset();
    ScriptedView::TearDown();
  }
  // Pixels of the top level that differ from the level below.
  int Changed() const {
    const int l = Gl.overlay_level;
    int n = 0;
    for (size_t i = 0; i < size_t(SCRX) * SCRY; ++i) n += ::Canvas[l][i] != ::Canvas[l - 1][i];
    return n;
  }
};

TEST_F(Overlays, EraseRestoresAndFlushShowsOnlyTheBlocksDrawn) {
  Overlay(3);
  ASSERT_EQ(Gl.overlay_level, 1);
  EXPECT_EQ(Changed(), 0);
  SetOverlayClipRectangle(0, 0, Scrx, Scry);
  DrawSpan(5, 3, 40, 0x123456);     // blocks 0..2 of block row 0
  DrawSpan(100, 200, 210, 0xABCDEF);  // blocks 12..13 of block row 6
  EXPECT_EQ(Changed(), 38 + 11);
  SH_ResetShown();
  Overlay(5);
  EXPECT_EQ(SH_Shown.pixels, (3 + 2) * 256);
  // Erase puts the level below back, and the next flush shows the same blocks.
  Overlay(8);
  EXPECT_EQ(Changed(), 0);
  SH_ResetShown();
  Overlay(5);
  EXPECT_EQ(SH_Shown.pixels, (3 + 2) * 256);
  // Nothing drawn since: nothing to show.
  Overlay(8);
  SH_ResetShown();
  Overlay(5);
  EXPECT_EQ(SH_Shown.pixels, 0);
  // Levels nest; popping shows the whole canvas again.
  Overlay(3);
  EXPECT_EQ(Gl.overlay_level, 2);
  Overlay(4);
  Overlay(4);
  EXPECT_EQ(Gl.overlay_level, 0);
  Overlay(8);  // nothing at level 0
  Overlay(5);
}

TEST_F(Overlays, SpansClipToTheCanvasAtEveryMagnification) {
  for (int m : {1, 3}) {
    Gl.magnification = static_cast<uint8_t>(m);
    Overlay(3);
    SetOverlayClipRectangle(0, 0, 0, 0);
    DrawSpan(2, -50, 4, 0xFF);  // starts left of the view
    EXPECT_EQ(Changed(), 5 * m * m) << m;
    DrawSpan(-1, 0, 5, 0xFF);
    DrawSpan(Scry, 0, 5, 0xFF);
    DrawSpan(3, Scrx, Scrx + 9, 0xFF);
    EXPECT_EQ(Changed(), 5 * m * m) << m;
    Overlay(4);
  }
}

TEST_F(Overlays, LinesPlotEveryCellOnce) {
  Overlay(3);
  VertexRec line[2] = {{0, 0, 1, 0}, {3, 0, 1, 0}};
  DrawPolygon_display(line, 2, 0);
  EXPECT_EQ(Changed(), 4);
  Overlay(8);
  VertexRec dot[2] = {{7, 7, 1, 0}, {7, 7, 1, 0}};
  DrawPolygon_display(dot, 2, 0);
  EXPECT_EQ(Changed(), 1);
  Overlay(8);
  // A closed triangle far outside on one side: only the visible part.
  VertexRec tri[3] = {{10, 10, 1, 0}, {100000, 10, 1, 0}, {10, 50, 1, 0}};
  DrawPolygon_display(tri, 3, 0x10);
  const int n = Changed();
  EXPECT_GT(n, 300);
  EXPECT_LT(n, 320 + 240 + 320);
  Overlay(8);
  // Dashed: black and white runs.
  VertexRec dash[2] = {{0, 20, 1, 0}, {40, 20, 1, 0}};
  DrawPolygon_display(dash, 2, 0x1);
  EXPECT_EQ(::Canvas[1][20 * 320 + 0], 0u);
  EXPECT_EQ(::Canvas[1][20 * 320 + 9], 0xFFFFFFu);
  Overlay(4);
}

// What the dashed selection outline hands to the window: each drawn list of
// points and its dash length.
std::vector<std::vector<int>> outline_lists;
int outline_dash = 0;

TEST_F(Overlays, SelectionOutlineIsClippedIntoListsAtCellCentres) {
  view_.dashed_lines = [](const int16_t* p, int n, int dash) {
    outline_lists.emplace_back(p, p + 2 * n);
    outline_dash = dash;
  };
  struct Case {
    const char* what;
    int m, r, ox, oy;
    std::vector<VertexRec> vertices;
    std::vector<std::vector<int>> lists;
  };
  const std::vector<uint32_t> before(::Canvas[0], ::Canvas[0] + size_t(320) * 240);
  const std::vector<Case> cases = {
      {"one point: nothing", 1, 1, 0, 0, {{5, 5, 0, 0}}, {}},
      {"open box inside at 1:1, one list, not closed", 1, 1, 0, 0,
       {{10, 10, 0, 0}, {50, 10, 0, 0}, {50, 40, 0, 0}, {10, 40, 0, 0}},
       {{10, 10, 50, 10, 50, 40, 10, 40}}},
      {"4:1 about an origin: the centres of the cells", 4, 1, 100, 200,
       {{101, 201, 0, 0}, {110, 201, 0, 0}},
       {{6, 6, 42, 6}}},
      {"1:2 reduction", 1, 2, 0, 0, {{20, 20, 0, 0}, {40, 60, 0, 0}}, {{10, 10, 20, 30}}},
      {"leaving and coming back: two lists", 1, 1, 0, 0,
       {{10, 100, 0, 0}, {500, 100, 0, 0}, {500, 120, 0, 0}, {10, 120, 0, 0}},
       {{10, 100, 319, 100}, {319, 120, 10, 120}}},
      {"wholly off the canvas, then in", 1, 1, 0, 0,
       {{-100, -50, 0, 0}, {-10, -50, 0, 0}, {-10, 30, 0, 0}, {30, 30, 0, 0}},
       {{0, 30, 30, 30}}},
      // A segment crossing the canvas takes its crossings in edge order (top,
      // right, bottom, left): from the right edge to the left one.
      {"far coordinates do not overflow", 1, 1, 0, 0,
       {{-2000000000, 10, 0, 0}, {2000000000, 10, 0, 0}},
       {{319, 10, 0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gl.magnification = static_cast<uint8_t>(c.m);
    Gl.reduction = static_cast<uint8_t>(c.r);
    Gl.origin_x = c.ox;
    Gl.origin_y = c.oy;
    outline_lists.clear();
    DrawSelectionPolyLine(c.vertices.data(), static_cast<int>(c.vertices.size()), 6);
    EXPECT_EQ(outline_lists, c.lists);
    if (!c.lists.empty()) {
      EXPECT_EQ(outline_dash, 6);
    }
  }
  // Nothing of the outline goes into the canvas.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ::Canvas[0]));
  const VertexRec line[2] = {{0, 0, 0, 0}, {30, 0, 0, 0}};
  outline_lists.clear();
  DrawSelectionPolyLine(line, 2, 0);  // a dash of 0 still draws dashes
  EXPECT_EQ(outline_dash, 1);
  DrawSelectionPolyLine(nullptr, 4, 6);
  EXPECT_EQ(outline_lists.size(), 1u);
}

TEST_F(Overlays, CursorStackRestoresTheModeExactly) {
  ZK_SetCursor(2);
  EXPECT_EQ(scripttest::cursor_shown, 0);
  ZK_SetCursor(1024);  // saved, nothing changes
  EXPECT_EQ(ActCurs, 2);
  EXPECT_EQ(ZK_CursorDepth(), 1);
  ZK_SetCursor(0x435);  // saves again and shows the software crosshair
  EXPECT_EQ(scripttest::cursor_shown, 1);
  EXPECT_EQ(ZK_CursorDepth(), 2);
  ZK_SetCursor(2048);
  EXPECT_EQ(ActCurs, 2);
  EXPECT_EQ(scripttest::cursor_shown, 0);
  ZK_SetCursor(2048);
  EXPECT_EQ(ZK_CursorDepth(), 0);
  // Kinds 8 and 9 leave the cursor shown as it is.
  scripttest::cursor_shown = -5;
  ZK_SetCursor(8);
  EXPECT_EQ(scripttest::cursor_shown, -5);
}

TEST_F(Overlays, PenAndCrosshairCursors) {
  Overlay(3);
  SH_Inp->x = 100;
  SH_Inp->y = 100;
  Dw.pen.width = Dw.pen.height = 1;
  Dw.pen.cx = Dw.pen.cy = 0;
  Dw.pen.spans[0] = PenSpan{0, 0};
  struct Case { uint16_t flags; int mode, cells; };
  const Case cases[] = {
      {0, 0x26, 1},                         // 1 x 1 pen: the centre dot only
      {PREFS_CROSSHAIR, 0x26, 20 + 20 + 38},  // crosshair instead of the dot
      {0, 0x25, 20 + 20 + 38},              // kind 5 always shows the crosshair
  };
  for (const Case& c : cases) {
    Cfg.flags = c.flags;
    ZK_SetCursor(c.mode);
    Overlay(8);
    ZK_SetCursor(4096);
    EXPECT_EQ(Changed(), c.cells) << c.mode << " " << c.flags;
  }
  // A 5 x 5 pen: its outline, no inside.
  Cfg.flags = 0;
  Dw.pen.width = Dw.pen.height = 5;
  Dw.pen.cx = Dw.pen.cy = 2;
  for (int i = 0; i < 5; ++i) Dw.pen.spans[i] = PenSpan{0, 4};
  ZK_SetCursor(0x26);
  Overlay(8);
  ZK_SetCursor(4096);
  EXPECT_EQ(Changed(), 5 + 5 + 3 * 2 + 1);  // top, bottom, two sides and the centre dot
  Overlay(4);
}

TEST_F(Overlays, ContrastColourByTheColourUnderThePointer) {
  uint32_t map[64] = {};
  map[1] = (127u << 16) | (128u << 8) | 128u;  // 383
  map[2] = (128u << 16) | (128u << 8) | 128u;  // 384
  Image.display_map = map;
  Overlay(3);
  ZK_SetCursor(0x36);
  Mouse.color = 1;
  ZK_SetCursor(4096);
  EXPECT_EQ(CursorColor, 0xC0C0C0C0u);
  Mouse.color = 2;
  ZK_SetCursor(4096);
  EXPECT_EQ(CursorColor, 0x40404040u);
  Mouse.color = -1;  // outside the image: colour word 0
  ZK_SetCursor(4096);
  EXPECT_EQ(CursorColor, 0xC0C0C0C0u);
  Overlay(4);
}

TEST_F(Overlays, AxesRunTheWholeView) {
  Overlay(3);
  DrawAxes(10, 20, 0x180);
  EXPECT_EQ(Changed(), 320 + 240 - 1);
  EXPECT_EQ(::Canvas[1][20 * 320 + 0], 0u);         // the first pixel is black
  EXPECT_EQ(::Canvas[1][20 * 320 + 1], 0xFFFFFFu);  // then runs of 8
  EXPECT_EQ(::Canvas[1][20 * 320 + 9], 0u);
  Overlay(8);
  SH_Inp->window = nullptr;  // another window: no axes
  DrawAxes(10, 20, 0x180);
  EXPECT_EQ(Changed(), 0);
  Overlay(4);
}

}  // namespace
