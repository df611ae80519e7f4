// The stripe generator and the kaleidoscope on a display, run from their
// commands with queued events: the dialog and its toolbar show every
// control, the list and the live preview of the stripes appear on the
// screen, and the kaleidoscope's window shows the tile under the pointer of
// a drag over the view. Read back from the X server pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/kaleido.h"
#include "design/drawing/shade.h"
#include "design/drawing/text.h"
#include "design/drawing/stripes.h"
#include "design/drawing/tests/queued_steps.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "testsupport/store_fixture.h"
#include "testsupport/xdisplay.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using queued::Send;
using queued::Step;

constexpr int kW = 300, kH = 200;

uint32_t Rgb(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

Display* display = nullptr;
Window frame = 0;

// The X window showing toolkit window w, and the offset of w's backing
// surface on it (found by matching 64 samples of w's columns 0 .. wide - 1
// and rows top .. top + tall - 1, within max_off rows: a window over part of
// it, or native controls, are left out).
struct Shot {
  XImage* img = nullptr;
  int dx = -1, dy = -1;
  ~Shot() {
    if (img) XDestroyImage(img);
  }
  uint32_t At(int x, int y) const { return static_cast<uint32_t>(XGetPixel(img, dx + x, dy + y)) & 0xFFFFFF; }
};

bool TakeShot(Window win, XwWindow* w, int x0, int y0, int top, int max_off, Shot* shot, int wide = 0,
              int tall = 0) {
  // GTK draws on its frame clock: a few rounds of its loop (the toolkit's
  // queue, with the events still to come, is left alone).
  for (int i = 0; i < 20; ++i) {
    XwPush(w);
    XwSync();
    XwPop();
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  XWindowAttributes a;
  if (!win || !XGetWindowAttributes(display, win, &a)) return false;
  shot->img = XGetImage(display, win, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                        ZPixmap);
  if (!shot->img) return false;
  for (int off = 0; off <= max_off; ++off) {
    bool same = true;
    for (int i = 0; i < 64 && same; ++i) {
      const int X = (i * 37) % (wide > 0 ? std::min<int>(wide, w->width) : w->width), Y = top + (i * 53) % std::max(tall > 0 ? tall : w->height - top, 1);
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

class GeneratorsDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    if (MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng") != MSG_OK) return;
    mainframe::Open({.make_design = MakeDesign});
    ZK_InstallDrawingDialogs();
    display = mainframe::XDisplay();
    frame = mainframe::FrameWindow();
  }
  static void TearDownTestSuite() { mainframe::Close(); }
  static void MakeDesign() {
    U_Init();
    storetest::NewImage(kW, kH, 300);
    for (uint32_t v = 0; v < 2 * (RLE_size->capacity + 10); ++v) Image.display_map[v] = (v * 0x030507u) & 0xFFFFFF;
    for (int y = 0; y < kH; ++y) {
      std::vector<uint32_t> row(kW);
      for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>((x + 3 * y) % 300);
      EXP_LineWrite(row.data(), y, 0, kW);
    }
    Image.state = IMG_STATE_SAVED;
    Image.resolution = 4;
    Gl.magnification = Gl.reduction = 1;
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
    ASSERT_NE(frame, 0u);
    MakeDesign();
    STR_Reset();
    KAL_Reset();
    testsupport::Settle();
    SetWindowsLayout();
    ComputeImageExtension();
    ComputeDisplayOrigin(0);
    DisplayImage(1);
    testsupport::Settle();
    queued::Open();
  }
  void TearDown() override {
    DW_StripesOpened = nullptr;
    DW_KaleidoscopeOpened = nullptr;
    DW_ShadingOpened = nullptr;
    DW_ShadingApplied = nullptr;
    DW_FontsOpened = nullptr;
    queued::Close();
    testsupport::Settle();
  }
};

bool Shown(XwWindow* c) { return c && (c->state & XW_STATE_SHOWN) && c->enabled; }

// Two stripes typed into the list show at 30 degrees over the whole canvas
// in their colours, the list shows the selection, and every control of the
// dialog and of its toolbar is there; cancelling gives the design back.
TEST_F(GeneratorsDisplay, StripesDialogWithItsLivePreview) {
  DW_StripesOpened = [](XwWindow* w) {
    for (const char* text : {"30", "50b"}) {
      Step([t = std::string(text)] { XwSetText(XwFind(Stripes_Wid, 310), t.c_str()); });
      Send(w, XE_EDIT_RETURN, 310);
    }
    Step([w] {
      for (int id : {383, 310, 306}) EXPECT_TRUE(Shown(XwFind(w, id))) << id;
      for (int id : {390, 401, 335, 174, 315, 270, 185, 186})
        EXPECT_TRUE(Shown(XwGetToolbarItem(Gl.main_window, id))) << id;
      StripeExtents e;
      ASSERT_TRUE(STR_Extents(30, {30, 50}, &e));
      EXPECT_EQ(Width, e.sx);
      EXPECT_EQ(Height, e.sy);
      // The canvas on the screen: the first stripe's colour at the corner,
      // only the two stripes' colours along a row across the view.
      Shot canvas;
      // The dialog lies over the middle of the main window: the left of the canvas is seen.
      ASSERT_TRUE(TakeShot(frame, Gl.canvas_window, Gl.view_x, Gl.view_y, 0, 80, &canvas, 250)) << "canvas not shown";
      const uint32_t a = Rgb(Stripes.lin[0].color), b = Rgb(Stripes.lin[1].color);
      int as = 0, bs = 0, others = 0;
      for (int x = 0; x < 250; ++x) {
        const uint32_t c = canvas.At(x, SCRY / 2);
        as += c == a;
        bs += c == b;
        others += c != a && c != b;
      }
      EXPECT_GT(as, 10);
      EXPECT_GT(bs, 10);
      EXPECT_LT(others, (as + bs) / 10 + 3);  // edge pixels of the polygon fill only
      // The dialog on the screen: the open entry (row 3) selected.
      Shot dialog;
      const Window dw = testsupport::FindByName(display, DefaultRootWindow(display), MSX[438], 100);
      // The list's rows, left of the scroll bar and above the native controls.
      ASSERT_TRUE(TakeShot(dw, w, 0, 0, 24, 60, &dialog, 185, 14 * 24)) << "dialog not shown";
      EXPECT_EQ(dialog.At(6, 18 + 24 * 2 + 5), Rgb(CL_HILIGHT));
      EXPECT_NE(dialog.At(6, 18 + 24 * 1 + 5), Rgb(CL_HILIGHT));
    });
    Send(Gl.main_window, DW_EVENT_TOOLBAR, 186);
  };
  CreateLines(3);
  EXPECT_EQ(Stripes_Wid, nullptr);
  EXPECT_EQ(Image.width, kW);
  // The view shows the design again.
  Shot canvas;
  ASSERT_TRUE(TakeShot(frame, Gl.canvas_window, Gl.view_x, Gl.view_y, 0, 80, &canvas));
  const int ox = -Gl.origin_x, oy = -Gl.origin_y;
  EXPECT_EQ(canvas.At(ox + 10, oy + 10), Rgb(((10 + 30) % 300 * 0x030507u) & 0xFFFFFF));
}

// A drag over the view: the kaleidoscope's window follows it and shows the
// tile made from the rectangle under the pointer, repeated.
TEST_F(GeneratorsDisplay, KaleidoscopeFollowsThePointer) {
  DW_KaleidoscopeOpened = [](XwWindow* w) {
    const int ox = -Gl.origin_x, oy = -Gl.origin_y;
    Send(Gl.canvas_window, XE_PRESS1, 0, ox + 10, oy + 10);
    Send(Gl.canvas_window, XE_MOTION, 0, ox + 40, oy + 60);
    Send(Gl.canvas_window, XE_RELEASE, 0, ox + 40, oy + 60);
    Step([w] {
      EXPECT_TRUE(Shown(XwGetToolbarItem(w, 25)));
      EXPECT_TRUE(Shown(XwGetToolbarItem(w, 310)));
      Shot shot;
      const Window kw = testsupport::FindByName(display, DefaultRootWindow(display), MSX[640], 50);
      ASSERT_TRUE(TakeShot(kw, w, 0, 0, 40, 60, &shot)) << "kaleidoscope not shown";
      auto at = [](int sx, int sy) { return Rgb(((40 + sx + 3 * (60 + sy)) % 300 * 0x030507u) & 0xFFFFFF); };
      for (int rep : {0, 100}) {
        EXPECT_EQ(shot.At(rep + 50, 40 + 0), at(0, 0));
        EXPECT_EQ(shot.At(rep + 49, 40 + 0), at(0, 0));  // mirrored left to right
        EXPECT_EQ(shot.At(rep + 0, 40 + 0), at(49, 0));
        EXPECT_EQ(shot.At(rep + 50, 40 + 99), at(0, 0));  // mirrored top to bottom
        EXPECT_EQ(shot.At(rep + 60, 40 + 10), at(10, 10));
      }
    });
    Send(w, XE_CLOSE, 0);
  };
  Caleidoscopio(3);
  EXPECT_EQ(Kal_Wid, nullptr);
}

// The shading tool handed a rectangle: two clicks place the control objects,
// the toolbar shows its controls with OK enabled, the preview shows the
// gradient's colour inside the shape only, and OK fills the shape in the
// image; cancelling keeps the shading, undo removes it.
TEST_F(GeneratorsDisplay, ShadingToolWithItsPreview) {
  Dw.settings.func = DW_MODE_SHADE;
  SetGraphicContext(0);
  Dw.color = 7;
  Shd.tone = 100;  // both objects at the full colour
  Shd.preview = 1;
  DW_ShadingOpened = [] {
    const int ox = -Gl.origin_x, oy = -Gl.origin_y;
    Send(Gl.canvas_window, XE_PRESS1, 0, ox + 60, oy + 50);
    Send(Gl.canvas_window, XE_PRESS1, 0, ox + 140, oy + 110);
    Step([ox, oy] {
      ASSERT_EQ(Shd.g.objects.size(), 2u);
      EXPECT_EQ(Shd.g.objects[1].v[0].x, 140);
      for (int id : {187, 189, 190, 183, 384, 332, 185, 186})
        EXPECT_TRUE(Shown(XwGetToolbarItem(Gl.main_window, id))) << id;
      Shot canvas;
      ASSERT_TRUE(TakeShot(frame, Gl.canvas_window, Gl.view_x, Gl.view_y, 0, 80, &canvas, 40, 30)) << "canvas not shown";
      const uint32_t full = Rgb((7 * 0x030507u) & 0xFFFFFF);
      EXPECT_EQ(canvas.At(ox + 100, oy + 80), full);   // inside, away from the labels
      EXPECT_EQ(canvas.At(ox + 120, oy + 60), full);
      EXPECT_EQ(canvas.At(ox + 20, oy + 20), Rgb(((20 + 3 * 20) % 300 * 0x030507u) & 0xFFFFFF));  // outside
      // The design is untouched until OK.
      EXPECT_EQ(RLE_GetPixel(&Image, 80, 100), static_cast<uint32_t>((100 + 3 * 80) % 300));
    });
    Send(Gl.main_window, DW_EVENT_TOOLBAR, 185);
  };
  // The events after OK are sent once the fill is done (the fill's progress
  // takes the events that wait meanwhile).
  DW_ShadingApplied = [] {
    EXPECT_EQ(RLE_GetPixel(&Image, 80, 100), 7u);
    EXPECT_EQ(RLE_GetPixel(&Image, 20, 20), static_cast<uint32_t>((20 + 3 * 20) % 300));
    EXPECT_TRUE(Shd.g.objects.empty());
    Send(Gl.main_window, DW_EVENT_TOOLBAR, 186);
  };
  VertexRec rect[] = {{50, 40, 0, 0}, {150, 40, 0, 0}, {150, 120, 0, 0}, {50, 120, 0, 0}};
  DrawPolygon(rect, 4, DW_POLY_CLOSED);
  EXPECT_FALSE(Shd.active);
  EXPECT_EQ(RLE_GetPixel(&Image, 80, 100), 7u);
  Undo();
  EXPECT_EQ(RLE_GetPixel(&Image, 80, 100), static_cast<uint32_t>((100 + 3 * 80) % 300));
  Dw.settings.func = DW_MODE_NORMAL;
  SetGraphicContext(0);
}

// The text tool: two clicks fix the baseline, the Fonts panel shows its
// controls, typed keys show in the preview in the current colour, the
// panel's OK writes the text into the design and its Cancel ends the tool.
TEST_F(GeneratorsDisplay, TextToolWithTheFontsPanel) {
  TXT_Reset();
  Dw.color = 7;
  const int ox = -Gl.origin_x, oy = -Gl.origin_y;
  DW_FontsOpened = [](XwWindow* panel) {
    for (int key : {'H', 'H', 'H'}) Send(Gl.main_window, key, 0);
    Step([panel] {
      for (int id : {502, 503, 369, 216, 185, 186}) EXPECT_TRUE(Shown(XwFind(panel, id))) << id;
      EXPECT_STREQ(Txt.text, "HHH");
      EXPECT_EQ(Txt.base[0].x, 30);
      EXPECT_EQ(Txt.base[1].x, 250);
      Shot canvas;
      ASSERT_TRUE(TakeShot(frame, Gl.canvas_window, Gl.view_x, Gl.view_y, 0, 80, &canvas, 20, 20)) << "canvas not shown";
      // The preview: the colour of the text somewhere on the baseline's glyphs.
      const int ox2 = -Gl.origin_x, oy2 = -Gl.origin_y;
      int inked = 0;
      for (int y = 110; y < 150; ++y)
        for (int x = 30; x < 250; ++x) inked += canvas.At(ox2 + x, oy2 + y) == Rgb((7 * 0x030507u) & 0xFFFFFF);
      EXPECT_GT(inked, 100);
      EXPECT_EQ(RLE_GetPixel(&Image, 145, 40), static_cast<uint32_t>((40 + 3 * 145) % 300)) << "nothing written yet";
    });
    Txt.height = 40;
    Send(panel, XE_CONTROL, 185);
    Step([] {
      int written = 0;
      for (int y = 100; y < 150; ++y)
        for (int x = 30; x < 250; ++x) written += RLE_GetPixel(&Image, y, x) == 7u;
      EXPECT_GT(written, 100);
    });
    Send(panel, XE_CONTROL, 186);
  };
  Send(Gl.canvas_window, XE_PRESS1, 0, ox + 30, oy + 145);
  Send(Gl.canvas_window, XE_PRESS1, 0, ox + 250, oy + 145);
  SetFunction(501, 0);
  DwText();
  EXPECT_EQ(Fonts_Wid, nullptr);
  int written = 0;
  for (int y = 100; y < 150; ++y)
    for (int x = 30; x < 250; ++x) written += RLE_GetPixel(&Image, y, x) == 7u;
  EXPECT_GT(written, 100);
  Undo();
  EXPECT_EQ(RLE_GetPixel(&Image, 120, 40), static_cast<uint32_t>((40 + 3 * 120) % 300));
}

}  // namespace
