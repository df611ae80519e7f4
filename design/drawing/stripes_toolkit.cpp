// The stripe generator through the toolkit: the list dialog, the toolbar
// that stands in for the main toolbar while the generator runs, the preview
// drawn into the main canvas and the generator's event loop. The list's
// rules, the painting and the preview's polygons are the core's (stripes.*).
// Owns the dialog window while it is open.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "design/base/units.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/stripes.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Runs the stripe generator as a session of its own: StripesDialogToolkit asks the core to start,
// swaps in TB_lines, installs the preview hooks and the canvas callback, opens the dialog and
// stays in Loop until apply or cancel. Loop hands clicks and typed widths to the STR_ functions
// and toolbar events to Toolbar, then redraws from the shared Stripes, Angle and Res. Apply and
// cancel go through the same closing steps, so anything added to the set-up needs its counterpart
// there. Stripes_Wid is null outside a session, and the list's drawing functions test it.
XwWindow* Stripes_Wid = nullptr;
void (*DW_StripesOpened)(XwWindow* dialog) = nullptr;

namespace {

constexpr int kScroll = 383, kWidthBox = 310, kUnits = 306;
constexpr int kResolution = 390, kResUnit = 401, kAngle = 335;
constexpr int kInsert = 174, kDelete = 315, kClear = 270, kApply = 185, kCancel = 186;
// These must match the 18 and 24 in STR_Click, which works out the row by itself.
constexpr int kRowHeight = 24, kTop = 18;
constexpr int kDialogWidth = 206, kDialogHeight = STR_ROWS * kRowHeight + 53;
constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
const char* const kResUnits[] = {"ppm", "dpi", nullptr};

// StripesDialogToolkit fills entries 0, 3, 12 and 13 with message texts by their position, so an
// item added or removed here shifts those numbers.
XwToolbarItem TB_lines[] = {
    {XTB_KIND(XTB_LABEL) | 70, nullptr, 0, nullptr},
    {XTB_KIND(XTB_EDIT) | 70, "", kResolution, nullptr},
    {XTB_KIND(XTB_COMBO) | 60, kResUnits, kResUnit, nullptr},
    {XTB_KIND(XTB_LABEL) | 50, nullptr, 0, nullptr},
    {XTB_KIND(XTB_EDIT) | 70, "", kAngle, nullptr},
    {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
    {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
    // Short text buttons stand in for the icons, as on the main toolbar.
    {XTB_KIND(XTB_TEXT) | 24, "In", kInsert, nullptr},
    {XTB_KIND(XTB_TEXT) | 24, "Rm", kDelete, nullptr},
    {XTB_KIND(XTB_TEXT) | 24, "Cl", kClear, nullptr},
    {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
    {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
    {XTB_KIND(XTB_TEXT) | 70, nullptr, kApply, nullptr},
    {XTB_KIND(XTB_TEXT) | 70, nullptr, kCancel, nullptr},
    {0, nullptr, 0, nullptr},
};

XwWindow* Item(int id) {
  if (id == kScroll || id == kWidthBox || id == kUnits) return Stripes_Wid ? XwFind(Stripes_Wid, id) : nullptr;
  // The remaining ids belong to the toolbar. A control that has a companion is represented by it,
  // and callers have to expect null when the control does not exist.
  XwWindow* c = Gl.main_window ? XwGetToolbarItem(Gl.main_window, id) : nullptr;
  return c && c->companion ? c->companion : c;
}

void DrawRows() {
  if (!Stripes_Wid || !Stripes.lin) return;
  XwPush(Stripes_Wid);
  char text[64];
  for (int r = 0; r < STR_ROWS; ++r) {
    const int i = Stripes.start + r, y = kRowHeight * r;
    // Both cells are cleared before the test for the end of the list, so that a deleted stripe's
    // row does not stay on screen.
    XwClear(2, y + 20, 86, 20);
    XwClear(92, y + 20, 96, 20);
    if (i >= Stripes.line_num) continue;
    const bool selected = i == Stripes.curr_sel;
    std::snprintf(text, sizeof text, "%d", i + 1);
    if (selected) XwBox(4, y + 21, 36, 18, CL_HILIGHT);
    XwDrawText(XWF_NARROW, 0, 4, y + 21, 36, 18, text, selected ? CL_HILIGHTTEXT : 0, XC_NONE);
    DrawColor(45, y + 21, 40, 18, Stripes.lin[i].color);
    if (Stripes.lin[i].width)
      XwDrawText(XWF_NARROW, XT_RIGHT, 93, y + 20, 91, 18, strunit(text, Stripes.lin[i].width, DimUnit), 0, XC_NONE);
  }
  XwPop();
}

void DrawGrid() {
  if (!Stripes_Wid) return;
  static const int widths[] = {91, 100, 0};
  XwPush(Stripes_Wid);
  XwDrawTable(0, kTop, STR_ROWS, kRowHeight, widths);
  XwPop();
  DrawRows();
}

// The width box shows the selected entry's width and takes the focus.
void ShowWidth() {
  XwWindow* box = Item(kWidthBox);
  if (!box || !Stripes.lin) return;
  char text[64] = "";
  const int width = Stripes.lin[Stripes.curr_sel].width;
  if (width) strunit(text, width, DimUnit);
  XwSetText(box, text);
  XwSetFocus(box);
}

void ShowScroll() {
  if (XwWindow* bar = Item(kScroll))
    XwSetScrollRange(bar, 0, std::max(Stripes.line_num - 1, 0), 1, STR_ROWS, Stripes.start);
}

void ShowToolbarFields() {
  char text[64];
  std::snprintf(text, sizeof text, "%.2lf", Angle);
  if (XwWindow* c = Item(kAngle)) XwSetText(c, text);
  // The inverse of STR_SetResolution: Res 10 is written as 10000000 millionths, with 0.5 added to
  // round to the nearest.
  if (XwWindow* c = Item(kResolution)) XwSetText(c, strunit(text, static_cast<int>(Res * 1000000.0 + 0.5), ResUnit));
  if (XwWindow* c = Item(kResUnit)) XwSetValue(c, ResUnit == UNIT_DPI ? 1 : 0);
}

void PreviewFill(const StripePolygon& polygon) {
  XwSetColor(polygon.color);
  XwFillPolygon(polygon.points.data(), static_cast<int>(polygon.points.size() / 2));
}

void PreviewClear(uint32_t colour) { XwBox(0, 0, XW_SCREENX, XW_SCREENY, colour); }

// The main canvas's redraw while the generator runs.
int PreviewRedraw(int) {
  if (!Gl.canvas_window) return 0;
  XwPush(Gl.canvas_window);
  LinesPreview();
  XwPop();
  XwFlush();
  return 0;
}

int StripesProc(int type) {
  // XwCreate gets this handler before Stripes_Wid is set, so an event arriving that early passes
  // through undrawn.
  if (!Stripes_Wid) return type;
  if (type == 5 || (type == XE_EXPOSE && Inp.detail == 0)) DrawGrid();
  else if (type == 6) DrawRows();
  else if (type == XE_SCROLL_TRACK && Inp.item == kScroll) {
    if (XwWindow* bar = Item(kScroll))
      Stripes.start = std::clamp(XwGetValue(bar), 0, std::max(Stripes.line_num - 1, 0));
    DrawRows();
  }
  return type;
}

void Redraw() {
  DrawRows();
  PreviewRedraw(XE_EXPOSE);
}

enum { kGoOn, kApplied, kCancelled };

int Toolbar(int id) {
  char text[256] = "";
  switch (id) {
    case kInsert:
      if (STR_Insert() == STR_REFUSED) Beep();
      ShowScroll();
      Redraw();
      return kGoOn;
    case kDelete:
      STR_Delete();
      ShowScroll();
      Redraw();
      return kGoOn;
    case kClear:
      if (Confirm("?", MSX[703]) != 1) return kGoOn;
      STR_Clear();
      ShowScroll();
      DrawRows();
      ClearCanvas(1);
      PreviewRedraw(XE_EXPOSE);
      ShowWidth();
      return kGoOn;
    case kAngle:
      if (XwWindow* c = Item(kAngle)) XwGetText(c, text);
      if (STR_SetAngle(text) != STR_OK) {
        Beep();
        ShowToolbarFields();
      }
      PreviewRedraw(XE_EXPOSE);
      return kGoOn;
    case kResUnit:
      if (XwWindow* c = Item(kResUnit)) ResUnit = XwGetValue(c) + UNIT_PPM;
      // Rewrites the resolution field in the new unit before the next case reads it back;
      // otherwise a number shown in one unit would be read as the other.
      ShowToolbarFields();
      [[fallthrough]];
    case kResolution:
      if (XwWindow* c = Item(kResolution)) XwGetText(c, text);
      if (STR_SetResolution(text, ResUnit) != STR_OK) {
        Beep();
        ShowToolbarFields();
      }
      // A new resolution leaves the list alone, since its widths are stored in pixels; the rows
      // are only drawn again.
      set_resolution_unit(Res);
      DrawRows();
      return kGoOn;
    case kApply:
      if (!Stripes.lin || Stripes.lin[0].width == 0) return kGoOn;
      // A repeat the store cannot hold is refused and the generator goes on.
      if (STR_Apply() != STR_OK) {
        Beep();
        return kGoOn;
      }
      return kApplied;
    case kCancel:
      return kCancelled;
    default:
      ShowWidth();
      return kGoOn;
  }
}

int Loop() {
  for (;;) {
    const int type = XwWaitEvent(0);
    if (type == 0) return kCancelled;
    if (type == XE_PRESS1 && Inp.window == Stripes_Wid) {
      const int y = Inp.y, row = (y - kTop) / kRowHeight;
      const bool colour = Inp.x >= 45 && Inp.x <= 90;
      // The y test is needed beside the row test: the division truncates toward zero, so a click
      // in the heading would count as row 0.
      if (y < kTop || row >= STR_ROWS) continue;
      if (STR_Click(Inp.x, y, (Inp.state & (XS_CONTROL | XS_COMMAND)) != 0) != STR_OK) continue;
      if (!colour) ShowWidth();
      Redraw();
    } else if (type == XE_EDIT_RETURN && Inp.item == kWidthBox) {
      char text[64] = "";
      if (XwWindow* box = Item(kWidthBox)) XwGetText(box, text);
      const size_t n = std::strlen(text);
      // A letter at the end of the text picks a colour: 12c hands on c, and STR_TypeWidth takes
      // palette[2].
      const int letter = n ? text[n - 1] : 0;
      const int result = STR_TypeWidth(strtopixel(text, DimUnit), std::isalpha(letter) ? letter : 0);
      if (result == STR_REFUSED) Beep();
      if (result == STR_OK) {
        ShowScroll();
        Redraw();
      }
      // Runs whatever the result: after an accepted width the selection has moved on and the box
      // is ready for the next entry, otherwise the stored width comes back.
      ShowWidth();
    } else if (type == XE_CONTROL && Inp.item == kUnits) {
      // The widget counts from 0, DimUnit from 1.
      if (XwWindow* c = Item(kUnits)) DimUnit = XwGetValue(c) + 1;
      DrawRows();
      ShowWidth();
    } else if (type == DW_EVENT_TOOLBAR) {
      const int result = Toolbar(Inp.item);
      if (result != kGoOn) return result;
    } else if (type == XE_SCROLL_END) {
      ShowWidth();
    } else if (type == XE_PRESS2 || type == 1030 || (type == XE_CLOSE && Inp.window == Stripes_Wid)) {
      return kCancelled;
    }
  }
}

int StripesDialogToolkit(int event) {
  if (event != 3) return StripesProc(event);
  // The window test comes first, because STR_Start would free and rebuild the list of a session
  // that is still open. The menu and toolbar are untouched up to here, so a refusal needs no
  // closing steps.
  if (Stripes_Wid || !STR_Start()) return 0;
  Menu(10);
  TB_lines[0].data = MSX[66];
  TB_lines[3].data = MSX[341];
  TB_lines[12].data = MSX[52];
  TB_lines[13].data = MSX[13];
  XwWindow* main = Gl.main_window;
  SetToolbar(TB_lines, SHUI_ToolbarToLoop);  // the menu titles stay locked, this toolbar works
  DimUnit = set_default_unit(DimUnit);
  STR_PreviewFill = PreviewFill;
  STR_PreviewClear = PreviewClear;
  CanvasCallback(PreviewRedraw);
  set_resolution_unit(Res);
  // Centred on the main window: with main_x 0 and a width of 1000 the dialog starts at 500 - 103 =
  // 397.
  const int x = Gl.main_x + (main ? main->width : 0) / 2 - kDialogWidth / 2;
  const int y = Gl.main_y + (main ? main->height : 0) / 2 - kDialogHeight / 2;
  XwWindow* w = XwCreate(-222, x, y, kDialogWidth, kDialogHeight, StripesProc);
  // Stays cancelled if the window cannot be created, so the closing steps below still restore the
  // canvas and the toolbar.
  int result = kCancelled;
  if (w) {
    Stripes_Wid = w;
    XwSetTitle(w, MSX[438]);
    XwButton(w, MSX[352], 0, 0, 0, 90, 18, kShown, 0);
    XwButton(w, MSX[19], 0, 90, 0, 116, 18, kShown, 0);
    XwScrollBar(w, kScroll, 190, kTop, 16, STR_ROWS * kRowHeight, kShown, 0, std::max(Stripes.line_num - 1, 0), 1,
                STR_ROWS, Stripes.start);
    XwLabel(w, MSX[763], 0, 0, kDialogHeight - 30, 70, 24, kShown);
    XwEditBox(w, "", kWidthBox, 70, kDialogHeight - 30, 60, 24, kShown);
    CreateUnitsWidget(w, 132, kDialogHeight - 30, 0, 68, 0, DimUnit, 0);
    ShowToolbarFields();
    XwShow(w, 1);
    DrawGrid();
    PreviewRedraw(XE_EXPOSE);
    ShowWidth();
    if (DW_StripesOpened) DW_StripesOpened(w);
    result = Loop();
  }
  set_resolution_unit(0);
  CanvasCallback(nullptr);
  STR_PreviewFill = nullptr;
  STR_PreviewClear = nullptr;
  // After a cancel the image is unchanged but the canvas still shows the stripes. The redraw comes
  // after PreviewRedraw has been taken off the callback, so that the preview does not return.
  if (result == kCancelled && Gl.canvas_window) RedrawBackground(0, 0, SCRX, SCRY);
  StatusBar(5);
  // Cleared before XwDestroy, so that events during the destruction find no dialog and StripesProc
  // draws nothing into it.
  Stripes_Wid = nullptr;
  if (w) XwDestroy(w);
  STR_End();
  SetToolbar(nullptr, nullptr);
  Menu(11);
  Inp.type = 0;
  return 0;
}

}  // namespace

// Has to run before CreateLines can open the generator; until then event 3 only reports the tool
// as not available.
void ZK_InstallStripes() { DW_StripesDialog = StripesDialogToolkit; }
