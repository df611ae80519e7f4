// The file manager window driven one event at a time: its controls as the
// rules enable them, clicks in the tree and the list, Shift selection, the
// sort buttons, the thumbnail and the colour bar read back by pixels, and
// Load opening the chosen image. Runs headless, and under Xvfb on GTK.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "design/files/filedialogs_toolkit.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/fman_internal.h"
#include "design/files/fman_toolkit.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

void WritePicture(const std::string& path, int w, int h, int colors) {
  ZefFile* f = ZEF_Open(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  f->info->width = w;
  f->info->height = h;
  std::vector<uint8_t> table(static_cast<size_t>(colors) * 4 + 4);
  for (int i = 0; i < colors; ++i) {
    table[4 * i + 1] = static_cast<uint8_t>(i * 60);
    table[4 * i + 2] = 10;
    table[4 * i + 3] = static_cast<uint8_t>(250 - i * 50);
  }
  f->info->colors = colors;
  f->info->color_table = table.data();
  f->info->image_type = ZEF_TYPE_INDEXED;
  ASSERT_EQ(ZEF_WriteInfo(f), 0);
  std::vector<uint16_t> idx(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) idx[x] = static_cast<uint16_t>((x / 40 + y / 40) % colors);
    ASSERT_EQ(ZEF_WriteIndexLine(f, idx.data()), 0);
  }
  ASSERT_EQ(ZEF_Close(f), 0);
}

class FileManWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool display = std::getenv("XW_BACKEND") == nullptr || std::string(std::getenv("XW_BACKEND")) != "headless";
    if (display && !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    FILES_Reset();
    folder_ = testsupport::NewFolder("fmwin");
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    recorder::SetMainWindow(false);
    ZK_InstallFileDialogs();
    mkdir((folder_ + "/sub").c_str(), 0777);
    WritePicture(folder_ + "/wide.png", 552, 246, 5);
    WritePicture(folder_ + "/small.tif", 30, 20, 2);
    testsupport::WriteFile(folder_ + "/notes.txt", "text");
    FM.cwd = folder_;
    window_ = FMW_Open();
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) FMW_Close();
    FILES_Reset();
    ZEF_SetDialogHandler(nullptr);
    XwEndSession();
  }
  int Row(const std::string& name) const {
    for (size_t i = 0; i < FM.files.size(); ++i)
      if (FM.files[i].name == name) return static_cast<int>(i);
    return -1;
  }
  // A primary press at (x, y) of the window with the modifier state.
  int Press(int x, int y, int state = 0) {
    Inp.window = window_;
    Inp.x = x;
    Inp.y = y;
    Inp.state = state;
    Inp.time += 1000;  // never a double click
    return FMW_Handle(XE_PRESS1);
  }
  int ClickFile(const std::string& name, int state = 0) { return Press(300, 55 + 16 * Row(name) + 8, state); }
  int Hit(int id) {
    Inp.window = window_;
    Inp.item = id;
    return FMW_Handle(XE_CONTROL);
  }
  bool Enabled(int id) {
    XwWindow* c = XwFind(window_, id);
    return c && c->enabled;
  }
  std::string folder_;
  XwWindow* window_ = nullptr;
};

TEST_F(FileManWindow, ControlsSelectionSortAndPreview) {
  for (int id : std::initializer_list<int>{FM_PLACES, FM_PATH, FM_COL_NAME, FM_COL_SIZE, FM_COL_DATE, FM_COL_TYPE, FM_TREE_BAR, FM_LIST_BAR,
                 FM_NEW_FOLDER, FM_COPY, FM_MOVE, FM_DELETE, FM_LOAD, 10000, 10015})
    ASSERT_NE(XwFind(window_, id), nullptr) << id;
  ASSERT_EQ(FM.files.size(), 3u);
  // The root selected and no file: nothing to copy, move, delete or load.
  EXPECT_FALSE(Enabled(FM_COPY));
  EXPECT_FALSE(Enabled(FM_LOAD));
  EXPECT_TRUE(Enabled(FM_NEW_FOLDER));
  // One file: everything; a Shift range of two: no Load.
  ClickFile("wide.png");
  EXPECT_EQ(FM.filesel, 1);
  EXPECT_TRUE(Enabled(FM_COPY));
  EXPECT_TRUE(Enabled(FM_LOAD));
  ClickFile("notes.txt", 0x40);
  EXPECT_GE(FM.filesel, 2);
  EXPECT_FALSE(Enabled(FM_LOAD));
  // Sorting by size, then again the other way.
  Hit(FM_COL_SIZE);
  EXPECT_EQ(XwGetValue(XwFind(window_, FM_COL_SIZE)), 1);
  EXPECT_EQ(FM.files.front().name, "notes.txt");
  Hit(FM_COL_SIZE);
  EXPECT_EQ(XwGetValue(XwFind(window_, FM_COL_SIZE)), 2);
  EXPECT_EQ(XwGetValue(XwFind(window_, FM_COL_TYPE)), 0);
  EXPECT_EQ(FM.files.back().name, "notes.txt");
  // The wide picture's thumbnail and colour bar, by pixels.
  ClickFile("wide.png");
  for (int i = 0; i < 2000 && D_State.load() == 1; ++i) usleep(1000);
  ASSERT_EQ(D_State.load(), 3);
  FMW_Handle(XE_TIMER);
  EXPECT_EQ(D_State.load(), 0);
  // Row 61 of the thumbnail is its first picture row; above it stays white.
  EXPECT_EQ(XwReadPixel(window_, 7 + 10, 366 + 30), 0xFFFFFF);
  EXPECT_EQ(XwReadPixel(window_, 7 + 10, 366 + 61 + 2), static_cast<int64_t>(Icon[(61 + 2) * 276 + 10].load()));
  EXPECT_EQ(XwReadPixel(window_, 7 + 10, 366 + 61 + 2), 0u | 10u << 8 | 250u << 16);
  EXPECT_EQ(XwReadPixel(window_, 7 + 55 + 10, 630), 60u | 10u << 8 | 200u << 16) << "the second colour's box";
  char text[64];
  EXPECT_STREQ(XwGetText(XwFind(window_, 10001), text), "5");
  EXPECT_STREQ(XwGetText(XwFind(window_, 10009), text), "552, 246");
  // A file of no image format clears the preview.
  ClickFile("notes.txt");
  EXPECT_EQ(XwReadPixel(window_, 7 + 10, 366 + 61 + 2), 0xFFFFFF);
  EXPECT_STREQ(XwGetText(XwFind(window_, 10009), text), "");
}

TEST_F(FileManWindow, TreeClickChangesTheFolderAndLoadOpensTheImage) {
  ASSERT_GE(FMW.rows.size(), 2u);
  EXPECT_EQ(std::string(FMW.rows[1]->name), "sub");
  Press(7 + 40, 37 + 16 + 8);
  EXPECT_EQ(FM.cwd, folder_ + "/sub");
  EXPECT_TRUE(FM.files.empty());
  EXPECT_TRUE(Enabled(FM_COPY)) << "a folder below the root can be copied";
  Press(7 + 20, 37 + 8);
  EXPECT_EQ(FM.cwd, FMW.tree->path);
  ClickFile("small.tif");
  Image.state = IMG_STATE_NONE;
  EXPECT_EQ(Hit(FM_LOAD), 1);
  FMW_Close();
  window_ = nullptr;
  EXPECT_EQ(Image.width, 30);
  EXPECT_EQ(Image.height, 20);
  EXPECT_EQ(Gl.image_path[0], 0) << "an imported file is no save path";
}

TEST_F(FileManWindow, DoubleClickOnTheSelectedNameRenamesItWithItsCompanions) {
  for (const char* n : {"c.dsg", "c.lay", "c.pal"}) testsupport::WriteFile(folder_ + "/" + n, n);
  // A format stored in three files (none of the library's formats has
  // companions).
  FM_BuildTypes({{"TIFF", "*.tif|*.tiff", ""}, {"PNG", "*.png", ""}, {"Two-file design", "*.dsg", "lay|pal"}});
  // To the subfolder and back: the list is read again.
  Press(7 + 40, 37 + 16 + 8);
  Press(7 + 20, 37 + 8);
  ASSERT_EQ(FM.cwd, folder_);
  ASSERT_GE(Row("c.dsg"), 0);
  EXPECT_LT(Row("c.lay"), 0) << "companions are not listed";
  // The hook reaches statics only: the name the edit field was shown with,
  // and the one typed into it (no extension: the old one is kept).
  static std::string shown;
  static const char* typed;
  shown.clear();
  typed = "renamed";
  XwModalHook = [](XwWindow* edit) {
    char text[256];
    shown = XwGetText(edit, text);
    XwCtlTyped(edit, typed);
    XwCtlKey(edit, XK_RETURN);
  };
  ClickFile("c.dsg");
  EXPECT_TRUE(shown.empty()) << "a click that selects does not rename";
  // A second press on the selected name within the double-click time.
  Inp.y = 55 + 16 * Row("c.dsg") + 8;
  Inp.time += 100;
  FMW_Handle(XE_PRESS1);
  XwModalHook = nullptr;
  EXPECT_EQ(shown, "c.dsg");
  for (const char* n : {"renamed.dsg", "renamed.lay", "renamed.pal"}) EXPECT_EQ(access((folder_ + "/" + n).c_str(), F_OK), 0) << n;
  for (const char* n : {"c.dsg", "c.lay", "c.pal"}) EXPECT_NE(access((folder_ + "/" + n).c_str(), F_OK), 0) << n;
  EXPECT_GE(Row("renamed.dsg"), 0) << "the list shows the new name";
  EXPECT_LT(Row("c.dsg"), 0);
}

}  // namespace
