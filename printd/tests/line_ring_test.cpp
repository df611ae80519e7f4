// The line ring of the layout stream: the same printer bytes through the
// ring as through the connection for every driver, a server that dies or
// lies about its counters fails the page in time, and descriptors or
// headers that are not a sound ring are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "printd/pd_driver_internal.h"
#include "printd/pd_ring.h"
#include "printd/printd.h"
#include "testsupport/pd_testkit.h"

using namespace std::chrono_literals;

namespace {

PdPreset Preset(int halftone) {
  PdPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  p.halftone = static_cast<int16_t>(halftone);
  p.quality = 1;
  return p;
}

struct UseRing {
  explicit UseRing(int on) { LS_UseRing = on; }
  ~UseRing() { LS_UseRing = 1; }
};

TEST(StreamRing, EveryDriverWritesTheSameBytesThroughTheRingAsThroughTheConnection) {
  // 708 x 472 dots at 300 dpi: more lines than the ring holds, and a last
  // block that is not whole.
  const std::string path = pdtest::TempFolder() + "/ring-page.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(640, 430, 17), path));
  struct Case {
    const char* driver;
    const char* mode;
    int halftone, dpi;
  } cases[] = {
      {"HP-RTL", "", 0, 300},           {"HP-RTL", "", 1, 300},          {"HP-RTL", "", 2, 300},
      {"HP-RTL", "", 3, 300},           {"HP-RTL", "Mono", 1, 300},      {"HP-RTL", "Mono", 2, 300},
      {"HP-RTL", "Model 5xxx", 1, 300}, {"HP-RTL", "Encad", 0, 300},     {"EN-RTL", "", 1, 300},
      {"HP-PCL5", "", 0, 300},          {"Canon BJC", "", 0, 360},       {"Epson ESC/P2", "PhotoEX", 0, 360},
      {"PostScript", "L2 Color", 0, 300}, {"TekPhaser", "", 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.mode + " " + std::to_string(c.halftone));
    const PdPrinter p = pdtest::Printer("P", c.driver, c.mode, 'F', "");
    const PrintRequest rq = pdtest::Request(p, "x", path, 60, 40, c.dpi);
    pdtest::Output socket_out, ring_out;
    const int pages = LS_RingPages;
    {
      UseRing off(0);
      socket_out = pdtest::PrintToFile(p, Preset(c.halftone), rq);
    }
    EXPECT_EQ(LS_RingPages, pages);
    ring_out = pdtest::PrintToFile(p, Preset(c.halftone), rq);
    EXPECT_EQ(LS_RingPages, pages + 1) << "the lines did not come through the ring";
    EXPECT_EQ(socket_out.result, 0);
    EXPECT_EQ(ring_out.result, 0);
    EXPECT_GT(ring_out.lines, LS_RING_LINES);
    EXPECT_FALSE(ring_out.bytes.empty());
    EXPECT_TRUE(ring_out.bytes == socket_out.bytes);
  }
}

// A stand-in layout server in this process: the test's own mapping of the
// ring the job daemon's side created, and the socket's other end.
struct FakeServer {
  int sv[2] = {-1, -1};
  uint8_t* map = nullptr;
  size_t bytes = 0;
  LsRingHeader* h = nullptr;
  int width = 0;
  std::atomic<bool> quit{false};  // the reader stopped: the laying thread ends

  // A ring for lines of width pixels, taken, for a page of lines.
  bool Start(int w, int lines, int max_width = 0) {
    width = w;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    const int fd = LS_RingCreate(max_width ? max_width : w);
    if (fd < 0) return false;
    struct stat st;
    fstat(fd, &st);
    bytes = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return false;
    map = static_cast<uint8_t*>(m);
    h = reinterpret_cast<LsRingHeader*>(map);
    h->accepted = LS_RING_ACCEPTED;
    Page.width = w;
    Page.lines = lines;
    LS_Failed = 0;
    Socket = sv[0];
    return LS_RingStart(w, lines, sv[0]) == 1;
  }
  int Slots() const { return LS_RingSlots(h->data_bytes, width); }
  // Line y filled with its number, published.
  void Lay(int y) {
    auto* row = reinterpret_cast<uint32_t*>(map + LS_RING_DATA_OFFSET) + static_cast<size_t>(y % Slots()) * width;
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint32_t>(y * 1000 + x);
  }
  void Publish(uint32_t produced) {
    std::atomic_ref<uint32_t>(h->produced).store(produced);
    syscall(SYS_futex, &h->produced, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
  }
  // Lays the page's lines one after another, each only when the reader
  // has released the line a ring's length before it; ends early on quit.
  void LayAll(int lines) {
    const int slots = Slots();
    for (int y = 0; y < lines; ++y) {
      while (static_cast<int>(std::atomic_ref<uint32_t>(h->consumed).load()) + slots <= y) {
        if (quit) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      Lay(y);
      Publish(static_cast<uint32_t>(y + 1));
    }
  }
  ~FakeServer() {
    LS_RingClose();
    Socket = -1;
    if (map) munmap(map, bytes);
    for (int fd : sv)
      if (fd >= 0) close(fd);
  }
};

}  // namespace

TEST(StreamRing, LinesComeInOrderAcrossTheRingsEndInAnyCount) {
  FakeServer s;
  constexpr int kWidth = 50, kLines = 700;
  ASSERT_TRUE(s.Start(kWidth, kLines));
  const int slots = s.Slots();
  ASSERT_GE(slots, LS_RING_LINES);
  std::thread server([&] { s.LayAll(kLines); });
  std::vector<uint32_t> got(static_cast<size_t>(48) * kWidth);
  int y = 0;
  for (int step = 1; y < kLines; step = step % 37 + 6) {  // counts that straddle the end of the ring
    const int n = std::min(step, kLines - y);
    if (ReadLines(y, n, got.data()) != 0) break;
    bool same = true;
    for (int j = 0; j < n; ++j)
      for (int x = 0; x < kWidth; x += 7) same &= got[static_cast<size_t>(j) * kWidth + x] == static_cast<uint32_t>((y + j) * 1000 + x);
    EXPECT_TRUE(same) << "lines from " << y;
    y += n;
  }
  EXPECT_EQ(y, kLines);
  s.quit = true;
  server.join();
  EXPECT_EQ(LS_Failed, 0);
}

TEST(StreamRing, DriverHoldingBlocksInASmallRingGetsCopies) {
  // Lines four times as wide as the daemon made room for: the ring holds a
  // quarter of its lines, fewer than a driver may hold, so the blocks come
  // as copies; held in the ring they would be laid over.
  FakeServer s;
  constexpr int kWidth = 80, kLines = 500, kBlock = 32, kHeld = 4;
  ASSERT_TRUE(s.Start(kWidth, kLines, kWidth / 4));
  const int slots = s.Slots();
  ASSERT_LT(slots, LS_RING_LINES);
  ASSERT_GE(slots, kBlock);
  std::thread server([&] { s.LayAll(kLines); });
  std::vector<std::vector<uint32_t>> scratch(kHeld, std::vector<uint32_t>(static_cast<size_t>(kBlock) * kWidth));
  const uint32_t* held[kHeld] = {};
  int counts[kHeld] = {};
  bool sound = true;
  for (int b = 0; b * kBlock < kLines && sound; ++b) {
    // The block kHeld back is checked and passed only now.
    const int slot = b % kHeld;
    if (b >= kHeld) {
      const int y0 = (b - kHeld) * kBlock;
      for (int j = 0; j < counts[slot]; ++j) sound &= held[slot][static_cast<size_t>(j) * kWidth + 3] == static_cast<uint32_t>((y0 + j) * 1000 + 3);
      pddrv::DoneWith(y0 + counts[slot]);
    }
    counts[slot] = pddrv::ViewBlock(b * kBlock, kBlock, scratch[slot].data(), &held[slot]);
    if (counts[slot] <= 0) {
      ADD_FAILURE() << "block " << b << " not read";
      break;
    }
  }
  EXPECT_TRUE(sound) << "a held line was laid over";
  pddrv::DoneWith(kLines);
  s.quit = true;
  server.join();
}

TEST(StreamRing, ServerDyingMidPageFailsThePageAtOnce) {
  FakeServer s;
  ASSERT_TRUE(s.Start(40, 500));
  for (int y = 0; y < 5; ++y) s.Lay(y);
  s.Publish(5);
  std::vector<uint32_t> line(40);
  std::vector<uint32_t> five(5 * 40);
  ASSERT_EQ(ReadLines(0, 5, five.data()), 0);
  // The server's end of the socket goes (its process died) while the daemon
  // waits for line 5: the page fails well within the stream's time-out.
  std::thread death([&] {
    std::this_thread::sleep_for(100ms);
    close(s.sv[1]);
    s.sv[1] = -1;
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadLines(5, 1, line.data()), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_EQ(LS_Failed, 1);
  EXPECT_EQ(ReadLines(6, 1, line.data()), -1);  // never a stale line as success
  death.join();
}

TEST(StreamRing, UnsoundCountersFailThePage) {
  struct Case {
    const char* what;
    uint32_t first, then;  // produced counts the server publishes
  } cases[] = {
      {"beyond the page", 3, 600},
      {"beyond what the ring holds", 3, 400},
      {"going backwards", 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer s;
    ASSERT_TRUE(s.Start(30, 500));
    ASSERT_LT(s.Slots(), 400);
    s.Publish(c.first);
    std::vector<uint32_t> lines(static_cast<size_t>(30) * 3);
    ASSERT_EQ(ReadLines(0, 3, lines.data()), 0);
    s.Publish(c.then);
    std::vector<uint32_t> more(static_cast<size_t>(30) * 40);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadLines(3, 30, more.data()), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_EQ(LS_Failed, 1);
  }
}

TEST(StreamRing, HeadersAndDescriptorsThatAreNoSoundRingAreRefused) {
  LsRingHeader good{};
  good.magic = LS_RING_MAGIC;
  good.version = LS_RING_VERSION;
  good.data_offset = LS_RING_DATA_OFFSET;
  good.data_bytes = 1 << 20;
  const uint64_t file = LS_RING_DATA_OFFSET + (1 << 20);
  uint64_t data = 0;
  EXPECT_EQ(LS_RingCheck(&good, sizeof good, file, &data), LS_RING_OK);
  EXPECT_EQ(data, 1u << 20);
  struct Case {
    const char* what;
    void (*spoil)(LsRingHeader*);
    uint64_t file;
  } cases[] = {
      {"magic", [](LsRingHeader* h) { h->magic ^= 1; }, file},
      {"version", [](LsRingHeader* h) { h->version = 2; }, file},
      {"offset", [](LsRingHeader* h) { h->data_offset = 64; }, file},
      {"no lines", [](LsRingHeader* h) { h->data_bytes = 0; }, file},
      {"lines past the file", [](LsRingHeader* h) { h->data_bytes += 1; }, file},
      {"lines past the limit", [](LsRingHeader* h) { h->data_bytes = LS_RING_DATA_MAX + 4096; }, LS_RING_DATA_MAX * 2},
      {"file shorter than the header", [](LsRingHeader*) {}, 100},
      {"size that wraps", [](LsRingHeader* h) { h->data_bytes = ~uint64_t{0} - 100; }, file},
  };
  for (const Case& c : cases) {
    LsRingHeader h = good;
    c.spoil(&h);
    EXPECT_EQ(LS_RingCheck(&h, sizeof h, c.file, &data), LS_RING_BAD_HEADER) << c.what;
  }
  EXPECT_EQ(LS_RingCheck(&good, sizeof good - 1, file, &data), LS_RING_BAD_HEADER);

  // Descriptors: a plain file, a memfd that may shrink under the server, one
  // with a bad header; a sound one is taken.
  const std::string plain = pdtest::TempFolder() + "/not-a-ring";
  int fd = open(plain.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &good, sizeof good, 0), static_cast<ssize_t>(sizeof good));
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(file)), 0);
  EXPECT_EQ(LS_RingAttach(fd), LS_RING_NOT_MEMFD);
  unlink(plain.c_str());
  auto memfd = [&](unsigned seals, const LsRingHeader& h) {
    const int m = memfd_create("ring-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(ftruncate(m, static_cast<off_t>(file)), 0);
    EXPECT_EQ(pwrite(m, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    if (seals) {
      EXPECT_EQ(fcntl(m, F_ADD_SEALS, seals), 0);
    }
    return m;
  };
  EXPECT_EQ(LS_RingAttach(memfd(0, good)), LS_RING_NOT_MEMFD);
  EXPECT_EQ(LS_RingAttach(memfd(F_SEAL_GROW | F_SEAL_SEAL, good)), LS_RING_NOT_MEMFD);
  LsRingHeader bad = good;
  bad.data_bytes = file;
  EXPECT_EQ(LS_RingAttach(memfd(F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL, bad)), LS_RING_BAD_HEADER);
  EXPECT_EQ(LS_RingAttach(memfd(F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL, good)), LS_RING_OK);
  EXPECT_EQ(LS_RingTake(100), 1);
  LS_RingDetach();
}

TEST(StreamRing, ServerStopsWhenTheDaemonsCounterIsUnsound) {
  // A real layout server whose page outgrows the ring, and a daemon that
  // claims to have consumed lines never produced: the server ends with a
  // failure instead of laying lines over unread ones.
  const std::string path = pdtest::TempFolder() + "/ring-server.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(200, 600, 5), path));
  PD_Reset();
  const PdPrinter p = pdtest::Printer("P", "HP-RTL", "", 'F', "");
  PD_Rq = pdtest::Request(p, "x", path, 20, 60, 300);
  Profile = Preset(1);
  PR_Szx = static_cast<int>(20 * 300 / 25.4);
  PR_Szy = static_cast<int>(60 * 300 / 25.4);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    _exit(CreateLayout(sv[1], sv[1], 0) == 0 ? 0 : 1);
  }
  close(sv[1]);
  // The daemon's side up to the reply, then its own mapping of the ring.
  ASSERT_EQ(LS_SendHeader(sv[0], PD_Rq, Profile, -1), 1);
  ASSERT_EQ(LS_RingActive(), 1);
  std::vector<uint32_t> line(static_cast<size_t>(Page.width));
  ASSERT_EQ(ReadLines(0, 1, line.data()), 0);
  // Find the mapping through the ring's own reader: line 0 is read, so the
  // header's consumed word is 1; overwrite it with a count never produced.
  bool spoiled = false;
  FILE* maps = fopen("/proc/self/maps", "r");
  char row[512];
  while (maps && fgets(row, sizeof row, maps)) {
    if (!strstr(row, "memfd:velmora-lines")) continue;
    unsigned long start = 0;
    sscanf(row, "%lx-", &start);
    auto* h = reinterpret_cast<LsRingHeader*>(start);
    if (h->magic != LS_RING_MAGIC) continue;
    std::atomic_ref<uint32_t>(h->consumed).store(100000);
    syscall(SYS_futex, &h->consumed, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
    spoiled = true;
  }
  if (maps) fclose(maps);
  ASSERT_TRUE(spoiled);
  int st = 0;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  LS_RingClose();
  close(sv[0]);
}
