// The colourways mode's two heavy steps beside their peers, in the same run:
//   maps/12x1M/ours     the display maps of 12 colourways of an 8-layer design
//                       with 1,000,000 level combinations (slices of 250,000 on
//                       the worker pool)
//   maps/12x1M/numpy    numpy computing the same composite colours (the
//                       compute alone timed; its maps checked against ours)
//   tiles/3x2/ours      a colour change of the active colourway in a 3 x 2
//                       tile view of a 12,000 x 12,000 design on a 1920 x 1080
//                       canvas: the map rebuilt and the six tiles redrawn
//   tiles/3x2/numpy     numpy take of the six colourways' palettes over the
//                       same index pixels
//   tiles/3x2/vips      vips maplut of the same (six commands)
// Targets: maps at least 5 x numpy; tiles at least 3 x the faster peer, in
// megapixels per second of tile pixels.
// Usage (installs libvips-tools when missing): colorways_vs_peers.sh <build folder>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/files/textile_design.h"
#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "platform/mt.h"
#include "testsupport/layer_fixture.h"
#include "toolkit/xw.h"

namespace {

// Times two steps of the colourways code against numpy and vips and prints the ratios. SetUp
// builds the layered design, leaves it as files for numpy and registers the benchmarks; the first
// run of tiles/3x2/ours then replaces it with the tiled design and writes the tile peers' input.
// Both sides meet in the files under folder and in the globals maps and tile_pixels. Ours
// therefore has to run before its peers: the numpy check needs the maps MapsOurs wrote, and the
// tile peers need what OpenTiles left.
constexpr int kWays = 12, kLayers = 8, kTiles = 6;
constexpr uint32_t kCombinations = 1000000;
std::string folder;
std::string Path(const std::string& name) { return folder + "/" + name; }
// Prefers the system's interpreter when it can import numpy (BenchRun gives -1 for a nonzero exit
// status), else takes python3 from PATH. Each call starts a probe process, which costs nothing in
// the figures because the numpy benchmarks report manual time.
std::string Python() {
  return BenchRun({"/usr/bin/python3", "-c", "import numpy"}, nullptr, true) >= 0 ? "/usr/bin/python3" : "python3";
}

// The int{} matters: a uint8_t sent to a stream prints as a character, not as a number.
std::string Json(const uint8_t* v, int n) {
  std::ostringstream s;
  s << '[';
  for (int i = 0; i < n; ++i) s << (i ? "," : "") << int{v[i]};
  return s.str() + ']';
}

bool WriteBytes(const std::string& path, const void* data, size_t n) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  return static_cast<bool>(f);
}

// The script's own measurement, so that starting Python and loading the files stay out of the
// figure. A missing file leaves -1.
double NumpySeconds() {
  double s = -1;
  std::ifstream(Path("numpy_seconds")) >> s;
  return s;
}

// --- (a) maps of a layered design --------------------------------------------

std::vector<std::vector<uint32_t>> maps;

// Fills Image with the layered design and writes the same data as maps.json and combos.bin, so
// numpy composes from identical input. The generator's seed is fixed: each run gets the same
// densities and colours, provided the order of the rng() calls stays as it is.
void MakeLayered() {
  layertest::NewLayered(64, 64, kLayers, 8);
  Image.overlay_mode = 0;
  std::mt19937 rng(3);
  for (int L = 0; L < kLayers; ++L) {
    LayerRec& l = Image.layers[L];
    // Layers 0, 3 and 6 get opacity 0, layers 1, 4 and 7 get 70, layers 2 and 5 get -50, so that
    // zero, positive and negative values are all composed.
    l.opacity = static_cast<int8_t>(L % 3 == 0 ? 0 : L % 3 == 1 ? 70 : -50);
    // Rises with the level and is capped at 100: level 1 gets 12 to 21, level 7 gets 84 to 93.
    // Level 0 keeps the density it had.
    for (int k = 1; k < l.levels; ++k) l.density[k] = static_cast<uint8_t>(std::min<int>(100, 12 * k + rng() % 10));
    Q_SetColortab(L, nullptr);
  }
  Image.ncolors = kCombinations;
  // One byte per layer for each combination, 8,000,000 bytes here. The size must follow ncolors,
  // set just above, since the loop below fills the whole table.
  Image.combinations = static_cast<uint8_t*>(realloc_m(Image.combinations, size_t{kCombinations} * kLayers));
  for (uint32_t i = 0; i < kCombinations; ++i) {
    const uint64_t h = i * 0x9E3779B97F4A7C15ull;
    // Three bits of the hash per layer give a level from 0 to 7: layer 0 takes bits 7 to 9, layer
    // 7 bits 28 to 30. Combination 0 hashes to 0 and so has level 0 in each layer. The levels
    // index the densities, so a design with fewer than 8 levels would need a narrower mask.
    for (int L = 0; L < kLayers; ++L) Image.combinations[size_t{i} * kLayers + L] = static_cast<uint8_t>((h >> (3 * L + 7)) & 7);
  }
  std::ostringstream inks;
  for (int k = 0; k < kWays; ++k) {
    CW_Add();
    std::vector<uint8_t> rgb;
    for (int L = 0; L < kLayers; ++L) {
      ChartEntry& e = Image.colorways[k].colors[L];
      // Colourway 0 keeps the colours CW_Add gave it; the others get random ones.
      if (k > 0) {
        e.red = static_cast<uint8_t>(rng());
        e.green = static_cast<uint8_t>(rng());
        e.blue = static_cast<uint8_t>(rng());
      }
      for (uint8_t c : {e.red, e.green, e.blue}) rgb.push_back(c);
    }
    inks << (k ? "," : "") << '[';
    for (int L = 0; L < kLayers; ++L) inks << (L ? "," : "") << Json(&rgb[size_t{3} * L], 3);
    inks << ']';
  }
  std::ostringstream json;
  json << "{\"layered\":{\"layers\":[";
  for (int L = 0; L < kLayers; ++L) {
    const LayerRec& l = Image.layers[L];
    json << (L ? "," : "") << "{\"levels\":" << l.levels << ",\"opacity\":" << int{l.opacity}
         << ",\"density\":" << Json(l.density, 256) << ",\"position\":" << Json(l.position, 256) << '}';
  }
  json << "],\"colorways\":[" << inks.str() << "]}}";
  std::ofstream(Path("maps.json")) << json.str();
  WriteBytes(Path("combos.bin"), Image.combinations, size_t{kCombinations} * kLayers);
  // Allocated here so that the timed loop of MapsOurs only fills the maps.
  maps.assign(kWays, std::vector<uint32_t>(kCombinations));
}

// One iteration computes all 12 maps. They are written out after the loop, outside the measured
// time, as layered0.bin to layered11.bin for the numpy check.
void MapsOurs(benchmark::State& state) {
  for (auto _ : state)
    for (int k = 0; k < kWays; ++k) CW_SetColormap(k, maps[k].data());
  for (int k = 0; k < kWays; ++k)
    WriteBytes(Path("layered" + std::to_string(k) + ".bin"), maps[k].data(), maps[k].size() * 4);
}

// A negative result covers both a script that could not run and one that ended with a nonzero
// status, which is why the message names two causes.
void MapsNumpy(benchmark::State& state) {
  const std::string script = std::string(CHARTS_TEST_SOURCES) + "/cwmaps_check.py";
  for (auto _ : state) {
    if (BenchRun({Python(), script, "--layered", folder}) < 0) {
      state.SkipWithError("numpy failed, or its colours differ from ours");
      return;
    }
    state.SetIterationTime(NumpySeconds());
  }
}

// --- (b) a colour change in a 3 x 2 tile view ---------------------------------

int64_t tile_pixels = 0;

// Opens the headless session and the tiled view, then saves what the peers need: the index pixels
// of one tile and the palettes of the first six colourways. It overwrites Image, so the maps
// benchmarks must be finished by then.
void OpenTiles() {
  XwSession("Bench", "Bench", 0);
  ShellUI_UseToolkit();
  Gl.canvas_window = XwCreate(-215, 0, 0, 1920, 1080, nullptr);
  SH_AllocCanvases(1920, 1080);
  textile::BuildImage();
  std::mt19937 rng(9);
  for (int k = 0; k < kWays; ++k) {
    CW_Add();
    if (k > 0)
      for (int i = 0; i < Image.colorways[k].count; ++i) {
        ChartEntry& e = Image.colorways[k].colors[i];
        e.red = static_cast<uint8_t>(rng());
        e.green = static_cast<uint8_t>(rng());
        e.blue = static_cast<uint8_t>(rng());
      }
  }
  SetFunction(90, 0);
  CW_Active = 0;
  CW_CurrCol = 0;
  CW_AllocMaps();
  CW_ChooseLayout(3, 2);
  // The whole design in each tile of 640 x 540.
  Gl.magnification = 1;
  // Rounded up, so the design's height fits the tile: for a side of 12,000, 12,539 / 540 gives 23,
  // and 12,000 / 23 is about 522 rows, within 540. Rounding down to 22 would need 546.
  Gl.reduction = static_cast<uint8_t>((textile::kSide + 539) / 540);
  ComputeImageExtension();
  Gl.origin_x = Gl.origin_y = 0;
  ComputeDisplayOrigin(0);
  DisplayImage(2);
  ViewSpan span;
  VIEW_SpanInView(&span);
  tile_pixels = int64_t{span.n} * span.rows * kTiles;
  // The index pixels of a tile and the six palettes, for the peers.
  std::vector<uint8_t> tile(size_t(span.n) * span.rows);
  // BackGround is a canvas with rows SCRX pixels apart, so the visible span is copied out row by
  // row into a compact tile without gaps.
  for (int y = 0; y < span.rows; ++y)
    for (int x = 0; x < span.n; ++x)
      tile[size_t(y) * span.n + x] =
          static_cast<uint8_t>(BackGround[size_t(span.row0 + y) * SCRX + span.col0 + x]);
  WriteBytes(Path("tile.bin"), tile.data(), tile.size());
  std::ofstream(Path("tile.json")) << "{\"rows\":" << span.rows << ",\"columns\":" << span.n << "}";
  std::vector<uint8_t> palettes(size_t{kTiles} * 256 * 3, 0);
  for (int k = 0; k < kTiles; ++k)
    for (uint32_t i = 0; i < textile::kColors; ++i) {
      // The map word holds red in its low byte: 0x332211 becomes the bytes 0x11, 0x22, 0x33.
      // Entries from kColors up to 255 stay black, which keeps each table at 256 entries.
      const uint32_t w = CW_Cmaps[k][i];
      for (int c = 0; c < 3; ++c) palettes[(size_t{256} * k + i) * 3 + c] = static_cast<uint8_t>(w >> (8 * c));
    }
  WriteBytes(Path("palettes.bin"), palettes.data(), palettes.size());
  // The same for vips: a one-band image of the indices and a 256 x 1 table a colourway.
  {
    std::ofstream f(Path("tile.pgm"), std::ios::binary);
    f << "P5\n" << span.n << ' ' << span.rows << "\n255\n";
    f.write(reinterpret_cast<const char*>(tile.data()), static_cast<std::streamsize>(tile.size()));
  }
  // Converted to vips' own format ahead of the timing. The result is not checked here: without
  // vips, TilesVips fails on its first command and reports it.
  BenchRun({"vips", "copy", Path("tile.pgm"), Path("tile.v")}, nullptr, true);
  for (int k = 0; k < kTiles; ++k) {
    const std::string ppm = Path("lut" + std::to_string(k) + ".ppm");
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n256 1\n255\n";
    f.write(reinterpret_cast<const char*>(&palettes[size_t{256} * 3 * k]), 256 * 3);
    // The file must be complete on disk before the next line starts another process that reads it.
    f.close();
    BenchRun({"vips", "copy", ppm, Path("lut" + std::to_string(k) + ".v")}, nullptr, true);
  }
}

// Each iteration moves on to the next palette entry and gives it a random red, so successive calls
// of CW_SetColor get a new colour rather than repeat one.
void TilesOurs(benchmark::State& state) {
  std::mt19937 rng(1);
  int col = 0;
  for (auto _ : state) {
    CW_CurrCol = col;
    col = (col + 1) % static_cast<int>(textile::kColors);
    ChartEntry e = Image.colorways[CW_Active].colors[CW_CurrCol];
    e.red = static_cast<uint8_t>(rng());
    CW_SetColor(e);
    benchmark::ClobberMemory();
  }
  // A rate counter: the library divides the pixels of all iterations by the elapsed time. The
  // peers run a single iteration and divide by their own seconds instead.
  state.counters["megapixels_per_s"] =
      benchmark::Counter(static_cast<double>(tile_pixels) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void TilesNumpy(benchmark::State& state) {
  const std::string script = std::string(CHARTS_TEST_SOURCES) + "/cwmaps_check.py";
  for (auto _ : state) {
    if (BenchRun({Python(), script, "--take", folder}) < 0) {
      state.SkipWithError("numpy failed");
      return;
    }
    const double s = NumpySeconds();
    state.SetIterationTime(s);
    state.counters["megapixels_per_s"] = static_cast<double>(tile_pixels) / 1e6 / s;
  }
}

void TilesVips(benchmark::State& state) {
  for (auto _ : state) {
    double total = 0;
    // A total of -1 marks a failed command and ends the loop, so a partial sum is not reported as
    // a time. The sum is wall time and includes starting the six processes.
    for (int k = 0; k < kTiles && total >= 0; ++k) {
      const double s = BenchRun({"vips", "maplut", Path("tile.v"), Path("vips" + std::to_string(k) + ".v"),
                                 Path("lut" + std::to_string(k) + ".v")},
                                nullptr, true);
      total = s < 0 ? -1 : total + s;
    }
    if (total < 0) {
      state.SkipWithError("vips is missing or failed");
      return;
    }
    state.SetIterationTime(total);
    state.counters["megapixels_per_s"] = static_cast<double>(tile_pixels) / 1e6 / total;
  }
}

bool SetUp() {
  folder = (std::filesystem::temp_directory_path() / ("velmora-cw-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  setenv("XW_BACKEND", "headless", 1);
  MT_Start();
  std::fprintf(stderr, "building the layered design and the tiled view ...\n");
  MakeLayered();
  // Wall time, because the maps are computed on the worker pool, whose work the main thread's
  // processor time would miss.
  benchmark::RegisterBenchmark("maps/12x1M/ours", MapsOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("maps/12x1M/numpy", MapsNumpy)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("tiles/3x2/ours", [](benchmark::State& state) {
    // The canvas window doubles as the mark that the tiled view is open. The library may call this
    // function several times, for repetitions or to settle the iteration count; the view is built
    // once, before the timed loop.
    if (!Gl.canvas_window) {
      CW_Free(0);
      CW_Reset();
      OpenTiles();
    }
    TilesOurs(state);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("tiles/3x2/numpy", TilesNumpy)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("tiles/3x2/vips", TilesVips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\n(a) maps of %d colourways, %d layers, %u level combinations; (b) a colour change in 3 x 2 tiles of "
              "a %d x %d design on 1920 x 1080 (%.2f megapixels of tiles)\n",
              kWays, kLayers, kCombinations, textile::kSide, textile::kSide, tile_pixels / 1e6);
  // The names must match the library's full names, with the suffixes that UseRealTime,
  // UseManualTime and Iterations(1) add. A name that matches nothing yields 0 seconds, and
  // BenchRatio then prints no line.
  BenchRatio(reporter, "maps vs numpy", "maps/12x1M/ours/real_time", "maps/12x1M/numpy/iterations:1/manual_time", 5);
  BenchRatio(reporter, "tiles vs numpy take", "tiles/3x2/ours/real_time", "tiles/3x2/numpy/iterations:1/manual_time",
             3);
  BenchRatio(reporter, "tiles vs vips maplut", "tiles/3x2/ours/real_time", "tiles/3x2/vips/iterations:1/manual_time",
             3);
}

void TearDown() {
  // A filtered run may not have opened the view, and then there is no session to end.
  if (Gl.canvas_window) {
    SH_AllocCanvases(0, 0);
    Gl.canvas_window = nullptr;
    XwEndSession();
  }
  MT_End();
  std::filesystem::remove_all(folder);
}

}  // namespace

// interleave stays false, so the benchmarks run in the order of their registration, which the
// peers' input files depend on.
const BenchProgram kBenchProgram = {.set_up = SetUp, .report = Report, .tear_down = TearDown, .repetitions = 3};
