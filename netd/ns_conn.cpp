// Connection process of qrnnetd: exact transfers, the command header, the
// front gate that reads and checks every command's fields, and the dispatch.
//
// Connection states:
//   connected  -> probe read, answer 1        -> probed        (NS_Serve)
//   probed     -> header read and checked     -> serving       (NS_ReceiveCommand)
//   serving    -> fields read and checked     -> command runs  (NS_ReadArgs, NS_*)
//   any        -> read fails, code 0, bad prefix -> closed     (NS_Serve returns 0)
//   any        -> peer silent NS_ReadTimeout s   -> closed     (NS_Serve returns 0)
//   serving    -> command 8 or 9              -> handed over   (NS_Serve returns 8/9)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netd/netd.h"
#include "netd/ns_reset.h"
#include "platform/platform.h"

namespace {

constexpr const char* kTag = "QRNnetd";

// The moment (CLOCK_MONOTONIC, ms) by which the bytes being read must have
// arrived: set for the probe and for each command with its fields, so that a
// peer sending a byte now and then cannot hold the process either.
int64_t g_deadline = 0;

// Set by the first byte read after StartDeadline: the command has begun.
bool g_command_started = false;

}  // namespace

void NS_ResetConnection() {
  g_deadline = 0;
  g_command_started = false;
}

namespace {

void StartDeadline() {
  g_deadline = NS_NowMs() + static_cast<int64_t>(NS_ReadTimeout) * 1000;
  g_command_started = false;
}

// Waits until fd is ready for events; false when the wait fails or the time
// runs out (the deadline for reads, a whole time-out for each write).
bool WaitReady(int fd, short events, int64_t until) {
  for (;;) {
    int64_t left = until - NS_NowMs();
    if (left <= 0) {
      DEBUG_MSG(kTag, "Time-out");
      return false;
    }
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, left > 60000 ? 60000 : static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r > 0) return true;
  }
}

void Convert(const NetConnRec* conn, uint32_t* word) {
  if (conn->probe != QRN_PROBE) cv_long(word);
}

// Copies a field and forces a NUL at its end; 1 when the sender's text ended
// inside the field (it fits), 0 when it filled the whole field.
int TakeText(char* out, const char* field, size_t size) {
  std::memcpy(out, field, size);
  int fits = std::memchr(field, 0, size) != nullptr;
  out[size - 1] = 0;
  return fits;
}

// A name that becomes one path component: not empty, no "/", no "..", and it
// ended inside its field.
int PlainName(const char* text, int fits) {
  if (!fits || !text[0]) return 0;
  if (std::strchr(text, '/') || std::strstr(text, "..")) return 0;
  return 1;
}

// "*" and 1 to 9 digits: a job of the system print service.
int SystemJobNumber(const char* id) {
  if (id[0] != '*') return -1;
  size_t n = std::strlen(id + 1);
  if (n == 0 || n > 9) return -1;
  for (size_t i = 1; i <= n; ++i)
    if (id[i] < '0' || id[i] > '9') return -1;
  return std::atoi(id + 1);
}

}  // namespace

int64_t NS_NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int NS_Read(int sock, void* buffer, size_t n) {
  if (g_deadline == 0) StartDeadline();
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    // Once a command has begun, its next byte comes within the byte time-out.
    int64_t until = g_deadline;
    if (g_command_started) until = std::min(until, NS_NowMs() + static_cast<int64_t>(std::min(NS_BYTE_TIMEOUT, NS_ReadTimeout)) * 1000);
    if (!WaitReady(sock, POLLIN, until)) return -1;
    ssize_t r = read(sock, p + done, n - done);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return -1;
    done += static_cast<size_t>(r);
    g_command_started = true;
  }
  return static_cast<int>(n);
}

int NS_Write(int sock, const void* buffer, size_t n) {
  const auto* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (!WaitReady(sock, POLLOUT, NS_NowMs() + static_cast<int64_t>(NS_ReadTimeout) * 1000)) return -1;
    ssize_t r = send(sock, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return -1;
    done += static_cast<size_t>(r);
  }
  return static_cast<int>(n);
}

int NS_WriteWord(NetConnRec* conn, uint32_t value) {
  Convert(conn, &value);
  return NS_Write(conn->sock, &value, 4) == 4 ? 4 : -1;
}

int NS_ReceiveCommand(int sock) {
  unsigned char header[QRN_HEADER_SIZE];
  if (NS_Read(sock, header, sizeof header) < 0) {
    DEBUG_MSG(kTag, "Receive error");
    return -7;
  }
  if (std::memcmp(header, QRN_PREFIX, sizeof QRN_PREFIX) != 0) {
    DEBUG_MSG(kTag, "Invalid command");
    return -6;
  }
  DEBUG_MSG(kTag, "Got command code: %d", header[3]);
  return header[3];
}

int NS_ReadArgs(NetConnRec* conn, int code, NsArgs* a) {
  std::memset(a, 0, sizeof *a);
  a->system_job = -1;
  const int s = conn->sock;
  switch (code) {
    case QRN_WRITE_REQUEST: {
      char id[QRN_ID_FIELD];
      if (NS_Read(s, id, sizeof id) < 0 || NS_Read(s, &a->length, 4) < 0) return -1;
      TakeText(a->id, id, sizeof id);
      a->id_ok = PR_IsRequestId(id, sizeof id);
      Convert(conn, &a->length);
      if (a->length > QRN_REQUEST_MAX) {
        a->oversize = 1;  // not read: the command refuses it and ends the connection
        return 1;
      }
      if (NS_Read(s, &a->body, a->length) < 0) return -1;
      return 1;
    }
    case QRN_COPY_GAMUT: {
      char folder[QRN_GAMUT_FOLDER_FIELD], profile[QRN_PROFILE_FIELD];
      if (NS_Read(s, folder, sizeof folder) < 0 || NS_Read(s, profile, sizeof profile) < 0)
        return -1;
      int f1 = TakeText(a->folder, folder, sizeof folder);
      int f2 = TakeText(a->profile, profile, sizeof profile);
      a->names_ok = PlainName(a->folder, f1) && PlainName(a->profile, f2);
      return 1;
    }
    case QRN_REMOVE_REQUEST: {
      char id[QRN_ID_FIELD];
      if (NS_Read(s, id, sizeof id) < 0) return -1;
      int fits = TakeText(a->id, id, sizeof id);
      a->id_ok = PR_IsRequestId(id, sizeof id);
      if (fits) a->system_job = SystemJobNumber(a->id);
      return 1;
    }
    case QRN_REMOVE_FILE: {
      char path[QRN_PATH_FIELD];
      if (NS_Read(s, path, sizeof path) < 0) return -1;
      a->path_ok = TakeText(a->path, path, sizeof path) && a->path[0] == '/';
      return 1;
    }
    case QRN_SCAN_SERVER: {
      char t[QRN_SCAN_ARG_FIELD];
      if (NS_Read(s, t, sizeof t) < 0) return -1;
      TakeText(a->scan_a, t, sizeof t);
      if (NS_Read(s, t, sizeof t) < 0) return -1;
      TakeText(a->scan_b, t, sizeof t);
      return 1;
    }
    case QRN_GET_PROFILES: {
      char folder[QRN_FOLDER_FIELD];
      if (NS_Read(s, folder, sizeof folder) < 0) return -1;
      a->names_ok = PlainName(a->folder, TakeText(a->folder, folder, sizeof folder));
      return 1;
    }
    default:
      return 1;  // the other commands carry no fields
  }
}

int NS_Serve(NetConnRec* conn) {
  StartDeadline();
  if (NS_Read(conn->sock, &conn->probe, 4) < 0) {
    DEBUG_MSG(kTag, "Closing connection...");
    return 0;
  }
  const uint8_t accepted = 1;
  if (NS_Write(conn->sock, &accepted, 1) != 1) return 0;

  // Kept off the stack of the loop: the record is 2 KB.
  static NsArgs args;
  for (;;) {
    DEBUG_MSG(kTag, "Waiting command...");
    StartDeadline();
    int code = NS_ReceiveCommand(conn->sock);
    if (code <= 0) break;
    if (code > QRN_LAST_COMMAND) continue;  // ignored; the next header follows
    if (NS_ReadArgs(conn, code, &args) < 0) {
      DEBUG_MSG(kTag, "Receive error");
      break;
    }
    // A folder removed while the server runs comes back before it is used.
    if (!NS_Sandbox && !NS_MakeFolders()) DEBUG_MSG(kTag, "Folders missing: %s", std::strerror(errno));
    int r = 0;
    switch (code) {
      case QRN_GET_QUEUE: r = NS_GetPrintQueue(conn); break;
      case QRN_GET_PRINTER_LIST: r = NS_GetPrinterList(conn); break;
      case QRN_WRITE_REQUEST: r = NS_WritePrintRequest(conn, &args); break;
      case QRN_COPY_GAMUT: r = NS_CopyGamutFile(conn, &args); break;
      case QRN_CREATE_ID: r = NS_CreateRequestID(conn); break;
      case QRN_REMOVE_REQUEST: r = NS_RemovePrintRequest(conn, &args); break;
      case QRN_REMOVE_FILE: r = NS_RemoveFile(conn, &args); break;
      case QRN_LAYOUT_SERVER: NS_StartLayoutServer(conn); return 8;
      case QRN_SCAN_SERVER: NS_StartScanServer(conn, &args); return 9;
      case QRN_GET_SCANNER_LIST: r = NS_GetScannerList(conn); break;
      case QRN_GET_PROFILES: r = NS_GetProfileList(conn, &args); break;
    }
    if (r < 0) break;
  }
  DEBUG_MSG(kTag, "Closing connection...");
  return 0;
}

void NS_End(NetConnRec* conn) {
  if (conn) {
    delete conn->names;
    std::free(conn);
  }
  std::fflush(nullptr);
  _exit(0);
}

void NS_SwitchCommand(NetConnRec* conn) {
  NS_Serve(conn);
  close(conn->sock);
  NS_End(conn);
}
