// The GTK file chooser on a real X display (run under Xvfb): a save chooser
// answered from a timer the way a user would answer it.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

std::string AnswerFolder;
bool Named = false;
bool Done = false;

// Finds the chooser among the top-level windows, names the file on the first
// tick and accepts on the next ones until the chooser has gone (it loads the
// folder in the background and may decline an answer given too early).
gboolean Answer(gpointer) {
  if (Done) return G_SOURCE_REMOVE;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(w->data);
    if (!Named) {
      gtk_file_chooser_set_current_folder(chooser, AnswerFolder.c_str());
      gtk_file_chooser_set_current_name(chooser, "swatch.tif");
      Named = true;
    } else {
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
    }
    break;
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

TEST(FileChooserDisplay, SaveChooserReturnsTheNamedFile) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  unsetenv("XW_BACKEND");
  Named = Done = false;  // a repeated run answers its own chooser afresh
  XwSession("Chooser", "Velmora Chooser", 0);
  ASSERT_STREQ(XwBackendName(), "gtk");
  AnswerFolder = testsupport::NewFolder("chosen");
  char path[256] = "untitled.xpf";
  char folder[256] = "";
  g_timeout_add(200, Answer, nullptr);
  const int chosen = XwFileChooser(XW_CHOOSE_SAVE, "Save", path, sizeof path, folder, sizeof folder, "*.tif");
  Done = true;
  ASSERT_EQ(chosen, 1);
  EXPECT_EQ(std::string(path), AnswerFolder + "/swatch.tif");
  EXPECT_EQ(std::string(folder), AnswerFolder);
  XwEndSession();
}

}  // namespace
