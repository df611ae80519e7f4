// The one main of the benchmark programs; see bench_main.h.
#include "bench/bench_main.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/private_root.h"

namespace {

// Unless VELMORA_ROOT names a root, the program runs below a private one,
// set before any other initialiser reads the environment and removed when
// the program ends: its fixtures, spools and printers never reach the
// system folders or a queue running on the machine.
__attribute__((constructor(101))) void EnterPrivateRoot() { PrivateRootEnter("velmora-bench", true); }
__attribute__((destructor(101))) void LeavePrivateRoot() { PrivateRootLeave(); }

}  // namespace

int main(int argc, char** argv) {
  const BenchProgram& program = kBenchProgram;
  if (program.start) {
    const int status = program.start(argc, argv);
    if (status >= 0) return status;
  }
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions;
  if (program.repetitions > 0) {
    bool given = false;
    for (char* a : args) given |= std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    repetitions = "--benchmark_repetitions=" + std::to_string(program.repetitions);
    if (!given) args.push_back(repetitions.data());
  }
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (program.interleave) {
    bool given = false;
    for (char* a : args) given |= std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
    if (!given) args.push_back(interleave);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  BenchInitialize(&count, args.data());
  if (program.set_up && !program.set_up()) {
    benchmark::Shutdown();
    return 1;
  }
  BenchMedianReporter reporter;
  BenchPrintLoad("before the run");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  BenchPrintLoad("after the run");
  if (program.report) program.report(reporter);
  benchmark::Shutdown();
  if (program.tear_down) program.tear_down();
  return reporter.failed_ratios > 0 ? 1 : 0;
}
