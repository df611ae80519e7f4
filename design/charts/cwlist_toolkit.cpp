// The colourways mode through the toolkit: the floating list of colourways
// (one row per colourway: marker, name, one swatch per colour), the mode's
// toolbar in place of the main one, and the pointer commands on the list and
// on the tiled image. The rules are the chart core's (cwmode.cpp,
// cwpointer.cpp); this file draws and asks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

constexpr int kScroll = 383;
constexpr int kHeader = 18, kRow = 30, kCells = 125, kScrollWidth = 16;
constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;

XwWindow* Wid = nullptr;  // the list window
XwWindow* Scw = nullptr;  // its scroll bar
// Empty except during a drag in NameCell. While filled, DrawRows takes it as the map from list
// position to colourway.
std::vector<uint8_t> reorder;  // the drag order while a row is dragged
uint8_t view_tab[CW_MAX];      // colourway k shown in a tile

XwMenuItem save_menu[] = {{nullptr, 0, 25, nullptr}, {nullptr, 0, 529, nullptr},
                          {nullptr, 0, 559, nullptr}, {nullptr, 0, 0, nullptr}};
XwMenuItem sort_menu[] = {{nullptr, 0, 526, nullptr}, {nullptr, 0, 481, nullptr}, {nullptr, 0, 0, nullptr}};

// Short text buttons stand in for the icons, as on the main toolbar.
constexpr uint32_t kButton = 24;
XwToolbarItem Button(int id, const char* text, XwMenuItem* menu = nullptr) {
  return {XTB_KIND(XTB_TEXT) | kButton, text, id, menu};
}
XwToolbarItem Space() { return {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr}; }
XwToolbarItem TB_Colorways[24];

// The menu texts come from the message table, so they are filled in here before the toolbar is
// handed over, not in the static arrays.
void BuildToolbar() {
  save_menu[0].text = MSX[598];
  save_menu[1].text = MSX[71];
  save_menu[2].text = MSX[481];
  const XwToolbarItem items[] = {
      Button(25, "Sv", save_menu), Button(29, "Pr"), Button(507, "Rp"), Space(), Space(),
      Button(313, "Ap"), Button(314, "Ad"), Button(315, "Rs"), Button(319, "Bm"), Space(), Space(),
      Button(316, "Sp"), Space(), Space(),
      Button(317, "Nx"), Button(318, "Dn"), Button(568, "Cw"), Space(), Space(),
      {XTB_KIND(XTB_CHECK), MSX[783], 84, nullptr}, Space(), Space(),
      {XTB_KIND(XTB_TEXT) | 70, MSX[13], 186, nullptr},
  };
  // The strict comparison keeps at least one zeroed entry after the last item: 23 items are copied
  // into 24 places.
  static_assert(sizeof items / sizeof items[0] < sizeof TB_Colorways / sizeof TB_Colorways[0]);
  std::memset(TB_Colorways, 0, sizeof TB_Colorways);
  int n = 0;
  for (const XwToolbarItem& item : items) TB_Colorways[n++] = item;
}

// Shows the mode's switches on the toolbar, 3 for on and 1 for off. Item 315 gets 0 while there is
// only one colourway. ToolbarCommand calls this after each command, so the buttons follow the
// state.
void ToolbarStates() {
  XwWindow* main = Gl.main_window;
  if (!main) return;
  XwSetToolbarItem(main, 317, (auto_adv & 1) ? 3 : 1);
  XwSetToolbarItem(main, 318, (auto_adv & 2) ? 3 : 1);
  XwSetToolbarItem(main, 568, CW_Mode.cwheel ? 3 : 1);
  XwSetToolbarItem(main, 84, CW_Mode.search_into_chart ? 3 : 1);
  XwSetToolbarItem(main, 315, Image.n_colorways > 1 ? 1 : 0);
}

// Never below 1, because CellWidth divides by it.
int Colors() { return std::max<int>(static_cast<int>(CW_ColorCount()), 1); }
// Width of one swatch cell after the marker and name columns, the scroll bar and a 2 pixel margin.
// A list 400 wide with 8 colours gives (400 - 16 - 2 - 125) / 8 = 32.
int CellWidth() { return Wid ? std::max((Wid->width - kScrollWidth - 2 - kCells) / Colors(), 1) : 1; }

bool LayeredWithoutGroups() {
  return Image.layers && Image.n_layers > 0 && !(Image.color_groups && Image.n_color_groups > 0);
}

void SetScrollRange() {
  if (Scw) XwSetScrollRange(Scw, 0, std::max(Image.n_colorways - 1, 0), 1, CW_Mode.numline, CW_Mode.origin);
}

// Redraws the visible rows and registers their click boxes anew. Each filled row adds its boxes in
// a fixed order: marker, name, then one per colour. NameCell and the CW_ListHit calls turn a box
// number back into row and column by that order, so a box added here must be counted there too.
void DrawRows() {
  if (!Wid) return;
  std::fill_n(view_tab, CW_MAX, uint8_t{0});
  const int tiles = std::max(1, Gl.tiles_across * Gl.tiles_down);
  // Check marks are worked out only when several tiles are shown. CW_View counts from 1, so a
  // value of 3 marks colourway 2, and 0 marks none.
  if (tiles > 1)
    for (int t = 0; t < tiles && t < CW_VIEW_TILES; ++t)
      if (CW_View[t] > 0 && CW_View[t] <= CW_MAX) view_tab[CW_View[t] - 1] = 1;
  const int n = Colors(), w = CellWidth();
  XwPush(Wid);
  XwBoxList(3, 0, 0, 0, 0);
  for (int i = 0; i < CW_Mode.numline; ++i) {
    const int top = kHeader + i * kRow;
    int k = CW_Mode.origin + i;
    // During a drag the row shows the colourway that would land there, while the boxes keep their
    // positions. The test for the end of the list below therefore uses the position, not k.
    if (!reorder.empty() && k < static_cast<int>(reorder.size())) k = reorder[k];
    XwClear(0, top + 1, kCells - 1, kRow - 1);
    XwClear(kCells, top + 1, Wid->width - kCells - kScrollWidth, kRow - 1);
    if (i > 0) {
      XwSetColor(0x808080);
      XwDrawLine(0, top, Wid->width - kScrollWidth, top);
    }
    if (CW_Mode.origin + i >= Image.n_colorways) continue;
    if (view_tab[k]) XwDrawIcon(&IC_CHECK, 5, top + 7, 16, 16, 0, XC_NONE);
    XwBoxList(1, 0, top, 25, kRow);
    XwBoxList(1, 29, top, 89, kRow);
    const bool active = k == CW_Active;
    XwDrawText(XWF_NARROW, 0, 29, top + 4, 89, 22, Image.colorways[k].name, active ? CL_HILIGHTTEXT : 0,
               active ? CL_HILIGHT : XC_BACKGROUND);
    for (int d = 0; d < n; ++d) {
      const int x = kCells + d * w;
      const uint32_t rgb = CW_Rgb(k, d);
      DrawColor(x, top + 4, std::max(w - 2, 1), 22, rgb);
      XwBoxList(1, x, top, w, kRow);
      if (active && d == CW_CurrCol) {
        // The mark on the current colour is black on light swatches and white on dark ones. Pure
        // green weighs 0.59 * 255 = 150 and gets black, pure red 76 and gets white.
        const int r = rgb & 255, g = (rgb >> 8) & 255, b = (rgb >> 16) & 255;
        XwDrawIcon(&IC_FILLEDX, x + std::max(w / 2 - 6, 0), top + 9, 12, 12,
                   0.3 * r + 0.59 * g + 0.11 * b > 128 ? 0u : 0xFFFFFFu, XC_NONE);
      }
    }
  }
  XwBoxList(4, 0, 0, 0, 0);
  XwPop();
  XwFlush();
}

void DrawHeader() {
  if (!Wid) return;
  const int n = Colors(), w = CellWidth();
  XwPush(Wid);
  XwClear(0, 0, Wid->width - kScrollWidth, kHeader);
  XwSetColor(0x808080);
  XwDrawLine(25, 0, 25, Wid->height);
  XwDrawLine(kCells - 5, 0, kCells - 5, Wid->height);
  XwDrawText(XWF_NARROW, 0, 27, 1, 93, 16, MSX[62], 0, XC_BACKGROUND);
  for (int d = 0; d < n; ++d) {
    char text[16];
    // In a layered image without colour groups the first column is "S" and the others count from
    // 1; otherwise the numbers are the index plus 1.
    if (LayeredWithoutGroups()) {
      if (d == 0) std::snprintf(text, sizeof text, "S");
      else std::snprintf(text, sizeof text, "%d", d);
    } else {
      std::snprintf(text, sizeof text, "%d", d + 1);
    }
    // Numbers too wide for their cell keep their last digit.
    const char* shown = text;
    // If fewer than two characters fit into the cell, "12" is shown as "2".
    if (std::strlen(text) >= 2 && std::strlen(XwTextTrim(XWF_NARROW, text, w - 8)) < 2)
      shown = text + std::strlen(text) - 1;
    XwDrawText(XWF_NARROW, 0, kCells + d * w, 1, std::max(w - 2, 1), 16, shown, 0, XC_BACKGROUND);
  }
  XwDrawLine(0, kHeader, Wid->width - kScrollWidth, kHeader);
  XwPop();
  SetScrollRange();
  DrawRows();
}

// Recomputes the number of rows and pulls the origin back so that the list does not end in empty
// rows. With 10 colourways, 5 rows and origin 7, the origin becomes 5. Height divided by row
// height gives back the rows Open asked for, as the 18 pixel header is less than a row.
void Resized() {
  if (!Wid) return;
  CW_Mode.numline = std::max(Wid->height / kRow, 1);
  if (Image.n_colorways < CW_Mode.numline) CW_Mode.origin = 0;
  else if (CW_Mode.origin + CW_Mode.numline > Image.n_colorways)
    CW_Mode.origin = Image.n_colorways - CW_Mode.numline;
  if (Scw) XwMove(Scw, Wid->width - kScrollWidth, kHeader, kScrollWidth, std::max(Wid->height - 28, 1));
}

// The list window's own events; the others go on to the mode's loop.
int ListProc(int type) {
  // Returning 0 ends an event here; any other type is handed back unchanged, and presses, keys and
  // toolbar events are then answered by ListRequest.
  switch (type) {
    case XE_CONFIGURE: Resized(); return 0;
    case XE_EXPOSE:
      if (Inp.detail == 0) DrawHeader();
      return 0;
    case XE_SCROLL_TRACK:
    case XE_SCROLL_END:
      CW_Mode.origin = static_cast<int>(Inp.detail);
      DrawRows();
      return 0;
  }
  return type;
}

int main_screen_width() { return Gl.main_window ? Gl.main_x + Gl.main_window->width : 0; }

// Does nothing if the list is already open. The toolbar is built before it is set, and the states
// come after it, since they address items by their numbers on the main window.
void Open() {
  if (Wid) return;
  const int n = Colors();
  // The main window spans the screen the list opens on.
  const int screen = std::max(main_screen_width(), 1024);
  const int width = CW_ListWidth(n, screen);
  const int height = CW_Mode.numline * kRow + kHeader;
  XwWindow* main = Gl.main_window;
  const int x = Gl.main_x + (main ? main->width : width) - width - 30, y = Gl.main_y + 60;
  ZK_SetCursor(1026);
  Wid = XwCreate(-94, x, y, width, height, ListProc);
  if (!Wid) return;
  XwSetTitle(Wid, MSX[71]);
  XwSetSizes(Wid, CW_ListMinWidth(n, screen), 78, 2000, 1218, n, kRow);
  Scw = XwScrollBar(Wid, kScroll, width - kScrollWidth, kHeader, kScrollWidth, std::max(height - 28, 1), kShown, 0,
                    std::max(Image.n_colorways - 1, 0), 1, CW_Mode.numline, 0);
  BuildToolbar();
  SetToolbar(TB_Colorways, nullptr);
  ToolbarStates();
  XwShow(Wid, 1);
  DrawHeader();
}

// Closes the import windows along with the list. With Wid and Scw null again, the drawing
// functions return at once and Open can make a new window.
void Close() {
  CW_Import(4);
  if (Wid) XwDestroy(Wid);
  Wid = nullptr;
  Scw = nullptr;
  reorder.clear();
  SetToolbar(nullptr, nullptr);
  ZK_SetCursor(2048);
}

// Colours made in the colour window go straight into the current colour.
void ColorwayFunc(ChartEntry* entry) {
  // A negative current colour means there is nothing to write to. The colour map is rebuilt before
  // the image is drawn, so that the new colour shows.
  if (!entry || CW_CurrCol < 0) return;
  if (ChartEntry* e = CW_CurrentEntry()) *e = *entry;
  CW_SetColormap(CW_Active, nullptr);
  DrawRows();
  CurrentColor(5, 0);
  DisplayImage(8);
}

void ToggleColorWindow() {
  CW_Mode.cwheel ^= 1;
  ColorWindow(CW_Mode.cwheel ? 3 : 4, ColorwayFunc, nullptr);
  CW_SetCurrCol(CW_CurrCol);
}

// Every tile map from the view, all tiles redrawn.
void RedrawTiles() {
  CW_TilesFromView();
  // CW_Active is -1 only for the length of this DisplayImage call. It has to be put back before
  // anything else runs, because other functions use it as an index into the colourways.
  const int16_t active = CW_Active;
  CW_Active = -1;
  DisplayImage(8);
  CW_Active = active;
}

// A cancelled choice leaves everything as it was. Otherwise the layout is set first, then the
// windows, and only then are the tile maps made from the new view.
void ChooseLayout() {
  int columns = 0, rows = 0;
  if (!SelectLayout(6, 5, 20, 20, &columns, &rows)) return;
  CW_ChooseLayout(columns, rows);
  SetWindowsLayout();
  RedrawTiles();
  DrawRows();
}

// The path buffer goes in with the proposed name and comes back from the dialog as the file to
// write.
void SaveSwatches() {
  char path[1024];
  CW_SwatchName(Image.path, path, sizeof path);
  char folder[1024] = "";
  int format = 0, option = 0;
  if (!ZK_SaveFileDialog(MSX[481], path, &format, &option, folder, nullptr)) return;
  if (CW_WriteSwatchFile(path) != 0) Error(nullptr);
}

void ToolbarCommand(int code) {
  switch (code) {
    case 29: MainMenuSelect(29); break;
    case 313: CW_Import(3); break;
    case 316: ChooseLayout(); break;
    case 319:
      if (Confirm("?", MSX[664], MSX[52], MSX[41], nullptr) == 1) {
        // Nothing is deleted here: the flag is set, and then the same call is made as when the
        // list window is closed.
        CW_Mode.delete_all = 1;
        SetFunction(0, 1);
      }
      break;
    case 568: ToggleColorWindow(); break;
    case 559: SaveSwatches(); break;
    case 507: SaveColorwaysReport(3); break;
    case 529: SaveThumbnails(3); break;
  }
  ToolbarStates();
}

// The name cell of row r pressed: a drag reorders, a click renames the
// active colourway or makes r active.
void NameCell(int r) {
  // The identity order is the starting point of the preview. Its entries are bytes, so colourway
  // numbers have to fit into 8 bits.
  const int count = Image.n_colorways;
  reorder.assign(count, 0);
  for (int p = 0; p < count; ++p) reorder[p] = static_cast<uint8_t>(p);
  XwSetCursor(Wid, 7);
  XwGrabPointer(Wid);
  int target = r, moved = 0;
  const int per_row = Colors() + 2;
  for (;;) {
    const int type = XwGrabEvent();
    if (type == 0 || type == XE_RELEASE || !(Inp.state & 1)) break;
    if (type != XE_MOTION || Inp.window != Wid) continue;
    // Any motion over the list makes this a drag, even within the row, so the release then neither
    // renames nor activates.
    moved = 1;
    // Box numbers count from 1 with Colors() + 2 boxes per row. With 6 colours and origin 0, box
    // 10 gives (10 - 1) / 8 = 1, the second row.
    const int t = Inp.item > 0 ? CW_Mode.origin + (Inp.item - 1) / per_row : -1;
    if (t == target || t < 0 || t >= count) continue;
    target = t;
    CW_DragOrder(r, target, count, reorder.data());
    DrawRows();
  }
  const int over = Inp.item > 0 && Inp.window == Wid ? CW_Mode.origin + (Inp.item - 1) / per_row : -1;
  XwUngrabPointer();
  XwSetCursor(Wid, 0);
  std::vector<uint8_t> order;
  // The swap empties reorder, so each DrawRows from here on shows the real order again, also when
  // the drag is dropped outside the list.
  order.swap(reorder);
  if (moved) {
    // The order is worked out once more for the row under the pointer at release, which may differ
    // from the last one previewed. Released outside the rows or on its own row, the drag changes
    // nothing.
    if (over >= 0 && over < count && over != r && CW_DragOrder(r, over, count, order.data()) &&
        CW_ApplyOrder(order.data(), count)) {
      // The colourway numbers have changed, so what the image shows must be tied to them again: a
      // single tile takes the active colourway's map, several are remade from the view.
      if (std::max(1, Gl.tiles_across * Gl.tiles_down) == 1) {
        Image.tile_maps[0] = CW_Cmaps[CW_Active];
        CW_View[0] = static_cast<int16_t>(CW_Active + 1);
        DisplayImage(8);
      } else {
        CW_TilesFromView();
        DisplayImage(2);
      }
    }
    DrawRows();
    return;
  }
  if (r != CW_Active) {
    CW_SetCurrVar(r);
    DrawRows();
    return;
  }
  char name[sizeof(ColorwayRec::name)];
  // Editing works on a copy, so a refused name leaves the stored one alone. The field opens again
  // with the refused text until CW_Rename accepts it or the user gives up.
  std::memcpy(name, Image.colorways[r].name, sizeof name);
  while (XwEditField(Wid, 25, (r - CW_Mode.origin) * kRow + kHeader, Wid->width - 41, kRow, name)) {
    if (CW_Rename(r, name)) break;
    XwBeep(-1, 200);
  }
  DrawRows();
}

// Naming all colourways leaves the tiles alone, but a sort that returns true changes which
// colourway has which number, so the tiles are redrawn.
void SortMenu() {
  sort_menu[0].text = MSX[795];
  sort_menu[1].text = MSX[766];
  const int code = XwPopupMenu(sort_menu);
  if (code == 526) {
    char text[sizeof(ColorwayRec::name)] = "";
    if (XwEditField(Wid, 25, kHeader, Wid->width - 41, 24, text)) CW_NameAll(text);
  } else if (code == 481) {
    if (CW_SortByName()) RedrawTiles();
  }
  DrawRows();
}

void ColorCell(int r, int k) {
  const int state = Inp.state;
  if (r == CW_Active && k == CW_CurrCol) {
    ColorChart_FindColor(CW_CurrentEntry());
    ColorAtlas_FindNearestColor(CW_CurrentEntry());
  } else if (state & XS_CONTROL) {
    // CW_StoreColor is called before the entry is overwritten, here and in the swap below. The
    // clicked colour is copied into the current one, and the selection stays where it was.
    CW_StoreColor(CW_Active, CW_CurrCol);
    CW_SetColor(Image.colorways[r].colors[k]);
    CW_SetCurrCol(CW_CurrCol);
  } else if (state & XS_OPTION) {
    // Option swaps the clicked colour with the current one, so both are stored first. Within the
    // active colourway one rebuilt map covers both; otherwise the clicked colourway's map is
    // rebuilt as well.
    CW_StoreColor(r, k);
    CW_StoreColor(CW_Active, CW_CurrCol);
    ChartEntry* current = CW_CurrentEntry();
    if (current) std::swap(Image.colorways[r].colors[k], *current);
    CW_SetColormap(CW_Active, nullptr);
    if (r == CW_Active) {
      DisplayImage(10);
    } else {
      CW_SetColormap(r, nullptr);
      DisplayImage(2);
    }
  } else {
    CW_SetCurrVar(r);
    CW_SetCurrCol(k);
  }
  DrawRows();
}

// A press outside the boxes counts only on the header over the name column, where it opens the
// sort menu. Otherwise column 0 is the marker, 1 the name, and from 2 on the colours.
void ListPress1() {
  if (Inp.item == 0) {
    if (Inp.y <= kHeader && Inp.x < kCells) SortMenu();
    return;
  }
  int r = 0, column = 0;
  if (!CW_ListHit(Inp.item, Colors(), CW_Mode.origin, &r, &column)) return;
  if (column == 0) {
    if (std::max(1, Gl.tiles_across * Gl.tiles_down) == 1) {
      if (r != CW_Active) CW_SetCurrVar(r);
    } else {
      CW_ShowFromRow(r);
      RedrawTiles();
    }
    DrawRows();
  } else if (column == 1) {
    NameCell(r);
  } else if (column - 2 < Image.colorways[r].count) {
    ColorCell(r, column - 2);
  }
}

void CanvasPress1() {
  int cw = 0, col = 0;
  if (!CW_GetMousePos(&cw, &col)) {
    XwBeep(-1, 200);
    return;
  }
  // Control only copies the colour under the pointer into the current one; neither the active
  // colourway nor the current colour moves.
  if (Inp.state & XS_CONTROL) {
    CW_StoreColor(CW_Active, CW_CurrCol);
    CW_SetColor(Image.colorways[cw].colors[col]);
    return;
  }
  if (Gl.tiles_across * Gl.tiles_down > 1) CW_SetCurrVar(cw);
  CW_SetCurrCol(col);
  CW_Main(2);
}

// Lets the user choose which colourway the tile under the pointer shows. A cancelled list or an
// unchanged choice costs no redraw.
void CanvasPress2() {
  const int tile = CW_TileAt(Inp.x, Inp.y, std::max<int>(Gl.tiles_across, 1), std::max<int>(Gl.tiles_down, 1),
                             SCRX, SCRY);
  if (tile < 0 || tile >= CW_VIEW_TILES) return;
  std::vector<const char*> names;
  // The extra first entry makes list positions match CW_View: position 0 stands for 0, and
  // colourway k is at k + 1. The null pointer ends the list.
  names.push_back(MSX[129]);
  for (int k = 0; k < Image.n_colorways; ++k) names.push_back(Image.colorways[k].name);
  names.push_back(nullptr);
  const int chosen = XwPopupList(names.data(), CW_View[tile]);
  if (chosen < 0 || chosen == CW_View[tile]) return;
  CW_View[tile] = static_cast<int16_t>(chosen);
  RedrawTiles();
  DrawRows();
}

// Requests of the mode (2, 3, 4, 5, 6) and the events its loop leaves.
int ListRequest(int code) {
  switch (code) {
    case 2:
      // The origin is moved first, because both the scroll bar and the rows are drawn from it.
      CW_ScrollToActive(&CW_Mode.origin, CW_Mode.numline);
      SetScrollRange();
      DrawRows();
      ToolbarStates();
      return 0;
    case 3: Open(); return 0;
    case 4: Close(); return 0;
    case 5: DrawHeader(); return 0;
    case 6: DrawRows(); return 0;
    case ' ':
      if (Wid) XwShow(Wid, 1);
      return 0;
    case XK_RETURN:
      // A typed or looked-up colour is set as a picked one is.
      if (CW_SearchColor(3, nullptr, 0)) CW_Event(EVENT_COLOR_CHOSEN);
      return 0;
    case XE_TOOLBAR: ToolbarCommand(Inp.item); return 0;
    case XE_CLOSE:
      if (Inp.window == Wid) SetFunction(0, 1);
      return 0;
    case XE_PRESS1:
      if (Wid && Inp.window == Wid) ListPress1();
      else if (Inp.window == Gl.canvas_window) CanvasPress1();
      return 0;
    case XE_PRESS2:
      if (Wid && Inp.window == Wid) {
        int r = 0, column = 0;
        if (CW_ListHit(Inp.item, Colors(), CW_Mode.origin, &r, &column) && column >= 2) {
          // Rebuilds and shows the pressed row's colours without making that colourway the active
          // one. The marker and name columns do not react to this button.
          CW_SetColormap(r, nullptr);
          DisplayImage(0);
          DrawRows();
        }
      } else if (Inp.window == Gl.canvas_window) {
        CanvasPress2();
      }
      return 0;
  }
  return code;
}

}  // namespace

// Has to run before the mode opens its list: requests reach this window only through the
// CW_ListWindow pointer set here.
void CW_UseToolkit() { CW_ListWindow = ListRequest; }
