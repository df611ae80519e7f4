// Helpers of the layered-model tests: a fresh layered Image, painting random
// combinations, and every pixel's levels read back through the combination
// table (what layer edits and regeneration must keep).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"

namespace layertest {

// A layered image of n layers: layer 0 the paper, every ink layer with the
// given level count and a distinct ink; colours 0 and 1 the two background
// colours, every pixel colour 0.
inline void NewLayered(int width, int height, int n, int levels) {
  U_Reset();
  storetest::NewImage(width, height, 2);
  Q_Alloc(n);
  for (int L = 1; L < n; ++L) {
    Q_SetColor(L, (L * 53) & 255, (L * 101) & 255, (L * 197) & 255);
    Q_SetLevels(L, levels);
  }
  SetImageCompression(0, 1);  // sizes the combination table
  Image.combinations[n] = 1;  // colour 1: paper at level 1
  Image.image_type = IMG_TYPE_LAYERED;
  SetImageType(IMG_TYPE_LAYERED);
  Q_ComputePalette();
}

inline std::vector<uint8_t> Row(uint32_t index) {
  const uint8_t* p = Image.combinations + static_cast<size_t>(index) * Image.n_layers;
  return {p, p + Image.n_layers};
}

// A random combination: each ink layer inked now and then.
inline std::vector<uint8_t> RandomCombination(std::mt19937& rng, int inked_one_in = 3) {
  std::vector<uint8_t> q(imagestore::kLayerMax, 0);
  q[0] = static_cast<uint8_t>(rng() & 1);
  for (int L = 1; L < Image.n_layers; ++L)
    if (rng() % inked_one_in == 0) q[L] = static_cast<uint8_t>(rng() % Image.layers[L].levels);
  return q;
}

// Paints every row with runs of colours drawn from `palette` combinations.
inline void PaintRandom(std::mt19937& rng, int kinds, int max_run = 200) {
  std::vector<uint32_t> indices;
  for (int k = 0; k < kinds; ++k) indices.push_back(Q_AddColor(RandomCombination(rng).data()));
  std::vector<uint32_t> row(static_cast<size_t>(Image.width));
  for (int y = 0; y < Image.height; ++y) {
    for (int x = 0; x < Image.width;) {
      const uint32_t v = indices[rng() % indices.size()];
      const int run = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_run));
      for (int k = 0; k < run && x < Image.width; ++k) row[x++] = v;
    }
    EXP_LineWrite(row.data(), y, 0, Image.width);
  }
}

// Every pixel's levels, layer by layer (n_layers bytes a pixel).
inline std::vector<uint8_t> PixelLevels() {
  const auto pixels = storetest::SpanPixels();
  std::vector<uint8_t> out;
  out.reserve(pixels.size() * Image.n_layers);
  for (const uint32_t v : pixels) {
    const uint32_t index = Image.mask_mode ? v & RLE_size->index_mask : v;
    const auto r = Row(index);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

}  // namespace layertest
