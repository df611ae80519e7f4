// The colourways mode's windows on the headless backend: the mode's toolbar
// stands in for the main one while it runs, the colour search cancels
// without touching the selected colour, and the end gives the main toolbar
// back.
#include <gtest/gtest.h>

#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"

namespace {

int Pass(int type) { return type; }

TEST(ColorwaysWindows, ToolbarSearchAndEnd) {
  XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
  Gl.main_window = XwCreate(0, 0, 0, 1000, 700, Pass);
  storetest::NewImage(8, 2, 4);
  CW_UseToolkit();
  ASSERT_EQ(CW_Start(), 1);
  EXPECT_NE(MNU_ShownToolbar, nullptr);
  EXPECT_EQ(ToolbarHandler, nullptr);  // the clicks reach the mode's loop
  EXPECT_EQ(MNU_ShownToolbar[0].id, 25);

  // Escape cancels the search; the selected colour stays.
  C_Selected = ChartEntry{};
  C_Selected.red = 7;
  XwSendEvent(nullptr, 515, 0, 0, 0);
  EXPECT_EQ(CW_SearchColor(3, nullptr, 0), 0);
  EXPECT_EQ(C_Selected.red, 7);

  // The add button through the mode's event handling.
  SH_Inp->item = 314;
  EXPECT_EQ(CW_Event(XE_TOOLBAR), 0);
  // A button of the windows (the tile layout) is left to them.
  SH_Inp->item = 316;
  EXPECT_EQ(CW_Event(XE_TOOLBAR), XE_TOOLBAR);
  EXPECT_EQ(Image.n_colorways, 2);
  EXPECT_EQ(CW_Active, 1);

  CW_End();
  EXPECT_EQ(MNU_ShownToolbar, nullptr);
  EXPECT_EQ(ToolbarHandler, MainMenuSelect);
  CW_Free(0);
  CW_ListWindow = nullptr;
  IMG_Reset();
  XwDestroy(Gl.main_window);
  Gl.main_window = nullptr;
  XwEndSession();
}

}  // namespace
