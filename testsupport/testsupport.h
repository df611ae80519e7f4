// Helpers for the suite's tests: the private root folder every test process
// runs in, and small file helpers for writing fixtures.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The fresh folder that VELMORA_ROOT names for this test process.
const std::string& Root();

// A new folder below Root(), unique within the process and the same for a
// death test's child as for its parent.
std::string NewFolder(std::string_view stem);

// Writes (replaces) a file with the given bytes; returns false on failure.
bool WriteFile(const std::string& path, std::string_view bytes);

// Reads a whole file; an empty string when it cannot be read.
std::string ReadFile(const std::string& path);

// Works in folder until the scope ends: the caller's working folder comes
// back however the scope is left, an assertion that returns early among
// them. entered() is false when the folder could not be entered.
class WorkIn {
 public:
  explicit WorkIn(const std::string& folder);
  ~WorkIn();
  WorkIn(const WorkIn&) = delete;
  WorkIn& operator=(const WorkIn&) = delete;
  bool entered() const { return entered_; }

 private:
  std::string old_;
  bool entered_ = false;
};

// Runs a program (looked up in PATH) and waits for it: its exit status, -1
// when it could not be started or did not exit, 127 when it was not found.
// Quiet bits send its standard output (1) and error (2) to /dev/null.
enum : int { RUN_QUIET_OUT = 1, RUN_QUIET_ERR = 2 };
int RunProgram(const std::vector<std::string>& args, int quiet = 0);

// Kills every other process whose environment names this process's root
// (servers and daemons a test started): a test stopped for running too long
// leaves nothing behind that holds the run's output open.
void KillProcessesOfRoot();

}  // namespace testsupport
