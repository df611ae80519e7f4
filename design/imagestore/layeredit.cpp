// Layer edits: adding, removing, clearing, merging and sorting the ink layers
// of a layered image. Each rewrites the layer array and the combination table
// in step, so that every pixel keeps its meaning, then rebuilds what depends
// on them. Removing, clearing and merging end with a regeneration, which also
// ends the undo history; adding and sorting keep the colour indices.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/base/modelevents.h"
#include "msgcat/msgcat.h"
#include "design/base/base.h"
#include "design/imagestore/undo.h"

using namespace imagestore;

namespace {

constexpr char kColourwaysRefusal[] =
    "The colourways cannot follow this change of the layers: nothing was changed.";

bool layered() { return Image.n_layers > 0 && Image.layers && Image.combinations; }

void rebuild_tables(int layer) {
  Q_SetTones(layer);
  Q_SetColortab(layer, nullptr);
}

// Keeps the listed layers, in that order, as layers 0..k-1: the layer array
// and every colour's row (stride m before, k after).
void keep_layers(const std::vector<int>& kept) {
  const int m = Image.n_layers;
  const int k = static_cast<int>(kept.size());
  for (int j = 0; j < k; ++j)
    if (kept[j] != j) Image.layers[j] = Image.layers[kept[j]];
  for (int j = 0; j < k; ++j) rebuild_tables(j);
  uint8_t row[kLayerMax];
  for (uint32_t c = 0; c < Image.ncolors; ++c) {
    std::memcpy(row, Image.combinations + static_cast<size_t>(c) * m, static_cast<size_t>(m));
    for (int j = 0; j < k; ++j) Image.combinations[static_cast<size_t>(c) * k + j] = row[kept[j]];
  }
  Image.n_layers = static_cast<int16_t>(k);
}

// Layer 1 alone is selected; with no ink layer left nothing is.
void select_first_layer() {
  std::fill_n(Q_Sel.selected, kLayerMax, uint8_t{0});
  if (Image.n_layers > 1) {
    Q_Sel.selected[1] = 1;
    Q_Sel.current = 1;
    Q_Sel.n_selected = 1;
  } else {
    Q_Sel.current = 0;
    Q_Sel.n_selected = 0;
  }
}

// Ends a removal or merge: regenerate, mark the type and select layer 1.
void finish_removal() {
  std::fill_n(Q_Sel.selected, kLayerMax, uint8_t{0});
  ME_ColorTable(5);
  Q_Regen(0);
  Image.image_type = IMG_TYPE_LAYERED;
  select_first_layer();
}

// Asks a question with the usual two buttons (OK, Cancel); the button list
// ends with a null.
bool confirmed(int ask, int message) {
  return !ask || Confirm("?", MSX[message], MSX[52], MSX[41], nullptr) == 1;
}

// True when the image's colourways, if it has any, will follow a change of
// the ink layers; otherwise the user is told that the change is refused.
bool colourways_follow() {
  if (Image.n_colorways <= 0 || ME_ColourwaysFollow()) return true;
  const char* const buttons[] = {MSX[52]};
  ShellUI_Get()->message_box("!", MSX[71], kColourwaysRefusal, buttons, 1);
  return false;
}

// Layer numbers picked in the colour table panel; separators (0xFFFF) kept.
// Layer 0 (the paper), numbers beyond the layers and repeats are dropped.
std::vector<uint16_t> pick_layers(int message, int flags) {
  uint16_t list[kPickEntries] = {};
  ME_SelectColor(3, MSX[message], 3);
  const int count = std::clamp(ME_GetColors(kPickEntries - 1, flags, list), 0, kPickEntries - 1);
  ME_SelectColor(4, nullptr, 0);
  std::vector<uint16_t> picked;
  bool seen[kLayerMax] = {};
  for (int k = 0; k < count; ++k) {
    const uint16_t e = list[k];
    if (e == 0xFFFF) {
      picked.push_back(e);
    } else if (e >= 1 && e < Image.n_layers && !seen[e]) {
      seen[e] = true;
      picked.push_back(e);
    }
  }
  return picked;
}

}  // namespace

void Q_Add(int n, const LayerRec* layers) {
  const int m = Image.n_layers;
  n = std::min(n, kLayerMax - m);
  if (!layered() || n <= 0 || !layers || !colourways_follow()) return;
  auto* grown = static_cast<LayerRec*>(std::realloc(Image.layers, sizeof(LayerRec) * (m + n)));
  if (!grown) malloc_fatal_error("realloc", static_cast<long>(sizeof(LayerRec) * (m + n)));
  Image.layers = grown;
  std::memcpy(Image.layers + m, layers, sizeof(LayerRec) * n);
  Image.n_layers = static_cast<int16_t>(m + n);
  for (int L = m; L < m + n; ++L) {
    LayerRec& l = Image.layers[L];
    l.levels = static_cast<int16_t>(std::clamp<int>(l.levels, kMinLevels, kMaxLevels));
    rebuild_tables(L);
  }
  // Rows move from stride m to stride m + n, last colour first.
  const size_t rows = std::max<size_t>(RLE_size->capacity, Image.ncolors);
  uint8_t* table = static_cast<uint8_t*>(realloc_m(Image.combinations, rows * (m + n)));
  for (uint32_t c = Image.ncolors; c-- > 0;) {
    std::memmove(table + static_cast<size_t>(c) * (m + n), table + static_cast<size_t>(c) * m,
                 static_cast<size_t>(m));
    std::memset(table + static_cast<size_t>(c) * (m + n) + m, 0, static_cast<size_t>(n));
  }
  Image.combinations = table;
  h_clear();
  for (uint32_t c = 0; c < Image.ncolors; ++c) h_insert(c);
  if (Image.n_colorways > 0) {
    std::vector<ColorEntry> inks(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) inks[j] = {0, layers[j].r, layers[j].g, layers[j].b};
    ME_ColorsAppended(n, inks.data());
  }
  ME_ColorTable(5);
}

void Q_Remove_Selected(int ask) {
  if (!layered() || !confirmed(ask, 506)) return;
  std::vector<int> kept{0};
  for (int L = 1; L < Image.n_layers; ++L)
    if (!Q_Sel.selected[L]) kept.push_back(L);
  Progress(reinterpret_cast<intptr_t>(MSX[506]), -static_cast<intptr_t>(Image.ncolors));
  keep_layers(kept);
  Progress(0, 0);
  finish_removal();
}

void Q_Clear(int layer) {
  if (!layered() || layer < 0 || layer >= Image.n_layers) return;
  for (uint32_t c = 0; c < Image.ncolors; ++c)
    Image.combinations[static_cast<size_t>(c) * Image.n_layers + layer] = 0;
  Q_Regen(0);
}

void Q_Clear_Selected(int ask) {
  if (!layered() || !confirmed(ask, 623)) return;
  const int n = Image.n_layers;
  for (uint32_t c = 0; c < Image.ncolors; ++c)
    for (int L = 0; L < n; ++L)
      if (Q_Sel.selected[L]) Image.combinations[static_cast<size_t>(c) * n + L] = 0;
  Q_Regen(0);
  Image.image_type = IMG_TYPE_LAYERED;
}

void MergeLayers(int automatic) {
  if (!layered()) return;
  const int m = Image.n_layers;
  LayerRec* layers = Image.layers;
  std::vector<std::vector<int>> groups;
  if (automatic) {
    std::fill_n(Q_Sel.selected, kLayerMax, uint8_t{0});
    std::vector<bool> grouped(static_cast<size_t>(m), false);
    for (int L = 1; L < m; ++L) {
      if (grouped[L]) continue;
      std::vector<int> group{L};
      for (int K = L + 1; K < m; ++K)
        if (!grouped[K] && layers[K].r == layers[L].r && layers[K].g == layers[L].g &&
            layers[K].b == layers[L].b && layers[K].levels == layers[L].levels) {
          group.push_back(K);
          grouped[K] = true;
        }
      if (group.size() > 1) groups.push_back(group);
    }
  } else {
    std::vector<uint16_t> picked = pick_layers(509, 32);
    if (picked.empty() || picked[0] == 0xFFFF) return;
    if (picked.back() != 0xFFFF) picked.push_back(0xFFFF);
    std::vector<int> group;
    for (const uint16_t e : picked) {
      if (e != 0xFFFF) {
        group.push_back(e);
        continue;
      }
      if (group.size() > 1) groups.push_back(group);  // a group of one merges nothing
      group.clear();
    }
  }
  if (groups.empty()) return;

  for (auto& group : groups) {
    const LayerRec& last = layers[group.back()];
    for (const int L : group) {
      layers[L].r = last.r;
      layers[L].g = last.g;
      layers[L].b = last.b;
    }
    if (!automatic) {
      std::reverse(group.begin(), group.end());
      for (size_t j = 1; j < group.size(); ++j)
        if (layers[group[j]].levels > layers[group[0]].levels) std::swap(group[0], group[j]);
    }
  }

  std::fill_n(Q_Sel.selected, kLayerMax, uint8_t{0});
  for (const auto& group : groups)
    for (size_t j = 1; j < group.size(); ++j) Q_Sel.selected[group[j]] = 1;
  std::vector<int> kept{0};
  for (int L = 1; L < m; ++L)
    if (!Q_Sel.selected[L]) kept.push_back(L);

  // Every colour keeps the stronger tone of the merged layers, in the levels
  // of the kept one.
  Progress(reinterpret_cast<intptr_t>(MSX[509]), -static_cast<intptr_t>(Image.ncolors));
  for (uint32_t c = 0; c < Image.ncolors; ++c) {
    uint8_t* row = Image.combinations + static_cast<size_t>(c) * m;
    for (const auto& group : groups) {
      const int f = group[0];
      for (size_t j = 1; j < group.size(); ++j) {
        const int o = group[j];
        const int lo = std::min<int>(row[o], layers[o].levels - 1);
        const int lf = std::min<int>(row[f], layers[f].levels - 1);
        row[f] = q_int_tone[f][std::max(layers[o].position[lo], layers[f].position[lf])];
      }
    }
  }
  keep_layers(kept);
  Progress(0, 0);
  finish_removal();
  U_Reset();
}

void SortLayers() {
  if (!layered() || !colourways_follow()) return;
  const std::vector<uint16_t> picked = pick_layers(411, 0);
  const int m = Image.n_layers;
  std::vector<int> position(static_cast<size_t>(m), -1);
  position[0] = 0;
  int next = 1;
  for (const uint16_t e : picked)
    if (e != 0xFFFF && position[e] < 0) position[e] = next++;
  if (next == 1) return;  // nothing picked
  for (int L = 1; L < m; ++L)
    if (position[L] < 0) position[L] = next++;

  const std::vector<LayerRec> old(Image.layers, Image.layers + m);
  for (int L = 0; L < m; ++L) Image.layers[position[L]] = old[L];
  for (int L = 0; L < m; ++L) rebuild_tables(L);
  ME_ColorTable(5);
  uint8_t row[kLayerMax];
  for (uint32_t c = 0; c < Image.ncolors; ++c) {
    uint8_t* q = Image.combinations + static_cast<size_t>(c) * m;
    std::memcpy(row, q, static_cast<size_t>(m));
    for (int L = 0; L < m; ++L) q[position[L]] = row[L];
  }
  h_clear();
  for (uint32_t c = 0; c < Image.ncolors; ++c) h_insert(c);
  ME_SetColormap(176);
  DisplayImage(0);
  ME_ColorsMoved(position.data());
  Image.image_type = IMG_TYPE_LAYERED;
}
