/*
 * Gives a test process a private folder tree and lets it start, silence and kill other programs.
 * Root() settles the folder on its first call and keeps it, so g_adopt_root has an effect only
 * when set before that. A newly made root is exported in VELMORA_ROOT, which programs started
 * later inherit. NewFolder() builds below the root, and KillProcessesOfRoot() looks for the same
 * environment entry to pick its targets.
 */
#include "testsupport/testsupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testsupport {

bool g_adopt_root = false;

const std::string& Root() {
  static const std::string root = [] {
    const char* inherited = std::getenv("VELMORA_ROOT");
    if (g_adopt_root && inherited && *inherited) return std::string(inherited);
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-test-XXXXXX";
    std::string buf = templ;
    // mkdtemp writes the final name over the X's in place, so it needs a writable buffer.
    if (!mkdtemp(buf.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    setenv("VELMORA_ROOT", buf.c_str(), 1);
    return buf;
  }();
  return root;
}

std::string NewFolder(std::string_view stem) {
  // Named after the running test and counted within it, so that a death
  // test's child, which runs the test again from its start, gets the same
  // folders as its parent whatever ran before in the parent's process.
  static std::mutex lock;
  static std::string test;
  static int counter = 0;
  std::lock_guard<std::mutex> hold(lock);
  std::string name = "outside-tests";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(info->test_suite_name()) + "-" + info->name();
  // Only letters, digits, "-" and "_": a dot or a slash in a folder name
  // would change what the code under test reads from a path.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  // The count is shared by all stems: in test S.T, stems "a" and "b" give a-S-T-1 and then
  // b-S-T-2.
  if (name != test) {
    test = name;
    counter = 0;
  }
  std::string path = Root() + "/" + std::string(stem) + "-" + name + "-" + std::to_string(++counter);
  std::filesystem::create_directories(path);
  return path;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

WorkIn::WorkIn(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  // With entered_ still false the destructor leaves the working folder alone.
  if (ec) return;
  old_ = here.string();
  entered_ = chdir(folder.c_str()) == 0;
}

WorkIn::~WorkIn() {
  if (entered_ && chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_;
}

int RunProgram(const std::vector<std::string>& args, int quiet) {
  if (args.empty()) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which the child holds in its own copy of the
    // memory until execvp.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if ((quiet & RUN_QUIET_OUT) && std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    if ((quiet & RUN_QUIET_ERR) && std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void KillProcessesOfRoot() {
  const std::string root_entry = "VELMORA_ROOT=" + Root();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == getpid()) continue;
    // environ shows what a process was given when its program started, so programs run after
    // Root() set the variable carry the entry.
    std::FILE* f = std::fopen((e.path() / "environ").c_str(), "rb");
    if (!f) continue;
    std::string env;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) env.append(buf, n);
    std::fclose(f);
    // Entries are separated by null bytes. Comparing a whole entry, not a prefix, spares a process
    // whose root path merely begins with this one.
    for (size_t at = 0; at < env.size();) {
      const size_t end = env.find('\0', at);
      if (env.compare(at, end == std::string::npos ? std::string::npos : end - at, root_entry) == 0) {
        kill(std::stoi(pid), SIGKILL);
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
}

}  // namespace testsupport
