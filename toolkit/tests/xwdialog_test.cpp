// Dialog tables, the in-place edit field and the toolkit message box.
#include <cstring>

#include "toolkit/tests/xwctl_test.h"

namespace {

// Builds a dialog of every control kind from a table, checks where each control lands and what it
// reports, then runs the two calls that wait for an answer, XwEditField and XwConfirm. Controls
// are driven through the XwCtl functions; their events reach Record, which stores them in the
// fixture's static list, and Drain empties the queue before handing them back. The waiting calls
// cannot be answered from outside, so each test sets XwModalHook first, and the hook acts as the
// user while the call is running.
const char* const kUnits[] = {"mm", "inch", "pixel", nullptr};
const char* const kRows[] = {"first", "second", "third", nullptr};

// Every control kind; the last three rows anchored to the right and bottom.
const XwDialogItem kTable[] = {
    {XD_LABEL, "Name", 0, 5, 5, 80, 24, 0x30000 | XWS_COLON, 0, 0, 0, 0, 0},
    {XD_EDIT, "Velmora", 301, 90, 5, 120, 24, 0x30000, 0, 0, 0, 0, 0},
    {XD_EDIT, nullptr, 302, 220, 5, 60, 24, 0x30000, 25, 0, 0, 0, 0},
    {XD_CHECK, "Repeat", 303, 5, 35, 0, 0, 0x30000, 1, 0, 0, 0, 0},
    {XD_COMBO, kUnits, 304, 90, 35, 120, 24, 0x30000, 1, 0, 0, 0, 0},
    {XD_SLIDER, nullptr, 305, 5, 65, 200, 24, 0x30000, 40, 0, 100, 0, 0},
    {XD_SCROLL, nullptr, 306, -20, 0, 16, 200, 0x30000, 0, 0, 99, 1, 10},
    {XD_COLOR, "", 307, 5, 95, 50, 26, 0x30000, 0x00FF00, 0, 0, 0, 0},
    {XD_LIST, kRows, 308, 90, 95, 150, 80, 0x30000, 0, 0, 0, 0, 0},
    {XD_BUTTON, "OK", 185, -190, -30, 90, 24, 0x30000, 0, 0, 0, 0, 0},
    {XD_BUTTON, "Cancel", 186, -95, -30, 90, 24, 0x30000, 0, 0, 0, 0, 0},
    {XD_CHECK, "Anchored", 309, 5, -30, 0, 0, 0x30000, 0, 0, 0, 0, 0},
    {42, "unknown kind", 310, 0, 0, 10, 10, 0x30000, 0, 0, 0, 0, 0},
    {XD_END, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

// Adds a 400 x 300 dialog filled from kTable to the headless session. There is no TearDown of its
// own: the base one ends the session, which destroys the dialog with every other window.
class DialogTest : public CtlTest {
 protected:
  XwWindow* dialog_ = nullptr;
  void SetUp() override {
    // Must come first, since it opens the session in which the dialog is created.
    CtlTest::SetUp();
    dialog_ = XwCreate(-221, 100, 100, 400, 300, Record);
    // 10 and 13 are offsets added to positions counted from the left and top: the edit box at (90,
    // 5) lands at (100, 18). Negative positions count from the right and bottom edge without them:
    // -190 in a width of 400 gives 210.
    XwCreateDialogItems(dialog_, kTable, 10, 13);
  }
};

TEST_F(DialogTest, TableLaysOutEveryKindWithAnchoredItems) {
  struct Place {
    int id, kind, x, y, width, height;
  } places[] = {
      {301, XW_KIND_EDIT, 100, 18, 120, 24},
      {303, XW_KIND_CHECK, 15, 50, -1, 16},    // placed 2 lower, platform height
      {304, XW_KIND_COMBO, 100, 48, 120, 24},
      {305, XW_KIND_SLIDER, 15, 78, 200, 24},
      {306, XW_KIND_SLIDER, 380, 13, 16, 200},  // x from the right, y still offset
      {307, XW_KIND_COLOR, 15, 108, 50, 26},
      {308, XW_KIND_LIST, 100, 108, 150, 80},
      {185, XW_KIND_BUTTON, 210, 270, 90, 27},  // no offsets when anchored
      {186, XW_KIND_BUTTON, 305, 270, 90, 27},
      {309, XW_KIND_CHECK, 15, 272, -1, 16},  // y anchored, x offset
  };
  for (const Place& p : places) {
    XwWindow* c = XwFind(dialog_, p.id);
    ASSERT_NE(c, nullptr) << p.id;
    EXPECT_EQ(c->kind, p.kind) << p.id;
    EXPECT_EQ(c->x, p.x) << p.id;
    EXPECT_EQ(c->y, p.y) << p.id;
    // The table gives check boxes a width of 0, so theirs is left to the toolkit; -1 in the
    // expected places skips the comparison.
    if (p.width >= 0) {
      EXPECT_EQ(c->width, p.width) << p.id;
    }
    EXPECT_EQ(c->height, p.height) << p.id;
  }
  EXPECT_EQ(XwFind(dialog_, 310), nullptr);  // unknown kinds make nothing

  char text[32];
  XwGetText(XwFind(dialog_, 302), text);
  EXPECT_STREQ(text, "25");  // an edit box without text shows its value
  XwGetText(XwFind(dialog_, 301), text);
  EXPECT_STREQ(text, "Velmora");
  EXPECT_EQ(XwGetValue(XwFind(dialog_, 303)), 1);
  EXPECT_EQ(XwGetValue(XwFind(dialog_, 304)), 1);
  EXPECT_EQ(XwGetValue(XwFind(dialog_, 305)), 40);
  // The largest value leaves room for one page: range 0 to 99 with a page of 10 gives 99 - 10 + 1
  // = 90.
  EXPECT_EQ(XwControlInfo(XwFind(dialog_, 306)).maximum, 90);
  EXPECT_EQ(XwGetValue(XwFind(dialog_, 307)), 0x00FF00);
  // The list starts with no row chosen, although its table row gives 0.
  EXPECT_EQ(XwGetValue(XwFind(dialog_, 308)), -1);
}

TEST_F(DialogTest, ControlsReportToTheDialogWithIdAndValue) {
  XwCtlHit(XwFind(dialog_, 185));
  // The box starts checked, so this hit turns it off and reports 0.
  XwCtlHit(XwFind(dialog_, 303));
  XwWindow* edit = XwFind(dialog_, 301);
  XwCtlFocus(edit);
  XwCtlKey(edit, 'a');
  XwCtlKey(edit, XK_RETURN);  // moves on to 302
  // Pop-up choices count from 1 but combo values from 0, so 3 is reported as 2. The choice has to
  // be set up before the click that opens the list.
  int third[] = {3};
  XwHeadlessPopupChoice(third, 1);
  XwCtlClick(XwFind(dialog_, 304));
  XwCtlTrack(XwFind(dialog_, 305), XP_THUMB, 77);
  XwCtlTrackEnd(XwFind(dialog_, 305), XP_THUMB);
  // One page down from 0 moves by the page size, so both the track and the end event carry 10.
  XwCtlTrack(XwFind(dialog_, 306), XP_PAGE_DOWN, 0);
  XwCtlTrackEnd(XwFind(dialog_, 306), XP_PAGE_DOWN);
  XwCtlClick(XwFind(dialog_, 307));
  XwCtlListClick(XwFind(dialog_, 308), 1);

  auto events = Drain({XE_CONTROL, XE_EDIT_FOCUS, XE_EDIT_KEY, XE_EDIT_RETURN, XE_SCROLL_END,
                       XE_SCROLL_TRACK});
  struct Expected {
    int type, item, detail;
  } expected[] = {
      {XE_SCROLL_TRACK, 305, 77},  // delivered at once, before the queue runs
      {XE_SCROLL_TRACK, 306, 10},
      {XE_CONTROL, 185, 0},        {XE_CONTROL, 303, 0},
      {XE_EDIT_FOCUS, 301, 1},     {XE_EDIT_KEY, 301, 'a'},
      {XE_EDIT_RETURN, 301, 0},    {XE_EDIT_FOCUS, 301, 0},
      {XE_EDIT_FOCUS, 302, 1},     {XE_CONTROL, 304, 2},
      {XE_SCROLL_END, 305, 77},    {XE_SCROLL_END, 306, 10},
      {XE_CONTROL, 307, 0},        {XE_CONTROL, 308, 1},
  };
  // Stops the test on a mismatch, because the loop below indexes expected by the number of events
  // received.
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); i++) {
    EXPECT_EQ(events[i].type, expected[i].type) << i;
    EXPECT_EQ(events[i].item, expected[i].item) << i;
    EXPECT_EQ(events[i].detail, expected[i].detail) << i;
    EXPECT_EQ(events[i].window, dialog_) << i;
  }
}

TEST_F(DialogTest, EditFieldAcceptsWithReturnAndCancelsWithTheSecondButton) {
  // The hook can only reach statics; each run of the test starts them afresh.
  static XwWindow* box;
  static const char* typed;
  static bool cancel;
  box = nullptr;
  typed = nullptr;
  cancel = false;
  XwModalHook = [](XwWindow* edit) {
    box = edit;
    if (cancel) {
      // The second button is pressed in the window around the edit box, not in the box itself.
      XwSendEvent(edit->parent, XE_PRESS2, 0, 0, 0);
      return;
    }
    XwCtlTyped(edit, typed);
    XwCtlKey(edit, XK_RETURN);
  };
  char buffer[16] = "old";
  typed = "new text";
  EXPECT_EQ(XwEditField(main_, 20, 40, 100, 16, buffer), 1);
  EXPECT_STREQ(buffer, "new text");
  // A low rectangle gets a 22-pixel box centred on it.
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(XwFind(main_, 0), nullptr);  // the box is gone again
  typed = "a text far longer than the buffer";
  EXPECT_EQ(XwEditField(main_, 20, 40, 100, 30, buffer), 1);
  // 15 characters and the terminating zero fill the 16 bytes.
  EXPECT_STREQ(buffer, "a text far long");  // cut to the buffer

  cancel = true;
  char keep[16] = "keep";
  EXPECT_EQ(XwEditField(main_, 20, 40, 100, 16, keep), 0);
  EXPECT_STREQ(keep, "keep");
}

TEST_F(DialogTest, EditFieldGeometry) {
  static int y = 0, height = 0, focus = 0;
  XwModalHook = [](XwWindow* edit) {
    y = edit->y;
    height = edit->height;
    focus = XwControlInfo(edit).focus;
  };
  char buffer[8] = "";
  XwEditField(main_, 20, 40, 100, 16, buffer);  // no event comes: cancelled
  // The 22-pixel box is 6 higher than the rectangle, so it starts 3 above it: 40 - 3 = 37. The
  // rectangle of height 30 below is used as it is.
  EXPECT_EQ(y, 37);
  EXPECT_EQ(height, 22);
  EXPECT_EQ(focus, 1);
  XwEditField(main_, 20, 40, 100, 30, buffer);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(height, 30);
}

TEST_F(DialogTest, MessageBoxReturnsTheButtonPressed) {
  static int press;
  static int width;
  static std::vector<int> xs;
  press = 2;
  width = 0;
  xs.clear();
  // Buttons are numbered from 10001 in argument order, so the loop ends at the first number not
  // found, and press is also the expected return value. Positions are copied out because the box
  // is gone once XwConfirm returns.
  XwModalHook = [](XwWindow* box) {
    width = box->width;
    xs.clear();
    for (int k = 10001; XwWindow* b = XwFind(box, k); k++) xs.push_back(b->x);
    XwCtlHit(XwFind(box, 10000 + press));
  };
  Inp.root_x = 600;
  Inp.root_y = 400;
  EXPECT_EQ(XwConfirm("?", "title", "Short", "Yes", "No", nullptr), 2);
  EXPECT_EQ(width, 410);
  // Buttons are lined up on the right, 105 apart: 410 - 105 = 305 and 410 - 210 = 200.
  EXPECT_EQ(xs, (std::vector<int>{200, 305}));

  press = 5;
  EXPECT_EQ(XwConfirm("!", "title", "Five", "1", "2", "3", "4", "5", nullptr), 5);
  // Five buttons at that spacing take 525 pixels, more than the 410 of the short box, so the box
  // widens.
  EXPECT_EQ(width, 630);

  press = 1;
  std::string message(80, 'W');
  EXPECT_EQ(XwConfirm("i", "", message.c_str(), "OK", nullptr), 1);
  EXPECT_EQ(width, XwTextWidth(FT_ALERT, message.c_str()) + 110);
  // The box and its buttons are gone, and the event record is cleared.
  EXPECT_EQ(Inp.type, 0);
  for (XwWindow* w = W_Start; w; w = w->next) EXPECT_NE(w->id, 10001);
}

TEST_F(DialogTest, MessageBoxDropsOtherEvents) {
  // The other events are queued ahead of the button, so the box has to get past all three before
  // it sees its answer.
  XwModalHook = [](XwWindow* box) {
    XwSendEvent(W_Start, XE_CONTROL, 99, 0, 0);  // another window's event
    XwSendEvent(box, XE_EXPOSE, 0, 0, 0);
    XwSendEvent(box, XE_TIMER, 5, 0, 0);
    XwCtlHit(XwFind(box, 10001));
  };
  EXPECT_EQ(XwConfirm("e", "t", "Message", "A", nullptr), 1);
  Drain({});
  for (const SeenEvent& e : seen) EXPECT_NE(e.item, 99);
  // Without any answer (nothing can arrive headless) the box gives 0.
  XwModalHook = nullptr;
  EXPECT_EQ(XwConfirm("e", "t", "Message", "A", nullptr), 0);
}
