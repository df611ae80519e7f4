// Feeds one input as a profile's ".cfg" file to both of its readers: the
// printer drivers' preset and the system printer's job options.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "printd/printd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  PdPreset preset;
  const int p = PD_ParsePreset(bytes, &preset);
  if (p != 0 && p != PD_CFG_SHORT) __builtin_trap();
  std::vector<std::pair<std::string, std::string>> options;
  const int s = PD_ParseSettings(bytes, &options);
  if (s != 0 && !options.empty()) __builtin_trap();
  for (const auto& [name, value] : options)
    if (name.empty() || name.size() > 64 || name.size() + value.size() + 1 > size) __builtin_trap();
  return 0;
}
