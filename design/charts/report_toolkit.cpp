// The colourways report window: the report page drawn at 4 pixels per
// millimetre, each framed text edited in place by a click, the page saved as
// a PDF file. The page's layout and drawing are the chart core's
// (report_internal.h); this file holds the screen operations and the window.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/base/globals.h"
#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/charts/report_internal.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

constexpr int kWidth = 1135, kHeight = 845;
constexpr int kSave = 185;
constexpr int kHeaderBoxes = 3;

XwWindow* Wid = nullptr;
uint32_t text_color = 0;

// Millimetres to pixels of the page: whole millimetres, 4 pixels each, 7 in.
int Pixel(float mm) { return 4 * static_cast<int>(mm) + 7; }

// Gives the outline as five x, y pairs, the last repeating the first. The far edge is rounded from
// x + w, not from w alone, so neighbours share an edge: a column from 43.2 to 61.4 mm ends at
// pixel 251, where the next one starts.
void Corners(float x, float y, float w, float h, int16_t (&p)[10], int shift) {
  const int x1 = Pixel(x) + shift, y1 = Pixel(y) + shift;
  const int x2 = Pixel(x + w) + shift, y2 = Pixel(y + h) + shift;
  const int16_t v[10] = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                         static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2),
                         static_cast<int16_t>(x1), static_cast<int16_t>(y2), static_cast<int16_t>(x1),
                         static_cast<int16_t>(y1)};
  std::memcpy(p, v, sizeof v);
}

}  // namespace

void PXW_SetColor(int r, int g, int b) {
  // Packs red into the low byte and keeps the word, because XwDrawText takes its colour as an
  // argument.
  text_color = static_cast<uint32_t>(r | g << 8 | b << 16);
  XwSetColor(text_color);
}

void PXW_DrawText(const char*, int, float x, float y, const char* text) {
  if (!text || !text[0]) return;
  // Unlike Pixel, this keeps fractions of a millimetre: 0.5 mm lands on pixel 10, which sets the
  // text in from its frame. Font and size are ignored in favour of the toolkit's normal font.
  XwDrawText(XWF_NORMAL, 0, static_cast<int>(4 * x) + 8, static_cast<int>(4 * y) + 8, 0, 0, text, text_color,
             XC_NONE);
}

void PXW_DrawRect(float x, float y, float w, float h) {
  int16_t p[10];
  Corners(x, y, w, h, p, 0);
  XwDrawLines(p, 5);
  // One hit box per rectangle, added in drawing order, which is what FieldOfBox counts on. The
  // second outline, one pixel down and right, thickens the line and adds no box.
  XwBoxList(2, p[0], p[1], p[2] - p[0], p[5] - p[1]);
  Corners(x, y, w, h, p, 1);
  XwDrawLines(p, 5);
}

void PXW_FillRect(float x, float y, float w, float h) {
  int16_t p[10];
  Corners(x, y, w, h, p, 0);
  XwFillPolygon(p, 5);
}

int PXW_TextWidth(const char*, int, const char* text) {
  return text && text[0] ? XwTextWidth(XWF_NORMAL, text) / 4 : 0;
}

// With a path the page goes to a PDF file; without one it is drawn into the current toolkit
// window, so the caller must have pushed that window first.
int DrawReport(const char* path) {
  if (path) return report::WritePdf(path);
  static constexpr report::Ops kScreen = {PXW_SetColor, PXW_DrawText, PXW_DrawRect, PXW_FillRect, PXW_TextWidth};
  report::Draw(kScreen, 0);
  return 0;
}

namespace {

void DrawPage(int full) {
  if (!Wid) return;
  XwPush(Wid);
  if (full) XwDrawHole(5, 5, 1125, 805, 0xFFFFFF);
  XwBoxList(3, 0, 0, 0, 0);
  // Header texts have no frame in Draw, so their hit boxes are added here. They must come before
  // DrawReport to take numbers 1 to 3 and leave 4 to the first framed box.
  for (int i = 0; i < kHeaderBoxes; ++i) XwBoxList(2, 7 + 374 * i, 7, 374, 24);
  DrawReport(nullptr);
  XwBoxList(4, 0, 0, 0, 0);
  XwPop();
  XwFlush();
}

// A click on hit box k: its text edited in place over the box.
void EditBox(int k) {
  const report::Field f = report::FieldOfBox(k);
  if (!f.text || !Wid || !Wid->boxes || k < 1 || k > Wid->boxes->count) return;
  const XwHitBox b = Wid->boxes->boxes[k - 1];
  int y = b.y, h = b.height;
  if (k > 10) {
    // A cell's text is edited in the bottom 24 pixels. A 15 mm row is 60 pixels high, so the field
    // starts 36 pixels or 9 mm down, where Draw puts the text of an uncoloured cell. Labels are
    // edited at the top.
    if (f.kind == 2) y = b.y + b.height - 24;
    h = 24;
  }
  if (XwEditField(Wid, b.x, y, b.width, h, f.text, f.size)) {
    f.text[f.size - 1] = 0;
    XwPush(Wid);
    // DrawPage(0) does not clear the page, so it is whitened first; otherwise the old text would
    // show under the new one.
    XwDrawHole(5, 5, 1125, 805, 0xFFFFFF);
    XwPop();
    DrawPage(0);
  }
}

// The save dialog proposes the design's name with ".pdf" in the design's
// folder; the PDF is written when the user confirms.
void SavePdf() {
  char name[ZEF_DIALOG_PATH] = "report.pdf", folder[ZEF_DIALOG_PATH] = "";
  const char* path = Image.path;
  const char* base = std::strrchr(path, '/');
  if (path[0]) {
    const char* file = base ? base + 1 : path;
    // Cuts at the last dot, where the $n text cuts at the first: /art/rose.v2.tif proposes
    // rose.v2.pdf in /art. A name whose only dot comes first is kept whole.
    const char* dot = std::strrchr(file, '.');
    const int n = static_cast<int>(dot && dot != file ? dot - file : static_cast<long>(std::strlen(file)));
    // The 5 bytes held back are for ".pdf" and its NUL.
    if (n > 0) std::snprintf(name, sizeof name, "%.*s.pdf", std::min(n, ZEF_DIALOG_PATH - 5), file);
    if (base && base > path) std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(base - path), path);
  }
  int format = 0, option = 0;
  if (!ZK_SaveFileDialog(MSX[31], name, &format, &option, folder, "*.pdf")) return;
  if (DrawReport(name) != 0) Error(nullptr);
}

void Close() {
  XwDestroy(Wid);
  // Clearing Wid makes later DrawPage calls do nothing and lets the report be opened again.
  Wid = nullptr;
  Menu(11);
  uint8_t bytes[report::kDispoBytes];
  report::TextBytes(bytes);
  if (!OS_WriteUserFile("DispoText", bytes, sizeof bytes)) Error(nullptr);
}

}  // namespace

// Both the command and the window's event handler: event 3 opens the window and stays in the loop
// below until it closes, redraw events paint the page, and other events are handed back.
int SaveColorwaysReport(int event) {
  switch (event) {
    case 5:
    case XE_EXPOSE:
      if (event == XE_EXPOSE && Inp.detail != 0) return 0;
      DrawPage(1);
      return 0;
    case 6: DrawPage(0); return 0;
    case 3: break;
    default: return event;
  }
  // The report is already open with its own loop running, so a second start is ignored.
  if (Wid) return 0;
  // Must come before the first DrawPage, which reads the layout record.
  report::Prepare();
  Menu(10);
  int x = 100, y = 100;
  if (Gl.main_window) {
    // Centres the report on the main window; 567 and 422 are about half of 1135 and 845.
    x = Gl.main_window->x + Gl.main_window->width / 2 - 567;
    y = Gl.main_window->y + Gl.main_window->height / 2 - 422;
  }
  Wid = XwCreate(-221, x, y, kWidth, kHeight, SaveColorwaysReport);
  if (!Wid) {
    Menu(11);
    return 0;
  }
  XwSetTitle(Wid, MSX[790]);
  XwButton(Wid, MSX[31], kSave, kWidth - 85, kHeight - 30, 80, 24, XWS_ENABLED | XWS_VISIBLE, 0);
  XwShow(Wid, 1);
  DrawPage(1);
  for (;;) {
    const int type = XwWaitEvent(0);
    if (type == 0 || (type == XE_CLOSE && Inp.window == Wid)) break;
    // While the report is open, events this loop receives for other windows are dropped.
    if (Inp.window != Wid) continue;
    if (type == XE_PRESS1 && Inp.item > 0) EditBox(Inp.item);
    else if (type == XE_CONTROL && Inp.item == kSave) SavePdf();
  }
  Close();
  Inp.type = 0;
  return 0;
}
