// Layout stream: the layout server's side (one page per connection, the
// request, order mark, preset and characterisation in; width, lines and the
// packed device lines out) and the job daemon's side that reads them.
// Every read and write has the daemons' time-out. On a local socket the job
// daemon passes a line ring with the request; a server that takes it lays
// the lines there instead of writing them (pd_ring.h).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "colorlib/colorlib.h"
#include "platform/osio.h"
#include "printd/pd_ring.h"
#include "printd/printd.h"

int PD_IoTimeout = PD_IO_TIMEOUT_S;
int LS_Failed = 0;

namespace {
int WaitFd(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, PD_IoTimeout * 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) errno = ETIMEDOUT;
    return r > 0 ? 1 : 0;
  }
}
}  // namespace

int PD_ReadFd(int fd, void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (!WaitFd(fd, POLLIN)) return -1;
    ssize_t r = read(fd, p + done, n - done);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return -1;
    done += static_cast<size_t>(r);
  }
  return static_cast<int>(n);
}

int PD_WriteFd(int fd, const void* buffer, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (!WaitFd(fd, POLLOUT)) return -1;
    ssize_t r = send(fd, p + done, n - done, MSG_NOSIGNAL);
    if (r < 0 && errno == ENOTSOCK) r = write(fd, p + done, n - done);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return -1;
    done += static_cast<size_t>(r);
  }
  return static_cast<int>(n);
}

static int Reply(int out, char mark, uint32_t width, uint32_t lines) {
  if (mark != PR_ORDER_MARK) {
    cv_long(&width);
    cv_long(&lines);
  }
  uint32_t w[2] = {width, lines};
  return PD_WriteFd(out, w, sizeof w) == sizeof w ? 0 : -1;
}

// The page's lines to out: laid out on a second thread in batches while the
// batches before go out, so that both go on at once. A line that cannot be
// laid out ends the stream early (the client sees the page fail): -1. A
// failed write (the client has gone) ends it too; 0 otherwise.
static int SendLines(int out) {
  constexpr int kLines = 16, kSlots = 4;
  const size_t line_bytes = static_cast<size_t>(Page.width) * 4;
  // A local socket holds a few batches, so that the layout runs ahead.
  int domain = 0;
  socklen_t len = sizeof domain;
  if (getsockopt(out, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_UNIX) {
    int size = 4 << 20;
    setsockopt(out, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  struct Slot {
    std::vector<uint32_t> pixels;
    int lines = 0;
  };
  std::vector<Slot> slots(kSlots);
  for (Slot& b : slots) b.pixels.resize(static_cast<size_t>(kLines) * Page.width);
  std::mutex mu;
  std::condition_variable cv;
  long filled = 0, sent = 0;  // batches laid out and sent so far
  bool finished = false, failed = false, stop = false;
  // Lines that write every pixel go straight into the batch; others are laid
  // over the previous line in Pline and copied.
  const bool direct = IM_LinesComplete();
  std::thread layout([&] {
    for (int y0 = 0; y0 < Page.lines; y0 += kLines) {
      Slot* b;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return stop || filled - sent < kSlots; });
        if (stop) break;
        b = &slots[filled % kSlots];
      }
      int n = 0, bad = 0;
      for (; n < kLines && y0 + n < Page.lines; ++n) {
        uint32_t* row = &b->pixels[static_cast<size_t>(n) * Page.width];
        if (direct) {
          bad = IM_LayLine(y0 + n, row) != 0;
        } else {
          bad = IM_getline(y0 + n) != 0;
          if (!bad) std::memcpy(row, Pline.data(), line_bytes);
        }
        if (bad) break;
      }
      std::lock_guard lock(mu);
      b->lines = n;
      ++filled;
      failed = bad;
      cv.notify_all();
      if (bad) break;
    }
    std::lock_guard lock(mu);
    finished = true;
    cv.notify_all();
  });
  for (;;) {
    Slot* b;
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return sent < filled || finished; });
      if (sent == filled) break;
      b = &slots[sent % kSlots];
    }
    const size_t bytes = line_bytes * b->lines;
    const bool ok = PD_WriteFd(out, b->pixels.data(), bytes) == static_cast<int>(bytes);
    std::lock_guard lock(mu);
    ++sent;
    if (!ok) stop = true;
    cv.notify_all();
    if (!ok) break;
  }
  layout.join();
  return failed ? -1 : 0;
}

// Stores the characterisation bytes in a private new file of the current
// folder, loads it and removes it. The handle, or 0.
static int LoadCharacterisation(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return 0;
  char path[64];
  snprintf(path, sizeof path, ".%d.%s", static_cast<int>(getpid()), bytes[0] == '!' ? "gamut" : "icc");
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = OS_WriteFull(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = close(fd) == 0 && ok;
  int h = ok ? CCS_Load(path) : 0;
  unlink(path);
  return h;
}

// Reads exactly n bytes as PD_ReadFd does; on a local socket a descriptor
// sent with the first of them (one, and only one) goes to *passed, else -1.
static int ReadWithDescriptor(int fd, void* buffer, size_t n, int* passed) {
  *passed = -1;
  if (n == 0) return 0;
  if (!WaitFd(fd, POLLIN)) return -1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  iovec iov = {buffer, n};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t r;
  do {
    r = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  if (r < 0 && errno == ENOTSOCK) return PD_ReadFd(fd, buffer, n);
  if (r <= 0) return -1;
  std::vector<int> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int d;
      std::memcpy(&d, CMSG_DATA(c) + i * sizeof(int), sizeof d);
      fds.push_back(d);
    }
  }
  if (fds.size() == 1 && !(msg.msg_flags & MSG_CTRUNC)) {
    *passed = fds[0];
  } else {
    for (int d : fds) close(d);
  }
  const size_t got = static_cast<size_t>(r);
  if (got < n && PD_ReadFd(fd, static_cast<uint8_t*>(buffer) + got, n - got) != static_cast<int>(n - got)) {
    if (*passed >= 0) close(*passed);
    *passed = -1;
    return -1;
  }
  return static_cast<int>(n);
}

int CreateLayout(int in, int out, int preview) {
  PrintRequest rq;
  int ring_fd = -1;
  if (ReadWithDescriptor(in, &rq, PR_SIZE, &ring_fd) != static_cast<int>(PR_SIZE)) return -1;
  struct RingGuard {
    ~RingGuard() { LS_RingDetach(); }
  } ring_guard;
  // A ring passed by a job daemon of this machine; the preview takes none.
  if (ring_fd >= 0 && (preview || LS_RingAttach(ring_fd) != LS_RING_OK)) {
    if (preview) close(ring_fd);
    LS_RingDetach();
  }
  cv_request(&rq);
  int R = rq.dpi ? rq.dpi : 300;
  char mark = PR_ORDER_MARK;
  if (R <= 0 || R > PD_RES_MAX || rq.paper_width <= 0 || rq.paper_height <= 0) {
    Reply(out, mark, 0, 3);
    return -1;
  }
  PR_Res = R;
  PR_Resf = R;
  PR_Szx = static_cast<int>(R * rq.paper_width / 25.4);
  PR_Szy = static_cast<int>(R * rq.paper_height / 25.4);
  int cms = 0;
  if (!preview) {
    uint32_t size = 0;
    if (PD_ReadFd(in, &mark, 1) != 1 || PD_ReadFd(in, &Profile, sizeof Profile) != sizeof Profile ||
        PD_ReadFd(in, &size, 4) != 4) {
      Reply(out, mark, 0, 1);  // a short header fails the page
      return -1;
    }
    if (mark != PR_ORDER_MARK) {
      for (int16_t* w = &Profile.gamma; w < Profile.reserved + 8; ++w) cv_short(w);
      cv_long(&size);
    }
    if (size > PD_GAMUT_MAX) {
      Reply(out, mark, 0, 1);
      return -1;
    }
    std::vector<uint8_t> gamut(size);
    if (size && PD_ReadFd(in, gamut.data(), size) != static_cast<int>(size)) {
      Reply(out, mark, 0, 1);
      return -1;
    }
    cms = LoadCharacterisation(gamut);
    PdDriver driver = LoadDriver(rq.driver);
    PD_Conversion = -1;
    if (!driver || driver(1) != 0 || PD_Conversion < 0) SetColorConversion(CV_RGB, 100, 100, 100);
    if (PR_Res != R) {  // the driver prints at another resolution
      PR_Resf = PR_Res;
      PR_Szx = static_cast<int>(PR_Res * rq.paper_width / 25.4);
      PR_Szy = static_cast<int>(PR_Res * rq.paper_height / 25.4);
    }
  } else {
    uint32_t wh[2];
    if (PD_ReadFd(in, wh, sizeof wh) != sizeof wh || wh[0] == 0 || wh[1] == 0) return -1;
    double s = std::max(static_cast<double>(PR_Szx) / wh[0], static_cast<double>(PR_Szy) / wh[1]);
    PR_Szx = static_cast<int>(PR_Szx / s);
    PR_Szy = static_cast<int>(PR_Szy / s);
    PR_Resf = R / s;
    PR_Res = static_cast<int>(PR_Resf);
    SetColorConversion(CV_PREVIEW, 100, 100, 100);
  }
  if (PR_Szx <= 0 || PR_Szy <= 0 || PR_Szx > PD_LINE_MAX || PR_Szy > PD_LINES_MAX) {
    if (cms) CCS_Unload(cms);
    Reply(out, mark, 0, 3);
    return -1;
  }
  Pline.assign(PR_Szx + 10, White);
  int code = IM_open(rq, cms);
  if (cms) CCS_Unload(cms);
  if (code != 0) {
    Reply(out, mark, 0, static_cast<uint32_t>(code));
    return -1;
  }
  IM_Layout(&rq);
  int result = 0;
  const bool ring = Page.lines > 0 && LS_RingTake(Page.width);
  if (Reply(out, mark, static_cast<uint32_t>(Page.width), static_cast<uint32_t>(Page.lines)) == 0)
    result = ring ? LS_RingSend(out) : SendLines(out);
  LS_RingDetach();
  IM_close();
  return result;
}

// PD_WriteFd with descriptor passed along with the first bytes.
static int WriteWithDescriptor(int fd, const void* buffer, size_t n, int passed) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec iov = {const_cast<void*>(buffer), n};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
  ssize_t r;
  do {
    if (!WaitFd(fd, POLLOUT)) return -1;
    r = sendmsg(fd, &msg, MSG_NOSIGNAL);
  } while (r < 0 && (errno == EINTR || errno == EAGAIN));
  if (r <= 0) return -1;
  const size_t done = static_cast<size_t>(r);
  if (done < n && PD_WriteFd(fd, static_cast<const uint8_t*>(buffer) + done, n - done) < 0) return -1;
  return static_cast<int>(n);
}

int LS_SendHeader(int fd, const PrintRequest& rq, const PdPreset& preset, int gamut_fd) {
  std::vector<uint8_t> gamut;
  struct stat st;
  if (gamut_fd >= 0 && fstat(gamut_fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size <= static_cast<off_t>(PD_GAMUT_MAX)) {
    gamut.resize(static_cast<size_t>(st.st_size));
    const ssize_t n = OS_ReadFull(gamut_fd, gamut.data(), gamut.size());
    gamut.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  uint32_t size = static_cast<uint32_t>(gamut.size());
  char mark = PR_ORDER_MARK;
  // On a local socket the lines may come through a ring, passed with the
  // request; a server that does not take it sends them through the socket.
  int ring = -1;
  int domain = 0;
  socklen_t len = sizeof domain;
  if (LS_UseRing && getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_UNIX)
    ring = LS_RingCreate(PR_Szx + 10);
  else
    LS_RingClose();
  const int sent = ring >= 0 ? WriteWithDescriptor(fd, &rq, PR_SIZE, ring) : PD_WriteFd(fd, &rq, PR_SIZE);
  if (ring >= 0) close(ring);
  if (sent < 0 || PD_WriteFd(fd, &mark, 1) < 0 ||
      PD_WriteFd(fd, &preset, sizeof preset) < 0 || PD_WriteFd(fd, &size, 4) < 0 ||
      (size && PD_WriteFd(fd, gamut.data(), size) < 0))
    return 0;
  uint32_t w[2];
  if (PD_ReadFd(fd, w, sizeof w) != sizeof w) return 0;
  Page.width = static_cast<int>(std::min<uint32_t>(w[0], INT32_MAX));
  Page.lines = static_cast<int>(std::min<uint32_t>(w[1], INT32_MAX));
  LS_Failed = 0;
  if (Page.width > 0) return LS_RingStart(Page.width, Page.lines, fd) >= 0 ? 1 : 0;
  LS_RingClose();
  return 1;
}

int ReadLine(int y, uint32_t* into) { return ReadLines(y, 1, into ? into : Pline.data()); }

int ReadLines(int y, int count, uint32_t* into) {
  const size_t bytes = static_cast<size_t>(Page.width) * 4 * static_cast<size_t>(std::max(count, 0));
  const bool ring = LS_RingActive();
  if (LS_Failed || bytes > INT32_MAX ||
      (ring ? LS_RingRead(y, count, into) != 0 : PD_ReadFd(Socket, into, bytes) != static_cast<int>(bytes))) {
    if (!LS_Failed) fprintf(stderr, "Read Error line %d %d\n", y, errno);
    LS_Failed = 1;
    return -1;
  }
  return 0;
}
