// Command operations of qrnnetd: queue listing, printer table, storing and
// removing requests, gamut files, request ids, file removal, hand-over to the
// layout and scan servers, and profile lists. Owns SpoolDir and GamutDir; the
// request-id lock file ".qrn_request_id" in the spool folder holds the last id
// issued on this machine.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "netd/netd.h"
#include "platform/platform.h"

char SpoolDir[256];
char GamutDir[256];
int NS_Sandbox = 0;

namespace {

constexpr const char* kTag = "QRNnetd";
constexpr const char* kPrintDaemon = "VelmoraX Print.app/Contents/MacOS/zk-printd";
constexpr const char* kIdLockFile = ".qrn_request_id";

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

// The print daemon program: the one recorded under "Velmora" in the
// application-path registry (which the platform layer trusts only when the
// registry file is owned by root or the user and not writable by others),
// else the one beside this executable.
std::string PrintDaemonPath() {
  std::string recorded = std::string(OS_GetAppPath("Velmora")) + "/" + kPrintDaemon;
  if (access(recorded.c_str(), X_OK) == 0) return recorded;
  return std::string(OS_GetPathName(OS_PATH_EXECUTABLE)) + "/zk-printd";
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

uint64_t ParseId(const char* text, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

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
  return 1;
}

int NS_NewRequestID(char id[QRN_ID_FIELD]) {
  time_t now = time(nullptr);
  if (now < 0) return 0;
  uint64_t next = static_cast<uint64_t>(now) * 100000;
  // The last id of the machine, kept under an exclusive lock, so that two
  // connection processes never hand out the same id (a second store under
  // the same id would overwrite the first client's request).
  std::string lock_path = std::string(SpoolDir) + "/" + kIdLockFile;
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    fchmod(fd, 0666);
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    uint64_t last = n > 0 ? ParseId(text, static_cast<size_t>(n)) : 0;
    if (last >= next) next = last + 1;
    int len = snprintf(text, sizeof text, "%015llu\n", static_cast<unsigned long long>(next));
    if (OS_WriteAt(fd, text, static_cast<size_t>(len), 0) == 1) ftruncate(fd, len);
    close(fd);  // releases the lock
  } else {
    // No spool folder to keep the last id in: the process's own counter
    // keeps ids unique within this connection at least.
    static uint32_t counter = 0;
    next += counter++ % 100000;
  }
  char text[32];
  snprintf(text, sizeof text, "%010llu%05llu", static_cast<unsigned long long>(next / 100000),
           static_cast<unsigned long long>(next % 100000));
  std::memcpy(id, text, QRN_ID_FIELD - 1);  // ten digits hold the seconds until 2286
  id[QRN_ID_FIELD - 1] = 0;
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

int NS_GetPrintQueue(NetConnRec* conn) {
  int count = 0;
  OsFileEntry* list = OS_ListDir(SpoolDir, "*.spl", &count, OS_LIST_FILES, OS_SORT_NAME);
  count = std::min(count, QRN_QUEUE_FILES_MAX);
  std::vector<PrintRequest> records;
  records.reserve(static_cast<size_t>(count) + 16);
  NS_AddSystemJobs(conn, &records);
  for (int i = 0; i < count; ++i) {
    std::string path = std::string(SpoolDir) + "/" + list[i].name;
    PrintRequest r;
    if (SPL_ReadRequest(path.c_str(), &r)) records.push_back(r);
  }
  OS_ListFree(list);
  for (PrintRequest& r : records) {
    r.host[sizeof r.host - 1] = 0;
    for (char* c = r.host; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  }
  const uint32_t bytes = static_cast<uint32_t>(records.size() * PR_SIZE);
  if (NS_WriteWord(conn, bytes) < 0) return -1;
  if (bytes && NS_Write(conn->sock, records.data(), bytes) < 0) return -1;
  return 0;
}

int NS_GetPrinterList(NetConnRec* conn) { return SendTableFile(conn, "PrinterList"); }

int NS_GetScannerList(NetConnRec* conn) { return SendTableFile(conn, "ScannerList"); }

int NS_WritePrintRequest(NetConnRec* conn, const NsArgs* args) {
  if (args->oversize) {
    // The record was not read, so the connection is out of step: refuse and end it.
    DEBUG_MSG(kTag, "Request length %u refused", args->length);
    Answer(conn, 0);
    return -1;
  }
  // Only whole records become spool files: every reader skips shorter ones.
  if (!args->id_ok || args->length != PR_SIZE) return Answer(conn, 0);
  if (!SPL_WriteRequest(SpoolDir, args->id, &args->body, args->length)) return Answer(conn, 0);
  if (!NS_Sandbox) {
    std::string daemon = PrintDaemonPath();
    if (OS_StartProcess(daemon.c_str(), nullptr) < 0)
      DEBUG_MSG(kTag, "Cannot start %s", daemon.c_str());
  }
  return Answer(conn, 1);
}

int NS_CopyGamutFile(NetConnRec* conn, const NsArgs* args) {
  struct stat st;
  std::string path;
  bool found = false;
  if (args->names_ok) {
    path = std::string(GamutDir) + "/" + args->folder + "/" + args->profile + ".gamut";
    // Profile folders are writable by everyone: a link is not followed.
    found = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= UINT32_MAX;
  }
  if (!found) {
    if (NS_WriteWord(conn, 0) < 0 || NS_WriteWord(conn, 0) < 0) return -1;
    return 0;
  }
  const uint32_t size = static_cast<uint32_t>(st.st_size);
  if (NS_WriteWord(conn, static_cast<uint32_t>(st.st_mtime)) < 0 || NS_WriteWord(conn, size) < 0)
    return -1;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  char piece[QRN_GAMUT_PIECE];
  uint32_t left = size;
  while (left > 0) {
    size_t k = std::min<size_t>(left, sizeof piece);
    const ssize_t n = fd >= 0 ? OS_ReadFull(fd, piece, k) : -1;
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    if (got < k) {
      // The client expects exactly the announced size: the missing bytes
      // are sent as zeros.
      DEBUG_MSG(kTag, "data read error %d", errno);
      std::memset(piece + got, 0, k - got);
    }
    if (NS_Write(conn->sock, piece, k) < 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    left -= static_cast<uint32_t>(k);
  }
  if (fd >= 0) close(fd);
  return 0;
}

int NS_CreateRequestID(NetConnRec* conn) {
  char id[QRN_ID_FIELD] = {};
  NS_NewRequestID(id);
  return NS_Write(conn->sock, id, sizeof id) == static_cast<int>(sizeof id) ? 0 : -1;
}

int NS_RemovePrintRequest(NetConnRec* conn, const NsArgs* args) {
  if (args->id_ok) return Answer(conn, SPL_RemoveRequest(SpoolDir, args->id));
  if (args->system_job >= 0) return Answer(conn, NS_CancelSystemJob(args->system_job));
  return Answer(conn, 0);
}

int NS_RemoveFile(NetConnRec* conn, const NsArgs* args) {
  int dir_fd = -1;
  const char* name = nullptr;
  if (!args->path_ok || !NS_PathAllowed(args->path, &dir_fd, &name)) {
    DEBUG_MSG(kTag, "Refused to remove %s", args->path);
    return Answer(conn, 0);
  }
  auto owned = Own(dir_fd);
  // Regular files (or links, removed themselves) only.
  struct stat st;
  int ok = fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
           unlinkat(dir_fd, name, 0) == 0;
  return Answer(conn, ok);
}

int NS_StartLayoutServer(NetConnRec* conn) {
  if (NS_Sandbox) return 0;
  std::string daemon = PrintDaemonPath();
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
  if (args->names_ok) {
    std::string folder = std::string(GamutDir) + "/" + args->folder;
    int count = 0;
    OsFileEntry* list = OS_ListDir(folder.c_str(), "*.cfg", &count, OS_LIST_FILES, OS_SORT_TIME);
    count = std::min(count, QRN_PROFILES_MAX);
    for (int i = 0; i < count; ++i) {
      ProfileListEntry e{};
      std::memcpy(e.name, list[i].name, sizeof e.name);
      e.name[sizeof e.name - 1] = 0;
      if (char* dot = std::strrchr(e.name, '.')) *dot = 0;
      e.size = list[i].size;  // record content: not converted
      for (const char* ext : {"gamut", "icc", "icm"}) {
        std::string file = folder + "/" + e.name + "." + ext;
        struct stat st;
        if (stat(file.c_str(), &st) == 0) {
          e.time = static_cast<uint32_t>(st.st_mtime);
          break;
        }
      }
      if (conn->probe != QRN_PROBE) cv_long(&e.time);
      entries.push_back(e);
    }
    OS_ListFree(list);
  }
  if (NS_WriteWord(conn, static_cast<uint32_t>(entries.size())) < 0) return -1;
  if (!entries.empty() &&
      NS_Write(conn->sock, entries.data(), entries.size() * sizeof(ProfileListEntry)) < 0)
    return -1;
  return 0;
}
