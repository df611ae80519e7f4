// Whole-image transforms of a 12000 x 12000 indexed design of textile
// character, side by side with the peers in the same run:
//   Geom/<op>/ours      the writer on the edited image into the work file
//   Geom/<op>/vips      vips on the same pixels (vips native file in and out)
//   Geom/<op>/magick    ImageMagick's convert (its MPC cache file in and out)
// for rot90 (vips rot d90, -rotate 90), rot30 (vips similarity with nearest
// interpolation, -filter point -distort SRT 30), resize73 (vips resize
// --kernel nearest, -sample 73%) and mirror (vips flip horizontal, -flop).
// and Geom/circular/ours, the circular distortion of the design into four
// copies round a full circle of radius 8,485 (an output of 16,970 x 16,970,
// as many pixels as the 30-degree rotation's), against the rotation writer
// per output pixel (target: within 2 x), and against the rotation's whole
// command (both load their result as the design).
// SecondView/native, SecondView/png and SecondView/tiff open the design in
// the second view and show its first frame (fitted, 1600 x 1000), from the
// design's own file, from a PNG and from an LZW TIFF of it: the temporary
// disk each takes (unnamed files the process holds at the first frame) beside
// the stored design's size (target: no larger).
// Fair lines beside these: Geom/<op>/command, the user's whole command (the
// undo step, the writer and the result loaded as the design), and
// Geom/<op>/vips_mem, libvips given the pixels in memory (vips_inmemory:
// read by columns from its memory-mapped native file, a rotation costs
// libvips several times its own work), timing the operation and the write.
// After the run: the ratios of ours to each peer (target: faster than vips),
// by elapsed time and, against vips, which works on every processor while
// ours works on one, by processor time too; and the peak resident memory of
// each, ours from a fresh process that loads the design and runs the one
// operation (target: below the raw pixels).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/files/textile_design.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geomdialogs.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "design/shell/view2.h"
#include "toolkit/xw.h"
#include "bench/bench_main.h"
#include "testsupport/unnamed_files.h"

extern char** environ;

namespace {

std::string folder;
std::string Path(const char* name) { return folder + "/" + name; }
std::map<std::string, long> peer_peak_kb;

// Runs a command quietly: wall seconds and its peak resident size; -1 when
// it could not run or failed.
double Run(const std::vector<std::string>& args, long* peak_kb) { return BenchRun(args, peak_kb, true); }

const char* Magick() {
  return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "/usr/bin/convert";
}

int RunOp(const std::string& op) {
  if (op == "rot90") return RotateImage90(&Image, 90);
  if (op == "rot30") return RotateImage(&Image, 30 / 57.2957795132);
  if (op == "resize73") return ResizeImage(&Image, Image.height * 73 / 100, Image.width * 73 / 100);
  if (op == "mirror") return MirrorImage(&Image, 4);
  return -1;
}

// The user's command: the undo step, the writer and the result loaded as the
// design. The design is loaded again and the undo history cleared after
// each run (outside the time).
int RunCommand(const std::string& op) {
  if (op == "rot90") return Rotate_Image(M_PI / 2);
  if (op == "rot30") return Rotate_Image(30 / 57.2957795132);
  if (op == "resize73") return Resize_Image(Image.height * 73 / 100, Image.width * 73 / 100);
  if (op == "mirror") return Mirror_Image(4);
  return -1;
}

void Command(benchmark::State& state, std::string op) {
  for (auto _ : state) {
    const double cpu = BenchCpuSeconds(RUSAGE_SELF);
    if (RunCommand(op) != 0) {
      state.SkipWithError("the command failed");
      return;
    }
    state.counters["cpu_s"] = BenchCpuSeconds(RUSAGE_SELF) - cpu;
    state.PauseTiming();
    ReloadImage(Path("design.xpf").c_str(), 1);
    U_Reset();
    state.ResumeTiming();
  }
}

// libvips with the pixels in memory: the seconds and the processor seconds
// it reports for the operation and the write.
std::string VipsInMemory() {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return {};
  self[len] = 0;
  return (std::filesystem::path(self).parent_path() / "vips_inmemory").string();
}

void PeerInMemory(benchmark::State& state, std::vector<std::string> args) {
  for (auto _ : state) {
    const std::string out = BenchRunCapture(args);
    double s = -1, cpu = 0;
    if (out.empty() || std::sscanf(out.c_str(), "%lf %lf", &s, &cpu) != 2 || s <= 0) {
      state.SkipWithError("vips_inmemory is missing or failed (libvips-dev at build time)");
      return;
    }
    state.SetIterationTime(s);
    state.counters["cpu_s"] = cpu;
  }
}

void Ours(benchmark::State& state, std::string op) {
  for (auto _ : state) {
    const double cpu = BenchCpuSeconds(RUSAGE_SELF);
    if (RunOp(op) != 0) {
      state.SkipWithError("the writer failed");
      return;
    }
    state.counters["cpu_s"] = BenchCpuSeconds(RUSAGE_SELF) - cpu;
  }
  unlink(FT_AREA);
}

// The circular distortion replaces the edited design: it is loaded again
// after each run (outside the time).
constexpr int kCircularRadius = 8485;

void Circular(benchmark::State& state) {
  for (auto _ : state) {
    if (CircularDistort(kCircularRadius, 4, 360.0) != 0) {
      state.SkipWithError("the distortion failed");
      return;
    }
    state.PauseTiming();
    ReloadImage(Path("design.xpf").c_str(), 1);
    state.ResumeTiming();
  }
  state.counters["pixels"] = 4.0 * kCircularRadius * kCircularRadius;
}

// The second view from a file to its first frame; the bytes of the unnamed
// files it holds then (0 when it made none).
std::map<std::string, double> second_view_bytes;

void SecondView(benchmark::State& state, std::string file, bool scroll_up) {
  for (auto _ : state) {
    state.PauseTiming();
    const int64_t held_before = testsupport::UnnamedFileBytes();
    state.ResumeTiming();
    SCRX2 = 1600;
    SCRY2 = 1000;
    if (scroll_up) state.PauseTiming();  // only the scroll is timed
    if (SV_AllocCanvas() != 0 || SV_LoadFile(Path(file.c_str()).c_str()) != 0) {
      state.SkipWithError("the second view could not open the file");
      return;
    }
    CurrentImage = 0;
    Gl.second_view_on = 1;
    Compute2ndImageExtension();
    zf_mult = 1;
    zf_div = zf_div_max;
    img_x = img_y = 0;
    Display2ndImage();
    if (SV_CheckFile() != 0) {
      state.SkipWithError("the second view met a row it could not read");
      return;
    }
    if (!scroll_up) state.PauseTiming();
    second_view_bytes[file] = static_cast<double>(testsupport::UnnamedFileBytes() - held_before);
    if (scroll_up) {
      // At 1:1 at the foot of the design, then one screen up: rows behind
      // the last one read (a PNG is decoded again from its start).
      zf_div = 1;
      img_y = Image2.height - SCRY2;
      img_x = 0;
      Display2ndImage();
      state.ResumeTiming();
      Compute2ndDisplayOrigin(XK_UP);
      Display2ndImage();
      state.PauseTiming();
    }
    Gl.second_view_on = 0;
    SV_Reset();
    SCRX2 = SCRY2 = 0;
    state.ResumeTiming();
  }
  state.counters["temp_MB"] = second_view_bytes[file] / 1e6;
}

constexpr const char* kSecondViewFiles[] = {"design.xpf", "design.png", "design.tif"};
std::string SecondViewName(const char* file) {
  const char x = file[7];
  return std::string("SecondView/") + (x == 'x' ? "native" : x == 'p' ? "png" : "tiff");
}

void Peer(benchmark::State& state, std::string name, std::vector<std::string> args) {
  for (auto _ : state) {
    const BenchRunResult run = BenchRunProgram(args, {}, true);
    if (run.status != 0) {
      state.SkipWithError("the peer is missing or failed");
      return;
    }
    peer_peak_kb[name] = run.peak_kib;
    state.SetIterationTime(run.seconds);
    state.counters["cpu_s"] = run.cpu;
  }
}

void WritePng(const std::string& path) {
  std::vector<uint32_t> row;
  std::vector<uint8_t> bytes(textile::kSide);
  FILE* pf = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, pf);
  png_set_IHDR(png, info, textile::kSide, textile::kSide, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < textile::kSide; ++y) {
    textile::DesignRow(y, row);
    for (int x = 0; x < textile::kSide; ++x) bytes[static_cast<size_t>(x)] = static_cast<uint8_t>(row[static_cast<size_t>(x)]);
    png_write_row(png, bytes.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(pf);
}

}  // namespace

namespace {

int Start(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--op") == 0) {
    // A fresh process: load the design, run one writer, report the peaks.
    folder = argv[3];
    std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/area-%d.xpf", folder.c_str(), getpid());
    LoadImage(Path("design.xpf").c_str(), LOAD_GIVEN, 0);
    const long loaded = BenchStatusKib("VmRSS:");
    const int r = RunOp(argv[2]);
    unlink(FT_AREA);
    std::printf("%ld %ld %d\n", BenchStatusKib("VmHWM:"), loaded, r);
    return 0;
  }
  return -1;
}

// The whole-image operations, each with the peers' command lines.
struct Op {
  const char* name;
  std::vector<std::string> vips, magick;
};
std::vector<Op> ops;

bool SetUp() {
  folder = (std::filesystem::temp_directory_path() / ("velmora-geom-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/area.xpf", folder.c_str());
  std::fprintf(stderr, "writing the design as .xpf and for the peers ...\n");
  textile::BuildImage();
  SaveImage(Path("design.xpf").c_str(), SAVE_PLAIN);
  WritePng(Path("design.png"));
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
  Run({"vips", "copy", Path("design.png"), Path("design.v")}, nullptr);
  Run({Magick(), Path("design.png"), Path("design.mpc")}, nullptr);

  const std::string v = Path("design.v"), vo = Path("out.v"), m = Path("design.mpc"), mo = Path("out.mpc");
  ops = {
      {"rot90", {"vips", "rot", v, vo, "d90"}, {Magick(), m, "-rotate", "90", mo}},
      {"rot30",
       {"vips", "similarity", v, vo, "--angle", "30", "--interpolate", "nearest"},
       {Magick(), m, "-filter", "point", "-distort", "SRT", "30", mo}},
      {"resize73", {"vips", "resize", v, vo, "0.73", "--kernel", "nearest"}, {Magick(), m, "-sample", "73%", mo}},
      {"mirror", {"vips", "flip", v, vo, "horizontal"}, {Magick(), m, "-flop", mo}},
  };
  Run({"vips", "copy", Path("design.png"), Path("design.tif") + "[compression=lzw]"}, nullptr);
  for (const char* file : kSecondViewFiles) {
    benchmark::RegisterBenchmark(SecondViewName(file).c_str(), SecondView, std::string(file), false)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark((SecondViewName(file) + "/scroll_up").c_str(), SecondView, std::string(file), true)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  }
  benchmark::RegisterBenchmark("Geom/circular/ours", Circular)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  for (const Op& op : ops) {
    const std::string base = std::string("Geom/") + op.name;
    benchmark::RegisterBenchmark((base + "/ours").c_str(), Ours, std::string(op.name))
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark((base + "/command").c_str(), Command, std::string(op.name))
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark((base + "/vips_mem").c_str(), PeerInMemory,
                                 std::vector<std::string>{VipsInMemory(), v, vo, op.name})
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark((base + "/vips").c_str(), Peer, base + "/vips", op.vips)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark((base + "/magick").c_str(), Peer, base + "/magick", op.magick)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  }
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  const double raw_mb = double(textile::kSide) * textile::kSide / 1e6;
  std::printf("\n12000 x 12000 indexed design (raw pixels %.0f MB); target: faster than vips\n", raw_mb);
  {
    // Per output pixel: the rotation by 30 degrees makes (w cos 30 + h sin 30)^2.
    const double c = std::cos(30 / 57.2957795132), s = std::sin(30 / 57.2957795132);
    const double rot_side = std::ceil(textile::kSide * (c + s));
    const double rot = reporter.Seconds("Geom/rot30/ours/iterations:1/real_time") / (rot_side * rot_side);
    const double circ = reporter.Seconds("Geom/circular/ours/iterations:1/real_time") /
                        (4.0 * kCircularRadius * kCircularRadius);
    if (rot > 0 && circ > 0)
      std::printf("circular distortion %.3g ns/pixel, 30-degree rotation %.3g ns/pixel: %.2f x  (target: <= 2)  %s\n",
                  circ * 1e9, rot * 1e9, circ / rot, circ <= 2 * rot ? "met" : "NOT met");
    // The distortion loads its result as the design, as the rotation's
    // command does (which also keeps an undo step).
    const double rot_command = reporter.Seconds("Geom/rot30/command/iterations:1/real_time") / (rot_side * rot_side);
    if (rot_command > 0 && circ > 0)
      std::printf("circular distortion %.3g ns/pixel, 30-degree rotation command %.3g ns/pixel: %.2f x\n", circ * 1e9,
                  rot_command * 1e9, circ / rot_command);
  }
  {
    const double stored = static_cast<double>(std::filesystem::file_size(Path("design.xpf")));
    for (const char* file : kSecondViewFiles) {
      const double s = reporter.Seconds(SecondViewName(file) + "/iterations:1/real_time");
      const auto it = second_view_bytes.find(file);
      if (s <= 0 || it == second_view_bytes.end()) {
        std::printf("second view from %s: FAILED\n", file);
        continue;
      }
      const double own = static_cast<double>(std::filesystem::file_size(Path(file)));
      std::printf("second view from %s (%.1f MB): first frame %.0f ms, temporary disk %.1f MB, stored design %.1f MB: %s\n",
                  file, own / 1e6, s * 1e3, it->second / 1e6, stored / 1e6,
                  it->second <= stored ? "no larger (met)" : "larger (NOT met)");
      const double up = reporter.Seconds(SecondViewName(file) + "/scroll_up/iterations:1/real_time");
      if (up > 0) std::printf("second view from %s: one screen up at 1:1 from the foot %.0f ms\n", file, up * 1e3);
    }
  }
  for (const Op& op : ops) {
    const std::string base = std::string("Geom/") + op.name;
    const std::string ours = base + "/ours/iterations:1/real_time";
    const std::string command = base + "/command/iterations:1/real_time";
    const std::string vips = base + "/vips/iterations:1/manual_time";
    const std::string vips_mem = base + "/vips_mem/iterations:1/manual_time";
    BenchRatio(reporter, (base + " vs vips").c_str(), ours, vips, 1);
    BenchRatio(reporter, (base + " vs magick").c_str(), ours, base + "/magick/iterations:1/manual_time", 1);
    BenchRatio(reporter, (base + " vs vips in memory").c_str(), ours, vips_mem, 1);
    BenchRatio(reporter, (base + " command vs vips").c_str(), command, vips, 1);
    // vips works on every processor, ours on one: the fair figure is
    // processor time.
    BenchRatioOf((base + " vs vips, processor time").c_str(), reporter.Counter(ours, "cpu_s"),
                 reporter.Counter(vips, "cpu_s"), 1);
    BenchRatioOf((base + " vs vips in memory, processor time").c_str(), reporter.Counter(ours, "cpu_s"),
                 reporter.Counter(vips_mem, "cpu_s"), 1);
    BenchRatioOf((base + " command vs vips, processor time").c_str(), reporter.Counter(command, "cpu_s"),
                 reporter.Counter(vips, "cpu_s"), 1);
    long hwm = 0, loaded = 0;
    int r = -1;
    std::sscanf(BenchRunSelf({"--op", op.name, folder}).c_str(), "%ld %ld %d", &hwm, &loaded, &r);
    std::printf("  %-14s peak resident: ours %.1f MB (%.1f MB with the design loaded, %s), vips %.1f MB, magick %.1f MB;"
                " %s the raw pixels\n",
                op.name, hwm / 1024.0, loaded / 1024.0, r == 0 ? "done" : "FAILED",
                peer_peak_kb[base + "/vips"] / 1024.0, peer_peak_kb[base + "/magick"] / 1024.0,
                hwm / 1024.0 * 1.048576 < raw_mb ? "below" : "NOT below");
  }
}

void TearDown() { std::filesystem::remove_all(folder); }

}  // namespace

const BenchProgram kBenchProgram = {
    .start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown, .interleave = true};
