// What the design-file fuzz targets share: a small design opened before each
// input, the input written to a file of its own, and the checks that every
// stored pixel can be read.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/imagestore/imagestore.h"

namespace fuzzdesign {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// A 70 x 3 indexed design of 4 colours becomes the edited image.
inline void OpenDesign() {
  NewFreeImage();
  Image.width = 70;
  Image.height = 3;
  Image.ncolors = 4;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
}

// The input written to a file named once per process (stem, then the
// extension); "" when it cannot be written.
inline std::string WriteInput(const char* stem, const char* extension, const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) return "";
    close(fd);
    unlink(name.data());
    path = std::string(name.data()) + extension;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// The design open before is whole when it is still there; every pixel of the
// edited image is an index below its colour count.
inline void CheckDesign() {
  if (Image.width == 70 && Image.height == 3 && Image.ncolors == 4)
    Check(ImageHasRows(&Image), "the open design lost its rows");
  std::vector<uint32_t> row(static_cast<size_t>(Image.width) + imagestore::kSubLineWidth);
  const uint32_t mask = RLE_size->mask_bit ? RLE_size->mask_bit - 1 : 0xFFFFFF;
  for (int y = 0; y < Image.height; ++y) {
    for (int s = 0; s < Image.sublines; ++s) {
      const int n = ISL_unpack(y, s, row.data());
      for (int k = 0; k < n; ++k)
        Check((row[static_cast<size_t>(k)] & mask) < std::max<uint32_t>(Image.ncolors, 1), "an index past the colours");
    }
  }
}

}  // namespace fuzzdesign
