// Feeds one input as the start of a printer table file (the rest zero, as a
// table of few printers is) to the design application's table reader, and
// checks that every text it hands on ends inside its field; the reader of
// one printer's record finds, in the same file, the same record for each
// printer the table gives and nothing for a name it does not hold.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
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
  const int fd = memfd_create("PrinterList", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    for (int i = 0; i < n; ++i) {
      PrinterRec one;
      if (PR_FindTableRecord(fd, list[i].name, sizeof list[i].name, 1, &one) != 1) __builtin_trap();
      // The first printer of that name, as the whole table gives it.
      int first = 0;
      while (std::strcmp(list[first].name, list[i].name) != 0) ++first;
      if (std::memcmp(&one, &list[first], sizeof one) != 0) __builtin_trap();
    }
    PrinterRec none;
    if (PR_FindTableRecord(fd, "", 1, 1, &none) != 0) __builtin_trap();  // no printer has an empty name
  }
  close(fd);
  return 0;
}
