// The design on a display: drawn centred with grey margins, rulers and scroll
// bars placed by the layout; zoom and scroll keys; the repeat view with its
// shifted copies. Each view is read back from the screen (X) and compared,
// pixel for pixel inside the canvas, with a reference made by ImageMagick
// from the design exported as a picture of its display colours.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "platform/mt.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "testsupport/testsupport.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"
#include "testsupport/xdisplay.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kW = 300, kH = 200;
// The toolkit's F9 and F10 (Xlib's keysym macros take the name XK_F1).
constexpr int kF9 = 264, kF10 = 265;
constexpr uint32_t kGrey = 0x808080;

// A colour word 0x00BBGGRR as the screen's 0x00RRGGBB.
uint32_t Rgb(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

uint32_t ColourOf(uint32_t v) { return (v * 2654435761u) & 0xFFFFFFu; }
uint32_t ValueAt(int x, int y) { return static_cast<uint32_t>((x / 7 + (y / 5) * 3 + (x * y) % 11) % 60); }

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// The design as a binary PPM of its display colours.
void WriteDesign(const std::string& path) {
  std::string bytes = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = ColourOf(ValueAt(x, y));  // 0x00BBGGRR
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
      bytes.push_back(static_cast<char>((c >> 16) & 0xFF));
    }
  ASSERT_TRUE(testsupport::WriteFile(path, bytes));
}

Picture ReadPpm(const std::string& path) {
  Picture p;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) return Picture{};
  p.rgb.resize(static_cast<size_t>(p.width) * p.height);
  for (uint32_t& c : p.rgb) {
    unsigned char b[3];
    in.read(reinterpret_cast<char*>(b), 3);
    c = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
  }
  return p;
}

// ImageMagick's nearest-sample scaling, sampling from each cell's first pixel.
Picture Sampled(const std::string& folder, const char* geometry) {
  const std::string in = folder + "/design.ppm", out = folder + "/ref.ppm";
  const std::string cmd = "convert '" + in + "' -define sample:offset=12.5 -sample " + geometry + " '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return Picture{};
  return ReadPpm(out);
}



class ViewDisplay : public ::testing::Test {
 protected:
  // One window session for the suite: the main frame is made once.
  static void SetUpTestSuite() {
    // Four workers, as the program has: whole redraws are drawn and copied in bands.
    mainframe::Open({.workers = 4, .flags = PREFS_TOOLBAR | PREFS_RULERS | PREFS_SCROLLBARS, .make_design = MakeDesign});
    display_ = mainframe::XDisplay();
    window_ = mainframe::FrameWindow();
  }
  static void TearDownTestSuite() {
    mainframe::Close();
    display_ = nullptr;
  }
  // The design, its display colours, and the view as a load leaves it.
  static void MakeDesign() {
    storetest::NewImage(kW, kH, 60, 0, 0);
    std::vector<uint32_t> row(kW);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = ValueAt(x, y);
      ISL_store(y, -1, row.data());
    }
    for (uint32_t v = 0; v < 2 * (RLE_size->capacity + 10); ++v) Image.display_map[v] = ColourOf(v);
    Image.state = IMG_STATE_SAVED;
    Image.resolution = 4;
    Gl.magnification = Gl.reduction = 1;
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
    ASSERT_NE(Gl.canvas_window, nullptr);
    ASSERT_NE(window_, 0u);
    folder_ = testsupport::NewFolder("view");
    WriteDesign(folder_ + "/design.ppm");
    MakeDesign();
    testsupport::Settle();
    SetWindowsLayout();  // the bands of the window as it is now
    ComputeImageExtension();
    ComputeDisplayOrigin(0);
    DisplayImage(1);
  }
  // A key arriving in the main window, handled by the event layer (the
  // toolkit's own key path is the toolkit's tests' business).
  static int Key(int key) {
    Inp.window = Gl.main_window;
    Inp.type = key;
    Inp.x = Inp.y = 0;
    Inp.state = 0;
    return EventManager();
  }
  // Differences between the canvas on the screen and the reference, in
  // which reference column (and row) j shows what canvas column X does when
  // j = scale_origin + X; outside the reference the canvas must be grey.
  int Mismatches(const Picture& ref, int jx, int jy) {
    testsupport::Settle();
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window_, &a)) return -1;
    XImage* img = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!img) return -1;
    // The content lies below the menu strip: the strip's height is where the
    // screen and the toolkit's backing store agree along the canvas.
    int strip = -1;
    for (int off = 0; off <= 80 && strip < 0; ++off) {
      bool same = true;
      for (int i = 0; i < 64 && same; ++i) {
        const int X = (i * 37) % SCRX, Y = (i * 53) % SCRY;
        const int sy = off + Gl.view_y + Y;
        same = sy < a.height && (static_cast<uint32_t>(XGetPixel(img, Gl.view_x + X, sy)) & 0xFFFFFF) ==
                                    Rgb(static_cast<uint32_t>(XwReadPixel(Gl.canvas_window, X, Y)));
      }
      if (same) strip = off;
    }
    if (strip < 0) {
      XDestroyImage(img);
      ADD_FAILURE() << "the canvas is not on the screen";
      return -1;
    }
    int bad = 0;
    for (int Y = 0; Y < SCRY; ++Y)
      for (int X = 0; X < SCRX; ++X) {
        const int j = jx + X, k = jy + Y;
        const bool inside = j >= 0 && k >= 0 && j < ref.width && k < ref.height &&
                            X < SCRX / Gl.magnification * Gl.magnification &&
                            Y < SCRY / Gl.magnification * Gl.magnification;
        const uint32_t want = inside ? ref.at(j, k) : kGrey;
        const uint32_t got = static_cast<uint32_t>(XGetPixel(img, Gl.view_x + X, strip + Gl.view_y + Y)) & 0xFFFFFF;
        if (got != want && bad++ < 3)
          ADD_FAILURE() << "canvas (" << X << ", " << Y << ") " << std::hex << got << " not " << want;
      }
    XDestroyImage(img);
    return bad;
  }
  std::string folder_;
  static inline Display* display_ = nullptr;
  static inline Window window_ = 0;
};

TEST_F(ViewDisplay, CentredWithMarginsRulersAndScrollBars) {
  // The layout of a 1000 x 700 window with every band.
  // The window manager may have settled the window to another height by now.
  ASSERT_EQ(Gl.main_window->width, 1000);
  EXPECT_EQ(SCRX, 1000 - 16 - 24);
  EXPECT_EQ(SCRY, Gl.main_window->height - 40 - 24 - 16 - 25);
  EXPECT_EQ(Gl.view_x, 24);
  EXPECT_EQ(Gl.view_y, 64);
  for (XwWindow* w : {Gl.ruler_windows[0], Gl.ruler_windows[1], Gl.scroll_bars[0], Gl.scroll_bars[1]}) {
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->state & XW_STATE_SHOWN);
  }
  EXPECT_EQ(Gl.ruler_windows[0]->y, 40);
  EXPECT_EQ(Gl.scroll_bars[0]->y, 64 + SCRY);
  // The ruler shows black marks on white.
  EXPECT_EQ(XwReadPixel(Gl.ruler_windows[0], 5, 2), 0xFFFFFF);
  int black = 0;
  for (int x = 0; x < 400; ++x) black += XwReadPixel(Gl.ruler_windows[0], x, 20) == 0;
  EXPECT_GT(black, 20);
  // Centred: the origin is negative by half the free room.
  EXPECT_EQ(Gl.origin_x, -(SCRX - kW) / 2);
  const Picture ref = ReadPpm(folder_ + "/design.ppm");
  ASSERT_EQ(ref.width, kW);
  EXPECT_EQ(Mismatches(ref, Gl.origin_x, Gl.origin_y), 0);
}

TEST_F(ViewDisplay, KeysZoomOutInAndScroll) {
  // F9 three times: 1:4, matched against ImageMagick's quarter-size sample.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Key(kF9), 1031);
  ASSERT_EQ(Gl.reduction, 4);
  const Picture quarter = Sampled(folder_, "25%");
  ASSERT_EQ(quarter.width, kW / 4);
  EXPECT_EQ(Mismatches(quarter, Gl.origin_x / 4, Gl.origin_y / 4), 0);
  // F10 five times: 3:1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Key(kF10), 1031);
  ASSERT_EQ(Gl.magnification, 3);
  ASSERT_EQ(Gl.reduction, 1);
  const Picture triple = Sampled(folder_, "300%");
  ASSERT_EQ(triple.width, 3 * kW);
  EXPECT_EQ(Mismatches(triple, 3 * Gl.origin_x, 3 * Gl.origin_y), 0);
  // Down moves the view; the canvas follows.
  const int oy = Gl.origin_y;
  EXPECT_EQ(Key(XK_DOWN), 1031);
  EXPECT_GT(Gl.origin_y, oy);
  EXPECT_EQ(Mismatches(triple, 3 * Gl.origin_x, 3 * Gl.origin_y), 0);
  // Moved as the scroll bar moves it, several times: the canvas window's own
  // surface moves where it begins, and the screen shows the design.
  const struct {
    int dx, dy;
  } moves[] = {{-10, 0}, {0, -7}, {4, 3}, {0, 5}};
  for (const auto mv : moves) {
    const int x0 = Gl.origin_x, y0 = Gl.origin_y;
    Gl.origin_x -= mv.dx;
    Gl.origin_y -= mv.dy;
    ComputeDisplayOrigin(0);
    DisplayScroll(x0 - Gl.origin_x, y0 - Gl.origin_y);
  }
  EXPECT_EQ(XwReadPixel(Gl.main_window, Gl.canvas_window->ox + 5, Gl.canvas_window->oy + 7),
            XwReadPixel(Gl.canvas_window, 5, 7));
  EXPECT_EQ(Mismatches(triple, 3 * Gl.origin_x, 3 * Gl.origin_y), 0);
}

TEST_F(ViewDisplay, RepeatViewShowsTheDropShiftedCopies) {
  Image.repeat_view = 2;
  Image.repeat_width = 3 * kW;
  Image.repeat_height = 3 * kH;
  Image.drop_shift = 50;
  ComputeImageExtension();
  Gl.origin_x = Gl.origin_y = 0;
  ComputeDisplayOrigin(0);
  DisplayImage(1);
  // The reference: the repeat plane built from the design by the folding
  // rule written out here (each tile column drops by the shift), sampled 1:1.
  Picture plane;
  plane.width = 3 * kW;
  plane.height = 3 * kH;
  const Picture design = ReadPpm(folder_ + "/design.ppm");
  for (int y = 0; y < plane.height; ++y)
    for (int x = 0; x < plane.width; ++x) {
      const int column = x / kW;
      const int ty = ((y + column * (kH - 50)) % kH + kH) % kH;
      plane.rgb.push_back(design.at(x % kW, ty));
    }
  EXPECT_EQ(Mismatches(plane, Gl.origin_x, Gl.origin_y), 0);
}

}  // namespace
