// File > Open and the recent-files list on a display (GTK on Xvfb): the menu
// entries are activated as a click activates them, the file chooser is
// answered from a timer as a user answers it, and the main loop opens the
// design the way the running program does.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "design/files/filedialogs_toolkit.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "testsupport/testsupport.h"
#include "testsupport/xdisplay.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

namespace {

std::string Answer;    // the file the chooser is to open
bool Chosen = false;   // set on the chooser, accepting from the next tick
bool Answered = false; // the chooser has been accepted and has gone

// Finds the visible file chooser, selects the file on the first tick and
// accepts on the next ones (the chooser loads its folder in the background
// and may decline an answer given too early).
gboolean AnswerChooser(gpointer) {
  if (Answered) return G_SOURCE_REMOVE;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(w->data);
    if (!Chosen) {
      gtk_file_chooser_set_filename(chooser, Answer.c_str());
      Chosen = true;
    } else {
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
    }
    break;
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

std::string Label(GtkWidget* item) {
  const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  if (text && *text) return text;
  // Entries with an icon carry their label inside a box.
  std::string found;
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(item)); child && GTK_IS_CONTAINER(child)) {
    GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* p = parts; p && found.empty(); p = p->next)
      if (GTK_IS_LABEL(p->data)) found = gtk_label_get_text(GTK_LABEL(p->data));
    g_list_free(parts);
  } else if (child && GTK_IS_LABEL(child)) {
    found = gtk_label_get_text(GTK_LABEL(child));
  }
  return found;
}

// The menu item under the titles path (each a prefix of the entry's text),
// searched from the menu bar of the main window down its sub-menus.
GtkWidget* FindItem(GtkWidget* shell, const std::vector<std::string>& path, size_t depth = 0) {
  GtkWidget* found = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* i = items; i && !found; i = i->next) {
    if (!GTK_IS_MENU_ITEM(i->data)) continue;
    GtkWidget* item = GTK_WIDGET(i->data);
    if (Label(item).rfind(path[depth], 0) != 0) continue;
    if (depth + 1 == path.size()) {
      found = item;
    } else if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      found = FindItem(sub, path, depth + 1);
    }
  }
  g_list_free(items);
  return found;
}

GtkWidget* FindMenuBar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = FindMenuBar(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

GtkWidget* MainMenuBar() {
  GtkWidget* bar = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !bar; w = w->next)
    if (gtk_widget_get_visible(GTK_WIDGET(w->data))) bar = FindMenuBar(GTK_WIDGET(w->data));
  g_list_free(windows);
  return bar;
}

// Runs the main loop's passes until the open design has the given width:
// the menu's event, then the command it chose.
bool LoopUntilWidth(int width) {
  for (int pass = 0; pass < 6 && Image.width != width; ++pass) MainLoopStep();
  return Image.width == width;
}

std::vector<uint32_t> SaveDesign(const std::string& path, int width, int height, unsigned seed) {
  storetest::NewImage(width, height, 40, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    std::vector<uint32_t> row = storetest::RandomRuns(rng, width);
    ISL_store(y, -1, row.data());
  }
  for (uint32_t c = 0; c < 40; ++c) Image.colors[c] = {0, uint8_t(c * 3), uint8_t(c * 5), uint8_t(c * 6)};
  EXPECT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
  return storetest::StoredPixels();
}

TEST(OpenMenuDisplay, FileOpenThroughTheChooserThenTheRecentListReopensTheFirst) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  unsetenv("XW_BACKEND");
  setenv("GDK_BACKEND", "x11", 1);
  // A main loop that never gets its event would wait for ever.
  alarm(120);
  // The English catalogue: the menu entries are found by their texts.
  ASSERT_EQ(MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng"), MSG_OK);
  XwSession("Main", "Velmora III 9.84", 1);
  ASSERT_STREQ(XwBackendName(), "gtk");
  ShellUI_UseToolkit();
  ZK_InstallFileDialogs();
  PrefsDefaults();
  Cfg.main_x = Cfg.main_y = 0;
  Cfg.main_width = 1000;
  Cfg.main_height = 700;

  const std::string folder = testsupport::NewFolder("opened");
  const std::string first = folder + "/first.xpf", second = folder + "/second.xpf";
  const std::vector<uint32_t> second_pixels = SaveDesign(second, 300, 20, 2);
  const std::vector<uint32_t> first_pixels = SaveDesign(first, 200, 30, 1);
  std::memset(RecentFilesList, 0, sizeof RecentFilesList);
  CreateMainFrame();
  testsupport::Settle();

  // As from the command line: the first design.
  LoadImage(first.c_str(), LOAD_GIVEN, 0);
  ASSERT_EQ(Image.width, 200);
  EXPECT_EQ(std::string(RecentFilesList[0]), first);
  testsupport::Settle();

  GtkWidget* bar = MainMenuBar();
  ASSERT_NE(bar, nullptr);
  GtkWidget* open = FindItem(bar, {MSX[1], MSX[32]});
  ASSERT_NE(open, nullptr) << "File > " << MSX[32];
  Answer = second;
  Chosen = Answered = false;
  const guint timer = g_timeout_add(200, AnswerChooser, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(open));
  ASSERT_TRUE(LoopUntilWidth(300)) << "File > Open did not open " << second;
  Answered = true;
  g_source_remove(timer);
  EXPECT_EQ(std::string(Gl.image_path), second);
  EXPECT_EQ(storetest::StoredPixels(), second_pixels);
  EXPECT_EQ(std::string(RecentFilesList[0]), second);
  EXPECT_EQ(std::string(RecentFilesList[1]), first);
  testsupport::Settle();

  // The recent list names the first design second; choosing it reopens it.
  bar = MainMenuBar();
  ASSERT_NE(bar, nullptr);
  GtkWidget* recent = FindItem(bar, {MSX[1], MSX[828], "first.xpf"});
  ASSERT_NE(recent, nullptr) << "File > " << MSX[828] << " > first.xpf";
  gtk_menu_item_activate(GTK_MENU_ITEM(recent));
  ASSERT_TRUE(LoopUntilWidth(200)) << "the recent list did not reopen " << first;
  EXPECT_EQ(std::string(Gl.image_path), first);
  EXPECT_EQ(storetest::StoredPixels(), first_pixels);
  EXPECT_EQ(std::string(RecentFilesList[0]), first);
  testsupport::Settle();

  // File > Open of a TIFF imports it; it has no save path of its own, so
  // nothing is ever saved over it.
  const std::string scan = folder + "/scan.tif";
  {
    ZefFile* f = ZEF_Open(scan.c_str(), "w");
    ASSERT_NE(f, nullptr);
    f->info->width = 120;
    f->info->height = 40;
    f->info->image_type = ZEF_TYPE_RGB;
    ASSERT_EQ(ZEF_WriteInfo(f), 0);
    std::vector<uint8_t> row(120 * 3);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 360; ++x) row[x] = static_cast<uint8_t>(x + y);
      ASSERT_EQ(ZEF_WriteRGBLine(f, row.data()), 0);
    }
    ASSERT_EQ(ZEF_Close(f), 0);
  }
  const std::string scan_bytes = testsupport::ReadFile(scan);
  bar = MainMenuBar();
  ASSERT_NE(bar, nullptr);
  open = FindItem(bar, {MSX[1], MSX[32]});
  ASSERT_NE(open, nullptr);
  Answer = scan;
  Chosen = Answered = false;
  const guint timer2 = g_timeout_add(200, AnswerChooser, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(open));
  ASSERT_TRUE(LoopUntilWidth(120)) << "File > Open did not import " << scan;
  Answered = true;
  g_source_remove(timer2);
  EXPECT_EQ(Image.height, 40);
  EXPECT_EQ(Image.image_type, IMG_TYPE_FULLCOLOR);
  EXPECT_EQ(Gl.image_path[0], 0);
  EXPECT_EQ(std::string(RecentFilesList[0]), scan);
  EXPECT_EQ(testsupport::ReadFile(scan), scan_bytes);
  alarm(0);
  XwEndSession();
}

}  // namespace
