// Linked into every fuzz target: the process runs below a private root, a
// fresh temporary folder that VELMORA_ROOT names (and HOME inside it), so
// that nothing a target writes reaches the fixed system folders
// ("/Users/Shared", "/var/tmp/Kalvion", ...) or the home of the user who runs
// it. Set before any other initialiser reads the environment; removed when
// the process ends normally. A target that needs a root of its own sets
// VELMORA_ROOT again in its initialiser.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A plain buffer: no destructor of its own that could run before the one
// below and leave it empty.
char g_private_root[PATH_MAX];

__attribute__((constructor(101))) void EnterPrivateRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("velmora fuzz target: cannot make its private root folder");
    std::abort();
  }
  std::snprintf(g_private_root, sizeof g_private_root, "%s", folder.c_str());
  const std::string home = folder + "/home";
  mkdir(home.c_str(), 0700);
  setenv("VELMORA_ROOT", folder.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
}

__attribute__((destructor(101))) void LeavePrivateRoot() {
  if (!g_private_root[0]) return;
  std::error_code ec;
  std::filesystem::remove_all(g_private_root, ec);
}

}  // namespace
