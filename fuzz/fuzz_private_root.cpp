// Linked into every fuzz target: the process runs below a private root, a
// fresh temporary folder that VELMORA_ROOT names (and HOME inside it), so
// that nothing a target writes reaches the fixed system folders
// ("/Users/Shared", "/var/tmp/Kalvion", ...) or the home of the user who runs
// it. Set before any other initialiser reads the environment; removed when
// the process ends normally. A target that needs a root of its own sets
// VELMORA_ROOT again in its initialiser.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_private_root;

__attribute__((constructor(101))) void EnterPrivateRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("velmora fuzz target: cannot make its private root folder");
    std::abort();
  }
  g_private_root = folder;
  const std::string home = folder + "/home";
  mkdir(home.c_str(), 0700);
  setenv("VELMORA_ROOT", folder.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
}

__attribute__((destructor(101))) void LeavePrivateRoot() {
  if (g_private_root.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_private_root, ec);
}

}  // namespace
