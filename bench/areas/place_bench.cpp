// Placing a 3000 x 2000 motif with a transparent ground into the 12,000 x
// 12,000 design of bench/files/textile_design.h, side by side with the peers
// on the same pixels in the same run:
//   Place/fast        the fast way (packed rows spliced)    vs  vips insert
//   Place/soft        density 50 % and a soft edge          vs  vips composite2 over
//   Place/background  as background with a brick shift      vs  vips replicate, crop, composite2 over
//   magick peers      convert -composite of the motif, and of a tile: field
// and importing a 6000 x 4000 photograph of millions of colours as an area
//   Import/area       the import colour hash to an area file vs convert -unique-colors
// After the run: the ratios (targets: the fast way 20 times vips insert, the
// others 3 times libvips, the import 5 times ImageMagick) and the peak
// resident memory of each placing from a fresh process, against the raw size
// of the rows it touches.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/files/textile_design.h"
#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"

namespace {

constexpr int kW = 3000, kH = 2000, kX = 4500, kY = 5000, kBrick = 1000;
constexpr int kPhotoW = 6000, kPhotoH = 4000;
constexpr uint32_t kGround = 0;  // the motif's transparent ground

std::string folder;
std::string Path(const std::string& name) { return folder + "/" + name; }

const char* Magick() {
  return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "/usr/bin/convert";
}

// A motif of textile character: the design's flowers inside an ellipse on
// the transparent ground.
void MotifRow(int y, std::vector<uint32_t>& design, std::vector<uint32_t>& row) {
  textile::DesignRow(y, design);
  row.assign(kW, kGround);
  const double dy = (y - kH / 2.0) / (kH / 2.0);
  for (int x = 0; x < kW; ++x) {
    const double dx = (x - kW / 2.0) / (kW / 2.0);
    if (dx * dx + dy * dy < 1.0) row[static_cast<size_t>(x)] = 1 + design[static_cast<size_t>(x)] % (textile::kColors - 1);
  }
}

bool WriteMotifArea(const std::string& path) {
  XpfFile* f = XPFOpen(path.c_str(), "w");
  if (!f) return false;
  XpfImageHeader h{};
  h.width = kW;
  h.height = kH;
  h.colors = textile::kColors;
  h.resolution = 10;
  h.size_class = static_cast<uint8_t>(ZEF_BestClass(textile::kColors));
  h.image_type = IMG_TYPE_INDEXED;
  std::vector<ColorEntry> colors(textile::kColors);
  for (uint32_t i = 0; i < textile::kColors; ++i)
    colors[i] = {0, textile::Channel(i, 0), textile::Channel(i, 1), textile::Channel(i, 2)};
  bool ok = XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 &&
            XPFSetField(f, XPF_FIELD_COLORS, colors.data(), static_cast<int>(colors.size())) == 0;
  std::vector<uint32_t> design, row;
  for (int y = 0; ok && y < kH; ++y) {
    MotifRow(y, design, row);
    ok = XPFWriteLine(f, row.data()) == 0;
  }
  if (!ok) {
    XPFDiscard(f);
    return false;
  }
  return XPFClose(f) == 0;
}

// The design's indices as a PGM, the motif's indices and its alpha as PGMs:
// the peers' inputs, the same pixels as ours.
bool WritePeerSources() {
  std::vector<uint32_t> design, row;
  std::vector<uint8_t> bytes;
  auto pgm = [&](const std::string& name, int w, int h, auto fill) {
    std::FILE* f = std::fopen(Path(name).c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P5\n%d %d\n255\n", w, h);
    bytes.resize(static_cast<size_t>(w));
    bool ok = true;
    for (int y = 0; ok && y < h; ++y) {
      fill(y);
      ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    return std::fclose(f) == 0 && ok;
  };
  const bool written =
      pgm("design.pgm", textile::kSide, textile::kSide,
          [&](int y) {
            textile::DesignRow(y, design);
            for (int x = 0; x < textile::kSide; ++x) bytes[static_cast<size_t>(x)] = static_cast<uint8_t>(design[static_cast<size_t>(x)]);
          }) &&
      pgm("motif.pgm", kW, kH,
          [&](int y) {
            MotifRow(y, design, row);
            for (int x = 0; x < kW; ++x) bytes[static_cast<size_t>(x)] = static_cast<uint8_t>(row[static_cast<size_t>(x)]);
          }) &&
      pgm("alpha.pgm", kW, kH, [&](int y) {
        MotifRow(y, design, row);
        for (int x = 0; x < kW; ++x) bytes[static_cast<size_t>(x)] = row[static_cast<size_t>(x)] == kGround ? 0 : 255;
      });
  if (!written) return false;
  auto run = [](std::vector<std::string> args) { return BenchRun(args, nullptr, true) >= 0; };
  return run({"vips", "copy", Path("design.pgm"), Path("design.v")}) &&
         run({"vips", "copy", Path("motif.pgm"), Path("motif-grey.v")}) &&
         run({"vips", "bandjoin", Path("motif.pgm") + " " + Path("alpha.pgm"), Path("motif.v")}) &&
         run({"vips", "pngsave", Path("motif.v"), Path("motif.png"), "--compression", "1"}) &&
         run({Magick(), Path("design.pgm"), Path("design.mpc")});
}

// A photograph's smooth light with grain: some millions of colours.
bool WritePhoto() {
  std::FILE* f = std::fopen(Path("photo.ppm").c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", kPhotoW, kPhotoH);
  std::vector<uint8_t> row(3 * static_cast<size_t>(kPhotoW));
  uint32_t seed = 46;
  auto grain = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 24) % 13) - 6;
  };
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  bool ok = true;
  for (int y = 0; ok && y < kPhotoH; ++y) {
    for (int x = 0; x < kPhotoW; ++x) {
      uint8_t* p = row.data() + 3 * static_cast<size_t>(x);
      p[0] = clamp(x * 255 / (kPhotoW - 1) + grain());
      p[1] = clamp(y * 255 / (kPhotoH - 1) + grain());
      p[2] = clamp(static_cast<int>(128 + 100 * std::sin(x / 300.0) * std::cos(y / 200.0)) + grain());
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  if (std::fclose(f) != 0 || !ok) return false;
  const bool converted = BenchRun({"vips", "tiffsave", Path("photo.ppm"), Path("photo.tif")}, nullptr, true) >= 0;
  std::filesystem::remove(Path("photo.ppm"));
  return converted;
}

int area = -1;

// The design and the motif loaded over it with its ground transparent.
bool BuildDesignAndMotif() {
  textile::BuildImage();
  U_Init();
  if (Load_area(Path("motif.xpf").c_str(), kX, kY, areas::LOAD_USER_FILE, 0) != 0) return false;
  area = Next_area - 1;
  A[area].area.transparent[kGround] = 1;
  return true;
}

enum Mode { kFast, kSoft, kBackground };

int PlaceOnce(Mode mode) {
  ImageRec& a = A[area];
  a.area.density = mode == kSoft ? 128 : 255;
  a.area.softness = mode == kSoft ? 8 : 0;
  a.brick_shift = mode == kBackground ? kBrick : 0;
  const int r = mode == kBackground ? Place_background(area) : Place_area(area);
  U_Reset();  // the next placing starts from an empty history
  return r;
}

// The rows of the design from y on that differ from the design as built.
int ChangedRows(int y0, int y1) {
  std::vector<uint32_t> design, row(textile::kSide);
  int changed = 0;
  for (int y = y0; y < y1; ++y) {
    textile::DesignRow(y, design);
    EXP_LineRead(row.data(), y, 0, textile::kSide);
    changed += row != design;
  }
  return changed;
}

void Ours(benchmark::State& state, Mode mode) {
  for (auto _ : state)
    if (PlaceOnce(mode) != 0) {
      state.SkipWithError("the placing failed");
      return;
    }
  // The placing reached the motif's last rows (the background the design's).
  const int last = mode == kBackground ? textile::kSide : kY + kH;
  if (ChangedRows(last - 500, last) == 0) state.SkipWithError("the placing did not reach its last rows");
}

void ImportArea(benchmark::State& state) {
  for (auto _ : state) {
    char path[imagestore::kPathBytes];
    std::snprintf(path, sizeof path, "%s", Path("photo.tif").c_str());
    if (!Area_ConvertToXPF(path)) {
      state.SkipWithError("the import failed");
      return;
    }
    state.PauseTiming();
    if (ZefFile* z = ZEF_Open(path, "r")) {
      state.counters["colors"] = static_cast<double>(z->info->colors);
      ZEF_Close(z);
    }
    unlink(path);
    state.ResumeTiming();
  }
}

std::map<std::string, long> peer_kb;

void Peer(benchmark::State& state, std::string name, std::vector<std::vector<std::string>> steps) {
  for (auto _ : state) {
    double total = 0;
    for (const auto& args : steps) {
      long kb = 0;
      const double s = BenchRun(args, &kb, true);
      if (s < 0) {
        state.SkipWithError("the peer is missing or failed");
        return;
      }
      total += s;
      peer_kb[name] = std::max(peer_kb[name], kb);
    }
    state.SetIterationTime(total);
  }
}

void UseFolder(const std::string& f) {
  folder = f;
  std::filesystem::create_directories(folder + "/root");
  setenv("VELMORA_ROOT", (folder + "/root").c_str(), 1);
}

int Start(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
    // A fresh process: builds the design and the motif, places once; prints
    // the peak resident kB, the resident kB before placing and the result.
    UseFolder(argv[2]);
    if (!BuildDesignAndMotif()) return 1;
    const long built = BenchStatusKib("VmHWM:");
    const int r = PlaceOnce(static_cast<Mode>(std::atoi(argv[3])));
    std::printf("%ld %ld %d\n", BenchStatusKib("VmHWM:"), built, r);
    return 0;
  }
  return -1;
}

bool SetUp() {
  UseFolder((std::filesystem::temp_directory_path() / ("velmora-place-bench-" + std::to_string(getpid()))).string());
  {
    // ImageMagick's packaged policy refuses images above 128 megapixels, and
    // -unique-colors makes a row as wide as the colours are many.
    std::ofstream policy(Path("policy.xml"));
    policy << "<policymap>\n"
              "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"32MP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
              "  <policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>\n"
              "</policymap>\n";
    setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
  }
  std::fprintf(stderr, "writing the design, the motif and a %d x %d photograph ...\n", kPhotoW, kPhotoH);
  if (!WriteMotifArea(Path("motif.xpf")) || !WritePeerSources() || !WritePhoto()) {
    std::fprintf(stderr, "could not write the sources (are libvips-tools and imagemagick installed?)\n");
    return false;
  }
  if (!BuildDesignAndMotif()) {
    std::fprintf(stderr, "the motif did not load as an area\n");
    return false;
  }
  auto ours = [](const char* name, Mode mode) {
    benchmark::RegisterBenchmark(name, Ours, mode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  };
  auto peer = [](const std::string& name, std::vector<std::vector<std::string>> steps) {
    benchmark::RegisterBenchmark(name.c_str(), Peer, name, std::move(steps))
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  };
  const std::string x = std::to_string(kX), y = std::to_string(kY), side = std::to_string(textile::kSide);
  ours("Place/fast", kFast);
  peer("Place/fast/vips_insert", {{"vips", "insert", Path("design.v"), Path("motif-grey.v"), Path("out.v"), x, y}});
  ours("Place/soft", kSoft);
  peer("Place/soft/vips_composite2",
       {{"vips", "composite2", Path("design.v"), Path("motif.v"), Path("out.v"), "over", "--x", x, "--y", y}});
  peer("Place/soft/magick_composite", {{Magick(), Path("design.mpc"), Path("motif.png"), "-geometry", "+" + x + "+" + y,
                                        "-composite", Path("out.mpc")}});
  ours("Place/background", kBackground);
  peer("Place/background/vips_replicate",
       {{"vips", "replicate", Path("motif.v"), Path("rep.v"), "4", "6"},
        {"vips", "crop", Path("rep.v"), Path("field.v"), "0", "0", side, side},
        {"vips", "composite2", Path("design.v"), Path("field.v"), Path("out.v"), "over"}});
  peer("Place/background/magick_tile", {{Magick(), Path("design.mpc"), "(", "-size", side + "x" + side,
                                         "tile:" + Path("motif.png"), ")", "-composite", Path("out.mpc")}});
  benchmark::RegisterBenchmark("Import/area", ImportArea)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  peer("Import/area/magick_unique_colors", {{Magick(), Path("photo.tif"), "-unique-colors", "null:"}});
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  auto name = [](const std::string& n, bool real) { return n + "/iterations:1/" + (real ? "real_time" : "manual_time"); };
  std::printf("\n%d x %d motif with a transparent ground in the %d x %d design; %d x %d photograph imported\n", kW, kH,
              textile::kSide, textile::kSide, kPhotoW, kPhotoH);
  BenchRatio(reporter, "fast way vs vips insert", name("Place/fast", true), name("Place/fast/vips_insert", false), 20);
  BenchRatio(reporter, "density 50 %, soft edge vs vips composite2", name("Place/soft", true),
             name("Place/soft/vips_composite2", false), 3);
  BenchRatio(reporter, "density 50 %, soft edge vs magick -composite", name("Place/soft", true),
             name("Place/soft/magick_composite", false), 1);
  BenchRatio(reporter, "background vs vips replicate+composite2", name("Place/background", true),
             name("Place/background/vips_replicate", false), 3);
  BenchRatio(reporter, "background vs magick tile: -composite", name("Place/background", true),
             name("Place/background/magick_tile", false), 1);
  BenchRatio(reporter, "import vs convert -unique-colors", name("Import/area", true),
             name("Import/area/magick_unique_colors", false), 5);
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return;
  self[len] = 0;
  const char* modes[] = {"fast", "soft", "background"};
  const double rows[] = {kH, kH, textile::kSide};
  for (int m = 0; m < 3; ++m) {
    const std::string cmd = std::string("'") + self + "' --once '" + folder + "' " + std::to_string(m);
    long hwm = 0, built = 0;
    int r = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      if (std::fscanf(p, "%ld %ld %d", &hwm, &built, &r) != 3) r = -1;
      pclose(p);
    }
    const double raw = rows[m] * textile::kSide / 1e6;  // one byte a pixel: 250 colours
    const double used = (hwm - built) / 1024.0;
    std::printf("  peak resident, %-10s ours %.1f MB over the built design (%s); raw rows touched %.0f MB: %s\n",
                modes[m], used, r == 0 ? "done" : "FAILED", raw, used < raw ? "met" : "NOT met");
  }
  std::printf("  peers' peak resident: ");
  for (const auto& [n, kb] : peer_kb) std::printf("%s %.1f MB; ", n.c_str(), kb / 1024.0);
  std::printf("\n");
}

void TearDown() { std::filesystem::remove_all(folder); }

}  // namespace

const BenchProgram kBenchProgram = {.start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown};
