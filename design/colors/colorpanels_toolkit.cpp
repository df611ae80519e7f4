// The colour panels through the window toolkit: the colour table panel (the
// palette or the ink layers, docked at the right of the main window or
// floating) with its click rules, and the current-colour panel with its two
// colour boxes. The windows live in Gl; the rules come from the core files
// (colortable_internal.h, current_internal.h). COL_UseToolkit installs them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/colors_toolkit.h"
#include "design/colors/colortable_internal.h"
#include "design/colors/current_internal.h"
#include "design/colors/editor_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// A control that is shown and usable as it is made.
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;

// Row r of the panel starts at y = 17 + 24 * r. Drawing, the in-place name editor and the height
// snapping in CT_Open all rely on this, so a change here also affects the literal 17 and 24 used
// there.
constexpr int kRowHeight = 24;
constexpr int kHeader = 18;
// Left edges of number and swatch, lock, target, levels and name. CT_HeaderClick repeats these
// limits as its own numbers, so the two must be changed together.
constexpr int kColumnX[5] = {0, 67, 91, 115, 161};
constexpr int kColumnW[5] = {67, 24, 24, 46, 150};
constexpr int kScrollId = 191;

// --- colour table panel state
int o_count = 0;
// First list entry shown. CT_Draw clamps it to the list, so other code may set it roughly and then
// redraw.
int p_start = 0;
int p_line = 0;
// While set by CT_Op(0), refreshes leave the contents of an open panel alone; CT_Op(1) clears it
// and redraws at once.
int freeze = 0;
// Cleared while CT_Refresh replaces the docked window, so that a refresh arriving during the
// layout does not start a second replacement.
int update = 1;
XwWindow* ct_scroll = nullptr;
// Swatch colours of the rows as last drawn in full, indexed by visible row. The quick redraw with
// code 6 reuses them, so it depends on an earlier full one.
uint32_t c_tab[CT_MAX_ROWS];
int32_t last_click = 0;

// The texts of the three menus are filled in by CT_HeaderClick just before a menu opens; a zero id
// ends each list.
XwMenuItem Mcolors[] = {{nullptr, 0, 410, nullptr}, {nullptr, 0, 386, nullptr}, {nullptr, 0, 0, nullptr}};
XwMenuItem Mlock[] = {{nullptr, 0, 271, nullptr}, {nullptr, 0, 270, nullptr}, {nullptr, 0, 0, nullptr}};
XwMenuItem Mtarget[] = {{nullptr, 0, 408, nullptr}, {nullptr, 0, 409, nullptr}, {nullptr, 0, 0, nullptr}};

bool Docked() { return (Cfg.win_color_table.flags & PREFS_WIN_CT_DOCKED) != 0; }
int ViewOption() { return Cfg.win_color_table.flags & PREFS_WIN_CT_VIEW_MASK; }

uint32_t Word(const ColorEntry& c) { return uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16; }
uint32_t InkWord(const LayerRec& l) { return uint32_t{l.r} | uint32_t{l.g} << 8 | uint32_t{l.b} << 16; }

// 0 no level protected, 1 every level, 2 some.
int LayerProtection(int L) {
  if (!Image.extra) return 0;
  const uint8_t* f = Image.extra->layer_protection[L] + 2;
  const int n = std::clamp<int>(Image.layers[L].levels, 1, 256);
  int on = 0;
  for (int v = 0; v < n; ++v) on += f[v] & 1;
  if (on == 0) return 0;
  // A layer with two levels counts as fully protected as soon as one of them is. With 16 levels, 5
  // protected ones give 2 and all 16 give 1.
  return on == n || n == 2 ? 1 : 2;
}


void DrawMark(XwIcon* icon, int x, int y, uint32_t swatch) {
  XwDrawIcon(icon, x, y, 16, 16, CT_ContrastColor(swatch), XC_NONE);
}

void CT_Draw(int code);

void CT_Open();
void CT_Close();

int CT_Callback(int type);

// Brings the panel in line with the image and the settings before drawing: it removes a panel that
// must be hidden, opens one that should be there, remakes a docked one of the wrong width, and
// otherwise just redraws with the given code.
void CT_Refresh(int code) {
  if (!update) return;
  q_set_single_layer();
  if (Image.state == IMG_STATE_NONE) p_start = 0;
  if (CT_Hidden()) {
    if (Gl.color_table_window) {
      // Destroyed here because CT_Close returns early while the panel is hidden.
      // Cfg.win_color_table.open stays set, which lets a later refresh open the panel again.
      XwDestroy(Gl.color_table_window);
      Gl.color_table_window = nullptr;
      ct_scroll = nullptr;
      o_count = std::max(0, o_count - 1);
      if (Docked()) SetWindowsLayout();
    }
    return;
  }
  if (Image.state != IMG_STATE_NONE && Cfg.win_color_table.open && !Gl.color_table_window) {
    CT_Open();
    return;
  }
  if (!Gl.color_table_window || freeze) return;
  XwWindow* w = Gl.color_table_window;
  if (Docked() && std::abs(w->width - ColorTable_GetWidth()) > 10) {
    // A docked panel keeps the width it was made with: it is made anew at the
    // width the image needs, and the main window laid out around it.
    update = 0;
    const int count = o_count;
    // Open and close are counted, so the count is forced to 1: CT_Close then really destroys the
    // window and CT_Open really makes one. With a count of 2, the close would only lower it. The
    // true count is put back afterwards.
    o_count = 1;
    CT_Close();
    CT_Open();
    o_count = count;
    update = 1;
    return;
  }
  CT_Draw(code);
}

// Calls are counted, and the window is made by the first one; a further call only raises the count
// and needs its own CT_Close.
void CT_Open() {
  if (CT_Hidden()) return;
  if (++o_count > 1) return;
  Cfg.win_color_table.open = 1;
  XwWindow* w;
  if (Docked()) {
    // Made at the width the image needs and the height the layout gives it.
    const int height = Gl.main_window ? std::max(Gl.main_window->height - 100, 24) : 24;
    w = XwCreateDocked(Gl.main_window, 0, 0, std::max(ColorTable_GetWidth(), 1), height, CT_Callback);
    Gl.color_table_window = w;
    // The layout runs after Gl.color_table_window is set, so that it can take the new panel into
    // account. The scroll bar is placed later, from the size the window has by then.
    SetWindowsLayout();
  } else {
    PrefsWindowRec& r = Cfg.win_color_table;
    if (r.width == 0) r.width = 165;
    if (r.height == 0) r.height = 401;
    // Snaps the height to whole rows below the header: 410 gives 17 + 24 * 16 = 401. The size
    // limits follow the same pattern, from 89 (3 rows) to 1217 (50 rows), in steps of 24.
    r.height = static_cast<int16_t>(17 + 24 * ((r.height - 17) / 24));
    w = XwCreate(XwRef(-94), r.x, r.y, r.width, r.height, CT_Callback);
    XwSetTitle(w, MSX[64]);
    XwSetSizes(w, 165, 89, 310, 1217, 1, 24);
    Gl.color_table_window = w;
  }
  const int h = std::max(w->height - kHeader, 1) - 10;
  ct_scroll = XwScrollBar(w, kScrollId, w->width - 16, kHeader, 16, h, kOn, 0, 10, 1, 100, 0);
  XwShow(w, 1);
  CT_Draw(5);
}

// Undoes one CT_Open, and the window goes when the count reaches 0. The pointers are cleared
// before the layout runs, so it no longer finds the destroyed panel.
void CT_Close() {
  if (CT_Hidden() || !Gl.color_table_window) return;
  if (--o_count > 0) return;
  o_count = 0;
  XwDestroy(Gl.color_table_window);
  Gl.color_table_window = nullptr;
  ct_scroll = nullptr;
  Cfg.win_color_table.open = 0;
  if (Docked()) SetWindowsLayout();
}

void CT_Header(XwWindow* w) {
  const bool layers = CT_ShowsLayers();
  const char* titles[5] = {MSX[layers ? 197 : 352], "", "", MSX[203], ""};
  static const int view_msg[3] = {292, 497, 333};
  // The remainder keeps the index inside the three titles, whatever the masked setting holds.
  titles[4] = MSX[view_msg[ViewOption() % 3]];
  for (int k = 0; k < 5; ++k) {
    XwDrawBevel(kColumnX[k], 0, kColumnW[k] - 1, kHeader, 0);
    XwDrawText(XWF_NARROW, 0, kColumnX[k] + 3, 0, kColumnW[k] - 6, kHeader, titles[k], 0, XC_NONE);
  }
  XwDrawIcon(&IC_LOCK, kColumnX[1] + 4, 1, 16, 16, 0, XC_NONE);
  XwDrawIcon(&IC_TARGET, kColumnX[2] + 4, 1, 16, 16, 0, XC_NONE);
  (void)w;
}

// Code 6 only refreshes the ink readings over the swatches for the pixel under the pointer. Any
// other code redraws the whole panel and renews p_line, p_start and c_tab, on which code 6 and the
// click handling depend.
void CT_Draw(int code) {
  XwWindow* w = Gl.color_table_window;
  if (!w) return;
  const bool layers = CT_ShowsLayers();
  const int n = CT_ListLength();
  if (code == 6) {
    if (!layers || GetColorTableMode() == 1) return;
    XwPush(w);
    for (int r = 0; r < p_line; ++r) {
      const int e = p_start + r;
      // Layer 0 gets no reading.
      if (e <= 0 || e >= n) continue;
      const int y = 17 + kRowHeight * r;
      // The swatch is repainted first to wipe the previous reading; a row that then hits one of
      // the continues below is left blank.
      DrawColor(28, y + 3, 35, 18, c_tab[r]);
      if (Mouse.color < 0 || !Image.combinations) continue;
      // Extra bits of the pixel value are masked off before it is used as a palette index, and the
      // index is still checked against the palette size.
      const uint32_t index = static_cast<uint32_t>(Mouse.color) & RLE_size->index_mask;
      if (index >= Image.ncolors) continue;
      const int p = Image.layers[e].position[Image.combinations[static_cast<size_t>(index) * Image.n_layers + e]];
      if (!p) continue;
      char text[16];
      // Tone 0..255 as a percentage. A tone of 128 prints "50"; a tone of 1 rounds to 0 and prints
      // "0.39" instead, so a faint ink does not look like none.
      const int q = static_cast<int>(p / 2.55 + 0.5);
      if (q) std::snprintf(text, sizeof text, "%d", q);
      else std::snprintf(text, sizeof text, "%.2f", p / 2.55);
      XwDrawText(XWF_NARROW, 0, 29, y + 4, 33, 16, text, CT_ContrastColor(c_tab[r]), XC_NONE);
    }
    XwPop();
    return;
  }
  // The rows that fit, never more than the row tables hold.
  p_line = CT_RowsFor(w->height);
  if (p_line <= 0) return;
  p_start = CT_ClampStart(n, p_line, p_start);
  // The range follows the list length, the page is the number of visible rows, and the position is
  // the clamped start, so the thumb agrees with what is drawn.
  if (ct_scroll) XwSetScrollRange(ct_scroll, 0, std::max(n - 1, 0), 1, p_line, p_start);
  XwPush(w);
  // The 16 pixels at the right belong to the scroll bar and are left out of the clearing.
  XwClear(0, 0, w->width - 16, w->height);
  CT_Header(w);
  const int mode = GetColorTableMode();
  for (int r = 0; r < p_line; ++r) {
    const int e = p_start + r;
    const int y = 17 + kRowHeight * r;
    // The row is cleared and ruled before the range check, so rows past the end of the list appear
    // as empty lines.
    XwClear(0, y, w->width - 16, kRowHeight);
    XwSetColor(0x808080);
    XwDrawLine(0, y + kRowHeight - 1, w->width - 17, y + kRowHeight - 1);
    if (e < 0 || e >= n) continue;
    char number[8];
    CT_RowNumber(e, layers, number, sizeof number);
    uint32_t swatch;
    bool current;
    int prot = 0;
    if (layers) {
      const LayerRec& l = Image.layers[e];
      swatch = InkWord(l);
      current = Q_Sel.selected[e] != 0;
      prot = LayerProtection(e);
    } else {
      swatch = Word(Image.colors[e]);
      current = static_cast<uint32_t>(e) == Dw.color;
      const uint8_t p = Image.extra && Image.extra->protection ? Image.extra->protection[e] : 0;
      prot = p == 0 ? 0 : p == 1 ? 1 : 2;
    }
    c_tab[r] = swatch;
    // While colours are being chosen (mode 1), and in grey images, no row is shown as current.
    if (mode == 1 || Image.image_type == IMG_TYPE_GREYS) current = false;
    if (current) XwBox(0, y + 3, 27, 18, CL_HILIGHT);
    XwDrawText(XWF_NARROW, 0, 2, y + 3, 25, 18, number, current ? CL_HILIGHTTEXT : 0, XC_NONE);
    DrawColor(28, y + 3, 35, 18, swatch);
    if (mode == 1 && Gl.color_choice && !layers && Gl.color_choice[e]) DrawMark(&IC_CHECK, 37, y + 4, swatch);
    if (layers && Image.layers[e].opacity) DrawMark(&IC_OBLIQUE, 46, y + 4, swatch);
    if (prot) XwDrawIcon(prot == 1 ? &IC_FILLEDX : &IC_UNFILLEDX, kColumnX[1] + 4, y + 4, 16, 16, 0, XC_NONE);
    if (!layers) continue;
    if (Q_Sel.flagged[e]) XwDrawIcon(&IC_CHECK, kColumnX[2] + 4, y + 4, 16, 16, 0, XC_NONE);
    // Width left for the level count, at most 44 pixels. At the minimum panel width of 165 it is
    // 34.
    const int box = std::min(w->width - 131, 44);
    if (box > 0) {
      char levels[8];
      std::snprintf(levels, sizeof levels, "%d", Image.layers[e].levels);
      XwDrawText(XWF_NARROW, XT_RIGHT, kColumnX[3], y + 3, box, 18, levels, 0, XC_NONE);
    }
    const LayerRec& l = Image.layers[e];
    const char* name = ViewOption() == 1 ? l.screen : ViewOption() == 2 ? l.curve_name : l.name;
    char text[48];
    // At most 40 characters of the chosen name are taken, which fits the buffer with its
    // terminator.
    std::snprintf(text, sizeof text, "%.*s", 40, name);
    XwDrawText(XWF_NARROW, XT_LEFT, kColumnX[4] + 2, y + 3, w->width - kColumnX[4] - 20, 18, text, 0, XC_NONE);
  }
  if (Docked()) XwDrawBorder();
  XwPop();
}

// A header command (menus and the view button).
int CT_Command(int id) {
  const bool layers = Image.n_layers > 0;
  switch (id) {
    case 270:
    case 271:
      if (layers) {
        // Command 271 inverts the layers: a fully protected one is released, an open or partly
        // protected one becomes protected. Command 270 releases them all.
        for (int L = 0; L < Image.n_layers; ++L)
          CT_ProtectRows(L, L, id == 271 && LayerProtection(L) != 1, 1);
      } else if (Image.extra && Image.extra->protection) {
        for (uint32_t i = 0; i < Image.ncolors; ++i) SetProt(i, id == 270 ? 0 : 7);
      }
      CT_Draw(5);
      SetGraphicContext(1);
      return EVENT_PROTECTION_TOGGLED;
    case 386:
    case 410:
      if (!layers) return 0;
      // Command 386 selects every layer but layer 0; 410 inverts the selection.
      for (int L = 0; L < Image.n_layers; ++L)
        Q_Sel.selected[L] = id == 386 ? L != 0 : !Q_Sel.selected[L];
      // The selection was written directly, so its count has to be rebuilt before SelectCurrent;
      // CM_normal, for one, decides by n_selected what to show.
      Q_Sel.n_selected = 0;
      for (int L = 0; L < Image.n_layers; ++L) Q_Sel.n_selected += Q_Sel.selected[L] != 0;
      SelectCurrent(-1);
      return 0;
    case 408:
    case 409:
      for (int L = 0; L < Image.n_layers; ++L) Q_Sel.flagged[L] = id == 409 ? 1 : !Q_Sel.flagged[L];
      CT_Draw(5);
      SetGraphicContext(1);
      return EVENT_PROTECTION_TOGGLED;
    case 395:
      // Steps the view 0, 1, 2 and back to 0 within its own bits and leaves the other flags, such
      // as docking, untouched.
      Cfg.win_color_table.flags = static_cast<uint8_t>((Cfg.win_color_table.flags & ~PREFS_WIN_CT_VIEW_MASK) |
                                                       ((ViewOption() + 1) % 3));
      CT_Draw(5);
      return 0;
    default: return 0;
  }
}

// The first three columns open a menu and the name column steps the view at once. A click on the
// level count, x from 114 to 159, does nothing.
int CT_HeaderClick(int x) {
  XwMenuItem* menu = nullptr;
  if (x < 66) menu = Mcolors;
  else if (x < 90) menu = Mlock;
  else if (x < 114) menu = Mtarget;
  else if (x >= 160) return CT_Command(395);
  if (!menu) return 0;
  Mcolors[0].text = Mlock[0].text = Mtarget[0].text = MSX[260];
  Mcolors[1].text = Mtarget[1].text = MSX[15];
  Mlock[1].text = MSX[115];
  const int id = ShellUI_Get()->popup_menu(menu);
  // A menu left without a choice gives no positive id and runs no command.
  return id > 0 ? CT_Command(id) : 0;
}


// While the primary button stays down, each move onto another row calls
// paint(first row, pointer row) and redraws.
template <typename Paint>
void DragRows(int first, Paint paint) {
  XwWindow* w = Gl.color_table_window;
  int last = first;
  // Ends when the button bit is no longer set, on a release, or on an event of type 0.
  while (w && (Inp.state & 1)) {
    const int type = XwGrabEvent();
    if (type == XE_RELEASE || type == 0) break;
    if (type != XE_MOTION) continue;
    const int row = CT_HitRow(Inp.y, p_start);
    if (row == last) continue;
    last = row;
    // The range runs from the pressed row to the pointer row, not from the previous one, so a fast
    // move that skips rows leaves no gap.
    paint(first, row);
    CT_Draw(5);
  }
}

}  // namespace

// A primary click in the rows: the result the waiting loop sees.
int ColorTable_Select() {
  // The coordinates are copied because the drag loops and dialogs below go on reading events into
  // Inp.
  const int x = Inp.x, y = Inp.y;
  if (y < kHeader) return CT_HeaderClick(x);
  const int row = CT_HitRow(y, p_start);
  const bool layers = Image.n_layers > 0;
  const int n = layers ? Image.n_layers : static_cast<int>(Image.ncolors);
  // Also turns away clicks on the empty lines below the last entry.
  if (row < 0 || row >= n) return 0;
  const int column = CT_HitColumn(x);
  if (column < 0) return 0;
  // Asked once for each click that lands on a row and column, before the column is looked at, so
  // last_click is kept up to date by all of them.
  const bool twice = XwDoubleClick(&last_click) != 0;
  const int mode = GetColorTableMode();
  const bool list_layers = CT_ShowsLayers();
  switch (column) {
    case 0: {
      Gl.picked_index = row;
      // In these modes the click hands over a colour and does not change the selection: the caller
      // finds it in C_Selected. The colour change dialog sets mode 3 and reads it on
      // EVENT_COLOR_PICKED.
      if (mode == 1 || mode == 3) {
        std::memset(&C_Selected, 0, sizeof C_Selected);
        const uint32_t c = list_layers ? InkWord(Image.layers[row]) : Word(Image.colors[row]);
        C_Selected.red = static_cast<uint8_t>(c);
        C_Selected.green = static_cast<uint8_t>(c >> 8);
        C_Selected.blue = static_cast<uint8_t>(c >> 16);
        return EVENT_COLOR_PICKED;
      }
      // A double click opens the colour change dialog for this entry, except in an image with
      // colorways, which only beeps. The first click of the pair has already selected the row.
      if (twice && (mode == 0 || mode == 4)) {
        if (Image.n_colorways > 0) XwBeep(200);
        else ColorTable_Change_Color(row);
        return 0;
      }
      SelectCurrent(row);
      if (list_layers) {
        // Read after SelectCurrent, so the drag spreads the state that the first click has just
        // produced, whether selected or not.
        const int flag = Q_Sel.selected[row];
        DragRows(row, [&](int from, int to) {
          CT_SelectRows(from, to, flag);
          // The pointer can be beyond either end of the list during a drag, hence the clamp.
          Q_Sel.current = static_cast<int16_t>(std::clamp(to, 0, Image.n_layers - 1));
        });
        SelectCurrent(-1);
      }
      return EVENT_COLOR_PICKED;
    }
    case 1: {
      if (mode == 1) return 0;
      int protect;
      if (list_layers) {
        // The second click of a double click opens the tones dialog for the layer; the first has
        // already toggled its protection.
        if (twice) return TonesProtection(3, row);
        // A partly protected layer becomes fully protected on a click; only a fully protected one
        // is released.
        protect = LayerProtection(row) != 1;
      } else {
        protect = !(Image.extra && Image.extra->protection && Image.extra->protection[row]);
      }
      CT_ProtectRows(row, row, protect, list_layers);
      CT_Draw(5);
      // The first click decides the state painted over the rows passed.
      DragRows(row, [&](int from, int to) { CT_ProtectRows(from, to, protect, list_layers); });
      SetGraphicContext(1);
      return EVENT_PROTECTION_TOGGLED;
    }
    case 2:
      if (!list_layers || mode == 1) return 0;
      {
        // Fixed by the first row, so a drag sets all rows passed to the same state and does not
        // toggle them one by one.
        const int flag = !Q_Sel.flagged[row];
        CT_TargetRows(row, row, flag);
        CT_Draw(5);
        DragRows(row, [&](int from, int to) { CT_TargetRows(from, to, flag); });
      }
      SetGraphicContext(1);
      return EVENT_PROTECTION_TOGGLED;
    case 3:
      if (!layers) return 0;
      // The press is marked as finished before the dialog opens, so code that tests the button bit
      // does not take it as still held.
      Inp.state &= ~1;
      SelectCurrent(row);
      LayerProperties(3);
      return 0;
    case 4: {
      // Names can be edited in view 0 only; in the other views the column shows the screen or the
      // curve name, and an edit would change a field the user does not see.
      if (!layers || ViewOption() != 0 || !Gl.color_table_window) return 0;
      // The layer's name edited in place.
      LayerRec& l = Image.layers[row];
      // One byte longer than the field and zeroed, so the text is terminated even if l.name fills
      // its whole size.
      char name[sizeof l.name + 1] = {};
      std::memcpy(name, l.name, sizeof l.name);
      XwWindow* w = Gl.color_table_window;
      if (XwEditField(w, 160, 17 + kRowHeight * (row - p_start), w->width - 176, kRowHeight, name)) {
        std::memset(l.name, 0, sizeof l.name);
        // The field was cleared first and at most its size less one is copied, so the stored name
        // keeps a terminator; a longer entry is cut.
        std::memcpy(l.name, name, std::min(std::strlen(name), sizeof l.name - 1));
        Image.state = IMG_STATE_MODIFIED;
      }
      CT_Draw(5);
      return 0;
    }
    default: return 0;
  }
}

namespace {

// Window events end here. The result is returned and also stored in Inp.type, so 0 means the event
// was used up and anything else is passed on to the waiting loop.
int CT_Callback(int type) {
  XwWindow* w = Gl.color_table_window;
  int result = 0;
  switch (type) {
    case XE_CONFIGURE:
      if (ct_scroll && w) XwMove(ct_scroll, w->width - 16, kHeader, 16, w->height - kHeader - (Docked() ? 0 : 10));
      // Place and size are remembered for the floating panel only. The layout decides those of a
      // docked one, and storing them would lose the user's floating window.
      if (w && !Docked()) {
        Cfg.win_color_table.x = w->x;
        Cfg.win_color_table.y = w->y;
        Cfg.win_color_table.width = w->width;
        Cfg.win_color_table.height = w->height;
      }
      CT_Draw(5);  // a new size leaves a cleared backing surface
      break;
    case XE_EXPOSE: CT_Refresh(5); break;
    case XE_PRESS1: result = ColorTable_Select(); break;
    case XE_PRESS2: {
      const int id = WindowsMenu(Docked() ? 1 : 0);
      if (id == 123 && w && !Docked()) ZK_HideWindow(w);
      if (id == 124 || id == 125) {
        // Closed before the flag is flipped, since CT_Close looks at Docked() to decide whether
        // the main window must be laid out again. CT_Open then builds the other form.
        CT_Close();
        Cfg.win_color_table.flags ^= PREFS_WIN_CT_DOCKED;
        CT_Open();
      }
      if (id == 126) CT_Close();
      break;
    }
    case XE_CLOSE: CT_Close(); break;
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      if (ct_scroll) p_start = XwGetValue(ct_scroll);
      CT_Draw(5);
      break;
    case XE_TIMER:
    case 32:
      // In mode 4 the event goes on to the waiting loop as 32; otherwise it hides a floating
      // panel.
      if (GetColorTableMode() == 4) result = 32;
      else if (w && !Docked()) ZK_HideWindow(w);
      break;
    case 266:
    case 515: result = type; break;
    default: break;
  }
  Inp.type = result;
  return result;
}

// Entry point for the core code through kPanels. Ops 5 and 6 are passed on as draw codes, full and
// readings only; 7 toggles the panel.
void CT_Op(int op) {
  switch (op) {
    case 0: freeze = 1; break;
    case 1:
      freeze = 0;
      CT_Refresh(5);
      break;
    case 3: CT_Open(); break;
    case 4: CT_Close(); break;
    case 5:
    case 6: CT_Refresh(op); break;
    case 7:
      if (Gl.color_table_window) CT_Close();
      else CT_Open();
      break;
    default: break;
  }
}

void CT_Scroll() {
  if (!Gl.color_table_window || Image.n_layers > 0) return;
  // Brings the current palette colour to the top row. Equality is allowed for an index just past
  // the palette; CT_Draw clamps the start afterwards.
  if (Dw.color <= Image.ncolors) p_start = static_cast<int>(Dw.color);
  CT_Refresh(5);
}

// --- current-colour panel

bool CurDocked() { return (Cfg.win_current_color.flags & PREFS_WIN_DOCKED) != 0; }
int CUR_Callback(int type);

// Unlike the colour table, this panel is not counted: a second open does nothing and one close is
// enough.
void CUR_Open() {
  if (Gl.current_color_window) return;
  PrefsWindowRec& r = Cfg.win_current_color;
  if (r.width == 0) r.width = 220;
  if (r.height == 0) r.height = 50;
  r.open = 1;
  XwWindow* w;
  if (CurDocked()) {
    // The docked size is fixed and written over the stored one, so undocking starts from 180 by
    // 140.
    r.width = 180;
    r.height = 140;
    w = XwCreateDocked(Gl.main_window, 0, 0, r.width, r.height, CUR_Callback);
    Gl.current_color_window = w;
    SetWindowsLayout();
  } else {
    w = XwCreate(XwRef(-94), r.x, r.y, r.width, r.height, CUR_Callback);
    XwSetTitle(w, MSX[285]);
    XwSetSizes(w, 100, 50, 400, 200, 1, 1);
    Gl.current_color_window = w;
  }
  XwShow(w, 1);
}

void CUR_Close() {
  if (!Gl.current_color_window) return;
  XwDestroy(Gl.current_color_window);
  Gl.current_color_window = nullptr;
  Cfg.win_current_color.open = 0;
  // Cleared because the event that led here belonged to a window that no longer exists.
  Inp.type = 0;
  if (CurDocked()) SetWindowsLayout();
}

// Paints one half: title at the top and up to three lines, 16 apart, stopping at the first empty
// one. At height 140 they start at y 85, 101 and 117. The text colour is chosen to contrast with
// the fill.
void CUR_Side(const CurrentSide& s, int x, int width, int height) {
  XwBox(x, 5, width, height - 10, s.colour);
  const uint32_t text = CT_ContrastColor(s.colour);
  XwDrawText(XWF_NARROW, XT_LEFT, x + 5, 5, width - 10, 16, s.title, text, XC_NONE);
  for (int k = 0; k < 3 && s.lines[k][0]; ++k)
    XwDrawText(XWF_NARROW, XT_LEFT, x + 5, height - 55 + 16 * k, width - 10, 16, s.lines[k], text, XC_NONE);
}

void CUR_Update(int full) {
  XwWindow* w = Gl.current_color_window;
  if (!w || Image.state == IMG_STATE_NONE) return;
  CurrentReading r;
  // A zero result means there is nothing to draw, and the panel keeps its contents.
  if (!CUR_Compute(full, 0, &r)) return;
  const int half = (w->width - 10) / 2;
  XwPush(w);
  // The left half is repainted in a full reading only, and not when the right one is missing; a
  // partial update touches the right half alone.
  if (r.full && r.right_has) CUR_Side(r.left, 5, half, w->height);
  if (r.right_has) CUR_Side(r.right, half + 5, half, w->height);
  else XwClear(half + 5, 5, half, w->height - 10);
  XwPop();
}

int CUR_Callback(int type) {
  XwWindow* w = Gl.current_color_window;
  switch (type) {
    case XE_CONFIGURE:
      if (w && !CurDocked()) {
        Cfg.win_current_color.x = w->x;
        Cfg.win_current_color.y = w->y;
        Cfg.win_current_color.width = w->width;
        Cfg.win_current_color.height = w->height;
      }
      CUR_Update(1);
      break;
    case XE_EXPOSE:
      if (w && CurDocked()) {
        XwPush(w);
        XwDrawBorder();
        XwPop();
      }
      CUR_Update(1);
      break;
    case XE_PRESS1: Inp.type = 0; return 0;
    case XE_PRESS2: {
      const int id = WindowsMenu(CurDocked() ? 1 : 0);
      if (id == 123 && w && !CurDocked()) ZK_HideWindow(w);
      if (id == 124 || id == 125) {
        // Closed while the old docking flag still holds, so that CUR_Close restores the layout
        // when a docked panel goes.
        CUR_Close();
        Cfg.win_current_color.flags ^= PREFS_WIN_DOCKED;
        CUR_Open();
      }
      if (id == 126) CUR_Close();
      break;
    }
    case XE_CLOSE: CUR_Close(); break;
    case XE_TIMER:
    case 32:
      if (w) ZK_HideWindow(w);
      break;
    case 260: return 260;  // F5 reaches the event layer, which toggles the panel
    default: break;
  }
  Inp.type = 0;
  return 0;
}

void CUR_Op(int op, int) {
  switch (op) {
    case 3: CUR_Open(); break;
    case 4: CUR_Close(); break;
    case 5: CUR_Update(1); break;
    case 6: CUR_Update(0); break;
    case 7:
      if (Gl.current_color_window) CUR_Close();
      else CUR_Open();
      break;
    default: break;
  }
}

void DrawColorBox(int x, int y, int w, int h, uint32_t colour) {
  XwSetColor(0);
  XwDrawRect(x, y, w, h);
  XwBox(x + 1, y + 1, w - 2, h - 2, colour);
}

// Filled by position, so the order must match the members of ColorPanelUi. The same holds for
// kPicking and kToolbars below.
const ColorPanelUi kPanels = {CT_Op, CT_Scroll, CUR_Op, DrawColorBox};

// --- tones protection dialog

XwWindow* tp_window = nullptr;

// Code 5 draws the frames and the upper row of tones as well. Other codes repaint just the lower
// row with the protection, which is enough after a click or a drag.
void TP_Draw(int code) {
  XwWindow* w = tp_window;
  if (!w) return;
  const ToneStrip& t = TP_Strip;
  XwPush(w);
  if (code == 5) {
    XwDrawHole(5, 5, t.strip_width + 4, 20, XC_BACKGROUND);
    XwDrawHole(5, 25, t.strip_width + 4, 20, XC_BACKGROUND);
    for (int i = 0; i < t.blocks; ++i) {
      // Without a layer the strip is a grey ramp from white to black; the multiplication copies
      // the value into the three colour bytes, so i = 55 gives 200, or 0xC8C8C8.
      const uint32_t c = t.layer < 0 ? static_cast<uint32_t>(255 - i) * 0x010101u : q_get_rgb(t.layer, i);
      XwBox(7 + i * t.block_width, 7, t.block_width, 16, c);
    }
  }
  for (int i = 0; i < t.blocks; ++i)
    XwBox(7 + i * t.block_width, 27, t.block_width, 16, TP_Protected(i) ? 0x0000FFu : 0x808080u);
  XwPop();
}

// Runs its own event loop until the dialog is closed and returns the protection event in every
// case, also when no window could be made. TP_Begin comes first because the window width is taken
// from TP_Strip.
int TP_Dialog(int layer) {
  TP_Begin(layer);
  const ToneStrip& t = TP_Strip;
  ZK_SetCursor(1027);
  const int width = t.strip_width + 14, height = 85;
  int px = 0, py = 0;
  if (Gl.main_window) {
    px = Gl.main_window->x + Gl.main_window->width / 2;
    py = Gl.main_window->y + Gl.main_window->height / 2;
  }
  tp_window = XwCreate(XwRef(-221), px - width / 2, py - 42 - height, width, height, nullptr);
  if (!tp_window) {
    ZK_SetCursor(2048);
    return EVENT_PROTECTION_TOGGLED;
  }
  XwWindow* w = tp_window;
  XwSetTitle(w, MSX[298]);
  // The buttons are placed from the right edge, 80 wide and 5 apart, so they stay aligned whatever
  // the strip width is.
  XwButton(w, MSX[260], 271, width - 255, height - 30, 80, 24, 0x70000, 0);
  XwButton(w, MSX[115], 365, width - 170, height - 30, 80, 24, 0x70000, 0);
  XwButton(w, MSX[297], 126, width - 85, height - 30, 80, 24, 0x70000, 0);
  XwShow(w, 1);
  TP_Draw(5);
  ShowProtectedTones(layer);
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE || type == XE_PRESS2) break;
    if (type == XE_EXPOSE) {
      TP_Draw(5);
    } else if (type == 43 || (type >= 263 && type <= 265) || (type >= 522 && type <= 529)) {
      // These events are handled by the main event code while the dialog stays open.
      EventManager();
    } else if (type == 266) {
      // Ends the dialog only when it was opened without a layer; for a layer the event is ignored.
      if (t.layer < 0) break;
    } else if (type == XE_PRESS1) {
      if (TP_Press(Inp.x, Inp.y)) TP_Draw(6);
    } else if (type == XE_MOTION) {
      if (TP_Move(Inp.x)) TP_Draw(6);
    } else if (type == XE_RELEASE) {
      TP_Release();
    } else if (type == XE_CONTROL) {
      if (Inp.item == 126) break;
      if (Inp.item == 365 || Inp.item == 271) {
        TP_Command(Inp.item);
        TP_Draw(6);
      }
    }
  }
  // Leaving the loop by any route comes through here: the window pointer is cleared, so TP_Draw
  // does nothing from now on, and the cursor set at the start is replaced.
  XwDestroy(tp_window);
  tp_window = nullptr;
  Inp.type = EVENT_PROTECTION_TOGGLED;
  SetGraphicContext(1);
  ZK_SetCursor(2048);
  SetColormap(96);
  return EVENT_PROTECTION_TOGGLED;
}

// --- picking strip and colour code box

XwWindow* strip = nullptr;
// Free span between the prompt and the buttons, in strip coordinates. StripOpen sets it, and
// StripDraw corrects its end when the main window changes width.
int strip_start = 0, strip_end = 0, strip_flags = 0;
int StripCallback(int type);

void StripOpen(const char* prompt, int flags) {
  // There is one strip at a time; a second open is ignored until StripClose has run.
  if (!Gl.main_window || strip) return;
  strip_flags = flags;
  XwWindow* m = Gl.main_window;
  strip = XwCreate(m, 0, 0, m->width, 39, StripCallback);
  if (!strip) return;
  static const uint32_t ground = 0;
  XwSetGround(strip, &ground, 2);
  const char* text = prompt ? prompt : "";
  strip_start = XwTextWidth(XWF_BOLD, text) + 20;
  // Room for one button, plus 100 more when bit 0 of the flags asks for the second. In a window
  // 1000 wide the span ends at 910 or at 810.
  strip_end = m->width - 90 - ((flags & 1) ? 100 : 0);
  XwLabel(strip, text, 324, 0, 0, strip_start, 40, 0x1b0200);
  XwButton(strip, MSX[13], 186, m->width - 90, (39 - 24) / 2, 85, 24, 0x70000, 0);
  if (flags & 1) XwButton(strip, MSX[52], 185, m->width - 190, (39 - 24) / 2, 90, 24, 0x70000, 0);
  XwShow(strip, 1);
}

void StripClose() {
  if (!strip) return;
  XwDestroy(strip);
  strip = nullptr;
}

// Shows the picked entries either as separate swatches, when they fit, or squeezed into one
// continuous band. Op 5 first adapts the strip to a changed main window.
void StripDraw(int op) {
  if (!strip) return;
  XwWindow* m = Gl.main_window;
  if (op == 5 && m && m->width != strip->width) {
    XwMove(strip, 0, 0, m->width, 39);
    if (XwWindow* b = XwFind(strip, 186)) XwMove(b, m->width - 90, 8, 85, 24);
    if (XwWindow* b = XwFind(strip, 185)) XwMove(b, m->width - 180, 8, 85, 24);
    strip_end = m->width - 90 - ((strip_flags & 1) ? 100 : 0);
  }
  const uint16_t* a = COL_PickArray();
  const int count = a ? COL_PickCount() : 0;
  const int w = strip_end - strip_start - 6;
  const int h = strip->height;
  XwPush(strip);
  XwClear(strip_start, 0, std::max(strip_end - strip_start, 0), h);
  auto colour_of = [](uint16_t e) -> uint32_t {
    // In a layered image a number below the layer count stands for that layer's ink; other values
    // are taken as palette indices, and those beyond the palette show black.
    if (Image.n_layers > 0 && e < Image.n_layers) return InkWord(Image.layers[e]);
    return e <= Image.ncolors ? Word(Image.colors[e]) : 0;
  };
  // Each swatch takes 16 pixels and 30 are kept free, so a span of w = 350 shows up to 20 entries
  // one by one.
  if (w > 30 && count <= (w - 30) / 16) {
    for (int i = 0; i < count; ++i) {
      const int x = strip_start + 3 + 16 * i;
      // The value 65535 is a separator in the list, not a colour. It is drawn as a short bar or an
      // arrow, depending on bit 5 of the flags.
      if (a[i] == 65535) {
        if (strip_flags & 32) XwBox(x + 1, 18, 12, 4, 0);
        else XwDrawIcon(&IC_FWDARROW, x, 12, 16, 16, 0, XC_NONE);
      } else {
        DrawColor(x, 4, 14, h - 8, colour_of(a[i]));
      }
    }
  } else if (w > 32 && count > 0) {
    int n = 0;
    while (n < count && a[n] != 65535) ++n;
    // The band stops at the first separator. If that is the very first entry, n would be 0 and the
    // divisions below would fail, hence the minimum of 1.
    n = std::max(n, 1);
    const double s = static_cast<double>(w - 32) / n;
    for (int k = 0; k < w - 32; ++k) {
      // Spreads n entries over the band: with 300 pixels and 600 entries, pixel 150 shows entry
      // 300. The product is taken in 64 bits so it cannot overflow.
      const int e = static_cast<int>(static_cast<int64_t>(k) * n / (w - 32));
      XwBox(strip_start + 4 + k, 5, static_cast<int>(1 + s), h - 10, colour_of(a[e]));
    }
    XwSetColor(0);
    XwDrawRect(strip_start + 3, 4, w - 30, h - 8);
  }
  XwPop();
}

int StripCallback(int type) {
  int result = 0;
  switch (type) {
    case XE_EXPOSE: StripDraw(5); break;
    case XE_CONTROL:
      // Button 185 is reported to the waiting loop as 1032. Button 186 switches the function
      // instead and reports nothing itself.
      if (Inp.item == 185) result = 1032;
      if (Inp.item == 186) SetFunction(0, 1);
      break;
    default: break;
  }
  Inp.type = result;
  return result;
}

// Asks for a colour code in a small window above the pointer and returns 1 with r, g and b filled.
// It returns 0 if the window is dismissed or cannot be made.
int GetCode(int* r, int* g, int* b) {
  const int width = XwTextWidth(XWF_BOLD, MSX[279]) + 95;
  const int x = Inp.root_x - width / 2, y = Inp.root_y - 17 - 34;
  XwWindow* w = XwCreate(XwRef(-221), x, y, width, 34, nullptr);
  if (!w) return 0;
  XwLabel(w, MSX[279], 0, 5, 5, width - 80, 24, 0x1b0200);
  XwWindow* box = XwEditBox(w, "", 17732, width - 75, 5, 70, 24, 0x430000);
  XwShow(w, 1);
  XwSetFocus(box);
  int ok = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == 515 || type == XE_PRESS2 || type == XE_CLOSE) break;
    if (type != XE_EDIT_RETURN) continue;
    char text[64];
    XwGetText(box, text);
    if (ColorAtlas_GetRGB(text, r, g, b)) {
      ok = 1;
      break;
    }
    // The code was not recognised: the box gets the focus back and the loop goes on, so a typing
    // error does not end the entry.
    XwSetFocus(box);
  }
  XwDestroy(w);
  Inp.type = 0;
  return ok;
}

const PickingUi kPicking = {StripOpen, StripClose, StripDraw, GetCode};

// --- toolbars of the conversions, the octree reduction and the filters

XwToolbarItem tb_items[14];
char tb_slider[40], tb_value[16];
const char* filter_channels[] = {"Hue", "Sat", "Val", "Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "Black", nullptr};

XwToolbarItem Item(uint32_t kind, uint32_t width, const void* data, int id) {
  return {XTB_KIND(kind) | width, data, id, nullptr};
}

// The shown toolbar's clicks reach the tool's waiting loop as an event of
// the main window.
void ToolHandler(int code) {
  // The control's id travels as the event's code and its value as the detail; TB_Value falls back
  // on that detail when it finds no control.
  if (Gl.main_window) XwSendEvent(Gl.main_window, EVENT_COLOR_TOOLBAR, code, Inp.detail, 0);
}

// Builds the toolbar for one tool, or restores the main one when which is 0. An unknown number
// returns before SetToolbar and leaves the current toolbar in place.
void TB_Show(int which, int n0) {
  if (!Gl.main_window) return;
  if (!which) {
    SetToolbar(nullptr, nullptr);  // the main toolbar again
    return;
  }
  int k = 0;
  switch (which) {
    case 1:
    case 2:
      if (which == 1) {
        std::snprintf(tb_slider, sizeof tb_slider, "0, 255, 128");
        std::snprintf(tb_value, sizeof tb_value, "128");
      } else {
        // Range and starting value as text: the slider runs from 32 up to n0 and starts at n0, and
        // the edit box shows the same number.
        std::snprintf(tb_slider, sizeof tb_slider, "%d, %d, %d", 32, n0, n0);
        std::snprintf(tb_value, sizeof tb_value, "%d", n0);
      }
      tb_items[k++] = Item(XTB_LABEL, 0, MSX[which == 1 ? 286 : 98], 0);
      tb_items[k++] = Item(XTB_SLIDER, 272, tb_slider, 190);
      tb_items[k++] = Item(XTB_EDIT, which == 1 ? 50 : 80, tb_value, 183);
      for (int i = 0; i < 3; ++i) tb_items[k++] = Item(XTB_SPACE, 6, nullptr, 0);
      break;
    case 3:
      tb_items[k++] = Item(XTB_LABEL, 0, MSX[14], 0);
      tb_items[k++] = Item(XTB_COMBO, 100, filter_channels, 292);
      tb_items[k++] = Item(XTB_LABEL, 0, MSX[164], 0);
      tb_items[k++] = Item(XTB_SLIDER, 117, "-10, 10, 0", 293);
      tb_items[k++] = Item(XTB_LABEL, 0, MSX[165], 0);
      tb_items[k++] = Item(XTB_SLIDER, 117, "-10, 10, 0", 294);
      tb_items[k++] = Item(XTB_LABEL, 0, MSX[166], 0);
      tb_items[k++] = Item(XTB_SLIDER, 117, "-10, 10, 0", 295);
      for (int i = 0; i < 2; ++i) tb_items[k++] = Item(XTB_SPACE, 6, nullptr, 0);
      break;
    default: return;
  }
  tb_items[k++] = Item(XTB_TEXT, 70, MSX[52], 185);
  tb_items[k++] = Item(XTB_TEXT, 70, MSX[13], 186);
  // The empty item ends the list and also cuts off entries left from a longer toolbar shown
  // before.
  tb_items[k] = XwToolbarItem{};
  SetToolbar(tb_items, ToolHandler);  // the menu titles stay locked, this toolbar works
  // The channel can be preset only now, because the control exists once SetToolbar has made it.
  if (which == 3)
    if (XwWindow* c = XwGetToolbarItem(Gl.main_window, 292)) XwSetValue(c, 2);
}

int TB_Value(int item, intptr_t detail) {
  XwWindow* c = Gl.main_window ? XwGetToolbarItem(Gl.main_window, item) : nullptr;
  if (!c) return static_cast<int>(detail);
  // Item 183 is the edit box, whose value is text; anything that does not start with a number
  // reads as 0. The other items hold a numeric value.
  if (item == 183) {
    char text[32] = "";
    XwGetText(c, text);
    return std::atoi(text);
  }
  return XwGetValue(c);
}

void TB_Set(int item, int value) {
  XwWindow* c = Gl.main_window ? XwGetToolbarItem(Gl.main_window, item) : nullptr;
  if (!c) return;
  if (item == 183) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    XwSetText(c, text);
  } else {
    XwSetValue(c, value);
  }
}

const ToolbarUi kToolbars = {TB_Show, TB_Value, TB_Set};

// --- coverage window

XwWindow* cov_window = nullptr;
int cov_first = 0;

// Draws the ten visible lines from Perc_rows, starting at cov_first. Each line is cleared before
// the range check, so lines past the end turn blank when the list gets shorter.
void COV_Rows() {
  XwWindow* w = cov_window;
  if (!w) return;
  XwPush(w);
  const bool layers = Image.n_layers > 0;
  const double area = static_cast<double>(Image.width) * Image.height;
  for (int r = 0; r < 10; ++r) {
    const int y = 21 + 24 * r;
    XwClear(0, y - 2, w->width - 16, 22);
    const int e = cov_first + r;
    if (e < 0 || e >= Perc_count) continue;
    const CoverageRow& row = Perc_rows[e];
    char text[32];
    // Palette colours are shown counting from 1, layers with their number as stored.
    std::snprintf(text, sizeof text, "%d", layers ? static_cast<int>(row.number) : static_cast<int>(row.number) + 1);
    XwDrawText(XWF_NARROW, XT_RIGHT, 0, y, 37, 18, text, 0, XC_NONE);
    DrawColor(39, y, 28, 18, row.color);
    std::snprintf(text, sizeof text, "%5.2f %%", static_cast<double>(row.share));
    XwDrawText(XWF_NARROW, XT_RIGHT, 72, y, 85, 18, text, 0, XC_NONE);
    // For layers the last column is the share of the image area, guarded against an empty image.
    // For colours it is a pixel count, shortened by cutting: 2500 prints "2 K", 1000000 prints
    // "1000 K" and 1000001 prints "1 M".
    if (layers) std::snprintf(text, sizeof text, "%5.2f %%", area > 0 ? row.count * 100.0 / area : 0.0);
    else if (row.count > 1000000) std::snprintf(text, sizeof text, "%lu M", static_cast<unsigned long>(row.count / 1000000));
    else if (row.count <= 1000) std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(row.count));
    else std::snprintf(text, sizeof text, "%lu K", static_cast<unsigned long>(row.count / 1000));
    XwDrawText(XWF_NARROW, XT_RIGHT, 162, y, 75, 18, text, 0, XC_NONE);
  }
  XwPop();
}

void COV_Buttons() {
  // The button of the active sort order shows 1 or 2 for the direction, the other one 0.
  if (XwWindow* b = XwFind(cov_window, 406)) XwSetValue(b, Perc_sort_mode == 0 ? Perc_sort_rev + 1 : 0);
  if (XwWindow* b = XwFind(cov_window, 407)) XwSetValue(b, Perc_sort_mode == 1 ? Perc_sort_rev + 1 : 0);
}

int COV_Window() {
  const bool layers = Image.n_layers > 0;
  // Colours can be removed only from a palette image without colorways. Otherwise the threshold
  // row is left out, the window is 25 pixels lower in height, and the three control pointers stay
  // null.
  const bool removal = !layers && Image.n_colorways <= 0;
  const int width = 256, height = removal ? 323 : 298;
  int x = 100, y = 100;
  if (Gl.main_window) {
    x = Gl.main_window->x + Gl.main_window->width / 2 - width / 2;
    y = Gl.main_window->y + Gl.main_window->height / 2 - height / 2;
  }
  cov_window = XwCreate(XwRef(-221), x, y, width, height, nullptr);
  if (!cov_window) return 0;
  XwWindow* w = cov_window;
  cov_first = 0;
  XwSetTitle(w, MSX[421]);
  XwButton(w, MSX[layers ? 197 : 352], 406, 0, 0, 70, 18, kOn | XWS_TOGGLE, 1);
  XwButton(w, MSX[420], 407, 70, 0, 90, 18, kOn | XWS_TOGGLE, 0);
  XwButton(w, MSX[layers ? 422 : 423], 0, 160, 0, 96, 18, kOn | XWS_TOGGLE, 0);
  XwWindow* scroll = XwScrollBar(w, 383, width - 16, 18, 16, 240, kOn, 0, std::max(Perc_count - 1, 0), 1, 10, 0);
  XwWindow* threshold = nullptr;
  XwWindow* count = nullptr;
  XwWindow* remove = nullptr;
  if (removal) {
    XwLabel(w, MSX[425], 0, 5, 263, 145, 24, kOn);
    threshold = XwEditBox(w, "0", 310, 150, 263, 50, 24, kOn);
    count = XwEditBox(w, "", 405, 200, 263, 50, 24, kOn | XWS_READONLY);
    remove = XwButton(w, MSX[167], 404, width - 190, height - 30, 90, 24, 0x70000, 0);
    XwEnable(remove, 0);
  }
  XwButton(w, MSX[297], 186, width - 95, height - 30, 90, 24, 0x70000, 0);
  XwShow(w, 1);
  // Tries the threshold without changing the image, or applies it. Applying uses the threshold,
  // count and remove controls without a test; that holds because button 404 exists only when they
  // were made.
  auto preview = [&](bool apply) {
    char text[64] = "0";
    if (threshold) XwGetText(threshold, text);
    const int n = Perc_Remove(text, apply ? 1 : 0);
    if (apply && n) {
      // The removal changed the list, so the coverage is computed again and the window returns to
      // its starting state: first row, threshold 0, button disabled.
      Perc_Compute();
      cov_first = 0;
      XwSetText(threshold, "0");
      XwSetText(count, "0");
      XwEnable(remove, 0);
      XwSetScrollRange(scroll, 0, std::max(Perc_count - 1, 0), 1, 10, 0);
    } else if (!apply) {
      char shown[32];
      // The count is shown with its sign reversed, as the change in the number of colours: 12
      // affected colours print as "-12".
      std::snprintf(shown, sizeof shown, "%d", -n);
      XwSetText(count, shown);
      XwEnable(remove, n != 0);
    }
    COV_Rows();
  };
  // Fills the count and sets the button for the initial threshold before the first event is read.
  if (removal) preview(false);
  COV_Rows();
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE || type == XE_PRESS2 || type == 1030) break;
    if (type == XE_EXPOSE) COV_Rows();
    if (type == XE_SCROLL_END || type == XE_SCROLL_TRACK) {
      cov_first = XwGetValue(scroll);
      COV_Rows();
    }
    // The threshold takes effect when Return is pressed in its box, not while typing.
    if (type == XE_EDIT_RETURN && Inp.item == 310) preview(false);
    if (type != XE_CONTROL) continue;
    if (Inp.item == 186) break;
    if (Inp.item == 406 || Inp.item == 407) {
      Perc_SortButton(Inp.item);
      COV_Buttons();
      // A new order makes the old position meaningless, so the list is shown from the top again.
      cov_first = 0;
      COV_Rows();
    }
    if (Inp.item == 404) preview(true);
  }
  SetColormap(0x60);
  XwDestroy(cov_window);
  cov_window = nullptr;
  Inp.type = 0;
  return 0;
}

}  // namespace

// Connects the core colour code to the windows in this file by setting its hooks. The tables are
// constants with static storage, so the pointers stay valid for the whole run; the last two calls
// let the CC and CE parts install their own.
void COL_UseToolkit() {
  COL_PanelUi = &kPanels;
  COL_PickingUi = &kPicking;
  COL_TonesUi = TP_Dialog;
  COL_CoverageWindow = COV_Window;
  COL_ToolbarUi = &kToolbars;
  CC_UseToolkit();
  CE_UseToolkit();
}
