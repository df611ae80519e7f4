// The small file helpers: OverWrite, move, copy and diff. No state of their
// own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "msgcat/msgcat.h"
#include "design/shell/shell.h"
#include "platform/platform.h"

int OverWrite(const char* path) {
  if (!path || access(path, F_OK) != 0) return 1;
  Beep();
  // Buttons: 175 go on (1), 41 cancel (0).
  return Confirm("?", MSX[54], MSX[175], MSX[41], nullptr) == 1 ? 1 : 0;
}

int copy(const char* message, const char* from, const char* to) {
  struct stat info;
  if (!from || !to || stat(from, &info) != 0) return 1;
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  // Only a whole copy replaces the target; the copy is the owner's alone.
  OsSafeFile* out = OS_SafeOpen(to, 0600);
  if (!out) {
    close(in);
    return 1;
  }
  if (message) Progress(reinterpret_cast<intptr_t>(message), -static_cast<intptr_t>(info.st_size));
  char block[8192];
  int64_t written = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = OS_ReadFull(in, block, sizeof block);
    if (n < 0 || (n > 0 && OS_SafeWrite(out, block, static_cast<size_t>(n)) != 0)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    written += n;
    if (message) Progress(2, static_cast<intptr_t>(written));
  }
  if (message) Progress(0, 0);
  const int saved = errno;
  ok = close(in) == 0 && ok;
  if (!ok) {
    OS_SafeDiscard(out);
    errno = saved;
    return 1;
  }
  return OS_SafeCommit(out) == 0 ? 0 : 1;
}

int move(const char* message, const char* from, const char* to) {
  if (!from || !to) return -1;
  // rename replaces an existing target in one step; across volumes the file
  // is copied (the copy replaces the target only when whole) and removed.
  if (rename(from, to) == 0) return 0;
  if (errno != EXDEV) return -1;
  if (copy(message, from, to) != 0) return 1;
  return unlink(from) == 0 ? 0 : -1;
}

int diff(const char* a, const char* b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return 1;
  if (sa.st_size != sb.st_size) return 1;
  FILE* fa = std::fopen(a, "rb");
  if (!fa) return 1;
  FILE* fb = std::fopen(b, "rb");
  if (!fb) {
    std::fclose(fa);
    return 1;
  }
  // Compared block by block: the same answer as comparing the whole files.
  char ba[8192], bb[8192];
  int result = 0;
  for (;;) {
    const size_t na = std::fread(ba, 1, sizeof ba, fa);
    const size_t nb = std::fread(bb, 1, sizeof bb, fb);
    if (na != nb || std::memcmp(ba, bb, na) != 0 || std::ferror(fa) || std::ferror(fb)) {
      result = 1;
      break;
    }
    if (na == 0) break;
  }
  std::fclose(fa);
  std::fclose(fb);
  return result;
}
