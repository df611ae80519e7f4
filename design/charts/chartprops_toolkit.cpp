// The chart properties dialog through the toolkit: pages, columns, rows and
// gap of the current chart, its order and labels, and for a new chart the
// choice of the image's colours. Every change is applied at once (the rules
// are ChartProps_* of the chart core) and shown in the chart window.
#include <cstdio>
#include <cstdlib>

#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Runs the chart properties dialog in its own event loop over the live chart. A control's value or
// a box's text goes to the ChartProps_* rules, then the chart window is redrawn and SetValues
// writes the resulting state back into the controls. For a new chart a copy of the old one is kept
// first, so that leaving without OK can restore it. The chart window is locked by ColorChart(10)
// once the early checks have passed, and each later way out must release it with ColorChart(11).
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;
constexpr int kOrder = 194, kLabels = 206, kGround = 221, kFromImage = 473, kOk = 185;

constexpr XwDialogItem Item(uint8_t kind, const void* text, int id, int x, int y, int w, int h, uint32_t style,
                            uint32_t value = 0) {
  return XwDialogItem{kind, text, static_cast<int16_t>(id), static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<int16_t>(w), static_cast<int16_t>(h), style, value, 0, 0, 0, 0};
}

XwWindow* Dlg = nullptr;

void SetBox(int id, int value) {
  // Room for the longest 32-bit number, 11 characters with its sign, and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  if (XwWindow* c = XwFind(Dlg, id)) XwSetText(c, text);
}

// Shows what the chart really holds, so clamped or refused input is replaced: 99 typed as the gap
// comes back as 15.
void SetValues(int is_new, int from_image) {
  const ChartPropsValues v = ChartProps_Values();
  // With the image's palette the page count follows from the number of colours, so it cannot be
  // typed.
  if (XwWindow* c = XwFind(Dlg, CHART_PROPS_PAGES)) XwEnable(c, !(is_new && from_image));
  SetBox(CHART_PROPS_PAGES, v.pages);
  SetBox(CHART_PROPS_COLUMNS, v.columns);
  SetBox(CHART_PROPS_ROWS, v.rows);
  SetBox(CHART_PROPS_GAP, v.gap);
  if (XwWindow* c = XwFind(Dlg, kOrder)) XwSetValue(c, v.column_order);
  if (XwWindow* c = XwFind(Dlg, kLabels)) XwSetValue(c, v.labels);
  // Packed with red in the low byte: 255, 128, 0 gives 0x0080FF. Without a stored background the
  // control keeps the grey it was created with.
  if (Chart && (Chart->flags & CHART_BACKGROUND))
    if (XwWindow* c = XwFind(Dlg, kGround))
      XwSetValue(c, Chart->background[0] | Chart->background[1] << 8 | Chart->background[2] << 16);
}

}  // namespace

void ColorChart_PropertiesDialog(int is_new) {
  if (!Chart) return;
  if (is_new && !ColorChart_Proceed()) return;
  const int can_fill = is_new && ChartProps_CanFillFromImage();
  int from_image = can_fill;
  // Must be copied before ChartProps_Fill overwrites the entries. If that fails, the return below
  // still comes before the lock, so nothing has to be released.
  ChartRec* kept = is_new ? ColorChart_Copy() : nullptr;
  if (is_new && !kept) return;
  ColorChart(10);
  // The boxes carry the CHART_PROPS_* numbers as ids, so Inp.item can go straight to
  // ChartProps_Enter. The image check lacks XWS_VISIBLE when there is no palette to fill from.
  const XwDialogItem table[] = {
      Item(XD_LABEL, MSX[761], 0, 5, 5, 90, 24, kOn),
      Item(XD_EDIT, "", CHART_PROPS_PAGES, 95, 5, 40, 24, kOn),
      Item(XD_LABEL, MSX[442], 0, 5, 35, 90, 24, kOn),
      Item(XD_EDIT, "", CHART_PROPS_COLUMNS, 95, 35, 40, 24, kOn),
      Item(XD_LABEL, MSX[343], 0, 5, 65, 90, 24, kOn),
      Item(XD_EDIT, "", CHART_PROPS_ROWS, 95, 65, 40, 24, kOn),
      Item(XD_LABEL, MSX[126], 0, 5, 95, 90, 24, kOn),
      Item(XD_EDIT, "", CHART_PROPS_GAP, 95, 95, 40, 24, kOn),
      Item(XD_CHECK, MSX[762], kOrder, 145, 5, 0, 0, kOn),
      Item(XD_CHECK, MSX[274], kLabels, 145, 35, 0, 0, kOn),
      Item(XD_LABEL, MSX[352], 0, 135, 95, 70, 24, kOn),
      Item(XD_COLOR, "", kGround, 205, 95, 40, 24, kOn, 0x808080),
      Item(XD_CHECK, MSX[455], kFromImage, 5, 125, 0, 0, can_fill ? kOn : XWS_ENABLED, 1),
      Item(XD_BUTTON, MSX[250], kOk, -75, -30, 70, 24, kOn),
      Item(XD_END, nullptr, 0, 0, 0, 0, 0, 0),
  };
  Dlg = XwCreate(-221, Inp.root_x - 160, Inp.root_y - 77, 320, 155, nullptr);
  if (!Dlg) {
    std::free(kept);
    ColorChart(11);
    return;
  }
  XwSetTitle(Dlg, MSX[is_new ? 271 : 275]);
  XwCreateDialogItems(Dlg, table, 0, 0);
  if (is_new) {
    ChartProps_Fill(from_image);
    ColorChart(5);
  }
  SetValues(is_new, from_image);
  XwShow(Dlg, 1);
  bool ok = false;
  for (;;) {
    const int type = XwWaitEvent(Dlg);
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE) break;
    if (type == XE_CONTROL) {
      if (Inp.item == kOk) {
        ok = true;
        break;
      }
      XwWindow* c = XwFind(Dlg, Inp.item);
      const int value = c ? XwGetValue(c) : 0;
      if (Inp.item == kOrder) ChartProps_SetFlag(CHART_COLUMN_ORDER, value);
      if (Inp.item == kLabels) ChartProps_SetFlag(CHART_LABELS, value);
      if (Inp.item == kFromImage && can_fill) {
        from_image = value;
        if (!ChartProps_Fill(from_image)) Beep();
      }
    } else if (type == XE_EDIT_RETURN) {
      // The pages box is read as well because a new column or row count keeps the pages: 3 pages
      // going from 4 x 6 to 5 x 6 grow from 72 to 90 entries.
      char text[32] = "", pages[32] = "";
      if (XwWindow* c = XwFind(Dlg, Inp.item)) XwGetText(c, text);
      if (XwWindow* c = XwFind(Dlg, CHART_PROPS_PAGES)) XwGetText(c, pages);
      if (!ChartProps_Enter(Inp.item, text, pages)) Beep();
    } else {
      // Skips the refresh below, which would overwrite a number still being typed.
      continue;
    }
    ColorChart(5);
    SetValues(is_new, from_image);
  }
  // For an existing chart, closing the dialog in whatever way keeps the edits already applied.
  if (is_new && !ok) {
    // Cancelled: the chart as it was, though unnamed and marked modified.
    if (ColorChart_Take(kept, 0)) kept = nullptr;
    C_Modified = 1;
    // A count of 0 leaves the entry count to the restored header and brings C_NumPages back in
    // line with it.
    ColorChart_Realloc(0);
    ColorChart(5);
  }
  // Null once ColorChart_Take has made the copy the current chart; after OK or a refused take the
  // copy is still owned here.
  std::free(kept);
  XwDestroy(Dlg);
  Dlg = nullptr;
  ColorChart(11);
  Inp.type = 0;
}
