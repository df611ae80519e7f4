// Page layouts rendered headless and probed: the image grid (repeat from the
// top left, empty cells, captions, colour boxes), chart and atlas sheets, and
// the three calibration sheets patch by patch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/printclient/printclient.h"
#include "design/shell/globals.h"
#include "design/shell/prefs.h"

namespace {

struct Free {
  void operator()(PageRec* p) const { PAGE_Free(p); }
};
using Page = std::unique_ptr<PageRec, Free>;

constexpr uint32_t kWhite = 0xFFFFFF;

// Renders a whole page of the layout into one raster, as the page writer
// does for a single band.
Page Render(LayoutSettings s, int* w = nullptr, int* h = nullptr) {
  PAGE_FontPath = PRINT_FONT_PATH;
  LayoutProc layout = PC_LayoutOfKind(s.kind);
  int pw = 0, ph = 0;
  layout(0, &s, &pw, &ph);
  if (w) *w = pw;
  if (h) *h = ph;
  Page p(PAGE_Alloc(pw, ph));
  PAGE_Clear(p.get(), kWhite);
  s.page = p.get();
  layout(1, &s, nullptr, nullptr);
  layout(2, &s, nullptr, nullptr);
  layout(3, &s, nullptr, nullptr);
  return p;
}

uint32_t At(PageRec* p, int x, int y) {
  uint32_t* q = PAGE_GetPointer(p, x, y);
  return q ? *q & 0xFFFFFF : 0xDEADu;
}
// Layout point (x, y) of a page drawn turned.
uint32_t AtTurned(PageRec* p, int x, int y) { return At(p, p->turned_width - 1 - y, x); }

uint32_t Word(int r, int g, int b) { return r | g << 8 | b << 16; }

// --- image layout ------------------------------------------------------------

class ImageLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 40 x 30 design of 4 colours: value (x / 10 + y / 10) % 4, one
    // pixel per page pixel at 10 pixels per mm (a 4 x 3 mm copy).
    storetest::NewImage(40, 30, 4);
    Image.repeat_width = 40;
    Image.repeat_height = 30;
    Image.resolution = 10;
    std::vector<uint32_t> row(40);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) row[x] = static_cast<uint32_t>((x / 10 + y / 10) % 4);
      ISL_store(y, -1, row.data());
    }
    for (int i = 0; i < 4; ++i) Image.display_map[i] = colours_[i];
    for (int i = 0; i < 4; ++i) {
      Image.colors[i].r = colours_[i] & 0xFF;
      Image.colors[i].g = (colours_[i] >> 8) & 0xFF;
      Image.colors[i].b = (colours_[i] >> 16) & 0xFF;
    }
    snprintf(Gl.image_path, sizeof Gl.image_path, "/x/Tulip.old.xpf");
    Cfg.caption_on = 0;
    Cfg.box_flags = 0;
    Cfg.gap_x = Cfg.gap_y = 1;
    Cfg.text_mm = 3;
    std::memset(&s_, 0, sizeof s_);
    s_.kind = LAYOUT_IMAGE;
    s_.columns = 2;
    s_.rows = 2;
    s_.cells[0] = s_.cells[1] = s_.cells[3] = 1;  // cell 2 stays empty
    s_.copy_w = 4;
    s_.copy_h = 3;
    s_.page_w = 210;
    s_.page_h = 297;
    s_.resolution = 10;
  }
  uint32_t Design(int x, int y) { return colours_[(x % 40 / 10 + y % 30 / 10) % 4]; }
  const uint32_t colours_[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
  LayoutSettings s_;
};

TEST_F(ImageLayout, GridOfCopiesWithAnEmptyCell) {
  int w, h;
  Page p = Render(s_, &w, &h);
  EXPECT_EQ(w, 2 * 40 + 10);  // two cells and one 1 mm gap
  EXPECT_EQ(h, 2 * 30 + 10);
  EXPECT_EQ(BoundingBoxW, 50);
  for (int cell : {0, 1, 3}) {
    const int x0 = (cell % 2) * 50, y0 = (cell / 2) * 40;
    for (int y = 0; y < 30; y += 3)
      for (int x = 0; x < 40; x += 3) ASSERT_EQ(At(p.get(), x0 + x, y0 + y), Design(x, y)) << cell;
  }
  for (int y = 40; y < 70; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(At(p.get(), x, y), kWhite);
  EXPECT_EQ(At(p.get(), 45, 5), kWhite);  // the gap
}

TEST_F(ImageLayout, LargerCellRepeatsTheDesignFromTheTopLeftAndNarrowerCrops) {
  s_.columns = s_.rows = 1;
  s_.cell_size_set = 1;
  s_.cell_w = 10;
  s_.cell_h = 7;  // 100 x 70 pixels: 2.5 x 2.33 repeats
  Page p = Render(s_);
  ASSERT_EQ(p->width, 100);
  for (int y = 0; y < 70; y += 2)
    for (int x = 0; x < 100; x += 2) ASSERT_EQ(At(p.get(), x, y), Design(x, y)) << x << "," << y;
  s_.cell_w = 2;  // narrower than a copy: cut at the cell's right edge
  Page q = Render(s_);
  ASSERT_EQ(q->width, 20);
  EXPECT_EQ(At(q.get(), 19, 0), Design(19, 0));
}

TEST_F(ImageLayout, CaptionBelowTheBoxBandAndColourBoxes) {
  s_.columns = s_.rows = 1;
  s_.copy_w = 40;  // 400 x 300 pixels
  s_.copy_h = 30;
  Cfg.caption_on = 1;
  Cfg.caption_pos = 1;
  snprintf(Cfg.caption, sizeof Cfg.caption, "$n");
  Cfg.box_flags = 1 | (1 << 2) | (0 << 4);  // boxes below, no labels
  Cfg.box_w = 5;
  Cfg.box_h = 4;
  int w, h;
  Page p = Render(s_, &w, &h);
  const int ch = 300, bh = 40, t = 30;
  EXPECT_EQ(h, ch + bh + t + 5);
  // Box j at x = j * 50, y = 300, its colour inside a 0.5 mm white line.
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(At(p.get(), j * 50 + 25, ch + 20), colours_[j]) << j;
    EXPECT_EQ(At(p.get(), j * 50 + 2, ch + 2), kWhite) << j;
  }
  // The caption line starts 0.5 mm below the box band: its ink never
  // reaches into the band (tall letters may rise a little above the line).
  int first_ink = -1;
  for (int y = ch + bh; y < h && first_ink < 0; ++y)
    for (int x = 0; x < w; ++x)
      if (At(p.get(), x, y) != kWhite) {
        first_ink = y;
        break;
      }
  EXPECT_GE(first_ink, ch + bh + 1);
  EXPECT_LT(first_ink, ch + bh + 5 + t);
}

TEST_F(ImageLayout, ColourwayCellsShowTheirColoursNamesAndCodes) {
  // Two colourways of the four colours; colour 1 of the second is measured.
  std::vector<ChartEntry> a(4), b(4);
  for (int j = 0; j < 4; ++j) {
    a[j].red = static_cast<uint8_t>(40 * j);
    b[j].blue = static_cast<uint8_t>(200 - 40 * j);
  }
  snprintf(a[0].name, sizeof a[0].name, "Ruby");
  b[1].flags = CHART_KIND_LAB;
  b[1].data.lab[0] = 50;
  std::vector<ColorwayRec> ways(2);
  snprintf(ways[0].name, sizeof ways[0].name, "Spring (light)");
  snprintf(ways[1].name, sizeof ways[1].name, "Night");
  ways[0].count = ways[1].count = 4;
  ways[0].colors = a.data();
  ways[1].colors = b.data();
  Image.colorways = ways.data();
  Image.n_colorways = 2;
  s_.columns = 2;
  s_.rows = 1;
  s_.cells[0] = 1;
  s_.cells[1] = 2;
  s_.copy_w = 40;  // 400 x 300 pixels
  s_.copy_h = 30;
  Cfg.box_flags = 1 | (2 << 2) | (2 << 4);  // right of the image, label inside at the top
  Cfg.box_w = 10;
  Cfg.box_h = 6;
  Cfg.text_mm = 2;
  int w, h;
  Page p = Render(s_, &w, &h);
  ASSERT_EQ(BoundingBoxW, 400 + 100 + 10);
  for (int k = 0; k < 2; ++k) {
    const std::vector<ChartEntry>& e = k ? b : a;
    for (int j = 0; j < 4; ++j) {
      const int X = k * BoundingBoxW + 400, Y = j * 60;
      // The box's lower part is plain colour; its top holds the label in
      // the contrast colour (white on these dark colours).
      EXPECT_EQ(At(p.get(), X + 50, Y + 52), Word(e[j].red, e[j].green, e[j].blue)) << k << " " << j;
      int label = 0;
      for (int y = Y + 10; y < Y + 30; ++y)
        for (int x = X + 10; x < X + 90; ++x) label += At(p.get(), x, y) == kWhite;
      EXPECT_GT(label, 20) << k << " " << j;
    }
  }
  char out[512];
  PC_ExpandCaption("$v", ways[0].name, out, sizeof out);
  EXPECT_STREQ(out, "Spring ");
  Image.colorways = nullptr;
  Image.n_colorways = 0;
}

TEST_F(ImageLayout, ManyColoursGetNoBoxSpace) {
  storetest::NewImage(40, 30, 64);
  Image.repeat_width = 40;
  Image.repeat_height = 30;
  Cfg.box_flags = 1 | (1 << 2);
  s_.columns = s_.rows = 1;
  int w, h;
  Render(s_, &w, &h);
  EXPECT_EQ(h, 30);
}

TEST(CaptionMacros, NameColourwayAndLiteralParentheses) {
  snprintf(Gl.image_path, sizeof Gl.image_path, "/x/Tulip.old.xpf");
  Image.ncolors = 12;
  char out[512];
  PC_ExpandCaption("$n (c) $v|$c$q$", "Blue (dark)", out, sizeof out);
  EXPECT_STREQ(out, "Tulip (c) Blue |12");
  PC_ExpandCaption("$v", "a(b(c)d)e)f", out, sizeof out);
  EXPECT_STREQ(out, "aef");
  PC_ExpandCaption("$v", nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
  // A long expansion is cut, never written past the buffer.
  std::string many(200, 'x');
  std::string templ;
  for (int i = 0; i < 5; ++i) templ += "$v";
  char small[64];
  PC_ExpandCaption(templ.c_str(), many.c_str(), small, sizeof small);
  EXPECT_EQ(strlen(small), 63u);
}

// --- chart and atlas layouts -------------------------------------------------

TEST(ChartLayout, PagesFillTheSheetColumnByColumn) {
  // A chart of 2 x 1 patches per page, 8 pages; page k's patches are grey k
  // (room for the 24 entries of the second chart below).
  std::vector<uint8_t> block(ChartBytes(24), 0);
  auto* chart = reinterpret_cast<ChartRec*>(block.data());
  chart->columns = 2;
  chart->rows = 1;
  chart->count = 16;
  for (int i = 0; i < 16; ++i) {
    ChartEntry& e = ChartEntries(chart)[i];
    e.red = e.green = e.blue = static_cast<uint8_t>(10 * (i / 2 + 1));
    e.flags = CHART_IN_USE;
  }
  Chart = chart;
  LayoutSettings s{};
  s.kind = LAYOUT_CHART;
  s.columns = s.rows = 2;
  s.first_page = 5;
  s.last_page = 7;
  s.copy_w = s.copy_h = 10;
  s.resolution = 2;
  Cfg.gap_x = Cfg.gap_y = 2;
  int w, h;
  Page p = Render(s, &w, &h);
  const int cw = 40, ch = 28;  // (10 * 2) mm x (10 + 4) mm at 2 px/mm
  EXPECT_EQ(w, 2 * cw + 4);
  EXPECT_EQ(h, 2 * ch + 4);
  auto grey = [](int page) { return Word(10 * page, 10 * page, 10 * page); };
  EXPECT_EQ(At(p.get(), 5, 8 + 5), grey(5));               // left column, top
  EXPECT_EQ(At(p.get(), 5, ch + 4 + 8 + 5), grey(6));      // left column, below
  EXPECT_EQ(At(p.get(), cw + 4 + 5, 8 + 5), grey(7));      // right column, top
  EXPECT_EQ(At(p.get(), cw + 4 + 5, ch + 4 + 8 + 5), kWhite);  // fourth place empty
  // Turned: 6 x 4 patches of 10 mm without gaps give 44 mm x 60 mm pages.
  chart->columns = 6;
  chart->rows = 4;
  chart->count = 24;
  s.columns = s.rows = 1;
  s.turned = 1;
  s.first_page = s.last_page = 1;
  s.resolution = 1;
  Render(s, &w, &h);
  EXPECT_EQ(w, 44);
  EXPECT_EQ(h, 60);
  Chart = nullptr;
}

TEST(ChartLayout, MeasuredColoursAreConvertedForThePrinter) {
  std::vector<uint8_t> block(ChartBytes(2), 0);
  auto* chart = reinterpret_cast<ChartRec*>(block.data());
  chart->columns = 2;
  chart->rows = 1;
  chart->count = 2;
  ChartEntry* e = ChartEntries(chart);
  e[0].flags = CHART_IN_USE | CHART_KIND_LAB;
  e[0].data.lab[0] = 50;  // a mid grey measured
  e[1].flags = CHART_IN_USE | CHART_KIND_RGB;
  e[1].red = 200;
  Chart = chart;
  const CcsHandle srgb = CCS_Load("Generic sRGB");
  ASSERT_NE(srgb, 0);
  LayoutSettings s{};
  s.kind = LAYOUT_CHART;
  s.columns = s.rows = 1;
  s.first_page = s.last_page = 1;
  s.copy_w = s.copy_h = 10;
  s.resolution = 2;
  s.profile = srgb;
  Page p = Render(s);
  int r, g, b;
  CCS_lab_to_rgb(srgb, 50, 0, 0, &r, &g, &b);
  EXPECT_EQ(At(p.get(), 10, 18), Word(r, g, b));
  EXPECT_EQ(At(p.get(), 30, 18), Word(200, 0, 0));
  EXPECT_EQ(e[0].red, 0);  // the chart itself is not changed
  Chart = nullptr;
}

TEST(AtlasLayout, PagesOfTheAtlasTypeFillTheSheet) {
  // HLS pages: 15 x 16 patches of 10 mm and the 4 mm footer line at 2 px/mm.
  A_AtlasType = ATLAS_HLS;
  A_CodeType = ATLAS_CODE_NONE;
  LayoutSettings s{};
  s.kind = LAYOUT_ATLAS;
  s.columns = 2;
  s.rows = 1;
  s.first_page = 1;
  s.last_page = 2;
  s.atlas_gamma = 100;
  s.copy_w = s.copy_h = 10;
  s.resolution = 2;
  Cfg.gap_x = 2;
  int w, h;
  Page p = Render(s, &w, &h);
  EXPECT_EQ(w, 2 * 300 + 4);
  EXPECT_EQ(h, 328);
  // Patch 0 of each page: 20 x 20 pixels below the footer band, less the gap.
  for (int page : {1, 2}) {
    int nx = 0, ny = 0;
    ChartEntry* e = ColorAtlas_CreatePage(ATLAS_HLS, 0, page, 0, 1.0, Gl.display_profile, &nx, &ny);
    ASSERT_NE(e, nullptr);
    const int x = (page - 1) * 304;
    EXPECT_EQ(At(p.get(), x + 10, 18), Word(e[0].red, e[0].green, e[0].blue));
    EXPECT_EQ(At(p.get(), x + 19, 18), kWhite);  // the gap
    std::free(e);
  }
}

// --- calibration layouts -----------------------------------------------------

class Calibration : public ::testing::Test {
 protected:
  LayoutSettings Sheet(int kind, double w, double h, double res = 4) {
    LayoutSettings s{};
    s.kind = static_cast<uint8_t>(kind);
    s.page_w = w;
    s.page_h = h;
    s.resolution = res;
    return s;
  }
  static uint32_t Sample(int n) {
    if (n >= 729) return kWhite;
    auto level = [](int i) { return i * 255 / 8; };
    return Word(level(n / 81), level(n / 9 % 9), level(n % 9));
  }
  static uint32_t Contrast(int n) {
    const uint32_t c = Sample(n);
    return static_cast<int>(0.3 * (c & 0xFF) + 0.59 * (c >> 8 & 0xFF) + 0.11 * (c >> 16)) > 128 ? 0 : kWhite;
  }
};

TEST_F(Calibration, ManualSheetPutsEveryPatchInItsBlock) {
  const double res = 4;
  Page p = Render(Sheet(LAYOUT_CAL_MANUAL, 297, 210, res));  // landscape, not turned
  const double W = 297, H = 210, top = 4;
  const double cw = (W - 4) / 27, ch = (H - top - 4) / 27;
  for (int n = 0; n < 729; ++n) {
    const int b = n / 81, m = n % 81;
    const double bx = (b / 3) * (W - 4) / 3 + (b / 3) * 2;
    const double by = (b % 3) * (H - top - 4) / 3 + (b % 3) * 2 + top;
    const double cx = bx + (m / 9 + 0.4) * cw, cy = by + (m % 9 + 0.4) * ch;
    ASSERT_EQ(At(p.get(), static_cast<int>(cx * res), static_cast<int>(cy * res)), Sample(n)) << n;
  }
  // Red level 0 at the upper left, level 1 below it, level 3 atop the middle column.
  EXPECT_EQ(At(p.get(), 4, static_cast<int>((top + 1) * res)), Sample(0));
  EXPECT_EQ(At(p.get(), static_cast<int>(100 * res), static_cast<int>((top + 1) * res)), Sample(243));
  // A portrait A4 sheet is drawn turned.
  Page q = Render(Sheet(LAYOUT_CAL_MANUAL, 210, 297, res));
  EXPECT_EQ(q->angle, 270);
  EXPECT_EQ(AtTurned(q.get(), static_cast<int>(100 * res), static_cast<int>((top + 1) * res)), Sample(243));
}

TEST_F(Calibration, SpectroScanSheetCellsAndTargets) {
  const double res = 4;
  Page p = Render(Sheet(LAYOUT_CAL_SPECTROSCAN, 330, 260, res));
  EXPECT_EQ(p->angle, 0);
  for (int n = 0; n < 729; ++n) {
    const int k = n + 1;
    const double cx = 0.5 + (k % 31) * 10 + 5, cy = 5 + (k / 31) * 10 + 5;
    ASSERT_EQ(At(p.get(), static_cast<int>(cx * res), static_cast<int>(cy * res)), Sample(n)) << n;
  }
  // Sample 728 (white) in column 16 of row 23; cells 730-742 white.
  EXPECT_EQ(At(p.get(), static_cast<int>((0.5 + 165) * res), static_cast<int>((5 + 235) * res)), kWhite);
  // Targets: black outside to white centre in cell 0, the reverse in cell 743.
  auto grey = [](int g) { return Word(g, g, g); };
  EXPECT_EQ(At(p.get(), static_cast<int>(0.7 * res), static_cast<int>(5.2 * res)), grey(0));
  EXPECT_EQ(At(p.get(), static_cast<int>(5.4 * res), static_cast<int>(9.9 * res)), grey(255));
  EXPECT_EQ(At(p.get(), static_cast<int>(300.7 * res), static_cast<int>(235.2 * res)), grey(255));
  EXPECT_EQ(At(p.get(), static_cast<int>(305.4 * res), static_cast<int>(239.9 * res)), grey(0));
  // Cut marks: a dash at (0, 4.5 mm) and on the right edge at x = 311 mm.
  EXPECT_EQ(At(p.get(), 4, static_cast<int>(4.5 * res)), 0u);
  EXPECT_EQ(At(p.get(), static_cast<int>(311 * res), static_cast<int>(20 * res)), 0u);
  // A3 portrait is turned.
  Page q = Render(Sheet(LAYOUT_CAL_SPECTROSCAN, 297, 420, res));
  EXPECT_EQ(q->angle, 270);
  EXPECT_EQ(AtTurned(q.get(), static_cast<int>(15.5 * res), static_cast<int>(10 * res)), Sample(0));
}

TEST_F(Calibration, StripesOnTwoSheetsAndContrastBars) {
  const double res = 4;
  for (int half = 0; half < 2; ++half) {
    LayoutSettings s = Sheet(LAYOUT_CAL_STRIPES, 297, 210, res);
    s.two_pages = 1;
    s.first_page = static_cast<uint8_t>(half);
    Page p = Render(s);
    EXPECT_EQ(p->angle, 0);
    const int x0 = static_cast<int>((297 * res - 242 * res) / 2);
    for (int k = 0; k < 374; ++k) {
      const int n = 374 * half + k, col = k % 22, row = k / 22;
      const int X = x0 + static_cast<int>(col * 11 * res), Y = static_cast<int>(25 * res + row * 10 * res);
      ASSERT_EQ(At(p.get(), X + static_cast<int>(5 * res), Y + static_cast<int>(4 * res)), Sample(n)) << n;
      ASSERT_EQ(At(p.get(), X + static_cast<int>(10.5 * res), Y + static_cast<int>(4 * res)), Contrast(n)) << n;
    }
    // 0.5 mm of white between stripes.
    EXPECT_EQ(At(p.get(), x0 + 20, static_cast<int>((25 + 9.8) * res)), kWhite);
  }
  EXPECT_EQ(Contrast(0), kWhite);   // black gets a white bar
  EXPECT_EQ(Contrast(728), 0u);     // white a black one
  EXPECT_EQ(Contrast(137), kWhite); // luma 128.92 is cut to 128: still dark
  // One sheet needs 315 mm: an A3 portrait sheet is not turned.
  Page one = Render(Sheet(LAYOUT_CAL_STRIPES, 297, 420, res));
  EXPECT_EQ(one->angle, 0);
  const int x0 = static_cast<int>((297 * res - 242 * res) / 2);
  // Stripe 34 holds samples 726-747, the white fillers from 729 on.
  EXPECT_EQ(At(one.get(), x0 + 20, static_cast<int>((25 + 33 * 10 + 4) * res)), Sample(726));
  EXPECT_EQ(At(one.get(), x0 + static_cast<int>((21 * 11 + 5) * res), static_cast<int>((25 + 334) * res)), kWhite);
}

}  // namespace
