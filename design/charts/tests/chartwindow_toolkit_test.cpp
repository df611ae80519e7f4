// The chart window on the headless backend: the drawn page read back from the
// window's surface against the cell geometry computed here, and the window's
// events (page keys, the name search and its blinking, wrapping searches, a
// click on a free cell, the zoom origin, short and long drags at zoom 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

int Pass(int type) { return type; }

uint32_t Word(const ChartEntry& e) { return e.red | e.green << 8 | e.blue << 16; }

class ChartWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    Gl.main_window = XwCreate(0, 0, 0, 1000, 700, Pass);
    storetest::NewImage(8, 2, 4);
    ColorChart_UseWindow();
    Cfg.win_chart = PrefsWindowRec{20, 20, 0, 0, 0, 0};
    C_Zoom = 1;
    C_ox = C_oy = 0;
    C_PageStart = 0;
    C_CurSel = -1;
    C_Blink = 0;
    C_Lock = 0;
    C_ShowOutOfGamut = 0;
  }
  void TearDown() override {
    ColorChart(4);
    ColorChart_Window = nullptr;
    std::free(Chart);
    Chart = nullptr;
    IMG_Reset();
    XwDestroy(Gl.main_window);
    Gl.main_window = nullptr;
    XwEndSession();
  }
  // A chart of pages x columns x rows entries in use, each its own colour,
  // named by the table or "P<i>".
  void MakeChart(int columns, int rows, int pages, int gap, int w, int h, uint32_t flags = 0) {
    std::free(Chart);
    const int n = columns * rows * pages;
    Chart = static_cast<ChartRec*>(std::calloc(1, ChartBytes(n)));
    Chart->columns = static_cast<uint8_t>(columns);
    Chart->rows = static_cast<uint8_t>(rows);
    Chart->count = static_cast<uint16_t>(n);
    Chart->window_width = static_cast<uint16_t>(w);
    Chart->window_height = static_cast<uint16_t>(h);
    Chart->flags = static_cast<uint32_t>(gap) | flags;
    C_NumPages = pages;
    for (int i = 0; i < n; ++i) {
      ChartEntry& e = ChartEntries(Chart)[i];
      e.red = static_cast<uint8_t>(10 + i * 7);
      e.green = static_cast<uint8_t>(200 - i * 3);
      e.blue = static_cast<uint8_t>(40 + i * 11);
      e.flags = CHART_IN_USE | CHART_DERIVED;
      std::snprintf(e.name, sizeof e.name, "P%d", i);
    }
  }
  static int64_t Pixel(int x, int y) { return XwReadPixel(ColorChart_Wid, x, y); }
  // Every queued event handled; the last result the window gave.
  static int Pump() {
    int last = 0;
    for (int r; (r = XwWaitEvent(0)) != 0;) last = r;
    return last;
  }
  static int Click(int x, int y) {
    XwTestPointer(ColorChart_Wid, x, y, 1);
    XwTestPointer(ColorChart_Wid, x, y, -1);
    return Pump();
  }
};

// The cell rectangle of the k-th cell of a page, from the window's size.
struct Cell {
  int x, y, w, h;
};
Cell Expected(int k, int w, int h, int columns, int rows, int gap, bool column_order, int zoom, int ox, int oy) {
  const int W = column_order ? w * zoom : (w - 16) * zoom;
  const int H = (h - 40) * zoom - (column_order ? 16 * zoom : 0);
  const int cw = static_cast<int>(std::trunc((W + gap) / static_cast<double>(columns)));
  const int ch = static_cast<int>(std::trunc((H + gap) / static_cast<double>(rows)));
  const int col = column_order ? k / rows : k % columns, row = column_order ? k % rows : k / columns;
  return Cell{ox + col * cw, oy + 40 + row * ch, cw, ch};
}

TEST_F(ChartWindow, PatchesAndGapsAtTheirCells) {
  struct Case {
    int columns, rows, gap, w, h, zoom;
    bool column_order;
  } cases[] = {
      {2, 2, 0, 216, 140, 1, false},  // cells of 100 x 50
      {3, 2, 3, 300, 200, 1, false},
      {4, 3, 2, 410, 260, 1, true},
      {2, 2, 4, 216, 140, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " gap " << c.gap << " zoom " << c.zoom);
    MakeChart(c.columns, c.rows, 1, c.gap, c.w, c.h, c.column_order ? CHART_COLUMN_ORDER : 0);
    // The last cell is free: painted with the background.
    ChartEntries(Chart)[c.columns * c.rows - 1].flags = 0;
    C_Zoom = c.zoom;
    ColorChart(3);
    ASSERT_NE(ColorChart_Wid, nullptr);
    ASSERT_EQ(ColorChart_Wid->width, c.w);
    ColorChart(5);
    if (c.columns == 2 && c.zoom == 1) {
      const ChartViewGeometry g = ChartView_Geometry(c.w, c.h, 0);
      EXPECT_EQ(g.cell_width, 100);
      EXPECT_EQ(g.cell_height, 50);
    }
    for (int k = 0; k < c.columns * c.rows; ++k) {
      const Cell cell = Expected(k, c.w, c.h, c.columns, c.rows, c.gap, c.column_order, c.zoom, 0, 0);
      if (cell.x + 2 >= c.w - 16 || cell.y + 2 >= c.h) continue;  // outside the visible area
      const ChartEntry& e = ChartEntries(Chart)[k];
      const bool free_cell = k == c.columns * c.rows - 1;
      const int64_t want = free_cell ? 0x808080 : Word(e);
      EXPECT_EQ(Pixel(cell.x + 1, cell.y + 1), want) << "cell " << k;
      EXPECT_EQ(Pixel(cell.x + cell.w - c.gap - 1, cell.y + cell.h - c.gap - 1), want) << "cell " << k;
      if (c.gap > 0 && cell.x + cell.w - 1 < c.w - 16 && cell.y + cell.h - 1 < c.h) {
        EXPECT_EQ(Pixel(cell.x + cell.w - 1, cell.y + 1), 0x808080) << "right gap " << k;
        EXPECT_EQ(Pixel(cell.x + 1, cell.y + cell.h - 1), 0x808080) << "bottom gap " << k;
      }
    }
    ColorChart(4);
    C_Zoom = 1;
  }
}

// Ink pixels of the label colour inside a band of a patch.
int InkIn(int x, int y, int w, int h, uint32_t ink) {
  int n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) n += XwReadPixel(ColorChart_Wid, i, j) == ink;
  return n;
}

TEST_F(ChartWindow, LabelsMarksAndBlinkColours) {
  // Two lines when the patch is 36 high, one when it is 30.
  for (const auto& [h, lines] : {std::pair{40 + 2 * 36, 2}, std::pair{40 + 2 * 30, 1}}) {
    SCOPED_TRACE(h);
    MakeChart(2, 2, 1, 0, 216, h, CHART_LABELS);
    ChartEntry& e = ChartEntries(Chart)[0];
    e.red = e.green = e.blue = 20;  // dark: white labels
    std::snprintf(e.name, sizeof e.name, "MMMM|MMMM");
    ColorChart(3);
    const int ch = (h - 40) / 2;
    EXPECT_GT(InkIn(1, 40 + 2, 90, 16, 0xFFFFFF), 0);
    // The second line's band, above the next row.
    EXPECT_EQ(InkIn(1, 40 + 18, 90, std::min(12, ch - 18), 0xFFFFFF) > 0, lines == 2) << ch;
    ColorChart(4);
  }
  // Docked: no labels even with the flag.
  MakeChart(2, 2, 1, 0, 216, 112, CHART_LABELS);
  for (int i = 0; i < 4; ++i) ChartEntries(Chart)[i].red = ChartEntries(Chart)[i].green = ChartEntries(Chart)[i].blue = 20;
  Cfg.win_chart.flags = PREFS_WIN_DOCKED;
  ColorChart(3);
  ASSERT_NE(ColorChart_Wid, nullptr);
  EXPECT_FALSE(ChartView_Geometry(ColorChart_Wid->width, ColorChart_Wid->height, 1).labels);
  ColorChart(4);
  Cfg.win_chart.flags = 0;

  // Out-of-gamut marks only on cells wider than 40 pixels.
  for (const auto& [w, marked] : {std::pair{16 + 4 * 41, true}, std::pair{16 + 4 * 40, false}}) {
    SCOPED_TRACE(w);
    MakeChart(4, 2, 1, 0, w, 40 + 2 * 50);
    ChartEntry& e = ChartEntries(Chart)[0];
    e.red = e.green = e.blue = 20;
    e.flags |= CHART_OUT_OF_GAMUT;
    C_ShowOutOfGamut = 1;
    ColorChart(3);
    const int cw = (w - 16) / 4;
    EXPECT_EQ(InkIn(cw - 18, 40 + 50 - 18, 16, 16, 0xFFFFFF) > 0, marked);
    ColorChart(4);
  }
  C_ShowOutOfGamut = 0;

  // Blinking: yellow flashes black, blue flashes white.
  MakeChart(2, 2, 1, 0, 216, 140);
  ChartEntries(Chart)[0].red = 255, ChartEntries(Chart)[0].green = 255, ChartEntries(Chart)[0].blue = 0;
  ChartEntries(Chart)[1].red = 0, ChartEntries(Chart)[1].green = 0, ChartEntries(Chart)[1].blue = 255;
  ColorChart(3);
  C_Blink = 1;
  for (const auto& [index, want] : {std::pair{0, 0x000000}, std::pair{1, 0xFFFFFF}}) {
    C_CurSel = index;
    ColorChart(5);
    EXPECT_EQ(Pixel(index * 100 + 50, 60), want);
  }
  C_Blink = 0;
}

TEST_F(ChartWindow, EventsAsATable) {
  MakeChart(2, 2, 3, 0, 216, 140);
  std::snprintf(ChartEntries(Chart)[9].name, CHART_NAME_BYTES, "Blue 1");
  std::snprintf(ChartEntries(Chart)[11].name, CHART_NAME_BYTES, "Blue 2");
  ChartEntries(Chart)[6].flags = 0;  // a free cell on page 2
  ColorChart(3);
  ASSERT_NE(ColorChart_Wid, nullptr);

  // Page keys, also at both ends.
  struct Key {
    int start, key, want;
  } keys[] = {{0, XK_END, 8},      {8, XK_PAGEDOWN, 8}, {8, XK_PAGEUP, 4},
              {0, XK_PAGEUP, 0},   {4, XK_HOME, 0},     {4, XK_PAGEDOWN, 8}};
  for (const Key& k : keys) {
    C_PageStart = k.start;
    EXPECT_EQ(ColorChart(k.key), 0);
    EXPECT_EQ(C_PageStart, k.want) << k.key << " from " << k.start;
  }

  // The name search finds "Blue" on page 3 and blinks six times in 1.2 s.
  C_PageStart = 0;
  XwWindow* box = XwGetToolbarItem(ColorChart_Wid, 515);
  ASSERT_NE(box, nullptr);
  XwSetText(box, "Blue");
  Inp.item = 515;
  ColorChart(XE_TOOLBAR);
  EXPECT_EQ(C_CurSel, 9);
  EXPECT_EQ(C_PageStart, 8);
  EXPECT_STREQ(C_LastSearch, "Blue");
  const Cell at = Expected(1, 216, 140, 2, 2, 0, false, 1, 0, 0);
  const uint32_t own = Word(ChartEntries(Chart)[9]);
  int flashes = 0;
  int64_t previous = Pixel(at.x + 5, at.y + 5);
  XwGetEvent(nullptr, 1);  // the first poll only starts polling
  for (int tick = 0; tick < 20; ++tick) {
    XwTestAdvance(100);
    XwGetEvent(nullptr, 1);  // one tick handled
    const int64_t now = Pixel(at.x + 5, at.y + 5);
    if (now != own && previous == own) ++flashes;
    previous = now;
  }
  EXPECT_EQ(flashes, 6);
  EXPECT_EQ(C_Blink, 0);
  EXPECT_EQ(Pixel(at.x + 5, at.y + 5), own);

  // Search forwards from the last match wraps to the first; backwards from
  // entry 0 compares entry 0 first.
  struct Step {
    const char* text;
    int from, forward, want;
  } steps[] = {{"Blue", 9, 1, 11}, {"Blue", 11, 1, 9}, {"Blue", 9, 0, 11}, {"P0", 0, 0, 0}, {"P1", 0, 0, 10},
               {"P", -1, 1, 0}};
  for (const Step& s : steps) {
    std::snprintf(C_LastSearch, sizeof C_LastSearch, "%s", s.text);
    C_CurSel = s.from;
    Inp.item = s.forward ? 586 : 585;
    ColorChart(XE_TOOLBAR);
    EXPECT_EQ(C_CurSel, s.want) << s.text << " from " << s.from;
  }

  // A name nobody has: the selection stays and nothing blinks.
  C_CurSel = 5;
  XwSetText(box, "Nobody");
  Inp.item = 515;
  ColorChart(XE_TOOLBAR);
  EXPECT_EQ(C_CurSel, 5);
  EXPECT_EQ(C_Blink, 0);
  for (const XwTimerSlot& slot : Timers) EXPECT_FALSE(slot.id == 587 && slot.window == ColorChart_Wid);

  // A click on a free cell clears the selection and gives 0; on a patch 1025.
  C_PageStart = 4;
  ColorChart(5);
  const Cell free_cell = Expected(2, 216, 140, 2, 2, 0, false, 1, 0, 0);
  EXPECT_EQ(Click(free_cell.x + 10, free_cell.y + 10), 0);
  EXPECT_EQ(C_CurSel, -1);
  const Cell patch = Expected(1, 216, 140, 2, 2, 0, false, 1, 0, 0);
  EXPECT_EQ(Click(patch.x + 10, patch.y + 10), 1025);
  EXPECT_EQ(C_CurSel, 5);
  EXPECT_EQ(C_Selected.red, ChartEntries(Chart)[5].red);

  // Zoom in from 1 to 2 centres the selected patch of page 2.
  Inp.item = 275;
  ColorChart(XE_TOOLBAR);
  EXPECT_EQ(C_Zoom, 2);
  {
    const int w = 216, h = 140, p = 5 % 4;
    const double fw = (w - 16) * 2 / 2.0, fh = (h - 40) * 2 / 2.0;
    const int x = (w - 16) / 2 - static_cast<int>(fw * (p % 2) + fw / 2);
    const int y = (h - 40) / 2 - static_cast<int>(fh * (p / 2) + fh / 2);
    EXPECT_EQ(C_ox, std::max(x, -(w * 2 - w)));
    EXPECT_EQ(C_oy, std::max(y, -((h - 40) * 2 - (h - 40))));
  }

  // At zoom 2 a drag of 9 pixels picks; one of 10 pans and picks nothing.
  C_ox = -50, C_oy = -20;
  ColorChart(5);
  const Cell z = Expected(0, 216, 140, 2, 2, 0, false, 2, C_ox, C_oy);
  const int px = std::max(z.x, 0) + 30, py = std::max(z.y, 40) + 20;
  C_CurSel = -1;
  XwTestPointer(ColorChart_Wid, px, py, 1);
  XwTestPointer(ColorChart_Wid, px + 9, py, 0);
  XwTestPointer(ColorChart_Wid, px + 9, py, -1);
  EXPECT_EQ(Pump(), 1025);
  EXPECT_EQ(C_CurSel, 4);
  EXPECT_EQ(C_ox, -50);
  C_CurSel = -1;
  XwTestPointer(ColorChart_Wid, px, py, 1);
  XwTestPointer(ColorChart_Wid, px + 10, py + 3, 0);
  XwTestPointer(ColorChart_Wid, px + 10, py + 3, -1);
  EXPECT_EQ(Pump(), 0);
  EXPECT_EQ(C_CurSel, -1);
  EXPECT_EQ(C_ox, -40);
  EXPECT_EQ(C_oy, -17);
  // Panning stops at the edges of the zoomed page.
  XwTestPointer(ColorChart_Wid, px, py, 1);
  XwTestPointer(ColorChart_Wid, px + 100, py + 100, 0);
  XwTestPointer(ColorChart_Wid, px + 100, py + 100, -1);
  Pump();
  EXPECT_EQ(C_ox, 0);
  EXPECT_EQ(C_oy, 0);
}

TEST_F(ChartWindow, LockedCloseAndHiddenTypes) {
  MakeChart(2, 2, 1, 0, 216, 140);
  ColorChart(3);
  ASSERT_NE(ColorChart_Wid, nullptr);
  EXPECT_EQ(Cfg.win_chart.open, 1);
  ColorChart(10);
  ColorChart(4);
  EXPECT_NE(ColorChart_Wid, nullptr);  // locked: stays
  ColorChart(11);
  ColorChart(7);
  EXPECT_EQ(ColorChart_Wid, nullptr);
  EXPECT_EQ(Cfg.win_chart.open, 0);
  Image.image_type = IMG_TYPE_GREYS;
  ColorChart(7);
  EXPECT_EQ(ColorChart_Wid, nullptr);
  Image.image_type = IMG_TYPE_INDEXED;
}

TEST_F(ChartWindow, PropertiesDialogNewChartFromTheImageAndCancel) {
  storetest::NewImage(8, 2, 300);
  Image.state = IMG_STATE_SAVED;
  MakeChart(10, 10, 1, 0, 300, 200);
  std::snprintf(C_Name, sizeof C_Name, "Old");
  C_Modified = 0;
  ColorChart(3);
  // OK: the palette of 300 colours on three pages.
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  ColorChart_PropertiesDialog(1);
  EXPECT_EQ(Chart->count, 300);
  EXPECT_EQ(Chart->columns, 10);
  EXPECT_STREQ(C_Name, "");
  EXPECT_EQ(ChartEntries(Chart)[299].red, Image.colors[299].r);
  EXPECT_EQ(C_Lock, 0);
  // Cancel (button 2): the chart as it was, still unnamed and modified.
  MakeChart(10, 10, 1, 0, 300, 200);
  const uint8_t red = ChartEntries(Chart)[7].red;
  std::snprintf(C_Name, sizeof C_Name, "Old");
  C_Modified = 0;
  XwSendEvent(nullptr, XE_PRESS2, 0, 0, 0);
  ColorChart_PropertiesDialog(1);
  EXPECT_EQ(Chart->count, 100);
  EXPECT_EQ(ChartEntries(Chart)[7].red, red);
  EXPECT_STREQ(C_Name, "");
  EXPECT_EQ(C_Modified, 1);
  EXPECT_EQ(C_Lock, 0);
}

}  // namespace
