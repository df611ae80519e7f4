// Command operations of qrnnetd: queue listing, printer table, storing and
// removing requests, gamut files, request ids, file removal, hand-over to the
// layout and scan servers, and profile lists. Owns SpoolDir and GamutDir; the
// request-id file "qrn_request_id" in the server account's own folder
// ("<shared>/Velmora/<user>/", 0700, which no other user can write or
// replace) holds the last id issued on this machine.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "design/printclient/nc/nc.h"
#include "design/printclient/printers/printers.h"
#include "netd/netd.h"
#include "netd/ns_reset.h"
#include "platform/platform.h"

char SpoolDir[256];
char GamutDir[256];
int NS_Sandbox = 0;

void NS_Reset() {
  NS_ResetConnection();
  NS_ResetListing();
  NS_ResetLog();
  NS_ResetListener();
  SpoolDir[0] = GamutDir[0] = 0;
  NS_Sandbox = 0;
}

namespace {

constexpr const char* kTag = "QRNnetd";
constexpr const char* kPrintDaemon = "VelmoraX Print.app/Contents/MacOS/zk-printd";
constexpr const char* kIdFile = "qrn_request_id";
// Ids are 15 decimal digits: seconds since 1970 in ten, a sequence in five.
constexpr uint64_t kIdLast = 999999999999999ull;
constexpr uint64_t kIdsPerSecond = 100000;
// Ids passed over in one request because their spool file exists already;
// far above any queue (the listing shows 256 requests).
constexpr int kIdSkipMax = 100000;
// The id file holds 15 digits and a line end; anything longer is damaged.
constexpr size_t kIdFileBytes = 16;
// Seconds another machine's print-queue server may take to answer when its
// page files are removed from here.
constexpr int kClientTimeout = 5;

struct FdCloser {
  void operator()(int* fd) const {
    if (*fd >= 0) close(*fd);
    delete fd;
  }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;
UniqueFd Own(int fd) { return UniqueFd(new int(fd)); }

int Answer(NetConnRec* conn, int yes) {
  const uint8_t b = yes ? 1 : 0;
  return NS_Write(conn->sock, &b, 1) == 1 ? 0 : -1;
}

// Sends a shared file's first byte, then the length and the rest (commands 2
// and 10). The file is read whole (bounded) before anything is announced, so
// the length sent is the number of bytes that follow.
int SendTableFile(NetConnRec* conn, const char* name) {
  std::string path = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora/" + name;
  std::vector<char> bytes;
  // The shared folder is writable by everyone: a link there is not followed.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 1) {
      size_t want = std::min(static_cast<size_t>(st.st_size), QRN_TABLE_FILE_MAX);
      bytes.resize(want);
      const ssize_t got = OS_ReadFull(fd, bytes.data(), want);
      bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    close(fd);
  }
  // A first byte of 0 is the "no table" answer: nothing may follow it.
  if (bytes.size() <= 1 || bytes[0] == 0) return Answer(conn, 0);
  if (NS_Write(conn->sock, bytes.data(), 1) != 1) return -1;
  if (NS_WriteWord(conn, static_cast<uint32_t>(bytes.size() - 1)) < 0) return -1;
  return NS_Write(conn->sock, bytes.data() + 1, bytes.size() - 1) < 0 ? -1 : 0;
}

// Replaces the socket by standard input and output and executes program; only
// returns (by ending the child) when the execution fails.
[[noreturn]] void ExecOnSocket(int sock, const char* program, const char* const* argv) {
  if (dup2(sock, STDIN_FILENO) < 0 || dup2(sock, STDOUT_FILENO) < 0) _exit(0);
  if (sock > STDOUT_FILENO) close(sock);
  execv(program, const_cast<char* const*>(argv));
  _exit(0);
}

// Reports a refusal that the operator must see: in the debug log and, as
// the log is off by default, on the standard error.
void Complain(const char* text, int number) {
  DEBUG_MSG(kTag, "%s (%s)", text, std::strerror(number));
  std::fprintf(stderr, "qrnnetd: %s (%s)\n", text, std::strerror(number));
}

// The last id as the id file holds it: exactly 15 digits, then a line end or
// the end. 1 with *out set, 0 for anything else (empty, shorter, longer).
int ParseIdFile(const char* text, size_t n, uint64_t* out) {
  if (n == kIdFileBytes && text[n - 1] == '\n') --n;
  if (n != kIdFileBytes - 1) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *out = v;
  return 1;
}

// A name that is one path component of a folder: not ".", "..", empty or
// with "/".
bool ComponentName(const char* name) {
  return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// The server account's own folder, opened: "<shared>/Velmora/<user>", made
// 0700 when missing. It is trusted only when it is a real folder (no link)
// owned by this account and writable by no one else; -1 otherwise (errno
// set: ELOOP or ENOTDIR for a link, EPERM for a foreign or shared folder).
int OpenOwnFolder() {
  const char* user = OS_GetUserName();
  if (!ComponentName(user)) {
    errno = EINVAL;
    return -1;
  }
  const std::string velmora = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora";
  const int base = open(velmora.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (base < 0) return -1;
  if (mkdirat(base, user, 0700) != 0 && errno != EEXIST) {
    const int saved = errno;
    close(base);
    errno = saved;
    return -1;
  }
  const int fd = openat(base, user, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int saved = errno;
  close(base);
  if (fd < 0) {
    errno = saved;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Opens the request-id file of the own folder, creating it; -1 (errno set)
// unless it is a regular file of this account that no one else may write.
int OpenIdFile() {
  const int folder = OpenOwnFolder();
  if (folder < 0) return -1;
  // Non-blocking: a FIFO put in its place must not hold the connection.
  const int fd = openat(folder, kIdFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  const int saved = errno;
  close(folder);
  if (fd < 0) {
    errno = saved;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH))) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// True when a spool entry of the id exists (or cannot be ruled out).
bool SpoolEntryExists(int spool, uint64_t id) {
  char name[32];
  snprintf(name, sizeof name, "%015llu.spl", static_cast<unsigned long long>(id));
  struct stat st;
  return fstatat(spool, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Opens the printer folder of the gamut folder (commands 4 and 11). Every
// component below the shared folder ("Velmora", "gamut", the printer
// folder) is opened without following a link: these folders are writable by
// everyone, and a link planted there must not lead anywhere else. -1 when
// one is missing, not a folder or a link.
int OpenPrinterFolder(const char* folder) {
  const char* const names[] = {"Velmora", "gamut", folder};
  return OS_OpenBelow(OS_GetPathName(OS_PATH_SHARED), names, 3, O_RDONLY | O_DIRECTORY);
}

// The regular files of an opened folder whose names match pattern, in
// folder order: hidden names and everything that is not a regular file (a
// link included) left out; names cut to the entry's 39 characters.
void ListFilesAt(int dir, const char* pattern, std::vector<OsFileEntry>* out) {
  const int copy = dup(dir);
  if (copy < 0) return;
  DIR* d = fdopendir(copy);
  if (!d) {
    close(copy);
    return;
  }
  rewinddir(d);
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' || !OS_MatchName(pattern, e->d_name)) continue;
    struct stat st;
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    OsFileEntry entry{};
    const size_t n = std::min(std::strlen(e->d_name), sizeof entry.name - 1);
    std::memcpy(entry.name, e->d_name, n);
    entry.size = static_cast<uint32_t>(st.st_size);
    entry.time = static_cast<uint32_t>(st.st_mtime);
    out->push_back(entry);
  }
  closedir(d);
}

}  // namespace

// The print daemon program: the one recorded under "Velmora" in the
// application-path registry (which the platform layer trusts only when the
// registry file is owned by root or the user and not writable by others),
// else the one beside this executable.
std::string NS_PrintDaemonPath() {
  std::string recorded = std::string(OS_GetAppPath("Velmora")) + "/" + kPrintDaemon;
  if (access(recorded.c_str(), X_OK) == 0) return recorded;
  return std::string(OS_GetPathName(OS_PATH_EXECUTABLE)) + "/zk-printd";
}

int NS_Init() {
  char shared[256];
  if (!OS_SystemPath("/Users/Shared", shared, sizeof shared)) return 0;
  int a = snprintf(SpoolDir, sizeof SpoolDir, "%s/Velmora/spool", shared);
  int b = snprintf(GamutDir, sizeof GamutDir, "%s/Velmora/gamut", shared);
  if (a < 0 || b < 0 || a >= static_cast<int>(sizeof SpoolDir) ||
      b >= static_cast<int>(sizeof GamutDir))
    return 0;
  // The server is the spool's main writer: a fresh machine gets its folders.
  NS_MakeFolders();
  // A store past the file-size limit fails instead of ending the process.
  OS_IgnoreFileSizeSignal();
  // New spool files of connection processes that were killed while writing.
  OS_SafeClean(SpoolDir);
  // The folder of the request-id file, checked once here so that a folder
  // that cannot be trusted is reported at start.
  const int own = OpenOwnFolder();
  if (own >= 0)
    close(own);
  else
    Complain("The server's own folder cannot be used: request ids are refused", errno);
  return 1;
}

int NS_NewRequestID(char id[QRN_ID_FIELD]) {
  std::memset(id, 0, QRN_ID_FIELD);
  const time_t now = time(nullptr);
  if (now < 0) return 0;
  // The last id of the machine, kept in the server's own file under an
  // exclusive lock, so that two connection processes never hand out the same
  // id (a second store under the same id would overwrite the first client's
  // request). Without a file that only this account can write there is no
  // safe id: none is given, and the client's store is refused.
  const int fd = OpenIdFile();
  if (fd < 0) {
    Complain("Request id refused: the request-id file cannot be trusted", errno);
    return 0;
  }
  UniqueFd owned = Own(fd);
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      Complain("Request id refused: the request-id file cannot be locked", errno);
      return 0;
    }
  }
  const int spool = open(SpoolDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (spool < 0) {
    Complain("Request id refused: the spool folder cannot be opened", errno);
    return 0;
  }
  UniqueFd owned_spool = Own(spool);

  uint64_t next = static_cast<uint64_t>(now) * kIdsPerSecond;
  char text[kIdFileBytes + 8] = {};
  const ssize_t n = pread(fd, text, sizeof text, 0);
  uint64_t last = 0;
  if (n > 0 && !ParseIdFile(text, static_cast<size_t>(n), &last))
    Complain("The request-id file was damaged: ids go on from the clock", EINVAL);
  if (last >= next) next = last + 1;
  if (next > kIdLast) {
    // Only a damaged file or clock gets here (the seconds last until 2286):
    // the ids start again from the clock, past every spool file.
    Complain("The request ids reached their last value: ids go on from the clock", EOVERFLOW);
    next = static_cast<uint64_t>(now) * kIdsPerSecond;
  }
  // Never an id whose request is still in the spool folder.
  int skipped = 0;
  while (next <= kIdLast && SpoolEntryExists(spool, next) && skipped < kIdSkipMax) {
    ++next;
    ++skipped;
  }
  if (next > kIdLast || skipped == kIdSkipMax) {
    Complain("Request id refused: no free id", EEXIST);
    return 0;
  }
  const int len = snprintf(text, sizeof text, "%015llu\n", static_cast<unsigned long long>(next));
  if (len != static_cast<int>(kIdFileBytes) || OS_WriteAt(fd, text, kIdFileBytes, 0) != 1 ||
      ftruncate(fd, static_cast<off_t>(kIdFileBytes)) != 0) {
    // An id not recorded could be handed out again by the next process.
    Complain("Request id refused: the request-id file cannot be written", errno);
    return 0;
  }
  std::memcpy(id, text, QRN_ID_FIELD - 1);  // 15 digits and the NUL
  return 1;
}

int NS_PathAllowed(const char* path, int* dir_fd, const char** name) {
  *dir_fd = -1;
  const char* slash = std::strrchr(path, '/');
  if (!slash || !slash[1] || std::strcmp(slash + 1, ".") == 0 || std::strcmp(slash + 1, "..") == 0)
    return 0;
  const std::string folder =
      slash == path ? std::string("/") : std::string(path, static_cast<size_t>(slash - path));
  char allowed[PATH_MAX];
  if (!realpath(OS_GetPathName(OS_PATH_TEMP), allowed)) return 0;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The check is made on the folder actually opened, so that a folder
  // swapped for a link after the check cannot lead outside.
  char proc[64], real[PATH_MAX];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(proc, real, sizeof real - 1);
  if (n <= 0) {
    close(fd);
    return 0;
  }
  real[n] = 0;
  size_t len = std::strlen(allowed);
  bool inside = std::strncmp(real, allowed, len) == 0 && (real[len] == 0 || real[len] == '/');
  if (!inside) {
    close(fd);
    return 0;
  }
  *dir_fd = fd;
  *name = slash + 1;
  return 1;
}

int NS_GetPrintQueue(NetConnRec* conn) { return NS_ListPrintQueue(conn); }

int NS_GetPrinterList(NetConnRec* conn) { return SendTableFile(conn, "PrinterList"); }

int NS_GetScannerList(NetConnRec* conn) { return SendTableFile(conn, "ScannerList"); }

// 0 when the request is for a file printer of this machine's table and
// names no output file: its job daemon could only fail on it, late, after
// the pages were made (a request from another machine, whose printer record
// does not say that the printer writes into a file, carries no output
// name). 1 otherwise.
static int OutputFileNamed(const PrintRequest& r) {
  // Only the request's own printer is read, not the whole table.
  const std::string table = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora/" + PRINTER_LIST_NAME;
  const int fd = open(table.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 1;
  PrinterRec printer;
  const int found = PR_FindTableRecord(fd, r.printer, sizeof r.printer, 1, &printer);
  close(fd);
  if (found != 1) return 1;
  return printer.port_type != PORT_FILE || PR_OutputName(r.output_path, sizeof r.output_path) ? 1 : 0;
}

int NS_WritePrintRequest(NetConnRec* conn, const NsArgs* args) {
  if (args->oversize) {
    // The record was not read, so the connection is out of step: refuse and end it.
    DEBUG_MSG(kTag, "Request length %u refused", args->length);
    Answer(conn, 0);
    return -1;
  }
  // Only whole records become spool files: every reader skips shorter ones.
  if (!args->id_ok || args->length != PR_SIZE) return Answer(conn, 0);
  // The client address is where the request came from, whatever its bytes
  // say: the print daemon reaches back there for the pages, and only that
  // machine may have them served or removed.
  PrintRequest body = args->body;
  std::memset(body.client_addr, 0, sizeof body.client_addr);
  if (!PR_PeerAddress(conn->sock, body.client_addr, sizeof body.client_addr)) {
    DEBUG_MSG(kTag, "Request refused: the peer's address is unknown");
    return Answer(conn, 0);
  }
  if (!OutputFileNamed(body)) {
    DEBUG_MSG(kTag, "Request refused: a file printer's request names no output file");
    return Answer(conn, 0);
  }
  if (!SPL_WriteRequest(SpoolDir, args->id, &body, args->length)) return Answer(conn, 0);
  if (!NS_Sandbox) {
    std::string daemon = NS_PrintDaemonPath();
    if (OS_StartProcess(daemon.c_str(), nullptr) < 0)
      DEBUG_MSG(kTag, "Cannot start %s", daemon.c_str());
  }
  return Answer(conn, 1);
}

// 1 when the lock of printer in the spool folder is free: no file, or a
// regular file nobody holds. A lock that cannot be opened or tested is taken
// as held (no daemon could take it either).
static int PrinterLockFree(int spool, const char* printer) {
  char name[128];
  if (!PR_LockFileName(printer, name, sizeof name)) return 0;
  const int fd = openat(spool, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  UniqueFd owned = Own(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) return 0;
  flock(fd, LOCK_UN);
  return 1;
}

int NS_PrintWorkPending() {
  const int spool = open(SpoolDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (spool < 0) return 0;
  const int pending = SPL_ForEachRequestFile(SpoolDir, [&](const char* path) {
    PrintRequest r;
    if (!SPL_ReadRequest(path, &r) || !SPL_WantsDaemon(r.status)) return false;
    char printer[sizeof r.printer + 1];
    snprintf(printer, sizeof printer, "%.*s", static_cast<int>(sizeof r.printer), r.printer);
    return PrinterLockFree(spool, printer) != 0;
  });
  close(spool);
  return pending == 1 ? 1 : 0;
}

int NS_CopyGamutFile(NetConnRec* conn, const NsArgs* args) {
  struct stat st {};
  int fd = -1;
  if (args->names_ok) {
    // Printer folders are writable by everyone: no component is a link.
    const std::string name = std::string(args->profile) + ".gamut";
    const char* const names[] = {"Velmora", "gamut", args->folder, name.c_str()};
    fd = OS_OpenBelow(OS_GetPathName(OS_PATH_SHARED), names, 4, O_RDONLY);
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_size > UINT32_MAX)) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    if (NS_WriteWord(conn, 0) < 0 || NS_WriteWord(conn, 0) < 0) return -1;
    return 0;
  }
  UniqueFd owned = Own(fd);
  const uint32_t size = static_cast<uint32_t>(st.st_size);
  if (NS_WriteWord(conn, static_cast<uint32_t>(st.st_mtime)) < 0 || NS_WriteWord(conn, size) < 0)
    return -1;
  char piece[QRN_GAMUT_PIECE];
  uint32_t left = size;
  while (left > 0) {
    size_t k = std::min<size_t>(left, sizeof piece);
    const ssize_t n = OS_ReadFull(fd, piece, k);
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    if (got < k) {
      // The client expects exactly the announced size: the missing bytes
      // are sent as zeros.
      DEBUG_MSG(kTag, "data read error %d", errno);
      std::memset(piece + got, 0, k - got);
    }
    if (NS_Write(conn->sock, piece, k) < 0) return -1;
    left -= static_cast<uint32_t>(k);
  }
  return 0;
}

int NS_CreateRequestID(NetConnRec* conn) {
  char id[QRN_ID_FIELD] = {};
  NS_NewRequestID(id);
  return NS_Write(conn->sock, id, sizeof id) == static_cast<int>(sizeof id) ? 0 : -1;
}

// Removes path when it is a file of this service right in the temporary
// folder: a regular file, not a link, owned by this account. 1 when removed.
static int RemoveServiceTempFile(const char* path) {
  int dir_fd = -1;
  const char* name = nullptr;
  if (!NS_PathAllowed(path, &dir_fd, &name)) return 0;
  auto owned = Own(dir_fd);
  struct stat st;
  return fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == geteuid() && unlinkat(dir_fd, name, 0) == 0;
}

// Calls f with the path of each page file of the request: the page path
// itself, or its numbered names when the request has pages.
template <typename F>
static void ForEachPageFile(const PrintRequest& r, F&& f) {
  char page[sizeof r.page_path + 1];
  snprintf(page, sizeof page, "%.*s", static_cast<int>(sizeof r.page_path), r.page_path);
  for (int p = 0; p < std::max(1, static_cast<int>(r.page_count)); ++p) {
    char path[sizeof page + 8];
    snprintf(path, sizeof path, "%s", page);
    if (r.page_count > 0 && !PR_NumberedName(page, p, path, sizeof path)) continue;
    f(path);
  }
}

// The page files of a removed request that asks for them to be deleted, when
// they are on this machine (stored from here): no daemon will print them
// now. Those of another machine are removed by that machine's server
// (RemoveClientPageFiles).
static void RemoveLocalPageFiles(const PrintRequest& r) {
  if (!r.delete_pages || strncmp(r.client_addr, "127.0.0.1", sizeof r.client_addr) != 0) return;
  ForEachPageFile(r, [](const char* path) { RemoveServiceTempFile(path); });
}

// The page files of a removed request stored from another machine that asks
// for their deletion: that machine's print-queue server is asked to remove
// them, as the job daemon does after printing. The address is the one the
// request came from (stamped when it was stored); every exchange is bounded.
static void RemoveClientPageFiles(const PrintRequest& r) {
  char addr[sizeof r.client_addr + 1];
  snprintf(addr, sizeof addr, "%.*s", static_cast<int>(sizeof r.client_addr), r.client_addr);
  in_addr a;
  if (!r.delete_pages || inet_pton(AF_INET, addr, &a) != 1 || strcmp(addr, "127.0.0.1") == 0) return;
  NC_IoTimeout = kClientTimeout;
  const int fd = NC_Connect(addr, 1);
  if (fd < 0) {
    DEBUG_MSG(kTag, "The page files of a removed request stay on %s: no answer", addr);
    return;
  }
  ForEachPageFile(r, [&](const char* path) {
    if (NC_RemoveFile(fd, path) != 1) DEBUG_MSG(kTag, "%s on %s was not removed", path, addr);
  });
  NC_Disconnect(fd);
}

int NS_RemovePrintRequest(NetConnRec* conn, const NsArgs* args) {
  if (args->id_ok) {
    char path[512];
    PrintRequest r;
    const bool read = snprintf(path, sizeof path, "%s/%s.spl", SpoolDir, args->id) < static_cast<int>(sizeof path) &&
                      SPL_ReadRequest(path, &r);
    const int removed = SPL_RemoveRequest(SpoolDir, args->id);
    if (removed && read) RemoveLocalPageFiles(r);
    // The asking client has its answer before another machine is reached.
    const int answered = Answer(conn, removed);
    if (removed && read) RemoveClientPageFiles(r);
    return answered;
  }
  if (args->system_job >= 0) return Answer(conn, NS_CancelSystemJob(args->system_job));
  return Answer(conn, 0);
}

int NS_RemoveFile(NetConnRec* conn, const NsArgs* args) {
  char peer[sizeof(PrintRequest::client_addr)] = {};
  // Only a page file of a request that the asking machine stored here (or a
  // print client's page file for a server elsewhere), in the temporary
  // folder, and only one of this service's own files: never another user's.
  if (!args->path_ok || !PR_PeerAddress(conn->sock, peer, sizeof peer) ||
      !(SPL_NamesPageFile(SpoolDir, nullptr, peer, args->path) || PR_IsTempPageFile(args->path))) {
    DEBUG_MSG(kTag, "Refused to remove %s", args->path);
    return Answer(conn, 0);
  }
  const int ok = RemoveServiceTempFile(args->path);
  if (!ok) DEBUG_MSG(kTag, "Refused to remove %s: not a file of this service", args->path);
  return Answer(conn, ok);
}

int NS_StartLayoutServer(NetConnRec* conn) {
  if (NS_Sandbox) return 0;
  std::string daemon = NS_PrintDaemonPath();
  const char* argv[] = {"zk-printd", "-l", nullptr};
  pid_t pid = fork();
  if (pid == 0) ExecOnSocket(conn->sock, daemon.c_str(), argv);
  if (pid < 0) DEBUG_MSG(kTag, "fork failed");
  return 0;
}

int NS_StartScanServer(NetConnRec* conn, const NsArgs* args) {
  // argv: "zk-scand", the first text, the words of the second (each blank
  // that is not its last character ends a word), closing null.
  char words[QRN_SCAN_ARG_FIELD];
  std::memcpy(words, args->scan_b, sizeof words);
  const char* argv[3 + QRN_SCAN_WORDS_MAX] = {"zk-scand", args->scan_a};
  int argc = 2;
  char* w = words;
  argv[argc++] = w;
  for (char* c = words; *c && argc < 2 + QRN_SCAN_WORDS_MAX; ++c) {
    if (*c == ' ' && c[1] != 0) {
      *c = 0;
      argv[argc++] = c + 1;
    }
  }
  argv[argc] = nullptr;
  if (NS_Sandbox) return 0;
  char program[512];
  if (!OS_SystemPath("/usr/lib/Velmora/zk-scand", program, sizeof program)) return 0;
  pid_t pid = fork();
  if (pid == 0) ExecOnSocket(conn->sock, program, argv);
  return 0;
}

int NS_GetProfileList(NetConnRec* conn, const NsArgs* args) {
  std::vector<ProfileListEntry> entries;
  const int folder = args->names_ok ? OpenPrinterFolder(args->folder) : -1;
  if (folder >= 0) {
    UniqueFd owned = Own(folder);
    // The extension also in capitals, each part in time order, as the
    // platform's folder lists give them.
    std::vector<OsFileEntry> list;
    for (const char* pattern : {"*.cfg", "*.CFG"}) {
      const size_t part = list.size();
      ListFilesAt(folder, pattern, &list);
      std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(part), list.end(),
                       [](const OsFileEntry& a, const OsFileEntry& b) { return a.time < b.time; });
    }
    const size_t count = std::min(list.size(), static_cast<size_t>(QRN_PROFILES_MAX));
    for (size_t i = 0; i < count; ++i) {
      ProfileListEntry e{};
      std::memcpy(e.name, list[i].name, sizeof e.name);
      e.name[sizeof e.name - 1] = 0;
      if (char* dot = std::strrchr(e.name, '.')) *dot = 0;
      e.size = list[i].size;  // record content: not converted
      for (const char* ext : {"gamut", "icc", "icm"}) {
        const std::string file = std::string(e.name) + "." + ext;
        struct stat st;
        if (fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
          e.time = static_cast<uint32_t>(st.st_mtime);
          break;
        }
      }
      if (conn->probe != QRN_PROBE) cv_long(&e.time);
      entries.push_back(e);
    }
  }
  if (NS_WriteWord(conn, static_cast<uint32_t>(entries.size())) < 0) return -1;
  if (!entries.empty() &&
      NS_Write(conn->sock, entries.data(), entries.size() * sizeof(ProfileListEntry)) < 0)
    return -1;
  return 0;
}
