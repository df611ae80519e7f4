// Threads, recursive mutexes, sleeping, child processes and pipe pairs.
// Keeps the table of children handed over to be collected when they end (and
// the SIGCHLD handler that collects them); an OsPipe belongs to its caller
// until OS_ClosePipe frees it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

OsThread OS_StartThread(void* (*function)(void*), void* argument) {
  pthread_t t;
  if (pthread_create(&t, nullptr, function, argument) != 0) return -1;
  return static_cast<OsThread>(t);
}

void OS_EndThread(int) { pthread_exit(nullptr); }

int OS_WaitThread(OsThread thread) {
  if (thread == -1) return 0;
  pthread_join(static_cast<pthread_t>(thread), nullptr);
  return 0;
}

int OS_CreateMutex(OsMutex* mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return 0;
  int ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
           pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok ? 1 : 0;
}

int OS_ReserveMutex(OsMutex* mutex) { return pthread_mutex_lock(mutex); }
int OS_ReleaseMutex(OsMutex* mutex) { return pthread_mutex_unlock(mutex); }
int OS_DestroyMutex(OsMutex* mutex) { return pthread_mutex_destroy(mutex); }

void OS_Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec ts = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal (a child collected, say) does not cut the sleep short.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace {

// Exit status of a child whose program could not be started.
constexpr int kExecFailed = 127;

// Collects "program, args..., null" into argv; false when there are too many.
bool CollectArgs(const char* program, va_list ap, const char* argv[OS_ARGS_MAX + 2]) {
  int n = 0;
  argv[n++] = program;
  while (const char* a = va_arg(ap, const char*)) {
    if (n > OS_ARGS_MAX) return false;
    argv[n++] = a;
  }
  argv[n] = nullptr;
  return true;
}

bool CopyArgs(const char* program, const char* const* args, const char* argv[OS_ARGS_MAX + 2]) {
  int n = 0;
  argv[n++] = program;
  for (; args && *args; ++args) {
    if (n > OS_ARGS_MAX) return false;
    argv[n++] = *args;
  }
  argv[n] = nullptr;
  return true;
}

// Starts argv[0] with in_fd and out_fd (when >= 0) as its standard input and
// output. The child shares this process's memory until it executes, so that
// starting it costs nothing for a large address space (a fork would copy the
// page tables and make every page of the parent copy-on-write; a parent
// holding a whole page raster then pays a fault per page it writes next).
// When that start fails (no such program, not executable), a forked child
// tries the same and ends with kExecFailed, so callers see the same result
// either way. The argument vector is built before the fork, so the child
// only calls async-signal-safe functions.
int Spawn(const char* const argv[], int in_fd, int out_fd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) == 0) {
    bool ready = (in_fd < 0 || posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO) == 0) &&
                 (out_fd < 0 || posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO) == 0);
    pid_t pid = -1;
    const int r = ready ? posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ)
                        : -1;
    posix_spawn_file_actions_destroy(&actions);
    if (r == 0) return pid;
  }
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (in_fd >= 0 && dup2(in_fd, STDIN_FILENO) < 0) _exit(kExecFailed);
    if (out_fd >= 0 && dup2(out_fd, STDOUT_FILENO) < 0) _exit(kExecFailed);
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(kExecFailed);
  }
  return pid;
}

OsPipe* StartPipe(const char* const argv[]) {
  // Descriptors are close-on-exec so that no other child inherits them and
  // keeps the stream open; dup2 clears the flag on the child's own copies.
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return nullptr;
  }
  auto* p = static_cast<OsPipe*>(std::malloc(sizeof(OsPipe)));
  int pid = p ? Spawn(argv, to_child[0], from_child[1]) : -1;
  if (pid < 0) {
    std::free(p);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    return nullptr;
  }
  close(to_child[0]);
  close(from_child[1]);
  p->write_fd = to_child[1];
  p->read_fd = from_child[0];
  p->pid = pid;
  return p;
}

}  // namespace

int OS_StartProcess(const char* program, ...) {
  const char* argv[OS_ARGS_MAX + 2];
  va_list ap;
  va_start(ap, program);
  bool ok = CollectArgs(program, ap, argv);
  va_end(ap);
  return ok ? Spawn(argv, -1, -1) : -1;
}

int OS_StartProcessV(const char* program, const char* const* args) {
  const char* argv[OS_ARGS_MAX + 2];
  return CopyArgs(program, args, argv) ? Spawn(argv, -1, -1) : -1;
}

namespace {

// Children handed over by OS_ForgetProcess, 0 for a free slot. The SIGCHLD
// handler reads and clears slots, so they are lock-free atomics.
std::atomic<int> g_forgotten[OS_FORGOTTEN_MAX];
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction g_previous_child_action;
std::atomic<bool> g_child_handler_installed{false};

// Collects every handed-over child that has ended; async-signal-safe.
void CollectForgotten() {
  for (std::atomic<int>& slot : g_forgotten) {
    int pid = slot.load();
    if (pid <= 0) continue;
    const pid_t done = waitpid(pid, nullptr, WNOHANG);
    // ECHILD: collected by someone else already; the slot is free again.
    if (done == pid || (done < 0 && errno == ECHILD)) slot.compare_exchange_strong(pid, 0);
  }
}

void OnChildEnded(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  CollectForgotten();
  const struct sigaction& before = g_previous_child_action;
  if (before.sa_flags & SA_SIGINFO) {
    if (before.sa_sigaction) before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler) {
    before.sa_handler(signal);
  }
  errno = saved;
}

void InstallChildHandler() {
  bool expected = false;
  if (!g_child_handler_installed.compare_exchange_strong(expected, true)) return;
  struct sigaction action {};
  action.sa_sigaction = OnChildEnded;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, &g_previous_child_action);
  // Children of a program that ignores SIGCHLD are collected by the system.
  if (!(g_previous_child_action.sa_flags & SA_SIGINFO) && g_previous_child_action.sa_handler == SIG_IGN)
    sigaction(SIGCHLD, &g_previous_child_action, nullptr);
}

}  // namespace

int OS_ForgetProcess(int pid) {
  if (pid <= 0) return -1;
  InstallChildHandler();
  for (int round = 0; round < 2; ++round) {
    for (std::atomic<int>& slot : g_forgotten) {
      int free_slot = 0;
      if (slot.compare_exchange_strong(free_slot, pid)) {
        // The child may have ended before it was handed over: its signal
        // then found nothing to collect.
        CollectForgotten();
        return 0;
      }
    }
    // Every slot taken: children that ended meanwhile free theirs.
    CollectForgotten();
  }
  return -1;
}

int OS_WaitProcess(int pid) {
  if (pid <= 0) return 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

int OS_WaitProcessFor(int pid, int milliseconds, int* status) {
  if (pid <= 0) {
    errno = ECHILD;
    return -1;
  }
  int st = 0;
  auto collected = [&]() {
    pid_t done;
    do {
      done = waitpid(pid, &st, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == pid && status) *status = st;
    return done;
  };
  const pid_t first = collected();
  if (first != 0) return first == pid ? 1 : -1;
  // A descriptor of the child that becomes readable when it ends.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const timespec start = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
  }();
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    const long long left = milliseconds - spent;
    if (left <= 0) break;
    if (fd >= 0) {
      pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));  // EINTR: the bound is taken again
    } else {
      // No process descriptors (an old kernel): looked at in short steps.
      const timespec step = {0, 5 * 1000000L};
      nanosleep(&step, nullptr);
    }
    const pid_t done = collected();
    if (done != 0) {
      if (fd >= 0) close(fd);
      return done == pid ? 1 : -1;
    }
  }
  if (fd >= 0) close(fd);
  const pid_t done = collected();
  return done == 0 ? 0 : done == pid ? 1 : -1;
}

OsPipe* OS_StartPipe(const char* program, ...) {
  const char* argv[OS_ARGS_MAX + 2];
  va_list ap;
  va_start(ap, program);
  bool ok = CollectArgs(program, ap, argv);
  va_end(ap);
  return ok ? StartPipe(argv) : nullptr;
}

OsPipe* OS_StartPipeV(const char* program, const char* const* args) {
  const char* argv[OS_ARGS_MAX + 2];
  return CopyArgs(program, args, argv) ? StartPipe(argv) : nullptr;
}

int OS_ReadPipe(OsPipe* pipe, void* buffer, int n) {
  if (!pipe || n < 0) return 0;
  return OS_ReadFull(pipe->read_fd, buffer, static_cast<size_t>(n)) == n ? n : 0;
}

int OS_WritePipe(OsPipe* pipe, const void* buffer, int n) {
  if (!pipe || n < 0) return -1;
  // A child that has ended must give -1 here, not end the caller with
  // SIGPIPE: block the signal for this write and take back one it raised.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  const ssize_t r = OS_WriteFull(pipe->write_fd, buffer, static_cast<size_t>(n));
  if (r < 0 && errno == EPIPE) {
    int saved = errno;
    struct timespec zero = {0, 0};
    sigtimedwait(&block, nullptr, &zero);
    errno = saved;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return static_cast<int>(r);
}

int OS_ClosePipe(OsPipe* pipe) {
  if (!pipe) return -1;
  close(pipe->write_fd);
  int r = close(pipe->read_fd);
  std::free(pipe);
  return r;
}
