// Random bytes as a native design opened with LoadImage: the design open
// before stays whole when the file is refused; a design taken from the file
// holds only sound sub-lines (every index below its colour count), so that
// every pixel can be read.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void OpenDesign() {
  NewFreeImage();
  Image.width = 70;
  Image.height = 3;
  Image.ncolors = 4;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/load-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 0;
    close(fd);
    path = std::string(name) + ".xpf";
    unlink(name);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  OpenDesign();
  LoadImage(path.c_str(), 4, 0);
  if (Image.width == 70 && Image.height == 3 && Image.ncolors == 4) {
    Check(ImageHasRows(&Image), "the open design lost its rows");
  }
  std::vector<uint32_t> row(static_cast<size_t>(Image.width));
  const uint32_t mask = RLE_size->mask_bit ? RLE_size->mask_bit - 1 : 0xFFFFFF;
  for (int y = 0; y < Image.height; ++y) {
    for (int s = 0; s < Image.sublines; ++s) {
      const int n = ISL_unpack(y, s, row.data());
      for (int k = 0; k < n; ++k)
        Check((row[static_cast<size_t>(k)] & mask) < std::max<uint32_t>(Image.ncolors, 1), "an index past the colours");
    }
  }
  unlink(path.c_str());
  return 0;
}
