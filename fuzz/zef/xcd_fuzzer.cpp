// Fuzz target of the colour chart reader. Inputs above 64 KiB are dropped.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zef/zef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static int fd = memfd_create("zef-xcd-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  void* chart = XCD_Read(path);
  if (chart) {
    // Touch the whole block the reader claims to have made.
    const auto* block = static_cast<const uint8_t*>(chart);
    const int entries = block[2] | block[3] << 8;
    volatile uint8_t sum = 0;
    for (int64_t i = 0; i < XCD_BlockBytes(entries); ++i) sum = static_cast<uint8_t>(sum + block[i]);
    std::free(chart);
  }
  return 0;
}
