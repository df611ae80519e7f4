// The library's file dialogs answered by the toolkit's chooser: the chosen
// path and folder reach the caller, and a save takes its format from the
// chosen name.
#include <gtest/gtest.h>

#include <cstring>

#include "design/files/files.h"
#include "design/files/filedialogs_toolkit.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

namespace {

// Gives the toolkit's chooser a prepared answer, opens a dialog and checks the buffers the caller
// passed in. The fixture installs the dialogs before a test and clears the library's handler after
// it, so ZEF_ListDirDialog is answered by the same chooser as the direct calls.
// XwHeadlessFileChoice has to come before the dialog it answers; a null choice stands for cancel.
class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override { ZK_InstallFileDialogs(); }
  void TearDown() override { ZEF_SetDialogHandler(nullptr); }
};

TEST_F(FileDialogs, SaveTakesTheFormatOfTheChosenName) {
  struct Case {
    const char* chosen;
    int format;
  } cases[] = {
      {"/work/rose.TIF", ZEF_FORMAT_TIFF}, {"/work/rose.png", ZEF_FORMAT_PNG},
      {"/work/rose.jpg", ZEF_FORMAT_JPEG}, {"/work/rose.xpf", ZEF_FORMAT_XPF},
      {"/work/rose.unknown", ZEF_FORMAT_XPF},
  };
  for (const Case& c : cases) {
    char path[ZEF_DIALOG_PATH] = "rose.xpf";
    char folder[ZEF_DIALOG_PATH] = "/work";
    // Starting from -1 shows that the dialog wrote both values, even where 0 is expected.
    int format = -1, option = -1;
    XwHeadlessFileChoice(c.chosen);
    ASSERT_NE(ZK_SaveFileDialog("Save", path, &format, &option, folder, nullptr), 0) << c.chosen;
    EXPECT_STREQ(path, c.chosen);
    EXPECT_STREQ(folder, "/work");
    EXPECT_EQ(format, c.format) << c.chosen;
    EXPECT_EQ(option, 0);
  }
}

TEST_F(FileDialogs, OpenFolderAndCancel) {
  char path[ZEF_DIALOG_PATH] = "";
  char folder[ZEF_DIALOG_PATH] = "/start";
  XwHeadlessFileChoice("/designs/a.xpf");
  EXPECT_NE(ZK_OpenFileDialog("Open", path, folder, "*.xpf"), 0);
  EXPECT_STREQ(path, "/designs/a.xpf");
  EXPECT_STREQ(folder, "/designs");

  XwHeadlessFileChoice(nullptr);
  EXPECT_EQ(ZK_OpenFileDialog("Open", path, folder, "*.xpf"), 0);
  // Cancelling must leave the path of the previous choice in the buffer.
  EXPECT_STREQ(path, "/designs/a.xpf");

  XwHeadlessFileChoice("/output");
  EXPECT_NE(ZEF_ListDirDialog(folder), 0);
  EXPECT_STREQ(folder, "/output");
}

}  // namespace
