// The colour editor's and the full colour table's windows through the
// toolkit: every control of the tables found and shown as the rules say, a
// typed value, a slider drag, a wheel click, the model radios and accept,
// the colour boxes and strips read back as pixels, the change dialog's live
// preview, and the full colour table's cancel. Built twice: on the headless
// backend, and on a display (Xvfb) where the pixels are the GTK window's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/tests/chart_colours.h"
#include "design/colors/colors_toolkit.h"
#include "design/colors/editor_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

void Settle() {
  for (int i = 0; i < 10; ++i) {
    XwGetEvent(nullptr, 1);
    if (std::strcmp(XwBackendName(), "gtk") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

using colourtest::Rgb;

int64_t Word(int r, int g, int b) { return r | g << 8 | b << 16; }

class EditorWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef EDITOR_DISPLAY
    if (!std::getenv("DISPLAY")) return;
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
#endif
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();  // installs the colour windows too
  }
  static void TearDownTestSuite() {
    if (W_Root) XwEndSession();
  }
  void SetUp() override {
#ifdef EDITOR_DISPLAY
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
#endif
    COL_Reset();
    storetest::NewImage(20, 4, 8);
    for (int i = 0; i < 8; ++i) Image.colors[i] = {0, static_cast<uint8_t>(30 * i), 40, 50};
    SetColormap(0x30);
  }
  void TearDown() override {
    ColorWindow(4, nullptr, nullptr);
    COL_Reset();
  }
  // An event delivered to the window's callback as the toolkit delivers it.
  static int Send(XwWindow* w, int type, int x = 0, int y = 0, int item = 0) {
    Inp = XwEvent{};
    Inp.window = w;
    Inp.type = type;
    Inp.x = x;
    Inp.y = y;
    Inp.item = item;
    const int result = w->callback(type);
    Settle();
    return result;
  }
  static XwWindow* Control(int id) { return XwFind(CE_Window(), id); }
};

TEST_F(EditorWindow, ControlsTypingDraggingPointingAndAccepting) {
  ChartEntry colour = Rgb(200, 100, 50);
  ColorWindow(3, nullptr, &colour);
  Settle();
  XwWindow* w = CE_Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width, CE_WIDTH);
  EXPECT_EQ(w->height, CE_HEIGHT);
  // Every control of the table is there and shown; the first opening is HSV.
  for (int id : {454, 455, 456, 457, 458, 459, 185, 505, 28000, 28001, 28002, 28003, 28004, 28005}) {
    XwWindow* c = Control(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_TRUE(c->state & XW_STATE_SHOWN) << id;
    EXPECT_TRUE(c->enabled) << id;
  }
  EXPECT_EQ(XwGetValue(Control(28001)), 1);
  char text[64];
  EXPECT_STREQ(XwGetText(Control(454), text), "H");
  EXPECT_STREQ(XwGetText(Control(459), text), "78");  // V of 200, 100, 50
  // The boxes show the starting and the new colour.
  EXPECT_EQ(XwReadPixel(w, CE_OLD_X + 50, CE_OLD_Y + 30), Word(200, 100, 50));
  EXPECT_EQ(XwReadPixel(w, CE_OLD_X + 50, CE_NEW_Y + 30), Word(200, 100, 50));

  // The RGB radio, then a typed red of 300: 255.
  Send(w, XE_CONTROL, 0, 0, 28000);
  EXPECT_EQ(CE.cur.model, CE_RGB);
  EXPECT_STREQ(XwGetText(Control(454), text), "R");
  XwSetText(Control(455), "300");
  Send(w, XE_EDIT_RETURN, 0, 0, 455);
  EXPECT_STREQ(XwGetText(Control(455), text), "255");
  EXPECT_EQ(CE.Cnew.red, 255);
  EXPECT_EQ(XwReadPixel(w, CE_OLD_X + 50, CE_NEW_Y + 30), Word(255, 100, 50));
  EXPECT_EQ(XwReadPixel(w, CE_OLD_X + 50, CE_OLD_Y + 30), Word(200, 100, 50));

  // A press in the green strip at x = 24 + 127: green 127 x 256 / 254 = 128
  // (the button is up at once).
  Send(w, XE_PRESS1, 24 + 127, CE_STRIP_Y + CE_STRIP_STEP + 7);
  EXPECT_EQ(CE.Cnew.green, 128);
  EXPECT_STREQ(XwGetText(Control(457), text), "128");
  // The strip on the screen is the core's strip.
  for (int i = 5; i < CE_STRIP_W; i += 40)
    EXPECT_EQ(XwReadPixel(w, CE_STRIP_X + i, CE_STRIP_Y), int64_t(CE.strips[0][i] & 0xFFFFFF)) << i;

  // A click on the wheel's rim at hue 0 (HSV model): saturation about 95.
  Send(w, XE_CONTROL, 0, 0, 28001);
  Send(w, XE_PRESS1, CE_WHEEL_X + 77 + 73, CE_WHEEL_Y + 77);
  EXPECT_NEAR(CE.cur.hsv[1], 95.4, 0.5);
  EXPECT_EQ(XwReadPixel(w, CE_WHEEL_X + 10, CE_WHEEL_Y + 10), int64_t(CWheel.wheel[10 * CE_WHEEL + 10] & 0xFFFFFF));

  // Lab and LCh radios: the model changes and the fields show two decimals.
  Send(w, XE_CONTROL, 0, 0, 28004);
  EXPECT_EQ(CE.cur.model, CE_LAB);
  EXPECT_NE(std::strchr(XwGetText(Control(455), text), '.'), nullptr);
  EXPECT_EQ(CE.Cnew.flags & CHART_KIND_MASK, CHART_KIND_LAB);

  // Accept: the event and the caller's record.
  EXPECT_EQ(Send(w, XE_CONTROL, 0, 0, 185), EVENT_COLOR_ACCEPTED);
  EXPECT_EQ(Inp.detail, 1);
  EXPECT_EQ(colour.red, CE.Cnew.red);
  EXPECT_EQ(colour.flags & CHART_KIND_MASK, CHART_KIND_LAB);
  // The close box closes.
  EXPECT_EQ(Send(w, XE_CLOSE), EVENT_COLOR_WINDOW_CLOSED);
  EXPECT_EQ(CE_Window(), nullptr);
  EXPECT_EQ(CE.open, 0);
}

TEST_F(EditorWindow, OutOfGamutMarkIsTheIconOverTheNewColour) {
  ChartEntry lab{};
  lab.flags = CHART_IN_USE | CHART_KIND_LAB;
  lab.data.lab[0] = 50;
  ColorWindow(3, nullptr, &lab);
  Settle();
  XwWindow* w = CE_Window();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(CE.cur.model, CE_LAB);
  // The last conversion fell outside the display's gamut (as a gamut
  // characterisation reports it); the window redrawn.
  CE.out_of_gamut = 1;
  ColorWindow(5, nullptr, nullptr);
  Settle();
  const ChartEntry& c = CE.Cnew;
  const int64_t mark = static_cast<int>(0.3 * c.red + 0.59 * c.green + 0.11 * c.blue) > 128 ? 0 : 0xFFFFFF;
  const int64_t box = c.red | c.green << 8 | c.blue << 16;
  // The icon at (175, 170): its apex, its base, and the gap inside it.
  EXPECT_EQ(XwReadPixel(w, 175 + 7, 170), mark);
  EXPECT_EQ(XwReadPixel(w, 175 + 3, 170 + 13), mark);
  EXPECT_EQ(XwReadPixel(w, 175 + 7, 170 + 2), box);
  EXPECT_EQ(XwReadPixel(w, 175 + 7, 170 + 10), box) << "between the stroke and the dot";
  // RGB: no mark.
  Send(w, XE_CONTROL, 0, 0, 28000);
  EXPECT_EQ(XwReadPixel(w, 175 + 7, 170), XwReadPixel(w, 175 + 7, 170 + 2));
}

TEST_F(EditorWindow, InkColoursDisableLabAndLCh) {
  ChartEntry inks = Rgb(1, 2, 3);
  inks.flags = CHART_IN_USE | CHART_KIND_INKS;
  ColorWindow(3, nullptr, &inks);
  Settle();
  EXPECT_FALSE(Control(28004)->enabled);
  EXPECT_FALSE(Control(28005)->enabled);
  EXPECT_TRUE(Control(28000)->enabled);
  EXPECT_EQ(XwGetValue(Control(28000)), 1);
}

TEST_F(EditorWindow, ChangeDialogPreviewsLive) {
  // The dialog's callback applies every change to the palette at once.
  CCH.C_Change = 3;
  ChartEntry record;
  CCH_EntryColor(3, &record);
  ColorWindow(3, ColorTable_Change_Color_Preview, &record);
  Settle();
  XwWindow* w = CE_Window();
  ASSERT_NE(w, nullptr);
  Send(w, XE_CONTROL, 0, 0, 28000);
  XwSetText(Control(459), "222");
  Send(w, XE_EDIT_RETURN, 0, 0, 459);
  EXPECT_EQ(Image.colors[3].b, 222);
  EXPECT_EQ(Image.display_map[3], uint32_t(Word(90, 40, 222)));
  Send(w, XE_PRESS1, 24 + 254, CE_STRIP_Y + 7);  // the red strip's right end
  EXPECT_EQ(Image.colors[3].r, 255);
  // The starting colour box puts it back.
  Send(w, XE_PRESS1, CE_OLD_X + 10, CE_OLD_Y + 10);
  EXPECT_EQ(Image.colors[3].r, 90);
  EXPECT_EQ(Image.colors[3].b, 50);
}

}  // namespace

namespace {

// The full colour table's window, driven from inside its own loop: an event
// queued before it opens reaches the application's event handling, which
// then plays the user's pointer into the window.
bool fct_accept = false;
int fct_window_w = 0, fct_window_h = 0, fct_buttons = 0;

void Pointer(XwWindow* w, int type, int radius, int degrees, int buttons) {
  int x, y;
  FCT_Point(radius, degrees, &x, &y);
  Inp.x = x;
  Inp.y = y;
  Inp.state = buttons;
  XwSendEvent(w, type, 0, 0, 0);
}

int PlayFullTable() {
  XwWindow* w = FCT_Window();
  if (!w) return 0;
  fct_window_w = w->width;
  fct_window_h = w->height;
  fct_buttons = (XwFind(w, 185) != nullptr) + (XwFind(w, 186) != nullptr);
  // An edge pressed inside the rim and dragged to 30 degrees: the sector
  // opens to 30 either side; then the centre line on the rim to 200 degrees.
  Pointer(w, XE_PRESS1, 80, 0, 1);
  Pointer(w, XE_MOTION, 80, 30, 1);
  Pointer(w, XE_RELEASE, 80, 30, 0);
  Pointer(w, XE_PRESS1, 95, 0, 1);
  Pointer(w, XE_MOTION, 95, 200, 1);
  Pointer(w, XE_RELEASE, 95, 200, 0);
  XwSendEvent(w, XE_CONTROL, fct_accept ? 185 : 186, 0, 0);
  return 0;
}

// Hue in degrees of an 8-bit RGB colour (the usual hexcone formula).
double Hue(int r, int g, int b) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  if (mx == mn) return 0;
  double h = mx == r ? 60.0 * (g - b) / (mx - mn) : mx == g ? 120 + 60.0 * (b - r) / (mx - mn) : 240 + 60.0 * (r - g) / (mx - mn);
  return h < 0 ? h + 360 : h;
}

}  // namespace

TEST_F(EditorWindow, FullColourTableSectorCancelAndAccept) {
  ASSERT_NE(Image.extra, nullptr);
  uint8_t* prot = Image.extra->protection;
  ASSERT_NE(prot, nullptr);
  const ShellInputOps saved = ShellInput;
  ShellInput.event_manager = PlayFullTable;
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accept" : "cancel");
    std::memset(prot, 0, Image.ncolors);
    prot[5] = 1;  // a protection set before the window opens
    fct_accept = accept;
    XwSendEvent(nullptr, 263, 0, 0, 0);
    FullColorTable(3);
    EXPECT_EQ(FCT_Window(), nullptr);
    EXPECT_EQ(FCT.open, 0);
    EXPECT_EQ(fct_window_w, 215);
    EXPECT_EQ(fct_window_h, 245);
    EXPECT_EQ(fct_buttons, 2);
    // The pointer lands on whole pixels: within a degree of the aim.
    EXPECT_NEAR(FCT.angle, 200, 1);
    EXPECT_NEAR(FCT.delta, 30, 1);
    const int lo = FCT.angle - FCT.delta, hi = FCT.angle + FCT.delta;
    for (uint32_t i = 0; i < Image.ncolors; ++i) {
      const ColorEntry& c = Image.colors[i];
      const double h = Hue(c.r, c.g, c.b);
      const int want = accept ? (h > lo && h < hi) : i == 5;
      EXPECT_EQ(prot[i], want) << i << " hue " << h;
    }
  }
  ShellInput = saved;
}
