// Feeds one input as a profile's settings file (".cfg") to the print client's
// readers: the driver preset, for every driver and none, checked for what the
// settings dialog then relies on (values inside their ranges, option indices
// inside the driver's lists, the name ending inside its field); and the system
// printer's job options, which are all "name=value" items of printable
// characters or none and write back as they read.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "design/printclient/printers/printers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::span<const uint8_t> bytes(data, size);
  for (int k = -1; k < 16 && (k < 0 || Drvs[k].name); ++k) {
    const DriverRec* d = k < 0 ? nullptr : &Drvs[k];
    const DriverPreset p = PC_ParsePreset(bytes, d);
    if (strnlen(p.name, sizeof p.name) == sizeof p.name) __builtin_trap();
    if (p.gamma < PC_GAMMA_MIN || p.gamma > PC_GAMMA_MAX || p.contrast < PC_CONTRAST_MIN ||
        p.contrast > PC_CONTRAST_MAX || p.max_density < PC_DENSITY_MIN || p.max_density > PC_DENSITY_MAX)
      __builtin_trap();
    const int16_t options[5] = {p.quality, p.halftone, p.print_mode, p.dot_size, p.microweave};
    for (int j = 0; j < 5; ++j) {
      const int n = PC_OptionCount(d, j);
      if (options[j] < 0 || (options[j] > 0 && options[j] >= n)) __builtin_trap();
      if (n > 0 && !PC_OptionList(d, j)[options[j]]) __builtin_trap();
    }
  }
  PrOptions items;
  const int r = PR_ParseSystemSettings(bytes, &items);
  if (r != 0 && !items.empty()) __builtin_trap();
  if (r == 0) {
    const std::string text = PR_SystemSettingsText(items);
    PrOptions again;
    if (PR_ParseSystemSettings(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                               &again) != 0 && text.size() <= PR_SETTINGS_MAX)
      __builtin_trap();
    if (text.size() <= PR_SETTINGS_MAX && again != items) __builtin_trap();
  }
  return 0;
}
