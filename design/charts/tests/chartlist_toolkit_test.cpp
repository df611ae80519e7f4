// The chart chooser window (headless backend), driven by queued events: a row
// chosen twice accepts it, OK takes the chosen row, OK stays disabled until a
// name is chosen, and the right button cancels.
#include <gtest/gtest.h>

#include <cstdio>

#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"

namespace {

TEST(ChartChooser, RowsOkAndCancel) {
  XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
  const std::string folder = testsupport::NewFolder("chooser");
  std::snprintf(COLORS_DIRECTORY, SHELL_FOLDER_SIZE, "%s", folder.c_str());
  for (const char* f : {"C.xcd", "A.xcd", "B.aco", "notes.txt"})
    ASSERT_TRUE(testsupport::WriteFile(folder + "/" + f, "x"));
  char name[256] = "";

  // Load mode lists every chart kind by name; the same row twice accepts.
  XwSendEvent(nullptr, XE_CONTROL, 399, 1, 0);
  XwSendEvent(nullptr, XE_CONTROL, 399, 1, 0);
  ASSERT_EQ(ColorChart_ListDialog("Load", name, 0), 1);
  EXPECT_STREQ(name, "B.aco");

  // Save mode lists native charts only; OK takes the row chosen.
  XwSendEvent(nullptr, XE_CONTROL, 399, 1, 0);
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  ASSERT_EQ(ColorChart_ListDialog("Save", name, 1), 1);
  EXPECT_STREQ(name, "C.xcd");

  // OK before any name does nothing; the right button cancels.
  name[0] = 0;
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  XwSendEvent(nullptr, XE_PRESS2, 0, 0, 0);
  EXPECT_EQ(ColorChart_ListDialog("Save", name, 1), 0);
  EXPECT_STREQ(name, "");

  // Installed, it answers the chart core's chooser.
  ColorChart_UseToolkit();
  XwSendEvent(nullptr, XE_CONTROL, 399, 0, 0);
  XwSendEvent(nullptr, XE_CONTROL, 186, 0, 0);
  EXPECT_EQ(ColorChart_List("Load", name, 0), 0);
  ColorChart_ListWindow = nullptr;
  XwEndSession();
}

}  // namespace
