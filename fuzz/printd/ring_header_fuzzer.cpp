// Feeds one input as the memfd a job daemon passes to a layout server with
// its request: the header check alone, then the whole taking of the ring
// (seals, header, mapping) and the slots it gives a line width, which must
// stay inside the mapped lines.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "printd/pd_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t lines_bytes = 0;
  if (LS_RingCheck(data, size, size, &lines_bytes) == LS_RING_OK &&
      (lines_bytes == 0 || LS_RING_DATA_OFFSET + lines_bytes > size))
    __builtin_trap();
  const int fd = memfd_create("ring-fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return 0;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 || (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return 0;
  }
  const int r = LS_RingAttach(fd);  // closes fd
  if (r == LS_RING_OK) {
    // A width from the input's last bytes: the slots it gives fit the lines.
    uint16_t w = 0;
    if (size >= 2) std::memcpy(&w, data + size - 2, 2);
    const int slots = LS_RingSlots(lines_bytes, w);
    if (slots < 0 || static_cast<uint64_t>(slots) * w * 4 > lines_bytes || slots % LS_RING_ALIGN != 0) __builtin_trap();
    LS_RingTake(w);
  }
  LS_RingDetach();
  return 0;
}
