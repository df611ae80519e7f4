// Platform layer, input and output: whole transfers that resume after
// interrupted calls and short counts, and the crash-safe file writer.
// Everything is defined here in the header, so that the libraries that do not
// link the platform library (the colour library, the print-queue client)
// share the very same code. No state beyond the temporary-name counter.
#pragma once

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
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
// Crash-safe file writer
//
// The new content goes to a new hidden file beside the target (named
// OS_SAFE_PREFIX and 16 hex digits, created exclusively with its final mode),
// written in pieces, synced and renamed over the target only when complete;
// the folder is synced after the rename. On any failure, and on
// OS_SafeDiscard, the new file is removed: readers see the previous file or
// the new one whole, never a part of it.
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

struct OsSafeFile {
  int fd;
  int failed;    // errno of the first failed write, 0 while all went well
  char* temp;    // the new file (in the same allocation)
  char* target;
  char* folder;  // the target's folder, synced after the rename
};

// Opens the new file for target; null with errno set when it cannot be
// created (EINVAL for an empty target).
inline OsSafeFile* OS_SafeOpen(const char* target, mode_t mode, int flags = 0) {
  if (!target || !*target) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t length = std::strlen(target);
  const char* slash = std::strrchr(target, '/');
  const size_t head = slash ? static_cast<size_t>(slash - target) + 1 : 0;  // folder with its "/"
  const size_t name_length = sizeof OS_SAFE_PREFIX - 1 + 16;
  auto* f = static_cast<OsSafeFile*>(
      std::malloc(sizeof(OsSafeFile) + (length + 1) + (head + name_length + 1) + (head + 2)));
  if (!f) {
    errno = ENOMEM;
    return nullptr;
  }
  f->fd = -1;
  f->failed = 0;
  f->target = reinterpret_cast<char*>(f + 1);
  f->temp = f->target + length + 1;
  f->folder = f->temp + head + name_length + 1;
  std::memcpy(f->target, target, length + 1);
  if (head) {
    std::memcpy(f->folder, target, head);
    f->folder[head] = 0;
  } else {
    std::memcpy(f->folder, ".", 2);
  }

  static std::atomic<uint64_t> counter{0};
  mode &= 07777;
  for (int attempt = 0; attempt < 32 && f->fd < 0; ++attempt) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      struct timespec now {};
      clock_gettime(CLOCK_MONOTONIC, &now);
      random = (static_cast<uint64_t>(getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (static_cast<uint64_t>(now.tv_sec) << 20);
    }
    random ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    std::memcpy(f->temp, target, head);
    char* name = f->temp + head;
    std::memcpy(name, OS_SAFE_PREFIX, sizeof OS_SAFE_PREFIX - 1);
    name += sizeof OS_SAFE_PREFIX - 1;
    for (int i = 0; i < 16; ++i) name[i] = "0123456789ABCDEF"[(random >> (60 - 4 * i)) & 15];
    name[16] = 0;
    f->fd = open(f->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (f->fd < 0 && errno != EEXIST) break;
  }
  if (f->fd < 0) {
    const int saved = errno;
    std::free(f);
    errno = saved;
    return nullptr;
  }
  // The umask may have taken bits away; the file is still private to this
  // writer, so the exact mode is given before anything is written.
  struct stat st;
  if (!(flags & OS_SAFE_UMASK) &&
      (fstat(f->fd, &st) != 0 || ((st.st_mode & 07777) != mode && fchmod(f->fd, mode) != 0))) {
    const int saved = errno;
    close(f->fd);
    unlink(f->temp);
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

// Removes the new file and frees f, keeping errno; the target is untouched.
// Null is accepted.
inline void OS_SafeDiscard(OsSafeFile* f) {
  if (!f) return;
  const int saved = errno;
  if (f->fd >= 0) close(f->fd);
  unlink(f->temp);
  std::free(f);
  errno = saved;
}

// Syncs the new file and renames it over the target, then syncs the folder
// (a folder that cannot be synced does not undo the replacement). Frees f
// in every case. 0, or -1 with errno set and the target untouched.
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
    OS_SafeDiscard(f);
    return -1;
  }
  const int folder = open(f->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  std::free(f);
  return 0;
}

// Owner of an open OsSafeFile that discards it unless released for
// OS_SafeCommit: OsSafeHolder out(OS_SafeOpen(...)); ... OS_SafeCommit(out.release()).
struct OsSafeDiscarder {
  void operator()(OsSafeFile* f) const { OS_SafeDiscard(f); }
};
using OsSafeHolder = std::unique_ptr<OsSafeFile, OsSafeDiscarder>;
