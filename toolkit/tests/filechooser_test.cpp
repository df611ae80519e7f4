// The file chooser with scripted answers: what the caller's buffers receive,
// and that nothing is written when the user gives up or the choice does not fit.
#include <cstring>
#include <string>

#include "toolkit/tests/xwctl_test.h"

namespace {

class FileChooserTest : public CtlTest {};

TEST_F(FileChooserTest, OpenAndSaveFillPathAndFolder) {
  char path[256] = "start.xpf";
  char folder[256] = "/designs";
  XwHeadlessFileChoice("/designs/spring/rose.tif");
  EXPECT_EQ(XwFileChooser(XW_CHOOSE_OPEN, "Open", path, sizeof path, folder, sizeof folder, "*.tif|*.png"), 1);
  EXPECT_STREQ(path, "/designs/spring/rose.tif");
  EXPECT_STREQ(folder, "/designs/spring");

  // The answer is used once; the next chooser is cancelled and writes nothing.
  EXPECT_EQ(XwFileChooser(XW_CHOOSE_SAVE, "Save", path, sizeof path, folder, sizeof folder, nullptr), 0);
  EXPECT_STREQ(path, "/designs/spring/rose.tif");

  XwHeadlessFileChoice("/out.xpf");
  EXPECT_EQ(XwFileChooser(XW_CHOOSE_SAVE, "Save", path, sizeof path, nullptr, 0, nullptr), 1);
  EXPECT_STREQ(path, "/out.xpf");
}

TEST_F(FileChooserTest, FolderChooserAndMacRomanNames) {
  char folder[256] = "/";
  XwHeadlessFileChoice("/Volumes/Caf\x8E");  // Mac Roman e-acute
  EXPECT_EQ(XwFileChooser(XW_CHOOSE_FOLDER, "Folder", nullptr, 0, folder, sizeof folder, nullptr), 1);
  EXPECT_STREQ(folder, "/Volumes/Caf\x8E");
}

TEST_F(FileChooserTest, ChoiceThatDoesNotFitLeavesTheBuffersAlone) {
  char path[16] = "old";
  char folder[8] = "keep";
  XwHeadlessFileChoice("/a/very/long/folder/name.xpf");
  EXPECT_EQ(XwFileChooser(XW_CHOOSE_OPEN, "Open", path, sizeof path, folder, sizeof folder, nullptr), 0);
  EXPECT_STREQ(path, "old");
  EXPECT_STREQ(folder, "keep");
  XwHeadlessFileChoice("/ab/c.xpf");
  EXPECT_EQ(XwFileChooser(XW_CHOOSE_OPEN, "Open", path, sizeof path, folder, sizeof folder, nullptr), 1);
  EXPECT_STREQ(folder, "/ab");
  EXPECT_EQ(XwFileChooser(7, "?", path, sizeof path, folder, sizeof folder, nullptr), 0);
}

}  // namespace
