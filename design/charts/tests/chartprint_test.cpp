// Printed chart and atlas pages in a page raster: every patch rectangle
// against its own computation here (upright, turned, column order), gaps,
// labels, out-of-gamut marks, footers, and pages past the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/printclient/printclient.h"
#include "design/charts/tests/charts_testing.h"

namespace {

// Prints chart and atlas pages into white in-memory rasters and checks the pixels. Each test
// builds a chart or a page of atlas entries, prints it, and compares the raster with rectangles
// worked out here from the sizes and the scale, either pixel by pixel through ExpectPicture or by
// counting and probing pixels. Pages are printed upright and turned, where rows run leftwards from
// a footer on the right. The atlas tests pick the atlas through the global A_AtlasType, which has
// to be set before ColorAtlas_PrintPage because that call takes no type.
constexpr uint32_t kWhite = 0xFFFFFF;

// Deleter that lets a Page release its raster through PAGE_Free when it leaves scope, also when a
// failed ASSERT returns early from a test.
struct FreePage {
  void operator()(PageRec* p) const { PAGE_Free(p); }
};
using Page = std::unique_ptr<PageRec, FreePage>;

// Gives a raster that is white all over, so any other colour found later was put there by the
// print call. The font path is a global and is set before any text can be drawn.
Page Blank(int w, int h) {
  PAGE_FontPath = PRINT_FONT_PATH;
  Page p(PAGE_Alloc(w, h));
  PAGE_Clear(p.get(), kWhite);
  PAGE_SetClip(p.get(), 0, 0, 0, 0);
  return p;
}

// The top byte is masked off so that only the 24 colour bits take part in comparisons. The pointer
// is read unchecked, so callers keep x and y inside the raster.
uint32_t At(PageRec* p, int x, int y) { return *PAGE_GetPointer(p, x, y) & 0xFFFFFF; }
// Packs red into the lowest byte, the same layout At returns: (250, 250, 200) becomes 0xC8FAFA.
uint32_t Word(const ChartEntry& e) { return e.red | e.green << 8 | e.blue << 16; }

struct Rect {
  int x1, y1, x2, y2;  // x2, y2 exclusive
};

// Every pixel inside the area (x < xmax, y >= ymin) of the raster equals the
// expected picture: each rectangle in its colour, white elsewhere.
// Pixels in the skip rectangles (the patches' texts) are not compared.
void ExpectPicture(PageRec* p, const std::vector<std::pair<Rect, uint32_t>>& rects, int xmin,
                   int ymin, int xmax, int ymax, const std::vector<Rect>& skip = {}) {
  // Marks pixels that are not compared. Its top byte is set, which At masks away, so it cannot be
  // mistaken for a pixel's colour.
  constexpr uint32_t kAny = 0xFF000000;
  std::vector<uint32_t> want(static_cast<size_t>(p->width) * p->height, kWhite);
  // Rectangles are clipped to the raster, so parts beyond the edge are ignored. Where two overlap,
  // the later one in the list wins.
  for (const auto& [r, c] : rects)
    for (int y = std::max(r.y1, 0); y < std::min(r.y2, p->height); ++y)
      for (int x = std::max(r.x1, 0); x < std::min(r.x2, p->width); ++x) want[y * p->width + x] = c;
  // Skip areas are laid down after the colours so that they override them.
  for (const Rect& r : skip)
    for (int y = std::max(r.y1, 0); y < std::min(r.y2, p->height); ++y)
      for (int x = std::max(r.x1, 0); x < std::min(r.x2, p->width); ++x) want[y * p->width + x] = kAny;
  // The increment stands last in the condition, so it runs for mismatches only. The first four are
  // reported with their position, while the final check still sees the full count.
  int bad = 0;
  for (int y = ymin; y < ymax; ++y)
    for (int x = xmin; x < xmax; ++x)
      if (want[y * p->width + x] != kAny && At(p, x, y) != want[y * p->width + x] && ++bad < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << At(p, x, y)
                      << " not " << want[y * p->width + x];
  EXPECT_EQ(bad, 0);
}

// Gives each entry its own colour, so a patch printed in the wrong cell shows up: entry 0 is (20,
// 255, 0), entry 1 is (27, 250, 40). Red stays within a byte up to entry 33; blue wraps at 256.
// The empty names keep text out of the patches.
std::vector<ChartEntry> Greys(int n) {
  std::vector<ChartEntry> e;
  for (int i = 0; i < n; ++i) e.push_back(chartstest::Rgb("", 20 + 7 * i, 255 - 5 * i, (40 * i) % 256));
  return e;
}

// Sizes and gaps are in millimetres and scale is pixels per millimetre. Pages count from 1, and
// free_cell indexes the whole chart, not the page.
struct ChartCase {
  const char* what;
  int columns, rows, count, page;
  double pw_mm, ph_mm, gx_mm, gy_mm, scale;
  int rotated, column_order;
  int free_cell;  // entry left out of use, -1 none
};

// The rectangles of one chart page computed from the printed sizes.
std::vector<std::pair<Rect, uint32_t>> ChartRects(const ChartCase& c, const ChartRec* chart, int x,
                                                 int y, int width) {
  // A gap that is not zero keeps at least one pixel: 0.05 mm at 10 px/mm truncates to 0 and
  // becomes 1, while a gap of 0 stays 0.
  auto gap = [&](double mm) {
    const int g = static_cast<int>(mm * c.scale);
    return mm != 0 && g == 0 ? 1 : g;
  };
  // The pitch is cut to whole pixels once and then multiplied, so the lost fraction adds up across
  // the page. With 7.3 + 0.7 mm at 3.7 px/mm the pitch is 29, not 29.6, and column 3 starts at 87.
  const int pitch_x = static_cast<int>((c.pw_mm + c.gx_mm) * c.scale);
  const int pitch_y = static_cast<int>((c.ph_mm + c.gy_mm) * c.scale);
  // The footer takes 4 mm. It stays a fraction here and is cut only after the row offset is added.
  const double t = 4 * c.scale;
  std::vector<std::pair<Rect, uint32_t>> out;
  const int per = c.columns * c.rows;
  // i is the place on the page and k the entry in the whole chart. On page 2 of a 3 x 2 chart,
  // place 2 is entry 8. Entries past the count and the free cell get no rectangle, so their cells
  // must stay white.
  for (int i = 0; i < per; ++i) {
    const int k = (c.page - 1) * per + i;
    if (k >= c.count || k == c.free_cell) continue;
    // Place 3 of a 3 x 2 page is column 0, row 1 in row order, but column 1, row 1 in column
    // order.
    const int col = c.column_order ? i / c.rows : i % c.columns;
    const int row = c.column_order ? i % c.rows : i / c.columns;
    Rect r;
    // The gap comes off the right and bottom edges in both layouts. Turning swaps the axes, so the
    // vertical gap then narrows x and the horizontal gap shortens y.
    if (!c.rotated) {
      r = {x + col * pitch_x, y + static_cast<int>(row * pitch_y + t), x + (col + 1) * pitch_x - gap(c.gx_mm),
           y + static_cast<int>((row + 1) * pitch_y + t) - gap(c.gy_mm)};
    } else {
      // Rows run leftwards from the footer band, columns downwards.
      r = {x + static_cast<int>(width - (row + 1) * pitch_y - t), y + col * pitch_x,
           x + static_cast<int>(width - row * pitch_y - t) - gap(c.gy_mm),
           y + (col + 1) * pitch_x - gap(c.gx_mm)};
    }
    out.push_back({r, Word(ChartEntries(chart)[k])});
  }
  return out;
}

TEST(ChartPrintPage, PatchesStandWhereTheirSizesPutThem) {
  const ChartCase cases[] = {
      {"20 x 10 mm, 1 mm gaps, 10 px/mm", 3, 2, 6, 1, 20, 10, 1, 1, 10, 0, 0, -1},
      {"second page, a free cell", 3, 2, 12, 2, 20, 10, 1, 1, 10, 0, 0, 8},
      {"column order", 3, 2, 6, 1, 20, 10, 1, 1, 10, 0, 1, -1},
      {"hairline gap of 0.05 mm, none of 0", 2, 2, 4, 1, 10, 10, 0.05, 0, 10, 0, 0, -1},
      {"fractional scale", 4, 3, 12, 1, 7.3, 5.1, 0.7, 1.3, 3.7, 0, 0, -1},
      {"turned", 3, 2, 6, 1, 20, 10, 1, 2, 10, 1, 0, -1},
      {"turned, column order, a free cell", 2, 3, 12, 2, 9, 6, 0.5, 0, 4, 1, 1, 11},
  };
  for (const ChartCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ChartEntry> e = Greys(c.count);
    // An entry with no flags counts as unused. This has to happen before MakeChart takes the
    // entries.
    if (c.free_cell >= 0) e[c.free_cell].flags = 0;
    ChartRec* chart = chartstest::MakeChart(c.columns, c.rows, e);
    if (c.column_order) chart->flags |= CHART_COLUMN_ORDER;
    // A turned text's descenders reach a quarter of its height past its place.
    const int band = static_cast<int>(4 * c.scale * (c.rotated ? 1.3 : 1)) + 1;
    const int across = static_cast<int>((c.pw_mm + c.gx_mm) * c.scale) * c.columns;
    const int down = static_cast<int>((c.ph_mm + c.gy_mm) * c.scale) * c.rows;
    const int x = 13, y = 7;
    // Turned, the rows and the footer band share the width and the columns fill the height. The 2
    // extra pixels leave slack beside the patches.
    const int width = c.rotated ? down + band + 2 : across + 2;
    const int height = c.rotated ? across + 2 : down + band + 2;
    // The raster reaches past the print area on all sides, so patches that spill over its edges
    // are compared with white too.
    Page p = Blank(x + width + 20, y + height + 20);
    ColorChart_PrintPage(nullptr, p.get(), c.pw_mm, c.ph_mm, c.gx_mm, c.gy_mm, x, y, width, height,
                         c.scale, c.page, c.rotated, chart);
    const auto rects = ChartRects(c, chart, x, y, width);
    // The footer band (top, or right when turned) holds the text; the rest is patches.
    if (!c.rotated)
      ExpectPicture(p.get(), rects, 0, y + band, p->width, p->height);
    else
      ExpectPicture(p.get(), rects, 0, 0, x + width - band, p->height);
    // ExpectPicture reports failures without ending the test, so this line is reached after a
    // mismatch as well.
    std::free(chart);
  }
}

TEST(ChartPrintPage, TheWorkedExampleOfTheSizes) {
  // 20 x 10 mm patches with 1 mm gaps at 10 px/mm: a 210 x 110 pitch, patches
  // of 200 x 100, the first row 40 pixels below the footer's place.
  ChartRec* chart = chartstest::MakeChart(2, 2, Greys(4));
  Page p = Blank(500, 300);
  ColorChart_PrintPage(nullptr, p.get(), 20, 10, 1, 1, 0, 0, 500, 300, 10, 1, 0, chart);
  const uint32_t first = Word(ChartEntries(chart)[0]), second = Word(ChartEntries(chart)[1]);
  // The first patch covers x 0 to 199 and y 40 to 139, so 200 and 140 are the first gap pixels.
  // The next column starts at 210 and the next row at 40 + 110 = 150, which is entry 2 with two
  // columns.
  EXPECT_EQ(At(p.get(), 0, 40), first);
  EXPECT_EQ(At(p.get(), 199, 139), first);
  EXPECT_EQ(At(p.get(), 200, 139), kWhite);
  EXPECT_EQ(At(p.get(), 199, 140), kWhite);
  EXPECT_EQ(At(p.get(), 210, 40), second);
  EXPECT_EQ(At(p.get(), 0, 150), Word(ChartEntries(chart)[2]));
  std::free(chart);
}

TEST(ChartPrintPage, PagesPastTheChartAndEmptyChartsDrawNothing) {
  ChartRec* chart = chartstest::MakeChart(2, 1, Greys(6));  // 3 pages
  // Pages 0 and 4 lie just outside the valid range of 1 to 3. The whole raster is checked, so not
  // even a footer may appear.
  for (int page : {0, 4, -1, 1000}) {
    Page p = Blank(200, 200);
    ColorChart_PrintPage(nullptr, p.get(), 10, 10, 0, 0, 0, 0, 200, 200, 2, page, 0, chart);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) ASSERT_EQ(At(p.get(), x, y), kWhite) << "page " << page;
  }
  std::free(chart);
}

// Pixels of neither white nor the patch colour in a rectangle: ink of texts and marks.
int Ink(PageRec* p, Rect r, uint32_t patch) {
  // White is left out so that gaps do not count as ink. White text or marks on a dark patch are
  // therefore not seen here and have to be counted separately.
  int n = 0;
  for (int y = r.y1; y < r.y2; ++y)
    for (int x = r.x1; x < r.x2; ++x) n += At(p, x, y) != patch && At(p, x, y) != kWhite;
  return n;
}

TEST(ChartPrintPage, NamesPrintLineByLineInTheContrastColour) {
  // 10 px/mm: text 30 px high, lines 30 px apart, half a millimetre inside.
  std::vector<ChartEntry> e = {chartstest::Rgb("AB|CD", 250, 250, 200), chartstest::Rgb("X", 10, 10, 60),
                               chartstest::Rgb("", 250, 250, 200),
                               chartstest::Rgb("|||||||||||||||||||||||||||||||", 250, 250, 200)};
  ChartRec* chart = chartstest::MakeChart(4, 1, e);
  Page p = Blank(1700, 500);
  ColorChart_PrintPage(nullptr, p.get(), 40, 40, 0, 0, 0, 0, 1700, 500, 10, 1, 0, chart);
  const int top = 40;
  // Counts exact matches of one colour in the left part of a patch, where the lines begin. Patches
  // are 400 px wide, and y1 and y2 are measured from the patch's top edge.
  auto count = [&](int col, int y1, int y2, uint32_t colour) {
    int n = 0;
    for (int y = top + y1; y < top + y2; ++y)
      for (int x = col * 400 + 5; x < col * 400 + 200; ++x) n += At(p.get(), x, y) == colour;
    return n;
  };
  EXPECT_GT(count(0, 5, 35, 0x000000), 20);   // first line, black on the light patch
  EXPECT_GT(count(0, 35, 65, 0x000000), 20);  // second line below it
  EXPECT_EQ(count(0, 70, 390, 0x000000), 0);
  EXPECT_GT(count(1, 5, 35, kWhite), 20);     // white on the dark patch
  EXPECT_EQ(Ink(p.get(), {800, top, 1200, top + 400}, Word(e[2])), 0);  // no name, no text
  EXPECT_EQ(Ink(p.get(), {1200, top, 1600, top + 400}, Word(e[3])), 0);  // only separators
  std::free(chart);
}

TEST(ChartPrintPage, OutOfGamutMarksSitInTheirCorner) {
  // 10 px/mm: the icon is 142 x 111 px, half a millimetre (5 px) inside.
  std::vector<ChartEntry> e = {chartstest::Rgb("", 250, 250, 250), chartstest::Rgb("", 0, 0, 90),
                               chartstest::Rgb("", 250, 250, 250)};
  e[0].flags |= CHART_OUT_OF_GAMUT;
  e[1].flags |= CHART_OUT_OF_GAMUT;
  ChartRec* chart = chartstest::MakeChart(3, 1, e);
  // At 10 px/mm these truncate from 35.56 and 27.94 to 35 and 27.
  const int iw = static_cast<int>(10 * 25.4 * 56 / 400), ih = static_cast<int>(10 * 25.4 * 44 / 400);
  {
    Page p = Blank(900, 400);  // patches 300 x 300 from y = 40
    ColorChart_PrintPage(nullptr, p.get(), 30, 30, 0, 0, 0, 0, 900, 400, 10, 1, 0, chart);
    // Gives x 260 to 295 and y 308 to 335, the lower right corner of patch 0. The patch above y
    // 308 must hold no ink.
    const Rect mark0 = {300 - 5 - iw, 340 - 5 - ih, 300 - 5, 340 - 5};
    EXPECT_GT(Ink(p.get(), mark0, Word(e[0])), 100);
    EXPECT_EQ(Ink(p.get(), {0, 40, 300, mark0.y1}, Word(e[0])), 0);
    // The mark on the dark patch is white, which Ink ignores, so white pixels are counted
    // directly.
    int white = 0;
    for (int y = 340 - 5 - ih; y < 335; ++y)
      for (int x = 600 - 5 - iw; x < 595; ++x) white += At(p.get(), x, y) == kWhite;
    EXPECT_GT(white, 100);  // white on the dark patch
    EXPECT_EQ(Ink(p.get(), {600, 40, 900, 340}, Word(e[2])), 0);  // in gamut: no mark
  }
  {
    // Turned: the mark at 270 degrees at the patch's lower left, ih across and iw down.
    Page p = Blank(400, 900);  // patch 0 covers x 60..360, y 0..300
    ColorChart_PrintPage(nullptr, p.get(), 30, 30, 0, 0, 0, 0, 400, 900, 10, 1, 1, chart);
    // Turning swaps the icon's sides: 27 px across and 35 px down, at x 65 to 92 and y 260 to 295.
    const Rect mark = {60 + 5, 300 - 5 - iw, 60 + 5 + ih, 300 - 5};
    EXPECT_GT(Ink(p.get(), mark, Word(e[0])), 100);
    EXPECT_EQ(Ink(p.get(), {60, 0, 360, mark.y1}, Word(e[0])), 0);
  }
  std::free(chart);
}

TEST(ChartPrintPage, TheFooterFillsItsBand) {
  snprintf(C_Name, sizeof C_Name, "Studio");
  ChartRec* chart = chartstest::MakeChart(1, 1, Greys(1));
  PrinterRec pr{};
  snprintf(pr.name, sizeof pr.name, "Proof");
  Page p = Blank(400, 400);
  ColorChart_PrintPage(&pr, p.get(), 30, 30, 0, 0, 0, 0, 400, 400, 10, 1, 0, chart);
  // With white as the patch colour, Ink counts every pixel that is not white. The band is 4 mm, or
  // 40 px, at the top here and at the right edge on the turned page.
  EXPECT_GT(Ink(p.get(), {0, 0, 400, 40}, kWhite), 200);
  Page q = Blank(400, 400);
  ColorChart_PrintPage(&pr, q.get(), 30, 30, 0, 0, 0, 0, 400, 400, 10, 1, 1, chart);
  EXPECT_GT(Ink(q.get(), {360, 0, 400, 400}, kWhite), 200);
  // The turned patch spans x 60 to 360, so the strip to its left must stay blank.
  EXPECT_EQ(Ink(q.get(), {0, 0, 60, 400}, kWhite), 0);
  std::free(chart);
}

TEST(ChartLabels, SplitAtBarsWithinTheLineTable) {
  char lines[CHART_PRINT_LABEL_LINES][CHART_NAME_BYTES];
  EXPECT_EQ(Chart_SplitLabel("", lines, CHART_PRINT_LABEL_LINES), 0);
  // A bar at the end opens one more line, which is empty.
  ASSERT_EQ(Chart_SplitLabel("Red|12-34|", lines, CHART_PRINT_LABEL_LINES), 3);
  EXPECT_STREQ(lines[0], "Red");
  EXPECT_STREQ(lines[1], "12-34");
  EXPECT_STREQ(lines[2], "");
  EXPECT_EQ(Chart_SplitLabel("||||||||||||||||||||||||||||||", lines, CHART_PRINT_LABEL_LINES),
            CHART_PRINT_LABEL_LINES);
  char unended[CHART_NAME_BYTES];
  std::memset(unended, 'a', sizeof unended);  // a name that does not end inside its field
  // The split has to stop at the field size, since there is no terminator to find. The line keeps
  // 31 characters, leaving room for its own terminator.
  ASSERT_EQ(Chart_SplitLabel(unended, lines, 2), 1);
  EXPECT_EQ(std::strlen(lines[0]), 31u);
  // Light colours get black text and dark ones white. For greys the switch lies somewhere between
  // 100 and 200.
  EXPECT_EQ(Chart_TextColor(255, 255, 0), 0u);
  EXPECT_EQ(Chart_TextColor(0, 0, 255), kWhite);
  EXPECT_EQ(Chart_TextColor(200, 200, 200), 0u);
  EXPECT_EQ(Chart_TextColor(100, 100, 100), kWhite);
}

// --- atlas pages -------------------------------------------------------------

class AtlasPrintPage : public ::testing::Test {
 protected:
  // The atlas and code types are globals shared with other tests, so they are saved here and put
  // back in TearDown, which runs even after a failed ASSERT.
  void SetUp() override {
    type_ = A_AtlasType;
    code_ = A_CodeType;
    A_CodeType = ATLAS_CODE_NONE;
  }
  void TearDown() override {
    A_AtlasType = type_;
    A_CodeType = code_;
  }
  int type_ = 0, code_ = 0;
};

// Owns the entries of a created atlas page and frees them on every way out of a test; a null
// pointer is harmless to free. Copying one would free the entries twice.
struct Built {
  ChartEntry* e;
  int nx, ny;
  ~Built() { std::free(e); }
};

TEST_F(AtlasPrintPage, GridPagesFillTheirRectangleRowByRow) {
  struct Case {
    int type, page, rotated;
    double scale;
    int w, h;
  } cases[] = {{ATLAS_LCH, 1, 0, 2, 1400, 900}, {ATLAS_LCH, 7, 1, 2, 900, 1400},
               {ATLAS_RGB, 3, 0, 3, 200, 330}, {ATLAS_RGB, 3, 1, 2.5, 330, 200},
               {ATLAS_HLS, 0, 0, 2, 200, 200}, {ATLAS_LCH, 0, 1, 2, 200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " page " << c.page << " turned " << c.rotated);
    A_AtlasType = c.type;
    Built b{nullptr, 0, 0};
    // Page and colour settings match those given to ColorAtlas_PrintPage below, so both sides
    // start from the same colours.
    b.e = ColorAtlas_CreatePage(c.type, 0, c.page, 0, 1.0, Gl.display_profile, &b.nx, &b.ny);
    ASSERT_NE(b.e, nullptr);
    // Half a millimetre, but at least one pixel: 1 px at the scales used here.
    const int gap = std::max(1, static_cast<int>(0.5 * c.scale));
    const double mm4 = 4 * c.scale;
    std::vector<std::pair<Rect, uint32_t>> rects;
    std::vector<Rect> skip;
    for (int i = 0; i < b.nx * b.ny; ++i) {
      const int j = i % b.nx, r = i / b.nx;
      Rect q;
      if (!c.rotated) {
        // Unlike chart pages, each edge is cut from the running product, so cells differ by a
        // pixel and no error builds up. Eleven columns over 200 px are 18.18 wide: column 4 runs
        // from 72 to 90, column 5 from 90 to 109.
        const double cw = static_cast<double>(c.w) / b.nx, ch = (c.h - mm4) / b.ny;
        q = {static_cast<int>(cw * j), static_cast<int>(static_cast<int>(ch * r) + mm4),
             static_cast<int>(cw * (j + 1)), static_cast<int>(static_cast<int>(ch * (r + 1)) + mm4)};
      } else {
        const double cw = (c.w - mm4) / b.ny, ch = static_cast<double>(c.h) / b.nx;
        q = {static_cast<int>(cw * (b.ny - r - 1)), static_cast<int>(ch * j),
             static_cast<int>(cw * (b.ny - r)), static_cast<int>(ch * (j + 1))};
      }
      // The page origin (5, 9) is added after the edges are cut to whole pixels.
      q = {q.x1 + 5, q.y1 + 9, q.x2 - gap + 5, q.y2 - gap + 9};
      rects.push_back({q, Word(b.e[i])});
      // LCh patches are named whatever the code type: their texts are not compared.
      const int text = static_cast<int>(3 * c.scale * 1.3) + gap + 1;
      // Names run along the top of an upright patch, which becomes its right side when turned.
      skip.push_back(!c.rotated ? Rect{q.x1, q.y1, q.x2, q.y1 + text} : Rect{q.x2 - text, q.y1, q.x2, q.y2});
    }
    Page p = Blank(c.w + 10, c.h + 18);
    ColorAtlas_PrintPage(nullptr, p.get(), 0, 5, 9, c.w, c.h, c.scale, c.page, 0, 1.0f, c.rotated);
    const int band = static_cast<int>(mm4 * (c.rotated ? 1.3 : 1)) + 1;
    if (!c.rotated)
      ExpectPicture(p.get(), rects, 0, 9 + band, p->width, p->height, skip);
    else
      ExpectPicture(p.get(), rects, 0, 0, 5 + c.w - band, p->height, skip);
  }
}

TEST_F(AtlasPrintPage, TurnedLchRowZeroIsBesideTheFooter) {
  A_AtlasType = ATLAS_LCH;
  Built b{nullptr, 0, 0};
  b.e = ColorAtlas_CreatePage(ATLAS_LCH, 0, 1, 0, 1.0, Gl.display_profile, &b.nx, &b.ny);
  ASSERT_NE(b.e, nullptr);
  Page p = Blank(400, 400);
  ColorAtlas_PrintPage(nullptr, p.get(), 0, 0, 0, 400, 400, 2, 1, 0, 1.0f, 1);
  // Row 0 (lightness 99) fills the strip just left of the 8-pixel footer band;
  // probed in the last column, below the names.
  const double cw = (400 - 8) / 34.0;
  // Column 33 is the last, at y 388 to 399. Entry 33 ends row 0, whose strip starts at x 380;
  // entry 33 * 34 + 33 ends row 33, which lies at the left edge.
  EXPECT_EQ(At(p.get(), static_cast<int>(cw * 33) + 1, 397), Word(b.e[33]));
  EXPECT_EQ(At(p.get(), 1, 397), Word(b.e[33 * 34 + 33]));
}

TEST_F(AtlasPrintPage, HlsPagesStaggerTheirColumnsAndBoxTheBaseColour) {
  for (int rotated : {0, 1}) {
    SCOPED_TRACE(rotated);
    A_AtlasType = ATLAS_HLS;
    const double scale = 4, mm4 = 16;
    const int w = rotated ? 500 : 450, h = rotated ? 450 : 500;
    Built b{nullptr, 0, 0};
    // The strength is widened from 1.2f because the print call takes a float; a plain 1.2 is a
    // slightly different number.
    b.e = ColorAtlas_CreatePage(ATLAS_HLS, 0, 5, 3, static_cast<double>(1.2f), Gl.display_profile, &b.nx,
                                &b.ny);
    ASSERT_NE(b.e, nullptr);
    std::vector<std::pair<Rect, uint32_t>> rects;
    const double cw = rotated ? (w - mm4) / 16 : w / 15.0, ch = rotated ? h / 15.0 : (h - mm4) / 16;
    int i = 0;
    // Column k holds 16 - k patches and starts k half cells further along, forming a triangle.
    // Upright cells are 30 x 30.25 px, so column 2 has 14 patches and starts at y 16 + 30.25, cut
    // to 46.
    for (int k = 0; k < 15; ++k)
      for (int r = 0, n = 16 - k; r < n; ++r, ++i) {
        Rect q;
        if (!rotated)
          q = {int(cw * k), int(int(ch * r) + mm4 + ch * k / 2), int(cw * (k + 1)),
               int(int(ch * (r + 1)) + mm4 + ch * k / 2)};
        else
          q = {int(int(cw * (n - r - 1)) + cw * k / 2), int(ch * k), int(int(cw * (n - r)) + cw * k / 2),
               int(ch * (k + 1))};
        rects.push_back({{q.x1, q.y1, q.x2 - 2, q.y2 - 2}, Word(b.e[i])});
      }
    // The base colour's box measures 140 x 80 px in the corner the triangle leaves free: x 310 to
    // 450 and y 420 to 500 upright. Turned, the sides swap and it sits at the lower left.
    Rect base = !rotated ? Rect{int(15 * cw) - 140, int(int(16 * ch) + mm4 - 80), int(15 * cw), 0}
                         : Rect{0, int(15 * ch) - 140, 80, int(15 * ch)};
    if (!rotated) base.y2 = base.y1 + 80;
    // The columns hold 16 + 15 + ... + 2 = 135 patches, entries 0 to 134, so the base colour
    // follows at 135.
    rects.push_back({{base.x1, base.y1, base.x2 - 2, base.y2 - 2}, Word(b.e[135])});
    // The base colour's name ("5.3-0") in its box is not compared.
    const Rect name = !rotated ? Rect{base.x1, base.y1, base.x2, base.y1 + 18}
                               : Rect{base.x2 - 18, base.y1, base.x2, base.y2};
    Page p = Blank(w, h);
    ColorAtlas_PrintPage(nullptr, p.get(), 0, 0, 0, w, h, scale, 5, 3, 1.2f, rotated);
    if (!rotated)
      ExpectPicture(p.get(), rects, 0, 17, w, h, {name});
    else
      ExpectPicture(p.get(), rects, 0, 0, w - 22, h, {name});
    int inked = 0;
    for (int y = name.y1; y < name.y2; ++y)
      for (int x = name.x1; x < name.x2; ++x) inked += At(p.get(), x, y) != Word(b.e[135]);
    EXPECT_GT(inked, 20);
  }
}

TEST_F(AtlasPrintPage, GapsNamesAndPagesOutOfRange) {
  char name[48];
  // The strength prints as a percentage, and a second number of 0 is left out. 0.7f lies just
  // below 0.7 yet must give 70. Page 0 and the LCh atlas show the page number alone.
  charts::AtlasPageName(ATLAS_HLS, 5, 3, 1.2f, name, sizeof name);
  EXPECT_STREQ(name, "5.3/120");
  charts::AtlasPageName(ATLAS_HLS, 5, 0, 0.7f, name, sizeof name);
  EXPECT_STREQ(name, "5/70");
  charts::AtlasPageName(ATLAS_HLS, 0, 3, 1.2f, name, sizeof name);
  EXPECT_STREQ(name, "0");
  charts::AtlasPageName(ATLAS_LCH, 5, 3, 1.2f, name, sizeof name);
  EXPECT_STREQ(name, "5");
  // The gap: 5 px at 10 px/mm, 1 px at 2 px/mm (the white line between patches 0 and 1).
  A_AtlasType = ATLAS_RGB;
  for (double scale : {10.0, 2.0}) {
    Page p = Blank(1100, 2100);
    ColorAtlas_PrintPage(nullptr, p.get(), 0, 0, 0, 1100, 2100, scale, 1, 0, 1.0f, 0);
    // This row crosses the bottom patches below their names. Columns are 100 px wide, so the first
    // 100 pixels hold one patch and the gap at its right.
    const int y = 2100 - 10;
    int white = 0;
    for (int x = 0; x < 100; ++x) white += At(p.get(), x, y) == kWhite;
    EXPECT_EQ(white, scale == 10 ? 5 : 1);
  }
  // The RGB atlas is still selected here, and neither page exists in it, so patches and footer
  // alike must be missing.
  for (int page : {73, -1}) {
    Page p = Blank(100, 100);
    ColorAtlas_PrintPage(nullptr, p.get(), 0, 0, 0, 100, 100, 2, page, 0, 1.0f, 0);
    EXPECT_EQ(Ink(p.get(), {0, 0, 100, 100}, kWhite), 0);
  }
  int nx = 0, ny = 0;
  A_AtlasType = ATLAS_HLS;
  ColorAtlas_GetSize(&nx, &ny);
  // Packs both sizes into one number: 1516 is 15 columns by 16 rows.
  EXPECT_EQ(nx * 100 + ny, 1516);
  A_AtlasType = ATLAS_LCH;
  ColorAtlas_GetSize(&nx, &ny);
  EXPECT_EQ(nx * 100 + ny, 3434);
  A_AtlasType = ATLAS_RGB;
  ColorAtlas_GetSize(&nx, &ny);
  EXPECT_EQ(nx * 100 + ny, 1120);
}

}  // namespace
