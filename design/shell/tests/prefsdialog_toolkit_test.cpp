// The preferences dialog through the toolkit (headless backend): it locks the
// menus while it runs, and when it ends (nothing more can arrive) it keeps
// the typed minutes, saves the preferences and unlocks the menus.
#include <gtest/gtest.h>

#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "toolkit/xw.h"

namespace {

TEST(PrefsDialogToolkit, RunsAndSavesWhenItEnds) {
  XwSession("Main", "Velmora III 9.84", 1);
  ShellUI_UseToolkit();
  PrefsDefaults();
  Cfg.main_x = 0;
  Cfg.main_y = 0;
  CreateMainFrame();
  // The status bar's repeating timer would keep a headless wait busy for
  // ever; without it, the dialog's wait ends when nothing more can arrive.
  XwTimer(Gl.status_bar_window, 17227, 0);
  XwTimer(Gl.main_window, 492, 0);  // the save reminder's likewise
  Cfg.save_reminder_minutes = 17;
  Cfg.whole_image_undo = 1;
  EXPECT_EQ(ChangePreferences(4), 0) << "other ops do nothing";
  EXPECT_EQ(ChangePreferences(3), 0);
  EXPECT_EQ(Prefs_Wid, nullptr);
  EXPECT_EQ(MenuBar_locked, 0) << "the menus are unlocked again";
  EXPECT_EQ(Cfg.save_reminder_minutes, 17) << "the edit box started with the stored minutes";
  EXPECT_EQ(Cfg.whole_image_undo, 1) << "the combo started with the stored choice";
  unsigned char bytes[PREFS_SIZE];
  ASSERT_EQ(SH_ReadUserFile("MainPrefs-979", bytes, sizeof bytes), static_cast<long>(PREFS_SIZE));
  int16_t minutes;
  std::memcpy(&minutes, bytes + 242, 2);
  EXPECT_EQ(minutes, 17);
  XwEndSession();
}

}  // namespace
