// The dialogs of the skeleton, matte and frame effects through the toolkit:
// thin bindings of their rules (effects.h, frameeffect.h) to the dialog items.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "design/base/units.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/effects.h"
#include "design/drawing/frameeffect.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xw_limits.h"
#include "toolkit/xwctl.h"

namespace {

// Runs each effect's dialog as its own event loop: build the window, wait for an event, write the
// change into the effect's settings, show the settings again, and destroy the window on the way
// out. The settings are the only result, so a cancel is told through them: SKpass becomes -1, rdim
// becomes 0, and the frame table is opened afresh. The effects reach these loops through hooks
// that the two installers fill. Inp holds the details of the event just waited for and is read
// before the next wait.
constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
constexpr int kOk = 185, kCancel = 126;

XwWindow* Control(XwWindow* w, int id) {
  // Searches direct children only and returns the first match; a null window gives null, which
  // lets callers test the result alone.
  for (int i = 0; w && i < w->nchild; ++i)
    if (w->children[i] && w->children[i]->id == id) return w->children[i];
  return nullptr;
}

uint32_t Rgb(uint32_t i) {
  // An index past the palette gives 0, black; a -1 cast to unsigned lands here too. Otherwise red
  // is the low byte: 255, 128, 0 gives 0x0080FF.
  if (!Image.colors || i >= Image.ncolors) return 0;
  const ColorEntry& e = Image.colors[i];
  return e.r | (e.g << 8) | (e.b << 16);
}

// ---------------------------------------------------------------------------
// Skeleton

constexpr int kSkColour = 67, kSkNumber = 73, kSkPasses = 80;

void ShowSkeleton(XwWindow* w) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", SKcol);
  if (XwWindow* c = Control(w, kSkNumber)) XwSetText(c, text);
  if (XwWindow* c = Control(w, kSkColour)) XwSetValue(c, Rgb(static_cast<uint32_t>(SKcol - 1)));
  if (XwWindow* c = Control(w, kSkPasses)) XwSetValue(c, SKpass);
}

void SkeletonToolkit() {
  // Half of the 260 x 105 window is taken off, so it opens centred on the pointer.
  const int x = Gl.main_x + Gl.pointer_x - 130, y = Gl.main_y + Gl.pointer_y - 52;
  XwWindow* w = XwCreate(-221, x, y, 260, 105, nullptr);
  if (!w) {
    SKpass = -1;
    return;
  }
  XwSetTitle(w, MSX[452]);
  XwLabel(w, MSX[699], 0, 5, 10, 100, 24, kShown);
  XwColor(w, "", kSkColour, 110, 10, 38, 24, kShown, Rgb(static_cast<uint32_t>(SKcol - 1)));
  XwEditBox(w, "", kSkNumber, 155, 10, 60, 24, kShown);
  XwLabel(w, MSX[700], 0, 5, 40, 100, 24, kShown);
  // The list position is the value of SKpass itself, so entry 0 must stay the "until stable" one.
  const char* passes[] = {MSX[669], "1", "2", "3", nullptr};
  XwComboBox(w, passes, kSkPasses, 110, 40, 105, 24, kShown, SKpass);
  XwButton(w, MSX[52], kOk, 160, 75, 95, 24, kShown, 0);
  XwButton(w, MSX[41], kCancel, 60, 75, 95, 24, kShown, 0);
  XwShow(w, 1);
  ShowSkeleton(w);
  for (;;) {
    const int type = XwWaitEvent(w);
    char text[64];
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE || (type == XE_CONTROL && Inp.item == kCancel)) {
      SKpass = -1;
      break;
    }
    if (type == XE_CONTROL && Inp.item == kOk) break;
    if (type == XE_EDIT_RETURN && Inp.item == kSkNumber) {
      if (XwWindow* c = Control(w, kSkNumber)) SK_SetColourText(XwGetText(c, text));
    } else if (type == XE_CONTROL && Inp.item == kSkPasses) {
      SKpass = std::clamp(static_cast<int>(Inp.detail), 0, 3);
    } else if (type == XE_CONTROL && Inp.item == kSkColour && Image.ncolors < 32) {
      // The popup counts colours from 0 and SKcol from 1: SKcol 3 opens on 2, and a choice of 4
      // becomes 5. With 32 colours or more it does not open and the number has to be typed.
      SKcol = ColorsPopup(SKcol - 1, 0, 0, static_cast<int>(Image.ncolors)) + 1;
    }
    // Rewrites the controls from the settings after each event that does not end the loop, so a
    // number that was not taken is replaced by the one in force.
    ShowSkeleton(w);
  }
  XwDestroy(w);
  // Clears the event that ended the dialog, so code reading Inp.type afterwards does not take it
  // for its own.
  Inp.type = 0;
}

// ---------------------------------------------------------------------------
// Matte

constexpr int kMtDistance = 310, kMtColour = 400, kMtFirst = 1000;

void ShowMatte(XwWindow* w) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", rdim);
  if (XwWindow* c = Control(w, kMtDistance)) XwSetText(c, text);
  if (XwWindow* c = Control(w, kMtColour)) XwSetValue(c, Rgb(static_cast<uint32_t>(luster)));
  // Swatches exist for the first 32 colours only; for later ones Control finds nothing and the
  // loop passes on.
  for (uint32_t c = 0; c < Image.ncolors && c < surround.size(); ++c)
    if (XwWindow* b = Control(w, kMtFirst + static_cast<int>(c))) XwSetText(b, surround[c] ? "x" : "");
}

void MatteToolkit() {
  const int n = static_cast<int>(std::min<uint32_t>(Image.ncolors, 32));
  // Eight swatch columns are the least, so the label, field and buttons below fit: 3 colours give
  // 256 pixels, 32 give 784.
  const int width = std::max(n, 8) * 22 + 80;
  const int x = Gl.main_x + Gl.pointer_x - width / 2, y = Gl.main_y + Gl.pointer_y - 55;
  XwWindow* w = XwCreate(-221, x, y, width, 110, nullptr);
  if (!w) {
    rdim = 0;
    return;
  }
  XwSetTitle(w, "Matte");
  XwColor(w, "", kMtColour, 25, 21, 38, 18, kShown, Rgb(static_cast<uint32_t>(luster)));
  // The id carries the colour number, which the loop gets back by subtracting kMtFirst.
  for (int c = 0; c < n; ++c) XwColor(w, "", kMtFirst + c, c * 22 + 75, 21, 20, 18, kShown, Rgb(static_cast<uint32_t>(c)));
  XwLabel(w, MSX[19], 0, 5, 50, 95, 24, kShown);
  XwEditBox(w, "", kMtDistance, 105, 50, 60, 24, kShown);
  XwButton(w, MSX[52], kOk, width - 200, 80, 95, 24, kShown, 0);
  XwButton(w, MSX[41], kCancel, width - 100, 80, 95, 24, kShown, 0);
  XwShow(w, 1);
  ShowMatte(w);
  for (;;) {
    const int type = XwWaitEvent(w);
    char text[64];
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE || (type == XE_CONTROL && Inp.item == kCancel)) {
      rdim = 0;
      break;
    }
    if (type == XE_CONTROL && Inp.item == kOk) {
      // Reads the field on OK as well, so a distance typed without Return still counts.
      if (XwWindow* c = Control(w, kMtDistance)) MT_SetDistanceText(XwGetText(c, text));
      break;
    }
    if (type == XE_EDIT_RETURN && Inp.item == kMtDistance) {
      if (XwWindow* c = Control(w, kMtDistance)) MT_SetDistanceText(XwGetText(c, text));
    } else if (type == XE_CONTROL && Inp.item == kMtColour) {
      luster = ColorsPopup(luster, 0, 0, n);
    } else if (type == XE_CONTROL && Inp.item >= kMtFirst && Inp.item < kMtFirst + n) {
      MT_ToggleSurround(Inp.item - kMtFirst);
    }
    ShowMatte(w);
  }
  XwDestroy(w);
  Inp.type = 0;
}

}  // namespace

void ZK_InstallEffectDialogs() {
  DW_SkeletonDialog = SkeletonToolkit;
  DW_MatteDialog = MatteToolkit;
  // The frame dialog has its own installer because FrameToolkit is defined further down.
  ZK_InstallFrameDialog();
}

// ---------------------------------------------------------------------------
// Frame table

namespace {

// Ids are looked up within one window, so they may repeat between dialogs; 310 is also the matte's
// distance field.
constexpr int kFrDefault = 310, kFrUnit = 306, kFrShape = 415, kFrShadingLabel = 267, kFrShading = 216;
constexpr int kFrCorrosion = 417, kFrOk = 185, kFrCancel = 186, kFrCellEdit = 311;

int fr_unit = 1;  // unit of the widths shown; kept between openings

// State of one opening of the table. A drag_row of -1 means no drag is running; during a drag,
// drag_value is what FR_Toggle returned for the first cell and is handed on to the cells passed
// over.
struct FrDialog {
  XwWindow* w = nullptr;
  int n = 0;                    // rows and columns of the table in use
  int first = 0;                // the first row shown: 1 (layer 1) for a layered image
  bool layered = false;
  int drag_row = -1, drag_column = -1, drag_value = 0;
  // The last click on a cell, for double clicks (a second click on the same
  // cell within the toolkit's double-click time).
  bool clicked = false;
  int click_row = -1, click_column = -1;
  int32_t click_time = 0;
  // Only rows leave out layer 0, columns do not: 4 layers show 3 rows of 4 columns.
  int shown() const { return n - first; }
};

// The colour of a row or column: the palette colour, or the layer's ink.
uint32_t FrColour(const FrDialog& d, int i) {
  if (!d.layered) return Rgb(static_cast<uint32_t>(i));
  if (!Image.layers || i < 0 || i >= Image.n_layers) return 0xFFFFFF;
  const LayerRec& l = Image.layers[i];
  return l.r | (l.g << 8) | (l.b << 16);
}

void ShowDefault(const FrDialog& d) {
  char text[64];
  if (XwWindow* e = Control(d.w, kFrDefault)) XwSetText(e, strunit(text, fr_default_width, fr_unit));
}

void DrawFrameTable(const FrDialog& d) {
  XwPush(d.w);
  for (int r = 0; r < d.shown(); ++r) {
    const int row = r + d.first, y = r * 24 + 21;
    char text[64];
    // For a palette image this is the colour number counted from 1; for a layered one it equals
    // the layer index, because first is 1.
    std::snprintf(text, sizeof text, "%d", r + 1);
    XwDrawText(XWF_NORMAL, XT_LEFT, 1, y, 22, 18, text, 0x000000, XC_BACKGROUND);
    XwBox(25, y, 38, 18, FrColour(d, row));
    for (int c = 0; c < d.n; ++c) {
      // A colour has no width against itself, so the diagonal stays blank.
      if (c == row) continue;
      const int x = c * 29 + 75;
      const uint32_t colour = FrColour(d, c);
      XwBox(x, y, 30, 18, colour);
      const FrameTabEntry& e = frame_tab[row][c];
      // The strip under the width appears only when the cell's target differs from the row's own
      // colour.
      if (!d.layered && e.target != static_cast<uint32_t>(row)) XwBox(x + 1, y + 12, 28, 5, Rgb(e.target));
      // Picks an ink that reads on the cell: pure red weighs 76 and gets white, pure green 150 and
      // gets black.
      const int lum = static_cast<int>(0.3 * (colour & 0xFF) + 0.59 * (colour >> 8 & 0xFF) + 0.11 * (colour >> 16 & 0xFF));
      const uint32_t ink = lum < 129 ? 0xFFFFFF : 0x000000;
      // The default width is drawn as a single mark instead of a number; a zero width that is not
      // the default leaves the cell empty.
      if (e.width == static_cast<uint32_t>(fr_default_width)) XwDrawText(XWF_NORMAL, 0, x, y, 30, 12, "\xC3", ink, XC_NONE);
      else if (e.width) XwDrawText(XWF_NORMAL, 0, x, y, 30, 12, strunit(text, static_cast<int>(e.width), fr_unit), ink, XC_NONE);
    }
  }
  XwPop();
  // Any change to a cell can alter whether OK is allowed, so it is worked out again at each
  // redraw.
  XwEnable(Control(d.w, kFrOk), FR_OkEnabled(d.n));
}

// The cell under the pointer (table row and column), or false.
bool CellAt(const FrDialog& d, int x, int y, int* row, int* column) {
  // Must come before the divisions: they round toward zero, so points just left of or above the
  // table would count as column or row 0.
  if (x < 75 || y < 21) return false;
  // Inverts the layout of DrawFrameTable. The point 140, 50 gives column 65 / 29 = 2 and row 29 /
  // 24 = 1, with 5 pixels left over, inside the 18-pixel cell; a remainder of 18 to 23 is the gap
  // between rows. Diagonal cells count as hits, so callers compare row and column.
  const int c = (x - 75) / 29, r = (y - 21) / 24;
  if (c >= d.n || r >= d.shown() || (x - 75) % 29 >= 30 || (y - 21) % 24 >= 18) return false;
  *row = r + d.first;
  *column = c;
  return true;
}

// A width typed into an edit field over the cell; Return sets it (kept
// within the table's range by the rules), anything else leaves the cell.
void EditCell(FrDialog& d, int row, int column) {
  const int y = (row - d.first) * 24 + 21;
  char text[64];
  XwWindow* box = XwEditBox(d.w, strunit(text, static_cast<int>(frame_tab[row][column].width), fr_unit), kFrCellEdit,
                            column * 29 + 70, y, 40, 18, kShown);
  if (!box) return;
  XwSetFocus(box);
  if (DW_FrameCellEditOpened) DW_FrameCellEditOpened(box);
  for (;;) {
    // Waits on the table window, since the edit field is its child and is told apart by its id.
    const int type = XwWaitEvent(d.w);
    if (type == XE_EDIT_RETURN && Inp.item == kFrCellEdit) {
      FR_SetCellWidth(row, column, static_cast<int>(std::clamp<int32_t>(strtopixel(XwGetText(box, text), fr_unit), 0, FR_WIDTH_MAX)));
      break;
    }
    // Ends the cell edit alone; the table stays open even after a close event. Other events, such
    // as motion, keep the field waiting.
    if (type == 0 || type == XE_CLOSE || type == 515 || type == XE_PRESS1 || type == XE_PRESS2) break;
  }
  XwDestroy(box);
  Inp.type = 0;
}

void FrameToolkit() {
  FrDialog d;
  d.layered = Image.n_layers > 0 && Image.layers;
  d.n = static_cast<int>(std::min<uint32_t>(d.layered ? static_cast<uint32_t>(Image.n_layers) : Image.ncolors, FR_TABLE));
  d.first = d.layered ? 1 : 0;
  // Five palette colours need 5 * 29 + 81 = 226 pixels, so the least width of 400 applies; the
  // height is 6 * 24 + 65 = 209, which leaves the bottom 60 or so for the controls.
  const int width = std::max(d.n * 29 + 81, d.layered ? 520 : 400), height = (d.shown() + 1) * 24 + 65;
  XwWindow* main = Gl.main_window;
  const int x = Gl.main_x + (main ? main->width : 0) / 2 - width / 2;
  const int y = Gl.main_y + (main ? main->height : 0) / 2 - height / 2;
  // Paired with Menu(11), which runs on both ways out, including when no window could be made.
  Menu(10);
  XwWindow* w = XwCreate(-221, x, y, width, height, nullptr);
  if (!w) {
    Menu(11);
    return;
  }
  d.w = w;
  XwSetTitle(w, MSX[300]);
  // Has to come before the controls, as the unit widget and the default width are shown in this
  // unit.
  fr_unit = set_default_unit(fr_unit);
  XwButton(w, MSX[d.layered ? 197 : 352], 0, 0, 0, 70, 18, kShown, 0);
  XwButton(w, MSX[300], 0, 70, 0, width - 70, 18, kShown, 0);
  XwLabel(w, MSX[300], 0, 5, height - 60, 110, 24, kShown);
  XwEditBox(w, "", kFrDefault, 120, height - 60, 50, 24, kShown);
  CreateUnitsWidget(w, 172, height - 60, 0, 50, 0, fr_unit, 0);
  const char* shapes[] = {MSX[521], MSX[522], nullptr};
  // The list order is the reverse of the flag: entry 0 stands for rshape 1. The handler below
  // turns it back the same way.
  XwComboBox(w, shapes, kFrShape, 225, height - 60, 90, 24, kShown, rshape ? 0 : 1);
  XwCheckBox(w, MSX[668], kFrCorrosion, 320, height - 60, kShown, corrosione);
  if (d.layered) {
    static const char* const shadings[] = {" 0 %", " 25 %", " 50 %", " 75 %", " 100 %", nullptr};
    XwLabel(w, MSX[337], kFrShadingLabel, 5, height - 30, 90, 24, kShown);
    XwComboBox(w, shadings, kFrShading, 100, height - 30, 80, 24, kShown, sfumatura);
  }
  XwButton(w, MSX[52], kFrOk, width - 95, height - 30, 90, 24, kShown, 0);
  XwButton(w, MSX[41], kFrCancel, width - 190, height - 30, 90, 24, kShown, 0);
  XwShow(w, 1);
  ShowDefault(d);
  DrawFrameTable(d);
  if (DW_FrameTableOpened) DW_FrameTableOpened(w);
  bool ok = false;
  char text[64];
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE || (type == XE_CONTROL && Inp.item == kFrCancel)) break;
    if (type == XE_CONTROL && Inp.item == kFrOk) {
      // Asks the rules again instead of relying on the button being disabled.
      ok = FR_OkEnabled(d.n) != 0;
      if (ok) break;
      continue;
    }
    int r = 0, c = 0;
    if (type == XE_PRESS1 && CellAt(d, Inp.x, Inp.y, &r, &c)) {
      // A negative difference, from a time that ran backwards, does not count as a double click.
      const int32_t since = Inp.time - d.click_time;
      const bool twice = d.clicked && r == d.click_row && c == d.click_column && since >= 0 && since < XW_DOUBLE_CLICK_MS;
      // A completed double click forgets itself, so a third quick click starts a new pair.
      d.clicked = !twice;
      d.click_row = r;
      d.click_column = c;
      d.click_time = Inp.time;
      // With the control key a press chooses the cell's target colour instead of a width; layered
      // images have no such choice. A negative answer from the popup leaves the target alone.
      if ((Inp.state & XS_CONTROL) && !d.layered) {
        const int chosen = ColorsPopup(static_cast<int>(frame_tab[r][c].target), 0, 0, d.n);
        if (chosen >= 0) FR_SetTarget(r, c, static_cast<uint32_t>(chosen), d.n);
      } else if (r != c && twice) {
        // EditCell may consume the release, so the drag is dropped first. The first click of the
        // pair already ran FR_Toggle, and the field opens on the width that left.
        d.drag_row = d.drag_column = -1;
        EditCell(d, r, c);
      } else if (r != c) {
        d.drag_value = FR_Toggle(r, c);
        d.drag_row = r;
        d.drag_column = c;
      }
    } else if (type == XE_MOTION && d.drag_row >= 0 && CellAt(d, Inp.x, Inp.y, &r, &c)) {
      FR_Drag(d.drag_row, d.drag_column, r, c, d.drag_value);
    } else if (type == XE_RELEASE) {
      d.drag_row = d.drag_column = -1;
    } else if (type == XE_EDIT_RETURN && Inp.item == kFrDefault) {
      if (XwWindow* e = Control(w, kFrDefault)) FR_SetDefaultWidth(strtopixel(XwGetText(e, text), fr_unit), d.n);
      ShowDefault(d);
    } else if (type == XE_CONTROL && Inp.item == kFrUnit) {
      // Only the display changes: stored widths stay as they are and are written out again in the
      // new unit.
      if (XwWindow* e = Control(w, kFrUnit)) fr_unit = XwGetValue(e) == 0 ? 1 : change_unit(1);
      ShowDefault(d);
    } else if (type == XE_CONTROL && Inp.item == kFrShape) {
      rshape = Inp.detail == 0 ? 1 : 0;
    } else if (type == XE_CONTROL && Inp.item == kFrShading) {
      // The range matches the five percentages of the list.
      if (XwWindow* e = Control(w, kFrShading)) sfumatura = std::clamp(XwGetValue(e), 0, 4);
    } else if (type == XE_CONTROL && Inp.item == kFrCorrosion) {
      if (XwWindow* e = Control(w, kFrCorrosion)) corrosione = XwGetValue(e) ? 1 : 0;
    } else {
      // Skips the redraw, so pointer motion outside a drag does not repaint the table.
      continue;
    }
    DrawFrameTable(d);
  }
  if (!ok) FR_Open(d.n);  // cancelled: no width left, so the effect does nothing
  XwDestroy(w);
  Menu(11);
  Inp.type = 0;
}

}  // namespace

// Both stay null unless a caller sets them, and each call tests for that first.
void (*DW_FrameTableOpened)(XwWindow* dialog) = nullptr;
void (*DW_FrameCellEditOpened)(XwWindow* box) = nullptr;

void ZK_InstallFrameDialog() { DW_FrameDialog = FrameToolkit; }
