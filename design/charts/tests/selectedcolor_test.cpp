// The selected colour as drawing colour in indexed, grey, full colour and
// CMYK designs, and the colour database search over a folder of charts.
#include <algorithm>

#include "design/charts/tests/charts_testing.h"
#include "design/drawing/drawing.h"
#include "testsupport/store_fixture.h"
#include "design/shell/view.h"
#include "platform/platform.h"
#include "zef/zef.h"

using namespace chartstest;

namespace {

// Follows a selected colour into the drawing state and searches charts for colours by name.
// UpdateSelectedColor reads C_Selected and the image type: indexed designs get a palette entry,
// layered ones get ink tones in Dw, and grey and bilevel ones only the overlay colour.
// ColorDB_Scan reads the charts in the test folder and leaves its finds in Clist, counted by Ccnt,
// each scan replacing the last. C_Selected has to be set before an update, and C_Name before a
// scan.
class SelectedColor : public ChartsTest {
 protected:
  void SetUp() override {
    ChartsTest::SetUp();
    FUNC_Reset();
    SH_InstallHooks();  // the shell sets the overlay colour, as after start-up
    // The layered test expects one exact overlay colour, so settings it may depend on are held at
    // known values.
    Gl.highlight = 0;
    Cfg.flags &= ~static_cast<uint32_t>(PREFS_OVERLAY_COLOR);
  }
  void TearDown() override {
    FUNC_Reset();
    ChartsTest::TearDown();
  }
};

class ColorDB : public ChartsTest {
 protected:
  void Write(const char* name, const std::vector<ChartEntry>& entries) {
    ChartRec* chart = MakeChart(static_cast<int>(entries.size()), 1, entries);
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(XCD_Write((folder_ + "/" + name).c_str(), chart), 0);
    std::free(chart);
  }
  // File and name are joined in list order, so one comparison checks which records were found,
  // where they came from and how they were ordered.
  static std::vector<std::string> Found() {
    std::vector<std::string> out;
    for (int i = 0; i < Ccnt; ++i) out.push_back(std::string(Clist[i].file) + ":" + Clist[i].entry.name);
    return out;
  }
};

}  // namespace

TEST_F(SelectedColor, IndexedDesignsGetThePendingPaletteEntry) {
  storetest::NewImage(16, 2, 12);
  // Two entries equal to the selected colour, so that a beep for each match can be told from a
  // single beep.
  Image.colors[3] = {0, 10, 200, 30};
  Image.colors[7] = {0, 10, 200, 30};
  C_Selected = Rgb("Leaf", 10, 200, 30);
  UpdateSelectedColor();
  // The palette has 12 colours, 0 to 11, so the pending one takes the first index after them.
  EXPECT_EQ(Dw.color, 12u);
  EXPECT_EQ(Image.colors[12].r, 10);
  EXPECT_EQ(Image.colors[12].g, 200);
  EXPECT_EQ(Image.colors[12].b, 30);
  // Red sits in the lowest byte: blue 30, green 200 and red 10 give 1E, C8 and 0A.
  EXPECT_EQ(Image.display_map[12], 0x1EC80Au);
  EXPECT_EQ(Image.ncolors, 12u) << "the colour is pending, not added";
  EXPECT_EQ(seen.beeps, 2) << "once for each palette entry of the same colour";
  // In the colourways mode the palette is not checked.
  seen.beeps = 0;
  ActFunc = 90;
  UpdateSelectedColor();
  EXPECT_EQ(seen.beeps, 0);
  // A palette with no room after its colours is left alone.
  Image.ncolors = RLE_size->capacity + 10;
  // Any index other than the pending one would do; it only has to be seen unchanged.
  Dw.color = 5;
  UpdateSelectedColor();
  EXPECT_EQ(Dw.color, 5u);
}

TEST_F(SelectedColor, LayeredDesignsGetInkTonesAndOtherTypesOnlyTheOverlayColour) {
  storetest::NewImage(16, 2, 4);
  Image.image_type = IMG_TYPE_FULLCOLOR;
  // Leftovers of an earlier selection: entry 0 is not an ink here, and the update has to clear
  // both its mark and its tone.
  Dw.selected[0] = 1;
  Dw.tones[0] = 99;
  C_Selected = Rgb("Red", 255, 0, 0);
  UpdateSelectedColor();
  EXPECT_EQ(Dw.selected_count, 3);
  EXPECT_EQ(Dw.selected[0], 0);
  EXPECT_EQ(Dw.tones[0], 0);
  EXPECT_EQ(Dw.selected[1] + Dw.selected[2] + Dw.selected[3], 3);
  // Tones are the complement of the colour, so red 255, 0, 0 becomes 0, 255, 255 in entries 1 to
  // 3.
  EXPECT_EQ(Dw.tones[1], 0);
  EXPECT_EQ(Dw.tones[2], 255);
  EXPECT_EQ(Dw.tones[3], 255);

  Image.image_type = IMG_TYPE_CMYK;
  C_Selected = Rgb("Olive", 120, 130, 20);
  UpdateSelectedColor();
  int c, m, y, k;
  // The expected tones come from the library's own conversion, so the test checks that they reach
  // the right entries, not the conversion itself.
  rgb_to_cmyk(120, 130, 20, &c, &m, &y, &k, nullptr);
  EXPECT_EQ(Dw.selected_count, 4);
  EXPECT_EQ(Dw.selected[0], 0);
  const int want[4] = {c, m, y, k};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Dw.selected[i + 1], 1);
    EXPECT_EQ(Dw.tones[i + 1], want[i]) << i;
  }

  for (int type : {IMG_TYPE_GREYS, IMG_TYPE_BILEVEL}) {
    Image.image_type = static_cast<uint8_t>(type);
    const DrawState before = Dw;
    // A value the update would not produce, so that setting the overlay colour again can be seen.
    OvlColor = 12345;
    UpdateSelectedColor();
    EXPECT_EQ(std::memcmp(&before, &Dw, sizeof Dw), 0) << type;
    EXPECT_EQ(OvlColor, 0x000000FFu) << "the overlay colour is set again";
  }
}

TEST_F(SelectedColor, SelectingAChartEntryMakesItTheDrawingColour) {
  storetest::NewImage(16, 2, 4);
  SetChart(MakeChart(2, 1, {Rgb("A", 1, 2, 3), Rgb("B", 40, 50, 60)}));
  ColorChart_SelectColor(1, 1);
  EXPECT_EQ(Dw.color, 4u);
  // Green 50 belongs to B, the second entry, and it lands in index 4, just after the four palette
  // colours.
  EXPECT_EQ(Image.colors[4].g, 50);
}

TEST_F(ColorDB, ScanFindsPrefixesInEveryChartTheCurrentOneFirst) {
  Write("Alpha.xcd", {Rgb("12 Red", 1, 0, 0), Rgb("2 Red", 2, 0, 0), Rgb("Blue", 0, 0, 1)});
  Write("Beta.xcd", {Rgb("Red 9", 3, 0, 0), Rgb("red", 4, 0, 0)});
  Write("Zeta.xcd", {Rgb("Redwood", 5, 0, 0)});
  // It has a chart's ending but no chart inside; the scan has to pass over it and go on to the
  // files after it.
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/Broken.xcd", "not a chart"));
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/Other.aco", "not listed"));

  // C_Name holds the chart's name without ".xcd". Zeta comes last by name, so finding it first
  // shows that the current chart is moved ahead.
  std::snprintf(C_Name, sizeof C_Name, "Zeta");
  ColorDB_Scan("Red");
  EXPECT_EQ(Found(), (std::vector<std::string>{"Zeta.xcd:Redwood", "Beta.xcd:Red 9"}))
      << "capitals differ; the current chart first";

  std::snprintf(C_Name, sizeof C_Name, "Not in the folder");
  ColorDB_Scan("");
  // Three records in Alpha, two in Beta and one in Zeta.
  EXPECT_EQ(Ccnt, 6) << "an empty prefix finds every record";
  EXPECT_EQ(std::string(Clist[0].file), "Alpha.xcd");

  ColorDB_Scan("2");
  // The prefix has to match from the first character, so "12 Red" is not found although it
  // contains a 2.
  EXPECT_EQ(Found(), (std::vector<std::string>{"Alpha.xcd:2 Red"}));
  EXPECT_EQ(Clist[0].entry.red, 2);

  // The list grows ten records at a time, and keeps what it found.
  std::vector<ChartEntry> many;
  // Twenty-five records make the list grow past both 10 and 20.
  for (int i = 0; i < 25; ++i) many.push_back(Rgb(("x" + std::to_string(i)).c_str(), i, 0, 0));
  Write("Many.xcd", many);
  ColorDB_Scan("x");
  EXPECT_EQ(Ccnt, 25);
  EXPECT_EQ(Clist[24].entry.red, 24);
}

TEST_F(ColorDB, SortOrdersByLeadingNumberThenText) {
  std::vector<ChartEntry> v = {Rgb("12 Red", 0, 0, 0), Rgb("2 Red", 0, 0, 0), Rgb("Blue", 0, 0, 0),
                               Rgb("2 Green", 0, 0, 0), Rgb("Amber", 0, 0, 0), Rgb("100", 0, 0, 0)};
  // ColorDB_Sort gives a negative, zero or positive result, while std::sort wants a plain "less
  // than".
  std::sort(v.begin(), v.end(), [](const ChartEntry& a, const ChartEntry& b) { return ColorDB_Sort(&a, &b) < 0; });
  std::vector<std::string> names;
  for (const ChartEntry& e : v) names.push_back(e.name);
  // Names without a leading number come first. Numbers compare by value, so 2 comes before 12 and
  // 12 before 100, and the two names with 2 are ordered by the text that follows.
  EXPECT_EQ(names, (std::vector<std::string>{"Amber", "Blue", "2 Green", "2 Red", "12 Red", "100"}));
  // Names filling their whole field compare within it.
  ChartEntry a = Rgb("", 0, 0, 0), b = Rgb("", 0, 0, 0);
  // No terminator is left in either name, so the comparison has to stop at the end of the field.
  std::memset(a.name, 'z', sizeof a.name);
  std::memset(b.name, 'z', sizeof b.name);
  EXPECT_EQ(ColorDB_Sort(&a, &b), 0);
}
