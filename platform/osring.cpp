// Rings of memory over a memfd mapped twice end to end.
#include "platform/osring.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// Reserves twice the block's size as one inaccessible range, then maps the same memfd pages over
// both halves, so bytes i and i + size are the same memory. OS_RingOffset keeps a moving start
// inside the first copy, and OS_RingFree doubles the single size itself. Aligned mapping and the
// store fence work independently of rings.
uint8_t* OS_RingMap(size_t min_bytes, size_t* bytes) {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || min_bytes == 0 || !bytes) return nullptr;
  const size_t p = static_cast<size_t>(page);
  // Keeps both the rounding up and the later 2 * size from overflowing.
  if (min_bytes > (SIZE_MAX / 2) - p) return nullptr;
  const size_t size = (min_bytes + p - 1) / p * p;
  const int fd = memfd_create("velmora-ring", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* area = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    area = mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  bool ok = area != MAP_FAILED;
  auto* map = static_cast<uint8_t*>(area);
  // MAP_FIXED replaces whatever is at its address, so it must stay within the range reserved
  // above.
  for (int half = 0; ok && half < 2; ++half)
    ok = mmap(map + half * size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
  // The mappings keep the memory alive without the descriptor.
  close(fd);
  // A child started by fork only execs: it is given none of the ring.
  if (ok) madvise(map, 2 * size, MADV_DONTFORK);
  if (!ok) {
    if (area != MAP_FAILED) munmap(area, 2 * size);
    return nullptr;
  }
  *bytes = size;
  return map;
}

void OS_RingFree(uint8_t* map, size_t bytes) {
  if (map && bytes) munmap(map, 2 * bytes);
}

size_t OS_RingOffset(size_t start, int64_t delta, size_t bytes) {
  if (bytes == 0) return 0;
  const auto size = static_cast<int64_t>(bytes);
  int64_t at = (static_cast<int64_t>(start % bytes) + delta % size) % size;
  // The remainder takes the sign of the sum: start 1, delta -3, bytes 8 gives -2, then 6.
  if (at < 0) at += size;
  return static_cast<size_t>(at);
}

void* OS_MapLargeAligned(size_t bytes) {
  constexpr size_t kLarge = size_t{2} << 20;
  const long page_size = sysconf(_SC_PAGESIZE);
  const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kLarge) return nullptr;
  if (bytes < kLarge || kLarge % page != 0) {
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return map == MAP_FAILED ? nullptr : map;
  }
  const size_t room = bytes + kLarge;
  void* area = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const uintptr_t from = reinterpret_cast<uintptr_t>(area);
  // Rounds up to the boundary: from 0x201000 gives 0x400000, and the 0x1ff000 bytes in front are
  // unmapped below.
  const uintptr_t start = (from + kLarge - 1) & ~(uintptr_t{kLarge} - 1);
  const uintptr_t end = start + (bytes + page - 1) / page * page;
  if (start > from) munmap(area, start - from);
  if (from + room > end) munmap(reinterpret_cast<void*>(end), from + room - end);
  return reinterpret_cast<void*>(start);
}

void OS_StreamFence() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}
