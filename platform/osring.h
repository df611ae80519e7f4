// Rings of memory: the pages of one shared memory block mapped twice, one
// copy right after the other, so that a run of up to the block's size read
// or written from any byte of the first copy wraps around into the block's
// start. A buffer kept in a ring moves where it begins instead of moving its
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// A ring of at least min_bytes (whole pages, *bytes receives the size): 2 *
// *bytes of address space, zero-filled, not given to a forked child. Null when
// the system cannot map one.
uint8_t* OS_RingMap(size_t min_bytes, size_t* bytes);
// Unmaps a ring of OS_RingMap (map and its size as returned).
void OS_RingFree(uint8_t* map, size_t bytes);
// The byte offset start + delta taken around a ring of the given size.
size_t OS_RingOffset(size_t start, int64_t delta, size_t bytes);

// Private anonymous memory of bytes (whole pages) that starts on a 2 MiB
// boundary when it spans one, so that all of it but a tail shorter than a
// large page can be given large pages; nothing is mapped beyond its own
// pages, so it is unmapped as any mapping of that size. Null when there is
// no room.
void* OS_MapLargeAligned(size_t bytes);

// Stores that went past the cache are ordered with the thread's later ones
// only after OS_StreamFence, which a thread calls before others read what it
// wrote.
void OS_StreamFence();

// Asks for the cache line holding p to be brought in, without waiting for it
// and without any fault for an address that is not mapped. Unlike the
// compiler's own prefetch it is never dropped: a function that does nothing
// but prefetch would otherwise be taken for one without effects and its calls
// removed.
inline void OS_Prefetch(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
#endif
}
