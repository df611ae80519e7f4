// Separating an N x N design of 8 ink layers (4 levels each) into 8
// screened, trapped 1-bit Group 4 TIFFs: zk-outputd as a program, then
// ImageMagick on the same pixels in the same run (channel extraction,
// "-morphology Dilate Disk:2", "-ordered-dither o8x8", "-compress Group4",
// one command per layer). Prints megapixels per second of output layers and
// peak memory of each, and their ratios. Target: at least 5 times
// ImageMagick's rate, below a tenth of its peak memory.
//
//   outputd_bench [size (20000)] [work folder (a new one in /var/tmp)] [ours]
// "ours" leaves ImageMagick out (for profiling the daemon alone).
//
// ImageMagick runs with a policy of its own in the work folder, so that its
// default limits (16K pixels a side, 256 MiB) do not refuse the image.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "design/imagestore/layers.h"
#include "outputd/outputd.h"
#include "bench/bench_main.h"

namespace {

constexpr int kLayers = 8;    // ink layers
constexpr int kLevels = 4;
constexpr int kColors = 64;
constexpr double kResolution = 20;  // pixels per mm, also the screen's

uint8_t Level(int colour, int layer) {  // layer 1..8
  return ((colour >> ((layer - 1) % 6)) & 1) ? static_cast<uint8_t>(1 + (colour + layer) % 3) : 0;
}

// Colour of a pixel: blocks and bands with runs of a hundred pixels or so.
int Colour(int x, int y) { return ((x / 211 + y / 173) * 7 + x / 97 + (y / 61) * 3) % kColors; }

using Result = BenchRunResult;

bool WriteInputs(const std::string& work, int n) {
  // The design.
  XpfFile* f = XPFOpen((work + "/bench.xpf").c_str(), "w");
  if (!f) return false;
  XpfImageHeader h{};
  h.width = h.height = h.repeat_width = h.repeat_height = n;
  h.colors = kColors;
  h.resolution = kResolution;
  h.size_class = static_cast<uint8_t>(ZEF_BestClass(kColors));
  h.image_type = 6;
  std::vector<uint8_t> table(kColors * 4, 128);
  std::vector<LayerRec> layers(kLayers + 1);
  std::memset(layers.data(), 0, layers.size() * sizeof(LayerRec));
  for (int l = 0; l <= kLayers; ++l) {
    layers[static_cast<size_t>(l)].levels = l ? kLevels : 2;
    for (int k = 0; k < layers[static_cast<size_t>(l)].levels; ++k)
      layers[static_cast<size_t>(l)].density[k] = static_cast<uint8_t>(k * 255 / (layers[static_cast<size_t>(l)].levels - 1));
  }
  std::vector<uint8_t> combos(kColors * (kLayers + 1));
  for (int c = 0; c < kColors; ++c)
    for (int l = 1; l <= kLayers; ++l) combos[static_cast<size_t>(c) * (kLayers + 1) + l] = Level(c, l);
  if (XPFSetField(f, XPF_FIELD_HEADER, &h, 1) || XPFSetField(f, XPF_FIELD_COLORS, table.data(), kColors) ||
      XPFSetField(f, XPF_FIELD_LAYERS, layers.data(), kLayers + 1) || XPFSetField(f, XPF_FIELD_COMBINATIONS, combos.data(), 1)) {
    XPFDiscard(f);
    return false;
  }
  // The same pixels for ImageMagick: the grey of each layer (255 - tone) as
  // the channels of three RGB TIFFs.
  ZefFile* rgb[3];
  for (int i = 0; i < 3; ++i) {
    rgb[i] = ZEF_Open((work + "/layers" + std::to_string(i) + ".tif").c_str(), "w");
    if (!rgb[i]) return false;
    rgb[i]->info->width = rgb[i]->info->height = n;
    rgb[i]->info->image_type = ZEF_TYPE_RGB;
    rgb[i]->info->option = 2;  // LZW
    rgb[i]->info->resolution = kResolution;
    if (ZEF_WriteInfo(rgb[i]) != 0) return false;
  }
  std::vector<uint32_t> row(static_cast<size_t>(n));
  std::vector<uint8_t> channels(static_cast<size_t>(n) * 3);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(Colour(x, y));
    if (XPFWriteLine(f, row.data()) != 0) return false;
    for (int i = 0; i < 3; ++i) {
      for (int x = 0; x < n; ++x)
        for (int c = 0; c < 3; ++c) {
          const int layer = i * 3 + c + 1;
          channels[static_cast<size_t>(x) * 3 + c] =
              layer <= kLayers ? static_cast<uint8_t>(255 - Level(static_cast<int>(row[static_cast<size_t>(x)]), layer) * 255 / (kLevels - 1)) : 255;
        }
      if (ZEF_WriteRGBLine(rgb[i], channels.data()) != 0) return false;
    }
  }
  for (ZefFile* z : rgb)
    if (ZEF_Close(z) != 0) return false;
  return XPFClose(f) == 0;
}

}  // namespace

namespace {

// Times its runs itself (no benchmark of the library): the whole program.
int Main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::string work;
  if (argc > 2) {
    work = argv[2];
  } else {
    char templ[] = "/var/tmp/outputd-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    work = templ;
  }
  setenv("VELMORA_ROOT", work.c_str(), 1);
  const std::string spool = work + "/Users/Shared/Velmora/spool";
  std::system(("mkdir -p '" + spool + "' '" + work + "/usr/lib/Velmora/.efx' '" + work + "/ours' '" + work + "/magick'").c_str());
  std::printf("design %d x %d, %d ink layers of %d levels, in %s\n", n, n, kLayers, kLevels, work.c_str());
  if (!WriteInputs(work, n)) {
    std::fprintf(stderr, "cannot write the inputs\n");
    return 1;
  }
  EfxScreen p{};
  p.type = EFX_ROUND;
  p.ratio = 100;
  p.levels = 256;
  p.angle = 45;
  p.ruling = 60;
  p.resolution = p.resolution_y = kResolution;
  EfxScreen* screen = EFX_Create(&p, nullptr);
  if (!screen || EFX_Write((work + "/usr/lib/Velmora/.efx/bench.efx").c_str(), screen) != 0) return 1;
  EFX_Free(screen);

  OutputRequest r{};
  std::snprintf(r.source_name, sizeof r.source_name, "bench.xpf");
  std::snprintf(r.source_path, sizeof r.source_path, "%s/bench.xpf", work.c_str());
  std::snprintf(r.output_folder, sizeof r.output_folder, "%s/ours", work.c_str());
  std::snprintf(r.extension, sizeof r.extension, "tif");
  r.fade = 100;
  r.trap_shape = 1;
  r.compression = 5;  // Group 4 (after "Default")
  for (int l = 1; l <= kLayers; ++l) {
    OutputLayerEntry& e = r.layer[l];
    e.separate = e.trap = e.screen = 1;
    for (int j = 0; j <= kLayers; ++j) e.spread[j] = j == l ? 0 : 2;
    std::snprintf(e.screen_name, sizeof e.screen_name, "bench.efx");
  }
  if (MF_StartIn(spool.c_str(), &r, nullptr) < 0) return 1;
  const Result ours = BenchRunProgram({ZK_OUTPUTD_PATH}, {});
  struct stat st;
  const bool done = stat((spool + "/00000000.zko").c_str(), &st) != 0;

  if (argc > 3 && std::strcmp(argv[3], "ours") == 0) {
    std::printf("zk-outputd %.2f s (processor %.2f s), %.1f MP/s, peak %.1f MiB, status %d\n", ours.seconds,
                ours.cpu, static_cast<double>(n) * n * kLayers / 1e6 / ours.seconds, ours.peak_kib / 1024.0,
                ours.status);
    return ours.status == 0 && done ? 0 : 1;
  }
  // ImageMagick: its own policy in the work folder lifts its size limits.
  const std::string policy = work + "/policy.xml";
  FILE* pf = std::fopen(policy.c_str(), "w");
  if (!pf) return 1;
  std::fprintf(pf, "<policymap>\n  <policy domain=\"resource\" name=\"memory\" value=\"16GiB\"/>\n"
                   "  <policy domain=\"resource\" name=\"map\" value=\"32GiB\"/>\n"
                   "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                   "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                   "  <policy domain=\"resource\" name=\"area\" value=\"8GP\"/>\n"
                   "  <policy domain=\"resource\" name=\"disk\" value=\"64GiB\"/>\n</policymap>\n");
  std::fclose(pf);
  const std::vector<std::string> env = {"MAGICK_CONFIGURE_PATH=" + work, "MAGICK_TEMPORARY_PATH=" + work};
  Result magick;
  magick.seconds = 0;
  magick.status = 0;
  static const char* kChannel[] = {"R", "G", "B"};
  for (int l = 1; l <= kLayers; ++l) {
    const int file = (l - 1) / 3, channel = (l - 1) % 3;
    char out[64];
    std::snprintf(out, sizeof out, "/magick/bench_%02d.tif", l);
    const Result one = BenchRunProgram({"/usr/bin/convert", work + "/layers" + std::to_string(file) + ".tif", "-channel",
                                   kChannel[channel], "-separate", "+channel", "-negate", "-morphology", "Dilate",
                                   "Disk:2", "-negate", "-ordered-dither", "o8x8", "-compress", "Group4", work + out},
                                  env);
    magick.seconds += one.seconds;
    magick.cpu += one.cpu;
    magick.peak_kib = std::max(magick.peak_kib, one.peak_kib);
    if (one.status != 0) magick.status = one.status;
  }
  const double mp = static_cast<double>(n) * n * kLayers / 1e6;
  // Wall-clock figures depend on the machine's load; processor time counts
  // every thread ImageMagick runs.
  std::printf("%-12s %10s %12s %12s %12s %s\n", "", "seconds", "MP/s", "cpu seconds", "peak MiB", "status");
  std::printf("%-12s %10.2f %12.1f %12.2f %12.1f %d%s\n", "zk-outputd", ours.seconds, mp / ours.seconds, ours.cpu,
              ours.peak_kib / 1024.0, ours.status, done ? "" : " (request not done)");
  std::printf("%-12s %10.2f %12.1f %12.2f %12.1f %d\n", "ImageMagick", magick.seconds, mp / magick.seconds, magick.cpu,
              magick.peak_kib / 1024.0, magick.status);
  std::printf("speed ratio %.2f by wall clock, %.2f by processor time (target >= 5), memory ratio %.4f (target < 0.1)\n",
              magick.seconds / ours.seconds, magick.cpu / ours.cpu,
              static_cast<double>(ours.peak_kib) / static_cast<double>(magick.peak_kib));
  if (argc <= 2) std::system(("rm -rf '" + work + "'").c_str());
  return ours.status == 0 && done ? 0 : 1;
}

}  // namespace

const BenchProgram kBenchProgram = {.start = Main};
