// Side-by-side figures of the benchmark programs: every benchmark is repeated
// (5 times unless the command line says otherwise), the console shows the
// aggregates, and after the run each program prints its ratios of ours to
// the peer, each from the medians of both, with its target.
//
// A figure is looked up by the benchmark's full name (as printed, without the
// aggregate suffix); its value is the median real time per iteration, or the
// median of a named counter.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class BenchMedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failed_[run.run_name.str()] = run.error_message;
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      Figure& f = figures_[run.run_name.str()];
      f.seconds = run.GetAdjustedRealTime() * Scale(run.time_unit);
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  bool Has(const std::string& name) const { return figures_.count(name) != 0; }
  // The message of a benchmark that ended with an error (a peer that failed
  // to run), or nullptr.
  const char* Failure(const std::string& name) const {
    auto it = failed_.find(name);
    return it == failed_.end() ? nullptr : it->second.c_str();
  }
  // Ratio lines that could not be given because one side failed.
  mutable int failed_ratios = 0;
  // Median seconds per iteration (0 when the benchmark did not run).
  double Seconds(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? 0 : it->second.seconds;
  }
  double Counter(const std::string& name, const std::string& counter) const {
    auto it = figures_.find(name);
    if (it == figures_.end()) return 0;
    auto c = it->second.counters.find(counter);
    return c == it->second.counters.end() ? 0 : c->second;
  }

 private:
  struct Figure {
    double seconds = 0;
    std::map<std::string, double> counters;
  };
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      default: return 1;
    }
  }
  std::map<std::string, Figure> figures_;
  std::map<std::string, std::string> failed_;
};

// The 1-, 5- and 15-minute load averages on one line, printed beside every
// set of figures so that a loaded machine shows.
inline void BenchPrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Prints one ratio line: how many times faster ours is than the peer (peer
// time / our time, both medians), and whether it meets the target. Missing
// figures (a filtered run) print nothing; a side that ended with an error
// prints an error line instead of a ratio, and the program ends with a
// failure status.
inline void BenchRatio(const BenchMedianReporter& r, const char* what, const std::string& ours,
                       const std::string& peer, double target) {
  for (const std::string* side : {&ours, &peer}) {
    if (const char* message = r.Failure(*side)) {
      std::printf("%-44s ERROR: %s failed (%s), no ratio\n", what, side->c_str(), message);
      ++r.failed_ratios;
      return;
    }
  }
  const double o = r.Seconds(ours), p = r.Seconds(peer);
  if (o <= 0 || p <= 0) return;
  const double ratio = p / o;
  std::printf("%-44s ours %11.4g s  peer %11.4g s  ratio %6.2f  target %5.2f  %s\n", what, o, p, ratio,
              target, ratio >= target ? "met" : "NOT met");
}

// As BenchRatio with the times given (seconds, medians already taken).
inline void BenchRatioOf(const char* what, double ours, double peer, double target) {
  if (ours <= 0 || peer <= 0) return;
  const double ratio = peer / ours;
  std::printf("%-44s ours %11.4g s  peer %11.4g s  ratio %6.2f  target %5.2f  %s\n", what, ours, peer,
              ratio, target, ratio >= target ? "met" : "NOT met");
}

// Benchmark's own arguments, with 5 repetitions reported as aggregates
// unless the command line chooses its own.
inline void BenchInitialize(int* argc, char** argv) {
  static std::vector<char*> args;
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  bool given = false;
  for (int i = 0; i < *argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) given = true;
  args.assign(argv, argv + *argc);
  if (!given) {
    args.push_back(repetitions);
    args.push_back(aggregates);
  }
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  *argc = count;
}
