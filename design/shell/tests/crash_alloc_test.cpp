// The crash end after a fault inside the allocator. The program's own malloc
// family takes a lock around the C library's and can raise SIGSEGV while it
// holds it, on the Nth call once armed: whatever the crash end would allocate
// or free then waits for ever, as it would on the real arena's lock. Each
// crash runs in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "platform/mt.h"
#include "testsupport/testsupport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELMORA_OWN_MALLOC 0
#endif
#endif
#ifndef VELMORA_OWN_MALLOC
#define VELMORA_OWN_MALLOC 1
#endif

namespace {

std::atomic<long> fault_countdown{0};  // > 0: the call that brings it to 0 faults
std::atomic<bool> fault_inside{true};   // the fault comes with the lock held, else after
std::atomic<long> calls{0};
std::atomic_flag arena = ATOMIC_FLAG_INIT;

void MaybeFault() {
  if (fault_countdown.load(std::memory_order_relaxed) > 0 && fault_countdown.fetch_sub(1) == 1) raise(SIGSEGV);
}

void Enter() {
  while (arena.test_and_set(std::memory_order_acquire)) sched_yield();
  calls.fetch_add(1, std::memory_order_relaxed);
  if (fault_inside) MaybeFault();
}

void Leave() {
  arena.clear(std::memory_order_release);
  if (!fault_inside) MaybeFault();
}

}  // namespace

#if VELMORA_OWN_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  Enter();
  void* p = __libc_malloc(n);
  Leave();
  return p;
}
void* calloc(size_t n, size_t size) {
  Enter();
  void* p = __libc_calloc(n, size);
  Leave();
  return p;
}
void* realloc(void* block, size_t n) {
  Enter();
  void* p = __libc_realloc(block, n);
  Leave();
  return p;
}
void free(void* block) {
  if (!block) return;
  Enter();
  __libc_free(block);
  Leave();
}
}
#endif

namespace {

constexpr int kDeadlineSeconds = 5;

constexpr int kNoFault = 98;

// Runs body in a child that ends within the deadline (and a margin): its
// wait status, or -1 when it had to be killed.
int RunChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(99);  // the fault never came
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds + 5);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

bool EndedWithTheFault(int status) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV; }

// A design of several sub-lines a row in runs of its colours; some rows are
// left expanded in the store by the cache, as after painting.
std::vector<uint32_t> MakeDesign(unsigned seed) {
  storetest::NewImage(2600, 48, 700);
  std::mt19937 rng(seed);
  std::vector<uint32_t> all;
  for (int y = 0; y < Image.height; ++y) {
    std::vector<uint32_t> row = storetest::RandomRuns(rng, Image.width, 90);
    row.resize(static_cast<size_t>(Image.sublines) * imagestore::kSubLineWidth);
    ISL_store(y, -1, row.data());
    all.insert(all.end(), row.begin(), row.begin() + Image.width);
  }
  EXP_Cache(3);
  std::vector<uint32_t> values(700);
  for (int y = 5; y < 12; ++y) {
    for (uint32_t& v : values) v = rng() % Image.ncolors;
    EXP_LineWrite(values.data(), y, 900, static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), all.begin() + static_cast<long>(y) * Image.width + 900);
  }
  for (uint32_t c = 0; c < Image.ncolors; ++c) {
    Image.colors[c].r = static_cast<uint8_t>(c);
    Image.colors[c].g = static_cast<uint8_t>(c * 7);
    Image.colors[c].b = static_cast<uint8_t>(c >> 2);
  }
  Image.state = IMG_STATE_MODIFIED;
  return all;
}

// The file's pixels and colours, read by the design application's own load.
void ExpectLoadsAs(const std::string& path, const std::vector<uint32_t>& pixels, const ColorEntry* colors,
                   uint32_t ncolors) {
  storetest::NewImage(8, 1, 2);
  LoadImage(path.c_str(), LOAD_GIVEN, 0);
  ASSERT_EQ(Image.width, 2600);
  ASSERT_EQ(Image.ncolors, ncolors);
  for (uint32_t c = 0; c < ncolors; ++c) {
    ASSERT_EQ(Image.colors[c].r, colors[c].r) << c;
    ASSERT_EQ(Image.colors[c].g, colors[c].g) << c;
    ASSERT_EQ(Image.colors[c].b, colors[c].b) << c;
  }
  EXPECT_TRUE(storetest::StoredPixels() == pixels);
}

class CrashInAllocator : public ::testing::Test {
 protected:
  void SetUp() override {
#if !VELMORA_OWN_MALLOC
    GTEST_SKIP() << "the sanitizer's allocator cannot be wrapped";
#endif
    folder_ = testsupport::NewFolder("crash-alloc");
  }
  std::string folder_;
};

// Worker threads busy allocating, the fault at a random allocation after
// the design is made: the crash end saves it, every time, and the file
// loads as the design.
TEST_F(CrashInAllocator, SavesTheDesignWithinTheDeadlineEveryTime) {
  const std::vector<uint32_t> pixels = MakeDesign(7);
  const std::vector<ColorEntry> colors(Image.colors, Image.colors + Image.ncolors);
  const std::string crash = folder_ + "/CRASHSAVE.xpf";
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    unlink(crash.c_str());
    const long nth = 1 + static_cast<long>(rng() % 40);
    const int status = RunChild([&] {
      if (chdir(folder_.c_str()) != 0) _exit(3);
      SH_InstallCrashHandlers(kDeadlineSeconds);
      MT_StartWith(3);
      for (int t = 0; t < 3; ++t) {
        MT_Exec(t, [](intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) -> intptr_t {
          for (;;) {
            void* volatile p = std::malloc(64);
            std::free(p);
          }
        }, 0, 0, 0, 0, 0);
      }
      fault_countdown = nth;
      for (;;) {
        std::vector<int> churn(100);
        churn[3] = 1;
      }
    });
    ASSERT_TRUE(EndedWithTheFault(status)) << "round " << round << ": the crash end ended with the fault in time";
    ASSERT_EQ(access(crash.c_str(), F_OK), 0) << "round " << round << ": the design was saved";
  }
  ExpectLoadsAs(crash, pixels, colors.data(), static_cast<uint32_t>(colors.size()));
}

// A fault while another design is being loaded (inside the allocator, and
// just after it): the crash save made earlier stays as it was, or is the
// whole open design again; never a design half read.
TEST_F(CrashInAllocator, FaultWhileLoadingKeepsTheEarlierCrashSave) {
  const std::vector<uint32_t> pixels = MakeDesign(3);
  const std::vector<ColorEntry> colors(Image.colors, Image.colors + Image.ncolors);
  const std::string crash = folder_ + "/CRASHSAVE.xpf";
  ASSERT_EQ(SaveImage(crash.c_str(), SAVE_CRASH), 0);
  const std::string earlier = testsupport::ReadFile(crash);

  // The other design, and how many allocations its load takes.
  const std::string other = folder_ + "/other.xpf";
  storetest::NewImage(2600, 300, 40);
  std::mt19937 rng(5);
  for (int y = 0; y < Image.height; ++y) {
    std::vector<uint32_t> row = storetest::RandomRuns(rng, 3 * 1024, 3);
    ISL_store(y, -1, row.data());
  }
  ASSERT_EQ(SaveImage(other.c_str(), SAVE_PLAIN), 0);
  MakeDesign(3);
  const long before = calls.load();
  LoadImage(other.c_str(), LOAD_GIVEN, 0);
  const long load_calls = calls.load() - before;
  ASSERT_GT(load_calls, 8);

  for (int part = 1; part < 16; ++part) {
    fault_inside = part % 2 == 0;
    MakeDesign(3);
    const long nth = load_calls * part / 16;
    const int status = RunChild([&] {
      if (chdir(folder_.c_str()) != 0) _exit(3);
      SH_InstallCrashHandlers(kDeadlineSeconds);
      fault_countdown = nth;
      LoadImage(other.c_str(), LOAD_GIVEN, 0);
      _exit(kNoFault);
    });
    ASSERT_TRUE(EndedWithTheFault(status) || (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == kNoFault))
        << "at allocation " << nth << " of " << load_calls;
    const std::string now = testsupport::ReadFile(crash);
    if (now != earlier) ExpectLoadsAs(crash, pixels, colors.data(), static_cast<uint32_t>(colors.size()));
    if (HasFatalFailure()) break;
  }
  fault_inside = true;
}

}  // namespace
