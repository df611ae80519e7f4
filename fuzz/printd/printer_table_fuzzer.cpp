// Feeds one input as the printer table file (and, after its first byte, as a
// caption font file) to the readers the print daemon applies to them.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "printd/printd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  std::vector<PdPrinter> printers;
  int n = PT_Parse(bytes, &printers);
  char id[256];
  for (int i = 0; i < n; ++i) {
    PD_PrinterID(printers[i], id, sizeof id);
    if (strlen(id) >= sizeof id) __builtin_trap();
  }
  if (size > 1) {
    ZFont font;
    if (PD_ParseFont(bytes.subspan(1), &font)) {
      std::vector<uint32_t> target(64 * 32);
      DrawFont(font, "Ag!", 1, 0, -3, 2, target.data(), 64, 32);
    }
  }
  return 0;
}
