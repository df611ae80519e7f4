// The print services' files of outside bytes: the first byte chooses the
// file, the rest is its content. The request-id counter ("qrn_request_id" in
// the service's own folder) is read by a "create id" command on a connection
// to the server's command loop; the dither matrix ("zk-printd.mtx", exactly
// 131072 bytes: a shorter input is repeated to that size when its second byte
// is odd) by the print daemon's threshold reader. Everything lies in a
// private root (VELMORA_ROOT) made at start.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/netd/server_harness.h"
#include "netd/qrn_protocol.h"
#include "platform/platform.h"
#include "printd/printd.h"

namespace {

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
  const uint32_t probe = QRN_PROBE;
  std::string command(reinterpret_cast<const char*>(&probe), 4);
  command += std::string(QRN_PREFIX, sizeof QRN_PREFIX);
  command += static_cast<char>(QRN_CREATE_ID);
  FuzzServeConnection(command.data(), command.size());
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
  const std::string root = FuzzServerStart("service-files-fuzz");
  std::filesystem::create_directories(root + "/Users/Shared/Velmora");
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
