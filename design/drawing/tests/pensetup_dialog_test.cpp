// The pen-setup and slider dialogs through the toolkit (headless backend),
// driven by queued events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "toolkit/xwctl.h"
#include "toolkit/xw.h"

namespace {

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    ZK_InstallDrawingDialogs();
    DW_Reset();
  }
  void TearDown() override {
    DW_Reset();
    XwEndSession();
  }
};

// A preset builds its dash mask; the secondary button closes and the
// highlighted shape is applied with aspect and angle reset.
TEST_F(DialogTest, PresetDashesAndShape) {
  Dw.settings.shape = DW_PEN_DIAMOND;
  Dw.settings.aspect = 0.5;
  Dw.settings.angle = 1.0;
  XwSendEvent(nullptr, XE_CONTROL, 512, 3, 0);  // "40,40,10,40"
  XwSendEvent(nullptr, XE_PRESS2, 0, 0, 0);
  PenSetup(3);
  EXPECT_EQ(Dw.settings.dash[0], 40);
  EXPECT_EQ(Dw.settings.dash[2], 10);
  EXPECT_EQ(Dw.settings.dash[4], 0);
  EXPECT_EQ(Dw.settings.dash_on, 1);
  ASSERT_EQ(Dw.dash_period, 130);
  EXPECT_EQ(Dw.dash_mask[39], 1);
  EXPECT_EQ(Dw.dash_mask[40], 0);
  EXPECT_EQ(Dw.dash_mask[80], 1);
  EXPECT_EQ(Dw.dash_mask[90], 0);
  EXPECT_EQ(Dw.settings.shape, DW_PEN_DIAMOND);
  EXPECT_EQ(Dw.settings.aspect, 1.0);
  EXPECT_EQ(Dw.settings.angle, 0.0);
}

TEST_F(DialogTest, TypedDashesAreCutAtSeparatorsAndBounded) {
  DW_SetDashText("5|6 7;8.9:10-11_12/13");
  const uint16_t want[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Dw.settings.dash[i], want[i]) << i;
  std::string many;
  for (int i = 0; i < 40; ++i) many += "3,";
  DW_SetDashText(many.c_str());
  EXPECT_EQ(Dw.settings.dash[28], 3);
  EXPECT_EQ(Dw.settings.dash[29], 0);  // the list stays ended
  EXPECT_EQ(Dw.dash_period, 29 * 3);
  DW_SetDashText("");
  EXPECT_EQ(Dw.dash_period, 2);
  char text[64];
  DW_SetDashText("40,40,5,35");
  DW_DashText(text, sizeof text);
  EXPECT_STREQ(text, "40,40,5,35");
}

int last_value = -1, calls = 0;
void Track(int value, int) {
  last_value = value;
  ++calls;
}

TEST_F(DialogTest, SliderOkCancelAndExtra) {
  int value = 40;
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  EXPECT_EQ(Slider("Density", 0, 100, &value, Track, nullptr), 1);
  EXPECT_EQ(value, 40);
  // Cancel calls back once more with the value on entry.
  calls = 0;
  XwSendEvent(nullptr, XE_CONTROL, 186, 0, 0);
  value = 250;
  EXPECT_EQ(Slider("Density", 0, 100, &value, Track, nullptr), 0);
  EXPECT_EQ(value, 250);
  EXPECT_EQ(last_value, 100);
  EXPECT_EQ(calls, 2);
  XwSendEvent(nullptr, XE_CONTROL, 16980, 0, 0);
  EXPECT_EQ(Slider("Density", 0, 100, &value, nullptr, "All"), 1);
  EXPECT_EQ(value, 101);
}

// The colour popup answers with the position counted from the first entry
// listed, and with the current value when nothing is chosen.
TEST_F(DialogTest, ColorsPopupGivesThePositionFromTheFirstEntry) {
  storetest::NewImage(16, 2, 12);
  const int third[] = {3};
  XwHeadlessPopupChoice(third, 1);
  EXPECT_EQ(ColorsPopup(0, 0, 0, 12), 2);
  XwHeadlessPopupChoice(third, 1);
  EXPECT_EQ(ColorsPopup(0, 0, 5, 12), 2);  // index 7, relative to 5
  XwHeadlessPopupChoice(nullptr, 0);
  EXPECT_EQ(ColorsPopup(4, 1, 0, 12), 4);
}

}  // namespace
