// Colourway display maps: for every colour index of the image the screen
// colour it takes in a colourway, by colour groups, by ink layers (on the
// worker pool, in slices) or by palette colour, plain or with the current
// colour highlighted. Owns CW_Cmaps (one malloc block per colourway while
// the mode runs, freed by CW_FreeMaps).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/separations.h"
#include "design/shell/shellui.h"
#include "platform/mt.h"

uint32_t* CW_Cmaps[CW_MAX] = {};

namespace {

constexpr uint32_t word(int r, int g, int b) { return Q_RGB(r, g, b); }

uint32_t faded(int r, int g, int b) {
  const uint8_t* fade = Gl.density_table;
  return word(fade[r], fade[g], fade[b]);
}

// The display colour of an L*a*b* entry through the display profile; its
// display bytes and out-of-gamut bit rewritten. Other kinds keep theirs.
void lab_to_display(ChartEntry& e) {
  if ((e.flags & CHART_KIND_MASK) != CHART_KIND_LAB) return;
  e.flags = static_cast<uint8_t>(e.flags & ~CHART_DERIVED);
  CW_ConvertColor(&e);
}

// Colour-group road: members keep their difference from the group colour.
void map_groups(const ColorwayRec& w, uint32_t* map) {
  const uint32_t n = Image.ncolors;
  if (CW_CmapState) {
    std::fill_n(map, n, 0x00FFFFFFu);
    if (CW_CurrCol >= 0 && CW_CurrCol < Image.n_color_groups) {
      const ColorGroupRec& g = Image.color_groups[CW_CurrCol];
      for (int m = 0; g.members && m < g.count; ++m)
        if (g.members[m] < n) map[g.members[m]] = 0;
    }
    return;
  }
  for (uint32_t i = 0; i < n; ++i) map[i] = word(Image.colors[i].r, Image.colors[i].g, Image.colors[i].b);
  const int groups = std::min<int>(Image.n_color_groups, w.count);
  for (int gi = 0; gi < groups; ++gi) {
    ChartEntry& c = w.colors[gi];
    lab_to_display(c);
    const ColorGroupRec& g = Image.color_groups[gi];
    const int dr = c.red - g.red, dg = c.green - g.green, db = c.blue - g.blue;
    for (int m = 0; g.members && m < g.count; ++m) {
      const uint32_t k = g.members[m];
      if (k >= n) continue;
      const ColorEntry& p = Image.colors[k];
      map[k] = word(std::clamp(p.r + dr, 0, 255), std::clamp(p.g + dg, 0, 255), std::clamp(p.b + db, 0, 255));
    }
  }
}

// Indexed road: one colourway colour per palette colour.
void map_indexed(ColorwayRec& w, uint32_t* map) {
  const uint32_t n = std::min<uint32_t>(Image.ncolors, w.count);
  for (uint32_t i = 0; i < n; ++i) {
    ChartEntry& c = w.colors[i];
    if (CW_CmapState) {
      map[i] = static_cast<int32_t>(i) == CW_CurrCol ? 0 : faded(c.red, c.green, c.blue);
    } else {
      lab_to_display(c);
      map[i] = word(c.red, c.green, c.blue);
    }
  }
}

// The ink a layer takes from its colourway colour (its entry rewritten for
// the kinds that are converted).
void layer_ink(ChartEntry& c, uint8_t rgb[3]) {
  const int kind = c.flags & CHART_KIND_MASK;
  if (kind == CHART_KIND_SPECTRUM) {
    float L = 0, a = 0, b = 0;
    SPT_to_Lab(c.data.spectrum, &L, &a, &b);
    int R = 0, G = 0, B = 0;
    CCS_lab_to_rgb(Gl.display_profile, L, a, b, &R, &G, &B);
    c.red = static_cast<uint8_t>(std::clamp(R, 0, 255));
    c.green = static_cast<uint8_t>(std::clamp(G, 0, 255));
    c.blue = static_cast<uint8_t>(std::clamp(B, 0, 255));
  } else {
    lab_to_display(c);
  }
  rgb[0] = c.red, rgb[1] = c.green, rgb[2] = c.blue;
}

}  // namespace

intptr_t CW_ComputeColormap(intptr_t map_word, intptr_t from, intptr_t to, intptr_t, intptr_t) {
  auto* map = reinterpret_cast<uint32_t*>(map_word);
  const int layers = Image.n_layers;
  const int cur = CW_CurrCol;
  const bool highlight = CW_CmapState && cur >= 0 && cur < layers;
  for (intptr_t i = from; i < to; ++i) {
    const uint8_t* q = Image.combinations + static_cast<size_t>(i) * layers;
    int r = 255, g = 255, b = 255;
    Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
    if (!highlight) {
      map[i] = word(r, g, b);
      continue;
    }
    const int pos = Image.layers[cur].position[q[cur]];
    map[i] = pos > 0 ? word(255 - pos, 255 - pos, 255 - pos) : faded(r, g, b);
  }
  return 0;
}

void CW_SetColormap(int n, uint32_t* map) {
  if (n < 0 || n >= Image.n_colorways || !Image.colorways || n >= CW_MAX) return;
  ColorwayRec& w = Image.colorways[n];
  if (!map) map = CW_Cmaps[n];
  if (!map || !w.colors) return;
  if (Image.color_groups && Image.n_color_groups > 0) {
    if (Image.colors) map_groups(w, map);
    return;
  }
  if (!(Image.layers && Image.n_layers > 0)) {
    map_indexed(w, map);
    return;
  }
  if (!Image.combinations) return;
  const int layers = std::min<int>({Image.n_layers, w.count, imagestore::kLayerMax});
  for (int L = 0; L < layers; ++L) {
    uint8_t rgb[3];
    layer_ink(w.colors[L], rgb);
    Q_SetColortab(L, rgb);
  }
  const int64_t count = Image.ncolors;
  const int64_t full = count / CW_MAP_SLICE;
  const auto fn = reinterpret_cast<MT_Function>(CW_ComputeColormap);
  const auto m = reinterpret_cast<intptr_t>(map);
  for (int64_t k = 0; k < full; ++k)
    MT_Exec(0, fn, m, static_cast<intptr_t>(k * CW_MAP_SLICE), static_cast<intptr_t>((k + 1) * CW_MAP_SLICE), 0, 0);
  MT_Exec(0, fn, m, static_cast<intptr_t>(full * CW_MAP_SLICE), static_cast<intptr_t>(count), 0, 0);
  MT_Wait(0);
  for (int L = 0; L < layers; ++L) Q_SetColortab(L, nullptr);
}

void CW_ToggleColormapState() {
  CW_CmapState = CW_CmapState ? 0 : 1;
  CW_SetColormap(CW_Active, nullptr);
  DisplayImage(8);
}

int CW_AllocMaps() {
  // The display reads a tile map as it reads the image's own map, for every
  // value of the size class: the maps are that long, past the colour count
  // black.
  const size_t entries = std::max<size_t>(CW_MapEntries(), 1);
  const size_t bytes = sizeof(uint32_t) * entries;
  for (int k = 0; k < Image.n_colorways && k < CW_MAX; ++k) {
    if (CW_Cmaps[k]) continue;
    CW_Cmaps[k] = static_cast<uint32_t*>(std::calloc(1, bytes));
    if (!CW_Cmaps[k]) return -1;
    CW_SetColormap(k, nullptr);
  }
  return 0;
}

size_t CW_MapEntries() {
  size_t n = Image.ncolors;
  if (RLE_size) n = std::max<size_t>(n, 2 * (static_cast<size_t>(RLE_size->capacity) + 10));
  return n;
}

void CW_FreeMaps() {
  for (int t = 0; t < imagestore::kTileMaps; ++t)
    for (uint32_t* m : CW_Cmaps)
      if (m && Image.tile_maps[t] == m) Image.tile_maps[t] = nullptr;
  for (uint32_t*& m : CW_Cmaps) {
    std::free(m);
    m = nullptr;
  }
}
