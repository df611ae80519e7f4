// The settings file of a profile (".cfg") read from outside bytes: the
// driver presets' one reader, shared by the print client's dialogs and its
// fuzz target. Keeps no state.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "design/printclient/printers/printers.h"

namespace {

int16_t Clamp16(int v, int lo, int hi) { return static_cast<int16_t>(std::clamp(v, lo, hi)); }

}  // namespace

// A settings file that ends early keeps these values in the part it does not reach.
DriverPreset PC_DefaultPreset() {
  DriverPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  return p;
}

const char* const* PC_OptionList(const DriverRec* d, int k) {
  if (!d) return nullptr;
  switch (k) {
    case 0: return d->qualities;
    case 1: return d->halftones;
    case 2: return d->print_modes;
    case 3: return d->dot_sizes;
    case 4: return d->microweave;
    default: return nullptr;
  }
}

// A list ends at its first null or at its bound in kSizes, so a full list needs no null. A k
// outside 0 to 4 gets a null list and returns before kSizes[k] is read.
int PC_OptionCount(const DriverRec* d, int k) {
  static constexpr int kSizes[5] = {10, 6, 5, 10, 10};
  const char* const* list = PC_OptionList(d, k);
  if (!list) return 0;
  int n = 0;
  while (n < kSizes[k] && list[n]) ++n;
  return n;
}

DriverPreset PC_ParsePreset(std::span<const uint8_t> bytes, const DriverRec* driver) {
  DriverPreset p = PC_DefaultPreset();
  // The bytes are laid straight over the record, so the file layout is the struct layout; surplus
  // bytes are dropped. The lines below bring the raw values into range.
  if (!bytes.empty()) memcpy(&p, bytes.data(), std::min(bytes.size(), sizeof p));
  p.name[sizeof p.name - 1] = 0;
  p.gamma = Clamp16(p.gamma, PC_GAMMA_MIN, PC_GAMMA_MAX);
  p.contrast = Clamp16(p.contrast, PC_CONTRAST_MIN, PC_CONTRAST_MAX);
  p.max_density = Clamp16(p.max_density, PC_DENSITY_MIN, PC_DENSITY_MAX);
  int16_t* options[5] = {&p.quality, &p.halftone, &p.print_mode, &p.dot_size, &p.microweave};
  // Without a driver, or with an empty list, the count is 0 and the choice becomes 0, so a 0 does
  // not prove that an option exists.
  for (int k = 0; k < 5; ++k)
    if (*options[k] < 0 || *options[k] >= PC_OptionCount(driver, k)) *options[k] = 0;
  return p;
}

namespace {

bool OptionName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

}  // namespace

int PR_ParseSystemSettings(std::span<const uint8_t> bytes, PrOptions* out) {
  out->clear();
  if (bytes.size() > PR_SETTINGS_MAX) return PR_SETTINGS_LONG;
  const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t i = 0;
  while (i < text.size()) {
    if (isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < text.size() && !isspace(static_cast<unsigned char>(text[e]))) {
      const unsigned char d = static_cast<unsigned char>(text[e]);
      // White space has already ended the item, so this turns down control bytes and those above
      // '~'. One bad byte also discards the items read before it.
      if (d < 33 || d > 126) {
        out->clear();
        return PR_SETTINGS_BAD;
      }
      ++e;
    }
    const std::string item = text.substr(i, e - i);
    const size_t eq = item.find('=');
    if (eq == std::string::npos || !OptionName(item.substr(0, eq))) {
      out->clear();
      return PR_SETTINGS_BAD;
    }
    // The first '=' splits the item: "a=b=c" gives name "a" and value "b=c", and "a=" gives an
    // empty value.
    out->emplace_back(item.substr(0, eq), item.substr(eq + 1));
    i = e;
  }
  return 0;
}

// Values are written unescaped, so one holding white space would not read back as the same item.
std::string PR_SystemSettingsText(const PrOptions& items) {
  std::string text;
  for (const auto& [name, value] : items) text += name + "=" + value + "\n";
  return text;
}
