// The frame table, the fill tool and the shading tool on a display, used
// through the X server with pointer and key events made through XTest while
// their loops run: clicks, a drag and a Control click with its colour list
// in the frame table, then OK; clicks of the fill tool on the canvas, ended
// with the second button; the shading tool's objects placed by a click and
// by Return (the coordinates box), and a drag of its tone slider. The table and the canvas are read back pixel by pixel and
// the records and the image checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/frameeffect.h"
#include "design/drawing/shade.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"
#include "testsupport/watchdog.h"
#include "testsupport/xtest.h"

namespace {

constexpr int kW = 40, kH = 30;

uint32_t Shown(uint32_t v) {  // a palette entry as the screen shows it, 0xRRGGBB
  const ColorEntry& e = Image.colors[v];
  return static_cast<uint32_t>(e.r) << 16 | static_cast<uint32_t>(e.g) << 8 | e.b;
}

// Ground 0, a square of 1 (framed), a square of 2 (filled) and a bar of 4.
uint32_t ValueAt(int x, int y) {
  if (x >= 6 && x < 12 && y >= 6 && y < 12) return 1;
  if (x >= 20 && x < 30 && y >= 4 && y < 14) return 2;
  if (x >= 8 && x < 34 && y >= 20 && y < 23) return 4;
  return 0;
}

void MakeDesign() {
  storetest::NewImage(kW, kH, 6, 0, 0);
  const uint8_t colours[6][3] = {{250, 250, 250}, {200, 30, 30}, {30, 160, 40}, {20, 40, 210}, {230, 200, 0}, {120, 0, 140}};
  for (uint32_t v = 0; v < 6; ++v) Image.colors[v] = ColorEntry{0, colours[v][0], colours[v][1], colours[v][2]};
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = ValueAt(x, y);
    ISL_store(y, -1, row.data());
  }
  for (uint32_t v = 0; v < 6; ++v) Image.display_map[v] = Q_RGB(Image.colors[v].r, Image.colors[v].g, Image.colors[v].b);
  Image.state = IMG_STATE_SAVED;
  Gl.magnification = 4;
  Gl.reduction = 1;
}

class EffectsDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    if (MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng") != MSG_OK) return;
    mainframe::Open({.workers = 0, .flags = 0, .make_design = MakeDesign});
    ZK_InstallDrawingDialogs();
  }
  static void TearDownTestSuite() { mainframe::Close(); }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_NE(mainframe::XDisplay(), nullptr);
    if (!xtest::Available(mainframe::XDisplay())) GTEST_SKIP() << "no XTest";
    U_Reset();
    U_Init();
    MakeDesign();
    SetWindowsLayout();
    ComputeImageExtension();
    Gl.origin_x = Gl.origin_y = 0;
    DisplayImage(1);
    testsupport::Settle();
  }
  void TearDown() override {
    DW_FrameTableOpened = nullptr;
    U_Reset();
  }
};

// The table's cell (row, column) in the dialog: its top-left corner.
int CellX(int column) { return column * 29 + 75; }
int CellY(int row) { return row * 24 + 21; }

xtest::Driver driver;
int table_x = 0, table_y = 0;  // the dialog's origin on the root
Window table_window = 0;
bool table_seen = false, chosen = false;
// Pixels read back from the dialog before OK.
uint32_t stripe = 0, untouched_mark = 0;
int marked_pixels = -1, plain_pixels = -1;

// Pixels of the top 12 rows of a cell that differ from its colour: the
// width's mark drawn over it.
int MarkPixels(Display* d, int row, int column, uint32_t colour) {
  int n = 0;
  for (int y = 1; y < 12; ++y)
    for (int x = 2; x < 28; ++x) n += xtest::Pixel(d, table_window, CellX(column) + x, CellY(row) + y) != colour;
  return n;
}

// Runs while the table's loop waits: a click on cell (1, 0), a drag over
// rows 2..3 and columns 0..1, a Control click on cell (1, 2) choosing colour
// 5 from the list, the table read back, then OK.
void TableScript(Display* d) {
  const int w = 400, h = (6 + 1) * 24 + 65;
  const int ok_x = table_x + w - 95 + 45, ok_y = table_y + h - 30 + 12;
  auto at = [](int row, int column, int* x, int* y) {
    *x = table_x + CellX(column) + 15;
    *y = table_y + CellY(row) + 9;
  };
  int x = 0, y = 0, x1 = 0, y1 = 0;
  table_seen = xtest::WaitUntil([&] { return xtest::Pixel(d, table_window, CellX(0) + 3, CellY(4) + 15) == Shown(0); });
  at(1, 0, &x, &y);
  xtest::Click(d, x, y);
  xtest::Pause(400);  // not a double click with the press of the drag
  at(2, 0, &x, &y);
  at(3, 1, &x1, &y1);
  xtest::Drag(d, x, y, x1, y1);
  xtest::Pause(400);
  at(1, 2, &x, &y);
  // The toolkit's Control key is Super. A click whose modifier the server
  // did not pass on toggles the cell's width to the default, which the list
  // keeps: the click is made again then.
  for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
    const std::vector<Window> before = xtest::Popups(d);
    xtest::Click(d, x, y, 1, XK_Super_L);
    chosen = xtest::ChooseFromPopup(d, before, 4, 6, 2000);
    if (!chosen) xtest::Pause(400);
  }
  // The target's stripe under cell (1, 2) and the marks of the widths.
  xtest::WaitUntil([&] { return xtest::Pixel(d, table_window, CellX(2) + 10, CellY(1) + 14) == Shown(4); });
  stripe = xtest::Pixel(d, table_window, CellX(2) + 10, CellY(1) + 14);
  marked_pixels = MarkPixels(d, 1, 0, Shown(0));
  plain_pixels = MarkPixels(d, 4, 0, Shown(0));
  untouched_mark = xtest::Pixel(d, table_window, CellX(0) + 10, CellY(4) + 14);
  xtest::Click(d, ok_x, ok_y);
  // A table that did not take OK is cancelled, so that its loop ends.
  if (!xtest::WaitUntil([&] { return !testsupport::FindByName(d, DefaultRootWindow(d), MSX[300], 300); }))
    xtest::Click(d, ok_x - 95, ok_y);
}

// The table is on the screen (handed to the toolkit meanwhile, 5 s at
// most): the script starts.
void TableOpened(XwWindow*) {
  Display* d = mainframe::XDisplay();
  for (int i = 0; i < 100 && !table_window; ++i) {
    testsupport::Settle(5);
    if (const Window w = testsupport::FindByName(d, DefaultRootWindow(d), MSX[300], 300)) {
      Window child;
      if (XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &table_x, &table_y, &child)) table_window = w;
    }
  }
  if (!table_window) return;  // the watchdog ends the program
  testsupport::Settle();
  driver.Start(TableScript);
}

TEST_F(EffectsDisplay, FrameTableByPointer) {
  testsupport::Watchdog watchdog(60, "frame table");
  DW_FrameTableOpened = TableOpened;
  table_window = 0;
  EXPECT_EQ(Frame(), 0);
  driver.Join();
  ASSERT_NE(table_window, 0u) << "the table did not show";
  EXPECT_TRUE(table_seen);
  EXPECT_TRUE(chosen) << "no colour list";
  // The screen: the chosen target's stripe, the width's mark on a clicked
  // cell and none on a cell left alone.
  EXPECT_EQ(stripe, Shown(4));
  EXPECT_GT(marked_pixels, 0);
  EXPECT_EQ(plain_pixels, 0);
  EXPECT_EQ(untouched_mark, Shown(0));
  // The records.
  EXPECT_EQ(frame_tab[1][0].width, 1u);
  for (int r : {2, 3})
    for (int c : {0, 1}) {
      if (r == c) continue;
      EXPECT_EQ(frame_tab[r][c].width, 1u) << r << "," << c;
    }
  EXPECT_EQ(frame_tab[1][2].target, 4u);
  EXPECT_EQ(frame_tab[1][2].width, 1u);
  EXPECT_EQ(frame_tab[4][0].width, 0u);
  // The image: the square of 1 grew by one pixel into the ground, one step.
  EXPECT_EQ(RLE_GetPixel(&Image, 5, 8), 1u);
  EXPECT_EQ(RLE_GetPixel(&Image, 8, 12), 1u);
  EXPECT_EQ(RLE_GetPixel(&Image, 4, 8), 0u);
  EXPECT_EQ(RLE_GetPixel(&Image, 8, 20), 2u);
  EXPECT_EQ(UndoCount, 1);
}

// The root position of image point (ix, iy), with the canvas's origin on the
// root at (fx, fy) (CanvasOrigin).
void RootOf(int fx, int fy, int ix, int iy, int* rx, int* ry) {
  int x = ix, y = iy;
  GetDisplayXY(&x, &y);
  *rx = fx + x + 1;
  *ry = fy + y + 1;
}

// The canvas's origin on the root: the frame's client window holds the menu
// bar above the toolkit's drawing, so the canvas is looked for below
// (view_x, view_y) by its pixels.
bool CanvasOrigin(Display* d, int* rx, int* ry) {
  const Window frame = mainframe::FrameWindow();
  XWindowAttributes a;
  if (!frame || !XGetWindowAttributes(d, frame, &a)) return false;
  XImage* img = XGetImage(d, frame, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return false;
  XwWindow* c = Gl.canvas_window;
  int found = -1;
  for (int off = 0; off <= 80 && found < 0; ++off) {
    bool same = true;
    for (int i = 0; i < 64 && same; ++i) {
      const int X = (i * 37) % 200, Y = (i * 53) % 150;
      const int sx = Gl.view_x + X, sy = Gl.view_y + off + Y;
      const uint32_t want = static_cast<uint32_t>(XwReadPixel(c, X, Y));
      same = sx < a.width && sy < a.height &&
             (static_cast<uint32_t>(XGetPixel(img, sx, sy)) & 0xFFFFFF) ==
                 (((want & 0xFF) << 16) | (want & 0xFF00) | ((want >> 16) & 0xFF));
    }
    if (same) found = off;
  }
  XDestroyImage(img);
  Window child;
  int fx = 0, fy = 0;
  if (found < 0 || !XTranslateCoordinates(d, frame, DefaultRootWindow(d), 0, 0, &fx, &fy, &child)) return false;
  *rx = fx + Gl.view_x;
  *ry = fy + Gl.view_y + found;
  return true;
}

// The fill tool: a click in the green square and one in the bar recolour
// them in the current colour, each as one undo step; the canvas shows the
// new colour there and the ground unchanged; the second button ends the tool.
TEST_F(EffectsDisplay, FillClicksOnTheCanvas) {
  testsupport::Watchdog watchdog(60, "fill tool");
  Display* d = mainframe::XDisplay();
  int fx = 0, fy = 0;
  ASSERT_TRUE(CanvasOrigin(d, &fx, &fy));
  auto root = [&](int ix, int iy, int* rx, int* ry) { RootOf(fx, fy, ix, iy, rx, ry); };
  int ax = 0, ay = 0, bx = 0, by = 0, gx = 0, gy = 0;
  root(24, 8, &ax, &ay);
  root(20, 21, &bx, &by);
  root(2, 2, &gx, &gy);
  Dw.settings = DW_DefaultSettings();
  Dw.settings.func = DW_MODE_NORMAL;
  SetGraphicContext(1);  // the normal write mode installed, as a change of mode does
  Dw.color = 3;
  driver.Start([=](Display* c) {
    xtest::Pause(300);
    xtest::Click(c, ax, ay);
    xtest::Pause(300);
    xtest::Click(c, bx, by);
    xtest::Pause(300);
    xtest::Click(c, gx, gy, 3);  // the second button ends the tool
  });
  DwFill();
  driver.Join();
  for (int y = 4; y < 14; ++y)
    for (int x = 20; x < 30; ++x) ASSERT_EQ(RLE_GetPixel(&Image, y, x), 3u) << x << "," << y;
  for (int x = 8; x < 34; ++x) EXPECT_EQ(RLE_GetPixel(&Image, 21, x), 3u) << x;
  EXPECT_EQ(RLE_GetPixel(&Image, 2, 2), 0u);
  EXPECT_EQ(RLE_GetPixel(&Image, 8, 8), 1u);
  EXPECT_EQ(UndoCount, 2);
  // The canvas shows it.
  testsupport::Settle();
  auto shown_at = [&](int ix, int iy) {
    int x = 0, y = 0;
    root(ix, iy, &x, &y);
    return xtest::Pixel(d, DefaultRootWindow(d), x, y);
  };
  EXPECT_TRUE(xtest::WaitUntil([&] {
    testsupport::Settle(2);
    return shown_at(24, 8) == Shown(3);
  }));
  EXPECT_EQ(shown_at(20, 21), Shown(3));
  EXPECT_EQ(shown_at(2, 2), Shown(0));
  EXPECT_EQ(shown_at(8, 8), Shown(1));
  Undo();
  EXPECT_EQ(RLE_GetPixel(&Image, 21, 20), 4u);
  EXPECT_EQ(RLE_GetPixel(&Image, 8, 24), 3u);
}

// The toolbar control id's rectangle on the root, from the canvas's origin
// there (the controls and the canvas share the frame's drawing).
bool ControlOnRoot(int canvas_x, int canvas_y, int id, XwCtlInfo* info) {
  XwWindow* c = XwGetToolbarItem(Gl.main_window, id);
  if (c && c->companion) c = c->companion;
  if (!c) return false;
  *info = XwControlInfo(c);
  info->x += canvas_x - Gl.view_x;
  info->y += canvas_y - Gl.view_y;
  return info->width > 0 && info->height > 0;
}

std::atomic<int> shading_ready{0};
XwCtlInfo slider{}, ok_button{};
int canvas_left = 0, canvas_top = 0;
std::atomic<bool> shading_applied{false};

// The shading tool on an indexed design, used through XTest: a click places
// the first control object at 0 %; Return with the pointer elsewhere opens
// the coordinates box at the pointer, whose OK places the second object
// there; a click selects it and a drag of the slider's thumb from its left
// end to its middle gives it about half the colour. OK sprays the drawing
// colour thinly near the first object and over about half the pixels at and
// beyond the second, and the canvas shows the image.
TEST_F(EffectsDisplay, ShadingToolReturnAndSliderDrag) {
  testsupport::Watchdog watchdog(90, "shading tool");
  Display* d = mainframe::XDisplay();
  int fx = 0, fy = 0;
  ASSERT_TRUE(CanvasOrigin(d, &fx, &fy));
  auto root = [&](int ix, int iy, int* rx, int* ry) { RootOf(fx, fy, ix, iy, rx, ry); };
  int ax = 0, ay = 0, bx = 0, by = 0, gx = 0, gy = 0;
  root(6, 15, &ax, &ay);
  root(34, 15, &bx, &by);
  root(1, 1, &gx, &gy);
  Dw.settings = DW_DefaultSettings();
  Dw.settings.func = DW_MODE_SHADE;
  SetGraphicContext(0);
  Dw.color = 5;
  Shd.type = SHD_RADIAL;
  Shd.tone = 0;  // new objects at 0 %
  Shd.preview = 1;
  Shd.spray_size = 1;
  canvas_left = fx;
  canvas_top = fy;
  shading_ready = 0;
  shading_applied = false;
  DW_ShadingOpened = [] {
    const bool found = ControlOnRoot(canvas_left, canvas_top, 190, &slider) &&
                       ControlOnRoot(canvas_left, canvas_top, 185, &ok_button);
    shading_ready = found ? 1 : -1;
  };
  DW_ShadingApplied = [] { shading_applied = true; };
  // The coordinates box opens with its top-left corner 135 and 65 pixels
  // up and left of the pointer (held to the screen); its OK lies 100 and 30
  // pixels in from its right and bottom edges (270 x 130).
  const int box_ok_x = std::max(0, bx - 135) + 270 - 100 + 47, box_ok_y = std::max(0, by - 65) + 130 - 30 + 12;
  driver.Start([=](Display* c) {
    for (int k = 0; k < 100 && shading_ready == 0; ++k) xtest::Pause(50);
    if (shading_ready != 1) {
      xtest::Click(c, gx, gy, 3);
      return;
    }
    xtest::Pause(300);
    xtest::Click(c, ax, ay);  // object 0
    xtest::Pause(300);
    xtest::Move(c, bx, by);
    xtest::Pause(300);
    xtest::Key(c, XK_Return);
    xtest::Pause(800);
    xtest::Click(c, box_ok_x, box_ok_y);  // object 1 where the pointer was
    xtest::Pause(400);
    xtest::Click(c, bx, by);  // selects object 1, the slider's thumb at its left end
    xtest::Pause(400);
    const int sy = slider.y + slider.height / 2;
    xtest::Drag(c, slider.x + 5, sy, slider.x + slider.width / 2, sy);
    xtest::Pause(400);
    xtest::Click(c, ok_button.x + ok_button.width / 2, ok_button.y + ok_button.height / 2);
    for (int k = 0; k < 100 && !shading_applied; ++k) xtest::Pause(50);
    xtest::Pause(200);
    xtest::Click(c, gx, gy, 3);  // the second button ends the tool
  });
  VertexRec rect[] = {{0, 0, 0, 0}, {39, 0, 0, 0}, {39, 29, 0, 0}, {0, 29, 0, 0}};
  DrawPolygon(rect, 4, DW_POLY_CLOSED);
  driver.Join();
  DW_ShadingOpened = nullptr;
  DW_ShadingApplied = nullptr;
  ASSERT_EQ(shading_ready.load(), 1) << "toolbar controls not found";
  EXPECT_TRUE(shading_applied) << "OK not reached (it needs two objects)";
  EXPECT_EQ(UndoCount, 1);
  // Near object 0 (0 %): hardly a dot; at and beyond object 1 (about half):
  // about half the pixels.
  int near_a = 0, near_b = 0, cells_a = 0, cells_b = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool dot = RLE_GetPixel(&Image, y, x) == 5u;
      if (std::abs(x - 6) + std::abs(y - 15) <= 3) {
        near_a += dot;
        ++cells_a;
      }
      if (x >= 34) {
        near_b += dot;
        ++cells_b;
      }
    }
  EXPECT_LE(near_a, cells_a / 8);
  EXPECT_GT(near_b, cells_b / 5);
  EXPECT_LT(near_b, cells_b * 4 / 5);
  // The canvas shows the shaded image.
  testsupport::Settle();
  auto shown_at = [&](int ix, int iy) {
    int x = 0, y = 0;
    root(ix, iy, &x, &y);
    return xtest::Pixel(d, DefaultRootWindow(d), x, y);
  };
  EXPECT_TRUE(xtest::WaitUntil([&] {
    testsupport::Settle(2);
    for (int x = 30; x < 40; ++x)
      if (shown_at(x, 20) != Shown(RLE_GetPixel(&Image, 20, x))) return false;
    return true;
  }));
  Dw.settings.func = DW_MODE_NORMAL;
  SetGraphicContext(0);
  Undo();
  EXPECT_EQ(RLE_GetPixel(&Image, 15, 36), 0u);
}

}  // namespace
