// Controls: platform rectangles, texts and values, and the events each kind
// reports for the user's actions.
#include <cstring>
#include <string>

#include "toolkit/tests/xwctl_test.h"

// Adds nothing to CtlTest but a suite name. The tests build their controls in main_, act on them
// through the XwCtl calls and, where events matter, read them back with Drain().
class ControlTest : public CtlTest {};

// Compares three views of a control: the rectangle asked for, the one in its XwWindow record, and
// the platform's from XwControlInfo. The insets between them differ by kind, so each kind has its
// own numbers.
TEST_F(ControlTest, PlatformRectanglesByKind) {
  XwWindow* push = XwButton(main_, "OK", 1, 10, 20, 90, 24, 0x30000, 0);
  XwCtlInfo p = XwControlInfo(push);
  EXPECT_EQ(push->height, 27);  // the record reports three pixels more
  // From 10, 20, 90 x 24 the platform button starts 2 right and 1 down, and is 6 narrower and 4
  // lower: 12, 21, 84 x 20.
  EXPECT_EQ(p.height, 20);
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 21);
  EXPECT_EQ(p.width, 84);

  // With this style the record keeps the height of 24, without the three extra pixels, and the
  // last argument becomes the control's value.
  XwWindow* bevel = XwButton(main_, "B", 2, 10, 50, 90, 24, 0x130000, 1);
  EXPECT_EQ(bevel->height, 24);
  EXPECT_EQ(XwControlInfo(bevel).value, 1);

  XwWindow* check = XwCheckBox(main_, "Check", 3, 10, 80, 0x30000, 1);
  EXPECT_EQ(check->y, 82);
  EXPECT_EQ(check->height, 16);
  // The call takes no size, so the width is the toolkit's choice and just a lower bound is
  // checked.
  EXPECT_GT(check->width, 22);

  XwWindow* edit = XwEditBox(main_, "text", 4, 10, 100, 100, 24, 0x30000);
  XwCtlInfo e = XwControlInfo(edit);
  // An edit box is inset evenly, 4 pixels at left and right and 5 at top and bottom: 100 x 24
  // becomes 92 x 14.
  EXPECT_EQ(e.x, 14);
  EXPECT_EQ(e.y, 105);
  EXPECT_EQ(e.width, 92);
  EXPECT_EQ(e.height, 14);

  XwWindow* label = XwLabel(main_, "Label", 0, 10, 130, 100, 24, 0x30000);
  XwCtlInfo l = XwControlInfo(label);
  // A label loses 2 pixels at the left but 7 at the right, giving 100 - 9 = 91, and 4 each at top
  // and bottom, giving 16.
  EXPECT_EQ(l.x, 12);
  EXPECT_EQ(l.y, 134);
  EXPECT_EQ(l.width, 91);
  EXPECT_EQ(l.height, 16);
  EXPECT_EQ(label->value, 1);

  XwWindow* slider = XwSlider(main_, 6, 10, 160, 200, 20, 0x30000, 0, 100, 40);
  EXPECT_EQ(XwControlInfo(slider).y, 161);
  EXPECT_EQ(XwControlInfo(slider).width, 197);
  // With the long side vertical, the three pixels come off the height instead of the width: 200 -
  // 3 = 197.
  XwWindow* upright = XwSlider(main_, 7, 300, 10, 20, 200, 0x30000, 0, 100, 40);
  EXPECT_EQ(XwControlInfo(upright).height, 197);

  XwWindow* scroll = XwScrollBar(main_, 8, 400, 10, 16, 200, 0x30000, 0, 99, 1, 10, 0);
  // The platform maximum is the last position at which a whole page still fits: 99 + 1 - 10 = 90.
  EXPECT_EQ(XwControlInfo(scroll).maximum, 90);

  const char* rows[] = {"a", "b", nullptr};
  XwWindow* list = XwListBox(main_, rows, 9, 10, 200, 100, 80, 0x30000);
  EXPECT_EQ(XwControlInfo(list).x, 12);
  EXPECT_EQ(XwControlInfo(list).height, 76);
  // -1 stands for no selection, since 0 is the first row.
  EXPECT_EQ(XwGetValue(list), -1);

  // Moving a push button keeps the three extra pixels.
  XwMove(push, 10, 20, 90, 30);
  // The record has 30 + 3 = 33, while the platform button has 30 - 4 = 26, the same offsets as at
  // creation.
  EXPECT_EQ(push->height, 33);
  EXPECT_EQ(XwControlInfo(push).height, 26);
}

TEST_F(ControlTest, TextsCarryTheirStyleSuffixes) {
  XwWindow* b = XwButton(main_, "Print", 1, 0, 0, 90, 24, 0x30000 | XWS_DOTS, 0);
  XwWindow* l = XwLabel(main_, "Name", 2, 0, 30, 90, 24, 0x30000 | XWS_COLON);
  char text[64];
  XwGetText(b, text);
  EXPECT_STREQ(text, "Print ...");
  XwGetText(l, text);
  EXPECT_STREQ(text, "Name:");
  // The suffix comes from the style, not from the text given, so a replaced text gets it again and
  // callers must not add it themselves.
  XwSetText(l, "Size");
  XwGetText(l, text);
  EXPECT_STREQ(text, "Size:");

  XwSetText(main_, "Title");
  XwGetText(main_, text);
  EXPECT_STREQ(text, "Title");

  // Edit boxes hold at most 256 bytes of text for the caller.
  XwWindow* e = XwEditBox(main_, "", 3, 0, 60, 100, 24, 0x30000);
  std::string long_text(400, 'x');
  XwSetText(e, long_text.c_str());
  char big[512];
  XwGetText(e, big);
  // 255 characters and the terminator make up the 256 bytes, although the caller's array has room
  // for 512.
  EXPECT_EQ(strlen(big), 255u);
  char tiny[4];
  // A smaller array lowers the limit further: four bytes hold three characters and the terminator.
  // The call returns the caller's own buffer.
  EXPECT_EQ(XwGetText(e, tiny), tiny);
  EXPECT_STREQ(tiny, "xxx");

  // A null window is accepted: it reads as an empty text, overwriting what the buffer held, and as
  // value 0.
  XwGetText(nullptr, text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(XwGetValue(nullptr), 0);
}

TEST_F(ControlTest, ValuesByKind) {
  const char* entries[] = {"one", "two", "three", nullptr};
  XwWindow* combo = XwComboBox(main_, entries, 1, 0, 0, 120, 24, 0x30000, 1);
  // Callers count entries from 0 but the platform counts from 1, so entry 1 shows as value 2. The
  // platform maximum equals the number of entries.
  EXPECT_EQ(XwGetValue(combo), 1);
  EXPECT_EQ(XwControlInfo(combo).value, 2);
  EXPECT_EQ(XwControlInfo(combo).maximum, 3);
  XwSetValue(combo, 2);
  EXPECT_EQ(XwGetValue(combo), 2);
  char text[32];
  XwGetText(combo, text);
  EXPECT_STREQ(text, "three");
  const char* fewer[] = {"x", "", "y", nullptr};
  // For a combo box XwSetText takes a whole new list. The empty string in the middle counts as an
  // entry; the null pointer is what ends the list, so the maximum is 3.
  XwSetText(combo, fewer);
  EXPECT_EQ(XwControlInfo(combo).maximum, 3);
  EXPECT_STREQ(XwControlInfo(combo).item0, "x");

  XwWindow* edit = XwEditBox(main_, "", 2, 0, 30, 100, 24, 0x30000);
  // An edit box keeps its value as text: setting 25 writes the digits, and reading parses the
  // leading number and ignores what follows, so "-17 apples" gives -17.
  XwSetValue(edit, 25);
  XwGetText(edit, text);
  EXPECT_STREQ(text, "25");
  XwCtlTyped(edit, "-17 apples");
  EXPECT_EQ(XwGetValue(edit), -17);

  XwWindow* editable = XwComboBox(main_, entries, 3, 0, 60, 150, 24, 0x30000 | XWS_EDITABLE, 0);
  ASSERT_NE(editable->companion, nullptr);
  // The text part of an editable combo box is a separate edit box, the companion. It carries the
  // negated id, and it is 25 pixels narrower than the whole: 150 - 25 = 125.
  EXPECT_EQ(editable->companion->id, -3);
  EXPECT_EQ(editable->companion->width, 125);
  EXPECT_FALSE(editable->companion->style & XWS_READONLY);
  XwSetText(editable, "typed");
  XwGetText(editable, text);
  EXPECT_STREQ(text, "typed");
  // On an editable combo box the value is taken as a pointer to a list of entries, where the plain
  // one above took an index.
  XwSetValue(editable, reinterpret_cast<intptr_t>(fewer));  // a new list
  EXPECT_EQ(XwControlInfo(editable).items, 3);

  const char* rows[] = {"r0", "r1", "r2", nullptr};
  XwWindow* list = XwListBox(main_, rows, 4, 0, 90, 100, 60, 0x30000);
  XwSetValue(list, 1);
  EXPECT_EQ(XwGetValue(list), 1);
  XwSetValue(list, 7);  // no such row: no selection
  EXPECT_EQ(XwGetValue(list), -1);
  XwSetValue(list, 2);
  XwUpdateListBox(list, entries);
  // Row 2 exists in the new list as well, yet the selection is dropped: an update does not carry
  // it over.
  EXPECT_EQ(XwGetValue(list), -1);
  EXPECT_EQ(XwControlInfo(list).items, 3);

  XwWindow* slider = XwSlider(main_, 5, 0, 160, 100, 20, 0x30000, 0, 10, 3);
  // The arguments are minimum, maximum and value. The range is also kept in the record's data,
  // which the cast below reads.
  XwSetSliderRange(slider, 5, 50, 20);
  EXPECT_EQ(XwGetValue(slider), 20);
  EXPECT_EQ(XwControlInfo(slider).minimum, 5);
  auto* range = static_cast<XwScrollRange*>(slider->data);
  EXPECT_EQ(range->maximum, 50);
  XwWindow* scroll = XwScrollBar(main_, 6, 0, 190, 100, 16, 0x30000, 0, 10, 1, 2, 0);
  XwSetScrollRange(scroll, 0, 200, 5, 20, 30);
  // The page of 20 is taken off again: 200 + 1 - 20 = 181. The last argument, 30, is the new
  // value.
  EXPECT_EQ(XwControlInfo(scroll).maximum, 181);
  EXPECT_EQ(XwGetValue(scroll), 30);
}

TEST_F(ControlTest, ButtonsAndCheckBoxesReportTheirValue) {
  XwWindow* push = XwButton(main_, "Go", 11, 0, 0, 90, 24, 0x30000, 0);
  XwWindow* check = XwCheckBox(main_, "Check", 12, 0, 30, 0x30000, 0);
  XwWindow* radio = XwCheckBox(main_, "Radio", 13, 0, 60, 0x30000 | XWS_RADIO, 0);
  XwWindow* silent = XwButton(main_, "Id 0", 0, 0, 90, 90, 24, 0x30000, 0);
  // Style 0x20000 in place of 0x30000 creates the control disabled.
  XwWindow* off = XwButton(main_, "Off", 14, 0, 120, 90, 24, 0x20000, 0);
  XwCtlHit(push);
  XwCtlHit(check);
  XwCtlHit(check);
  XwCtlHit(radio);
  XwCtlHit(radio);
  XwCtlHit(silent);
  XwCtlHit(off);
  auto events = Drain({XE_CONTROL});
  // Seven hits give five events: one from the push button and two each from the check box and the
  // radio button. The button with id 0 and the disabled one stay silent.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].item, 11);
  EXPECT_EQ(events[0].detail, 0);
  EXPECT_EQ(events[1].item, 12);
  EXPECT_EQ(events[1].detail, 1);
  EXPECT_EQ(events[2].detail, 0);
  EXPECT_EQ(events[3].item, 13);
  EXPECT_EQ(events[3].detail, 1);
  EXPECT_EQ(events[4].detail, 1);  // a radio button stays on
  // The event names the window that holds the control; the control itself is known by its id in
  // item.
  EXPECT_EQ(events[0].window, main_);
  // Two hits switch the box on and off again.
  EXPECT_EQ(XwGetValue(check), 0);

  // A control disabled later reports nothing either.
  XwEnable(push, 0);
  EXPECT_FALSE(XwControlInfo(push).active);
  XwCtlHit(push);
  EXPECT_TRUE(Drain({XE_CONTROL}).empty());
}

TEST_F(ControlTest, ComboBoxes) {
  const char* two[] = {"on", "off", nullptr};
  const char* three[] = {"a", "b", "c", nullptr};
  XwWindow* toggle = XwComboBox(main_, two, 21, 0, 0, 100, 24, 0x30000, 0);
  XwWindow* menu2 = XwComboBox(main_, two, 22, 0, 30, 100, 24, 0x30000 | XWS_ALWAYS_MENU, 0);
  XwWindow* menu3 = XwComboBox(main_, three, 23, 0, 60, 100, 24, 0x30000, 0);
  // Two entries: a click switches without a menu.
  XwHeadlessPopupChoice(nullptr, 0);
  // No menu choice is set, so a menu would change nothing here; the new value shows that the click
  // switched the entry directly.
  XwCtlClick(toggle);
  EXPECT_EQ(XwGetValue(toggle), 1);
  XwCtlClick(toggle);
  EXPECT_EQ(XwGetValue(toggle), 0);
  // With 0x100000 (or more entries) the menu shows.
  int second[] = {2};
  // Menu choices count from 1 while values and event details count from 0, so choice 2 ends as
  // value 1.
  XwHeadlessPopupChoice(second, 1);
  XwCtlClick(menu2);
  EXPECT_EQ(XwGetValue(menu2), 1);
  int third[] = {3};
  XwHeadlessPopupChoice(third, 1);
  XwCtlClick(menu3);
  XwHeadlessPopupChoice(nullptr, 0);
  XwCtlClick(menu3);  // no choice: nothing
  auto events = Drain({XE_CONTROL});
  // Five clicks give four events, as the last one on menu3 had no choice to report.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].item, 21);
  EXPECT_EQ(events[0].detail, 1);
  EXPECT_EQ(events[1].detail, 0);
  EXPECT_EQ(events[2].item, 22);
  EXPECT_EQ(events[2].detail, 1);
  EXPECT_EQ(events[3].item, 23);
  EXPECT_EQ(events[3].detail, 2);

  // Editable: the choice fills the edit box and takes its focus away.
  XwWindow* editable = XwComboBox(main_, three, 24, 0, 90, 150, 24, 0x30000 | XWS_EDITABLE, 0);
  // Focus given to the combo box lands on its companion, which is the part that can take typing.
  XwSetFocus(editable);
  EXPECT_TRUE(XwControlInfo(editable->companion).focus);
  XwHeadlessPopupChoice(second, 1);
  XwCtlClick(editable);
  char text[16];
  XwGetText(editable, text);
  EXPECT_STREQ(text, "b");
  EXPECT_FALSE(XwControlInfo(editable->companion).focus);
  events = Drain({XE_CONTROL, XE_EDIT_FOCUS});
  // The order matters: the companion gains focus from XwSetFocus, loses it when the choice is
  // made, and only then is the choice reported, with detail 1 for entry "b".
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, XE_EDIT_FOCUS);
  EXPECT_EQ(events[0].item, 24);  // the companion's id made positive
  EXPECT_EQ(events[0].detail, 1);
  EXPECT_EQ(events[1].type, XE_EDIT_FOCUS);
  EXPECT_EQ(events[1].detail, 0);
  EXPECT_EQ(events[2].type, XE_CONTROL);
  EXPECT_EQ(events[2].item, 24);
  EXPECT_EQ(events[2].detail, 1);
}

TEST_F(ControlTest, EditBoxFocusKeysAndReturn) {
  XwWindow* a = XwEditBox(main_, "", 31, 0, 0, 100, 24, 0x30000);
  XwWindow* ro = XwEditBox(main_, "", 32, 0, 30, 100, 24, 0x30000 | XWS_READONLY);
  XwWindow* b = XwEditBox(main_, "", 33, 0, 60, 100, 24, 0x30000);
  XwWindow* c = XwEditBox(main_, "", 34, 0, 90, 100, 24, 0x30000 | XWS_RETURN_UNFOCUS);
  // A read-only box is inactive on the platform, which fits with Return passing over it below.
  EXPECT_FALSE(XwControlInfo(ro).active);

  XwCtlFocus(a);
  EXPECT_EQ(XwCtlKey(a, 'x'), 1);  // ordinary keys pass
  EXPECT_EQ(XwCtlKey(a, XK_RETURN), 0);  // Return is blocked and moves on, past the read-only box
  EXPECT_TRUE(XwControlInfo(b).focus);
  EXPECT_EQ(XwCtlKey(b, XK_RETURN), 0);
  EXPECT_TRUE(XwControlInfo(c).focus);
  auto events = Drain({XE_EDIT_FOCUS, XE_EDIT_KEY, XE_EDIT_RETURN});
  // Type, item and detail in the order of delivery. Return is reported first, then the old box
  // loses focus and the next gains it. Box 32 does not appear, as focus goes from 31 straight to
  // 33.
  const std::vector<std::tuple<int, int, int>> expected = {
      {XE_EDIT_FOCUS, 31, 1}, {XE_EDIT_KEY, 31, 'x'}, {XE_EDIT_RETURN, 31, 0},
      {XE_EDIT_FOCUS, 31, 0}, {XE_EDIT_FOCUS, 33, 1}, {XE_EDIT_RETURN, 33, 0},
      {XE_EDIT_FOCUS, 33, 0}, {XE_EDIT_FOCUS, 34, 1},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(events[i].type, std::get<0>(expected[i])) << i;
    EXPECT_EQ(events[i].item, std::get<1>(expected[i])) << i;
    EXPECT_EQ(events[i].detail, std::get<2>(expected[i])) << i;
  }
  // 0x400000: Return takes the focus away.
  XwCtlKey(c, XK_RETURN);
  EXPECT_FALSE(XwControlInfo(c).focus);
  // Empties the queue, so that the checks further down count just their own events.
  Drain({});

  // Return in the last edit box of the window goes round to the first.
  XwDestroy(c);
  // With c destroyed, b is the last edit box, so Return has to wrap round to a.
  XwCtlFocus(b);
  XwCtlKey(b, XK_RETURN);
  EXPECT_TRUE(XwControlInfo(a).focus);

  // Escape: one 788 with detail 0, and the focus is gone.
  Drain({});
  EXPECT_EQ(XwCtlKey(a, XK_ESCAPE), 0);
  EXPECT_FALSE(XwControlInfo(a).focus);
  events = Drain({XE_EDIT_FOCUS});
  // The count is exact, so focus events left over from the moves above would fail it; they were
  // drained before the key.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].item, 31);
  EXPECT_EQ(events[0].detail, 0);

  // A read-only box reports a click.
  XwCtlClick(ro);
  events = Drain({XE_CONTROL});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].item, 32);
}

TEST_F(ControlTest, SlidersAndScrollBars) {
  // Static so that the lambda below can reach it without a capture. It outlives the test body, so
  // it is cleared first in case the test is run again in the same process.
  static std::vector<std::pair<int, int>> direct;
  direct.clear();
  // Notes tracking events at the moment of the call, then passes each event on to Record so that
  // Drain() still sees it.
  main_->callback = [](int type) {
    if (type == XE_SCROLL_TRACK) direct.push_back({Inp.item, int(Inp.detail)});
    return Record(type);
  };
  XwWindow* slider = XwSlider(main_, 41, 0, 0, 200, 20, 0x30000, 0, 100, 50);
  XwCtlTrack(slider, XP_THUMB, 70);
  EXPECT_EQ(direct.size(), 1u);  // delivered at once, during tracking
  XwCtlTrack(slider, XP_THUMB, 70);  // unchanged: nothing
  XwCtlTrack(slider, XP_THUMB, 500);  // clamped to the maximum
  EXPECT_EQ(XwGetValue(slider), 100);
  XwCtlTrackEnd(slider, XP_THUMB);
  // Three track calls gave two deliveries, 70 and 100: the repeated 70 changed nothing, and 500
  // was cut to the maximum of 100.
  ASSERT_EQ(direct.size(), 2u);
  EXPECT_EQ(direct[0], std::make_pair(41, 70));
  EXPECT_EQ(direct[1], std::make_pair(41, 100));
  auto events = Drain({XE_SCROLL_END});
  // However many moves there were, the end of tracking gives one event with the final value.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, 100);

  // Live scroll bar: steps and pages, clamped to maximum + 1 - page.
  direct.clear();
  XwWindow* live = XwScrollBar(main_, 42, 0, 30, 16, 200, 0x30000, 0, 99, 1, 10, 0);
  XwCtlTrack(live, XP_DOWN, 0);
  XwCtlTrack(live, XP_PAGE_DOWN, 0);
  // One step of 1 and one page of 10, from 0.
  EXPECT_EQ(XwGetValue(live), 11);
  for (int i = 0; i < 20; i++) XwCtlTrack(live, XP_PAGE_DOWN, 0);
  // Twenty more pages would lead to 211, but the value stops at 99 + 1 - 10 = 90.
  EXPECT_EQ(XwGetValue(live), 90);
  XwCtlTrack(live, XP_UP, 0);
  EXPECT_EQ(XwGetValue(live), 89);
  for (int i = 0; i < 20; i++) XwCtlTrack(live, XP_PAGE_UP, 0);
  // Twenty pages back from 89 would go below zero, so the value stops at the minimum.
  EXPECT_EQ(XwGetValue(live), 0);

  // Without live tracking an arrow click moves by exactly one step, at the end.
  direct.clear();
  XwWindow* lazy = XwScrollBar(main_, 43, 30, 30, 16, 200, 0x30000 | XWS_NO_TRACKING, 0, 99, 3, 10, 20);
  XwCtlTrack(lazy, XP_DOWN, 0);
  EXPECT_TRUE(direct.empty());
  // While the arrow is held the value stays at 20 and nothing is delivered. The end of tracking
  // then adds the step of 3, giving 23.
  EXPECT_EQ(XwGetValue(lazy), 20);
  XwCtlTrackEnd(lazy, XP_DOWN);
  EXPECT_EQ(XwGetValue(lazy), 23);
  XwCtlTrack(lazy, XP_THUMB, 60);
  // A thumb drag takes the position last tracked, not a step, so this ends at 60.
  XwCtlTrackEnd(lazy, XP_THUMB);
  EXPECT_EQ(XwGetValue(lazy), 60);
  events = Drain({XE_SCROLL_END});
  // Both events are from the lazy bar. The live bar's tracking was never ended, so it adds none.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].item, 43);
  EXPECT_EQ(events[0].detail, 23);
  EXPECT_EQ(events[1].detail, 60);
}

TEST_F(ControlTest, ListsSwatchesLabelsAndDrawnButtons) {
  const char* rows[] = {"r0", "r1", "r2", nullptr};
  XwWindow* list = XwListBox(main_, rows, 51, 0, 0, 100, 60, 0x30000);
  XwCtlListClick(list, -1);  // below the rows: nothing
  XwCtlListClick(list, 2);
  EXPECT_EQ(XwGetValue(list), 2);

  XwWindow* swatch = XwColor(main_, "", 52, 100, 100, 50, 26, 0x30000, 0x123456);
  EXPECT_EQ(XwGetValue(swatch), 0x123456);
  XwCtlClick(swatch);
  // A click on a swatch leaves its lower left corner in Inp in screen coordinates: x is 100, and y
  // is 100 + 26 = 126, both from the main window's origin.
  EXPECT_EQ(Inp.root_x, main_->x + 100);
  EXPECT_EQ(Inp.root_y, main_->y + 126);  // the bottom-left corner on the screen

  XwWindow* label = XwLabel(main_, "Click me", 53, 0, 200, 100, 24, 0x30000);
  XwCtlClick(label);

  XwWindow* icon = XwButton(main_, &IC_OPT_DIALOG, 54, 200, 0, 26, 26, 0x30000 | XWS_ICON, 0);
  // The control keeps the caller's pointer instead of a copy, and the state bit marks the data as
  // not its own. The icon must therefore outlive the button.
  EXPECT_EQ(icon->data, &IC_OPT_DIALOG);
  EXPECT_TRUE(icon->state & XW_STATE_DATA_NOT_OWNED);
  XwCtlClick(icon);

  XwMenuItem table[] = {{"Alpha", 0, 601, nullptr}, {"Beta", 0, 602, nullptr}, {}};
  // For a menu button the last argument, a value for other buttons, carries the address of the
  // item table. The record keeps that address in extra, so the table must stay alive; the empty
  // item ends it.
  XwWindow* menu = XwButton(main_, "Menu", 55, 250, 0, 80, 26, 0x30000 | XWS_MENU, reinterpret_cast<intptr_t>(table));
  EXPECT_EQ(menu->extra, table);
  int second[] = {2};
  XwHeadlessPopupChoice(second, 1);
  XwCtlClick(menu);
  XwHeadlessPopupChoice(nullptr, 0);
  XwCtlClick(menu);  // no choice gives nothing
  XwWindow* bare = XwButton(main_, "Bare", 56, 350, 0, 80, 26, 0x30000 | XWS_MENU, 0);
  // Without a table the menu button acts like a plain one and reports its own id.
  XwCtlClick(bare);

  auto events = Drain({XE_CONTROL});
  // Item and detail in click order. A label gives detail -1, and a menu choice gives the chosen
  // item's id, 602, in place of the button's 55. The click below the rows and the menu without a
  // choice leave no entry.
  const std::vector<std::pair<int, int>> expected = {
      {51, 2}, {52, 0}, {53, -1}, {54, 0}, {602, 0}, {56, 0}};
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(events[i].item, expected[i].first) << i;
    EXPECT_EQ(events[i].detail, expected[i].second) << i;
  }
}

namespace {

// Pixels inside a rectangle of the window that are light (every channel
// above 128) or dark (every channel below 128).
int CountShade(XwWindow* w, int x, int y, int width, int height, bool light) {
  int n = 0;
  for (int j = y; j < y + height; j++)
    for (int i = x; i < x + width; i++) {
      int64_t v = XwReadPixel(w, i, j);
      // The lowest byte is read as the first channel, so 0x0000FF gives r = 255 and g = b = 0.
      // Such a pixel counts as neither light nor dark, since all three channels must agree.
      int r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
      if (light ? (r > 128 && g > 128 && b > 128) : (r < 128 && g < 128 && b < 128)) n++;
    }
  return n;
}

}  // namespace

TEST_F(ControlTest, SwatchTextContrastsWithItsColour) {
  XwColor(main_, "Ab", 61, 10, 10, 60, 26, 0x30000, 0x000000);
  XwColor(main_, "Ab", 62, 10, 50, 60, 26, 0x30000, 0xFFFFFF);
  XwColor(main_, "", 63, 10, 90, 60, 26, 0x30000, 0x000000);
  // Inside the black frame: white text on black, black text on white.
  EXPECT_GT(CountShade(main_, 11, 11, 58, 24, true), 5);
  // The rectangle leaves out the one-pixel frame: 60 x 26 at 10, 50 becomes 58 x 24 at 11, 51.
  // Otherwise the black frame would count as dark text.
  EXPECT_GT(CountShade(main_, 11, 51, 58, 24, false), 5);
  // The control case: a black swatch without text has no light pixel, so those counted in the
  // first swatch come from its text.
  EXPECT_EQ(CountShade(main_, 11, 91, 58, 24, true), 0);
  EXPECT_EQ(XwReadPixel(main_, 10, 50), 0x000000);  // the frame
  // Two pixels in from the corner lies past the frame, in the white fill.
  EXPECT_EQ(XwReadPixel(main_, 12, 52), 0xFFFFFF);

  // Hiding a swatch erases it in the window's background.
  XwWindow* s = XwColor(main_, "", 64, 100, 10, 40, 20, 0x30000, 0x0000FF);
  EXPECT_EQ(XwReadPixel(main_, 110, 15), 0x0000FF);
  XwShow(s, 0);
  // The point must merely differ from the swatch's colour, so the test does not depend on which
  // background the window has.
  EXPECT_NE(XwReadPixel(main_, 110, 15), 0x0000FF);
}

TEST_F(ControlTest, DestroyingAControlFreesItsSlot) {
  XwWindow* a = XwButton(main_, "A", 71, 0, 0, 50, 24, 0x30000, 0);
  // nchild counts slots, empty ones included. It therefore stays the same when a control is
  // destroyed, and also when the next one moves into the gap.
  int slots = main_->nchild;
  XwDestroy(a);
  EXPECT_EQ(main_->nchild, slots);
  XwWindow* b = XwEditBox(main_, "B", 72, 0, 0, 50, 24, 0x30000);
  EXPECT_EQ(main_->nchild, slots);  // the empty slot is used again
  XwCtlFocus(b);
  // Destroying the focused box must also clear the record of the focus; the box made next has to
  // be able to take focus normally.
  XwDestroy(b);  // the focused box goes: no stale focus remains
  XwWindow* c = XwEditBox(main_, "C", 73, 0, 0, 50, 24, 0x30000);
  XwCtlFocus(c);
  EXPECT_TRUE(XwControlInfo(c).focus);
}
