// The interactive transforms on a display, driven by scripted events of the
// event layer: a corner of the four-corner stretch dragged, the preview on
// the screen read back before the accept, and the accepted area shown
// pixel for pixel as the preview was; a box edge dragged and accepted; the
// result placed, and undo restores every pixel of the design. With pointer
// events made through XTest: the area dragged in the area tool and turned
// by its handle, a box edge and a stretch corner dragged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_toolkit.h"
#include "design/areas/loops_internal.h"
#include "design/base/folders.h"
#include "design/base/shellinput.h"
#include "design/files/files.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"

// Xlib last: its macros would rename names in the headers above.
#include "design/areas/tests/display_design.h"
#include "design/areas/tests/pointer_script.h"
#include "testsupport/mainframe_fixture.h"
#include "testsupport/xdisplay.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using areadisplay::CopyArea;
using areadisplay::kH;
using areadisplay::kW;
using areadisplay::Screen;

struct Scripted {
  int type, x, y, state;
};
std::deque<Scripted> script;
std::vector<uint32_t> shot;  // the screen as the last scripted accept found it

int Next() {
  if (script.empty()) return 1030;
  const Scripted e = script.front();
  script.pop_front();
  if (e.type == ' ') shot = Screen();  // the preview, before the accept
  SH_Inp->type = e.type;
  SH_Inp->x = e.x;
  SH_Inp->y = e.y;
  SH_Inp->state = e.state;
  return e.type;
}

class LoopsDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mainframe::Open({.workers = 0, .flags = 0, .make_design = areadisplay::MakeDesign}); }
  static void TearDownTestSuite() { mainframe::Close(); }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_NE(Gl.canvas_window, nullptr);
    areadisplay::ShowDesign();
    std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/work.xpf", testsupport::NewFolder("loops").c_str());
    saved_ = ShellInput;
    ShellInput.wait_event = Next;
    script.clear();
  }
  void TearDown() override {
    ShellInput = saved_;
    SetFunction(0, 0);
    Areas_Reset();
    U_Reset();
  }
  ShellInputOps saved_;
};

int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int bad = 0;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) bad += a[k] != b[k];
  return bad;
}

TEST_F(LoopsDisplay, StretchedCornerPreviewEqualsTheAcceptedArea) {
  const int n = CopyArea(20, 20, 40, 30);
  ASSERT_EQ(n, 0);
  Select_area(n);
  const std::vector<uint32_t> design = Screen();
  // The bottom-right corner (60, 50) dragged to (90, 70).
  script = {{XE_MOTION, 59, 49, 0}, {XE_PRESS1, 60, 50, 1}, {XE_MOTION, 75, 60, 1}, {XE_MOTION, 90, 70, 1},
            {XE_RELEASE, 90, 70, 0}, {' ', 0, 0, 0}};
  Manual_Stretch();
  ASSERT_TRUE(script.empty());
  EXPECT_GE(AreaLoopTrace.previews, 1);
  EXPECT_EQ(A[n].width, 70);
  EXPECT_EQ(A[n].height, 50);
  // Both screens carry the dashed outline of the same quadrilateral; only
  // its dashes may fall differently.
  const std::vector<uint32_t> accepted = Screen();
  EXPECT_LT(Differences(accepted, shot), 2 * (70 + 50));
  EXPECT_NE(accepted, design);
  // Placed and undone: the design as it was.
  const std::vector<uint32_t> before = storetest::StoredPixels();
  ASSERT_EQ(Place_area(n), 0);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);
}

TEST_F(LoopsDisplay, DraggedBoxEdgeResizesWhereThePreviewStood) {
  const int n = CopyArea(20, 20, 40, 30);
  ASSERT_EQ(n, 0);
  Select_area(n);
  script = {{XE_MOTION, 59, 35, 0}, {XE_PRESS1, 59, 35, 1}, {XE_MOTION, 79, 35, 1}, {XE_RELEASE, 79, 35, 0},
            {' ', 0, 0, 0}};
  Manual_Resize(0);
  ASSERT_TRUE(script.empty());
  EXPECT_EQ(A[n].width, 60);
  EXPECT_EQ(A[n].area.pos_x, 20);
  const std::vector<uint32_t> accepted = Screen();
  // The preview stood where the result stands: its box is the result's.
  int bad = 0;
  for (int y = 20; y < 50; ++y)
    for (int x = 20; x < 80; ++x)
      if (accepted[static_cast<size_t>(y) * kW + x] != shot[static_cast<size_t>(y) * kW + x]) ++bad;
  EXPECT_LT(bad, 60 * 30 / 10) << "the scaled preview and the resized area differ in " << bad << " pixels";
}

bool HasXTest() {
  Display* d = mainframe::XDisplay();
  int event_base, error_base, major, minor;
  return d && XTestQueryExtension(d, &event_base, &error_base, &major, &minor);
}

// The area tool with the pointer: a press on the active area and a drag of
// (+60, +30) move it there; then its rotation handle turned by half a
// radian about its centre, the preview read back before the third button
// accepts, and the turned area shown where the preview stood. Placed and
// undone, the design is as it was.
TEST_F(LoopsDisplay, PointerDragsTheAreaAndTurnsItByItsHandle) {
  if (!HasXTest()) GTEST_SKIP() << "no XTest";
  ShellInput = saved_;  // the shell's own waits, fed by XTest
  pointerscript::Use pointer;
  ASSERT_TRUE(pointerscript::Calibrate());
  using pointerscript::kMove, pointerscript::kPress, pointerscript::kRelease;
  const int n = CopyArea(20, 20, 40, 30);
  ASSERT_EQ(n, 0);
  Area_HideBound();
  const std::vector<uint32_t> design = Screen();
  Select_area(n);

  // The screen is read while the tool still runs, once the drag has ended.
  pointerscript::steps = {{kMove, 0, 35, 30},  {kPress, 1, 36, 31},   {kMove, 0, 56, 41},
                          {kMove, 0, 76, 51},  {kMove, 0, 96, 61},    {kRelease, 1, 96, 61},
                          {kMove, 0, 150, 100}, {kMove, 0, 151, 101, true}};
  pointerscript::shot_w = kW;
  pointerscript::shot_h = kH;
  SetFunction(177, 0);  // the tool ends into a copy: the areas stay out
  pointerscript::probe = [] { return "[active " + std::to_string(Active_area) + "]"; };
  Area_Manager();
  EXPECT_TRUE(pointerscript::AllTaken()) << pointerscript::trace;
  EXPECT_EQ(A[n].area.pos_x, 80) << pointerscript::trace;
  EXPECT_EQ(A[n].area.pos_y, 50);
  ASSERT_EQ(pointerscript::shot.size(), design.size());
  const std::vector<uint32_t> moved = pointerscript::shot;
  // Inside the area its copied pixels, away from it the design; the
  // dashed outline runs along its edge.
  int bad = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool edge = x >= 79 && x <= 120 && y >= 49 && y <= 80 && !(x > 80 && x < 119 && y > 50 && y < 79);
      if (edge) continue;
      const bool in = x >= 80 && x < 120 && y >= 50 && y < 80;
      const uint32_t want = in ? design[static_cast<size_t>(y - 30) * kW + (x - 60)] : design[static_cast<size_t>(y) * kW + x];
      if (moved[static_cast<size_t>(y) * kW + x] != want && bad++ < 3) ADD_FAILURE() << "(" << x << "," << y << ")";
    }
  EXPECT_EQ(bad, 0) << "pixels where the dragged area or the design should show";

  // The handle: from 40 pixels left of the centre (100, 65), along the
  // circle down by half a radian.
  const double turn = 0.5;
  auto on_circle = [](double t, int* x, int* y) {
    *x = static_cast<int>(std::lround(100 - 40 * std::cos(t)));
    *y = static_cast<int>(std::lround(65 + 40 * std::sin(t)));
  };
  pointerscript::steps = {{kMove, 0, 61, 66}, {kPress, 1, 60, 65}};
  for (int k = 1; k <= 5; ++k) {
    int x, y;
    on_circle(turn * k / 5, &x, &y);
    pointerscript::steps.push_back({kMove, 0, x, y});
  }
  int ex, ey;
  on_circle(turn, &ex, &ey);
  pointerscript::steps.push_back({kRelease, 1, ex, ey});
  pointerscript::steps.push_back({kPress, 3, ex, ey, true});
  Select_area(n);
  pointerscript::trace.clear();
  Manual_Rotate();
  EXPECT_TRUE(pointerscript::AllTaken()) << pointerscript::trace;
  EXPECT_NEAR(AreaLoopTrace.angle, turn, 0.03) << pointerscript::trace;
  EXPECT_GE(AreaLoopTrace.previews, 1);
  EXPECT_GT(A[n].width, 40);
  EXPECT_GT(A[n].height, 30);
  ASSERT_EQ(pointerscript::shot.size(), design.size());
  // Both screens carry the turned outline; the preview turns the display
  // copy as the writer turns the area, so only the outline's dashes and a
  // few edge pixels may fall differently.
  const std::vector<uint32_t> accepted = Screen();
  const int differ = Differences(accepted, pointerscript::shot);
  EXPECT_LT(differ, 2 * (A[n].width + A[n].height)) << "the preview and the turned area differ in " << differ;
  EXPECT_NE(accepted, moved);

  const std::vector<uint32_t> before = storetest::StoredPixels();
  ASSERT_EQ(Place_area(n), 0);
  EXPECT_NE(storetest::StoredPixels(), before);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);
}

// With the pointer: a box edge of Resize dragged 20 pixels to the right and
// accepted, then the bottom-right corner of the stretch dragged and
// accepted; each accepted area stands where its preview stood.
TEST_F(LoopsDisplay, PointerDragsABoxEdgeAndAStretchCorner) {
  if (!HasXTest()) GTEST_SKIP() << "no XTest";
  ShellInput = saved_;
  pointerscript::Use pointer;
  ASSERT_TRUE(pointerscript::Calibrate());
  using pointerscript::kMove, pointerscript::kPress, pointerscript::kRelease;
  const int n = CopyArea(20, 20, 40, 30);
  ASSERT_EQ(n, 0);
  Select_area(n);
  pointerscript::shot_w = kW;
  pointerscript::shot_h = kH;
  pointerscript::steps = {{kMove, 0, 58, 35},   {kMove, 0, 59, 35},   {kPress, 1, 59, 35}, {kMove, 0, 69, 35},
                          {kMove, 0, 79, 35},   {kRelease, 1, 79, 35}, {kPress, 3, 79, 35, true}};
  Manual_Resize(0);
  EXPECT_TRUE(pointerscript::AllTaken()) << pointerscript::trace;
  EXPECT_EQ(A[n].width, 60) << pointerscript::trace;
  EXPECT_EQ(A[n].area.pos_x, 20);
  std::vector<uint32_t> accepted = Screen();
  ASSERT_EQ(pointerscript::shot.size(), accepted.size());
  int bad = 0;
  for (int y = 20; y < 50; ++y)
    for (int x = 20; x < 80; ++x)
      bad += accepted[static_cast<size_t>(y) * kW + x] != pointerscript::shot[static_cast<size_t>(y) * kW + x];
  EXPECT_LT(bad, 60 * 30 / 10) << "the scaled preview and the resized area differ in " << bad << " pixels";
  pointerscript::ReleaseHeld();

  // The stretch: the bottom-right corner (80, 50) to (100, 70).
  pointerscript::steps = {{kMove, 0, 78, 48},  {kMove, 0, 79, 49},  {kPress, 1, 80, 50}, {kMove, 0, 90, 60},
                          {kMove, 0, 100, 70}, {kRelease, 1, 100, 70}, {kPress, 3, 100, 70, true}};
  pointerscript::trace.clear();
  Manual_Stretch();
  EXPECT_TRUE(pointerscript::AllTaken()) << pointerscript::trace;
  EXPECT_EQ(A[n].width, 80) << pointerscript::trace;
  EXPECT_EQ(A[n].height, 50);
  accepted = Screen();
  EXPECT_LT(Differences(accepted, pointerscript::shot), 2 * (80 + 50));
  const std::vector<uint32_t> before = storetest::StoredPixels();
  ASSERT_EQ(Place_area(n), 0);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);
}

}  // namespace
