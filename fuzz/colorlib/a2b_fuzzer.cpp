// Feeds arbitrary bytes to the parser of raw ICC A2B tags (mft1, mft2, "mAB ").
#include <cstddef>
#include <cstdint>
#include <span>

#include "colorlib/ccs_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CcsA2BTable table;
  if (ccs_parse_a2b(std::span<const uint8_t>(data, size), &table) == CCS_OK) {
    // The values must cover the whole grid.
    const uint64_t points = uint64_t{table.grid} * table.grid * table.grid;
    if (table.values.size() != points * 3) __builtin_trap();
  }
  return 0;
}
