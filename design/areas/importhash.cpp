// Import colour hash: numbers the distinct channel vectors of a foreign image
// while it is converted into an area file. One hash at a time; owns its slot
// table h_tab and the growing stores h_perc (vectors) and h_cmap (RGB), freed
// by h_free. Its names live apart from the image store's combination hash.
// RGB colours are numbered through a direct table indexed by their packed
// 24-bit value: a colour seen before (every pixel of the second pass, most of
// the first) is one read, and a new one is appended to the stores without a
// probe through the slots. The slots keep the vectors entered otherwise;
// a search looks at both.
#include <cstdlib>
#include <cstring>

#include "design/areas/areas_internal.h"

namespace area_hash {

uint32_t* h_tab = nullptr;
uint32_t h_size = 0;
int h_nq = 0;
uint8_t* h_perc = nullptr;
uint8_t* h_cmap = nullptr;
uint32_t h_col = 0;
int n_units = 0;

namespace {
constexpr uint32_t encode[areas::kHashMaxChannels] = {
    2081, 2089, 2129, 2131, 2153, 2161, 2203, 2213, 2251, 2267, 2273, 2287, 2311, 2333, 2339, 2351, 2423,
    2521, 2543, 2551, 2591, 2663, 2671, 2677, 2687, 2699, 2707, 2719, 2749, 2767, 2801, 2843, 2857, 2909,
    2917, 2963, 2969, 3011, 3041, 3061, 3083, 3109, 3119, 3137, 3301, 3319, 3391, 3407, 3433, 3457};
constexpr uint32_t kEmptyBit = 0x80000000u;

// Colour index + 1 of each packed RGB value entered, 0 for none yet; taken
// at the first RGB colour (pages are given as they are touched). Without
// it every colour goes through the slots.
uint32_t* rgb_known = nullptr;
bool rgb_tried = false;
bool vectors_in_slots = false;  // some vector was entered through the slots
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

uint32_t RgbKey(int r, int g, int b) {
  return (static_cast<uint32_t>(r & 255) << 16) | (static_cast<uint32_t>(g & 255) << 8) | static_cast<uint32_t>(b & 255);
}
}  // namespace

int h_alloc(int n) {
  h_free();
  if (n < 1 || n > areas::kHashMaxChannels) return -1;
  n_units = 1;
  h_nq = n;
  h_col = 0;
  h_size = areas::kHashSlots;
  h_perc = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) * areas::kHashBlock));
  h_cmap = static_cast<uint8_t*>(std::malloc(4 * static_cast<size_t>(areas::kHashBlock)));
  h_tab = static_cast<uint32_t*>(std::calloc(h_size, sizeof(uint32_t)));
  if (!h_perc || !h_cmap || !h_tab) {
    h_free();
    return -1;
  }
  return 0;
}

uint32_t h_encode(const uint8_t* v) {
  uint32_t k = static_cast<uint32_t>(v[0]) + 1;
  for (int i = 1; i < h_nq; ++i) k *= (v[i] ^ encode[i]);
  return k % h_size;
}

uint32_t area_h_search(const uint8_t* v) {
  if (rgb_known && h_nq == 4 && v[0] == 0) {
    const uint32_t known = rgb_known[RgbKey(255 - v[1], 255 - v[2], 255 - v[3])];
    if (known != 0) return known - 1;
  }
  uint32_t slot = h_encode(v);
  if (h_nq == 4) {
    // An RGB vector compares as one word.
    uint32_t want;
    std::memcpy(&want, v, 4);
    while (h_tab[slot] != 0) {
      const uint32_t index = h_tab[slot] - 1;
      uint32_t have;
      std::memcpy(&have, h_perc + static_cast<size_t>(index) * 4, 4);
      if (have == want) return index;
      slot = slot + 1 == h_size ? 0 : slot + 1;
    }
    return slot | kEmptyBit;
  }
  while (h_tab[slot] != 0) {
    const uint32_t index = h_tab[slot] - 1;
    if (std::memcmp(h_perc + static_cast<size_t>(index) * h_nq, v, static_cast<size_t>(h_nq)) == 0) return index;
    slot = (slot + 1) % h_size;
  }
  return slot | kEmptyBit;
}

namespace {
// Appends v at the empty slot (kNoSlot: an RGB colour the direct table
// numbers); the new index, or -1.
int64_t Append(const uint8_t* v, uint32_t slot) {
  // The count stays below the slot count, so that every probe ends.
  if (h_col >= areas::kHashMaxColors) return -1;
  if (static_cast<uint64_t>(h_col) + 1 > static_cast<uint64_t>(n_units) * areas::kHashBlock) {
    const size_t units = static_cast<size_t>(n_units) + 1;
    auto* perc = static_cast<uint8_t*>(std::realloc(h_perc, units * areas::kHashBlock * h_nq));
    if (!perc) return -1;
    h_perc = perc;
    auto* cmap = static_cast<uint8_t*>(std::realloc(h_cmap, units * areas::kHashBlock * 4));
    if (!cmap) return -1;
    h_cmap = cmap;
    n_units = static_cast<int>(units);
  }
  if (slot != kNoSlot) {
    h_tab[slot] = h_col + 1;
    vectors_in_slots = true;
  }
  std::memcpy(h_perc + static_cast<size_t>(h_col) * h_nq, v, static_cast<size_t>(h_nq));
  return h_col++;
}
}  // namespace

int64_t h_addArea(const uint8_t* v) {
  if (!h_tab) return -1;
  const uint32_t s = area_h_search(v);
  if (!(s & kEmptyBit)) return s;
  return Append(v, s & ~kEmptyBit);
}

int64_t h_add_rgb(int r, int g, int b) {
  if (!h_tab || h_nq != 4) return -1;
  if (!rgb_tried) {
    rgb_tried = true;
    rgb_known = static_cast<uint32_t*>(std::calloc(size_t{1} << 24, sizeof(uint32_t)));
  }
  const uint32_t key = RgbKey(r, g, b);
  if (rgb_known && rgb_known[key] != 0) return rgb_known[key] - 1;
  const uint8_t v[4] = {0, static_cast<uint8_t>(255 - r), static_cast<uint8_t>(255 - g), static_cast<uint8_t>(255 - b)};
  // A colour the direct table does not know is new unless the slots hold
  // vectors entered otherwise.
  uint32_t slot = kNoSlot;
  if (!rgb_known || vectors_in_slots) {
    const uint32_t s = area_h_search(v);
    if (!(s & kEmptyBit)) {
      if (rgb_known) rgb_known[key] = s + 1;
      return s;
    }
    slot = s & ~kEmptyBit;
  }
  const int64_t i = Append(v, slot);
  if (i >= 0 && rgb_known) rgb_known[key] = static_cast<uint32_t>(i) + 1;
  if (i >= 0) {
    uint8_t* e = h_cmap + static_cast<size_t>(i) * 4;
    e[1] = static_cast<uint8_t>(r);
    e[2] = static_cast<uint8_t>(g);
    e[3] = static_cast<uint8_t>(b);
  }
  return i;
}

void h_free() {
  std::free(rgb_known);
  rgb_known = nullptr;
  rgb_tried = false;
  vectors_in_slots = false;
  std::free(h_tab);
  std::free(h_perc);
  std::free(h_cmap);
  h_tab = nullptr;
  h_perc = nullptr;
  h_cmap = nullptr;
  h_col = 0;
  n_units = 0;
}

}  // namespace area_hash
