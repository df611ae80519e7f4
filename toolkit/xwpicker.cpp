// The layout picker: a small grid opened at the pointer in which the user
// drags out a number of columns and rows, as a table-size chooser does. Used
// by the design application and the printer manager alike; keeps no state
// beyond its own modal loop.
#include <algorithm>
#include <cstdio>

#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

void XwPickerCell(int x, int y, int max_columns, int max_rows, int cell_width, int cell_height, int* u,
                  int* v) {
  // Division towards zero, then held to the grid: a point left of or above the
  // grid gives the first cell, one right of or below it the last.
  *u = std::clamp((x - 5) / std::max(cell_width, 1), 0, std::max(max_columns - 1, 0));
  *v = std::clamp((y - 5) / std::max(cell_height, 1), 0, std::max(max_rows - 1, 0));
}

namespace {

void DrawGrid(XwWindow* w, int mc, int mr, int cw, int ch) {
  XwSet(w);
  XwClear(0, 0, w->width, w->height);
  XwDrawBorder();
  XwSetColor(0);
  for (int u = 0; u <= mc; ++u) XwDrawLine(u * cw + 5, 5, u * cw + 5, 5 + mr * ch);
  for (int v = 0; v <= mr; ++v) XwDrawLine(5, v * ch + 5, 5 + mc * cw, v * ch + 5);
}

void DrawChoice(XwWindow* w, int mc, int mr, int cw, int ch, int u, int v) {
  XwSet(w);
  for (int i = 0; i < mc; ++i)
    for (int j = 0; j < mr; ++j) {
      if (cw <= 5 || ch <= 5) continue;  // cells too small to hold a mark
      if (i <= u && j <= v) XwBox(i * cw + 8, j * ch + 8, cw - 5, ch - 5, CL_HILIGHT);
      else XwClear(i * cw + 8, j * ch + 8, cw - 5, ch - 5);
    }
  char text[96];
  snprintf(text, sizeof text, "%s: %d x %d", MSX[125], u + 1, v + 1);
  XwClear(1, w->height - 19, w->width - 2, 16);
  XwDrawText(XWF_NORMAL, 0, 1, w->height - 19, w->width - 2, 16, text, 0, 0xFFFFFFFF);
  XwFlush();
}

}  // namespace

int SelectLayout(int max_columns, int max_rows, int cell_width, int cell_height, int* columns, int* rows) {
  // A grid without cells offers nothing to choose: refused, the caller's
  // columns and rows stay as they were.
  if (max_columns < 1 || max_rows < 1 || cell_width < 1 || cell_height < 1) return 0;
  const int mc = max_columns, mr = max_rows, cw = cell_width, ch = cell_height;
  XwWindow* w = XwCreate(-221, Inp.root_x, Inp.root_y, cw * mc + 10, ch * mr + 10 + 18, nullptr);
  if (!w) return 0;
  XwShow(w, 1);
  XwGrabPointer(w);
  int shown_u = 0, shown_v = 0;  // the last choice shown, as counts (0 x 0: none yet)
  int result = 0;
  for (;;) {
    const int type = XwGrabEvent();
    if (type == 0) break;
    int u = 0, v = 0;
    XwPickerCell(Inp.x, Inp.y, mc, mr, cw, ch, &u, &v);
    if (type == XE_EXPOSE && Inp.window == w && Inp.detail == 0) {
      DrawGrid(w, mc, mr, cw, ch);
      if (shown_u) DrawChoice(w, mc, mr, cw, ch, shown_u - 1, shown_v - 1);
    } else if (type == XE_MOTION && Inp.window == w) {
      if (u + 1 != shown_u || v + 1 != shown_v) {
        DrawChoice(w, mc, mr, cw, ch, u, v);
        shown_u = u + 1;
        shown_v = v + 1;
      }
    } else if (type == XE_PRESS1) {
      *columns = u + 1;
      *rows = v + 1;
      result = 1;
      break;
    } else if (type == XE_PRESS2) {
      break;
    }
  }
  XwUngrabPointer();
  Inp.type = 0;
  XwDestroy(w);
  return result;
}
