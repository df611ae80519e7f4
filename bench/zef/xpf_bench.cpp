// Saving and loading a 12000 x 12000 indexed design (100 colours, runs of a
// few to a few hundred pixels) as a native file, side by side with libtiff
// writing and reading the same pixels as an 8-bit palette TIFF with PackBits
// (libtiff's run-length codec: the peer of the native run-length words), in
// the same run.
//
// Two figures, kept apart:
//  - pixel rows: the native save packs 32-bit pixel rows (XPFWriteLine) and
//    the load decodes rows into 16-bit or 32-bit pixels (XPFReadLine16,
//    XPFReadLine); libtiff writes and reads the same pixels as 8-bit rows.
//    This is the pair the targets are about.
//  - row buffer: the same loads as callers of the row API make them: every
//    row decoded into one reused row buffer that stays in the cache (libtiff
//    TIFFReadScanline into one 8-bit row; ours XPFReadLine16 / XPFReadLine
//    into one 16-bit or 32-bit row), and libtiff again with its 8-bit row
//    widened into one 16-bit or 32-bit row (the same values ours delivers).
//    Every row of both sides is checked against the design once, before the
//    timed part (which also warms both files).
//  - memory limit: memset and memcpy writing the same destination rows as
//    the 16-bit and 32-bit loads (and memset into one reused row buffer, as
//    the row-buffer loads write) (bytes written per second, and the best
//    load ratio against libtiff that the machine's memory allows).
//  - packer: ZEF_PackValues alone packing every sub-line of the 32-bit rows
//    into one buffer (no file), in pixels per second, from memory and, for
//    runs of 4 pixels, from eight rows kept in the cache; no peer.
//  - stored form: the native save copies ready packed sub-lines and the load
//    copies them back (no coding at all); shown for reference only.
// Opening a file (and, for a save, setting its fields) is outside the timed
// part on both sides; a save's timed part ends with the close that makes the
// file whole. The TIFF is read once before its load is timed, so that both
// loads decode from a warm file. Destinations are allocated and touched
// beforehand. Every benchmark runs 5 times; ratios are from the medians.
//
//   zef_bench [--side=N]   (N pixels, default 12000)
#include <benchmark/benchmark.h>
#include <immintrin.h>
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

#include "bench/bench_median.h"
#include "zef/sublines.h"
#include "zef/zef.h"
#include "bench/bench_main.h"

namespace {

// The full name of a benchmark as registered below (one manual-time iteration).
std::string Figure(const char* name) { return std::string(name) + "/iterations:1/manual_time"; }

int g_side = 12000;
constexpr int kColors = 100;
constexpr int kClass = 8;  // 100 colours: class 8 (128 colours)
std::string g_folder;
std::vector<std::vector<uint8_t>> g_sublines;  // the design's stored sub-lines, row by row
std::vector<uint32_t> g_pixels;                 // the same pixels as 32-bit rows
std::vector<uint8_t> g_frame;                   // the same pixels as 8-bit rows
std::vector<uint8_t> g_frame_in;                // TIFF load destination
std::vector<uint16_t> g_pixels16_in;            // native 16-bit row load destination
std::vector<uint32_t> g_pixels_in;              // native 32-bit row load destination
std::vector<uint8_t> g_store_in;                // native stored-form load destination
std::vector<uint8_t*> g_sub_in;                 // stored-form load: where each sub-line went
int64_t g_bytes[3];                             // native rows, native stored form, TIFF

uint8_t PixelOf(int x, int y) {
  // Blocks and stripes: run lengths vary from 4 to 300 pixels.
  const int band = (y / 40) % 7;
  const int run = 4 + band * 48;
  return static_cast<uint8_t>((x / run + y / 90 + band * 13) % kColors);
}

size_t Side() { return static_cast<size_t>(g_side); }

void BuildDesign() {
  std::vector<uint8_t> packed(3 * 1024);
  const ZefSizeClass cls = ZEF_SizeClass(kClass, 0, ZEF_MAX_COLORS);
  const size_t side = Side();
  g_sublines.clear();
  g_frame.assign(side * side, 0);
  g_pixels.assign(side * side, 0);
  g_frame_in.assign(side * side, 1);  // touched now, so that no load pays for first use
  g_pixels16_in.assign(side * side, 1);
  g_pixels_in.assign(side * side, 1);
  size_t packed_total = 0;
  for (int y = 0; y < g_side; ++y) {
    uint32_t* row = &g_pixels[static_cast<size_t>(y) * side];
    for (int x = 0; x < g_side; ++x) {
      row[x] = PixelOf(x, y);
      g_frame[static_cast<size_t>(y) * side + static_cast<size_t>(x)] = PixelOf(x, y);
    }
    for (int s = 0; s < ZEF_SubLines(g_side); ++s) {
      const int n = ZEF_PackValues(&cls, row + s * 1024, ZEF_SubLineWidth(g_side, s), packed.data());
      g_sublines.emplace_back(packed.begin(), packed.begin() + n);
      packed_total += static_cast<size_t>(n);
    }
  }
  g_store_in.assign(packed_total, 1);
  g_sub_in.assign(g_sublines.size(), nullptr);
}

std::string RowsPath() { return g_folder + "/rows.xpf"; }
std::string StoredPath() { return g_folder + "/stored.xpf"; }
std::string TiffPath() { return g_folder + "/design.tif"; }

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t FileBytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// A native file opened for writing with its header and colours set.
XpfFile* OpenNative(const std::string& path) {
  std::vector<uint8_t> colors(kColors * 4);
  for (int i = 0; i < kColors; ++i) colors[static_cast<size_t>(i) * 4 + 1] = static_cast<uint8_t>(i * 2);
  XpfFile* f = XPFOpen(path.c_str(), "w");
  XpfImageHeader h{};
  h.width = h.height = h.repeat_width = h.repeat_height = g_side;
  h.colors = kColors;
  h.resolution = 10;
  h.size_class = kClass;
  h.image_type = 3;
  if (f && (XPFSetField(f, XPF_FIELD_HEADER, &h, 1) != 0 ||
            XPFSetField(f, XPF_FIELD_COLORS, colors.data(), kColors) != 0)) {
    XPFDiscard(f);
    return nullptr;
  }
  return f;
}

// A TIFF opened for writing with its tags set.
TIFF* OpenTiff() {
  static std::vector<uint16_t> map;
  map.assign(3 * 256, 0);
  for (int i = 0; i < kColors; ++i) map[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 2 * 257);
  TIFF* t = TIFFOpen(TiffPath().c_str(), "w");
  if (!t) return nullptr;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, g_side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, g_side);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  return t;
}

// The three files, each written by a save: -1 when it could not be opened,
// 0 when writing failed, else 1; *seconds the time from the open on.
int WriteRows(double* seconds) {
  XpfFile* f = OpenNative(RowsPath());
  if (!f) return -1;
  const double t0 = Now();
  bool ok = true;
  for (int y = 0; y < g_side && ok; ++y) ok = XPFWriteLine(f, &g_pixels[static_cast<size_t>(y) * Side()]) == 0;
  ok = XPFClose(f) == 0 && ok;
  *seconds = Now() - t0;
  return ok ? 1 : 0;
}

int WriteStored(double* seconds) {
  XpfFile* f = OpenNative(StoredPath());
  if (!f) return -1;
  const double t0 = Now();
  bool ok = true;
  for (const auto& s : g_sublines) ok = ok && XPFWritePackedSubLine(f, s.data(), static_cast<int>(s.size())) == 0;
  ok = XPFClose(f) == 0 && ok;
  *seconds = Now() - t0;
  return ok ? 1 : 0;
}

int WriteTiff(double* seconds) {
  TIFF* t = OpenTiff();
  if (!t) return -1;
  const double t0 = Now();
  bool ok = true;
  for (int y = 0; y < g_side && ok; ++y)
    ok = TIFFWriteScanline(t, &g_frame[static_cast<size_t>(y) * Side()], static_cast<uint32_t>(y), 0) >= 0;
  TIFFClose(t);
  *seconds = Now() - t0;
  return ok ? 1 : 0;
}

// One timed save through write, with its errors.
void TimeSave(benchmark::State& state, int (*write)(double*), const char* open_failed, const char* failed) {
  for (auto _ : state) {
    double seconds = 0;
    const int done = write(&seconds);
    if (done < 0) {
      state.SkipWithError(open_failed);
      return;
    }
    state.SetIterationTime(seconds);
    if (done == 0) state.SkipWithError(failed);
  }
}

void SaveRows(benchmark::State& state) {
  TimeSave(state, WriteRows, "native open failed", "native row save failed");
  g_bytes[0] = FileBytes(RowsPath());
  state.counters["bytes"] = static_cast<double>(g_bytes[0]);
}

template <typename Pixel>
void LoadRowsInto(benchmark::State& state, std::vector<Pixel>& into,
                  int (*read)(XpfFile*, int, Pixel*)) {
  for (auto _ : state) {
    XpfFile* f = XPFOpen(RowsPath().c_str(), "r");
    if (!f) {
      state.SkipWithError("native open failed");
      return;
    }
    const double t0 = Now();
    bool ok = true;
    for (int y = 0; y < g_side && ok; ++y) ok = read(f, y, &into[static_cast<size_t>(y) * Side()]) == 0;
    state.SetIterationTime(Now() - t0);
    XPFClose(f);
    benchmark::DoNotOptimize(into.data());
    if (!ok) state.SkipWithError("native row load failed");
    for (size_t i = 0; ok && i < into.size(); i += 4099)  // spot check
      if (into[i] != g_frame[i]) {
        state.SkipWithError("native pixels differ");
        break;
      }
  }
}

void LoadRows16(benchmark::State& state) { LoadRowsInto<uint16_t>(state, g_pixels16_in, XPFReadLine16); }
void LoadRows32(benchmark::State& state) { LoadRowsInto<uint32_t>(state, g_pixels_in, XPFReadLine); }

// Row buffer: every row into one reused row buffer, as callers of the row API
// use it (the row is used at once and stays in the cache). Before the timed
// part every row is checked against the design once, which also warms the
// file; the timed part decodes every row again into the same buffer.
template <typename Pixel>
void LoadRowsToBuffer(benchmark::State& state, int (*read)(XpfFile*, int, Pixel*)) {
  std::vector<Pixel> row(Side(), 1);
  for (auto _ : state) {
    XpfFile* f = XPFOpen(RowsPath().c_str(), "r");
    if (!f) {
      state.SkipWithError("native open failed");
      return;
    }
    bool ok = true;
    for (int y = 0; y < g_side && ok; ++y) {
      ok = read(f, y, row.data()) == 0;
      const uint8_t* want = &g_frame[static_cast<size_t>(y) * Side()];
      for (size_t x = 0; ok && x < Side(); ++x) ok = row[x] == want[x];
    }
    if (!ok) {
      XPFClose(f);
      state.SkipWithError("native pixels differ");
      return;
    }
    const double t0 = Now();
    for (int y = 0; y < g_side && ok; ++y) {
      ok = read(f, y, row.data()) == 0;
      benchmark::DoNotOptimize(row.data());
    }
    state.SetIterationTime(Now() - t0);
    XPFClose(f);
    if (!ok) state.SkipWithError("native row load failed");
  }
}

void BufferRows16(benchmark::State& state) { LoadRowsToBuffer<uint16_t>(state, XPFReadLine16); }
void BufferRows32(benchmark::State& state) { LoadRowsToBuffer<uint32_t>(state, XPFReadLine); }

// An 8-bit row widened, 32 values a step where the processor has AVX2 (the
// widening as fast as it goes: it is charged to libtiff's side).
__attribute__((target("avx2"))) void WidenAvx2(const uint8_t* from, uint16_t* to, size_t n) {
  size_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
  }
  for (; x < n; ++x) to[x] = from[x];
}

__attribute__((target("avx2"))) void WidenAvx2(const uint8_t* from, uint32_t* to, size_t n) {
  size_t x = 0;
  for (; x + 32 <= n; x += 32) {
    for (int k = 0; k < 4; ++k)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x + 8 * k),
                          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + x + 8 * k))));
  }
  for (; x < n; ++x) to[x] = from[x];
}

void WidenAvx2(const uint8_t*, uint8_t*, size_t) {}

template <typename Pixel>
void Widen(const uint8_t* from, Pixel* to, size_t n) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return WidenAvx2(from, to, n);
  for (size_t x = 0; x < n; ++x) to[x] = from[x];
}

// libtiff's side: TIFFReadScanline into one 8-bit row buffer, and, for the
// same values as ours, that row widened into one 16-bit or 32-bit row.
template <typename Pixel>
void LoadTiffToBuffer(benchmark::State& state) {
  std::vector<uint8_t> row8(Side(), 1);
  std::vector<Pixel> row(Side(), 1);
  const bool widen = sizeof(Pixel) > 1;
  for (auto _ : state) {
    TIFF* t = TIFFOpen(TiffPath().c_str(), "r");
    if (!t) {
      state.SkipWithError("TIFF open failed");
      return;
    }
    bool ok = true;
    for (int y = 0; y < g_side && ok; ++y) {
      ok = TIFFReadScanline(t, row8.data(), static_cast<uint32_t>(y), 0) >= 0 &&
           std::memcmp(row8.data(), &g_frame[static_cast<size_t>(y) * Side()], Side()) == 0;
    }
    TIFFClose(t);
    t = ok ? TIFFOpen(TiffPath().c_str(), "r") : nullptr;  // scanlines of a PackBits strip go forward only
    if (!t) {
      state.SkipWithError(ok ? "TIFF open failed" : "TIFF pixels differ");
      return;
    }
    const double t0 = Now();
    for (int y = 0; y < g_side && ok; ++y) {
      ok = TIFFReadScanline(t, row8.data(), static_cast<uint32_t>(y), 0) >= 0;
      if (widen) {
        Widen(row8.data(), row.data(), row.size());
        benchmark::DoNotOptimize(row.data());
      } else {
        benchmark::DoNotOptimize(row8.data());
      }
    }
    state.SetIterationTime(Now() - t0);
    TIFFClose(t);
    if (!ok) state.SkipWithError("TIFF load failed");
  }
}

void BufferTiff8(benchmark::State& state) { LoadTiffToBuffer<uint8_t>(state); }
void BufferTiff16(benchmark::State& state) { LoadTiffToBuffer<uint16_t>(state); }
void BufferTiff32(benchmark::State& state) { LoadTiffToBuffer<uint32_t>(state); }

// The memory limit of a row load: the same destination rows written by
// memset (nothing read) and by memcpy from a source as large (beyond the
// last-level cache), row by row. Native rows write 2 or 4 bytes a pixel,
// libtiff's 8-bit rows 1, so these bound what any row decoder can reach.
template <typename Pixel>
void WriteLimit(benchmark::State& state, std::vector<Pixel>& into, bool copy) {
  static std::vector<uint32_t> source;
  if (copy && source.size() < into.size() * sizeof(Pixel) / 4) source.assign(into.size() * sizeof(Pixel) / 4, 7);
  const size_t row_bytes = Side() * sizeof(Pixel);
  for (auto _ : state) {
    const double t0 = Now();
    for (int y = 0; y < g_side; ++y) {
      uint8_t* to = reinterpret_cast<uint8_t*>(into.data()) + static_cast<size_t>(y) * row_bytes;
      if (copy)
        std::memcpy(to, reinterpret_cast<const uint8_t*>(source.data()) + static_cast<size_t>(y) * row_bytes, row_bytes);
      else
        std::memset(to, y & 0xFF, row_bytes);
    }
    state.SetIterationTime(Now() - t0);
    benchmark::DoNotOptimize(into.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_side * static_cast<int64_t>(row_bytes));
}

// The same for the row-buffer loads: every row written by memset into one
// reused row buffer (the least any decoder of those rows writes).
template <typename Pixel>
void WriteRowBufferLimit(benchmark::State& state) {
  std::vector<Pixel> row(Side(), 1);
  for (auto _ : state) {
    const double t0 = Now();
    for (int y = 0; y < g_side; ++y) {
      std::memset(row.data(), y & 0xFF, row.size() * sizeof(Pixel));
      benchmark::DoNotOptimize(row.data());
    }
    state.SetIterationTime(Now() - t0);
  }
}

void MemsetRowBuffer16(benchmark::State& state) { WriteRowBufferLimit<uint16_t>(state); }
void MemsetRowBuffer32(benchmark::State& state) { WriteRowBufferLimit<uint32_t>(state); }

void Memset16(benchmark::State& state) { WriteLimit<uint16_t>(state, g_pixels16_in, false); }
void Memset32(benchmark::State& state) { WriteLimit<uint32_t>(state, g_pixels_in, false); }
void Memcpy16(benchmark::State& state) { WriteLimit<uint16_t>(state, g_pixels16_in, true); }
void Memcpy32(benchmark::State& state) { WriteLimit<uint32_t>(state, g_pixels_in, true); }

void SaveStored(benchmark::State& state) {
  TimeSave(state, WriteStored, "native open failed", "native save failed");
  g_bytes[1] = FileBytes(StoredPath());
  state.counters["bytes"] = static_cast<double>(g_bytes[1]);
}

void LoadStored(benchmark::State& state) {
  for (auto _ : state) {
    XpfFile* f = XPFOpen(StoredPath().c_str(), "r");
    if (!f) {
      state.SkipWithError("native open failed");
      return;
    }
    uint16_t* lengths = nullptr;
    const int n = XPFGetField(f, XPF_FIELD_LINE_LENGTHS, reinterpret_cast<void**>(&lengths));
    bool ok = n == static_cast<int>(g_sub_in.size());
    const double t0 = Now();
    uint8_t* at = g_store_in.data();
    for (int i = 0; ok && i < n; ++i) {
      ok = static_cast<size_t>(at - g_store_in.data()) + lengths[i] <= g_store_in.size() &&
           XPFReadPackedSubLine(f, at, lengths[i]) == lengths[i];
      g_sub_in[static_cast<size_t>(i)] = at;
      at += lengths[i];
    }
    state.SetIterationTime(Now() - t0);
    XPFClose(f);
    void* block = lengths;
    XPFFree(&block, XPF_FIELD_LINE_LENGTHS, n);
    if (!ok) state.SkipWithError("native load failed");
    for (size_t i = 0; ok && i < g_sub_in.size(); i += 997)  // spot check
      if (std::memcmp(g_sub_in[i], g_sublines[i].data(), g_sublines[i].size()) != 0)
        state.SkipWithError("native sub-lines differ");
  }
}

// The packer alone: every sub-line of the 32-bit rows into one buffer; or
// the same number of rows taken from the first eight over and over: runs of
// 4 pixels, from rows still in the cache (as the line cache packs them).
void PackRowsFrom(benchmark::State& state, int row_mask) {
  const ZefSizeClass cls = ZEF_SizeClass(kClass, 0, ZEF_MAX_COLORS);
  std::vector<uint8_t> packed(3 * 1024);
  for (auto _ : state) {
    const double t0 = Now();
    int64_t bytes = 0;
    for (int y = 0; y < g_side; ++y) {
      const uint32_t* row = &g_pixels[static_cast<size_t>(y & row_mask) * Side()];
      for (int s = 0; s < ZEF_SubLines(g_side); ++s)
        bytes += ZEF_PackValues(&cls, row + s * 1024, ZEF_SubLineWidth(g_side, s), packed.data());
    }
    state.SetIterationTime(Now() - t0);
    benchmark::DoNotOptimize(packed.data());
    benchmark::DoNotOptimize(bytes);
  }
}

void PackRows(benchmark::State& state) { PackRowsFrom(state, -1); }
void PackShortRuns(benchmark::State& state) { PackRowsFrom(state, 7); }

void SaveTiff(benchmark::State& state) {
  TimeSave(state, WriteTiff, "TIFF open failed", "TIFF save failed");
  g_bytes[2] = FileBytes(TiffPath());
  state.counters["bytes"] = static_cast<double>(g_bytes[2]);
}

bool ReadTiffRows(TIFF* t) {
  bool ok = true;
  for (int y = 0; y < g_side && ok; ++y)
    ok = TIFFReadScanline(t, &g_frame_in[static_cast<size_t>(y) * Side()], static_cast<uint32_t>(y), 0) >= 0;
  return ok;
}

void LoadTiff(benchmark::State& state) {
  if (TIFF* warm = TIFFOpen(TiffPath().c_str(), "r")) {  // the file's pages in memory
    ReadTiffRows(warm);
    TIFFClose(warm);
  }
  for (auto _ : state) {
    TIFF* t = TIFFOpen(TiffPath().c_str(), "r");
    if (!t) {
      state.SkipWithError("TIFF open failed");
      return;
    }
    const double t0 = Now();
    const bool ok = ReadTiffRows(t);
    state.SetIterationTime(Now() - t0);
    TIFFClose(t);
    benchmark::DoNotOptimize(g_frame_in.data());
    if (!ok) state.SkipWithError("TIFF load failed");
    if (ok && g_frame_in != g_frame) state.SkipWithError("TIFF pixels differ");
  }
}

}  // namespace

namespace {

int Start(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--side=", 7) == 0) g_side = std::atoi(argv[i] + 7);
  if (g_side < 1 || g_side > 60000) return 2;
  g_folder = (std::filesystem::temp_directory_path() / ("zef-bench-" + std::to_string(getpid()))).string();
  BuildDesign();
  TIFFSetWarningHandler(nullptr);
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  };
  add("rows/native/save", SaveRows);
  add("rows/tiff_packbits/save", SaveTiff);
  add("rows/native/load16", LoadRows16);
  add("rows/native/load32", LoadRows32);
  add("rows/tiff_packbits/load", LoadTiff);
  add("rowbuf/native/load16", BufferRows16);
  add("rowbuf/native/load32", BufferRows32);
  add("rowbuf/tiff_packbits/load8", BufferTiff8);
  add("rowbuf/tiff_packbits/load8_to16", BufferTiff16);
  add("rowbuf/tiff_packbits/load8_to32", BufferTiff32);
  add("limit/memset/rowbuf16", MemsetRowBuffer16);
  add("limit/memset/rowbuf32", MemsetRowBuffer32);
  add("limit/memset/rows16", Memset16);
  add("limit/memset/rows32", Memset32);
  add("limit/memcpy/rows16", Memcpy16);
  add("limit/memcpy/rows32", Memcpy32);
  add("pack/rows", PackRows);
  add("pack/short_runs_cached", PackShortRuns);
  add("stored/native/save", SaveStored);
  add("stored/native/load", LoadStored);
  return -1;
}

// After the options were read (--help ends the program there), the folder
// and the three files, so that the loads find them in whatever order the
// benchmarks run (the saves write them again, timed).
bool SetUp() {
  std::filesystem::create_directories(g_folder);
  double seconds = 0;
  for (int (*write)(double*) : {WriteRows, WriteStored, WriteTiff})
    if (write(&seconds) != 1) {
      std::fprintf(stderr, "cannot write the design's files in %s\n", g_folder.c_str());
      return false;
    }
  g_bytes[0] = FileBytes(RowsPath());
  g_bytes[1] = FileBytes(StoredPath());
  g_bytes[2] = FileBytes(TiffPath());
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\n%d x %d indexed design, medians of 5; bytes: native %lld (rows) %lld (stored), TIFF %lld\n",
              g_side, g_side, static_cast<long long>(g_bytes[0]), static_cast<long long>(g_bytes[1]),
              static_cast<long long>(g_bytes[2]));
  std::printf("Pixel rows, native against libtiff 8-bit palette PackBits (peer time / our time):\n");
  BenchRatio(reporter, "save 32-bit rows vs TIFF save", Figure("rows/native/save"), Figure("rows/tiff_packbits/save"), 1.0);
  BenchRatio(reporter, "load 16-bit rows vs warm TIFF load", Figure("rows/native/load16"), Figure("rows/tiff_packbits/load"), 2.0);
  BenchRatio(reporter, "load 32-bit rows vs warm TIFF load", Figure("rows/native/load32"), Figure("rows/tiff_packbits/load"), 2.0);
  std::printf("Row buffer, every row into one reused row buffer (peer time / our time):\n");
  BenchRatio(reporter, "load 16-bit rows vs TIFF 8-bit rows", Figure("rowbuf/native/load16"),
             Figure("rowbuf/tiff_packbits/load8"), 2.0);
  BenchRatio(reporter, "load 32-bit rows vs TIFF 8-bit rows", Figure("rowbuf/native/load32"),
             Figure("rowbuf/tiff_packbits/load8"), 2.0);
  BenchRatio(reporter, "load 16-bit rows vs TIFF rows widened to 16", Figure("rowbuf/native/load16"),
             Figure("rowbuf/tiff_packbits/load8_to16"), 2.0);
  BenchRatio(reporter, "load 32-bit rows vs TIFF rows widened to 32", Figure("rowbuf/native/load32"),
             Figure("rowbuf/tiff_packbits/load8_to32"), 2.0);
  auto rowbuf_limit = [&](const char* what, const char* ours, const char* fill) {
    const double t = reporter.Seconds(Figure(ours)), f = reporter.Seconds(Figure(fill)),
                 tiff = reporter.Seconds(Figure("rowbuf/tiff_packbits/load8"));
    if (t > 0 && f > 0 && tiff > 0)
      std::printf("  %-42s ours %8.4f s  memset %8.4f s  ours/limit %.2f  best ratio vs TIFF 8-bit %.2f\n", what, t, f,
                  f / t, tiff / f);
  };
  rowbuf_limit("row buffer load16 vs memset of its rows", "rowbuf/native/load16", "limit/memset/rowbuf16");
  rowbuf_limit("row buffer load32 vs memset of its rows", "rowbuf/native/load32", "limit/memset/rowbuf32");
  std::printf("Memory limit of the loads (the same destination rows written without decoding):\n");
  auto limit = [&](const char* what, const char* ours, const char* fill) {
    const double t = reporter.Seconds(Figure(ours)), f = reporter.Seconds(Figure(fill)),
                 tiff = reporter.Seconds(Figure("rows/tiff_packbits/load"));
    const double bytes = static_cast<double>(g_side) * g_side * (std::strstr(ours, "16") ? 2 : 4);
    if (t > 0 && f > 0 && tiff > 0)
      std::printf("  %-34s ours %6.2f GB/s  %s %6.2f GB/s  ours/limit %.2f  best ratio vs TIFF %.2f\n", what,
                  bytes / t / 1e9, fill + 6, bytes / f / 1e9, f / t, tiff / f);
  };
  limit("load16 vs memset of its rows", "rows/native/load16", "limit/memset/rows16");
  limit("load32 vs memset of its rows", "rows/native/load32", "limit/memset/rows32");
  limit("load16 vs memcpy of its rows", "rows/native/load16", "limit/memcpy/rows16");
  limit("load32 vs memcpy of its rows", "rows/native/load32", "limit/memcpy/rows32");
  std::printf("Packer alone (ZEF_PackValues over every sub-line, no file):\n");
  for (const char* name : {"pack/rows", "pack/short_runs_cached"})
    if (const double t = reporter.Seconds(Figure(name)); t > 0)
      std::printf("  %-34s %8.4f s  %7.0f Mpixel/s\n", name, t, static_cast<double>(g_side) * g_side / t / 1e6);
  std::printf("Stored form (copies of packed sub-lines, no coding; reference only):\n");
  BenchRatio(reporter, "stored save vs TIFF save", Figure("stored/native/save"), Figure("rows/tiff_packbits/save"), 0);
  BenchRatio(reporter, "stored load vs warm TIFF load", Figure("stored/native/load"), Figure("rows/tiff_packbits/load"), 0);
}

void TearDown() { std::filesystem::remove_all(g_folder); }

}  // namespace

const BenchProgram kBenchProgram = {.start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown};
