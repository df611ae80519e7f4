// The small file helpers: OverWrite, move, copy and diff. No state of their
// own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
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

int ZK_CopyFile(const char* from, const char* to, int (*step)(int64_t bytes, void* context), void* context) {
  struct stat info, target;
  if (!from || !to) {
    errno = EINVAL;
    return -1;
  }
  if (stat(from, &info) != 0) return -1;
  // A target that is the source itself (another name, a link) would be
  // replaced by an empty file: refused.
  if (stat(to, &target) == 0 && target.st_dev == info.st_dev && target.st_ino == info.st_ino) {
    errno = EINVAL;
    return -1;
  }
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  // Only a whole copy replaces the target; the copy is the owner's alone.
  OsSafeFile* out = OS_SafeOpen(to, 0600);
  if (!out) {
    const int saved = errno;
    close(in);
    errno = saved;
    return -1;
  }
  static constexpr size_t kChunk = 131072;
  std::unique_ptr<char[]> block(new char[kChunk]);
  int result = 0;
  for (;;) {
    const ssize_t n = OS_ReadFull(in, block.get(), kChunk);
    if (n < 0 || (n > 0 && OS_SafeWrite(out, block.get(), static_cast<size_t>(n)) != 0)) {
      result = -1;
      break;
    }
    if (n == 0) break;
    if (step && step(n, context)) {
      result = 1;
      break;
    }
  }
  const int saved = errno;
  if (close(in) != 0 && result == 0) result = -1;
  if (result != 0) {
    OS_SafeDiscard(out);
    errno = result == 1 ? ZEF_STOPPED : saved;
    return result;
  }
  return OS_SafeCommit(out) == 0 ? 0 : -1;
}

int copy(const char* message, const char* from, const char* to) {
  struct stat info;
  if (!from || !to || stat(from, &info) != 0) return 1;
  int64_t written = 0;
  auto step = [](int64_t n, void* context) {
    int64_t& total = *static_cast<int64_t*>(context);
    total += n;
    Progress(2, static_cast<intptr_t>(total));
    return 0;
  };
  if (message) Progress(reinterpret_cast<intptr_t>(message), -static_cast<intptr_t>(info.st_size));
  const int r = ZK_CopyFile(from, to, message ? +step : nullptr, &written);
  if (message) {
    const int saved = errno;
    Progress(0, 0);
    errno = saved;
  }
  return r == 0 ? 0 : 1;
}

int move(const char* message, const char* from, const char* to) {
  if (!from || !to) return -1;
  struct stat a, b;
  if (stat(from, &a) == 0 && stat(to, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    errno = EINVAL;  // the target is the source itself
    return -1;
  }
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

int _move(const char* from, const char* to) { return move(nullptr, from, to); }
