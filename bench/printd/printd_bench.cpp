// One A1 page at 300 dpi (7015 x 9933 dots) laid out from a 12000 x 12000
// indexed design (100 colours, stretched over the page) and printed as HP RTL
// with error diffusion, from the layout server's first read to the last RTL
// byte in the output file: the layout server runs in a child process on one
// end of a socket pair as it does behind qrnnetd, the job daemon's driver on
// the other, the lines passing through the shared line ring as they do on
// one machine ("ours_rtl_through_connection": every line through the socket
// instead, as between machines). The peer is Ghostscript rendering the same device pixels, given
// as a PostScript RGB image, to its cdj550 error-diffusion device at 300 dpi,
// in the same run. Files are written before the timed parts; every benchmark
// runs 5 times, the repetitions of all of them interleaved so that ours and
// the peer meet the same load, and the ratio is from the medians, with pages
// per minute.
//
// The whole path of the same A1 page: the page file written, the request
// stored through a private qrnnetd, the job daemon started by its launcher,
// the page laid out by a layout server that qrnnetd starts, and the RTL
// written by the daemon into a file printer's folder; timed until the
// request is gone. Its figures: against Ghostscript cdj550 above, and the
// RTL bytes against those of Ghostscript's own HP RTL device (dnj650c,
// DesignJet 650C, run-length coded rows) on the same pixels.
//
// Two A3 pages at 360 dpi (4209 x 5953 dots) from the same design: through
// the Epson ESC/P2 weaving driver ("PhotoEX", error diffusion, every weave
// pass) beside Ghostscript's stcolor (Epson Stylus Color) and photoex (Epson
// Stylus Photo EX, the printer the weaving mode is named for) devices, and through
// the PostScript level-2 colour driver beside Ghostscript's ps2write, each
// peer given the same device pixels as a PostScript RGB image. Every line
// gives the processor time of both sides (ours with the layout server's
// child, Ghostscript's process) beside the elapsed time: our drivers run
// several threads, Ghostscript one.
//
// The layout server's own share of the A1 page (its lines laid in this
// process, no driver): rows picked and mapped in one pass beside the general
// path through each row of indices, in the same run.
//
//   printd_bench [--side=N]   (design side, default 12000)
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "design/printclient/nc/nc.h"
#include "platform/platform.h"
#include "printd/pd_ring.h"
#include "printd/printd.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/qrn_harness.h"
#include "zef/zef.h"
#include "bench/bench_main.h"

namespace {

int g_side = 12000;
constexpr int kColors = 100;
constexpr int kPaperW = 594, kPaperH = 841, kDpi = 300;
constexpr int kA3W = 297, kA3H = 420, kA3Dpi = 360;
std::string g_root, g_page, g_ps, g_ps_a3, g_out, g_gs_out;

// One page of a benchmark: driver, mode, halftone index, paper and resolution.
struct Job {
  const char* driver;
  const char* mode;
  int halftone;
  int paper_w, paper_h, dpi;
};
constexpr Job kRtl = {"HP-RTL", "", 1, kPaperW, kPaperH, kDpi};
constexpr Job kEscp2 = {"Epson ESC/P2", "PhotoEX", 0, kA3W, kA3H, kA3Dpi};
constexpr Job kPs2 = {"PostScript", "L2 Color", 0, kA3W, kA3H, kA3Dpi};
std::vector<uint8_t> g_palette;

int PixelOf(int x, int y) {
  const int band = (y / 40) % 7;
  return (x / (4 + band * 48) + y / 90 + band * 13) % kColors;
}

bool WriteDesign() {
  g_palette.assign(4 * kColors, 0);
  for (int i = 0; i < kColors; ++i) {
    g_palette[4 * i + 1] = static_cast<uint8_t>(i * 37);
    g_palette[4 * i + 2] = static_cast<uint8_t>(255 - i * 23);
    g_palette[4 * i + 3] = static_cast<uint8_t>(i * 91 + 17);
  }
  ZefFile* f = ZEF_Open(g_page.c_str(), "w,xpf");
  if (!f) return false;
  f->info->width = g_side;
  f->info->height = g_side;
  f->info->colors = kColors;
  f->info->color_table = g_palette.data();
  f->info->resolution = 10;
  if (ZEF_WriteInfo(f) != 0) return false;
  // The rows of PixelOf filled run by run: the design is the user's, in
  // memory; writing it is the page file's part, making it is not.
  // A row is made again only where its band or first colour changes.
  std::vector<uint16_t> row(g_side);
  int made_band = -1, made_first = -1;
  for (int y = 0; y < g_side; ++y) {
    const int band = (y / 40) % 7, step = 4 + band * 48;
    int c = (y / 90 + band * 13) % kColors;
    if (band == made_band && c == made_first) {
      if (ZEF_WriteIndexLine(f, row.data()) != 0) return false;
      continue;
    }
    made_band = band;
    made_first = c;
    for (int x = 0; x < g_side; x += step) {
      std::fill(row.begin() + x, row.begin() + std::min(x + step, g_side), static_cast<uint16_t>(c));
      if (++c == kColors) c = 0;
    }
    if (ZEF_WriteIndexLine(f, row.data()) != 0) return false;
  }
  return ZEF_Close(f) == 0;
}

PrintRequest Request(const Job& job) {
  PrintRequest r{};
  r.order = PR_ORDER_MARK;
  snprintf(r.job_name, sizeof r.job_name, "bench");
  snprintf(r.printer, sizeof r.printer, "Plotter");
  snprintf(r.driver, sizeof r.driver, "%s", job.driver);
  snprintf(r.mode, sizeof r.mode, "%s", job.mode);
  r.dpi = static_cast<int16_t>(job.dpi);
  r.copies = 1;
  snprintf(r.page_path, sizeof r.page_path, "%s", g_page.c_str());
  snprintf(r.output_path, sizeof r.output_path, "%s", g_out.c_str());
  r.columns = r.rows = 1;
  r.colourway[0] = 1;
  r.paper_width = static_cast<int16_t>(job.paper_w);
  r.paper_height = static_cast<int16_t>(job.paper_h);
  r.image_height = 2;  // stretched over the page
  return r;
}

// The same device pixels as the layout produces (stretch: nearest source
// pixel), as a PostScript RGB image.
bool WritePostScript(const std::string& path, int w, int h, int dpi) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "%%!PS-Adobe-3.0\n<< /PageSize [%g %g] >> setpagedevice\n", w * 72.0 / dpi, h * 72.0 / dpi);
  fprintf(f, "%g %g scale\n%d %d 8 [%d 0 0 -%d 0 %d] currentfile false 3 colorimage\n", w * 72.0 / dpi,
          h * 72.0 / dpi, w, h, w, h, h);
  const double sx = static_cast<double>(w) / g_side, sy = static_cast<double>(h) / g_side;
  std::vector<uint8_t> line(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    const int src_y = static_cast<int>(y * (1 / sy)) % g_side;
    for (int x = 0; x < w; ++x) {
      const int c = PixelOf(static_cast<int>(x * (1 / sx)) % g_side, src_y);
      std::memcpy(&line[3 * static_cast<size_t>(x)], &g_palette[4 * c + 1], 3);
    }
    fwrite(line.data(), 1, line.size(), f);
  }
  fprintf(f, "\nshowpage\n");
  return fclose(f) == 0;
}

// Processor seconds of this process and its waited-for children so far.
double CpuSeconds() { return BenchCpuSeconds(RUSAGE_SELF) + BenchCpuSeconds(RUSAGE_CHILDREN); }

double PrintOnce(const Job& job) {
  PrintRequest rq = Request(job);
  PD_Rq = rq;
  PD_RqFile[0] = 0;
  PR_act = PdPrinter{};
  snprintf(PR_act.name, sizeof PR_act.name, "Plotter");
  PR_act.port_type = 'F';
  Profile = PdPreset{};
  Profile.gamma = Profile.contrast = Profile.max_density = 100;
  Profile.halftone = static_cast<int16_t>(job.halftone);
  auto t0 = std::chrono::steady_clock::now();
  PR_Res = job.dpi;
  PR_Szx = static_cast<int>(job.paper_w * job.dpi / 25.4);
  PR_Szy = static_cast<int>(job.paper_h * job.dpi / 25.4);
  PdDriver driver = LoadDriver(rq.driver);
  driver(1);
  PR_Resf = PR_Res;
  Pline.assign(PR_Szx + 10, White);
  PD_CommandPortsAllowed = 1;  // the benchmark's own printer
  if (P_Open() != 0) return -1;
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    _exit(CreateLayout(sv[1], sv[1], 0) == 0 ? 0 : 1);
  }
  close(sv[1]);
  Socket = sv[0];
  int result = LS_SendHeader(Socket, PD_Rq, Profile, -1) && Page.width > 0 ? driver(2) : -1;
  LS_RingClose();
  close(Socket);
  if (P_Close() != 0) result = -1;
  if (P_Finish(result == 0) != 0) result = -1;
  int st;
  waitpid(child, &st, 0);
  auto t1 = std::chrono::steady_clock::now();
  return result == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

void Ours(benchmark::State& state, const Job& job) {
  for (auto _ : state) {
    const double cpu = CpuSeconds();
    double s = PrintOnce(job);
    state.counters["cpu_s"] = CpuSeconds() - cpu;
    if (s < 0) {
      state.SkipWithError("the page did not print");
      return;
    }
    state.SetIterationTime(s);
    state.counters["pages_per_minute"] = 60 / s;
    state.counters["printer_bytes"] = static_cast<double>(std::filesystem::file_size(g_out));
  }
}

// The same page with every line through the socket, as between machines.
void OursThroughConnection(benchmark::State& state, const Job& job) {
  LS_UseRing = 0;
  Ours(state, job);
  LS_UseRing = 1;
}

// The layout server's own share of the A1 page: every line laid into
// batches of sixteen as the stream lays them, in this process, with no
// driver behind it. through_index_row: each line from the stored row's whole
// row of indices (the general path) instead of picked and mapped in one pass.
void LayoutLines(benchmark::State& state, int through_index_row) {
  PrintRequest rq = Request(kRtl);
  PR_Res = kDpi;
  PR_Resf = kDpi;
  PR_Szx = static_cast<int>(kPaperW * kDpi / 25.4);
  PR_Szy = static_cast<int>(kPaperH * kDpi / 25.4);
  SetColorConversion(CV_RGB, 100, 100, 100);
  Pline.assign(PR_Szx + 10, White);
  IM_ThroughIndexRow = through_index_row;
  const bool opened = IM_open(rq, 0) == 0;
  IM_ThroughIndexRow = 0;
  if (!opened) {
    state.SkipWithError("the page file did not open");
    return;
  }
  IM_ThroughIndexRow = through_index_row;
  IM_Layout(&rq);
  IM_ThroughIndexRow = 0;
  constexpr int kBatch = 16;
  std::vector<uint32_t> batch(static_cast<size_t>(kBatch) * Page.width);
  for (auto _ : state) {
    for (int y = 0; y < Page.lines; ++y)
      if (IM_LayLine(y, &batch[static_cast<size_t>(y % kBatch) * Page.width]) != 0) {
        state.SkipWithError("a line was not laid");
        break;
      }
    benchmark::DoNotOptimize(batch.data());
  }
  state.counters["lines"] = Page.lines;
  IM_close();
}

qrntest::Server* g_server = nullptr;
std::string g_printer_folder;

// The whole path once: page file, request stored, daemon, RTL in the file
// printer's folder. Seconds, or -1 when the request failed or stayed.
double WholePathOnce(double* page_file_s) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!WriteDesign()) return -1;
  *page_file_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  PrintRequest rq = Request(kRtl);
  snprintf(rq.profile, sizeof rq.profile, "Plain");
  snprintf(rq.output_path, sizeof rq.output_path, "whole.rtl");
  snprintf(rq.client_addr, sizeof rq.client_addr, "127.0.0.1");
  const int fd = NC_Connect("127.0.0.1", 1);
  if (fd < 0) {
    fprintf(stderr, "printd_bench: no connection to the print-queue server\n");
    return -1;
  }
  char id[QRN_ID_FIELD] = {};
  bool stored = NC_CreateRequestID(fd, id) == 1;
  if (stored) {
    snprintf(rq.id, sizeof rq.id, "%s", id);
    stored = NC_WritePrintRequest(fd, id, &rq, sizeof rq) == 1;
  }
  NC_Disconnect(fd);
  if (!stored) {
    fprintf(stderr, "printd_bench: the request was not stored\n");
    return -1;
  }
  const std::string spl = pdtest::SharedFolder() + "/spool/" + id + ".spl";
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::filesystem::exists(spl)) {
    if (std::chrono::steady_clock::now() > end) return -1;
    PrintRequest now;
    if (SPL_ReadRequest(spl.c_str(), &now) && now.status == PS_FAILED) {
      fprintf(stderr, "printd_bench: the request failed: %.80s\n", now.status_text);
      return -1;
    }
    usleep(2000);
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (!std::filesystem::exists(g_printer_folder + "/whole.rtl")) {
    fprintf(stderr, "printd_bench: the request went without its output\n");
    return -1;
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

void WholePath(benchmark::State& state) {
  for (auto _ : state) {
    double page_file = 0;
    const double s = WholePathOnce(&page_file);
    if (s < 0) {
      state.SkipWithError("the request did not print");
      return;
    }
    state.SetIterationTime(s);
    state.counters["page_file_s"] = page_file;
    state.counters["pages_per_minute"] = 60 / s;
    state.counters["printer_bytes"] = static_cast<double>(std::filesystem::file_size(g_printer_folder + "/whole.rtl"));
  }
}

// Ghostscript's device at dpi on the PostScript input.
void Ghostscript(benchmark::State& state, const char* device, int dpi, const std::string* input) {
  for (auto _ : state) {
    const BenchRunResult run =
        BenchRunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", std::string("-sDEVICE=") + device,
                         "-r" + std::to_string(dpi), "-sOutputFile=" + g_gs_out, *input});
    state.counters["cpu_s"] = run.cpu;
    if (run.status != 0) {
      state.SkipWithError("gs failed");
      return;
    }
    const double s = run.seconds;
    state.SetIterationTime(s);
    state.counters["pages_per_minute"] = 60 / s;
    std::error_code ec;
    state.counters["printer_bytes"] = static_cast<double>(std::filesystem::file_size(g_gs_out, ec));
  }
}

}  // namespace

namespace {

int Start(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--side=", 7) == 0) g_side = std::atoi(argv[i] + 7);
  return g_side < 16 || g_side > 60000 ? 2 : -1;
}

bool SetUp() {
  g_root = (std::filesystem::temp_directory_path() / ("printd-bench-" + std::to_string(getpid()))).string();
  setenv("VELMORA_ROOT", g_root.c_str(), 1);
  std::string temp = OS_GetPathName(OS_PATH_TEMP);
  std::filesystem::create_directories(temp);
  g_page = temp + "/design.xpf";
  g_ps = temp + "/page.ps";
  g_ps_a3 = temp + "/page-a3.ps";
  g_out = temp + "/page.rtl";
  g_gs_out = temp + "/page.cdj";
  const int w = static_cast<int>(kPaperW * kDpi / 25.4), h = static_cast<int>(kPaperH * kDpi / 25.4);
  const int a3w = static_cast<int>(kA3W * kA3Dpi / 25.4), a3h = static_cast<int>(kA3H * kA3Dpi / 25.4);
  if (!WriteDesign() || !WritePostScript(g_ps, w, h, kDpi) || !WritePostScript(g_ps_a3, a3w, a3h, kA3Dpi)) {
    fprintf(stderr, "printd_bench: cannot write the input files in %s\n", temp.c_str());
    return false;
  }
  benchmark::RegisterBenchmark("a1_page/ours_rtl_error_diffusion", Ours, kRtl)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a1_page/ours_rtl_through_connection", OursThroughConnection, kRtl)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a1_page/gs_cdj550", Ghostscript, "cdj550", kDpi, &g_ps)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a1_page/gs_dnj650c_rtl", Ghostscript, "dnj650c", kDpi, &g_ps)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("layout_lines/mapped_rows", LayoutLines, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("layout_lines/index_rows", LayoutLines, 1)->Unit(benchmark::kMillisecond);
  // The whole path: a private print-queue server, a file printer writing
  // RTL with error diffusion, and its preset.
  setenv("CUPS_SERVER", (g_root + "/no-cups.sock").c_str(), 1);
  setenv("VELMORA_RETRY_WAIT", "0", 1);
  // The services run as the benchmark's own user, root included.
  if (const passwd* pw = getpwuid(geteuid()); pw && !getenv("VELMORA_SERVICE_USER"))
    setenv("VELMORA_SERVICE_USER", pw->pw_name, 1);
  // No folder of its own (a port address holds 39 characters): the file
  // printer writes into the suite's temporary folder.
  g_printer_folder = temp;
  const PdPrinter plotter = pdtest::Printer("Plotter", "HP-RTL", "", 'F', "");
  std::filesystem::create_directories(temp + "/run");
  g_server = new qrntest::Server;
  if (!pdtest::WriteTable({plotter}) || !pdtest::WritePreset(plotter, "Plain", kRtl.halftone) ||
      !g_server->Start(temp + "/run")) {
    fprintf(stderr, "printd_bench: the print-queue server did not start; no whole-path figures\n");
  } else {
    benchmark::RegisterBenchmark("a1_page/ours_whole_path_rtl", WholePath)
        ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  }
  benchmark::RegisterBenchmark("a3_page/ours_escp2_weaving", Ours, kEscp2)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a3_page/gs_stcolor", Ghostscript, "stcolor", kA3Dpi, &g_ps_a3)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a3_page/gs_photoex", Ghostscript, "photoex", kA3Dpi, &g_ps_a3)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a3_page/ours_postscript_level2", Ours, kPs2)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("a3_page/gs_ps2write", Ghostscript, "ps2write", kA3Dpi, &g_ps_a3)
      ->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  const int w = static_cast<int>(kPaperW * kDpi / 25.4), h = static_cast<int>(kPaperH * kDpi / 25.4);
  const int a3w = static_cast<int>(kA3W * kA3Dpi / 25.4), a3h = static_cast<int>(kA3H * kA3Dpi / 25.4);
  const std::string ours = "a1_page/ours_rtl_error_diffusion/iterations:1/manual_time";
  const std::string peer = "a1_page/gs_cdj550/iterations:1/manual_time";
  std::printf("\nA1 at 300 dpi (%d x %d dots) from a %d x %d indexed design; medians:\n", w, h, g_side, g_side);
  if (reporter.Seconds(ours) > 0 && reporter.Seconds(peer) > 0)
    std::printf("pages per minute: ours %.2f, Ghostscript cdj550 %.2f\n", 60 / reporter.Seconds(ours),
                60 / reporter.Seconds(peer));
  BenchRatio(reporter, "A1 page to printer bytes vs gs cdj550", ours, peer, 3.0);
  BenchRatioOf("the same in processor time", reporter.Counter(ours, "cpu_s"), reporter.Counter(peer, "cpu_s"), 3.0);
  const std::string conn = "a1_page/ours_rtl_through_connection/iterations:1/manual_time";
  if (reporter.Seconds(conn) > 0) {
    BenchRatio(reporter, "A1 page, lines through the socket vs gs cdj550", conn, peer, 3.0);
    BenchRatioOf("the same in processor time", reporter.Counter(conn, "cpu_s"), reporter.Counter(peer, "cpu_s"), 3.0);
  }
  const double mapped = reporter.Seconds("layout_lines/mapped_rows"), index = reporter.Seconds("layout_lines/index_rows");
  if (mapped > 0 && index > 0)
    std::printf("layout lines of the A1 page: rows picked and mapped %.1f ms, through the index row %.1f ms (%.2fx)\n",
                mapped * 1e3, index * 1e3, index / mapped);
  const std::string whole = "a1_page/ours_whole_path_rtl/iterations:1/manual_time";
  if (reporter.Seconds(whole) > 0) {
    BenchRatio(reporter, "A1 page, whole path (page file, server, daemon, RTL) vs gs cdj550", whole, peer, 2.0);
    std::printf("  of which the page file: %.2f s; printer bytes: ours %.0f, gs cdj550 %.0f\n",
                reporter.Counter(whole, "page_file_s"), reporter.Counter(whole, "printer_bytes"),
                reporter.Counter(peer, "printer_bytes"));
    const std::string rtl = "a1_page/gs_dnj650c_rtl/iterations:1/manual_time";
    const double ours_bytes = reporter.Counter(whole, "printer_bytes"), gs_bytes = reporter.Counter(rtl, "printer_bytes");
    if (ours_bytes > 0 && gs_bytes > 0)
      std::printf("%-44s ours %11.0f B  peer %11.0f B  ratio %6.2f  target %5.2f  %s\n",
                  "A1 page RTL bytes vs gs dnj650c (HP RTL)", ours_bytes, gs_bytes, gs_bytes / ours_bytes, 1.0,
                  ours_bytes <= gs_bytes ? "met" : "NOT met");
  }
  struct Pair {
    const char *title, *ours, *peer;
  } pairs[] = {{"A3 page at 360 dpi to ESC/P2 weaving vs gs stcolor", "a3_page/ours_escp2_weaving",
                "a3_page/gs_stcolor"},
               {"A3 page at 360 dpi to ESC/P2 weaving vs gs photoex", "a3_page/ours_escp2_weaving",
                "a3_page/gs_photoex"},
               {"A3 page at 360 dpi to PostScript level 2 vs gs ps2write", "a3_page/ours_postscript_level2",
                "a3_page/gs_ps2write"}};
  std::printf("\nA3 at 360 dpi (%d x %d dots); medians:\n", a3w, a3h);
  for (const Pair& p : pairs) {
    const std::string o = std::string(p.ours) + "/iterations:1/manual_time";
    const std::string g = std::string(p.peer) + "/iterations:1/manual_time";
    BenchRatio(reporter, p.title, o, g, 2.0);
    BenchRatioOf("the same in processor time", reporter.Counter(o, "cpu_s"), reporter.Counter(g, "cpu_s"), 2.0);
  }
}

void TearDown() {
  delete g_server;  // stops the server before its folders go
  g_server = nullptr;
  std::filesystem::remove_all(g_root);
}

}  // namespace

const BenchProgram kBenchProgram = {
    .start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown, .repetitions = 5,
    .interleave = true};
