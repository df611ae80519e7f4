// The print services' files of outside bytes: the first byte chooses the
// file, the rest is its content. The request-id counter ("qrn_request_id" in
// the service's own folder) is read by a "create id" command on a connection
// to the server's command loop; the dither matrix ("zk-printd.mtx", exactly
// 131072 bytes: a shorter input is repeated to that size when its second byte
// is odd) by the print daemon's threshold reader. Everything lies in a
// private root (VELMORA_ROOT) made at start.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "netd/netd.h"
#include "netd/qrn_protocol.h"
#include "platform/platform.h"
#include "printd/printd.h"

namespace {

std::string g_root;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

void ReadCounter(const uint8_t* bytes, size_t n) {
  const std::string own = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora/" + OS_GetUserName();
  std::filesystem::create_directories(own);
  chmod(own.c_str(), 0700);
  const std::string path = own + "/qrn_request_id";
  unlink(path.c_str());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (n) std::fwrite(bytes, 1, n, f);
    std::fclose(f);
  }
  chmod(path.c_str(), 0600);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  std::thread client([fd = pair[0]] {
    const uint32_t probe = QRN_PROBE;
    std::string bytes(reinterpret_cast<const char*>(&probe), 4);
    bytes += std::string(QRN_PREFIX, sizeof QRN_PREFIX);
    bytes += static_cast<char>(QRN_CREATE_ID);
    OS_SendFull(fd, bytes.data(), bytes.size());
    shutdown(fd, SHUT_WR);
    char sink[256];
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
}

void ReadMatrix(const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> file(bytes, bytes + n);
  if (n > 1 && (bytes[0] & 1)) {
    file.resize(131072);
    for (size_t i = n; i < file.size(); ++i) file[i] = bytes[i % n];
  }
  static uint8_t matrix[65536];
  DT_ParseThresholdFile(file, matrix);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/service-files-fuzz-XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_root = templ;
  std::atexit(RemoveRoot);
  setenv("VELMORA_ROOT", g_root.c_str(), 1);
  setenv("CUPS_SERVER", (g_root + "/no-cups.sock").c_str(), 1);
  std::filesystem::create_directories(g_root + "/Users/Shared/Velmora");
  std::filesystem::create_directories(g_root + "/var/tmp/Kalvion");
  NS_Sandbox = 1;
  if (!NS_Init()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  if (data[0] % 2 == 0)
    ReadCounter(data + 1, size - 1);
  else
    ReadMatrix(data + 1, size - 1);
  return 0;
}
