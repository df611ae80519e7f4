// The preferences dialog's rules: option button texts and check items over
// the flags, the unit combos, the typed reminder minutes, the end that saves,
// and the display profiles offered and chosen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "design/shell/shell_internal.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"
#include "msgcat/msgcat.h"

namespace {

// Each test starts from the default preferences, and the five messages the button texts use are
// replaced by "m" and their number, so an expected string shows which message was picked and in
// what order.
class PrefsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    PrefsDefaults();
    for (int m : {428, 19, 285, 784, 298}) std::snprintf(MSX[m], sizeof MSX[m], "m%d", m);
  }
};

// Button 541 sums up the cursor options and 542 the preview options. Set options are joined by ",
// " in a fixed order, and " . . ." stands for none. Message 285 serves both PREFS_CURSOR_COLOR and
// PREFS_OVERLAY_COLOR, so only the button tells them apart. The last case sets flags that belong
// to neither button.
TEST_F(PrefsDialog, ButtonTextsFollowTheFlags) {
  struct Case {
    uint16_t flags;
    const char* cursor;
    const char* preview;
  } cases[] = {
      {0, " . . .", " . . ."},
      {PREFS_CROSSHAIR, "m428", " . . ."},
      {PREFS_CROSSHAIR | PREFS_SIZE_TEXT | PREFS_CURSOR_COLOR, "m428, m19, m285", " . . ."},
      {PREFS_CURSOR_COLOR | PREFS_SIZE_TEXT, "m19, m285", " . . ."},
      {PREFS_OVERLAY_COLOR, " . . .", "m285"},
      {PREFS_REAL_PEN | PREFS_PREVIEW_PROTECT | PREFS_OVERLAY_COLOR, " . . .", "m285, m784, m298"},
      {PREFS_TOOLBAR | PREFS_RULERS | PREFS_BIT5, " . . .", " . . ."},
  };
  for (const Case& c : cases) {
    Cfg.flags = c.flags;
    char text[200];
    PD_ButtonText(541, text, sizeof text);
    EXPECT_STREQ(text, c.cursor) << c.flags;
    PD_ButtonText(542, text, sizeof text);
    EXPECT_STREQ(text, c.preview) << c.flags;
  }
  // The full text "m428, m19, m285" has 15 characters and needs 16 bytes, so an 8-byte buffer
  // forces the cut; the result must still be terminated.
  Cfg.flags = PREFS_CROSSHAIR | PREFS_SIZE_TEXT | PREFS_CURSOR_COLOR;
  char small[8];
  PD_ButtonText(541, small, sizeof small);
  EXPECT_LT(std::strlen(small), sizeof small) << "cut to the room given";
  // An item that is neither button must overwrite the buffer with an empty string, not leave the
  // previous text in it.
  PD_ButtonText(9, small, sizeof small);
  EXPECT_STREQ(small, "");
}

TEST_F(PrefsDialog, CheckItemsToggleTheirBitOnly) {
  struct Case {
    int item;
    uint16_t bit;
  } cases[] = {{1, PREFS_CROSSHAIR},       {3, PREFS_SIZE_TEXT}, {4, PREFS_CURSOR_COLOR},
               {5, PREFS_OVERLAY_COLOR}, {423, PREFS_REAL_PEN}, {424, PREFS_PREVIEW_PROTECT}};
  for (const Case& c : cases) {
    Cfg.flags = PREFS_DEFAULT_FLAGS;
    const int was = PD_ItemChecked(c.item);
    EXPECT_EQ(was, (PREFS_DEFAULT_FLAGS & c.bit) ? 1 : 0) << c.item;
    EXPECT_EQ(PD_Toggle(c.item), 1);
    // The exclusive or checks the whole flag word, so a toggle that disturbed a neighbouring
    // option would fail here.
    EXPECT_EQ(Cfg.flags, PREFS_DEFAULT_FLAGS ^ c.bit) << c.item;
    EXPECT_EQ(PD_ItemChecked(c.item), 1 - was);
    PD_Toggle(c.item);
    EXPECT_EQ(Cfg.flags, PREFS_DEFAULT_FLAGS);
  }
  // Numbers beside and between the real check items: -1 means "not a check item", distinct from 0
  // for an unchecked one, and the flags stay untouched.
  for (int other : {0, 2, 6, 422, 425, 10000}) {
    EXPECT_EQ(PD_Toggle(other), 0);
    EXPECT_EQ(PD_ItemChecked(other), -1);
    EXPECT_EQ(Cfg.flags, PREFS_DEFAULT_FLAGS);
  }
}

TEST_F(PrefsDialog, UnitCombosFollowTheSystem) {
  PD_SetUnitsSystem(1);
  EXPECT_EQ(Cfg.units_system, 1);
  EXPECT_STREQ(PD_UnitList()[1], "in");
  PD_SetUnitsSystem(0);
  EXPECT_STREQ(PD_UnitList()[1], "mm");
  EXPECT_EQ(PD_UnitList()[2], nullptr);
  // A system out of range leaves the 0 set just before. For the unit only the bound is checked,
  // not which of the two values remains.
  for (int bad : {-1, 2, 255}) {
    PD_SetUnitsSystem(bad);
    PD_SetUnit(bad);
    EXPECT_EQ(Cfg.units_system, 0);
    EXPECT_LE(Cfg.unit_in_system, 1);
  }
  PD_SetUnit(0);
  EXPECT_EQ(Cfg.unit_in_system, 0);
  PD_SetUnit(1);
  EXPECT_EQ(Cfg.unit_in_system, 1);
  EXPECT_EQ(CheckPreferences(), 1);
}

// Leading spaces are skipped, reading stops at the first non-digit, and the result is held within
// 0 to 1440. "0030" gives 30, so a leading zero does not mean octal, and a number too big for an
// int gives the limit instead of wrapping.
TEST_F(PrefsDialog, ReminderMinutesAreBounded) {
  struct Case {
    const char* text;
    int minutes;
  } cases[] = {{"", 0},      {"15", 15},        {"  7", 7},         {"12abc", 12}, {"-5", 0},
               {"abc", 0},   {"1440", 1440},    {"1441", 1440},     {"99999999999999", 1440},
               {"0030", 30}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(PD_ReadMinutes(c.text), c.minutes) << (c.text ? c.text : "null");
}

TEST_F(PrefsDialog, EndKeepsTheValuesAndSaves) {
  PD_End("25", 1);
  EXPECT_EQ(Cfg.save_reminder_minutes, 25);
  EXPECT_EQ(Cfg.whole_image_undo, 1);
  unsigned char bytes[PREFS_SIZE];
  ASSERT_EQ(SH_ReadUserFile("MainPrefs-979", bytes, sizeof bytes), static_cast<long>(PREFS_SIZE));
  int16_t minutes;
  // Copied out with memcpy because the byte buffer need not be aligned for an int16_t.
  std::memcpy(&minutes, bytes + 242, 2);
  EXPECT_EQ(minutes, 25) << "written at offset 242";
  EXPECT_EQ(bytes[240], 1);
  // Text without a number gives 0 minutes, and 7, which is neither 0 nor 1, is stored as 0; both
  // replace the 25 and 1 kept above.
  PD_End("x", 7);
  EXPECT_EQ(Cfg.save_reminder_minutes, 0);
  EXPECT_EQ(Cfg.whole_image_undo, 0);
}

TEST_F(PrefsDialog, ProfilesOfferedAreSortedAndSafe) {
  const std::string folder = testsupport::Root() + "/gamut";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::snprintf(PROFILES_DIRECTORY, SHELL_FOLDER_SIZE, "%s", folder.c_str());
  // 49 characters with the extension, beyond the 39 that PD_ProfileNameOk accepts.
  const std::string long_name = std::string(45, 'l') + ".icc";
  for (std::string name : {"b.icc", "a.gamut", "c.icm", "d.dcc", "e.txt", long_name.c_str()}) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  char names[8][GL_PROFILE_NAME_SIZE];
  const int n = PD_ProfileList(names, 8);
  // Six files are made; e.txt and the overlong name drop out, and the built-in "Generic sRGB"
  // leads the remaining four, hence 5.
  ASSERT_EQ(n, 5);
  EXPECT_STREQ(names[0], "Generic sRGB");
  EXPECT_STREQ(names[1], "a.gamut");
  EXPECT_STREQ(names[2], "b.icc");
  EXPECT_STREQ(names[3], "c.icm");
  EXPECT_STREQ(names[4], "d.dcc");
  EXPECT_EQ(PD_ProfileList(names, 2), 2) << "at most the room given";
  PD_ProfileList(names, 8);
  // Menu items count from 11000, so with five names 11000 to 11004 are valid and 11005 and 10999
  // lie just outside.
  EXPECT_EQ(PD_ChooseProfile(11005, names, n), 0) << "outside the list";
  EXPECT_EQ(PD_ChooseProfile(10999, names, n), 0);
  EXPECT_EQ(PD_ChooseProfile(11000, names, n), 1);
  EXPECT_STREQ(Gl.display_profile_name, "Generic sRGB");
  char stored[GL_PROFILE_NAME_SIZE];
  EXPECT_EQ(SH_ReadUserFile("DisplayProfileName", stored, sizeof stored), GL_PROFILE_NAME_SIZE);
  EXPECT_STREQ(stored, "Generic sRGB");
  // The directory is a global that SetUp does not set, so it is emptied here for the tests that
  // follow.
  PROFILES_DIRECTORY[0] = 0;
}

TEST_F(PrefsDialog, ProfileNamesThatAreNotFileNames) {
  struct Case {
    const char* name;
    int ok;
  } cases[] = {{"a.icc", 1}, {"", 0}, {nullptr, 0}, {"../x.icc", 0}, {"a/b.icc", 0},
               {".", 0},     {"..", 0}, {"Generic sRGB", 1}};
  for (const Case& c : cases) EXPECT_EQ(PD_ProfileNameOk(c.name), c.ok) << (c.name ? c.name : "null");
  // The length limit from both sides: 40 characters fail, 39 pass. No extension is needed here;
  // the list does that filtering.
  const std::string forty(40, 'x');
  EXPECT_EQ(PD_ProfileNameOk(forty.c_str()), 0);
  EXPECT_EQ(PD_ProfileNameOk(forty.substr(0, 39).c_str()), 1);
}

}  // namespace
