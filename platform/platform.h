// Platform layer: folder lists, places and folder trees; standard folders,
// temporary names and the application-path registry; threads, processes and
// pipes; whole reads and writes and the crash-safe file writer (osio.h).
// Every program of the suite reaches the operating system through these
// OS_ functions. Texts returned by the layer are static buffers overwritten by
// the next call of the same kind; callers copy them.
#pragma once

#include <cstdint>
#include <pthread.h>
#include <string>
#include <sys/types.h>

#include "platform/osio.h"  // whole transfers and the crash-safe file writer

// ---------------------------------------------------------------------------
// Folder lists, places and folder trees

// One listed item (48 bytes). For the leading "." total entry, size is the
// total of the listed files in KiB.
struct OsFileEntry {
  char name[40];    // cut to 39 characters, NUL-terminated
  uint32_t size;    // bytes, low 32 bits
  uint32_t time;    // modification time, seconds since 1970
};
static_assert(sizeof(OsFileEntry) == 48);

// One place or volume (192 bytes).
struct OsDeviceEntry {
  char name[40];
  char path[87];
  char server[64];  // host of a network mount, else empty
  uint8_t flags;    // bits 2..7: index in the table; bits 0..1 free for the caller
};
static_assert(sizeof(OsDeviceEntry) == 192);

// One folder of a folder tree; children are owned by their parent.
struct OsTreeNode {
  uint8_t open;       // 1 when the children are shown (set by the caller)
  uint8_t depth;      // 0 for the root
  uint8_t selected;
  char path[253];     // full path of the folder
  char* name;         // last component, points into path (root: whole path)
  int16_t child_count;
  OsTreeNode* children;  // child_count nodes, null before the first expansion
};

// Type mask bits of OS_ListDir.
constexpr uint32_t OS_LIST_FOLDERS = 0x4000;
constexpr uint32_t OS_LIST_FILES = 0x8000;
constexpr uint32_t OS_LIST_TOTAL = 0x40000000;   // leading "." entry with the total (with folders)
constexpr uint32_t OS_LIST_HIDDEN = 0x80000000;  // also names beginning with "."

// Sort codes of OS_ListDir.
constexpr int OS_SORT_NONE = 0;
constexpr int OS_SORT_REVERSE = 1;
constexpr int OS_SORT_NAME = 2;
constexpr int OS_SORT_TIME = 4;
constexpr int OS_SORT_SIZE = 8;
constexpr int OS_SORT_WHOLE = 16;  // sort the whole list once, not each pattern's part

// Limits of the folder lists.
constexpr int OS_PATTERN_TEXT_MAX = 1023;  // pattern text (511 when "*." doubles it)
constexpr int OS_PATTERNS_MAX = 60;        // single patterns in one list
constexpr int OS_ITEM_PATH_MAX = 511;      // folder, slash and name
constexpr int OS_DEVICES_MAX = 50;         // entries of the place table

// Lists a folder. patterns: single patterns separated by "," or "|".
// Returns a new array (free with OS_ListFree) and sets *count, or null with
// *count = 0 when the folder cannot be opened, the pattern text is empty,
// too long or has too many patterns, or nothing was listed.
[[nodiscard]] OsFileEntry* OS_ListDir(const char* folder, const char* patterns, int* count,
                                      uint32_t type_mask, int sort_code);
OsFileEntry* OS_ListFree(OsFileEntry* list);
// Matches one pattern ("*", "?" wildcards) against a name; 1 on a match.
int OS_MatchName(const char* pattern, const char* name);

// The static table of places and volumes, rebuilt by every call.
OsDeviceEntry* OS_ListDev(int* count);

OsTreeNode* OS_TreeCreate(const char* path);
void OS_TreeExpand(OsTreeNode* node);
void OS_TreeDestroy(OsTreeNode* node);
// Writes at most capacity pointers to the visible nodes below node in
// pre-order; returns how many were written.
int OS_TreeScan(OsTreeNode* node, OsTreeNode** out, int capacity);
void OS_TreeClearSel(OsTreeNode* node);
int OS_TreeIsSelected(const OsTreeNode* node);

// ---------------------------------------------------------------------------
// Standard folders, temporary names and the application-path registry

// Standard folder kinds.
enum : int {
  OS_PATH_BUNDLE_FOLDER = 0,  // folder holding the application bundle
  OS_PATH_HOME = 1,
  OS_PATH_TEMP = 2,           // the suite's temporary folder (made 01777)
  OS_PATH_SHARED = 3,         // the shared folder
  OS_PATH_DOCUMENTS = 4,      // the user's XDG documents folder, else $HOME/Documents
  OS_PATH_DESKTOP = 5,        // the user's XDG desktop folder, else $HOME/Desktop
  OS_PATH_NONE = 6,           // the empty text
  OS_PATH_EXECUTABLE = 7,     // the executable's folder
  OS_PATH_RESOURCES = 8,      // the executable's folder + "/../Resources"
};

// The standard folder of a kind, computed once per process; "" for an
// unknown kind, and "" for a folder whose path does not fit (a root longer
// than OS_ROOT_MAX): programs check the root first with OS_CheckRoot, so that
// nothing built on "" ever lands at the top of the disk.
const char* OS_GetPathName(int kind);

// Longest VELMORA_ROOT the suite accepts: every path built below the fixed
// system folders then fits its buffer.
constexpr size_t OS_ROOT_MAX = 128;
// Checks VELMORA_ROOT before a program relies on it: 1 when it is unset or
// empty, or an absolute path of at most OS_ROOT_MAX bytes; else 0 with the
// reason written into message (size bytes). A program refuses to start then.
int OS_CheckRoot(char* message, size_t size);
// A temporary file name "%s/.%X%X.%s" that does not exist yet; the file is not
// created (callers create it exclusively). "" when the temporary folder's path
// does not fit.
const char* OS_TempFile(const char* extension);
int OS_CreateDirectory(const char* path);
int OS_SetFileShared(const char* path);
int OS_SetFileTime(const char* path, long access_time, long modification_time);
void OS_DiskInfo(int64_t* total, int64_t* free_bytes);
const char* OS_GetUserName();
void OS_Sync();
int OS_SetAppPath(const char* name);
const char* OS_GetAppPath(const char* name);

// A fixed system path ("/Users/Shared", "/var/tmp/Kalvion", "/usr/lib/Velmora",
// "/Volumes", ...) as this process sees it: below VELMORA_ROOT when that
// variable is set. Writes it into out (size bytes) and returns 1; 0 when it
// does not fit.
int OS_SystemPath(const char* path, char* out, size_t size);

// Replaces the file at path with the given bytes so that no reader ever sees
// half a file and a failed write keeps the previous one (the crash-safe
// writer of osio.h); the file gets exactly mode, or with flags
// OS_SAFE_UMASK (a document the user saves) mode filtered by the umask. 1 when
// done, 0 on failure (errno set).
int OS_ReplaceFile(const char* path, const void* data, size_t size, mode_t mode, int flags = 0);
// Appends printf-formatted text of any length to text, for files made whole
// in memory before OS_ReplaceFile; false (text unchanged) when the format
// fails.
__attribute__((format(printf, 2, 3))) bool OS_AppendFormat(std::string& text, const char* format, ...);

// The user's own folder, "%s/Velmora/<user name>" of the shared folder,
// created 0700 when missing; "" when there is none that is safely the
// user's (not a real folder of the user's, or others may write into it).
const char* OS_UserFolder();
// Reads at most size bytes of the user's file name into buffer; the count read
// (0 for an empty file), or -1 when the file is missing or not safely the
// user's (a link, another owner's, writable by others). Never reads past size.
long OS_ReadUserFile(const char* name, void* buffer, size_t size);
// Replaces the user's file name with size bytes (a new file renamed over the
// old one, mode 0600); 1 when written, 0 otherwise (the old file is kept).
int OS_WriteUserFile(const char* name, const void* buffer, size_t size);
// Deletes the user's file name: 1 when it is gone (also when it was missing).
int OS_RemoveUserFile(const char* name);

// ---------------------------------------------------------------------------
// The print service's account and the folders it shares with every user

// The account the print services (qrnnetd and the daemons it starts) run as:
// VELMORA_SERVICE_USER when set (tests name their own user), else "velmora".
const char* OS_ServiceAccount();
// Started as root (real or effective), the process takes on the service
// account for good: no supplementary groups, its group, its user, checked
// (no way back to root). A process that is not root is left as it is. 1 when
// the process now runs without root's rights (or as root because the
// account named is root); 0 with the reason in message (size bytes).
int OS_BecomeService(char* message, size_t size);
// Makes the shared folder and "Velmora", "Velmora/spool" and "Velmora/gamut"
// in it when missing: real folders (never links), 01777, so that every user
// creates files there and nobody removes or replaces another's. Run by root
// it also gives the three to the service account and repairs their modes.
// 1 when all four exist and this process may write into the last three; 0
// otherwise (errno set; ENAMETOOLONG when the root's paths do not fit).
// With failed (size bytes), a failure also names the folder that could not
// be made or written (empty when the paths do not fit).
int OS_MakeSharedFolders(char* failed = nullptr, size_t size = 0);
// Opens names[count - 1] below folder, through the folders names[0] ..
// names[count - 2], without following a link at any of them (folder itself
// is opened as given). flags are open()'s (with O_CREAT the file gets mode
// 0600); the result is a descriptor of a regular file, or of a folder when
// flags hold O_DIRECTORY, else -1 with errno set. A name with "/", "." or
// ".." is refused; a FIFO never blocks the open.
int OS_OpenBelow(const char* folder, const char* const* names, int count, int flags);

void DBG_open();
int DBG_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Threads, processes and pipes

using OsThread = int64_t;  // -1 means none
using OsMutex = pthread_mutex_t;

struct OsPipe {
  int write_fd;  // the child's standard input reads from it
  int read_fd;   // the child's standard output writes into it
  int pid;
};

constexpr int OS_ARGS_MAX = 28;  // arguments after the program name

OsThread OS_StartThread(void* (*function)(void*), void* argument);
[[noreturn]] void OS_EndThread(int code);
int OS_WaitThread(OsThread thread);
int OS_CreateMutex(OsMutex* mutex);
int OS_ReserveMutex(OsMutex* mutex);
int OS_ReleaseMutex(OsMutex* mutex);
int OS_DestroyMutex(OsMutex* mutex);
void OS_Sleep(int milliseconds);

// Starts program (searched along PATH when it has no "/") with the arguments
// up to a null; returns the child's pid or -1. The caller does not wait.
int OS_StartProcess(const char* program, ...);
// The same with an argument vector (null-terminated, at most OS_ARGS_MAX).
int OS_StartProcessV(const char* program, const char* const* args);
int OS_WaitProcess(int pid);
// Waits for child pid to end, at most milliseconds, sleeping until it ends
// (no polling): 1 when it ended (its wait status in *status, may be null), 0
// when it still runs at the bound (not collected), -1 when pid is no child
// of this process (errno set).
int OS_WaitProcessFor(int pid, int milliseconds, int* status);
// Hands a child that nobody will wait for to the platform: it is collected
// as soon as it ends (from SIGCHLD; the handler waits only for the children
// handed over, so OS_WaitProcess and the other waiters of the program keep
// their children and statuses, and a handler installed before keeps being
// called). 0, or -1 when pid is not positive or OS_FORGOTTEN_MAX children
// handed over are all still running (the child is then left as it is).
int OS_ForgetProcess(int pid);
// Children handed over and still running at the same time: a program starts
// a few companions and utility commands at once, not more.
constexpr int OS_FORGOTTEN_MAX = 64;
OsPipe* OS_StartPipe(const char* program, ...);
OsPipe* OS_StartPipeV(const char* program, const char* const* args);
// Reads exactly n bytes from the child: n, or 0 when its output ends first
// or on an error.
int OS_ReadPipe(OsPipe* pipe, void* buffer, int n);
// Writes all n bytes to the child: n, or -1 on an error (EPIPE when the child
// has ended; no SIGPIPE reaches the caller).
int OS_WritePipe(OsPipe* pipe, const void* buffer, int n);
// Closes both ends and frees the record; does not wait for the child.
int OS_ClosePipe(OsPipe* pipe);
