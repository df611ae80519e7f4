// Helpers shared by the library's sources (not part of its interface):
// little-endian access, failure with an error number, and the safe file
// writer that replaces a target only when it is complete.
#pragma once

#include <cstdio>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "zef/sublines.h"
#include "zef/zef.h"

struct OsSafeFile;  // platform/osio.h

static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian images of the in-memory ones");

namespace zef {

// Sets errno and gives the failure result of the caller.
inline int Fail(int number, int result = -1) {
  errno = number;
  return result;
}

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
inline void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// ---------------------------------------------------------------------------
// Safe file writer over the platform's crash-safe writer: writes a new file
// beside the target (created exclusively with the caller's mode: by default
// that of a new document, 0666 less the umask; kPrivateMode gives exactly
// 0600) and renames it over the target on Commit; Abort or destruction
// without Commit removes it and leaves the target untouched.

class SafeFile {
 public:
  SafeFile() = default;
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;
  ~SafeFile() { Release(); }

  // Final modes of Create: a document (0666 less the umask) or a private
  // file (exactly 0600, whatever the umask).
  static constexpr int kDocumentMode = -1;
  static constexpr int kPrivateMode = 0600;
  // Takes ahead everything later files need (the write buffer and the
  // writer's block, for targets of up to capacity bytes): from then on
  // Create, the writes, Commit and Abort take no memory and no lock, and
  // Create does not clean the folder. 0, or -1 with errno set.
  int Reserve(size_t capacity);
  // mode: kDocumentMode, or the exact permission bits. 0, or -1 with errno set.
  int Create(const char* target, int mode = kDocumentMode);
  // Buffered sequential writes; 0 or -1 with errno set.
  int Write(const void* data, size_t bytes);
  // Writes at an absolute offset already written (after Flush).
  int WriteAt(const void* data, size_t bytes, uint64_t offset);
  int Flush();
  uint64_t Offset() const { return offset_ + used_; }
  // Flushes, syncs and renames the file over the target. 0 or -1 with errno
  // set.
  int Commit();
  void Abort();
  // Abort, and frees what Reserve took.
  void Release();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  OsSafeFile* file_ = nullptr;
  int fd_ = -1;          // file_'s descriptor
  uint64_t offset_ = 0;  // file offset of buffer_[0]
  size_t used_ = 0;
  uint8_t* buffer_ = nullptr;
  OsSafeFile* reserved_ = nullptr;  // Reserve's block, used by every Create
};

// Opens a source file for reading: only a regular file (a folder gives
// EISDIR, a FIFO, device or socket ZEF_ERR_FORMAT), opened without waiting
// (a FIFO with no writer would hold the reader for ever). A descriptor, or
// -1 with errno set.
int OpenSource(const char* path);
// OpenSource as a stdio stream ("rb"); null with errno set.
FILE* OpenSourceStream(const char* path);

// Reads exactly bytes at offset; 0, or -1 with errno set (ZEF_ERR_DAMAGED for
// a short read).
int ReadAt(int fd, void* data, size_t bytes, uint64_t offset);

// The path's extension in lower case, without the dot ("" when none).
std::string Extension(const char* path);

}  // namespace zef
