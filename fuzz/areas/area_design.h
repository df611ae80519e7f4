// The designs the area fuzzers load into: a small indexed one and a small
// layered one of four layers.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "design/areas/areas_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"

namespace areafuzz {

inline void OpenDesign(bool layered) {
  Areas_Reset();
  U_Reset();
  EXP_Cache(12);
  NewFreeImage();
  Image.width = 1100;
  Image.height = 6;
  Image.ncolors = 2;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
  if (layered) {
    Q_Alloc(4);
    for (int L = 1; L < 4; ++L) Q_SetLevels(L, 256);
    SetImageCompression(0, 1);
    Image.image_type = IMG_TYPE_LAYERED;
    SetImageType(IMG_TYPE_LAYERED);
  }
}

// A file of the fuzzer's own holding the bytes; its path.
inline const std::string& WriteInput(const uint8_t* data, size_t size, const char* extension) {
  static std::string path;
  char name[] = "/tmp/area-fuzz-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    path.clear();
    return path;
  }
  close(fd);
  unlink(name);
  path = std::string(name) + extension;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    path.clear();
  }
  return path;
}

}  // namespace areafuzz
