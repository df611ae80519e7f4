// The line ring of the layout stream on one machine (see pd_ring.h).
//
// Wake-ups: a side that must wait stores the count it waits for in its
// "wants" word, looks at the other's counter once more and sleeps on it
// (futex) for at most kNapMs; the other side wakes it only when it has
// published at least that count. Between naps the sleeper looks at the
// socket: the other side's end (its process died or gave up) fails the
// page, and so does a page that makes no progress for PD_IoTimeout seconds.
#include "printd/pd_ring.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "printd/printd.h"

int LS_UseRing = 1;
int LS_RingPages = 0;

namespace {

constexpr int kNapMs = 50;
constexpr int kPublishLines = 8;  // the server publishes its count this often

using Word = std::atomic_ref<uint32_t>;
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

int64_t NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void Sleep(uint32_t* word, uint32_t seen) {
  timespec nap = {0, kNapMs * 1000000L};
  syscall(SYS_futex, word, FUTEX_WAIT, seen, &nap, nullptr, 0);
}

void Wake(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

// The other side's end of the socket: closed, failed, or bytes where none
// are due.
bool PeerGone(int sock) {
  pollfd p = {sock, POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && p.revents != 0;
}

// Waits until the other side's counter reaches need; asleep, it asks to be
// woken at wake_at (at least need: a later wake-up saves wake-ups, the nap
// bounds the wait either way). Every value read is
// checked: never below what was seen before, never above this side's own
// count plus add, nor above cap (what the ring or the page allows). 1 when
// reached (*seen updated), 0 when the other side ended or stalled, -1 for an
// unsound value.
int WaitFor(uint32_t* counter, uint32_t* wants, uint32_t need, uint32_t wake_at, uint32_t* seen, uint32_t* own,
            uint32_t add, uint32_t cap, int sock) {
  const auto timeout = static_cast<int64_t>(PD_IoTimeout) * 1000;
  int64_t deadline = NowMs() + timeout;
  // The other side's value, checked; false when unsound.
  auto look = [&](std::memory_order order, uint32_t* v) {
    *v = Word(*counter).load(order);
    const uint64_t hi = std::min<uint64_t>(cap, static_cast<uint64_t>(Word(*own).load(std::memory_order_acquire)) + add);
    const uint32_t last = Word(*seen).load(std::memory_order_relaxed);
    if (*v < last || *v > hi) return false;
    if (*v != last) {
      deadline = NowMs() + timeout;
      Word(*seen).store(*v, std::memory_order_relaxed);
    }
    return true;
  };
  for (;;) {
    uint32_t v;
    if (!look(std::memory_order_acquire, &v)) return -1;
    if (v >= need) return 1;
    Word(*wants).store(std::max(need, wake_at), std::memory_order_seq_cst);
    const uint32_t before = v;
    if (!look(std::memory_order_seq_cst, &v)) return -1;
    if (v == before) Sleep(counter, v);
    Word(*wants).store(0, std::memory_order_relaxed);
    if (!look(std::memory_order_acquire, &v)) return -1;
    if (v >= need || v != before) continue;
    if (PeerGone(sock) || NowMs() > deadline) {
      // A last look: the other side may have finished just before it went.
      if (!look(std::memory_order_acquire, &v)) return -1;
      return v >= need ? 1 : 0;
    }
  }
}

// One side's view of a mapped ring: the geometry as this side fixed it,
// never read again from the shared header.
struct Ring {
  uint8_t* map = nullptr;
  size_t map_bytes = 0;
  uint64_t data_bytes = 0;
  int width = 0, lines = 0, slots = 0;
  size_t line_bytes = 0;
  int sock = -1;
  bool active = false;
  uint32_t own = 0;   // this side's counter
  uint32_t seen = 0;  // the other side's, as last checked
  LsRingHeader* Header() { return reinterpret_cast<LsRingHeader*>(map); }
  uint32_t* Line(uint32_t y) {
    return reinterpret_cast<uint32_t*>(map + LS_RING_DATA_OFFSET + (y % static_cast<uint32_t>(slots)) * line_bytes);
  }
  void Unmap() {
    if (map) munmap(map, map_bytes);
    *this = Ring{};
  }
};

Ring g_client, g_server;

}  // namespace

int LS_RingCheck(const void* header, size_t header_bytes, uint64_t file_bytes, uint64_t* data_bytes) {
  if (header_bytes < sizeof(LsRingHeader)) return LS_RING_BAD_HEADER;
  LsRingHeader h;
  std::memcpy(&h, header, sizeof h);
  if (h.magic != LS_RING_MAGIC || h.version != LS_RING_VERSION || h.data_offset != LS_RING_DATA_OFFSET ||
      h.data_bytes == 0 || h.data_bytes > LS_RING_DATA_MAX || file_bytes < LS_RING_DATA_OFFSET ||
      h.data_bytes > file_bytes - LS_RING_DATA_OFFSET)
    return LS_RING_BAD_HEADER;
  *data_bytes = h.data_bytes;
  return LS_RING_OK;
}

int LS_RingSlots(uint64_t data_bytes, int width) {
  if (width <= 0 || width > PD_LINE_MAX) return 0;
  const uint64_t n = data_bytes / (static_cast<uint64_t>(width) * 4) / LS_RING_ALIGN * LS_RING_ALIGN;
  return static_cast<int>(std::min<uint64_t>(n, static_cast<uint64_t>(PD_LINES_MAX)));
}

// --- job daemon ---------------------------------------------------------------

int LS_RingCreate(int max_width) {
  LS_RingClose();
  if (max_width <= 0 || max_width > PD_LINE_MAX) return -1;
  // LS_RING_LINES lines where they fit the memory allowed, else fewer (the
  // drivers then copy the lines out as they read them).
  const uint64_t line_bytes = static_cast<uint64_t>(max_width) * 4;
  const uint64_t fit = LS_RING_MEMORY / line_bytes / LS_RING_ALIGN * LS_RING_ALIGN;
  const uint64_t data = line_bytes * std::clamp<uint64_t>(fit, LS_RING_ALIGN, LS_RING_LINES);
  if (data > LS_RING_DATA_MAX) return -1;
  const int fd = memfd_create("velmora-lines", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  const size_t bytes = LS_RING_DATA_OFFSET + static_cast<size_t>(data);
  void* map = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0 &&
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
    map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return -1;
  }
  g_client.map = static_cast<uint8_t*>(map);
  g_client.map_bytes = bytes;
  g_client.data_bytes = data;
  LsRingHeader* h = g_client.Header();
  h->magic = LS_RING_MAGIC;
  h->version = LS_RING_VERSION;
  h->data_offset = LS_RING_DATA_OFFSET;
  h->data_bytes = data;
  return fd;
}

int LS_RingStart(int width, int lines, int sock) {
  Ring& r = g_client;
  if (!r.map) return 0;
  if (Word(r.Header()->accepted).load(std::memory_order_acquire) != LS_RING_ACCEPTED) {
    LS_RingClose();
    return 0;
  }
  // Taken: the lines are in the ring or nowhere.
  const int slots = LS_RingSlots(r.data_bytes, width);
  if (lines < 0 || slots == 0) {
    LS_RingClose();
    return -1;
  }
  r.width = width;
  r.lines = lines;
  r.slots = slots;
  r.line_bytes = static_cast<size_t>(width) * 4;
  r.sock = sock;
  r.active = true;
  ++LS_RingPages;
  return 1;
}

int LS_RingActive() { return g_client.active ? 1 : 0; }

int LS_RingHolds() { return g_client.active ? g_client.slots : 0; }

int LS_RingView(int y, int count, uint32_t* scratch, const uint32_t** at) {
  Ring& r = g_client;
  const uint32_t own = Word(r.own).load(std::memory_order_acquire);
  if (!r.active || y < 0 || count <= 0 || static_cast<uint32_t>(y) < own || count > r.slots ||
      y > r.lines - count || static_cast<int64_t>(y) + count > static_cast<int64_t>(own) + r.slots)
    return -1;
  LsRingHeader* h = r.Header();
  const uint32_t end = static_cast<uint32_t>(y + count);
  if (Word(r.seen).load(std::memory_order_relaxed) < end &&
      WaitFor(&h->produced, &h->client_wants, end, end, &r.seen, &r.own, static_cast<uint32_t>(r.slots),
              static_cast<uint32_t>(r.lines), r.sock) != 1)
    return -1;
  const int first = y % r.slots;
  if (first + count <= r.slots) {
    *at = r.Line(static_cast<uint32_t>(y));
    return 0;
  }
  const size_t head = static_cast<size_t>(r.slots - first);
  std::memcpy(scratch, r.Line(static_cast<uint32_t>(y)), head * r.line_bytes);
  std::memcpy(scratch + head * static_cast<size_t>(r.width), r.Line(0),
              (static_cast<size_t>(count) - head) * r.line_bytes);
  *at = scratch;
  return 0;
}

void LS_RingRelease(int end) {
  Ring& r = g_client;
  const uint32_t e = static_cast<uint32_t>(end);
  if (!r.active || end <= 0 || e <= Word(r.own).load(std::memory_order_relaxed) ||
      e > Word(r.seen).load(std::memory_order_relaxed))
    return;
  Word(r.own).store(e, std::memory_order_release);
  LsRingHeader* h = r.Header();
  Word(h->consumed).store(e, std::memory_order_seq_cst);
  const uint32_t w = Word(h->server_wants).load(std::memory_order_seq_cst);
  if (w != 0 && e >= w) Wake(&h->consumed);
}

int LS_RingRead(int y, int count, uint32_t* into) {
  // Past the ring's size the lines come a ring's worth at a time.
  while (count > 0) {
    const int n = std::min(count, g_client.slots);
    const uint32_t* at = nullptr;
    if (LS_RingView(y, n, into, &at) != 0) return -1;
    if (at != into) std::memcpy(into, at, static_cast<size_t>(n) * g_client.line_bytes);
    LS_RingRelease(y + n);
    y += n;
    count -= n;
    into += static_cast<size_t>(n) * static_cast<size_t>(g_client.width);
  }
  return 0;
}

void LS_RingClose() { g_client.Unmap(); }

// --- layout server ------------------------------------------------------------

int LS_RingAttach(int fd) {
  LS_RingDetach();
  struct stat st;
  char link[64], target[16] = {};
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const int seals = fcntl(fd, F_GET_SEALS);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || seals < 0 ||
      (seals & (F_SEAL_SHRINK | F_SEAL_SEAL)) != (F_SEAL_SHRINK | F_SEAL_SEAL) || n < 7 ||
      std::strncmp(target, "/memfd:", 7) != 0) {
    close(fd);
    return LS_RING_NOT_MEMFD;
  }
  LsRingHeader h;
  uint64_t data = 0;
  if (pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
      LS_RingCheck(&h, sizeof h, static_cast<uint64_t>(st.st_size), &data) != LS_RING_OK) {
    close(fd);
    return LS_RING_BAD_HEADER;
  }
  const size_t bytes = LS_RING_DATA_OFFSET + static_cast<size_t>(data);
  // The pages are there already (the job daemon made them): mapped at once
  // instead of one fault each.
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return LS_RING_NO_MAP;
  g_server.map = static_cast<uint8_t*>(map);
  g_server.map_bytes = bytes;
  g_server.data_bytes = data;
  return LS_RING_OK;
}

int LS_RingTake(int width) {
  Ring& r = g_server;
  if (!r.map) return 0;
  r.slots = LS_RingSlots(r.data_bytes, width);
  if (r.slots == 0) {
    LS_RingDetach();
    return 0;
  }
  r.width = width;
  r.line_bytes = static_cast<size_t>(width) * 4;
  r.active = true;
  Word(r.Header()->accepted).store(LS_RING_ACCEPTED, std::memory_order_release);
  return 1;
}

int LS_RingSend(int sock) {
  Ring& r = g_server;
  if (!r.active || Page.width != r.width || Page.lines < 0) return -1;
  LsRingHeader* h = r.Header();
  const size_t line_bytes = r.line_bytes;
  // Lines that write every pixel go straight into the ring; others are laid
  // over the previous line in Pline and copied.
  const bool direct = IM_LinesComplete();
  const uint32_t lines = static_cast<uint32_t>(Page.lines), slots = static_cast<uint32_t>(r.slots);
  auto publish = [&] {
    Word(h->produced).store(r.own, std::memory_order_seq_cst);
    const uint32_t w = Word(h->client_wants).load(std::memory_order_seq_cst);
    if (w != 0 && r.own >= w) Wake(&h->produced);
  };
  for (uint32_t y = 0; y < lines; ++y) {
    if (y >= r.seen + slots) {
      publish();  // what is laid goes out before the wait
      // Woken once half the ring is free again, not for every block.
      const uint32_t need = y - slots + 1;
      if (WaitFor(&h->consumed, &h->server_wants, need, std::min(r.own, need + slots / 2), &r.seen, &r.own, 0,
                  UINT32_MAX, sock) != 1)
        return -1;
    }
    uint32_t* row = r.Line(y);
    if (direct) {
      if (IM_LayLine(static_cast<int>(y), row) != 0) return -1;
    } else {
      if (IM_getline(static_cast<int>(y)) != 0) return -1;
      std::memcpy(row, Pline.data(), line_bytes);
    }
    r.own = y + 1;
    if (r.own % kPublishLines == 0 || r.own == lines) publish();
  }
  return 0;
}

void LS_RingDetach() { g_server.Unmap(); }
