// The rotate, resize, repeat and mirror commands through their toolkit
// dialogs, driven by events: each ends in the expected design, and undo
// brings back every pixel.
#include <gtest/gtest.h>

#include <functional>

#include "design/drawing/drawing.h"
#include "design/files/geomdialogs.h"
#include "design/files/geomdialogs_toolkit.h"
#include "design/files/tests/geom_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/menus.h"
#include "design/shell/shellui_toolkit.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

using namespace geomtest;

std::function<void(XwWindow*)> on_open;
void Opened(XwWindow* w) {
  if (on_open) on_open(w);
}

void Type(XwWindow* dialog, int id, const char* text) {
  XwWindow* c = XwFind(dialog, id);
  ASSERT_NE(c, nullptr) << id;
  if (c->companion) c = c->companion;
  XwSetText(c, text);
  XwCtlKey(c, XK_RETURN);
}

class GeomDialogs : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    recorder::SetMainWindow(false);
    ZK_InstallGeomDialogs();
    GeomDialogOpened = Opened;
    UndoWholeImage = 1;
    U_Reset();
  }
  void TearDown() override {
    on_open = nullptr;
    GeomDialogOpened = nullptr;
    XwEndSession();
  }
};

TEST_F(GeomDialogs, RotateByAListedAngleAndUndo) {
  const Pixels src = Make(kForms[0], 1030, 3);
  SetFunction(58, 0);
  on_open = [](XwWindow* w) {
    XwSendEvent(w, XE_CONTROL, 335, 3, 0);  // "90"
    XwSendEvent(w, XE_CONTROL, 185, 0, 0);
  };
  Rotate();
  const Pixels got = Current();
  ASSERT_EQ(got.w, 3);
  ASSERT_EQ(got.h, 1030);
  for (int y = 0; y < 1030; ++y)
    for (int x = 0; x < 3; ++x) ASSERT_EQ(got.at(x, y), src.at(y, 2 - x));
  Undo();
  EXPECT_EQ(Current().v, src.v);
}

TEST_F(GeomDialogs, ResizeByPercentageAndUndo) {
  const Pixels src = Make(kForms[4], 40, 20);
  SetFunction(59, 0);
  on_open = [](XwWindow* w) {
    Type(w, 444, "50");
    XwSendEvent(w, XE_CONTROL, 185, 0, 0);
  };
  Resize();
  const Pixels got = Current();
  ASSERT_EQ(got.w, 20);
  ASSERT_EQ(got.h, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(got.at(x, y), src.at(2 * x, 2 * y));
  Undo();
  EXPECT_EQ(Current().v, src.v);
}

TEST_F(GeomDialogs, RepeatWithHalfBrickAndUndo) {
  const Pixels src = Make(kForms[0], 10, 4);
  SetFunction(57, 0);
  on_open = [](XwWindow* w) {
    Type(w, 440, "3");  // each Return refreshes every field: one typed value
    XwSendEvent(w, XE_CONTROL, 437, 1, 0);  // "1/2"
    XwSendEvent(w, XE_CONTROL, 185, 0, 0);
  };
  Repeat();
  const Pixels got = Current();
  ASSERT_EQ(got.w, 10);
  ASSERT_EQ(got.h, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(got.at(x, y), src.at(((x - (y / 4) * 5) % 10 + 10) % 10, y % 4));
  Undo();
  EXPECT_EQ(Current().v, src.v);
}

TEST_F(GeomDialogs, MirrorPickedFromTheGridAndUndo) {
  const Pixels src = Make(kForms[2], 9, 5);
  SetFunction(60, 0);
  on_open = [](XwWindow* w) {
    XwSendEvent(w, XE_CONTROL, 427, 1, 0);  // duplicate option
    XwSendEvent(w, XE_PRESS1, 5, 0, 0);     // box 5: the right cell, design left of its mirror
  };
  Mirror();
  const Pixels got = Current();
  ASSERT_EQ(got.w, 18);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 18; ++x) ASSERT_EQ(got.at(x, y), src.at(x < 9 ? x : 17 - x, y));
  Undo();
  EXPECT_EQ(Current().v, src.v);
}

TEST_F(GeomDialogs, CircularDistortionThroughItsDialog) {
  Make(kForms[0], 30, 10);
  on_open = [](XwWindow* w) {
    Type(w, 335, "180");  // one copy over a half circle (each Return refreshes every field)
    XwSendEvent(w, XE_CONTROL, 185, 0, 0);
  };
  CircularDistorsion();
  EXPECT_NEAR(Image.width, 10, 1);  // R wide, 2 R high, R the height
  EXPECT_NEAR(Image.height, 20, 1);
  EXPECT_EQ(Image.mask_mode, 2);
}

// Text typed into one field and entered later survives the Return of another
// field: the refresh rewrites only the fields whose value changed.
void Key(XwWindow* dialog, int id, const char* text) {
  XwWindow* c = XwFind(dialog, id);
  ASSERT_NE(c, nullptr) << id;
  if (c->companion) c = c->companion;
  if (text) XwSetText(c, text);
  else XwCtlKey(c, XK_RETURN);
}

TEST_F(GeomDialogs, TypedTextOfAnotherFieldIsKeptOverAReturn) {
  const Pixels src = Make(kForms[0], 10, 4);
  SetFunction(57, 0);
  on_open = [](XwWindow* w) {
    Key(w, 368, "30");      // typed, not entered yet
    Type(w, 369, "12");     // entered: the refresh leaves 368 as typed
    Key(w, 368, nullptr);   // Return in 368 now reads "30"
    XwSendEvent(w, XE_CONTROL, 185, 0, 0);
  };
  Repeat();
  const Pixels got = Current();
  ASSERT_EQ(got.w, 30);
  ASSERT_EQ(got.h, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(got.at(x, y), src.at(x % 10, y % 4));

  Make(kForms[0], 30, 10);
  on_open = [](XwWindow* w) {
    Key(w, 367, "4");
    Type(w, 335, "360");
    Key(w, 367, nullptr);
    XwSendEvent(w, XE_CONTROL, 185, 0, 0);
  };
  CircularDistorsion();  // four copies round a full circle: 2R x 2R, R the height
  EXPECT_EQ(Image.width, 20);
  EXPECT_EQ(Image.height, 20);
}

TEST_F(GeomDialogs, RepeatSettingsAndTrimChooser) {
  Make(kForms[0], 101, 40);
  on_open = [](XwWindow* w) {
    XwSendEvent(w, XE_CONTROL, 437, 1, 0);  // brick "1/2"
    XwSendEvent(w, XE_CONTROL, 430, 1, 0);  // repeat view on
    XwSendEvent(w, XE_PRESS2, 0, 0, 0);
  };
  SetupRepeat();
  EXPECT_EQ(Image.brick_shift, 50);
  EXPECT_EQ(Image.repeat_view, 1);
  on_open = [](XwWindow* w) { XwSendEvent(w, XE_PRESS1, 8, 0, 0); };
  EXPECT_EQ(TrimChooserToolkit(50, 20), 9);  // the last box is the bottom-right cell
  on_open = [](XwWindow* w) { XwSendEvent(w, XE_PRESS1, 4, 0, 0); };
  EXPECT_EQ(TrimChooserToolkit(50, 20), 4);
}

TEST_F(GeomDialogs, RepeatTileToolConfirmsOrCancels) {
  const Pixels src = Make(kForms[0], 12, 8);
  // The toolbar's clicks reach the tool as the main window's tool events.
  on_open = [](XwWindow* w) { XwSendEvent(w, DW_EVENT_TOOLBAR, 186, 0, 0); };
  MakeRepeat();
  EXPECT_EQ(Image.repeat_view, 0);
  EXPECT_EQ(UndoCount, 0);
  on_open = [](XwWindow* w) { XwSendEvent(w, DW_EVENT_TOOLBAR, 185, 0, 0); };
  MakeRepeat();  // the whole image as the tile: the same pixels, shown repeated
  EXPECT_EQ(Current().v, src.v);
  EXPECT_EQ(Image.repeat_view, 2);
  EXPECT_EQ(Image.repeat_width, 36);
  EXPECT_EQ(Image.repeat_height, 24);
  Undo();
  EXPECT_EQ(Image.repeat_view, 0);
}

// The shell's locks of the menus and of the toolbar, counted as its toolkit
// interface counts them (the recorder keeps no locks).
int CountLocks(int op) {
  if (op == 10) ++TB_locked;
  else if (op == 11 && TB_locked > 0) --TB_locked;
  return 0;
}
int main_toolbar_clicks = 0;

TEST_F(GeomDialogs, RepeatTileToolHearsItsToolbarThroughTheShellsMainWindow) {
  const Pixels src = Make(kForms[0], 12, 8);
  const ShellUiOps* saved_ops = ShellUI_Get();
  ShellUiOps ops = *saved_ops;
  ops.menu = CountLocks;
  ops.tool_bar = CountLocks;
  ShellUI_Set(&ops);
  XwWindow* main = XwCreate(0, 0, 0, 900, 600, TopLevelWindow);
  ASSERT_NE(main, nullptr);
  Gl.main_window = main;
  void (*main_handler)(int) = ToolbarHandler;
  main_toolbar_clicks = 0;
  ToolbarHandler = [](int) { ++main_toolbar_clicks; };
  TB_locked = 0;
  // OK of the tool's toolbar, sent where the toolkit sends a toolbar click.
  on_open = [](XwWindow*) { XwSendEvent(Gl.main_window, XE_TOOLBAR, 185, 0, 0); };
  MakeRepeat();
  EXPECT_EQ(Image.repeat_view, 2) << "the tool heard its OK";
  EXPECT_EQ(Current().v, src.v);
  EXPECT_EQ(main_toolbar_clicks, 0) << "the main toolbar's handler heard nothing";
  EXPECT_EQ(TB_locked, 0);
  // Afterwards the main toolbar is back with the main menus' handler.
  EXPECT_EQ(ToolbarHandler, &MainMenuSelect);
  ToolbarHandler = main_handler;
  ShellUI_Set(saved_ops);
  recorder::SetMainWindow(false);
  XwDestroy(main);
}

TEST_F(GeomDialogs, ClosingChangesNothing) {
  const Pixels src = Make(kForms[0], 12, 6);
  SetFunction(59, 0);
  on_open = [](XwWindow* w) { XwSendEvent(w, XE_PRESS2, 0, 0, 0); };
  Resize();
  SetFunction(58, 0);
  Rotate();
  EXPECT_EQ(Current().v, src.v);
  EXPECT_EQ(UndoCount, 0);
}

}  // namespace
