// Areas on a display: a copied area floats over the design with its preview
// equal, pixel for pixel on the screen, to the colours the design shows once
// it is placed (at 1:1 and at every repeat copy); its dashed outline is drawn;
// a transparency row toggled shows the design through; the icons window is
// made by iconising it; undo restores every pixel. With pointer events made
// through XTest: a rectangle copied into an area, the transparency panel's
// rows and menu, the icons window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/areas/areas_toolkit.h"
#include "design/base/folders.h"
#include "design/drawing/drawing.h"
#include "design/shell/menus.h"
#include "design/files/files.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include "design/areas/tests/display_design.h"
#include "design/areas/tests/pointer_script.h"
#include "testsupport/xtest.h"
#include "testsupport/mainframe_fixture.h"
#include "testsupport/xdisplay.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using areadisplay::ColourOf;
using areadisplay::CopyArea;
using areadisplay::kH;
using areadisplay::kW;
using areadisplay::Screen;
using areadisplay::ValueAt;

class AreasDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mainframe::Open({.workers = 0, .flags = 0, .make_design = areadisplay::MakeDesign}); }
  static void TearDownTestSuite() { mainframe::Close(); }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_NE(Gl.canvas_window, nullptr);
    areadisplay::ShowDesign();
  }
  void TearDown() override {
    Areas_Reset();
    U_Reset();
  }
};

TEST_F(AreasDisplay, PreviewTransparencyIconsAndUndo) {
  const int n = CopyArea(10, 10, 40, 30);
  ASSERT_EQ(n, 0);
  ASSERT_FALSE(XArea.empty());
  Area_HideBound();
  const std::vector<uint32_t> design = Screen(kW, kH);
  auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * kW + x]; };
  // Moved to (100, 60): the design's pixels of the copied rectangle there,
  // the design everywhere else.
  Move_area(100, 60);
  const std::vector<uint32_t> preview = Screen(kW, kH);
  int bad = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool in = x >= 100 && x < 140 && y >= 60 && y < 90;
      const uint32_t want = in ? at(design, x - 90, y - 50) : at(design, x, y);
      if (at(preview, x, y) != want && bad++ < 3) ADD_FAILURE() << "(" << x << "," << y << ")";
    }
  EXPECT_EQ(bad, 0);
  // The transparency panel on the screen: a press on the row of colour c
  // makes it transparent, and the design shows through its pixels.
  TraspTable(3);
  ASSERT_NE(Gl.transparency_window, nullptr);
  testsupport::Settle();
  const int c = static_cast<int>(ValueAt(10, 10));
  EXPECT_EQ(TP_Event(771, 0, 10, 18 + 24 * c + 5, 0, 0), 1034);
  EXPECT_EQ(A[n].area.transparent[c], 1);
  const std::vector<uint32_t> through = Screen(kW, kH);
  EXPECT_EQ(at(through, 101, 61), at(design, 101, 61));  // source (11, 11) has colour c
  EXPECT_EQ(at(through, 120, 61), at(preview, 120, 61));
  SetGreyTransp(c, 0);
  Area_HideBound();
  Move_area(100, 60);
  // Placed, the design shows exactly the preview; undo restores every pixel.
  const std::vector<uint32_t> before = storetest::StoredPixels();
  ASSERT_EQ(Place_area(n), 0);
  DisplayImage(1);
  EXPECT_EQ(Screen(kW, kH), preview);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);
  // The icons window comes with the first icon and shows it.
  Iconify_area(n);
  ASSERT_NE(AreaIconsWindow(), nullptr);
  EXPECT_TRUE(Icons.open);
  EXPECT_EQ(Icons.cn, 1);
  testsupport::Settle();
  EXPECT_NE(static_cast<uint32_t>(XwReadPixel(AreaIconsWindow(), 3 + 44, 3 + 44)) & 0xFFFFFF, 0x808080u);
  TraspTable(4);
  EXPECT_EQ(Gl.transparency_window, nullptr);
}

TEST_F(AreasDisplay, RepeatCopiesShowThePlacedColours) {
  Image.repeat_view = 2;
  Image.repeat_width = 3 * kW;
  Image.repeat_height = 3 * kH;
  ComputeImageExtension();
  Gl.origin_x = Gl.origin_y = 0;
  DisplayImage(1);
  const int n = CopyArea(20, 20, 30, 20);
  ASSERT_EQ(n, 0);
  Area_HideBound();
  Move_area(185, 110);  // across the tile's corner: placing wraps it
  const std::vector<uint32_t> preview = Screen(3 * kW > SCRX ? SCRX : 3 * kW, 3 * kH > SCRY ? SCRY : 3 * kH);
  ASSERT_EQ(Place_area(n), 0);
  DisplayImage(1);
  const std::vector<uint32_t> placed = Screen(3 * kW > SCRX ? SCRX : 3 * kW, 3 * kH > SCRY ? SCRY : 3 * kH);
  int bad = 0;
  for (size_t k = 0; k < placed.size(); ++k)
    if (placed[k] != preview[k] && bad++ < 3) ADD_FAILURE() << "pixel " << k << std::hex << ": " << preview[k] << " placed " << placed[k];
  EXPECT_EQ(bad, 0);
}

// Pointer events made through XTest on the main frame's connection,
// delivered as the main loop delivers them.
namespace pointer {

// The origin on the root of the viewable window titled title.
bool Origin(Display* d, const char* title, int* rx, int* ry) {
  Window found = 0;
  for (int i = 0; i < 100 && !found; ++i) {
    testsupport::Pump(3);
    found = testsupport::FindByName(d, DefaultRootWindow(d), title, 40);
  }
  if (!found) return false;
  testsupport::Pump();
  Window child;
  return XTranslateCoordinates(d, found, DefaultRootWindow(d), 0, 0, rx, ry, &child);
}

// A click at root (x, y), then the events handed out until done() holds.
bool Click(Display* d, int x, int y, const std::function<bool()>& done) {
  xtest::Click(d, x, y);
  return testsupport::PumpUntil(done);
}

// A click at root (x, y) on a menu button, then on entry `entry` of the
// `entries` of the pop-up menu it opens: the menu runs its own loop, so a
// second connection waits for the menu's window and clicks in it.
// The events are then handed out until done() holds; false when it never did.
bool ChooseFromMenu(Display* main, int x, int y, int entry, int entries, const std::function<bool()>& done) {
  const std::vector<Window> before = xtest::Popups(main);
  std::thread chooser([&] {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    for (int k = 0; k < 500; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (const Window w : xtest::Popups(d)) {
        if (std::find(before.begin(), before.end(), w) != before.end()) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a) || a.height < 10 * entries) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // drawn and grabbing
        // Entries of equal height between paddings of a few pixels.
        XTestFakeMotionEvent(d, -1, a.x + a.width / 2, a.y + a.height * (2 * entry + 1) / (2 * entries), CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        // An entry that takes no click (disabled) leaves the menu open:
        // escape closes it, so that the test fails instead of waiting.
        for (int t = 0; t < 250; ++t) {
          const std::vector<Window> now = xtest::Popups(d);
          if (std::find(now.begin(), now.end(), w) == now.end()) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (t == 249) {
            const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
            XTestFakeKeyEvent(d, escape, True, CurrentTime);
            XTestFakeKeyEvent(d, escape, False, CurrentTime);
            XSync(d, False);
          }
        }
        XCloseDisplay(d);
        return;
      }
    }
    XCloseDisplay(d);
  });
  xtest::Click(main, x, y);
  testsupport::Pump(100);
  chooser.join();
  return testsupport::PumpUntil(done);
}

}  // namespace pointer

// The transparency panel used with the pointer: a click on a colour's row
// makes it transparent, the rows menu inverts every row, then clears them;
// an iconised area comes back with a click on its icon. The active area's
// dashed outline is on the screen.
TEST_F(AreasDisplay, PointerOnTransparencyRowsMenuAndIcons) {
  Display* d = mainframe::XDisplay();
  ASSERT_NE(d, nullptr);
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) GTEST_SKIP() << "no XTest";
  ASSERT_EQ(MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng"), MSG_OK);  // the menus' texts
  const int n = CopyArea(10, 10, 40, 30);
  ASSERT_EQ(n, 0);
  Area_HideBound();
  const std::vector<uint32_t> design = Screen(kW, kH);
  Move_area(100, 60);
  const std::vector<uint32_t> preview = Screen(kW, kH);
  Area_ShowBound();
  // The outline: dashes of two kinds along the area's top edge.
  const std::vector<uint32_t> bound = Screen(kW, kH);
  int changed = 0, kept = 0;
  for (int x = 100; x < 140; ++x) {
    const size_t k = static_cast<size_t>(60) * kW + x;
    (bound[k] != preview[k] ? changed : kept)++;
  }
  EXPECT_GT(changed, 8);
  Area_HideBound();

  TraspTable(3);
  ASSERT_NE(Gl.transparency_window, nullptr);
  int px, py;
  ASSERT_TRUE(pointer::Origin(d, MSX[626], &px, &py));
  const ImageRec* a = &A[n];
  const int c = static_cast<int>(ValueAt(10, 10));
  const int colours = static_cast<int>(a->ncolors);
  ASSERT_GT(colours, c);
  ASSERT_GT(Gl.transparency_window->height, 18 + 24 * (c + 1));
  EXPECT_TRUE(pointer::Click(d, px + 10, py + 18 + 24 * c + 5, [&] { return a->area.transparent[c] == 1; }))
      << "the click on row " << c << " of the transparency panel";
  const std::vector<uint32_t> through = Screen(kW, kH);
  EXPECT_EQ(through[61 * kW + 101], design[61 * kW + 101]);  // source (11, 11) has colour c

  // The rows menu under the panel's first button: invert all, then clear all.
  EXPECT_TRUE(pointer::ChooseFromMenu(d, px + 27, py + 9, 0, 2, [&] { return a->area.transparent[c] == 0; }))
      << "invert all from the rows menu";
  for (int r = 0; r < colours; ++r) EXPECT_EQ(a->area.transparent[r], r == c ? 0 : 1) << "row " << r << " inverted";
  EXPECT_TRUE(pointer::ChooseFromMenu(d, px + 27, py + 9, 1, 2, [&] {
    for (int r = 0; r < colours; ++r)
      if (a->area.transparent[r]) return false;
    return true;
  })) << "clear all from the rows menu";
  for (int r = 0; r < colours; ++r) EXPECT_EQ(a->area.transparent[r], 0) << "row " << r << " cleared";
  TraspTable(4);
  EXPECT_EQ(Gl.transparency_window, nullptr);

  // Iconised, then brought back by a click on its icon.
  Iconify_area(n);
  ASSERT_NE(AreaIconsWindow(), nullptr);
  int ix, iy;
  ASSERT_TRUE(pointer::Origin(d, MSX[242], &ix, &iy));
  EXPECT_TRUE(pointer::Click(d, ix + 40, iy + 40, [&] { return A[n].area.iconized == 0; })) << "the click on the icon";
  EXPECT_EQ(Icons.cn, 0);
}

// Copy with the pointer: the rectangle shape of the copy menu, a click on
// each corner and the third button to accept make an area of the rectangle
// at its place, active with its dashed outline, the design untouched; moved
// and placed, the design shows the copied pixels there, and undo restores
// every pixel.
TEST_F(AreasDisplay, PointerCopiesARectangleIntoAnArea) {
  Display* d = mainframe::XDisplay();
  ASSERT_NE(d, nullptr);
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) GTEST_SKIP() << "no XTest";
  std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/work.xpf", testsupport::NewFolder("copy").c_str());
  std::vector<uint32_t> shapes;
  for (int p = 0; M_Area_def_mode[p].text; ++p) {
    shapes.push_back(M_Area_def_mode[p].flags);
    M_Area_def_mode[p].flags = (M_Area_def_mode[p].flags & ~XM_CHECKED) | (M_Area_def_mode[p].id == 67 ? XM_CHECKED : 0);
  }
  const std::vector<uint32_t> design = Screen(kW, kH);
  const std::vector<uint32_t> stored = storetest::StoredPixels();
  {
    pointerscript::Use pointer;
    ASSERT_TRUE(pointerscript::Calibrate());
    using pointerscript::kMove, pointerscript::kPress, pointerscript::kRelease;
    pointerscript::steps = {{kMove, 0, 29, 19},    {kPress, 1, 30, 20},   {kRelease, 1, 30, 20},
                            {kMove, 0, 50, 35},    {kMove, 0, 69, 49},    {kPress, 1, 69, 49},
                            {kRelease, 1, 69, 49}, {kPress, 3, 69, 49}};
    SetFunction(177, 0);
    Define_area(0);
    EXPECT_TRUE(pointerscript::AllTaken()) << pointerscript::trace;
  }
  for (size_t p = 0; p < shapes.size(); ++p) M_Area_def_mode[p].flags = shapes[p];
  SetFunction(0, 0);
  ASSERT_EQ(Next_area, 1) << pointerscript::trace;
  const int n = 0;
  EXPECT_EQ(Active_area, n);
  EXPECT_EQ(A[n].width, 40);
  EXPECT_EQ(A[n].height, 30);
  EXPECT_EQ(A[n].area.pos_x, 30);
  EXPECT_EQ(A[n].area.pos_y, 20);
  EXPECT_EQ(storetest::StoredPixels(), stored) << "a copy leaves the design";
  // The dashed outline along the area's top edge; under it, the design.
  Area_ShowBound();
  const std::vector<uint32_t> bound = Screen(kW, kH);
  int changed = 0;
  for (int x = 30; x < 70; ++x) changed += bound[static_cast<size_t>(20) * kW + x] != design[static_cast<size_t>(20) * kW + x];
  EXPECT_GT(changed, 8);
  Area_HideBound();
  EXPECT_EQ(Screen(kW, kH), design);
  // Moved to (100, 60) and placed: the copied pixels there.
  Move_area(100, 60);
  ASSERT_EQ(Place_area(n), 0);
  DisplayImage(1);
  const std::vector<uint32_t> placed = Screen(kW, kH);
  int bad = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool in = x >= 100 && x < 140 && y >= 60 && y < 90;
      const uint32_t want = in ? design[static_cast<size_t>(y - 40) * kW + (x - 70)] : design[static_cast<size_t>(y) * kW + x];
      if (placed[static_cast<size_t>(y) * kW + x] != want && bad++ < 3) ADD_FAILURE() << "(" << x << "," << y << ")";
    }
  EXPECT_EQ(bad, 0);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), stored);
}

}  // namespace
