// The separation tool on a display, run from its command with queued events:
// its toolbar and docked layer list show, colours picked in the colour table
// enter the first layer, a duplicated layer gets the hue wheel's window, and
// done leaves the layered design with the expected layers and levels.
#include <gtest/gtest.h>

#include <vector>

#include "design/base/globals.h"
#include "design/drawing/tests/queued_steps.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/dq_internal.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "design/shell/shell.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"

namespace {

using queued::Send;
using queued::Step;

constexpr uint32_t kColours = 60;
constexpr int kW = 120, kH = 80;

void MakeDesign() {
  storetest::NewImage(kW, kH, kColours);
  for (uint32_t i = 0; i < kColours; ++i)
    Image.colors[i] = {0, static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i * 4), static_cast<uint8_t>(i * 17)};
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) row[x] = static_cast<uint32_t>((x / 2 + y) % kColours);
    ISL_store(y, -1, row.data());
  }
  Image.resolution = 10;
}

class SeparationDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mainframe::Options o;
    o.make_design = MakeDesign;
    mainframe::Open(o);
    DQ_InstallToolkit();
  }
  static void TearDownTestSuite() { mainframe::Close(); }
  void SetUp() override {
    if (!mainframe::XDisplay()) GTEST_SKIP() << "no display";
    queued::Open();
  }
  void TearDown() override { queued::Close(); }
};

TEST_F(SeparationDisplay, PicksDuplicateWheelAndDone) {
  XwWindow* main = Gl.main_window;
  ASSERT_NE(main, nullptr);
  bool list_shown = false, toolbar_shown = false, wheel_shown = false;
  int layers_seen = 0;
  auto pick = [&](int c) {
    Step([c] { Gl.picked_index = c; });
    Send(main, DQ_EV_COLOR_CLICK, c);
  };
  Step([&] {
    list_shown = Gl.separations_window != nullptr;
    toolbar_shown = XwGetToolbarItem(main, DQ_CMD_DUPLICATE) != nullptr && XwGetToolbarItem(main, DQ_CMD_DONE) != nullptr &&
                    XwGetToolbarItem(main, DQ_CMD_METHOD0 + 3) != nullptr;
  });
  pick(3);
  pick(7);
  Send(main, DQ_EV_TOOLBAR, DQ_CMD_DUPLICATE);
  Send(main, DQ_EV_TOOLBAR, DQ_CMD_METHOD0 + 1);
  Step([&] {
    layers_seen = DQ_layers;
    wheel_shown = DQ_Method.open == 1;
  });
  Send(main, DQ_EV_TOOLBAR, DQ_CMD_DONE);
  ASSERT_EQ(DQ_Main(0), 1);
  EXPECT_TRUE(list_shown);
  EXPECT_TRUE(toolbar_shown);
  EXPECT_TRUE(wheel_shown);
  EXPECT_EQ(layers_seen, 2);
  EXPECT_EQ(Gl.separations_window, nullptr);
  ASSERT_EQ(Image.image_type, IMG_TYPE_LAYERED);
  ASSERT_EQ(Image.n_layers, 3);
  // Both layers have two levels from the flags picked on the first: colours
  // 3 and 7 print, the others not.
  for (int y = 0; y < kH; y += 7)
    for (int x = 0; x < kW; x += 5) {
      const uint32_t old = static_cast<uint32_t>((x / 2 + y) % kColours);
      const uint32_t v = RLE_GetPixel(&Image, y, x) & RLE_size->index_mask;
      ASSERT_LT(v, Image.ncolors);
      const uint8_t* q = Image.combinations + static_cast<size_t>(v) * Image.n_layers;
      const int want = old == 3 || old == 7;
      EXPECT_EQ(q[1], want) << x << "," << y;
      EXPECT_EQ(q[2], want) << x << "," << y;
    }
}

}  // namespace
