// Toolbars: the layout of every element kind, rebuilding, the option buttons'
// states and the 795 events that reach the window owning the toolbar.
#include "toolkit/tests/xwctl_test.h"

namespace {

// Both lists end with a null pointer. "Multiply" is the wider of the two modes, and the layout
// test derives a combo box's width from it.
const char* const kModes[] = {"Normal", "Multiply", nullptr};
const char* const kSizes[] = {"1", "2", "10", nullptr};

}  // namespace

class ToolbarTest : public CtlTest {
 protected:
  // A fixture member, so that the tables can hold its address for a whole test. The empty third
  // record ends the menu.
  XwMenuItem menu_[3] = {{"One", 0, 701, nullptr}, {"Two", 0, 702, nullptr}, {}};
};

TEST_F(ToolbarTest, ElementsAreLaidOutFromTheLeft) {
  // Each x follows from the one before. The first button adds a gap of 5: 7 + 30 + 5 = 42. Later
  // gaps are 2, as in 147 + 50 + 2 = 199. An overlapping icon takes 3 back: 72 + 26 + 2 - 3 = 97.
  // A label or check box adds no gap: 363 + 40 = 403 and 403 + 70 = 473. The record with kind 0
  // ends the table.
  XwToolbarItem table[] = {
      {XTB_KIND(XTB_TEXT), "", 1, nullptr},                     // x 7, 30 wide
      {XTB_KIND(XTB_TEXT), "", 2, menu_},                       // x 42, 15 wide
      {XTB_KIND(XTB_SPACE), nullptr, 0, nullptr},               // x 67
      {XTB_KIND(XTB_ICON) | XTB_OVERLAP, &IC_OPT_MENU, 3, nullptr},  // x 72
      {XTB_KIND(XTB_ICON), &IC_OPT_MENU, 4, menu_},             // x 97 (3 back)
      {XTB_KIND(XTB_OPTION), nullptr, 5, nullptr},              // drawn at 133 - 3
      {XTB_KIND(XTB_COLOR), XwColorData(0x00FF00), 6, nullptr}, // x 147
      {XTB_KIND(XTB_SLIDER) | 100, "0,255,128", 7, nullptr},    // x 199
      {XTB_KIND(XTB_EDIT) | 60, "12", 8, nullptr},              // x 301
      {XTB_KIND(XTB_LABEL) | 40, "Size", 9, nullptr},           // x 363
      {XTB_KIND(XTB_CHECK) | 70, "Snap", 10, nullptr},          // x 403
      {XTB_KIND(15), "nothing", 11, nullptr},                   // no element, no advance
      {XTB_KIND(XTB_COMBO) | XTB_DISABLED, kModes, 12, nullptr}, // x 473
      {XTB_KIND(XTB_EDITCOMBO) | 200, kSizes, 13, nullptr},
      {0, nullptr, 0, nullptr},
  };
  XwWindow* tb = XwSetToolbar(main_, table);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(main_->toolbar, tb);
  EXPECT_EQ(tb->kind, XW_KIND_VIRTUAL);
  EXPECT_EQ(tb->width, XW_SCREENX);
  EXPECT_EQ(tb->height, 40);
  // The toolbar holds the address of the table itself, not of a copy, so the table has to live as
  // long as the toolbar uses it.
  EXPECT_EQ(tb->data, table);
  EXPECT_TRUE(tb->state & XW_STATE_SHOWN);

  struct Place {
    int id, x, y, width;
  } places[] = {
      {1, 7, 9, 30},   {2, 42, 7, 15},  {3, 72, 7, 26},  {4, 97, 7, 34},
      {5, 130, 7, 15}, {6, 147, 7, 50}, {7, 199, 7, 100}, {8, 301, 9, 60},
      {9, 363, 7, 40}, {10, 403, 12, -1},
  };
  for (const Place& p : places) {
    XwWindow* c = XwGetToolbarItem(main_, p.id);
    ASSERT_NE(c, nullptr) << p.id;
    EXPECT_EQ(c->x, p.x) << p.id;
    EXPECT_EQ(c->y, p.y) << p.id;
    if (p.width >= 0) {
      EXPECT_EQ(c->width, p.width) << p.id;
    }
  }
  EXPECT_EQ(XwGetToolbarItem(main_, 11), nullptr);
  XwWindow* combo = XwGetToolbarItem(main_, 12);
  EXPECT_EQ(combo->x, 473);
  // The record gives no width, so the widest entry plus 45 sets it. The x of 473 checked above
  // also proves that record 11 moved nothing.
  EXPECT_EQ(combo->width, XwTextWidth(XWF_NORMAL, "Multiply") + 45);
  EXPECT_FALSE(combo->enabled);
  EXPECT_TRUE(combo->style & XWS_ALWAYS_MENU);
  EXPECT_EQ(XwGetValue(combo), 0);
  XwWindow* editable = XwGetToolbarItem(main_, 13);
  EXPECT_EQ(editable->x, 473 + combo->width + 2);
  EXPECT_EQ(editable->width, 200);  // the record's width is larger
  EXPECT_NE(editable->companion, nullptr);
  EXPECT_EQ(XwGetValue(XwGetToolbarItem(main_, 7)), 128);
  EXPECT_EQ(XwGetValue(XwGetToolbarItem(main_, 6)), 0x00FF00);
  EXPECT_EQ(XwGetToolbarItem(main_, 2)->extra, menu_);
  // Record 5 names no icon; the toolbar fills in its own for an option button.
  EXPECT_EQ(XwGetToolbarItem(main_, 5)->data, &IC_OPT_DIALOG);
  char text[16];
  XwGetText(XwGetToolbarItem(main_, 8), text);
  EXPECT_STREQ(text, "12");
}

TEST_F(ToolbarTest, RebuildingKeepsTheToolbarWindow) {
  XwToolbarItem first[] = {{XTB_KIND(XTB_TEXT), "Go", 1, nullptr}, {0, nullptr, 0, nullptr}};
  XwToolbarItem second[] = {{XTB_KIND(XTB_TEXT), "Stop", 2, nullptr}, {0, nullptr, 0, nullptr}};
  XwWindow* tb = XwSetToolbar(main_, first);
  // The second call replaces the controls but returns the same window, so a pointer to the toolbar
  // stays good over a rebuild, while item 1 can no longer be found.
  EXPECT_EQ(XwSetToolbar(main_, second), tb);
  EXPECT_EQ(XwGetToolbarItem(main_, 1), nullptr);
  EXPECT_NE(XwGetToolbarItem(main_, 2), nullptr);
  XwShowToolbar(main_, 0);
  EXPECT_FALSE(tb->state & XW_STATE_SHOWN);
  // A null table removes the toolbar, and a search for one of its items then gives null.
  EXPECT_EQ(XwSetToolbar(main_, nullptr), nullptr);
  EXPECT_EQ(main_->toolbar, nullptr);
  EXPECT_EQ(XwGetToolbarItem(main_, 2), nullptr);
}

TEST_F(ToolbarTest, OptionButtonsChangeStateAndReport795) {
  XwToolbarItem table[] = {
      {XTB_KIND(XTB_OPTION), nullptr, 21, nullptr},
      {XTB_KIND(XTB_OPTION), nullptr, 22, nullptr},
      {XTB_KIND(XTB_TEXT), "", 23, menu_},
      {XTB_KIND(XTB_EDIT) | 50, "", 24, nullptr},
      {XTB_KIND(XTB_SLIDER) | 80, "0,10,5", 25, nullptr},
      {0, nullptr, 0, nullptr},
  };
  XwSetToolbar(main_, table);
  XwWindow* a = XwGetToolbarItem(main_, 21);
  XwWindow* b = XwGetToolbarItem(main_, 22);
  // Bit 0 of the value enables the button and bit 1 switches it on: 3 is both, 1 is enabled but
  // off, 0 is neither.
  XwSetToolbarItem(main_, 21, 3);  // on and enabled
  EXPECT_EQ(XwGetValue(a), 1);
  EXPECT_TRUE(a->enabled);
  XwSetToolbarItem(main_, 21, 1);  // off, still enabled
  EXPECT_EQ(XwGetValue(a), 0);
  XwSetToolbarItem(main_, 22, 0);  // off and disabled
  EXPECT_FALSE(b->enabled);
  XwSetToolbarItem(main_, 99, 3);  // no such control: nothing

  Inp.root_x = 40;
  Inp.root_y = 30;
  XwCtlClick(a);
  XwCtlClick(b);  // disabled: nothing
  // The headless pop-up takes its answer from this list, which has to be set before the click that
  // opens the menu. Choices count from 1, so 2 picks "Two", and the event carries its number 702
  // in place of the button's 23.
  int second[] = {2};
  XwHeadlessPopupChoice(second, 1);
  XwCtlClick(XwGetToolbarItem(main_, 23));
  XwWindow* edit = XwGetToolbarItem(main_, 24);
  XwCtlFocus(edit);
  XwCtlKey(edit, XK_RETURN);
  XwCtlTrackEnd(XwGetToolbarItem(main_, 25), XP_THUMB);
  // Draining the controls' own event types as well makes an event that leaks to the owner show up
  // as a wrong count.
  auto events = Drain({XE_TOOLBAR, XE_CONTROL, XE_EDIT_RETURN, XE_SCROLL_END});
  // The owner sees 795 only; the toolbar window took the controls' events.
  struct Expected {
    // The disabled button 22 has no entry, and the slider reports its value 5 as detail.
    int item, detail;
  } expected[] = {{21, 0}, {702, 0}, {24, 0}, {25, 5}};
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); i++) {
    EXPECT_EQ(events[i].type, XE_TOOLBAR) << i;
    EXPECT_EQ(events[i].window, main_) << i;
    EXPECT_EQ(events[i].item, expected[i].item) << i;
    EXPECT_EQ(events[i].detail, expected[i].detail) << i;
  }
  // The edit box's Return took its focus away (0x400000).
  EXPECT_FALSE(XwControlInfo(edit).focus);
}

// A slider marked for tracking reports each step of a drag with extra 1 and
// the drag's end with extra 0; an unmarked slider reports the end only.
TEST_F(ToolbarTest, TrackingSlidersReportTheirDrag) {
  XwToolbarItem table[] = {
      {XTB_KIND(XTB_SLIDER) | XTB_TRACKING | 80, "0,255,10", 31, nullptr},
      {XTB_KIND(XTB_SLIDER) | 80, "0,255,10", 32, nullptr},
      {0, nullptr, 0, nullptr},
  };
  XwSetToolbar(main_, table);
  for (int id : {31, 32}) {
    XwWindow* slider = XwGetToolbarItem(main_, id);
    ASSERT_NE(slider, nullptr);
    XwCtlTrack(slider, XP_THUMB, 40);
    XwCtlTrack(slider, XP_THUMB, 90);
    XwCtlTrackEnd(slider, XP_THUMB);
  }
  auto events = Drain({XE_TOOLBAR});
  struct Expected {
    // Slider 31 gives two steps and an end, slider 32 its end alone. Both ends carry the last
    // step's position, 90, and not the start value 10.
    int item, detail, extra;
  } expected[] = {{31, 40, 1}, {31, 90, 1}, {31, 90, 0}, {32, 90, 0}};
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); i++) {
    EXPECT_EQ(events[i].item, expected[i].item) << i;
    EXPECT_EQ(events[i].detail, expected[i].detail) << i;
    EXPECT_EQ(events[i].extra, expected[i].extra) << i;
  }
}
