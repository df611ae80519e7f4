// Colourway thumbnails of a 12000 x 12000 indexed design of 256 colours with
// 12 colourways, each thumbnail 1000 x 1000 pixels written as TIFF:
//   Thumbs/12x1000/ours   the thumbnail writer of the colourways mode
//   Thumbs/12x1000/vips   vips subsample 12 x 12 of the same indices, then
//                         vips maplut through each colourway's table into a
//                         TIFF (13 commands, the same output)
// After the run: the ratio (target: ours at least 3 x faster) and the peak
// resident memory, ours from a fresh process that loads the design and
// writes the 12 thumbnails (target: below 16 MB above the loaded design).
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/files/textile_design.h"
#include "design/charts/charts.h"
#include "design/charts/thumbnails_internal.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"

namespace {

// Measures writing 12 colourway thumbnails of one large design, in time against vips and in peak
// memory in a process of its own. SetUp saves the design once as .xpf and once for vips and builds
// the colour tables of both sides from the same Channel function, so the outputs can be compared.
// After the timed runs Report starts this program again with --child; Start then loads the saved
// design, writes the thumbnails and prints its memory figures for Report to parse. The folder has
// to last until Report is done.
constexpr int kWays = 12, kThumb = 1000, kColors = 256;
std::string folder;
std::string Path(const std::string& name) { return folder + "/" + name; }
long vips_peak_kb = 0;

// Colourway k's colours: a fixed pseudo-random table per colourway.
std::vector<ColorwayRec> ways;
// Owns the colours that ways points to, and Image.colorways in turn points into ways. Neither
// vector may be resized while Image is in use.
std::vector<std::vector<ChartEntry>> way_colors;
// Wraps at 256. For colourway 1, index 2: red is 2 * 48 + 11 = 107, green 2 * 102 + 18 = 222, blue
// 2 * 156 + 25 = 337, which becomes 81.
uint8_t Channel(int k, int i, int c) { return static_cast<uint8_t>((i * (31 + 17 * k + 54 * c) + 11 * k + 7 * c) & 0xFF); }

// Attaches the tables to the current Image. The child calls it too, after loading, because the
// design is saved before the colourways are set.
void MakeColorways() {
  ways.assign(kWays, ColorwayRec{});
  way_colors.assign(kWays, std::vector<ChartEntry>(kColors));
  for (int k = 0; k < kWays; ++k) {
    std::snprintf(ways[k].name, sizeof ways[k].name, "cw%02d", k);
    for (int i = 0; i < kColors; ++i) {
      ChartEntry& e = way_colors[k][i];
      e.flags = CHART_IN_USE | CHART_KIND_RGB | CHART_DERIVED;
      e.red = Channel(k, i, 0);
      e.green = Channel(k, i, 1);
      e.blue = Channel(k, i, 2);
    }
    ways[k].count = kColors;
    ways[k].colors = way_colors[k].data();
  }
  Image.colorways = ways.data();
  Image.n_colorways = kWays;
}

// The design as the edited image: the file benchmarks' textile design with
// a table of 256 colours.
void BuildDesign() {
  NewFreeImage();
  Image.width = Image.height = textile::kSide;
  Image.ncolors = kColors;
  Image.resolution = 10;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  for (int i = 0; i < kColors; ++i)
    Image.colors[i] = {0, textile::Channel(i, 0), textile::Channel(i, 1), textile::Channel(i, 2)};
  AllocImage(nullptr, 0);
  // One row buffer serves the whole design; 12,000 x 12,000 indices of 32 bits at once would take
  // 576 MB.
  std::vector<uint32_t> row;
  for (int y = 0; y < textile::kSide; ++y) {
    textile::DesignRow(y, row);
    ISL_store(y, -1, row.data());
  }
}

// Returns 0 on success, as its callers test, and -1 when there is no format to write. The range 0
// to kWays - 1 includes both ends.
int WriteThumbs(const std::string& out) {
  thumbs::Format formats[thumbs::kFormatsMax];
  const int n = thumbs::ListFormats(formats);
  if (n < 1) return -1;
  thumbs::Prefs p;
  thumbs::Defaults(&p);
  p.width = p.height = kThumb;
  std::snprintf(p.folder, sizeof p.folder, "%s", out.c_str());
  std::snprintf(p.base, sizeof p.base, "design");
  char failed[512];
  return thumbs::Save(p, formats[0], 0, kWays - 1, failed, sizeof failed);  // TIFF, uncompressed
}

void Ours(benchmark::State& state) {
  for (auto _ : state)
    if (WriteThumbs(Path("ours")) != 0) {
      state.SkipWithError("the thumbnails failed");
      return;
    }
}

void Vips(benchmark::State& state) {
  for (auto _ : state) {
    long kb = 0, peak = 0;
    // Shrinks the indices, not the colours, so this step is done once for all colourways: 12,000 /
    // 12 gives the 1000 pixels of a thumbnail.
    double total = BenchRun({"vips", "subsample", Path("design.v"), Path("small.v"), "12", "12"}, &kb, true);
    peak = kb;
    for (int k = 0; k < kWays && total >= 0; ++k) {
      const double s = BenchRun({"vips", "maplut", Path("small.v"), Path("vips/cw" + std::to_string(k) + ".tif"),
                                 Path("lut" + std::to_string(k) + ".v")},
                                &kb, true);
      // A failed command turns the total into -1, which stops the loop and skips the benchmark.
      total = s < 0 ? -1 : total + s;
      // The commands run one after another, so their peaks are not added: the largest one counts.
      peak = std::max(peak, kb);
    }
    if (total < 0) {
      state.SkipWithError("vips is missing or failed");
      return;
    }
    vips_peak_kb = peak;
    state.SetIterationTime(total);
  }
}

// Writes an 8-bit PNG, grey for one channel, else RGB. row_of fills the same buffer for each row;
// it is a plain function pointer, so a lambda passed here cannot capture and gets its value
// through arg.
bool WritePng(const std::string& path, int width, int height, int channels,
              void (*row_of)(int y, std::vector<uint8_t>& bytes, int arg), int arg) {
  FILE* pf = std::fopen(path.c_str(), "wb");
  if (!pf) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, pf);
  png_set_IHDR(png, info, width, height, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The lowest compression that still compresses, for speed; the file is only a step towards the
  // .v file.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * channels);
  for (int y = 0; y < height; ++y) {
    row_of(y, bytes, arg);
    png_write_row(png, bytes.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(pf) == 0;
}

// The child returns 0 before set_up is reached, so it neither rebuilds the design nor removes its
// parent's folder. A failed write travels as the third number printed, not as the exit status.
int Start(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    // A fresh process: load the design, write the 12 thumbnails, report the peaks.
    folder = argv[2];
    LoadImage(Path("design.xpf").c_str(), LOAD_GIVEN, 0);
    MakeColorways();
    // Taken after the design and the colourways are in memory and before the first thumbnail. The
    // peak printed below counts from the start of the process, so it also covers any peak during
    // loading.
    const long loaded = BenchStatusKib("VmRSS:");
    const int r = WriteThumbs(Path("child"));
    std::printf("%ld %ld %d\n", BenchStatusKib("VmHWM:"), loaded, r);
    return 0;
  }
  return -1;
}

bool SetUp() {
  folder = (std::filesystem::temp_directory_path() / ("velmora-thumbs-bench-" + std::to_string(getpid()))).string();
  for (const char* sub : {"", "/ours", "/vips", "/child"}) std::filesystem::create_directories(folder + sub);
  std::fprintf(stderr, "writing the design as .xpf and for vips ...\n");
  BuildDesign();
  SaveImage(Path("design.xpf").c_str(), SAVE_PLAIN);
  MakeColorways();
  // The grey value of a pixel is its colour index, which vips maplut later uses as the position in
  // a colourway's table.
  WritePng(Path("design.png"), textile::kSide, textile::kSide, 1,
           [](int y, std::vector<uint8_t>& bytes, int) {
             std::vector<uint32_t> row;
             textile::DesignRow(y, row);
             for (int x = 0; x < textile::kSide; ++x) bytes[static_cast<size_t>(x)] = static_cast<uint8_t>(row[x]);
           },
           0);
  BenchRun({"vips", "copy", Path("design.png"), Path("design.v")}, nullptr, true);
  for (int k = 0; k < kWays; ++k) {
    const std::string png = Path("lut" + std::to_string(k) + ".png");
    // A 256 x 1 RGB image: pixel i holds the colour of index i in colourway k.
    WritePng(png, kColors, 1, 3,
             [](int, std::vector<uint8_t>& bytes, int k) {
               for (int i = 0; i < kColors; ++i)
                 for (int c = 0; c < 3; ++c) bytes[static_cast<size_t>(3 * i + c)] = Channel(k, i, c);
             },
             k);
    BenchRun({"vips", "copy", png, Path("lut" + std::to_string(k) + ".v")}, nullptr, true);
  }
  // Both sides are compared by wall time; for vips it is the sum over its 13 commands.
  benchmark::RegisterBenchmark("Thumbs/12x1000/ours", Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  benchmark::RegisterBenchmark("Thumbs/12x1000/vips", Vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  return true;
}

// Whether the two sides wrote the same pixels (first thumbnail).
bool SamePixels() {
  const std::string a = Path("ours/design-cw00.tif"), b = Path("vips/cw0.tif");
  // The first command writes a mask that is 0 where the pixels agree; the second prints the mask's
  // maximum on our standard output. The returned value only tells that both commands ran.
  return BenchRun({"vips", "relational", a, b, Path("diff.v"), "noteq"}, nullptr, true) >= 0 &&
         BenchRun({"vips", "max", Path("diff.v")}, nullptr, false) >= 0;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\n12 thumbnails of 1000 x 1000 from a 12000 x 12000 design of 256 colours (TIFF, uncompressed)\n");
  BenchRatio(reporter, "Thumbs/12x1000 vs vips", "Thumbs/12x1000/ours/iterations:1/real_time",
             "Thumbs/12x1000/vips/iterations:1/manual_time", 3);
  long hwm = 0, loaded = 0;
  int r = -1;
  std::sscanf(BenchRunSelf({"--child", folder}).c_str(), "%ld %ld %d", &hwm, &loaded, &r);
  // Both figures are in KiB: a peak of 204,800 over 194,560 loaded gives 10.0 MB above, which
  // meets the target.
  const double above = (hwm - loaded) / 1024.0;
  std::printf("peak resident: ours %.1f MB, %.1f MB above the loaded design (%.1f MB) %s; target < 16 MB above: %s;"
              " vips %.1f MB (largest command)\n",
              hwm / 1024.0, above, loaded / 1024.0, r == 0 ? "done" : "FAILED", above < 16 ? "met" : "NOT met",
              vips_peak_kb / 1024.0);
  std::fflush(stdout);
  std::printf("first thumbnail, pixels differing from vips' (max of a not-equal mask, 0 = none): ");
  // vips max writes straight to the same output from its own process. Without the flush its number
  // could appear ahead of this text.
  std::fflush(stdout);
  SamePixels();
  std::printf("\n");
}

void TearDown() { std::filesystem::remove_all(folder); }

}  // namespace

// With repetitions left at 0, the shared default of 5 applies.
const BenchProgram kBenchProgram = {.start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown};
