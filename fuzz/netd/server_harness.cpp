// The print-queue server in process for the fuzz targets; see server_harness.h.
#include "fuzz/netd/server_harness.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "netd/netd.h"
#include "platform/platform.h"

namespace {

// Backs the pointer FuzzServerStart returns, so a second start would invalidate the earlier one.
std::string g_root;

void RemoveRoot() {
  // The error_code overload keeps a failed removal from throwing inside an exit handler.
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

}  // namespace

const char* FuzzServerStart(const char* prefix) {
  std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back(0);
  if (!mkdtemp(templ.data())) std::abort();
  g_root = templ.data();
  std::atexit(RemoveRoot);
  // The final 1 replaces a VELMORA_ROOT that is already set.
  setenv("VELMORA_ROOT", g_root.c_str(), 1);
  setenv("CUPS_SERVER", (g_root + "/no-cups.sock").c_str(), 1);
  std::filesystem::create_directories(g_root + "/Users/Shared");
  std::filesystem::create_directories(g_root + "/var/tmp/Kalvion");
  NS_Reset();
  NS_Sandbox = 1;
  if (!NS_Init()) std::abort();
  return g_root.c_str();
}

void FuzzServeConnection(const void* bytes, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  // Sending from a second thread keeps a large input from filling the socket buffer and blocking
  // before NS_Serve reads.
  std::thread client([fd = pair[0], bytes, size] {
    OS_SendFull(fd, bytes, size);  // the server may stop reading early
    shutdown(fd, SHUT_WR);
    char sink[65536];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
  });
  NetConnRec conn{};
  conn.sock = pair[1];
  NS_Serve(&conn);
  delete conn.names;
  // Must precede the join: the client's recv loop ends once this end closes. The join then keeps
  // bytes valid while the thread uses them.
  close(pair[1]);
  client.join();
  close(pair[0]);
}
