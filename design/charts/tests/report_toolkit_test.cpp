// The colourways report window on the headless backend: the page's pixels at
// 4 pixels per millimetre, its hit boxes, texts edited in place over the box
// clicked, the texts file written at closing and the PDF saved from the
// window. Built twice: on the headless backend, and with REPORT_DISPLAY on
// GTK under a real display.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <string>
#include <vector>

#include "design/base/globals.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/charts/report_internal.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

namespace {

int Pass(int type) { return type; }

// Opens the window session on the backend this program tests; false when
// there is no display to test on.
bool Begin() {
#ifdef REPORT_DISPLAY
  if (!std::getenv("DISPLAY")) return false;
  unsetenv("XW_BACKEND");
  setenv("GDK_BACKEND", "x11", 1);
#endif
  XwSession("Main", "Velmora", 1, 0, nullptr);
#ifdef REPORT_DISPLAY
  EXPECT_STREQ(XwBackendName(), "gtk");
#endif
  return true;
}

uint32_t Pixel(XwWindow* w, int x, int y) { return static_cast<uint32_t>(XwReadPixel(w, x, y)); }

TEST(ReportScreen, MillimetresToPixels) {
  if (!Begin()) GTEST_SKIP() << "needs a display";
  XwWindow* w = XwCreate(-221, 0, 0, 400, 200, Pass);
  XwPush(w);
  XwBox(0, 0, 400, 200, 0xFFFFFF);
  PXW_SetColor(0, 0, 0);
  // A rectangle at 25.9 mm starts at the pixel of 25 mm (107), 2 pixels wide.
  PXW_DrawRect(25.9f, 10, 5.5f, 5);
  EXPECT_EQ(Pixel(w, 106, 60), 0xFFFFFFu);
  EXPECT_EQ(Pixel(w, 107, 60), 0u);
  EXPECT_EQ(Pixel(w, 108, 60), 0u);
  EXPECT_EQ(Pixel(w, 109, 60), 0xFFFFFFu);
  EXPECT_EQ(Pixel(w, 130, 60), 0xFFFFFFu);
  EXPECT_EQ(Pixel(w, 131, 60), 0u);  // right edge at 4 x trunc(31.4) + 7
  EXPECT_EQ(Pixel(w, 132, 60), 0u);
  ASSERT_NE(w->boxes, nullptr);
  ASSERT_EQ(w->boxes->count, 1);
  EXPECT_EQ(w->boxes->boxes[0].x, 107);
  EXPECT_EQ(w->boxes->boxes[0].y, 47);
  EXPECT_EQ(w->boxes->boxes[0].width, 24);
  EXPECT_EQ(w->boxes->boxes[0].height, 20);

  // A text at 25.9 mm starts at pixel 111.
  XwBox(0, 0, 400, 200, 0xFFFFFF);
  PXW_DrawText("Helvetica", 9, 25.9f, 30, "HHH");
  int first = -1;
  for (int x = 0; x < 400 && first < 0; ++x)
    for (int y = 120; y < 160; ++y)
      if (Pixel(w, x, y) != 0xFFFFFFu) {
        first = x;
        break;
      }
  EXPECT_GE(first, 111);
  EXPECT_LE(first, 113);
  for (const char* t : {"", "i", "Total", "Colourway report of 12 rows"})
    EXPECT_EQ(PXW_TextWidth("Helvetica", 9, t), XwTextWidth(XWF_NORMAL, t) / 4) << t;
  XwPop();
  XwDestroy(w);
  XwEndSession();
}

// The scripted user: steps run from the main window's callback while the
// report window waits for events.
XwWindow* report = nullptr;
std::string pdf_path;
std::vector<std::string> edits_seen;
std::vector<XwHitBox> edit_boxes;
std::vector<uint32_t> pixels;

XwWindow* FindReport() {
  for (XwWindow* w = W_Start; w; w = w->next)
    if (w->callback == SaveColorwaysReport && w->parent == W_Root) return w;
  return nullptr;
}

void Click(int x, int y) {
  XwTestPointer(report, x, y, 1);
  XwTestPointer(report, x, y, -1);
}

int Script(int type) {
  if (type < 1100) return type;
  report = FindReport();
  if (!report) return 0;
  if (type == 1100) {
    // The first colourway's first cell (x 25..43 mm, y 19..34 mm), its
    // frame, and an empty cell.
    pixels = {Pixel(report, 170, 110), Pixel(report, 107, 120), Pixel(report, 108, 120), Pixel(report, 109, 120),
              Pixel(report, 4 * 25 + 7 + 4 * 18 * 6 + 40, 4 * 19 + 7 + 4 * 15 * 5 + 30)};
    Click(381 + 100, 7 + 10);  // the centred header text
  } else if (type == 1101) {
    // Cell (row 0, column 2): x 25 + 2 x 255/14 = 61.4 mm, y 19 mm.
    Click(4 * 62 + 7 + 20, 4 * 19 + 7 + 30);
  } else if (type == 1102) {
    XwCtlHit(XwFind(report, 185));
    XwSendEvent(report, XE_CLOSE, 0, 0, 0);
  }
  return 0;
}

int ChoosePdf(ZefDialogRequest* request) {
  edits_seen.push_back(std::string("dialog:") + request->path + "|" + (request->folder ? request->folder : ""));
  std::snprintf(request->path, static_cast<size_t>(request->path_size), "%s", pdf_path.c_str());
  return 1;
}

TEST(ReportWindow, EditsTextsInPlaceAndSavesAPdf) {
  if (!Begin()) GTEST_SKIP() << "needs a display";
  Gl.main_window = XwCreate(0, 0, 0, 1400, 1000, Script);
  storetest::NewImage(400, 300, 5);
  std::snprintf(Image.path, sizeof Image.path, "/designs/my.design.xpf");
  std::vector<ChartEntry> colors(5);
  for (int i = 0; i < 5; ++i) {
    colors[i].flags = CHART_IN_USE | CHART_KIND_RGB | CHART_DERIVED;
    colors[i].red = static_cast<uint8_t>(200 - 30 * i);
    colors[i].green = 60;
    colors[i].blue = static_cast<uint8_t>(30 * i);
  }
  ColorwayRec ways[2] = {};
  std::snprintf(ways[0].name, sizeof ways[0].name, "Warm");
  std::snprintf(ways[1].name, sizeof ways[1].name, "Cool");
  for (auto& w : ways) {
    w.count = 5;
    w.colors = colors.data();
  }
  Image.colorways = ways;
  Image.n_colorways = 2;
  OS_RemoveUserFile("DispoText");

  const std::string folder = testsupport::NewFolder("report_window");
  pdf_path = folder + "/my.pdf";
  ZEF_SetDialogHandler(ChoosePdf);
  static const char* typed[] = {"Hello_$n", "Note"};
  XwModalHook = [](XwWindow* edit) {
    const size_t i = edit_boxes.size();
    edit_boxes.push_back(XwHitBox{edit->x, edit->y, edit->width, edit->height, 0});
    if (i >= 2) return;
    XwCtlTyped(edit, typed[i]);
    XwCtlKey(edit, XK_RETURN);
    XwSendEvent(Gl.main_window, static_cast<int>(1101 + i), 0, 0, 0);
  };
  XwSendEvent(Gl.main_window, 1100, 0, 0, 0);
  EXPECT_EQ(SaveColorwaysReport(3), 0);
  XwModalHook = nullptr;
  ZEF_SetDialogHandler(nullptr);

  ASSERT_EQ(pixels.size(), 5u);
  EXPECT_EQ(pixels[0], (60u << 8) | 200u) << "the first colour: 200, 60, 0";
  EXPECT_EQ(pixels[1], 0u);
  EXPECT_EQ(pixels[2], 0u);
  EXPECT_EQ(pixels[3], (60u << 8) | 200u);
  EXPECT_EQ(pixels[4], 0xFFFFFFu);

  // The edit fields lay over the box clicked: the header's, and a cell's
  // bottom 24 pixels.
  ASSERT_EQ(edit_boxes.size(), 2u);
  EXPECT_EQ(edit_boxes[0].x, 381);
  EXPECT_EQ(edit_boxes[0].y, 7);
  EXPECT_EQ(edit_boxes[0].width, 374);
  EXPECT_EQ(edit_boxes[1].x, 4 * 61 + 7);
  EXPECT_EQ(edit_boxes[1].y, 4 * 34 + 7 - 24);
  EXPECT_EQ(edit_boxes[1].height, 24);

  // The save dialog proposed the design's name with ".pdf" in its folder.
  ASSERT_EQ(edits_seen.size(), 1u);
  EXPECT_EQ(edits_seen[0], "dialog:my.design.pdf|/designs");
  EXPECT_STREQ(report::table.cell[0][2], "Note");

  // Closing kept the texts, unexpanded.
  uint8_t bytes[1152];
  ASSERT_EQ(OS_ReadUserFile("DispoText", bytes, sizeof bytes), 1152);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 128), "Hello_$n");
  EXPECT_EQ(bytes[0], 0);

  // The PDF holds the edited texts.
  ASSERT_EQ(testsupport::RunProgram({"pdftotext", pdf_path, folder + "/text.txt"}), 0);
  const std::string text = testsupport::ReadFile(folder + "/text.txt");
  EXPECT_NE(text.find("Hello_my"), std::string::npos) << text;
  EXPECT_NE(text.find("Note"), std::string::npos) << text;
  EXPECT_NE(text.find("Warm"), std::string::npos) << text;

  Image.colorways = nullptr;
  Image.n_colorways = 0;
  IMG_Reset();
  XwDestroy(Gl.main_window);
  Gl.main_window = nullptr;
  XwEndSession();
}

}  // namespace
