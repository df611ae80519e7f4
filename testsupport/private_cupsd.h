// A private CUPS scheduler for tests and benchmarks: its own folder, socket
// and queues, reached by this process through CUPS_SERVER. Queues are file
// queues (the device a file in the scheduler's folder) or IPP Everywhere
// queues fed by a private ippeveprinter.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A free TCP port on 127.0.0.1 (bound to port 0 and released).
int FreePort();

// Runs a program (argv[0] a path) with extra environment entries, its output
// discarded; its exit status, or -1 when it did not exit normally.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);

class PrivateCupsd {
 public:
  ~PrivateCupsd() { Stop(); }
  // cupsd and lpadmin are installed.
  static bool Available();
  // Starts the scheduler and sets CUPS_SERVER in this process; true when it
  // answers.
  bool Start();
  void Stop();
  // A queue whose device is file:///dev/null (raw, no driver), enabled.
  bool AddNullQueue(const std::string& name, const std::string& info);
  // A queue that writes each job's PWG raster unchanged to the file
  // Output(name), with A4, A3 and US letter media at 300 and 600 dpi.
  bool AddRasterFileQueue(const std::string& name);
  std::string Output(const std::string& queue) const { return dir_ + "/out-" + queue; }
  // Starts ippeveprinter (PWG raster only, job files kept) and an IPP
  // Everywhere queue name that prints to it. false when the tool is missing
  // or cannot run (it needs a DNS-SD daemon).
  bool AddEverywhereQueue(const std::string& name);
  // Folder where ippeveprinter keeps the documents it received.
  std::string EverywhereSpool() const { return dir_ + "/eve"; }
  // Runs a CUPS command-line tool against this scheduler; its exit status.
  int Tool(const std::vector<std::string>& argv) const;
  // Submits a small text job; its job number or 0.
  int Submit(const std::string& queue, const std::string& title) const;
  const std::string& dir() const { return dir_; }
  int pid() const { return pid_; }

 private:
  int pid_ = -1, eve_pid_ = -1;
  std::string dir_;
};

}  // namespace testsupport
