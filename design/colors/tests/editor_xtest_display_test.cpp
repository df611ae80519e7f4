// The colour editor used as a designer uses it, with the pointer and the
// keyboard of a real X server (events made through XTest): opened from the
// new-image dialog's background swatch, a typed value, a slider drag, a wheel
// click, the model radios and accept; and the colour change dialog opened by a
// double click in the colour table, the design on the screen following each
// slider change. The program's loops run on the test's main thread as they
// run in the application; a second thread plays the user with a connection
// of its own and checks the screen's pixels, and the records are checked
// when the loops have ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/colors_toolkit.h"
#include "design/colors/editor_internal.h"
#include "design/drawing/drawing.h"
#include "design/files/newimage.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/xdisplay.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A colour word of the palette (0x00BBGGRR) as the X server's pixel (0xRRGGBB).
uint32_t ScreenRgb(uint32_t word) { return ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF); }
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }
int Red(uint32_t p) { return (p >> 16) & 0xFF; }
int Green(uint32_t p) { return (p >> 8) & 0xFF; }
int Blue(uint32_t p) { return p & 0xFF; }

// The palette of the design on the screen in the change dialog's scenario.
uint32_t ColourOf(uint32_t i) { return ((i * 2654435761u) >> 4) & 0xFFFFFFu; }

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The user: a connection of its own to the X server, the pointer and the
// keyboard through XTest, and the screen read back. Every wait polls the
// screen (at most about 10 s) instead of trusting a fixed delay.
class User {
 public:
  explicit User(Display* d) : d_(d) {}

  void Move(int x, int y) {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XSync(d_, False);
    Pause(40);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(d_, 1, down ? True : False, CurrentTime);
    XSync(d_, False);
    Pause(40);
  }
  void Click(int x, int y) {
    Move(x, y);
    Button(true);
    Button(false);
    Pause(150);
  }
  void DoubleClick(int x, int y) {
    Move(x, y);
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSync(d_, False);
    Pause(150);
  }
  // A key by its symbol, with Shift or Control held when asked.
  void Key(KeySym sym, KeySym modifier = NoSymbol) {
    const KeyCode code = XKeysymToKeycode(d_, sym);
    const KeyCode mod = modifier != NoSymbol ? XKeysymToKeycode(d_, modifier) : 0;
    if (mod) XTestFakeKeyEvent(d_, mod, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    if (mod) XTestFakeKeyEvent(d_, mod, False, CurrentTime);
    XSync(d_, False);
    Pause(60);
  }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) Key(static_cast<KeySym>(*p));
  }

  // A viewable top-level window of that size, waited for; 0 when none came.
  Window WaitWindow(int width, int height) {
    for (int i = 0; i < 200; ++i) {
      if (Window w = Find(width, height)) return w;
      Pause(50);
    }
    return 0;
  }
  bool WaitGone(int width, int height) {
    for (int i = 0; i < 200; ++i) {
      if (!Find(width, height)) return true;
      Pause(50);
    }
    return false;
  }
  Rect Where(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d_, w, &a)) return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  // The window brought up and given the keyboard, as a window manager would
  // when it is clicked.
  void Focus(Window w) {
    XRaiseWindow(d_, w);
    XSetInputFocus(d_, w, RevertToPointerRoot, CurrentTime);
    XSync(d_, False);
    Pause(100);
  }

  // The whole screen, read anew.
  void Grab() {
    if (img_) XDestroyImage(img_);
    img_ = XGetImage(d_, DefaultRootWindow(d_), 0, 0, DisplayWidth(d_, 0), DisplayHeight(d_, 0), AllPlanes,
                     ZPixmap);
  }
  uint32_t Pixel(int x, int y) const {
    if (!img_ || x < 0 || y < 0 || x >= img_->width || y >= img_->height) return 0xFF000000u;
    return static_cast<uint32_t>(XGetPixel(img_, x, y)) & 0xFFFFFF;
  }
  // Waits until the screen satisfies ok(); the last answer.
  bool WaitScreen(const std::function<bool()>& ok) {
    for (int i = 0; i < 100; ++i) {
      Grab();
      if (ok()) return true;
      Pause(100);
    }
    return false;
  }
  bool WaitPixel(int x, int y, uint32_t want) {
    return WaitScreen([&] { return Pixel(x, y) == want; });
  }
  // Pixels of colour c on the screen outside the rectangles left out.
  int Count(uint32_t c, std::initializer_list<Rect> outside) const {
    if (!img_) return 0;
    int n = 0;
    for (int y = 0; y < img_->height; ++y)
      for (int x = 0; x < img_->width; ++x) {
        if (Pixel(x, y) != c) continue;
        bool out = false;
        for (const Rect& r : outside) out = out || r.Holds(x, y);
        n += !out;
      }
    return n;
  }
  int Width() const { return img_ ? img_->width : 0; }
  int Height() const { return img_ ? img_->height : 0; }
  ~User() {
    if (img_) XDestroyImage(img_);
  }

 private:
  Window Find(int width, int height) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n)) {
      // The topmost first: the list runs bottom to top.
      for (unsigned k = n; k-- > 0 && !found;) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d_, children[k], &a) && a.map_state == IsViewable && a.width == width &&
            a.height == height)
          found = children[k];
      }
      if (children) XFree(children);
    }
    return found;
  }
  Display* d_;
  XImage* img_ = nullptr;
};

// What the user saw, checked on the main thread when the loops have ended.
struct Seen {
  std::vector<std::string> failures;
  void Expect(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
};

class EditorXTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    // Two threads talk to the X server, each through its own connection.
    XInitThreads();
    XSetErrorHandler(IgnoreXError);
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();
    PrefsDefaults();
    Cfg.main_x = Cfg.main_y = 0;
    Cfg.main_width = 1000;
    Cfg.main_height = 700;
    Cfg.win_color_table.flags |= PREFS_WIN_CT_DOCKED;
    Cfg.win_current_color.open = 0;
    Cfg.win_graphic_context.open = 0;
    Indexed();
    CreateMainFrame();
    testsupport::Pump(100);
  }
  static void TearDownTestSuite() {
    if (W_Root) XwEndSession();
  }
  static void Indexed() {
    storetest::NewImage(200, 100, 40);
    for (uint32_t i = 0; i < 40; ++i) {
      const uint32_t c = ColourOf(i);
      Image.colors[i] = {0, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
    }
    std::vector<uint32_t> row(200);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x) row[x] = (x / 10 + y / 10) % 40;
      ISL_store(y, -1, row.data());
    }
    SetColormap(0x30);
    Image.state = IMG_STATE_SAVED;
    Dw.color = 0;
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
    ASSERT_NE(Gl.main_window, nullptr);
    COL_Reset();  // the editor's first opening: HSV
    user_display_ = XOpenDisplay(nullptr);
    ASSERT_NE(user_display_, nullptr);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(user_display_, &event_base, &error_base, &major, &minor)) GTEST_SKIP() << "no XTest";
  }
  void TearDown() override {
    if (user_display_) XCloseDisplay(user_display_);
    user_display_ = nullptr;
  }
  // Runs the user on its own thread while body runs the program's loops.
  void Play(const std::function<void(User&, Seen&)>& user, const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      User u(user_display_);
      user(u, seen_);
      done = true;
    });
    body();
    // The program's loop may end before the user's last look at the screen.
    while (!done) testsupport::Pump(5);
    t.join();
  }
  Display* user_display_ = nullptr;
  Seen seen_;
};

// A secondary click ends the editor's and the dialog's loops when a step
// went wrong, so that the test reports instead of hanging.
void GiveUp(User& u, Display* d, int x, int y) {
  u.Move(x, y);
  XTestFakeButtonEvent(d, 3, True, CurrentTime);
  XTestFakeButtonEvent(d, 3, False, CurrentTime);
  XSync(d, False);
  Pause(300);
}

TEST_F(EditorXTest, NewImageBackgroundThroughTheEditor) {
  NewImageState s;
  NI_Defaults(&s);
  s.r = 200, s.g = 100, s.b = 50;
  Display* d = user_display_;
  const auto user = [d](User& u, Seen& seen) {
    const Window dialog = u.WaitWindow(435, 95);
    seen.Expect(dialog != 0, "the new-image dialog is on the screen");
    if (!dialog) return;
    const Rect dr = u.Where(dialog);
    u.Focus(dialog);
    const int sx = dr.x + 355 + 37, sy = dr.y + 35 + 12;  // the background swatch
    seen.Expect(u.WaitPixel(sx, sy, Rgb(200, 100, 50)), "the swatch shows the background");
    u.Click(sx, sy);

    const Window editor = u.WaitWindow(CE_WIDTH, CE_HEIGHT);
    seen.Expect(editor != 0, "the colour editor opens from the swatch");
    if (!editor) return GiveUp(u, d, sx, sy);
    const Rect e = u.Where(editor);
    u.Focus(editor);
    const int nx = e.x + CE_OLD_X + 50, ny = e.y + CE_NEW_Y + 30;  // the new colour's box
    const int ox = e.x + CE_OLD_X + 50, oy = e.y + CE_OLD_Y + 30;  // the starting colour's box
    seen.Expect(u.WaitPixel(nx, ny, Rgb(200, 100, 50)), "the new colour box shows the swatch's colour");
    const auto radio = [&](int model) { u.Click(e.x + CE_WIDTH - 55 + 8, e.y + 85 + 25 * model + 12); };

    // RGB: the red strip runs over red with green and blue kept.
    radio(CE_RGB);
    radio(CE_HSV);
    radio(CE_CMY);
    radio(CE_RGB);
    seen.Expect(u.WaitPixel(e.x + CE_STRIP_X + 129, e.y + CE_STRIP_Y + 7, Rgb(129 * 255 / 258, 100, 50)),
                "the RGB radio makes the first strip red's");

    // A red of 300 typed into its box: 255.
    u.Click(e.x + 285 + 30, e.y + 5 + 12);
    u.Key(XK_a, XK_Control_L);
    u.Type("300");
    u.Key(XK_Return);
    seen.Expect(u.WaitPixel(nx, ny, Rgb(255, 100, 50)), "typed 300 gives a red of 255");
    seen.Expect(u.Pixel(ox, oy) == Rgb(200, 100, 50), "the starting colour stays");

    // The green strip dragged from column 40 to 127: 127 x 256 / 254 = 128.
    const int gy = e.y + CE_STRIP_Y + CE_STRIP_STEP + 7;
    u.Move(e.x + 24 + 40, gy);
    u.Button(true);
    u.Move(e.x + 24 + 90, gy);
    u.Move(e.x + 24 + 127, gy);
    u.Button(false);
    seen.Expect(u.WaitPixel(nx, ny, Rgb(255, 128, 50)), "the green slider dragged to 128");

    // HSV, then a click on the wheel's rim at hue 0: a strong red.
    radio(CE_HSV);
    u.Click(e.x + CE_WHEEL_X + 77 + 73, e.y + CE_WHEEL_Y + 77);
    seen.Expect(u.WaitScreen([&] {
      const uint32_t p = u.Pixel(nx, ny);
      return Red(p) == 255 && Green(p) < 20 && Green(p) == Blue(p);
    }),
                "the wheel's rim at hue 0 gives a saturated red");

    // Lab; then accept.
    radio(CE_LAB);
    Pause(300);
    u.Click(e.x + CE_WIDTH - 80 + 37, e.y + CE_HEIGHT - 30 + 12);
    seen.Expect(u.WaitGone(CE_WIDTH, CE_HEIGHT), "accept closes the editor");
    seen.Expect(u.WaitScreen([&] {
      const uint32_t p = u.Pixel(sx, sy);
      return Red(p) >= 250 && Green(p) < 25 && Blue(p) < 25;
    }),
                "the swatch shows the accepted colour");
    u.Click(dr.x + 435 - 95 + 45, dr.y + 95 - 30 + 12);  // OK
    seen.Expect(u.WaitGone(435, 95), "OK closes the dialog");
    if (!u.WaitGone(435, 95)) GiveUp(u, d, dr.x + 30, dr.y + 30);
  };
  int accepted = -1;
  Play(user, [&] { accepted = NewImageDialogToolkit(&s); });
  for (const std::string& f : seen_.failures) ADD_FAILURE() << f;
  EXPECT_EQ(accepted, 1);
  // The editor's records: the accepted colour is Lab, and the dialog took it.
  EXPECT_EQ(C_Selected.flags & CHART_KIND_MASK, CHART_KIND_LAB);
  EXPECT_EQ(CE.cur.model, CE_LAB);
  EXPECT_EQ(CE.open, 0);
  EXPECT_EQ(CE_Window(), nullptr);
  EXPECT_TRUE(s.color_chosen);
  EXPECT_EQ(s.r, C_Selected.red);
  EXPECT_EQ(s.g, C_Selected.green);
  EXPECT_EQ(s.b, C_Selected.blue);
  EXPECT_GE(s.r, 250);
  EXPECT_LT(s.g, 25);
}

TEST_F(EditorXTest, DoubleClickInTheColourTableChangesTheDesignLive) {
  Indexed();
  Gl.magnification = Gl.reduction = 1;
  ZK_ColorTable(3);
  ZK_ColorTable(5);
  testsupport::Pump(20);
  SetWindowsLayout();
  ComputeImageExtension();
  ComputeDisplayOrigin(0);
  DisplayImage(1);
  testsupport::Pump(50);
  ASSERT_NE(Gl.color_table_window, nullptr);
  ASSERT_EQ(GetColorTableMode(), 0);
  const int table_w = Gl.color_table_window->width, table_h = Gl.color_table_window->height;
  const uint32_t c3 = ScreenRgb(ColourOf(3));
  Display* d = user_display_;
  std::atomic<bool> finished{false};
  const auto user = [&, d](User& u, Seen& seen) {
    // The colour table on the screen (a docked panel is a window of its
    // own): the swatches of rows 0 to 5 in their places (x 40, y 17 + 24 r +
    // 12 of the panel).
    const Window panel = u.WaitWindow(table_w, table_h);
    Rect table{};
    if (panel) {
      const Rect r = u.Where(panel);
      const bool drawn = u.WaitScreen([&] {
        for (int k = 0; k < 6; ++k)
          if (u.Pixel(r.x + 40, r.y + 17 + 24 * k + 12) != ScreenRgb(ColourOf(k))) return false;
        return true;
      });
      if (drawn) table = r;
    }
    seen.Expect(table.width > 0, "the colour table is on the screen");
    if (!table.width) return void(finished = true);
    const int before = u.Count(c3, {table});
    seen.Expect(before >= 50, "the design shows colour 3 (" + std::to_string(before) + " pixels)");

    u.DoubleClick(table.x + 10, table.y + 17 + 24 * 3 + 10);
    const Window editor = u.WaitWindow(CE_WIDTH, CE_HEIGHT);
    seen.Expect(editor != 0, "a double click on row 3 opens the colour change dialog");
    if (!editor) return void(finished = true);
    const Rect e = u.Where(editor);
    u.Focus(editor);
    u.Click(e.x + CE_WIDTH - 55 + 8, e.y + 85 + 12);  // RGB
    const int ry = e.y + CE_STRIP_Y + 7;
    // Each slider change redraws the design with the new colour 3.
    for (const int red : {255, 0}) {
      // A press at the strip's right end; or a drag from inside the strip to
      // left of it.
      u.Move(red == 255 ? e.x + 24 + 254 : e.x + 24 + 5, ry);
      u.Button(true);
      if (red == 0) u.Move(e.x + 10, ry);
      u.Button(false);
      const uint32_t want = (c3 & 0x00FFFF) | static_cast<uint32_t>(red) << 16;
      int now = 0;
      const bool shown = u.WaitScreen([&] {
        now = u.Count(want, {table, e});
        return now >= before / 2;
      });
      seen.Expect(shown, "the design follows the red slider to " + std::to_string(red) + " (" +
                             std::to_string(now) + " of " + std::to_string(before) + " pixels)");
      seen.Expect(u.Count(c3, {table, e}) == 0, "no pixel keeps the old colour 3");
    }
    u.Click(e.x + CE_WIDTH - 80 + 37, e.y + CE_HEIGHT - 30 + 12);  // accept
    const bool closed = u.WaitGone(CE_WIDTH, CE_HEIGHT);
    seen.Expect(closed, "accept closes the dialog");
    if (!closed) GiveUp(u, d, e.x + 50, e.y + 50);
    finished = true;
  };
  Play(user, [&] {
    while (!finished) testsupport::Pump(5);
  });
  for (const std::string& f : seen_.failures) ADD_FAILURE() << f;
  // The palette entry took the last slider position; the dialog has ended.
  EXPECT_EQ(Image.colors[3].r, 0);
  EXPECT_EQ(Image.colors[3].g, uint8_t(ColourOf(3) >> 8));
  EXPECT_EQ(Image.colors[3].b, uint8_t(ColourOf(3) >> 16));
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  EXPECT_EQ(CE.open, 0);
  EXPECT_EQ(CCH.Lock, 0);
  EXPECT_EQ(GetColorTableMode(), 0);
}

}  // namespace
