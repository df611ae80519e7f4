// The colour search's syntax, the colourway swatch file and the reading of
// another design's colourways for an import window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/printclient/printclient.h"
#include "design/printclient/printwin.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/separations.h"
#include "testsupport/file_limit.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "charts_testing.h"

namespace {

using chartstest::ChartsTest;

// ---------------------------------------------------------------------------
// Colour search syntax

struct SearchCase {
  const char* text;
  // Compared for equality with what CW_ParseColor returns, so an accepted text has to give exactly
  // 1.
  int valid;
  int kind;        // when valid
  int r, g, b;     // display colour (RGB cases), -1 not checked
};

// Takes the chart set-up from ChartsTest and adds only the parameter, so the table cases run on
// the same state as the plain ChartsTest tests.
class SearchSyntax : public ChartsTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchSyntax, ReadsOrRefuses) {
  const SearchCase& c = GetParam();
  ChartEntry e{};
  ASSERT_EQ(CW_ParseColor(c.text, 0, &e), c.valid) << c.text;
  // A refused text ends here; what the call left in the entry is not checked.
  if (!c.valid) return;
  EXPECT_EQ(e.flags & CHART_KIND_MASK, c.kind) << c.text;
  // A red of -1 skips all three display checks, which the accepted L*a*b* cases use. The ink case
  // "+c50" does check them and expects 0, 0, 0.
  if (c.r >= 0) {
    EXPECT_EQ(e.red, c.r) << c.text;
    EXPECT_EQ(e.green, c.g) << c.text;
    EXPECT_EQ(e.blue, c.b) << c.text;
  }
}

// Near pairs mark the borders: hue 90 passes and 370 is refused, 50 passes as ink and 150 is
// refused. Three bare numbers read as RGB in "50 10 20" but as L*a*b* in "50.0 10 -20". The nan
// and inf texts have to be refused in each notation that takes three numbers.
INSTANTIATE_TEST_SUITE_P(
    Texts, SearchSyntax,
    ::testing::Values(SearchCase{"+c50", 1, CHART_KIND_INKS, 0, 0, 0}, SearchCase{"+c150", 0, 0, -1, -1, -1},
                      SearchCase{"+cx", 0, 0, -1, -1, -1}, SearchCase{"+", 0, 0, -1, -1, -1},
                      SearchCase{"+a1000", 0, 0, -1, -1, -1},
                      SearchCase{"*50 20 370", 0, 0, -1, -1, -1}, SearchCase{"*50 20 90", 1, CHART_KIND_LAB, -1, -1, -1},
                      SearchCase{"50.0 10 -20", 1, CHART_KIND_LAB, -1, -1, -1},
                      SearchCase{"50 10 20", 1, CHART_KIND_RGB, 50, 10, 20}, SearchCase{"300 0 0", 0, 0, -1, -1, -1},
                      SearchCase{"nan 0 0", 0, 0, -1, -1, -1}, SearchCase{"50.0 nan 0", 0, 0, -1, -1, -1},
                      SearchCase{"*nan 20 90", 0, 0, -1, -1, -1}, SearchCase{"inf 0 0", 0, 0, -1, -1, -1},
                      SearchCase{"1e30 0 0", 0, 0, -1, -1, -1}, SearchCase{"", 0, 0, -1, -1, -1},
                      SearchCase{"no such code", 0, 0, -1, -1, -1}));

TEST_F(ChartsTest, SearchChannelsAndProfiles) {
  ChartEntry e{};
  ASSERT_EQ(CW_ParseColor("+c50", 0, &e), 1);
  // 50 percent of 255 is 127.5, stored as 127. It lands in channel 2, and the other eleven must
  // stay 0.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(e.data.inks[i], i == 2 ? 127 : 0) << i;
  EXPECT_STREQ(e.name, "c50");
  // The text gives lightness, chroma and hue, while the entry holds L*, a* and b*: chroma 20 at
  // hue 90 becomes b* = 20 * sin 90 = 20.
  ASSERT_EQ(CW_ParseColor("*50 20 90", 0, &e), 1);
  EXPECT_NEAR(e.data.lab[0], 50.0f, 1e-4);
  EXPECT_NEAR(e.data.lab[2], 20.0f, 1e-3);  // hue 90: all b*
  EXPECT_STREQ(e.name, "*50 20 90");
  // R G B read through a chosen profile become L*a*b*.
  ASSERT_EQ(CW_ParseColor("128 64 32", Gl.display_profile, &e), 1);
  EXPECT_EQ(e.flags & CHART_KIND_MASK, CHART_KIND_LAB);
  float L, a, b;
  CCS_rgb_to_lab(Gl.display_profile, 128, 64, 32, &L, &a, &b);
  EXPECT_FLOAT_EQ(e.data.lab[0], L);
  // The display colour comes back close to the typed red; the tolerance of 2 leaves room for
  // rounding on the way through L*a*b*.
  EXPECT_NEAR(e.red, 128, 2);
}

// The search profile chosen from the printer profile menu: a calibrated
// profile loads and reads typed R G B as L*a*b*; a damaged gamut file, the
// menu's "no profile" entry and a command past the menu leave none.
TEST_F(ChartsTest, SearchProfileFromTheProfileMenu) {
  const std::string gamut = testsupport::NewFolder("gamut");
  std::snprintf(GAMUT_DIRECTORY, SHELL_FOLDER_SIZE, "%s", gamut.c_str());
  // The printer table is global, so it is emptied to leave Proofer as its sole printer, and
  // emptied again at the end so that later tests do not find it.
  std::memset(PR_list, 0, sizeof PR_list);
  PrinterRec& p = PR_list[0];
  std::snprintf(p.name, sizeof p.name, "Proofer");
  std::snprintf(p.driver, sizeof p.driver, "HP-RTL");
  char folder[2048];
  ASSERT_EQ(PC_ProfileFolder(&p, folder, sizeof folder), 1);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::string(COLORLIB_TEST_DATA) + "/golden-v1.gamut", std::string(folder) + "/Matte.gamut");
  ASSERT_TRUE(testsupport::WriteFile(std::string(folder) + "/Broken.gamut", "not a gamut"));
  XwMenuItem* top = GetProfilesMenu();
  ASSERT_STREQ(top[1].text, "Proofer");
  int matte = 0, broken = 0;
  // A printer's menu entry carries its submenu as a pointer in the id, and a null text ends that
  // list. Any entry other than "Matte" is taken for the broken one, so the folder must hold just
  // these two files.
  for (const auto* e = reinterpret_cast<const XwMenuItem*>(top[1].id); e->text; ++e)
    (std::strcmp(e->text, "Matte") == 0 ? matte : broken) = static_cast<int>(e->id);
  // PC_MENU_FIRST itself is the "no profile" entry, so the commands of real profiles begin one
  // after it.
  ASSERT_GE(matte, PC_MENU_FIRST + 1);
  ASSERT_GE(broken, PC_MENU_FIRST + 1);

  ASSERT_EQ(CW_SetSearchProfile(matte), 1);
  EXPECT_NE(Gl.search_profile, 0);
  EXPECT_STREQ(Gl.search_profile_name, "Proofer - Matte");
  EXPECT_EQ(std::string(Gl.search_gamut_path), std::string(folder) + "/Matte.gamut");
  ChartEntry e{};
  ASSERT_EQ(CW_ParseColor("128 64 32", Gl.search_profile, &e), 1);
  EXPECT_EQ(e.flags & CHART_KIND_MASK, CHART_KIND_LAB);

  // In order: the damaged file, the "no profile" entry, the first command past the menu's slots,
  // and 0.
  for (const int command : {broken, PC_MENU_FIRST, PC_MENU_FIRST + PC_MENU_SLOTS, 0}) {
    // The good profile is loaded again on each pass; otherwise the fields would already be empty
    // and the checks below would pass without anything being cleared.
    ASSERT_EQ(CW_SetSearchProfile(matte), 1);
    EXPECT_EQ(CW_SetSearchProfile(command), 0) << command;
    EXPECT_EQ(Gl.search_profile, 0) << command;
    EXPECT_STREQ(Gl.search_profile_name, "") << command;
    EXPECT_STREQ(Gl.search_gamut_path, "") << command;
  }
  std::memset(PR_list, 0, sizeof PR_list);
}

// ---------------------------------------------------------------------------
// Swatch file and import reading

// Browsing three results of the colour database: "-" on the first and "+"
// on the last change nothing; Return takes, Escape goes back.
TEST(SearchBrowse, KeysMoveWithinTheResults) {
  // The index must be "to" after the key. A step of 0 goes on browsing, 1 takes the result and -1
  // goes back; the last two leave the index where it was.
  struct Case { int key, from, count, to, step; };
  const Case cases[] = {
      {'-', 0, 3, 0, 0},  {'+', 2, 3, 2, 0},   {'+', 0, 3, 1, 0},    {528, 1, 3, 2, 0},  {'8', 2, 3, 1, 0},
      {524, 1, 3, 0, 0},  {514, 1, 3, 1, 1},   {771, 2, 3, 2, 1},    {515, 1, 3, 1, -1}, {772, 0, 3, 0, -1},
      {778, 0, 3, 0, -1}, {'x', 1, 3, 1, 0},
  };
  for (const Case& c : cases) {
    int k = c.from;
    EXPECT_EQ(CW_SearchBrowseKey(c.key, &k, c.count), c.step) << c.key;
    EXPECT_EQ(k, c.to) << c.key;
  }
}

class ColorwayFiles : public ChartsTest {
 protected:
  void SetUp() override {
    ChartsTest::SetUp();
    CW_Reset();
    dir_ = testsupport::NewFolder("cwfiles");
  }
  // The colourways hang on the global Image, so they are freed before IMG_Reset clears it. The
  // base class is taken down last, the reverse of SetUp.
  void TearDown() override {
    CW_Free(0);
    CW_Reset();
    IMG_Reset();
    ChartsTest::TearDown();
  }
  // Colour i gets red 10 * i, and a colourway added afterwards starts from these values. A test
  // can therefore tell an untouched colour, such as red 20 at index 2, from a copied one.
  static void Indexed(uint32_t n) {
    storetest::NewImage(8, 2, n);
    for (uint32_t i = 0; i < n; ++i) Image.colors[i] = {0, static_cast<uint8_t>(10 * i), 0, 0};
  }
  // A plain file of n colours and no colourways.
  std::string Plain(int n) {
    const std::string path = dir_ + "/plain" + std::to_string(n) + ".xpf";
    XpfFile* f = XPFOpen(path.c_str(), "w");
    XpfImageHeader h{};
    h.width = n;
    h.height = 1;
    h.colors = static_cast<uint32_t>(n);
    h.size_class = static_cast<uint8_t>(ZEF_BestClass(n));
    h.image_type = 3;
    std::vector<ColorEntry> colors(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) colors[i] = {0, static_cast<uint8_t>(i), 1, 2};
    // The single row is n pixels wide and pixel i uses colour i, so each table entry occurs once
    // in the image.
    std::vector<uint32_t> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row[i] = static_cast<uint32_t>(i);
    EXPECT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
    EXPECT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors.data(), n), 0);
    EXPECT_EQ(XPFWriteLine(f, row.data()), 0);
    EXPECT_EQ(XPFClose(f), 0);
    return path;
  }
  std::string dir_;
};

TEST_F(ColorwayFiles, SwatchFileCarriesEveryColourway) {
  Indexed(5);
  for (int k = 0; k < 3; ++k) {
    CW_Add();
    CW_Active = static_cast<int16_t>(k);
    // Gives each colourway its own green at colour 4, namely 50, 51 and 52, so that a mixed-up or
    // repeated row shows when the file is read back.
    Image.colorways[k].colors[4].green = static_cast<uint8_t>(50 + k);
  }
  const std::string path = dir_ + "/flower_cw.xpf";
  ASSERT_EQ(CW_WriteSwatchFile(path.c_str()), 0);
  XpfFile* f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  XpfImageHeader* h = nullptr;
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_HEADER, &h), 1);
  EXPECT_EQ(h->width, 80);
  EXPECT_EQ(h->height, 50);
  EXPECT_EQ(h->colors, 5u);
  std::vector<uint32_t> row(80);
  ASSERT_GE(XPFReadLine(f, 0, row.data()), 0);
  // Five colours share 80 pixels, 16 each: pixel 15 is the last of colour 0, pixel 16 the first of
  // colour 1, and pixel 79 belongs to colour 4.
  EXPECT_EQ(row[15], 0u);
  EXPECT_EQ(row[16], 1u);
  EXPECT_EQ(row[79], 4u);
  // The header from XPFGetField belongs to the caller and is released separately from the file.
  std::free(h);
  XPFClose(f);

  CwImportRec rec;
  ASSERT_EQ(CW_ImportRead(path.c_str(), &rec), 0);
  EXPECT_EQ(rec.count, 3);
  EXPECT_EQ(rec.colours, 5);
  EXPECT_EQ(rec.table[2].colors[4].green, 52);
  CW_ImportFree(&rec);
}

// The second write has different contents and stops at 1000 bytes, so writing straight over the
// old file would leave it changed or cut short. The earlier bytes must survive whole.
TEST_F(ColorwayFiles, AFailedSwatchWriteKeepsTheEarlierFile) {
  Indexed(3);
  CW_Add();
  const std::string path = dir_ + "/kept_cw.xpf";
  ASSERT_EQ(CW_WriteSwatchFile(path.c_str()), 0);
  const std::string before = testsupport::ReadFile(path);
  Image.colorways[0].colors[1].red = 77;  // what would be written differs
  // The file system fills up part-way.
  EXPECT_EQ(testsupport::WithFileSizeLimit(1000, [&] { return CW_WriteSwatchFile(path.c_str()); }), -1);
  EXPECT_EQ(testsupport::ReadFile(path), before);
}

TEST_F(ColorwayFiles, SwatchNameDropsOnlyTheFilesExtension) {
  char out[256];
  CW_SwatchName("/home/a/designs/flower.xpf", out, sizeof out);
  EXPECT_STREQ(out, "/home/a/designs/flower_cw");
  // Here the last dot sits in a folder name; cutting at it would give "/home/a_cw".
  CW_SwatchName("/home/a.b/designs/flower", out, sizeof out);
  EXPECT_STREQ(out, "/home/a.b/designs/flower_cw");
}

// Without colourways in the file, its colour table is offered as a single one named "# 1". A
// refused file leaves the table null, so there is nothing to free after it.
TEST_F(ColorwayFiles, PlainFilesOfferTheirColourTable) {
  CwImportRec rec;
  ASSERT_EQ(CW_ImportRead(Plain(12).c_str(), &rec), 0);
  EXPECT_EQ(rec.count, 1);
  EXPECT_STREQ(rec.table[0].name, "# 1");
  EXPECT_EQ(rec.colours, 12);
  EXPECT_EQ(rec.table[0].colors[11].red, 11);
  CW_ImportFree(&rec);
  EXPECT_EQ(CW_ImportRead(Plain(33).c_str(), &rec), CW_IMPORT_TOO_MANY);
  EXPECT_EQ(rec.table, nullptr);
  EXPECT_EQ(CW_ImportRead((dir_ + "/missing.xpf").c_str(), &rec) != 0, true);
}

// A file whose colourways have different colour counts: each row is read by
// its own count, and a grouped file offers its field-28 colourways.
TEST_F(ColorwayFiles, RowsAreReadByTheirOwnCountsAndGroupsByField28) {
  const std::string path = dir_ + "/grouped.xpf";
  ChartEntry two[2] = {chartstest::Rgb("a", 1, 2, 3), chartstest::Rgb("b", 4, 5, 6)};
  ChartEntry five[5] = {};
  five[4].red = 99;
  ColorwayRec ways[2] = {};
  std::strcpy(ways[0].name, "short");
  ways[0].count = 2;
  ways[0].colors = two;
  std::strcpy(ways[1].name, "long");
  ways[1].count = 5;
  ways[1].colors = five;
  uint32_t members[1] = {0};
  ColorGroupRec group = {1, 2, 3, 0, 1, members};
  XpfFile* f = XPFOpen(path.c_str(), "w");
  XpfImageHeader h{};
  h.width = 4;
  h.height = 1;
  // The file's own count of 4 matches neither colourway (2 and 5), so reading rows by it would
  // show up as wrong counts.
  h.colors = 4;
  h.size_class = 6;
  h.image_type = 3;
  uint8_t colors[16] = {};
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors, 4), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_GROUPS, &group, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_GROUP_COLORWAYS, ways, 2), 0);
  const uint32_t row[4] = {0, 1, 2, 3};
  ASSERT_EQ(XPFWriteLine(f, row), 0);
  ASSERT_EQ(XPFClose(f), 0);

  CwImportRec rec;
  ASSERT_EQ(CW_ImportRead(path.c_str(), &rec), 0);
  ASSERT_EQ(rec.count, 2);
  // The record's overall count is that of the longest row; the count of each row comes from
  // CW_ImportColorCount, which gives 0 for an index past the last row.
  EXPECT_EQ(rec.colours, 5);
  EXPECT_EQ(CW_ImportColorCount(&rec, 0), 2);
  EXPECT_EQ(CW_ImportColorCount(&rec, 1), 5);
  EXPECT_EQ(CW_ImportColorCount(&rec, 2), 0);
  // Copying the short row into a 4-colour colourway copies its 2 colours only.
  Indexed(4);
  CW_Add();
  EXPECT_EQ(CW_ImportCopy(&rec, 0, 0), 2);
  EXPECT_EQ(Image.colorways[0].colors[1].red, 4);
  EXPECT_EQ(Image.colorways[0].colors[2].red, 20);  // kept
  EXPECT_EQ(CW_ImportCopy(&rec, 1, 0), 4);
  // Copies from colour 4 of import row 1 into colourway 0 from colour 3 on. One colour is left on
  // both sides (5 - 4 and 4 - 3), so the result is 1.
  EXPECT_EQ(CW_ImportCopyFrom(&rec, 1, 4, 0, 3), 1);
  EXPECT_EQ(Image.colorways[0].colors[3].red, 99);
  CW_ImportFree(&rec);
}

TEST_F(ColorwayFiles, LayeredSourcesSkipThePaper) {
  // File: layered with 4 colours; image: indexed with 4 colours.
  layertest::NewLayered(8, 2, 4, 2);
  CW_Add();
  for (int i = 0; i < 4; ++i) Image.colorways[0].colors[i].red = static_cast<uint8_t>(100 + i);
  const std::string path = dir_ + "/layered_cw.xpf";
  ASSERT_EQ(CW_WriteSwatchFile(path.c_str()), 0);
  // The layered image and its colourways are dropped so that the import has only the file to read
  // from.
  CW_Free(0);
  IMG_Reset();
  CwImportRec rec;
  ASSERT_EQ(CW_ImportRead(path.c_str(), &rec), 0);
  EXPECT_EQ(rec.layered, 1);
  Indexed(4);
  CW_Add();
  // The source's colour 0 is the paper and is skipped, so three of four are copied, each one place
  // down: 101 lands at index 0 and 103 at index 2.
  EXPECT_EQ(CW_ImportCopy(&rec, 0, 0), 3);
  EXPECT_EQ(Image.colorways[0].colors[0].red, 101);
  EXPECT_EQ(Image.colorways[0].colors[2].red, 103);
  EXPECT_EQ(Image.colorways[0].colors[3].red, 30);  // kept
  CW_ImportFree(&rec);
}

TEST_F(ColorwayFiles, NamesStayWithinTheirField) {
  Indexed(2);
  CW_Add();
  CW_Add();
  char name[250];
  std::string long_name(249, 'n');
  std::snprintf(Image.colorways[0].name, 250, "%s", long_name.c_str());
  // The result is the number appended, or 0 when the name was free. A name of 249 characters
  // already fills the field, so its last two give way to "-1".
  EXPECT_EQ(CW_UniqueName(long_name.c_str(), name), 1);
  EXPECT_EQ(std::strlen(name), 249u);
  EXPECT_STREQ(name + 247, "-1");
  EXPECT_EQ(CW_UniqueName("fresh", name), 0);
  EXPECT_STREQ(name, "fresh");
  std::strcpy(Image.colorways[0].name, "# 2");
  EXPECT_EQ(CW_UniqueName("# 2", name), 1);
  EXPECT_STREQ(name, "# 2-1");
  std::strcpy(Image.colorways[1].name, "# 2-1");
  // Both "# 2" and "# 2-1" are taken by now, so the search goes on to 2.
  EXPECT_EQ(CW_UniqueName("# 2", name), 2);
  EXPECT_STREQ(name, "# 2-2");
  CW_NameAll("Spring ");
  EXPECT_STREQ(Image.colorways[0].name, "Spring 1");
  EXPECT_STREQ(Image.colorways[1].name, "Spring 2");
  CW_NameAll(long_name.c_str());
  EXPECT_EQ(std::strlen(Image.colorways[1].name), 249u);
  // The prefix is shortened to 248 characters so that the number still fits; cutting the end
  // instead would give every colourway the same name.
  EXPECT_EQ(Image.colorways[1].name[248], '2');
}

}  // namespace
