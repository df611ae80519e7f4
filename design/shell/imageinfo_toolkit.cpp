// The image information window and the units widget through the toolkit;
// their rules are in design/shell/imageinfo.cpp.
#include <cstdio>

#include "design/shell/shell_internal.h"
#include "design/areas/areas.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Shows the information rows in a modal window with unit boxes along its bottom edge.
// ImageInfoWindow creates the window, runs its own event loop and destroys the window before
// returning, while DrawInfo rebuilds all rows from the current record and units on each redraw.
// This pointer is set only while the window exists, which keeps a second one from opening and
// makes a late redraw harmless.
XwWindow* ImageInfo_Wid = nullptr;

namespace {

// The order must match resolution_item in the layout: 0 is ppm and 1 is dpi.
const char* const kResolutionUnits[] = {"ppm", "dpi", nullptr};

void DrawInfo() {
  XwWindow* w = ImageInfo_Wid;
  if (!w) return;
  ImageRec* area = SH_ImageInfoArea();
  ImageRec* shown = area ? area : &Image;
  const int length_unit = ImageInfo_length_unit;
  const int resolution_unit = ImageInfo_resolution_unit;
  ImageInfoRow rows[10];
  const int n = SH_ImageInfoRows(rows, 10, shown, area != nullptr, SH_ImageInfoName(),
                                 area ? 0.0 : SH_ImageMemory(), length_unit, resolution_unit);
  XwPush(w);
  // The bottom 30 pixels are left uncleared because the units widget sits there.
  XwClear(0, 0, w->width, w->height - 30);
  for (int k = 0; k < n; ++k) {
    const int y = 25 * k + 5;
    char label[MSG_SLOT_BYTES + 2];
    std::snprintf(label, sizeof label, "%s:", MSX[rows[k].label]);
    const uint32_t colour = rows[k].grey ? 0x808080 : 0;
    XwDrawText(XWF_BOLD, XT_RIGHT, 0, y, 130, 24, label, colour, XC_NONE);
    XwDrawText(XWF_NORMAL, XT_LEFT, 130, y, 120, 24, rows[k].value, colour, XC_NONE);
  }
  XwFlush();
  XwPop();
}

// Op 3 opens the window; op 5, or an expose whose detail is 0, redraws it. Other calls return the
// current event type.
int ImageInfoWindow(int op) {
  if (op == 5 || (op == XE_EXPOSE && Inp.detail == 0)) {
    DrawInfo();
    return Inp.type;
  }
  if (op != 3 || ImageInfo_Wid) return Inp.type;
  int length_unit = 0, resolution_unit = 0;
  SH_ImageInfoUnits(&length_unit, &resolution_unit);
  const int x = Gl.main_x + Gl.main_width / 2 - 140;
  const int y = Gl.main_y + Gl.main_height / 2 - 147;
  // ImageInfo is registered as the window's procedure, so its events come through the
  // SH_ImageInfoWindow hook. The offsets 140 and 147 are half the window's size and centre it on
  // the main window.
  ImageInfo_Wid = XwCreate(-221, x, y, 280, 295, ImageInfo);
  if (!ImageInfo_Wid) return Inp.type;
  CreateUnitsWidget(ImageInfo_Wid, 0, ImageInfo_Wid->height - 30, 130, 70, 75, length_unit,
                    resolution_unit);
  XwSetTitle(ImageInfo_Wid, MSX[SH_ImageInfoArea() ? 686 : 222]);
  XwShow(ImageInfo_Wid, 1);
  DrawInfo();
  for (;;) {
    const int type = XwWaitEvent(ImageInfo_Wid);
    if (type == 0 || type == 256 || type == XE_PRESS2 || type == XE_CLOSE) break;
    if (type == XE_CONTROL && SH_ImageInfoControl(Inp.item)) DrawInfo();
  }
  Inp.type = 0;
  XwDestroy(ImageInfo_Wid);
  ImageInfo_Wid = nullptr;
  return 0;
}

}  // namespace

int ImageInfoToolkit(int op) { return ImageInfoWindow(op); }

// The ids 306 and 401 must stay the ones that SH_ImageInfoControl tests.
void CreateUnitsWidget(XwWindow* window, int x, int y, int label_width, int unit_width,
                       int resolution_width, int unit, int resolution_unit) {
  if (!window) return;
  const UnitsWidgetLayout l =
      SH_UnitsWidgetLayout(x, y, label_width, unit_width, resolution_width, unit, resolution_unit);
  if (l.label) XwLabel(window, MSX[208], 527, l.label_x, l.label_y, l.label_width, 24, 0x1B0200);
  if (l.unit)
    XwComboBox(window, get_unit_list(), 306, l.unit_x, l.y, l.unit_width, 24, 0x30000, l.unit_item);
  if (l.resolution)
    XwComboBox(window, kResolutionUnits, 401, l.resolution_x, l.y, l.resolution_width, 24, 0x30000,
               l.resolution_item);
}

