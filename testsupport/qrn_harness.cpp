// Private qrnnetd and cupsd instances for tests and benchmarks; loopback only.
#include "testsupport/qrn_harness.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/osio.h"

namespace qrntest {

namespace {

// Bounds a whole RunCollect read loop, one start attempt and the wait after a signal, but in Raw
// each single wait for data.
constexpr int kTimeoutMs = 10000;

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A hang-up or an error also makes poll return above 0, so true means only that the next read will
// not block; callers still check its result. After an interrupting signal the wait begins again
// with the full ms.
bool WaitReadable(int fd, int ms) {
  pollfd p = {fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

bool Probe(int port) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return false;
  // Goes out in this machine's own byte order; a single byte of value 1 is the answer that counts.
  const uint32_t probe = 0x01020304;
  uint8_t answer = 0;
  bool ok = send(fd, &probe, 4, MSG_NOSIGNAL) == 4 && WaitReadable(fd, 2000) &&
            recv(fd, &answer, 1, 0) == 1 && answer == 1;
  close(fd);
  return ok;
}

// True when process pid holds a listening IPv4 socket on port: the answer
// to a probe can come from another program's server that took the same
// free port first (test programs run side by side), and then ours ends.
bool Listens(int pid, int port) {
  std::vector<unsigned long> inodes;
  std::error_code ec;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  // A socket's link reads like "socket:[12345]", and that inode number is what ties a descriptor
  // to its row in /proc/net/tcp. With ec, a folder that cannot be opened gives no inodes and so
  // the answer false.
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    char link[64] = {};
    const ssize_t n = readlink(e.path().c_str(), link, sizeof link - 1);
    unsigned long inode = 0;
    if (n > 0 && std::sscanf(link, "socket:[%lu]", &inode) == 1) inodes.push_back(inode);
  }
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    unsigned local_port = 0, state = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %x %*x:%*x %*x:%*x %*x %*d %*d %lu", &local_port, &state,
                    &inode) != 3)
      continue;
    // The table prints ports and states in hexadecimal: port 8080 stands there as 1F90, and state
    // 0A is a listening socket.
    if (local_port == static_cast<unsigned>(port) && state == 0x0A &&
        std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
      return true;
  }
  return false;
}

}  // namespace

int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  return testsupport::RunProgram(argv, env);
}

Outcome RunCollect(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& folder, int uid) {
  Outcome out;
  int pipefd[2];
  // The copy that dup2 puts on the child's standard error does not carry O_CLOEXEC, so after execv
  // that copy alone keeps the pipe open for the program.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return out;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    dup2(pipefd[1], STDERR_FILENO);
    // The group is changed first, because after setuid to an ordinary user the process may no
    // longer change it.
    if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0))
      _exit(125);
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of the output and each
  // run would last until the deadline.
  close(pipefd[1]);
  if (pid < 0) {
    close(pipefd[0]);
    return out;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  char buf[512];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    // The time left is worked out anew each round, so steady output cannot extend the limit: after
    // 4 s of it, 6 s remain. A killed program fails WIFEXITED below and status stays -1.
    if (left <= 0 || !WaitReadable(pipefd[0], static_cast<int>(left))) {
      kill(pid, SIGKILL);
      break;
    }
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;
    out.err.append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

std::vector<int> Children(int pid) {
  std::vector<int> kids;
  // The kernel lists children per thread; this is the list of the main thread. If it cannot be
  // opened, the result is empty.
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int k;
  while (f >> k) kids.push_back(k);
  return kids;
}

bool Server::Start(const std::string& folder, bool debug, const std::vector<std::string>& extra,
                   long files) {
  // FreePort releases the port before the server binds it, so another program can take it in
  // between; each attempt asks for a new one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      // Set in the child before execv, so the limit holds for the server and leaves this process's
      // own unchanged.
      const rlimit most = {static_cast<rlim_t>(files), static_cast<rlim_t>(files)};
      if (files > 0 && setrlimit(RLIMIT_NOFILE, &most) != 0) _exit(125);
      setenv("VELMORA_PORT", std::to_string(port_).c_str(), 1);
      setenv("VELMORA_LISTEN", "127.0.0.1", 1);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);
      std::vector<const char*> args = {"qrnnetd"};
      if (debug) args.push_back("-debug");
      for (const std::string& a : extra) args.push_back(a.c_str());
      args.push_back(nullptr);
      execv(QRNNETD_PATH, const_cast<char* const*>(args.data()));
      _exit(127);
    }
    if (pid_ < 0) return false;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      if (Probe(port_) && Listens(pid_, port_)) {
        setenv("VELMORA_PORT", std::to_string(port_).c_str(), 1);
        return true;
      }
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {  // port taken: try another
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Does nothing when the server has already ended, as pid_ is then -1. After a time-out it ends
    // the running server before the next fork overwrites pid_.
    Stop();
  }
  return false;
}

// A server that does not end on SIGTERM within the time allowed is killed, so
// that a stuck server fails its test instead of holding up the whole run.
void Server::Stop() {
  if (pid_ > 0) SignalAndWait(SIGTERM);
  pid_ = -1;
}

int Server::SignalAndWait(int sig) {
  // Needed before kill, which with pid -1 would signal every process this user may signal.
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // This is the raw wait status, not the exit code: a server that exits with 1 gives 256. pid_
      // is cleared first so that a later Stop cannot signal a reused pid.
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

Raw::Raw(int port) {
  fd_ = ConnectLoopback(port);
}

Raw::~Raw() { Close(); }

void Raw::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool Raw::Send(const void* data, size_t n) {
  return OS_SendFull(fd_, data, n) == static_cast<ssize_t>(n);
}

// Data may come in pieces: of 8 bytes wanted, 3 may arrive first and the loop then asks for 5.
// Each piece has its own time-out, and on false the buffer may be partly filled.
bool Raw::Recv(void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    if (!WaitReadable(fd_, kTimeoutMs)) return false;
    ssize_t r = recv(fd_, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool Raw::Closed() {
  if (!WaitReadable(fd_, kTimeoutMs)) return false;
  char c;
  ssize_t r = recv(fd_, &c, 1, 0);
  // A reset counts as closed too, since a peer that closes with unread data sends one. A data byte
  // gives false and is consumed.
  return r == 0 || (r < 0 && errno == ECONNRESET);
}

// A close by the server also ends the silence. poll skips a negative descriptor, so check ok()
// first.
bool Raw::Silent(int ms) { return !WaitReadable(fd_, ms); }

std::string Header(uint8_t code) { return std::string("QRN") + static_cast<char>(code); }

// "ab" in a field of 4 becomes a, b, 0, 0; a text of n bytes or more leaves no terminating zero.
std::string Field(const std::string& text, size_t n) {
  std::string f(n, '\0');
  std::memcpy(f.data(), text.data(), std::min(n, text.size()));
  return f;
}

uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }

// On a little-endian machine 0x01020304 is swapped to 0x04030201, which lies in memory as the
// bytes 01 02 03 04.
std::string Reversed(uint32_t v) {
  uint32_t s = Swap(v);
  return std::string(reinterpret_cast<const char*>(&s), 4);
}

// The order matters: the queue must exist before cupsdisable can stop it, and the first step that
// fails ends the chain with false.
bool Cupsd::Start(const std::string& /*folder*/) {
  return cupsd_.Start() && cupsd_.AddNullQueue("q", "Display Q") &&
         cupsd_.Tool({"/usr/sbin/cupsdisable", "q"}) == 0;
}

}  // namespace qrntest
