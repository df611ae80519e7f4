// Feeds one input as a spool file to SPL_ReadRequest, then treats the record
// as the daemons do: its byte order converted and its id checked. The file
// lies in a private folder (the reader follows no link, so no /proc path).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/osio.h"
#include "printd/request.h"

namespace {
std::string g_folder;
void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/spool-fuzz-XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_folder = templ;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string path = g_folder + "/123456789012345.spl";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  const bool written = OS_WriteFull(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!written) return 0;
  PrintRequest r;
  if (SPL_ReadRequest(path.c_str(), &r)) {
    PrintRequest swapped = r;
    cv_request(&swapped);
    volatile int id_ok = PR_IsRequestId(r.id, sizeof r.id);
    (void)id_ok;
  }
  return 0;
}
