// The thumbnails dialog on the headless backend: its controls, a size typed
// out of range, the range combos, the format's compressions, the settings
// kept in the user's file and the thumbnails written by the save button.
// Built twice: on the headless backend, and with THUMBS_DISPLAY on GTK under
// a real display.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/base/globals.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/charts/thumbnails_internal.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

XwWindow* dialog = nullptr;
std::string folder;
struct Seen {
  int controls_visible = 0;
  std::string base, width, compression_after_format;
  int first = -1, last = -1;
};
Seen seen;

XwWindow* FindDialog() {
  for (XwWindow* w = W_Start; w; w = w->next)
    if (w->callback == SaveThumbnails && w->parent == W_Root) return w;
  return nullptr;
}

int Script(int type) {
  if (type < 1100) return type;
  dialog = FindDialog();
  if (!dialog) return 0;
  XwWindow* c = nullptr;
  char text[256];
  switch (type) {
    case 1100:
      for (int id : {311, 368, 369, 485, 486, 414, 411, 413, 185, 186})
        if ((c = XwFind(dialog, id)) && (c->state & XW_STATE_SHOWN) && c->enabled) ++seen.controls_visible;
      seen.base = XwGetText(XwFind(dialog, 311), text);
      // A width of 5 becomes 16; PNG's compressions; the last colourway
      // chosen before the first moves the first.
      XwCtlTyped(XwFind(dialog, 368), "5");
      XwCtlKey(XwFind(dialog, 368), XK_RETURN);
      XwCtlChoose(XwFind(dialog, 411), 1);
      XwCtlChoose(XwFind(dialog, 485), 2);
      XwCtlChoose(XwFind(dialog, 486), 1);
      XwSetText(XwFind(dialog, 414), folder.c_str());
      XwSendEvent(Gl.main_window, 1101, 0, 0, 0);
      break;
    case 1101:
      seen.width = XwGetText(XwFind(dialog, 368), text);
      seen.compression_after_format = std::to_string(XwGetValue(XwFind(dialog, 413)));
      seen.first = XwGetValue(XwFind(dialog, 485));
      seen.last = XwGetValue(XwFind(dialog, 486));
      XwCtlHit(XwFind(dialog, 185));
      break;
  }
  return 0;
}

TEST(ThumbnailsDialog, ControlsRulesAndSaving) {
#ifdef THUMBS_DISPLAY
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  unsetenv("XW_BACKEND");
  setenv("GDK_BACKEND", "x11", 1);
#endif
  XwSession("Main", "Velmora", 1, 0, nullptr);
#ifdef THUMBS_DISPLAY
  ASSERT_STREQ(XwBackendName(), "gtk");
#endif
  Gl.main_window = XwCreate(0, 0, 0, 1400, 1000, Script);
  storetest::NewImage(40, 20, 3);
  std::snprintf(Image.path, sizeof Image.path, "/designs/my.design.xpf");
  std::vector<ChartEntry> colors(3);
  for (auto& e : colors) e.flags = CHART_IN_USE | CHART_KIND_RGB | CHART_DERIVED;
  ColorwayRec ways[3] = {};
  const char* names[3] = {"A", "B", "C"};
  for (int k = 0; k < 3; ++k) {
    std::snprintf(ways[k].name, sizeof ways[k].name, "%s", names[k]);
    ways[k].count = 3;
    ways[k].colors = colors.data();
  }
  Image.colorways = ways;
  Image.n_colorways = 3;
  OS_RemoveUserFile("ThumbnailsPrefs");
  folder = testsupport::NewFolder("thumbs_dialog");

  XwSendEvent(Gl.main_window, 1100, 0, 0, 0);
  EXPECT_EQ(SaveThumbnails(3), 0);

  EXPECT_EQ(seen.controls_visible, 10);
  EXPECT_EQ(seen.base, "my.design");
  EXPECT_EQ(seen.width, "16");
  EXPECT_EQ(seen.compression_after_format, "0");
  EXPECT_EQ(seen.first, 1);
  EXPECT_EQ(seen.last, 1);

  // Saved: the settings, and colourway B alone as PNG of 16 x 8 pixels.
  thumbs::Prefs p{};
  ASSERT_EQ(OS_ReadUserFile("ThumbnailsPrefs", &p, sizeof p), 548);
  EXPECT_EQ(p.width, 16);
  EXPECT_EQ(p.format, 1);
  EXPECT_EQ(std::string(p.folder), folder);
  struct stat st {};
  EXPECT_EQ(stat((folder + "/my.design-B.png").c_str(), &st), 0);
  EXPECT_NE(stat((folder + "/my.design-A.png").c_str(), &st), 0);
  EXPECT_NE(stat((folder + "/my.design-C.png").c_str(), &st), 0);

  Image.colorways = nullptr;
  Image.n_colorways = 0;
  IMG_Reset();
  XwDestroy(Gl.main_window);
  Gl.main_window = nullptr;
  XwEndSession();
}

}  // namespace
