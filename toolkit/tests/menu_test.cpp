// Menus: building the menu bar from tables, keeping tables and built menus in
// step, the menu events, pop-up menus and lists.
#include <cstring>

#include "toolkit/tests/xwctl_test.h"

namespace {

// A menu bar of three menus: File (with a sub-menu that has a sub-menu), View
// (radio run, check, colour entries) and a hidden Tools menu.
struct Tables {
  XwMenuItem deeper[2] = {{"Deep", 0, 25, nullptr}, {}};
  XwMenuItem recent[4] = {{"First", 0, 20, nullptr}, {"Second", 0, 21, nullptr}, {"More", 0, 0, nullptr}, {}};
  XwMenuItem file[6] = {{"Open", 0, 10, nullptr},       {"Save", XM_DOTS, 11, nullptr},
                        {"", 0, 0, nullptr},            {"Recent", 0, 0, nullptr},
                        {"Quit", XM_DISABLED, 12, nullptr}, {}};
  XwMenuItem view[8] = {{"Small", XM_RADIO_ITEM, 30, nullptr}, {"Medium", XM_RADIO_ITEM | XM_CHECKED, 31, nullptr},
                        {"Large", XM_RADIO_ITEM, 32, nullptr}, {"", 0, 0, nullptr},
                        {"Grid", XM_CHECKED, 40, nullptr}, {"Red", XM_COLOR, 0x0000FF, nullptr},
                        {"Hidden", XM_HIDDEN, 41, nullptr}, {}};
  XwMenuItem tools[2] = {{"Tool", 0, 50, nullptr}, {}};
  XwMenuItem bar[4] = {{"File", 0, 0, nullptr}, {"View", XM_DISABLED, 0, nullptr},
                       {"Tools", XM_HIDDEN, 0, nullptr}, {}};
  Tables() {
    recent[2].id = XwSubMenu(deeper);
    file[3].id = XwSubMenu(recent);
    bar[0].id = XwSubMenu(file);
    bar[1].id = XwSubMenu(view);
    bar[2].id = XwSubMenu(tools);
  }
};

XwMenuRec* Built(XwMenuItem* table) {
  return (table[0].flags & XM_BUILT) ? static_cast<XwMenuRec*>(table[0].menu) : nullptr;
}

}  // namespace

class MenuTest : public CtlTest {
 protected:
  Tables t;
};

TEST_F(MenuTest, MenuBarIsBuiltFromTheTables) {
  XwWindow* other = XwCreate(0, 10, 10, 100, 100, nullptr);
  XwSetMenu(other, t.bar);  // only the main window has a menu bar
  EXPECT_EQ(t.file[0].flags & XM_BUILT, 0u);
  EXPECT_EQ(W_MenuBar, nullptr);

  XwSetMenu(main_, t.bar);
  EXPECT_EQ(W_MenuBar, main_);
  XwMenuRec* file = Built(t.file);
  XwMenuRec* view = Built(t.view);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(t.bar[0].menu, file);
  EXPECT_EQ(file->number, 1);
  EXPECT_EQ(view->number, 2);
  EXPECT_EQ(file->title, "File");
  EXPECT_TRUE(file->in_bar);
  EXPECT_TRUE(view->disabled);
  EXPECT_FALSE(Built(t.tools)->in_bar);

  ASSERT_EQ(file->entries.size(), 5u);
  EXPECT_EQ(file->entries[1].text, "Save...");
  EXPECT_TRUE(file->entries[2].separator);
  EXPECT_TRUE(file->entries[4].disabled);
  XwMenuRec* recent = file->entries[3].sub;
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent, Built(t.recent));
  EXPECT_EQ(recent->entries[2].sub, Built(t.deeper));
  EXPECT_EQ(file->entries[3].command, XwSubMenu(t.recent));

  EXPECT_TRUE(view->entries[1].checked);
  EXPECT_FALSE(view->entries[0].checked);
  EXPECT_TRUE(view->entries[0].radio);
  EXPECT_FALSE(view->entries[4].radio);
  EXPECT_TRUE(view->entries[6].hidden);
  ASSERT_NE(view->entries[5].swatch, nullptr);
  // The swatch: the colour inside a one-pixel black frame.
  EXPECT_EQ(view->entries[5].swatch[0], 0u);
  EXPECT_EQ(view->entries[5].swatch[XM_SWATCH_W + 1], 0x0000FFu);
  EXPECT_EQ(view->entries[5].swatch[XM_SWATCH_W * 2 - 1], 0u);

  // A table already built keeps its menu when the bar is set again.
  XwSetMenu(main_, t.bar);
  EXPECT_EQ(Built(t.file), file);
}

// Only check and radio entries (or entries built checked) have a place for a
// mark; a plain command is built without one, so choosing it leaves no tick.
// The tables outlive the test: the session's end, in TearDown, reads them.
TEST_F(MenuTest, OnlyCheckAndRadioEntriesCarryAMark) {
  static XwMenuItem items[] = {{"Plain", 0, 60, nullptr},          {"Dots", XM_DOTS, 61, nullptr},
                               {"Check", XM_CHECK_ITEM, 62, nullptr}, {"Radio", XM_RADIO_ITEM, 63, nullptr},
                               {"Ticked", XM_CHECKED, 64, nullptr},  {"", 0, 0, nullptr},
                               {}};
  static XwMenuItem bar[] = {{"Menu", 0, XwSubMenu(items), nullptr}, {}};
  XwSetMenu(main_, bar);
  XwMenuRec* menu = Built(items);
  ASSERT_NE(menu, nullptr);
  const bool marked[] = {false, false, true, true, true, false};
  ASSERT_EQ(menu->entries.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(menu->entries[i].mark, marked[i]) << i;
}

TEST_F(MenuTest, EnablingAndTextsReachTableAndMenu) {
  XwSetMenu(main_, t.bar);
  XwMenuRec* recent = Built(t.recent);
  XwMenuRec* file = Built(t.file);

  XwEnableMenuItem(t.bar[0].id ? t.file : nullptr, 21, 0);  // found in a sub-table
  EXPECT_TRUE(t.recent[1].flags & XM_DISABLED);
  EXPECT_TRUE(recent->entries[1].disabled);
  XwEnableMenuItem(t.file, 21, 1);
  EXPECT_FALSE(t.recent[1].flags & XM_DISABLED);
  EXPECT_FALSE(recent->entries[1].disabled);

  // A sub-table's pointer as id: the whole sub-menu.
  XwEnableMenuItem(t.file, XwSubMenu(t.recent), 0);
  EXPECT_TRUE(file->entries[3].disabled);
  EXPECT_TRUE(t.file[3].flags & XM_DISABLED);

  // The bar's records: a whole menu of the bar by its sub-table.
  XwEnableMenuItem(t.bar, XwSubMenu(t.file), 0);
  EXPECT_TRUE(t.bar[0].flags & XM_DISABLED);
  EXPECT_TRUE(file->disabled);
  XwEnableMenuItem(t.bar, XwSubMenu(t.view), 1);
  EXPECT_FALSE(Built(t.view)->disabled);
  XwChangeMenuItemFlags(t.bar, XwSubMenu(t.tools), 0);
  EXPECT_TRUE(Built(t.tools)->in_bar);

  XwEnableMenuItem(t.file, 999, 0);  // no such entry: nothing changes
  EXPECT_FALSE(t.file[0].flags & XM_DISABLED);

  static const char renamed[] = "Open again";
  XwChangeMenuItemText(t.file, 10, renamed);
  EXPECT_EQ(t.file[0].text, renamed);
  EXPECT_EQ(file->entries[0].text, "Open again");
  char small[5];
  XwGetMenuItemText(t.file, 10, small);
  EXPECT_STREQ(small, "Open");  // cut to the buffer
  char none[32] = "x";
  XwGetMenuItemText(t.file, 999, none);
  EXPECT_STREQ(none, "");
}

TEST_F(MenuTest, ChecksAndRadioRunsAreWrittenIntoTheTable) {
  XwSetMenu(main_, t.bar);
  XwMenuRec* view = Built(t.view);

  XwCheckMenuItem(t.view, 40, 0);
  EXPECT_FALSE(t.view[4].flags & XM_CHECKED);
  EXPECT_FALSE(view->entries[4].checked);
  EXPECT_EQ(XwGetMenuItemState(t.view, 40), 0);
  XwCheckMenuItem(t.view, 40, 1);
  EXPECT_EQ(XwGetMenuItemState(t.view, 40), 1);

  // Flags 16 check an entry and clear its disabled and hidden marks.
  XwChangeMenuItemFlags(t.view, 41, XM_CHECKED);
  EXPECT_EQ(t.view[6].flags, XM_CHECKED);
  EXPECT_TRUE(view->entries[6].checked);
  EXPECT_FALSE(view->entries[6].hidden);
  EXPECT_FALSE(view->entries[6].disabled);
  // The first record keeps the mark of its built table.
  XwChangeMenuItemFlags(t.view, 30, XM_DISABLED);
  EXPECT_TRUE(t.view[0].flags & XM_BUILT);
  EXPECT_TRUE(view->entries[0].disabled);

  XwCheckMenuRadioItem(t.view, 30, 32, 32);
  EXPECT_EQ(XwGetMenuRadioItem(t.view, 30, 32), 32);
  EXPECT_TRUE(view->entries[2].checked);
  EXPECT_FALSE(view->entries[1].checked);
  EXPECT_TRUE(t.view[4].flags & XM_CHECKED);  // outside the run: untouched

  // The run ends at its last id: a checked entry after it does not count.
  XwCheckMenuRadioItem(t.view, 30, 32, 0);
  EXPECT_EQ(XwGetMenuRadioItem(t.view, 30, 32), 0);
  EXPECT_EQ(XwGetMenuRadioItem(t.view, 30, 40), 40);

  // First id 0: the whole table; a chosen id that no entry has clears all.
  XwCheckMenuRadioItem(t.view, 0, 0, 12345);
  for (int p = 0; t.view[p].text; p++) EXPECT_FALSE(t.view[p].flags & XM_CHECKED) << p;
  EXPECT_EQ(XwGetMenuRadioItem(t.view, 0, 0), 0);
  XwCheckMenuRadioItem(t.view, 0, 0, 31);
  EXPECT_EQ(XwGetMenuRadioItem(t.view, 0, 0), 31);
}

TEST_F(MenuTest, TablesNotYetBuiltChangeOnlyTheTable) {
  XwCheckMenuItem(t.tools, 50, 1);
  EXPECT_TRUE(t.tools[0].flags & XM_CHECKED);
  EXPECT_EQ(t.tools[0].menu, nullptr);
  XwSetMenu(main_, t.bar);
  EXPECT_TRUE(Built(t.tools)->entries[0].checked);  // built from the table as it is
}

TEST_F(MenuTest, OpeningCallsBackFirstAndChoosingPosts794) {
  XwSetMenu(main_, t.bar);
  static XwMenuItem* opened = nullptr;
  static bool disabled_when_called = false;
  // The callback may change the menu before it shows.
  main_->callback = [](int type) {
    if (type == XE_MENU_OPEN) {
      opened = reinterpret_cast<XwMenuItem*>(Inp.detail);
      disabled_when_called = Built(opened)->entries[0].disabled;
      XwEnableMenuItem(opened, 10, 0);
    }
    return Record(type);
  };
  XwMenuOpening(t.file);
  // Delivered at once, not queued.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, XE_MENU_OPEN);
  EXPECT_EQ(opened, t.file);
  EXPECT_FALSE(disabled_when_called);
  EXPECT_TRUE(Built(t.file)->entries[0].disabled);
  seen.clear();

  Inp.root_x = 321;
  Inp.root_y = 123;
  XwMenuChosen(11);
  EXPECT_TRUE(seen.empty());  // queued
  auto events = Drain({XE_MENU_COMMAND});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].window, main_);
  EXPECT_EQ(events[0].item, 11);
  EXPECT_EQ(Inp.root_x, 321);

  // Once the window that installed the bar is gone, nothing is sent to it.
  XwDestroy(main_);
  main_ = nullptr;
  XwMenuChosen(12);
  XwMenuOpening(t.file);
  EXPECT_EQ(W_MenuBar, nullptr);
  EXPECT_TRUE(Drain({XE_MENU_COMMAND, XE_MENU_OPEN}).empty());
}

TEST_F(MenuTest, PopupMenusReturnTheChosenCommand) {
  struct Case {
    std::vector<int> path;
    int result;
  } cases[] = {
      {{1}, 10},         // a plain entry
      {{4, 3, 1}, 25},   // the innermost menu of a sub-menu's sub-menu
      {{4, 2}, 21},
      {{3}, 0},          // a separator is no choice
      {{5}, 0},          // nor a disabled entry
      {{4}, 0},          // nor an entry that opens a sub-menu
      {{9}, 0},          // nor a position past the end
      {{}, 0},           // nothing chosen
  };
  for (const Case& c : cases) {
    XwHeadlessPopupChoice(c.path.data(), int(c.path.size()));
    EXPECT_EQ(XwPopupMenu(t.file), c.result) << "path of " << c.path.size();
  }
  // A pop-up never marks its table as built.
  EXPECT_FALSE(t.file[0].flags & XM_BUILT);

  // Colour entries answer with minus their position.
  XwMenuItem colours[] = {{"Black", XM_COLOR, 0, nullptr}, {"White", XM_COLOR, 0xFFFFFF, nullptr},
                          {"Red", XM_COLOR, 0x0000FF, nullptr}, {}};
  int third[] = {3};
  XwHeadlessPopupChoice(third, 1);
  EXPECT_EQ(XwPopupMenu(colours), -3);
  EXPECT_NE(XwHeadlessLastPopup().entries[2].swatch, nullptr);
}

TEST_F(MenuTest, PopupsStayWithinTheirMenuLimit) {
  // A chain of 12 nested tables: the pop-up makes at most 10 menus.
  XwMenuItem chain[12][2] = {};
  for (int i = 0; i < 12; i++) {
    chain[i][0].text = "Next";
    chain[i][0].id = i < 11 ? XwSubMenu(chain[i + 1]) : 77;
  }
  std::vector<int> path(12, 1);
  XwHeadlessPopupChoice(path.data(), 10);
  EXPECT_EQ(XwPopupMenu(chain[0]), 0);
  // Within the limit the innermost entry answers.
  XwMenuItem shallow[3][2] = {};
  shallow[0][0] = {"a", 0, XwSubMenu(shallow[1]), nullptr};
  shallow[1][0] = {"b", 0, XwSubMenu(shallow[2]), nullptr};
  shallow[2][0] = {"c", 0, 88, nullptr};
  XwHeadlessPopupChoice(path.data(), 3);
  EXPECT_EQ(XwPopupMenu(shallow[0]), 88);
}

TEST_F(MenuTest, PopupListsAnswerWithTheIndex) {
  const char* strings[] = {"zero", "", "two", "three", nullptr};
  int third[] = {3};
  XwHeadlessPopupChoice(third, 1);
  GrabWindow = main_;
  EXPECT_EQ(XwPopupList(strings, 2), 2);
  EXPECT_EQ(GrabWindow, nullptr);  // the pointer grab is cleared
  const XwMenuRec& shown = XwHeadlessLastPopup();
  ASSERT_EQ(shown.entries.size(), 4u);
  EXPECT_TRUE(shown.entries[2].checked);
  EXPECT_TRUE(shown.entries[1].separator);

  XwHeadlessPopupChoice(nullptr, 0);
  EXPECT_EQ(XwPopupList(strings, -1), -1);
  for (const XwMenuEntry& e : XwHeadlessLastPopup().entries) EXPECT_FALSE(e.checked);

  int second[] = {2};  // the separator
  XwHeadlessPopupChoice(second, 1);
  EXPECT_EQ(XwPopupList(strings, 0), -1);
}

TEST_F(MenuTest, PopupLocationIsTheWindowPositionPlusTheOffset) {
  XwWindow* w = XwCreate(0, 100, 50, 300, 200, nullptr);
  XwPopupLocation(w, 7, 9);
  EXPECT_EQ(Inp.root_x, w->x + 7);
  EXPECT_EQ(Inp.root_y, w->y + 9);
}

// The end of a session takes the menu bar, its menus and swatches, and the
// built marks in the tables; the next session builds the bar anew.
TEST_F(MenuTest, SessionEndTakesTheBarAndTheTablesForgetTheirMenus) {
  XwSetMenu(main_, t.bar);
  ASSERT_NE(Built(t.deeper), nullptr);
  int first[] = {6};
  XwHeadlessPopupChoice(first, 1);
  XwPopupMenu(t.view);
  int unused[] = {1};
  XwHeadlessPopupChoice(unused, 1);  // never used in this session
  XwEndSession();

  EXPECT_EQ(W_MenuBar, nullptr);
  for (XwMenuItem* table : {t.file, t.recent, t.deeper, t.view, t.tools}) {
    EXPECT_EQ(table[0].flags & XM_BUILT, 0u);
    EXPECT_EQ(table[0].menu, nullptr);
  }
  for (int i = 0; i < 3; i++) EXPECT_EQ(t.bar[i].menu, nullptr) << i;
  EXPECT_TRUE(XwHeadlessLastPopup().entries.empty());

  XwSession("Test", "Velmora Test", 0);
  main_ = XwCreate(0, 0, 0, 800, 600, Record);
  XwSetMenu(main_, t.bar);
  EXPECT_EQ(W_MenuBar, main_);
  XwMenuRec* file = Built(t.file);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->number, 1);  // numbered as in the first session
  EXPECT_EQ(file->entries[3].sub, Built(t.recent));
  EXPECT_EQ(Built(t.recent)->number, 1001);
  XwMenuChosen(10);
  EXPECT_EQ(Drain({XE_MENU_COMMAND}).size(), 1u);
  // The scripted choice of the old session is gone: this pop-up chooses nothing.
  EXPECT_EQ(XwPopupMenu(t.file), 0);
}

// Sessions one after another each get the swatches of their bar.
TEST_F(MenuTest, EverySessionHasItsBarSwatches) {
  for (int session = 0; session < XM_COLOR_SWATCHES + 2; session++) {
    XwSetMenu(main_, t.bar);
    ASSERT_NE(Built(t.view)->entries[5].swatch, nullptr) << session;
    XwEndSession();
    XwSession("Test", "Velmora Test", 0);
    main_ = XwCreate(0, 0, 0, 800, 600, Record);
  }
}
