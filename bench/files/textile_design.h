// The 12000 x 12000 indexed design of textile character the file benchmarks
// work on: tiles with a ground, an elliptic motif with a border, and woven
// stripes every 170 rows, 250 colours.
#pragma once

#include <cstdint>
#include <vector>

#include "design/imagestore/imagestore.h"

namespace textile {

constexpr int kSide = 12000;
constexpr uint32_t kColors = 250;

inline void DesignRow(int y, std::vector<uint32_t>& row) {
  row.resize(kSide);
  const int ty = y / 400, dy = y % 400 - 200;
  const bool stripe = (y % 170) < 12;
  for (int x = 0; x < kSide; ++x) {
    const int tx = x / 600, dx = x % 600 - 300;
    const uint32_t ground = static_cast<uint32_t>(tx * 7 + ty * 13) % kColors;
    uint32_t c = ground;
    const double e = (dx * dx) / 62500.0 + (dy * dy) / 22500.0;
    if (stripe) c = (ground + 101 + (x / 8) % 2) % kColors;
    else if (e < 0.6) c = (ground + 37) % kColors;
    else if (e < 1.0) c = (ground + 53 + (x / 30) % 3) % kColors;
    row[static_cast<size_t>(x)] = c;
  }
}

inline uint8_t Channel(uint32_t i, int k) { return static_cast<uint8_t>((i * (37 + 54 * k) + 11 * k) & 0xFF); }

// The design as the edited image.
inline void BuildImage() {
  NewFreeImage();
  Image.width = Image.height = kSide;
  Image.ncolors = kColors;
  Image.resolution = 10;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  for (uint32_t i = 0; i < kColors; ++i) Image.colors[i] = {0, Channel(i, 0), Channel(i, 1), Channel(i, 2)};
  AllocImage(nullptr, 0);
  std::vector<uint32_t> row;
  for (int y = 0; y < kSide; ++y) {
    DesignRow(y, row);
    ISL_store(y, -1, row.data());
  }
}

}  // namespace textile
