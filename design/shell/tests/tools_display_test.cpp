// The tools beside the design on a display: the second view beside the
// design (its window's pixels against the source picture, on the screen too),
// the navigator with its view rectangle dragged, the zoom window choosing a
// part after the fit key, the layer properties dialog adding a layer and the
// text-box editor with a box typed. Each is checked by the toolkit's records
// and by pixels of the windows' surfaces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layerdialogs.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/shell/coords.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/textboxes.h"
#include "design/shell/tools_toolkit.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"
#include "testsupport/testsupport.h"
#include "testsupport/xdisplay.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kW = 300, kH = 200;
constexpr int kPicW = 120, kPicH = 90;

uint32_t ColourOf(uint32_t v) { return (v * 2654435761u) & 0xFFFFFFu; }
uint32_t ValueAt(int x, int y) { return static_cast<uint32_t>((x / 7 + (y / 5) * 3) % 60); }
uint32_t PicColour(int x, int y) {
  return static_cast<uint32_t>(x * 2) | (static_cast<uint32_t>(y * 2) << 8) | (0x40u << 16);
}

std::string PicturePath;
int AskPicture(char* path, size_t size) {
  std::snprintf(path, size, "%s", PicturePath.c_str());
  return 1;
}

// Polls the toolkit (dispatching to callbacks) for a while.
void Pump(int rounds = 30) {
  for (int i = 0; i < rounds; ++i) {
    XwGetEvent(nullptr, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Feeds a modal window's events to its handler until it asks to close or
// nothing more comes.
template <typename Handler>
int Feed(XwWindow* w, Handler handler, int quiet_rounds = 40) {
  for (int quiet = 0; quiet < quiet_rounds;) {
    const int type = XwGetEvent(w, 1);
    if (type != 0) {
      quiet = 0;
      if (handler(type)) return 1;
      continue;
    }
    ++quiet;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

class ToolsDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mainframe::Open({.make_design = MakeDesign});
    display_ = mainframe::XDisplay();
    window_ = mainframe::FrameWindow();
  }
  static void TearDownTestSuite() {
    mainframe::Close();
    display_ = nullptr;
  }
  static void MakeDesign() {
    storetest::NewImage(kW, kH, 60, 0, 0);
    std::vector<uint32_t> row(kW);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = ValueAt(x, y);
      ISL_store(y, -1, row.data());
    }
    for (uint32_t v = 0; v < 2 * (RLE_size->capacity + 10); ++v) Image.display_map[v] = ColourOf(v);
    for (uint32_t v = 0; v < 60; ++v) {
      const uint32_t c = ColourOf(v);
      Image.colors[v] = ColorEntry{0, static_cast<uint8_t>(c & 255), static_cast<uint8_t>((c >> 8) & 255),
                                   static_cast<uint8_t>(c >> 16)};
    }
    Image.state = IMG_STATE_SAVED;
    Image.resolution = 4;
    Gl.magnification = Gl.reduction = 1;
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
    ASSERT_NE(window_, 0u);
    MakeDesign();
    SetWindowsLayout();
    ComputeImageExtension();
    ComputeDisplayOrigin(0);
    DisplayImage(1);
    testsupport::Settle();
  }
  static inline Display* display_ = nullptr;
  static inline Window window_ = 0;
};

TEST_F(ToolsDisplay, SecondViewBesideTheDesign) {
  const std::string folder = testsupport::NewFolder("tools2nd");
  std::string ppm = "P6\n" + std::to_string(kPicW) + " " + std::to_string(kPicH) + "\n255\n";
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) {
      const uint32_t c = PicColour(x, y);
      ppm += static_cast<char>(c & 255);
      ppm += static_cast<char>((c >> 8) & 255);
      ppm += static_cast<char>(c >> 16);
    }
  ASSERT_TRUE(testsupport::WriteFile(folder + "/p.ppm", ppm));
  PicturePath = folder + "/p.png";
  ASSERT_EQ(std::system(("convert '" + folder + "/p.ppm' '" + PicturePath + "'").c_str()), 0);
  SH_Ask2ndFile = AskPicture;
  const int canvas_before = SCRX;
  View2ndImage(2);
  SH_Ask2ndFile = nullptr;
  ASSERT_EQ(Gl.second_view_on, 1);
  testsupport::Settle();
  ASSERT_GT(SCRX2, 100);
  EXPECT_LT(SCRX, canvas_before) << "the main view gives room to the second";
  XwWindow* w2 = Gl.second_view_window;
  ASSERT_NE(w2, nullptr);
  EXPECT_TRUE(w2->state & XW_STATE_SHOWN);
  EXPECT_LT(w2->x + w2->width, Gl.view_x + 1) << "the second view lies left of the design";
  // Its surface against the source, at the view's own zoom.
  const int m = zf_mult, r = zf_div;
  int bad = 0, checked = 0;
  for (int cy = 0; cy < SCRY2; cy += 3)
    for (int cx = 0; cx < SCRX2; cx += 3) {
      const int64_t ix = img_x + static_cast<int64_t>(cx / m) * r, iy = img_y + static_cast<int64_t>(cy / m) * r;
      if (ix < 0 || iy < 0 || ix >= kPicW / r * r || iy >= kPicH / r * r) continue;
      ++checked;
      if (static_cast<uint32_t>(XwReadPixel(w2, cx, cy)) != PicColour(static_cast<int>(ix), static_cast<int>(iy)) &&
          bad++ < 3)
        ADD_FAILURE() << "second view (" << cx << "," << cy << ")";
    }
  EXPECT_GT(checked, 500);
  EXPECT_EQ(bad, 0);
  // And on the screen: the picture's first pixel where the toolkit put it.
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, window_, &a));
  XImage* img = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                          AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  int found = 0;
  const int px = -img_x / r * m + 2, py = -img_y / r * m + 2;  // a pixel inside the picture
  const uint32_t want = PicColour(2 / m * r, 2 / m * r);
  const uint32_t want_rgb = ((want & 255) << 16) | (want & 0xFF00) | (want >> 16);
  for (int off = 0; off <= 80 && !found; ++off) {
    const int sx = w2->ox + px, sy = w2->oy + py + off;
    if (sx < a.width && sy < a.height && (static_cast<uint32_t>(XGetPixel(img, sx, sy)) & 0xFFFFFF) == want_rgb)
      found = 1;
  }
  XDestroyImage(img);
  EXPECT_TRUE(found) << "the second view's picture is on the screen";
  View2ndImage(0);
  testsupport::Settle();
  EXPECT_EQ(Gl.second_view_on, 0);
  EXPECT_EQ(SCRX2, 0);
}

TEST_F(ToolsDisplay, NavigatorRectangleDragged) {
  // A view that shows part of the design: magnified twice.
  Gl.magnification = 4;  // 1200 x 800 canvas pixels: more than the view
  Gl.reduction = 1;
  Gl.origin_x = Gl.origin_y = 0;
  DisplayImage(3);
  Cfg.win_navigator = PrefsWindowRec{};
  Cfg.win_navigator.x = 1100;  // beside the main window
  Cfg.win_navigator.y = 50;
  Orient(3);
  testsupport::Settle();
  XwWindow* nav = NAV_Window();
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->width, 300) << "f = 1";
  EXPECT_EQ(nav->height, 200);
  // The thumbnail shows the design's colours.
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(nav, 150, 100)), ColourOf(ValueAt(150, 100)));
  // The view rectangle: dashed white and black from the origin.
  const NavigatorGeometry g = NAV_Geometry(kW, kH, 0, 0, 0);
  int rect[4];
  NAV_ViewRect(g, rect);
  ASSERT_GT(rect[2], 20);
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(nav, rect[0] + 1, rect[1])), 0xFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(nav, rect[0] + 7, rect[1])), 0u);
  // Dragged 40 pixels right and 30 down.
  const int sx = rect[0] + rect[2] / 2, sy = rect[1] + rect[3] / 2;
  // The window's own events, as the toolkit hands them to its callback.
  auto pointer = [&](int type, int x, int y) {
    Inp.window = nav;
    Inp.type = type;
    Inp.x = x;
    Inp.y = y;
    Inp.state = type == XE_RELEASE ? 0 : 1;
    nav->callback(type);
  };
  pointer(XE_MOTION, sx, sy);
  pointer(XE_PRESS1, sx, sy);
  pointer(XE_MOTION, sx + 20, sy + 15);
  testsupport::Settle();
  // While dragged the rectangle is drawn solid white at its new place.
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(nav, rect[0] + 20 + 7, rect[1] + 15)), 0xFFFFFFu);
  pointer(XE_MOTION, sx + 40, sy + 30);
  pointer(XE_RELEASE, sx + 40, sy + 30);
  Pump(10);
  EXPECT_EQ(Gl.origin_x, rect[0] + 40);
  EXPECT_EQ(Gl.origin_y, rect[1] + 30);
  Orient(4);
  Pump(5);
  Gl.magnification = 1;
}

TEST_F(ToolsDisplay, ZoomWindowChoosesThePartAfterFit) {
  storetest::NewImage(2000, 1500, 60, 0, 0);
  for (uint32_t v = 0; v < 2 * (RLE_size->capacity + 10); ++v) Image.display_map[v] = ColourOf(v);
  Image.state = IMG_STATE_SAVED;
  ComputeImageExtension();
  ASSERT_GT(Gl.largest_reduction, 2);
  Gl.reduction = Gl.largest_reduction;
  Gl.magnification = 1;
  const int largest = Gl.largest_reduction;
  ComputeDisplayOrigin(0);
  DisplayImage(3);
  testsupport::Settle();
  // The pointer moves and a click chooses the part under it.
  XwTestPointer(Gl.canvas_window, SCRX / 2, SCRY / 2, 0);
  XwTestPointer(Gl.canvas_window, SCRX / 2, SCRY / 2, 1);
  XwTestPointer(Gl.canvas_window, SCRX / 2, SCRY / 2, -1);
  int x = SCRX / 2, y = SCRY / 2;
  GetRealXY(&x, &y);
  ASSERT_EQ(GetZoomWindow(), 1);
  EXPECT_EQ(Gl.reduction, 1);  // the first level: reduction 1
  EXPECT_EQ(Gl.magnification, 1);
  EXPECT_EQ(Gl.origin_x, x - SCRX / 2);
  EXPECT_EQ(Gl.origin_y, y - SCRY / 2);
  EXPECT_EQ(Gl.overlay_level, 0);
  (void)largest;
  MakeDesign();
}

TEST_F(ToolsDisplay, LayerPropertiesAddsALayer) {
  layertest::NewLayered(64, 16, 3, 4);
  std::memset(&Q_Sel, 0, sizeof Q_Sel);
  LayerDialog d;
  ASSERT_EQ(LP_Init(&d, 2), 1);
  XwWindow* w = LPW_Create(&d);
  ASSERT_NE(w, nullptr);
  testsupport::Settle();
  // The swatch shows the new layer's random ink; the name its number.
  XwWindow* swatch = nullptr;
  XwWindow* name = nullptr;
  XwWindow* ok = nullptr;
  for (int i = 0; i < w->nchild; ++i) {
    if (!w->children[i]) continue;
    if (w->children[i]->id == 221) swatch = w->children[i];
    if (w->children[i]->id == 311) name = w->children[i];
    if (w->children[i]->id == 185) ok = w->children[i];
  }
  ASSERT_NE(swatch, nullptr);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(ok, nullptr);
  char text[64];
  XwGetText(name, text);
  EXPECT_STREQ(text, "Layer 3");
  const uint32_t ink = LP_Swatch(&d);
  EXPECT_EQ(static_cast<uint32_t>(swatch->value), ink);
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(w, swatch->x + swatch->width / 2, swatch->y + swatch->height / 2)), ink);
  // The add button: a layer with that ink, and the dialog ready for the next.
  XwCtlHit(ok);
  Feed(w, [](int type) {
    LPW_Event(type);
    return type == XE_CONTROL;
  });
  ASSERT_EQ(Image.n_layers, 4);
  EXPECT_EQ(Q_RGB(Image.layers[3].r, Image.layers[3].g, Image.layers[3].b), ink);
  EXPECT_STREQ(Image.layers[3].name, "Layer 3");
  testsupport::Settle();
  XwGetText(name, text);
  EXPECT_STREQ(text, "Layer 4");
  LPW_Close();
  MakeDesign();
}

TEST_F(ToolsDisplay, TextBoxEditorTypesABox) {
  std::free(Image.text_boxes);
  Image.text_boxes = nullptr;
  Image.n_text_boxes = 0;
  std::memset(Cfg.text_boxes, 0, sizeof Cfg.text_boxes);
  Cfg.text_box_count = 0;
  XwWindow* w = TBW_Create(1);
  ASSERT_NE(w, nullptr);
  testsupport::Settle();
  // The sheet: white with light grey cell lines.
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(w, 7, 20)), Q_RGB(192, 192, 192));
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(w, 7 + CH_W / 2, 7 + CH_H / 2)), 0xFFFFFFu);
  // A click on cell (3, 2) starts a box; typing fills its text.
  const int px = 7 + 3 * CH_W + 2, py = 7 + 2 * CH_H + 2;
  XwTestPointer(w, px, py, 1);
  XwTestPointer(w, px, py, -1);
  for (const char* c = "Size $s_px"; *c; ++c) {
    XwTestKey(w, *c, 1);
    XwTestKey(w, *c, 0);
  }
  Feed(w, [](int type) { return TBW_Event(type); });
  ASSERT_EQ(N_TextBoxes, 1);
  EXPECT_EQ(TextBox[0].part.column, 3);
  EXPECT_EQ(TextBox[0].part.row, 2);
  EXPECT_STREQ(TextBox[0].part.text, "Size $s_px");
  // While edited the frame is red.
  const int bx = 7 + 3 * CH_W, by = 7 + 2 * CH_H;
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(w, bx, by + CH_H / 2)), 255u);
  // Return ends the editing: the macro shows expanded, the frame grey.
  XwTestKey(w, XK_RETURN, 1);
  XwTestKey(w, XK_RETURN, 0);
  Feed(w, [](int type) { return TBW_Event(type); });
  EXPECT_EQ(CurrentEdit, -1);
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(w, bx, by + CH_H / 2)), 6579300u);
  char expanded[TB_EXPANDED];
  ExpandMacro(&TextBox[0], expanded, sizeof expanded);
  EXPECT_STREQ(expanded, "Size 300,200");
  // Closing stores the box with the image.
  TB_Store(1);
  TBW_Close();
  ASSERT_EQ(Image.n_text_boxes, 1);
}

TEST_F(ToolsDisplay, CoordinatesPanelShowsTheFigures) {
  Cfg.win_coords = PrefsWindowRec{};
  Cfg.win_coords.x = 1100;
  Cfg.win_coords.y = 400;
  CP_Unit = UNIT_PIXELS;
  Gl.reference_x = Gl.reference_y = 10;
  Gl.pointer_x = 13;
  Gl.pointer_y = 6;
  Mouse.color = 0;
  CoordsPanel(3, 0);
  testsupport::Settle();
  XwWindow* panel = Gl.coords_window;
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Cfg.win_coords.open, 1);
  auto text = [&](int id) {
    char out[64] = "";
    for (int i = 0; i < panel->nchild; ++i)
      if (panel->children[i] && panel->children[i]->id == id) XwGetText(panel->children[i], out);
    return std::string(out);
  };
  EXPECT_EQ(text(1004), "4");
  EXPECT_EQ(text(1005), "5");
  EXPECT_EQ(text(1006), "6");
  EXPECT_EQ(text(1007), std::string("53.13") + CP_DEGREE);
  // The pointer leaves the image: rows 1 to 3 empty, the reference stays.
  Mouse.color = -1;
  CoordsPanel(5, 0);
  EXPECT_EQ(text(1002), "");
  EXPECT_EQ(text(1000), "10");
  CoordsPanel(7, 0);  // toggled: closed
  EXPECT_EQ(Gl.coords_window, nullptr);
  EXPECT_EQ(Cfg.win_coords.open, 0);
}

TEST_F(ToolsDisplay, ClearOverlapWindowMarksAndDraws) {
  layertest::NewLayered(64, 8, 4, 4);
  uint8_t q[imagestore::kLayerMax] = {};
  q[1] = 2;
  q[3] = 1;
  const uint32_t both = Q_AddColor(q);
  ASSERT_EQ(CO_Begin(), 1);
  XwWindow* w = COW_Create();
  ASSERT_NE(w, nullptr);
  testsupport::Settle();
  // The swatch of the layer to clear shows its ink.
  const LayerRec& one = Image.layers[1];
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(w, 40, 30)), Q_RGB(one.r, one.g, one.b));
  // A click on layer 3's swatch chooses it: the overlap is marked, OK enabled.
  Inp.window = w;
  Inp.x = 54 + 21 * 3 + 5;
  Inp.y = 25;
  w->callback(XE_PRESS1);
  testsupport::Settle();
  EXPECT_EQ(Gl.marks[both], 1);
  XwWindow* ok = nullptr;
  for (int i = 0; i < w->nchild; ++i)
    if (w->children[i] && w->children[i]->id == 185) ok = w->children[i];
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->enabled, 1);
  // The check mark over the chosen swatch differs from the plain ink.
  const LayerRec& three = Image.layers[3];
  int marked = 0;
  for (int y = 23; y < 37; ++y)
    for (int x = 56 + 63; x < 56 + 63 + 15; ++x)
      marked += static_cast<uint32_t>(XwReadPixel(w, x, y)) != Q_RGB(three.r, three.g, three.b);
  EXPECT_GT(marked, 5);
  COW_Close();
  CO_End();
  MakeDesign();
}

}  // namespace
