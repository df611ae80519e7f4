// Layered colour model: the combination table of the edited image, its hash,
// regeneration and compaction, the per-layer tone tables, protection by level
// and the current colour of the drawing state. Owns h_tab (file-backed
// memory), the tone tables, Q_Sel and Q_Display; the layer array and the
// combination table belong to Image (layer array on the heap, combination
// table in file-backed memory).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "design/imagestore/codec_internal.h"
#include "design/imagestore/layers.h"
#include "design/base/modelevents.h"
#include "msgcat/msgcat.h"
#include "design/base/base.h"
#include "design/imagestore/undo.h"

using namespace imagestore;

uint8_t q_int_tone[kLayerMax][256];
float q_float_tone[kLayerMax][256];
uint16_t q_float_tone_rand[kLayerMax][256];
uint8_t Q_ALL_SELECTED[kLayerMax];

uint32_t* h_tab = nullptr;
uint32_t h_size = 0;

// Key multipliers: entry i serves layer i.
const uint32_t h_encode_tab[50] = {
    2081, 2089, 2129, 2131, 2153, 2161, 2203, 2213, 2251, 2267, 2273, 2287, 2311,
    2333, 2339, 2351, 2423, 2521, 2543, 2551, 2591, 2663, 2671, 2677, 2687, 2699,
    2707, 2719, 2749, 2767, 2801, 2843, 2857, 2909, 2917, 2963, 2969, 3011, 3041,
    3061, 3083, 3109, 3119, 3137, 3301, 3319, 3391, 3407, 3433, 3457};

LayerSelection Q_Sel;
LayerDisplay Q_Display;

namespace {

constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
constexpr uint32_t kNotFound = 0x80000000u;

// Hash key. Up to kProductKeyLayers layers the slot is the product key: the
// first level + 1 times (level XOR multiplier) of every further layer, in
// wrapping 32-bit arithmetic, modulo the slot count. Every odd level adds a
// factor of two to that product, so with many layers the products pile up on
// multiples of large powers of two (with 32 odd levels, all of them on 0) and
// linear probing walks clusters of thousands of slots. Above that count the
// levels are read eight at a time and mixed by multiplication into a 64-bit
// key that is spread over the slots. The slot only places a colour in the
// hash: the indices and the table are the same either way.
constexpr int kProductKeyLayers = 8;

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t load16u(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The product key; four running products, since wrapping multiplication
// gives the same product in any order.
inline uint32_t product_key(const uint8_t* q, int n) {
  uint32_t k0 = static_cast<uint32_t>(q[0]) + 1, k1 = 1, k2 = 1, k3 = 1;
  int i = 1;
  for (; i + 3 < n; i += 4) {
    k0 *= static_cast<uint32_t>(q[i]) ^ h_encode_tab[i];
    k1 *= static_cast<uint32_t>(q[i + 1]) ^ h_encode_tab[i + 1];
    k2 *= static_cast<uint32_t>(q[i + 2]) ^ h_encode_tab[i + 2];
    k3 *= static_cast<uint32_t>(q[i + 3]) ^ h_encode_tab[i + 3];
  }
  for (; i < n; ++i) k0 *= static_cast<uint32_t>(q[i]) ^ h_encode_tab[i];
  return (k0 * k1) * (k2 * k3);
}

// k modulo d without a division: magic = 2^64 / d rounded up; exact for every
// 32-bit k and d.
inline uint64_t fastmod_magic(uint32_t d) { return ~uint64_t{0} / d + 1; }
inline uint32_t fastmod(uint32_t k, uint64_t magic, uint32_t d) {
  const uint64_t low = magic * k;
  return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
}
uint32_t h_mod_size = 0;
uint64_t h_mod_magic = 0;

inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

// The slot of the mixed key for n >= 8 layers: each group of eight levels
// (the last one ending at the last layer, overlapping its neighbour) mixed
// with its own constant, the groups folded together, and the 64-bit key
// scaled onto the slots.
inline uint64_t mixed_key(const uint8_t* q, size_t n) {
  static constexpr uint64_t kGroup[8] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                         0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull,
                                         0x1D8E4E27C47D124Full, 0x9E3779B97F4A7C15ull,
                                         0xBF58476D1CE4E5B9ull, 0x2D358DCCAA6C78A5ull};
  uint64_t h = n * 0x94D049BB133111EBull;
  size_t g = 0, i = 0;
  for (; i + 8 < n; i += 8, ++g) h ^= fold_multiply(load64(q + i) ^ kGroup[g & 7], 0xD6E8FEB86659FD93ull);
  h ^= fold_multiply(load64(q + n - 8) ^ kGroup[g & 7], 0xFF51AFD7ED558CCDull);
  return fold_multiply(h, 0x9E3779B97F4A7C15ull);
}
inline uint32_t scaled_slot(uint64_t key, uint32_t size) {
  return static_cast<uint32_t>((static_cast<unsigned __int128>(key) * size) >> 64);
}
inline uint32_t mixed_slot(const uint8_t* q, size_t n, uint32_t size) { return scaled_slot(mixed_key(q, n), size); }

// Equal rows of n levels, compared a machine word at a time (the last word
// overlapping its neighbour) without reading past either row.
inline bool rows_equal(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 < n; i += 8)
      if (load64(a + i) != load64(b + i)) return false;
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  if (n >= 2) return load16u(a) == load16u(b) && load16u(a + n - 2) == load16u(b + n - 2);
  return n == 0 || a[0] == b[0];
}

// Start-up state: every layer visible and flagged, identity display curve.
struct ModelInit {
  ModelInit() {
    std::fill_n(Q_ALL_SELECTED, kLayerMax, uint8_t{1});
    std::fill_n(Q_Sel.flagged, kLayerMax, uint8_t{1});
    Q_Sel.density = 255;
    Q_Display.density = 100;
    for (int t = 0; t < 256; ++t) Q_Display.curve[t] = static_cast<uint8_t>(t);
  }
} model_init;

// Slots of the hash for size class b: primes far above the class's capacity,
// so that the load stays at about one half or less.
uint32_t hash_slots(int b) {
  if (b <= 14) return 128111;
  if (b <= 16) return 512467;
  if (b <= 19) return 1048717;
  if (b <= 21) return 2097373;
  if (b == 22) return 4499969;
  if (b == 23) return 8099999;
  if (b == 24) return 16199971;
  return 32399951;
}

inline int layer_count() { return Image.n_layers; }
inline const uint8_t* row_of(uint32_t index) {
  return Image.combinations + static_cast<size_t>(index) * static_cast<size_t>(layer_count());
}
inline uint8_t* row_at(uint8_t* table, uint32_t index) {
  return table + static_cast<size_t>(index) * static_cast<size_t>(layer_count());
}

bool layered() { return Image.n_layers > 0 && Image.layers && Image.combinations; }

void ensure_hash() {
  if (!h_tab) h_realloc(1);
}

void set_display_entry(uint32_t i, int r, int g, int b) {
  if (Image.display_map)
    Image.display_map[i] = (Image.display_map[i] & 0xFF000000u) | Q_RGB(r, g, b);
}

// The display map entry of a new colour: its colour, or the layer selection.
void display_new_color(uint32_t i, const uint8_t* q, int r, int g, int b) {
  if (!Q_Display.show_selection) {
    set_display_entry(i, r, g, b);
  } else if (Q_Sel.n_selected != 1) {
    int sr, sg, sb;
    Q_ComputeColor(q, Q_Sel.selected, &sr, &sg, &sb);
    set_display_entry(i, sr, sg, sb);
  } else {
    const int L = std::clamp<int>(Q_Sel.current, 0, layer_count() - 1);
    if (Q_Display.density == 100) {
      const int v = q[L] ? 0 : 255;
      set_display_entry(i, v, v, v);
    } else if (q[L]) {
      const int v = 255 - Image.layers[L].density[q[L]];
      set_display_entry(i, v, v, v);
    } else {
      set_display_entry(i, Q_Display.curve[r], Q_Display.curve[g], Q_Display.curve[b]);
    }
  }
}

// Protection flag of a new colour from the target layers of the drawing state.
uint8_t flag_protection(const uint8_t* q) {
  const int n = layer_count();
  bool empty = true;
  for (int L = 0; L < n; ++L) empty = empty && q[L] == 0;
  if (Q_Sel.flagged[0] && empty) return 0;
  for (int L = 0; L < n; ++L)
    if (Q_Sel.flagged[L] && q[L]) return 0;
  return 1;
}

// Appends combination q as colour ncolors into the empty slot slot.
uint32_t append_color(const uint8_t* q, uint32_t slot) {
  const uint32_t i = Image.ncolors;
  h_tab[slot] = i + 1;
  ++Image.ncolors;
  std::memcpy(Image.combinations + static_cast<size_t>(i) * layer_count(), q,
              static_cast<size_t>(layer_count()));
  return i;
}

// Grows the class when the table is full; true when there is room after it.
bool make_room(bool compact) {
  if (Image.ncolors < RLE_size->capacity) return true;
  if (RLE_size->capacity < MAXCOLORSLIMIT && Image.rle_bits < kMaxClass) {
    SetImageCompression(Image.rle_bits + 1, 1);
    RLE_CHANGED = 1;
  } else if (compact) {
    Q_Compress(0);
  }
  return Image.ncolors < RLE_size->capacity;
}

// The colour a combination falls back to when the table cannot take it: the
// background, which compaction always keeps.
uint32_t fallback_color() {
  const uint8_t empty[kLayerMax] = {};
  const int32_t s = quadri_h_search(empty);
  return s >= 0 ? static_cast<uint32_t>(s) : 0;
}

// Searches; when the combination is new and the table full, makes room first
// and searches again, since the table may have been rebuilt.
int32_t search_after_room(const uint8_t* q, bool compact, bool* room) {
  const int32_t s = quadri_h_search(q);
  if (s >= 0 || Image.ncolors < RLE_size->capacity) return s;
  *room = make_room(compact);
  return quadri_h_search(q);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hash

uint32_t h_encode(const uint8_t* q) {
  const int n = std::min(layer_count(), kLayerMax);
  if (!h_size) return 0;
  if (n > kProductKeyLayers) return mixed_slot(q, static_cast<size_t>(n), h_size);
  return product_key(q, n) % h_size;
}

namespace {

// The first slot a combination's search looks at.
inline uint32_t start_slot(const uint8_t* q, size_t n, uint32_t size) {
  if (n > static_cast<size_t>(kProductKeyLayers)) return mixed_slot(q, n, size);
  if (size != h_mod_size) {
    h_mod_size = size;
    h_mod_magic = fastmod_magic(size);
  }
  return fastmod(product_key(q, static_cast<int>(n)), h_mod_magic, size);
}

// The start slot as start_slot gives it, and in *tag eight bits of the
// combination's key that the slot does not depend on alone: rows of
// different tags differ.
inline uint32_t start_slot_tag(const uint8_t* q, size_t n, uint32_t size, uint8_t* tag) {
  if (n > static_cast<size_t>(kProductKeyLayers)) {
    const uint64_t key = mixed_key(q, n);
    *tag = static_cast<uint8_t>(key);
    return scaled_slot(key, size);
  }
  *tag = static_cast<uint8_t>((product_key(q, static_cast<int>(n)) * 0x9E3779B1u) >> 24);
  return start_slot(q, n, size);
}

// The search from that slot on: the colour, or kNotFound with the empty
// slot where it would go.
inline int32_t search_from(const uint8_t* q, size_t n, uint32_t slot) {
  const uint32_t size = h_size;
  const uint32_t* tab = h_tab;
  const uint8_t* rows = Image.combinations;
  for (uint32_t probes = 0; probes < size; ++probes) {
    const uint32_t v = tab[slot];
    if (v == 0) return static_cast<int32_t>(slot | kNotFound);
    if (rows_equal(rows + static_cast<size_t>(v - 1) * n, q, n)) return static_cast<int32_t>(v - 1);
    if (++slot == size) slot = 0;
  }
  return static_cast<int32_t>(kNotFound);  // never reached: the load stays below one half
}

}  // namespace

int32_t quadri_h_search(const uint8_t* q) {
  if (!h_tab || !h_size) return static_cast<int32_t>(kNotFound);
  const size_t n = static_cast<size_t>(layer_count());
  return search_from(q, n, start_slot(q, n, h_size));
}

void h_insert(uint32_t index) {
  ensure_hash();
  const int32_t s = quadri_h_search(row_of(index));
  if (s < 0) h_tab[static_cast<uint32_t>(s) & ~kNotFound] = index + 1;
}

uint32_t h_add(const uint8_t* q, uint32_t* count) {
  ensure_hash();
  const int32_t s = quadri_h_search(q);
  if (s >= 0) return static_cast<uint32_t>(s);
  const uint32_t i = (*count)++;
  std::memmove(row_at(Image.combinations, i), q, static_cast<size_t>(layer_count()));
  h_tab[static_cast<uint32_t>(s) & ~kNotFound] = i + 1;
  return i;
}

uint32_t h_addcolor(const uint8_t* q, int r, int g, int b) {
  ensure_hash();
  bool room = true;
  // Callers keep the count below the limit; should the table still be full
  // there, it is compacted rather than written past its end.
  const int32_t s = search_after_room(q, true, &room);
  if (s >= 0) return static_cast<uint32_t>(s);
  if (!room) return fallback_color();
  const uint32_t i = append_color(q, static_cast<uint32_t>(s) & ~kNotFound);
  if (r < 0) Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
  Image.colors[i] = {0, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  set_display_entry(i, r, g, b);
  return i;
}

void h_clear() {
  if (h_tab) std::memset(h_tab, 0, sizeof(uint32_t) * h_size);
}

void h_realloc(int refill) {
  if (Image.n_layers <= 0) return;
  const uint32_t slots = hash_slots(Image.rle_bits);
  if (h_tab && slots == h_size) return;
  if (h_tab) free_m(h_tab);
  h_tab = static_cast<uint32_t*>(calloc_m(slots, sizeof(uint32_t)));
  h_size = slots;
  if (refill && Image.combinations)
    for (uint32_t i = 0; i < Image.ncolors; ++i) h_insert(i);
}

void h_close() {
  if (h_tab) free_m(h_tab);
  h_tab = nullptr;
  h_size = 0;
}

void h_fill(int row, int sub) {
  if (!layered() || !ImageHasRows(&Image) || row < 0 || row >= Image.height || sub < 0 ||
      sub >= Image.sublines)
    return;
  ensure_hash();
  const size_t i = SubIndex(&Image, row, sub);
  const uint8_t* d = SubData(&Image, i);
  if (!d) return;
  const int w = SubWidth(&Image, sub);
  const int length = SubLength(&Image, i);
  const uint32_t mask = SubClassRow(&Image, i)->index_mask;
  auto enter = [](uint32_t index) {
    if (index < Image.ncolors && Image.colors[index].work == 0) {
      h_insert(index);
      Image.colors[index].work = 1;
    }
  };
  if (length == 3 * w) {
    for (int k = 0; k < w; ++k) enter(load24(d + 3 * k) & mask);
  } else {
    for (int k = 0; k + 1 < length; k += 2) enter(load16(d + k) & mask);
  }
}

void h_open() {
  if (Image.n_layers <= 0 || !Image.layers) return;
  if (Image.n_layers > kLayerMax) {
    // No layer table holds more: the model is dropped, the pixels and the
    // palette stay, and the image reads as plain indexed colours.
    Q_Free();
    Image.image_type = IMG_TYPE_INDEXED;
    return;
  }
  for (int L = 0; L < Image.n_layers; ++L) {
    LayerRec& l = Image.layers[L];
    l.levels = static_cast<int16_t>(std::clamp<int>(l.levels, kMinLevels, kMaxLevels));
    Q_SetTones(L);
    Q_SetColortab(L, nullptr);
  }
  // A hash of the right size may still hold another table's entries: it is
  // refilled either way.
  const uint32_t* before = h_tab;
  h_realloc(1);
  if (h_tab == before && Image.combinations) {
    h_clear();
    for (uint32_t i = 0; i < Image.ncolors; ++i) h_insert(i);
  }
  std::fill_n(Q_Sel.selected, kLayerMax, uint8_t{0});
  if (Image.n_layers > 1) Q_Sel.selected[1] = 1;
  Q_Sel.current = 1;
  Q_Sel.n_selected = 1;
}

// ---------------------------------------------------------------------------
// Model

void Q_Alloc(int n) {
  Q_Free();
  n = std::clamp(n, 1, kLayerMax);
  Image.layers = static_cast<LayerRec*>(std::calloc(static_cast<size_t>(n), sizeof(LayerRec)));
  if (!Image.layers) malloc_fatal_error("malloc", static_cast<long>(n * sizeof(LayerRec)));
  Image.n_layers = static_cast<int16_t>(n);
  Q_SetColor(0, 255, 255, 255);
  Q_SetLevels(0, 2);
}

void Q_Free() {
  if (Image.n_layers <= 0) return;
  Image.n_layers = 0;
  if (Image.combinations) free_m(Image.combinations);
  Image.combinations = nullptr;
  std::free(Image.layers);
  Image.layers = nullptr;
  h_close();
}

uint32_t Q_AddColor(const uint8_t* q) {
  ensure_hash();
  bool room = true;
  const int32_t s = search_after_room(q, true, &room);
  if (s >= 0) return static_cast<uint32_t>(s);
  if (!room) return fallback_color();  // the table could not be made smaller
  const uint32_t i = append_color(q, static_cast<uint32_t>(s) & ~kNotFound);
  int r, g, b;
  Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
  Image.colors[i] = {0, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  if (Image.extra && Image.extra->protection) Image.extra->protection[i] = flag_protection(q);
  display_new_color(i, q, r, g, b);
  if (Image.mask_mode) ME_SetMaskColormap(static_cast<int>(i), 1);
  return i;
}

uint32_t Q_GetBackgroundColor(int which) {
  uint8_t q[kLayerMax] = {};
  q[0] = which ? 1 : 0;
  // Compaction always leaves both background colours, so this cannot loop.
  ensure_hash();
  const int32_t s = quadri_h_search(q);
  if (s >= 0) return static_cast<uint32_t>(s);
  return Q_AddColor(q);
}

void Q_Regen(int rows) {
  ImageRec& im = Image;
  if (!layered()) return;
  const int n = layer_count();
  const uint32_t old_count = im.ncolors;
  if (rows <= 0 || rows > im.height) rows = im.height;
  // The history ends here: old steps name the old indices. Closing it first
  // keeps the renumbering below out of an open step.
  U_Stop();
  U_Reset();
  EXP_Cache(9);

  auto* map = static_cast<uint32_t*>(malloc_m(sizeof(uint32_t) * std::max<uint32_t>(old_count, 1)));
  std::fill_n(map, old_count, kUnmapped);
  // No stop button: a renumbering half done would leave two numberings.
  Progress(reinterpret_cast<intptr_t>(MSX[290]), -static_cast<intptr_t>(rows));

  // New table: room for every old colour and both background colours. It is
  // made as large as the class's table, which the count afterwards mostly
  // keeps: the class change at the end then leaves it where it is.
  uint8_t* old_table = im.combinations;
  const size_t new_rows = static_cast<size_t>(old_count) + 2;
  im.combinations =
      static_cast<uint8_t*>(malloc_m(std::max<size_t>(new_rows, RLE_size->capacity) * n));
  // Both tables are gone through from start to end: their pages are mapped
  // in one call each instead of one fault per page.
  populate_m(old_table, static_cast<size_t>(old_count) * n, 0);
  populate_m(im.combinations, new_rows * n, 1);
  h_realloc(0);
  h_clear();
  std::vector<ColorEntry> palette(new_rows);
  uint32_t count = 0;
  // The colours a sub-line meets first are numbered as h_add would, one
  // after the other, but the hash slots of all of them are worked out and
  // fetched before the first search: the searches then wait on no slot.
  // A fresh colour is mostly a new one, and the colours its search passes
  // are others: beside the hash, each filled slot keeps its row's tag, and
  // a row is compared only where the tags agree (the hash itself is filled
  // as h_add fills it).
  constexpr uint32_t kPending = kUnmapped - 1;
  std::vector<uint32_t> fresh(kSubLineWidth), slots(kSubLineWidth);
  std::vector<uint8_t> fresh_tags(kSubLineWidth);
  const uint32_t size = h_size;
  std::unique_ptr<uint8_t[]> slot_tags(new uint8_t[size]);
  const size_t row_bytes = static_cast<size_t>(n);
  auto number_fresh = [&](int found) {
    for (int k = 0; k < found; ++k) {
      const uint8_t* q = old_table + static_cast<size_t>(fresh[k]) * row_bytes;
      slots[k] = start_slot_tag(q, row_bytes, size, &fresh_tags[k]);
      __builtin_prefetch(&h_tab[slots[k]]);
      __builtin_prefetch(&slot_tags[slots[k]]);
    }
    for (int k = 0; k < found; ++k) {
      const uint32_t index = fresh[k];
      const uint8_t* q = old_table + static_cast<size_t>(index) * row_bytes;
      const uint8_t tag = fresh_tags[k];
      uint32_t slot = slots[k];
      uint32_t number = kUnmapped;
      for (uint32_t probes = 0; probes < size; ++probes) {
        const uint32_t v = h_tab[slot];
        if (v == 0) break;
        if (slot_tags[slot] == tag && rows_equal(row_at(im.combinations, v - 1), q, row_bytes)) {
          number = v - 1;
          break;
        }
        if (++slot == size) slot = 0;
      }
      if (number == kUnmapped) {  // the load stays below one half: slot is empty
        number = count++;
        std::memcpy(row_at(im.combinations, number), q, row_bytes);
        h_tab[slot] = number + 1;
        slot_tags[slot] = tag;
      }
      map[index] = number;
      palette[number] = im.colors[index];
    }
  };

  // Each run's colour is looked at once, straight from the stored bytes.
  for (int y = 0; ImageHasRows(&im) && y < rows; ++y) {
    for (int s = 0; s < im.sublines; ++s) {
      const size_t i = SubIndex(&im, y, s);
      const uint8_t* data = SubData(&im, i);
      if (!data) continue;
      const RleSizeClass* cls = SubClassRow(&im, i);
      const uint32_t index_mask = cls->variant ? cls->index_mask : ~0u;
      int found = 0;
      ZEF_WalkByLength(data, SubLength(&im, i), cls, SubWidth(&im, s), [&](uint32_t v, int) {
        const uint32_t index = v & index_mask;
        if (index >= old_count || map[index] != kUnmapped) return;
        map[index] = kPending;
        fresh[found++] = index;
      });
      number_fresh(found);
    }
    Progress(2, y + 1);
  }
  ME_RegenConversion(old_table, map, &count);
  // Colours the conversion buffers held were added by it: their palette
  // entries follow them.
  for (uint32_t k = 0; k < old_count; ++k)
    if (map[k] != kUnmapped && map[k] < palette.size()) palette[map[k]] = im.colors[k];

  // Both background colours exist afterwards.
  uint32_t background[2];
  for (int which = 0; which < 2; ++which) {
    uint8_t q[kLayerMax] = {};
    q[0] = static_cast<uint8_t>(which);
    const uint32_t before = count;
    background[which] = h_add(q, &count);
    if (count != before) {
      int r, g, b;
      Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
      palette[background[which]] = {0, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                    static_cast<uint8_t>(b)};
    }
  }
  // Values that named no colour (damaged data) become the background.
  for (uint32_t k = 0; k < old_count; ++k)
    if (map[k] == kUnmapped) map[k] = background[0];

  im.ncolors = count;
  const int b = GetBestRLEsize(count);
  SetImageCompression(b, 1);  // table, palette and hash sized for the class
  std::memcpy(im.colors, palette.data(), sizeof(ColorEntry) * count);

  // Every stored sub-line renumbered into the class.
  const RleSizeClass* dst = RLE_size;
  std::vector<uint8_t> packed(kRaw24Buffer);
  for (int y = 0; ImageHasRows(&im) && y < rows; ++y) {
    for (int s = 0; s < im.sublines; ++s) {
      const size_t i = SubIndex(&im, y, s);
      if (!SubData(&im, i)) continue;
      const int bytes = ZEF_RenumberSubLine(SubData(&im, i), SubLength(&im, i), SubClassRow(&im, i),
                                            SubWidth(&im, s), dst, map, old_count, background[0],
                                            packed.data());
      auto* data = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
      std::memcpy(data, packed.data(), static_cast<size_t>(bytes));
      ReplaceSubData(i, data, bytes, RLE_FORMAT(dst->bits, dst->variant));
    }
  }
  free_m(map);
  free_m(old_table);

  Q_Update_iprt();
  ME_SetColormap(176);
  DisplayImage(0);
  Progress(0, 0);
  im.state = IMG_STATE_MODIFIED;
}

int Q_Compress(uint32_t threshold) {
  if (!layered() || Image.ncolors < threshold) return 0;
  Q_Regen(0);
  if (Image.ncolors < MAXCOLORSWARNING) return 1;
  int most = 0;
  for (int L = 1; L < layer_count(); ++L) most = std::max<int>(most, Image.layers[L].levels);
  // Halving stops at two levels: a layer of one level could print nothing.
  if (most / 2 >= kMinLevels)
    for (int L = 1; L < layer_count(); ++L)
      if (Image.layers[L].levels == most) Q_ChangeLevels(L, most / 2);
  ME_ColorTable(5);
  Q_Regen(0);
  for (int L = 0; L < layer_count(); ++L) {
    LayerRec& l = Image.layers[L];
    l.levels = static_cast<int16_t>(std::clamp<int>(l.levels, kMinLevels, kMaxLevels));
    Q_SetTones(L);
    Q_SetColortab(L, nullptr);
  }
  h_realloc(1);
  if (Image.mask_mode) SetImageCompression(0, 1);  // the mask half of the protection table
  if (Image.image_type != IMG_TYPE_FULLCOLOR) Q_Update_iprt();
  return 1;
}

void Q_ChangeLevels(int layer, int n) {
  if (!layered() || layer < 0 || layer >= layer_count()) return;
  n = std::clamp(n, kMinLevels, kMaxLevels);
  LayerRec& l = Image.layers[layer];
  uint8_t old_position[256];
  std::memcpy(old_position, l.position, sizeof old_position);
  const int old_levels = std::clamp<int>(l.levels, 1, kMaxLevels);
  for (int k = 0; k < n; ++k) {
    if (Image.extra) Image.extra->layer_protection[layer][2 + k] = 0;
    l.position[k] = l.density[k] = static_cast<uint8_t>(k * 255.0 / (n - 1));
  }
  l.levels = static_cast<int16_t>(n);
  uint8_t nearest[256];
  for (int t = 0; t < 256; ++t) {
    int best = 0;
    for (int k = 1; k < n; ++k)
      if (std::abs(t - l.position[k]) < std::abs(t - l.position[best])) best = k;
    nearest[t] = static_cast<uint8_t>(best);
  }
  for (uint32_t c = 0; c < Image.ncolors; ++c) {
    uint8_t& level = Image.combinations[static_cast<size_t>(c) * layer_count() + layer];
    if (level) level = nearest[old_position[std::min<int>(level, old_levels - 1)]];
  }
  char screen[sizeof l.screen];
  std::memcpy(screen, l.screen, sizeof screen);
  screen[sizeof screen - 1] = 0;
  Q_ChangeScreen(layer, screen);
}

void Q_SetTones(int layer) {
  if (!Image.layers || layer < 0 || layer >= layer_count() || layer >= kLayerMax) return;
  const LayerRec& l = Image.layers[layer];
  const int n = std::clamp<int>(l.levels, 1, kMaxLevels);
  const uint8_t* p = l.position;
  uint8_t* it = q_int_tone[layer];
  for (int t = 0; t < 256; ++t) {
    int best = 0;
    for (int k = 1; k < n; ++k)
      if (std::abs(t - p[k]) < std::abs(t - p[best])) best = k;
    it[t] = static_cast<uint8_t>(best);
  }
  float* ft = q_float_tone[layer];
  int at = 0;
  for (int k = 0; k + 1 < n && at < 256; ++k) {
    const int w = p[k + 1] - p[k];  // positions that do not increase add nothing
    for (int j = 0; j < w && at < 256; ++j)
      ft[at++] = static_cast<float>((w - j) * it[p[k]] + j * it[p[k + 1]]) / static_cast<float>(w);
  }
  for (; at < 256; ++at) ft[at] = static_cast<float>(n - 1);
  ft[255] = static_cast<float>(n - 1);
  for (int t = 0; t < 256; ++t) {
    const float f = ft[t];
    q_float_tone_rand[layer][t] = static_cast<uint16_t>((f - static_cast<float>(static_cast<int>(f))) * 32767);
  }
}

int q_empty(uint32_t index) {
  if (!layered() || index >= Image.ncolors) return 0;
  const uint8_t* q = row_of(index);
  for (int L = 0; L < layer_count(); ++L)
    if (q[L]) return 0;
  return 1;
}

int q_not_empty(uint32_t index) { return !q_empty(index); }

// ---------------------------------------------------------------------------
// Protection

void Q_SetProt(int layer, int level, int how) {
  if (!Image.extra || layer < 0 || layer >= kLayerMax || level < 0 || level >= kMaxLevels) return;
  uint8_t& flag = Image.extra->layer_protection[layer][2 + level];
  if (how == 0) flag = 0;
  else if (how == 1) flag = 1;
  else if (how == 7) flag ^= 1;
}

int Q_SetProtIndex(uint32_t index) {
  int result = 0;
  if (layered() && index < Image.ncolors) {
    const uint8_t* q = row_of(index);
    int inked = 0, layer = -1;
    for (int L = 0; L < layer_count(); ++L)
      if (q[L]) {
        ++inked;
        layer = L;
      }
    if (inked == 1) {
      Q_SetProt(layer, q[layer], 7);
      result = 1;
    }
  }
  ME_ColorTable(5);
  return result;
}

void Q_Update_iprt() {
  if (!layered() || !Image.extra) return;
  auto& lp = Image.extra->layer_protection;
  const int n = layer_count();
  bool any = false;
  for (int L = 0; L < n; ++L) {
    const int levels = std::clamp<int>(Image.layers[L].levels, 1, kMaxLevels);
    uint8_t summary = 0;
    for (int k = 0; k + 1 < levels; ++k)
      if ((lp[L][2 + k] ^ lp[L][3 + k]) & 1) summary = 2;
    if (!summary && (lp[L][2 + levels - 1] & 1)) summary = 1;
    lp[L][1] = summary;
    any = any || summary;
  }
  uint8_t* table = Image.extra->protection;
  if (!table) return;
  std::memset(table, 0, RLE_size->capacity);
  bool all_flagged = true;
  for (int L = 0; L < n; ++L) all_flagged = all_flagged && Q_Sel.flagged[L];
  // With no protected level and every layer a target no colour is flagged:
  // the cleared table is the answer.
  if (!any && all_flagged) return;
  const bool paper_protected = lp[0][2] & 1;
  for (uint32_t c = 0; c < Image.ncolors; ++c) {
    const uint8_t* q = row_of(c);
    bool empty = true;
    for (int L = 0; L < n; ++L) empty = empty && q[L] == 0;
    if (any) {
      if (paper_protected && empty) {
        table[c] = 1;
      } else {
        for (int L = 0; L < n; ++L)
          if (lp[L][1] && q[L] && (lp[L][2 + q[L]] & 1)) {
            table[c] = 1;
            break;
          }
      }
    }
    if (!all_flagged) {
      bool ink = false;
      for (int L = 1; L < n && !ink; ++L) ink = Q_Sel.flagged[L] && q[L];
      if (!ink && !(Q_Sel.flagged[0] && empty)) table[c] = 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Current colour

void q_currentcolor_combination(uint8_t* q) {
  std::fill_n(q, kLayerMax, uint8_t{0});
  for (int L = 0; L < layer_count(); ++L)
    if (Q_Sel.selected[L]) q[L] = q_int_tone[L][Q_Sel.tone[L]];
}

uint32_t qcreate_currentcolor() {
  uint8_t q[kLayerMax];
  q_currentcolor_combination(q);
  return Q_AddColor(q);
}

void qselect() {
  int count = 0;
  for (int L = 0; L < kLayerMax; ++L) {
    if (L < layer_count() && Q_Sel.selected[L]) {
      ++count;
      Q_Sel.current = static_cast<int16_t>(L);
    }
    Q_Sel.tone[L] = Q_Sel.density;
  }
  Q_Sel.n_selected = static_cast<int16_t>(count);
}
