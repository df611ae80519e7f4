// The chart window through the toolkit: a free panel or a panel docked into
// the main window showing one page of the current chart as colour patches,
// with its toolbar, its menu of chart commands, paging, zoom and panning,
// picking and the name search. Its rules are ChartView_* of the chart core;
// this file draws by them and hands the events over.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/charts/charts_toolkit.h"
#include "design/colors/colors.h"
#include "design/colors/colors_toolkit.h"
#include "design/imagestore/imagestore.h"
#include "design/printclient/printclient.h"
#include "design/shell/menus.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Routes window events and menu choices into the chart core and repaints the grid of cells when
// the view changes. ChartWindow takes the events and passes toolbar items to Command.
// ColorChart_Redraw lists a box per cell, and the box number comes back as Inp.item on motion and
// presses. Open and Close are the two places that set ColorChart_Wid, Scw and Gl.chart_window, so
// a null ColorChart_Wid means there is no window. C_EditMode and C_Lock change or block much of
// this, so new commands must consider both.
XwWindow* ColorChart_Wid = nullptr;

namespace {

constexpr int kScroll = 383, kSearchBox = 515, kBlinkTimer = 587, kGamutButton = 665;
constexpr uint32_t kGround = 0x808080;

// The scroll bar of the free panel. It stays null while docked, which is why ColorChart_Redraw
// tests it before moving it.
XwWindow* Scw = nullptr;

// BuildMenus fills the null texts by row number, so inserting or moving a row here means
// renumbering the assignments there. The third value is the item number that Command switches on.
XwMenuItem M_Chart[] = {
    {nullptr, XM_DOTS, 26, nullptr},  {nullptr, 0, 0, nullptr},        {nullptr, XM_DOTS, 25, nullptr},
    {"", 0, 0, nullptr},              {nullptr, XM_DOTS, 509, nullptr}, {nullptr, XM_DOTS, 313, nullptr},
    {"", 0, 0, nullptr},              {nullptr, XM_DOTS, 29, nullptr},  {nullptr, XM_DOTS, 471, nullptr},
    {"", 0, 0, nullptr},              {nullptr, 0, 210, nullptr},       {nullptr, 0, 0, nullptr}};

// Short text buttons stand in for the icons, as on the main toolbar.
XwToolbarItem Button(int id, const char* text, XwMenuItem* menu = nullptr) {
  return {XTB_KIND(XTB_TEXT) | 26, text, id, menu};
}
XwToolbarItem Space() { return {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr}; }
XwToolbarItem T_Chart[12];

// Rewrites the static tables from MSX and asks for a fresh submenu number for M_Load. Open calls
// it before a toolbar is installed, because T_Chart is empty until then.
void BuildMenus() {
  M_Chart[0].text = MSX[435];
  M_Chart[1].text = MSX[32];
  M_Chart[1].id = XwSubMenu(M_Load);
  M_Chart[2].text = MSX[31];
  M_Chart[4].text = MSX[80];
  M_Chart[5].text = MSX[781];
  M_Chart[7].text = MSX[104];
  M_Chart[8].text = MSX[476];
  M_Chart[10].text = MSX[796];
  const XwToolbarItem items[] = {
      Button(584, "=", M_Chart), Space(), Button(274, "-"), Button(275, "+"), Space(),
      {XTB_KIND(XTB_EDIT) | 110, "", kSearchBox, nullptr}, Button(585, "<"), Button(586, ">"), Space(),
      Button(kGamutButton, "!"),
  };
  // Strictly less, so that at least one zeroed entry remains behind the last item: 10 items in 12
  // slots leave two.
  static_assert(sizeof items / sizeof items[0] < sizeof T_Chart / sizeof T_Chart[0]);
  std::memset(T_Chart, 0, sizeof T_Chart);
  int n = 0;
  for (const XwToolbarItem& item : items) T_Chart[n++] = item;
}

// Tests the bit Open sets on the live window, not the docking preference, which command 124 or 125
// may flip for the next Open.
bool Docked() { return ColorChart_Wid && (ColorChart_Wid->state & 0x400); }
// For these image types the window is hidden, Open refuses to create it and Close leaves it alone.
bool HiddenType() { return Image.image_type == IMG_TYPE_BILEVEL || Image.image_type == IMG_TYPE_GREYS; }

// Gives one state to the items that have a number, skipping spaces and the zeroed tail. This also
// overwrites the gamut button, so a caller that sets 1 must restore that button afterwards.
void SetToolbarStates(int state) {
  if (!ColorChart_Wid) return;
  for (const XwToolbarItem& item : T_Chart)
    if (item.word && item.id) XwSetToolbarItem(ColorChart_Wid, item.id, state);
}

void InstallChartToolbar() {
  if (!ColorChart_Wid) return;
  XwSetToolbar(ColorChart_Wid, T_Chart);
  // The gamut button takes state 1 when the marking is off and 2 when it is on.
  XwSetToolbarItem(ColorChart_Wid, kGamutButton, 1 + C_ShowOutOfGamut);
  // ChartWindow sets the items to 0 only when the lock count goes from 0 to 1, so a toolbar
  // installed during a lock has to do it here.
  if (C_Lock) SetToolbarStates(0);
}

// A dashed outline, 4 pixels on and 4 off, in white.
void DashedRect(int x, int y, int w, int h) {
  XwSetColor(0xFFFFFF);
  // The last dash is cut at the edge: a width of 18 gives dashes at 0, 8 and 16, the last one 2
  // pixels long.
  for (int i = 0; i < w; i += 8) {
    XwFillRect(x + i, y, std::min(4, w - i), 1);
    XwFillRect(x + i, y + h - 1, std::min(4, w - i), 1);
  }
  for (int i = 0; i < h; i += 8) {
    XwFillRect(x, y + i, 1, std::min(4, h - i));
    XwFillRect(x + w - 1, y + i, 1, std::min(4, h - i));
  }
}

void Fill(int x, int y, int w, int h, uint32_t colour) {
  // A gap of 0, or a cell no larger than its gap, yields empty or negative sizes, which are
  // dropped here.
  if (w <= 0 || h <= 0) return;
  XwSetColor(colour);
  XwFillRect(x, y, w, h);
}

// Paints cell k of the page, with its gap, label lines, gamut mark and selection outline. Later
// steps cover earlier ones, so the order of drawing matters.
void DrawCell(const ChartViewGeometry& g, int k) {
  int x = 0, y = 0;
  ChartView_Cell(g, k, &x, &y);
  const int cw = g.cell_width, ch = g.cell_height, gap = g.gap;
  const int index = C_PageStart + k;
  // Listed before the early return, so empty cells get a box too. Box numbers then stay k + 1,
  // which ChartWindow relies on when it turns Inp.item into an index.
  XwBoxList(1, x, y, cw, ch);
  // The last page may reach past the end of the chart, so the pointer is formed only for an index
  // below count.
  ChartEntry* e = index < Chart->count ? &ChartEntries(Chart)[index] : nullptr;
  if (!e || !charts::InUse(*e)) {
    Fill(x, y, cw, ch, kGround);
    if (index == C_CurSel) DashedRect(x, y, cw - gap, ch - gap);
    return;
  }
  // The right strip has the full height and the bottom strip stops short of it, so the corner is
  // filled once.
  Fill(x + cw - gap, y, gap, ch, kGround);
  Fill(x, y + ch - gap, cw - gap, gap, kGround);
  char lines[CHART_SCREEN_LABEL_LINES][CHART_NAME_BYTES];
  const int nlines = g.labels ? ChartView_Labels(*e, lines) : 0;
  // Gets the entry as a modifiable pointer, so it stays ahead of the lines that read the RGB bytes
  // and the gamut flag.
  CW_ConvertColor(e);
  // Red goes in the low byte: 255, 128, 0 becomes 0x0080FF.
  const uint32_t colour = e->red | e->green << 8 | e->blue << 16;
  const uint32_t ink = Chart_TextColor(e->red, e->green, e->blue);
  // In the flashed phase the patch is filled with the ink itself, so the label and the gamut icon
  // vanish into it until the next phase.
  Fill(x, y, cw - gap, ch - gap, ChartView_Flashed(index) ? ink : colour);
  const XwFont* font = FT_CODES ? FT_CODES : XWF_NARROW;
  // A line is drawn only if its 16 pixels fit. With ch 40 and gap 2 the limit is 36, so lines
  // ending at 18 and 34 appear and a third, ending at 50, does not.
  for (int i = 0; i < nlines && (i + 1) * 16 + 2 <= ch - gap - 2; ++i)
    XwDrawText(font, 0x400, x, y + 2 + 16 * i, cw - 2, 16, XwTextFit(font, lines[i], cw - 2), ink, XC_NONE);
  // Small cells go without the icon. The offset of 18 leaves a 2 pixel margin around its 16
  // pixels.
  if (C_ShowOutOfGamut && (e->flags & CHART_OUT_OF_GAMUT) && cw > 40 && ch > 20)
    XwDrawIcon(&IC_OUT_OF_GAMUT, x + cw - gap - 18, y + ch - gap - 18, 16, 16, ink, XC_NONE);
  if (index == C_CurSel) DashedRect(x, y, cw - gap, ch - gap);
}

void SetTitle() {
  char title[400];
  std::snprintf(title, sizeof title, "%s: %s - %s %d %s %d", MSX[275], C_Name, MSX[680], ChartView_ShownPage(),
                MSX[810], C_NumPages);
  XwSetTitle(ColorChart_Wid, title);
}

}  // namespace

// Repaints the whole page, then brings the scroll bar, title and search buttons in line with the
// chart state. It returns before XwPush when there is nothing to draw, so push and pop stay
// paired.
void ColorChart_Redraw() {
  XwWindow* w = ColorChart_Wid;
  if (!w || !Chart || ChartView_PerPage() == 0) return;
  XwPush(w);
  const bool docked = Docked();
  const ChartViewGeometry g = ChartView_Geometry(w->width, w->height, docked);
  if (!docked && C_EditMode) XwClear(0, g.height + 6, g.width, 500);
  if (!docked && Scw) {
    // Charts in column order scroll along the bottom edge, others along the right edge. This runs
    // on each redraw because both the window size and the chart may have changed.
    if (Chart->flags & CHART_COLUMN_ORDER)
      XwMove(Scw, 0, w->height - 16, w->width - 10, 16);
    else
      XwMove(Scw, w->width - 16, 40, 16, w->height - 50);
    // The bar counts pages from 0 and the title from 1: page 3 of 5 is position 2 in the range 0
    // to 4.
    XwSetScrollRange(Scw, 0, std::max(C_NumPages - 1, 0), 1, 1, ChartView_ShownPage() - 1);
  }
  // Codes 3 and 4 bracket the boxes that DrawCell adds with code 1, so the cell loop must stay
  // between them.
  XwBoxList(3, 0, 0, 0, 0);
  const int pp = ChartView_PerPage();
  for (int k = 0; k < pp; ++k) DrawCell(g, k);
  XwBoxList(4, 0, 0, 0, 0);
  XwPop();
  XwFlush();
  SetTitle();
  // Stepping needs an earlier search text and no lock. Being set on each redraw, this also
  // corrects the state 1 that unlocking gives to these two buttons.
  const int state = C_LastSearch[0] && !C_Lock ? 1 : 0;
  XwSetToolbarItem(w, 585, state);
  XwSetToolbarItem(w, 586, state);
}

namespace {

void ShowByType(int redraw) {
  if (!ColorChart_Wid) return;
  if (HiddenType()) {
    XwShow(ColorChart_Wid, 0);
    return;
  }
  // With image type 0 the visibility is left as it is, though a requested redraw still happens.
  if (Image.image_type) XwShow(ColorChart_Wid, 1);
  if (redraw) ColorChart_Redraw();
}

// Creates the window docked or free as the preference says. It does nothing if a window exists,
// the image type hides it or no chart is loaded.
void Open() {
  if (ColorChart_Wid || HiddenType() || !Chart) return;
  C_LastSearch[0] = 0;
  PrefsWindowRec& rec = Cfg.win_chart;
  rec.open = 1;
  BuildMenus();
  const int width = std::max<int>(Chart->window_width, 150), height = std::max<int>(Chart->window_height, 100);
  if (rec.flags & PREFS_WIN_DOCKED) {
    ColorChart_Wid = XwCreateDocked(Gl.main_window, 0, 0, width, height, ColorChart);
    if (!ColorChart_Wid) return;
    // Set before SetWindowsLayout and the first redraw, since Docked() reads this bit and the grid
    // geometry depends on it.
    ColorChart_Wid->state |= 0x400;
    Scw = nullptr;
    Gl.chart_window = ColorChart_Wid;
    SetWindowsLayout();
  } else {
    ColorChart_Wid = XwCreate(-94, rec.x, rec.y, width, height, ColorChart);
    if (!ColorChart_Wid) return;
    // The place and range are provisional; ColorChart_Redraw sets both from the page count and the
    // chart's order.
    Scw = XwScrollBar(ColorChart_Wid, kScroll, width - 16, 40, 16, std::max(height - 50, 1),
                      XWS_ENABLED | XWS_VISIBLE, 0, 10, 1, 100, 0);
    XwSetSizes(ColorChart_Wid, 150, 100, 0, 0, 1, 1);
    XwSetTitle(ColorChart_Wid, MSX[275]);
    Gl.chart_window = ColorChart_Wid;
  }
  ColorChart_BuildLoadMenu();
  if (!C_EditMode) InstallChartToolbar();
  XwShow(ColorChart_Wid, 1);
  ColorChart_Redraw();
}

// Destroys the window unless editing, a lock or the image type forbids it. In edit mode it returns
// XE_CLOSE and leaves the window standing.
int Close() {
  if (!ColorChart_Wid) return 0;
  if (C_EditMode) return XE_CLOSE;
  if (C_Lock) {
    XwBeep();
    return 0;
  }
  if (HiddenType()) return 0;
  // Read before the window goes, because Docked() is false as soon as ColorChart_Wid is null.
  const bool docked = Docked();
  XwTimer(ColorChart_Wid, 0, 0);
  XwDestroy(ColorChart_Wid);
  ColorChart_Wid = nullptr;
  Scw = nullptr;
  Gl.chart_window = nullptr;
  Cfg.win_chart.open = 0;
  if (docked) SetWindowsLayout();
  return 0;
}

int Width() { return ColorChart_Wid ? ColorChart_Wid->width : 0; }
int Height() { return ColorChart_Wid ? ColorChart_Wid->height : 0; }

// The first button with zoom: the view follows the pointer once it has moved
// 10 pixels; a press that did not pan picks.
int PanThenPick() {
  ChartPan pan;
  ChartView_PanStart(&pan, Inp.x, Inp.y);
  // Kept now, since the events fetched in the loop overwrite Inp and the pick must use the cell
  // that was pressed.
  const int item = Inp.item;
  XwWindow* w = ColorChart_Wid;
  for (;;) {
    const int type = XwGrabEvent();
    // The window may be closed by something handled while waiting, so its pointer is tested before
    // the motion is used.
    if (type == XE_RELEASE || type == 0 || !ColorChart_Wid) break;
    if (type == XE_MOTION && Inp.window == w && ChartView_PanMotion(&pan, Inp.x, Inp.y, Width(), Height()))
      ColorChart_Redraw();
  }
  return pan.panned ? 0 : ChartView_Pick(item);
}

void Search() {
  XwWindow* box = ColorChart_Wid ? XwGetToolbarItem(ColorChart_Wid, kSearchBox) : nullptr;
  char text[CHART_SEARCH_SIZE] = "";
  if (box) XwGetText(box, text);
  // An empty box ends the search; the redraw then switches the two step buttons off.
  if (!text[0]) {
    C_LastSearch[0] = 0;
    ColorChart_Redraw();
    return;
  }
  // A patch found was drawn when it was selected; the blink starts at the
  // next tick. Nothing found blinks nothing (not an earlier selection).
  if (ChartView_Search(text) < 0)
    ColorChart_Redraw();
  else
    XwTimer(ColorChart_Wid, kBlinkTimer, 100);
  XwBeep();
}

void Popup() {
  const int item = WindowsMenu(Docked() ? 1 : 0);
  if (item == 0) return;
  if (item == 126) {
    Close();
    return;
  }
  // The choice is sent on as a toolbar event, so a menu item and a button with the same number end
  // in the same case of Command.
  Inp.item = item;
  ColorChart(XE_TOOLBAR);
}

// Returns 0 except where an edit call supplies the result. Load menu numbers have no upper bound
// here, so they are taken out before the switch.
int Command(int item) {
  if (item >= CHART_LOAD_MENU_ID) {
    ColorChart_LoadMenuChoice(item);
    return 0;
  }
  switch (item) {
    case 25:
      ColorChart_Save();
      ColorChart_BuildLoadMenu();
      if (!C_EditMode) {
        InstallChartToolbar();
        if (ColorChart_Wid) XwShow(ColorChart_Wid, 1);
      }
      break;
    case 26: ColorChart_PropertiesDialog(1); break;
    case 29: PrintDialog(1, ChartView_ShownPage(), 0, 0, 0); break;
    case 123: if (ColorChart_Wid) ZK_HideWindow(ColorChart_Wid); break;
    case 124:
    case 125:
      Close();
      // Must come before Open, which chooses between docked and free by this flag.
      Cfg.win_chart.flags ^= PREFS_WIN_DOCKED;
      Open();
      break;
    case 126: Close(); break;
    case 137: case 208: case 209: case 270: case 314: case 315:
      if (C_EditMode) return ColorChart_Edit(XE_CONTROL);
      break;
    case 210: if (!C_EditMode) return ColorChart_Edit(3); break;
    case 274:
    case 275:
      if (ChartView_Zoom(item == 275, Width(), Height())) ColorChart_Redraw();
      break;
    case 311: case 531:
      if (C_EditMode) return ColorChart_Edit(XE_EDIT_RETURN);
      break;
    case 313: ColorChart_ImportData(); break;
    case 471: ColorChart_PropertiesDialog(0); break;
    case 495: ColorChart_ConvertUsingProfile(); break;
    case 506:
      if (C_EditMode) {
        // Clamped before narrowing: a detail of -1 becomes 0 and 256 becomes 3, where a plain cast
        // would give 255 and 0.
        CodeType = static_cast<uint8_t>(std::clamp<intptr_t>(Inp.detail, 0, 3));
        ColorChart_Edit(6);
      }
      break;
    case 509: ColorChart_Load(nullptr, 1); break;
    case kSearchBox:
      if (C_EditMode) return ColorChart_Edit(XE_CONTROL);
      Search();
      break;
    case 540: ColorChart_ExportData(); break;
    case 585: case 586: ChartView_SearchStep(item == 586); break;
    case kGamutButton:
      C_ShowOutOfGamut ^= 1;
      ColorChart_Redraw();
      if (ColorChart_Wid) XwSetToolbarItem(ColorChart_Wid, kGamutButton, 1 + C_ShowOutOfGamut);
      break;
  }
  return 0;
}

// The result goes back twice, as the return value and in Inp.type. Inp.type is written again at
// the end because nested calls, such as the one from Popup, change it in between.
int ChartWindow(int code) {
  XwPush(ColorChart_Wid);
  Inp.type = 0;
  int result = 0;
  switch (code) {
    case 2: ShowByType(0); break;
    case 3: Open(); break;
    case 4: result = Close(); break;
    case 5: ShowByType(1); break;
    case 7:
      if (ColorChart_Wid) result = Close();
      else Open();
      break;
    case 10:
      // Locks nest: after two calls with code 10 it takes two with code 11 to free the toolbar. A
      // surplus 11 is ignored.
      if (++C_Lock == 1) SetToolbarStates(0);
      break;
    case 11:
      if (C_Lock > 0 && --C_Lock == 0) {
        // The order counts: state 1 for the numbered items, then the gamut button's own state,
        // then a redraw that settles the search buttons.
        SetToolbarStates(1);
        XwSetToolbarItem(ColorChart_Wid, kGamutButton, 1 + C_ShowOutOfGamut);
        ColorChart_Redraw();
      }
      break;
    case 32: if (!C_EditMode && ColorChart_Wid) ZK_HideWindow(ColorChart_Wid); break;
    case 259: result = C_EditMode ? 0 : 259; break;
    case 512: result = 512; break;
    case 522: case 523: case 524: case 525:
      if (ChartView_Key(code)) ColorChart_Redraw();
      break;
    case XE_CONFIGURE:
      if (C_EditMode) {
        result = ColorChart_Edit(XE_CONFIGURE);
      } else if (ColorChart_Wid && !Docked() && Chart) {
        // Position goes to the preferences but size to the chart, so Open uses the size stored
        // with the current chart. A docked panel stores neither.
        Cfg.win_chart.x = static_cast<int16_t>(ColorChart_Wid->x);
        Cfg.win_chart.y = static_cast<int16_t>(ColorChart_Wid->y);
        Chart->window_width = static_cast<uint16_t>(ColorChart_Wid->width);
        Chart->window_height = static_cast<uint16_t>(ColorChart_Wid->height);
      }
      break;
    case XE_EXPOSE:
      // Events with another detail are skipped; one redraw paints the full page anyway.
      if (Inp.detail == 0) {
        if (Docked()) XwDrawBorder();
        ShowByType(1);
      }
      break;
    case XE_MOTION: {
      const int pp = ChartView_PerPage();
      // Item numbers start at 1: with C_PageStart 40, item 3 is entry 42. The bounds are tested
      // before C_Current is pointed into the chart's own entries.
      const long index = static_cast<long>(C_PageStart) + Inp.item - 1;
      if (Inp.item <= 0 || Inp.item > pp || !Chart || index >= Chart->count) {
        Mouse.color = -1;
      } else {
        Mouse.color = -2;
        C_Current = &ChartEntries(Chart)[index];
      }
      CurrentColor(6, 0);
      break;
    }
    case XE_PRESS1:
      if (C_EditMode) result = ColorChart_Edit(XE_PRESS1);
      else if (C_Zoom >= 2) result = PanThenPick();
      else result = ChartView_Pick(Inp.item);
      break;
    case XE_PRESS2: if (!C_Lock) Popup(); break;
    case XE_CLOSE: result = Close(); break;
    case XE_TIMER:
      if (Inp.detail == kBlinkTimer) {
        ColorChart_Redraw();
        // The blink timer repeats until ChartView_BlinkTick returns 0. Ticks of another timer hide
        // the window instead.
        if (!ChartView_BlinkTick()) XwTimer(ColorChart_Wid, kBlinkTimer, 0);
      } else if (ColorChart_Wid) {
        ZK_HideWindow(ColorChart_Wid);
      }
      break;
    case XE_CONTROL:
      if (C_EditMode) result = ColorChart_Edit(XE_CONTROL);
      break;
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      if (Inp.item == kScroll) {
        ChartView_ScrollTo(static_cast<int>(Inp.detail));
        ColorChart_Redraw();
      }
      break;
    case XE_TOOLBAR: result = Command(Inp.item); break;
    default: break;
  }
  XwPop();
  Inp.type = result;
  return result;
}

}  // namespace

void ColorChart_UseWindow() { ColorChart_Window = ChartWindow; }

// Refreshes the tables first, so the toolbar is never installed from an empty T_Chart.
void ColorChart_InstallToolbar() {
  BuildMenus();
  InstallChartToolbar();
}
