// The launcher and the job daemon of zk-printd: printer table, printer lock,
// choice of the next request, status and progress, the page loop over the
// layout stream and the counting of copies and pages. One run prints one copy
// of one page and then executes the program anew.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "platform/osio.h"
#include "platform/platform.h"
#include "printd/pd_ring.h"
#include "printd/printd.h"
#include "printd/pd_reset.h"
#include "msgcat/msgcat.h"

extern char** environ;

PrintRequest PD_Rq;
char PD_RqFile[512];
PdPreset Profile;
PdPrinter PR_act;
char PrinterID[256];
int PR_Res = 300;
double PR_Resf = 300;
int PR_Szx = 0, PR_Szy = 0;
std::vector<uint32_t> Pline;
int Socket = -1;
PdPage Page;
int MULTICOPY, MULTIPAGE, LPR_DIRECT, LPR_CONTROL, LPR_WAIT;
int PD_CommandPortsAllowed = 0;

namespace {
int LockFd = -1;
int LastPercent = -1;
bool CatalogueLoaded = false;
bool Cleaned = false;
int RetryWait = 10;
char** Argv = nullptr;

struct ErrMsg {
  int status, msg;
};
// msg -2 and -3: the fixed texts of codes 12 and 13.
constexpr ErrMsg kErrMsgs[PD_ERRMSGS] = {{0, -1},  {4, 132}, {4, 133}, {4, 134}, {6, 135},
                                         {3, 136}, {3, 137}, {6, 138}, {6, 139}, {6, 140},
                                         {6, 772}, {6, 773}, {6, -2},  {6, -3}};

void Wait() {
  if (RetryWait > 0) sleep(static_cast<unsigned>(RetryWait));
}

std::string SharedFolder() { return std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora"; }

// A name from a request or the table used inside a path: no '/', no "..".
bool PlainName(const char* s, size_t field) {
  size_t n = strnlen(s, field);
  if (n == 0 || n == field) return false;
  if (memchr(s, '/', n) || strcmp(s, ".") == 0 || strcmp(s, "..") == 0) return false;
  return true;
}
}  // namespace

const char* PD_Msg(int n) {
  static char fallback[32];
  if (CatalogueLoaded && n >= 0 && n < MSG_COUNT) return MSX[n];
  snprintf(fallback, sizeof fallback, "# %d", n + 1);
  return fallback;
}

int PD_ErrStatus(int code) { return code >= 0 && code < PD_ERRMSGS ? kErrMsgs[code].status : 6; }
const char* PD_ErrText(int code) {
  if (code <= 0 || code >= PD_ERRMSGS) return code == 0 ? "" : PD_Msg(138);
  if (kErrMsgs[code].msg == -2) return "Driver not found";
  if (kErrMsgs[code].msg == -3) return "Paper size too small";
  return PD_Msg(kErrMsgs[code].msg);
}

void PD_SetResult(int code) { PD_SetStatus(PD_ErrStatus(code), PD_ErrText(code)); }

// --- printer table -----------------------------------------------------------

int PT_Parse(std::span<const uint8_t> bytes, std::vector<PdPrinter>* out) {
  out->clear();
  if (bytes.size() < 1 + PD_PRINTER_BYTES || bytes[0] != 'I') return 0;
  size_t records = std::min<size_t>(PD_PRINTERS, (bytes.size() - 1) / PD_PRINTER_BYTES);
  for (size_t i = 0; i < records; ++i) {
    PdPrinter p;
    std::memcpy(&p, bytes.data() + 1 + i * PD_PRINTER_BYTES, sizeof p);
    if (!p.name[0]) break;
    if (!PR_CheckRecord(&p)) continue;
    out->push_back(p);
  }
  return static_cast<int>(out->size());
}

// The shared table file opened for reading: its descriptor, kNoTable when
// there is none, -1 when it cannot be read. owner_ok as for PT_Load.
constexpr int kNoTable = -2;
static int OpenTable(int* owner_ok) {
  if (owner_ok) *owner_ok = 0;
  std::string path = SharedFolder() + "/PrinterList";
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? kNoTable : -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (owner_ok)
    *owner_ok = (st.st_uid == 0 || st.st_uid == geteuid()) && !(st.st_mode & S_IWOTH);
  return fd;
}

int PT_Load(std::vector<PdPrinter>* out, int* owner_ok) {
  out->clear();
  const int fd = OpenTable(owner_ok);
  if (fd < 0) return fd == kNoTable ? 0 : -1;
  std::vector<uint8_t> bytes(PD_PRINTER_LIST_BYTES);
  ssize_t n = OS_ReadFull(fd, bytes.data(), bytes.size());
  close(fd);
  if (n < 0) return -1;
  bytes.resize(static_cast<size_t>(n));
  return PT_Parse(bytes, out);
}

int PT_Find(const char* printer, PdPrinter* out, int* owner_ok) {
  const int fd = OpenTable(owner_ok);
  if (fd < 0) return fd == kNoTable ? 0 : -1;
  const int found = PR_FindTableRecord(fd, printer, std::strlen(printer) + 1, 0, out);
  close(fd);
  return found;
}

void PD_PrinterID(const PdPrinter& p, char* id, size_t size) {
  char full[PRINTER_ID_BYTES];
  GetPrinterID(&p, full);
  snprintf(id, size, "%s", full);
}

// --- lock, status, progress --------------------------------------------------

int SetLock(const char* printer) {
  if (!printer) {
    if (LockFd >= 0) close(LockFd);
    LockFd = -1;
    return 1;
  }
  char name[128];
  if (!PR_LockFileName(printer, name, sizeof name)) return 0;
  int fd = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st;
  const bool stranger = fd < 0 ? errno == EACCES || errno == ELOOP
                               : fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid();
  if (stranger) {
    // Anyone may create files in the spool folder: a lock under this name
    // that is not the service's own (a link, or another user's file that
    // could be held for ever) is removed, as the folder's owner may, and
    // made afresh.
    if (fd >= 0) close(fd);
    if (unlink(name) != 0) return 0;
    fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) return 0;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return 0;
  }
  LockFd = fd;
  return 1;
}

void PD_Reset() {
  PD_ResetChannel();
  PD_ResetLayout();
  PD_ResetSystemPrint();
  SetLock(nullptr);
  if (Socket >= 0) close(Socket);
  Socket = -1;
  LS_RingClose();
  PD_Rq = PrintRequest{};
  PD_RqFile[0] = 0;
  Profile = PdPreset{};
  PR_act = PdPrinter{};
  PrinterID[0] = 0;
  PR_Res = 300;
  PR_Resf = 300;
  PR_Szx = PR_Szy = 0;
  Pline.clear();
  Page = PdPage{};
  MULTICOPY = MULTIPAGE = LPR_DIRECT = LPR_CONTROL = LPR_WAIT = 0;
  PD_CommandPortsAllowed = 0;
  LS_Failed = 0;
  std::fill(std::begin(RGB_curve), std::end(RGB_curve), uint8_t{0});
  MaxDens = 0;
  White = 0xFFFFFFFFu;
  Black = 0;
  PD_Conversion = -1;
  PS_Options[0] = 0;
  LastPercent = -1;
  Cleaned = false;
  RetryWait = 10;
}

int PD_SetStatus(int status, const char* text) {
  if (!PD_RqFile[0]) return 0;
  return SPL_SetStatus(PD_RqFile, &PD_Rq, status, text);
}

void PD_SetProgress(const char* text, int line, int count) {
  int p = count > 1 ? static_cast<int>(static_cast<long long>(line) * 100 / (count - 1)) : 100;
  if (p == LastPercent) return;
  LastPercent = p;
  char buf[128];
  snprintf(buf, sizeof buf, "%s: %d%%", text ? text : PD_Msg(PR_Ptype == 'R' ? 143 : 141), p);
  PrintRequest now;
  if (!SPL_ReadRequest(PD_RqFile, &now)) return;
  PD_SetStatus(now.status == PS_PAUSED ? PS_PAUSED : PS_PRINTING, buf);
}

// --- page files on the client ------------------------------------------------

static int ClientConnect() {
  char addr[sizeof PD_Rq.client_addr + 1];
  snprintf(addr, sizeof addr, "%.*s", static_cast<int>(sizeof PD_Rq.client_addr), PD_Rq.client_addr);
  struct in_addr a;
  if (inet_pton(AF_INET, addr, &a) != 1) return -1;  // only a dotted IPv4 address
  NC_IoTimeout = PD_IoTimeout;
  // A server of this machine is reached through its local socket where it
  // has one (lines then need not cross the network stack); TCP otherwise.
  int fd = NC_ConnectLocal(addr);
  if (fd < 0) fd = NC_Connect(addr, 1);
  return fd < 0 ? -1 : fd;
}

static void RemovePage(int fd, int page) {
  char path[sizeof PD_Rq.page_path + 8];
  snprintf(path, sizeof path, "%.*s", static_cast<int>(sizeof PD_Rq.page_path) - 1, PD_Rq.page_path);
  if (PD_Rq.page_count > 0 && !PR_NumberedName(PD_Rq.page_path, page, path, sizeof path)) return;
  (void)NC_RemoveFile(fd, path);
}

static void IM_Remove() {
  if (!PD_Rq.delete_pages) return;
  int fd = ClientConnect();
  if (fd < 0) return;
  RemovePage(fd, PD_Rq.page);
  NC_Disconnect(fd);
}

static void IM_Clean() {
  if (!PD_Rq.delete_pages) return;
  int fd = ClientConnect();
  if (fd < 0) return;
  for (int p = 0; p < std::max<int>(1, PD_Rq.page_count); ++p) RemovePage(fd, p);
  NC_Disconnect(fd);
}

int AbortPrint() {
  if (!PD_RqFile[0]) return 0;
  struct stat st;
  if (lstat(PD_RqFile, &st) == 0) return 0;
  if (!Cleaned) {
    Cleaned = true;
    IM_Clean();
  }
  return 1;
}

// --- choosing a request ------------------------------------------------------

static int SplFilter(const struct dirent* e) {
  size_t n = strlen(e->d_name);
  return n == PR_ID_DIGITS + 4 && strcmp(e->d_name + PR_ID_DIGITS, ".spl") == 0;
}
static int SplOrder(const struct dirent** a, const struct dirent** b) {
  return strcasecmp((*a)->d_name, (*b)->d_name);
}

// The next request of printer P into PD_Rq and PD_RqFile: 1, or 0 when nothing is
// to be printed now.
static int Look4Request(const char* printer) {
  struct dirent** list = nullptr;
  int n = scandir(".", &list, SplFilter, SplOrder);
  int found = 0;
  for (int i = 0; i < n && !found; ++i) {
    PrintRequest r;
    if (SPL_ReadRequest(list[i]->d_name, &r)) {
      cv_request(&r);
      if (strncmp(r.printer, printer, sizeof r.printer) == 0) {
        int s = r.status;
        if (s == PS_HELD || s == PS_SENDING_LPR) continue;
        // A request left printing by a daemon that died: this daemon holds the
        // printer's lock, so nobody prints it now; take it up again.
        if (s == PS_WAITING || s == PS_WAITING_NO_WRITER || s == PS_RETRY || s == PS_PRINTING) {
          PD_Rq = r;
          snprintf(PD_RqFile, sizeof PD_RqFile, "%s", list[i]->d_name);
          found = 1;
        } else {
          found = -1;
        }
      }
    }
  }
  for (int i = 0; i < n; ++i) free(list[i]);
  free(list);
  if (found != 1) PD_RqFile[0] = 0;
  return found == 1;
}

int PD_OpenPrinterFile(const char* name) {
  // The gamut folder and the printer folders in it are open to every user:
  // no link is followed on the way, and only a regular file is read.
  if (!PlainName(PrinterID, sizeof PrinterID)) return -1;
  const char* const names[] = {"Velmora", "gamut", PrinterID, name};
  return OS_OpenBelow(OS_GetPathName(OS_PATH_SHARED), names, 4, O_RDONLY);
}

static int LoadProfile() {
  std::memset(&Profile, 0, sizeof Profile);
  if (strstr(PrinterID, "Windows") || strstr(PrinterID, "MacOSX") || strstr(PrinterID, "Linux"))
    return 1;
  if (!PlainName(PD_Rq.profile, sizeof PD_Rq.profile)) return 0;
  const int fd = PD_OpenPrinterFile((std::string(PD_Rq.profile) + ".cfg").c_str());
  if (fd < 0) return 0;
  uint8_t bytes[sizeof Profile];
  const auto n = OS_ReadFull(fd, bytes, sizeof bytes);
  close(fd);
  return n >= 0 && PD_ParsePreset(std::span<const uint8_t>(bytes, static_cast<size_t>(n)), &Profile) == 0;
}

int PD_ParsePreset(std::span<const uint8_t> bytes, PdPreset* out) {
  std::memset(out, 0, sizeof *out);
  if (bytes.size() < sizeof *out) return PD_CFG_SHORT;
  std::memcpy(out, bytes.data(), sizeof *out);
  return 0;
}

// The printer characterisation of the request's profile, opened: the first
// of its ".gamut", ".icc" and ".icm" files that is a regular file; -1 when
// there is none.
static int OpenGamut() {
  if (!PlainName(PD_Rq.profile, sizeof PD_Rq.profile)) return -1;
  for (const char* ext : {"gamut", "icc", "icm"}) {
    const int fd = PD_OpenPrinterFile((std::string(PD_Rq.profile) + "." + ext).c_str());
    if (fd >= 0) return fd;
  }
  return -1;
}

// --- copies and pages --------------------------------------------------------

static void CountCopy() {
  PrintRequest now{};
  if (SPL_ReadRequest(PD_RqFile, &now)) cv_request(&now);
  const int copies = std::max<int>(1, PD_Rq.copies);  // 0 copies would never end
  if (MULTICOPY) PD_Rq.copies_done = static_cast<uint8_t>(copies - 1);
  PD_Rq.copies_done = static_cast<uint8_t>(PD_Rq.copies_done + 1);
  const int s = now.status >= PS_PAUSED ? static_cast<int>(now.status) : static_cast<int>(PS_WAITING);
  if (PD_Rq.copies_done >= copies) {
    // A document driver printed every page in one run: all its files go.
    if (MULTIPAGE)
      IM_Clean();
    else
      IM_Remove();
    PD_Rq.page = static_cast<uint8_t>(PD_Rq.page + 1);
    if (PD_Rq.page < PD_Rq.page_count) {
      PD_Rq.copies_done = 0;
      SPL_SetStatus(PD_RqFile, &PD_Rq, s, "");
    } else {
      unlink(PD_RqFile);
    }
  } else {
    SPL_SetStatus(PD_RqFile, &PD_Rq, s, "");
  }
}

// One pass of the page loop: 0 printed (result in *result), 1 the page failed
// and the run goes back to choosing, 2 the daemon ends.
static int PrintPass(PdDriver driver, bool first, int* result) {
  Socket = ClientConnect();
  if (Socket < 0) {
    PD_SetStatus(PS_FAILED, PD_Msg(193));
    P_Close();
    P_Finish(0);
    return 2;
  }
  // A document that cannot be started prints none of its pages.
  if (first && MULTIPAGE && (*result = driver(3)) != 0) {
    NC_Disconnect(Socket);
    Socket = -1;
    return 0;
  }
  const int gamut = OpenGamut();
  int ok = NC_StartLayoutServer(Socket) == 1 && LS_SendHeader(Socket, PD_Rq, Profile, gamut);
  if (gamut >= 0) close(gamut);
  if (!ok || Page.width < 0 || Page.width > PR_Szx + 10 || Page.lines > PD_LINES_MAX) {
    // A silent or broken layout server fails the page; nothing is printed.
    PD_SetStatus(PS_FAILED, PD_Msg(134));
    P_Close();
    P_Finish(0);
    NC_Disconnect(Socket);
    Socket = -1;
    return 1;
  }
  if (Page.width == 0) {
    PD_SetResult(Page.lines > 0 && Page.lines < PD_ERRMSGS ? Page.lines : 3);
    P_Close();
    P_Finish(0);
    NC_Disconnect(Socket);
    Socket = -1;
    Wait();
    return 1;
  }
  *result = driver(MULTIPAGE ? 4 : 2);
  if (*result == 0 && LS_Failed) *result = 4;
  LS_RingClose();
  NC_Disconnect(Socket);
  Socket = -1;
  if (MULTIPAGE && *result == 0) {
    PD_Rq.page = static_cast<uint8_t>(PD_Rq.page + 1);
    PD_SetStatus(PS_PRINTING, PD_Msg(768));
  }
  return 0;
}

int PD_LastLook(const char* printer) {
  for (;;) {
    SetLock(nullptr);
    // Nothing now: a request stored from here on starts a daemon that finds
    // the lock free.
    if (!Look4Request(printer)) return 0;
    // Taken: that daemon looks for itself.
    if (!SetLock(printer)) return 0;
    // Another daemon may have printed it between the look and the lock.
    if (Look4Request(printer)) return 1;
  }
}

int PD_JobDaemon(const char* printer) {
  PdPrinter me;
  const int found = PT_Find(printer, &me, &PD_CommandPortsAllowed);
  if (found < 0) return -1;
  if (!SetLock(printer)) return 0;
  if (!found) {
    fprintf(stderr, "zk-printd: no printer \"%s\" in the printer table\n", printer);
    SetLock(nullptr);
    return 0;
  }
  PR_act = me;
  PD_PrinterID(PR_act, PrinterID, sizeof PrinterID);
  for (;;) {
    AbortPrint();
    Cleaned = false;
    LastPercent = -1;
    if (!Look4Request(printer) && !PD_LastLook(printer)) break;
    PD_SetStatus(PS_PRINTING, PD_Msg(141));
    int R = PD_Rq.dpi ? PD_Rq.dpi : 300;
    if (R <= 0 || R > PD_RES_MAX || PD_Rq.paper_width <= 0 || PD_Rq.paper_height <= 0) {
      PD_SetResult(3);
      continue;
    }
    PR_Res = R;
    PR_Szx = static_cast<int>(PD_Rq.paper_width * R / 25.4);
    PR_Szy = static_cast<int>(PD_Rq.paper_height * R / 25.4);
    PdDriver driver = LoadDriver(PD_Rq.driver);
    if (!driver) {
      PD_SetStatus(PS_FAILED, "Driver not found!");
      continue;
    }
    if (!LoadProfile()) {
      PD_SetStatus(PS_FAILED, PD_Msg(773));
      continue;
    }
    if (int r = driver(1); r != 0) {
      PD_SetResult(r);
      continue;
    }
    if (PR_Res != R) {
      PR_Szx = static_cast<int>(PD_Rq.paper_width * PR_Res / 25.4);
      PR_Szy = static_cast<int>(PD_Rq.paper_height * PR_Res / 25.4);
    }
    PR_Resf = PR_Res;
    if (PR_Szx > PD_LINE_MAX || PR_Szy > PD_LINES_MAX) {
      PD_SetResult(3);
      continue;
    }
    Pline.assign(PR_Szx + 10, White);
    if (P_Open() != 0) {
      PD_SetStatus(PS_FAILED, P_OpenFailure() ? P_OpenFailure() : PD_Msg(142));
      break;
    }
    int result = 0;
    const int passes = MULTIPAGE ? std::max<int>(1, PD_Rq.page_count) : 1;
    int outcome = 0;
    for (int pass = 0; pass < passes && outcome == 0 && result == 0; ++pass)
      outcome = PrintPass(driver, pass == 0, &result);
    if (outcome == 2) break;
    if (outcome == 1) continue;
    const char type = PR_Ptype;
    if (P_Close() != 0 && result == 0) result = 4;
    if (MULTIPAGE) {
      const int end = driver(5);
      if (result == 0) result = end;
    }
    if (type == 'F') {
      const int kept = P_Finish(result == 0);
      if (result == 0) result = kept;
    }
    if (type == 'R' && !AbortPrint() && result == 0) result = LPR_Send(LPR_SpoolPath);
    if (result > 0) {
      if (type == 'R' && P_OpenFailure())
        PD_SetStatus(PD_ErrStatus(result), P_OpenFailure());  // what the LPD transfer met
      else
        PD_SetResult(result);
      Wait();
      continue;
    }
    if (result < 0) {
      Wait();
      continue;
    }
    if (!AbortPrint()) CountCopy();
    SetLock(nullptr);
    std::string self = std::string(OS_GetPathName(OS_PATH_EXECUTABLE)) + "/zk-printd";
    if (Argv) execv(self.c_str(), Argv);
    if (!SetLock(printer)) return 0;
  }
  PD_RqFile[0] = 0;
  SetLock(nullptr);
  return 0;
}

namespace {

// The printers named by requests of the spool folder that want a daemon;
// the folder walk's result (-1 when it cannot be read).
int WantedPrinters(const char* spool, std::set<std::string>* wanted) {
  return SPL_ForEachRequestFile(spool, [&](const char* path) {
    PrintRequest r;
    if (SPL_ReadRequest(path, &r) && SPL_WantsDaemon(r.status))
      wanted->insert(std::string(r.printer, strnlen(r.printer, sizeof r.printer)));
    return false;
  });
}

// The printers of table whose daemons start, in table order.
void ChoosePrinters(const std::vector<PdPrinter>& table, int walked, const std::set<std::string>& wanted,
                    std::vector<std::string>* out) {
  out->clear();
  for (const PdPrinter& p : table) {
    if (p.port_type == 'H') continue;
    std::string name(p.name, strnlen(p.name, sizeof p.name));
    // A spool folder that cannot be read hides nothing: every printer's
    // daemon looks for itself.
    if (walked >= 0 && !wanted.count(name)) continue;
    out->push_back(name);
  }
}

// The job daemon's command line, kept for its own restarts.
std::string JobPrinter;
char* JobArgv[3];

}  // namespace

void PD_PrintersToStart(const std::vector<PdPrinter>& table, const char* spool, std::vector<std::string>* out) {
  std::set<std::string> wanted;
  const int walked = WantedPrinters(spool, &wanted);
  ChoosePrinters(table, walked, wanted, out);
}

static void LoadCatalogue();

// The job daemon of printer in this process, as "zk-printd printer" runs it.
static int RunJobDaemon(const std::string& printer) {
  char spool[512];
  if (!SPL_GetSpoolDir(spool, sizeof spool) || chdir(spool) != 0) return -1;
  JobPrinter = printer;
  JobArgv[0] = const_cast<char*>("zk-printd");
  JobArgv[1] = JobPrinter.data();
  JobArgv[2] = nullptr;
  Argv = JobArgv;
  LoadCatalogue();
  return PD_JobDaemon(JobPrinter.c_str());
}

int PD_Launcher() {
  char spool[512];
  const char* folder = SPL_GetSpoolDir(spool, sizeof spool) ? spool : nullptr;
  std::set<std::string> wanted;
  const int walked = WantedPrinters(folder, &wanted);
  // Only the records of printers with requests are read, unless the spool
  // folder could not be walked.
  std::vector<PdPrinter> table;
  if (walked < 0) {
    if (PT_Load(&table, nullptr) < 0) return -1;
  } else {
    for (const std::string& name : wanted) {
      PdPrinter p;
      const int found = PT_Find(name.c_str(), &p, nullptr);
      if (found < 0) return -1;
      if (found) table.push_back(p);
    }
  }
  std::vector<std::string> names;
  ChoosePrinters(table, walked, wanted, &names);
  if (names.empty()) return 0;
  std::string self = std::string(OS_GetPathName(OS_PATH_EXECUTABLE)) + "/zk-printd";
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    char* argv[] = {const_cast<char*>("zk-printd"), const_cast<char*>(names[i].c_str()), nullptr};
    pid_t pid;
    posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
  }
  // The last printer's daemon is this process: one program start less
  // between a stored request and its printing.
  return RunJobDaemon(names.back());
}

static void LoadCatalogue() {
  std::vector<std::string> langs = MSG_PreferredLanguages();
  std::string path = std::string(OS_GetPathName(OS_PATH_RESOURCES)) + "/locales/zk-msgs" +
                     MSG_LanguageSuffix(langs);
  CatalogueLoaded = MSG_LoadFile(path.c_str()) == MSG_OK;
}

int PD_Main(int argc, char** argv) {
  Argv = argv;
  // Started as root: the print service's account, before any request is read.
  char message[300];
  if (!OS_BecomeService(message, sizeof message)) {
    fprintf(stderr, "zk-printd: %s\n", message);
    return -1;
  }
  OS_IgnoreFileSizeSignal();
  signal(SIGPIPE, SIG_IGN);
  if (const char* t = getenv("VELMORA_IO_TIMEOUT")) PD_IoTimeout = std::max(1, atoi(t));
  if (const char* t = getenv("VELMORA_RETRY_WAIT")) RetryWait = std::max(0, atoi(t));
  if (argc < 2) return PD_Launcher();
  if (strcmp(argv[1], "-s") == 0) return 0;
  char spool[512];
  if (!SPL_GetSpoolDir(spool, sizeof spool) || chdir(spool) != 0) return -1;
  if (strcmp(argv[1], "-l") == 0) {
    // The connection of a peer on standard input and output.
    LS_StoredOnly = 1;
    PR_PeerAddress(0, LS_Peer, sizeof LS_Peer);
    return CreateLayout(0, 1, 0);
  }
  if (strcmp(argv[1], "-p") == 0) return CreateLayout(0, 1, 1);
  LoadCatalogue();
  return PD_JobDaemon(argv[1]);
}
