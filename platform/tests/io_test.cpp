#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "testsupport/other_user.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"

namespace {

// Bytes whose value depends on their position, with a period that is no
// power of two: a lost or repeated piece shows as a mismatch.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + i / 251) % 253);
  return bytes;
}

// Index of the first byte that differs, or -1 when both are equal.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// Reads everything from fd with OS_ReadFull in pieces of chunk bytes.
std::vector<uint8_t> ReadAll(int fd, size_t chunk) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> piece(chunk);
  for (;;) {
    const ssize_t n = OS_ReadFull(fd, piece.data(), chunk);
    if (n < 0) {
      ADD_FAILURE() << "read failed: " << std::strerror(errno);
      break;
    }
    all.insert(all.end(), piece.begin(), piece.begin() + n);
    if (static_cast<size_t>(n) < chunk) break;  // the end: short only there
  }
  return all;
}

// Writes data into fd with OS_WriteFull in pieces of piece bytes, then closes it.
void WriteAllAndClose(int fd, const std::vector<uint8_t>& data, size_t piece) {
  for (size_t at = 0; at < data.size(); at += piece) {
    const size_t n = std::min(piece, data.size() - at);
    if (OS_WriteFull(fd, data.data() + at, n) != static_cast<ssize_t>(n)) {
      ADD_FAILURE() << "write failed at " << at << ": " << std::strerror(errno);
      break;
    }
  }
  close(fd);
}

TEST(WholeTransfers, PipeWithShortPiecesOnBothSides) {
  // The writer's pieces make every read of the other side come back short;
  // small pipe buffers make large writes wait for the reader.
  struct Case {
    size_t total, write_piece, read_chunk;
    int pipe_size;  // 0: the system's default
  } cases[] = {
      {100000, 1, 4096, 0},        {100000, 3, 1000, 0},      {1 << 20, 4095, 65537, 4096},
      {1 << 20, 1 << 20, 7, 4096}, {1 << 20, 65536, 1 << 20, 0}, {0, 1, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "total " << c.total << " piece " << c.write_piece
                                    << " chunk " << c.read_chunk);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    if (c.pipe_size) fcntl(fds[1], F_SETPIPE_SZ, c.pipe_size);
    const std::vector<uint8_t> data = Pattern(c.total);
    std::thread writer(WriteAllAndClose, fds[1], std::cref(data), c.write_piece);
    const std::vector<uint8_t> got = ReadAll(fds[0], c.read_chunk);
    writer.join();
    close(fds[0]);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_EQ(FirstDifference(got, data), -1);
  }
}

std::atomic<int> g_alarms{0};
void CountAlarm(int) { g_alarms.fetch_add(1); }

// SIGALRM every 200 microseconds, without SA_RESTART, so that blocked reads
// and writes return EINTR or a short count; undone on destruction.
class Interrupter {
 public:
  Interrupter() {
    struct sigaction sa {};
    sa.sa_handler = CountAlarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGALRM, &sa, &old_action_);
    struct itimerval every = {{0, 200}, {0, 200}};
    setitimer(ITIMER_REAL, &every, &old_timer_);
  }
  ~Interrupter() {
    // A signal raised just before the timer stops is taken here, not by the
    // previous (default: fatal) action.
    sigset_t alarm, old_mask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &old_mask);
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    struct timespec zero = {0, 0};
    while (sigtimedwait(&alarm, nullptr, &zero) == SIGALRM) {
    }
    sigaction(SIGALRM, &old_action_, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    setitimer(ITIMER_REAL, &old_timer_, nullptr);
  }

 private:
  struct sigaction old_action_ {};
  struct itimerval old_timer_ {};
};

TEST(WholeTransfers, SignalsInterruptingPipesAndSockets) {
  // 16 MiB through a 4 KiB pipe and through a socket pair, with a signal
  // arriving many times during the transfer: nothing lost, nothing twice.
  const std::vector<uint8_t> data = Pattern(16 << 20);
  for (const bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket pair" : "pipe");
    int fds[2];
    if (socket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
      int small = 4096;
      setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    } else {
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      fcntl(fds[1], F_SETPIPE_SZ, 4096);
    }
    g_alarms = 0;
    std::vector<uint8_t> got;
    {
      Interrupter interrupter;
      std::thread writer([&] {
        const ssize_t n = socket ? OS_SendFull(fds[1], data.data(), data.size())
                                 : OS_WriteFull(fds[1], data.data(), data.size());
        EXPECT_EQ(n, static_cast<ssize_t>(data.size())) << std::strerror(errno);
        close(fds[1]);
      });
      got = ReadAll(fds[0], 3 << 20);
      writer.join();
    }
    close(fds[0]);
    EXPECT_GT(g_alarms.load(), 0);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_EQ(FirstDifference(got, data), -1);
  }
}

TEST(WholeTransfers, EndsAndErrors) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(OS_WriteFull(fds[1], "0123456789", 10), 10);
  close(fds[1]);
  char buf[100];
  EXPECT_EQ(OS_ReadFull(fds[0], buf, sizeof buf), 10);  // the short count at the end
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(OS_ReadFull(fds[0], buf, sizeof buf), 0);
  EXPECT_EQ(OS_ReadFull(fds[0], buf, 0), 0);
  close(fds[0]);

  // Errors of the descriptor: -1 with the system's errno.
  int other[2];
  ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
  const int closed = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(closed, 0);
  close(closed);
  struct Case {
    const char* name;
    ssize_t (*transfer)(int, void*, size_t);
    int fd;
    int error;
  } cases[] = {
      {"read a closed descriptor", [](int fd, void* b, size_t n) { return OS_ReadFull(fd, b, n); },
       closed, EBADF},
      {"write a closed descriptor", [](int fd, void* b, size_t n) { return OS_WriteFull(fd, b, n); },
       closed, EBADF},
      {"read the write end", [](int fd, void* b, size_t n) { return OS_ReadFull(fd, b, n); },
       other[1], EBADF},
      {"send into a pipe", [](int fd, void* b, size_t n) { return OS_SendFull(fd, b, n); },
       other[1], ENOTSOCK},
      {"more than a call can move", [](int fd, void* b, size_t) { return OS_ReadFull(fd, b, SIZE_MAX); },
       other[0], EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(c.transfer(c.fd, buf, 1), -1);
    EXPECT_EQ(errno, c.error);
  }
  close(other[0]);
  close(other[1]);

  // A peer that has gone: EPIPE, and no SIGPIPE ends this process (the
  // default action would).
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  close(pair[0]);
  EXPECT_EQ(OS_SendFull(pair[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(pair[1]);
}

// ---------------------------------------------------------------------------
// Crash-safe writer

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The one new file beside the target while a write is under way.
std::string PendingIn(const std::string& folder) {
  std::string found;
  for (const std::string& name : NamesIn(folder))
    if (name.rfind(OS_SAFE_PREFIX, 0) == 0) {
      EXPECT_TRUE(found.empty()) << "more than one new file";
      found = folder + "/" + name;
    }
  return found;
}

TEST(SafeFile, CommitReplacesOnlyWhenComplete) {
  const std::string d = testsupport::NewFolder("safe");
  const std::string target = d + "/gamut.txt";
  ASSERT_TRUE(testsupport::WriteFile(target, "previous"));
  const std::vector<uint8_t> data = Pattern(3 << 20);

  OsSafeFile* f = OS_SafeOpen(target.c_str(), 0644);
  ASSERT_NE(f, nullptr);
  for (size_t at = 0; at < data.size(); at += 1000)
    ASSERT_EQ(OS_SafeWrite(f, data.data() + at, std::min<size_t>(1000, data.size() - at)), 0);
  // Until the commit the target is the previous file; the new one is hidden.
  EXPECT_EQ(testsupport::ReadFile(target), "previous");
  const std::string pending = PendingIn(d);
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(ModeOf(pending), 0644u);  // created with its final mode
  EXPECT_EQ(OS_SafeCommit(f), 0);

  const std::string text = testsupport::ReadFile(target);
  EXPECT_EQ(FirstDifference(std::vector<uint8_t>(text.begin(), text.end()), data), -1);
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_EQ(NamesIn(d), std::vector<std::string>{"gamut.txt"});

  // A new target, in the working folder when the path has no folder.
  const std::string here = testsupport::NewFolder("here");
  {
    const testsupport::WorkIn in(here);
    ASSERT_TRUE(in.entered());
    f = OS_SafeOpen("plain", 0600);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(OS_SafeWrite(f, "p", 1), 0);
    EXPECT_EQ(OS_SafeCommit(f), 0);
  }
  EXPECT_EQ(testsupport::ReadFile(here + "/plain"), "p");
  EXPECT_EQ(NamesIn(here), std::vector<std::string>{"plain"});
}

TEST(SafeFile, DiscardAndFailuresKeepThePreviousFile) {
  const std::string d = testsupport::NewFolder("keep");
  const std::string target = d + "/spool.spl";
  ASSERT_TRUE(testsupport::WriteFile(target, "previous"));

  // Discarded, explicitly and through the holder.
  OsSafeFile* f = OS_SafeOpen(target.c_str(), 0666);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(OS_SafeWrite(f, "new", 3), 0);
  errno = EIO;
  OS_SafeDiscard(f);
  EXPECT_EQ(errno, EIO);  // kept for the caller's report
  {
    OsSafeHolder held(OS_SafeOpen(target.c_str(), 0666));
    ASSERT_TRUE(held);
    ASSERT_EQ(OS_SafeWrite(held.get(), "new", 3), 0);
  }
  OS_SafeDiscard(nullptr);
  EXPECT_EQ(testsupport::ReadFile(target), "previous");
  EXPECT_EQ(NamesIn(d), std::vector<std::string>{"spool.spl"});

  // A write the system refuses (over the file size limit) fails this and
  // every later write and the commit, with the same error.
  f = OS_SafeOpen(target.c_str(), 0666);
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> data = Pattern(4096);
  testsupport::WithFileSizeLimit(5000, [&] {
    EXPECT_EQ(OS_SafeWrite(f, data.data(), data.size()), 0);
    EXPECT_EQ(OS_SafeWrite(f, data.data(), data.size()), -1);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(OS_SafeWrite(f, "x", 1), -1);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(OS_SafeCommit(f), -1);
    EXPECT_EQ(errno, EFBIG);
    return 0;
  });
  EXPECT_EQ(testsupport::ReadFile(target), "previous");
  EXPECT_EQ(NamesIn(d), std::vector<std::string>{"spool.spl"});

  // A rename that cannot happen (a folder in the target's place).
  const std::string sub = d + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  f = OS_SafeOpen(sub.c_str(), 0644);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(OS_SafeWrite(f, "x", 1), 0);
  EXPECT_EQ(OS_SafeCommit(f), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(NamesIn(d), (std::vector<std::string>{"spool.spl", "sub"}));

  // Targets that can never be written.
  struct Case {
    const char* name;
    std::string target;
    int error;
  } cases[] = {
      {"empty", "", EINVAL},
      {"missing folder", d + "/missing/f", ENOENT},
      {"a file as folder", target + "/f", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(OS_SafeOpen(c.target.c_str(), 0644), nullptr);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(OS_SafeOpen(nullptr, 0644), nullptr);
  EXPECT_EQ(OS_SafeWrite(nullptr, "x", 1), -1);
  EXPECT_EQ(OS_SafeCommit(nullptr), -1);
  EXPECT_EQ(OS_SafeDescriptor(nullptr), -1);
}

TEST(SafeFile, ModeIsTheCallersWhateverTheUmask) {
  struct Case {
    mode_t umask_value, mode;
    int flags;
    mode_t want;
  } cases[] = {
      {077, 0644, 0, 0644},  {077, 0666, 0, 0666},  {077, 0600, 0, 0600},
      {0, 0600, 0, 0600},    {0, 0644, 0, 0644},    {022, 0666, 0, 0666},
      {027, 0640, 0, 0640},  {0, 0, 0, 0},
      // Documents: filtered by the umask like any new file.
      {022, 0666, OS_SAFE_UMASK, 0644}, {077, 0666, OS_SAFE_UMASK, 0600},
      {0, 0666, OS_SAFE_UMASK, 0666},
  };
  const std::string d = testsupport::NewFolder("modes");
  const mode_t saved = umask(022);
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask_value << " mode " << c.mode
                                    << " flags " << c.flags);
    const std::string target = d + "/f" + std::to_string(i++);
    umask(c.umask_value);
    OsSafeFile* f = OS_SafeOpen(target.c_str(), c.mode, c.flags);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ModeOf(PendingIn(d)), c.want);  // from the start, not only after the commit
    ASSERT_EQ(OS_SafeWrite(f, "abc", 3), 0);
    ASSERT_EQ(OS_SafeCommit(f), 0);
    EXPECT_EQ(ModeOf(target), c.want);
    EXPECT_EQ(umask(c.umask_value), c.umask_value);  // the umask is left alone
    // Replacing keeps giving the caller's mode, not the previous file's.
    ASSERT_EQ(OS_ReplaceFile(target.c_str(), "d", 1, c.mode), 1);
    EXPECT_EQ(ModeOf(target), c.mode);
  }
  umask(saved);
}

TEST(SafeFile, ReadOnlyFolderFailsCleanly) {
  const std::string d = testsupport::NewFolder("ro");
  const std::string target = d + "/design.xpf";
  ASSERT_TRUE(testsupport::WriteFile(target, "previous"));
  chmod(target.c_str(), 0666);
  chmod(d.c_str(), 0555);
  const int result = testsupport::RunUnprivileged([&] {
    errno = 0;
    if (OS_SafeOpen(target.c_str(), 0644) != nullptr) return 1;
    if (errno != EACCES) return 2;
    if (OS_ReplaceFile(target.c_str(), "new", 3, 0644) != 0) return 3;
    return errno == EACCES ? 0 : 4;
  });
  chmod(d.c_str(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(testsupport::ReadFile(target), "previous");
  EXPECT_EQ(NamesIn(d), std::vector<std::string>{"design.xpf"});
}

TEST(SafeFile, WritersOfOneTargetDoNotMeet) {
  // Two writers at once get two new files; the later commit wins whole.
  const std::string d = testsupport::NewFolder("two");
  const std::string target = d + "/t";
  OsSafeFile* a = OS_SafeOpen(target.c_str(), 0644);
  OsSafeFile* b = OS_SafeOpen(target.c_str(), 0644);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(NamesIn(d).size(), 2u);
  ASSERT_EQ(OS_SafeWrite(a, "first", 5), 0);
  ASSERT_EQ(OS_SafeWrite(b, "second", 6), 0);
  EXPECT_EQ(OS_SafeCommit(a), 0);
  EXPECT_EQ(testsupport::ReadFile(target), "first");
  EXPECT_EQ(OS_SafeCommit(b), 0);
  EXPECT_EQ(testsupport::ReadFile(target), "second");
  EXPECT_EQ(NamesIn(d), std::vector<std::string>{"t"});
}

// ---------------------------------------------------------------------------
// New files of killed writers

// The id of a process that has ended (started and waited for).
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Starts a writer in a child that is killed after writing, before its
// commit; its new file stays behind. The file's path, or "".
std::string KilledWriter(const std::string& target) {
  const pid_t pid = fork();
  if (pid == 0) {
    OsSafeFile* f = OS_SafeOpen(target.c_str(), 0600);
    if (!f || OS_SafeWrite(f, "half", 4) != 0) _exit(1);
    kill(getpid(), SIGKILL);
    _exit(2);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status)) return "";
  const std::string folder = target.substr(0, target.rfind('/'));
  const std::string prefix = std::string(OS_SAFE_PREFIX) + std::to_string(pid) + "-";
  for (const std::string& name : NamesIn(folder))
    if (name.rfind(prefix, 0) == 0) return folder + "/" + name;
  return "";
}

TEST(SafeFile, LeftoversOfKilledWritersAreCleanedAndNothingElse) {
  const std::string d = testsupport::NewFolder("leftovers");
  const std::string target = d + "/design.xpf";
  ASSERT_TRUE(testsupport::WriteFile(target, "previous"));
  const std::string dead = std::to_string(EndedProcess());
  const std::string outside = testsupport::NewFolder("outside") + "/kept";
  ASSERT_TRUE(testsupport::WriteFile(outside, "outside"));

  // What must stay: writers at work here, elsewhere (another process), or
  // on another machine (a dead id here, but the lock is held), names of
  // other forms, links, folders. (Each writer's open cleans the folder, so
  // the writers at work open first.)
  OsSafeFile* here = OS_SafeOpen((d + "/other.xpf").c_str(), 0644);
  ASSERT_NE(here, nullptr);
  int ready_pipe[2], done_pipe[2];
  ASSERT_EQ(pipe(ready_pipe), 0);
  ASSERT_EQ(pipe(done_pipe), 0);
  const pid_t busy = fork();
  if (busy == 0) {
    close(done_pipe[1]);
    OsSafeFile* f = OS_SafeOpen((d + "/busy.xpf").c_str(), 0644);
    char c;
    (void)!write(ready_pipe[1], f ? "r" : "f", 1);
    (void)!read(done_pipe[0], &c, 1);  // until the test is done (or ends)
    _exit(0);
  }
  close(done_pipe[0]);
  close(ready_pipe[1]);
  char ready = 0;
  ASSERT_EQ(read(ready_pipe[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'r');
  const std::string killed = KilledWriter(target);
  ASSERT_FALSE(killed.empty());
  const std::string remote = d + "/" + OS_SAFE_PREFIX + dead + "-00000000000000AA";
  ASSERT_TRUE(testsupport::WriteFile(remote, "remote"));
  const int remote_fd = open(remote.c_str(), O_RDWR);
  ASSERT_GE(remote_fd, 0);
  ASSERT_EQ(flock(remote_fd, LOCK_EX), 0);
  const std::string kept[] = {
      d + "/" + OS_SAFE_PREFIX + "0123456789ABCDEF",            // no writer's id
      d + "/" + OS_SAFE_PREFIX + dead + "-0123456789abcdef",    // not of the writer's digits
      d + "/" + OS_SAFE_PREFIX + dead + "-0123456789ABCDE",     // too short
      d + "/" + OS_SAFE_PREFIX + dead + "-0123456789ABCDEF0",   // too long
      d + "/" + OS_SAFE_PREFIX + "-" + dead + "-0123456789ABCDEF",
      d + "/saving-" + dead + "-0123456789ABCDEF",
  };
  for (const std::string& path : kept) ASSERT_TRUE(testsupport::WriteFile(path, "x"));
  const std::string link = d + "/" + OS_SAFE_PREFIX + dead + "-00000000000000BB";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  const std::string folder = d + "/" + OS_SAFE_PREFIX + dead + "-00000000000000CC";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Another user's leftover (only root can make one).
  std::string foreign;
  if (geteuid() == 0) {
    foreign = d + "/" + OS_SAFE_PREFIX + dead + "-00000000000000DD";
    ASSERT_TRUE(testsupport::WriteFile(foreign, "foreign"));
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  // The dead writer's file of this user, in a second form.
  const std::string stale = d + "/" + OS_SAFE_PREFIX + dead + "-00000000000000EE";
  ASSERT_TRUE(testsupport::WriteFile(stale, "stale"));

  const std::vector<std::string> before = NamesIn(d);
  EXPECT_EQ(OS_SafeClean(d.c_str()), 2);
  std::vector<std::string> want;
  for (const std::string& name : before)
    if (d + "/" + name != killed && d + "/" + name != stale) want.push_back(name);
  EXPECT_EQ(NamesIn(d), want);
  EXPECT_EQ(testsupport::ReadFile(outside), "outside");
  EXPECT_EQ(testsupport::ReadFile(target), "previous");

  // The next save in the folder cleans as well: a second killed writer's
  // file is gone once the next writer opens.
  const std::string again = KilledWriter(target);
  ASSERT_FALSE(again.empty());
  OsSafeFile* next = OS_SafeOpen(target.c_str(), 0644);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(access(again.c_str(), F_OK), -1);
  ASSERT_EQ(OS_SafeWrite(next, "new", 3), 0);
  EXPECT_EQ(OS_SafeCommit(next), 0);
  EXPECT_EQ(testsupport::ReadFile(target), "new");

  close(done_pipe[1]);
  waitpid(busy, nullptr, 0);
  close(ready_pipe[0]);
  close(remote_fd);
  OS_SafeDiscard(here);
  EXPECT_EQ(OS_SafeClean((d + "/none").c_str()), -1);
}

// ---------------------------------------------------------------------------
// File-size limit

TEST(SafeFile, WritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
  const std::string d = testsupport::NewFolder("fsize");
  const std::string target = d + "/design.xpf";
  ASSERT_TRUE(testsupport::WriteFile(target, "previous"));
  const std::vector<uint8_t> data = Pattern(256 * 1024);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);  // as a program starts
    struct rlimit small {};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 64 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(10);
    OsSafeFile* f = OS_SafeOpen(target.c_str(), 0644);
    if (!f) _exit(11);
    if (OS_SafeWrite(f, data.data(), data.size()) != -1 || errno != EFBIG) _exit(12);
    if (OS_SafeCommit(f) != -1 || errno != EFBIG) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testsupport::ReadFile(target), "previous");
  EXPECT_EQ(NamesIn(d), std::vector<std::string>{"design.xpf"});
}

void OwnHandler(int) {}

TEST(SafeFile, FileSizeSignalKeepsAHandlerOfTheProgram) {
  struct Case {
    void (*handler)(int);
    void (*want)(int);
  } cases[] = {{SIG_DFL, SIG_IGN}, {SIG_IGN, SIG_IGN}, {OwnHandler, OwnHandler}};
  struct sigaction saved {};
  sigaction(SIGXFSZ, nullptr, &saved);
  for (const Case& c : cases) {
    signal(SIGXFSZ, c.handler);
    OS_IgnoreFileSizeSignal();
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    EXPECT_EQ(now.sa_handler, c.want);
  }
  sigaction(SIGXFSZ, &saved, nullptr);
}

}  // namespace
