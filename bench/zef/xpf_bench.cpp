// Saving and loading a 12000 x 12000 indexed design (100 colours, runs of a
// few to a few hundred pixels) as a native file, and libtiff writing and
// reading the same pixels as an 8-bit palette TIFF with PackBits, in the same
// run. Each side starts from its own in-memory form and loads back into it:
// the native save writes the design's stored sub-lines (as the image store
// holds them) and the load reads them into memory reserved beforehand; the
// TIFF save writes ready 8-bit rows and the load decodes into an 8-bit frame
// reserved beforehand. Allocating the destination is left out on both sides
// (it is the image store's cost, not the file format's). Prints seconds, bytes
// on disk and the ratios.
//
//   zef_bench [--side=N]   (N pixels, default 12000)
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zef/sublines.h"
#include "zef/zef.h"

namespace {

int g_side = 12000;
constexpr int kColors = 100;
constexpr int kClass = 8;  // 100 colours: class 8 (128 colours)
std::string g_folder;
std::vector<std::vector<uint8_t>> g_sublines;  // the design's stored sub-lines, row by row
std::vector<uint8_t> g_frame;                   // the same pixels as 8-bit rows
std::vector<uint8_t> g_frame_in;                // TIFF load destination
std::vector<uint8_t> g_store_in;                // native load destination (packed bytes)
std::vector<uint8_t*> g_sub_in;                 // native load: where each sub-line went
double g_best[4] = {1e9, 1e9, 1e9, 1e9};       // xpf save, xpf load, tiff save, tiff load
int64_t g_bytes[2];

uint8_t PixelOf(int x, int y) {
  // Blocks and stripes: run lengths vary from 4 to 300 pixels.
  const int band = (y / 40) % 7;
  const int run = 4 + band * 48;
  return static_cast<uint8_t>((x / run + y / 90 + band * 13) % kColors);
}

void BuildDesign() {
  std::vector<uint32_t> row(static_cast<size_t>(g_side));
  std::vector<uint8_t> packed(3 * 1024);
  const ZefSizeClass cls = ZEF_SizeClass(kClass, 0, ZEF_MAX_COLORS);
  g_sublines.clear();
  const size_t side = static_cast<size_t>(g_side);
  g_frame.assign(side * side, 0);
  g_frame_in.assign(side * side, 1);  // touched now, so that no load pays for first use
  size_t packed_total = 0;
  for (int y = 0; y < g_side; ++y) {
    for (int x = 0; x < g_side; ++x) {
      row[static_cast<size_t>(x)] = PixelOf(x, y);
      g_frame[static_cast<size_t>(y) * side + static_cast<size_t>(x)] = PixelOf(x, y);
    }
    for (int s = 0; s < ZEF_SubLines(g_side); ++s) {
      const int n = ZEF_PackValues(&cls, row.data() + s * 1024, ZEF_SubLineWidth(g_side, s), packed.data());
      g_sublines.emplace_back(packed.begin(), packed.begin() + n);
      packed_total += static_cast<size_t>(n);
    }
  }
  g_store_in.assign(packed_total, 1);
  g_sub_in.assign(g_sublines.size(), nullptr);
}

std::string XpfPath() { return g_folder + "/design.xpf"; }
std::string TiffPath() { return g_folder + "/design.tif"; }

void Record(int which, double seconds) { g_best[which] = std::min(g_best[which], seconds); }

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SaveXpf(benchmark::State& state) {
  std::vector<uint8_t> colors(kColors * 4);
  for (int i = 0; i < kColors; ++i) colors[static_cast<size_t>(i) * 4 + 1] = static_cast<uint8_t>(i * 2);
  for (auto _ : state) {
    const double t0 = Now();
    XpfFile* f = XPFOpen(XpfPath().c_str(), "w");
    XpfImageHeader h{};
    h.width = h.height = h.repeat_width = h.repeat_height = g_side;
    h.colors = kColors;
    h.resolution = 10;
    h.size_class = kClass;
    h.image_type = 3;
    bool ok = f && XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 &&
              XPFSetField(f, XPF_FIELD_COLORS, colors.data(), kColors) == 0;
    for (const auto& s : g_sublines) ok = ok && XPFWritePackedSubLine(f, s.data(), static_cast<int>(s.size())) == 0;
    ok = XPFClose(f) == 0 && ok;
    if (!ok) state.SkipWithError("native save failed");
    Record(0, Now() - t0);
  }
  struct stat st;
  stat(XpfPath().c_str(), &st);
  g_bytes[0] = st.st_size;
  state.counters["bytes"] = static_cast<double>(st.st_size);
}

void LoadXpf(benchmark::State& state) {
  for (auto _ : state) {
    const double t0 = Now();
    XpfFile* f = XPFOpen(XpfPath().c_str(), "r");
    if (!f) {
      state.SkipWithError("native open failed");
      return;
    }
    void* header = nullptr;
    void* colors = nullptr;
    uint16_t* lengths = nullptr;
    const int n1 = XPFGetField(f, XPF_FIELD_HEADER, &header);
    const int n2 = XPFGetField(f, XPF_FIELD_COLORS, &colors);
    const int n = XPFGetField(f, XPF_FIELD_LINE_LENGTHS, &lengths);
    bool ok = n1 == 1 && n2 == kColors && n == static_cast<int>(g_sub_in.size());
    uint8_t* at = g_store_in.data();
    for (int i = 0; ok && i < n; ++i) {
      ok = static_cast<size_t>(at - g_store_in.data()) + lengths[i] <= g_store_in.size() &&
           XPFReadPackedSubLine(f, at, lengths[i]) == lengths[i];
      g_sub_in[static_cast<size_t>(i)] = at;
      at += lengths[i];
    }
    XPFClose(f);
    Record(1, Now() - t0);
    if (!ok) state.SkipWithError("native load failed");
    for (size_t i = 0; ok && i < g_sub_in.size(); i += 997)  // spot check
      if (std::memcmp(g_sub_in[i], g_sublines[i].data(), g_sublines[i].size()) != 0)
        state.SkipWithError("native sub-lines differ");
    XPFFree(&header, XPF_FIELD_HEADER, 1);
    XPFFree(&colors, XPF_FIELD_COLORS, n2);
    XPFFree(&lengths, XPF_FIELD_LINE_LENGTHS, n);
  }
}

void SaveTiff(benchmark::State& state) {
  std::vector<uint8_t> rows(static_cast<size_t>(g_side) * 64);
  std::vector<uint16_t> map(3 * 256, 0);
  for (int i = 0; i < kColors; ++i) map[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 2 * 257);
  for (auto _ : state) {
    const double t0 = Now();
    TIFF* t = TIFFOpen(TiffPath().c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, g_side);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, g_side);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    bool ok = true;
    for (int y = 0; y < g_side && ok; ++y)
      ok = TIFFWriteScanline(t, &g_frame[static_cast<size_t>(y) * g_side], static_cast<uint32_t>(y), 0) >= 0;
    TIFFClose(t);
    Record(2, Now() - t0);
    if (!ok) state.SkipWithError("TIFF save failed");
  }
  struct stat st;
  stat(TiffPath().c_str(), &st);
  g_bytes[1] = st.st_size;
  state.counters["bytes"] = static_cast<double>(st.st_size);
}

void LoadTiff(benchmark::State& state) {
  for (auto _ : state) {
    const double t0 = Now();
    TIFF* t = TIFFOpen(TiffPath().c_str(), "r");
    bool ok = t != nullptr;
    for (int y = 0; y < g_side && ok; ++y)
      ok = TIFFReadScanline(t, &g_frame_in[static_cast<size_t>(y) * g_side], static_cast<uint32_t>(y), 0) >= 0;
    if (t) TIFFClose(t);
    Record(3, Now() - t0);
    if (!ok) state.SkipWithError("TIFF load failed");
    benchmark::DoNotOptimize(g_frame_in.data());
    if (ok && g_frame_in != g_frame) state.SkipWithError("TIFF pixels differ");
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--side=", 7) == 0) g_side = std::atoi(argv[i] + 7);
  if (g_side < 1 || g_side > 60000) return 2;
  g_folder = (std::filesystem::temp_directory_path() / ("zef-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(g_folder);
  BuildDesign();
  TIFFSetWarningHandler(nullptr);
  benchmark::RegisterBenchmark("native/save", SaveXpf)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("tiff_packbits/save", SaveTiff)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("native/load", LoadXpf)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("tiff_packbits/load", LoadTiff)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%d x %d indexed design, best of 3\n", g_side, g_side);
  std::printf("  native  save %.3f s  load %.3f s  %lld bytes\n", g_best[0], g_best[1],
              static_cast<long long>(g_bytes[0]));
  std::printf("  TIFF    save %.3f s  load %.3f s  %lld bytes (8-bit palette, PackBits)\n", g_best[2], g_best[3],
              static_cast<long long>(g_bytes[1]));
  std::printf("  load: native %.2f x faster (target >= 2); save: native %.2f x faster (target >= 1)\n",
              g_best[3] / g_best[1], g_best[2] / g_best[0]);
  std::filesystem::remove_all(g_folder);
  return 0;
}
