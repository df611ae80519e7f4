// Screening of a 20000-pixel line of 8-bit tones, unrotated and rotated by 15
// degrees, in output pixels per second; then the same image is dithered by
// ImageMagick ("-ordered-dither o8x8", one thread) in the same run and the
// rates are printed side by side. Targets: unrotated at least 3 times
// ImageMagick's rate, rotated at least as fast.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "screens/efx.h"
#include "platform/platform.h"
#include "bench/bench_main.h"

namespace {

constexpr int kWidth = 20000;
constexpr int kRows = 256;
constexpr int kBits = 9;  // 8-bit tones and the mask bit

// Tone of the test image: a diagonal ramp with a little noise, so that runs
// are short as in a scanned continuous-tone image.
int Tone(int x, int y) {
  unsigned h = static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u;
  return ((x + y * 3) / 80 + static_cast<int>((h >> 13) % 7)) % 256;
}

// One source line as run words of kBits index bits.
std::vector<uint16_t> SourceLine(int y) {
  std::vector<uint16_t> words;
  int x = 0;
  while (x < kWidth) {
    int t = Tone(x, y), n = 1;
    while (x + n < kWidth && Tone(x + n, y) == t && n < (65535 >> kBits) + 1) ++n;
    words.push_back(static_cast<uint16_t>(((n - 1) << kBits) | t));
    x += n;
  }
  return words;
}

struct Setup {
  EfxScreen* screen = nullptr;
  EfxScreener* screener = nullptr;
  std::vector<std::vector<uint16_t>> lines;
  std::vector<uint16_t> out;
  uint8_t tones[256];

  explicit Setup(bool rotated) {
    EfxScreen p{};
    p.type = EFX_ROUND;
    p.ratio = 100;
    p.levels = 256;
    p.angle = rotated ? 15 : 45;
    p.rotate = rotated ? 1 : 0;
    p.ruling = 20;
    p.resolution = 20;
    screen = EFX_Create(&p, nullptr);
    for (int i = 0; i < 256; ++i) tones[i] = static_cast<uint8_t>(i);
    EfxGeometry g{};
    g.x_resolution = g.y_resolution = 20;
    g.width = kWidth;
    g.height = kRows;
    g.index_bits = kBits;
    screener = EFX_Open(screen, &g, tones, 0);
    for (int y = 0; y < kRows; ++y) lines.push_back(SourceLine(y));
    out.resize(kWidth);
  }
  ~Setup() {
    EFX_Close(screener);
    EFX_Free(screen);
  }
  void Screen(int row) {
    const auto& src = lines[static_cast<size_t>(row % kRows)];
    EFX_RleApply(screener, row, src.data(), out.data(), static_cast<int>(src.size()));
  }
};

void BM_ScreenLine(benchmark::State& state) {
  Setup s(state.range(0) != 0);
  int row = 0;
  for (auto _ : state) {
    s.Screen(row++);
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
  state.SetLabel(state.range(0) ? "rotated 15 degrees" : "unrotated");
}
BENCHMARK(BM_ScreenLine)->Arg(0)->Arg(1);

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Output pixels per second of our screening over the whole test image.
double OurRate(bool rotated) {
  Setup s(rotated);
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    for (int y = 0; y < kRows; ++y) s.Screen(y);
    best = std::min(best, Seconds(t0));
  }
  return double(kWidth) * kRows / best;
}

double RunSeconds(const std::vector<const char*>& args) {
  std::vector<const char*> argv(args);
  argv.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  int pid = OS_StartProcessV("convert", argv.data());
  if (pid <= 0 || OS_WaitProcess(pid) != 0) return -1;
  return Seconds(t0);
}

// ImageMagick's ordered dither of the same image, its own cost only: one run
// dithers once, another 13 times over, with the same reading and writing;
// 12 dithers take the difference (best of 3 each). ImageMagick's default
// policy refuses images wider than 16384 pixels, so it gets the same pixels
// with each line cut in two halves. 0 when convert cannot be run, -1 when
// the difference drowns in noise.
double ImageMagickRate(const std::string& dir) {
  const std::string in = dir + "/ramp.pgm", out = dir + "/ramp.pbm";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fprintf(f, "P5\n%d %d\n255\n", kWidth / 2, kRows * 2);
  std::vector<uint8_t> row(kWidth);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kWidth; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(Tone(x, y));
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
  setenv("MAGICK_THREAD_LIMIT", "1", 1);
  std::vector<const char*> once = {in.c_str(), "-ordered-dither", "o8x8", out.c_str()};
  constexpr int kRepeats = 13;  // the most the argument vector of OS_StartProcessV holds
  std::vector<const char*> many = {in.c_str()};
  for (int i = 0; i < kRepeats; ++i) {
    many.push_back("-ordered-dither");
    many.push_back("o8x8");
  }
  many.push_back(out.c_str());
  double t_once = 1e9, t_many = 1e9;
  for (int round = 0; round < 3; ++round) {
    const double a = RunSeconds(once), b = RunSeconds(many);
    if (a < 0 || b < 0) return 0;
    t_once = std::min(t_once, a);
    t_many = std::min(t_many, b);
  }
  return t_many > t_once ? (kRepeats - 1.0) * kWidth * kRows / (t_many - t_once) : -1;
}

}  // namespace

namespace {

void Report(const BenchMedianReporter&) {
  char dir[] = "/tmp/screens-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  const double unrotated = OurRate(false), rotated = OurRate(true), magick = ImageMagickRate(dir);
  std::printf("\nSide by side, %d x %d image, output pixels per second:\n", kWidth, kRows);
  std::printf("  screening, unrotated       %12.0f\n", unrotated);
  std::printf("  screening, rotated 15 deg  %12.0f\n", rotated);
  if (magick > 0) {
    std::printf("  ImageMagick ordered dither %12.0f (one thread)\n", magick);
    std::printf("  unrotated / ImageMagick %.1f (target >= 3), rotated / ImageMagick %.1f (target >= 1)\n",
                unrotated / magick, rotated / magick);
  } else if (magick < 0) {
    std::printf("  ImageMagick's dithering time was lost in the noise of this run: no comparison\n");
  } else {
    std::printf("  ImageMagick (convert) could not be run: no comparison\n");
  }
  for (const char* name : {"ramp.pgm", "ramp.pbm"}) unlink((std::string(dir) + "/" + name).c_str());
  rmdir(dir);
}

}  // namespace

// One repetition, then the side-by-side figures.
const BenchProgram kBenchProgram = {.report = Report, .repetitions = 1};
