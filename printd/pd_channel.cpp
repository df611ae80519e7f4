// Output channels of the job daemon: command pipe, output file, LPR printer
// fed directly while the page is produced (buffered until the driver
// announces the length), or spooled to a file and sent after the page.
// Owns the open channel (PR_Ptype), its descriptor, the direct-LPR buffer.
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

char PR_Ptype = 0;
char LPR_SpoolPath[512];
int PD_DriverOutput = 0;
long long PD_BytesWritten = 0, PD_Announced = -1, PD_AnnouncedAt = 0;

namespace {
int Fd = -1;
pid_t Child = -1;
std::vector<uint8_t> WD_buffer;
char OutPath[600];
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
    PD_SetStatus(PS_FAILED, rc == EAI_SERVICE ? "Unknown service" : "Unknown host");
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

// The output file of a file printer: only inside the printer's output folder,
// the shared folder or the suite's temporary folder (real path of the folder).
int OpenOutputFile() {
  char path[sizeof PD_Rq.output_path + 8];
  snprintf(path, sizeof path, "%.*s", static_cast<int>(sizeof PD_Rq.output_path) - 1, PD_Rq.output_path);
  if (PD_Rq.page_count > 0 && !MULTIPAGE && !PR_NumberedName(PD_Rq.output_path, PD_Rq.page, path, sizeof path))
    return -1;
  const char* slash = strrchr(path, '/');
  if (!slash || !slash[1] || strcmp(slash + 1, "..") == 0 || strcmp(slash + 1, ".") == 0) return -1;
  std::string folder(path, slash == path ? 1 : static_cast<size_t>(slash - path));
  char real[PATH_MAX], allowed[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return -1;
  std::string r = real;
  bool ok = false;
  std::string port = Clean(PR_act.port_address, sizeof PR_act.port_address, 40);
  for (const char* base : {port.c_str(), OS_GetPathName(OS_PATH_SHARED), OS_GetPathName(OS_PATH_TEMP)}) {
    if (!base || !*base || !realpath(base, allowed)) continue;
    std::string a = allowed;
    if (r == a || (r.size() > a.size() && r.compare(0, a.size(), a) == 0 && r[a.size()] == '/')) ok = true;
  }
  if (!ok) return -1;
  snprintf(OutPath, sizeof OutPath, "%s/%s", real, slash + 1);
  return open(OutPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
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

int P_Open() {
  PR_Ptype = 0;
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
        Fd = open(LPR_SpoolPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (Fd < 0) return 1;
        fchmod(Fd, 0666);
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
      pid_t done = 0;
      for (int waited = 0; Child > 0 && waited <= PD_IoTimeout * 10; ++waited) {
        done = waitpid(Child, &st, WNOHANG);
        if (done != 0 && !(done < 0 && errno == EINTR)) break;
        usleep(100000);
      }
      if (Child > 0 && done == 0) {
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
    case 'R':
      if (close(Fd) != 0) result = 1;
      if (AbortPrint()) unlink(PR_Ptype == 'F' ? OutPath : LPR_SpoolPath);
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
  Log = fopen(".zklpr.log", "a");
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
        PD_SetStatus(PS_FAILED, "Connection fault");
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
