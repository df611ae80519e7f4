// One A1 sheet at 300 dpi (7015 x 9933 pixels) laid out from a 12000 x 12000
// indexed design of 100 colours as a 2 x 2 grid of colourways with captions,
// rendered band by band and written as page-file rows (an RGB TIFF, the page
// file the print daemon reads), in megapixels of page per second. The peer is
// ImageMagick's montage composing the same 2 x 2 grid with labels from the
// same design pixels (given as a PPM), scaled to the same cell size, in the
// same run. Beside it, the print dialog's preview (262 x 342 pixels) redrawn
// from the same design on A1 (one fitted copy) and on a tiled A0 layout (2 x 2
// colourways at real size over several sheets, the sheet lines drawn), against
// libvips' thumbnail of the same pixels to the same box. Inputs are written
// before the timed parts; each benchmark runs 3 times and the ratios are from
// the medians. bench/printclient/preview_vs_peers.sh installs the peers.
//
//   printclient_bench [--side=N]   (design side, default 12000)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/printclient/printclient.h"
#include "design/printclient/printwin.h"
#include "design/shell/globals.h"
#include "design/shell/prefs.h"
#include "platform/platform.h"
#include "bench/bench_main.h"

namespace {

int g_side = 12000;
constexpr int kColors = 100;
constexpr double kPageW = 594, kPageH = 841, kRes = 300 / 25.4;
std::string g_root, g_ppm, g_page, g_im_out, g_policy;
LayoutSettings g_settings;
std::vector<ColorwayRec> g_colorways;
std::vector<std::vector<ChartEntry>> g_colors;
int g_cell_w = 0, g_cell_h = 0, g_gap = 0;

uint32_t PixelOf(int x, int y) {
  const int band = (y / 40) % 7;
  return static_cast<uint32_t>((x / (4 + band * 48) + y / 90 + band * 13) % kColors);
}
uint32_t Colour(int i) {
  return static_cast<uint32_t>((i * 37) & 255) | static_cast<uint32_t>((255 - i * 23) & 255) << 8 |
         static_cast<uint32_t>((i * 91 + 17) & 255) << 16;
}

bool MakeDesign() {
  storetest::NewImage(g_side, g_side, kColors);
  Image.repeat_width = Image.repeat_height = g_side;
  Image.resolution = 10;
  std::vector<uint32_t> row(g_side);
  FILE* ppm = fopen(g_ppm.c_str(), "wb");
  if (!ppm) return false;
  fprintf(ppm, "P6\n%d %d\n255\n", g_side, g_side);
  std::vector<uint8_t> rgb(static_cast<size_t>(g_side) * 3);
  for (int y = 0; y < g_side; ++y) {
    for (int x = 0; x < g_side; ++x) {
      row[x] = PixelOf(x, y);
      const uint32_t c = Colour(static_cast<int>(row[x]));
      rgb[3 * x] = c & 255, rgb[3 * x + 1] = c >> 8 & 255, rgb[3 * x + 2] = c >> 16 & 255;
    }
    ISL_store(y, -1, row.data());
    if (fwrite(rgb.data(), 1, rgb.size(), ppm) != rgb.size()) return false;
  }
  if (fclose(ppm) != 0) return false;
  for (int i = 0; i < kColors; ++i) Image.display_map[i] = Colour(i);
  // Four colourways of the palette (the display map stands in for each).
  g_colors.assign(4, std::vector<ChartEntry>(kColors));
  g_colorways.assign(4, ColorwayRec{});
  for (int w = 0; w < 4; ++w) {
    snprintf(g_colorways[w].name, sizeof g_colorways[w].name, "Way %d (proof)", w + 1);
    g_colorways[w].count = kColors;
    g_colorways[w].colors = g_colors[w].data();
  }
  Image.colorways = g_colorways.data();
  Image.n_colorways = 4;
  snprintf(Gl.image_path, sizeof Gl.image_path, "/designs/Bench.xpf");
  return true;
}

void Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const int files = SavePrintPages(g_page.c_str(), &g_settings);
    auto t1 = std::chrono::steady_clock::now();
    if (files != 1) {
      state.SkipWithError("the page files were not written");
      return;
    }
    const double s = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(s);
    int w = 0, h = 0;
    DrawImageLayout(0, &g_settings, &w, &h);
    state.counters["megapixels_per_s"] = w * static_cast<double>(h) / 1e6 / s;
  }
}

void Montage(benchmark::State& state) {
  const std::string geometry = std::to_string(g_cell_w) + "x" + std::to_string(g_cell_h) + "!+" +
                               std::to_string(g_gap) + "+" + std::to_string(g_gap);
  for (auto _ : state) {
    const BenchRunResult run = BenchRunProgram(
        {"montage", "-label", "Bench printed using Velmora III", "-pointsize", "35", g_ppm, g_ppm, g_ppm, g_ppm,
         "-tile", "2x2", "-geometry", geometry, g_im_out},
        {"MAGICK_CONFIGURE_PATH=" + g_policy});
    if (run.status != 0) {
      state.SkipWithError("montage failed");
      return;
    }
    const double s = run.seconds;
    state.SetIterationTime(s);
    state.counters["megapixels_per_s"] = (2.0 * g_cell_w + 4 * g_gap) * (2.0 * g_cell_h + 4 * g_gap) / 1e6 / s;
  }
}

// The preview of a layout on a paper, redrawn as the dialog redraws it.
void Preview(benchmark::State& state, const LayoutSettings* layout, double paper_w, double paper_h) {
  PageRec* page = PAGE_Alloc(PV_WIDTH, PV_HEIGHT);
  if (!page) {
    state.SkipWithError("no preview raster");
    return;
  }
  for (auto _ : state) {
    const PreviewGeometry g = PV_Redraw(layout, paper_w, paper_h, page);
    benchmark::DoNotOptimize(page->pixels[0]);
    if (g.width <= 0) state.SkipWithError("nothing drawn");
  }
  PAGE_Free(page);
}

LayoutSettings g_preview_a1, g_preview_a0;

void PreviewA1(benchmark::State& state) { Preview(state, &g_preview_a1, 594, 841); }
void PreviewA0Tiled(benchmark::State& state) { Preview(state, &g_preview_a0, 840, 1188); }

void VipsThumbnail(benchmark::State& state) {
  const std::string out = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/thumbnail.v";
  for (auto _ : state) {
    const BenchRunResult run = BenchRunProgram({"vips", "thumbnail", g_ppm, out, std::to_string(PV_WIDTH), "--height",
                                                std::to_string(PV_HEIGHT)});
    if (run.status != 0) {
      state.SkipWithError("vips thumbnail failed (libvips-tools installed?)");
      return;
    }
    state.SetIterationTime(run.seconds);
  }
}

}  // namespace

namespace {

int Start(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--side=", 7) == 0) g_side = std::atoi(argv[i] + 7);
  return g_side < 16 || g_side > 60000 ? 2 : -1;
}

// The page's size, set up before the run and printed after it.
int g_page_w = 0, g_page_h = 0;

bool SetUp() {
  g_root = (std::filesystem::temp_directory_path() / ("printclient-bench-" + std::to_string(getpid()))).string();
  setenv("VELMORA_ROOT", g_root.c_str(), 1);
  const std::string temp = OS_GetPathName(OS_PATH_TEMP);
  std::filesystem::create_directories(temp);
  g_ppm = temp + "/design.ppm";
  g_page = temp + "/page.prntemp";
  g_im_out = temp + "/montage.ppm";
  // ImageMagick's own resource ceilings for this run: room for four copies of
  // the design in memory (the system policy would send them to a small disk cache).
  g_policy = temp + "/magick";
  std::filesystem::create_directories(g_policy);
  if (FILE* f = fopen((g_policy + "/policy.xml").c_str(), "w")) {
    fprintf(f, "<policymap>\n<policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
               "<policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
               "<policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
               "<policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
               "<policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
               "<policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n</policymap>\n");
    fclose(f);
  }
  PAGE_FontPath = PRINT_FONT_PATH;
  if (!MakeDesign()) {
    fprintf(stderr, "printclient_bench: cannot write the input files in %s\n", temp.c_str());
    return false;
  }
  std::memset(&g_settings, 0, sizeof g_settings);
  g_settings.kind = LAYOUT_IMAGE;
  g_settings.columns = g_settings.rows = 2;
  for (int k = 0; k < 4; ++k) g_settings.cells[k] = static_cast<uint8_t>(k + 1);
  g_settings.size_mode = 1;
  g_settings.copy_w = g_settings.copy_h = 1200;  // fitted into the cells
  g_settings.page_w = kPageW;
  g_settings.page_h = kPageH;
  g_settings.resolution = kRes;
  Cfg.caption_on = 1;
  Cfg.caption_pos = 1;
  Cfg.text_mm = 3;
  snprintf(Cfg.caption, sizeof Cfg.caption, "$n printed using Velmora III $v");
  Cfg.box_flags = 0;
  Cfg.gap_x = Cfg.gap_y = 2;
  PR_list[0].port_type = PORT_COMMAND;
  DrawImageLayout(0, &g_settings, &g_page_w, &g_page_h);
  g_cell_w = BoundingBoxW - static_cast<int>(2 * kRes);
  g_cell_h = BoundingBoxH - static_cast<int>(2 * kRes) - static_cast<int>(3.5 * kRes);
  g_gap = static_cast<int>(kRes);
  // The dialog's layouts: A1 with the design fitted; A0 sheets under a 2 x 2
  // grid of colourways at real size (1200 mm each at 10 pixels per mm).
  g_preview_a1 = LayoutSettings{};
  g_preview_a1.kind = LAYOUT_IMAGE;
  g_preview_a1.columns = g_preview_a1.rows = 1;
  g_preview_a1.cells[0] = 1;
  g_preview_a1.size_mode = 1;
  g_preview_a1.page_w = kPageW;
  g_preview_a1.page_h = kPageH;
  PD_FitImage(&g_preview_a1, g_side / 10.0, g_side / 10.0);
  g_preview_a0 = g_settings;
  g_preview_a0.tiled = 1;
  g_preview_a0.size_mode = 0;
  g_preview_a0.copy_w = g_preview_a0.copy_h = g_side / 10.0;
  g_preview_a0.page_w = 840;
  g_preview_a0.page_h = 1188;
  g_preview_a0.resolution = 0;
  benchmark::RegisterBenchmark("preview/ours_a1", PreviewA1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  benchmark::RegisterBenchmark("preview/ours_a0_tiled", PreviewA0Tiled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  benchmark::RegisterBenchmark("preview/vips_thumbnail", VipsThumbnail)
      ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a1_grid/ours_page_rows", Ours)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a1_grid/imagemagick_montage", Montage)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nPreview of %d x %d pixels from a %d x %d design; medians:\n", PV_WIDTH, PV_HEIGHT, g_side, g_side);
  const std::string vips = "preview/vips_thumbnail/iterations:1/manual_time";
  BenchRatio(reporter, "preview A1 vs vips thumbnail", "preview/ours_a1/min_time:1.000", vips, 10.0);
  BenchRatio(reporter, "preview tiled A0 vs vips thumbnail", "preview/ours_a0_tiled/min_time:1.000", vips, 10.0);
  const int w = g_page_w, h = g_page_h;
  const std::string ours = "a1_grid/ours_page_rows/iterations:1/manual_time";
  const std::string peer = "a1_grid/imagemagick_montage/iterations:1/manual_time";
  if (reporter.Counter(ours, "megapixels_per_s") <= 0) return;  // a run filtered to the preview
  std::printf("\nA1 at 300 dpi (%d x %d pixels), 2 x 2 cells of %d x %d from a %d x %d design; medians:\n", w, h,
              g_cell_w, g_cell_h, g_side, g_side);
  std::printf("megapixels per second: ours %.1f, ImageMagick montage %.1f\n",
              reporter.Counter(ours, "megapixels_per_s"), reporter.Counter(peer, "megapixels_per_s"));
  BenchRatioOf("A1 grid layout, megapixels per second", 1 / std::max(reporter.Counter(ours, "megapixels_per_s"), 1e-9),
               1 / std::max(reporter.Counter(peer, "megapixels_per_s"), 1e-9), 3.0);
}

void TearDown() { std::filesystem::remove_all(g_root); }

}  // namespace

const BenchProgram kBenchProgram = {
    .start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown, .repetitions = 3};
