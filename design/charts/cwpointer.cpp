// Pointer rules of the colourways mode as plain functions over the image and
// the mode's state: the tile under a canvas point, the colourway colour under
// the pointer, tiles shown from a list row, the drag order of the list, the
// move of colourways into that order, sorting by name and the in-place name.
// The interface part (cwlist_toolkit.cpp) calls them with the event's values.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell_services.h"
#include "toolkit/xw.h"

namespace {

int tiles() { return std::max(1, Gl.tiles_across * Gl.tiles_down); }

}  // namespace

int CW_TileAt(int x, int y, int columns, int rows, int canvas_width, int canvas_height) {
  if (columns < 1 || rows < 1 || x < 0 || y < 0 || x >= canvas_width || y >= canvas_height) return -1;
  const int tw = canvas_width / columns, th = canvas_height / rows;
  if (tw < 1 || th < 1) return -1;
  const int u = x / tw, v = y / th;
  // The strip right of or below the last whole tile belongs to no tile.
  if (u >= columns || v >= rows) return -1;
  return v * columns + u;
}

int CW_PointedColor(int x, int y, int* colorway, int* color) {
  *colorway = CW_Active;
  *color = CW_CurrCol;
  const int columns = std::max<int>(Gl.tiles_across, 1), rows = std::max<int>(Gl.tiles_down, 1);
  const int tile = CW_TileAt(x, y, columns, rows, SCRX, SCRY);
  if (tile < 0 || !BackGround) return 0;
  int cw = CW_Active;
  if (columns * rows > 1) cw = tile < CW_VIEW_TILES ? CW_View[tile] - 1 : -1;
  if (cw < 0 || cw >= Image.n_colorways) return 0;
  *colorway = cw;
  const int tw = SCRX / columns, th = SCRY / rows;
  const int m = std::max<int>(Gl.magnification, 1);
  const size_t offset = static_cast<size_t>((y % th) / m) * static_cast<size_t>(SCRX) + (x % tw) / m;
  if (offset >= static_cast<size_t>(SCRX) * static_cast<size_t>(SCRY)) return 0;
  const uint32_t value = BackGround[offset] & (RLE_size ? RLE_size->index_mask : 0xFFFFFFu);
  if (!Image.layers || Image.n_layers <= 0) {
    if (value >= CW_ColorCount()) return 0;
    *color = static_cast<int>(value);
    return 1;
  }
  // A layered image: the colour is the one layer with ink there.
  if (!Image.combinations || value >= Image.ncolors) return 0;
  const uint8_t* levels = Image.combinations + static_cast<size_t>(value) * Image.n_layers;
  int found = -1, inked = 0;
  for (int L = 1; L < Image.n_layers; ++L)
    if (levels[L] != 0) {
      found = L;
      ++inked;
    }
  if (inked != 1 || static_cast<uint32_t>(found) >= CW_ColorCount()) return 0;
  *color = found;
  return 1;
}

int CW_GetMousePos(int* colorway, int* color) {
  const int x = SH_Inp ? SH_Inp->x : -1, y = SH_Inp ? SH_Inp->y : -1;
  return CW_PointedColor(x, y, colorway, color);
}

void CW_TilesFromView() {
  for (int t = 0; t < imagestore::kTileMaps; ++t) {
    const int v = t < CW_VIEW_TILES ? CW_View[t] : 0;
    Image.tile_maps[t] = v > 0 && v <= Image.n_colorways ? CW_Cmaps[v - 1] : nullptr;
  }
}

void CW_ShowFromRow(int row) {
  std::fill_n(CW_View, CW_VIEW_TILES, int16_t{0});
  const int n = std::min(tiles(), CW_VIEW_TILES);
  for (int t = 0; t < n && row >= 0 && row + t < Image.n_colorways; ++t)
    CW_View[t] = static_cast<int16_t>(row + t + 1);
  CW_TilesFromView();
}

int CW_DragOrder(int from, int to, int count, uint8_t* order) {
  count = std::clamp(count, 0, CW_MAX);
  for (int p = 0; p < count; ++p) order[p] = static_cast<uint8_t>(p);
  if (from < 0 || to < 0 || from >= count || to >= count || from == to) return 0;
  if (from < to) {
    for (int p = from; p < to; ++p) order[p] = static_cast<uint8_t>(p + 1);
  } else {
    for (int p = to + 1; p <= from; ++p) order[p] = static_cast<uint8_t>(p - 1);
  }
  order[to] = static_cast<uint8_t>(from);
  return 1;
}

int CW_ApplyOrder(const uint8_t* order, int count) {
  if (count != Image.n_colorways || count < 1 || count > CW_MAX || !Image.colorways) return 0;
  // Only a true permutation is applied.
  std::vector<char> seen(count, 0);
  for (int p = 0; p < count; ++p) {
    if (order[p] >= count || seen[order[p]]) return 0;
    seen[order[p]] = 1;
  }
  std::vector<ColorwayRec> records(Image.colorways, Image.colorways + count);
  std::vector<uint32_t*> maps(CW_Cmaps, CW_Cmaps + count);
  int active = CW_Active;
  for (int p = 0; p < count; ++p) {
    Image.colorways[p] = records[order[p]];
    CW_Cmaps[p] = maps[order[p]];
    if (order[p] == CW_Active) active = p;
  }
  CW_Active = static_cast<int16_t>(active);
  // Undo records name colourways by number: the numbers moved.
  CW_Undo_cnt = CW_Redo_cnt = 0;
  return 1;
}

int CW_SortByName() {
  const int count = Image.n_colorways;
  if (count < 2 || count > CW_MAX || !Image.colorways) return 0;
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [](int a, int b) {
    return std::strcmp(Image.colorways[a].name, Image.colorways[b].name) < 0;
  });
  uint8_t bytes[CW_MAX];
  for (int p = 0; p < count; ++p) bytes[p] = static_cast<uint8_t>(order[p]);
  if (!CW_ApplyOrder(bytes, count)) return 0;
  for (int k = 0; k < count; ++k) CW_SetColormap(k, nullptr);
  CW_TilesFromView();
  return 1;
}

int CW_Rename(int k, const char* name) {
  if (k < 0 || k >= Image.n_colorways || !name) return 0;
  char cut[sizeof(ColorwayRec::name)];
  std::snprintf(cut, sizeof cut, "%s", name);
  for (int j = 0; j < Image.n_colorways; ++j)
    if (j != k && std::strcmp(Image.colorways[j].name, cut) == 0) return 0;
  std::memcpy(Image.colorways[k].name, cut, sizeof cut);
  return 1;
}
