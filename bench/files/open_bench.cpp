// Opening a design, side by side with the peers in the same run:
//   Open/xpf           LoadImage of a 12000 x 12000 native design of textile
//                      character (250 colours) and the RGB rows of the first
//                      1280 x 1024 window through the display colour map
//   Open/vips_png      vips decoding the same pixels from a palette PNG into
//                      RGB (rawsave to /dev/null), likewise the PackBits TIFF
//   Open/vips_tiff, Open/magick_png, Open/magick_tiff  the same for
//                      ImageMagick's convert (rgb:/dev/null)
//   Open/xpf-process   the same open to the first window as a fresh process
//                      of this program, as a user runs it
//   Open/vips_crop     `vips crop` of the same first window from the TIFF,
//                      a fresh process too (the peer's fair form: it decodes
//                      only what the window needs)
//   Nearest/<kind>     nearest-index lookups of random colours in a palette
//                      of 250: the tree's exact nearest search, its greedy
//                      walk, a brute-force scan, and convert -remap (the
//                      lookups of a 1000 x 1000 image, decoding included)
// Programs run as fresh processes give their processor time (every thread)
// as the counter cpu_ms. After the run: ratios to the fastest peer, and the
// resident memory of a fresh process that opened the design and drew its
// first window beside the size of the stored design plus that window.
// files_bench --write-files <folder> writes the inputs alone (for profiling
// files_bench --open-only <folder>).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/files/textile_design.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "bench/bench_main.h"

extern char** environ;

namespace {

using textile::Channel;
using textile::DesignRow;
using textile::kColors;
using textile::kSide;
constexpr int kWindowW = 1280, kWindowH = 1024;

std::string folder;
std::string Path(const char* name) { return folder + "/" + name; }

void WriteFiles() {
  textile::BuildImage();
  std::vector<uint32_t> row;
  SaveImage(Path("design.xpf").c_str(), SAVE_PLAIN);

  std::vector<uint8_t> bytes(kSide);
  TIFF* t = TIFFOpen(Path("design.tif").c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint16_t> map[3];
  for (int k = 0; k < 3; ++k) {
    map[k].assign(256, 0);
    for (uint32_t i = 0; i < kColors; ++i) map[k][i] = static_cast<uint16_t>(Channel(i, k) * 257);
  }
  TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  FILE* pf = std::fopen(Path("design.png").c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, pf);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(kColors);
  for (uint32_t i = 0; i < kColors; ++i) palette[i] = {Channel(i, 0), Channel(i, 1), Channel(i, 2)};
  png_set_PLTE(png, info, palette.data(), kColors);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y) {
    DesignRow(y, row);
    for (int x = 0; x < kSide; ++x) bytes[static_cast<size_t>(x)] = static_cast<uint8_t>(row[static_cast<size_t>(x)]);
    TIFFWriteScanline(t, bytes.data(), static_cast<uint32_t>(y), 0);
    png_write_row(png, bytes.data());
  }
  TIFFClose(t);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(pf);

  // Lookups for -remap: a palette image and 1000 x 1000 random colours.
  std::ofstream pal(Path("palette.ppm"), std::ios::binary);
  pal << "P6\n" << kColors << " 1\n255\n";
  for (uint32_t i = 0; i < kColors; ++i) pal << Channel(i, 0) << Channel(i, 1) << Channel(i, 2);
  std::ofstream query(Path("query.ppm"), std::ios::binary);
  query << "P6\n1000 1000\n255\n";
  std::mt19937 rng(3);
  for (int i = 0; i < 3000000; ++i) query << static_cast<char>(rng() & 0xFF);
}

// Resident memory of this process from /proc/self/smaps_rollup, on stderr:
// all of it, the anonymous part and the part mapped from files.
bool detail = false;
void Resident(const char* stage) {
  if (!detail) return;
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  long rss = 0, anon = 0;
  while (std::getline(in, line)) {
    if (line.rfind("Rss:", 0) == 0) rss = std::atol(line.c_str() + 4);
    if (line.rfind("Anonymous:", 0) == 0) anon = std::atol(line.c_str() + 10);
  }
  const struct mallinfo2 m = mallinfo2();
  std::fprintf(stderr,
               "%-8s resident %6ld kB, anonymous %6ld kB, from files %6ld kB; malloc: in use %zu kB,"
               " free in its heap %zu kB, mapped %zu kB\n",
               stage, rss, anon, rss - anon, m.uordblks / 1024, m.fordblks / 1024, m.hblkhd / 1024);
}

// Opens the design and maps the first window's rows to RGB (into a frame
// every byte of which is written: allocated without clearing it first).
void OpenAndDraw(std::unique_ptr<uint8_t[]>& rgb) {
  Resident("before");
  LoadImage(Path("design.xpf").c_str(), LOAD_GIVEN, 0);
  Resident("opened");
  std::vector<uint32_t> values(kWindowW);
  if (!rgb) rgb.reset(new uint8_t[static_cast<size_t>(kWindowW) * kWindowH * 3]);
  const uint32_t* map = Image.display_map;
  for (int y = 0; y < kWindowH; ++y) {
    EXP_LineRead(values.data(), y, 0, kWindowW);
    uint8_t* out = rgb.get() + static_cast<size_t>(y) * kWindowW * 3;
    for (int x = 0; x < kWindowW; ++x) {
      const uint32_t w = map[values[static_cast<size_t>(x)] & RLE_size->value_mask];
      out[3 * x] = static_cast<uint8_t>(w);
      out[3 * x + 1] = static_cast<uint8_t>(w >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(w >> 16);
    }
  }
  Resident("drawn");
}

const char* Magick() { return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "/usr/bin/convert"; }

void OpenXpf(benchmark::State& state) {
  std::unique_ptr<uint8_t[]> rgb;
  for (auto _ : state) {
    OpenAndDraw(rgb);
    benchmark::DoNotOptimize(rgb.get());
  }
  if (Image.width != kSide || Image.height != kSide) state.SkipWithError("the design did not open");
}

// A fresh process timed by the wall, with its processor time (every thread,
// user and system) beside it as the counter cpu_ms.
void Peer(benchmark::State& state, std::vector<std::string> args) {
  double cpu = 0;
  for (auto _ : state) {
    const BenchRunResult r = BenchRunProgram(args, {}, true);
    if (r.seconds < 0 || r.status != 0) {
      state.SkipWithError("the peer is missing or failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    cpu += r.cpu;
  }
  state.counters["cpu_ms"] = benchmark::Counter(1e3 * cpu / static_cast<double>(state.iterations()));
}

std::vector<uint8_t> queries;
void MakeQueries() {
  std::mt19937 rng(9);
  queries.resize(3 << 20);
  for (uint8_t& q : queries) q = static_cast<uint8_t>(rng());
}

void OpenTree() {
  LOPT_close();
  LOPT_open();
  for (uint32_t i = kColors; i-- > 0;) LOPT_insert(static_cast<uint16_t>(i), Channel(i, 0), Channel(i, 1), Channel(i, 2));
}

template <uint16_t (*Lookup)(uint8_t, uint8_t, uint8_t)>
void NearestTree(benchmark::State& state) {
  OpenTree();
  const size_t n = queries.size() / 3;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (size_t k = 0; k < n; ++k) sum += Lookup(queries[3 * k], queries[3 * k + 1], queries[3 * k + 2]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  LOPT_close();
}

void NearestBrute(benchmark::State& state) {
  const size_t n = queries.size() / 3;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (size_t k = 0; k < n; ++k) {
      int best = INT32_MAX;
      uint32_t at = 0;
      for (uint32_t i = 0; i < kColors; ++i) {
        const int dr = queries[3 * k] - Channel(i, 0), dg = queries[3 * k + 1] - Channel(i, 1),
                  db = queries[3 * k + 2] - Channel(i, 2);
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) best = d, at = i;
      }
      sum += at;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

}  // namespace

namespace {

int Start(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--open-only") == 0) {
    // A fresh process: open, draw the first window, report the peak resident
    // size (with --detail also the resident memory at each stage, on stderr).
    folder = argv[2];
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--detail") == 0) detail = true;
      else return 2;
    }
    const long before = BenchStatusKib("VmRSS:");
    std::unique_ptr<uint8_t[]> rgb;
    OpenAndDraw(rgb);
    std::printf("%ld %ld\n", BenchStatusKib("VmHWM:"), before);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--write-files") == 0) {
    // The inputs alone, into a folder of the caller's, for profiling a
    // fresh process with --open-only.
    folder = argv[2];
    std::filesystem::create_directories(folder);
    WriteFiles();
    return 0;
  }
  return -1;
}

bool SetUp() {
  folder = (std::filesystem::temp_directory_path() / ("velmora-open-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  std::fprintf(stderr, "writing the design as .xpf, .png and .tif ...\n");
  WriteFiles();
  MakeQueries();
  NewFreeImage();
  // ImageMagick's packaged policy refuses images above 128 megapixels; the
  // peer gets limits that let it read this one.
  {
    std::ofstream policy(Path("policy.xml"));
    policy << "<policymap>\n"
              "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
              "  <policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>\n"
              "</policymap>\n";
    setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
  }

  benchmark::RegisterBenchmark("Open/xpf", OpenXpf)->Unit(benchmark::kMillisecond)->UseRealTime();
  const std::string png = Path("design.png"), tif = Path("design.tif");
  benchmark::RegisterBenchmark("Open/vips_png", Peer, std::vector<std::string>{"vips", "rawsave", png, "/dev/null"})
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("Open/vips_tiff", Peer, std::vector<std::string>{"vips", "rawsave", tif, "/dev/null"})
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("Open/magick_png", Peer, std::vector<std::string>{Magick(), png, "rgb:/dev/null"})
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("Open/magick_tiff", Peer, std::vector<std::string>{Magick(), tif, "rgb:/dev/null"})
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  char self[4096];
  const ssize_t self_len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (self_len > 0) {
    self[self_len] = 0;
    benchmark::RegisterBenchmark("Open/xpf-process", Peer,
                                 std::vector<std::string>{self, "--open-only", folder})
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  }
  benchmark::RegisterBenchmark("Open/vips_crop", Peer,
                               std::vector<std::string>{"vips", "crop", tif, Path("crop.v"), "0", "0",
                                                        std::to_string(kWindowW), std::to_string(kWindowH)})
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("Nearest/tree", NearestTree<LOPT_nearest>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Nearest/greedy", NearestTree<LOPT_search>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Nearest/brute", NearestBrute)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Nearest/magick_remap", Peer,
                               std::vector<std::string>{Magick(), Path("query.ppm"), "-dither", "None", "-remap",
                                                        Path("palette.ppm"), "ppm:/dev/null"})
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nOpening a 12000 x 12000 design to its first full frame (target: 5 x the fastest peer)\n");
  double fastest = 0;
  std::string fastest_name;
  const std::string ours = "Open/xpf/real_time";
  for (const char* p : {"Open/vips_png", "Open/vips_tiff", "Open/magick_png", "Open/magick_tiff"}) {
    const std::string name = std::string(p) + "/iterations:1/manual_time";
    const double s = reporter.Seconds(name);
    if (s > 0 && (fastest == 0 || s < fastest)) fastest = s, fastest_name = name;
    BenchRatio(reporter, p, ours, name, 5);
  }
  if (fastest > 0) BenchRatio(reporter, ("fastest: " + fastest_name.substr(0, fastest_name.find("/iter"))).c_str(), ours, fastest_name, 5);
  std::printf("Both as fresh processes, the peer cropping the first window (target: 5)\n");
  BenchRatio(reporter, "fresh process vs vips crop of the window", "Open/xpf-process/iterations:1/manual_time",
             "Open/vips_crop/iterations:1/manual_time", 5);
  // Processor time of every thread, user and system (medians): the peer
  // works on several threads.
  BenchRatioOf("the same by processor time",
               reporter.Counter("Open/xpf-process/iterations:1/manual_time", "cpu_ms") / 1e3,
               reporter.Counter("Open/vips_crop/iterations:1/manual_time", "cpu_ms") / 1e3, 5);
  std::printf("\nNearest-index lookups (1000 x 1000 colours; target: 3 x ImageMagick -remap)\n");
  const double per_lookup_im = reporter.Seconds("Nearest/magick_remap/iterations:1/manual_time") / 1e6;
  const double n = static_cast<double>(queries.size() / 3);
  for (const char* ours : {"Nearest/tree", "Nearest/greedy", "Nearest/brute"})
    BenchRatioOf(ours, reporter.Seconds(ours) / n, per_lookup_im, 3);
  BenchRatioOf("tree against brute force", reporter.Seconds("Nearest/tree") / n,
               reporter.Seconds("Nearest/brute") / n, 1);

  // Resident memory of a fresh process that opened the design.
  const std::string out = BenchRunSelf({"--open-only", folder});
  const double stored = static_cast<double>(std::filesystem::file_size(Path("design.xpf")));
  const double window = 4.0 * kWindowW * kWindowH;
  long hwm_kb = 0, before_kb = 0;
  if (std::sscanf(out.c_str(), "%ld %ld", &hwm_kb, &before_kb) == 2) {
    const double hwm = 1024.0 * hwm_kb, grown = 1024.0 * (hwm_kb - before_kb);
    std::printf("\nResident after opening: peak %.1f MB, of which %.1f MB before the design was opened\n"
                "(program and libraries); the design added %.1f MB; stored design %.1f MB + window %.1f MB"
                " = %.1f MB  %s\n",
                hwm / 1e6, 1024.0 * before_kb / 1e6, grown / 1e6, stored / 1e6, window / 1e6,
                (stored + window) / 1e6, grown <= stored + window ? "met" : "NOT met");
  }
}

void TearDown() { std::filesystem::remove_all(folder); }

}  // namespace

const BenchProgram kBenchProgram = {.start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown};
