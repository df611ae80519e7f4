// The 12000 x 12000 indexed design of textile character the drawing tools'
// benchmarks work on: a ground of colour 0 with rows of diamond motifs of
// colours 1..5 (a little jitter, radii 20..59) and thin stripes of colour 6
// every 600 rows, broken every 900 columns so that the ground stays one
// region covering more than half of the design. 16 colours.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/shell/globals.h"

namespace motifs {

constexpr int kSide = 12000;

// The design's pixels, row by row; ground_share (may be null) gets the
// ground's share of the pixels.
inline std::vector<uint8_t> Design(double* ground_share) {
  std::vector<uint8_t> px(static_cast<size_t>(kSide) * kSide, 0);
  std::mt19937 rng(12);
  for (int cy = 60; cy < kSide; cy += 150)
    for (int cx = 60; cx < kSide; cx += 150) {
      const int r = 20 + static_cast<int>(rng() % 40);
      const uint8_t c = static_cast<uint8_t>(1 + rng() % 5);
      const int jx = static_cast<int>(rng() % 11) - 5, jy = static_cast<int>(rng() % 11) - 5;
      for (int y = -r; y <= r; ++y) {
        const int yy = cy + jy + y;
        if (yy < 0 || yy >= kSide) continue;
        const int half = r - std::abs(y);
        for (int x = -half; x <= half; ++x) {
          const int xx = cx + jx + x;
          if (xx >= 0 && xx < kSide) px[static_cast<size_t>(yy) * kSide + xx] = c;
        }
      }
    }
  for (int y = 300; y < kSide; y += 600)
    for (int x = 0; x < kSide; ++x)
      if (x % 900 > 40) px[static_cast<size_t>(y) * kSide + x] = 6;
  if (ground_share) {
    size_t ground = 0;
    for (uint8_t v : px) ground += v == 0;
    *ground_share = static_cast<double>(ground) / static_cast<double>(px.size());
  }
  return px;
}

// Writes the pixels into the edited image's rows.
inline void StoreRows(const std::vector<uint8_t>& px) {
  EXP_Cache(12);
  std::vector<uint32_t> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) row[static_cast<size_t>(x)] = px[static_cast<size_t>(y) * kSide + x];
    EXP_LineWrite(row.data(), y, 0, kSide);
  }
  EXP_Cache(4);
}

// The design as the edited image: 16 colours, 8-bit rows.
inline void BuildImage(const std::vector<uint8_t>& px) {
  NewFreeImage();
  Image.width = kSide;
  Image.height = kSide;
  Image.ncolors = 16;
  Image.rle_bits = 8;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
  StoreRows(px);
  Gl.extent_width = kSide;
  Gl.extent_height = kSide;
}

}  // namespace motifs
