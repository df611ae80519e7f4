// Listening side of qrnnetd: binds every IPv4 address of "localhost", of the
// host name and of the machine's interfaces (at most QRN_LISTEN_MAX sockets),
// accepts connections and forks one connection process per connection once
// its first bytes have arrived, at most NS_MaxConnections at a time.
// VELMORA_PORT moves the port; VELMORA_LISTEN names the one address to bind
// instead (a server kept on loopback). Beside each loopback address a local
// abstract socket (QRN_LocalAddress) serves the same protocol to processes
// of the server's own user or root (checked at accept by the peer's
// credentials); the job daemons of this machine reach the server there and
// can pass it descriptors.
//
// An accepted connection waits in the listening process (one descriptor, no
// process) until its peer sends; one that stays silent for NS_ReadTimeout
// seconds is closed there. So idle peers, however many, hold no connection
// process, and a client that speaks is served beside them.
//
// Listener states:
//   start     -> folders made, sockets bound  -> listening (QRNnetd)
//   start     -> root, account, folder or bind -> message on stderr, returns 1
//                fails
//   listening -> socket readable, list room    -> accepted, waiting (AcceptAll)
//   listening -> waiting list full             -> oldest silent one closed
//   waiting   -> first bytes, process room     -> fork (NS_Accept)
//   waiting   -> first bytes, processes at cap -> waits until one ends
//   waiting   -> first bytes, its peer holds NS_PEER_CONNECTIONS processes
//                                              -> waits until one of those ends
//                                                 (the first to go when the
//                                                 list is full after silent ones)
//   waiting   -> silent NS_ReadTimeout s       -> closed (DropSilent)
//   waiting   -> peer closed before a byte     -> closed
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
#include <ctime>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <deque>
#include <string>
#include <vector>

#include "netd/netd.h"
#include "netd/ns_reset.h"
#include "platform/platform.h"

namespace {

constexpr const char* kTag = "QRNnetd";

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }
void OnChild(int) {}  // wakes the wait; the loop collects the children

// The connection processes still running, with their peer's address.
struct Child {
  pid_t pid;
  in_addr_t peer;
};
std::vector<Child> g_children;

// An accepted connection without a connection process yet.
struct Waiting {
  int fd;
  int64_t deadline;  // closed at this moment (NS_NowMs) while still silent
  bool ready;        // its first bytes arrived: it waits for a process only
  in_addr_t peer;    // the peer's IPv4 address
};

// True while the peer holds NS_PEER_CONNECTIONS connection processes.
bool PeerAtCap(in_addr_t peer) {
  int n = 0;
  for (const Child& c : g_children) n += c.peer == peer;
  return n >= NS_PEER_CONNECTIONS;
}
// In the order of their accept, which is the order they are served in.
std::deque<Waiting> g_waiting;
size_t g_waiting_max = 1;  // NS_WAITING_MAX within the descriptor limit
std::vector<pollfd> g_listeners;
// Per listener: 0 for a TCP socket; for the local socket beside a loopback
// address, that address (its connections count as that peer's).
std::vector<in_addr_t> g_local_of;
// Accepting pauses until then (NS_NowMs) after the process ran out of
// descriptors with nothing to close.
int64_t g_accept_pause = 0;
// The descriptor limit the server was started with, given back to the
// connection processes and the programs they start.
rlimit g_files_at_start{};

void Collect() {
  pid_t pid;
  while ((pid = waitpid(-1, nullptr, WNOHANG)) > 0) {
    for (size_t i = 0; i < g_children.size(); ++i) {
      if (g_children[i].pid == pid) {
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
  for (const Child& c : g_children) kill(c.pid, SIGTERM);
  for (int i = 0; i < 50 && !g_children.empty(); ++i) {
    Collect();
    if (!g_children.empty()) usleep(100000);
  }
  for (const Child& c : g_children) kill(c.pid, SIGKILL);
  for (const Child& c : g_children) waitpid(c.pid, nullptr, 0);
  g_children.clear();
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

void NS_ResetListener() {
  g_stop = 0;
  g_children.clear();  // connection processes still running end on their own
  for (const Waiting& w : g_waiting) close(w.fd);
  g_waiting.clear();
  g_waiting_max = 1;
  for (const pollfd& p : g_listeners) close(p.fd);
  g_listeners.clear();
  g_local_of.clear();
  g_accept_pause = 0;
  g_files_at_start = rlimit{};
  NS_ReadTimeout = NS_DEFAULT_TIMEOUT;
  NS_MaxConnections = NS_DEFAULT_CONNECTIONS;
}

int NS_ReadTimeout = NS_DEFAULT_TIMEOUT;
int NS_MaxConnections = NS_DEFAULT_CONNECTIONS;

int NS_MakeFolders(char* failed, size_t size) {
  // The shared folders may be missing below a private root, or removed while
  // the server runs; the platform makes them as every program of the suite
  // does.
  return OS_MakeSharedFolders(failed, size);
}

namespace {

// Sizes the waiting list to a descriptor limit.
void FitWaitingList(rlim_t files) {
  const rlim_t room = files > static_cast<rlim_t>(NS_SPARE_FILES) ? files - NS_SPARE_FILES : 1;
  g_waiting_max = room < static_cast<rlim_t>(NS_WAITING_MAX) ? static_cast<size_t>(room) : NS_WAITING_MAX;
  DEBUG_MSG(kTag, "Connections waiting at most: %zu", g_waiting_max);
}

// Raises the process's descriptor limit so that the waiting list can hold
// NS_WAITING_MAX connections (as far as the hard limit allows) and sizes the
// list to what fits.
void SizeWaitingList() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
    g_waiting_max = 1;
    return;
  }
  g_files_at_start = rl;
  const rlim_t want = static_cast<rlim_t>(NS_WAITING_MAX + NS_SPARE_FILES);
  if (rl.rlim_cur < want) {
    rlimit up = rl;
    up.rlim_cur = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > want ? want : rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &up) == 0) rl = up;
  }
  FitWaitingList(rl.rlim_cur);
}

// Closes the oldest connection that has sent nothing, else the oldest one
// whose peer holds all its connection processes (it would wait behind them);
// false when there is neither.
bool DropOldestSilent() {
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < g_waiting.size(); ++i) {
      if (pass == 0 ? g_waiting[i].ready : !PeerAtCap(g_waiting[i].peer)) continue;
      DEBUG_MSG(kTag, "No room: %s socket ID %d closed", pass == 0 ? "silent" : "waiting", g_waiting[i].fd);
      close(g_waiting[i].fd);
      g_waiting.erase(g_waiting.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// Ready connections waiting behind their own peer's processes.
size_t CappedCount() {
  size_t n = 0;
  for (const Waiting& w : g_waiting) n += w.ready && PeerAtCap(w.peer);
  return n;
}

size_t SilentCount() {
  size_t n = 0;
  for (const Waiting& w : g_waiting) n += !w.ready;
  return n;
}

// Closes the silent connections whose time is up; the milliseconds until the
// next one's, or -1 when none is silent.
int64_t DropSilent(int64_t now) {
  int64_t next = -1;
  size_t kept = 0;
  for (const Waiting& w : g_waiting) {
    if (!w.ready && w.deadline <= now) {
      DEBUG_MSG(kTag, "Time-out: socket ID %d closed", w.fd);
      close(w.fd);
      continue;
    }
    if (!w.ready && (next < 0 || w.deadline - now < next)) next = w.deadline - now;
    g_waiting[kept++] = w;
  }
  g_waiting.resize(kept);
  return next;
}

// In a child of the listener: none of the listener's sockets, the default
// actions of SIGINT, SIGTERM and SIGCHLD, no signal blocked, and the
// descriptor limit the server was started with.
void ChildDefaults() {
  for (const Waiting& w : g_waiting) close(w.fd);
  g_waiting.clear();
  for (const pollfd& p : g_listeners) close(p.fd);
  g_listeners.clear();
  g_local_of.clear();
  if (g_files_at_start.rlim_cur != 0) setrlimit(RLIMIT_NOFILE, &g_files_at_start);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts the launcher daemon when a stored request could be printed but no
// daemon holds its printer (its daemon died): nothing else would start one
// until the next store.
void TakeUpPrintWork() {
  if (NS_Sandbox || !NS_PrintWorkPending()) return;
  const std::string daemon = NS_PrintDaemonPath();
  const pid_t pid = fork();
  if (pid == 0) {
    ChildDefaults();
    execl(daemon.c_str(), "zk-printd", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0)
    DEBUG_MSG(kTag, "Cannot start %s", daemon.c_str());
  else
    DEBUG_MSG(kTag, "Started %s for requests no daemon prints", daemon.c_str());
}

// A silent connection became readable: its first bytes make it ready; an
// end or a failure before any byte closes it. False when it was closed.
bool Arrived(Waiting* w) {
  char c;
  ssize_t n = recv(w->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    w->ready = true;
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  close(w->fd);
  return false;
}

// Hands ready connections, oldest first, to connection processes while there
// is room below the cap; a peer that holds its share of processes waits for
// one of its own to end.
void StartReady() {
  size_t i = 0;
  while (i < g_waiting.size() && static_cast<int>(g_children.size()) < NS_MaxConnections) {
    if (!g_waiting[i].ready || PeerAtCap(g_waiting[i].peer)) {
      ++i;
      continue;
    }
    const int fd = g_waiting[i].fd;
    const in_addr_t peer = g_waiting[i].peer;
    g_waiting.erase(g_waiting.begin() + static_cast<std::ptrdiff_t>(i));
    const int pid = NS_Accept(fd);
    if (pid > 0) g_children.push_back({pid, peer});
  }
}

// Accepts every connection a listening socket holds into the waiting list;
// each one past a full list closes the oldest silent connection (the caller
// calls only while the list has room or a silent connection).
void AcceptAll(int listener, in_addr_t local, int64_t now) {
  for (;;) {
    sockaddr_storage from_any{};
    socklen_t from_size = sizeof from_any;
    int c = accept4(listener, reinterpret_cast<sockaddr*>(&from_any), &from_size, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        if (DropOldestSilent()) continue;
        DEBUG_MSG(kTag, "accept failed: out of descriptors");
        g_accept_pause = now + 100;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        DEBUG_MSG(kTag, "accept failed");
      }
      return;
    }
    in_addr_t peer = local;
    if (local != 0) {
      // The local socket serves the programs of the print service's own
      // user (or root) only.
      if (!QRN_PeerIsOwn(c)) {
        DEBUG_MSG(kTag, "Local socket ID %d: peer of another user refused", c);
        close(c);
        continue;
      }
    } else {
      peer = reinterpret_cast<const sockaddr_in*>(&from_any)->sin_addr.s_addr;
      // Answers and the layout stream's last pieces leave without waiting
      // for the peer's delayed acknowledgement.
      const int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    DEBUG_MSG(kTag, "Socket ID %d", c);
    g_waiting.push_back({c, now + static_cast<int64_t>(NS_ReadTimeout) * 1000, false, peer});
    if (g_waiting.size() > g_waiting_max) DropOldestSilent();  // the new one at the latest
  }
}

}  // namespace

int NS_Accept(int sock) {
  auto* conn = static_cast<NetConnRec*>(std::calloc(1, sizeof(NetConnRec)));
  if (!conn) {
    close(sock);
    return -1;
  }
  conn->sock = sock;
  pid_t pid = fork();
  if (pid == 0) {
    // The connection process holds its own connection only, ends at once on
    // SIGINT and SIGTERM, and starts its programs with no signal blocked and
    // the descriptor limit the server was started with.
    ChildDefaults();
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
  // Started as root: the folders are made (and given to the print service's
  // account) with root's rights, then the server takes on that account for
  // good, before it reads a single request.
  if (geteuid() == 0) (void)OS_MakeSharedFolders();
  if (!OS_BecomeService(message, sizeof message)) {
    fprintf(stderr, "qrnnetd: %s\n", message);
    return 1;
  }
  if (!NS_Init()) {
    fprintf(stderr, "qrnnetd: the shared folder's paths do not fit (VELMORA_ROOT too long)\n");
    return 1;
  }
  char failed[300];
  if (!NS_MakeFolders(failed, sizeof failed)) {
    Complain("cannot create or write the folder", failed[0] ? failed : "below VELMORA_ROOT");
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
  int tcp_listeners = 0;
  for (const in_addr& a : addresses) {
    if (tcp_listeners >= QRN_LISTEN_MAX) break;
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, text, sizeof text);
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
      for (const pollfd& p : g_listeners) close(p.fd);
      g_listeners.clear();
      g_local_of.clear();
      return 1;
    }
    g_listeners.push_back({s, POLLIN, 0});
    g_local_of.push_back(0);
    ++tcp_listeners;
    // Beside a loopback address, its local socket; a name another process
    // holds already is left to it (clients then use TCP).
    sockaddr_un local{};
    socklen_t local_len = 0;
    if (QRN_LocalAddress(a, port, &local, &local_len)) {
      const int u = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (u >= 0 && bind(u, reinterpret_cast<sockaddr*>(&local), local_len) == 0 && listen(u, SOMAXCONN) == 0) {
        g_listeners.push_back({u, POLLIN, 0});
        g_local_of.push_back(a.s_addr);
      } else {
        DEBUG_MSG(kTag, "No local socket beside %s: %s", text, strerror(errno));
        if (u >= 0) close(u);
      }
    }
  }
  SizeWaitingList();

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

  // The wait's descriptors: the listening sockets, then the silent waiting
  // connections in list order.
  std::vector<pollfd> polled;
  // Requests that no daemon prints (their daemon died): taken up at start and
  // then at every scan time.
  int64_t next_scan = 0;
  while (!g_stop) {
    Collect();
    if (g_stop) break;
    StartReady();
    int64_t now = NS_NowMs();
    if (now >= next_scan) {
      TakeUpPrintWork();
      next_scan = now + NS_PRINT_WORK_SCAN_S * 1000;
    }
    int64_t wait = DropSilent(now);
    if (wait < 0 || next_scan - now < wait) wait = next_scan - now;
    const bool accepting = now >= g_accept_pause && (g_waiting.size() < g_waiting_max || SilentCount() > 0 ||
                                                      CappedCount() > 0);
    if (!accepting && now < g_accept_pause && (wait < 0 || g_accept_pause - now < wait))
      wait = g_accept_pause - now;
    if (static_cast<int>(g_children.size()) < NS_MaxConnections)
      DEBUG_MSG(kTag, "Listening...");
    else
      DEBUG_MSG(kTag, "Connection processes at their limit (%d)", NS_MaxConnections);
    polled.clear();
    for (const pollfd& p : g_listeners) polled.push_back({p.fd, static_cast<short>(accepting ? POLLIN : 0), 0});
    for (const Waiting& w : g_waiting)
      if (!w.ready) polled.push_back({w.fd, POLLIN, 0});
    timespec ts = {static_cast<time_t>(wait / 1000), static_cast<long>(wait % 1000) * 1000000};
    int r = ppoll(polled.data(), polled.size(), wait < 0 ? nullptr : &ts, &waiting);
    if (r < 0 && errno == EINTR) continue;
    rlimit files{};
    if (r < 0 && errno == EINVAL && polled.size() > g_listeners.size() && getrlimit(RLIMIT_NOFILE, &files) == 0) {
      // The descriptor limit was lowered under the server: the oldest silent
      // connections go until the wait fits it again.
      FitWaitingList(files.rlim_cur);
      while (g_waiting.size() > g_waiting_max && DropOldestSilent()) {
      }
      while (g_listeners.size() + SilentCount() >= files.rlim_cur && DropOldestSilent()) {
      }
      if (g_listeners.size() < files.rlim_cur) continue;
      errno = EINVAL;
    }
    if (r < 0) {
      fprintf(stderr, "qrnnetd: waiting for connections failed: %s\n", strerror(errno));
      break;
    }
    if (r == 0) continue;
    now = NS_NowMs();
    // First bytes or an early end on the silent connections.
    size_t at = g_listeners.size(), kept = 0;
    for (Waiting& w : g_waiting) {
      if (!w.ready) {
        const short got = polled[at++].revents;
        if (got && !Arrived(&w)) continue;  // closed
      }
      g_waiting[kept++] = w;
    }
    g_waiting.resize(kept);
    for (size_t i = 0; i < g_listeners.size(); ++i)
      if (polled[i].revents & POLLIN) AcceptAll(g_listeners[i].fd, g_local_of[i], now);
  }
  DEBUG_MSG(kTag, "Stopping");
  for (const pollfd& p : g_listeners) close(p.fd);
  g_listeners.clear();
  g_local_of.clear();
  for (const Waiting& w : g_waiting) close(w.fd);
  g_waiting.clear();
  EndChildren();
  sigprocmask(SIG_SETMASK, &waiting, nullptr);
  return 0;
}
