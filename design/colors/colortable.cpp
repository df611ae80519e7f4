// The colour table panel's rules that need no window: the click mode, the
// width the docked panel takes, making an entry current, the row and scroll
// arithmetic, and which row and column a click lands on. The layer selection
// lives in Q_Sel (image store); the drawing state's copy follows it.
#include <algorithm>
#include <cstring>

#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/colortable_internal.h"
#include "design/colors/current_internal.h"
#include "design/colors/editor_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

namespace {
// Keeps the selection state behind a list of layers or colours and converts between window pixels
// and list entries. CT_ListLength tells how many entries there are, CT_ClampStart keeps the scroll
// start in range, and CT_HitRow and CT_HitColumn resolve a click. SelectCurrent changes the
// selection, copies it to Dw and then asks for the redraw, while CT_ProtectRows, CT_TargetRows and
// CT_SelectRows change state without redrawing. Windows are reached through COL_PanelUi and
// COL_ToolbarUi, whose members are tested for null at each call.
int ColorTableMode = 0;

void MirrorSelection() {
  for (int L = 0; L < DW_LAYER_MAX && L < imagestore::kLayerMax; ++L) {
    Dw.selected[L] = Q_Sel.selected[L];
    Dw.tones[L] = Q_Sel.tone[L];
  }
  Dw.current_layer = Q_Sel.current;
  Dw.selected_count = Q_Sel.n_selected;
}
}  // namespace

void COL_Reset() {
  ColorTableMode = 0;
  Cmap_Reset();
  Perc_Free();
  Perc_sort_mode = Perc_sort_rev = 0;
  Percent = 0;
  CurrentColorMode = 0;
  CUR_TransferCurve = nullptr;
  COL_PickReset();
  TP_Strip = ToneStrip{};
  FreeColorModels();
  CE_Reset();
  CCH_Reset();
  FCT_Reset();
}

void SetColorTableMode(int mode) {
  ColorTableMode = mode;
  ZK_ColorTable(5);
}

int GetColorTableMode() { return ColorTableMode; }

int CT_Hidden() {
  const int t = Image.image_type;
  return t == IMG_TYPE_FULLCOLOR || t == IMG_TYPE_BILEVEL || t == IMG_TYPE_GREYS ||
         (Image.n_layers <= 0 && Image.ncolors > 65000);
}

int ColorTable_GetWidth() {
  if (GetFunction() == 19) return 104;
  if (CT_Hidden()) return 0;
  return Image.n_layers > 0 ? 165 : 104;
}

int CT_ShowsLayers() { return Image.n_layers > 0 && ColorTableMode != 1; }

int CT_ListLength() {
  if (Image.state == IMG_STATE_NONE && !Image.colors) return 0;
  return CT_ShowsLayers() ? Image.n_layers : static_cast<int>(std::min<uint32_t>(Image.ncolors, 0x7FFFFFFF));
}

// The 18 pixels above the rows come off first and each row takes 24. The + 1 lets the last row
// lack one pixel: height 113 gives 96 / 24 = 4 rows, 112 gives 3.
int CT_RowsFor(int height) { return std::clamp((height + 1 - 18) / 24, 0, CT_MAX_ROWS); }

// The start is pulled back only when the page would run past the end: with n = 10 and rows = 4,
// start 6 stays, while 9 becomes 7 and leaves one row empty below the last entry.
int CT_ClampStart(int n, int rows, int start) {
  if (n <= rows) return 0;
  if (start + rows > n) start = n - rows + 1;
  return std::max(start, 0);
}

// A click in the top 18 pixels truncates to the first row shown. The result may lie past the list,
// so the caller must check it; y = 65 with start 5 gives 1 + 5 = 6.
int CT_HitRow(int y, int start) {
  const int r = (y - 18) / 24;  // truncated toward zero
  return r + start;
}

// An edge pixel belongs to the column on its left: x = 67 gives 0, x = 68 gives 1, and anything
// past 161 gives 4.
int CT_HitColumn(int x) {
  static const int edges[] = {0, 67, 91, 115, 161};
  if (x <= 0) return -1;
  int c = 0;
  for (int k = 0; k < 5; ++k)
    if (edges[k] < x) c = k;
  return c;
}

// With no layer selected, the current one stays. SelectCurrent needs this after a toggle: if 2 and
// 5 are selected and 5 is switched off, the current layer goes from 5 back to 2.
void q_set_single_layer() {
  if (Q_Sel.n_selected >= 2) return;
  for (int L = 0; L < Image.n_layers; ++L) {
    if (Q_Sel.selected[L]) {
      Q_Sel.current = static_cast<int16_t>(L);
      Dw.current_layer = L;
      break;
    }
  }
}

void SelectCurrent(int i) {
  if (Image.n_layers <= 0) {
    if (i < 0) return;
    Dw.color = static_cast<uint32_t>(i);
    const ColorEntry& c = Image.colors[i];
    C_Selected.red = c.r;
    C_Selected.green = c.g;
    C_Selected.blue = c.b;
  } else {
    if (i >= 0 && i < Image.n_layers) {
      Q_Sel.current = static_cast<int16_t>(i);
      if (SH_Inp && (SH_Inp->state & (0x20 | 0x40))) {
        Q_Sel.selected[i] = !Q_Sel.selected[i];
        int n = 0;
        for (int L = 0; L < Image.n_layers; ++L) n += Q_Sel.selected[L] != 0;
        Q_Sel.n_selected = static_cast<int16_t>(n);
        q_set_single_layer();
      } else {
        std::fill_n(Q_Sel.selected, imagestore::kLayerMax, uint8_t{0});
        Q_Sel.selected[i] = 1;
        Q_Sel.n_selected = 1;
      }
    }
    for (int L = 0; L < imagestore::kLayerMax; ++L) Q_Sel.tone[L] = Q_Sel.selected[L] ? Q_Sel.density : 0;
    MirrorSelection();
  }
  ZK_ColorTable(5);
  SetGraphicContext(0);
  if (Gl.highlight) {
    SetColormap(96);
    Area_refresh(0);
  }
}

// Red is the low byte. Pure green weighs 150 and gets black, pure red weighs 76 and gets white.
uint32_t CT_ContrastColor(uint32_t colour) {
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  return static_cast<int>(0.3 * r + 0.59 * g + 0.11 * b) > 128 ? 0u : 0x00FFFFFFu;
}

// The test for 99 comes first and keeps the number to two digits: entry 98 prints as 99 for
// colours and as 98 for layers.
void CT_RowNumber(int entry, int layers, char* out, size_t size) {
  if (entry >= 99) std::snprintf(out, size, "...");
  else if (layers && entry == 0) std::snprintf(out, size, "S");
  else std::snprintf(out, size, "%d", layers ? entry : entry + 1);
}

// ---------------------------------------------------------------------------
// The panels' commands: the interface library installs the windows; without
// it (headless programs and tests) only the state changes.

const ColorPanelUi* COL_PanelUi = nullptr;

void ZK_ColorTable(int op) {
  if (COL_PanelUi && COL_PanelUi->table) COL_PanelUi->table(op);
}

void ColorTable_Scroll() {
  if (COL_PanelUi && COL_PanelUi->table_scroll) COL_PanelUi->table_scroll();
}

void CurrentColor(int op, int argument) {
  if (op == 2) {
    CurrentColorMode = argument;
    return;
  }
  if (COL_PanelUi && COL_PanelUi->current) COL_PanelUi->current(op, argument);
}

void DrawColor(int x, int y, int w, int h, uint32_t colour) {
  if (COL_PanelUi && COL_PanelUi->draw_color) COL_PanelUi->draw_color(x, y, w, h, colour);
}

const ToolbarUi* COL_ToolbarUi = nullptr;

void COL_ShowToolbar(int which, int n0) {
  if (which) Menu(10);
  if (COL_ToolbarUi && COL_ToolbarUi->show) COL_ToolbarUi->show(which, n0);
  if (!which) Menu(11);
}

int COL_ToolbarValue(int item, intptr_t detail) {
  if (COL_ToolbarUi && COL_ToolbarUi->value) return COL_ToolbarUi->value(item, detail);
  return static_cast<int>(detail);
}

void COL_SetToolbarValue(int item, int value) {
  if (COL_ToolbarUi && COL_ToolbarUi->set) COL_ToolbarUi->set(item, value);
}

void CT_ProtectRows(int from, int to, int protect, int layers) {
  const int n = layers ? Image.n_layers : static_cast<int>(Image.ncolors);
  // The ends are ordered and then clipped to the list, so a drag from 5 to -2 handles rows 0 to 5.
  for (int r = std::max(std::min(from, to), 0); r <= std::max(from, to) && r < n; ++r) {
    if (layers) {
      for (int v = 0; v < 256; ++v) Q_SetProt(r, v, protect ? 1 : 0);
    } else {
      SetProt(static_cast<uint32_t>(r), protect ? 1 : 0);
    }
  }
}

void CT_TargetRows(int from, int to, int flag) {
  for (int r = std::max(std::min(from, to), 0); r <= std::max(from, to) && r < Image.n_layers; ++r)
    Q_Sel.flagged[r] = static_cast<uint8_t>(flag);
}

void CT_SelectRows(int from, int to, int flag) {
  for (int r = std::max(std::min(from, to), 0); r <= std::max(from, to) && r < Image.n_layers; ++r)
    Q_Sel.selected[r] = static_cast<uint8_t>(flag);
  // Recounted rather than adjusted, because rows in the range may already have had the flag.
  int count = 0;
  for (int L = 0; L < Image.n_layers; ++L) count += Q_Sel.selected[L] != 0;
  Q_Sel.n_selected = static_cast<int16_t>(count);
}

// The outputs are written only for a toolbar event; after any other event they keep what the
// caller put in.
int COL_ToolbarWait(int* item, int* value, int* live) {
  const int type = WaitEvent();
  if (type == 1030 || type == XE_PRESS2) return -1;
  if (type != XE_TOOLBAR && type != EVENT_COLOR_TOOLBAR) return 0;
  *item = SH_Inp->item;
  *value = COL_ToolbarValue(*item, SH_Inp->detail);
  *live = SH_Inp->extra != 0;
  if (*item == 186) return -1;
  return 1;
}
