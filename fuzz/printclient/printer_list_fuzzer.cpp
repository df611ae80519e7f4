// Feeds one input as the start of a printer table file (the rest zero, as a
// table of few printers is) to the design application's table reader, and
// checks that every text it hands on ends inside its field.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "design/printclient/printers/printers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(PRINTER_LIST_BYTES, 0);
  std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
  if (size % 2) bytes.resize(size);  // odd sizes: a short file as it stands
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  const int n = PR_ParseTable(bytes, list.data());
  char id[PRINTER_ID_BYTES];
  for (int i = 0; i < n; ++i) {
    const PrinterRec& p = list[i];
    if (strnlen(p.name, sizeof p.name) == sizeof p.name || strnlen(p.profile, sizeof p.profile) == sizeof p.profile ||
        p.paper >= PRINTER_PAPERS)
      __builtin_trap();
    GetPrinterID(&p, id);
    if (strnlen(id, sizeof id) == sizeof id) __builtin_trap();
  }
  return 0;
}
