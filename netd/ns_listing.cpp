// Queue listing of qrnnetd (command 1). A connection process keeps the spool
// records it has parsed: the spool folder is listed again only when its
// change time moved, and a kept record is used only while its file's inode,
// size, modification and change times are the ones it was read with. A time
// that lies within kSettle of the moment it was seen is not trusted (the
// kernel stamps changes from a coarse clock, so a second change in the same
// tick could keep the stamp): such a folder is listed again, such a file read
// again, at the next listing. The system print service is asked for its jobs
// unless no scheduler answered within the last kCupsBackOff.
#include <cups/cups.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "netd/netd.h"
#include "netd/ns_reset.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kSettle = 100 * 1000000LL;       // ns
constexpr int64_t kCupsBackOff = 1000;                // ms (NS_NowMs)

struct FileStamp {
  ino_t ino = 0;
  dev_t dev = 0;
  off_t size = -1;
  int64_t mtime = 0;
  int64_t ctime = 0;
  mode_t mode = 0;
};

struct KeptFile {
  std::string path;
  FileStamp stamp;
  bool settled = false;  // stamp old enough to vouch for the record
  bool have = false;     // the file gave a whole record
  PrintRequest record{};
};

struct ListingCache {
  std::string folder;  // SpoolDir the entries belong to
  FileStamp folder_stamp;
  bool folder_settled = false;
  std::vector<KeptFile> files;  // in listing order
  int64_t cups_quiet_until = 0;
};

ListingCache g_cache;

}  // namespace

void NS_ResetListing() { g_cache = ListingCache{}; }

namespace {

int64_t Nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

int64_t Now() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return Nanos(t);
}

bool StampOf(const char* path, FileStamp* out) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  out->ino = st.st_ino;
  out->dev = st.st_dev;
  out->size = st.st_size;
  out->mtime = Nanos(st.st_mtim);
  out->ctime = Nanos(st.st_ctim);
  out->mode = st.st_mode;
  return true;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.ino == b.ino && a.dev == b.dev && a.size == b.size && a.mtime == b.mtime && a.ctime == b.ctime &&
         a.mode == b.mode;
}

bool Settled(const FileStamp& s, int64_t seen) {
  return s.mtime + kSettle < seen && s.ctime + kSettle < seen;
}

// Reads (or keeps) the record of one file.
void Refresh(KeptFile& f, bool check) {
  const int64_t seen = Now();
  FileStamp now;
  const bool stamped = StampOf(f.path.c_str(), &now);
  if (check && stamped && f.settled && SameStamp(now, f.stamp)) return;
  f.stamp = stamped ? now : FileStamp{};
  f.have = SPL_ReadRequest(f.path.c_str(), &f.record) != 0;
  f.settled = stamped && Settled(now, seen);
}

// Brings the kept records up to date with the spool folder.
void Revalidate() {
  const int64_t seen = Now();
  FileStamp folder;
  const bool stamped = StampOf(SpoolDir, &folder);
  const bool same_folder = g_cache.folder == SpoolDir;
  if (stamped && same_folder && g_cache.folder_settled && SameStamp(folder, g_cache.folder_stamp)) {
    for (KeptFile& f : g_cache.files) Refresh(f, true);
    return;
  }
  int count = 0;
  OsFileEntry* list = OS_ListDir(SpoolDir, "*.spl", &count, OS_LIST_FILES, OS_SORT_NAME);
  count = std::min(count, QRN_QUEUE_FILES_MAX);
  std::vector<KeptFile> files(static_cast<size_t>(std::max(count, 0)));
  size_t old = 0;  // both lists are sorted by name
  for (int i = 0; i < count; ++i) {
    KeptFile& f = files[static_cast<size_t>(i)];
    f.path = std::string(SpoolDir) + "/" + list[i].name;
    bool kept = false;
    if (same_folder) {
      while (old < g_cache.files.size() && g_cache.files[old].path < f.path) ++old;
      if (old < g_cache.files.size() && g_cache.files[old].path == f.path) {
        f = std::move(g_cache.files[old++]);
        kept = true;
      }
    }
    Refresh(f, kept);
  }
  OS_ListFree(list);
  g_cache.files = std::move(files);
  g_cache.folder = SpoolDir;
  g_cache.folder_stamp = stamped ? folder : FileStamp{};
  g_cache.folder_settled = stamped && Settled(folder, seen);
}

// The system print service's active jobs, unless no scheduler answered a
// short while ago.
void AddSystemJobs(NetConnRec* conn, std::vector<PrintRequest>* records) {
  const int64_t now = NS_NowMs();
  if (now < g_cache.cups_quiet_until) return;
  const size_t before = records->size();
  NS_AddSystemJobs(conn, records);
  if (records->size() == before && cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
    g_cache.cups_quiet_until = now + kCupsBackOff;
}

}  // namespace

int NS_ListPrintQueue(NetConnRec* conn) {
  Revalidate();
  std::vector<PrintRequest> records;
  records.reserve(g_cache.files.size() + 16);
  AddSystemJobs(conn, &records);
  for (const KeptFile& f : g_cache.files)
    if (f.have) records.push_back(f.record);
  for (PrintRequest& r : records) {
    r.host[sizeof r.host - 1] = 0;
    for (char* c = r.host; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  }
  const uint32_t bytes = static_cast<uint32_t>(records.size() * PR_SIZE);
  if (NS_WriteWord(conn, bytes) < 0) return -1;
  if (bytes && NS_Write(conn->sock, records.data(), bytes) < 0) return -1;
  return 0;
}

void NS_ForgetPrintQueue() { g_cache = ListingCache{}; }
