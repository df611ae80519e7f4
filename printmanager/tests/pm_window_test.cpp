// The printer manager's windows, on the headless backend and (compiled with
// PM_SCREEN) on a real display read back from the screen: the main window's
// size and controls, the image chosen through the file dialog, the layout
// fields, the outline and the rendered preview, cell clicks, the queue list's
// rows and buttons, and the preferences written at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "printmanager/pm_window.h"
#include "printmanager/printmanager.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

#ifdef PM_SCREEN
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "testsupport/xdisplay.h"
// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#endif

namespace {

#ifdef PM_SCREEN
#define PmWindow PmScreen
#endif

#ifdef PM_SCREEN
// The main window as last read from the screen (after the last Pump).
std::vector<uint32_t> Shot;
int ShotW = 0, ShotH = 0;
bool ShotStale = true;

void Settle() {
  XwSync();
  for (int k = 0; k < 30; ++k) {
    XwPeekEvents(nullptr, 1);
    usleep(10000);
  }
}
#endif

// A pixel of window w as shown: read from the screen on a display, else
// from the toolkit's backing store.
int64_t Pixel(XwWindow* w, int x, int y) {
#ifdef PM_SCREEN
  if (ShotStale) {
    Settle();
    Shot.clear();
    ShotW = ShotH = 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    XwWindow* m = PM_MainWnd;
    if (XImage* image = XGetImage(d, DefaultRootWindow(d), m->x, m->y, m->width, m->height, AllPlanes, ZPixmap)) {
      ShotW = m->width;
      ShotH = m->height;
      Shot.resize(static_cast<size_t>(ShotW) * ShotH);
      for (int j = 0; j < ShotH; ++j)
        for (int i = 0; i < ShotW; ++i) {
          const unsigned long p = XGetPixel(image, i, j);
          Shot[static_cast<size_t>(j) * ShotW + i] =
              static_cast<uint32_t>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
        }
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    ShotStale = false;
  }
  if (w->kind == XW_KIND_VIRTUAL) {
    x += w->ox;
    y += w->oy;
  }
  if (x < 0 || y < 0 || x >= ShotW || y >= ShotH) return -1;
  return Shot[static_cast<size_t>(y) * ShotW + x];
#else
  return XwReadPixel(w, x, y);
#endif
}

#ifdef PM_SCREEN
// The connection the pointer events are made through.
Display* Pointer() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

// The root position of (x, y) in window w (a virtual window's own).
void RootOf(XwWindow* w, int x, int y, int* rx, int* ry) {
  XwWindow* top = w;
  while (top->parent && top->parent != W_Root) top = top->parent;
  *rx = top->x + x;
  *ry = top->y + y;
  if (w->kind == XW_KIND_VIRTUAL) {
    *rx += w->ox;
    *ry += w->oy;
  } else if (w != top) {  // a control of the top-level window
    *rx += w->x;
    *ry += w->y;
  }
}

// Hands the events the X server sent to the windows, as the main loop does.
void Deliver() {
  XSync(Pointer(), False);
  usleep(50000);  // the X server's events reach the toolkit's connection
  // Waiting would block once the queue is empty: a marker the window does
  // not handle ends each round, twice so that the pointer events the first
  // round translated are dispatched too.
  constexpr int kMarker = 4242;
  for (int round = 0; round < 2; ++round) {
    XwSendEvent(PM_MainWnd, kMarker, 0, 0, 0);
    for (int k = 0; k < 100 && XwWaitEvent(0) != kMarker; ++k) {
    }
  }
  ShotStale = true;
}

// A press and release of the first button at root (x, y) through XTest, made
// delay_ms after the events sent before.
void FakeClick(int x, int y, unsigned long delay_ms = 0) {
  Display* d = Pointer();
  XTestFakeMotionEvent(d, -1, x, y, delay_ms);
  XTestFakeButtonEvent(d, 1, True, 20);
  XTestFakeButtonEvent(d, 1, False, 20);
  XFlush(d);
}
#endif

// A click of the main button at (x, y) of window w: through XTest on a
// display, else queued on the headless backend.
void Click(XwWindow* w, int x, int y) {
#ifndef PM_SCREEN
  XwTestPointer(w, x, y, 1);
  XwTestPointer(w, x, y, -1);
#else
  int rx, ry;
  RootOf(w, x, y, &rx, &ry);
  FakeClick(rx, ry);
  Deliver();
#endif
}

class PmWindow : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef PM_SCREEN
    setenv("XW_BACKEND", "headless", 1);
#endif
    setenv("VELMORA_PORT", "1", 1);  // no print server: every connection fails
    ASSERT_EQ(MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng"), MSG_OK);
    pdtest::SharedFolder();
    pdtest::TempFolder();
    OS_RemoveUserFile(PM_PREFS_NAME);  // each case starts from the defaults
    PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", PORT_COMMAND, "cat");
    snprintf(p.papers[0].name, sizeof p.papers[0].name, "A4");
    p.papers[0].width = 210;
    p.papers[0].height = 297;
    ASSERT_TRUE(pdtest::WriteTable({p}));
  }
  void TearDown() override {
    if (!PM_Ended && W_Root) PM_End(0);
    PM_Reset();
  }
  static void Open(int saved_width = 700) {
    char arg0[] = "VelmoraX Print";
    char* argv[] = {arg0, nullptr};
    ASSERT_EQ(PM_Start(1, argv), 1);
    PM_Prefs.width = static_cast<int16_t>(saved_width);
    XwSession("Printer", PM_TITLE, 7);
    PM_OpenWindows();
    ASSERT_NE(PM_MainWnd, nullptr);
    XwTimer(PM_MainWnd, 1, 0);
    Pump();
    ASSERT_NE(PM_MainWnd, nullptr);
  }
  // Dispatches everything queued (the queue timer is stopped by Open, so
  // that waiting ends when the queue is empty).
  static void Pump() {
#ifdef PM_SCREEN
    Settle();
    ShotStale = true;
#else
    for (int k = 0; k < 1000 && XwWaitEvent(0) != 0; ++k) {
    }
#endif
  }
  static XwWindow* C(int id) { return XwFind(PM_MainWnd, id); }
  // An indexed design of 6 colours, 400 x 200 pixels at 4 px/mm.
  static std::string Image() {
    const std::string path = testsupport::NewFolder("images") + "/plot.xpf";
    pdtest::Design d = pdtest::Pattern(400, 200, 6);
    d.ppm = 4;
    return pdtest::WriteDesign(d, path) ? path : "";
  }
};

bool Shown(XwWindow* w) { return w && (w->state & XW_STATE_SHOWN); }

TEST_F(PmWindow, OpensAtLeastMinimumSizeWithItsControls) {
  Open(600);
  EXPECT_EQ(PM_MainWnd->width, 772);
  EXPECT_GE(PM_MainWnd->height, 389);
  for (int id : {PMC_PRINTER, PMC_PAPER, PMC_PROFILE, PMC_PATH, PMC_COPIES, PMC_LAYOUT, PMC_GAP_X, PMC_GAP_Y,
                 PMC_IMAGE_W, PMC_IMAGE_H, PMC_SIZE_MODE, PMC_CELL_W, PMC_CELL_H, PMC_SHIFT_X, PMC_SHIFT_Y,
                 PMC_CAPTION_ON, PMC_CAPTION, PMC_BOXES, PMC_BOX_W, PMC_BOX_H, PMC_BOXES_OVER, PMC_CODES,
                 PMC_BROWSE, PMC_PRINT, PMC_REMOVE, PMC_RESUME, PMC_PAUSE, PMC_PREVIEW, PMC_SCROLL}) {
    XwWindow* c = C(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_TRUE(Shown(c)) << id;
  }
  EXPECT_EQ(C(PMC_PRINT)->enabled, 0);  // no image
  EXPECT_EQ(C(PMC_BROWSE)->enabled, 1);
  EXPECT_EQ(C(PMC_REMOVE)->enabled, 0);
  EXPECT_EQ(C(PMC_PRINT)->y, PM_MainWnd->height - 30);
  // The preview shows the A4 page; the caption help is hidden.
  ASSERT_NE(PM_PreviewWnd, nullptr);
  EXPECT_TRUE(Shown(PM_PreviewWnd));
  EXPECT_FALSE(Shown(C(200)));
  char layout[32] = "";
  XwGetText(C(PMC_LAYOUT), layout);
  EXPECT_STREQ(layout, "1x1");
}

#ifdef PM_SCREEN
// The file the chooser is to answer with ("" cancels it), and how far the
// answer has come: the file selected, then the chooser closed.
std::string ChooserAnswer;
bool ChooserSelected = false, ChooserDone = false;

// Finds the visible file chooser, selects the file on one tick and accepts
// on the next ones (it loads its folder in the background and may decline
// an answer given too early); cancels at once when there is no file.
gboolean AnswerChooser(gpointer) {
  if (ChooserDone) return G_SOURCE_REMOVE;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    if (ChooserAnswer.empty()) {
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    } else if (!ChooserSelected) {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(w->data), ChooserAnswer.c_str());
      ChooserSelected = true;
    } else {
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
    }
    break;
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}
#endif

// Clicks Browse and answers the file dialog with path (nullptr: cancel): on
// a display the GTK chooser is answered as a user would, else the headless
// backend's chooser is scripted.
void Browse(XwWindow* button, const char* path) {
#ifdef PM_SCREEN
  ChooserAnswer = path ? path : "";
  ChooserSelected = ChooserDone = false;
  g_timeout_add(200, AnswerChooser, nullptr);
  alarm(60);  // a chooser left open would wait for ever
  Click(button, button->width / 2, button->height / 2);
  Deliver();
  alarm(0);
  ChooserDone = true;
#else
  XwHeadlessFileChoice(path);
  XwCtlHit(button);
  for (int k = 0; k < 1000 && XwWaitEvent(0) != 0; ++k) {
  }
#endif
}

TEST_F(PmWindow, ImageChosenThroughTheFileDialog) {
  Open();
  const std::string image = Image();
  Browse(C(PMC_BROWSE), image.c_str());
  EXPECT_STREQ(PM.image_path, image.c_str());
  EXPECT_EQ(PM_Image.loaded, 1);
  char text[300] = "";
  XwGetText(C(PMC_PATH), text);
  EXPECT_STREQ(text, image.c_str());
  XwGetText(C(PMC_IMAGE_W), text);
  EXPECT_STREQ(text, "100");  // 400 px at 4 px/mm
  // Without a print server there is no profile: printing stays disabled.
  EXPECT_EQ(C(PMC_PRINT)->enabled, 0);

  // Typing a width keeps the proportions and switches to typed size.
  XwSetText(C(PMC_IMAGE_W), "80");
  XwSendEvent(PM_MainWnd, XE_EDIT_RETURN, PMC_IMAGE_W, 0, 0);
  Pump();
  XwGetText(C(PMC_IMAGE_H), text);
  EXPECT_STREQ(text, "40");
  EXPECT_EQ(XwGetValue(C(PMC_SIZE_MODE)), 2);

  // A cancelled dialog keeps the image; an unreadable file clears it.
  Browse(C(PMC_BROWSE), nullptr);
  EXPECT_EQ(PM_Image.loaded, 1);
  EXPECT_STREQ(PM.image_path, image.c_str());
#ifdef PM_SCREEN
  // The chooser opens only files that are there: one that is no image.
  const std::string unreadable = testsupport::NewFolder("images") + "/notes.tif";
  FILE* f = fopen(unreadable.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not an image\n", f);
  fclose(f);
  Browse(C(PMC_BROWSE), unreadable.c_str());
  EXPECT_EQ(PM_Image.loaded, 0);
  EXPECT_EQ(C(PMC_PRINT)->enabled, 0);
#else
  Browse(C(PMC_BROWSE), "/nonexistent/x.tif");
  EXPECT_EQ(PM_Image.loaded, 0);
  EXPECT_EQ(PM.image_path[0], 0);
#endif
}

TEST_F(PmWindow, CellClicksInThePreview) {
  Open();
  const std::string image = Image();
  ASSERT_EQ(PM_SetImage(image.c_str()), 0);
  PM_SetGrid(2, 2);
  MW_UpdateInfo();
  Pump();
  const PmGeometry g = PM_Layout(PM_MainWnd->width - 513, PM_MainWnd->height - 48);
  const PmCellRect c = PM_CellRect(g, 1, 1);
  // The outline: a black cell frame.
  EXPECT_EQ(Pixel(PM_PreviewWnd, c.x, c.y + c.ch / 2), 0x000000);
  Click(PM_PreviewWnd, c.x + c.cw / 2, c.y + c.ch / 2);
  Pump();
  EXPECT_EQ(PM.cells[3], 0);
  // An empty cell is framed in grey.
  EXPECT_EQ(Pixel(PM_PreviewWnd, c.x, c.y + c.ch / 2), 0xC0C0C0);
}

TEST_F(PmWindow, OutlineDrawnAsTheGeometrySays) {
  Open();
  const std::string image = Image();  // 400 x 200 pixels at 4 px/mm: 100 x 50 mm
  ASSERT_EQ(PM_SetImage(image.c_str()), 0);
  PM_SetGrid(2, 2);
  PM_Prefs.boxes = 1;  // 20 x 15 mm beside the image, gaps 2 mm
  MW_UpdateInfo();
  Pump();
  // The same page worked out here: A4 in a frame of (772 - 513) x (389 - 48).
  const int xframe = PM_MainWnd->width - 513, yframe = PM_MainWnd->height - 48;
  const double s = std::max(210.0 / xframe, 297.0 / yframe);
  const int pw = static_cast<int>(210 / s), ph = static_cast<int>(297 / s);
  EXPECT_EQ(PM_PreviewWnd->width, pw);
  EXPECT_EQ(PM_PreviewWnd->height, ph);
  const double kx = pw / 210.0, ky = ph / 297.0;
  const int cell_w = (210 - (2 + 2 * 20)) / 2;  // cut: 2 x 100 + 42 > 210
  const int step_x = static_cast<int>((20 + cell_w + 2) * kx), step_y = static_cast<int>((50 + 2) * ky);
  const int cw = static_cast<int>(cell_w * kx), ch = static_cast<int>(50 * ky);
  const int bw = static_cast<int>(20 * kx - 1), bh = static_cast<int>(15 * ky - 1);
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 2; ++j) {
      SCOPED_TRACE(testing::Message() << "cell " << r << "," << j);
      const int x = j * step_x, y = r * step_y;
      EXPECT_EQ(Pixel(PM_PreviewWnd, x, y + ch / 2), 0x000000);           // left edge of the frame
      EXPECT_EQ(Pixel(PM_PreviewWnd, x + cw / 2, y), 0x000000);           // top edge
      EXPECT_EQ(Pixel(PM_PreviewWnd, x + cw / 2, y + ch / 2), 0xFFFFFF);  // inside
      EXPECT_EQ(Pixel(PM_PreviewWnd, x + cw + 1 + bw / 2, y + bh / 2), 0x000000);  // first colour box
      // The cut edge, dashed 4 on, 4 off: both colours along it.
      bool black = false, white = false;
      for (int k = 1; k < ch - 1; ++k) {
        const int64_t v = Pixel(PM_PreviewWnd, x + cw - 1, y + k);
        black = black || v == 0;
        white = white || v == 0xFFFFFF;
      }
      EXPECT_TRUE(black && white);
    }
}

TEST_F(PmWindow, RenderedPreviewIsWhatThePreviewServerSent) {
  PdPrinter p = pdtest::Printer("Proof", "HP-RTL", "", PORT_FILE, "");
  snprintf(p.papers[0].name, sizeof p.papers[0].name, "A6");
  p.papers[0].width = 105;
  p.papers[0].height = 148;
  snprintf(p.profile, sizeof p.profile, "Plain");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Open();
  const std::string image = pdtest::SharedFolder() + "/preview.tif";
  pdtest::Design d = pdtest::Pattern(120, 80, 5);
  d.ppm = 2;
  ASSERT_TRUE(pdtest::WriteRGB(d, image));
  ASSERT_EQ(PM_SetImage(image.c_str()), 0);
  PM_SetGrid(2, 1);
  XwCtlHit(C(PMC_PREVIEW));
  Pump();
  ASSERT_EQ(PM_Prefs.preview, 1);
  const int xframe = PM_MainWnd->width - 513;
  // Something other than white came, and the window shows the canvas.
  int coloured = 0;
  for (int y = 0; y < PM_PreviewWnd->height; y += 7)
    for (int x = 0; x < PM_PreviewWnd->width; x += 7) {
      const uint32_t sent = PM_Canvas[static_cast<size_t>(y) * xframe + x] & 0xFFFFFF;
      coloured += sent != 0xFFFFFF;
      ASSERT_EQ(Pixel(PM_PreviewWnd, x, y), sent) << x << "," << y;
    }
  EXPECT_GT(coloured, 10);
}

TEST_F(PmWindow, QueueRowsColouredAndSelected) {
  Open(700);
  PM.requests = 3;
  const uint8_t statuses[3] = {0, 3, 6};
  for (int i = 0; i < 3; ++i) {
    snprintf(RQ_list[i].id, sizeof RQ_list[i].id, "00000000%07d", i);
    snprintf(RQ_list[i].job_name, sizeof RQ_list[i].job_name, "host:job%d.tif", i);
    RQ_list[i].status = statuses[i];
  }
  PM_MainWindow(6);
  Pump();
  EXPECT_EQ(Pixel(PM_MainWnd, 460, 272 + 8), 0xFFFFFF);
  EXPECT_EQ(Pixel(PM_MainWnd, 460, 272 + 16 + 8), 0x00FFFF);
  EXPECT_EQ(Pixel(PM_MainWnd, 460, 272 + 32 + 8), 0x0000FF);
  Click(PM_MainWnd, 100, 272 + 32 + 5);
  Pump();
  EXPECT_EQ(PM_SelectedIndex(), 2);
  EXPECT_EQ(Pixel(PM_MainWnd, 460, 272 + 32 + 8), 0x000000);
  EXPECT_EQ(C(PMC_REMOVE)->enabled, 1);
  EXPECT_EQ(C(PMC_RESUME)->enabled, 1);
  EXPECT_EQ(C(PMC_PAUSE)->enabled, 0);
  // Below the last request: nothing selected, the buttons disabled.
  Click(PM_MainWnd, 100, 272 + 48 + 5);
  Pump();
  EXPECT_EQ(PM_SelectedIndex(), -1);
  EXPECT_EQ(C(PMC_REMOVE)->enabled, 0);
}

#ifdef PM_SCREEN
// A click on the layout field opens the grid chooser; once it shows, a
// second click at (dx, dy) from its corner chooses. The chooser runs its own
// loop on this thread, so the second click comes from another one, which
// finds the chooser on the screen and gives its corner in (*cx, *cy). The
// layout field's text afterwards.
std::string ChooseGrid(int dx, int dy, int* cx, int* cy) {
  int rx, ry;
  RootOf(PM_MainWnd, 0, 0, &rx, &ry);
  XwWindow* field = XwFind(PM_MainWnd, PMC_LAYOUT);
  const int fx = rx + field->x + field->width / 2, fy = ry + field->y + field->height / 2;
  *cx = *cy = -1;
  std::atomic<bool> clicked{false};
  std::thread user([&] {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    // The chooser: 6 x 6 cells of 18 pixels, a margin of 5, a line of 18.
    Window chooser = 0;
    for (int k = 0; k < 400 && !chooser; ++k) {
      chooser = testsupport::FindBySize(d, DefaultRootWindow(d), 6 * 18 + 10, 6 * 18 + 10 + 18);
      if (!chooser) usleep(25000);
    }
    Window child;
    if (chooser) XTranslateCoordinates(d, chooser, DefaultRootWindow(d), 0, 0, cx, cy, &child);
    usleep(200000);  // let it draw its grid before the pointer moves in
    // Without a chooser the click still comes, so that no loop waits for ever.
    const int x = (chooser ? *cx : fx) + dx, y = (chooser ? *cy : fy) + dy;
    XTestFakeMotionEvent(d, -1, x - 3, y - 3, 0);
    XTestFakeMotionEvent(d, -1, x, y, 50);
    XTestFakeButtonEvent(d, 1, True, 50);
    XTestFakeButtonEvent(d, 1, False, 20);
    XSync(d, False);
    XCloseDisplay(d);
    clicked = true;
  });
  alarm(60);  // the chooser waits for its click: a lost one ends the test
  FakeClick(fx, fy);
  // The chooser's loop takes the events it waits for (a marker too): the
  // events are handed out by polling, for a bounded time.
  for (int k = 0; k < 1500 && !clicked; ++k) {
    XwGetEvent(nullptr, 1);
    usleep(10000);
  }
  user.join();
  Settle();
  alarm(0);
  ShotStale = true;
  char layout[32] = "";
  XwGetText(XwFind(PM_MainWnd, PMC_LAYOUT), layout);
  return layout;
}

TEST_F(PmWindow, GridChooserOpensUnderThePointer) {
  Open();
  XwWindow* field = C(PMC_LAYOUT);
  int rx, ry;
  RootOf(PM_MainWnd, field->x + field->width / 2, field->y + field->height / 2, &rx, &ry);
  // Cells of 18 pixels from 5 pixels in: the third column of the second row.
  int cx, cy;
  EXPECT_EQ(ChooseGrid(5 + 2 * 18 + 9, 5 + 18 + 9, &cx, &cy), "3x2");
  EXPECT_EQ(cx, rx);  // its corner where the field was pressed
  EXPECT_EQ(cy, ry);
  EXPECT_EQ(PM_Image.columns, 3);
  EXPECT_EQ(PM_Image.rows, 2);
  // Below and right of the last cell, on the chooser's own line: held to
  // 6 x 6.
  EXPECT_EQ(ChooseGrid(5 + 6 * 18 + 2, 5 + 6 * 18 + 8, &cx, &cy), "6x6");
}

TEST_F(PmWindow, ProgramStartedAsTheDesignApplicationStartsIt) {
  // From its bundle, without arguments, in the background.
  const pid_t pid = fork();
  if (pid == 0) {
    execl(PM_PROGRAM_PATH, "VelmoraX Print", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = testsupport::WaitForProgramWindow(d, "Printer Manager", 700);
  EXPECT_NE(w, 0u);
  if (w) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
    EXPECT_GE(a.width, 772);
    EXPECT_GE(a.height, 389);
  }
  XCloseDisplay(d);
  kill(pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
}
#endif

TEST_F(PmWindow, EndWritesThePreferences) {
  Open();
  PM_Prefs.copies = 4;
  PM_End(0);
  EXPECT_EQ(PM_Ended, 1);
  uint8_t bytes[200];
  EXPECT_EQ(OS_ReadUserFile(PM_PREFS_NAME, bytes, sizeof bytes), 174);
  PrintManagerPrefsRec p;
  ASSERT_EQ(PM_ParsePrefs(std::span<const uint8_t>(bytes, 174), &p), 1);
  EXPECT_EQ(p.copies, 4);
}

}  // namespace
