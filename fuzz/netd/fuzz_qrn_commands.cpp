// Feeds one input as the bytes of a connection to the print-queue server's
// connection loop (probe, headers, the front gate and every command), in
// process: no program is started and replies are drained by a thread. The
// server's folders live in a private root; the system print service is a
// socket that does not exist.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "netd/netd.h"
#include "platform/platform.h"

namespace {
std::string g_root;
void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/qrn-fuzz-XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  const std::string root = g_root = templ;
  std::atexit(RemoveRoot);
  setenv("VELMORA_ROOT", root.c_str(), 1);
  setenv("CUPS_SERVER", (root + "/no-cups.sock").c_str(), 1);
  std::filesystem::create_directories(root + "/Users/Shared");
  std::filesystem::create_directories(root + "/var/tmp/Kalvion");
  NS_Sandbox = 1;
  if (!NS_Init()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::thread client([fd = pair[0], data, size] {
    OS_SendFull(fd, data, size);  // the server may stop reading early
    shutdown(fd, SHUT_WR);
    char sink[65536];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
  });
  NetConnRec conn{};
  conn.sock = pair[1];
  NS_Serve(&conn);
  delete conn.names;
  close(pair[1]);
  client.join();
  close(pair[0]);
  return 0;
}
