// Preferences: defaults, check, save and load of MainPrefs-979 in the user's
// own folder (read back at literal offsets), damaged and short files, files
// that are not the user's, and the recent-files list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "design/shell/shell_internal.h"
#include "design/drawing/drawing.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"

namespace {

// Asks the shell for the folder, so the tests read and damage the very files that LoadPreferences
// and SavePreferences use.
std::string UserFile(const char* name) { return std::string(SH_UserFolder()) + "/" + name; }

int16_t I16(const std::string& b, size_t off) {
  // char may be signed, so each byte goes through uint8_t before the two are joined. Otherwise a
  // low byte of 0xD3 would be extended with ones and swamp the high byte. The outer cast restores
  // the sign: 0xCD, 0xFF gives -51.
  return static_cast<int16_t>(static_cast<uint8_t>(b.at(off)) | static_cast<uint8_t>(b.at(off + 1)) << 8);
}
uint32_t U32(const std::string& b, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(off + static_cast<size_t>(i)));
  return v;
}
double F64(const std::string& b, size_t off) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(off + static_cast<size_t>(i)));
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

class Prefs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Default window position and the size limits depend on the screen, so it is fixed here: 1600
    // x 1200 gives a default corner of 300, 250 and a greatest width of 1650.
    SCREEN_WIDTH = 1600;
    SCREEN_HEIGHT = 1200;
    // With an empty folder name the paths below would begin at the root directory, so the test
    // stops before it unlinks anything.
    ASSERT_NE(SH_UserFolder()[0], 0);
    // The results are ignored because the files may not exist. Removing them gives each test a
    // start without preferences from the one before.
    unlink(UserFile("MainPrefs-979").c_str());
    unlink(UserFile("RecentLoaded").c_str());
    std::memset(RecentFilesList, 0, sizeof RecentFilesList);
  }
};

TEST_F(Prefs, UserFolderIsPrivate) {
  struct stat st;
  ASSERT_EQ(stat(SH_UserFolder(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_NE(std::string(SH_UserFolder()).find("/Velmora/"), std::string::npos);
}

TEST_F(Prefs, MissingFileGivesDefaultsWrittenAtOnce) {
  // Nothing calls SavePreferences here, so the file read next was written by the load itself.
  LoadPreferences();
  const std::string b = testsupport::ReadFile(UserFile("MainPrefs-979"));
  ASSERT_EQ(b.size(), 22304u);
  EXPECT_EQ(I16(b, 0), 979);
  EXPECT_EQ(I16(b, 2), (1600 - 1000) / 2);
  EXPECT_EQ(I16(b, 4), (1200 - 700) / 2);
  EXPECT_EQ(I16(b, 6), 1000);
  EXPECT_EQ(I16(b, 8), 700);
  EXPECT_EQ(static_cast<uint8_t>(b[239]), 1);
  EXPECT_EQ(I16(b, 876), 0x0171);
  // Records 7, 10 and 14 are the coordinates, current colour and graphic-context panels. Their
  // open byte is at +8 and their flags byte at +9, so for record 7 these are offsets 78 and 79.
  for (size_t k : {7u, 10u, 14u}) {
    EXPECT_EQ(static_cast<uint8_t>(b[10 + 10 * (k - 1) + 8]), 1) << k;
    EXPECT_EQ(static_cast<uint8_t>(b[10 + 10 * (k - 1) + 9]), 1) << k;
  }
  EXPECT_EQ(static_cast<uint8_t>(b[10 + 70 + 9]), 2);
  EXPECT_EQ(U32(b, 884), 0x00FF00FFu);
  for (int i = 0; i < 256; ++i) {
    // The curves are truncated, not rounded. With exponent 2.0, entry 128 is 255 * (128/255)^2 =
    // 64.25, stored as 64. The ends stay at 0 and 255.
    EXPECT_EQ(static_cast<uint8_t>(b[244 + i]), static_cast<int>(255.0 * std::pow(i / 255.0, 2.6)));
    EXPECT_EQ(static_cast<uint8_t>(b[500 + i]), static_cast<int>(255.0 * std::pow(i / 255.0, 2.0)));
  }
  EXPECT_EQ(std::string(b.data() + 22017), "$n printed using Velmora III");
  EXPECT_EQ(static_cast<uint8_t>(b[22015]), 3);
  EXPECT_EQ(static_cast<uint8_t>(b[22016]), 1);
  // One byte packs two settings, bits 2-3 and bits 4-6, and both default to 2.
  EXPECT_EQ((static_cast<uint8_t>(b[22013]) >> 2) & 3, 2);
  EXPECT_EQ((static_cast<uint8_t>(b[22013]) >> 4) & 7, 2);
  EXPECT_EQ(F64(b, 22272), 20.0);
  EXPECT_EQ(F64(b, 22280), 15.0);
  EXPECT_EQ(F64(b, 22288), 2.0);
  EXPECT_EQ(F64(b, 22296), 2.0);
  struct stat st;
  ASSERT_EQ(stat(UserFile("MainPrefs-979").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Prefs, CheckTable) {
  struct Case {
    const char* what;
    void (*change)();
    int ok;
  } cases[] = {
      {"defaults", [] {}, 1},
      {"x -50", [] { Cfg.main_x = -50; }, 1},
      {"x -51", [] { Cfg.main_x = -51; }, 0},
      {"y -51", [] { Cfg.main_y = -51; }, 0},
      {"width screen+50", [] { Cfg.main_width = 1650; }, 1},
      {"width screen+51", [] { Cfg.main_width = 1651; }, 0},
      {"height screen+51", [] { Cfg.main_height = 1251; }, 0},
      {"units system 2", [] { Cfg.units_system = 2; }, 0},
      {"unit 2", [] { Cfg.unit_in_system = 2; }, 0},
      {"density 101", [] { Cfg.density = 101; }, 0},
      {"density 100", [] { Cfg.density = 100; }, 1},
      {"record 1 width 3001", [] { Cfg.win_check.width = 3001; }, 0},
      {"record 1 height -1", [] { Cfg.win_check.height = -1; }, 0},
      {"record 1 3000", [] { Cfg.win_check.width = 3000; Cfg.win_check.height = 3000; }, 1},
  };
  for (const Case& c : cases) {
    // Starts again from the defaults for each case, so a refusal can only come from the one field
    // changed.
    PrefsDefaults();
    c.change();
    EXPECT_EQ(CheckPreferences(), c.ok) << c.what;
  }
  // The check also repairs text. Both names are filled without a NUL, and the call must put one in
  // the last byte of each 40-byte field: 795 for chart_name, 835 for spare_text. Its return value
  // doesn't matter here.
  PrefsDefaults();
  std::memset(Cfg.chart_name, 'a', sizeof Cfg.chart_name);
  std::memset(Cfg.spare_text, 'b', sizeof Cfg.spare_text);
  CheckPreferences();
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&Cfg)[795], 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&Cfg)[835], 0);
}

TEST_F(Prefs, SavedValuesLoadBackAndPerStartFieldsReset) {
  PrefsDefaults();
  Cfg.main_x = -50;
  Cfg.density = 77;
  Cfg.flags |= PREFS_SESSION;
  Cfg.win_transparency.open = 1;
  Cfg.text_box_count = -5;
  std::snprintf(Cfg.chart_name, sizeof Cfg.chart_name, "Summer");
  SavePreferences();
  // Overwrites the record, so whatever matches afterwards was read from the file and not left in
  // memory.
  std::memset(&Cfg, 0x5A, sizeof Cfg);
  LoadPreferences();
  EXPECT_EQ(Cfg.main_x, -50);
  EXPECT_EQ(Cfg.density, 77);
  EXPECT_STREQ(Cfg.chart_name, "Summer");
  // Session flag, transparency panel and the sign of the box count do not outlast a start: the
  // flag and panel come back off, and -5 comes back as 5.
  EXPECT_EQ(Cfg.flags & PREFS_SESSION, 0);
  EXPECT_EQ(Cfg.win_transparency.open, 0);
  EXPECT_EQ(Cfg.text_box_count, 5);
}

// DodaZuvezoz's layout is used for its session only: the designer's panels
// and bars are what the file keeps, while other changes are saved as usual.
TEST_F(Prefs, DodaZuvezozLayoutNeverReplacesTheDesigners) {
  PrefsDefaults();
  Cfg.win_coords.open = 1;
  Cfg.win_color_table.open = 1;
  Cfg.win_navigator.open = 1;
  Cfg.flags = static_cast<uint16_t>((Cfg.flags | PREFS_RULERS) & ~PREFS_SCROLLBARS);
  SavePreferences();
  // Switching the layout on changes Cfg at once: the panels close, and rulers give way to scroll
  // bars.
  SH_UseDodaZuvezozLayout(1);
  EXPECT_EQ(Cfg.win_coords.open, 0);
  EXPECT_EQ(Cfg.win_color_table.open, 0);
  EXPECT_EQ(Cfg.flags & (PREFS_RULERS | PREFS_SCROLLBARS), PREFS_SCROLLBARS);
  Cfg.density = 71;
  // Saves while the layout is in force. The file must take the new density but keep the panels and
  // bars saved before the switch.
  SavePreferences();
  SH_UseDodaZuvezozLayout(0);
  // Wipes Cfg after the layout is switched off, so that the values checked below can't be ones
  // merely restored in memory.
  std::memset(&Cfg, 0, sizeof Cfg);
  LoadPreferences();
  EXPECT_EQ(Cfg.win_coords.open, 1);
  EXPECT_EQ(Cfg.win_color_table.open, 1);
  EXPECT_EQ(Cfg.win_navigator.open, 1);
  EXPECT_EQ(Cfg.flags & (PREFS_RULERS | PREFS_SCROLLBARS), PREFS_RULERS);
  EXPECT_EQ(Cfg.density, 71);
}

TEST_F(Prefs, DamagedFilesGiveDefaultsOrAreKept) {
  struct Case {
    const char* what;
    size_t size;
    void (*damage)(std::string&);
    int16_t expect_x;  // -1 = defaults ((1600 - 1000) / 2)
  } cases[] = {
      {"wrong version", 22304, [](std::string& b) { b[0] = 1; }, -1},
      {"fails the check", 22304, [](std::string& b) { b[2] = static_cast<char>(0xCD); b[3] = static_cast<char>(0xFF); }, -1},
      {"empty", 0, [](std::string&) {}, -1},
      {"one byte", 1, [](std::string&) {}, -1},
      {"100 bytes, right version", 100, [](std::string&) {}, 10},
      {"longer than the record", 30000, [](std::string&) {}, 10},
  };
  for (const Case& c : cases) {
    PrefsDefaults();
    Cfg.main_x = 10;
    // Each case starts from the bytes of a valid record with main_x 10, which is then cut or
    // padded with 'x' and damaged. A result of 10 means the file was used, 300 that defaults
    // replaced it.
    std::string b(reinterpret_cast<const char*>(&Cfg), sizeof Cfg);
    b.resize(c.size, 'x');
    c.damage(b);
    ASSERT_TRUE(testsupport::WriteFile(UserFile("MainPrefs-979"), b));
    // A file that others may write is treated as missing, which would give defaults in every case
    // and hide the damage being tested.
    chmod(UserFile("MainPrefs-979").c_str(), 0600);
    LoadPreferences();
    EXPECT_EQ(Cfg.main_x, c.expect_x == -1 ? 300 : c.expect_x) << c.what;
    const std::string after = testsupport::ReadFile(UserFile("MainPrefs-979"));
    if (c.size != 30000) {
      EXPECT_EQ(after.size(), 22304u) << c.what << ": written back whole";
    }
    // A 100-byte file still holds main_x at offset 2 but ends before density at 878. Density stays
    // 0, which is within its range, while a text_mm of 0 is not and becomes 3.
    if (c.size == 100) {
      EXPECT_EQ(Cfg.density, 0) << "bytes past the short file stay zero";
      EXPECT_EQ(Cfg.text_mm, 3) << "print settings brought into range";
    }
  }
}

TEST_F(Prefs, BoundsEveryCountAndTextReadFromTheFile) {
  PrefsDefaults();
  Cfg.text_box_count = 32000;
  std::memset(Cfg.text_boxes[3].label, 'L', sizeof Cfg.text_boxes[3].label);
  std::memset(Cfg.caption, 'c', sizeof Cfg.caption);
  Cfg.text_mm = 200;
  // NaN compares false with everything, so a limit test asking only "too small or too large" would
  // let it through.
  Cfg.box_w = NAN;
  // A draw memory is raw bytes in the preferences, so the flag is reached by its offset in
  // DrawSettings. A bad flag clears the whole memory, not just that byte.
  Cfg.draw_memories[2][offsetof(DrawSettings, used)] = 7;  // neither 0 nor 1
  SavePreferences();
  LoadPreferences();
  EXPECT_EQ(Cfg.text_box_count, 100);
  EXPECT_EQ(Cfg.text_boxes[3].label[61], 0);
  EXPECT_EQ(Cfg.caption[254], 0);
  EXPECT_EQ(Cfg.text_mm, 3);
  EXPECT_EQ(Cfg.box_w, 20.0);
  for (uint8_t byte : Cfg.draw_memories[2]) EXPECT_EQ(byte, 0);
  // The one 16-bit value whose magnitude, 32768, does not fit in 16 bits. Dropping the sign has to
  // happen in a wider type before the limit of 100 is applied.
  Cfg.text_box_count = -32768;
  PrefsClamp();
  EXPECT_EQ(Cfg.text_box_count, 100);
}

TEST_F(Prefs, FailingRecordIsNeverSaved) {
  LoadPreferences();
  const std::string before = testsupport::ReadFile(UserFile("MainPrefs-979"));
  // Above the limit of 100, so the record fails the check and the good file on disk must stay byte
  // for byte as it was.
  Cfg.density = 200;
  SavePreferences();
  EXPECT_EQ(testsupport::ReadFile(UserFile("MainPrefs-979")), before);
}

TEST_F(Prefs, FilesOthersMayWriteAreTreatedAsMissing) {
  PrefsDefaults();
  Cfg.main_x = 10;
  SavePreferences();
  chmod(UserFile("MainPrefs-979").c_str(), 0666);
  LoadPreferences();
  EXPECT_EQ(Cfg.main_x, 300);
  char byte;
  // Removes a link left by an earlier run, since symlink fails when the name already exists.
  unlink(UserFile("link").c_str());
  ASSERT_EQ(symlink(UserFile("MainPrefs-979").c_str(), UserFile("link").c_str()), 0);
  EXPECT_EQ(SH_ReadUserFile("link", &byte, 1), -1) << "links are not followed";
}

TEST_F(Prefs, RecentFilesMoveFirstAndNeverRepeat) {
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  for (const char* p : {"/d/a.xpf", "/d/b.xpf", "/d/c.xpf"}) AddToRecentFilesList(p);
  EXPECT_STREQ(RecentFilesList[0], "/d/c.xpf");
  EXPECT_STREQ(RecentFilesList[2], "/d/a.xpf");
  // Adding a listed path moves it: c, b, a becomes a, c, b, and the fourth entry stays empty.
  AddToRecentFilesList("/d/a.xpf");
  EXPECT_STREQ(RecentFilesList[0], "/d/a.xpf");
  EXPECT_STREQ(RecentFilesList[1], "/d/c.xpf");
  EXPECT_STREQ(RecentFilesList[2], "/d/b.xpf");
  EXPECT_EQ(RecentFilesList[3][0], 0);
  AddToRecentFilesList("design.xpf");
  EXPECT_EQ(std::string(RecentFilesList[0]), std::string(cwd) + "/design.xpf");
  AddToRecentFilesList("C:\\x\\y.xpf");
  EXPECT_STREQ(RecentFilesList[0], "C:/x/y.xpf");
  // Twelve additions to a list of ten: 11 is first, 2 is last, and 0, 1 and all earlier paths have
  // dropped off.
  for (int i = 0; i < 12; ++i) AddToRecentFilesList(("/e/" + std::to_string(i)).c_str());
  EXPECT_STREQ(RecentFilesList[0], "/e/11");
  EXPECT_STREQ(RecentFilesList[9], "/e/2");
  const std::string too_long = "/" + std::string(300, 'x');
  AddToRecentFilesList(too_long.c_str());
  EXPECT_STREQ(RecentFilesList[0], "/e/11") << "a path that does not fit is not listed";
  // The menu is rebuilt along with the list. It shows the file name without its folder, and a null
  // text after the tenth entry ends it.
  EXPECT_EQ(RecentFiles[0].id, 642);
  EXPECT_STREQ(RecentFiles[0].text, "11");
  EXPECT_EQ(RecentFiles[10].text, nullptr);
}

TEST_F(Prefs, RecentLoadedIsBoundedWhenRead) {
  std::string b(2560, 'z');  // no NUL anywhere
  // Nine bytes are the eight characters and a NUL, so the first entry is a proper path while the
  // others run on without an end. The load must close each one in its last byte.
  std::memcpy(&b[0], "/a/b.xpf\0", 9);
  ASSERT_TRUE(testsupport::WriteFile(UserFile("RecentLoaded"), b));
  chmod(UserFile("RecentLoaded").c_str(), 0600);
  LoadPreferences();
  EXPECT_STREQ(RecentFilesList[0], "/a/b.xpf");
  for (auto& entry : RecentFilesList) EXPECT_EQ(entry[RECENT_PATH_SIZE - 1], 0);
  SavePreferences();
  EXPECT_EQ(testsupport::ReadFile(UserFile("RecentLoaded")).size(), 2560u);
}

}  // namespace
