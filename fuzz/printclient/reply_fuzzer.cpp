// Feeds one input as a print-queue server's replies to the client: the first
// byte chooses the command, the rest is what the server sends back (then the
// server closes its side). A thread plays the server over a socket pair and
// drains what the client sends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "platform/osio.h"

namespace {
std::string g_folder;
void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

// One command of the client with buffers of a caller's usual sizes.
void RunCommand(int fd, int which) {
  std::vector<char> buffer(64 * 1248);
  uint8_t mark = 0;
  char id[QRN_ID_FIELD] = "123456789012345";
  int r = 0;
  switch (which % 11) {
    case 0: r = NC_GetPrintQueue(fd, buffer.data(), buffer.size()); break;
    case 1: r = NC_GetPrinterList(fd, &mark, buffer.data(), buffer.size()); break;
    case 2: r = NC_GetScannerList(fd, &mark, buffer.data(), 100); break;
    case 3: r = NC_WritePrintRequest(fd, id, buffer.data(), 1248); break;
    case 4: {
      const std::string local = g_folder + "/copied.gamut";
      r = NC_CopyGamutFile(fd, "Printer", "Profile", local.c_str());
      std::remove(local.c_str());
      break;
    }
    case 5: r = NC_CreateRequestID(fd, id); break;
    case 6: r = NC_RemovePrintRequest(fd, id); break;
    case 7: r = NC_RemoveFile(fd, "/var/tmp/Kalvion/x"); break;
    case 8: r = NC_StartLayoutServer(fd); break;
    case 9: {
      ProfileListEntry entries[16];
      r = NC_GetProfileList(fd, "Printer", entries, 16);
      break;
    }
    default: {
      uint32_t word;
      r = NC_Read(fd, &word, sizeof word);
      break;
    }
  }
  volatile int sink = r;
  (void)sink;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/nc-fuzz-XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_folder = templ;
  std::atexit(RemoveFolder);
  setenv("VELMORA_ROOT", g_folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::thread server([fd = pair[1], data, size] {
    OS_SendFull(fd, data + 1, size - 1);  // the client may stop reading early
    shutdown(fd, SHUT_WR);
    char sink[4096];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
  });
  RunCommand(pair[0], data[0]);
  shutdown(pair[0], SHUT_RDWR);
  server.join();
  close(pair[0]);
  close(pair[1]);
  return 0;
}
