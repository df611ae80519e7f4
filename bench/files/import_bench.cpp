// Foreign images in and out, side by side with libvips and ImageMagick in the
// same run, on an RGB image of textile character (12000 x 12000 unless
// VELMORA_BENCH_SIDE gives another side) written as LZW TIFF, PNG and JPEG:
//   Import/full/<fmt>    ImportImage in full colour      vs  vips copy to .v
//   Import/256/<fmt>     ImportImage at 256 colours      vs  convert +dither -colors 256
//   Export/<fmt>         ExportImage of the full-colour design  vs  vips tiffsave/pngsave/jpegsave
//                        of the decoded pixels (.v)
//   Thumb/<fmt>          the file manager's preview thread to its last row
//                                                        vs  vipsthumbnail -s 276x246
// After the run: the ratios, and the peak resident memory of a fresh process
// importing each file, against the RGB pixels plus the design's store.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/files/textile_design.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/fman_internal.h"
#include "design/imagestore/imagestore.h"
#include "bench/bench_main.h"
#include "zef/zef.h"

namespace {

// Start may replace this from the environment. The source files, the size checks after an import
// and the memory limit in Report all read it, so it has to be settled before SetUp writes
// anything.
int side = textile::kSide;
// Set by SetUp. It stays empty in the --import-only process, which is handed the full path of its
// file instead.
std::string folder;
std::string Path(const std::string& name) { return folder + "/" + name; }

// Each string is at once a file extension, a part of the benchmark names that Report looks up, and
// the key by which a format or saver is chosen. Those choices test for tif and png and take
// anything else as JPEG.
const char* kFormats[] = {"tif", "png", "jpg"};

const char* Magick() { return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "/usr/bin/convert"; }

// RGB rows of textile character: the tiled design's colours under a weave
// texture of a few levels, so that a full-colour import holds many colours
// and a 256-colour import has to choose.
void RgbRow(int y, std::vector<uint32_t>& index, std::vector<uint8_t>& out) {
  // Wrapping both coordinates repeats the design when side is larger than it: with a design of
  // 12000, column 12500 takes the colour of column 500.
  textile::DesignRow(y % textile::kSide, index);
  out.resize(3 * static_cast<size_t>(side));
  for (int x = 0; x < side; ++x) {
    const uint32_t i = index[static_cast<size_t>(x % textile::kSide)];
    // The sign flips in diagonal bands three pixels wide and the amount runs from -4 to 4. At x =
    // 5, y = 0 the sign is -1 and 35 % 9 - 4 is 4, so the offset is -4. All three channels get the
    // same offset.
    const int weave = ((x + y) % 6 < 3 ? 1 : -1) * (((x * 7 + y * 13) % 9) - 4);
    for (int k = 0; k < 3; ++k) {
      const int v = textile::Channel(i, k) + weave;
      // The sum is clamped while still a signed int: a channel of 2 with an offset of -4 is -2,
      // which a bare cast to a byte would turn into 254.
      out[3 * static_cast<size_t>(x) + k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

double Run(const std::vector<std::string>& args) { return BenchRun(args, nullptr, true); }

// Writes one PPM row by row, so that only a single row is held here, and has vips make the other
// files from it. The chain of && stops at the first command that fails, and the PPM is removed
// once all four have succeeded.
bool WriteFiles() {
  {
    std::FILE* f = std::fopen(Path("source.ppm").c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", side, side);
    std::vector<uint32_t> index;
    std::vector<uint8_t> row;
    for (int y = 0; y < side; ++y) {
      RgbRow(y, index, row);
      if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) {
        std::fclose(f);
        return false;
      }
    }
    // Buffered rows may reach the disk only here, so a full disk can show up as a failing close
    // after every fwrite succeeded.
    if (std::fclose(f) != 0) return false;
  }
  const std::string ppm = Path("source.ppm");
  // The decoded pixels for the savers, and the three sources.
  return Run({"vips", "copy", ppm, Path("source.v")}) >= 0 &&
         Run({"vips", "tiffsave", ppm, Path("source.tif"), "--compression", "lzw"}) >= 0 &&
         Run({"vips", "pngsave", ppm, Path("source.png")}) >= 0 &&
         Run({"vips", "jpegsave", ppm, Path("source.jpg"), "--Q", "92"}) >= 0 &&
         std::filesystem::remove(ppm);
}

// Reports the seconds Run measured for the child process, which is why its benchmarks are
// registered with UseManualTime. A negative result marks the peer as skipped, and the remaining
// benchmarks can still run.
void Peer(benchmark::State& state, std::vector<std::string> args) {
  for (auto _ : state) {
    const double s = Run(args);
    if (s < 0) {
      state.SkipWithError("the peer is missing or failed");
      return;
    }
    state.SetIterationTime(s);
  }
}

// kind is the code handed to ImportImage: 0 for full colour, 20 for 256 colours. Success is judged
// by the size of the open design once the loop has ended.
void Import(benchmark::State& state, std::string path, int kind) {
  for (auto _ : state) ImportImage(path.c_str(), kind);
  if (Image.width != side || Image.height != side) state.SkipWithError("the image did not import");
  state.counters["colors"] = static_cast<double>(Image.ncolors);
}

int ExportFormat(const std::string& fmt) {
  return fmt == "tif" ? ZEF_FORMAT_TIFF : fmt == "png" ? ZEF_FORMAT_PNG : ZEF_FORMAT_JPEG;
}

void Export(benchmark::State& state, std::string fmt) {
  // Every format is exported from the TIFF because LZW is lossless: all three start from the same
  // pixels, the ones the peer reads from source.v.
  ImportImage(Path("source.tif").c_str(), 0);  // before the timed loop
  if (Image.width != side) {
    state.SkipWithError("the image did not import");
    return;
  }
  const std::string out = Path("ours-out." + fmt);
  for (auto _ : state)
    if (ExportImage(out.c_str(), ExportFormat(fmt), 0) != 0) {
      state.SkipWithError("the export failed");
      return;
    }
}

void Thumb(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    // The preview runs on its own thread, so the loop polls until D_State leaves 1. The sleep can
    // add a polling interval to the measured time, and the stop call is timed as well.
    StartDisplayImageInfo(path.c_str());
    while (D_State.load() == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
    StopDisplayImageInfo();
  }
}

// Bytes of every stored sub-line of the open design.
double StoreBytes() {
  double total = 0;
  for (int y = 0; y < Image.height; ++y)
    for (int s = 0; s < Image.sublines; ++s)
      total += static_cast<double>(imagestore::SubLength(&Image, imagestore::SubIndex(&Image, y, s)));
  return total;
}

// Returns 0 when the --import-only work is done, 2 for a side out of range, and -1 to go on with
// the benchmarks. The import-only branch returns before the environment is read; the parent
// compares the printed width with its own side.
int Start(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--import-only") == 0) {
    // A fresh process: imports, prints peak and starting resident kB and the
    // store's bytes.
    const long before = BenchStatusKib("VmRSS:");
    ImportImage(argv[2], std::atoi(argv[3]));
    // Report parses these four fields in this order, so the two formats must change together.
    std::printf("%ld %ld %.0f %d\n", BenchStatusKib("VmHWM:"), before, StoreBytes(), Image.width);
    return 0;
  }
  if (const char* given = std::getenv("VELMORA_BENCH_SIDE")) {
    // Text that is not a number gives 0, which the range check then refuses.
    side = std::atoi(given);
    if (side < 16 || side > 60000) {
      std::fprintf(stderr, "VELMORA_BENCH_SIDE takes 16 to 60000\n");
      return 2;
    }
  }
  return -1;
}

bool SetUp() {
  folder = (std::filesystem::temp_directory_path() / ("velmora-import-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder + "/root");
  setenv("VELMORA_ROOT", (folder + "/root").c_str(), 1);
  std::fprintf(stderr, "writing a %d x %d RGB image as LZW TIFF, PNG and JPEG ...\n", side, side);
  if (!WriteFiles()) {
    std::fprintf(stderr, "could not write the sources (is libvips-tools installed?)\n");
    return false;
  }
  {
    // ImageMagick's packaged policy refuses images above 128 megapixels.
    std::ofstream policy(Path("policy.xml"));
    policy << "<policymap>\n"
              "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
              "  <policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>\n"
              "</policymap>\n";
    // Has to be set before the first convert starts, since the child finds policy.xml through it.
    // At the default side the image has 144 million pixels, above the packaged limit.
    setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
  }
  auto peer = [](const std::string& name, std::vector<std::string> args) {
    benchmark::RegisterBenchmark(name.c_str(), Peer, std::move(args))
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  };
  for (const char* f : kFormats) {
    const std::string fmt = f, src = Path("source." + fmt);
    benchmark::RegisterBenchmark(("Import/full/" + fmt).c_str(), Import, src, 0)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    peer("Import/full/" + fmt + "/vips_copy", {"vips", "copy", src, Path("peer-copy.v")});
    benchmark::RegisterBenchmark(("Import/256/" + fmt).c_str(), Import, src, 20)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    peer("Import/256/" + fmt + "/magick", {Magick(), src, "+dither", "-colors", "256", "ppm:/dev/null"});
  }
  for (const char* f : kFormats) {
    const std::string fmt = f;
    benchmark::RegisterBenchmark(("Export/" + fmt).c_str(), Export, fmt)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    const std::string saver = fmt == "tif" ? "tiffsave" : fmt == "png" ? "pngsave" : "jpegsave";
    peer("Export/" + fmt + "/vips", {"vips", saver, Path("source.v"), Path("peer-out." + fmt)});
  }
  for (const char* f : kFormats) {
    const std::string fmt = f, src = Path("source." + fmt);
    // The iteration count becomes part of the benchmark's name, so Report has to ask for
    // iterations:3 here and iterations:1 elsewhere.
    benchmark::RegisterBenchmark(("Thumb/" + fmt).c_str(), Thumb, src)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    peer("Thumb/" + fmt + "/vipsthumbnail",
         {"vipsthumbnail", "-s", "276x246", src, "-o", Path("peer-thumb-" + fmt + ".png")});
  }
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  const std::string peer_suffix = "/iterations:1/manual_time";
  std::printf("\nForeign images, %d x %d RGB of textile character (ratio: peer time / ours)\n", side, side);
  for (const char* f : kFormats) {
    const std::string fmt = f;
    // The last argument is the target for peer time over ours: 0.5 allows twice the peer's time,
    // as with 4 s against 2 s, while the 3 below asks for a third of convert's time.
    BenchRatio(reporter, ("full-colour import " + fmt + " vs vips copy").c_str(),
               "Import/full/" + fmt + "/iterations:1/real_time", "Import/full/" + fmt + "/vips_copy" + peer_suffix, 0.5);
    BenchRatio(reporter, ("256-colour import " + fmt + " vs convert").c_str(),
               "Import/256/" + fmt + "/iterations:1/real_time", "Import/256/" + fmt + "/magick" + peer_suffix, 3);
  }
  for (const char* f : kFormats) {
    const std::string fmt = f;
    BenchRatio(reporter, ("export " + fmt + " vs vips save").c_str(), "Export/" + fmt + "/iterations:1/real_time",
               "Export/" + fmt + "/vips" + peer_suffix, 1 / 1.5);
  }
  for (const char* f : kFormats) {
    const std::string fmt = f;
    BenchRatio(reporter, ("thumbnail " + fmt + " vs vipsthumbnail").c_str(), "Thumb/" + fmt + "/iterations:3/real_time",
               "Thumb/" + fmt + "/vipsthumbnail" + peer_suffix, fmt == "tif" ? 1 : 1 / 1.5);
  }

  // Starting with 3.0 keeps the product in floating point; at a side of 60000 the square alone,
  // 3.6e9, would overflow an int.
  const double rgb = 3.0 * side * side;
  std::printf("\nPeak resident memory of a fresh import (target: below the RGB pixels %.1f MB plus the store)\n", rgb / 1e6);
  for (const char* f : kFormats)
    for (int kind : {0, 20}) {
      const std::string src = Path(std::string("source.") + f);
      // A new process for each case, because the peak resident size does not fall again within a
      // process and would carry over from earlier imports.
      const std::string out = BenchRunSelf({"--import-only", src, std::to_string(kind)});
      long hwm_kb = 0, before_kb = 0;
      double store = 0;
      int width = 0;
      if (std::sscanf(out.c_str(), "%ld %ld %lf %d", &hwm_kb, &before_kb, &store, &width) == 4 && width == side) {
        // The kernel's figures are in units of 1024 bytes, the printed ones in millions: growth of
        // 300,000 kB is 307.2 MB, to be held against 432 MB of RGB plus the store at the default
        // side.
        const double grown = 1024.0 * (hwm_kb - before_kb);
        std::printf("%s code %2d: peak %.1f MB, grown by %.1f MB; store %.1f MB; limit %.1f MB  %s\n", f, kind,
                    1024.0 * hwm_kb / 1e6, grown / 1e6, store / 1e6, (rgb + store) / 1e6,
                    grown < rgb + store ? "met" : "NOT met");
      } else {
        std::printf("%s code %2d: the import failed\n", f, kind);
      }
    }
}

void TearDown() { std::filesystem::remove_all(folder); }

}  // namespace

const BenchProgram kBenchProgram = {
    .start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown, .repetitions = 1};
