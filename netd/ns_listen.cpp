// Listening side of qrnnetd: binds every IPv4 address of "localhost", of the
// host name and of the machine's interfaces (at most QRN_LISTEN_MAX sockets),
// waits for connections and forks one connection process per accepted socket.
// VELMORA_PORT moves the port; VELMORA_LISTEN names the one address to bind
// instead (private instances on loopback).
//
// Listener states:
//   start     -> sockets bound          -> listening (QRNnetd)
//   start     -> no socket              -> ends, status -1
//   listening -> socket readable        -> accept, fork (NS_Accept)
//   listening -> wait fails (not EINTR) -> sockets closed, returns 0
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "netd/netd.h"

namespace {

constexpr const char* kTag = "QRNnetd";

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

void sigchld_handler(int) {
  // Signals of several ended children may arrive as one: collect them all.
  int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

void NS_Accept(int sock) {
  auto* conn = static_cast<NetConnRec*>(std::calloc(1, sizeof(NetConnRec)));
  if (!conn) {
    close(sock);
    return;
  }
  conn->sock = sock;
  pid_t pid = fork();
  if (pid == 0) NS_SwitchCommand(conn);
  if (pid < 0) DEBUG_MSG(kTag, "NS_Accept fork failed");
  close(sock);
  std::free(conn);
}

int QRNnetd() {
  if (!NS_Init()) return -1;
  const int port = QRN_Port();
  std::vector<pollfd> socks;
  for (const in_addr& a : NS_ListenAddresses()) {
    if (static_cast<int>(socks.size()) >= QRN_LISTEN_MAX) break;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) continue;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = a;
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, 5) != 0) {
      close(s);
      continue;
    }
    socks.push_back({s, POLLIN, 0});
  }
  if (socks.empty()) {
    DEBUG_MSG(kTag, "No socket opened");
    return -1;
  }
  for (;;) {
    DEBUG_MSG(kTag, "Listening...");
    for (pollfd& p : socks) p.revents = 0;
    int r = poll(socks.data(), socks.size(), -1);
    if (r == 0 || (r < 0 && errno == EINTR)) continue;
    if (r < 0) break;
    for (const pollfd& p : socks) {
      if (!(p.revents & POLLIN)) continue;
      int c;
      do {
        c = accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
      } while (c < 0 && errno == EINTR);
      if (c < 0) {
        DEBUG_MSG(kTag, "accept failed");
        continue;
      }
      DEBUG_MSG(kTag, "Socket ID %d", c);
      NS_Accept(c);
    }
  }
  for (const pollfd& p : socks) close(p.fd);
  return 0;
}
