// Layered colour model speed, each figure beside its peer in the same run,
// every ratio from the medians of repeated runs (printed at the end):
// - finding or adding level combinations in the combination hash (h_add),
//   pixel by pixel as a tool meets them, against std::unordered_map keyed by
//   the levels packed into a fixed-size key of 64-bit words with a
//   multiplicative hash, reserved for every combination; design-like images
//   of 2, 4, 8, 12, 24, 32 and 48 layers and random combinations of 12. Target:
//   the hash at least 2 times the map's rate at every layer count.
// - regenerating a 48-layer 1024 x 1024 design (Q_Regen: every stored
//   sub-line unpacked, its colours renumbered by first appearance, every
//   sub-line packed again) against the same two passes with the map doing
//   the numbering (the map's second pass packs into a scratch buffer and
//   stores nothing, which only favours it), and the same with Abseil's
//   open-addressing map (absl::flat_hash_map), once with the packed-key
//   hash and once with Abseil's own hash. Targets: less time than the node
//   map, 1.5 times the open-addressing map.
// - rebuilding the palette of 1 million combinations (Q_ComputePalette) on
//   the worker pool with 1, 2, 4 and 8 workers: the speed-up is the ratio of
//   the 1-worker time to the others.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>

#include <absl/container/flat_hash_map.h>
#include <unordered_set>
#include <vector>

#include "bench/bench_median.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "platform/mt.h"
#include "bench/bench_main.h"

namespace {

constexpr int kSide = 1024;  // design-like images: 1 million pixels

struct ComboSet {
  int layers = 0;
  std::vector<uint8_t> pixels;  // one combination per pixel, layers bytes each
  size_t distinct = 0;
};

// A printed design: each ink layer carries motifs (soft-edged blobs on its
// own lattice) over a smooth ground, quantised to its levels; most pixels
// have ink in a few layers only, as in textile prints.
ComboSet DesignLike(int layers, int levels) {
  ComboSet set;
  set.layers = layers;
  set.pixels.resize(static_cast<size_t>(kSide) * kSide * layers);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* q = &set.pixels[(static_cast<size_t>(y) * kSide + x) * layers];
      q[0] = 0;
      for (int L = 1; L < layers; ++L) {
        const double period = 60.0 + 23.0 * L;
        const double cx = std::fmod(x + 17.0 * L, period) - period / 2;
        const double cy = std::fmod(y + 31.0 * L * L, period * 1.3) - period * 0.65;
        const double r = std::sqrt(cx * cx + cy * cy) / (period * 0.35);
        double tone = r < 1 ? 1 - r * r : 0;  // a motif
        if (L % 3 == 1) tone = std::max(tone, 0.25 + 0.2 * std::sin((x + 2 * y) / (40.0 + L)));
        q[L] = static_cast<uint8_t>(std::lround(std::clamp(tone, 0.0, 1.0) * (levels - 1)));
      }
    }
  }
  std::unordered_set<std::string> seen;
  for (size_t p = 0; p < set.pixels.size(); p += layers)
    seen.emplace(reinterpret_cast<const char*>(&set.pixels[p]), static_cast<size_t>(layers));
  set.distinct = seen.size();
  return set;
}

ComboSet Random(int layers, int levels, size_t count) {
  ComboSet set;
  set.layers = layers;
  set.pixels.resize(count * layers);
  std::mt19937 rng(1);
  for (size_t p = 0; p < count; ++p)
    for (int L = 1; L < layers; ++L) set.pixels[p * layers + L] = static_cast<uint8_t>(rng() % levels);
  set.distinct = count;
  return set;
}

void SetInks(int layers) {
  for (int L = 1; L < layers; ++L) {
    Q_SetColor(L, (L * 53) & 255, (L * 101) & 255, (L * 197) & 255);
    Q_SetLevels(L, 64);
    Image.layers[L].opacity = static_cast<int8_t>((L * 37) % 201 - 100);
  }
}

// The benchmarks share one Image, and their repetitions run interleaved:
// each makes its own Image again when another made the last one.
enum class ImageOwner { kNone, kHash, kRegen, kPalette };
ImageOwner image_owner = ImageOwner::kNone;

// A layered Image with room for `colors` combinations of `layers` layers.
void LayeredImage(int layers, uint32_t colors) {
  image_owner = ImageOwner::kHash;
  NewFreeImage();
  Q_Alloc(layers);
  SetInks(layers);
  Image.ncolors = 0;
  SetImageCompression(GetBestRLEsize(colors + 2), 0);
  h_realloc(0);
}

struct SetSpec {
  const char* name;
  int layers, levels;
  bool random;
};
constexpr SetSpec kSets[] = {{"design2", 2, 256, false},  {"design4", 4, 256, false},
                             {"design8", 8, 64, false},   {"design12", 12, 32, false},
                             {"design24", 24, 16, false},
                             {"design32", 32, 16, false}, {"design48", 48, 16, false},
                             {"random12", 12, 64, true}};
constexpr int kSetCount = static_cast<int>(sizeof kSets / sizeof kSets[0]);

// Built once each, on first use.
const ComboSet& Set(int which) {
  static ComboSet sets[kSetCount];
  static bool made[kSetCount] = {};
  if (!made[which]) {
    const SetSpec& s = kSets[which];
    sets[which] = s.random ? Random(s.layers, s.levels, 500000) : DesignLike(s.layers, s.levels);
    made[which] = true;
  }
  return sets[which];
}

void BM_CombinationHash(benchmark::State& state) {
  const ComboSet& set = Set(static_cast<int>(state.range(0)));
  LayeredImage(set.layers, static_cast<uint32_t>(set.distinct));
  const size_t n = set.pixels.size() / set.layers;
  uint32_t count = 0;
  // One pass untimed for each side, so that both measure warm tables (the
  // hash's file-backed pages touched, the map's nodes back in the heap).
  for (size_t p = 0; p < n; ++p) h_add(&set.pixels[p * set.layers], &count);
  for (auto _ : state) {
    h_clear();
    count = 0;
    for (size_t p = 0; p < n; ++p) benchmark::DoNotOptimize(h_add(&set.pixels[p * set.layers], &count));
  }
  state.SetLabel(kSets[state.range(0)].name);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["distinct"] = static_cast<double>(count);
  state.counters["bytes"] = static_cast<double>(h_size) * 4 + static_cast<double>(count) * set.layers;
}

// The levels packed into W 64-bit words (unused bytes 0), and a hash that
// mixes each word in by multiplication.
template <size_t W>
using PackedKey = std::array<uint64_t, W>;

template <size_t W>
struct PackedHash {
  size_t operator()(const PackedKey<W>& k) const {
    uint64_t h = 0;
    for (const uint64_t w : k) {
      h = (h ^ w) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    return static_cast<size_t>(h);
  }
};

template <size_t W>
inline PackedKey<W> Pack(const uint8_t* q, int layers) {
  PackedKey<W> k{};
  std::memcpy(k.data(), q, static_cast<size_t>(layers));
  return k;
}

template <size_t W>
void MapRun(benchmark::State& state, const ComboSet& set) {
  const size_t n = set.pixels.size() / set.layers;
  std::unordered_map<PackedKey<W>, uint32_t, PackedHash<W>> map;
  map.reserve(set.distinct);
  for (size_t p = 0; p < n; ++p)
    map.try_emplace(Pack<W>(&set.pixels[p * set.layers], set.layers), static_cast<uint32_t>(map.size()));
  for (auto _ : state) {
    map.clear();
    map.reserve(set.distinct);
    for (size_t p = 0; p < n; ++p) {
      auto it = map.try_emplace(Pack<W>(&set.pixels[p * set.layers], set.layers),
                                static_cast<uint32_t>(map.size())).first;
      benchmark::DoNotOptimize(it->second);
    }
  }
  state.counters["distinct"] = static_cast<double>(map.size());
  // Buckets plus one node per entry (next pointer, key, value, padding).
  state.counters["bytes"] = static_cast<double>(map.bucket_count()) * 8 +
                            static_cast<double>(map.size()) * (8 + sizeof(PackedKey<W>) + 8);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_UnorderedMap(benchmark::State& state) {
  const ComboSet& set = Set(static_cast<int>(state.range(0)));
  switch ((set.layers + 7) / 8) {
    case 1: MapRun<1>(state, set); break;
    case 2: MapRun<2>(state, set); break;
    case 3: MapRun<3>(state, set); break;
    case 4: MapRun<4>(state, set); break;
    case 5: MapRun<5>(state, set); break;
    default: MapRun<6>(state, set); break;
  }
  state.SetLabel(kSets[state.range(0)].name);
}

BENCHMARK(BM_CombinationHash)->DenseRange(0, kSetCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap)->DenseRange(0, kSetCount - 1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Regeneration of a 48-layer design

constexpr int kRegenLayers = 48;

// The 48-layer design stored as colour indices, its colours added pixel by
// pixel; built once.
void RegenDesign() {
  if (image_owner == ImageOwner::kRegen) return;
  const ComboSet& set = Set(6);
  EXP_Cache(12);
  NewFreeImage();
  Image.width = kSide;
  Image.height = kSide;
  Image.ncolors = 2;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
  Q_Alloc(kRegenLayers);
  SetInks(kRegenLayers);
  SetImageCompression(0, 1);
  Image.combinations[kRegenLayers] = 1;
  Image.image_type = IMG_TYPE_LAYERED;
  SetImageType(IMG_TYPE_LAYERED);
  std::vector<uint32_t> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x)
      row[static_cast<size_t>(x)] = Q_AddColor(&set.pixels[(static_cast<size_t>(y) * kSide + x) * kRegenLayers]);
    EXP_LineWrite(row.data(), y, 0, kSide);
  }
  EXP_Cache(9);
  image_owner = ImageOwner::kRegen;
}

void BM_Regen48(benchmark::State& state) {
  RegenDesign();
  for (auto _ : state) Q_Regen(0);
  state.counters["colors"] = static_cast<double>(Image.ncolors);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

// The same regeneration with a map numbering the combinations: the
// standard library's node map, or Abseil's open-addressing map as its users
// would pick it for this work.
constexpr size_t kRegenWords = 6;  // 48 levels in 64-bit words

template <template <typename...> class MapType, typename Hash = PackedHash<kRegenWords>>
void Regen48With(benchmark::State& state) {
  RegenDesign();
  constexpr size_t W = kRegenWords;
  const uint32_t old_count = Image.ncolors;
  const RleSizeClass* cls = RLE_size;
  std::vector<uint32_t> values(imagestore::kSubLineWidth);
  std::vector<uint8_t> packed(3 * imagestore::kSubLineWidth + 16);
  MapType<PackedKey<W>, uint32_t, Hash> numbers;
  for (auto _ : state) {
    EXP_Cache(9);
    // A new table, palette and index map each time, as the regeneration
    // makes them.
    std::vector<uint32_t> map(old_count);
    std::vector<uint8_t> table(static_cast<size_t>(old_count + 2) * kRegenLayers);
    std::vector<ColorEntry> palette(old_count + 2);
    std::fill(map.begin(), map.end(), 0xFFFFFFFFu);
    numbers.clear();
    numbers.reserve(old_count + 2);
    uint32_t count = 0;
    for (int y = 0; y < Image.height; ++y)
      for (int s = 0; s < Image.sublines; ++s) {
        const int w = ISL_unpack(y, s, values.data());
        for (int k = 0; k < w; ++k) {
          const uint32_t index = cls->variant ? values[k] & cls->index_mask : values[k];
          if (index >= old_count || map[index] != 0xFFFFFFFFu) continue;
          const uint8_t* q = Image.combinations + static_cast<size_t>(index) * kRegenLayers;
          const auto [it, added] = numbers.try_emplace(Pack<W>(q, kRegenLayers), count);
          if (added) {
            std::memcpy(&table[static_cast<size_t>(count) * kRegenLayers], q, kRegenLayers);
            ++count;
          }
          map[index] = it->second;
          palette[it->second] = Image.colors[index];
        }
      }
    for (int y = 0; y < Image.height; ++y)
      for (int s = 0; s < Image.sublines; ++s) {
        const int w = ISL_unpack(y, s, values.data());
        for (int k = 0; k < w; ++k) values[k] = values[k] < old_count ? map[values[k]] : 0;
        benchmark::DoNotOptimize(RLE_pack32(packed.data(), values.data(), w));
      }
    benchmark::DoNotOptimize(table.data());
  }
  state.counters["colors"] = static_cast<double>(numbers.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

void BM_Regen48Map(benchmark::State& state) { Regen48With<std::unordered_map>(state); }
void BM_Regen48Absl(benchmark::State& state) { Regen48With<absl::flat_hash_map>(state); }
// Abseil's map with its own hash of the key, as its documentation advises.
void BM_Regen48AbslHash(benchmark::State& state) {
  Regen48With<absl::flat_hash_map, absl::Hash<PackedKey<kRegenWords>>>(state);
}

BENCHMARK(BM_Regen48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Regen48Map)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Regen48Absl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Regen48AbslHash)->Unit(benchmark::kMillisecond)->UseRealTime();

// The palette of a 12-layer design with 1 million combinations.
void BM_PaletteRegen(benchmark::State& state) {
  constexpr uint32_t kColors = 1000000;
  if (image_owner != ImageOwner::kPalette) {
    LayeredImage(12, kColors);
    std::mt19937 rng(5);
    Image.ncolors = kColors;
    for (size_t k = 0; k < static_cast<size_t>(kColors) * 12; ++k)
      Image.combinations[k] = k % 12 ? static_cast<uint8_t>(rng() % 64) : 0;
    image_owner = ImageOwner::kPalette;
  }
  // One pool of 8 for every run; one worker means the calling thread alone.
  MT_StartWith(8);
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) Q_ComputePalette(workers);
  state.SetLabel(std::to_string(std::min(workers, NumberOfProcessors)) + " workers");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kColors));
}

BENCHMARK(BM_PaletteRegen)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nRatios from medians (peer time / our time):\n");
  for (int k = 0; k < kSetCount; ++k) {
    const std::string what = std::string("hash vs packed-key map, ") + kSets[k].name;
    BenchRatio(reporter, what.c_str(), "BM_CombinationHash/" + std::to_string(k),
               "BM_UnorderedMap/" + std::to_string(k), 2.0);
  }
  BenchRatio(reporter, "regenerate 48 layers 1024x1024 vs map", "BM_Regen48/real_time",
             "BM_Regen48Map/real_time", 1.0);
  BenchRatio(reporter, "regenerate 48 layers vs absl::flat_hash_map", "BM_Regen48/real_time",
             "BM_Regen48Absl/real_time", 1.5);
  BenchRatio(reporter, "regenerate 48 layers vs absl, absl::Hash", "BM_Regen48/real_time",
             "BM_Regen48AbslHash/real_time", 1.5);
  BenchRatio(reporter, "palette, 8 workers vs 1", "BM_PaletteRegen/8/real_time",
             "BM_PaletteRegen/1/real_time", 1.0);
}

void TearDown() {
  NewFreeImage();
}

}  // namespace

const BenchProgram kBenchProgram = {.report = Report, .tear_down = TearDown, .interleave = true};
