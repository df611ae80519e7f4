// Worker pool: results equal to one thread, waiting, pending count, the cap on
// concurrently running calls, and the one-processor path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/mt.h"
#include "platform/platform.h"

namespace {

std::vector<uint64_t> table;

// Fills entries [from, to) of the table with a value that takes some work.
intptr_t compute_range(intptr_t from, intptr_t to, intptr_t seed, intptr_t, intptr_t) {
  for (intptr_t i = from; i < to; ++i) {
    uint64_t v = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(seed);
    for (int k = 0; k < 20; ++k) v ^= (v << 13) ^ (v >> 7) ^ (v << 17);
    table[static_cast<size_t>(i)] = v;
  }
  return to - from;
}

std::vector<uint64_t> run_split(int processors, size_t count, size_t chunk) {
  table.assign(count, 0);
  MT_StartWith(processors);
  for (size_t from = 0; from < count; from += chunk)
    MT_Exec(0, compute_range, static_cast<intptr_t>(from),
            static_cast<intptr_t>(std::min(count, from + chunk)), 7, 0, 0);
  MT_Wait(0);
  EXPECT_EQ(MT_Pending(), 0);
  MT_End();
  return table;
}

TEST(WorkerPool, SplitTableEqualsOneThread) {
  const size_t count = 1000003;
  const std::vector<uint64_t> one = run_split(1, count, count);
  for (int processors : {2, 4, 16, 24}) {
    SCOPED_TRACE(processors);
    EXPECT_EQ(run_split(processors, count, 250000), one);
    EXPECT_EQ(run_split(processors, count, 777), one);
  }
}

TEST(WorkerPool, WorkerCountIsCapped) {
  MT_StartWith(24);
  EXPECT_EQ(NumberOfProcessors, MT_MAX_WORKERS);
  MT_End();
  EXPECT_EQ(NumberOfProcessors, 1);
}

intptr_t add5(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  return a + b + c + d + e;
}

TEST(WorkerPool, OneProcessorRunsInCaller) {
  MT_StartWith(1);
  EXPECT_EQ(MT_Exec(0, add5, 1, 2, 3, 4, 5), 15);
  MT_Wait(0);
  EXPECT_EQ(MT_Pending(), 0);
  MT_End();
}

TEST(WorkerPool, PointerArgumentsReachTheWorker) {
  MT_StartWith(4);
  std::vector<int64_t> out(4, 0);
  auto store = [](intptr_t p, intptr_t v, intptr_t, intptr_t, intptr_t) -> intptr_t {
    *reinterpret_cast<int64_t*>(p) = static_cast<int64_t>(v);
    return 0;
  };
  for (int i = 0; i < 4; ++i)
    MT_Exec(0, store, reinterpret_cast<intptr_t>(&out[static_cast<size_t>(i)]),
            intptr_t{1} << 40 | i, 0, 0, 0);
  MT_Wait(0);
  MT_End();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], (int64_t{1} << 40) | i);
}

std::atomic<int> running_now{0};
std::atomic<int> running_max{0};
std::atomic<int> finished{0};

intptr_t slow_call(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  const int now = ++running_now;
  int seen = running_max.load();
  while (now > seen && !running_max.compare_exchange_weak(seen, now)) {
  }
  OS_Sleep(20);
  --running_now;
  ++finished;
  return 0;
}

TEST(WorkerPool, AtMostOneReservedCallPerWorker) {
  running_now = running_max = finished = 0;
  MT_StartWith(4);
  for (int i = 0; i < 10; ++i) MT_Exec(0, slow_call, 0, 0, 0, 0, 0);
  MT_Wait(0);
  EXPECT_EQ(finished.load(), 10);
  EXPECT_LE(running_max.load(), 4);
  EXPECT_EQ(MT_Pending(), 0);
  MT_End();
}

TEST(WorkerPool, WaitForOneWorker) {
  finished = 0;
  MT_StartWith(3);
  MT_Exec(2, slow_call, 0, 0, 0, 0, 0);
  MT_Exec(2, slow_call, 0, 0, 0, 0, 0);
  MT_Wait(2);
  EXPECT_EQ(finished.load(), 2);
  MT_End();
}

}  // namespace

namespace {

intptr_t count_call(intptr_t p, intptr_t, intptr_t, intptr_t, intptr_t) {
  reinterpret_cast<std::atomic<int>*>(p)->fetch_add(1);
  return 0;
}

// Many pools started and stopped right after a wait: every call runs once and
// every stop returns (a worker answers the barrier of the stop even when it
// follows the wait's barrier at once).
TEST(WorkerPool, RepeatedStartWaitAndStop) {
  std::atomic<int> calls{0};
  for (int round = 0; round < 300; ++round) {
    MT_StartWith(2 + round % 7);
    for (int k = 0; k < 5; ++k) MT_Exec(0, count_call, reinterpret_cast<intptr_t>(&calls), 0, 0, 0, 0);
    MT_Wait(round % 2 ? 0 : 1);
    MT_End();
  }
  EXPECT_EQ(calls.load(), 1500);
  EXPECT_EQ(MT_Pending(), 0);
}

// Ranges: every index taken exactly once, in pieces no longer than the
// grain, by at most the given number of threads, call after call (the pool's
// threads wake for each call) and across a stop and a new start.
struct RangeCount {
  std::vector<std::atomic<int>> taken;
  std::atomic<int> longest{0};
  explicit RangeCount(int n) : taken(static_cast<size_t>(n)) {}
};

void CountRange(void* ctx, int lo, int hi) {
  auto* c = static_cast<RangeCount*>(ctx);
  for (int i = lo; i < hi; ++i) c->taken[static_cast<size_t>(i)].fetch_add(1);
  int longest = c->longest.load();
  while (hi - lo > longest && !c->longest.compare_exchange_weak(longest, hi - lo)) {
  }
}

TEST(WorkerPool, RangeTakesEveryIndexOnce) {
  for (int processors : {1, 3, 8}) {
    MT_StartWith(processors);
    for (int round = 0; round < 200; ++round) {
      const int n = 1 + (round * 37) % 301, grain = 1 + round % 9;
      RangeCount count(n);
      const int threads = MT_ForRange(n, grain, 1 + round % 8, CountRange, &count);
      ASSERT_GE(threads, 1);
      ASSERT_LE(threads, std::min(processors, 1 + round % 8));
      for (int i = 0; i < n; ++i) ASSERT_EQ(count.taken[static_cast<size_t>(i)].load(), 1) << processors << " " << n << " " << i;
      ASSERT_LE(count.longest.load(), processors == 1 || round % 8 == 0 ? n : grain);
    }
    MT_End();
  }
  RangeCount nothing(1);
  EXPECT_EQ(MT_ForRange(0, 4, 8, CountRange, &nothing), 0);
  EXPECT_EQ(MT_ForRange(1, 4, 8, nullptr, &nothing), 0);
  EXPECT_EQ(nothing.taken[0].load(), 0);
}

// A range started from a piece of another runs whole in its caller.
void NestedRange(void* ctx, int lo, int hi) {
  auto* inner = static_cast<std::vector<RangeCount*>*>(ctx);
  for (int i = lo; i < hi; ++i) MT_ForRange(40, 3, 8, CountRange, (*inner)[static_cast<size_t>(i)]);
}

TEST(WorkerPool, RangeInsideARangeRunsInItsCaller) {
  MT_StartWith(4);
  std::vector<RangeCount*> inner;
  for (int i = 0; i < 12; ++i) inner.push_back(new RangeCount(40));
  MT_ForRange(12, 1, 4, NestedRange, &inner);
  for (RangeCount* c : inner) {
    for (int i = 0; i < 40; ++i) EXPECT_EQ(c->taken[static_cast<size_t>(i)].load(), 1);
    EXPECT_EQ(c->longest.load(), 40);
    delete c;
  }
  MT_End();
}

}  // namespace
