// Output channels of the job daemon: command pipe, output file, LPR printer
// fed directly while the page is produced (buffered until the driver
// announces the length), or spooled to a file and sent after the page.
// Owns the open channel (PR_Ptype), its descriptor, the direct-LPR buffer.
#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/osio.h"
#include "platform/platform.h"
#include "printd/printd.h"
#include "printd/pd_reset.h"

char PR_Ptype = 0;
char LPR_SpoolPath[512];
int PD_DriverOutput = 0;
long long PD_BytesWritten = 0, PD_Announced = -1, PD_AnnouncedAt = 0;

namespace {
int Fd = -1;
pid_t Child = -1;
std::vector<uint8_t> WD_buffer;
int JobNumber = 0;
std::string Control;
bool ControlSent = false;

std::string Clean(const char* text, size_t field, size_t max) {
  std::string s;
  for (size_t i = 0; i < field && text[i] && s.size() < max; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c != 127) s += static_cast<char>(c);
  }
  return s;
}

std::string HostName() {
  char h[256] = {};
  if (gethostname(h, sizeof h - 1) != 0 || !h[0]) snprintf(h, sizeof h, "localhost");
  std::string s = Clean(h, sizeof h, 31);
  for (char& c : s)
    if (c == ' ' || c == '/') c = '_';
  return s;
}

std::string Queue() {
  std::string q = Clean(PR_act.queue, sizeof PR_act.queue, 40);
  for (char& c : q)
    if (c == ' ') c = '_';
  return q.empty() ? "AUTO" : q;
}

// Why the channel could not be opened or a job not sent, for the request's
// status; null when the general text serves.
const char* OpenFailure = nullptr;

// Splits "host" or "host:port"; the LPR service when no port is given.
int Connect(int* refused) {
  *refused = 0;
  std::string addr = Clean(PR_act.port_address, sizeof PR_act.port_address, 40);
  std::string host = addr, port = "printer";
  if (size_t c = addr.rfind(':'); c != std::string::npos) {
    host = addr.substr(0, c);
    port = addr.substr(c + 1);
  }
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), port == "printer" ? "515" : port.c_str(), &hints, &res);
  if (rc != 0) {
    // Kept as the failure of the channel, so that the request shows it
    // rather than the general one of an output that cannot be opened. The
    // caller sets the request's status once: a job sent after its page is
    // held, not failed, and must not show as failed on the way.
    OpenFailure = rc == EAI_SERVICE ? "Unknown service" : "Unknown host";
    return -2;
  }
  int fd = -1;
  for (struct addrinfo* a = res; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    struct timeval tv = {PD_IoTimeout, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno == ECONNREFUSED) *refused = 1;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  return fd;
}

int Expect0(int fd) {
  uint8_t b = 1;
  return PD_ReadFd(fd, &b, 1) == 1 && b == 0 ? 0 : -1;
}

int SendText(int fd, const std::string& s) {
  return PD_WriteFd(fd, s.data(), s.size()) == static_cast<int>(s.size()) ? 0 : -1;
}

int SendControl(int fd) {
  char head[128];
  snprintf(head, sizeof head, "\x02%zu cfA%03d%s\n", Control.size(), JobNumber, HostName().c_str());
  if (SendText(fd, head) || Expect0(fd) || PD_WriteFd(fd, Control.c_str(), Control.size() + 1) < 0 ||
      Expect0(fd))
    return -1;
  ControlSent = true;
  return 0;
}

void NewControl() {
  JobNumber = LPR_NextJob();
  Control = LPR_ControlFile(JobNumber, HostName().c_str(), PD_Rq.job_name);
  ControlSent = false;
}

std::string DataName() {
  char n[64];
  snprintf(n, sizeof n, "dfA%03d%s", JobNumber, HostName().c_str());
  return n;
}

// The output file of a file printer. It lies in the printer's folder (its
// port address; the suite's temporary folder when the table names none),
// under the plain name the request gives (a path whose folder is that same
// folder is taken too). The copies of a page are written into a hidden file
// of this service, ".zk<id>-<page>.<copies>.<bytes>" (the whole copies it
// holds and their length), which is renamed to the output name when the
// last copy is whole: a job that fails or is killed never leaves a cut file
// under that name, and an earlier output stays until the new one replaces
// it. A run killed in the middle of a copy leaves the hidden file longer
// than its name says; the next run cuts it back.
int OutDir = -1;
std::string OutName, WorkName, WorkPrefix;
long long WorkStart = 0;  // bytes of the whole copies before this run's

void CloseOutDir() {
  if (OutDir >= 0) close(OutDir);
  OutDir = -1;
}

// The hidden file of this run's copy: opened at the end of its whole copies,
// created when there are none yet; -1 when it cannot be.
int OpenWorkFile(int copies_done) {
  char prefix[64];
  snprintf(prefix, sizeof prefix, ".zk%.15s-%d.", PD_Rq.id, PD_Rq.page);
  WorkPrefix = prefix;
  int fd = -1;
  // Hidden files of this page left by earlier runs: the one that holds the
  // copies done so far goes on, any other is dropped.
  if (const int copy = dup(OutDir); copy >= 0) {
    if (DIR* d = fdopendir(copy)) {
      std::vector<std::string> stale;
      while (const dirent* e = readdir(d)) {
        if (strncmp(e->d_name, prefix, WorkPrefix.size()) != 0) continue;
        int k = -1;
        long long bytes = -1;
        char tail = 0;
        if (fd < 0 && sscanf(e->d_name + WorkPrefix.size(), "%d.%lld%c", &k, &bytes, &tail) == 2 &&
            k == copies_done && bytes >= 0) {
          const int f = openat(OutDir, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
          struct stat st;
          if (f >= 0 && fstat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              st.st_size >= bytes && ftruncate(f, bytes) == 0 && lseek(f, bytes, SEEK_SET) == bytes) {
            fd = f;
            WorkName = e->d_name;
            WorkStart = bytes;
            continue;
          }
          if (f >= 0) close(f);
        }
        stale.push_back(e->d_name);
      }
      closedir(d);
      for (const std::string& name : stale) unlinkat(OutDir, name.c_str(), 0);
    } else {
      close(copy);
    }
  }
  if (fd >= 0) return fd;
  WorkName = WorkPrefix + "0.0";
  WorkStart = 0;
  unlinkat(OutDir, WorkName.c_str(), 0);
  return openat(OutDir, WorkName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int OpenOutputFile() {
  CloseOutDir();
  char path[sizeof PD_Rq.output_path + 8];
  snprintf(path, sizeof path, "%.*s", static_cast<int>(sizeof PD_Rq.output_path) - 1, PD_Rq.output_path);
  if (PD_Rq.page_count > 0 && !MULTIPAGE && !PR_NumberedName(PD_Rq.output_path, PD_Rq.page, path, sizeof path))
    return -1;
  const char* name = PR_OutputName(path, sizeof path);
  const char* slash = strrchr(path, '/');
  std::string folder = Clean(PR_act.port_address, sizeof PR_act.port_address, 40);
  if (folder.empty()) folder = OS_GetPathName(OS_PATH_TEMP);
  OutDir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (OutDir < 0) {
    OpenFailure = "The printer's output folder cannot be opened";
    return -1;
  }
  bool ok = name != nullptr;
  if (ok && slash) {
    // A full path: its folder must be the printer's folder itself.
    const std::string given(path, slash == path ? 1 : static_cast<size_t>(slash - path));
    struct stat a, b;
    ok = stat(given.c_str(), &a) == 0 && fstat(OutDir, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  if (!ok) {
    OpenFailure = "The output file must be a name in the printer's folder";
    CloseOutDir();
    return -1;
  }
  OutName = name;
  const int copies_done = MULTICOPY ? 0 : PD_Rq.copies_done;
  const int fd = OpenWorkFile(copies_done);
  if (fd < 0) {
    OpenFailure = "The output file cannot be created in the printer's folder";
    CloseOutDir();
  }
  return fd;
}
}  // namespace

std::string PD_PjlName(const char* name) {
  std::string s;
  for (size_t i = 0; i < sizeof PD_Rq.job_name && name[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == 127 || c == '"' || c == '\\') c = '_';  // a quote would end the PJL string
    s += static_cast<char>(c);
  }
  return s;
}

int LPR_NextJob() {
  int n = 0;
  if (FILE* f = fopen(".zk-print_job_count", "r")) {
    if (fscanf(f, "%d", &n) != 1) n = 0;
    fclose(f);
  }
  if (n < 100) n = 100;
  n = n >= 999 ? 100 : n + 1;
  char text[16];
  int len = snprintf(text, sizeof text, "%d\n", n);
  (void)OS_ReplaceFile(".zk-print_job_count", text, static_cast<size_t>(len), 0644);
  return n;
}

std::string LPR_ControlFile(int n, const char* host, const char* job) {
  std::string j = Clean(job, sizeof PD_Rq.job_name, 99);
  std::string user = Clean(PD_Rq.user, sizeof PD_Rq.user, 31);
  for (char& c : user)
    if (c == ' ') c = '_';
  if (user.empty()) user = "USER";
  char num[8];
  snprintf(num, sizeof num, "%03d", n);
  return "J" + j + "\nCA\nH" + host + "\nP" + user + "\nN" + j + "\nfdfA" + num + host + "\nUdfA" +
         num + host + "\n";
}

const char* P_OpenFailure() { return OpenFailure; }

int P_Finish(int ok) {
  if (OutDir < 0 || WorkName.empty()) return 0;
  int result = 0;
  struct stat st;
  if (AbortPrint()) {
    unlinkat(OutDir, WorkName.c_str(), 0);  // cancelled: nothing is kept
  } else if (!ok) {
    // The failed copy goes; the whole copies before it stay for the retry.
    const int fd = WorkStart > 0 ? openat(OutDir, WorkName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0 || ftruncate(fd, WorkStart) != 0) unlinkat(OutDir, WorkName.c_str(), 0);
    if (fd >= 0) close(fd);
  } else if (fstatat(OutDir, WorkName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result = 4;
  } else {
    const int copies = std::max<int>(1, PD_Rq.copies);
    const int done = MULTICOPY ? copies : PD_Rq.copies_done + 1;
    struct stat old;
    if (done < copies) {
      char next[64];
      snprintf(next, sizeof next, "%s%d.%lld", WorkPrefix.c_str(), done, static_cast<long long>(st.st_size));
      if (renameat(OutDir, WorkName.c_str(), OutDir, next) != 0) result = 4;
    } else if (fstatat(OutDir, OutName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
               (old.st_uid != geteuid() || S_ISDIR(old.st_mode))) {
      // Another user's file (or a folder) of that name is never replaced.
      PD_SetStatus(PS_FAILED, "The output file belongs to another user");
      unlinkat(OutDir, WorkName.c_str(), 0);
      result = -1;
    } else if (renameat(OutDir, WorkName.c_str(), OutDir, OutName.c_str()) != 0) {
      PD_SetStatus(PS_FAILED, "The output file cannot be replaced");
      unlinkat(OutDir, WorkName.c_str(), 0);
      result = -1;
    }
  }
  WorkName.clear();
  CloseOutDir();
  return result;
}

int P_Open() {
  PR_Ptype = 0;
  OpenFailure = nullptr;
  Fd = -1;
  WD_buffer.clear();
  PD_BytesWritten = 0;
  PD_Announced = -1;
  signal(SIGPIPE, SIG_IGN);
  // Drivers that hand the page elsewhere (an image file they write
  // themselves, the system print service) have no channel.
  if (PD_DriverOutput || PR_act.port_type == 'X') {
    PR_Ptype = 'X';
    return 0;
  }
  switch (PR_act.port_type) {
    case 'C': {
      // The command comes from the printer table: only a table that nobody but
      // root or this account can change may name one.
      if (!PD_CommandPortsAllowed) return 1;
      std::string cmd = Clean(PR_act.port_address, sizeof PR_act.port_address, 40);
      if (cmd.empty()) return 1;
      int p[2];
      if (pipe2(p, O_CLOEXEC) != 0) return 1;
      Child = fork();
      if (Child < 0) {
        close(p[0]);
        close(p[1]);
        return 1;
      }
      if (Child == 0) {
        setpgid(0, 0);  // its own group, so that a hung command ends with all it started
        dup2(p[0], 0);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      close(p[0]);
      Fd = p[1];
      PR_Ptype = 'C';
      return 0;
    }
    case 'F':
      // The folder comes from the printer table: only a table that nobody but
      // root or this account can change may name one.
      if (!PD_CommandPortsAllowed) {
        OpenFailure = "The printer table may be changed by others: no file output";
        return 1;
      }
      Fd = OpenOutputFile();
      if (Fd < 0) return 1;
      PR_Ptype = 'F';
      return 0;
    case 'N':
      if (LPR_DIRECT) {
        for (;;) {
          int refused = 0;
          Fd = Connect(&refused);
          if (Fd >= 0) break;
          if (!refused || AbortPrint()) return 1;
          PD_SetStatus(PS_PRINTING, PD_Msg(616));
          sleep(5);
        }
        PR_Ptype = 'B';
        return 0;
      } else {
        std::string addr = Clean(PR_act.port_address, sizeof PR_act.port_address, 40);
        for (char& c : addr)
          if (c == '/' || c == ':') c = '_';
        snprintf(LPR_SpoolPath, sizeof LPR_SpoolPath, "%s_%lX", addr.c_str(),
                 static_cast<unsigned long>(time(nullptr)));
        // The printer data of a job: this service's alone until it is sent.
        Fd = open(LPR_SpoolPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (Fd < 0) return 1;
        fchmod(Fd, 0600);
        PR_Ptype = 'R';
        return 0;
      }
    default:
      // Parallel ports have no device here, and an unknown port type has no
      // channel: the page would be lost, so the open fails.
      return 1;
  }
}

int P_Write(const void* data, size_t length) {
  PD_BytesWritten += static_cast<long long>(length);
  switch (PR_Ptype) {
    case 'B': {
      if (WD_buffer.size() + length > PD_WD_BUFFER) return 1;
      auto* p = static_cast<const uint8_t*>(data);
      WD_buffer.insert(WD_buffer.end(), p, p + length);
      return 0;
    }
    case 'C':
    case 'D':
    case 'F':
    case 'R':
      return PD_WriteFd(Fd, data, length) == static_cast<int>(length) ? 0 : 1;
    default:
      return 1;
  }
}

int P_WriteText(const char* text) { return P_Write(text, strlen(text)); }

int P_Ready() { return 1; }

int LPR_Start(long long remaining) {
  PD_Announced = remaining;
  PD_AnnouncedAt = PD_BytesWritten;
  if (PR_Ptype != 'B') return 0;
  NewControl();
  if (SendText(Fd, "\x02" + Queue() + "\n") || Expect0(Fd)) return 4;
  if (LPR_CONTROL && SendControl(Fd)) return 4;
  char head[128];
  snprintf(head, sizeof head, "\x03%lld %s\n", remaining + static_cast<long long>(WD_buffer.size()),
           DataName().c_str());
  if (SendText(Fd, head) || Expect0(Fd)) return 4;
  if (!WD_buffer.empty() &&
      PD_WriteFd(Fd, WD_buffer.data(), WD_buffer.size()) != static_cast<int>(WD_buffer.size()))
    return 4;
  WD_buffer.clear();
  PR_Ptype = 'D';
  return 0;
}

int P_Close() {
  int result = 0;
  PD_DriverOutput = 0;  // set again by the next driver's initialisation
  switch (PR_Ptype) {
    case 'C': {
      close(Fd);
      // The command has the daemons' time-out to finish after its input ends;
      // one that hangs is ended and the page counts as failed.
      int st = 0;
      const int bound = static_cast<int>(std::min<long long>(PD_IoTimeout * 1000LL, INT_MAX));
      const int done = Child > 0 ? OS_WaitProcessFor(Child, bound, &st) : 1;
      if (done == 0) {
        kill(-Child, SIGKILL);
        waitpid(Child, &st, 0);
        result = 1;
      }
      Child = -1;
      if (done < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) result = 1;
      break;
    }
    case 'D':
      if (!AbortPrint()) {
        PD_SetStatus(PS_PRINTING, PD_Msg(141));
        uint8_t zero = 0;
        // The end of the data file is acknowledged; an LPD that refuses it
        // has not taken the job.
        if (PD_WriteFd(Fd, &zero, 1) != 1 || Expect0(Fd)) result = 1;
        // An LPD queues nothing without a control file: send it after the data
        // when it did not go ahead of them.
        else if (!ControlSent && SendControl(Fd)) result = 1;
      }
      close(Fd);
      break;
    case 'B':
      close(Fd);
      result = 1;  // nothing announced: the page never went out
      break;
    case 'F':
      // Kept or dropped by P_Finish once the job's result is known.
      if (close(Fd) != 0) result = 1;
      break;
    case 'R':
      if (close(Fd) != 0) result = 1;
      if (AbortPrint()) unlink(LPR_SpoolPath);
      break;
    default:
      break;
  }
  Fd = -1;
  PR_Ptype = 0;
  return result;
}

namespace {
FILE* Log = nullptr;
}  // namespace

void PD_ResetChannel() {
  if (Fd >= 0) close(Fd);
  Fd = -1;
  Child = -1;  // a command still running is collected by the process's end
  PR_Ptype = 0;
  LPR_SpoolPath[0] = 0;
  PD_DriverOutput = 0;
  PD_BytesWritten = 0;
  PD_Announced = -1;
  PD_AnnouncedAt = 0;
  WD_buffer.clear();
  JobNumber = 0;
  Control.clear();
  ControlSent = false;
  OpenFailure = nullptr;
  CloseOutDir();
  OutName.clear();
  WorkName.clear();
  WorkPrefix.clear();
  WorkStart = 0;
  if (Log) fclose(Log);
  Log = nullptr;
}

namespace {
void LogLine(const char* text) {
  char t[16];
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  strftime(t, sizeof t, "%T", &tmv);
  if (Log) fprintf(Log, "%s %s\n", t, text);
  printf("%s %s\n", t, text);
}
}  // namespace

int LPR_Send(const char* spool_path) {
  // The log of the spool folder (the current folder), appended to, never
  // through a link and only when it is a regular file of this service.
  const int log_fd = open(".zklpr.log", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (log_fd >= 0) {
    struct stat st;
    if (fstat(log_fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
      Log = fdopen(log_fd, "a");
    if (!Log) close(log_fd);
  }
  int result = 4;
  int sock = -1;
  FILE* f = nullptr;
  do {
    PD_SetStatus(PS_PRINTING, PD_Msg(130));
    int wait = 1;
    for (;;) {
      LogLine("Opening socket");
      LogLine("Connect...");
      int refused = 0;
      sock = Connect(&refused);
      if (sock >= 0) break;
      if (sock == -2) {
        result = 1;
        break;
      }
      if (!refused) {
        OpenFailure = "Connection fault";  // the job is held with it (the daemon sets the status)
        result = 1;
        break;
      }
      if (AbortPrint()) {
        result = 0;
        break;
      }
      sleep(static_cast<unsigned>(wait));
      if (wait < 8) wait *= 2;
    }
    if (sock < 0) break;
    LogLine("Connect OK");
    f = fopen(spool_path, "rb");
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) break;
    LogLine("Requesting for que...");
    if (SendText(sock, "\x02" + Queue() + "\n")) break;
    LogLine("Requesting for que: write ok!");
    if (Expect0(sock)) break;
    LogLine("Requesting for que: status ok!");
    NewControl();
    if (LPR_CONTROL) {
      LogLine("Sending control file...");
      if (SendControl(sock)) break;
      LogLine("Sending control file: status ok!");
    }
    char head[128];
    snprintf(head, sizeof head, "\x03%lld %s\n", static_cast<long long>(st.st_size), DataName().c_str());
    char msg[64];
    snprintf(msg, sizeof msg, "Sending file size... %lld", static_cast<long long>(st.st_size));
    LogLine(msg);
    if (SendText(sock, head) || Expect0(sock)) break;
    LogLine("Sending file size: status ok!");
    PD_SetStatus(PS_SENDING_LPR, PD_Msg(144));
    LogLine("Sending data file...");
    std::vector<uint8_t> piece(16384);
    long long sent = 0;
    bool stop = false, fail = false;
    for (;;) {
      char text[96];
      snprintf(text, sizeof text, "%s: %d %%", PD_Msg(144),
               st.st_size ? static_cast<int>(sent * 100 / st.st_size) : 100);
      PD_SetStatus(PS_SENDING_LPR, text);
      if (AbortPrint()) {
        stop = true;
        break;
      }
      size_t n = fread(piece.data(), 1, piece.size(), f);
      if (n == 0) break;
      if (PD_WriteFd(sock, piece.data(), n) != static_cast<int>(n)) {
        fail = true;
        break;
      }
      sent += static_cast<long long>(n);
    }
    if (stop) {
      result = 0;
      break;
    }
    if (fail) break;
    LogLine("Data file sent...");
    PD_SetStatus(PS_SENDING_LPR, PD_Msg(141));
    LogLine("Waiting ACK...");
    uint8_t zero = 0;
    if (PD_WriteFd(sock, &zero, 1) != 1) break;
    if (Expect0(sock)) {
      LogLine("Waiting ACK: status failed");
      break;  // the LPD did not take the data file
    }
    if (!ControlSent && SendControl(sock)) break;
    result = 0;
  } while (false);
  LogLine("LPR_Send end");
  if (f) fclose(f);
  if (sock >= 0) close(sock);
  unlink(spool_path);
  if (Log) fclose(Log);
  Log = nullptr;
  if (LPR_WAIT) sleep(20);
  return result;
}
