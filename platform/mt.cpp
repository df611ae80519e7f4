// Worker pool. Keeps, per worker, a command pipe (MT_Request records in), an
// acknowledgement pipe (one byte out per barrier), its thread and its busy
// flag; a counting semaphore counts the free workers. States: not started ->
// running (MT_Start) -> stopped (MT_End, back to running calls in the caller).
#include "platform/mt.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/platform.h"

int NumberOfProcessors = 1;

namespace {

struct Worker {
  int cmd[2] = {-1, -1};  // read end, write end
  int ack[2] = {-1, -1};
  OsThread thread = -1;
  std::atomic<uint8_t> busy{0};
  std::atomic<uint8_t> running{0};
};

Worker workers[MT_MAX_WORKERS];
// Free workers. Process-private and unnamed: no other process can open it.
sem_t rq_total;
std::atomic<int> PendingRequests{0};

// Whole transfers through a pipe; false on an error or the end of the pipe.
bool read_whole(int fd, void* buffer, size_t size) {
  return OS_ReadFull(fd, buffer, size) == static_cast<ssize_t>(size);
}

bool write_whole(int fd, const void* buffer, size_t size) {
  return OS_WriteFull(fd, buffer, size) == static_cast<ssize_t>(size);
}

void* MT_Proc(void* argument) {
  const int i = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  Worker& w = workers[i];
  // The worker ends only after acknowledging the barrier that MT_End writes
  // once it has cleared the running flag. The flag is read before the
  // acknowledgement: after it, MT_End may already have cleared the flag for
  // its own barrier, which would then never be answered.
  for (;;) {
    MT_Request rq;
    if (!read_whole(w.cmd[0], &rq, sizeof rq)) break;
    if (rq.function) {
      rq.function(rq.args[0], rq.args[1], rq.args[2], rq.args[3], rq.args[4]);
      if (rq.release) MT_Release(i + 1);
      PendingRequests.fetch_sub(1);
    } else {
      const bool last = !w.running.load();
      const uint8_t zero = 0;
      write_whole(w.ack[1], &zero, 1);
      if (last) break;
    }
  }
  return nullptr;
}

void barrier(Worker& w) {
  const MT_Request rq{};
  uint8_t byte;
  if (write_whole(w.cmd[1], &rq, sizeof rq)) read_whole(w.ack[0], &byte, 1);
}

void close_pipes(Worker& w) {
  for (int* fds : {w.cmd, w.ack}) {
    for (int k = 0; k < 2; ++k) {
      if (fds[k] >= 0) close(fds[k]);
      fds[k] = -1;
    }
  }
}

}  // namespace

void MT_StartWith(int processors) {
  if (NumberOfProcessors > 1) return;  // already running
  NumberOfProcessors = std::clamp(processors, 1, MT_MAX_WORKERS);
  if (NumberOfProcessors == 1) return;
  int started = 0;
  for (; started < NumberOfProcessors; ++started) {
    Worker& w = workers[started];
    if (pipe2(w.cmd, O_CLOEXEC) != 0 || pipe2(w.ack, O_CLOEXEC) != 0) break;
    w.busy = 0;
    w.running = 1;
    w.thread = OS_StartThread(MT_Proc, reinterpret_cast<void*>(static_cast<intptr_t>(started)));
    if (w.thread == -1) break;
  }
  if (started < NumberOfProcessors) {
    // What could not be started is given back; a pool of one worker is no
    // pool: calls then run in the caller.
    close_pipes(workers[started]);
    workers[started].running = 0;
    if (started < 2) {
      for (int i = 0; i < started; ++i) {
        workers[i].running = 0;
        barrier(workers[i]);
        OS_WaitThread(workers[i].thread);
        workers[i].thread = -1;
        close_pipes(workers[i]);
      }
      NumberOfProcessors = 1;
      return;
    }
    NumberOfProcessors = started;
  }
  sem_init(&rq_total, 0, static_cast<unsigned>(NumberOfProcessors));
}

void MT_Start() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  MT_StartWith(n > 0 ? static_cast<int>(std::min<long>(n, MT_MAX_WORKERS)) : 1);
}

int MT_Reserve() {
  while (sem_wait(&rq_total) != 0 && errno == EINTR) {
  }
  for (int i = 0; i < NumberOfProcessors; ++i) {
    uint8_t expected = 0;
    if (workers[i].busy.compare_exchange_strong(expected, 1)) return i + 1;
  }
  return 0;
}

void MT_Release(int worker) {
  if (worker < 1 || worker > NumberOfProcessors) return;
  workers[worker - 1].busy = 0;
  sem_post(&rq_total);
}

intptr_t MT_Exec(int worker, MT_Function function, intptr_t a1, intptr_t a2, intptr_t a3,
                 intptr_t a4, intptr_t a5) {
  if (NumberOfProcessors <= 1 || !function) return function ? function(a1, a2, a3, a4, a5) : 0;
  const uint32_t release = worker == 0 ? 1 : 0;
  if (worker == 0) {
    worker = MT_Reserve();
    if (worker == 0) {
      // Against the count no worker was free: the call runs here.
      sem_post(&rq_total);
      function(a1, a2, a3, a4, a5);
      return 0;
    }
  }
  if (worker > NumberOfProcessors) return function(a1, a2, a3, a4, a5);
  const MT_Request rq{function, release, 0, {a1, a2, a3, a4, a5}};
  // Counted before the hand-over, so that the worker's decrement never
  // precedes it.
  PendingRequests.fetch_add(1);
  if (!write_whole(workers[worker - 1].cmd[1], &rq, sizeof rq)) {
    PendingRequests.fetch_sub(1);
    if (release) MT_Release(worker);
    return function(a1, a2, a3, a4, a5);
  }
  return 0;
}

void MT_Wait(int worker) {
  if (NumberOfProcessors <= 1) return;
  if (worker >= 1 && worker <= NumberOfProcessors) {
    barrier(workers[worker - 1]);
    return;
  }
  for (int i = 0; i < NumberOfProcessors; ++i) barrier(workers[i]);
}

int MT_Pending() { return PendingRequests.load(); }

namespace {

// MT_ForRange has threads of its own, started as calls first ask for them and
// ended by MT_End: a call hands out its pieces through one shared record and
// a generation count that the threads wait on, so that a call costs no system
// call while they are awake (the command pipes cost a round trip per worker,
// too long for a screen redraw). A thread joins a call through the gate of
// its generation; the caller closes the gate when it has taken the last
// piece and then waits only for the threads that joined, so that a thread
// that wakes late (its processor busy elsewhere) holds nothing up.
struct RangeJob {
  std::atomic<int> next{0};
  int n = 0, grain = 1;
  MT_RangeFunction fn = nullptr;
  void* ctx = nullptr;
};

// The gate word: generation (bits 32..63), closed (bit 16), the most threads
// that may join (bits 8..15), the threads that joined (bits 0..7).
constexpr uint64_t kGateClosed = uint64_t{1} << 16;
constexpr uint64_t GateOpen(uint32_t generation, int limit) {
  return (uint64_t{generation} << 32) | (static_cast<uint64_t>(limit) << 8);
}
constexpr int GateJoined(uint64_t gate) { return static_cast<int>(gate & 0xFF); }
constexpr int GateLimit(uint64_t gate) { return static_cast<int>((gate >> 8) & 0xFF); }

struct RangePool {
  OsThread threads[MT_MAX_WORKERS];
  int count = 0;  // threads started
  std::atomic<uint32_t> generation{0};
  std::atomic<uint64_t> gate{0};
  std::atomic<int> finished{0};  // threads that joined and are done
  RangeJob* job = nullptr;       // set before the generation starts
  std::atomic<bool> stop{false};
  std::atomic<bool> in_use{false};  // a call is sharing out its pieces
};
RangePool range_pool;

// Polls of a changing count before a thread sleeps on it: a redraw follows
// the one before within a few microseconds while the user scrolls.
constexpr int kSpins = 4000;

template <typename T>
T AwaitChange(const std::atomic<T>& value, T old) {
  for (int i = 0; i < kSpins; ++i) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    __builtin_ia32_pause();
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

void TakePieces(RangeJob& j) {
  for (;;) {
    const int lo = j.next.fetch_add(j.grain, std::memory_order_relaxed);
    if (lo >= j.n) break;
    j.fn(j.ctx, lo, std::min(j.n, lo + j.grain));
  }
}

// Joins generation g if its gate is still open and has room.
bool Join(RangePool& p, uint32_t g) {
  uint64_t gate = p.gate.load();
  for (;;) {
    if ((gate >> 32) != g || (gate & kGateClosed) || GateJoined(gate) >= GateLimit(gate)) return false;
    if (p.gate.compare_exchange_weak(gate, gate + 1)) return true;
  }
}

void* RangeThread(void*) {
  RangePool& p = range_pool;
  uint32_t seen = 0;
  for (;;) {
    seen = AwaitChange(p.generation, seen);
    if (p.stop.load()) return nullptr;
    if (!Join(p, seen)) continue;
    // The caller waits for every thread that joined: job lives until then.
    TakePieces(*p.job);
    p.finished.fetch_add(1);
    p.finished.notify_one();
  }
}

void EndRangePool() {
  RangePool& p = range_pool;
  if (p.count == 0) return;
  p.stop = true;
  p.generation.fetch_add(1);
  p.generation.notify_all();
  for (int i = 0; i < p.count; ++i) OS_WaitThread(p.threads[i]);
  p.count = 0;
  p.stop = false;
  p.job = nullptr;
}

}  // namespace

int MT_ForRange(int n, int grain, int max_workers, MT_RangeFunction fn, void* ctx) {
  if (n <= 0 || !fn) return 0;
  grain = std::clamp(grain, 1, n);
  const int pieces = (n + grain - 1) / grain;
  // The calling thread is one of the workers.
  const int helpers = std::min({NumberOfProcessors, max_workers, pieces}) - 1;
  RangePool& p = range_pool;
  // One call at a time shares its pieces: a call made while another runs
  // (from a piece, or from a worker of the pool) runs in its caller.
  if (helpers < 1 || p.in_use.exchange(true)) {
    fn(ctx, 0, n);
    return 1;
  }
  // Only threads that calls have asked for wait on the generation.
  while (p.count < std::min(helpers, MT_MAX_WORKERS)) {
    const OsThread t = OS_StartThread(RangeThread, nullptr);
    if (t == -1) break;
    p.threads[p.count++] = t;
  }
  RangeJob job;
  job.n = n;
  job.grain = grain;
  job.fn = fn;
  job.ctx = ctx;
  const int limit = std::min(helpers, p.count);
  int joined = 0;
  if (limit > 0) {
    p.job = &job;
    p.finished = 0;
    const uint32_t g = p.generation.load() + 1;
    p.gate = GateOpen(g, limit);
    p.generation = g;
    p.generation.notify_all();
    TakePieces(job);
    joined = GateJoined(p.gate.fetch_or(kGateClosed));
    for (int done = 0; done < joined;) done = AwaitChange(p.finished, done);
  } else {
    TakePieces(job);
  }
  p.in_use = false;
  return joined + 1;
}

void MT_End() {
  EndRangePool();
  if (NumberOfProcessors <= 1) return;
  for (int i = 0; i < NumberOfProcessors; ++i) {
    Worker& w = workers[i];
    w.running = 0;
    barrier(w);
    OS_WaitThread(w.thread);
    w.thread = -1;
    close_pipes(w);
  }
  sem_destroy(&rq_total);
  NumberOfProcessors = 1;
}
