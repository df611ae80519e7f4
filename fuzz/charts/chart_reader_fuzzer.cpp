// Fuzz target of one chart file reader (chosen when built): the input is
// written to a memory file and read; every block a reader gives is walked to
// its end. The atlas input is compact: the 606-byte header, a page header and
// records that are repeated to fill the pages the header counts (at most 2),
// unless the input's last byte asks for the file to be cut there.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/charts/charts.h"

namespace {

void Walk(const ChartRec* chart) {
  if (!chart) return;
  volatile uint8_t sum = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(chart);
  for (size_t i = 0; i < ChartBytes(chart->count); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  const ChartEntry* e = ChartEntries(chart);
  for (int i = 0; i < chart->count; ++i)
    if (strnlen(e[i].name, sizeof e[i].name) == sizeof e[i].name) std::abort();  // names end in their field
}

#if CHART_FUZZ_ATL
std::string Expand(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  if (size < ATL_HEADER_BYTES + ATL_PAGE_HEADER_BYTES + ATL_RECORD_BYTES || (data[size - 1] & 7) == 0)
    return in;  // as it stands: a short file
  std::string out = in.substr(0, ATL_HEADER_BYTES);
  const int pages = static_cast<uint8_t>(out[100]) < 2 ? static_cast<uint8_t>(out[100]) : 2;
  const std::string page_head = in.substr(ATL_HEADER_BYTES, ATL_PAGE_HEADER_BYTES);
  const std::string records = in.substr(ATL_HEADER_BYTES + ATL_PAGE_HEADER_BYTES);
  const size_t n = records.size() / ATL_RECORD_BYTES;
  for (int p = 0; p < pages; ++p) {
    out += page_head;
    for (int c = 0; c < ATL_PAGE_CELLS; ++c)
      out += records.substr((static_cast<size_t>(c + p) % n) * ATL_RECORD_BYTES, ATL_RECORD_BYTES);
  }
  return out;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static int fd = memfd_create("chart-fuzz", 0);
  if (fd < 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
#if CHART_FUZZ_ATL
  bytes = Expand(data, size);
#endif
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
#if CHART_FUZZ_ACO
  ChartRec* chart = ACO_Read(path);
  Walk(chart);
  std::free(chart);
#elif CHART_FUZZ_ATL
  ChartRec* chart = ATL_Read(path);
  Walk(chart);
  std::free(chart);
#else
  // The first byte picks the type and the grid, the rest is the text.
  if (size < 1) return 0;
  ChartRec header{};
  header.columns = static_cast<uint8_t>(1 + (data[0] >> 3 & 7));
  header.rows = static_cast<uint8_t>(1 + (data[0] >> 6));
  if (pwrite(fd, data + 1, size - 1, 0) < 0 || ftruncate(fd, static_cast<off_t>(size - 1)) != 0) return 0;
  ChartRec* chart = nullptr;
  int bad = 0;
  const int result = ColorChart_ReadText(path, data[0] % CHART_TEXT_TYPES, header, &chart, &bad);
  if (result >= 0 && (!chart || chart->count % (header.columns * header.rows) != 0)) std::abort();
  Walk(chart);
  std::free(chart);
#endif
  return 0;
}
