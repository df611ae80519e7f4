// The print-queue protocol shared by the server qrnnetd (NS_) and the client
// library (NC_): port, probe word, command codes, field widths and the
// profile-list entry, with every limit applied to bytes from the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
