// Window tree, global list, virtual sub-window origins, the current-window
// stack and clip computation.
#include <vector>

#include "toolkit/tests/xwtest.h"

namespace {

std::vector<XwWindow*> GlobalList() {
  std::vector<XwWindow*> list;
  for (XwWindow* w = W_Start; w; w = w->next) list.push_back(w);
  return list;
}

using WindowTree = XwTest;

TEST_F(WindowTree, CreatingAndDestroyingNestedWindowsKeepsTreeAndList) {
  XwWindow* main = XwCreate(-215, 10, 20, 400, 300, nullptr);
  XwWindow* panel = XwCreate(main, 0, 0, 100, 100, nullptr);
  XwWindow* inner = XwCreate(panel, 5, 5, 20, 20, nullptr);
  XwWindow* dialog = XwCreate(-221, 50, 50, 200, 100, nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(W_Start, main);
  EXPECT_EQ(W_End, dialog);
  // The list is flat: virtual windows stand in it beside the top-level ones, here in the order of
  // creation.
  EXPECT_EQ(GlobalList(), (std::vector<XwWindow*>{main, panel, inner, dialog}));
  EXPECT_EQ(main->parent, W_Root);
  EXPECT_EQ(inner->parent, main);  // virtual windows hang on the top-level window
  EXPECT_EQ(main->nchild, 2);
  EXPECT_TRUE(IsSubWindow(main, inner));
  EXPECT_FALSE(IsSubWindow(dialog, inner));
  EXPECT_TRUE(main->state & XW_STATE_HAS_VIRTUAL);

  // Only panel goes. Inner was made in it but hangs on main, so it survives, and panel's place in
  // children becomes null. Code that walks children up to nchild has to skip such empty slots.
  XwDestroy(panel);
  EXPECT_EQ(GlobalList(), (std::vector<XwWindow*>{main, inner, dialog}));
  EXPECT_EQ(main->nchild, 2);  // the slot stays counted, empty
  EXPECT_EQ(main->children[0], nullptr);
  EXPECT_TRUE(main->state & XW_STATE_HAS_VIRTUAL);  // inner is still there
  XwWindow* again = XwCreate(main, 1, 1, 10, 10, nullptr);
  EXPECT_EQ(main->children[0], again);  // the empty slot is reused
  XwDestroy(again);
  XwDestroy(inner);
  EXPECT_FALSE(main->state & XW_STATE_HAS_VIRTUAL);

  XwDestroy(dialog);
  EXPECT_EQ(W_End, main);
  XwDestroy(main);
  EXPECT_EQ(W_Start, nullptr);
  EXPECT_EQ(W_End, nullptr);
}

TEST_F(WindowTree, DestroyingTopLevelWindowDestroysEverythingInIt) {
  XwWindow* main = XwCreate(-215, 0, 0, 400, 300, nullptr);
  XwWindow* other = XwCreate(-222, 0, 0, 100, 100, nullptr);
  XwWindow* a = XwCreate(other, 0, 0, 50, 50, nullptr);
  // Made in a, yet hanging on other, so destroying other has to reach it as well as the docked
  // window.
  XwCreate(a, 1, 1, 5, 5, nullptr);
  XwCreateDocked(other, 0, 0, 20, 20, nullptr);
  XwDestroy(other);
  EXPECT_EQ(GlobalList(), (std::vector<XwWindow*>{main}));
}

TEST_F(WindowTree, VirtualWindowOriginsAddUpAndFollowMoves) {
  XwWindow* main = XwCreate(-215, 0, 0, 400, 300, nullptr);
  XwWindow* outer = XwCreate(main, 100, 50, 200, 200, nullptr);
  XwWindow* inner = XwCreate(outer, 10, 10, 30, 30, nullptr);
  // The origin adds up both offsets, 100 + 10 and 50 + 10, counted from main, while x keeps the
  // offset as given.
  EXPECT_EQ(inner->ox, 110);
  EXPECT_EQ(inner->oy, 60);
  EXPECT_EQ(inner->x, 10);
  EXPECT_EQ(inner->parent, main);
  EXPECT_EQ(inner->platform, main->platform);
  // A move takes its position from main and not from outer: the origin becomes 7, not 107, and x
  // now equals it.
  XwMove(inner, 7, 9, 30, 30);
  EXPECT_EQ(inner->ox, 7);
  EXPECT_EQ(inner->oy, 9);
  EXPECT_EQ(inner->x, 7);
}

TEST_F(WindowTree, TopLevelStylesAndFirstWindow) {
  XwWindow* main = XwCreate(0, 10, 10, 300, 200, nullptr);
  EXPECT_EQ(main->brush, 52);
  EXPECT_EQ(main->background, XC_NONE);
  EXPECT_EQ(main->minw, 300);
  EXPECT_EQ(main->maxh, 200);
  XwWindow* full = XwCreate(-221, 5, 5, 0, 0, nullptr);
  EXPECT_EQ(full->width, XW_SCREENX);
  EXPECT_EQ(full->brush, 1);
  EXPECT_EQ(XwCreate(-222, 0, 0, 10, 10, nullptr)->brush, 7);
  EXPECT_EQ(XwCreate(-250, 0, 0, 10, 10, nullptr)->brush, 3);
}

TEST_F(WindowTree, FindReturnsFirstChildWithId) {
  XwWindow* main = XwCreate(-215, 0, 0, 400, 300, nullptr);
  XwWindow* a = XwCreate(main, 0, 0, 10, 10, nullptr);
  XwWindow* b = XwCreate(main, 0, 0, 10, 10, nullptr);
  a->id = 5;
  b->id = 5;
  EXPECT_EQ(XwFind(main, 5), a);
  EXPECT_EQ(XwFind(main, 6), nullptr);
  EXPECT_EQ(XwFind(nullptr, 5), nullptr);
}

TEST_F(WindowTree, CenterUsesIntegerHalves) {
  XwWindow* ref = XwCreate(-215, 100, 100, 401, 301, nullptr);
  XwWindow* w = XwCreate(-221, 0, 0, 51, 31, nullptr);
  XwCenter(w, ref);
  // Each half is cut to an integer first: 401 / 2 = 200 and 51 / 2 = 25 give x 275, and 150 and 15
  // give y 235.
  EXPECT_EQ(w->x, 100 + 200 - 25);
  EXPECT_EQ(w->y, 100 + 150 - 15);
  EXPECT_EQ(w->width, 51);
}

using CurrentWindow = XwTest;

TEST_F(CurrentWindow, PushAndPopPairUpBeyondTwoHundred) {
  XwWindow* main = XwCreate(-215, 0, 0, 100, 100, nullptr);
  XwWindow* other = XwCreate(-215, 0, 0, 100, 100, nullptr);
  XwSet(main);
  // Each push saves the current window and makes the given one current, so push i leaves other for
  // an even i and main for an odd one.
  for (int i = 0; i < XW_STACK_MAX; i++) XwPush(i % 2 ? main : other);
  EXPECT_EQ(XStackCount, XW_STACK_MAX);
  XwPush(nullptr);  // beyond the table: still saved
  XwPush(main);
  EXPECT_EQ(XW, main);
  XwPop();
  EXPECT_EQ(XW, nullptr);
  XwPop();  // back to the window pushed last into the table
  // Before the pop for i, the window of push i is current; the pop for 0 brings back main from the
  // XwSet above.
  for (int i = XW_STACK_MAX - 1; i >= 0; i--) {
    EXPECT_EQ(XW, i % 2 ? main : other) << i;
    XwPop();
  }
  EXPECT_EQ(XW, main);
  XwPop();  // nothing saved: no effect
  EXPECT_EQ(XW, main);
}

TEST_F(CurrentWindow, DestroyedWindowIsNeverCurrentOrSaved) {
  XwWindow* main = XwCreate(-215, 0, 0, 100, 100, nullptr);
  XwWindow* dialog = XwCreate(-221, 0, 0, 100, 100, nullptr);
  XwSet(main);
  XwPush(dialog);
  XwPush(nullptr);
  XwDestroy(dialog);
  XwPop();
  // The saved entry is emptied, not removed: this pop gives null and the next one still finds
  // main. A removed entry would upset the pairing of pushes and pops.
  EXPECT_EQ(XW, nullptr);
  XwPop();
  EXPECT_EQ(XW, main);
}

// The clip: drawing a full-window fill paints exactly the region.
struct ClipCase {
  const char* name;
  int cx, cy, cw, ch;    // XwClip
  bool child_shown;      // a shown virtual child at (20, 20, 10, 10)
  int px, py;            // pixel to check
  bool painted;
};

class ClipTable : public XwTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipTable, FillPaintsOnlyInsideTheClip) {
  const ClipCase& c = GetParam();
  XwWindow* main = XwCreate(-215, 0, 0, 100, 80, nullptr);
  XwWindow* child = XwCreate(main, 20, 20, 10, 10, nullptr);
  if (c.child_shown) XwShow(child, 1);
  XwSet(main);
  XwBox(0, 0, 100, 80, 0xFFFFFF);
  // The white fill comes before the clip and the coloured one after it, so the pixel tells whether
  // the second fill reached it.
  XwClip(c.cx, c.cy, c.cw, c.ch);
  XwBox(0, 0, 100, 80, 0x0000FF);
  EXPECT_EQ(XwReadPixel(main, c.px, c.py), c.painted ? 0x0000FF : 0xFFFFFF) << c.name;
}

// The rectangle at 10 with size 5 covers 10 to 14, so 12 is painted and 16 is not. The child
// covers 20 to 29: 25 lies in it and 31 beside it. A width of 0 drops the whole rectangle, its
// height of 5 included.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipTable,
    ::testing::Values(ClipCase{"whole window", 0, 0, 0, 0, false, 99, 79, true},
                      ClipCase{"width 0 means whole", 10, 10, 0, 5, false, 0, 0, true},
                      ClipCase{"inside rectangle", 10, 10, 5, 5, false, 12, 12, true},
                      ClipCase{"outside rectangle", 10, 10, 5, 5, false, 16, 12, false},
                      ClipCase{"shown child left out", 0, 0, 0, 0, true, 25, 25, false},
                      ClipCase{"hidden child drawn over", 0, 0, 0, 0, false, 25, 25, true},
                      ClipCase{"beside the child", 0, 0, 0, 0, true, 31, 25, true}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "inside rectangle" becomes
      // "inside_rectangle". Case names have to stay distinct after this change.
      std::string s = info.param.name;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST_F(CurrentWindow, VirtualWindowDrawsAtItsOriginAndNotWhenHidden) {
  XwWindow* main = XwCreate(-215, 0, 0, 100, 80, nullptr);
  XwWindow* child = XwCreate(main, 30, 40, 20, 10, nullptr);
  XwSet(main);
  XwBox(0, 0, 100, 80, 0xFFFFFF);
  XwSet(child);
  XwBox(0, 0, 100, 100, 0x00FF00);  // hidden: an empty clip
  EXPECT_EQ(XwReadPixel(main, 35, 45), 0xFFFFFF);
  XwShow(child, 1);
  XwSet(child);
  // The fill is larger than the child, whose 20 by 10 pixels run from (30, 40) to (49, 49), so x
  // 29 and x 50 stay white.
  XwBox(0, 0, 100, 100, 0x00FF00);
  EXPECT_EQ(XwReadPixel(main, 30, 40), 0x00FF00);
  EXPECT_EQ(XwReadPixel(main, 49, 49), 0x00FF00);
  EXPECT_EQ(XwReadPixel(main, 50, 45), 0xFFFFFF);  // clipped to its rectangle
  EXPECT_EQ(XwReadPixel(main, 29, 45), 0xFFFFFF);
  EXPECT_EQ(XwReadPixel(child, 0, 0), 0x00FF00);
}

}  // namespace

namespace {

std::vector<std::pair<XwWindow*, int>> Ops;
void RecordOp(XwWindow* w, int op) { Ops.emplace_back(w, op); }

using ControlRecords = XwTest;

TEST_F(ControlRecords, WindowCallsReachTheControlModule) {
  XwControlHook = RecordOp;
  Ops.clear();
  XwWindow* main = XwCreate(-215, 0, 0, 200, 100, nullptr);
  XwWindow* button = XwNewChild(main);
  // The kind has to be set before the move, which adds the three pixels for a button: 30 becomes
  // 33.
  button->kind = XW_KIND_BUTTON;
  EXPECT_EQ(button->parent, main);
  EXPECT_EQ(W_End, button);
  XwMove(button, 10, 10, 80, 30);
  EXPECT_EQ(button->height, 33);  // a push button is three pixels higher
  XwShow(button, 1);
  XwShow(button, 1);              // already shown: nothing
  XwEnable(button, 0);
  XwSetFocus(button);
  // Inp.focus names the top-level window even when a control is given the focus; the control
  // itself is passed on with XH_FOCUS.
  EXPECT_EQ(Inp.focus, main);
  XwDestroy(main);
  // Comparing the whole list also proves what is absent: a second XH_SHOW, and any record for
  // main.
  std::vector<std::pair<XwWindow*, int>> expect = {
      {button, XH_MOVE}, {button, XH_SHOW}, {button, XH_ENABLE}, {button, XH_FOCUS},
      {button, XH_DESTROY}};
  EXPECT_EQ(Ops, expect);
  // Taken off again, so that windows made later are not recorded in Ops.
  XwControlHook = nullptr;
}

TEST_F(ControlRecords, ShowingAVirtualWindowShowsItsControls) {
  XwWindow* main = XwCreate(-215, 0, 0, 200, 100, nullptr);
  XwWindow* pane = XwCreate(main, 0, 0, 100, 100, nullptr);
  XwWindow* label = XwNewChild(pane);
  label->kind = XW_KIND_LABEL;
  // Label is never shown by a call of its own: its flag follows pane's, both on and off.
  XwShow(pane, 1);
  EXPECT_TRUE(label->state & XW_STATE_SHOWN);
  XwShow(pane, 0);
  EXPECT_FALSE(label->state & XW_STATE_SHOWN);
}

}  // namespace
