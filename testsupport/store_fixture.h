// Helpers of the image store tests: building a fresh Image and random pixel
// values of textile character (runs of repeated colours).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "design/imagestore/imagestore.h"

namespace storetest {

// A cleared Image of the given size and colours, its line store built and
// every pixel 0. b = 0 chooses the class from the colour count.
inline void NewImage(int width, int height, uint32_t colors, int mask_mode = 0, int b = 0) {
  EXP_Cache(12);
  NewFreeImage();
  Image.width = width;
  Image.height = height;
  Image.ncolors = colors;
  Image.mask_mode = static_cast<uint8_t>(mask_mode);
  Image.rle_bits = static_cast<uint8_t>(b);
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
}

// A value of the current class: index below the colour count, with the mask
// bit now and then when the image is masked (not in class 25, whose stored
// form has no room for it).
inline uint32_t RandomValue(std::mt19937& rng) {
  uint32_t v = rng() % Image.ncolors;
  if (Image.mask_mode && RLE_size->bits < 25 && (rng() & 1)) v |= RLE_size->mask_bit;
  return v;
}

// n values in runs of 1 to max_run repeated values.
inline std::vector<uint32_t> RandomRuns(std::mt19937& rng, int n, int max_run = 300) {
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(n));
  while (static_cast<int>(out.size()) < n) {
    const uint32_t v = RandomValue(rng);
    const int run = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_run));
    for (int k = 0; k < run && static_cast<int>(out.size()) < n; ++k) out.push_back(v);
  }
  return out;
}

// Every pixel of Image through the stored sub-lines (cache flushed first).
inline std::vector<uint32_t> StoredPixels() {
  EXP_Cache(9);
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(Image.width) * Image.height);
  std::vector<uint32_t> row(static_cast<size_t>(Image.width));
  for (int y = 0; y < Image.height; ++y) {
    for (int s = 0; s < Image.sublines; ++s)
      ISL_unpack(y, s, row.data() + static_cast<size_t>(s) * imagestore::kSubLineWidth);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Every pixel of Image as the span readers give it (in the current class).
inline std::vector<uint32_t> SpanPixels() {
  std::vector<uint32_t> out(static_cast<size_t>(Image.width) * Image.height);
  for (int y = 0; y < Image.height; ++y)
    EXP_LineRead(out.data() + static_cast<size_t>(y) * Image.width, y, 0, Image.width);
  return out;
}

}  // namespace storetest
