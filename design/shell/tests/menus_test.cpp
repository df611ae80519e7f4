// Menus: the titles and items shown, enabled and checked over image type and
// mode, the toolbar states, the locks, and the utility menu file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/areas/areas.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"
#include "msgcat/msgcat.h"

namespace {

int Hidden(int title) { return (MainMenu[title].flags & XM_HIDDEN) != 0; }
uint32_t FlagsOf(XwMenuItem* table, intptr_t id) {
  for (int p = 0; table[p].text; ++p)
    if (table[p].id == id) return table[p].flags;
  ADD_FAILURE() << "no item " << id;
  return 0;
}
int Enabled(XwMenuItem* table, intptr_t id) { return !(FlagsOf(table, id) & XM_DISABLED); }

// Entries of a table and its sub-tables that have a command or a sub-menu
// but no text (an empty text would show as a separator). The recent files
// are filled at run time.
void EmptyEntries(XwMenuItem* table, const std::string& where, std::vector<std::string>& empty) {
  for (int p = 0; table[p].text; ++p) {
    const XwMenuItem& item = table[p];
    if (item.id == 0) continue;  // a separator
    const std::string here = where + "/" + (item.text[0] ? item.text : "#" + std::to_string(p));
    if (!item.text[0]) empty.push_back(here);
    if (item.id >= XM_SUBMENU_MIN) {
      auto* sub = reinterpret_cast<XwMenuItem*>(item.id);
      if (sub != RecentFiles && sub != M_Utilities) EmptyEntries(sub, here, empty);
    }
  }
}

class Menus : public ::testing::Test {
 protected:
  void TearDown() override {
    IMG_Reset();
    GL_Reset();
    FUNC_Reset();
    MNU_Reset();
  }
};

TEST_F(Menus, EveryEntryHasItsTextInEveryLanguage) {
  for (const char* language : {"eng", "deu", "fra", "ita", "por", "spa", "slo"}) {
    ASSERT_EQ(MSG_LoadFile((std::string(CATALOGUE_DIR) + "/zk-msgs." + language).c_str()), MSG_OK) << language;
    std::vector<std::string> empty;
    EmptyEntries(MainMenu, language, empty);
    EmptyEntries(Windows, std::string(language) + " windows", empty);
    for (const std::string& e : empty) ADD_FAILURE() << "no text: " << e;
  }
}

// The File menu comes first and holds open, save, print, the preferences and
// quit (last), by their function codes, in both modes.
TEST_F(Menus, FileMenuFirstWithPreferencesAndQuit) {
  ASSERT_EQ(MSG_LoadFile((std::string(CATALOGUE_DIR) + "/zk-msgs.eng").c_str()), MSG_OK);
  EXPECT_STREQ(MainMenu[0].text, "File");
  EXPECT_EQ(MainMenu[0].id, XwSubMenu(M_File));
  for (XwMenuItem* table : {M_File, M_FileDW}) {
    int last = 0;
    for (int p = 0; table[p].text; ++p) last = p;
    EXPECT_EQ(table[last].id, 32) << "Quit ends the menu";
    EXPECT_STREQ(table[last].text, "Quit");
    for (int code : {24, 25, 11}) FlagsOf(table, code);  // present (FlagsOf fails otherwise)
  }
  FlagsOf(M_File, 29);
  EXPECT_STREQ(FUNC_MenuEntry(32)->name, "End");
  EXPECT_STREQ(FUNC_MenuEntry(11)->name, "ChangePreferences");
}

// Texts name what their command opens: no menu shows one text twice, and the
// items, bars and dialog titles read as listed.
TEST_F(Menus, LabelsNameTheirOwnCommand) {
  ASSERT_EQ(MSG_LoadFile((std::string(CATALOGUE_DIR) + "/zk-msgs.eng").c_str()), MSG_OK);
  std::vector<std::string> twice;
  auto check_table = [&](auto&& self, XwMenuItem* table, const std::string& where) -> void {
    std::vector<std::string> seen;
    for (int p = 0; table[p].text; ++p) {
      const XwMenuItem& item = table[p];
      if (item.id == 0 || !item.text[0] || (item.flags & XM_HIDDEN)) continue;
      for (const std::string& s : seen)
        if (s == item.text) twice.push_back(where + "/" + item.text);
      seen.emplace_back(item.text);
      if (item.id >= XM_SUBMENU_MIN) {
        auto* sub = reinterpret_cast<XwMenuItem*>(item.id);
        if (sub != RecentFiles && sub != M_Utilities) self(self, sub, where + "/" + item.text);
      }
    }
  };
  // The titles of the two modes share their texts; each menu is checked.
  for (int t = 0; MainMenu[t].text; ++t)
    check_table(check_table, reinterpret_cast<XwMenuItem*>(MainMenu[t].id), MainMenu[t].text);
  for (const std::string& t : twice) ADD_FAILURE() << "shown twice: " << t;

  auto text = [](XwMenuItem* table, intptr_t id) -> std::string {
    for (int p = 0; table[p].text; ++p)
      if (table[p].id == id) return table[p].text;
    return "?";
  };
  EXPECT_EQ(text(M_Tools, 107), "Coordinates");
  EXPECT_EQ(text(M_Tools, 110), "Current colour");
  EXPECT_EQ(text(M_Tools, 113), "Colours");  // the colour table panel's title
  EXPECT_EQ(text(ColorReduction, 86), "Manual");
  EXPECT_EQ(text(ColorReduction, 87), "Automatic");
  EXPECT_EQ(text(FullColorReduction, 87), "Automatic");
  // The catalogue texts of the colour-count bar, the repeat settings and the
  // coordinate dialog's rows.
  struct Slot {
    int slot;
    const char* text;
  } slots[] = {{98, "Colours"}, {513, "Step and repeat"}, {577, "Reference"}, {570, "Point"}};
  for (const Slot& s : slots) EXPECT_STREQ(MSX[s.slot], s.text) << s.slot;
}

TEST_F(Menus, TitlesFollowImageTypeAndMode) {
  struct Case {
    int state, type, dw;
    int properties, edit, area, gray, color, full, layer, file, file_dw, draw_dw, waves, view;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
      {1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1},
      {2, 2, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1},
      {1, 3, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1},
      {1, 4, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1},
      {1, 5, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1},
      {1, 6, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1},
      {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
      {1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0},
      {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    Image.state = static_cast<uint8_t>(c.state);
    Image.image_type = static_cast<uint8_t>(c.type);
    Gl.dodazuvezoz_mode = static_cast<uint8_t>(c.dw);
    MainMenuInit(nullptr);
    const std::string at = "state " + std::to_string(c.state) + " type " + std::to_string(c.type) +
                           " dw " + std::to_string(c.dw);
    EXPECT_EQ(!Hidden(MNU_PROPERTIES), c.properties) << at;
    EXPECT_EQ(!Hidden(MNU_EDIT), c.edit) << at;
    EXPECT_EQ(!Hidden(MNU_AREA), c.area) << at;
    EXPECT_EQ(!Hidden(MNU_GRAY), c.gray) << at;
    EXPECT_EQ(!Hidden(MNU_COLOR), c.color) << at;
    EXPECT_EQ(!Hidden(MNU_FULLCOLOR), c.full) << at;
    EXPECT_EQ(!Hidden(MNU_LAYER), c.layer) << at;
    EXPECT_EQ(!Hidden(MNU_FILE), c.file) << at;
    EXPECT_EQ(!Hidden(MNU_FILE_DW), c.file_dw) << at;
    EXPECT_EQ(!Hidden(MNU_DRAW_DW), c.draw_dw) << at;
    EXPECT_EQ(!Hidden(MNU_WAVEFORMS), c.waves) << at;
    EXPECT_EQ(!Hidden(MNU_VIEW), c.view) << at;
    const int two_item = c.type == 3 || c.type == 6;
    EXPECT_EQ((FlagsOf(M_Area, 136) & XM_HIDDEN) != 0, two_item) << at;
    EXPECT_EQ((FlagsOf(M_Area, XwSubMenu(M_Area_load_mode)) & XM_HIDDEN) == 0, two_item) << at;
  }
}

TEST_F(Menus, ImageModeItemsByType) {
  Image.state = IMG_STATE_SAVED;
  for (int type = 1; type <= 6; ++type) {
    Image.image_type = static_cast<uint8_t>(type);
    Image.ncolors = 10;
    MainMenuInit(M_Properties);
    for (int k = 1; k <= 6; ++k)
      EXPECT_EQ((FlagsOf(ImageMode, 13 + k) & XM_CHECKED) != 0, k == type) << type << " " << k;
    EXPECT_EQ(Enabled(ImageMode, 14), type != 1);
    EXPECT_EQ(Enabled(ImageMode, 16), type != 3);
    EXPECT_EQ(Enabled(ImageMode, 18), type != 5);
  }
  Image.image_type = 4;
  Image.ncolors = 65000;
  MainMenuInit(M_Properties);
  EXPECT_FALSE(Enabled(ImageMode, 16));
  Image.mask_mode = 2;
  MainMenuInit(M_Properties);
  EXPECT_EQ(Mask_options[0].text, MSX[621]);
}

// The image-type sub-menu follows a load whichever title is opened next: the
// file menu seen without an image, then a design loaded, then the
// properties menu opened.
TEST_F(Menus, ImageTypeFollowsALoad) {
  Image.state = IMG_STATE_NONE;
  MainMenuInit(M_File);
  MainMenuInit(M_Properties);
  EXPECT_FALSE(Enabled(M_Properties, XwSubMenu(ImageMode)));
  Image.state = IMG_STATE_SAVED;
  Image.image_type = IMG_TYPE_INDEXED;
  MainMenuInit(nullptr);
  MainMenuInit(M_Properties);
  EXPECT_TRUE(Enabled(M_Properties, XwSubMenu(ImageMode)));
}

// A menu on the screen ticks a check item by itself when it is chosen: the
// image-type items are sent again whenever the sub-menu opens, so that a
// conversion that did not happen (refused, or not built) leaves no tick.
std::vector<std::pair<intptr_t, uint32_t>> sent;
void RecordItem(XwMenuItem* table, intptr_t id, uint32_t flags, const char*) {
  if (table == ImageMode) sent.emplace_back(id, flags);
}

TEST_F(Menus, ImageTypeTicksAreSentAgainWhenTheSubMenuOpens) {
  ShellUiOps ops = *ShellUI_Get();
  ops.menu_item = RecordItem;
  const ShellUiOps* before = ShellUI_Set(&ops);
  Image.state = IMG_STATE_SAVED;
  Image.image_type = IMG_TYPE_INDEXED;
  MainMenuInit(M_Properties);
  sent.clear();
  MainMenuInit(ImageMode);  // nothing changed in the table since
  ShellUI_Set(before);
  ASSERT_EQ(sent.size(), 6u);
  for (const auto& [id, flags] : sent) EXPECT_EQ((flags & XM_CHECKED) != 0, id == 16) << id;
}

// With no area active the active record is the image record: the edit
// commands that need the whole image are on, those of an active area off.
TEST_F(Menus, AreaItemsWithNoActiveArea) {
  Image.state = IMG_STATE_SAVED;
  Image.image_type = 3;
  Image.ncolors = 10;
  Image.n_layers = 0;
  Image.n_colorways = 0;  // the size changes are off while colourways exist
  ASSERT_EQ(GetActiveArea(), &Image);
  MainMenuInit(M_Edit);
  EXPECT_TRUE(Enabled(M_Edit, XwSubMenu(Cut_mode)));
  EXPECT_TRUE(Enabled(M_Edit, 62));
  EXPECT_TRUE(Enabled(M_Edit, 64));
  MainMenuInit(M_Area);
  for (int code : {78, 79, 80, 81, 82}) EXPECT_FALSE(Enabled(M_Area, code)) << code;
  EXPECT_FALSE(Enabled(M_Area, XwSubMenu(M_Area_place_mode)));
  EXPECT_FALSE(Enabled(M_Area_del_area, 73));
}

TEST_F(Menus, FileAndViewItems) {
  Image.state = IMG_STATE_NONE;
  MainMenuInit(M_File);
  EXPECT_FALSE(Enabled(M_File, 25));
  EXPECT_TRUE(Enabled(M_File, 29));
  Image.state = IMG_STATE_MODIFIED;
  Image.n_layers = 3;
  MainMenuInit(M_File);
  EXPECT_TRUE(Enabled(M_File, 25));
  EXPECT_NE(FlagsOf(M_File, 28) & XM_DOTS, 0u);
  Cfg.flags = PREFS_RULERS;
  Gl.pivot_mark_on = 1;
  MainMenuInit(M_View);
  EXPECT_NE(FlagsOf(M_View, 117) & XM_CHECKED, 0u);
  EXPECT_EQ(FlagsOf(M_View, 118) & XM_CHECKED, 0u);
  EXPECT_NE(FlagsOf(M_View, 116) & XM_CHECKED, 0u);
  Gl.pivot_mark_on = 0;
}

TEST_F(Menus, ToolbarStates) {
  struct Case {
    int state, current, code, expect;
  } cases[] = {
      {0, 0, 24, 1},  {0, 24, 24, 2}, {0, 0, 25, 0},   {1, 0, 25, 1},  {0, 0, 29, 1},
      {1, 0, 137, 0}, {1, 0, 176, 1}, {1, 136, 176, 2}, {1, 177, 177, 2}, {1, 0, 177, 1},
      {0, 0, 177, 0}, {1, 36, 173, 3}, {1, 40, 174, 3}, {1, 0, 175, 1},  {0, 0, 139, 0},
  };
  Gl.undo_steps = 0;  // nothing to undo, whatever ran before
  for (const Case& c : cases) {
    Image.state = static_cast<uint8_t>(c.state);
    ActFunc = c.current;
    EXPECT_EQ(MNU_ToolbarState(c.code), c.expect) << c.code << " state " << c.state;
  }
}

TEST_F(Menus, ToolbarClicksAreSwallowedWhileLocked) {
  int seen = 0;
  static int* watch;
  watch = &seen;
  ToolbarHandler = [](int code) { *watch = code; };
  TB_locked = 1;
  EXPECT_EQ(ToolbarSelect(25), 0);
  EXPECT_EQ(seen, 0);
  TB_locked = 0;
  EXPECT_EQ(ToolbarSelect(25), 25);
  EXPECT_EQ(seen, 25);
  ToolbarHandler = MainMenuSelect;
}

// A tool's toolbar takes the clicks while the menu titles it locked stay
// locked; putting the main toolbar back restores the handler and the lock.
TEST_F(Menus, ToolToolbarTakesClicksAndGivesThemBack) {
  static int seen;
  seen = 0;
  XwToolbarItem table[] = {{XTB_KIND(XTB_TEXT) | 24, "Go", 186, nullptr}, {0, nullptr, 0, nullptr}};
  TB_locked = 1;  // the tool locked the menus first
  SetToolbar(table, [](int code) { seen = code; });
  EXPECT_EQ(MNU_ShownToolbar, table);
  EXPECT_EQ(TB_locked, 0);
  EXPECT_EQ(ToolbarSelect(186), 186);
  EXPECT_EQ(seen, 186);
  // Shown again (a tool that rebuilds its toolbar) the lock is taken off once.
  SetToolbar(table, nullptr);
  EXPECT_EQ(TB_locked, 0);
  EXPECT_EQ(ToolbarHandler, nullptr);
  SetToolbar(nullptr, nullptr);
  EXPECT_EQ(MNU_ShownToolbar, nullptr);
  EXPECT_EQ(ToolbarHandler, MainMenuSelect);
  EXPECT_EQ(TB_locked, 1);
  TB_locked = 0;
  // Without a lock nothing is added back.
  SetToolbar(table, nullptr);
  MNU_ResetToolbar();
  EXPECT_EQ(TB_locked, 0);
  EXPECT_EQ(ToolbarHandler, MainMenuSelect);
}

TEST_F(Menus, UtilityFileLines) {
  // The long lines are made before the table, which only points at them.
  const std::string long_label = std::string(60, 'L') + "|cmd\n";
  const std::string long_command = "X|" + std::string(200, 'c') + "\n";
  struct Case {
    const char* file;
    int count;
    const char* first_label;
    const char* first_command;
  } cases[] = {
      {"", 0, "", ""},
      {"no bar here\n", 0, "", ""},
      {"Label|\n", 0, "", ""},
      {"|cmd\n", 0, "", ""},
      {"List|ls -l | sort\r\n", 1, "List", "ls -l | sort"},
      {"A|a\nB|b\r\nC|c", 3, "A", "a"},
      {long_label.c_str(), 1, "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", "cmd"},
      {long_command.c_str(), 1, "X", nullptr},
  };
  for (const Case& c : cases) {
    std::string file(c.file);
    EXPECT_EQ(MNU_ParseUtilities(file.data(), static_cast<long>(file.size())), c.count) << c.file;
    if (c.count == 0) {
      EXPECT_EQ(M_Utilities[6].text, nullptr) << "no separator without commands";
      continue;
    }
    EXPECT_STREQ(U_name[0], c.first_label);
    if (c.first_command) {
      EXPECT_STREQ(U_exec[0], c.first_command);
    } else {
      EXPECT_EQ(std::string(U_exec[0]), std::string(97, 'c')) << "cut with the line at 99";
    }
    EXPECT_STREQ(M_Utilities[6].text, "");
    EXPECT_EQ(M_Utilities[7].id, 65000);
  }
  std::string many;
  for (int i = 0; i < 30; ++i) many += "L" + std::to_string(i) + "|c\n";
  EXPECT_EQ(MNU_ParseUtilities(many.data(), static_cast<long>(many.size())), MNU_USER_COMMANDS);
  EXPECT_EQ(M_Utilities[7 + MNU_USER_COMMANDS].text, nullptr);
}

TEST_F(Menus, SplitCommandKeepsWordsWithoutAShell) {
  struct Case {
    const char* command;
    int argc;
    const char* words[4];
  } cases[] = {
      {"ls -l", 2, {"ls", "-l"}},
      {"echo 'a b' \"c d\"", 3, {"echo", "a b", "c d"}},
      {"rm x; reboot", 3, {"rm", "x;", "reboot"}},
      {"a\\ b", 1, {"a b"}},
      {"  ", 0, {}},
      {"echo 'open", 0, {}},
  };
  for (const Case& c : cases) {
    char storage[256];
    const char* argv[32];
    EXPECT_EQ(SH_SplitCommand(c.command, storage, sizeof storage, argv, 32), c.argc) << c.command;
    for (int i = 0; i < c.argc; ++i) EXPECT_STREQ(argv[i], c.words[i]) << c.command;
    if (c.argc > 0) {
      EXPECT_EQ(argv[c.argc], nullptr);
    }
  }
}

}  // namespace
