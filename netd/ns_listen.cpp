// Listening side of qrnnetd: binds every IPv4 address of "localhost", of the
// host name and of the machine's interfaces (at most QRN_LISTEN_MAX sockets),
// waits for connections and forks one connection process per accepted socket,
// at most NS_MaxConnections at a time. VELMORA_PORT moves the port;
// VELMORA_LISTEN names the one address to bind instead (a server kept on
// loopback).
//
// Listener states:
//   start     -> folders made, sockets bound  -> listening (QRNnetd)
//   start     -> root, folder or bind fails    -> message on stderr, returns 1
//   listening -> socket readable, room         -> accept, fork (NS_Accept)
//   listening -> connection processes at cap   -> sockets not polled until one ends
//   listening -> SIGCHLD                       -> ended processes collected
//   listening -> SIGINT or SIGTERM             -> sockets closed, connection
//                                                 processes ended, returns 0
//   listening -> wait fails (not EINTR)        -> as for SIGTERM
//
// The three signals stay blocked outside the wait (ppoll), so that none is
// lost between a check and the wait.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "netd/netd.h"
#include "platform/platform.h"

namespace {

constexpr const char* kTag = "QRNnetd";

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }
void OnChild(int) {}  // wakes the wait; the loop collects the children

// The connection processes still running.
std::vector<pid_t> g_children;

void Collect() {
  pid_t pid;
  while ((pid = waitpid(-1, nullptr, WNOHANG)) > 0) {
    for (size_t i = 0; i < g_children.size(); ++i) {
      if (g_children[i] == pid) {
        g_children[i] = g_children.back();
        g_children.pop_back();
        break;
      }
    }
  }
}

// Ends the connection processes: SIGTERM, then SIGKILL for any that is still
// there after five seconds.
void EndChildren() {
  for (pid_t pid : g_children) kill(pid, SIGTERM);
  for (int i = 0; i < 50 && !g_children.empty(); ++i) {
    Collect();
    if (!g_children.empty()) usleep(100000);
  }
  for (pid_t pid : g_children) kill(pid, SIGKILL);
  for (pid_t pid : g_children) waitpid(pid, nullptr, 0);
  g_children.clear();
}

// mkdir -p for the folders above a shared folder; those created get mode.
int MakeParents(const std::string& path, mode_t mode) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), mode) == 0) {
      chmod(part.c_str(), mode);
    } else if (errno != EEXIST) {
      return 0;
    }
  }
  return 1;
}

int MakeFolder(const char* path, mode_t mode) {
  if (mkdir(path, mode) == 0) {
    chmod(path, mode);  // not cut by the umask
    return 1;
  }
  return errno == EEXIST ? 1 : 0;
}

int Writable(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return 0;
  }
  return access(path, W_OK | X_OK) == 0;
}

void Complain(const char* what, const char* path) {
  fprintf(stderr, "qrnnetd: %s %s: %s\n", what, path, strerror(errno));
}

void AddAddress(std::vector<in_addr>* list, in_addr a) {
  for (const in_addr& b : *list)
    if (b.s_addr == a.s_addr) return;  // bound once
  list->push_back(a);
}

void AddHost(std::vector<in_addr>* list, const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0) return;
  for (addrinfo* ai = res; ai; ai = ai->ai_next)
    AddAddress(list, reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
  freeaddrinfo(res);
}

}  // namespace

std::vector<in_addr> NS_ListenAddresses() {
  std::vector<in_addr> list;
  const char* only = std::getenv("VELMORA_LISTEN");
  if (only && *only) {
    in_addr a;
    if (inet_pton(AF_INET, only, &a) == 1) list.push_back(a);
    return list;
  }
  AddHost(&list, "localhost");
  char host[65] = {};
  if (gethostname(host, 64) == 0) AddHost(&list, host);
  // The host name often resolves to a loopback address only: the interface
  // addresses make the server reachable from other machines.
  ifaddrs* ifs = nullptr;
  if (getifaddrs(&ifs) == 0) {
    for (ifaddrs* i = ifs; i; i = i->ifa_next)
      if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
        AddAddress(&list, reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
    freeifaddrs(ifs);
  }
  return list;
}

int NS_ReadTimeout = NS_DEFAULT_TIMEOUT;
int NS_MaxConnections = NS_DEFAULT_CONNECTIONS;

int NS_MakeFolders() {
  // The shared folder (everyone's, sticky) and the folders above it may be
  // missing below a private root, or removed while the server runs.
  char shared[256];
  if (!OS_SystemPath("/Users/Shared", shared, sizeof shared)) {
    errno = ENAMETOOLONG;
    return 0;
  }
  std::string velmora = std::string(shared) + "/Velmora";
  if (!MakeParents(shared, 0755)) return 0;
  struct stat st;
  if (stat(shared, &st) != 0 && !MakeFolder(shared, 01777)) return 0;
  // The spool and gamut folders are written by every user's programs.
  for (const char* dir : {velmora.c_str(), static_cast<const char*>(SpoolDir),
                          static_cast<const char*>(GamutDir)}) {
    if (stat(dir, &st) == 0) continue;
    if (!MakeFolder(dir, 0777)) return 0;
  }
  for (const char* dir : {static_cast<const char*>(SpoolDir), static_cast<const char*>(GamutDir)})
    if (!Writable(dir)) return 0;
  return 1;
}

int NS_Accept(int sock) {
  auto* conn = static_cast<NetConnRec*>(std::calloc(1, sizeof(NetConnRec)));
  if (!conn) {
    close(sock);
    return -1;
  }
  conn->sock = sock;
  pid_t pid = fork();
  if (pid == 0) {
    // The connection process ends at once on SIGINT and SIGTERM, and starts
    // its programs with no signal blocked.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    NS_SwitchCommand(conn);
  }
  if (pid < 0) DEBUG_MSG(kTag, "NS_Accept fork failed");
  close(sock);
  std::free(conn);
  return pid;
}

int QRNnetd() {
  char message[300];
  if (!OS_CheckRoot(message, sizeof message)) {
    fprintf(stderr, "qrnnetd: %s\n", message);
    return 1;
  }
  if (!NS_Init()) {
    fprintf(stderr, "qrnnetd: the shared folder's paths do not fit (VELMORA_ROOT too long)\n");
    return 1;
  }
  if (!NS_MakeFolders()) {
    Complain("cannot create or write the folder", errno == ENAMETOOLONG ? "below VELMORA_ROOT" : SpoolDir);
    return 1;
  }
  const int port = QRN_Port();
  std::vector<in_addr> addresses = NS_ListenAddresses();
  if (addresses.empty()) {
    const char* only = std::getenv("VELMORA_LISTEN");
    if (only && *only)
      fprintf(stderr, "qrnnetd: VELMORA_LISTEN is not an IPv4 address: %s\n", only);
    else
      fprintf(stderr, "qrnnetd: no IPv4 address to listen on\n");
    return 1;
  }
  std::vector<pollfd> socks;
  for (const in_addr& a : addresses) {
    if (static_cast<int>(socks.size()) >= QRN_LISTEN_MAX) break;
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, text, sizeof text);
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = a;
    if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, SOMAXCONN) != 0) {
      // A server that answers on some of its addresses only is not started.
      fprintf(stderr, "qrnnetd: cannot listen on %s port %d: %s\n", text, port, strerror(errno));
      if (s >= 0) close(s);
      for (const pollfd& p : socks) close(p.fd);
      return 1;
    }
    socks.push_back({s, POLLIN, 0});
  }

  sigset_t blocked, waiting;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGCHLD);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &waiting);
  sigdelset(&waiting, SIGCHLD);
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGTERM);
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = OnChild;
  sa.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, nullptr);

  while (!g_stop) {
    Collect();
    if (g_stop) break;
    const bool room = static_cast<int>(g_children.size()) < NS_MaxConnections;
    if (room)
      DEBUG_MSG(kTag, "Listening...");
    else
      DEBUG_MSG(kTag, "Connection processes at their limit (%d)", NS_MaxConnections);
    for (pollfd& p : socks) {
      p.events = room ? POLLIN : 0;
      p.revents = 0;
    }
    int r = ppoll(socks.data(), socks.size(), nullptr, &waiting);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      fprintf(stderr, "qrnnetd: waiting for connections failed: %s\n", strerror(errno));
      break;
    }
    for (const pollfd& p : socks) {
      if (!(p.revents & POLLIN)) continue;
      if (static_cast<int>(g_children.size()) >= NS_MaxConnections) break;
      int c;
      do {
        c = accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
      } while (c < 0 && errno == EINTR);
      if (c < 0) {
        DEBUG_MSG(kTag, "accept failed");
        continue;
      }
      DEBUG_MSG(kTag, "Socket ID %d", c);
      int pid = NS_Accept(c);
      if (pid > 0) g_children.push_back(pid);
    }
  }
  DEBUG_MSG(kTag, "Stopping");
  for (const pollfd& p : socks) close(p.fd);
  EndChildren();
  sigprocmask(SIG_SETMASK, &waiting, nullptr);
  return 0;
}
