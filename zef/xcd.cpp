// Colour chart files (".xcd", layout in FORMAT.md): the one reader and writer.
// No state; a chart read is a new malloc block that the caller owns.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "zef/zef_internal.h"

using namespace zef;

namespace {
constexpr uint8_t kMagic[8] = {'V', 'X', 'C', 'D', '\r', '\n', 0x1A, '\n'};
constexpr uint16_t kVersion = 1;
// The magic, the version (byte 8), the entry size (byte 10) and the entry count (byte 12) fill
// these 16 bytes; the chart's own header and its entries follow.
constexpr int kFileHeader = 16;
}  // namespace

void* XCD_Read(const char* path) {
  if (!path) {
    Fail(ZEF_ERR_USAGE);
    return nullptr;
  }
  const int fd = OpenSource(path);
  if (fd < 0) return nullptr;
  struct stat info;
  // Both headers are read in one go, so the two entry counts can be compared before any memory is
  // taken for the chart.
  uint8_t head[kFileHeader + XCD_HEADER_BYTES];
  uint8_t* chart = nullptr;
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(sizeof head)) {
    error = ZEF_ERR_FORMAT;
  } else if (ReadAt(fd, head, sizeof head, 0) != 0) {
    error = errno;
  } else if (std::memcmp(head, kMagic, sizeof kMagic) != 0 || Get16(head + 8) != kVersion) {
    error = ZEF_ERR_FORMAT;
  } else {
    const uint32_t entries = Get32(head + 12);
    // The file is at least as long as head by now, so the subtraction below cannot wrap.
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // The count must fit the chart's 16-bit field, match it, and fill the file exactly.
    if (Get16(head + 10) != XPF_CHART_ENTRY_BYTES || entries > ZEF_MAX_CHART_ENTRIES ||
        Get16(head + kFileHeader + 2) != entries ||
        (size - sizeof head) != static_cast<uint64_t>(entries) * XPF_CHART_ENTRY_BYTES) {
      error = ZEF_ERR_DAMAGED;
    } else {
      chart = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(XCD_BlockBytes(entries))));
      if (!chart) {
        error = ENOMEM;
      } else {
        std::memcpy(chart, head + kFileHeader, XCD_HEADER_BYTES);
        if (ReadAt(fd, chart + XCD_HEADER_BYTES, static_cast<size_t>(entries) * XPF_CHART_ENTRY_BYTES,
                   sizeof head) != 0) {
          error = errno;
          std::free(chart);
          chart = nullptr;
        }
      }
    }
  }
  close(fd);
  // Set after close, which may change errno itself.
  if (!chart) errno = error;
  return chart;
}

// Stores the block as it lies in memory behind a new file header. The entry count comes from the
// block's own field at byte 2, so that many entries must follow its header.
int XCD_Write(const char* path, const void* chart) {
  if (!path || !chart) return Fail(ZEF_ERR_USAGE);
  const uint8_t* block = static_cast<const uint8_t*>(chart);
  const uint16_t entries = Get16(block + 2);
  uint8_t head[kFileHeader] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  Put16(head + 8, kVersion);
  Put16(head + 10, XPF_CHART_ENTRY_BYTES);
  Put32(head + 12, entries);
  SafeFile out;
  // Each step runs only if the one before it succeeded, so Commit is not reached with a partly
  // written file.
  if (out.Create(path) != 0 || out.Write(head, sizeof head) != 0 ||
      out.Write(block, XCD_HEADER_BYTES + static_cast<size_t>(entries) * XPF_CHART_ENTRY_BYTES) != 0 ||
      out.Commit() != 0)
    return -1;
  return 0;
}
