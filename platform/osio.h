// Platform layer, input and output: whole transfers that resume after
// interrupted calls and short counts, the crash-safe file writer and the
// clean-up of the new files that writers killed half-way left behind.
// Everything is defined here in the header, so that the libraries that do not
// link the platform library (the colour library, the print-queue client)
// share the very same code. No state beyond the temporary-name counter.
#pragma once

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Whole transfers

namespace os_io {

enum Kind { kRead, kWrite, kSend };

// Moves size bytes in as many calls as it takes, resuming after EINTR.
// Returns the bytes moved; a read stops early only at the end of the data.
inline ssize_t Whole(Kind kind, int fd, void* buffer, size_t size) {
  if (size > static_cast<size_t>(SSIZE_MAX)) {
    errno = EINVAL;
    return -1;
  }
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n;
    if (kind == kRead)
      n = read(fd, p + done, size - done);
    else if (kind == kWrite)
      n = write(fd, p + done, size - done);
    else
      n = send(fd, p + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {
      if (kind == kRead) break;  // end of the file or the connection
      // A write that moves nothing would never finish.
      errno = kind == kWrite ? ENOSPC : EPIPE;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace os_io

// Reads size bytes: all of them, fewer only when the data ends first (0 at
// the end), or -1 on an error (errno set; EAGAIN from a non-blocking
// descriptor with nothing more ready).
inline ssize_t OS_ReadFull(int fd, void* buffer, size_t size) {
  return os_io::Whole(os_io::kRead, fd, buffer, size);
}

// Writes size bytes: size, or -1 on an error (errno set; ENOSPC when the
// system takes no more).
inline ssize_t OS_WriteFull(int fd, const void* buffer, size_t size) {
  return os_io::Whole(os_io::kWrite, fd, const_cast<void*>(buffer), size);
}

// OS_WriteFull on a socket with MSG_NOSIGNAL: a connection closed by the peer
// gives -1 with EPIPE instead of ending the program with SIGPIPE.
inline ssize_t OS_SendFull(int fd, const void* buffer, size_t size) {
  return os_io::Whole(os_io::kSend, fd, const_cast<void*>(buffer), size);
}

// Reads exactly size bytes at offset (interrupted reads resumed): 1 when all
// were read, 0 when the file ends first, -1 on an error (errno set).
inline int OS_ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 1;
}

// Writes exactly size bytes at offset: 1 when all were written, -1 on an
// error (errno set; ENOSPC when the system takes no more).
inline int OS_WriteAt(int fd, const void* buffer, size_t size, uint64_t offset) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return -1;
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// File-size limit

// Makes a write past RLIMIT_FSIZE fail with EFBIG instead of ending the
// program with SIGXFSZ. A handler the program installed itself is kept. The
// crash-safe writer calls it before each new file; programs call it once at
// start for their other writes.
inline void OS_IgnoreFileSizeSignal() {
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) != 0) return;
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Crash-safe file writer
//
// The new content goes to a new hidden file beside the target (named
// OS_SAFE_PREFIX, the writer's process id, "-" and 16 hex digits, created
// exclusively with its final mode and held under an flock while it lives),
// written in pieces, synced and renamed over the target only when complete;
// the folder is synced after the rename. On any failure, and on
// OS_SafeDiscard, the new file is removed: readers see the previous file or
// the new one whole, never a part of it. A writer that is killed cannot
// remove its file: the next OS_SafeOpen in the folder (or OS_SafeClean at a
// program's start) removes it once its writer is gone.
//
//   OsSafeFile* f = OS_SafeOpen(path, 0644);
//   if (!f) return error;
//   ... OS_SafeWrite(f, piece, n) ...
//   if (OS_SafeCommit(f) != 0) return error;   // f is gone either way

// First characters of every new file of the writer; a leftover one (after a
// crash) is recognised by them.
inline constexpr char OS_SAFE_PREFIX[] = ".saving-";

// Flag of OS_SafeOpen: the mode is filtered by the umask (and a default ACL
// of the folder) like that of any newly created file, for documents the user
// saves. Without it the file gets exactly the mode given.
constexpr int OS_SAFE_UMASK = 1;

namespace os_io {

// The writer's process id of a new file's name (".saving-<pid>-<16 hex>"),
// or 0 when the name is not of that form.
inline pid_t SafeNamePid(const char* name) {
  const size_t prefix = sizeof OS_SAFE_PREFIX - 1;
  if (std::strncmp(name, OS_SAFE_PREFIX, prefix) != 0) return 0;
  const char* p = name + prefix;
  long long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (digits == 10) return 0;
    pid = pid * 10 + (*p - '0');
  }
  if (digits == 0 || *p != '-' || pid <= 0 || pid > INT_MAX) return 0;
  ++p;
  for (int i = 0; i < 16; ++i, ++p) {
    const bool hex = (*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F');
    if (!hex) return 0;
  }
  return *p == 0 ? static_cast<pid_t>(pid) : 0;
}

// True while a process of that id exists on this machine (another user's
// included).
inline bool ProcessAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace os_io

// Removes the new files that writers of this user left in folder when they
// were killed: names of the writer's form whose process is gone and whose
// lock nobody holds (a writer on another machine sharing the folder keeps
// its lock). Regular files of this user only; links, other users' files and
// files of running writers stay. The number removed, or -1 with errno set
// when the folder cannot be read.
inline int OS_SafeClean(const char* folder) {
  if (!folder || !*folder) {
    errno = EINVAL;
    return -1;
  }
  const int dir_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return -1;
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    const int saved = errno;
    close(dir_fd);
    errno = saved;
    return -1;
  }
  const int saved_errno = errno;
  int removed = 0;
  while (const dirent* e = readdir(dir)) {
    const pid_t pid = os_io::SafeNamePid(e->d_name);
    if (pid == 0 || os_io::ProcessAlive(pid)) continue;
    struct stat named;
    if (fstatat(dir_fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid())
      continue;
    // Opened for writing where the mode lets the owner, so that the lock
    // also reaches writers on other machines of a shared folder.
    int fd = openat(dir_fd, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Still the file that was checked when it goes.
      struct stat again;
      if (fstatat(dir_fd, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
          again.st_dev == opened.st_dev && again.st_ino == opened.st_ino &&
          unlinkat(dir_fd, e->d_name, 0) == 0)
        ++removed;
    }
    close(fd);
  }
  closedir(dir);
  errno = saved_errno;
  return removed;
}

struct OsSafeFile {
  int fd;
  int failed;       // errno of the first failed write, 0 while all went well
  int kept;         // reserved ahead (OS_SafeReserve): commit and discard keep the block
  size_t capacity;  // longest target the block has room for
  char* temp;       // the new file (in the same allocation)
  char* target;
  char* folder;     // the target's folder, synced after the rename
};

namespace os_io {

// prefix, up to 10 digits of the process id, "-", 16 hex digits
inline constexpr size_t kSafeNameLength = sizeof OS_SAFE_PREFIX - 1 + 10 + 1 + 16;

// One block for the record and its three names, for targets of up to
// capacity bytes; null with errno set.
inline OsSafeFile* SafeAllocate(size_t capacity) {
  if (capacity > 1 << 20) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  auto* f = static_cast<OsSafeFile*>(
      std::malloc(sizeof(OsSafeFile) + (capacity + 1) + (capacity + kSafeNameLength + 1) + (capacity + 2)));
  if (!f) {
    errno = ENOMEM;
    return nullptr;
  }
  f->fd = -1;
  f->failed = 0;
  f->kept = 0;
  f->capacity = capacity;
  f->target = reinterpret_cast<char*>(f + 1);
  f->temp = f->target + capacity + 1;
  f->folder = f->temp + capacity + kSafeNameLength + 1;
  f->target[0] = f->temp[0] = f->folder[0] = 0;
  return f;
}

// Decimal digits of v into out (room for 20); returns their count.
inline size_t PutDecimal(char* out, unsigned long v) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < sizeof digits);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// Sets f's names for target. false (errno ENAMETOOLONG) when it does not fit.
inline bool SafeSetNames(OsSafeFile* f, const char* target) {
  const size_t length = std::strlen(target);
  if (length > f->capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  const char* slash = std::strrchr(target, '/');
  const size_t head = slash ? static_cast<size_t>(slash - target) + 1 : 0;  // folder with its "/"
  std::memcpy(f->target, target, length + 1);
  if (head) {
    std::memcpy(f->folder, target, head);
    f->folder[head] = 0;
  } else {
    std::memcpy(f->folder, ".", 2);
  }
  std::memcpy(f->temp, target, head);
  f->temp[head] = 0;
  return true;
}

// Frees f unless it was reserved ahead; a reserved one is made ready for the
// next file.
inline void SafeDone(OsSafeFile* f) {
  if (!f->kept) {
    std::free(f);
    return;
  }
  f->fd = -1;
  f->failed = 0;
}

}  // namespace os_io

// A writer block reserved ahead for targets of up to capacity bytes, for code
// that may not allocate when it writes (the crash end): OS_SafeCreate then
// takes no memory and no lock, and commit and discard leave the block for the
// next file. Freed with OS_SafeRelease. Null with errno set.
inline OsSafeFile* OS_SafeReserve(size_t capacity) {
  OsSafeFile* f = os_io::SafeAllocate(capacity);
  if (f) f->kept = 1;
  return f;
}

// Opens the new file for target in f (no file open in it): only system calls,
// no memory taken and no clean-up of the folder (OS_SafeOpen does that).
// mode and flags as for OS_SafeOpen. 0, or -1 with errno set and f unchanged
// but for its names.
inline int OS_SafeCreate(OsSafeFile* f, const char* target, mode_t mode, int flags = 0) {
  if (!f || f->fd >= 0 || !target || !*target) {
    errno = EINVAL;
    return -1;
  }
  if (!os_io::SafeSetNames(f, target)) return -1;
  OS_IgnoreFileSizeSignal();
  static std::atomic<uint64_t> counter{0};
  mode &= 07777;
  const pid_t pid = getpid();
  char* const name = f->temp + std::strlen(f->temp);
  int fd = -1;
  for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      struct timespec now {};
      clock_gettime(CLOCK_MONOTONIC, &now);
      random = (static_cast<uint64_t>(pid) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (static_cast<uint64_t>(now.tv_sec) << 20);
    }
    random ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    char* p = name;
    std::memcpy(p, OS_SAFE_PREFIX, sizeof OS_SAFE_PREFIX - 1);
    p += sizeof OS_SAFE_PREFIX - 1;
    p += os_io::PutDecimal(p, static_cast<unsigned long>(pid));
    *p++ = '-';
    for (int i = 0; i < 16; ++i) *p++ = "0123456789ABCDEF"[(random >> (60 - 4 * i)) & 15];
    *p = 0;
    fd = open(f->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return -1;
  // Held until the file is renamed or removed: a cleaner sees the writer at
  // work even from another machine of a shared folder. A file system without
  // locks leaves the process id as the only sign.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
  }
  // The umask may have taken bits away; the file is still private to this
  // writer, so the exact mode is given before anything is written.
  struct stat st;
  if (!(flags & OS_SAFE_UMASK) &&
      (fstat(fd, &st) != 0 || ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0))) {
    const int saved = errno;
    close(fd);
    unlink(f->temp);
    errno = saved;
    return -1;
  }
  f->fd = fd;
  f->failed = 0;
  return 0;
}

// Opens the new file for target, after removing the leftovers of killed
// writers in its folder (OS_SafeClean) and making writes past the file-size
// limit fail instead of ending the program (OS_IgnoreFileSizeSignal); null
// with errno set when it cannot be created (EINVAL for an empty target).
inline OsSafeFile* OS_SafeOpen(const char* target, mode_t mode, int flags = 0) {
  if (!target || !*target) {
    errno = EINVAL;
    return nullptr;
  }
  OsSafeFile* f = os_io::SafeAllocate(std::strlen(target));
  if (!f) return nullptr;
  os_io::SafeSetNames(f, target);
  const int saved_errno = errno;
  OS_SafeClean(f->folder);  // a folder that cannot be read fails below
  errno = saved_errno;
  if (OS_SafeCreate(f, target, mode, flags) != 0) {
    const int saved = errno;
    std::free(f);
    errno = saved;
    return nullptr;
  }
  return f;
}

// Appends size bytes. 0, or -1 with errno set; after a failure every later
// write and the commit fail with the same errno.
inline int OS_SafeWrite(OsSafeFile* f, const void* data, size_t size) {
  if (!f) {
    errno = EINVAL;
    return -1;
  }
  if (f->failed) {
    errno = f->failed;
    return -1;
  }
  if (OS_WriteFull(f->fd, data, size) < 0) {
    f->failed = errno ? errno : EIO;
    return -1;
  }
  return 0;
}

// The new file's descriptor, for positioned writes, fstat or times; -1 for
// none. Writes through it are the caller's to check.
inline int OS_SafeDescriptor(const OsSafeFile* f) { return f ? f->fd : -1; }

// Removes the new file and frees f (a reserved block is kept for the next
// file), keeping errno; the target is untouched. Null is accepted.
inline void OS_SafeDiscard(OsSafeFile* f) {
  if (!f) return;
  const int saved = errno;
  if (f->fd >= 0) {
    close(f->fd);
    unlink(f->temp);
  }
  os_io::SafeDone(f);
  errno = saved;
}

// Syncs the new file and renames it over the target, then syncs the folder
// (a folder that cannot be synced does not undo the replacement). Frees f
// in every case (a reserved block is kept for the next file). 0, or -1 with errno set and the target untouched.
inline int OS_SafeCommit(OsSafeFile* f) {
  if (!f) {
    errno = EINVAL;
    return -1;
  }
  if (f->failed) {
    errno = f->failed;
    OS_SafeDiscard(f);
    return -1;
  }
  if (fsync(f->fd) != 0) {
    OS_SafeDiscard(f);
    return -1;
  }
  const int fd = f->fd;
  f->fd = -1;
  if (close(fd) != 0 || rename(f->temp, f->target) != 0) {
    const int saved = errno;
    unlink(f->temp);
    os_io::SafeDone(f);
    errno = saved;
    return -1;
  }
  const int folder = open(f->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  os_io::SafeDone(f);
  return 0;
}

// Frees a block of OS_SafeReserve, removing a new file still open in it.
inline void OS_SafeRelease(OsSafeFile* f) {
  if (!f) return;
  f->kept = 0;
  OS_SafeDiscard(f);
}

// Owner of an open OsSafeFile that discards it unless released for
// OS_SafeCommit: OsSafeHolder out(OS_SafeOpen(...)); ... OS_SafeCommit(out.release()).
struct OsSafeDiscarder {
  void operator()(OsSafeFile* f) const { OS_SafeDiscard(f); }
};
using OsSafeHolder = std::unique_ptr<OsSafeFile, OsSafeDiscarder>;
