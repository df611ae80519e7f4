// Print requests and the spool directory: the 1248-byte PrintRequest record
// (spool file, queue entry, store-command body, head of a layout stream), its
// byte-order conversion, and the one reader and writer of spool files.
// Keeps no state; every function works on the caller's buffers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

// The record's s16 fields are little-endian when the order mark is 'I'; this
// code converts only between that order and the other one.
static_assert(std::endian::native == std::endian::little, "the suite runs on little-endian hosts");

// Status of a request (byte 1 of the record).
enum PrintStatus : uint8_t {
  PS_WAITING = 0,
  PS_PRINTING = 1,
  PS_WAITING_NO_WRITER = 2,
  PS_RETRY = 3,
  PS_HELD = 4,
  PS_PAUSED = 5,
  PS_FAILED = 6,
  PS_SENDING_LPR = 7,
  PS_SYS_PENDING = 8,
  PS_SYS_HELD = 9,
  PS_SYS_PROCESSING = 10,
  PS_SYS_STOPPED = 11,
  PS_SYS_CANCELLED = 12,
  PS_SYS_ABORTED = 13,
  PS_SYS_COMPLETED = 14,
  PS_SYS_UNKNOWN = 15,
};

constexpr char PR_ORDER_MARK = 'I';  // s16 fields least significant byte first
constexpr int PR_ID_DIGITS = 15;     // "%010d%05d": seconds and a counter
constexpr int PR_GRID_CELLS = 38;    // columns x rows of the layout grid

// One print request, byte for byte as stored and sent. Texts are
// NUL-terminated within their field.
struct PrintRequest {
  char order;                  // 0: PR_ORDER_MARK or the other byte order
  uint8_t status;              // 1: PrintStatus
  char job_name[80];           // 2
  char status_text[80];        // 82: at most 79 characters
  char printer[80];            // 162: name of a printer of the printer table
  uint8_t paper;               // 242: index in the printer's paper list
  char driver[80];             // 243
  char mode[40];               // 323
  char profile[40];            // 363
  uint8_t reserved1;           // 403
  int16_t dpi;                 // 404: 0 means 300
  uint8_t page_count;          // 406: 0 = one page, the file at 410 itself
  uint8_t page;                // 407: current page, from 0
  uint8_t copies;              // 408
  uint8_t copies_done;         // 409: copies of the current page printed
  char page_path[256];         // 410: page or image file on the requesting machine
  char output_path[256];       // 666: output file of a file printer
  char id[16];                 // 922: request id, 15 digits
  char client_addr[20];        // 938: dotted IPv4 of the serving print server
  char host[64];               // 958: requesting machine
  char user[64];               // 1022: requesting user
  uint8_t columns;             // 1086
  uint8_t rows;                // 1087
  uint8_t gap_x;               // 1088: mm
  uint8_t gap_y;               // 1089: mm
  uint8_t box_width;           // 1090: mm, 0 = no colour boxes
  uint8_t box_height;          // 1091: mm
  uint8_t boxes_over;          // 1092
  uint8_t codes;               // 1093
  uint8_t colourway[PR_GRID_CELLS];  // 1094: per cell, row by row
  char caption[100];           // 1132
  int16_t paper_width;         // 1232: mm
  int16_t paper_height;        // 1234: mm
  int16_t image_width;         // 1236: mm, 0 = by scale mode
  int16_t image_height;        // 1238: mm, or the scale mode
  int16_t cell_width;          // 1240: mm, 0 = the image
  int16_t cell_height;         // 1242: mm
  uint8_t delete_pages;        // 1244
  uint8_t reserved2;           // 1245
  uint8_t server;              // 1246: client's own server index
  uint8_t reserved3;           // 1247
};

constexpr size_t PR_SIZE = 1248;
static_assert(sizeof(PrintRequest) == PR_SIZE);
static_assert(offsetof(PrintRequest, status) == 1);
static_assert(offsetof(PrintRequest, job_name) == 2);
static_assert(offsetof(PrintRequest, status_text) == 82);
static_assert(offsetof(PrintRequest, printer) == 162);
static_assert(offsetof(PrintRequest, paper) == 242);
static_assert(offsetof(PrintRequest, driver) == 243);
static_assert(offsetof(PrintRequest, mode) == 323);
static_assert(offsetof(PrintRequest, profile) == 363);
static_assert(offsetof(PrintRequest, dpi) == 404);
static_assert(offsetof(PrintRequest, page_count) == 406);
static_assert(offsetof(PrintRequest, copies_done) == 409);
static_assert(offsetof(PrintRequest, page_path) == 410);
static_assert(offsetof(PrintRequest, output_path) == 666);
static_assert(offsetof(PrintRequest, id) == 922);
static_assert(offsetof(PrintRequest, client_addr) == 938);
static_assert(offsetof(PrintRequest, host) == 958);
static_assert(offsetof(PrintRequest, user) == 1022);
static_assert(offsetof(PrintRequest, columns) == 1086);
static_assert(offsetof(PrintRequest, codes) == 1093);
static_assert(offsetof(PrintRequest, colourway) == 1094);
static_assert(offsetof(PrintRequest, caption) == 1132);
static_assert(offsetof(PrintRequest, paper_width) == 1232);
static_assert(offsetof(PrintRequest, cell_height) == 1242);
static_assert(offsetof(PrintRequest, delete_pages) == 1244);
static_assert(offsetof(PrintRequest, server) == 1246);

// Reverse the bytes of a 16- or 32-bit word in place.
void cv_short(void* word);
void cv_long(void* word);

// Makes a request read from a file or a stream usable here: when its order
// mark is not 'I', reverses the seven s16 fields and sets the mark to 'I'.
void cv_request(PrintRequest* request);

// 1 when text (read up to its NUL within field bytes) is a request id of
// exactly 15 decimal digits; 0 otherwise.
[[nodiscard]] int PR_IsRequestId(const char* text, size_t field);

// The name of page n of a request with several page files (and of the output
// file of a file printer): path with "#%02d" of n inserted before its last
// "." (appended when it has none). 1, or 0 when it does not fit out.
int PR_NumberedName(const char* path, int n, char* out, size_t size);

// The file name an output path ends in (after its last "/"), when it is a
// name a file may have: not empty, not "." or "..", no control characters,
// ended within field bytes. Null otherwise.
const char* PR_OutputName(const char* path, size_t field);

// The lock file of a printer in the spool folder: the printer name with every
// character that is not an ASCII letter or digit replaced by "_".
int PR_LockFileName(const char* printer, char* out, size_t size);

// ---------------------------------------------------------------------------
// Spool directory

// "%s/Velmora/spool" of the shared folder into out; 1, or 0 when it does not fit.
int SPL_GetSpoolDir(char* out, size_t size);

// Reads the first 1248 bytes of a spool file into out. Only regular files are
// read, never through a link (a FIFO or device with a spool name never blocks
// the reader, a link never exposes another file); a file
// that cannot be opened or is shorter than a record gives 0. Returns 1 on
// success. The record is returned as stored (no byte-order conversion).
[[nodiscard]] int SPL_ReadRequest(const char* path, PrintRequest* out);

// Stores bytes as the spool file "%s/%s.spl" (folder, id) so that a crash never
// leaves half a file: written to a hidden new name, flushed, made readable by
// all and writable by the print service only (0644), then renamed over the
// old file. id must pass
// PR_IsRequestId. Returns 1 when every byte is stored, 0 otherwise (the old
// file, if any, stays).
[[nodiscard]] int SPL_WriteRequest(const char* folder, const char* id, const void* bytes,
                                   size_t length);

// Sets a request's status (and its status text, when text is not null, cut to
// 79 characters) in request and rewrites the record at the start of its
// spool file, opened for update in place: a file deleted meanwhile (the
// request was cancelled) is never created again. 1 when written, 0 when the
// file is gone or the write failed.
int SPL_SetStatus(const char* path, PrintRequest* request, int status, const char* text);

// Deletes the spool file "%s/%s.spl"; 1 when it was deleted.
[[nodiscard]] int SPL_RemoveRequest(const char* folder, const char* id);

// The address a connection comes from, as a request's client address: the
// peer's dotted IPv4 address, "127.0.0.1" for a local (Unix) socket. 1, or
// 0 (out empty) when the socket has no such peer.
int PR_PeerAddress(int fd, char* out, size_t size);

// 1 when the spool folder holds a stored request (the one of id, or any
// request when id is null) whose client address is addr and which names
// path as its page file (one of its numbered page files when it has several);
// 0 otherwise. Links and other non-files in the folder are never read.
int SPL_NamesPageFile(const char* folder, const char* id, const char* addr, const char* path);

// Calls fn with the path of each stored request file of folder ("<id>.spl"
// names only, in no order) until fn answers true. 1 when fn stopped the
// walk, 0 when it went through, -1 when the folder cannot be read.
int SPL_ForEachRequestFile(const char* folder, const std::function<bool(const char* path)>& fn);

// 1 when a request of this status is one a job daemon would take up or go
// on with (waiting, retrying or printing), 0 otherwise.
int SPL_WantsDaemon(int status);

// 1 when path is a page file the print client writes for a print server:
// "<temporary folder>/.<name>.prntemp" (page numbers included), a plain
// file right in the suite's temporary folder, not a link. A request stored
// on another machine names such files; this machine cannot look it up.
int PR_IsTempPageFile(const char* path);
