// Print-request record conversion and the spool-file reader and writer.
// No state; spool files are treated as written by a stranger.
#include "printd/request.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

// Turns print requests into spool files and back, and builds and checks the names they carry. An
// id passes PR_IsRequestId before it becomes part of a spool path, and SPL_ReadRequest loads the
// record that path leads to. The bytes come back as stored, so the s16 fields mean nothing until
// cv_request has run; byte and text fields can be used at once. SPL_WriteRequest replaces a file
// whole, while SPL_SetStatus overwrites the record in place. Functions that build a name or path
// return 0 when it does not fit the caller's buffer.
void cv_short(void* word) {
  auto* b = static_cast<uint8_t*>(word);
  uint8_t t = b[0];
  b[0] = b[1];
  b[1] = t;
}

void cv_long(void* word) {
  auto* b = static_cast<uint8_t*>(word);
  uint8_t t = b[0];
  b[0] = b[3];
  b[3] = t;
  t = b[1];
  b[1] = b[2];
  b[2] = t;
}

// The mark makes a second call harmless: once it is 'I', nothing is swapped again. Any other mark
// counts as the opposite order. A dpi of 300 stored as 01 2C reads here as 11265 and becomes 300
// after the swap.
void cv_request(PrintRequest* request) {
  if (request->order == PR_ORDER_MARK) return;
  for (int16_t* field : {&request->dpi, &request->paper_width, &request->paper_height,
                         &request->image_width, &request->image_height, &request->cell_width,
                         &request->cell_height})
    cv_short(field);
  request->order = PR_ORDER_MARK;
}

int PR_IsRequestId(const char* text, size_t field) {
  if (!text || field < PR_ID_DIGITS + 1) return 0;
  for (int i = 0; i < PR_ID_DIGITS; ++i)
    if (text[i] < '0' || text[i] > '9') return 0;
  // The NUL must follow the fifteenth digit directly, so longer texts fail. An accepted id holds
  // digits only and cannot bring a slash or a dot into a file name.
  return text[PR_ID_DIGITS] == 0 ? 1 : 0;
}

int SPL_GetSpoolDir(char* out, size_t size) {
  int n = snprintf(out, size, "%s/Velmora/spool", OS_GetPathName(OS_PATH_SHARED));
  // snprintf returns the length it needed, so n equal to size already means the last character was
  // cut.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size) out[0] = 0;
    return 0;
  }
  return 1;
}

int SPL_ReadRequest(const char* path, PrintRequest* out) {
  // O_NONBLOCK keeps a FIFO from stalling the reader; it does not affect
  // regular files. The spool folder is writable by everyone: a link placed
  // there must not make the server read (and send) a file it points to.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int ok = 0;
  // The check is made on the open descriptor, so it concerns the very file that is read even if
  // the name is replaced meanwhile. A longer file is accepted.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(PR_SIZE)) {
    ok = OS_ReadFull(fd, out, PR_SIZE) == static_cast<ssize_t>(PR_SIZE) ? 1 : 0;
  }
  close(fd);
  return ok;
}

int SPL_WriteRequest(const char* folder, const char* id, const void* bytes, size_t length) {
  if (!folder || !PR_IsRequestId(id, PR_ID_DIGITS + 1)) return 0;
  char final_path[512];
  int n = snprintf(final_path, sizeof final_path, "%s/%s.spl", folder, id);
  if (n < 0 || static_cast<size_t>(n) >= sizeof final_path) return 0;
  // Replaced whole, never half written. Every program may read a request;
  // only the print service, which stores and prints them, changes one.
  return OS_ReplaceFile(final_path, bytes, length, 0644) ? 1 : 0;
}

int SPL_RemoveRequest(const char* folder, const char* id) {
  if (!folder || !PR_IsRequestId(id, PR_ID_DIGITS + 1)) return 0;
  char path[512];
  int n = snprintf(path, sizeof path, "%s/%s.spl", folder, id);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  return unlink(path) == 0 ? 1 : 0;
}

const char* PR_OutputName(const char* path, size_t field) {
  const size_t n = strnlen(path, field);
  // No NUL within the field: stop here, because the string calls below need one.
  if (n == field) return nullptr;
  const char* slash = static_cast<const char*>(memrchr(path, '/', n));
  // The result points into path and lives only as long as that buffer.
  const char* name = slash ? slash + 1 : path;
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return nullptr;
  // Without the cast, bytes above 127 would be negative where char is signed and UTF-8 names would
  // be refused.
  for (const char* c = name; *c; ++c)
    if (static_cast<unsigned char>(*c) < 32 || *c == 127) return nullptr;
  return name;
}

int PR_NumberedName(const char* path, int n, char* out, size_t size) {
  const char* dot = std::strrchr(path, '.');
  size_t head = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
  // Page 3 of "a.xpf" becomes "a#03.xpf"; two digits are a minimum, so page 123 gives "#123".
  int k = snprintf(out, size, "%.*s#%02d%s", static_cast<int>(head), path, n, dot ? dot : "");
  if (k < 0 || static_cast<size_t>(k) >= size) {
    if (size) out[0] = 0;
    return 0;
  }
  return 1;
}

int PR_LockFileName(const char* printer, char* out, size_t size) {
  size_t n = std::strlen(printer);
  if (n >= size) {
    if (size) out[0] = 0;
    return 0;
  }
  // Each byte gives one byte, so the length check above is enough. "HP 5000/A0" becomes
  // "HP_5000_A0".
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(printer[i]);
    bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    out[i] = keep ? static_cast<char>(c) : '_';
  }
  out[n] = 0;
  return 1;
}

int SPL_SetStatus(const char* path, PrintRequest* request, int status, const char* text) {
  // The caller's copy changes before the file is opened, so it keeps the new status even when 0 is
  // returned.
  request->status = static_cast<uint8_t>(status);
  if (text) snprintf(request->status_text, sizeof request->status_text, "%s", text);
  int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);  // never O_CREAT
  if (fd < 0) return 0;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            OS_WriteAt(fd, request, PR_SIZE, 0) == 1;
  // close comes first in the expression so that it runs after a failed write too; its own error
  // also counts as failure.
  ok = close(fd) == 0 && ok;
  return ok ? 1 : 0;
}

int PR_PeerAddress(int fd, char* out, size_t size) {
  if (size) out[0] = 0;
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return 0;
  if (peer.ss_family == AF_UNIX) return snprintf(out, size, "127.0.0.1") < static_cast<int>(size);
  if (peer.ss_family != AF_INET) return 0;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
  return inet_ntop(AF_INET, &in->sin_addr, out, static_cast<socklen_t>(size)) ? 1 : 0;
}

namespace {

// 1 when the request (as read from its file) names path as a page file.
bool NamesPage(const PrintRequest& r, const char* path) {
  // The field comes from a file and may lack its NUL; the precision limits the read to 255
  // characters.
  char page[sizeof r.page_path + 8];
  snprintf(page, sizeof page, "%.*s", static_cast<int>(sizeof r.page_path) - 1, r.page_path);
  if (r.page_count == 0) return std::strcmp(page, path) == 0;
  char numbered[sizeof page + 8];
  // A count of 3 tries "#00" to "#02"; the unnumbered path does not match then.
  for (int n = 0; n < r.page_count; ++n)
    if (PR_NumberedName(page, n, numbered, sizeof numbered) && std::strcmp(numbered, path) == 0) return true;
  return false;
}

// Needs no cv_request, since only byte and text fields are compared. The strncmp bound covers a
// client_addr without a NUL.
bool StoredBy(const char* file, const char* addr, const char* path) {
  PrintRequest r;
  if (!SPL_ReadRequest(file, &r)) return false;
  return strncmp(r.client_addr, addr, sizeof r.client_addr) == 0 && NamesPage(r, path);
}

}  // namespace

int SPL_NamesPageFile(const char* folder, const char* id, const char* addr, const char* path) {
  // An empty addr or path would match a record whose field is empty, so both are refused.
  if (!folder || !addr || !*addr || !path || !*path) return 0;
  char file[512];
  if (id) {
    if (!PR_IsRequestId(id, PR_ID_DIGITS + 1)) return 0;
    const int n = snprintf(file, sizeof file, "%s/%s.spl", folder, id);
    return n > 0 && static_cast<size_t>(n) < sizeof file && StoredBy(file, addr, path) ? 1 : 0;
  }
  // An unreadable folder gives -1, which counts as not named.
  return SPL_ForEachRequestFile(folder, [&](const char* f) { return StoredBy(f, addr, path); }) == 1 ? 1 : 0;
}

int SPL_ForEachRequestFile(const char* folder, const std::function<bool(const char* path)>& fn) {
  DIR* d = folder ? opendir(folder) : nullptr;
  if (!d) return -1;
  int stopped = 0;
  char file[512];
  while (const dirent* e = readdir(d)) {
    const size_t len = strlen(e->d_name);
    // The length is tested first so that the suffix comparison starts inside the name.
    if (len != PR_ID_DIGITS + 4 || strcmp(e->d_name + PR_ID_DIGITS, ".spl") != 0) continue;
    const int n = snprintf(file, sizeof file, "%s/%s", folder, e->d_name);
    // A path that does not fit is skipped and the walk goes on.
    if (n > 0 && static_cast<size_t>(n) < sizeof file && fn(file)) {
      stopped = 1;
      break;
    }
  }
  closedir(d);
  return stopped;
}

int SPL_WantsDaemon(int status) {
  // Every other value gives 0, including held, paused and failed requests.
  return status == PS_WAITING || status == PS_WAITING_NO_WRITER || status == PS_RETRY || status == PS_PRINTING;
}

int PR_IsTempPageFile(const char* path) {
  const char* temp = OS_GetPathName(OS_PATH_TEMP);
  const size_t n = std::strlen(temp);
  // The slash test keeps out a sibling folder whose name merely starts with the temporary
  // folder's.
  if (!path || !*temp || std::strncmp(path, temp, n) != 0 || path[n] != '/') return 0;
  const char* name = path + n + 1;
  const size_t len = std::strlen(name);
  constexpr char kExt[] = ".prntemp";
  // sizeof kExt is 9 with its NUL, so a name needs at least 10 characters: ".a.prntemp" passes,
  // "..prntemp" does not.
  if (name[0] != '.' || std::strchr(name, '/') || len <= sizeof kExt ||
      std::strcmp(name + len - (sizeof kExt - 1), kExt) != 0)
    return 0;
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}
