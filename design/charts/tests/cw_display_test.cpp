// The colourways mode on a display (Xvfb), run by its own loop as the shell
// runs it, driven by XTest from another thread as a user would: the add
// button twice, the tile layout button and a 3 x 2 choice in the picker,
// the end button; a colour typed into the colour search (Return), one taken
// from an import window of another design, and both undone (Backspace).
// Each tile on the screen shows the design through its colourway at every
// step (numpy maps the design's indices through the colourway's colours);
// the design saved and loaded again has every colourway.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/xdisplay.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr int kWidth = 200, kHeight = 100, kColors = 6;
// The colour typed into the search, and the colour of the import window's
// design taken from it (its colour table, shown as one colourway).
constexpr uint8_t kTyped[3] = {10, 200, 30};
constexpr int kImportColor = 3;
ColorEntry ImportColor(int i) {
  return {0, static_cast<uint8_t>(15 + 37 * i), static_cast<uint8_t>(60 + 25 * i), static_cast<uint8_t>(240 - 41 * i)};
}
std::string import_path;  // the design the import window shows

// The file chooser of the import button: the user picks import_path.
int ChooseImportFile(ZefDialogRequest* request) {
  if (request->kind != 1 || !request->path || request->path_size <= static_cast<int>(import_path.size())) return 0;
  std::memcpy(request->path, import_path.c_str(), import_path.size() + 1);
  return 1;
}

// Screen positions the mode's loop hands to the user's thread.
struct Spot {
  std::atomic<int> x{-1}, y{-1};
};
Spot add_button, layout_button, import_button, end_button, canvas;
std::atomic<bool> mode_shown{false};
std::atomic<bool> loop_done{false};
int (*toolkit_list)(int) = nullptr;
ViewSpan tiles_span{};  // the view's span as the mode ends, tiles still shown
bool tiles_seen = false;
int tiles_across = 0, tiles_down = 0;

// The screen position of the main window's toolkit area (below its menu
// bar), from GTK: the toolkit's own idea of the window's position may or may
// not count the menu bar.
int area_x = 0, area_y = 0;

// The screen position of (dx, dy) in window w, through its parents up to the
// top-level window.
void ScreenOf(XwWindow* w, int dx, int dy, Spot* s) {
  if (!w) return;
  int x = w->x + dx, y = w->y + dy;
  for (XwWindow* p = w->parent; p && p->parent && p->parent != W_Root; p = p->parent) {
    x += p->x;
    y += p->y;
  }
  s->x = area_x + x;
  s->y = area_y + y;
}

// The bottom of the main window's menu bar, below which the toolkit lays
// out the toolbar and the canvas; -1 when there is none.
int MenuBarBottom(GtkWidget* w) {
  if (GTK_IS_MENU_BAR(w) && gtk_widget_get_visible(w)) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    return a.y + a.height;
  }
  int found = -1;
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c && found < 0; c = c->next) found = MenuBarBottom(GTK_WIDGET(c->data));
    g_list_free(children);
  }
  return found;
}

// Sets area_x, area_y from the main window's origin and its menu bar.
void FindToolkitArea() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
    if (!title || !std::strstr(title, "Velmora III")) continue;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->data));
    if (g) gdk_window_get_origin(g, &area_x, &area_y);
    area_y += std::max(MenuBarBottom(GTK_WIDGET(w->data)), 0);
    break;
  }
  g_list_free(windows);
}

void Centre(int id, Spot* s) {
  XwWindow* c = XwGetToolbarItem(Gl.main_window, id);
  if (c) ScreenOf(c, c->width / 2, c->height / 2, s);
}

// The list window's requests, passed on; once the mode's toolbar shows, the
// user's thread learns where its buttons are; as the mode ends, the tiles'
// layout is kept.
int ListSeen(int code) {
  if (code == 4) {
    tiles_seen = VIEW_SpanInView(&tiles_span);
    tiles_across = Gl.tiles_across;
    tiles_down = Gl.tiles_down;
  }
  const int r = toolkit_list ? toolkit_list(code) : 0;
  if (code == 3) {
    FindToolkitArea();
    Centre(314, &add_button);
    Centre(316, &layout_button);
    Centre(313, &import_button);
    Centre(186, &end_button);
    ScreenOf(Gl.canvas_window, 0, 0, &canvas);
    mode_shown = true;
  }
  return r;
}

void ClickAt(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XTestFakeButtonEvent(d, 1, True, 30);
  XTestFakeButtonEvent(d, 1, False, 30);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void Key(Display* d, KeySym sym) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void Type(Display* d, const char* text) {
  for (const char* c = text; *c; ++c) Key(d, *c == ' ' ? XK_space : XStringToKeysym(std::string(1, *c).c_str()));
}

// Waits (5 s at most) until found() is true.
template <typename Found>
bool WaitFor(Found found) {
  for (int k = 0; k < 200; ++k) {
    if (found()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Keys go to the main window (no window manager gives it the focus).
void FocusMain(Display* d) {
  if (const Window w = testsupport::FindByName(d, DefaultRootWindow(d), "Velmora III", 500)) {
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes a;
  return w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// What the user's thread saw: the screen while the tiles showed, after the
// layout (0), the searched colour (1), the imported colour (2) and the undo
// of both (3).
constexpr int kShots = 4;
std::vector<uint32_t> screens[kShots];
int screen_w = 0, screen_h = 0;
bool picker_found = false, search_found = false, import_found = false;

void Shot(Display* d, int n) {
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  XWindowAttributes a;
  XGetWindowAttributes(d, DefaultRootWindow(d), &a);
  if (XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
    screen_w = a.width;
    screen_h = a.height;
    std::vector<uint32_t>& screen = screens[n];
    screen.resize(static_cast<size_t>(screen_w) * screen_h);
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        // As the toolkit's colour words: red in the low byte.
        screen[static_cast<size_t>(y) * screen_w + x] =
            static_cast<uint32_t>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
      }
    XDestroyImage(image);
  }
}

// Return on the main window opens the colour search; the typed colour is
// set as the current colour.
void Search(Display* d) {
  FocusMain(d);
  Key(d, XK_Return);
  // The dialog: 560 x 94.
  Window dialog = 0;
  WaitFor([&] { return (dialog = testsupport::FindBySize(d, DefaultRootWindow(d), 560, 94)) != 0; });
  search_found = dialog != 0;
  if (!dialog) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  XSetInputFocus(d, dialog, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  char text[32];
  std::snprintf(text, sizeof text, "%d %d %d", kTyped[0], kTyped[1], kTyped[2]);
  Type(d, text);
  Key(d, XK_Return);
  WaitFor([&] { return !Viewable(d, dialog); });
}

// The import button opens the design's colours in an import window; a
// click on one sets it as the current colour; the window is closed.
void Import(Display* d) {
  ClickAt(d, import_button.x, import_button.y);
  Window w = 0;
  WaitFor([&] { return Viewable(d, w = testsupport::FindByName(d, DefaultRootWindow(d), import_path.c_str())); });
  import_found = Viewable(d, w);
  if (!import_found) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int px = 0, py = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &px, &py, &child);
  // Row 0: the name in 120 pixels, then swatches of 22 every 26 from 125.
  ClickAt(d, px + 125 + kImportColor * 26 + 11, py + 4 + 11);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  WaitFor([&] { return !Viewable(d, w); });
}

void User() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  for (int k = 0; k < 400 && !mode_shown; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  if (mode_shown) {
    ClickAt(d, add_button.x, add_button.y);
    ClickAt(d, layout_button.x, layout_button.y);
    // The picker: 6 x 5 cells of 20 pixels, a margin of 5 and a line of 18.
    Window picker = 0;
    for (int k = 0; k < 600 && !picker; ++k) {
      picker = testsupport::FindBySize(d, DefaultRootWindow(d), 6 * 20 + 10, 5 * 20 + 10 + 18);
      if (!picker) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    picker_found = picker != 0;
    if (picker) {
      int px = 0, py = 0;
      Window child;
      XTranslateCoordinates(d, picker, DefaultRootWindow(d), 0, 0, &px, &py, &child);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      XTestFakeMotionEvent(d, -1, px + 5 + 2 * 20 + 8, py + 5 + 20 + 8, 0);
      ClickAt(d, px + 5 + 2 * 20 + 10, py + 5 + 20 + 10);
    }
    Shot(d, 0);
    Search(d);
    Shot(d, 1);
    Import(d);
    Shot(d, 2);
    FocusMain(d);
    Key(d, XK_BackSpace);
    Key(d, XK_BackSpace);
    Shot(d, 3);
  }
  // The end button, whatever happened, until the mode's loop has ended (a
  // click can come while a late picker still holds the pointer).
  for (int k = 0; k < 60 && !loop_done && end_button.x >= 0; ++k)
    ClickAt(d, end_button.x, end_button.y);
  XCloseDisplay(d);
}

TEST(ColorwaysDisplay, ModeAddsTilesAndShowsEachColourway) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  unsetenv("XW_BACKEND");
  setenv("GDK_BACKEND", "x11", 1);
  XwSession("Main", "Velmora III 9.84", 1);
  ASSERT_STREQ(XwBackendName(), "gtk");
  ShellUI_UseToolkit();
  CW_UseToolkit();
  toolkit_list = CW_ListWindow;
  CW_ListWindow = ListSeen;
  PrefsDefaults();
  Cfg.main_x = Cfg.main_y = 0;
  Cfg.main_width = 1000;
  Cfg.main_height = 700;
  const std::string folder = testsupport::NewFolder("cwtiles");
  // Another design, the same pixels in other colours, for the import window.
  std::vector<uint32_t> row(kWidth);
  auto design = [&](ColorEntry (*color)(int)) {
    storetest::NewImage(kWidth, kHeight, kColors);
    for (int i = 0; i < kColors; ++i) Image.colors[i] = color(i);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) row[x] = static_cast<uint32_t>((x / 20 + y / 25) % kColors);
      EXP_LineWrite(row.data(), y, 0, kWidth);
    }
    Image.state = IMG_STATE_SAVED;
  };
  design(ImportColor);
  import_path = folder + "/import.xpf";
  ASSERT_EQ(SaveImage(import_path.c_str(), SAVE_PLAIN), 0);
  design([](int i) -> ColorEntry {
    return {0, static_cast<uint8_t>(40 * i), static_cast<uint8_t>(255 - 30 * i), static_cast<uint8_t>(90 + 20 * i)};
  });
  ZEF_SetDialogHandler(ChooseImportFile);
  if (!Gl.display_profile) Gl.display_profile = CCS_Load("Generic sRGB");
  // The design as loaded with two colourways, the second in colours of its own.
  ASSERT_EQ(CW_Add(), 0);
  ASSERT_EQ(CW_Add(), 1);
  for (int i = 0; i < kColors; ++i) {
    ChartEntry& e = Image.colorways[1].colors[i];
    e.red = static_cast<uint8_t>(250 - 35 * i);
    e.green = static_cast<uint8_t>(20 * i);
    e.blue = static_cast<uint8_t>(200 - 10 * i);
  }
  CreateMainFrame();
  Gl.magnification = Gl.reduction = 1;
  ComputeImageExtension();
  Gl.origin_x = Gl.origin_y = 0;
  ComputeDisplayOrigin(0);
  for (int i = 0; i < 20; ++i) testsupport::Settle(2);

  std::thread user(User);
  alarm(120);  // the mode's loop waits for the end button: bounded all the same
  SetFunction(90, 0);
  CW_Main(3);
  loop_done = true;
  user.join();
  alarm(0);
  ZEF_SetDialogHandler(nullptr);

  EXPECT_TRUE(picker_found);
  EXPECT_TRUE(search_found);
  EXPECT_TRUE(import_found);
  ASSERT_EQ(Image.n_colorways, 3);  // the add button copied the active colourway
  // Undo restored the searched and the imported colour: the copy is whole.
  for (int i = 0; i < kColors; ++i)
    EXPECT_EQ(Q_RGB(Image.colorways[2].colors[i].red, Image.colorways[2].colors[i].green, Image.colorways[2].colors[i].blue),
              Q_RGB(Image.colorways[0].colors[i].red, Image.colorways[0].colors[i].green, Image.colorways[0].colors[i].blue))
        << i;
  for (const std::vector<uint32_t>& screen : screens) ASSERT_FALSE(screen.empty());
  // The tiles as the view laid them out.
  EXPECT_EQ(tiles_across, 3);
  EXPECT_EQ(tiles_down, 2);
  ASSERT_TRUE(tiles_seen);
  const ViewSpan s = tiles_span;
  // Each tile's pixels as shown, the design's indices they sample and the
  // colourways' colours, for numpy to map and compare.
  const std::vector<uint32_t> pixels = storetest::StoredPixels();
  std::vector<uint32_t> index(static_cast<size_t>(s.n) * s.rows);
  for (int j = 0; j < s.rows; ++j)
    for (int i = 0; i < s.n; ++i)
      index[static_cast<size_t>(j) * s.n + i] =
          pixels[static_cast<size_t>((s.skip_y + j) * s.r) * kWidth + (s.skip_x + i) * s.r];
  auto bytes = [](const std::vector<uint32_t>& v) {
    return std::string_view(reinterpret_cast<const char*>(v.data()), v.size() * 4);
  };
  std::string python;
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (python.empty() && testsupport::RunProgram({p, "-c", "import numpy"}, 1) == 0) python = p;
  if (python.empty()) ADD_FAILURE() << "no python3 with numpy to check the tiles";
  // The colour the active colourway (the third) had set at each step.
  for (int shot = 0; shot < kShots; ++shot) {
    const std::vector<uint32_t>& screen = screens[shot];
    const std::string stage = folder + "/shot" + std::to_string(shot);
    ASSERT_EQ(mkdir(stage.c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFile(stage + "/index.bin", bytes(index)));
    std::string palettes = "[";
    for (int k = 0; k < 3; ++k) {
      const int tx = k % 3, ty = k / 3;
      std::vector<uint32_t> tile(index.size(), 0xFF000000u);  // off the screen: matches nothing
      for (int j = 0; j < s.rows; ++j)
        for (int i = 0; i < s.n; ++i) {
          const int x = canvas.x + (tx * s.tw + s.col0 + i) * s.m;
          const int y = canvas.y + (ty * s.th + s.row0 + j) * s.m;
          if (x >= 0 && y >= 0 && x < screen_w && y < screen_h)
            tile[static_cast<size_t>(j) * s.n + i] = screen[static_cast<size_t>(y) * screen_w + x];
        }
      ASSERT_TRUE(testsupport::WriteFile(stage + "/tile" + std::to_string(k) + ".bin", bytes(tile)));
      palettes += k ? ",[" : "[";
      for (int i = 0; i < Image.colorways[k].count; ++i) {
        const ChartEntry& e = Image.colorways[k].colors[i];
        int rgb[3] = {e.red, e.green, e.blue};
        if (k == 2 && i == 0 && shot == 1) rgb[0] = kTyped[0], rgb[1] = kTyped[1], rgb[2] = kTyped[2];
        if (k == 2 && i == 0 && shot == 2) {
          const ColorEntry c = ImportColor(kImportColor);
          rgb[0] = c.r, rgb[1] = c.g, rgb[2] = c.b;
        }
        palettes += (i ? ",[" : "[") + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
                    std::to_string(rgb[2]) + "]";
      }
      palettes += "]";
    }
    ASSERT_TRUE(testsupport::WriteFile(stage + "/tiles.json", "{\"rows\":" + std::to_string(s.rows) +
                                                                  ",\"columns\":" + std::to_string(s.n) +
                                                                  ",\"palettes\":" + palettes + "]}"));
    if (!python.empty()) {
      EXPECT_EQ(testsupport::RunProgram({python, std::string(CHARTS_TEST_SOURCES) + "/cwmaps_check.py", "--tiles", stage}), 0)
          << "shot " << shot;
    }
  }

  // Saved with the design, every colourway comes back.
  std::vector<ColorwayRec> before(Image.colorways, Image.colorways + Image.n_colorways);
  std::vector<std::vector<ChartEntry>> colours;
  for (const ColorwayRec& w : before) colours.emplace_back(w.colors, w.colors + w.count);
  const std::string path = folder + "/design.xpf";
  ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
  LoadImage(path.c_str(), LOAD_GIVEN, 0);
  ASSERT_EQ(Image.n_colorways, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_STREQ(Image.colorways[k].name, before[k].name);
    ASSERT_EQ(Image.colorways[k].count, before[k].count);
    for (int i = 0; i < before[k].count; ++i)
      EXPECT_EQ(Q_RGB(Image.colorways[k].colors[i].red, Image.colorways[k].colors[i].green,
                      Image.colorways[k].colors[i].blue),
                Q_RGB(colours[k][i].red, colours[k][i].green, colours[k][i].blue))
          << k << " " << i;
  }
  CW_Import(4);
  CW_Free(0);
  CW_Reset();
  XwEndSession();
}

}  // namespace
