// The one main of every benchmark program (bench_main.cpp). A program defines
// kBenchProgram: what it does before and after the run it shares with every
// other program (the library's flags read, 5 repetitions reported as
// aggregates unless the program or the command line chooses otherwise, the
// run with the median reporter of bench_median.h).
#pragma once

#include "bench/bench_median.h"

struct BenchProgram {
  // Before the library reads the command line: a command line of the
  // program's own (a child run, a size) is taken here. -1 goes on; any other
  // value ends the program with that status at once.
  int (*start)(int argc, char** argv) = nullptr;
  // After the library took its flags: prepares the inputs and registers the
  // benchmarks. False ends the program with status 1 (its message printed).
  bool (*set_up)() = nullptr;
  // After the run: the program's ratios and notes from the medians.
  void (*report)(const BenchMedianReporter& reporter) = nullptr;
  // Removes what set_up made.
  void (*tear_down)() = nullptr;
  // Repetitions when the command line gives none; 0: the shared default.
  int repetitions = 0;
  // The repetitions of all benchmarks run in a random order, so that ours
  // and its peer meet the same changes of load (unless the command line
  // says otherwise).
  bool interleave = false;
};

extern const BenchProgram kBenchProgram;
