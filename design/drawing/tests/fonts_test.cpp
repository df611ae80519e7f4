// The font registry: families and styles from folders and from fontconfig,
// the merge of families whose names extend another's, and opening a face.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"

namespace {

// Checks the font registry kept in the globals Fonts and NumFonts, which the tests fill either
// entry by entry with AddFont or by a scan with DW_BuildFontRegistry. After AddFont,
// OptimizeFontList sorts the families and joins related ones, so indexes into Fonts may change
// across that call. LoadFont then opens the face selected by CurrentFont and CurrentStyle. As this
// state outlives a test, the fixture empties the registry before each one.
const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The index is not checked, so callers first assert NumFonts.
std::vector<std::string> Styles(int family) {
  std::vector<std::string> out;
  for (int k = 0; k < Fonts[family].count; ++k) out.emplace_back(Fonts[family].styles[k].name);
  return out;
}

int FindFamily(const char* name) {
  for (int i = 0; i < NumFonts; ++i)
    if (std::strcmp(Fonts[i].name, name) == 0) return i;
  return -1;
}

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitFreeType(), 0);
    // The process id keeps parallel runs apart. Tests in one process share the path, so TearDown
    // must delete it or a later copy_file would find its target already there.
    dir_ = std::filesystem::temp_directory_path() / ("velmora-fonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    DW_BuildFontRegistry(nullptr, 0, 0);  // empty
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FontsTest, FamiliesExtendingAnotherMergeIntoIt) {
  AddFont("/f/h.ttf", "Helvetica", "Regular", 0);
  AddFont("/f/hn.ttf", "Helvetica Neue", "Bold", 0);
  AddFont("/f/hn.ttf", "Helvetica Neue", "Light", 1);
  AddFont("/f/hc.ttf", "Helvetica Narrow", "Regular", 0);
  AddFont("/f/a.ttf", "Arial", "Regular", 0);
  AddFont("/f/x.ttf", nullptr, "Regular", 0);  // no family: nothing
  OptimizeFontList();
  ASSERT_EQ(NumFonts, 2);
  EXPECT_STREQ(Fonts[0].name, "Arial");
  EXPECT_STREQ(Fonts[1].name, "Helvetica");
  // The words beyond "Helvetica" move in front of the style: "Helvetica Neue" with "Bold" gives
  // "Neue Bold". "Regular" is dropped after such words but the separating space stays, hence
  // "Narrow ".
  EXPECT_EQ(Styles(1), (std::vector<std::string>{"Regular", "Narrow ", "Neue Bold", "Neue Light"}));
  EXPECT_STREQ(Fonts[1].styles[3].path, "/f/hn.ttf");
  // Path and face index travel with the style through the merge; both Neue faces share one file
  // and differ only by index.
  EXPECT_EQ(Fonts[1].styles[3].index, 1);
}

TEST_F(FontsTest, LowerCaseFamiliesAreCapitalisedAndJoined) {
  AddFont("/f/1.ttf", "foo", "Regular", 0);
  AddFont("/f/2.ttf", "foo", "Bold", 0);
  // AddFont capitalises at once, but equal names stay separate entries until OptimizeFontList
  // joins them.
  EXPECT_EQ(NumFonts, 2);
  EXPECT_STREQ(Fonts[0].name, "Foo");
  EXPECT_STREQ(Fonts[1].name, "Foo");
  OptimizeFontList();
  ASSERT_EQ(NumFonts, 1);
  EXPECT_EQ(Styles(0), (std::vector<std::string>{"Regular", "Bold"}));
}

TEST_F(FontsTest, AFamilyKeepsItsFirstStylesAndNamesAreBounded) {
  for (int k = 0; k < DW_FONT_STYLES_MAX + 40; ++k) AddFont("/f/many.ttf", "Many", ("Style " + std::to_string(k)).c_str(), 0);
  ASSERT_EQ(NumFonts, 1);
  EXPECT_EQ(Fonts[0].count, DW_FONT_STYLES_MAX);
  EXPECT_STREQ(Fonts[0].styles[0].name, "Style 0");
  const std::string long_name(500, 'x');
  AddFont("/f/long.ttf", long_name.c_str(), long_name.c_str(), 0);
  // The 500 characters are cut to leave room for the terminating zero.
  EXPECT_EQ(std::strlen(Fonts[1].name), sizeof(Fonts[1].name) - 1);
  EXPECT_EQ(std::strlen(Fonts[1].styles[0].name), sizeof(Fonts[1].styles[0].name) - 1);
}

TEST_F(FontsTest, FolderFilesOfOneFamilyAndTheFaceOfTheCurrentStyle) {
  if (!std::filesystem::exists(kSans) || !std::filesystem::exists(kSansBold)) GTEST_SKIP() << "DejaVu fonts missing";
  std::filesystem::copy_file(kSans, dir_ / "a.ttf");
  std::filesystem::copy_file(kSansBold, dir_ / "b.ttf");
  FILE* junk = std::fopen((dir_ / "readme.txt").c_str(), "w");
  std::fputs("not a font", junk);
  std::fclose(junk);
  const std::string folder = dir_.string();
  const char* folders[] = {folder.c_str(), "/no/such/folder"};
  // The text file and the missing folder add no family and do not stop the scan.
  ASSERT_EQ(DW_BuildFontRegistry(folders, 2, 0), 1);
  EXPECT_STREQ(Fonts[0].name, "DejaVu Sans");
  EXPECT_EQ(Fonts[0].count, 2);
  EXPECT_EQ(CurrentFont, 0);  // no Baskerville: the first family
  CurrentStyle = 1;
  EXPECT_EQ(LoadFont(), 1);
  // The file of the current style is gone: no face, and no crash.
  std::filesystem::remove(dir_ / "b.ttf");
  EXPECT_EQ(LoadFont(), 0);
}

TEST_F(FontsTest, SystemFontsComeThroughFontconfig) {
  if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "DejaVu fonts missing";
  ASSERT_GT(DW_BuildFontRegistry(nullptr, 0, 1), 0);
  const int sans = FindFamily("DejaVu Sans");
  ASSERT_GE(sans, 0);
  // A lower bound, because the installed fonts decide the exact count.
  EXPECT_GE(Fonts[sans].count, 2);
  // Families are in name order.
  for (int i = 1; i < NumFonts; ++i) EXPECT_LT(std::strcmp(Fonts[i - 1].name, Fonts[i].name), 0);
  EXPECT_EQ(LoadFont(), 1);
}

}  // namespace
