// The curve editor on a display: opened on a bound table, a control point
// dragged with pointer events changes the caller's output and leaves event
// 1028; the close box leaves 1038 and command 4 closes the window. The graph
// shows the curve and the point. The pen's pressure-curve and transfer-curve
// dialogs take what is drawn in the editor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_toolkit.h"
#include "design/colors/curves_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/prefs.h"
#include "platform/platform.h"
#include "design/shell/shell.h"
#include "design/shell/shellui.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "testsupport/testsupport.h"
#include "testsupport/xdisplay.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

constexpr int kGX = 25, kGY = 65;  // the graph's place in the window

class CurvesDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();  // installs the curve editor's window too
    PrefsDefaults();
    Cfg.main_x = Cfg.main_y = 0;
    Cfg.main_width = 900;
    Cfg.main_height = 700;
    storetest::NewImage(100, 50, 256);
    Image.image_type = IMG_TYPE_GREYS;
    for (int i = 0; i < 256; ++i) Image.colors[i] = {0, uint8_t(i), uint8_t(i), uint8_t(i)};
    SetColormap(0x30);
    Image.state = IMG_STATE_SAVED;
    CreateMainFrame();
    for (int i = 0; i < 10; ++i) testsupport::Settle();
  }
  static void TearDownTestSuite() {
    if (W_Root) XwEndSession();
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
    CC_SetGeometry(40, 40, 3);
  }
};

// Press at graph (x0, y0), moves to (x1, y1) in steps, release; queued for
// the editor's window as the pointer would bring them.
void QueueDrag(XwWindow* w, int x0, int y0, int x1, int y1) {
  AppActive = 1;  // a press into an inactive program only brings it forward
  XwTestPointer(w, kGX + x0, kGY + y0, 0);
  XwTestPointer(w, kGX + x0, kGY + y0, 1);
  for (int k = 1; k <= 5; ++k)
    XwTestPointer(w, kGX + x0 + (x1 - x0) * k / 5, kGY + y0 + (y1 - y0) * k / 5, 0);
  XwTestPointer(w, kGX + x1, kGY + y1, -1);
}

// Takes and dispatches the toolkit's events until `until` comes (at most
// 100); the editor's events seen.
std::vector<int> RunEvents(int until) {
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) {
    const int type = XwWaitEvent(0);
    if (type == EVENT_CURVE_CHANGED || type == EVENT_CURVE_CLOSED) seen.push_back(type);
    if (type == until || type == 0) break;
  }
  return seen;
}

TEST_F(CurvesDisplay, DraggingAPointChangesTheOutputAndTheCloseBoxAsksToClose) {
  CurveInput input[256];
  uint8_t output[256] = {};
  for (int i = 0; i < 256; ++i) input[i] = {0, uint32_t(i)};
  CC_ResetLinear();
  CC_SetData(input, 256, output);
  CC_SetTitle("Curve test");
  CC_SetOptions((1 << 28) | 0x2000);
  ASSERT_EQ(CC_Main(3), 1);
  XwWindow* w = CC_Window();
  ASSERT_NE(w, nullptr);
  testsupport::Settle();
  EXPECT_EQ(w->width, 301 + 55);
  EXPECT_EQ(w->height, 301 + 140);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(output[i], i);
  // The identity is drawn in red along the diagonal.
  EXPECT_EQ(XwReadPixel(w, kGX + 150, kGY + 150), 0x0000FF);

  // A press on the diagonal in the middle adds a point; dragged up to
  // graph y 60 it lifts element 128 to 255 - 60 x 255 / 300 = 204.
  QueueDrag(w, 150, 150, 150, 60);
  const std::vector<int> seen = RunEvents(EVENT_CURVE_CHANGED);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), EVENT_CURVE_CHANGED);
  EXPECT_EQ(CC.cnt_interp, 3);
  EXPECT_NEAR(output[128], 204, 1);
  EXPECT_EQ(output[0], 0);
  EXPECT_EQ(output[255], 255);
  testsupport::Settle();
  // The point is a yellow disc at its place; the grid shows around it.
  EXPECT_EQ(XwReadPixel(w, kGX + 150, kGY + 60), 0x00FFFF);
  EXPECT_EQ(XwReadPixel(w, kGX + 4, kGY + 10), 0xC0C0C0);
  // The lightness handle beside the graph, at its middle for lightness 0.
  EXPECT_EQ(XwReadPixel(w, 301 + 26 + 7, 301 / 2 + 57 + 7), 0x000000);
  // The grey strip shows the output: white at the start, black at the end.
  EXPECT_EQ(XwReadPixel(w, kGX + 1, 50), 0xFFFFFF);
  EXPECT_EQ(XwReadPixel(w, kGX + 1 + 298, 50), 0x000000);

  // The close box asks; the caller closes.
  XwSendEvent(w, XE_CLOSE, 0, 0, 0);
  const std::vector<int> closing = RunEvents(EVENT_CURVE_CLOSED);
  ASSERT_FALSE(closing.empty());
  EXPECT_EQ(closing.back(), EVENT_CURVE_CLOSED);
  EXPECT_NE(CC_Window(), nullptr);  // the editor does not close itself
  int16_t x = 0, y = 0;
  uint8_t size = 0;
  CC_GetGeometry(&x, &y, &size);
  EXPECT_EQ(size, 3);
  CC_Main(4);
  EXPECT_EQ(CC_Window(), nullptr);
  EXPECT_EQ(CC_Main(6), 0);  // closed: nothing
}

TEST_F(CurvesDisplay, SlidersAndButtonsLeaveCurveChanged) {
  CurveInput input[256];
  uint8_t output[256] = {};
  for (int i = 0; i < 256; ++i) input[i] = {0, uint32_t(i)};
  CC_ResetLinear();
  CC_SetData(input, 256, output);
  CC_SetOptions(0);
  ASSERT_EQ(CC_Main(3), 1);
  XwWindow* w = CC_Window();
  testsupport::Settle();
  // The gamma slider at 0 makes every output 255.
  XwWindow* gamma = XwFind(w, 293);
  ASSERT_NE(gamma, nullptr);
  Inp = XwEvent{};
  Inp.window = w;
  Inp.item = 293;
  Inp.detail = 0;
  EXPECT_EQ(w->callback(XE_SCROLL_END), EVENT_CURVE_CHANGED);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(output[i], 255);
  // Invert resets the corrections and inverts.
  Inp.item = 271;
  EXPECT_EQ(w->callback(XE_TOOLBAR), EVENT_CURVE_CHANGED);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(output[i], 255 - i);
  EXPECT_EQ(XwGetToolbarItem(w, 271)->value, 1);
  // A drag in the grey strip from the right end to the middle moves the
  // right limit: the elements from there on are forced to 0.
  AppActive = 1;
  XwTestPointer(w, kGX + 299, 50, 0);
  XwTestPointer(w, kGX + 299, 50, 1);
  XwTestPointer(w, kGX + 200, 50, 0);
  XwTestPointer(w, kGX + 150, 50, 0);
  XwTestPointer(w, kGX + 150, 50, -1);
  const std::vector<int> limited = RunEvents(EVENT_CURVE_CHANGED);
  ASSERT_FALSE(limited.empty());
  EXPECT_EQ(CC.lim_r, 150 * 256 / 300);
  EXPECT_EQ(output[CC.lim_r - 1], 255 - (CC.lim_r - 1));
  EXPECT_EQ(output[CC.lim_r], 0);
  EXPECT_EQ(output[255], 0);
  // A larger size class: the window snaps to 456 x 541.
  Inp.item = 275;
  w->callback(XE_TOOLBAR);
  for (int i = 0; i < 40 && (CC.base_size != 4 || w->width != 456); ++i) testsupport::Settle(5);
  EXPECT_EQ(CC.base_size, 4);
  EXPECT_EQ(w->width, 456);
  CC_Main(4);
}

// The dialogs wait through the shell: the scripted wait drags in the editor
// when it first waits, and closes it with the close box once the curve has
// changed.
int wait_calls = 0;
int drag_x0, drag_y0, drag_x1, drag_y1;
const ShellUiOps* real_ops = nullptr;

int DialogWait() {
  XwWindow* w = CC_Window();
  if (wait_calls++ == 0 && w) {
    if (drag_x0 >= 0)
      QueueDrag(w, drag_x0, drag_y0, drag_x1, drag_y1);
    else
      XwSendEvent(w, XE_CLOSE, 0, 0, 0);
  }
  const int type = XwWaitEvent(0);
  if (type == EVENT_CURVE_CHANGED && w) XwSendEvent(w, XE_CLOSE, 0, 0, 0);
  return type;
}

struct ScriptedWait {
  ScriptedWait(int x0, int y0, int x1, int y1) {
    wait_calls = 0;
    drag_x0 = x0, drag_y0 = y0, drag_x1 = x1, drag_y1 = y1;
    ops = *ShellUI_Get();
    ops.wait_event = DialogWait;
    real_ops = ShellUI_Set(&ops);
  }
  ~ScriptedWait() { ShellUI_Set(real_ops); }
  ShellUiOps ops;
};

TEST_F(CurvesDisplay, PressureCurveTakesTheFreeHandDrawing) {
  uint8_t before[256];
  std::memcpy(before, Cfg.pressure_curve, sizeof before);
  {
    // Free-hand (mode 0): a stroke across the middle at graph y 30.
    ScriptedWait script(120, 30, 180, 30);
    PressureProperties();
  }
  EXPECT_EQ(CC_Window(), nullptr);
  const int lifted = 255 - 30 * 255 / 300;  // 230
  const int e0 = 120 * 256 / 300, e1 = 180 * 256 / 300;
  for (int e = e0; e <= e1; ++e) EXPECT_NEAR(Cfg.pressure_curve[e], lifted, 1) << e;
  EXPECT_EQ(Cfg.pressure_curve[10], before[10]);
  EXPECT_EQ(Cfg.pressure_curve[250], before[250]);
}

TEST_F(CurvesDisplay, TransferCurveFollowsTheEditorAndPreviews) {
  Dw.settings.func = DW_MODE_TRANSF;
  {
    // The first opening starts from the identity in mode 1: the middle of
    // the diagonal dragged down to graph y 250.
    ScriptedWait script(150, 150, 150, 250);
    S_transf();
  }
  EXPECT_EQ(CC_Window(), nullptr);
  const int lowered = 255 - 250 * 255 / 300;  // 43
  EXPECT_NEAR(qt_output[128], lowered, 1);
  EXPECT_EQ(qt_output[0], 0);
  EXPECT_EQ(qt_output[255], 255);
  EXPECT_EQ(Cmap_Transf[128], qt_output[128]);
  const uint8_t kept = qt_output[128];
  // The next opening starts from this curve: closed at once, it stays.
  {
    ScriptedWait script(-1, 0, 0, 0);  // no drag: the close box at once
    S_transf();
  }
  EXPECT_EQ(qt_output[128], kept);
}

// The colour filters keep each channel's editor state in a curve file: a
// curve dragged on the value channel, a switch to red (no file yet: the
// editor is reset), and back to value, whose file brings the dragged curve
// back as event 1028.
int filter_state = 0, filter_calls = 0, filter_bad = 0;
uint8_t filter_dragged[256];

int FilterSelect(int channel) {
  XwWindow* c = XwGetToolbarItem(Gl.main_window, 292);
  if (!c) {
    ++filter_bad;
    return XE_PRESS2;
  }
  XwSetValue(c, channel);
  Inp.item = 292;
  Inp.detail = channel;
  return XE_TOOLBAR;
}

int FilterWait() {
  if (++filter_calls > 300) return XE_PRESS2;
  switch (filter_state) {
    case 0:
      QueueDrag(CC_Window(), 150, 150, 150, 60);
      filter_state = 1;
      [[fallthrough]];
    case 1: {
      const int type = XwWaitEvent(0);
      if (type == EVENT_CURVE_CHANGED) {
        std::memcpy(filter_dragged, CC.output, 256);
        filter_state = 2;
      }
      return type;
    }
    case 2:
      filter_state = 3;
      return FilterSelect(3);
    case 3:
      for (int i = 0; i < 256; ++i)
        if (CC.output[i] != i) ++filter_bad;
      filter_state = 4;
      return FilterSelect(2);
    case 4:
      for (int i = 0; i < 200; ++i) {
        const int type = XwGetEvent(nullptr, 1);
        if (type == EVENT_CURVE_CHANGED) {
          // The point file keeps x in per mille: the curve comes back within
          // a step of rounding.
          for (int i = 0; i < 256; ++i)
            if (std::abs(filter_dragged[i] - CC.output[i]) > 2) ++filter_bad;
          filter_state = 5;
          return type;
        }
        if (type == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ++filter_bad;
      filter_state = 5;
      return 0;
    default:
      Inp.item = 186;  // cancel
      return XE_TOOLBAR;
  }
}

TEST_F(CurvesDisplay, ColourFiltersKeepEachChannelsCurveInItsFile) {
  ShellUiOps ops = *ShellUI_Get();
  ops.wait_event = FilterWait;
  const ShellUiOps* before = ShellUI_Set(&ops);
  filter_state = filter_calls = filter_bad = 0;
  // A file an earlier session left behind for channel 3 (a bare curve, flat
  // at 200) is not taken as this session's: channel 3 opens on the identity.
  char stale[512];
  std::snprintf(stale, sizeof stale, "%s/CFCRV03", OS_GetPathName(2));
  ASSERT_TRUE(testsupport::WriteFile(stale, std::string(1024, '\xC8')));
  ColorFilters();
  ShellUI_Set(before);
  EXPECT_EQ(filter_state, 5);
  EXPECT_EQ(filter_bad, 0);
  EXPECT_NEAR(filter_dragged[128], 204, 1);
  EXPECT_EQ(CC_Window(), nullptr);
  // The channel files are gone with the dialog.
  char path[512];
  std::snprintf(path, sizeof path, "%s/CFCRV02", OS_GetPathName(2));
  EXPECT_NE(access(path, F_OK), 0);
}

}  // namespace
