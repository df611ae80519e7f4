// The stripe generator's dialog and the kaleidoscope's window through the
// toolkit (headless backend), run from their commands with scripted events:
// the list typed into the width box becomes the new design, the refusals
// keep the generator running and the image in place, and the kaleidoscope
// follows a drag over the view and takes a new size from the grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/kaleido.h"
#include "design/drawing/stripes.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/prefs.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "design/drawing/tests/queued_steps.h"
#include "msgcat/msgcat.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

using queued::Send;
using queued::Step;

class GeneratorWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng"), MSG_OK);
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();
    ZK_InstallDrawingDialogs();
    PrefsDefaults();
    Cfg.main_x = Cfg.main_y = 0;
    CreateMainFrame();
  }
  static void TearDownTestSuite() {
    XwEndSession();
    // The main frame's windows went with the session.
    GL_Reset();
    ShellUI_Reset();
  }
  void SetUp() override {
    IMG_Reset();  // no design left over, modified or not, from an earlier test
    SH_InstallModelEvents();
    U_Init();
    STR_Reset();
    KAL_Reset();
    DW_Reset();
    DimUnit = UNIT_PIXELS;
    queued::Open();
    ASSERT_NE(queued::stepper, nullptr);
  }
  void TearDown() override {
    DW_StripesOpened = nullptr;
    DW_KaleidoscopeOpened = nullptr;
    queued::Close();
    STR_Reset();
    KAL_Reset();
    DW_Reset();
    U_Reset();
    NewFreeImage();
  }
  static void Type(const char* text) {
    Step([t = std::string(text)] { XwSetText(XwFind(Stripes_Wid, 310), t.c_str()); });
    Send(Stripes_Wid, XE_EDIT_RETURN, 310);
  }
  // A toolbar control as the loop receives it (the main window's toolbar
  // handler posts it: a click sent through XE_TOOLBAR arrives after every
  // event queued already).
  static void Toolbar(int id, const char* text = nullptr, int via_main = 0) {
    if (text) Step([id, t = std::string(text)] {
        XwWindow* c = XwGetToolbarItem(Gl.main_window, id);
        XwSetText(c->companion ? c->companion : c, t.c_str());
      });
    Send(Gl.main_window, via_main ? XE_TOOLBAR : DW_EVENT_TOOLBAR, id);
  }
  static uint32_t Px(int x, int y) {
    uint32_t v = 0;
    EXP_LineRead(&v, y, x, 1);
    return v;
  }
};

// 10, 20 and 30 pixels at 0 degrees make the 48 x 60 design of three
// horizontal bands; "20a" takes the palette's colour a.
TEST_F(GeneratorWindows, TypedListIsAppliedAsTheNewDesign) {
  DW_StripesOpened = [](XwWindow*) {
    Type("10");
    Type("20a");
    Type("0");  // changes nothing
    Type("30");
    Toolbar(335, "0");
    Step([] {
      EXPECT_EQ(Stripes.line_num, 4);
      EXPECT_EQ(Stripes.curr_sel, 3);
      EXPECT_EQ(Angle, 0.0);
      // The toolbar stands in for the main one and the menus are locked.
      EXPECT_NE(XwGetToolbarItem(Gl.main_window, 185), nullptr);
    });
    Toolbar(185, nullptr, 1);
  };
  CreateLines(3);
  EXPECT_EQ(Stripes_Wid, nullptr);
  ASSERT_EQ(Image.width, 48);
  ASSERT_EQ(Image.height, 60);
  EXPECT_EQ(Image.ncolors, 3u);
  EXPECT_EQ(Image.repeat_width, 3 * 48);
  for (int y : {0, 9, 10, 29, 30, 59}) EXPECT_EQ(Px(20, y), y < 10 ? 0u : y < 30 ? 1u : 2u) << y;
  // The palette is drawn with seed 1 at every start: colour a is its first entry.
  STR_Open(1);
  const uint32_t colour_a = Stripes.palette[0];
  STR_Open(0);
  EXPECT_EQ(Image.colors[1].r, colour_a & 0xFF);
  EXPECT_EQ(Image.colors[1].b, (colour_a >> 16) & 0xFF);
  // The main toolbar is back.
  EXPECT_EQ(XwGetToolbarItem(Gl.main_window, 185), nullptr);
  EXPECT_NE(XwGetToolbarItem(Gl.main_window, 128), nullptr);
}

// A design of vertical stripes is read back into the list; the preview
// fills the canvas with the stripes' colours; a click on an empty row
// selects nothing; the secondary button cancels and the design stays.
TEST_F(GeneratorWindows, PatternReadBackPreviewedAndCancelled) {
  storetest::NewImage(60, 20, 3);
  Image.colors[0] = {0, 255, 0, 0};
  Image.colors[1] = {0, 0, 0, 255};
  Image.colors[2] = {0, 0, 255, 0};
  for (int y = 0; y < 20; ++y) {
    std::vector<uint32_t> row(60);
    for (int x = 0; x < 60; ++x) row[static_cast<size_t>(x)] = x < 10 ? 0 : x < 40 ? 1 : 2;
    EXP_LineWrite(row.data(), y, 0, 60);
  }
  Image.state = IMG_STATE_SAVED;
  DW_StripesOpened = [](XwWindow* w) {
    Step([] {
      ASSERT_EQ(STR_Widths(), (std::vector<int>{10, 30, 20}));
      EXPECT_EQ(Angle, 90.0);
      // Three vertical stripes, previewed from the canvas's left edge.
      EXPECT_EQ(XwReadPixel(Gl.canvas_window, 2, 5) & 0xFFFFFF, 0x0000FFu);
      EXPECT_EQ(XwReadPixel(Gl.canvas_window, 12, 5) & 0xFFFFFF, 0xFF0000u);
      EXPECT_EQ(XwReadPixel(Gl.canvas_window, 45, 5) & 0xFFFFFF, 0x00FF00u);
    });
    Send(w, XE_PRESS1, 0, 120, 18 + 24 * 9 + 5);  // row 10: past the open entry
    Step([] { EXPECT_EQ(Stripes.curr_sel, 3); });
    Send(w, XE_PRESS1, 0, 60, 18 + 24 * 0 + 5, XS_CONTROL);  // colour of entry 1 to the selected
    Send(w, XE_PRESS1, 0, 120, 18 + 24 * 1 + 5);             // selects entry 2
    Step([] {
      EXPECT_EQ(Stripes.lin[3].color, Stripes.lin[0].color);
      EXPECT_EQ(Stripes.curr_sel, 1);
      char text[32];
      EXPECT_STREQ(XwGetText(XwFind(Stripes_Wid, 310), text), "30");
    });
    Send(w, XE_PRESS2, 0);
  };
  CreateLines(3);
  EXPECT_EQ(Stripes_Wid, nullptr);
  EXPECT_EQ(Image.width, 60);
  EXPECT_EQ(Image.state, IMG_STATE_SAVED);
  EXPECT_EQ(Px(15, 3), 1u);
}

// A typed angle that is no number and a resolution of 0 are refused; a
// repeat too large for the store is refused without freeing the design, and
// the generator goes on until cancelled.
TEST_F(GeneratorWindows, RefusalsKeepTheGeneratorAndTheDesign) {
  storetest::NewImage(30, 30, 4);
  Image.state = IMG_STATE_SAVED;
  DW_StripesOpened = [](XwWindow*) {
    Type("32767");
    Type("32767");
    Toolbar(335, "nan");
    Toolbar(390, "0");
    Step([] {
      EXPECT_EQ(Angle, 30.0);
      EXPECT_EQ(Res, 10.0);
      char text[32];
      XwWindow* c = XwGetToolbarItem(Gl.main_window, 335);
      EXPECT_STREQ(XwGetText(c->companion ? c->companion : c, text), "30.00");
    });
    Toolbar(335, "89.9");
    Toolbar(185);
    Step([] {
      EXPECT_NE(Stripes_Wid, nullptr);
      EXPECT_EQ(Image.width, 30);
    });
    Toolbar(186);
  };
  CreateLines(3);
  EXPECT_EQ(Image.width, 30);
  EXPECT_EQ(Image.state, IMG_STATE_SAVED);
}

// The kaleidoscope: a drag over the view takes the source under the pointer,
// the window shows the tile repeated in the display colours, the grid sets
// the size of the next tile, and a second opening does nothing.
TEST_F(GeneratorWindows, KaleidoscopeFollowsADragAndTakesTheGridSize) {
  storetest::NewImage(200, 150, 300);
  for (uint32_t v = 0; v < 2 * (RLE_size->capacity + 10); ++v) Image.display_map[v] = v * 0x010203u & 0xFFFFFF;
  for (int y = 0; y < 150; ++y) {
    std::vector<uint32_t> row(200);
    for (int x = 0; x < 200; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>((x + 2 * y) % 300);
    EXP_LineWrite(row.data(), y, 0, 200);
  }
  Image.state = IMG_STATE_SAVED;
  Gl.magnification = Gl.reduction = 1;
  SetWindowsLayout();
  ComputeImageExtension();
  ComputeDisplayOrigin(0);
  DisplayImage(1);
  DW_KaleidoscopeOpened = [](XwWindow* w) {
    const int ox = -Gl.origin_x, oy = -Gl.origin_y;  // the image's corner on the canvas
    Send(Gl.canvas_window, XE_PRESS1, 0, ox + 5, oy + 5);
    Send(Gl.canvas_window, XE_MOTION, 0, ox + 30, oy + 20);
    Send(Gl.canvas_window, XE_RELEASE, 0, ox + 30, oy + 20);
    Step([w, ox, oy] {
      EXPECT_EQ(Dx, ox + 30);
      EXPECT_EQ(Dy, oy + 20);
      // Tile (0, 0) is source (49, 0), tile (50, 0) source (0, 0), tile (0, 50) source (49, 49).
      auto at = [&](int sx, int sy) { return ((30 + sx) + 2 * (20 + sy)) % 300 * 0x010203u & 0xFFFFFF; };
      auto px = [&](int x, int y) { return static_cast<uint32_t>(XwReadPixel(w, x, 40 + y)) & 0xFFFFFF; };
      EXPECT_EQ(px(0, 0), at(49, 0));
      EXPECT_EQ(px(50, 0), at(0, 0));
      EXPECT_EQ(px(0, 50), at(49, 49));
      EXPECT_EQ(px(100, 0), at(49, 0));  // repeated
      Caleidoscopio(3);                  // open already: nothing
    });
    // Tile size: the grid's cell (8, 8).
    Send(w, XE_TOOLBAR, 310);
    Send(nullptr, XE_PRESS1, 0, 8 + 7 * 20 + 5, 8 + 7 * 20 + 5);
    Send(w, XE_CLOSE, 0);
  };
  Caleidoscopio(3);
  EXPECT_EQ(Kal_Wid, nullptr);
  EXPECT_EQ(dimx, 80);
  EXPECT_EQ(dimy, 80);
}

}  // namespace
