// The 12000 x 12000 indexed design of textile character the file benchmarks
// work on: tiles with a ground, an elliptic motif with a border, and woven
// stripes every 170 rows, 250 colours.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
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

// The top-left w x h of the design as an 8-bit grey PNG of its indices, for
// the peers that read images (fast compression: the peers' read is timed, not
// the file's size).
inline void WriteGreyPng(const std::string& path, int w, int h) {
  std::vector<uint32_t> row;
  std::vector<uint8_t> bytes(static_cast<size_t>(w));
  FILE* pf = std::fopen(path.c_str(), "wb");
  if (!pf) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, pf);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    DesignRow(y, row);
    for (int x = 0; x < w; ++x) bytes[static_cast<size_t>(x)] = static_cast<uint8_t>(row[static_cast<size_t>(x)]);
    png_write_row(png, bytes.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(pf);
}

}  // namespace textile
