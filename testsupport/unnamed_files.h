// The bytes of the unnamed files this process holds open: files removed from
// their folder or made without a name (O_TMPFILE, memfd) that still take
// room while a descriptor keeps them. Header only, for tests and benchmarks.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace testsupport {

inline int64_t UnnamedFileBytes() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int64_t total = 0;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char link[300], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    const size_t len = static_cast<size_t>(n);
    static constexpr char kDeleted[] = " (deleted)";
    const bool unnamed = std::strncmp(target, "/memfd:", 7) == 0 ||
                         (len > sizeof kDeleted - 1 && std::strcmp(target + len - (sizeof kDeleted - 1), kDeleted) == 0);
    struct stat st {};
    if (unnamed && stat(link, &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<int64_t>(st.st_size);
  }
  closedir(d);
  return total;
}

}  // namespace testsupport
