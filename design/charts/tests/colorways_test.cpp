// Colourway records, their checks after a load, undo and redo, and the three
// roads of the display maps, on small images built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/separations.h"
#include "design/shell/shell_services.h"
#include "design/base/shellinput.h"
#include "platform/mt.h"
#include "toolkit/xw.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "charts_testing.h"

namespace {

using chartstest::ChartsTest;

// The code under test works on globals (Image, Gl and the CW_ state), so the fixture puts them in
// a known state before a test and clears them after it. A test builds its image first, then its
// colourways, then the maps.
class Colorways : public ChartsTest {
 protected:
  void SetUp() override {
    ChartsTest::SetUp();
    CW_Reset();
    Gl.tiles_across = Gl.tiles_down = 1;
  }
  void TearDown() override {
    CW_Reset();
    CW_Free(0);
    IMG_Reset();
    ChartsTest::TearDown();
  }
  // An indexed image of n colours, colour i being (i, 2i, 3i) mod 256.
  static void Indexed(uint32_t n) {
    storetest::NewImage(8, 2, n);
    // The cast to eight bits wraps: colour 100 has blue 300 - 256 = 44, and colour 290 has red 34.
    // Tests with more than 256 colours therefore compare red with the index cast to uint8_t.
    for (uint32_t i = 0; i < n; ++i)
      Image.colors[i] = {0, static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i)};
  }
  // Gives a reference into the live record. Writing through it changes the colour alone: no undo
  // record is kept and no map is rebuilt, so tests call CW_StoreColor before or CW_SetColormap
  // after where they need these.
  static ChartEntry& C(int w, int i) { return Image.colorways[w].colors[i]; }
  // Compares the three channels alone; name, flags and L*a*b* data do not take part.
  static uint32_t Rgb(const ChartEntry& e) { return Q_RGB(e.red, e.green, e.blue); }
  // Starts the mode's state as the mode does: colourway 0 active, maps made.
  static void Start() {
    // Needs an image with at least one colourway. CW_AllocMaps also fills the maps, since tests
    // read CW_Cmaps straight after this. A failed ASSERT in here returns from this helper only,
    // and the calling test runs on.
    CW_Active = 0;
    CW_CurrCol = 0;
    ASSERT_EQ(CW_AllocMaps(), 0);
  }
};

TEST_F(Colorways, AddNamesTheFirstFreeNumberAndTakesThePaletteFirst) {
  Indexed(3);
  // With no colourway to copy, the colours come from the palette. The return value is the index of
  // the new record.
  ASSERT_EQ(CW_Add(), 0);
  EXPECT_STREQ(Image.colorways[0].name, "# 1");
  ASSERT_EQ(Image.colorways[0].count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(C(0, i).red, i);
    EXPECT_EQ(C(0, i).blue, 3 * i);
    EXPECT_EQ(C(0, i).flags, CHART_KIND_RGB);
  }
  CW_Active = 0;
  // 99 differs from the palette's red of 1, so the next check can tell a copy of the active
  // colourway from a copy of the palette.
  C(0, 1).red = 99;
  ASSERT_EQ(CW_Add(), 1);  // # 2, a copy of the active one
  EXPECT_EQ(C(1, 1).red, 99);
  CW_Remove(0);            // "# 2" left alone
  // One record is left, so the new index is 1. Its name becomes "# 3" although "# 1" is free
  // again: a number given up by a removal is not handed out here.
  ASSERT_EQ(CW_Add(), 1);
  EXPECT_STREQ(Image.colorways[1].name, "# 3");  // "# 2" is taken
}

TEST_F(Colorways, RemoveMovesTheLaterOnesDown) {
  Indexed(4);
  for (int k = 0; k < 3; ++k) {
    CW_Add();
    // The greens 100, 101 and 102 tag the records, so the checks below see that colours move
    // together with names.
    C(k, 0).green = static_cast<uint8_t>(100 + k);
  }
  CW_Remove(0);
  ASSERT_EQ(Image.n_colorways, 2);
  EXPECT_STREQ(Image.colorways[0].name, "# 2");
  EXPECT_EQ(C(0, 0).green, 101);
  EXPECT_STREQ(Image.colorways[1].name, "# 3");
  EXPECT_EQ(C(1, 0).green, 102);
  // Removes the last record, where nothing has to move down.
  CW_Remove(1);
  ASSERT_EQ(Image.n_colorways, 1);
  CW_Remove(5);  // no such colourway
  // Removing the only record releases the table too, so an image without colourways has a null
  // pointer as well as a count of 0.
  CW_Remove(0);
  EXPECT_EQ(Image.n_colorways, 0);
  EXPECT_EQ(Image.colorways, nullptr);
  CW_Remove(0);  // none left: nothing
}

TEST_F(Colorways, AddStopsAtTwoHundred) {
  Indexed(2);
  // CW_Add returns the index it filled, so the calls give 0 to CW_MAX - 1. The next call gives -1
  // and leaves the count as it was.
  for (int k = 0; k < CW_MAX; ++k) ASSERT_EQ(CW_Add(), k);
  EXPECT_EQ(CW_Add(), -1);
  EXPECT_EQ(Image.n_colorways, CW_MAX);
}

TEST_F(Colorways, AppendedColoursAndSortFollowThePalette) {
  Indexed(4);
  CW_Add();
  CW_Add();
  const ColorEntry e{0, 7, 8, 9};
  // The appended colour goes to both colourways, not only the active one, because they must all
  // have the same number of colours: 4 becomes 5.
  CW_AddColors(1, &e);
  for (int w = 0; w < 2; ++w) {
    ASSERT_EQ(Image.colorways[w].count, 5);
    EXPECT_EQ(Rgb(C(w, 4)), Q_RGB(7, 8, 9));
    EXPECT_EQ(C(w, 4).flags, CHART_KIND_RGB);
  }
  Image.ncolors = 3;  // the rule's count is what is sorted
  // The map goes from old place to new: colour 0 moves to place 2, colour 1 to 0 and colour 2 to
  // 1. This is the opposite sense to the order given to CW_ApplyOrder, which lists old places by
  // new place.
  const int map[3] = {2, 0, 1};
  const uint32_t before[3] = {Rgb(C(1, 0)), Rgb(C(1, 1)), Rgb(C(1, 2))};
  CW_Sort(map);
  EXPECT_EQ(Rgb(C(1, 2)), before[0]);
  EXPECT_EQ(Rgb(C(1, 0)), before[1]);
  EXPECT_EQ(Rgb(C(1, 1)), before[2]);
  // Place 0 is named twice and place 2 not at all, so following this map would lose a colour. The
  // order from the first sort has to stay.
  const int bad[3] = {0, 0, 1};  // not a reordering: nothing moves
  CW_Sort(bad);
  EXPECT_EQ(Rgb(C(1, 2)), before[0]);
}

TEST_F(Colorways, AppendedColoursNeverWrapTheCount) {
  Indexed(4);
  CW_Add();
  // The count is a 16-bit field. Adding 3 to 65534 would give 65537, which wraps to 1; the count
  // has to stop at 65535 instead.
  Image.colorways[0].count = 65534;
  // The array is made as long as the count claims, because CW_AddColors extends it from there. The
  // record owns this block, which comes from the malloc family.
  Image.colorways[0].colors =
      static_cast<ChartEntry*>(std::realloc(Image.colorways[0].colors, sizeof(ChartEntry) * 65534));
  const ColorEntry e[3] = {};
  CW_AddColors(3, e);
  EXPECT_EQ(Image.colorways[0].count, 65535);
}

TEST_F(Colorways, AutomaticAdvanceOnALayeredImageWrapsToColourOne) {
  // Four layers of four levels. A colourway of a layered image has one colour for each layer, and
  // layer 0 is the paper, so the inks are colours 1 to 3.
  layertest::NewLayered(8, 2, 4, 4);
  CW_Add();
  CW_Add();
  Start();
  // Bits 0 and 1 together advance both the colour and the colourway.
  auto_adv = 3;
  // Colourway 1 and colour 3 are both the last of their kind, so the next advance has to wrap
  // both. The colour goes to 1 and not 0, passing over the paper.
  CW_SetCurrVar(1);
  CW_SetCurrCol(3);
  CW_SetColor(chartstest::Rgb("x", 1, 2, 3));
  EXPECT_EQ(CW_Active, 0);
  EXPECT_EQ(CW_CurrCol, 1);
  // The layer selection follows the current colour and must not be left on the old layer.
  EXPECT_EQ(Q_Sel.current, 1);
  // The colour was stored at the place that was current before the advance.
  EXPECT_EQ(C(1, 3).blue, 3);
  // Bit 1 alone: the colour stays, the colourway moves; wrapping moves the colour on.
  auto_adv = 2;
  // The start is now colourway 1, colour 1. The advance wraps the colourway to 0, and that wrap
  // moves the colour from 1 to 2.
  CW_SetCurrVar(1);
  CW_SetColor(chartstest::Rgb("y", 4, 5, 6));
  EXPECT_EQ(CW_Active, 0);
  EXPECT_EQ(CW_CurrCol, 2);
}

TEST_F(Colorways, UndoKeepsFiftyAndRestoresColoursAbove255) {
  // 300 colours are needed so that edited indices pass 255; an index held in eight bits would turn
  // 290 into 34.
  Indexed(300);
  CW_Add();
  Start();
  // One edit more than the stack holds, so the first one, on colour 240, has to fall out.
  for (int k = 0; k < 51; ++k) {
    const int col = 240 + k;  // 240..290, across 255
    // The record must be taken before the change, since it keeps the colour as it is at the time
    // of the call.
    CW_StoreColor(0, col);
    C(0, col).red = 1;
    // The name is changed as well to show that the whole entry comes back. Colour 257 already has
    // red 1, so there the name alone shows the undo.
    C(0, col).name[0] = 'x';
  }
  EXPECT_EQ(CW_Undo_cnt, CW_UNDO_MAX);
  // Undo runs backwards from colour 290 to 241, which uses up the 50 records.
  for (int k = 0; k < 50; ++k) CW_Undo();
  EXPECT_EQ(CW_Undo_cnt, 0);
  EXPECT_EQ(C(0, 240).red, 1);  // the oldest edit was dropped
  for (int col = 241; col <= 290; ++col) {
    EXPECT_EQ(C(0, col).red, static_cast<uint8_t>(col)) << col;
    EXPECT_EQ(C(0, col).name[0], 0) << col;
  }
  EXPECT_EQ(C(0, 290 & 255).red, 290 & 255);  // colour 34 was never touched
  // Redo takes back the latest undo. The last one undone was colour 241, so that is the edit that
  // returns.
  CW_Redo();
  EXPECT_EQ(C(0, 241).red, 1);
  CW_StoreColor(0, 5);  // a new change empties redo
  EXPECT_EQ(CW_Redo_cnt, 0);
  // The stack holds the redone edit of 241 with the record of colour 5 above it, so it takes two
  // steps to reach 241.
  CW_Undo();
  CW_Undo();
  EXPECT_EQ(C(0, 241).red, 241);
}

TEST_F(Colorways, UndoOfARemovedColourwayIsSkipped) {
  Indexed(4);
  CW_Add();
  CW_Add();
  Start();
  // The record for colourway 0 lies below the one for colourway 1. After the removal a single
  // CW_Undo must pass the upper one and still restore colour 1 of colourway 0, leaving the stack
  // empty.
  CW_StoreColor(0, 1);
  CW_StoreColor(1, 2);
  C(1, 2).red = 77;
  C(0, 1).red = 55;
  CW_Remove(1);
  CW_Undo();  // colourway 1 is gone: the record below it is undone
  EXPECT_EQ(C(0, 1).red, 1);
  EXPECT_EQ(CW_Undo_cnt, 0);
}

// Tables read from a file are bounded only in their counts.
struct CheckCase {
  // Printed with a failing check to tell the cases apart.
  const char* what;
  int ways;           // colourways in the table
  int count;          // colour count of every colourway
  int expect_ways;    // after the check
};

// Runs one test body over the damaged tables listed below, all set against an image of six
// colours.
class CheckTables : public Colorways, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTables, BringsTablesToTheColourRule) {
  const CheckCase& c = GetParam();
  Indexed(6);
  // The table is built by hand because CW_Add refuses a 201st record and gives each one the right
  // colour count. It comes from calloc, as the image takes it over and the library releases it.
  Image.colorways = static_cast<ColorwayRec*>(std::calloc(static_cast<size_t>(c.ways), sizeof(ColorwayRec)));
  for (int k = 0; k < c.ways; ++k) {
    ColorwayRec& w = Image.colorways[k];
    std::snprintf(w.name, sizeof w.name, "w%d", k);
    w.count = static_cast<uint16_t>(c.count);
    // A record without colours has a null pointer, so the check has to allocate an array there and
    // not just extend one.
    w.colors = c.count ? static_cast<ChartEntry*>(std::calloc(c.count, sizeof(ChartEntry))) : nullptr;
    // Red 200 marks colours that came with the table; the palette's reds are 0 to 5, so filled-in
    // colours can be told from kept ones.
    for (int i = 0; i < c.count; ++i) w.colors[i].red = 200;
  }
  Image.n_colorways = static_cast<int16_t>(c.ways);
  // A positive result says that something was changed, 0 that the tables already fit, and -1 that
  // the design cannot have colourways.
  EXPECT_GT(CW_CheckTables(), 0) << c.what;
  ASSERT_EQ(Image.n_colorways, c.expect_ways) << c.what;
  for (int k = 0; k < Image.n_colorways; ++k) {
    // For a table of 3 colours, colours 0 to 2 keep red 200 and colours 3 to 5 take the palette's
    // red 3 to 5. A table of 9 is cut to its first six.
    ASSERT_EQ(Image.colorways[k].count, 6) << c.what;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(C(k, i).red, i < c.count ? 200 : i) << c.what << " colour " << i;
  }
  EXPECT_EQ(CW_CheckTables(), 0) << c.what;  // settled
  Start();                                   // and the maps can be built
  // The last colour of the last colourway, so a map table or an array that is one short shows up
  // here.
  EXPECT_EQ(CW_Cmaps[Image.n_colorways - 1][5], Rgb(C(Image.n_colorways - 1, 5)));
}

INSTANTIATE_TEST_SUITE_P(Damaged, CheckTables,
                         ::testing::Values(CheckCase{"too short", 2, 3, 2}, CheckCase{"too long", 2, 9, 2},
                                           CheckCase{"no colours", 1, 0, 1},
                                           CheckCase{"201 colourways", 201, 6, 200}));

TEST_F(Colorways, CheckLeavesOutGroupMembersPastTheColours) {
  Indexed(4);
  auto* groups = static_cast<ColorGroupRec*>(std::calloc(2, sizeof(ColorGroupRec)));
  groups[0].count = 3;
  // Four bytes for each member, the size of uint32_t. Members are palette indices, valid from 0 to
  // 3 in this image of four colours.
  groups[0].members = static_cast<uint32_t*>(std::calloc(3, 4));
  groups[0].members[0] = 0;
  groups[0].members[1] = 4;  // past the colours
  groups[0].members[2] = 3;
  // A negative count with a null member list has to become an empty group without the list being
  // read.
  groups[1].count = -5;
  Image.color_groups = groups;
  Image.n_color_groups = 2;
  CW_Add();
  // When an image has colour groups, the colour rule counts groups and not palette colours: 2 here
  // and not 4.
  EXPECT_EQ(Image.colorways[0].count, 2);  // one colour per group
  EXPECT_GT(CW_CheckTables(), 0);
  // The check works in place, so the local pointer still sees the table. Member 4 is dropped and
  // member 3 moves from place 2 to 1, which keeps the order.
  ASSERT_EQ(groups[0].count, 2);
  EXPECT_EQ(groups[0].members[1], 3u);
  EXPECT_EQ(groups[1].count, 0);
}

TEST_F(Colorways, ARuleBeyondSixteenBitsRefusesTheMode) {
  Indexed(4);
  CW_Add();
  // A colourway's count has 16 bits, and 70000 would be cut to 4464. The mode refuses such a
  // design instead of working with a wrong count. The true count is put back at the end because
  // the palette holds just four colours.
  Image.ncolors = 70000;
  EXPECT_EQ(CW_CheckTables(), -1);
  EXPECT_EQ(CW_Add(), -1);
  Image.ncolors = 4;
}

// The three roads of the maps.

TEST_F(Colorways, IndexedMapAndItsHighlight) {
  Indexed(5);
  CW_Add();
  Start();
  C(0, 2) = chartstest::Rgb("r", 200, 100, 50);
  // A null second argument sends the result to the mode's own map in CW_Cmaps; the pool tests pass
  // a buffer of their own instead.
  CW_SetColormap(0, nullptr);
  EXPECT_EQ(CW_Cmaps[0][2], Q_RGB(200, 100, 50));
  EXPECT_EQ(CW_Cmaps[0][1], Q_RGB(1, 2, 3));
  for (int density : {0, 40, 100}) {
    // The table fades a channel towards white: density 0 turns all values into 255 and density 100
    // leaves them alone. At 40 a channel of 200 becomes 255 - 55 * 40 / 100 = 233.
    for (int v = 0; v < 256; ++v) Gl.density_table[v] = static_cast<uint8_t>(255 - (255 - v) * density / 100);
    CW_CurrCol = 1;
    // State 1 highlights the current colour: it is drawn black and the others go through the fade
    // table.
    CW_CmapState = 1;
    CW_SetColormap(0, nullptr);
    EXPECT_EQ(CW_Cmaps[0][1], 0u);
    const int f = 255 - (255 - 200) * density / 100;
    // The low byte of a map value is red, so this compares colour 2's red of 200 after the fade.
    EXPECT_EQ(CW_Cmaps[0][2] & 0xFF, static_cast<uint32_t>(f)) << density;
  }
  CW_CmapState = 0;
  const uint32_t kept = CW_Cmaps[0][2];
  CW_SetColormap(1, nullptr);  // no colourway 1: nothing
  EXPECT_EQ(CW_Cmaps[0][2], kept);
}

TEST_F(Colorways, LabColoursGetTheirDisplayColourAndGamutBit) {
  Indexed(2);
  CW_Add();
  Start();
  C(0, 0) = chartstest::Lab("in", 50.0f, 0.0f, 0.0f);
  // Building the map also writes the RGB found for an L*a*b* colour back into its entry and sets
  // CHART_DERIVED. The map and the entry must agree afterwards.
  CW_SetColormap(0, nullptr);
  EXPECT_EQ(CW_Cmaps[0][0], Rgb(C(0, 0)));
  EXPECT_NEAR(C(0, 0).red, 119, 2);  // L* 50 grey in sRGB
  EXPECT_NE(C(0, 0).flags & CHART_DERIVED, 0);
  EXPECT_EQ(C(0, 0).flags & CHART_OUT_OF_GAMUT, 0);
  // Through a display gamut: a colour outside it is marked after the map.
  const CcsHandle srgb = Gl.display_profile;
  Gl.display_profile = CCS_Load((std::string(COLORLIB_TEST_DATA) + "/golden-v1.gamut").c_str());
  // A handle of 0 means the file could not be loaded.
  ASSERT_NE(Gl.display_profile, 0);
  C(0, 1) = chartstest::Lab("out", 50.0f, 90.0f, 90.0f);
  CW_SetColormap(0, nullptr);
  EXPECT_NE(C(0, 1).flags & CHART_OUT_OF_GAMUT, 0);
  EXPECT_EQ(CW_Cmaps[0][1], Rgb(C(0, 1)));
  // The gamut is unloaded here because the test loaded it; the earlier profile then takes its
  // place again.
  CCS_Unload(Gl.display_profile);
  Gl.display_profile = srgb;
}

TEST_F(Colorways, GroupMembersKeepTheirDifferenceFromTheGroupColour) {
  Indexed(4);
  // Colour 0 equals its group's colour. Colour 1 lies 140 above it in red and 90 below in green
  // and blue, and has to keep that distance when the group's colour changes.
  Image.colors[0] = {0, 100, 100, 100};
  Image.colors[1] = {0, 240, 10, 10};
  Image.colors[2] = {0, 30, 30, 30};
  auto* groups = static_cast<ColorGroupRec*>(std::calloc(2, sizeof(ColorGroupRec)));
  groups[0] = {100, 100, 100, 0, 2, static_cast<uint32_t*>(std::calloc(2, 4))};
  groups[0].members[0] = 0;
  groups[0].members[1] = 1;
  groups[1] = {30, 30, 30, 0, 1, static_cast<uint32_t*>(std::calloc(1, 4))};
  groups[1].members[0] = 2;
  Image.color_groups = groups;
  Image.n_color_groups = 2;
  // The colourway gets two colours, the colours of the two groups.
  CW_Add();
  Start();
  EXPECT_EQ(CW_Cmaps[0][1], Q_RGB(240, 10, 10));  // equal to the group colour: own colour
  // Only the group colour is edited. The rise of 20 goes to both members: 100 becomes 120, and 240
  // would become 260 and is held at 255.
  C(0, 0).red = 120;                              // 20 brighter in red
  CW_SetColormap(0, nullptr);
  EXPECT_EQ(CW_Cmaps[0][0], Q_RGB(120, 100, 100));
  EXPECT_EQ(CW_Cmaps[0][1], Q_RGB(255, 10, 10));  // stops at 255
  EXPECT_EQ(CW_Cmaps[0][3], Q_RGB(3, 6, 9));      // in no group: palette
  CW_CmapState = 1;
  // The current colour counts groups here, not palette colours: 1 means the second group, whose
  // member is palette colour 2. That one turns black, and a member of the other group turns white.
  CW_CurrCol = 1;
  CW_SetColormap(0, nullptr);
  EXPECT_EQ(CW_Cmaps[0][2], 0u);
  EXPECT_EQ(CW_Cmaps[0][0], 0xFFFFFFu);
}

TEST_F(Colorways, LayeredMapsAreTheCompositeOfTheColourwayInks) {
  layertest::NewLayered(8, 2, 3, 4);
  // A fixed seed makes the random combinations the same in each run.
  std::mt19937 rng(5);
  for (int k = 0; k < 20; ++k) Q_AddColor(layertest::RandomCombination(rng).data());
  CW_Add();
  CW_Add();
  Start();
  // Colourway 0 is the image's own inks: the map is the palette.
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    int r, g, b;
    // A combination is one level byte for each layer, so colour i starts at i * 3 with three
    // layers.
    Q_ComputeColor(Image.combinations + i * 3, Q_ALL_SELECTED, &r, &g, &b);
    EXPECT_EQ(CW_Cmaps[0][i], Q_RGB(r, g, b)) << i;
  }
  // Colourway 1 with another ink on layer 1: the same as that ink on the layer.
  C(1, 1) = chartstest::Rgb("ink", 10, 200, 30);
  // The map is built while the shared ink table still has the image's own ink for layer 1, so the
  // new ink can come only from the colourway.
  CW_SetColormap(1, nullptr);
  const uint8_t ink[3] = {10, 200, 30};
  // The ink is now put into the shared table, and Q_ComputeColor, which works from that table,
  // gives the reference for the map made above.
  Q_SetColortab(1, ink);
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    int r, g, b;
    Q_ComputeColor(Image.combinations + i * 3, Q_ALL_SELECTED, &r, &g, &b);
    EXPECT_EQ(CW_Cmaps[1][i], Q_RGB(r, g, b)) << i;
  }
  // A null ink gives the layer its own colour back in the shared table.
  Q_SetColortab(1, nullptr);
  EXPECT_EQ(Q_ctab[1][Image.layers[1].levels - 1][0], Q_ctab[1][Image.layers[1].levels - 1][0]);
}

// Slices of 250,000 indices on the worker pool: every index mapped, once, by
// its own slice (a map computed in one call is the reference).
TEST_F(Colorways, LayeredMapsOnThePoolCoverEverySlice) {
  // 250,000 fills one slice exactly; 600,000 makes two full slices and a short one of 100,000.
  for (uint32_t n : {250000u, 600000u}) {
    layertest::NewLayered(8, 2, 3, 4);
    Image.ncolors = n;
    // The image was made for far fewer combinations, so the array must grow before the loop writes
    // n of them, three bytes each.
    Image.combinations = static_cast<uint8_t*>(realloc_m(Image.combinations, static_cast<size_t>(n) * 3));
    for (uint32_t i = 0; i < n; ++i) {
      // The levels come from the bits of i, so neighbouring indices differ and the pattern repeats
      // after 32. They stay within 0 to 3, the range of four levels.
      Image.combinations[i * 3] = static_cast<uint8_t>(i & 1);
      Image.combinations[i * 3 + 1] = static_cast<uint8_t>((i >> 1) & 3);
      Image.combinations[i * 3 + 2] = static_cast<uint8_t>((i >> 3) & 3);
    }
    // The count above 65535 does no harm here: a layered colourway has one colour for each layer,
    // so three.
    CW_Add();
    C(0, 2) = chartstest::Rgb("ink", 250, 20, 90);
    // The fill value makes an index that no slice wrote stand out in the comparison.
    std::vector<uint32_t> reference(n, 0xDEADBEEF);
    const uint8_t ink[3] = {250, 20, 90};
    Q_SetColortab(2, ink);
    // The whole range 0 to n in one direct call, without the pool. This function is given no
    // colourway, so the ink has to be in the shared table first.
    CW_ComputeColormap(reinterpret_cast<intptr_t>(reference.data()), 0, n, 0, 0);
    // The layer's own ink is put back before the pooled run, which must take the ink from the
    // colourway by itself.
    Q_SetColortab(2, nullptr);
    MT_StartWith(4);
    std::vector<uint32_t> map(n, 0xDEADBEEF);
    // Start was not called, so the map goes to the buffer given here and not to CW_Cmaps.
    CW_SetColormap(0, map.data());
    MT_End();
    EXPECT_EQ(map, reference) << n;
    // The next round builds a new image, and the colourways and state of this one must not reach
    // it.
    CW_Free(0);
    CW_Reset();
  }
}

}  // namespace

namespace {

// The mode's rules: start and end, keys and commands, tiles, the list's sizes.
class ColorwaysMode : public Colorways {
 protected:
  // Puts the grid back even when a failed ASSERT left a test before its CW_End, since the tile
  // counts are global.
  void TearDown() override {
    Gl.tiles_across = Gl.tiles_down = 1;
    Colorways::TearDown();
  }
};

TEST_F(ColorwaysMode, ListSizesAreHeldToTheScreen) {
  // 479 is 12 x 28 + 143 and 943 is 40 x 20 + 143. At 28 each, 40 colours would need 1263, more
  // than the screen's 1024, so the share of each colour shrinks.
  EXPECT_EQ(CW_ListWidth(12, 1024), 479);
  EXPECT_EQ(CW_ListWidth(40, 1024), 943);
  EXPECT_EQ(CW_ListMinWidth(12, 1024), 12 * 15 + 143);
  // 5,000 colours: n x 15 + 143 = 75,143 would wrap a 16-bit size.
  EXPECT_EQ(CW_ListMinWidth(5000, 1600), 1600);
  EXPECT_LE(CW_ListWidth(5000, 1600), 1600);
  // Even when held to the screen, the width must leave some room beyond the fixed 143.
  EXPECT_GT(CW_ListWidth(5000, 1600), 143);
  EXPECT_LE(CW_ListWidth(70000, 1600), 1600);
}

TEST_F(ColorwaysMode, HitBoxesNameRowAndColumn) {
  Indexed(3);
  CW_Add();
  CW_Add();
  int row = -1, column = -1;
  // Boxes are numbered from 1, row after row, and a row has a marker, a name and one box for each
  // colour: 5 with three colours. Box 10 gives (10 - 1) / 5 = row 1 and remainder 4, which is
  // colour 4 - 2 = 2.
  EXPECT_EQ(CW_ListHit(1, 3, 0, &row, &column), 1);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(CW_ListHit(6, 3, 0, &row, &column), 1);  // second row, marker
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(CW_ListHit(7, 3, 0, &row, &column), 1);  // second row, name
  EXPECT_EQ(column, 1);
  EXPECT_EQ(CW_ListHit(10, 3, 0, &row, &column), 1);  // second row, colour 2
  EXPECT_EQ(column, 4);
  EXPECT_EQ(CW_ListHit(11, 3, 0, &row, &column), 0);  // no third row
  EXPECT_EQ(CW_ListHit(0, 3, 0, &row, &column), 0);
}

TEST_F(ColorwaysMode, StartTabInsertRemoveAndEnd) {
  Indexed(4);
  ASSERT_EQ(CW_Start(), 1);
  // The design had no colourway, so starting the mode adds the first one.
  EXPECT_EQ(Image.n_colorways, 1);
  // The tile points at the mode's map itself and holds no copy, so a tile has to be set again when
  // maps are moved or freed.
  EXPECT_EQ(Image.tile_maps[0], CW_Cmaps[0]);
  // Tab on the last colour of the last colourway: colourway 0, colour 0.
  CW_Add_Command();
  EXPECT_EQ(CW_Active, 1);
  CW_SetCurrCol(3);
  // Colour 0 is an ordinary colour in an indexed design, so the wrap goes to 0 here.
  CW_TabAdvance();
  EXPECT_EQ(CW_Active, 0);
  EXPECT_EQ(CW_CurrCol, 0);
  // Remove the active 2 of 3: 1 becomes active; removing 1 of 3 keeps 1.
  CW_Add_Command();
  EXPECT_EQ(Image.n_colorways, 3);
  EXPECT_EQ(CW_Active, 2);
  CW_Remove_Command();
  EXPECT_EQ(CW_Active, 1);
  CW_Add_Command();
  // The name shows which record stands at index 1 after the removal: the active index stays 1 but
  // now means the former third colourway, and the tile must show its map.
  std::strcpy(Image.colorways[2].name, "third");
  CW_SetCurrVar(1);
  CW_Remove_Command();
  EXPECT_EQ(CW_Active, 1);
  EXPECT_STREQ(Image.colorways[1].name, "third");
  EXPECT_EQ(Image.tile_maps[0], CW_Cmaps[1]);
  // Insert at 200 does nothing.
  while (Image.n_colorways < CW_MAX) CW_Add();
  // CW_Add makes records without maps, unlike the command, so the maps for the added colourways
  // are made here before the mode goes on.
  ASSERT_EQ(CW_AllocMaps(), 0);
  EXPECT_EQ(CW_Add_Command(), 0);
  EXPECT_EQ(Image.n_colorways, CW_MAX);
  // Leaving writes colourway 0 into the palette.
  Image.colorways[0].colors[2] = chartstest::Rgb("new", 9, 8, 7);
  // Colourway 1 is active at this point, yet it is colourway 0 that goes into the palette. The
  // maps are freed and the tile pointer is cleared with them, while the colourway records stay
  // with the image.
  CW_End();
  EXPECT_EQ(Image.colors[2].r, 9);
  EXPECT_EQ(Image.colors[2].b, 7);
  EXPECT_EQ(CW_Cmaps[0], nullptr);
  EXPECT_EQ(Image.tile_maps[0], nullptr);
  EXPECT_EQ(Image.n_colorways, CW_MAX);
}

TEST_F(ColorwaysMode, UndoAndRedoByBackspace) {
  Indexed(4);
  ASSERT_EQ(CW_Start(), 1);
  CW_Event(XK_BACKSPACE);  // empty stack: nothing
  C_Selected = chartstest::Rgb("picked", 1, 2, 3);
  // This event stores C_Selected in the current colour, colour 0 of colourway 0, and rebuilds the
  // map.
  CW_Event(1025);
  EXPECT_EQ(C(0, 0).red, 1);
  EXPECT_EQ(CW_Cmaps[0][0], Q_RGB(1, 2, 3));
  CW_Event(XK_BACKSPACE);
  // Undo has to bring back both the record and the map, or the display would go on showing the
  // undone colour.
  EXPECT_EQ(C(0, 0).red, 0);
  EXPECT_EQ(CW_Cmaps[0][0], Q_RGB(0, 0, 0));
  // Shift turns the undo key into redo. The state is read from the shared input record, so it is
  // cleared right after the event.
  SH_Inp->state = XS_SHIFT;
  CW_Event(XK_BACKSPACE);
  SH_Inp->state = 0;
  EXPECT_EQ(C(0, 0).red, 1);
  CW_End();
}

TEST_F(ColorwaysMode, ATileGridShowsTheFirstColourways) {
  Indexed(4);
  ASSERT_EQ(CW_Start(), 1);
  for (int k = 0; k < 3; ++k) CW_Add_Command();
  // Six tiles for four colourways: the first four are filled and the last two stay empty. CW_View
  // holds the colourway's index plus 1, so that 0 can mean an empty tile.
  CW_ChooseLayout(3, 2);
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(CW_View[t], t + 1);
    EXPECT_EQ(Image.tile_maps[t], CW_Cmaps[t]);
  }
  EXPECT_EQ(Image.tile_maps[4], nullptr);
  EXPECT_EQ(CW_View[5], 0);
  // Removing colourway 0 empties its tile; the later tiles show one lower.
  CW_SetCurrVar(0);
  // The view goes from 1, 2, 3, 4 to 0, 1, 2, 3. Tile 1 still shows the same colourway, whose
  // index is now 0, and so its map pointer is CW_Cmaps[0].
  CW_Remove_Command();
  EXPECT_EQ(CW_View[0], 0);
  EXPECT_EQ(CW_View[1], 1);
  EXPECT_EQ(Image.tile_maps[1], CW_Cmaps[0]);
  CW_End();
  // Leaving the mode also gives up the grid.
  EXPECT_EQ(Gl.tiles_across, 1);
}

TEST_F(ColorwaysMode, DesignsThatCannotHaveColourwaysDoNotStart) {
  Indexed(4);
  Image.image_type = IMG_TYPE_FULLCOLOR;
  EXPECT_EQ(CW_Start(), 0);  // the separation tool gave no colour groups
  EXPECT_EQ(Image.n_colorways, 0);
  // The type is made valid again so that the second refusal can come only from the colour count.
  Image.image_type = IMG_TYPE_INDEXED;
  Image.ncolors = 70000;
  EXPECT_EQ(CW_Start(), 0);
  Image.ncolors = 4;
  // A refused start must leave no maps behind.
  EXPECT_EQ(CW_Cmaps[0], nullptr);
}

TEST_F(ColorwaysMode, TileUnderAPointIsBoundedByTheCanvasAndTheGrid) {
  struct Case { int x, y, columns, rows, width, height, tile; };
  // With 3 columns over 100 pixels a tile is 33 wide, so x = 98 is in column 2 and x = 99 is past
  // the last tile. At y = 79, row 1 of two 40-pixel rows, x = 98 gives tile 1 * 3 + 2 = 5. No
  // columns, or 6 columns over 4 pixels where a tile would be 0 wide, give -1 and no division by
  // zero.
  const Case cases[] = {
      {0, 0, 1, 1, 100, 80, 0},      {99, 79, 1, 1, 100, 80, 0},   {100, 0, 1, 1, 100, 80, -1},
      {-1, 5, 1, 1, 100, 80, -1},    {5, -1, 1, 1, 100, 80, -1},   {50, 0, 3, 2, 100, 80, 1},
      {99, 79, 3, 2, 100, 80, -1},   // the strip right of the last whole tile (3 x 33)
      {98, 79, 3, 2, 100, 80, 5},    {10, 10, 0, 2, 100, 80, -1},  {10, 10, 6, 5, 4, 4, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CW_TileAt(c.x, c.y, c.columns, c.rows, c.width, c.height), c.tile) << c.x << "," << c.y;
}

// The colour under the pointer read from the display's pixel values: the
// tile chooses the colourway, values past the colours give nothing.
TEST_F(ColorwaysMode, PointedColourOfAnIndexedDesign) {
  Indexed(4);
  ASSERT_EQ(CW_Start(), 1);
  for (int k = 0; k < 3; ++k) CW_Add_Command();
  CW_ChooseLayout(2, 2);
  // The canvas size, the pixel buffer and the magnification are global and are replaced for this
  // test. BackGround will point into a local vector, so it has to be put back before that vector
  // goes away.
  const int32_t old_x = SCRX, old_y = SCRY;
  uint32_t* old_background = BackGround;
  const uint8_t old_m = Gl.magnification;
  SCRX = 40;
  SCRY = 20;
  Gl.magnification = 1;
  // A 40 x 20 canvas in a 2 x 2 grid has tiles of 20 x 10, and all pixels but the first hold
  // colour 2.
  std::vector<uint32_t> values(40 * 20, 2);
  values[0] = 9;  // no such colour
  BackGround = values.data();
  int cw = -1, col = -1;
  // 25 / 20 is column 1 and 15 / 10 is row 1, so tile 3, whose view entry 4 means colourway 3.
  EXPECT_EQ(CW_PointedColor(25, 15, &cw, &col), 1);  // tile 3: colourway 3
  EXPECT_EQ(cw, 3);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(CW_PointedColor(0, 0, &cw, &col), 0);  // value 9 of 4 colours
  EXPECT_EQ(CW_PointedColor(40, 5, &cw, &col), 0);  // off the canvas
  // When no colour is found, the colourway result is still set, to the active one.
  EXPECT_EQ(cw, CW_Active);
  CW_View[1] = 0;  // an empty tile
  EXPECT_EQ(CW_PointedColor(25, 5, &cw, &col), 0);
  // Entry 120 would mean colourway 119 of 4, so the entry has to be checked against the number of
  // colourways before it is used as an index.
  CW_View[1] = 120;  // an entry past the colourways
  EXPECT_EQ(CW_PointedColor(25, 5, &cw, &col), 0);
  EXPECT_EQ(cw, CW_Active);
  BackGround = old_background;
  SCRX = old_x;
  SCRY = old_y;
  Gl.magnification = old_m;
  CW_End();
}

TEST_F(ColorwaysMode, PointedColourOfALayeredDesignNeedsOneInkedLayer) {
  layertest::NewLayered(8, 2, 3, 4);
  // One level byte for each layer, paper first: the first has ink in layer 2 alone, the second in
  // layers 1 and 2.
  const uint8_t one[3] = {0, 0, 2}, two[3] = {0, 1, 1};
  const uint32_t a = Q_AddColor(one), b = Q_AddColor(two);
  ASSERT_EQ(CW_Start(), 1);
  const int32_t old_x = SCRX, old_y = SCRY;
  uint32_t* old_background = BackGround;
  SCRX = 4;
  SCRY = 1;
  // One pixel for each case. In a layered design a pixel value is the index of a combination, not
  // a colour of the colourway.
  uint32_t values[4] = {a, b, 0x7FFF, 0};
  BackGround = values;
  int cw = -1, col = -1;
  EXPECT_EQ(CW_PointedColor(0, 0, &cw, &col), 1);
  // The colour found is the number of the inked layer, because the colourway has one colour for
  // each layer. With two inked layers there would be no single answer.
  EXPECT_EQ(col, 2);
  EXPECT_EQ(CW_PointedColor(1, 0, &cw, &col), 0);  // ink in two layers
  EXPECT_EQ(CW_PointedColor(2, 0, &cw, &col), 0);  // past the combinations
  EXPECT_EQ(CW_PointedColor(3, 0, &cw, &col), 0);  // paper only
  BackGround = old_background;
  SCRX = old_x;
  SCRY = old_y;
  CW_End();
}

TEST_F(ColorwaysMode, MarkerOfARowFillsTheTilesFromIt) {
  Indexed(4);
  ASSERT_EQ(CW_Start(), 1);
  for (int k = 0; k < 3; ++k) CW_Add_Command();
  CW_ChooseLayout(2, 2);
  // Tile 0 takes colourway 2 and tile 1 colourway 3. There is no fifth colourway, so the other two
  // tiles are emptied, not wrapped round to colourway 0.
  CW_ShowFromRow(2);
  EXPECT_EQ(CW_View[0], 3);
  EXPECT_EQ(CW_View[1], 4);
  EXPECT_EQ(CW_View[2], 0);
  EXPECT_EQ(Image.tile_maps[1], CW_Cmaps[3]);
  EXPECT_EQ(Image.tile_maps[2], nullptr);
  CW_End();
}

// Dragging row 0 onto row 2 of first, second, third gives second, third,
// first; the active colourway stays the same colourway, undo is emptied.
TEST_F(ColorwaysMode, DragOrderMovesRecordsAndMaps) {
  uint8_t order[CW_MAX];
  struct Case { int from, to, moved; uint8_t expect[4]; };
  // Place k of an order holds the old index of what goes there: moving 0 to 2 gives 1, 2, 0, 3. A
  // drop on the same row or a row out of range gives the unchanged order and 0.
  const Case cases[] = {{0, 2, 1, {1, 2, 0, 3}}, {3, 1, 1, {0, 3, 1, 2}}, {2, 2, 0, {0, 1, 2, 3}},
                        {0, 7, 0, {0, 1, 2, 3}}, {-1, 1, 0, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    EXPECT_EQ(CW_DragOrder(c.from, c.to, 4, order), c.moved) << c.from << "->" << c.to;
    EXPECT_EQ(std::vector<uint8_t>(order, order + 4), std::vector<uint8_t>(c.expect, c.expect + 4));
  }
  Indexed(4);
  ASSERT_EQ(CW_Start(), 1);
  CW_Add_Command();
  CW_Add_Command();
  std::strcpy(Image.colorways[0].name, "first");
  std::strcpy(Image.colorways[1].name, "second");
  std::strcpy(Image.colorways[2].name, "third");
  CW_SetCurrVar(0);
  // The pointer is kept to show that maps travel with their records and are not built again.
  uint32_t* first_map = CW_Cmaps[0];
  // Leaves one record on the stack. Undo records name a colourway by its index, which the new
  // order makes wrong, so the stack has to be emptied.
  CW_StoreColor(0, 1);
  CW_DragOrder(0, 2, 3, order);
  ASSERT_EQ(CW_ApplyOrder(order, 3), 1);
  EXPECT_STREQ(Image.colorways[0].name, "second");
  EXPECT_STREQ(Image.colorways[1].name, "third");
  EXPECT_STREQ(Image.colorways[2].name, "first");
  // The active index follows the record from 0 to 2.
  EXPECT_EQ(CW_Active, 2);
  EXPECT_EQ(CW_Cmaps[2], first_map);
  EXPECT_EQ(CW_Undo_cnt, 0);
  // Not a permutation: nothing moves.
  const uint8_t twice[3] = {0, 0, 1};
  EXPECT_EQ(CW_ApplyOrder(twice, 3), 0);
  EXPECT_STREQ(Image.colorways[0].name, "second");
  // Sorting by name puts them back; renaming to a taken name is refused.
  ASSERT_EQ(CW_SortByName(), 1);
  EXPECT_STREQ(Image.colorways[0].name, "first");
  // The active colourway is still "first", which the sort brought back to index 0.
  EXPECT_EQ(CW_Active, 0);
  EXPECT_EQ(CW_Rename(1, "third"), 0);
  EXPECT_EQ(CW_Rename(1, "fourth"), 1);
  EXPECT_STREQ(Image.colorways[1].name, "fourth");
  // A name longer than its field is accepted and cut, leaving one byte for the closing zero.
  const std::string long_name(400, 'n');
  EXPECT_EQ(CW_Rename(1, long_name.c_str()), 1);
  EXPECT_EQ(std::strlen(Image.colorways[1].name), sizeof(ColorwayRec::name) - 1);
  CW_End();
}

}  // namespace

#include "design/files/files.h"
#include "design/files/files_services.h"

namespace {

// Colourways saved with the design come back with it; a file's damaged
// tables are brought to the colour rule as it loads.
class ColorwaysSaved : public Colorways {
 protected:
  std::string SaveAndLoad() {
    const std::string path = testsupport::NewFolder("cwsave") + "/design.xpf";
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
    CW_Free(0);
    // A different image takes the place of the saved one, so that what the tests find after the
    // load can come only from the file.
    storetest::NewImage(5, 5, 2);
    LoadImage(path.c_str(), LOAD_GIVEN, 0);
    return path;
  }
};

TEST_F(ColorwaysSaved, RoundTripKeepsEveryColourway) {
  Indexed(6);
  for (int k = 0; k < 3; ++k) {
    CW_Active = static_cast<int16_t>(k);
    CW_Add();
    // L* is 40, 41 and 42, a different value for each colourway. These are exact in a float, so
    // the check after the load can ask for equality.
    C(k, 5) = chartstest::Lab("lab", 40.0f + k, 10.0f, -5.0f);
  }
  std::strcpy(Image.colorways[2].name, "Winter");
  SaveAndLoad();
  ASSERT_EQ(Image.n_colorways, 3);
  EXPECT_STREQ(Image.colorways[2].name, "Winter");
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(Image.colorways[k].count, 6);
    EXPECT_EQ(C(k, 5).data.lab[0], 40.0f + k);
    // An RGB colour beside the L*a*b* one: green of colour 3 is 2 * 3 from the palette.
    EXPECT_EQ(C(k, 3).green, 6);
  }
}

TEST_F(ColorwaysSaved, DamagedTablesAreBroughtToTheRule) {
  // 200 colourways of 3, 6 or 9 colours over 6 palette colours, as another
  // program might write them (the library itself holds files to 200; a
  // longer table in memory is the CheckTables case).
  std::vector<ColorwayRec> ways(200);
  // Holds the colours that the records point to. The outer vector has its full size from the
  // start, and both must live until the file is written.
  std::vector<std::vector<ChartEntry>> colours(200);
  for (int k = 0; k < 200; ++k) {
    std::snprintf(ways[k].name, sizeof ways[k].name, "w%d", k);
    // k % 3 of 0, 1 and 2 gives 3, 6 and 9 colours: too short, right and too long for a palette of
    // six.
    colours[k].assign(3 * (k % 3 + 1), ChartEntry{});
    for (ChartEntry& e : colours[k]) e.red = 200;
    ways[k].count = static_cast<uint16_t>(colours[k].size());
    ways[k].colors = colours[k].data();
  }
  const std::string path = testsupport::NewFolder("cwdamaged") + "/damaged.xpf";
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  XpfImageHeader h{};
  h.width = 6;
  h.height = 1;
  h.colors = 6;
  h.size_class = 6;
  h.image_type = IMG_TYPE_INDEXED;
  ColorEntry palette[6];
  for (int i = 0; i < 6; ++i) palette[i] = {0, static_cast<uint8_t>(i), 0, 0};
  // One row that uses each palette colour once.
  const uint32_t row[6] = {0, 1, 2, 3, 4, 5};
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, palette, 6), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORWAYS, ways.data(), 200), 0);
  ASSERT_EQ(XPFWriteLine(f, row), 0);
  ASSERT_EQ(XPFClose(f), 0);
  storetest::NewImage(5, 5, 2);
  LoadImage(path.c_str(), LOAD_GIVEN, 0);
  ASSERT_EQ(Image.n_colorways, CW_MAX);
  for (int k = 0; k < CW_MAX; ++k) {
    ASSERT_EQ(Image.colorways[k].count, 6) << k;
    EXPECT_EQ(C(k, 2).red, 200) << k;
    // Colourways 0, 3, 6 and so on had three colours, so their colour 5 comes from the palette
    // with red 5. The others had a colour 5 of their own with red 200.
    EXPECT_EQ(C(k, 5).red, k % 3 == 0 ? 5 : 200) << k;  // short ones completed from the palette
  }
  Start();
  EXPECT_EQ(CW_Cmaps[CW_MAX - 1][5], Rgb(C(CW_MAX - 1, 5)));
}

}  // namespace

// The maps beside references worked out elsewhere: numpy from the designs'
// own data (cwmaps_check.py), lcms2's transicc for L*a*b* colours.
#include <sstream>

#include "testsupport/testsupport.h"

namespace {

using MapsReference = Colorways;

// A python with numpy, or "".
std::string NumpyPython() {
  // Importing numpy is the real test: a python without it ends with an error and the next name is
  // tried.
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (testsupport::RunProgram({python, "-c", "import numpy"}, 1) == 0) return python;
  return "";
}

std::string Json(const std::vector<int>& v) {
  std::ostringstream s;
  s << '[';
  for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  return s.str() + ']';
}

std::string JsonRgb(const ChartEntry* e, int n) {
  std::ostringstream s;
  s << '[';
  for (int i = 0; i < n; ++i) s << (i ? "," : "") << Json({e[i].red, e[i].green, e[i].blue});
  return s.str() + ']';
}

void WriteMap(const std::string& folder, const char* name, const uint32_t* map, size_t n) {
  // The raw 32-bit values in the machine's byte order, four bytes for each colour.
  ASSERT_TRUE(testsupport::WriteFile(folder + "/" + name + ".bin",
                                     std::string_view(reinterpret_cast<const char*>(map), n * 4)));
}

TEST_F(MapsReference, ThreeRoadsAgainstNumpy) {
  const std::string python = NumpyPython();
  if (python.empty()) GTEST_SKIP() << "no python3 with numpy";
  const std::string folder = testsupport::NewFolder("cwmaps");
  // A fixed seed gives the same designs in each run.
  std::mt19937 rng(11);
  auto byte = [&] { return static_cast<int>(rng() & 255); };
  std::vector<uint8_t> kept_fade(Gl.density_table, Gl.density_table + 256);
  // A fade of 40 percent, written into the JSON so that the script fades with the same numbers:
  // 200 becomes 233.
  for (int v = 0; v < 256; ++v) Gl.density_table[v] = static_cast<uint8_t>(255 - (255 - v) * 40 / 100);
  std::ostringstream json;
  json << "{\"fade\":" << Json(std::vector<int>(Gl.density_table, Gl.density_table + 256));

  // Indexed: 300 colours, a colourway of other colours, its highlight.
  Indexed(300);
  CW_Add();
  CW_Add();
  Start();
  // C++ leaves open the order in which the three arguments are evaluated, so the seed alone does
  // not fix the colours. The script is therefore given the stored entries.
  for (int i = 0; i < 300; ++i) C(1, i) = chartstest::Rgb("c", byte(), byte(), byte());
  CW_SetColormap(1, nullptr);
  WriteMap(folder, "indexed", CW_Cmaps[1], 300);
  CW_CmapState = 1;
  // The JSON names the same colour as "current"; the two numbers must be kept alike.
  CW_CurrCol = 7;
  CW_SetColormap(1, nullptr);
  WriteMap(folder, "indexed_high", CW_Cmaps[1], 300);
  CW_CmapState = 0;
  json << ",\"indexed\":{\"current\":7,\"colorway\":" << JsonRgb(Image.colorways[1].colors, 300) << '}';
  // Each road starts from an empty state. Colourways or groups left from this image would change
  // the colour rule for the next one.
  CW_Free(0);
  CW_Reset();
  IMG_Reset();

  // Colour groups: three groups over 40 colours, some colours in none.
  Indexed(40);
  std::vector<std::vector<int>> members(3);
  auto* groups = static_cast<ColorGroupRec*>(std::calloc(3, sizeof(ColorGroupRec)));
  // Colours 0 to 35 are dealt out in turn, twelve to a group. Colours 36 to 39 are in no group and
  // have to keep their palette colour.
  for (int i = 0; i < 36; ++i) members[static_cast<size_t>(i % 3)].push_back(i);
  std::vector<int> palette;
  for (int i = 0; i < 40; ++i) {
    Image.colors[i] = {0, static_cast<uint8_t>(byte()), static_cast<uint8_t>(byte()), static_cast<uint8_t>(byte())};
    for (int c : {Image.colors[i].r, Image.colors[i].g, Image.colors[i].b}) palette.push_back(c);
  }
  std::ostringstream group_colors, member_lists;
  for (int g = 0; g < 3; ++g) {
    const auto& m = members[static_cast<size_t>(g)];
    // The group takes the colour of its first member, whose difference from the group colour is
    // therefore zero.
    const ColorEntry& first = Image.colors[m[0]];
    groups[g] = {first.r, first.g, first.b, 0, static_cast<int32_t>(m.size()),
                 static_cast<uint32_t*>(std::calloc(m.size(), 4))};
    for (size_t k = 0; k < m.size(); ++k) groups[g].members[k] = static_cast<uint32_t>(m[k]);
    group_colors << (g ? "," : "") << Json({first.r, first.g, first.b});
    member_lists << (g ? "," : "") << Json(m);
  }
  Image.color_groups = groups;
  Image.n_color_groups = 3;
  CW_Add();
  CW_Add();
  Start();
  // The first two groups move close to white and to black, so that members run into the limits at
  // 255 and at 0.
  C(1, 0) = chartstest::Rgb("up", 250, 250, 250);
  C(1, 1) = chartstest::Rgb("down", 3, 3, 3);
  C(1, 2) = chartstest::Rgb("any", byte(), byte(), byte());
  CW_SetColormap(1, nullptr);
  WriteMap(folder, "groups", CW_Cmaps[1], 40);
  std::ostringstream rgb_palette;
  rgb_palette << '[';
  // The list is left open here; its closing bracket is written with the JSON below.
  for (int i = 0; i < 40; ++i)
    rgb_palette << (i ? "," : "") << Json({palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]});
  json << ",\"groups\":{\"palette\":" << rgb_palette.str() << "],\"group_colors\":[" << group_colors.str()
       << "],\"groups\":[" << member_lists.str() << "],\"colorway\":" << JsonRgb(Image.colorways[1].colors, 3)
       << '}';
  CW_Free(0);
  CW_Reset();
  IMG_Reset();

  // Layered: paper and three inks of 4 levels, one layer of each opacity
  // sign, 600,000 combinations (three slices on four workers).
  constexpr uint32_t n = 600000;
  layertest::NewLayered(8, 2, 4, 4);
  Image.overlay_mode = 0;
  const int opacities[4] = {0, 60, -40, 0};
  for (int L = 0; L < 4; ++L) {
    LayerRec& l = Image.layers[L];
    l.opacity = static_cast<int8_t>(opacities[L]);
    for (int k = 1; k < l.levels; ++k) {
      // Densities rise with the level: 20 to 39, 40 to 59 and 60 to 79 for levels 1 to 3.
      l.density[k] = static_cast<uint8_t>(std::min(100, 20 * k + byte() % 20));
      // The positions are 60, 0 and 180, so a position of zero between two others is covered too.
      l.position[k] = static_cast<uint8_t>(k == 2 ? 0 : 60 * k);
    }
    // Called after the densities and positions are changed, so that the layer's colour table is
    // made from the new ones.
    Q_SetColortab(L, nullptr);
  }
  Image.ncolors = n;
  Image.combinations = static_cast<uint8_t*>(realloc_m(Image.combinations, static_cast<size_t>(n) * 4));
  for (uint32_t i = 0; i < n; ++i) {
    // The unsigned product wraps modulo 2^32, which mixes the bits of i. Each layer then takes two
    // bits, at 3, 10, 17 and 24, which gives levels 0 to 3.
    const uint32_t h = i * 2654435761u;
    for (int L = 0; L < 4; ++L) Image.combinations[i * 4 + L] = static_cast<uint8_t>((h >> (7 * L + 3)) & 3);
  }
  CW_Add();
  CW_Add();
  // Colourway 0 keeps the image's own inks, so the script checks one map of each kind.
  for (int L = 0; L < 4; ++L) C(1, L) = chartstest::Rgb("ink", byte(), byte(), byte());
  MT_StartWith(4);
  std::vector<uint32_t> map(n);
  std::ostringstream layers, inks;
  for (int k = 0; k < 2; ++k) {
    CW_SetColormap(k, map.data());
    WriteMap(folder, ("layered" + std::to_string(k)).c_str(), map.data(), n);
    inks << (k ? "," : "") << JsonRgb(Image.colorways[k].colors, 4);
  }
  CW_CmapState = 1;
  CW_CurrCol = 2;
  CW_SetColormap(1, map.data());
  CW_CmapState = 0;
  MT_End();
  WriteMap(folder, "layered_high", map.data(), n);
  for (int L = 0; L < 4; ++L) {
    const LayerRec& l = Image.layers[L];
    // The whole 256-entry tables are written, not just the levels in use, so the script can index
    // them directly by level.
    layers << (L ? "," : "") << "{\"levels\":" << l.levels << ",\"opacity\":" << int{l.opacity}
           << ",\"density\":" << Json(std::vector<int>(l.density, l.density + 256))
           << ",\"position\":" << Json(std::vector<int>(l.position, l.position + 256)) << '}';
  }
  json << ",\"layered\":{\"current\":2,\"layers\":[" << layers.str() << "],\"colorways\":[" << inks.str()
       << "]}}";
  // n * 4 is four layers of one byte each here, not the size of a map value.
  ASSERT_TRUE(testsupport::WriteFile(folder + "/combos.bin",
                                     std::string_view(reinterpret_cast<const char*>(Image.combinations), n * 4)));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/maps.json", json.str()));
  // The global fade table is put back before the comparison. The script's exit status is the
  // result, with 0 for agreement.
  std::copy(kept_fade.begin(), kept_fade.end(), Gl.density_table);
  EXPECT_EQ(testsupport::RunProgram({python, std::string(CHARTS_TEST_SOURCES) + "/cwmaps_check.py", folder}), 0);
}

// L*a*b* colourway colours through the display profile (lcms2's own sRGB)
// beside transicc converting the same colours, absolute colorimetric: inside
// the gamut the same bytes, outside it transicc's unbounded result clipped.
// (An ICC display profile marks no colour out of gamut; a gamut file does,
// see LabColoursGetTheirDisplayColourAndGamutBit.)
TEST_F(MapsReference, LabColoursAgainstTransicc) {
  if (testsupport::RunProgram({"sh", "-c", "command -v transicc"}, 1) != 0)
    GTEST_SKIP() << "transicc missing (liblcms2-utils)";
  // The order matters: the first six lie inside sRGB and the rest outside, and the check on i >= 6
  // below depends on it.
  const std::vector<std::array<float, 3>> labs = {
      {50, 0, 0}, {90, -5, 10}, {30, 20, -30}, {65, 40, 50}, {20, 5, 5}, {75, -30, 20},  // inside sRGB
      {50, 90, 90}, {90, -100, 90}, {30, 80, -110}, {95, 0, -60}, {40, -60, -60}};      // outside
  // One palette entry for each L*a*b* colour, so colour i of the colourway is line i of the input
  // and of the output.
  Indexed(static_cast<uint32_t>(labs.size()));
  CW_Add();
  Start();
  std::ostringstream input;
  for (size_t i = 0; i < labs.size(); ++i) {
    C(0, static_cast<int>(i)) = chartstest::Lab("lab", labs[i][0], labs[i][1], labs[i][2]);
    input << labs[i][0] << ' ' << labs[i][1] << ' ' << labs[i][2] << '\n';
  }
  CW_SetColormap(0, nullptr);
  const std::string folder = testsupport::NewFolder("transicc");
  ASSERT_TRUE(testsupport::WriteFile(folder + "/lab.txt", input.str()));
  ASSERT_EQ(testsupport::RunProgram({"sh", "-c",
                                     "transicc -t3 -i'*Lab' -o'*sRGB' -n < '" + folder + "/lab.txt' > '" + folder +
                                         "/rgb.txt' 2>/dev/null"}),
            0);
  std::istringstream out(testsupport::ReadFile(folder + "/rgb.txt"));
  for (size_t i = 0; i < labs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "L*a*b* " << labs[i][0] << " " << labs[i][1] << " " << labs[i][2]);
    double rgb[3] = {};
    ASSERT_TRUE(out >> rgb[0] >> rgb[1] >> rgb[2]);
    const ChartEntry& e = C(0, static_cast<int>(i));
    // A margin of one step on each side keeps rounding at the edge of the gamut from counting as
    // outside.
    const bool outside = *std::min_element(rgb, rgb + 3) < -1.0 || *std::max_element(rgb, rgb + 3) > 256.0;
    EXPECT_EQ(outside, i >= 6);  // the table's last five
    EXPECT_NE(e.flags & CHART_DERIVED, 0);
    const int made[3] = {e.red, e.green, e.blue};
    // The reference may run past the byte range, so it is clipped first: 271.4 becomes 255 and -12
    // becomes 0. One step of difference is allowed for rounding.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(made[c], std::clamp(rgb[c], 0.0, 255.0), 1.0) << c;
    EXPECT_EQ(CW_Cmaps[0][i] & 0xFFFFFF, Rgb(e));
  }
}

}  // namespace
