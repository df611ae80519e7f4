// Fuzz target of the image reader behind ZEF_Open: the input is opened as any
// image (native, TIFF, PNG or JPEG by its first bytes) and every row is read
// as indices, RGB and channels. Inputs above 64 KiB and images of more than
// 4 Mi pixels are dropped so that runs stay quick.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "zef/zef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static int fd = memfd_create("zef-image-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  ZefFile* file = ZEF_Open(path, "r");
  if (!file) return 0;
  const ZefImageInfo& info = *file->info;
  if (static_cast<int64_t>(info.width) * info.height <= (int64_t{1} << 22)) {
    const size_t width = static_cast<size_t>(info.width);
    std::vector<uint32_t> indices(width);
    std::vector<uint8_t> rgb(width * 3);
    std::vector<uint8_t> channels(width * static_cast<size_t>(info.channels > info.layers ? info.channels : info.layers + 1));
    for (int y = 0; y < info.height; ++y) {
      if (ZEF_ReadRGBLine(file, y, rgb.data()) != 0) break;
      if (info.colors > 0) (void)ZEF_ReadIndexLine(file, y, indices.data());
      if (info.layers > 0) (void)ZEF_ReadMultiChannel(file, y, channels.data());
    }
  }
  ZEF_Close(file);
  return 0;
}
