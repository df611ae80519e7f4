// qrnnetd, the print-queue server: the listening loop, one process per
// connection, the front gate that reads and checks every command's fields,
// and the command operations (NS_), with the debug log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "netd/qrn_protocol.h"
#include "printd/request.h"

// Display name and id of one printer of the system print service.
struct PrinterNameEntry {
  char name[80];  // shown to users
  char id[80];    // the destination jobs name
};
static_assert(sizeof(PrinterNameEntry) == 160);

// One connection process's state.
struct NetConnRec {
  int sock;
  uint32_t probe;  // the client's probe word as read in this machine's order
  std::vector<PrinterNameEntry>* names;  // display names, null until the first listing
};

// A command's fields as read and checked by the front gate. Names that fail
// their check are marked bad here and never reach a path.
struct NsArgs {
  char id[QRN_ID_FIELD];            // 3, 6
  int id_ok;                        // 3, 6: a spool request id
  int system_job;                   // 6: number of a system print job ("*n"), else -1
  uint32_t length;                  // 3: length word, converted
  int oversize;                     // 3: length above one record: refused unread
  PrintRequest body;                // 3: the record (length bytes of it)
  char folder[QRN_GAMUT_FOLDER_FIELD];  // 4 (100 bytes), 11 (80 bytes)
  char profile[QRN_PROFILE_FIELD];  // 4
  int names_ok;                     // 4, 11: folder (and profile) are plain names
  char path[QRN_PATH_FIELD];        // 7
  int path_ok;                      // 7: NUL-terminated within its field
  char scan_a[QRN_SCAN_ARG_FIELD];  // 9
  char scan_b[QRN_SCAN_ARG_FIELD];  // 9
};

// Shared folders, set once by NS_Init.
extern char SpoolDir[256];
extern char GamutDir[256];
// The debug flag ("-debug").
extern int Cons_debug;
// When set, commands 3, 8 and 9 start no program (in-process use by the fuzz
// target); 8 and 9 then simply end the connection.
extern int NS_Sandbox;

// Puts the server's state back as a fresh process has it: no folders (until
// NS_Init), default settings, debug and sandbox off, the listing cache and
// debug log dropped, waiting connections and listening sockets closed.
// Fixtures and fuzz targets that serve in their own process call it.
void NS_Reset();

// Sets SpoolDir and GamutDir from the shared folder (refused when the root
// of the system folders does not fit) and creates the spool and gamut folders
// with every missing parent. 1, or 0 when a path does not fit.
int NS_Init();
// Creates whichever of the shared folder's "Velmora", spool and gamut folders
// (and their parents) are missing: at start and again before each command, so
// that a folder removed while the server runs comes back. 1 when all three
// are folders this process can write, else 0 with errno set (and, with
// failed, the folder at fault named in it, size bytes).
int NS_MakeFolders(char* failed = nullptr, size_t size = 0);

// The IPv4 addresses to listen on, each once: those of "localhost", of the
// host name and of the interfaces, or only VELMORA_LISTEN when it is set (an
// empty list when it is not an IPv4 address).
std::vector<in_addr> NS_ListenAddresses();

// Settings of the listener, from the command line.
// Seconds a connection process waits for its peer's next bytes (or for room
// to send) before it ends the connection.
extern int NS_ReadTimeout;
// Connection processes at most; further connections wait, accepted, in the
// listening process until their first bytes arrive and a process ends.
extern int NS_MaxConnections;
constexpr int NS_DEFAULT_TIMEOUT = 120;
constexpr int NS_DEFAULT_CONNECTIONS = 64;
// Connection processes one peer address holds at most: a machine with many
// slow connections waits for its own processes and never takes all of them.
constexpr int NS_PEER_CONNECTIONS = 4;
// Seconds between two bytes of one command (at most NS_ReadTimeout): a client
// sends a command in one go, so a peer that trickles one keeps its process
// only this long.
constexpr int NS_BYTE_TIMEOUT = 3;
// Accepted connections the listening process holds at most while they have
// sent nothing or wait for a free process: one descriptor each, so that a
// flood of idle peers costs no processes and a client that speaks is served
// beside it. When the list is full the oldest silent one is closed to make
// room. Also bounded by the descriptors the process may open, less
// NS_SPARE_FILES kept for its listening sockets, log and spool files.
constexpr int NS_WAITING_MAX = 16384;
constexpr int NS_SPARE_FILES = 64;

// The server's life: folders, sockets, then the listening loop until SIGINT or
// SIGTERM, which end the connection processes too. Start-up failures are
// written to the standard error with their cause. 0 after a clean end, 1 when
// the server could not start.
int QRNnetd();
// Forks the connection process for an accepted socket; its pid, or -1.
int NS_Accept(int sock);
// A connection process's whole life: serves, then NS_End.
[[noreturn]] void NS_SwitchCommand(NetConnRec* conn);
// Answers the probe and serves commands until the connection ends; returns 0
// when it closed, failed or its peer stayed silent, 8 or 9 after a hand-over.
// Never exits.
int NS_Serve(NetConnRec* conn);
// Frees the record and ends the process with status 0.
[[noreturn]] void NS_End(NetConnRec* conn);

// The next header: code 0..255, -7 when four bytes cannot be read, -6 when
// the prefix is not "QRN".
int NS_ReceiveCommand(int sock);
// The front gate: reads the fields that follow the header of code and checks
// them. 1, or -1 when the connection failed.
int NS_ReadArgs(NetConnRec* conn, int code, NsArgs* args);

// Milliseconds of CLOCK_MONOTONIC: the clock of every time-out.
int64_t NS_NowMs();

// Exact transfers: n, or -1 (read: peer closed, failed or silent for
// NS_ReadTimeout seconds; write: failed or no room for NS_ReadTimeout seconds).
int NS_Read(int sock, void* buffer, size_t n);
int NS_Write(int sock, const void* buffer, size_t n);
// Writes a 32-bit count, length or time in the client's byte order.
int NS_WriteWord(NetConnRec* conn, uint32_t value);

// Command operations; 0 when the connection may go on, -1 when it must end.
int NS_GetPrintQueue(NetConnRec* conn);
// The queue listing itself (ns_listing.cpp): spool records kept between
// listings of a connection and checked against their files every time.
int NS_ListPrintQueue(NetConnRec* conn);
// Drops the kept records (a process that must list afresh).
void NS_ForgetPrintQueue();
int NS_GetPrinterList(NetConnRec* conn);
int NS_WritePrintRequest(NetConnRec* conn, const NsArgs* args);
int NS_CopyGamutFile(NetConnRec* conn, const NsArgs* args);
int NS_CreateRequestID(NetConnRec* conn);
int NS_RemovePrintRequest(NetConnRec* conn, const NsArgs* args);
int NS_RemoveFile(NetConnRec* conn, const NsArgs* args);
int NS_StartLayoutServer(NetConnRec* conn);
// 1 when a stored request could be printed now but no job daemon holds its
// printer's lock (one left printing by a daemon that died, or one waiting
// while no daemon runs): a scan of the spool folder's request files.
int NS_PrintWorkPending();
// The print daemon program: the one recorded under "Velmora" in the
// application-path registry, else the one beside this executable.
std::string NS_PrintDaemonPath();
constexpr int NS_PRINT_WORK_SCAN_S = 30;  // seconds between the listener's scans
int NS_StartScanServer(NetConnRec* conn, const NsArgs* args);
int NS_GetScannerList(NetConnRec* conn);
int NS_GetProfileList(NetConnRec* conn, const NsArgs* args);

// A new request id "%010d%05d" into id (16 bytes), unique across every
// connection process of this machine and never one whose spool file exists.
// 1, or 0 with id all zeros (a store under it is refused) when the clock
// fails or the server's request-id file cannot be trusted (reported on the
// standard error and in the debug log).
int NS_NewRequestID(char id[QRN_ID_FIELD]);

// 1 when path (NUL-terminated) names a file inside the suite's temporary
// folder, checked on the real path of its folder; the folder is then opened
// into *dir_fd and the last component is at *name.
int NS_PathAllowed(const char* path, int* dir_fd, const char** name);

// The system print service (libcups): appends one record per active job,
// building the connection's display-name table on its first use.
void NS_AddSystemJobs(NetConnRec* conn, std::vector<PrintRequest>* out);
// Cancels the active system job numbered job; 1 cancelled, 0 not.
int NS_CancelSystemJob(int job);

// The debug log (only with Cons_debug): the local time
// ("YYYY-MM-DD HH:MM:SS.mmm "), "%s (%5d): " and the text, on the standard
// output and in the log file of the current folder.
void DEBUG_MSG(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
