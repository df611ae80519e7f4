// The current screen and the screen editor's rules, headless: loading and
// saving named screens, the lists of screen files, what each typed or chosen
// value does to the working header, and regeneration that keeps the current
// screen when it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <string>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/separations/separations.h"
#include "design/separations/sp_internal.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"

namespace {

// Fills in a header and has EFX_Create generate the screen from it. The result belongs to the
// caller, who hands it to SP_SetScreen or releases it with EFX_Free.
EfxScreen* Make(int type, double angle, double ruling, double resolution) {
  EfxScreen p{};
  p.type = static_cast<uint8_t>(type);
  p.ratio = 100;
  p.levels = 256;
  p.angle = angle;
  p.ruling = ruling;
  p.resolution = p.resolution_y = resolution;
  return EFX_Create(&p, nullptr);
}

// Compares two screens by header, level table and cell. Levels are compared by their low byte, so
// 256 and 0 count as equal, and the angles, ruling and resolution may differ by 1e-6. The ASSERT
// leaves only this helper when a pointer is null; the calling test carries on.
void ExpectSame(const EfxScreen* a, const EfxScreen* b) {
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->type, b->type);
  EXPECT_EQ(a->ratio, b->ratio);
  EXPECT_EQ(a->rotate, b->rotate);
  EXPECT_EQ(a->levels & 0xFF, b->levels & 0xFF);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(a->height, b->height);
  EXPECT_EQ(a->distinct_levels, b->distinct_levels);
  EXPECT_NEAR(a->angle, b->angle, 1e-6);
  EXPECT_NEAR(a->ruling, b->ruling, 1e-6);
  EXPECT_NEAR(a->resolution, b->resolution, 1e-6);
  EXPECT_NEAR(a->eff_angle, b->eff_angle, 1e-6);
  EXPECT_EQ(std::memcmp(a->level_pos, b->level_pos, 256), 0);
  EXPECT_EQ(std::memcmp(EFX_Cell(a), EFX_Cell(b), static_cast<size_t>(a->width) * a->height), 0);
}

// Starts each test from the same globals: an unnamed round screen at 45 degrees with ruling 30 and
// resolution 20, a Template that matches it, and points per millimetre as the unit. The expected
// results in the tests depend on these values.
class ScreenEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(OS_GetPathName(OS_PATH_DOCUMENTS)) + "/(Velmora)/Rasters";
    std::filesystem::create_directories(folder);
    std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s", folder.c_str());
    SP_SetScreen(Make(EFX_ROUND, 45, 30, 20));
    Gl.screen_name[0] = 0;
    // Must follow SP_SetScreen, as it copies the new current screen. Template is the working
    // header that edits change, while ScreenData keeps its values until genera_retino runs.
    std::memcpy(&Template, ScreenData, sizeof Template);
    SP_ResUnit = SP_UNIT_PPM;
  }
  void TearDown() override {
    SP_SetScreen(nullptr);
    RASTERS_DIRECTORY[0] = 0;
  }
  std::string folder;
};

TEST_F(ScreenEditor, LoadsNamedScreensAndKeepsTheCurrentOneOnFailure) {
  EfxScreen* lines = Make(EFX_LINES, 30, 20, 16);
  ASSERT_EQ(EFX_Write((folder + "/Lines.efx").c_str(), lines), 0);
  ASSERT_TRUE(testsupport::WriteFile(folder + "/broken.efx", "no screen"));
  EXPECT_EQ(load_efx("Lines.efx"), 0);
  EXPECT_STREQ(Gl.screen_name, "Lines.efx");
  ExpectSame(ScreenData, lines);
  EXPECT_EQ(Template.type, EFX_LINES);
  ASSERT_NE(Gl.screener, nullptr);
  // The screener refers to the current screen by pointer, so it has to be renewed whenever
  // ScreenData is replaced.
  EXPECT_EQ(Gl.screener->screen, ScreenData);
  const EfxScreen* current = ScreenData;
  // The last name leads back to the real Lines.efx, because the folder itself is called Rasters.
  // Opening it would succeed, so only a check of the name can refuse it.
  for (const char* name : {"missing.efx", "broken.efx", "", "../Rasters/Lines.efx"}) {
    EXPECT_EQ(load_efx(name), 1) << name;
    EXPECT_EQ(ScreenData, current) << name;
    EXPECT_STREQ(Gl.screen_name, "Lines.efx") << name;
  }
  EFX_Free(lines);
}

TEST_F(ScreenEditor, ListsScreenFilesInEveryModeWithoutALimitOfLiveLists) {
  folder = testsupport::NewFolder("screen-list");
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s", folder.c_str());
  for (const char* n : {"b.efx", "a.efx"}) ASSERT_TRUE(testsupport::WriteFile(folder + "/" + n, "x"));
  std::filesystem::create_directories(folder + "/sub");
  // Each mode returns a sorted list ended by a null pointer. Mode 0 holds the files alone, mode 1
  // puts a blank entry first, and mode 2 puts eight entries from "#2 " to "#256 " first, so the
  // files start at index 8. The folder "sub" must not appear in any of them.
  char** m0 = GetScreensList(0);
  char** m1 = GetScreensList(1);
  char** m2 = GetScreensList(2);
  EXPECT_STREQ(m0[0], "a.efx");
  EXPECT_STREQ(m0[1], "b.efx");
  EXPECT_EQ(m0[2], nullptr);
  EXPECT_STREQ(m1[0], " ");
  EXPECT_STREQ(m1[1], "a.efx");
  EXPECT_EQ(m1[3], nullptr);
  EXPECT_EQ(std::strncmp(m2[0], "#2 ", 3), 0);
  EXPECT_EQ(std::strncmp(m2[7], "#256 ", 5), 0);
  EXPECT_STREQ(m2[8], "a.efx");
  EXPECT_EQ(m2[10], nullptr);
  // Far more than ten lists alive at once stay intact.
  std::vector<char**> many;
  for (int i = 0; i < 25; ++i) many.push_back(GetScreensList(1));
  EXPECT_STREQ(m0[0], "a.efx");
  for (char** l : many) {
    EXPECT_STREQ(l[2], "b.efx");
    FreeScreensList(l);
  }
  // An array that GetScreensList did not make must be left alone, and null is accepted, so the
  // release has to recognise its own lists before freeing anything.
  char* foreign[] = {nullptr};
  FreeScreensList(foreign);
  FreeScreensList(nullptr);
  FreeScreensList(m0);
  FreeScreensList(m1);
  FreeScreensList(m2);
  // An empty folder: only the fixed entries.
  std::filesystem::create_directories(folder + "/none");
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s/none", folder.c_str());
  char** empty = GetScreensList(1);
  EXPECT_STREQ(empty[0], " ");
  EXPECT_EQ(empty[1], nullptr);
  FreeScreensList(empty);
}

// SP_EditNumber returns 1 when the header changed, 0 when the value equals the present one, and -1
// when it is refused. Limits apply before the comparison: an aspect of 300 becomes 100, which the
// header already has, so the result is 0.
TEST_F(ScreenEditor, TypedValuesChangeTheHeaderOnlyWhenNewAndFinite) {
  struct Case {
    int id;
    const char* text;
    int unit;
    int result;
  };
  const Case cases[] = {
      {SP_ID_ANGLE, "45", SP_UNIT_PPM, 0},        // the same value: nothing to regenerate
      {SP_ID_ANGLE, "15.5", SP_UNIT_PPM, 1},
      {SP_ID_RULING, "30", SP_UNIT_PPM, 0},
      {SP_ID_RULING, "40", SP_UNIT_PPM, 1},
      {SP_ID_RESOLUTION, "406", SP_UNIT_DPI, 1},  // 406 dpi in points per millimetre
      {SP_ID_ASPECT, "300", SP_UNIT_PPM, 0},      // clamped to 100, the value it has
      {SP_ID_ASPECT, "5", SP_UNIT_PPM, 1},        // clamped to 10
      {SP_ID_ANGLE, "nan", SP_UNIT_PPM, -1},
      {SP_ID_RULING, "inf", SP_UNIT_PPM, -1},
      {SP_ID_RESOLUTION, "1e40", SP_UNIT_PPM, -1},  // beyond single precision
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::memcpy(&Template, ScreenData, sizeof Template);
    // A value other than 256 makes the reset visible: an accepted edit must put levels back to
    // 256, and a rejected or equal one must leave 64.
    Template.levels = 64;
    SP_ResUnit = c.unit;
    EfxScreen before;
    // Copied with memcpy so that padding bytes match too; plain assignment need not copy them, and
    // the memcmp below would then be unreliable.
    std::memcpy(&before, &Template, sizeof before);
    EXPECT_EQ(SP_EditNumber(c.id, c.text), c.result);
    if (c.result != 1) {
      EXPECT_EQ(std::memcmp(&before, &Template, sizeof before), 0);
      continue;
    }
    EXPECT_EQ(Template.levels, 256u);
    if (c.id == SP_ID_RESOLUTION) {
      EXPECT_NEAR(Template.resolution, 406.0 / 25.4, 1e-4);
      EXPECT_EQ(Template.resolution_y, Template.resolution);
    }
    if (c.id == SP_ID_ASPECT) {
      EXPECT_EQ(Template.ratio, SP_ASPECT_MIN);
    }
    if (c.id == SP_ID_RULING) {
      EXPECT_EQ(Template.ratio, 100);
    }
  }
  // Text that is no number reads as 0.
  EXPECT_EQ(SP_EditNumber(SP_ID_ANGLE, "abc"), 1);
  // The angle was 45 before, so reading "abc" as 0 counts as a real change and returns 1.
  EXPECT_EQ(Template.angle, 0.0);
}

TEST_F(ScreenEditor, ShowsResolutionSpacingAndTypeEntries) {
  char text[32];
  // 16 points per millimetre x 25.4 = 406.4, shown in dpi without decimals; the other unit shows
  // three.
  SP_ResolutionText(16, SP_UNIT_DPI, text, sizeof text);
  EXPECT_STREQ(text, "406");
  SP_ResolutionText(16, SP_UNIT_PPM, text, sizeof text);
  EXPECT_STREQ(text, "16.000");
  EXPECT_EQ(SP_SpacingEntry(20), 0);           // 50 micron
  EXPECT_EQ(SP_SpacingEntry(SP_SpacingResolution(3)), 3);
  EXPECT_EQ(SP_SpacingEntry(1), 6);            // held to the last entry
  EXPECT_EQ(SP_SpacingEntry(NAN), 0);
  struct Case {
    int type, variant, entry;
  };
  // Variants take list entries of their own, so entry numbers run ahead of type numbers: type 3
  // variant 1 is entry 4 and type 8 is entry 11. A type without an entry gives -1.
  for (const Case& c : {Case{0, 0, 0}, Case{3, 1, 4}, Case{4, 1, 6}, Case{5, 1, 7}, Case{6, 1, 9}, Case{8, 0, 11},
                        Case{9, 0, -1}}) {
    EfxScreen t{};
    t.type = static_cast<uint8_t>(c.type);
    t.rotate = static_cast<uint8_t>(c.variant);
    EXPECT_EQ(SP_TypeEntry(&t), c.entry) << c.type << "/" << c.variant;
  }
  EXPECT_EQ(SP_ChooseType(0), 0);
  EXPECT_EQ(SP_ChooseType(12), 0);  // the unlabelled type 9
  EXPECT_EQ(SP_ChooseType(13), 0);
  // Set away from 100 to show that choosing a type resets the ratio. Entry 9 must lead back to
  // type 6 variant 1, the reverse of the table above.
  Template.ratio = 50;
  EXPECT_EQ(SP_ChooseType(9), 1);
  EXPECT_EQ(Template.type, 6);
  EXPECT_EQ(Template.rotate, 1);
  EXPECT_EQ(Template.ratio, 100);
}

TEST_F(ScreenEditor, RegenerationReplacesTheScreenOrKeepsItWhenItFails) {
  std::snprintf(Gl.screen_name, sizeof Gl.screen_name, "Round.efx");
  EfxScreen* before = ScreenData;
  Template.type = 99;  // no generator: generation fails
  EXPECT_EQ(genera_retino(), -1);
  EXPECT_EQ(ScreenData, before);
  EXPECT_STREQ(Gl.screen_name, "Round.efx");
  // A failed generation does not undo the header, so the bad type stays in Template and has to be
  // overwritten before the next attempt.
  EXPECT_EQ(Template.type, 99);

  std::memcpy(&Template, ScreenData, sizeof Template);
  ASSERT_EQ(SP_EditNumber(SP_ID_RULING, "20"), 1);
  int calls = 0;
  // The hook's lambda captures nothing, so it reaches the local count through this static pointer.
  // The hook has to be removed before calls goes out of scope.
  static int* counter;
  counter = &calls;
  SP_ProgressHook = [](int) { ++*counter; return 0; };
  ASSERT_EQ(genera_retino(), 0);
  SP_ProgressHook = nullptr;
  EXPECT_NE(ScreenData, nullptr);
  // The regenerated screen no longer matches the file it was loaded from, so the name is cleared.
  EXPECT_STREQ(Gl.screen_name, "");
  EXPECT_NEAR(ScreenData->ruling, 20, 1e-9);
  // Values worked out during generation are copied back, which keeps the working header in step
  // with the new screen.
  EXPECT_EQ(Template.width, ScreenData->width);
  EXPECT_EQ(Template.eff_ruling, ScreenData->eff_ruling);
  ASSERT_NE(Gl.screener, nullptr);
  EXPECT_EQ(Gl.screener->screen, ScreenData);

  // A cell taken from an image is not regenerated: only rotation and
  // resolutions follow the header.
  ScreenData->type = EFX_CUSTOM;
  // Copied after the type is set, so that the header says custom as well.
  std::memcpy(&Template, ScreenData, sizeof Template);
  Template.angle = 12;
  Template.resolution = Template.resolution_y = 8;
  EfxScreen* custom = ScreenData;
  EXPECT_EQ(genera_retino(), 0);
  // The same pointer shows the screen was updated in place. The header's angle arrives in rotation
  // here.
  EXPECT_EQ(ScreenData, custom);
  EXPECT_EQ(ScreenData->rotation, 12);
  EXPECT_EQ(ScreenData->resolution, 8);
}

TEST_F(ScreenEditor, SavedScreensReadBackEqualAndFailedSavesKeepFileAndName) {
  char name[64];
  ASSERT_EQ(SP_SaveScreen("Round 45", name, sizeof name), 0);
  EXPECT_STREQ(name, "Round 45.efx");
  EXPECT_STREQ(Gl.screen_name, "Round 45.efx");
  EfxScreen* back = EFX_Read((folder + "/Round 45.efx").c_str());
  ExpectSame(back, ScreenData);
  EFX_Free(back);
  ASSERT_EQ(SP_SaveScreen("my.efx.old", name, sizeof name), 0);  // ".efx" inside: saved as typed
  EXPECT_STREQ(name, "my.efx.old");
  EXPECT_TRUE(std::filesystem::exists(folder + "/my.efx.old"));
  // These are refused with -1: an empty name, two names with folders, and one of 41 characters,
  // where a request entry holds at most 39 and a terminating zero.
  for (const char* bad : {"", "../up", "a/b", "a-name-far-too-long-for-a-request-entry-x"})
    EXPECT_EQ(SP_SaveScreen(bad, name, sizeof name), -1) << bad;
  // A write that fails keeps the earlier file and the current name.
  const std::string earlier = testsupport::ReadFile(folder + "/Round 45.efx");
  // The folder setting now names a regular file, so nothing can be created below it and the write
  // is bound to fail. That gives -2, distinct from the -1 of a bad name.
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s/Round 45.efx", folder.c_str());
  EXPECT_EQ(SP_SaveScreen("Other", name, sizeof name), -2);
  EXPECT_STREQ(Gl.screen_name, "my.efx.old");
  EXPECT_EQ(testsupport::ReadFile(folder + "/Round 45.efx"), earlier);
}

TEST_F(ScreenEditor, ImportedCurvesAreInvertedIntoTheLevelTable) {
  uint8_t curve[256], inverse[256];
  for (int j = 0; j < 256; ++j) curve[j] = static_cast<uint8_t>(j < 100 ? 0 : j);  // flat start
  // For each value the inverse holds the step whose curve value lies nearest. The curve jumps from
  // 0 at step 99 to 100 at step 100, so 60 is 40 away from 100 but 60 away from 0 and gives step
  // 100.
  SP_Invert(curve, inverse);
  EXPECT_EQ(inverse[0], 0);    // the first step of the flat part
  EXPECT_EQ(inverse[50], 0);    // as near to 0 as to 100: the first wins
  EXPECT_EQ(inverse[60], 100);
  EXPECT_EQ(inverse[200], 200);
  // With 3 levels, level i looks up position i * 255 / 2 in whole numbers: 0, 127 and 255.
  ScreenData->levels = 3;
  SP_ApplyInverse(inverse);
  EXPECT_EQ(ScreenData->level_pos[0], inverse[0]);
  EXPECT_EQ(ScreenData->level_pos[1], inverse[127]);
  EXPECT_EQ(ScreenData->level_pos[2], inverse[255]);
  ScreenData->levels = 1;  // one level: no division by zero
  SP_ApplyInverse(inverse);
  EXPECT_EQ(ScreenData->level_pos[0], inverse[0]);
  ScreenData->levels = 256;
  for (int t = 0; t < 256; ++t) ScreenData->level_pos[t] = static_cast<uint8_t>(t);
  EXPECT_EQ(SP_CurveAt(ScreenData, 0), 0);
  EXPECT_EQ(SP_CurveAt(ScreenData, 255), 100);
  // The curve is given in percent: 128 * 100 / 255 is a little over 50.
  EXPECT_EQ(SP_CurveAt(ScreenData, 128), 50);
}

TEST(CorrectionCurve, SmoothsMeasuredValuesUpToTheFirstMissingOne) {
  const double in[5] = {10, 20, 30, 40, 50};
  double one[5], two[5], none[5];
  ApplyCorrection(in, 5, 1, one);
  // Each value is the mean of up to five neighbours, and the two ends differ. At the start the
  // window is cut short: (10 + 20 + 30) / 3 = 20. At the end the centre stands in for absent
  // neighbours: (20 + 30 + 40 + 50 + 40) / 5 = 36 and (30 + 40 + 50 + 50 + 50) / 5 = 44.
  const double expect1[5] = {20, 25, 30, 36, 44};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(one[i], expect1[i]) << i;
  ApplyCorrection(in, 5, 2, two);
  EXPECT_DOUBLE_EQ(two[0], 20);
  EXPECT_DOUBLE_EQ(two[1], 25);
  EXPECT_DOUBLE_EQ(two[4], 44);
  // The second pass averages the results of the first, giving 155 / 5 = 31 here, while indexes 0,
  // 1 and 4 keep their first-pass values.
  EXPECT_DOUBLE_EQ(two[2], (20 + 25 + 30 + 36 + 44) / 5.0);
  ApplyCorrection(in, 5, 0, none);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(none[i], in[i]);
  const double gap[5] = {10, 20, -1, 40, 50};
  double out[5];
  ApplyCorrection(gap, 5, 1, out);
  // The window is 10, 20 and the missing third value, which is replaced by the centre 10: 40 / 3.
  EXPECT_DOUBLE_EQ(out[0], 40.0 / 3);  // the missing neighbour counts as the centre
  EXPECT_EQ(out[2], -1);
  // From the first missing value on, the input is passed through unsmoothed.
  EXPECT_EQ(out[3], 40);
  EXPECT_EQ(out[4], 50);
}

}  // namespace

namespace {

TEST(TestReading, CurvesOrderColoursAndSelection) {
  SP_ReadingStart(100);
  SP_Recompute();
  for (int t = 0; t < 256; ++t) {
    EXPECT_EQ(SP_rd.cc_in[t], 0u);
    EXPECT_EQ(SP_rd.cc_view2[t], 0);
  }
  // With no values entered there is nothing to invert, and the call says so by returning false.
  EXPECT_FALSE(SP_RecomputeInverse());
  // 90, 80, 85: the third step is lighter than the second.
  for (double v : {90.0, 80.0, 85.0}) ASSERT_TRUE(SP_EnterValue(v));
  SP_Recompute();
  // Readings should fall from step to step. Where one rises, both steps of the pair are marked,
  // each with its own code, and the step before them stays plain.
  EXPECT_EQ(SP_rd.col[2], SP_ROW_DARKER);
  EXPECT_EQ(SP_rd.col[1], SP_ROW_LIGHTER);
  EXPECT_EQ(SP_rd.col[0], SP_ROW_PLAIN);
  EXPECT_EQ(SP_rd.cc_view2[0], 25);  // incomplete: the range 0..100, 255 - 229.5 truncated
  // Non-finite values are refused; others kept to 0..100.
  EXPECT_FALSE(SP_EnterValue(NAN));
  // A refused value must not move the selection on, so the same step can be entered again.
  EXPECT_EQ(SP_rd.curr_sel, 3);
  ASSERT_TRUE(SP_EnterValue(250));
  EXPECT_EQ(SP_rd.lin_data[3], 100);
  // A complete run falling evenly: the lightest maps to 0 and the darkest to 255.
  SP_ReadingStart(100);
  // Set to 0 for the exact curve ends checked below, and put back to 2 at the end because SP_rd is
  // shared by later tests.
  SP_rd.sm_level = 0;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(SP_EnterValue(99 - i));
  EXPECT_EQ(SP_rd.curr_sel, 99);  // the last step stays selected
  EXPECT_EQ(SP_rd.start, 85);     // scrolled a step at a time
  // Step 99 with step 85 at the top lies 14 rows down, which is the last visible row.
  EXPECT_EQ(SP_rd.curr_edit, SP_READ_ROWS - 1);
  SP_Recompute();
  EXPECT_EQ(SP_rd.cc_in[0], 0u);
  EXPECT_EQ(SP_rd.cc_in[255], 255u);
  EXPECT_EQ(SP_rd.cc_view2[255], 255);
  // An identity output curve must have an identity inverse, so entry 77 has to come back as 77.
  for (int t = 0; t < 256; ++t) SP_rd.cc_out[t] = static_cast<uint8_t>(t);
  EXPECT_TRUE(SP_RecomputeInverse());
  EXPECT_EQ(SP_rd.cc_view3[77], 77);
  // All values equal: no scale, flat curves, no division by zero.
  for (int i = 0; i < 100; ++i) SP_rd.lin_data[i] = 50;
  // The values were written straight into lin_data, so the run still counts as complete, but its
  // lightest and darkest values are now equal and their difference is 0.
  SP_Recompute();
  for (int t = 0; t < 256; ++t) {
    EXPECT_EQ(SP_rd.cc_in[t], 0u);
    EXPECT_EQ(SP_rd.cc_view2[t], 0);
  }
  SP_rd.sm_level = 2;
}

}  // namespace
