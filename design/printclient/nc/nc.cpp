// Print-queue client. Keeps no state: all byte-order conversion is the
// server's; texts are sent in zeroed fixed fields and a text that does not fit
// its field is refused before anything is sent.
#include "design/printclient/nc/nc.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/osio.h"

namespace {

int Header(int fd, uint8_t code) {
  const char h[QRN_HEADER_SIZE] = {QRN_PREFIX[0], QRN_PREFIX[1], QRN_PREFIX[2],
                                   static_cast<char>(code)};
  return NC_Write(fd, h, sizeof h) == static_cast<int>(sizeof h) ? 1 : -1;
}

// A text in a zeroed field of size bytes; 0 when it does not fit.
int Field(char* out, size_t size, const char* text) {
  std::memset(out, 0, size);
  if (!text) return 1;
  size_t n = std::strlen(text);
  if (n >= size) return 0;
  std::memcpy(out, text, n);
  return 1;
}

// Reads and drops n bytes.
int Drain(int fd, uint64_t n) {
  char buf[4096];
  while (n > 0) {
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf));
    if (NC_Read(fd, buf, k) < 0) return -1;
    n -= k;
  }
  return 1;
}

// Reads a reply of total bytes of which the caller keeps keep bytes.
int ReadBounded(int fd, void* buffer, uint64_t total, size_t keep) {
  if (total - keep > QRN_CLIENT_DRAIN_MAX) return -1;  // not a reply of this protocol
  if (keep && NC_Read(fd, buffer, keep) < 0) return -1;
  return Drain(fd, total - keep);
}

int TableReply(int fd, uint8_t code, uint8_t* mark, void* buffer, size_t size) {
  if (Header(fd, code) < 0) return -1;
  uint8_t first = 0;
  if (NC_Read(fd, &first, 1) < 0) return -1;
  if (mark) *mark = first;
  if (first == 0) return 0;
  uint32_t length = 0;
  if (NC_Read(fd, &length, 4) < 0) return -1;
  size_t keep = std::min<size_t>({length, size, INT32_MAX});
  if (ReadBounded(fd, buffer, length, keep) < 0) return -1;
  return static_cast<int>(keep);
}

int Answer(int fd) {
  uint8_t b = 0;
  return NC_Read(fd, &b, 1) < 0 ? -1 : b;
}

}  // namespace

int NC_IoTimeout = 0;

namespace {

void SetTimeouts(int fd) {
  if (NC_IoTimeout > 0) {
    timeval tv = {NC_IoTimeout, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
}

// The probe word and the server's answer on a new connection: fd, or -4
// (failed) and -5 (refused) with fd closed.
int Probe(int fd) {
  const uint32_t probe = QRN_PROBE;
  uint8_t answer = 0;
  if (NC_Write(fd, &probe, 4) != 4 || NC_Read(fd, &answer, 1) != 1) {
    close(fd);
    return -4;
  }
  if (answer == 0) {
    close(fd);
    return -5;
  }
  return fd;
}

}  // namespace

int NC_Connect(const char* host, int blocking) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host && *host ? host : "localhost", nullptr, &hints, &res) != 0 || !res)
    return -1;
  sockaddr_in sa = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
  freeaddrinfo(res);
  sa.sin_port = htons(static_cast<uint16_t>(QRN_Port()));

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -3;
  SetTimeouts(fd);
  // A command goes out in several small writes (header, fields, record): each
  // leaves at once instead of waiting for the server's delayed acknowledgement.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!blocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Writing to a closed connection must fail, not end the program.
  signal(SIGPIPE, SIG_IGN);
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (r != 0 && errno == EINTR && blocking);
  if (!blocking) {
    if (r == 0 || errno == EINPROGRESS) return fd;  // NC_Ready completes it
    close(fd);
    return -4;
  }
  if (r != 0) {
    close(fd);
    return -4;
  }
  return Probe(fd);
}

int NC_ConnectLocal(const char* host) {
  in_addr a;
  sockaddr_un sa;
  socklen_t len = 0;
  if (!host || inet_pton(AF_INET, host, &a) != 1 || !QRN_LocalAddress(a, QRN_Port(), &sa, &len)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -3;
  SetTimeouts(fd);
  signal(SIGPIPE, SIG_IGN);
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&sa), len);
  } while (r != 0 && errno == EINTR);
  // Anyone may take an abstract name: a server of another user is not ours.
  if (r != 0 || !QRN_PeerIsOwn(fd)) {
    close(fd);
    return -4;
  }
  return Probe(fd);
}

int NC_Ready(const char* host, int* fd) {
  if (*fd < 0) return 0;
  pollfd p = {*fd, POLLOUT, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  close(*fd);
  int c = NC_Connect(host, 1);
  if (c >= 0) {
    *fd = c;
    return 1;
  }
  *fd = NC_Connect(host, 0);
  return 0;
}

void NC_Disconnect(int fd) {
  if (fd >= 0) close(fd);
}

int NC_Write(int fd, const void* buffer, size_t n) {
  return OS_SendFull(fd, buffer, n) == static_cast<ssize_t>(n) ? static_cast<int>(n) : -1;
}

int NC_Read(int fd, void* buffer, size_t n) {
  return OS_ReadFull(fd, buffer, n) == static_cast<ssize_t>(n) ? static_cast<int>(n) : -1;
}

void NC_GetHostAddr(char* buffer) { std::memcpy(buffer, "127.0.0.1", 10); }

void NC_LocalAddress(int fd, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  char text[INET_ADDRSTRLEN] = {};
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
      inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
    snprintf(buffer, size, "%s", text);
}

int NC_GetHostName(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  char name[65] = {};
  if (gethostname(name, 64) != 0) {
    buffer[0] = 0;
    return -1;
  }
  snprintf(buffer, std::min<size_t>(size, 64), "%s", name);
  return 0;
}

int NC_GetPrintQueue(int fd, void* buffer, size_t size) {
  if (Header(fd, QRN_GET_QUEUE) < 0) return -1;
  uint32_t length = 0;
  if (NC_Read(fd, &length, 4) < 0) return -1;
  if (length == 0) return 0;
  // Whole records only, as many as the caller has room for.
  size_t room = std::min<size_t>(size, INT32_MAX) / 1248 * 1248;
  size_t keep = std::min<size_t>(length / 1248 * 1248, room);
  if (ReadBounded(fd, buffer, length, keep) < 0) return -1;
  return static_cast<int>(keep);
}

int NC_GetPrinterList(int fd, uint8_t* mark, void* buffer, size_t size) {
  return TableReply(fd, QRN_GET_PRINTER_LIST, mark, buffer, size);
}

int NC_GetScannerList(int fd, uint8_t* mark, void* buffer, size_t size) {
  return TableReply(fd, QRN_GET_SCANNER_LIST, mark, buffer, size);
}

int NC_WritePrintRequest(int fd, const char* id, const void* request, size_t length) {
  char field[QRN_ID_FIELD];
  if (!Field(field, sizeof field, id) || length > UINT32_MAX) return -1;
  const uint32_t len = static_cast<uint32_t>(length);
  if (Header(fd, QRN_WRITE_REQUEST) < 0 || NC_Write(fd, field, sizeof field) < 0 ||
      NC_Write(fd, &len, 4) < 0 || (length && NC_Write(fd, request, length) < 0))
    return -1;
  return Answer(fd);
}

int NC_CopyGamutFile(int fd, const char* folder, const char* name, const char* local_path) {
  char f[QRN_GAMUT_FOLDER_FIELD], n[QRN_PROFILE_FIELD];
  if (!Field(f, sizeof f, folder) || !Field(n, sizeof n, name)) return -1;
  if (Header(fd, QRN_COPY_GAMUT) < 0 || NC_Write(fd, f, sizeof f) < 0 ||
      NC_Write(fd, n, sizeof n) < 0)
    return -1;
  uint32_t time = 0, size = 0;
  if (NC_Read(fd, &time, 4) < 0 || NC_Read(fd, &size, 4) < 0) return -1;
  if (size == 0) return 0;

  // Received into a new file beside the target, renamed over it only when
  // complete: a partial copy never carries the remote time. The whole reply
  // is read even when the file cannot be written, to keep the connection in
  // step.
  OsSafeHolder out(OS_SafeOpen(local_path, 0666));
  char piece[QRN_GAMUT_PIECE];
  uint32_t left = size;
  while (left > 0) {
    size_t k = std::min<size_t>(left, sizeof piece);
    if (NC_Read(fd, piece, k) < 0) return -1;
    if (out) OS_SafeWrite(out.get(), piece, k);  // a failure fails the commit
    left -= static_cast<uint32_t>(k);
  }
  if (!out) return 1;
  const struct timespec times[2] = {{static_cast<time_t>(time), 0}, {static_cast<time_t>(time), 0}};
  futimens(OS_SafeDescriptor(out.get()), times);
  return OS_SafeCommit(out.release()) == 0 ? 0 : 1;
}

int NC_CreateRequestID(int fd, char id[QRN_ID_FIELD]) {
  if (Header(fd, QRN_CREATE_ID) < 0 || NC_Read(fd, id, QRN_ID_FIELD) < 0) return -1;
  id[QRN_ID_FIELD - 1] = 0;
  return 1;
}

int NC_RemovePrintRequest(int fd, const char* id) {
  char field[QRN_ID_FIELD];
  if (!Field(field, sizeof field, id)) return -1;
  if (Header(fd, QRN_REMOVE_REQUEST) < 0 || NC_Write(fd, field, sizeof field) < 0) return -1;
  return Answer(fd);
}

int NC_RemoveFile(int fd, const char* path) {
  char field[QRN_PATH_FIELD];
  if (!Field(field, sizeof field, path)) return -1;  // a cut path could name another file
  if (Header(fd, QRN_REMOVE_FILE) < 0 || NC_Write(fd, field, sizeof field) < 0) return -1;
  return Answer(fd);
}

int NC_StartLayoutServer(int fd) { return Header(fd, QRN_LAYOUT_SERVER) < 0 ? -1 : 1; }

int NC_StartScanServer(int fd, const char* first, const char* second) {
  char a[QRN_SCAN_ARG_FIELD], b[QRN_SCAN_ARG_FIELD];
  if (!Field(a, sizeof a, first) || !Field(b, sizeof b, second)) return -1;
  if (Header(fd, QRN_SCAN_SERVER) < 0 || NC_Write(fd, a, sizeof a) < 0 ||
      NC_Write(fd, b, sizeof b) < 0)
    return -1;
  return 1;
}

int NC_GetProfileList(int fd, const char* folder, ProfileListEntry* entries, int capacity) {
  char field[QRN_FOLDER_FIELD];
  if (!Field(field, sizeof field, folder)) return -1;
  if (Header(fd, QRN_GET_PROFILES) < 0 || NC_Write(fd, field, sizeof field) < 0) return -1;
  uint32_t n = 0;
  if (NC_Read(fd, &n, 4) < 0) return -1;
  if (n == 0) return 0;
  uint64_t total = static_cast<uint64_t>(n) * sizeof(ProfileListEntry);
  size_t keep = std::min<uint64_t>(n, static_cast<uint64_t>(std::max(capacity, 0)));
  if (ReadBounded(fd, entries, total, keep * sizeof(ProfileListEntry)) < 0) return -1;
  return static_cast<int>(keep);
}
