#include "testsupport/testsupport.h"

#include <atomic>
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
  static std::atomic<int> counter{0};
  std::string path = Root() + "/" + std::string(stem) + "-" + std::to_string(++counter);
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

}  // namespace testsupport
