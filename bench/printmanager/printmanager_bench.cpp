// The printer manager's two heavy paths beside their peers, in the same run.
//
// Layout: a 3000 x 2000 image (an RGB TIFF of 300 x 200 mm) in a 4 x 3
// step-and-repeat, each copy fitted into its cell, with captions and colour
// boxes, on an A1 sheet (594 x 841 mm) of an "HP-RTL" printer at 300 dpi. Ours:
// the whole page at 300 dpi as the layout server (zk-printd -p) sends it,
// read by the program's preview-stream reader; and the rendered preview of the
// window at its default size, server start included. The peer: ImageMagick's
// montage of the same file twelve times, 4 x 3, each copy scaled to the same
// cell size with a label and the same gaps; and montage as an expert runs it
// (the image read once and duplicated, the point filter as the layout server
// samples, 8-bit output as the page's pixels). Processor time of both sides
// (ours: this process and the server it starts) beside the wall times, since
// montage works on every core.
//
// Queue: one poll of the merged queue (GetRequestList) over three qrnnetd on
// 127.0.0.1, .2 and .3 holding 86, 85 and 85 requests, against `lpstat -o`
// listing 256 jobs held in the stopped queue of a private cupsd.
//
// Each benchmark runs 3 times; the ratios are from the medians.
// bench/printmanager/layout_vs_peers.sh installs the peers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <sys/resource.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "design/printclient/nc/nc.h"
#include "platform/platform.h"
#include "printmanager/printmanager.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/qrn_harness.h"

namespace {

constexpr int kImageW = 3000, kImageH = 2000;
constexpr int kPaperW = 594, kPaperH = 841, kDpi = 300;
constexpr int kQueue = 256;

std::string g_root, g_image, g_im_out, g_policy;
int g_page_w = 0, g_page_h = 0;       // A1 at 300 dpi, pixels
int g_frame_w = 0, g_frame_h = 0;     // the window's preview frame
int g_cell_px_w = 0, g_cell_px_h = 0, g_gap_px = 0;
std::vector<uint32_t> g_frame;
bool g_queue_ready = false;

// --- the A1 layout ---------------------------------------------------------------

// User and system seconds of this process and its reaped children so far.
double ProcessorSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    if (getrusage(who, &u) != 0) continue;
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

void PageFromServer(benchmark::State& state) {
  const size_t pixels = static_cast<size_t>(g_page_w) * g_page_h;
  for (auto _ : state) {
    // The page arrives in fresh memory of the program's own canvas kind, as
    // in a program that asks for it once (montage too starts with none).
    const double cpu0 = ProcessorSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const PmCanvas page = PM_NewCanvas(g_page_w, g_page_h);
    const int ok = page ? BuildPreview(page.get(), g_page_w, g_page_h, g_page_w, g_page_h, ZK_PRINTD_PATH) : 0;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["cpu_s"] = ProcessorSeconds() - cpu0;
    // Twelve copies of a colourful image cover a good part of the sheet.
    const size_t drawn = static_cast<size_t>(
        std::count_if(page.get(), page.get() + pixels, [](uint32_t c) { return (c & 0xFFFFFF) != 0xFFFFFF; }));
    if (ok != 1 || drawn < pixels / 4) {
      state.SkipWithError("the layout server sent no page");
      return;
    }
    state.SetIterationTime(s);
    state.counters["megapixels_per_s"] = static_cast<double>(g_page_w) * g_page_h / 1e6 / s;
  }
}

void RenderedPreview(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const PmGeometry g = PM_Layout(g_frame_w, g_frame_h);
    const int ok = BuildPreview(g_frame.data(), g_frame_w, g_frame_h, g.pw, g.ph, ZK_PRINTD_PATH);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (ok != 1) {
      state.SkipWithError("no preview server");
      return;
    }
    state.SetIterationTime(s);
  }
}

// montage as a fresh process. fair: the image read once and duplicated, point
// sampling and 8-bit output; otherwise the file named twelve times with the
// default filter and depth (the benchmark's first form).
void Montage(benchmark::State& state, bool fair) {
  const std::string geometry = std::to_string(g_cell_px_w) + "x" + std::to_string(g_cell_px_h) + "+" +
                               std::to_string(g_gap_px) + "+" + std::to_string(g_gap_px);
  std::vector<std::string> argv = {"montage", "-label", "plot printed using Velmora III", "-pointsize", "35"};
  if (fair) {
    for (const char* a : {"-filter", "point", "-depth", "8"}) argv.emplace_back(a);
    argv.push_back(g_image);
    for (const char* a : {"-duplicate", "11"}) argv.emplace_back(a);
  } else {
    for (int i = 0; i < 12; ++i) argv.push_back(g_image);
  }
  for (const char* a : {"-tile", "4x3", "-geometry"}) argv.emplace_back(a);
  argv.push_back(geometry);
  argv.push_back(g_im_out);
  for (auto _ : state) {
    const BenchRunResult run = BenchRunProgram(argv, {"MAGICK_CONFIGURE_PATH=" + g_policy}, true);
    if (run.status != 0) {
      state.SkipWithError("montage failed (imagemagick installed?)");
      return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["cpu_s"] = run.cpu;
    state.counters["megapixels_per_s"] = static_cast<double>(g_page_w) * g_page_h / 1e6 / run.seconds;
  }
}

// --- the merged queue ------------------------------------------------------------

// A qrnnetd listening on one loopback address with a root of its own and no
// scheduler behind it (another machine of the studio).
struct Host {
  int pid = -1;
  std::string addr, root;
  bool Start(int port) {
    std::filesystem::create_directories(root + "/run");
    pid = fork();
    if (pid == 0) {
      if (chdir((root + "/run").c_str()) != 0) _exit(126);
      setenv("VELMORA_ROOT", root.c_str(), 1);
      setenv("VELMORA_PORT", std::to_string(port).c_str(), 1);
      setenv("VELMORA_LISTEN", addr.c_str(), 1);
      setenv("CUPS_SERVER", (root + "/no-cups.sock").c_str(), 1);
      execl(QRNNETD_PATH, "qrnnetd", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      const int fd = NC_Connect(addr.c_str(), 1);
      if (fd >= 0) {
        NC_Disconnect(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};
Host g_hosts[3];
qrntest::Cupsd g_cups;

// A held request for a printer no daemon serves, so that it stays queued.
bool Store(const char* addr, int n) {
  const int fd = NC_Connect(addr, 1);
  if (fd < 0) return false;
  PrintRequest rq{};
  rq.order = 'I';
  rq.status = PS_HELD;
  snprintf(rq.job_name, sizeof rq.job_name, "%s:plot%d.tif", addr, n);
  snprintf(rq.printer, sizeof rq.printer, "Nowhere");
  char id[QRN_ID_FIELD] = {};
  bool ok = NC_CreateRequestID(fd, id) == 1;
  if (ok) {
    memcpy(rq.id, id, sizeof rq.id);
    ok = NC_WritePrintRequest(fd, id, &rq, sizeof rq) == 1;
  }
  NC_Disconnect(fd);
  return ok;
}

// The server list made and every connection ready; true when a poll lists
// every request.
bool Connect() {
  CreateServerList();
  if (PM.servers != 3) return false;
  for (int i = 0; i < 200; ++i) {
    GetRequestList();
    bool all = true;
    for (int k = 0; k < PM.servers; ++k) all = all && PM_Servers[k].connected;
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return GetRequestList() == kQueue;
}

bool SetUpQueue() {
  if (!qrntest::Cupsd::Available() || !g_cups.Start(g_root + "/cups")) {
    fprintf(stderr, "printmanager_bench: no private cupsd; the queue poll is left out\n");
    return false;
  }
  for (int i = 0; i < kQueue; ++i)
    if (g_cups.Submit("Swatch " + std::to_string(i + 1)) <= 0) return false;
  const int port = qrntest::FreePort();
  setenv("VELMORA_PORT", std::to_string(port).c_str(), 1);
  const char* addrs[3] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
  for (int k = 0; k < 3; ++k) {
    g_hosts[k].addr = addrs[k];
    g_hosts[k].root = g_root + "/host" + std::to_string(k);
    if (!g_hosts[k].Start(port)) return false;
  }
  for (int i = 0; i < kQueue; ++i)
    if (!Store(addrs[i % 3], i)) return false;
  return Connect();
}

void Poll(benchmark::State& state) {
  // Connections made anew: servers may have closed idle ones during the
  // long runs before.
  if (!Connect()) {
    state.SkipWithError("the print servers did not answer");
    return;
  }
  for (auto _ : state) {
    const int n = GetRequestList();
    if (n != kQueue) {
      state.SkipWithError("the poll did not list every request");
      return;
    }
  }
}

void Lpstat(benchmark::State& state) {
  for (auto _ : state) {
    const BenchRunResult run = BenchRunProgram({"lpstat", "-o"}, {}, true);
    if (run.status != 0) {
      state.SkipWithError("lpstat failed");
      return;
    }
    state.SetIterationTime(run.seconds);
  }
}

// ---------------------------------------------------------------------------------

bool SetUp() {
  g_root = (std::filesystem::temp_directory_path() / ("printmanager-bench-" + std::to_string(getpid()))).string();
  setenv("VELMORA_ROOT", g_root.c_str(), 1);
  std::filesystem::create_directories(g_root);
  // The print services started here run as this user.
  if (const passwd* pw = getpwuid(geteuid()); pw && !getenv("VELMORA_SERVICE_USER"))
    setenv("VELMORA_SERVICE_USER", pw->pw_name, 1);
  pdtest::SharedFolder();
  const std::string temp = pdtest::TempFolder();
  g_image = temp + "/plot.tif";
  g_im_out = temp + "/montage.ppm";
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
  pdtest::Design d = pdtest::Pattern(kImageW, kImageH, 200);
  d.ppm = 10;
  if (!pdtest::WriteRGB(d, g_image)) {
    fprintf(stderr, "printmanager_bench: cannot write %s\n", g_image.c_str());
    return false;
  }
  PdPrinter plotter = pdtest::Printer("Plotter", "HP-RTL", "", PORT_COMMAND, "cat");
  snprintf(plotter.papers[0].name, sizeof plotter.papers[0].name, "A1");
  plotter.papers[0].width = kPaperW;
  plotter.papers[0].height = kPaperH;
  plotter.dpi = kDpi;
  std::vector<PdPrinter> table = {plotter, pdtest::Printer("OnB", "HP-RTL", "", PORT_REMOTE, "127.0.0.2"),
                                  pdtest::Printer("OnC", "HP-RTL", "", PORT_REMOTE, "127.0.0.3")};
  if (!pdtest::WriteTable(table)) return false;
  char arg0[] = "VelmoraX Print";
  char* argv[] = {arg0, nullptr};
  if (PM_Start(1, argv) != 1 || PM_ChoosePrinter(0) < 0 || PM_SetImage(g_image.c_str()) != 0) {
    fprintf(stderr, "printmanager_bench: the printer manager did not take the image\n");
    return false;
  }
  PM_PreviewTimeoutMs = 120000;  // a whole A1 page at 300 dpi
  PM_Prefs.size_mode = 1;        // each copy fitted into its cell
  PM_Prefs.caption_on = 1;
  PM_Prefs.boxes = 1;
  PM_SetGrid(4, 3);
  const PrintManagerPrefsRec defaults = PM_DefaultPrefs();
  g_frame_w = std::max(defaults.width - 513, 1);
  g_frame_h = std::max(defaults.height - 48, 1);
  const PmGeometry g = PM_Layout(g_frame_w, g_frame_h);
  if (!g.valid) {
    fprintf(stderr, "printmanager_bench: the layout has no room for its cells\n");
    return false;
  }
  g_page_w = static_cast<int>(kDpi * kPaperW / 25.4);
  g_page_h = static_cast<int>(kDpi * kPaperH / 25.4);
  const double px = kDpi / 25.4;
  g_cell_px_w = static_cast<int>(g.cell_w * px);
  g_cell_px_h = static_cast<int>(g.cell_h * px);
  g_gap_px = static_cast<int>(PM_Prefs.gap_x * px / 2);
  g_frame.assign(static_cast<size_t>(g_frame_w) * g_frame_h, 0xFFFFFFFFu);
  benchmark::RegisterBenchmark("a1_4x3/ours_page_from_layout_server", PageFromServer)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a1_4x3/ours_rendered_preview", RenderedPreview)
      ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a1_4x3/imagemagick_montage", Montage, false)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a1_4x3/imagemagick_montage_fair", Montage, true)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  g_queue_ready = SetUpQueue();
  if (g_queue_ready) {
    benchmark::RegisterBenchmark("queue_256/ours_poll_3_servers", Poll)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("queue_256/lpstat_o", Lpstat)
        ->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
  } else {
    fprintf(stderr, "printmanager_bench: the queue poll is left out (servers or scheduler not ready)\n");
  }
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nA1 at %d dpi (%d x %d pixels), 4 x 3 cells of %d x %d pixels from a %d x %d image; medians:\n", kDpi,
              g_page_w, g_page_h, g_cell_px_w, g_cell_px_h, kImageW, kImageH);
  const std::string montage = "a1_4x3/imagemagick_montage/iterations:1/manual_time";
  BenchRatio(reporter, "A1 page from the layout server vs montage",
             "a1_4x3/ours_page_from_layout_server/iterations:1/manual_time", montage, 5.0);
  BenchRatio(reporter, "rendered preview vs montage", "a1_4x3/ours_rendered_preview/iterations:1/manual_time",
             montage, 5.0);
  const std::string page = "a1_4x3/ours_page_from_layout_server/iterations:1/manual_time";
  const std::string fair = "a1_4x3/imagemagick_montage_fair/iterations:1/manual_time";
  BenchRatio(reporter, "A1 page vs montage, fair form", page, fair, 5.0);
  if (!reporter.Failure(page) && !reporter.Failure(fair))
    BenchRatioOf("A1 page vs montage, fair form, processor", reporter.Counter(page, "cpu_s"),
                 reporter.Counter(fair, "cpu_s"), 5.0);
  if (g_queue_ready)
    BenchRatio(reporter, "poll of 256 requests vs lpstat -o", "queue_256/ours_poll_3_servers/min_time:0.500",
               "queue_256/lpstat_o/iterations:5/manual_time", 1.0);
}

void TearDown() {
  PM_Reset();
  for (Host& h : g_hosts) h.Stop();
  g_cups.Stop();
  std::filesystem::remove_all(g_root);
}

}  // namespace

const BenchProgram kBenchProgram = {.set_up = SetUp, .report = Report, .tear_down = TearDown, .repetitions = 3};
