// The printer manager's preferences file, its start with "-c", the printer
// table and the image information.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "printmanager/printmanager.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace {

// The printer manager keeps its state in globals (PM, PM_Prefs, PM_Image), so it is reset on both
// sides of a test. The reset leaves files alone: a preferences file saved by one test is still
// there for the next.
class PmConfig : public ::testing::Test {
 protected:
  void SetUp() override { PM_Reset(); }
  void TearDown() override { PM_Reset(); }
};

// Copies the whole record first and cuts it afterwards, so n = 173 gives a true record lacking
// only its tail.
std::vector<uint8_t> Bytes(const PrintManagerPrefsRec& p, size_t n = sizeof(PrintManagerPrefsRec)) {
  std::vector<uint8_t> b(sizeof p);
  memcpy(b.data(), &p, sizeof p);
  b.resize(n);
  return b;
}

std::string PrefsPath() { return std::string(OS_UserFolder()) + "/" + PM_PREFS_NAME; }

TEST_F(PmConfig, PreferencesReadAsOutsideBytes) {
  PrintManagerPrefsRec saved = PM_DefaultPrefs();
  saved.width = 900;
  saved.copies = 7;
  saved.size_mode = 2;
  saved.printer = 3;
  snprintf(saved.caption, sizeof saved.caption, "$n on $p");
  PrintManagerPrefsRec unended = saved;
  // Fills the field to its last byte with no terminating zero; the parser has to put one there.
  memset(unended.caption, 'c', sizeof unended.caption);
  memset(unended.folder, 'f', sizeof unended.folder);
  PrintManagerPrefsRec other_version = saved;
  // Differs from the accepted record in the version alone, so nothing else can cause the refusal.
  other_version.version = 749;
  PrintManagerPrefsRec zero_copies = saved;
  zero_copies.copies = 0;
  zero_copies.gap_x = -4;
  zero_copies.box_width = 1000;

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Expected return value: 1 when the record is taken, 0 when the defaults stand in for it.
    int used;
  } cases[] = {
      {"empty file", {}, 0},
      {"173 bytes", Bytes(saved, 173), 0},
      {"another version", Bytes(other_version), 0},
      {"whole record", Bytes(saved), 1},
      {"texts without their ends", Bytes(unended), 1},
      {"copies 0, gaps and boxes beyond a byte", Bytes(zero_copies), 1},
  };
  const PrintManagerPrefsRec defaults = PM_DefaultPrefs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrintManagerPrefsRec p;
    // p is deliberately not initialised: the parser must fill it even when it returns 0, or the
    // checks below would read stray bytes.
    EXPECT_EQ(PM_ParsePrefs(c.bytes, &p), c.used);
    EXPECT_EQ(p.size_mode, 0);  // a typed size never survives a start
    EXPECT_EQ(p.caption[sizeof p.caption - 1], 0);
    EXPECT_EQ(p.folder[sizeof p.folder - 1], 0);
    EXPECT_GE(p.copies, 1);
    if (!c.used) {
      EXPECT_EQ(memcmp(&p, &defaults, sizeof p), 0);
      // Literal values, because the comparison above would still pass if PM_DefaultPrefs itself
      // changed.
      EXPECT_STREQ(p.caption, "$n printed using Kalvion's Velmora III");
      EXPECT_EQ(p.show_printer, 1);
      EXPECT_EQ(p.width, 700);
      EXPECT_EQ(p.height, 389);
    }
  }
  // The loop checks what holds for all cases; from here on single values are followed. Good ones
  // come through unchanged, while others are brought into range: copies 0 becomes 1, gap -4
  // becomes 0, box width 1000 becomes 255.
  PrintManagerPrefsRec p;
  ASSERT_EQ(PM_ParsePrefs(Bytes(saved), &p), 1);
  EXPECT_EQ(p.width, 900);
  EXPECT_EQ(p.copies, 7);
  EXPECT_EQ(p.printer, 3);
  EXPECT_STREQ(p.caption, "$n on $p");
  ASSERT_EQ(PM_ParsePrefs(Bytes(zero_copies), &p), 1);
  EXPECT_EQ(p.copies, 1);
  EXPECT_EQ(p.gap_x, 0);
  EXPECT_EQ(p.box_width, 255);
}

TEST_F(PmConfig, PreferencesLiveInTheUsersOwnFolder) {
  PM_Prefs.copies = 9;
  PM_Prefs.size_mode = 2;
  ASSERT_EQ(SaveConfig(), 1);
  struct stat st;
  ASSERT_EQ(stat(PrefsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 174);
  // Masks the bits of group and others: 0600 passes, 0644 leaves 044 and fails.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // Nothing is written into the shared folder itself.
  EXPECT_NE(access((std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora/PrintDialogPrefs").c_str(), F_OK), 0);
  // Clears the values in memory, so the 9 checked below can only come from the file.
  PM_Reset();
  LoadConfig();
  EXPECT_EQ(PM_Prefs.copies, 9);
  EXPECT_EQ(PM_Prefs.size_mode, 0);

  // A file others may write counts as missing.
  ASSERT_EQ(chmod(PrefsPath().c_str(), 0666), 0);
  PM_Reset();
  LoadConfig();
  // The file still holds 9 copies; 1 is the default, which shows that the file was not used.
  EXPECT_EQ(PM_Prefs.copies, 1);
}

TEST_F(PmConfig, CheckRunLoadsAndEndsWritingNothing) {
  pdtest::SharedFolder();
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", PORT_COMMAND, "cat");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  // An earlier test may have left this file, which would spoil the check after the run that none
  // was written.
  unlink(PrefsPath().c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    // Without a display the program can only succeed if "-c" ends before a window is needed.
    unsetenv("DISPLAY");
    execl(PM_PROGRAM_PATH, "VelmoraX Print", "-c", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit keeps the child from running on as a second copy of the
    // test program, and 127 fails the status check below.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has a meaning only after a normal exit; a child ended by a signal stops the test
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(access(PrefsPath().c_str(), F_OK), 0);

  char arg0[] = "VelmoraX Print", arg1[] = "-c";
  char* argv[] = {arg0, arg1, nullptr};
  // The same start inside this process, where its results can be seen. It returns 0 with "-c"; the
  // server tests get 1 from a start without it.
  EXPECT_EQ(PM_Start(2, argv), 0);
  EXPECT_EQ(PM_PrinterCount, 1);
  EXPECT_STREQ(PM.local_addr, "127.0.0.1");
}

TEST_F(PmConfig, TableShortOrUnmarkedIsEmpty) {
  const std::string path = pdtest::SharedFolder() + "/PrinterList";
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", PORT_COMMAND, "cat");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  LoadConfig();
  EXPECT_EQ(PM_PrinterCount, 1);
  std::string bytes = testsupport::ReadFile(path);
  ASSERT_TRUE(testsupport::WriteFile(path, bytes.substr(0, bytes.size() - 1)));
  // One printer was loaded before, so a count of 0 also shows that a refused table clears the
  // former one.
  LoadConfig();
  EXPECT_EQ(PM_PrinterCount, 0);
  // bytes still has its full length, so only the changed first byte can cause this refusal.
  bytes[0] = 'X';
  ASSERT_TRUE(testsupport::WriteFile(path, bytes));
  LoadConfig();
  EXPECT_EQ(PM_PrinterCount, 0);
  EXPECT_EQ(PM_ChoosePrinter(0), -1);
}

// A native image of 240 x 120 pixels at 4 pixels per mm with a brick shift,
// a repeat of its own size (marked or not) and a drop shift.
std::string RepeatImage(int colours, int repeat, int drop) {
  const std::string path = testsupport::NewFolder("img") + "/design.xpf";
  pdtest::Design d = pdtest::Pattern(240, 120, colours);
  ZefFile* f = ZEF_Open(path.c_str(), "w,xpf");
  if (!f) return "";
  f->info->width = d.width;
  f->info->height = d.height;
  f->info->resolution = 4;  // pixels per mm
  f->info->repeat_view = repeat;
  f->info->brick_shift = 42;
  f->info->drop_shift = drop;
  f->info->colors = colours;
  f->info->color_table = d.palette.data();
  bool ok = ZEF_WriteInfo(f) == 0;
  for (int y = 0; ok && y < d.height; ++y) ok = ZEF_WriteIndexLine(f, d.index.data() + y * d.width) == 0;
  // ZEF_Close stands first in the condition so that the file is closed even after a failed write.
  ok = ZEF_Close(f) == 0 && ok;
  return ok ? path : "";
}

TEST_F(PmConfig, ImageInformation) {
  struct Case {
    const char* what;
    int colours, repeat, drop;
    // Cells are in mm: 240 / 4 = 60 and 120 / 4 = 30. The drop of 20 pixels is 5 mm. Colour boxes
    // stop at 32, so 12 and 5 colours keep their own counts.
    int boxes, cell_w, cell_h;
  } cases[] = {
      {"300 colours give 32 boxes; the repeat is the cell", 300, 1, 0, 32, 60, 30},
      {"a dropped repeat gives no cell", 12, 1, 20, 12, 0, 0},
      {"no repeat", 5, 0, 0, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = RepeatImage(c.colours, c.repeat, c.drop);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(PM_SetImage(path.c_str()), 0);
    EXPECT_EQ(PM_Image.loaded, 1);
    EXPECT_EQ(PM_Image.width, 240);
    EXPECT_EQ(PM_Image.colors, c.boxes);
    EXPECT_EQ(PM_Image.cell_w, c.cell_w);
    EXPECT_EQ(PM_Image.cell_h, c.cell_h);
    EXPECT_EQ(PM_Image.repeat, c.cell_w ? 1 : 0);
    EXPECT_EQ(PM_Image.shift_x, 11);  // 42 / 4 = 10.5, rounded
    EXPECT_EQ(PM_Image.shift_y, c.drop ? 5 : 0);
    EXPECT_EQ(PM_Image.colorways, 0);
    EXPECT_EQ(PM.cells[0], 1);
  }
}

// A six-colour native design of 60 x 20 pixels carrying colourways of the
// given names (a name may fill its whole field).
std::string ColourwayImage(const std::vector<std::string>& names) {
  const std::string path = testsupport::NewFolder("ways") + "/ways.xpf";
  XpfFile* f = XPFOpen(path.c_str(), "w");
  if (!f) return "";
  XpfImageHeader h{};
  h.width = 60;
  h.height = 20;
  h.colors = 6;
  h.resolution = 4;
  h.size_class = 6;
  h.image_type = 3;
  std::vector<uint8_t> colours(4 * 6);
  for (int c = 0; c < 6; ++c) colours[4 * c + 1] = static_cast<uint8_t>(c * 40);
  // All colourways point to this one vector, which lives until after XPFClose, as the pointers in
  // ways need.
  std::vector<ZefChartEntry> entries(6, ZefChartEntry{});
  std::vector<XpfColorway> ways(names.size(), XpfColorway{});
  for (size_t i = 0; i < names.size(); ++i) {
    // Copies no terminating zero. Shorter names end in the zeros of the empty record; one of full
    // length has no end at all, which is the case wanted.
    memcpy(ways[i].name, names[i].data(), std::min(names[i].size(), sizeof ways[i].name));
    ways[i].count = 6;
    ways[i].colors = entries.data();
  }
  bool ok = XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 && XPFSetField(f, XPF_FIELD_COLORS, colours.data(), 6) == 0 &&
            XPFSetField(f, XPF_FIELD_COLORWAYS, ways.data(), static_cast<int>(ways.size())) == 0;
  std::vector<uint32_t> row(60);
  for (int y = 0; ok && y < 20; ++y) {
    // Blocks ten pixels wide, moved on by one colour per row: x = 25, y = 5 gives (2 + 5) % 6 = 1.
    // Each row holds all six colours.
    for (int x = 0; x < 60; ++x) row[x] = static_cast<uint32_t>((x / 10 + y) % 6);
    ok = XPFWriteLine(f, row.data()) == 0;
  }
  return XPFClose(f) == 0 && ok ? path : "";
}

TEST_F(PmConfig, ColourwayNamesOfTheImage) {
  const std::string full(sizeof(XpfColorway::name), 'W');
  const std::string path = ColourwayImage({"Ground", "Indigo night", "", full});
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(PM_SetImage(path.c_str()), 0);
  // The empty name counts too: a colourway without a name keeps its place in the list.
  ASSERT_EQ(PM_Image.colorways, 4);
  EXPECT_STREQ(PM_Image.colorway_names[0], "Ground");
  EXPECT_STREQ(PM_Image.colorway_names[1], "Indigo night");
  EXPECT_STREQ(PM_Image.colorway_names[2], "");
  // A name filling the file's field arrives ended inside it, never run on.
  EXPECT_EQ(std::string(PM_Image.colorway_names[3]), full.substr(0, full.size() - 1));
  EXPECT_EQ(PM_Image.colors, 6);
  EXPECT_EQ(PM_Image.width, 60);
}

TEST_F(PmConfig, ChosenImageGetsAPrivateCopyRemovedWithIt) {
  const std::string path = RepeatImage(4, 0, 0);
  PM_Prefs.size_mode = 2;
  ASSERT_EQ(PM_SetImage(path.c_str()), 0);
  EXPECT_EQ(PM_Prefs.size_mode, 0);
  // Taken as a string of its own, since the next PM_SetImage changes PM.preview_copy and the old
  // path is needed to check the removal.
  const std::string copy = PM.preview_copy;
  ASSERT_FALSE(copy.empty());
  // rfind from position 0 tests for a prefix: the copy lies under the temporary folder.
  EXPECT_EQ(copy.rfind(OS_GetPathName(OS_PATH_TEMP), 0), 0u);
  EXPECT_EQ(testsupport::ReadFile(copy), testsupport::ReadFile(path));
  // A path that cannot be read gives -1 and drops the former choice altogether, unlike the
  // readable non-image in the next test, which gives 1 and stays chosen.
  EXPECT_EQ(PM_SetImage("/nonexistent/file.tif"), -1);
  EXPECT_EQ(PM.image_path[0], 0);
  EXPECT_EQ(PM_Image.loaded, 0);
  EXPECT_NE(access(copy.c_str(), F_OK), 0);
}

TEST_F(PmConfig, ReadableFileThatIsNoImageStaysChosenButNotLoaded) {
  const std::string good = RepeatImage(4, 0, 0);
  ASSERT_EQ(PM_SetImage(good.c_str()), 0);
  const std::string copy = PM.preview_copy;
  const std::string text = testsupport::NewFolder("img") + "/notes.tif";
  ASSERT_TRUE(testsupport::WriteFile(text, "not an image at all\n"));
  // Set again because the good image has already put it to 0; otherwise the check below would
  // prove nothing about the failed load.
  PM_Prefs.size_mode = 2;
  EXPECT_EQ(PM_SetImage(text.c_str()), 1);
  EXPECT_STREQ(PM.image_path, text.c_str());
  EXPECT_EQ(PM_Image.loaded, 0);
  EXPECT_EQ(PM_Prefs.size_mode, 0);
  EXPECT_EQ(PM.preview_copy[0], 0);
  EXPECT_NE(access(copy.c_str(), F_OK), 0);  // the former image's copy went with it
  EXPECT_EQ(PM.cells[0], 1);
}

}  // namespace
