// Instrument driver, serial transport: the port list, the line settings,
// sending commands and receiving replies. Every wait has a deadline and
// watches the cancel flag; a port that breaks or disappears ends the wait.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "design/charts/spm/spm_internal.h"

namespace {

// Adds path to the list unless it is there already (by the device it names).
void AddPort(char (*names)[SPM_PORT_NAME_SIZE], int max, int* count, const char* path) {
  if (*count >= max || std::strlen(path) >= SPM_PORT_NAME_SIZE) return;
  char real[PATH_MAX];
  const bool resolved = realpath(path, real) != nullptr;
  for (int i = 0; i < *count; ++i) {
    char other[PATH_MAX];
    if (std::strcmp(names[i], path) == 0) return;
    if (resolved && realpath(names[i], other) && std::strcmp(real, other) == 0) return;
  }
  std::snprintf(names[*count], SPM_PORT_NAME_SIZE, "%s", path);
  ++*count;
}

// A /dev/ttyS port with hardware behind it.
bool SerialHardware(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool ok = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return ok;
}

// Adds the entries of folder whose names begin with prefix, in name order.
void AddFolder(char (*names)[SPM_PORT_NAME_SIZE], int max, int* count, const char* folder,
               const char* prefix, bool check_hardware) {
  dirent** entries = nullptr;
  const int n = scandir(folder, &entries, nullptr, versionsort);
  if (n < 0) return;
  for (int i = 0; i < n; ++i) {
    const char* name = entries[i]->d_name;
    char path[SPM_PORT_NAME_SIZE];
    const size_t need = std::strlen(folder) + 1 + std::strlen(name);
    if (name[0] != '.' && std::strncmp(name, prefix, std::strlen(prefix)) == 0 &&
        need < sizeof path) {
      std::memcpy(path, folder, std::strlen(folder));
      path[std::strlen(folder)] = '/';
      std::memcpy(path + std::strlen(folder) + 1, name, std::strlen(name) + 1);
      if (!check_hardware || SerialHardware(path)) AddPort(names, max, count, path);
    }
    std::free(entries[i]);
  }
  std::free(entries);
}

void Debug(const char* format, const char* text, int length) {
  if (!spm.debug) return;
  std::printf(format, length, text);
  std::fflush(stdout);
}

speed_t LineSpeed() {
  switch (SPM_BAUD) {
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return B9600;
  }
}

}  // namespace

int64_t SpmNowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int SpmCancelled() { return spm_cancel.load() != 0 || spm.line_broken; }

int SpmPause(int ms) {
  const int64_t end = SpmNowMs() + static_cast<int64_t>(ms) * spm.delay_percent / 100;
  for (;;) {
    if (SpmCancelled()) return 0;
    const int64_t left = end - SpmNowMs();
    if (left <= 0) return 1;
    const int slice = static_cast<int>(std::min<int64_t>(left, 50));
    timespec t{slice / 1000, (slice % 1000) * 1000000L};
    nanosleep(&t, nullptr);
  }
}

int SPM_ListPorts(char (*names)[SPM_PORT_NAME_SIZE], int max) {
  int count = 0;
  if (!names || max <= 0) return 0;
  max = std::min(max, SPM_MAX_PORTS);
  if (const char* given = std::getenv("SPM_PORTS"); given && *given) {
    const char* p = given;
    while (*p && count < max) {
      const char* end = std::strchr(p, ':');
      const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
      if (n > 0 && n < SPM_PORT_NAME_SIZE) {
        std::memcpy(names[count], p, n);
        names[count][n] = 0;
        ++count;
      }
      if (!end) break;
      p = end + 1;
    }
    return count;
  }
  AddFolder(names, max, &count, "/dev/serial/by-id", "", false);
  AddFolder(names, max, &count, "/dev", "ttyUSB", false);
  AddFolder(names, max, &count, "/dev", "ttyACM", false);
  AddFolder(names, max, &count, "/dev", "ttyS", true);
  return count;
}

int SpmVtime(int ms) {
  if (ms <= 0) return 0;
  return std::min(ms / 100, 255);
}

int SpmOpenPort(int port) {
  spm.port_count = SPM_ListPorts(spm.ports, SPM_MAX_PORTS);
  if (port < 1) port = 1;
  if (port > spm.port_count) return -1;
  const int fd = open(spm.ports[port - 1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
    close(fd);
    return -1;
  }
  t.c_iflag = IGNBRK | IXON;
  t.c_oflag = 0;
  t.c_cflag = CS8 | CSTOPB | CREAD | PARODD | CLOCAL;
  t.c_lflag = 0;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = static_cast<cc_t>(SpmVtime(spm.command_timeout));
  cfsetispeed(&t, LineSpeed());
  cfsetospeed(&t, LineSpeed());
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    close(fd);
    return -1;
  }
  tcflush(fd, TCIOFLUSH);
  spm.handle = fd;
  spm.line_broken = 0;
  spm.rx_more_length = 0;
  spm.timeout = spm.command_timeout;
  return fd;
}

void SpmClosePort() {
  if (spm.handle > 0) close(spm.handle);
  spm.handle = 0;
}

void SpmApplyTimeout(int ms) {
  spm.timeout = ms;
  if (spm.handle <= 0) return;
  termios t{};
  if (tcgetattr(spm.handle, &t) != 0) return;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = static_cast<cc_t>(SpmVtime(ms));
  tcsetattr(spm.handle, TCSANOW, &t);
}

int SpmSend(const char* command) {
  if (spm.handle <= 0 || spm.line_broken || !command) return 0;
  const size_t length = std::strlen(command);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(command);
  size_t size = length;
  if (spm.device == SPM_DEV_SPM) {
    if (length > SPM_WAKE_SIZE - SPM_WAKE_PREFIX) return 0;
    std::memset(spm.wake, 0, SPM_WAKE_PREFIX);
    std::memcpy(spm.wake + SPM_WAKE_PREFIX, command, length);
    data = spm.wake;
    size = SPM_WAKE_PREFIX + length;
  }
  Debug("SEND (%2d) - %s", command, static_cast<int>(length));
  spm.rx_more_length = 0;  // a new command's reply is what follows it
  if (spm.write_delay > 0 && !SpmPause(spm.write_delay)) return 0;
  // The bytes must leave within the time-out: a port whose device is gone
  // or held up by flow control fails instead of being written forever.
  const int64_t deadline = SpmNowMs() + std::max(spm.timeout, 1000);
  size_t done = 0;
  while (done < size) {
    if (SpmCancelled()) return 0;
    const ssize_t n = write(spm.handle, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      spm.line_broken = 1;
      return 0;
    }
    const int64_t left = deadline - SpmNowMs();
    if (left <= 0) return 0;
    pollfd p{spm.handle, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50))) > 0 &&
        (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      spm.line_broken = 1;
      return 0;
    }
  }
  return 1;
}

namespace {

// Ends the reply in spm.rx at its first terminator at or after from; keeps
// what follows it for the next reply. The reply's length, or 0 without one.
int EndAtTerminator(char term, int from, int length) {
  for (int i = from; i < length; ++i) {
    if (spm.rx[i] != term) continue;
    const int rest = length - (i + 1);
    std::memcpy(spm.rx_more, spm.rx + i + 1, rest);
    spm.rx_more_length = rest;
    spm.rx[i + 1] = 0;
    return i + 1;
  }
  return 0;
}

}  // namespace

int SpmReceive(char term, int offset) {
  if (spm.handle <= 0 || spm.line_broken) return 0;
  if (offset < 0 || offset >= SPM_RX_SIZE - 1) offset = 0;
  int length = offset;
  // Lines that came behind the last reply come first.
  const int kept = std::min(spm.rx_more_length, SPM_RX_SIZE - 1 - length);
  std::memmove(spm.rx + length, spm.rx_more, kept);
  spm.rx_more_length = 0;
  length += kept;
  spm.rx[length] = 0;
  int reply = EndAtTerminator(term, offset, length);
  // A device that keeps sending a little at a time still ends within this.
  const int64_t deadline = SpmNowMs() + 2 * static_cast<int64_t>(spm.timeout) + 2000;
  while (!reply) {
    if (length >= SPM_RX_SIZE - 1) {
      // Longer than any reply of these instruments: the rest is not read
      // into anything.
      if (spm.debug) {
        std::printf("RECV OVERFLOW\n");
        std::fflush(stdout);
      }
      tcflush(spm.handle, TCIFLUSH);
      return 0;
    }
    // One read waits at most the time-out for its first byte.
    const int64_t read_end = std::min(SpmNowMs() + spm.timeout, deadline);
    int ready = 0;
    short revents = 0;
    while (!ready) {
      if (SpmCancelled()) return 0;
      const int64_t left = read_end - SpmNowMs();
      if (left <= 0) break;
      pollfd p{spm.handle, POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50)));
      if (r < 0 && errno != EINTR) return 0;
      if (r > 0) {
        ready = 1;
        revents = p.revents;
      }
    }
    if (!ready) {
      if (spm.debug) {
        std::printf("RECV TIMEOUT\n");
        std::fflush(stdout);
      }
      return 0;
    }
    if (revents & POLLNVAL) {
      spm.line_broken = 1;
      return 0;
    }
    const ssize_t n = read(spm.handle, spm.rx + length, SPM_RX_SIZE - 1 - length);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {  // the device went away (hang-up or error)
      spm.line_broken = 1;
      return 0;
    }
    const int from = length;
    length += static_cast<int>(n);
    spm.rx[length] = 0;
    reply = EndAtTerminator(term, from, length);
  }
  spm.rx_length = reply;
  if (spm.debug) {
    std::printf("RECV (%2d) - %s\n\n", reply, spm.rx);
    std::fflush(stdout);
  }
  return reply;
}

int SpmQuery(const char* command) {
  const size_t length = command ? std::strlen(command) : 0;
  if (length == 0 || !SpmSend(command)) return 0;
  return SpmReceive(command[length - 1], 0);
}

int SpmDataWaiting() {
  if (spm.handle <= 0) return 0;
  if (spm.rx_more_length > 0) return 1;
  pollfd p{spm.handle, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
