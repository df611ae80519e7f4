#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(Sleep, ZeroReturnsAtOnceAndWholeSecondsCount) {
  auto t0 = Clock::now();
  OS_Sleep(0);
  EXPECT_LT(ElapsedMs(t0), 500);
  t0 = Clock::now();
  OS_Sleep(1100);
  EXPECT_GE(ElapsedMs(t0), 1100);
}

struct Counter {
  OsMutex mutex;
  int value = 0;
};

void* Work(void* arg) {
  auto* c = static_cast<Counter*>(arg);
  for (int i = 0; i < 10000; ++i) {
    OS_ReserveMutex(&c->mutex);
    OS_ReserveMutex(&c->mutex);  // recursive
    ++c->value;
    OS_ReleaseMutex(&c->mutex);
    OS_ReleaseMutex(&c->mutex);
  }
  return nullptr;
}

void* EndsEarly(void* arg) {
  *static_cast<int*>(arg) = 1;
  OS_EndThread(5);
}

TEST(Threads, StartWaitAndRecursiveMutex) {
  Counter c;
  ASSERT_EQ(OS_CreateMutex(&c.mutex), 1);
  OsThread t[4];
  for (OsThread& h : t) {
    h = OS_StartThread(Work, &c);
    ASSERT_NE(h, -1);
  }
  for (OsThread h : t) EXPECT_EQ(OS_WaitThread(h), 0);
  EXPECT_EQ(c.value, 40000);
  EXPECT_EQ(OS_DestroyMutex(&c.mutex), 0);

  int flag = 0;
  OsThread e = OS_StartThread(EndsEarly, &flag);
  EXPECT_EQ(OS_WaitThread(e), 0);
  EXPECT_EQ(flag, 1);
}

TEST(Processes, ExitStatusAndMissingProgram) {
  int pid = OS_StartProcess("sh", "-c", "exit 3", nullptr);
  ASSERT_GT(pid, 0);
  int status = OS_WaitProcess(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);

  pid = OS_StartProcess("/no/such/program", nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_NE(OS_WaitProcess(pid), 0);
  EXPECT_EQ(OS_WaitProcess(0), 0);
  EXPECT_EQ(OS_WaitProcess(-1), 0);

  const char* args[] = {"-c", "exit 0", nullptr};
  EXPECT_EQ(OS_WaitProcess(OS_StartProcessV("sh", args)), 0);

  // More arguments than the vector holds are refused, not overrun.
  const char* many[OS_ARGS_MAX + 2];
  for (int i = 0; i <= OS_ARGS_MAX; ++i) many[i] = "x";
  many[OS_ARGS_MAX + 1] = nullptr;
  EXPECT_EQ(OS_StartProcessV("true", many), -1);
}

// The bounded wait for a child returns as soon as the child ends, with its
// status; at its bound it leaves a running child running and uncollected;
// a process that is no child of this one is an error.
TEST(Processes, BoundedWaitEndsWithTheChildOrAtItsBound) {
  int pid = OS_StartProcess("sh", "-c", "exit 3", nullptr);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(OS_WaitProcessFor(pid, 60000, &status), 1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(OS_WaitProcessFor(pid, 10, &status), -1);  // collected already

  pid = OS_StartProcess("sleep", "1000", nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(OS_WaitProcessFor(pid, 30, &status), 0);
  EXPECT_EQ(kill(pid, 0), 0);  // still there to be ended
  kill(pid, SIGKILL);
  ASSERT_EQ(OS_WaitProcessFor(pid, 60000, nullptr), 1);
  EXPECT_EQ(OS_WaitProcessFor(0, 10, &status), -1);
  EXPECT_EQ(OS_WaitProcessFor(getppid(), 10, &status), -1);
}

// The state letter of a process from /proc (0 once it is gone).
char ProcessState(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(f, stat);
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Waits up to 5 s for a process to reach a state (0: gone).
bool ReachesState(int pid, char state) {
  for (int i = 0; i < 250; ++i) {
    if (ProcessState(pid) == state) return true;
    OS_Sleep(20);
  }
  return false;
}

// A child handed over is collected when it ends; one that its starter waits
// for keeps its status for that wait, ended before or after the other.
TEST(Processes, ForgottenChildrenAreCollectedWaitedOnesKeepTheirStatus) {
  const int waited = OS_StartProcess("sh", "-c", "exit 3", nullptr);
  ASSERT_GT(waited, 0);
  ASSERT_TRUE(ReachesState(waited, 'Z'));
  const int forgotten = OS_StartProcess("true", nullptr);
  ASSERT_GT(forgotten, 0);
  EXPECT_EQ(OS_ForgetProcess(forgotten), 0);
  EXPECT_TRUE(ReachesState(forgotten, 0)) << "state " << ProcessState(forgotten);
  const int later = OS_StartProcess("sh", "-c", "sleep 0.3; exit 4", nullptr);
  const int forgotten_running = OS_StartProcess("sleep", "0.1", nullptr);
  EXPECT_EQ(OS_ForgetProcess(forgotten_running), 0);
  EXPECT_TRUE(ReachesState(forgotten_running, 0));
  int status = OS_WaitProcess(waited);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  status = OS_WaitProcess(later);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(OS_ForgetProcess(0), -1);
  EXPECT_EQ(OS_ForgetProcess(-1), -1);
}

// A handed-over child that ends during a sleep does not cut it short.
TEST(Processes, SleepLastsThroughAChildCollected) {
  const int child = OS_StartProcess("sleep", "0.05", nullptr);
  ASSERT_GT(child, 0);
  ASSERT_EQ(OS_ForgetProcess(child), 0);
  const auto t0 = Clock::now();
  OS_Sleep(400);
  EXPECT_GE(ElapsedMs(t0), 390);
  EXPECT_TRUE(ReachesState(child, 0));
}

TEST(Pipes, RoundTripThroughAChild) {
  OsPipe* p = OS_StartPipe(PROBE_PATH, "echo", nullptr);
  ASSERT_NE(p, nullptr);
  const char msg[] = "layout stream";
  EXPECT_EQ(OS_WritePipe(p, msg, 13), 13);
  close(p->write_fd);
  p->write_fd = -1;
  char buf[14] = {};
  EXPECT_EQ(OS_ReadPipe(p, buf, 13), 13);
  EXPECT_STREQ(buf, "LAYOUT STREAM");
  int pid = p->pid;
  OS_ClosePipe(p);
  EXPECT_EQ(OS_WaitProcess(pid), 0);
}

TEST(Pipes, ShortStreamAndDeadChild) {
  OsPipe* p = OS_StartPipe("sh", "-c", "printf abcd", nullptr);
  ASSERT_NE(p, nullptr);
  char buf[10];
  EXPECT_EQ(OS_ReadPipe(p, buf, 10), 0);  // 4 bytes then the end
  int pid = p->pid;
  OS_WaitProcess(pid);
  // Writing to a child that has ended gives -1 and does not kill the caller.
  std::string big(1 << 16, 'x');
  EXPECT_EQ(OS_WritePipe(p, big.data(), static_cast<int>(big.size())), -1);
  OS_ClosePipe(p);

  // A second child does not keep the first one's pipe open.
  OsPipe* a = OS_StartPipe("cat", nullptr);
  OsPipe* b = OS_StartPipe("sleep", "5", nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  close(a->write_fd);
  a->write_fd = -1;
  auto t0 = Clock::now();
  EXPECT_EQ(OS_ReadPipe(a, buf, 1), 0);
  EXPECT_LT(ElapsedMs(t0), 4000);
  int pa = a->pid, pb = b->pid;
  OS_ClosePipe(a);
  kill(pb, SIGTERM);
  OS_ClosePipe(b);
  OS_WaitProcess(pa);
  OS_WaitProcess(pb);
}

// A child started by a process holding a large buffer leaves that buffer as
// it was: writing it afterwards takes no fault per page (a forked child
// would have made every page copy-on-write).
TEST(Pipes, StartingAChildLeavesTheCallersMemoryWritable) {
  constexpr size_t kBytes = 32u << 20;
  std::vector<char> buffer(kBytes, 1);
  OsPipe* p = OS_StartPipe("cat", nullptr);
  ASSERT_NE(p, nullptr);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  memset(buffer.data(), 2, buffer.size());
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_minflt - before.ru_minflt, static_cast<long>(kBytes / 4096 / 8));
  const int pid = p->pid;
  OS_ClosePipe(p);
  EXPECT_EQ(OS_WaitProcess(pid), 0);
}

// A script without a "#!" line runs under the shell, as execvp runs it.
TEST(Processes, ScriptWithoutInterpreterLineRunsUnderTheShell) {
  const std::string script = testsupport::NewFolder("proc") + "/plain";
  ASSERT_TRUE(testsupport::WriteFile(script, "exit 5\n"));
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const int status = OS_WaitProcess(OS_StartProcess(script.c_str(), nullptr));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

}  // namespace
