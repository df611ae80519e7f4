// The design application's small files of outside bytes: the first byte
// chooses the file, the rest is its content. The preferences, the recent
// files and the display-profile name are read from the user's folder, the
// factory ".stored" list while factory files are refreshed, and the
// application-path registry as the print services read it. Everything lies in
// a private root (VELMORA_ROOT) made at start.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "design/shell/shell.h"
#include "platform/platform.h"

namespace {

std::string g_root;
std::string g_factory, g_user;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

void Put(const std::string& path, const uint8_t* bytes, size_t n, mode_t mode) {
  unlink(path.c_str());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (n) std::fwrite(bytes, 1, n, f);
    std::fclose(f);
  }
  chmod(path.c_str(), mode);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/shell-files-fuzz-XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_root = templ;
  std::atexit(RemoveRoot);
  setenv("VELMORA_ROOT", g_root.c_str(), 1);
  setenv("HOME", (g_root + "/home").c_str(), 1);
  std::filesystem::create_directories(g_root + "/home");
  std::filesystem::create_directories(g_root + "/Users/Shared/Velmora");
  g_factory = g_root + "/factory";
  g_user = g_root + "/user";
  std::filesystem::create_directories(g_factory);
  std::filesystem::create_directories(g_user);
  for (const char* name : {"a.efx", "b.efx", "c.xcd"}) {
    const uint8_t byte = 1;
    Put(g_factory + "/" + name, &byte, 1, 0644);
  }
  if (!*SH_UserFolder()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t* content = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 5) {
    case 0:
      SH_WriteUserFile("MainPrefs-979", content, n);
      LoadPreferences();
      break;
    case 1:
      SH_WriteUserFile("RecentLoaded", content, n);
      LoadPreferences();
      AddToRecentFilesList("/tmp/x.xpf");
      break;
    case 2:
      SH_WriteUserFile("DisplayProfileName", content, n);
      GetDisplayProfileName();
      break;
    case 3:
      Put(g_user + "/.stored", content, n, 0644);
      for (const char* name : {"a.efx", "b.efx", "c.xcd"}) unlink((g_user + "/" + name).c_str());
      SH_RefreshFactoryFiles(g_factory.c_str(), "efx", 0, g_user.c_str());
      break;
    case 4: {
      const std::string folder = g_root + "/Users/Shared/Kalvion";
      std::filesystem::create_directories(folder);
      Put(folder + "/Velmora", content, n, 0644);
      const char* path = OS_GetAppPath("Velmora");
      if (!path) std::abort();
      break;
    }
  }
  return 0;
}
