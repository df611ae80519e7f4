// Fuzz target of the native-file reader: opens the input as an ".xpf" file and
// reads every field and row it offers, each row also picked and mapped in one
// pass and checked against the whole row. Inputs above 64 KiB are dropped so that
// runs stay quick.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zef/sublines.h"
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
  // Rows picked onto fewer and onto more columns and mapped in one pass give
  // the verdict and the pixels of the whole row looked up pixel by pixel.
  const uint32_t header_colors = file->header->colors;  // a packed field: copied, not referred to
  const uint32_t colors = std::min<uint32_t>(header_colors, 4096);
  std::vector<uint32_t> map(std::max<uint32_t>(colors, 1));
  for (uint32_t k = 0; k < map.size(); ++k) map[k] = k * 2654435761u;
  std::vector<std::vector<int>> picks;
  if (width <= 20000) {  // wider rows are read above; picking them would slow the run
    for (int n : {width * 3 / 5, width * 7 / 3}) {
      picks.emplace_back();
      for (int i = 0; i < n; ++i) picks.back().push_back(static_cast<int>(static_cast<int64_t>(i) * width / n));
    }
  }
  std::vector<int> first(static_cast<size_t>(width) + 1);
  std::vector<uint32_t> mapped;
  for (int y = 0; y < height && y < 64; ++y) {
    const int whole = XPFReadLine(file, y, row.data());
    const int whole_errno = errno;
    (void)XPFReadPackedLine(file, y, packed.data());
    for (const std::vector<int>& cols : picks) {
      const int n = static_cast<int>(cols.size());
      if (colors == 0 || n == 0 || ZEF_ColumnStarts(cols.data(), n, width, first.data()) != 0) continue;
      mapped.assign(static_cast<size_t>(n), 0);
      const int one_pass = XPFReadMappedLine(file, y, cols.data(), first.data(), n, map.data(), colors, mapped.data());
      if ((one_pass == 0) != (whole == 0)) std::abort();
      if (whole != 0 && whole_errno != ZEF_ERR_DAMAGED) continue;  // no pixels given
      for (int i = 0; i < n; ++i) {
        const uint32_t v = row[static_cast<size_t>(cols[static_cast<size_t>(i)])];
        if (mapped[static_cast<size_t>(i)] != map[v < colors ? v : 0]) std::abort();
      }
    }
  }
  uint8_t sub[ZEF_SUBLINE_MAX_BYTES];
  for (int i = 0; i < 256 && XPFReadPackedSubLine(file, sub, 0) > 0; ++i) {
  }
  XPFClose(file);
  return 0;
}
