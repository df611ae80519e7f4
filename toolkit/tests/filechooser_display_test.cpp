// The GTK file chooser on a real X display (run under Xvfb): a save chooser
// answered from a timer the way a user would answer it.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testsupport.h"
#include "xw.h"
#include "xwctl.h"

namespace {

std::string AnswerFolder;

// Finds the chooser among the top-level windows, names the file and accepts.
gboolean Answer(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data)) continue;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(w->data);
    gtk_file_chooser_set_current_folder(chooser, AnswerFolder.c_str());
    gtk_file_chooser_set_current_name(chooser, "swatch.tif");
    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
    g_list_free(windows);
    return G_SOURCE_REMOVE;
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;  // not up yet
}

TEST(FileChooserDisplay, SaveChooserReturnsTheNamedFile) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  unsetenv("XW_BACKEND");
  XwSession("Chooser", "Velmora Chooser", 0);
  ASSERT_STREQ(XwBackendName(), "gtk");
  AnswerFolder = testsupport::NewFolder("chosen");
  char path[256] = "untitled.xpf";
  char folder[256] = "";
  g_timeout_add(200, Answer, nullptr);
  ASSERT_EQ(XwFileChooser(XW_CHOOSE_SAVE, "Save", path, sizeof path, folder, sizeof folder, "*.tif"), 1);
  EXPECT_EQ(std::string(path), AnswerFolder + "/swatch.tif");
  EXPECT_EQ(std::string(folder), AnswerFolder);
  XwEndSession();
}

}  // namespace
