// The colourways mode (function code 90): its start and end, its event loop
// over the keys, toolbar commands and chosen colours, and the rules of its
// list window (size, hit boxes, scrolling) as plain functions. The window
// itself is drawn by the interface part through CW_ListWindow.
// Owns NUMLINE, origin, the mode's toggles and DeleteAllVars.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/separations.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "toolkit/xw.h"

// Runs the mode from CW_Start through the event loop of CW_Main to CW_End, with CW_Event carrying
// out a command or handing the event back. Three tables have to agree after each command: the
// colourway records, their display maps in CW_Cmaps under the same index, and the tiles. A tile is
// described twice, in CW_View as colourway number plus one (0 for empty) and in Image.tile_maps as
// a pointer into CW_Cmaps. The tile pointers do not own their maps, so they must be cleared or
// rebuilt whenever a map is freed or changes its slot.
CwModeState CW_Mode;

namespace {

constexpr int kEndEvent = 1030;
constexpr int kInsertKey = 520;  // the Insert key's code

bool has_groups() { return Image.color_groups && Image.n_color_groups > 0; }
bool layered() { return Image.layers && Image.n_layers > 0; }

void list_window(int code) {
  if (CW_ListWindow) CW_ListWindow(code);
}

// Colourway 0's colours into the palette or the layer inks (without groups).
void write_back() {
  // With groups, a colourway entry stands for a whole group and not for one palette colour or
  // layer, so copying by index would put colours in the wrong places.
  if (has_groups() || Image.n_colorways <= 0 || !Image.colorways) return;
  const ColorwayRec& w = Image.colorways[0];
  if (layered()) {
    const int n = std::min<int>(Image.n_layers, w.count);
    for (int L = 0; L < n; ++L) Q_SetColor(L, w.colors[L].red, w.colors[L].green, w.colors[L].blue);
  } else if (Image.colors) {
    const uint32_t n = std::min<uint32_t>(Image.ncolors, w.count);
    for (uint32_t i = 0; i < n; ++i) {
      Image.colors[i].r = w.colors[i].red;
      Image.colors[i].g = w.colors[i].green;
      Image.colors[i].b = w.colors[i].blue;
    }
  }
}

// Held to at least 1, so unset tile counts behave as a single tile.
int tiles() { return std::max(1, Gl.tiles_across * Gl.tiles_down); }

// A colour chosen into C_Selected (chart, atlas, colour window, instrument).
void take_selected() {
  // ColorChart_Replace gets the address of C_Selected and runs first, so CW_SetColor takes
  // whatever it leaves there.
  if (CW_Mode.search_into_chart) ColorChart_Replace(&C_Selected);
  CW_StoreColor(CW_Active, CW_CurrCol);
  CW_SetColor(C_Selected);
  CurrentColor(5, 0);
}

}  // namespace

int CW_Add_Command() {
  if (Image.n_colorways >= CW_MAX) return 0;
  const int k = CW_Add();
  if (k < 0) return 0;
  if (!CW_Cmaps[k]) {
    // The length comes from CW_MapEntries, as in CW_AllocMaps, because the display may read past
    // the colour count; calloc leaves those entries black.
    CW_Cmaps[k] = static_cast<uint32_t*>(std::calloc(CW_MapEntries(), sizeof(uint32_t)));
    if (!CW_Cmaps[k]) malloc_fatal_error("calloc", static_cast<long>(CW_MapEntries() * 4));
  }
  CW_SetColormap(k, nullptr);
  // The count already includes the new colourway. With 2 x 2 tiles the fourth one (k = 3) gets
  // tile 3 and view value 4, while a fifth gets no tile. A single tile is not touched here.
  if (Image.n_colorways <= tiles() && tiles() > 1 && k < CW_VIEW_TILES) {
    CW_View[k] = static_cast<int16_t>(k + 1);
    Image.tile_maps[k] = CW_Cmaps[k];
  }
  CW_SetCurrVar(k);
  CW_SetCurrCol(0);
  list_window(2);
  return 1;
}

int CW_Remove_Command() {
  // The count is taken before CW_Remove, since the shift below needs the old number of slots.
  const int count = Image.n_colorways;
  if (count < 2) return 0;
  const int r = CW_Active;
  CW_Remove(r);
  std::free(CW_Cmaps[r]);
  for (int k = r; k + 1 < count; ++k) CW_Cmaps[k] = CW_Cmaps[k + 1];
  // The last pointer was copied one slot down; left here as well, CW_FreeMaps would free it twice.
  CW_Cmaps[count - 1] = nullptr;
  // With r = 1, view values 1, 2, 3 become 1, 1, 2, matching the maps that moved down a slot.
  if (tiles() == 1) {
    std::fill_n(CW_View, CW_VIEW_TILES, int16_t{0});
  } else {
    // Tiles from the removed colourway on show the one below; colourway 0's tile empties.
    for (int16_t& v : CW_View)
      if (v > 0 && v - 1 >= r) v = static_cast<int16_t>(v - 1);
  }
  // The index stays at r, which now holds the next colourway, or steps back to the new last one if
  // r was the last.
  CW_Active = static_cast<int16_t>(std::min<int>(r, Image.n_colorways - 1));
  // Both branches renew the tile pointers before DisplayImage, because a tile may still point at
  // the map freed above.
  if (tiles() == 1) {
    std::fill_n(Image.tile_maps, imagestore::kTileMaps, nullptr);
    Image.tile_maps[0] = CW_Cmaps[CW_Active];
    CW_View[0] = static_cast<int16_t>(CW_Active + 1);
    DisplayImage(8);
  } else {
    CW_TilesFromView();
    DisplayImage(2);
  }
  list_window(2);
  CW_SetCurrCol(0);
  return 1;
}

void CW_TabAdvance() {
  // With six colours, last is 5: a tab on colour 5 goes on to the next colourway, whose number is
  // passed on without wrapping it here.
  const int last = static_cast<int>(CW_ColorCount()) - 1;
  if (CW_CurrCol >= last) {
    CW_SetCurrVar(CW_Active + 1);
    // Layered images without groups start at layer 1, as in CW_Start; CW_PointedColor skips layer
    // 0 too.
    CW_SetCurrCol(layered() && !has_groups() ? 1 : 0);
  } else {
    CW_SetCurrCol(CW_CurrCol + 1);
  }
  list_window(2);
}

void CW_ChooseLayout(int columns, int rows) {
  std::fill_n(Image.tile_maps, imagestore::kTileMaps, nullptr);
  CW_SetColormap(CW_Active, nullptr);
  std::fill_n(CW_View, CW_VIEW_TILES, int16_t{0});
  columns = std::clamp(columns, 1, 6);
  rows = std::clamp(rows, 1, 5);
  const int n = columns * rows;
  // One tile shows the active colourway, several show the colourways from 0 up. A 3 x 2 layout
  // with four colourways fills tiles 0 to 3 and leaves two empty from the fills above.
  if (n == 1) {
    Image.tile_maps[0] = CW_Cmaps[std::max<int>(CW_Active, 0)];
    CW_View[0] = static_cast<int16_t>(CW_Active + 1);
  } else {
    for (int t = 0; t < n && t < Image.n_colorways; ++t) {
      CW_View[t] = static_cast<int16_t>(t + 1);
      Image.tile_maps[t] = CW_Cmaps[t];
    }
  }
  Gl.tiles_across = static_cast<uint16_t>(columns);
  Gl.tiles_down = static_cast<uint16_t>(rows);
}

int CW_ListWidth(int n, int screen_width) {
  if (n < 1) n = 1;
  const int64_t width = static_cast<int64_t>(n) * 28 + 125 + 18;
  if (width <= screen_width - 50) return static_cast<int>(width);
  // 100 colours on a 1920 screen want 2943 pixels, too many; (1920 - 193) / 100 gives 17 each, so
  // the width is 1843. A share never falls below 1, and the screen width then caps the sum.
  const int64_t per = std::max<int64_t>((static_cast<int64_t>(screen_width) - 50 - 125 - 18) / n, 1);
  return static_cast<int>(std::min<int64_t>(per * n + 125 + 18, std::max(screen_width, 143)));
}

int CW_ListMinWidth(int n, int screen_width) {
  // n x 15 + 143 passes 16-bit window sizes at 5,000 colours: held to the screen.
  const int64_t w = static_cast<int64_t>(std::max(n, 1)) * 15 + 143;
  return static_cast<int>(std::min<int64_t>(w, std::max(screen_width, 143)));
}

int CW_ListHit(int box, int n, int origin, int* row, int* column) {
  if (box < 1 || n < 0) return 0;
  // Boxes count from 1, n + 2 to a row. With n = 4 and origin 2, box 9 gives row 2 + 8 / 6 = 3 and
  // column 2. Both outputs are written even when the row lies past the last colourway and the
  // result is 0.
  const int per_row = n + 2;
  *row = origin + (box - 1) / per_row;
  *column = (box - 1) % per_row;
  return *row < Image.n_colorways ? 1 : 0;
}

// Moves the origin only as far as needed: with 3 lines, origin 2 and active 7, it becomes 5. The
// closing limit covers an active index of -1.
void CW_ScrollToActive(int* origin, int numline) {
  if (Image.n_colorways <= numline) *origin = 0;
  if (CW_Active < *origin) *origin = CW_Active;
  if (CW_Active >= *origin + numline) *origin = CW_Active + 1 - numline;
  *origin = std::max(*origin, 0);
}

int CW_Start() {
  if (!ImageHasRows(&Image)) return 0;
  if (Image.image_type == IMG_TYPE_FULLCOLOR && !has_groups()) {
    DQ_Main(1);
    // Asked again because DQ_Main may return without having made groups, and a full-colour image
    // cannot enter without them.
    if (!has_groups()) return 0;
  }
  if (CW_CheckTables() < 0) {
    Error("Colourways need at most 65535 colours, groups or layers: this design has more.");
    return 0;
  }
  CW_Undo_cnt = CW_Redo_cnt = 0;
  CW_CmapState = 0;
  CW_Active = 0;
  CW_Mode.cwheel = 0;
  CW_CurrCol = layered() && !has_groups() ? 1 : 0;
  std::fill_n(CW_View, CW_VIEW_TILES, int16_t{0});
  CW_Mode.delete_all = 0;
  CW_Mode.origin = 0;
  if (CW_Mode.numline < 1) CW_Mode.numline = 3;
  Spectro(1);
  // Colourway 0 must exist before the maps are made and tile 0 is pointed at it; on failure
  // Spectro is switched back, as CW_End would do.
  if (Image.n_colorways == 0 && CW_Add() < 0) {
    Spectro(0);
    return 0;
  }
  if (CW_AllocMaps() != 0) malloc_fatal_error("calloc", static_cast<long>(CW_MapEntries() * 4));
  std::fill_n(Image.tile_maps, imagestore::kTileMaps, nullptr);
  Image.tile_maps[0] = CW_Cmaps[0];
  CW_View[0] = 1;
  DisplayImage(10);
  list_window(3);
  CurrentColor(2, 2);
  return 1;
}

void CW_End() {
  list_window(4);
  Spectro(0);
  if (CW_Mode.cwheel) ColorWindow(4, nullptr, nullptr);
  CW_Mode.cwheel = 0;
  CurrentColor(2, 0);
  // Reads the colourway records, so it has to come before CW_Free, and it runs even when all
  // colourways are to be deleted.
  write_back();
  SetColormap(224);
  if (tiles() > 1) {
    Gl.tiles_across = Gl.tiles_down = 1;
  }
  // Also clears the tile pointers to these maps, which must happen before the redraw below.
  CW_FreeMaps();
  Image.tile_maps[0] = nullptr;
  DisplayImage(10);
  if (CW_Mode.delete_all) CW_Free(0);
  Image.state = IMG_STATE_MODIFIED;
  CW_Undo_cnt = CW_Redo_cnt = 0;
  CW_Active = -1;
}

// Returns 0 for an event dealt with here, otherwise the event type itself, which CW_Main passes to
// the list window.
int CW_Event(int type) {
  const int state = SH_Inp ? SH_Inp->state : 0;
  switch (type) {
    case XK_BACKSPACE:
      if (state & (XS_SHIFT | XS_CONTROL)) CW_Redo();
      else CW_Undo();
      return 0;
    case XK_TAB: CW_TabAdvance(); return 0;
    case kInsertKey: CW_Add_Command(); return 0;
    case XK_DELETE: CW_Remove_Command(); return 0;
    case EVENT_COLOR_CHOSEN:
    case EVENT_COLOR_ACCEPTED:
    case EVENT_SPECTRO_READING: take_selected(); return 0;
    case EVENT_COLOR_WINDOW_CLOSED: CW_Mode.cwheel = 0; return 0;
    case XE_TOOLBAR: {
      const int code = SH_Inp ? SH_Inp->item : 0;
      switch (code) {
        case 314: CW_Add_Command(); break;
        case 315: CW_Remove_Command(); break;
        case 317: auto_adv ^= 1; break;
        case 318: auto_adv ^= 2; break;
        case 84: CW_Mode.search_into_chart ^= 1; break;
        case 186: SetFunction(0, 1); break;
        // The menu command follows the write-back, so it finds colourway 0's colours in the image.
        case 25:
          write_back();
          SetColormap(128);
          MainMenuSelect(25);
          break;
        default: return type;  // the interface part's commands
      }
      return 0;
    }
    default: return type;
  }
}

int CW_Main(int code) {
  if (code != 3) return CW_ListWindow ? CW_ListWindow(code) : 0;
  if (!CW_Start()) {
    SetFunction(0, 1);
    return 0;
  }
  for (;;) {
    const int type = WaitEvent();
    // Tested before the event is handled, so an event arriving after the function has changed is
    // dropped and the mode closes through CW_End.
    if (type == kEndEvent || GetFunction() != 90) break;
    // What the rules leave (pointer, toolbar, list window) goes to the
    // interface part.
    if (const int left = CW_Event(type); left && CW_ListWindow) CW_ListWindow(left);
  }
  CW_End();
  return 0;
}
