// Layered colour model speed, each figure beside its peer in the same run:
// - finding or adding level combinations in the combination hash (h_add),
//   pixel by pixel as a tool meets them, against std::unordered_map keyed by
//   the level bytes; for a 4-layer and a 12-layer design-like image and for
//   random combinations. Counters give combinations per second and the bytes
//   each structure holds. Target: the hash at least 2 times the map's rate.
// - rebuilding the palette of 1 million combinations (Q_ComputePalette) on
//   the worker pool with 1, 2, 4 and 8 workers: the speed-up is the ratio of
//   the 1-worker time to the others.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/mt.h"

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

// A layered Image with room for `colors` combinations of `layers` layers.
void LayeredImage(int layers, uint32_t colors) {
  NewFreeImage();
  Q_Alloc(layers);
  for (int L = 1; L < layers; ++L) {
    Q_SetColor(L, (L * 53) & 255, (L * 101) & 255, (L * 197) & 255);
    Q_SetLevels(L, 64);
    Image.layers[L].opacity = static_cast<int8_t>((L * 37) % 201 - 100);
  }
  Image.ncolors = 0;
  SetImageCompression(GetBestRLEsize(colors + 2), 0);
  h_realloc(0);
}

const ComboSet& Set(int which) {
  static const ComboSet sets[3] = {DesignLike(4, 256), DesignLike(12, 32),
                                   Random(12, 64, 500000)};
  return sets[which];
}

const char* kNames[3] = {"design4", "design12", "random12"};

void BM_CombinationHash(benchmark::State& state) {
  const ComboSet& set = Set(static_cast<int>(state.range(0)));
  LayeredImage(set.layers, static_cast<uint32_t>(set.distinct));
  const size_t n = set.pixels.size() / set.layers;
  uint32_t count = 0;
  for (auto _ : state) {
    h_clear();
    count = 0;
    for (size_t p = 0; p < n; ++p) benchmark::DoNotOptimize(h_add(&set.pixels[p * set.layers], &count));
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["distinct"] = static_cast<double>(count);
  state.counters["bytes"] = static_cast<double>(h_size) * 4 + static_cast<double>(count) * set.layers;
}

void BM_UnorderedMap(benchmark::State& state) {
  const ComboSet& set = Set(static_cast<int>(state.range(0)));
  const size_t n = set.pixels.size() / set.layers;
  std::unordered_map<std::string, uint32_t> map;
  for (auto _ : state) {
    map.clear();
    map.reserve(set.distinct);
    for (size_t p = 0; p < n; ++p) {
      std::string key(reinterpret_cast<const char*>(&set.pixels[p * set.layers]),
                      static_cast<size_t>(set.layers));
      auto it = map.try_emplace(std::move(key), static_cast<uint32_t>(map.size())).first;
      benchmark::DoNotOptimize(it->second);
    }
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["distinct"] = static_cast<double>(map.size());
  // Buckets plus one node per entry (next pointer, string, value, cached hash).
  state.counters["bytes"] = static_cast<double>(map.bucket_count()) * 8 +
                            static_cast<double>(map.size()) * (8 + sizeof(std::string) + 8 + 8);
}

BENCHMARK(BM_CombinationHash)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The palette of a 12-layer design with 1 million combinations.
void BM_PaletteRegen(benchmark::State& state) {
  constexpr uint32_t kColors = 1000000;
  static bool ready = false;
  if (!ready) {
    LayeredImage(12, kColors);
    std::mt19937 rng(5);
    Image.ncolors = kColors;
    for (size_t k = 0; k < static_cast<size_t>(kColors) * 12; ++k)
      Image.combinations[k] = k % 12 ? static_cast<uint8_t>(rng() % 64) : 0;
    ready = true;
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

int main(int argc, char** argv) {
  // File-backed tables and temporary names stay in a private folder.
  if (!getenv("VELMORA_ROOT")) {
    static char root[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(root)) setenv("VELMORA_ROOT", root, 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
