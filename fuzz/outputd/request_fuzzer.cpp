// Feeds one input as an output request file: the reader's checks, then what
// the daemon does with an accepted request before it opens anything (every
// text read to its end, the base name of the output files).
#include <cstdint>
#include <cstring>

#include "outputd/outputd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OutputRequest r;
  if (MF_ReadRequest(data, size, &r) != OUTPUT_OK) return 0;
  size_t total = std::strlen(r.source_name) + std::strlen(r.source_path) + std::strlen(r.output_folder) +
                 std::strlen(r.extension);
  for (const OutputLayerEntry& e : r.layer) total += std::strlen(e.screen_name);
  char base[320];
  OD_BaseName(r.source_path, base, sizeof base);
  if (std::strchr(base, '/') || total > sizeof r) __builtin_trap();
  return 0;
}
