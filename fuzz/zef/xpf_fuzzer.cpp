// Fuzz target of the native-file reader: opens the input as an ".xpf" file and
// reads every field and row it offers. Inputs above 64 KiB are dropped so that
// runs stay quick.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zef/zef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // The input lives in an unnamed memory file, so no file is left behind.
  static int fd = memfd_create("zef-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  XpfFile* file = XPFOpen(path, "r");
  if (!file) return 0;
  constexpr int kFields[] = {100, 2, 25, 3, 21, 23, 6, 26, 27, 28, 24, 10};
  for (int field : kFields) {
    void* block = nullptr;
    const int n = XPFGetField(file, field, &block);
    if (n > 0) XPFFree(&block, field, n);
  }
  const int64_t bytes = XPFFieldBytes(file, 24);
  std::vector<uint8_t> combinations(static_cast<size_t>(bytes));
  (void)XPFLoadField(file, 24, combinations.data(), bytes);
  const int width = file->header->width;
  const int height = file->header->height;
  std::vector<uint32_t> row(static_cast<size_t>(width));
  std::vector<uint8_t> packed(static_cast<size_t>(width) * 3 + 16);
  for (int y = 0; y < height && y < 64; ++y) {
    (void)XPFReadLine(file, y, row.data());
    (void)XPFReadPackedLine(file, y, packed.data());
  }
  uint8_t sub[ZEF_SUBLINE_MAX_BYTES];
  for (int i = 0; i < 256 && XPFReadPackedSubLine(file, sub, 0) > 0; ++i) {
  }
  XPFClose(file);
  return 0;
}
