// Running a peer program beside our own code: one runner for every benchmark
// that times another program (ImageMagick, libvips, pngquant, Ghostscript,
// our own daemons).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

struct BenchRunResult {
  double seconds = -1;  // wall time
  double cpu = 0;       // user and system seconds of the program (every thread)
  long peak_kib = 0;    // its peak resident size
  int status = -1;      // exit status, -1 when it did not start or end normally
};

// Processor seconds (user and system) of this process's threads
// (RUSAGE_SELF) or of its waited-for children (RUSAGE_CHILDREN).
inline double BenchCpuSeconds(int who) {
  struct rusage u {};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs argv[0] (looked up in PATH) with the arguments as they stand, no
// shell; env holds "NAME=value" entries added to the program's environment;
// quiet sends its output and errors to /dev/null.
inline BenchRunResult BenchRunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                                      bool quiet = false) {
  BenchRunResult r;
  if (argv.empty()) return r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);  // the first of a name wins
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Spawned, not forked: a benchmark holding a large design does not charge
  // the copy of its page tables to the peer's time.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int e = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return r;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = usage.ru_maxrss;
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The wall seconds of a run that ended with status 0, else -1.
inline double BenchRun(const std::vector<std::string>& argv, long* peak_kib = nullptr, bool quiet = false) {
  const BenchRunResult r = BenchRunProgram(argv, {}, quiet);
  if (peak_kib) *peak_kib = r.peak_kib;
  return r.status == 0 ? r.seconds : -1;
}

// Runs a program (argv[0] a path, no shell) and returns what it printed on
// its standard output, at most 4 KiB; empty when it did not run.
inline std::string BenchRunCapture(std::vector<std::string> argv) {
  if (argv.empty()) return {};
  std::vector<char*> ptrs;
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (started == 0) {
    char buf[512];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
      if (out.size() < 4096) out.append(buf, static_cast<size_t>(got));
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return out;
}

// Runs this benchmark program again as a fresh process with the given
// arguments (to measure one operation's peak memory alone) and returns what it
// printed on its standard output, at most 4 KiB; empty when it did not run.
inline std::string BenchRunSelf(const std::vector<std::string>& args) {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return {};
  self[len] = 0;
  std::vector<std::string> argv{self};
  argv.insert(argv.end(), args.begin(), args.end());
  return BenchRunCapture(std::move(argv));
}

// A "Vm...:" line of this process's status in KiB (VmHWM: its peak resident
// size so far), -1 when it is missing.
inline long BenchStatusKib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}
