// The library's shared services: the safe file writer, exact reads, the error
// texts with the catalogue handed over by ZEF_SetLocale, and the file-dialog
// hook. Statics: the catalogue pointer, the dialog handler and the dialog
// options of the next open dialog.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "zef/zef_internal.h"

namespace zef {

namespace {
constexpr size_t kWriteBuffer = 1 << 20;  // sequential writes are gathered in 1 MiB
}

// Takes the write buffer and the OS block together, so that a later Create need not allocate the
// buffer. If either allocation fails, Release gives back the one that succeeded.
int SafeFile::Reserve(size_t capacity) {
  Release();
  buffer_ = static_cast<uint8_t*>(std::malloc(kWriteBuffer));
  reserved_ = OS_SafeReserve(capacity);
  if (!buffer_ || !reserved_) {
    Release();
    return Fail(ENOMEM);
  }
  return 0;
}

// Drops any file still in progress first. A target must be shorter than ZEF_MAX_PATH, which leaves
// room for the ending null. kDocumentMode becomes 0666 with OS_SAFE_UMASK; an explicit mode is
// passed without that flag.
int SafeFile::Create(const char* target, int mode) {
  Abort();
  if (!target || !*target || std::strlen(target) >= ZEF_MAX_PATH) return Fail(ZEF_ERR_USAGE);
  if (mode != kDocumentMode && (mode < 0 || mode > 07777)) return Fail(ZEF_ERR_USAGE);
  const mode_t bits = mode == kDocumentMode ? 0666 : static_cast<mode_t>(mode);
  const int flags = mode == kDocumentMode ? OS_SAFE_UMASK : 0;
  if (reserved_) {
    if (OS_SafeCreate(reserved_, target, bits, flags) != 0) return -1;
    file_ = reserved_;
  } else {
    buffer_ = static_cast<uint8_t*>(std::malloc(kWriteBuffer));
    if (!buffer_) return Fail(ENOMEM);
    file_ = OS_SafeOpen(target, bits, flags);
    if (!file_) {
      // With no reserve held, this frees the buffer just allocated.
      Abort();
      return -1;
    }
  }
  fd_ = OS_SafeDescriptor(file_);
  offset_ = 0;
  used_ = 0;
  return 0;
}

// offset_ and used_ change only after a successful write, so a failed flush keeps its bytes and
// their position.
int SafeFile::Flush() {
  if (fd_ < 0) return Fail(ZEF_ERR_USAGE);
  // Positioned: the codecs writing through a duplicate of the descriptor
  // share its file offset.
  if (used_ && OS_WriteAt(fd_, buffer_, used_, offset_) != 1) return -1;
  offset_ += used_;
  used_ = 0;
  return 0;
}

// A full buffer is flushed only when more bytes follow. Writing 1.5 MiB to a new file flushes 1
// MiB at offset 0 and leaves 524288 bytes buffered, with offset_ at 1048576. After a failure, part
// of the data may already have been taken.
int SafeFile::Write(const void* data, size_t bytes) {
  if (fd_ < 0) return Fail(ZEF_ERR_USAGE);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    if (used_ == kWriteBuffer && Flush() != 0) return -1;
    const size_t take = std::min(bytes, kWriteBuffer - used_);
    std::memcpy(buffer_ + used_, p, take);
    used_ += take;
    p += take;
    bytes -= take;
  }
  return 0;
}

// Flushing first keeps older buffered bytes from later overwriting this patch. offset_ is not
// moved by the patch, so sequential writing goes on where it stopped.
int SafeFile::WriteAt(const void* data, size_t bytes, uint64_t offset) {
  if (Flush() != 0) return -1;
  return OS_WriteAt(fd_, data, bytes, offset) == 1 ? 0 : -1;
}

// If the flush fails, the file stays open and still needs Abort. Past that point the object lets
// go of the file before the commit, so it can take a new Create whatever the result.
int SafeFile::Commit() {
  if (Flush() != 0) return -1;
  OsSafeFile* file = file_;
  file_ = nullptr;
  fd_ = -1;
  used_ = 0;
  if (!reserved_) {
    std::free(buffer_);
    buffer_ = nullptr;
  }
  return OS_SafeCommit(file) == 0 ? 0 : -1;
}

void SafeFile::Abort() {
  OS_SafeDiscard(file_);  // keeps errno; a reserved block stays
  file_ = nullptr;
  fd_ = -1;
  used_ = 0;
  if (!reserved_) {
    std::free(buffer_);
    buffer_ = nullptr;
  }
}

// Abort must come first, because file_ may be the reserved block itself.
void SafeFile::Release() {
  Abort();
  OS_SafeRelease(reserved_);
  reserved_ = nullptr;
  std::free(buffer_);
  buffer_ = nullptr;
}

int OpenSource(const char* path) {
  if (!path) return Fail(ZEF_ERR_USAGE);
  // The type is known only after opening: O_NONBLOCK keeps a FIFO without a writer from blocking
  // here, and O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  int number = 0;
  if (fstat(fd, &info) != 0) {
    number = errno;
  } else if (!S_ISREG(info.st_mode)) {
    number = S_ISDIR(info.st_mode) ? EISDIR : ZEF_ERR_FORMAT;
  } else {
    const int flags = fcntl(fd, F_GETFL);
    // Regular files go back to blocking mode before the caller, who must close the descriptor,
    // gets it.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) number = errno;
  }
  if (number) {
    close(fd);
    return Fail(number);
  }
  return fd;
}

// On success the stream owns the descriptor, and fclose closes both.
FILE* OpenSourceStream(const char* path) {
  const int fd = OpenSource(path);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "rb");
  if (!stream) {
    const int number = errno;
    close(fd);
    errno = number;
  }
  return stream;
}

int ReadAt(int fd, void* data, size_t bytes, uint64_t offset) {
  const int r = OS_ReadAt(fd, data, bytes, offset);
  if (r == 0) return Fail(ZEF_ERR_DAMAGED);  // the file ends before the data
  return r == 1 ? 0 : -1;
}

// The dot is sought only after the last slash: "/x/Photo.TIF" gives "tif", while "/a.b/photo"
// gives an empty string.
std::string Extension(const char* path) {
  if (!path) return {};
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(slash ? slash : path, '.');
  if (!dot) return {};
  std::string ext(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext;
}

}  // namespace zef

// ---------------------------------------------------------------------------
// Error texts and the catalogue

namespace {

constexpr int kSlotBytes = 64;
constexpr int kFirstSlot = 837;
constexpr int kLastSlot = 1023;
// Borrowed, not copied: the catalogue must outlive its use and any text returned from it.
const char* g_catalogue = nullptr;  // slot 837 of the program's catalogue

// English texts; with a catalogue, error n is slot 837 + (n - 3000).
constexpr const char* kErrorTexts[] = {
    "Stopped by the user",
    "The file is not in a format that can be read or written",
    "The file is damaged or incomplete",
    "The image-file operation is not valid here",
    "The image is too large or has too many colours",
    "The image data could not be coded or does not match its header",
};

}  // namespace

void ZEF_SetLocale(const char* slot837) { g_catalogue = slot837; }

const char* ZEF_ErrorText(int number) {
  if (number < ZEF_STOPPED || number > ZEF_ERR_CODEC) return nullptr;
  const int k = number - ZEF_STOPPED;
  if (g_catalogue && kFirstSlot + k <= kLastSlot) {
    // Error 3002 gives k = 2, which is slot 839 at byte 128. An empty slot, or one with no null
    // within its 64 bytes, falls back to the English text.
    const char* slot = g_catalogue + k * kSlotBytes;
    if (slot[0] && std::memchr(slot, 0, kSlotBytes)) return slot;
  }
  return kErrorTexts[k];
}

// ---------------------------------------------------------------------------
// File dialogs

namespace {
ZefDialogHandler g_dialog = nullptr;
int g_open_options = 0;
int g_selected_colorway = 0;

// Without a handler the result is 0, the same as a cancelled dialog.
int RunDialog(ZefDialogRequest* request) {
  if (!g_dialog) return 0;
  const int chosen = g_dialog(request);
  // The last byte is forced to null, so a handler that fills the whole buffer still leaves a
  // terminated string.
  if (request->path && request->path_size > 0) request->path[request->path_size - 1] = 0;
  if (request->folder && request->folder_size > 0) request->folder[request->folder_size - 1] = 0;
  return chosen;
}
}  // namespace

void ZEF_SetDialogHandler(ZefDialogHandler handler) { g_dialog = handler; }

void ZEF_OpenFileDialogOptions(int options) { g_open_options = options; }

int ZEF_GetSelectedColorways() { return g_selected_colorway; }

// No sizes are passed in, so path and folder, when given, must each hold ZEF_DIALOG_PATH bytes.
int ZEF_OpenFileDialog(const char* title, char* path, char* folder, const char* filter) {
  ZefDialogRequest request{};
  request.kind = 1;
  request.title = title;
  request.path = path;
  request.path_size = path ? ZEF_DIALOG_PATH : 0;
  request.folder = folder;
  request.folder_size = folder ? ZEF_DIALOG_PATH : 0;
  request.filter = filter;
  request.colorway_offer = g_open_options;
  // The options serve one dialog, even a cancelled one.
  g_open_options = 0;
  const int chosen = RunDialog(&request);
  g_selected_colorway = chosen ? request.colorway : 0;
  return chosen;
}

int ZEF_SaveFileDialog(const char* title, char* path, int* format, int* option, char* folder,
                       const char* filter) {
  ZefDialogRequest request{};
  request.kind = 2;
  request.title = title;
  request.path = path;
  request.path_size = path ? ZEF_DIALOG_PATH : 0;
  request.folder = folder;
  request.folder_size = folder ? ZEF_DIALOG_PATH : 0;
  request.filter = filter;
  // Preset for a handler that leaves the format alone.
  request.format = ZEF_FORMAT_XPF;
  const int chosen = RunDialog(&request);
  // On cancel the caller's format and option keep their values.
  if (chosen) {
    if (format) *format = request.format;
    if (option) *option = request.option;
  }
  return chosen;
}

int ZEF_ListDirDialog(char* folder) {
  ZefDialogRequest request{};
  request.kind = 3;
  request.folder = folder;
  request.folder_size = folder ? ZEF_DIALOG_PATH : 0;
  return RunDialog(&request);
}
