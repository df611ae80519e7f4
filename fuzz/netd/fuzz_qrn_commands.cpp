// Feeds one input as the bytes of a connection to the print-queue server's
// connection loop (probe, headers, the front gate and every command), in
// process: no program is started and replies are drained by a thread. The
// server's folders live in a private root; the system print service is a
// socket that does not exist.
#include <cstddef>
#include <cstdint>

#include "fuzz/netd/server_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzServerStart("qrn-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  FuzzServeConnection(data, size);
  return 0;
}
