/*
 * Keeps one root for the whole process: entering makes the folder and exports it through the
 * environment, and leaving deletes it. The template function reads only the environment, so it
 * follows a root that was given as well as one made here.
 */
#include "testsupport/private_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Plain storage: no destructor of its own that could run before the
// process's last one and leave it empty.
char g_root[PATH_MAX];
pid_t g_owner = 0;

}  // namespace

void PrivateRootEnter(const char* stem, bool keep_given) {
  if (keep_given) {
    const char* given = std::getenv("VELMORA_ROOT");
    if (given && *given) return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  // mkdtemp replaces the X's inside folder itself, so the final name can be read from it
  // afterwards.
  if (!mkdtemp(folder.data())) {
    std::perror("velmora: cannot make the process's private root folder");
    std::abort();
  }
  std::snprintf(g_root, sizeof g_root, "%s", folder.c_str());
  g_owner = getpid();
  const std::string home = folder + "/home";
  mkdir(home.c_str(), 0700);
  setenv("VELMORA_ROOT", folder.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
}

void PrivateRootLeave() {
  // g_root is empty when a given root was kept or the folder is already removed.
  if (!g_root[0] || getpid() != g_owner) return;
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  g_root[0] = 0;
}

std::string PrivateRootTemplate(const char* stem) {
  const char* root = std::getenv("VELMORA_ROOT");
  return std::string(root && *root ? root : "/tmp") + "/" + stem + "-XXXXXX";
}
