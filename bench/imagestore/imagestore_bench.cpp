// Image store benchmarks. Two 12000 x 12000 designs of 300 colours (class
// 10): "flat", of textile character (large flat grounds, motifs, stripes),
// and "noisy" (a new colour every pixel or two). Figures to compare are
// measured side by side in the same run:
//   Decode/<design>     whole rows decoded from the store to 32-bit values,
//                       sub-line by sub-line (ISL_unpack)
//   DecodeGetLine/<d.>  the same through RLE_GetLine (run words gathered
//                       into one buffer first) and RLE_unpack32
//   Memcpy/<design>     memcpy of 32-bit rows of the design from a source
//                       larger than the last-level cache (the memory limit)
//   TiffPackBits/<d.>   libtiff decoding the same rows stored as PackBits,
//                       from a file read once before timing (warm)
//   Encode/<design>     packing 32-bit rows into sub-lines again
//   Spans/<design>      random span reads and writes through the cache
//   SpansInCache/<d.>   the same within a band that the cache holds whole
//   Memory/<design>     resident and counted size of the stored design
//   Pool/<workers>      a colour-table recomputation over the worker pool
// Rates are bytes of 32-bit output per second (Decode, Memcpy, Encode input)
// and rows per second for all row benchmarks. Every benchmark is repeated;
// the ratios at the end are of median times per row.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_median.h"
#include "design/imagestore/imagestore.h"
#include "platform/mt.h"
#include "bench/bench_main.h"

namespace {

constexpr int kSide = 12000;
constexpr uint32_t kColors = 300;

// Rows of the memcpy source: twice the last-level cache the system reports,
// at least 256 MB and at most 1.5 GB.
int MemcpyRows() {
  long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
  if (llc <= 0) llc = sysconf(_SC_LEVEL2_CACHE_SIZE);
  const double bytes = std::clamp(2.0 * static_cast<double>(llc), 256e6, 1.5e9);
  return static_cast<int>(bytes / (4.0 * kSide)) + 1;
}

enum Design { kFlat = 0, kNoisy = 1 };
const char* const kNames[] = {"flat", "noisy"};
int built = -1;

void DesignRow(int design, int y, std::vector<uint32_t>& row) {
  row.resize(kSide);
  if (design == kNoisy) {
    uint32_t h = static_cast<uint32_t>(y) * 2654435761u;
    for (int x = 0; x < kSide; ++x) {
      if ((x & 1) == 0) h = (h ^ static_cast<uint32_t>(x)) * 2246822519u + 3266489917u;
      row[static_cast<size_t>(x)] = (h >> 8) % kColors;
    }
    return;
  }
  // Tiles of 600 x 400 with a ground colour, an elliptic motif, a border
  // and horizontal stripes every 170 rows.
  const int ty = y / 400, dy = y % 400 - 200;
  const bool stripe = (y % 170) < 12;
  for (int x = 0; x < kSide; ++x) {
    const int tx = x / 600, dx = x % 600 - 300;
    const uint32_t ground = static_cast<uint32_t>(tx * 7 + ty * 13) % kColors;
    uint32_t c = ground;
    const double e = (dx * dx) / 62500.0 + (dy * dy) / 22500.0;
    if (stripe) c = (ground + 101) % kColors;
    else if (e < 0.6) c = (ground + 37) % kColors;
    else if (e < 1.0) c = (ground + 53 + (x / 30) % 3) % kColors;
    row[static_cast<size_t>(x)] = c;
  }
}

std::string TiffPath(int design) {
  return std::string("/tmp/velmora-bench-") + kNames[design] + "-" + std::to_string(getpid()) + ".tif";
}

void WriteTiff(int design) {
  TIFF* t = TIFFOpen(TiffPath(design).c_str(), "w8");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  std::vector<uint32_t> row;
  std::vector<uint16_t> row16(kSide);
  for (int y = 0; y < kSide; ++y) {
    DesignRow(design, y, row);
    for (int x = 0; x < kSide; ++x) row16[static_cast<size_t>(x)] = static_cast<uint16_t>(row[static_cast<size_t>(x)]);
    TIFFWriteScanline(t, row16.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(t);
}

uint64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t rss_of_design = 0;
uint64_t counted_of_design = 0;

void Build(int design) {
  if (built == design) return;
  EXP_Cache(12);
  NewFreeImage();
  if (built >= 0) std::remove(TiffPath(built).c_str());
  const uint64_t rss0 = ResidentBytes();
  const uint64_t counted0 = A_Memory.used;
  Image.width = kSide;
  Image.height = kSide;
  Image.ncolors = kColors;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  std::vector<uint32_t> row;
  for (int y = 0; y < kSide; ++y) {
    DesignRow(design, y, row);
    ISL_store(y, -1, row.data());
  }
  rss_of_design = ResidentBytes() - rss0;
  counted_of_design = A_Memory.used - counted0;
  WriteTiff(design);
  built = design;
}

void Decode(benchmark::State& state) {
  Build(static_cast<int>(state.range(0)));
  std::vector<uint32_t> row(static_cast<size_t>(Image.sublines) * imagestore::kSubLineWidth);
  int y = 0;
  for (auto _ : state) {
    for (int s = 0; s < Image.sublines; ++s)
      ISL_unpack(y, s, row.data() + static_cast<size_t>(s) * imagestore::kSubLineWidth);
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
    if (++y == kSide) y = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * 4);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void DecodeGetLine(benchmark::State& state) {
  Build(static_cast<int>(state.range(0)));
  std::vector<uint8_t> packed(3 * kSide + 16);
  std::vector<uint32_t> row(kSide);
  const int b = Image.rle_bits;
  int y = 0;
  for (auto _ : state) {
    const int words = RLE_GetLine(y, 0, kSide, packed.data());
    RLE_unpack32(packed.data(), row.data(), 2 * words, b, kSide);
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
    if (++y == kSide) y = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * 4);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The source is built once and kept for both designs' runs (the design's
// first rows repeated).
const std::vector<uint32_t>& MemcpySource(int design) {
  static std::vector<uint32_t> source;
  static int made = -1;
  if (made != design) {
    const int rows = MemcpyRows();
    source.resize(static_cast<size_t>(rows) * kSide);
    std::vector<uint32_t> row;
    for (int r = 0; r < rows; ++r) {
      if (r < 64) DesignRow(design, r, row);
      std::memcpy(source.data() + static_cast<size_t>(r) * kSide, row.data(), 4 * kSide);
    }
    made = design;
  }
  return source;
}

void Memcpy(benchmark::State& state) {
  Build(static_cast<int>(state.range(0)));
  const std::vector<uint32_t>& source = MemcpySource(static_cast<int>(state.range(0)));
  const int rows = static_cast<int>(source.size() / kSide);
  std::vector<uint32_t> row(kSide);
  int r = 0;
  for (auto _ : state) {
    std::memcpy(row.data(), source.data() + static_cast<size_t>(r) * kSide, 4 * kSide);
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
    if (++r == rows) r = 0;
  }
  state.counters["source_MB"] = static_cast<double>(source.size()) * 4 / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * 4);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void TiffPackBits(benchmark::State& state) {
  Build(static_cast<int>(state.range(0)));
  TIFF* t = TIFFOpen(TiffPath(static_cast<int>(state.range(0))).c_str(), "r");
  if (!t) {
    state.SkipWithError("no TIFF");
    return;
  }
  std::vector<uint16_t> row(kSide);
  // One untimed pass: the file's pages and libtiff's buffers warm.
  for (uint32_t r = 0; r < static_cast<uint32_t>(kSide); ++r) TIFFReadScanline(t, row.data(), r, 0);
  uint32_t y = 0;
  for (auto _ : state) {
    TIFFReadScanline(t, row.data(), y, 0);
    benchmark::DoNotOptimize(row.data());
    if (++y == kSide) y = 0;
  }
  TIFFClose(t);
  // Rows per second compare directly; bytes are those libtiff gives (16-bit).
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * 2);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void Encode(benchmark::State& state) {
  Build(static_cast<int>(state.range(0)));
  std::vector<std::vector<uint32_t>> rows(64);
  for (int r = 0; r < 64; ++r) DesignRow(static_cast<int>(state.range(0)), r * 187, rows[static_cast<size_t>(r)]);
  std::vector<uint8_t> out(3 * imagestore::kSubLineWidth + 16);
  int r = 0;
  for (auto _ : state) {
    const uint32_t* px = rows[static_cast<size_t>(r)].data();
    for (int x = 0; x < kSide; x += imagestore::kSubLineWidth)
      benchmark::DoNotOptimize(RLE_pack32(out.data(), px + x, std::min(imagestore::kSubLineWidth, kSide - x)));
    if (++r == 64) r = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * 4);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Random span reads and writes through the cache, over the whole design or
// within a band of rows whose sub-lines the cache holds whole.
void RandomSpans(benchmark::State& state, int first_row, int rows) {
  Build(static_cast<int>(state.range(0)));
  std::mt19937 rng(1);
  std::vector<uint32_t> span(1024);
  EXP_Cache(3);
  for (auto _ : state) {
    const int y = first_row + static_cast<int>(rng() % static_cast<unsigned>(rows));
    const int x = static_cast<int>(rng() % kSide);
    const int n = 1 + static_cast<int>(rng() % 512);
    EXP_LineRead(span.data(), y, x, n);
    span[0] = (span[0] + 1) % kColors;
    EXP_LineWrite(span.data(), y, x, n);
  }
  EXP_Cache(4);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}

void Spans(benchmark::State& state) { RandomSpans(state, 0, kSide); }

// A band of 300 rows: 3600 sub-lines, all kept expanded, used in random order
// (a large brush or a filter going back and forth).
void SpansInCache(benchmark::State& state) { RandomSpans(state, 5000, 300); }

void Memory(benchmark::State& state) {
  Build(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(A_Memory.used);
  const double raw = static_cast<double>(kSide) * kSide * Image.rle_bits / 8.0;
  state.counters["raw_MB"] = raw / 1e6;
  state.counters["resident_MB"] = static_cast<double>(rss_of_design) / 1e6;
  state.counters["counted_MB"] = static_cast<double>(counted_of_design) / 1e6;
  state.counters["resident_per_raw"] = static_cast<double>(rss_of_design) / raw;
}

// The recomputation of a display colour map: per colour index a colour word
// from a few floating-point steps, in ranges of 250000 colours.
std::vector<uint32_t> colour_map;

intptr_t ComputeColours(intptr_t from, intptr_t to, intptr_t, intptr_t, intptr_t) {
  for (intptr_t i = from; i < to; ++i) {
    const double t = static_cast<double>(i) * 1e-6;
    const double r = 127.5 + 127.5 * std::sin(t * 3.1), g = 127.5 + 127.5 * std::sin(t * 5.3 + 1),
                 bl = 127.5 + 127.5 * std::cos(t * 7.7);
    colour_map[static_cast<size_t>(i)] = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 |
                                         static_cast<uint32_t>(bl) << 16;
  }
  return 0;
}

void Pool(benchmark::State& state) {
  const intptr_t count = 1 << 24;
  colour_map.assign(static_cast<size_t>(count), 0);
  MT_StartWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (intptr_t from = 0; from < count; from += 250000)
      MT_Exec(0, ComputeColours, from, std::min<intptr_t>(count, from + 250000), 0, 0, 0);
    MT_Wait(0);
  }
  MT_End();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void DesignArgs(benchmark::internal::Benchmark* b) { b->ArgName("design")->Arg(kFlat); }
void NoisyArgs(benchmark::internal::Benchmark* b) { b->ArgName("design")->Arg(kNoisy); }

}  // namespace

// The flat design's benchmarks first, then the noisy one's: each design is
// built once.
BENCHMARK(Decode)->Apply(DesignArgs);
BENCHMARK(DecodeGetLine)->Apply(DesignArgs);
BENCHMARK(Memcpy)->Apply(DesignArgs);
BENCHMARK(TiffPackBits)->Apply(DesignArgs);
BENCHMARK(Encode)->Apply(DesignArgs);
BENCHMARK(Spans)->Apply(DesignArgs);
BENCHMARK(SpansInCache)->Apply(DesignArgs);
BENCHMARK(Memory)->Apply(DesignArgs)->Iterations(1);
BENCHMARK(Decode)->Apply(NoisyArgs);
BENCHMARK(DecodeGetLine)->Apply(NoisyArgs);
BENCHMARK(Memcpy)->Apply(NoisyArgs);
BENCHMARK(TiffPackBits)->Apply(NoisyArgs);
BENCHMARK(Encode)->Apply(NoisyArgs);
BENCHMARK(Spans)->Apply(NoisyArgs);
BENCHMARK(SpansInCache)->Apply(NoisyArgs);
BENCHMARK(Memory)->Apply(NoisyArgs)->Iterations(1);
BENCHMARK(Pool)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

bool SetUp() {
  mem_init();
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nRatios from medians (peer time per row / our time per row):\n");
  for (int d = 0; d < 2; ++d) {
    const std::string arg = std::string("/design:") + std::to_string(d);
    const std::string name = kNames[d];
    BenchRatio(reporter, ("decode " + name + " vs memcpy beyond cache").c_str(), "Decode" + arg,
               "Memcpy" + arg, d == kNoisy ? 0.5 : 1.0);
    BenchRatio(reporter, ("decode " + name + " vs warm libtiff").c_str(), "Decode" + arg,
               "TiffPackBits" + arg, 1.0);
    BenchRatio(reporter, ("decode via GetLine " + name + " vs memcpy").c_str(), "DecodeGetLine" + arg,
               "Memcpy" + arg, d == kNoisy ? 0.5 : 1.0);
  }
}

void TearDown() {
  if (built >= 0) std::remove(TiffPath(built).c_str());
}

}  // namespace

const BenchProgram kBenchProgram = {.set_up = SetUp, .report = Report, .tear_down = TearDown};
