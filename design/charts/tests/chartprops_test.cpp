// The chart properties dialog's rules: typed numbers and their clamps, pages,
// columns, rows and gap, the entry limit, and filling a new chart.
#include <gtest/gtest.h>

#include "design/charts/charts.h"
#include "design/charts/tests/charts_testing.h"
#include "testsupport/store_fixture.h"

namespace {

using chartstest::ChartsTest;

std::vector<ChartEntry> Named(int n) {
  std::vector<ChartEntry> e;
  for (int i = 0; i < n; ++i) {
    char name[8];
    snprintf(name, sizeof name, "c%d", i);
    e.push_back(chartstest::Rgb(name, i, 2 * i % 256, 0));
  }
  return e;
}

TEST(ChartProps, TypedNumbersAreClamped) {
  struct {
    const char* text;
    int low, high, want;
  } cases[] = {{"0", 1, 250, 1},   {"300", 1, 250, 250}, {"12", 1, 250, 12}, {"abc", 1, 64, 1},
               {"", 0, 15, 0},     {"-7", 0, 15, 0},     {"16", 0, 15, 15},  {"nan", 1, 64, 1},
               {"99999999999999999999", 1, 64, 64},      {"-99999999999999999999", 1, 64, 1},
               {" 7x", 1, 64, 7},  {nullptr, 1, 64, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(ChartProps_ReadNumber(c.text, c.low, c.high), c.want) << (c.text ? c.text : "(null)");
}

TEST_F(ChartsTest, PagesColumnsRowsAndGapChangeTheChart) {
  chartstest::SetChart(chartstest::MakeChart(10, 10, Named(300)));
  ASSERT_EQ(ChartProps_Values().pages, 3);
  // Two pages of a 3-page chart cut the entries to 200.
  ASSERT_EQ(ChartProps_Enter(CHART_PROPS_PAGES, "2", "2"), 1);
  EXPECT_EQ(Chart->count, 200);
  // Columns keep the entries in their order and show the first page.
  C_PageStart = 100;
  ASSERT_EQ(ChartProps_Enter(CHART_PROPS_COLUMNS, "5", "2"), 1);
  EXPECT_EQ(Chart->columns, 5);
  EXPECT_EQ(Chart->count, 100);
  EXPECT_EQ(C_PageStart, 0);
  EXPECT_STREQ(ChartEntries(Chart)[42].name, "c42");
  ASSERT_EQ(ChartProps_Enter(CHART_PROPS_ROWS, "0", "3"), 1);  // clamped to 1 row
  EXPECT_EQ(Chart->rows, 1);
  EXPECT_EQ(Chart->count, 15);
  ASSERT_EQ(ChartProps_Enter(CHART_PROPS_GAP, "40", ""), 1);
  EXPECT_EQ(Chart->flags & CHART_GAP_MASK, 15u);
  ChartProps_SetFlag(CHART_COLUMN_ORDER, 1);
  ChartProps_SetFlag(CHART_LABELS, 1);
  ChartPropsValues v = ChartProps_Values();
  EXPECT_EQ(v.pages, 3);
  EXPECT_EQ(v.gap, 15);
  EXPECT_EQ(v.column_order + v.labels, 2);
  ChartProps_SetFlag(CHART_LABELS, 0);
  EXPECT_EQ(ChartProps_Values().labels, 0);
}

TEST_F(ChartsTest, LayoutsPastTheEntryLimitAreRefusedAndChangeNothing) {
  chartstest::SetChart(chartstest::MakeChart(64, 64, Named(4096)));
  const ChartRec before = *Chart;
  struct {
    int box;
    const char* text;
    const char* pages;
  } refused[] = {{CHART_PROPS_PAGES, "16", "1"},     // 65,536 entries
                 {CHART_PROPS_PAGES, "250", "1"},    // 1,024,000 would wrap the 16-bit count
                 {CHART_PROPS_COLUMNS, "64", "17"},  // the pages read back from their box
                 {CHART_PROPS_ROWS, "64", "250"}};
  for (const auto& r : refused) {
    EXPECT_EQ(ChartProps_Enter(r.box, r.text, r.pages), 0) << r.text << " " << r.pages;
    EXPECT_EQ(std::memcmp(Chart, &before, sizeof before), 0);
  }
  // 15 pages of 64 x 64 (61,440 entries) fit.
  EXPECT_EQ(ChartProps_Enter(CHART_PROPS_PAGES, "15", "15"), 1);
  EXPECT_EQ(Chart->count, 61440);
}

TEST_F(ChartsTest, NewChartsTakeTheImagePaletteOrOneEmptyPage) {
  chartstest::SetChart(chartstest::MakeChart(10, 10, Named(100)));
  snprintf(C_Name, sizeof C_Name, "Old");
  storetest::NewImage(4, 4, 300);
  for (int i = 0; i < 300; ++i) Image.colors[i] = {0, static_cast<uint8_t>(i), 7, static_cast<uint8_t>(i / 2)};
  Image.state = 1;
  ASSERT_TRUE(ChartProps_CanFillFromImage());
  ASSERT_EQ(ChartProps_Fill(1), 1);
  EXPECT_EQ(Chart->count, 300);
  EXPECT_EQ(ChartProps_Values().pages, 3);
  const ChartEntry& e = ChartEntries(Chart)[299];
  EXPECT_EQ(e.red, 299 % 256);
  EXPECT_EQ(e.green, 7);
  EXPECT_EQ(e.blue, 149);
  EXPECT_EQ(e.flags, CHART_IN_USE | CHART_KIND_RGB);
  EXPECT_EQ(e.name[0], 0);
  EXPECT_STREQ(C_Name, "");
  EXPECT_EQ(C_Modified, 1);
  ASSERT_EQ(ChartProps_Fill(0), 1);  // the box unchecked: one empty page
  EXPECT_EQ(Chart->count, 100);
  EXPECT_EQ(ChartEntries(Chart)[0].flags, 0);
  // An image of 5000 colours cannot fill a chart: one empty page.
  Image.ncolors = 5000;
  EXPECT_FALSE(ChartProps_CanFillFromImage());
  ASSERT_EQ(ChartProps_Fill(1), 1);
  EXPECT_EQ(Chart->count, 100);
  Image.state = 0;
  Image.ncolors = 300;
}

}  // namespace
