// The units widget and the image information window through the toolkit
// (headless backend): the widget's controls where its layout puts them, and
// the window opening and closing when nothing more can arrive.
#include <gtest/gtest.h>

#include "design/shell/shell_internal.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "toolkit/xw.h"

namespace {

// Builds the real controls in a headless session and compares them with the computed layout, then
// runs the information window once. Child finds a control by its id among a window's direct
// children and gives null when there is none, which is how a dropped part is recognised. Each test
// opens its own session before creating windows and ends it afterwards.
XwWindow* Child(XwWindow* w, int id) {
  for (int i = 0; i < w->nchild; ++i)
    if (w->children[i] && w->children[i]->id == id) return w->children[i];
  return nullptr;
}

TEST(UnitsWidgetToolkit, ControlsWhereTheLayoutPutsThem) {
  XwSession("Main", "Velmora III 9.84", 1);
  Cfg.units_system = 0;
  struct Case {
    int label_w, unit_w, res_w, unit, res_unit;
  } cases[] = {{130, 70, 75, 1, 4}, {130, 70, 75, 2, 5}, {0, 70, 0, 1, 4}, {100, 0, 75, 1, 5}};
  for (const Case& c : cases) {
    XwWindow* w = XwCreate(-221, 10, 10, 280, 295, nullptr);
    ASSERT_NE(w, nullptr);
    CreateUnitsWidget(w, 0, 265, c.label_w, c.unit_w, c.res_w, c.unit, c.res_unit);
    // The layout gets the same origin and widths as the widget, so a change to either side alone
    // shows up here.
    const UnitsWidgetLayout l = SH_UnitsWidgetLayout(0, 265, c.label_w, c.unit_w, c.res_w, c.unit, c.res_unit);
    XwWindow* label = Child(w, 527);
    XwWindow* unit = Child(w, 306);
    XwWindow* res = Child(w, 401);
    EXPECT_EQ(label != nullptr, l.label == 1);
    EXPECT_EQ(unit != nullptr, l.unit == 1);
    EXPECT_EQ(res != nullptr, l.resolution == 1);
    if (unit) {
      EXPECT_EQ(unit->x, l.unit_x);
      EXPECT_EQ(unit->width, l.unit_width);
      EXPECT_EQ(unit->value, l.unit_item);
    }
    if (res) {
      EXPECT_EQ(res->x, l.resolution_x);
      EXPECT_EQ(res->width, l.resolution_width);
      EXPECT_EQ(res->value, l.resolution_item);
    }
    XwDestroy(w);
  }
  XwEndSession();
}

TEST(ImageInfoToolkit, OpensAndClosesItsWindow) {
  XwSession("Main", "Velmora III 9.84", 1);
  ShellUI_UseToolkit();
  // A leftover event type must not survive the window: ImageInfo has to leave it at 0.
  Inp.type = 55;
  EXPECT_EQ(ImageInfo(3), 0);
  EXPECT_EQ(Inp.type, 0);
  // The global window pointer must be cleared on closing, or later code would see a window that is
  // gone.
  EXPECT_EQ(ImageInfo_Wid, nullptr) << "closed when nothing more can arrive";
  EXPECT_NE(ImageInfo_resolution_unit, 0) << "its units are remembered";
  XwEndSession();
}

}  // namespace
