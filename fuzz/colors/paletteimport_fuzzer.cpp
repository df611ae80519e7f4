// Random bytes as the native file of a palette import into an image of 256
// colours: a refused file leaves the palette and the colour count as they
// were; an accepted one never takes more colours than a file may hold.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/editor_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/private_root.h"

namespace {
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void NewImage() {
  NewFreeImage();
  Image.width = 8;
  Image.height = 1;
  Image.ncolors = 256;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
  for (uint32_t i = 0; i < 256; ++i) Image.colors[i] = {0, static_cast<uint8_t>(i), 1, 2};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static std::string path;
  if (path.empty()) {
    std::string name = PrivateRootTemplate("import");
    const int fd = mkstemp(name.data());
    if (fd < 0) return 0;
    close(fd);
    path = name;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  NewImage();
  const std::vector<ColorEntry> before(Image.colors, Image.colors + Image.ncolors);
  if (CT_ImportFile(path.c_str()) != 0) {
    Check(Image.ncolors == 256, "refused file changed the colour count");
    Check(std::memcmp(before.data(), Image.colors, before.size() * sizeof(ColorEntry)) == 0,
          "refused file changed the palette");
  }
  Check(Image.ncolors <= 16777216, "colour count");
  return 0;
}
