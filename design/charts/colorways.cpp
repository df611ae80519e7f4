// Colourway records: the image's colourway table (added, copied, removed,
// freed, checked after a load), the mode's choice of active colourway and
// current colour, and the undo and redo of colour edits.
// Owns CW_Active, CW_CurrCol, CW_CmapState, CW_View, auto_adv and the two undo
// stacks; the table itself is the image's (Image.colorways), freed by CW_Free.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/charts/charts.h"
#include "design/base/globals.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/separations.h"
#include "design/shell/menus.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"

int16_t CW_Active = -1;
int32_t CW_CurrCol = 0;
uint8_t CW_CmapState = 0;
int16_t CW_View[CW_VIEW_TILES] = {};
uint8_t auto_adv = 0;
ColorwayUndoRec CW_Undo_list[CW_UNDO_MAX];
int CW_Undo_cnt = 0;
ColorwayUndoRec CW_Redo_list[CW_UNDO_MAX];
int CW_Redo_cnt = 0;
int (*CW_ListWindow)(int code) = nullptr;

namespace {

bool has_groups() { return Image.color_groups && Image.n_color_groups > 0; }
bool layered() { return Image.layers && Image.n_layers > 0; }

// The list window's request (redraw 6, scroll 2) when the mode's window is there.
void list_window(int code) {
  if (CW_ListWindow) CW_ListWindow(code);
}

// The view after a colour of the active colourway changed.
void redraw_view() { DisplayImage(Gl.tiles_across * Gl.tiles_down > 1 ? 2 : 10); }

ColorwayRec* way(int k) {
  if (!Image.colorways || k < 0 || k >= Image.n_colorways) return nullptr;
  return &Image.colorways[k];
}

bool name_taken(const char* name, int except) {
  for (int k = 0; k < Image.n_colorways; ++k)
    if (k != except && std::strcmp(Image.colorways[k].name, name) == 0) return true;
  return false;
}

// The colour the image itself gives entry i (RGB kind, nothing else set).
ChartEntry own_color(uint32_t i) {
  ChartEntry e{};
  if (has_groups()) {
    if (i < static_cast<uint32_t>(Image.n_color_groups)) {
      const ColorGroupRec& g = Image.color_groups[i];
      e.red = g.red, e.green = g.green, e.blue = g.blue;
    }
  } else if (layered()) {
    if (i < static_cast<uint32_t>(Image.n_layers)) {
      const LayerRec& l = Image.layers[i];
      e.red = l.r, e.green = l.g, e.blue = l.b;
    }
  } else if (Image.colors && i < Image.ncolors) {
    e.red = Image.colors[i].r, e.green = Image.colors[i].g, e.blue = Image.colors[i].b;
  }
  return e;
}

ChartEntry* new_colors(uint32_t n) {
  auto* c = static_cast<ChartEntry*>(std::calloc(std::max<uint32_t>(n, 1), sizeof(ChartEntry)));
  if (!c) malloc_fatal_error("calloc", static_cast<long>(sizeof(ChartEntry) * std::max<uint32_t>(n, 1)));
  return c;
}

// Pushes onto a stack of CW_UNDO_MAX records, dropping the oldest when full.
void push(ColorwayUndoRec* list, int* count, const ColorwayUndoRec& r) {
  if (*count >= CW_UNDO_MAX) {
    std::memmove(list, list + 1, sizeof(ColorwayUndoRec) * (CW_UNDO_MAX - 1));
    *count = CW_UNDO_MAX - 1;
  }
  list[(*count)++] = r;
}

// The colour a record names, or null when that colourway or colour is gone.
ChartEntry* undo_target(const ColorwayUndoRec& r) {
  ColorwayRec* w = way(r.colorway);
  if (!w || !w->colors || r.color >= w->count || r.color >= CW_ColorCount()) return nullptr;
  return &w->colors[r.color];
}

// Pops from one stack onto the other and writes the popped colour back.
void undo_step(ColorwayUndoRec* from, int* from_count, ColorwayUndoRec* to, int* to_count) {
  while (*from_count > 0) {
    const ColorwayUndoRec r = from[--*from_count];
    ChartEntry* target = undo_target(r);
    if (!target) continue;  // that colourway or colour is gone: the next record
    push(to, to_count, {r.colorway, r.color, *target});
    *target = r.before;
    if (r.colorway == CW_Active) CW_SetColormap(CW_Active, nullptr);
    list_window(6);
    redraw_view();
    return;
  }
}

}  // namespace

uint32_t CW_ColorCount() {
  if (has_groups()) return static_cast<uint32_t>(Image.n_color_groups);
  if (layered()) return static_cast<uint32_t>(Image.n_layers);
  return Image.ncolors;
}

int CW_Add() {
  const uint32_t n = CW_ColorCount();
  if (Image.n_colorways >= CW_MAX || Image.n_colorways < 0 || n > CW_MAX_COLORS) return -1;
  const int old = Image.n_colorways;
  const size_t bytes = sizeof(ColorwayRec) * static_cast<size_t>(old + 1);
  auto* table = static_cast<ColorwayRec*>(std::realloc(Image.colorways, bytes));
  if (!table) malloc_fatal_error("realloc", static_cast<long>(bytes));
  Image.colorways = table;
  ColorwayRec& w = table[old];
  std::memset(&w, 0, sizeof w);
  for (int k = 1;; ++k) {
    std::snprintf(w.name, sizeof w.name, "# %d", old + k);
    if (!name_taken(w.name, old)) break;
  }
  w.count = static_cast<uint16_t>(n);
  w.colors = new_colors(n);
  if (old == 0) {
    for (uint32_t i = 0; i < n; ++i) w.colors[i] = own_color(i);
  }
  Image.n_colorways = static_cast<int16_t>(old + 1);
  if (old > 0) CW_Copy(old, CW_Active >= 0 && CW_Active < old ? CW_Active : 0);
  return old;
}

void CW_Copy(int dst, int src) {
  ColorwayRec* d = way(dst);
  ColorwayRec* s = way(src);
  if (!d || !s || d == s || !d->colors || !s->colors) return;
  const uint32_t n = std::min({CW_ColorCount(), static_cast<uint32_t>(d->count), static_cast<uint32_t>(s->count)});
  std::memmove(d->colors, s->colors, sizeof(ChartEntry) * n);
}

void CW_Remove(int k) {
  const int count = Image.n_colorways;
  if (count <= 0 || !Image.colorways || k < 0 || k >= count) return;
  // Each later record moves down whole, so that every colour array keeps its
  // own size; the removed record's array goes.
  std::free(Image.colorways[k].colors);
  std::memmove(Image.colorways + k, Image.colorways + k + 1, sizeof(ColorwayRec) * static_cast<size_t>(count - 1 - k));
  Image.n_colorways = static_cast<int16_t>(count - 1);
  if (Image.n_colorways == 0) {
    std::free(Image.colorways);
    Image.colorways = nullptr;
    return;
  }
  auto* table = static_cast<ColorwayRec*>(std::realloc(Image.colorways, sizeof(ColorwayRec) * Image.n_colorways));
  if (table) Image.colorways = table;
}

int CW_Free(int ask) {
  const bool had = Image.n_colorways > 0;
  if (had && ask && Confirm("?", MSX[687], MSX[175], MSX[41], nullptr) != 1) return 0;
  const int field = has_groups() ? XPF_FIELD_GROUP_COLORWAYS : XPF_FIELD_COLORWAYS;
  XPFFree(&Image.colorways, field, Image.n_colorways);
  Image.n_colorways = 0;
  XPFFree(&Image.color_groups, XPF_FIELD_GROUPS, Image.n_color_groups);
  Image.n_color_groups = 0;
  if (had) MainMenuInit(nullptr);
  return 1;
}

int CW_CheckTables() {
  int changes = 0;
  // Members of a colour group name colour indices: those at or above the
  // colour count are left out (a map would be written past its end).
  for (int g = 0; has_groups() && g < Image.n_color_groups; ++g) {
    ColorGroupRec& grp = Image.color_groups[g];
    if (grp.count < 0 || !grp.members) {
      changes += grp.count != 0;
      grp.count = 0;
      continue;
    }
    int kept = 0;
    for (int m = 0; m < grp.count; ++m)
      if (grp.members[m] < Image.ncolors) grp.members[kept++] = grp.members[m];
    changes += kept != grp.count;
    grp.count = kept;
  }
  if (Image.n_colorways <= 0 || !Image.colorways) {
    changes += Image.n_colorways != 0;
    Image.n_colorways = 0;
    return changes;
  }
  if (Image.n_colorways > CW_MAX) {
    // The mode's map table, tiles and drag order hold CW_MAX colourways.
    for (int k = CW_MAX; k < Image.n_colorways; ++k) std::free(Image.colorways[k].colors);
    Image.n_colorways = CW_MAX;
    ++changes;
  }
  const uint32_t n = CW_ColorCount();
  if (n > CW_MAX_COLORS) return -1;
  for (int k = 0; k < Image.n_colorways; ++k) {
    ColorwayRec& w = Image.colorways[k];
    w.name[sizeof w.name - 1] = 0;
    if (w.colors && w.count == n) continue;
    // A short colourway is completed from the image's own colours; a long one
    // is used only up to the rule's count.
    auto* colors = new_colors(n);
    const uint32_t kept = w.colors ? std::min<uint32_t>(w.count, n) : 0;
    if (kept) std::memcpy(colors, w.colors, sizeof(ChartEntry) * kept);
    for (uint32_t i = kept; i < n; ++i) colors[i] = own_color(i);
    std::free(w.colors);
    w.colors = colors;
    w.count = static_cast<uint16_t>(n);
    ++changes;
  }
  return changes;
}

uint32_t CW_Rgb(int cw, int col) {
  ColorwayRec* w = way(cw);
  if (!w || !w->colors || col < 0 || col >= w->count) return 0;
  ChartEntry& e = w->colors[col];
  CW_ConvertColor(&e);
  return static_cast<uint32_t>(e.red) | (static_cast<uint32_t>(e.green) << 8) | (static_cast<uint32_t>(e.blue) << 16);
}

void CW_GetCurrent(int* colorway, int* color) {
  if (colorway) *colorway = CW_Active;
  if (color) *color = CW_CurrCol;
}

ChartEntry* CW_CurrentEntry() {
  ColorwayRec* w = way(CW_Active);
  if (!w || !w->colors || CW_CurrCol < 0 || CW_CurrCol >= w->count) return nullptr;
  return &w->colors[CW_CurrCol];
}

void CW_SetCurrCol(int n) {
  const uint32_t count = CW_ColorCount();
  if (count == 0) return;
  const int col = static_cast<int>(((n % static_cast<int64_t>(count)) + count) % count);
  if (layered() && !has_groups()) {
    Q_Sel.current = static_cast<int16_t>(col);
    std::fill_n(Q_Sel.selected, imagestore::kLayerMax, uint8_t{0});
    Q_Sel.selected[col] = 1;
    Q_Sel.n_selected = 1;
  }
  CW_CurrCol = col;
  if (ChartEntry* e = CW_CurrentEntry()) ColorWindow(2, nullptr, e);
  CurrentColor(5, 0);
  if (CW_CmapState) {
    CW_SetColormap(CW_Active, nullptr);
    DisplayImage(8);
  }
}

void CW_SetCurrVar(int n) {
  const int count = Image.n_colorways;
  if (count <= 0) return;
  const int v = ((n % count) + count) % count;
  if (v != CW_Active) {
    const bool tiled = Gl.tiles_across * Gl.tiles_down > 1;
    if (tiled && CW_CmapState && CW_Active >= 0 && CW_Active < count) {
      CW_CmapState = 0;
      CW_SetColormap(CW_Active, nullptr);
      CW_CmapState = 1;
      DisplayImage(8);
    }
    CW_Active = static_cast<int16_t>(v);
    if (!tiled) {
      Image.tile_maps[0] = CW_Cmaps[v];
      CW_View[0] = static_cast<int16_t>(v + 1);
    }
    if (CW_CmapState) CW_SetColormap(v, nullptr);
    DisplayImage(8);
  }
  CW_Active = static_cast<int16_t>(v);
  CurrentColor(5, 0);
}

void CW_SetColor(ChartEntry entry) {
  ChartEntry* e = CW_CurrentEntry();
  if (!e) return;
  *e = entry;
  CW_SetColormap(CW_Active, nullptr);
  redraw_view();
  const int last = static_cast<int>(CW_ColorCount()) - 1;
  const int first = layered() && !has_groups() ? 1 : 0;
  if (auto_adv & 1) {
    if (CW_CurrCol < last) {
      CW_SetCurrCol(CW_CurrCol + 1);
    } else if (auto_adv & 2) {
      CW_SetCurrVar(CW_Active + 1 < Image.n_colorways ? CW_Active + 1 : 0);
      CW_SetCurrCol(first);
    }
  } else if (auto_adv & 2) {
    const bool wraps = CW_Active + 1 >= Image.n_colorways;
    CW_SetCurrVar(wraps ? 0 : CW_Active + 1);
    if (wraps) CW_SetCurrCol(CW_CurrCol + 1);
  }
  if (auto_adv) list_window(2);
  list_window(6);
}

void CW_StoreColor(int cw, int col) {
  ColorwayRec* w = way(cw);
  if (!w || !w->colors || col < 0 || col >= w->count) return;
  push(CW_Undo_list, &CW_Undo_cnt, {static_cast<int16_t>(cw), static_cast<uint32_t>(col), w->colors[col]});
  CW_Redo_cnt = 0;
}

void CW_Undo() { undo_step(CW_Undo_list, &CW_Undo_cnt, CW_Redo_list, &CW_Redo_cnt); }
void CW_Redo() { undo_step(CW_Redo_list, &CW_Redo_cnt, CW_Undo_list, &CW_Undo_cnt); }

void CW_Reset() {
  CW_FreeMaps();
  CW_Active = -1;
  CW_CurrCol = 0;
  CW_CmapState = 0;
  std::fill_n(CW_View, CW_VIEW_TILES, int16_t{0});
  auto_adv = 0;
  CW_Undo_cnt = CW_Redo_cnt = 0;
  CW_ListWindow = nullptr;
}
