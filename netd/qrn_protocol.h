// The print-queue protocol shared by the server qrnnetd (NS_) and the client
// library (NC_): port, probe word, command codes, field widths and the
// profile-list entry, with every limit applied to bytes from the wire.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int QRN_PORT = 51470;            // VELMORA_PORT may move it

// The port that the server listens on and the client connects to.
inline int QRN_Port() {
  const char* text = std::getenv("VELMORA_PORT");
  if (text && *text) {
    char* end = nullptr;
    long p = std::strtol(text, &end, 10);
    if (end && *end == 0 && p > 0 && p < 65536) return static_cast<int>(p);
  }
  return QRN_PORT;
}
// The local socket beside a loopback address (abstract, named after address
// and port, so that every server has its own): the same protocol for the
// programs of the same machine, whose peers are checked by user id. False
// for an address that is not a loopback address.
inline bool QRN_LocalAddress(in_addr a, int port, sockaddr_un* sa, socklen_t* len) {
  const uint32_t host = ntohl(a.s_addr);
  if ((host >> 24) != 127) return false;
  std::memset(sa, 0, sizeof *sa);
  sa->sun_family = AF_UNIX;
  const int n = std::snprintf(sa->sun_path + 1, sizeof sa->sun_path - 1, "velmora-qrnnetd-%u.%u.%u.%u-%d",
                              host >> 24, (host >> 16) & 255, (host >> 8) & 255, host & 255, port);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof sa->sun_path - 1) return false;
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
  return true;
}

// True when the peer of a local socket runs as this process's user or as
// root: only then is a local connection served or used.
inline bool QRN_PeerIsOwn(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return false;
  return cred.uid == geteuid() || cred.uid == 0;
}

constexpr uint32_t QRN_PROBE = 0x01020304;  // the client's byte order announcement
constexpr char QRN_PREFIX[3] = {'Q', 'R', 'N'};
constexpr size_t QRN_HEADER_SIZE = 4;       // "QRN" and the code byte

enum QrnCommand : uint8_t {
  QRN_END = 0,
  QRN_GET_QUEUE = 1,
  QRN_GET_PRINTER_LIST = 2,
  QRN_WRITE_REQUEST = 3,
  QRN_COPY_GAMUT = 4,
  QRN_CREATE_ID = 5,
  QRN_REMOVE_REQUEST = 6,
  QRN_REMOVE_FILE = 7,
  QRN_LAYOUT_SERVER = 8,
  QRN_SCAN_SERVER = 9,
  QRN_GET_SCANNER_LIST = 10,
  QRN_GET_PROFILES = 11,
  QRN_LAST_COMMAND = 11,  // codes above are ignored by the server
};

// Fixed text fields on the wire (bytes, NUL included).
constexpr size_t QRN_ID_FIELD = 16;           // request id (commands 3, 5, 6)
constexpr size_t QRN_GAMUT_FOLDER_FIELD = 100;  // printer folder of command 4
constexpr size_t QRN_PROFILE_FIELD = 40;      // profile name of command 4
constexpr size_t QRN_PATH_FIELD = 512;        // file path of command 7
constexpr size_t QRN_SCAN_ARG_FIELD = 80;     // the two texts of command 9
constexpr size_t QRN_FOLDER_FIELD = 80;       // printer folder of command 11
constexpr size_t QRN_GAMUT_PIECE = 8192;      // command 4 sends the file in such pieces

// One profile of a printer in the reply to command 11.
struct ProfileListEntry {
  char name[40];   // ".cfg" file name without its extension
  uint32_t size;   // size of the ".cfg" file, in the server's byte order
  uint32_t time;   // modification time of the characterisation file (converted), 0 = none
};
static_assert(sizeof(ProfileListEntry) == 48);
static_assert(offsetof(ProfileListEntry, size) == 40);
static_assert(offsetof(ProfileListEntry, time) == 44);

// ---------------------------------------------------------------------------
// Limits

// Spool files listed by command 1: the clients gather the queues of all their
// servers into a list of 256 requests.
constexpr int QRN_QUEUE_FILES_MAX = 256;
// Length word of command 3: the body is one print request; anything larger is
// refused unread (a peer could otherwise make the server buffer 4 GB).
constexpr uint32_t QRN_REQUEST_MAX = 1248;
// Printer table and scanner list of commands 2 and 10: the byte-order mark
// and 64 printer records of 8768 bytes; a larger file is sent cut to this, so
// that the server never loads an unbounded file and clients get whole tables.
constexpr size_t QRN_TABLE_FILE_MAX = 1 + 64 * 8768;
// Profiles listed by command 11: far above any printer's presets, keeps one
// reply's memory bounded.
constexpr int QRN_PROFILES_MAX = 4096;
// System print jobs listed by command 1: one reply stays below 16 MB.
constexpr int QRN_SYSTEM_JOBS_MAX = 8192;
// Listening sockets: "localhost", the host name and the interface addresses.
constexpr int QRN_LISTEN_MAX = 5;
// Words of the second scan-server text (10 argument slots: program name,
// first text, the words and the closing null).
constexpr int QRN_SCAN_WORDS_MAX = 7;
// Reply a client drains past the room its caller gave (so that the connection
// stays in step); a larger announcement is taken as a broken server.
constexpr uint32_t QRN_CLIENT_DRAIN_MAX = 64u << 20;
