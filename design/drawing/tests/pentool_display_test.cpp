// The pen tool on a display: a stroke from pointer events of the event
// layer (press, moves, release) paints the design and shows on the screen;
// the pen-setup dialog shows its six shapes and the dash line; each
// geometric tool shows its rubber band and then draws its shape. All are read
// back from the X server and checked pixel by pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/drawopts.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"
#include "testsupport/testsupport.h"
#include "msgcat/msgcat.h"
#include "testsupport/xdisplay.h"
#include "toolkit/xw.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kW = 300, kH = 200;
constexpr uint32_t kGround = 0x00C0E0F0;  // 0x00BBGGRR of index 0
constexpr uint32_t kInk = 0x00102080;     // index 1

uint32_t Rgb(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// The screen image of a window, and the offset at which the toolkit's
// backing store of `w` (at x0, y0 inside the window) lies on it.
struct Shot {
  XImage* img = nullptr;
  int dx = -1, dy = -1;
  ~Shot() {
    if (img) XDestroyImage(img);
  }
  uint32_t At(int x, int y) const {
    return static_cast<uint32_t>(XGetPixel(img, dx + x, dy + y)) & 0xFFFFFF;
  }
};

// Samples of the backing store come from the window's top sample_height
// rows (below them a dialog has native controls).
bool TakeShot(Display* d, Window win, XwWindow* w, int x0, int y0, int max_off, Shot* shot,
              int sample_height = 0) {
  const int sh = sample_height > 0 ? sample_height : w->height;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, win, &a)) return false;
  shot->img = XGetImage(d, win, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!shot->img) return false;
  for (int off = 0; off <= max_off; ++off) {
    bool same = true;
    for (int i = 0; i < 64 && same; ++i) {
      const int X = (i * 37) % w->width, Y = (i * 53) % sh;
      const int sx = x0 + X, sy = y0 + off + Y;
      same = sx < a.width && sy < a.height &&
             (static_cast<uint32_t>(XGetPixel(shot->img, sx, sy)) & 0xFFFFFF) ==
                 Rgb(static_cast<uint32_t>(XwReadPixel(w, X, Y)));
    }
    if (same) {
      shot->dx = x0;
      shot->dy = y0 + off;
      return true;
    }
  }
  return false;
}

// The events of one stroke, as the event layer hands them to the tool.
struct Scripted {
  int type, x, y, state;
};
std::vector<Scripted> script;
size_t script_at = 0;
constexpr int kOpenSecondView = -500;  // not an event: the menu command 500

std::string second_view_file;
int AskSecondViewFile(char* path, size_t size) {
  std::snprintf(path, size, "%s", second_view_file.c_str());
  return 1;
}

// Run before the event of index check_at is handed out (a look at the screen
// while a tool waits).
size_t check_at = SIZE_MAX;
std::function<void()> check;

int ScriptedWait() {
  if (script_at == check_at && check) check();
  if (script_at >= script.size()) return 1030;
  const Scripted e = script[script_at++];
  if (e.type == kOpenSecondView) {
    // The view menu's command reaches the running tool's wait.
    SH_Ask2ndFile = AskSecondViewFile;
    MainMenuSelect(500);
    SH_Ask2ndFile = nullptr;
    testsupport::Settle();
    return 0;
  }
  // The screen catches up first: what the X server sends meanwhile lands in
  // the same event record (SH_Inp is the toolkit's Inp), so the scripted
  // event is written after it and handed out as it is.
  testsupport::Settle();
  SH_Inp->window = Gl.canvas_window;
  SH_Inp->type = e.type;
  SH_Inp->x = e.x;
  SH_Inp->y = e.y;
  SH_Inp->state = e.state;
  SH_Inp->pressure = 0;  // a mouse
  UpdateMousePosition();
  SH_Inp->type = e.type;
  return e.type;
}

class PenToolDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();
    ZK_InstallDrawingDialogs();
    PrefsDefaults();
    Cfg.main_x = Cfg.main_y = 0;
    Cfg.main_width = 900;
    Cfg.main_height = 650;
    MakeDesign();
    CreateMainFrame();
    display_ = XOpenDisplay(nullptr);
    window_ = testsupport::WaitForWindow(display_, "Velmora III", 200, [] { return int{Gl.main_window->height}; });
  }
  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (W_Root) XwEndSession();
  }
  static void MakeDesign() {
    U_Init();
    storetest::NewImage(kW, kH, 4, 0, 0);
    Image.colors[0] = {0, 0xF0, 0xE0, 0xC0};
    Image.colors[1] = {0, 0x80, 0x20, 0x10};
    for (uint32_t v = 0; v < 2 * (RLE_size->capacity + 10); ++v) Image.display_map[v] = v == 1 ? kInk : kGround;
    Image.state = IMG_STATE_SAVED;
    Image.resolution = 4;
    Gl.magnification = Gl.reduction = 1;
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
    ASSERT_NE(Gl.canvas_window, nullptr);
    ASSERT_NE(window_, 0u);
    MakeDesign();
    testsupport::Settle();
    SetWindowsLayout();
    ComputeImageExtension();
    ComputeDisplayOrigin(0);
    DisplayImage(1);
    testsupport::Settle();
  }
  static inline Display* display_ = nullptr;
  static inline Window window_ = 0;
};

TEST_F(PenToolDisplay, StrokeFromPointerEventsPaintsAndShows) {
  Dw.settings = DW_DefaultSettings();
  Dw.settings.size = 9;
  Dw.color = 1;
  ActFunc = DW_FUNC_PEN;
  Pen_mode = DW_PEN_PLAIN;
  MakePenShape(DW_PEN_ROUND, 9, 1.0, 0.0, 0, &Dw.pen);
  // Image row 100 from column 40 to 260, in canvas coordinates.
  const int ox = -Gl.origin_x, oy = -Gl.origin_y;
  script.clear();
  script_at = 0;
  script.push_back({XE_PRESS1, 40 + ox, 100 + oy, 1});
  for (int x = 50; x <= 260; x += 10) script.push_back({XE_MOTION, x + ox, 100 + oy, 1});
  script.push_back({XE_RELEASE, 260 + ox, 100 + oy, 0});
  ShellUiOps ops = *ShellUI_Get();
  ops.wait_event = ScriptedWait;
  const ShellUiOps* before = ShellUI_Set(&ops);
  EXPECT_EQ(DwPen(), 1030);
  ShellUI_Set(before);
  testsupport::Settle();

  // The design: the band of the pen along the path, nothing elsewhere.
  for (int x = 40; x <= 260; ++x)
    for (int y = 97; y <= 103; ++y) ASSERT_EQ(RLE_GetPixel(&Image, y, x), 1u) << x << "," << y;
  EXPECT_EQ(RLE_GetPixel(&Image, 100, 30), 0u);
  EXPECT_EQ(RLE_GetPixel(&Image, 110, 150), 0u);
  EXPECT_EQ(UndoCount, 1);

  // The screen shows it.
  Shot shot;
  ASSERT_TRUE(TakeShot(display_, window_, Gl.canvas_window, Gl.view_x, Gl.view_y, 80, &shot))
      << "the canvas is not on the screen";
  int bad = 0;
  for (int x = 0; x < kW; ++x)
    for (int y = 90; y <= 110; ++y) {
      const bool ink = x >= 40 && x <= 260 && y >= 97 && y <= 103;
      const bool sure = ink || x < 30 || x > 270 || y < 94 || y > 106;
      if (!sure) continue;
      const uint32_t want = Rgb(ink ? kInk : kGround);
      if (shot.At(x + ox, y + oy) != want && bad++ < 3)
        ADD_FAILURE() << "screen at image " << x << "," << y << ": " << std::hex << shot.At(x + ox, y + oy);
    }
  EXPECT_EQ(bad, 0);
  Undo();
  EXPECT_EQ(RLE_GetPixel(&Image, 100, 150), 0u);
}

// With the second view opened from the view menu while the pen is current,
// a stroke still paints the design and shows on the main view; the second
// view shows its picture, and the view menu's item closes it again.
TEST_F(PenToolDisplay, StrokeBesideTheSecondView) {
  const std::string folder = testsupport::NewFolder("pen2nd");
  std::string ppm = "P6\n64 48\n255\n";
  for (int i = 0; i < 64 * 48; ++i) ppm += std::string("\x20\x90\xd0", 3);
  ASSERT_TRUE(testsupport::WriteFile(folder + "/p.ppm", ppm));
  second_view_file = folder + "/p.png";
  ASSERT_EQ(std::system(("convert '" + folder + "/p.ppm' '" + second_view_file + "'").c_str()), 0);
  Dw.settings = DW_DefaultSettings();
  Dw.settings.size = 9;
  Dw.color = 1;
  ActFunc = DW_FUNC_PEN;
  Pen_mode = DW_PEN_PLAIN;
  MakePenShape(DW_PEN_ROUND, 9, 1.0, 0.0, 0, &Dw.pen);
  script.clear();
  script_at = 0;
  script.push_back({kOpenSecondView, 0, 0, 0});
  script.push_back({XE_PRESS1, 0, 0, 1});  // positions follow once the view is laid out
  for (int x = 50; x <= 200; x += 10) script.push_back({XE_MOTION, x, 0, 1});
  script.push_back({XE_RELEASE, 200, 0, 0});
  ShellUiOps ops = *ShellUI_Get();
  ops.wait_event = +[]() {
    // Canvas coordinates of image row 100 in the view as it is now.
    if (script_at > 0 && script_at < script.size()) {
      Scripted& e = script[script_at];
      const int image_x = e.type == XE_PRESS1 ? 40 : e.x;
      int x = image_x, y = 100;
      GetDisplayXY(&x, &y);
      e.x = x;
      e.y = y;
    }
    return ScriptedWait();
  };
  const ShellUiOps* before = ShellUI_Set(&ops);
  EXPECT_EQ(DwPen(), 1030);
  ShellUI_Set(before);
  testsupport::Settle();
  ASSERT_EQ(Gl.second_view_on, 1);

  int painted = 0;
  for (int x = 40; x <= 200; ++x) painted += RLE_GetPixel(&Image, 100, x) == 1u;
  EXPECT_EQ(painted, 161) << "the stroke beside the second view";
  // The second view's picture on its window.
  XwWindow* w2 = Gl.second_view_window;
  ASSERT_NE(w2, nullptr);
  const int px = -img_x / std::max(zf_div, 1) * zf_mult + 1, py = -img_y / std::max(zf_div, 1) * zf_mult + 1;
  EXPECT_EQ(static_cast<uint32_t>(XwReadPixel(w2, px, py)) & 0xFFFFFF, 0xD09020u);
  // The menu item closes the view it opened.
  MainMenuSelect(500);
  testsupport::Settle();
  EXPECT_EQ(Gl.second_view_on, 0);
  Undo();
}

// Each geometric tool from the events of the event layer: while it waits
// for its last point the rubber band shows on the screen (over the ground,
// the design not yet changed); the last point commits the shape, which the
// screen then shows in the ink; one undo takes it away.
TEST_F(PenToolDisplay, GeometricToolsShowTheirRubberBandsAndDraw) {
  struct Point {
    int x, y;
  };
  struct Case {
    const char* name;
    int code;
    void (*tool)();
    XwMenuItem* table;
    int option;
    std::vector<Scripted> events;  // image coordinates
    size_t band_before;            // the event before which the band is looked at
    std::vector<Point> band, inked;
  };
  const std::vector<Case> cases = {
      {"line", DW_FUNC_LINE, DwLine, Line_opt, 144,
       {{XE_PRESS1, 40, 60, 0}, {XE_MOTION, 200, 60, 0}, {XE_PRESS1, 200, 60, 0}}, 2, {{120, 60}, {80, 60}},
       {{40, 60}, {120, 60}, {200, 60}}},
      {"rectangle", DW_FUNC_RECT, DwRect, Rect_opt, 149,
       {{XE_PRESS1, 40, 40, 0}, {XE_MOTION, 120, 100, 0}, {XE_PRESS1, 120, 100, 0}}, 2, {{80, 40}, {120, 70}},
       {{80, 40}, {40, 70}, {120, 70}, {80, 100}}},
      {"polygon", DW_FUNC_POLYGON, DwPolygon, Poly_opt, 155,
       {{XE_PRESS1, 40, 40, 0}, {XE_PRESS1, 120, 40, 0}, {XE_MOTION, 150, 100, 0}, {XE_PRESS1, 150, 100, 0}}, 3,
       {{80, 40}}, {{80, 40}, {40, 40}, {120, 40}}},
      {"arc", DW_FUNC_ARC, DwArc, Arc_opt, 160,
       {{XE_PRESS1, 40, 100, 0}, {XE_PRESS1, 120, 100, 0}, {XE_MOTION, 80, 60, 0}, {XE_PRESS1, 80, 60, 0}}, 3,
       {{80, 60}, {52, 72}}, {{80, 60}}},
      {"circle", DW_FUNC_CIRCLE, DwCircle, Circle_opt, 161,
       {{XE_PRESS1, 100, 100, 0}, {XE_MOTION, 140, 100, 0}, {XE_PRESS1, 140, 100, 0}}, 2, {{60, 100}, {100, 60}},
       {{140, 100}, {60, 100}, {100, 60}}},
      {"ellipse", DW_FUNC_ELLIPSE, DwEllipse, Ellipse_opt, 165,
       {{XE_PRESS1, 40, 40, 0}, {XE_MOTION, 160, 100, 0}, {XE_PRESS1, 160, 100, 0}, {XE_PRESS1, 160, 100, 0}}, 2,
       {{100, 40}, {40, 70}}, {{100, 40}, {40, 70}}},
      {"curve", DW_FUNC_CURVE, DwCurve, Spline_opt, 169,
       {{XE_PRESS1, 40, 100, 0}, {XE_PRESS1, 200, 100, 0}, {XE_MOTION, 120, 40, 0}, {XE_PRESS1, 120, 40, 0}}, 3,
       {{40, 100}, {200, 100}}, {{40, 100}, {200, 100}}},
  };
  Dw.settings = DW_DefaultSettings();
  Dw.color = 1;
  Dw.pen.last_shape = -1;
  MakePenShape(DW_PEN_ROUND, 1, 1.0, 0.0, 0, &Dw.pen);
  SetGraphicContext(0);
  const int ox = -Gl.origin_x, oy = -Gl.origin_y;
  ShellUiOps ops = *ShellUI_Get();
  ops.wait_event = ScriptedWait;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int marked = DW_MarkedOption(c.table);
    DW_MarkOption(c.table, c.option);
    ActFunc = c.code;
    script.clear();
    script_at = 0;
    for (const Scripted& e : c.events) script.push_back({e.type, e.x + ox, e.y + oy, e.state});
    int band_seen = -1, band_in_design = 0;
    check_at = c.band_before;
    check = [&] {
      // The screen may follow a moment late: looked at again until the band
      // shows (a few seconds at most).
      for (int attempt = 0; attempt < 10 && band_seen < static_cast<int>(c.band.size()); ++attempt) {
        testsupport::Settle();
        Shot shot;
        if (!TakeShot(display_, window_, Gl.canvas_window, Gl.view_x, Gl.view_y, 80, &shot)) continue;
        band_seen = 0;
        band_in_design = 0;
        for (const Point& p : c.band) {
          bool drawn = false;  // within a pixel of the point
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) drawn |= shot.At(p.x + dx + ox, p.y + dy + oy) != Rgb(kGround);
          band_seen += drawn;
          band_in_design += RLE_GetPixel(&Image, p.y, p.x) != 0;
        }
      }
    };
    const uint8_t steps = UndoCount;
    const ShellUiOps* before = ShellUI_Set(&ops);
    c.tool();
    ShellUI_Set(before);
    check_at = SIZE_MAX;
    check = nullptr;
    testsupport::Settle();
    EXPECT_EQ(script_at, script.size()) << "every event taken";
    EXPECT_EQ(band_seen, static_cast<int>(c.band.size())) << "the rubber band on the screen";
    EXPECT_EQ(band_in_design, 0) << "the band is not drawn into the design";
    EXPECT_EQ(UndoCount, steps + 1);
    EXPECT_EQ(Gl.overlay_level, 0);
    Shot shot;
    ASSERT_TRUE(TakeShot(display_, window_, Gl.canvas_window, Gl.view_x, Gl.view_y, 80, &shot));
    for (const Point& p : c.inked) {
      EXPECT_EQ(RLE_GetPixel(&Image, p.y, p.x), 1u) << p.x << "," << p.y;
      EXPECT_EQ(shot.At(p.x + ox, p.y + oy), Rgb(kInk)) << "screen at " << p.x << "," << p.y;
    }
    Undo();
    testsupport::Settle();
    for (const Point& p : c.inked) EXPECT_EQ(RLE_GetPixel(&Image, p.y, p.x), 0u) << "undone " << p.x << "," << p.y;
    DW_MarkOption(c.table, marked);
  }
  ActFunc = 0;
}

// The pen-setup dialog, read from the screen once it shows; then the
// secondary button closes it.
int dialog_bad = -1;

void Opened(XwWindow* w) {
  testsupport::Settle();
  testsupport::Settle();
  testsupport::Settle();
  Display* d = XOpenDisplay(nullptr);
  Window win = d ? testsupport::FindBySize(d, DefaultRootWindow(d), w->width, w->height) : 0;
  Shot shot;
  if (win && TakeShot(d, win, w, 0, 0, 40, &shot, 44)) {
    dialog_bad = 0;
    for (int i = 0; i < 6; ++i) {
      // Each box: black at the sample's centre, the box's face near its
      // corner, pressed (another face) for the current shape only.
      if (shot.At(23 + 40 * i, 23) != 0x000000) ++dialog_bad;
      if (shot.At(8 + 40 * i, 8) == 0x000000) ++dialog_bad;
      if (i != 3 && shot.At(8 + 40 * i, 8) != shot.At(8, 8)) ++dialog_bad;
    }
    if (shot.At(8 + 40 * 3, 8) == shot.At(8, 8)) ++dialog_bad;
    // No dashes: the preview line is black all along, in a white well.
    for (int x = 10; x < 240; ++x)
      if (shot.At(x, 95) != 0x000000) ++dialog_bad;
    if (shot.At(7, 90) != 0xFFFFFF) ++dialog_bad;
  } else {
    dialog_bad = 1000;
  }
  if (d) XCloseDisplay(d);
  XwSendEvent(nullptr, XE_PRESS2, 0, 0, 0);
}

TEST_F(PenToolDisplay, PenSetupShowsItsShapesAndDashLine) {
  Dw.settings = DW_DefaultSettings();
  Dw.settings.shape = DW_PEN_TRIANGLE;
  DW_PenSetupOpened = Opened;
  dialog_bad = -1;
  PenSetup(3);
  DW_PenSetupOpened = nullptr;
  EXPECT_EQ(dialog_bad, 0);
  EXPECT_EQ(Dw.settings.shape, DW_PEN_TRIANGLE);
}

}  // namespace
