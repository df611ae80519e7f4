// 32 clients each list a queue of 256 requests 200 times: qrnnetd (NC_GetPrintQueue
// over loopback, 256 spool files) against a private cupsd answering Get-Jobs
// for 256 held jobs (cupsGetJobs2), in the same run. Reports listings per
// second and the 99th-percentile latency of each, and their ratio; and apart
// from the clients' side, each server's own processor time per listing: the
// user and system time of the server process and of its ended children
// (qrnnetd's connection processes, which it collects as they end), read from
// /proc before and after the run. qrnnetd runs 5 times (figures are medians),
// cupsd once (one run of it takes minutes).
#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "testsupport/qrn_harness.h"
#include "printd/request.h"
#include "bench/bench_main.h"

namespace {

constexpr int kClients = 32;
constexpr int kListings = 200;
constexpr int kQueue = 256;

struct Figures {
  double per_second = 0;
  double p99_ms = 0;
  int failures = 0;
  double server_s = 0;  // server processor seconds per listing
};
Figures g_qrn, g_cups;
std::vector<double> g_qrn_server, g_cups_server;  // per run

// Processor seconds of a process and its collected children (user + system).
double ProcessSeconds(int pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char text[1024];
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  const char* p = std::strrchr(text, ')');  // the name may hold spaces
  if (!p) return -1;
  // Fields after the name: state is field 3; utime .. cstime are 14 .. 17.
  unsigned long long v[20] = {};
  int field = 2;
  for (const char* c = p + 1; *c && field < 17; ++c) {
    if (*c == ' ') {
      ++field;
      if (field >= 14) v[field] = std::strtoull(c + 1, nullptr, 10);
    }
  }
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<double>(v[14] + v[15] + v[16] + v[17]) / tick;
}

// Waits until the server's figure stops moving (its connection processes
// ended and were collected), at most two seconds.
double SettledSeconds(int pid) {
  double last = ProcessSeconds(pid);
  for (int i = 0; i < 20; ++i) {
    usleep(100000);
    const double now = ProcessSeconds(pid);
    if (now == last && i >= 2) break;
    last = now;
  }
  return last;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
std::string g_root;
qrntest::Server g_server;
qrntest::Cupsd g_cupsd;
bool g_have_cups = false;

// Runs kClients threads; each opens its connection with open(), then times
// kListings calls of list(). A listing that does not return kQueue records
// counts as a failure.
template <typename Conn>
Figures Drive(std::function<Conn()> open, std::function<int(Conn)> list,
              std::function<void(Conn)> close_conn) {
  std::vector<double> lat;
  std::mutex mu;
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&] {
      Conn conn = open();
      ready++;
      while (ready.load() < kClients) std::this_thread::yield();
      std::vector<double> mine;
      mine.reserve(kListings);
      for (int i = 0; i < kListings; ++i) {
        auto a = std::chrono::steady_clock::now();
        if (list(conn) != kQueue) failures++;
        auto b = std::chrono::steady_clock::now();
        mine.push_back(std::chrono::duration<double, std::milli>(b - a).count());
      }
      close_conn(conn);
      std::lock_guard<std::mutex> lock(mu);
      lat.insert(lat.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& t : threads) t.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::sort(lat.begin(), lat.end());
  Figures f;
  f.per_second = static_cast<double>(lat.size()) / secs;
  f.p99_ms = lat.empty() ? 0 : lat[static_cast<size_t>(static_cast<double>(lat.size() - 1) * 0.99)];
  f.failures = failures.load();
  return f;
}

void Report(benchmark::State& state, const Figures& f) {
  state.counters["listings_per_s"] = f.per_second;
  state.counters["p99_ms"] = f.p99_ms;
  state.counters["failures"] = f.failures;
}

void BM_QrnnetdListing(benchmark::State& state) {
  for (auto _ : state) {
    const double before = SettledSeconds(g_server.pid());
    g_qrn = Drive<int>(
        [] { return NC_Connect("127.0.0.1", 1); },
        [](int fd) {
          static thread_local std::vector<PrintRequest> buf(kQueue);
          int n = NC_GetPrintQueue(fd, buf.data(), buf.size() * PR_SIZE);
          return n < 0 ? -1 : n / static_cast<int>(PR_SIZE);
        },
        [](int fd) { NC_Disconnect(fd); });
    g_qrn.server_s = (SettledSeconds(g_server.pid()) - before) / (kClients * kListings);
    g_qrn_server.push_back(g_qrn.server_s);
  }
  state.counters["server_us"] = g_qrn.server_s * 1e6;
  Report(state, g_qrn);
}

void BM_CupsGetJobs(benchmark::State& state) {
  if (!g_have_cups) {
    state.SkipWithError("no private cupsd");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    const double before = SettledSeconds(g_cupsd.pid());
    g_cups = Drive<http_t*>(
        [] {
          return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
        },
        [](http_t* http) {
          cups_job_t* jobs = nullptr;
          int n = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
          if (n > 0) cupsFreeJobs(n, jobs);
          return n;
        },
        [](http_t* http) { httpClose(http); });
    g_cups.server_s = (SettledSeconds(g_cupsd.pid()) - before) / (kClients * kListings);
    g_cups_server.push_back(g_cups.server_s);
  }
  state.counters["server_us"] = g_cups.server_s * 1e6;
  Report(state, g_cups);
}

BENCHMARK(BM_QrnnetdListing)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CupsGetJobs)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);

bool Setup() {
  char templ[] = "/tmp/qrn-bench-XXXXXX";
  if (!mkdtemp(templ)) return false;
  g_root = templ;
  setenv("VELMORA_ROOT", g_root.c_str(), 1);
  std::string spool = g_root + "/Users/Shared/Velmora/spool";
  std::filesystem::create_directories(spool);
  for (int i = 0; i < kQueue; ++i) {
    PrintRequest r{};
    r.order = 'I';
    snprintf(r.id, sizeof r.id, "17000000%07d", i);
    snprintf(r.job_name, sizeof r.job_name, "studio:design-%d.xpf", i);
    std::strcpy(r.host, "studio.local");
    if (!SPL_WriteRequest(spool.c_str(), r.id, &r, sizeof r)) return false;
  }
  // The print-queue server runs beside no system print service.
  setenv("CUPS_SERVER", (g_root + "/no-cups.sock").c_str(), 1);
  std::filesystem::create_directories(g_root + "/run");
  if (!g_server.Start(g_root + "/run")) return false;
  if (qrntest::Cupsd::Available() && g_cupsd.Start(g_root + "/cups")) {
    g_have_cups = true;
    for (int i = 0; i < kQueue && g_have_cups; ++i)
      g_have_cups = g_cupsd.Submit("design-" + std::to_string(i)) > 0;
  }
  return true;
}

}  // namespace

namespace {

bool SetUp() {
  if (Setup()) return true;
  std::fprintf(stderr, "cannot set up the private servers\n");
  return false;
}

void Report(const BenchMedianReporter&) {
  if (g_have_cups && g_cups.per_second > 0)
    std::printf("qrnnetd / CUPS listings per second: %.2f (p99 %.2f ms against %.2f ms)\n",
                g_qrn.per_second / g_cups.per_second, g_qrn.p99_ms, g_cups.p99_ms);
  const double qrn_server = Median(g_qrn_server), cups_server = Median(g_cups_server);
  std::printf("server processor time per listing (median of %zu runs): qrnnetd %.1f us", g_qrn_server.size(),
              qrn_server * 1e6);
  if (g_have_cups && cups_server > 0)
    std::printf(", cupsd %.1f us; cupsd / qrnnetd %.2f (target >= 3)", cups_server * 1e6,
                qrn_server > 0 ? cups_server / qrn_server : 0.0);
  std::printf("\n");
}

void TearDown() {
  g_server.Stop();
  g_cupsd.Stop();
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

}  // namespace

const BenchProgram kBenchProgram = {.set_up = SetUp, .report = Report, .tear_down = TearDown, .repetitions = 1};
