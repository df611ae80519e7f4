// Head-controller protocol: packets, the TCP connections with a time-out on
// every wait, the command exchange, serial frames, upload lines and job lines.
// Keeps no state of its own beyond the settings and the open-port hook.
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/dodazuvezoz/hcc_internal.h"

using namespace hcc;

// Label, clock word and the three drop values sent with firing and job commands. Entry 0 also
// serves modes out of range.
const HccFiringMode HCC_FiringModes[HCC_FIRING_MODES] = {
    {"20KHz/4,7,12 pl", 10, {1, 2, 3}},
    {"20KHz/7,12,18 pl", 10, {1, 2, 3}},
    {"30KHz/4,7,12 pl", 40, {2, 3, 4}},
};

// Words are little-endian whatever the host's order: bytes 10 27 00 00 in hex give 10000. An index
// outside the packet reads as 0.
uint32_t HCC_Word(const HccPacket& p, int i) {
  if (i < 0 || i >= kPacketWords) return 0;
  const uint8_t* b = p.bytes + 4 * i;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The inverse of HCC_Word; an index outside the packet is ignored.
void HCC_SetWord(HccPacket& p, int i, uint32_t value) {
  if (i < 0 || i >= kPacketWords) return;
  uint8_t* b = p.bytes + 4 * i;
  for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(value >> (8 * k));
}

// ---------------------------------------------------------------------------
// Settings

HccSettings HCC_settings = [] {
  HccSettings s;
  HCC_DefaultSettings(&s);
  return s;
}();

// Touches nothing but the given struct, so it can also fill HCC_settings during static
// initialization.
void HCC_DefaultSettings(HccSettings* s) {
  std::memset(s, 0, sizeof *s);
  std::snprintf(s->address, sizeof s->address, "%s", "192.168.0.100");
  s->control_port = kControlPort;
  s->data_port = kDataPort;
  s->io_timeout_ms = 5000;
  s->connect_timeout_ms = 3000;
  // Bounds all attempts together, while connect_timeout_ms bounds a single one.
  s->connect_window_ms = 30000;
  s->retry_ms = 3000;
  s->bitstream_restart_ms = 20000;
  s->firmware_reboot_ms = 4000;
  s->job_timeout_ms = 60000;
  s->max_upload_rounds = 3;
}

// Changes only the settings the file names. Returns 0 when the file cannot be opened, and 1
// otherwise, even if lines were skipped.
int HCC_LoadSettings(const char* folder) {
  char path[1100];
  if (std::snprintf(path, sizeof path, "%s/board.cfg", folder) >= static_cast<int>(sizeof path)) return 0;
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[200];
  while (std::fgets(line, sizeof line, f)) {
    char key[40], value[64];
    // The widths leave room for the terminating zero in both buffers.
    if (std::sscanf(line, "%39s %63s", key, value) != 2 || key[0] == '#') continue;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    // The whole value must be a number: 3000x is refused. One too big for long is clamped by
    // strtol and fails the upper limit.
    const bool number = end && *end == 0 && n >= 0 && n <= 10000000;
    struct { const char* name; int* field; int max; } ints[] = {
        {"control_port", &HCC_settings.control_port, 65535},
        {"data_port", &HCC_settings.data_port, 65535},
        {"timeout_ms", &HCC_settings.io_timeout_ms, 600000},
        {"connect_timeout_ms", &HCC_settings.connect_timeout_ms, 600000},
        {"connect_window_ms", &HCC_settings.connect_window_ms, 3600000},
        {"retry_ms", &HCC_settings.retry_ms, 600000},
        {"bitstream_restart_ms", &HCC_settings.bitstream_restart_ms, 600000},
        {"firmware_reboot_ms", &HCC_settings.firmware_reboot_ms, 600000},
        {"job_timeout_ms", &HCC_settings.job_timeout_ms, 3600000},
        {"max_upload_rounds", &HCC_settings.max_upload_rounds, 100},
    };
    if (std::strcmp(key, "address") == 0) {
      in_addr a{};
      // Only a dotted IPv4 address is taken; otherwise the earlier one stays.
      if (inet_pton(AF_INET, value, &a) == 1)
        std::snprintf(HCC_settings.address, sizeof HCC_settings.address, "%s", value);
      continue;
    }
    // Each field has its own maximum; a value above it leaves the field unchanged.
    for (auto& e : ints)
      if (std::strcmp(key, e.name) == 0 && number && n <= e.max) *e.field = static_cast<int>(n);
  }
  std::fclose(f);
  return 1;
}

// ---------------------------------------------------------------------------
// Connections

namespace {

int RealOpenPort(const char* address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, address, &sa.sin_addr) != 1) {
    HCC_SetStatus("Can't connect: %d", EINVAL);
    return -1;
  }
  // Non-blocking, so that connect returns at once and the poll below can limit the wait.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    HCC_SetStatus("Can't open socket: %d", errno);
    return -1;
  }
  int error = 0;
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      const int r = poll(&p, 1, HCC_settings.connect_timeout_ms);
      socklen_t len = sizeof error;
      // A writable socket may also mean a failed connection, so SO_ERROR decides.
      if (r == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0) {
        // error holds the connection's result
      } else {
        error = r == 0 ? ETIMEDOUT : errno;
      }
    }
  }
  if (error != 0) {
    close(s);
    HCC_SetStatus("Can't connect: %d", error);
    return -1;
  }
  const int one = 1;
  // Sends small packets at once instead of collecting them, which matters when each command or
  // line waits for its answer.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time as waiting for ever.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until the socket is ready for events; 1 ready, 0 time-out or error.
int WaitReady(int socket, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{socket, events, 0};
    const int r = poll(&p, 1, MillisecondsLeft(deadline));
    // Also true for an error or hang-up, which the caller's next send or recv then reports.
    if (r > 0) return 1;
    if (r == 0) return 0;
    // An interrupted wait starts again with only the time that is left.
    if (errno != EINTR) return 0;
  }
}

}  // namespace

// Replaceable way to open connections: OpenPort goes through it, and HCC_ResetPort restores the
// real one.
int (*HCC_OpenPortHook)(const char* address, int port) = RealOpenPort;

void HCC_ResetPort() { HCC_OpenPortHook = RealOpenPort; }

int OpenPort(const char* address, int port) { return HCC_OpenPortHook(address, port); }

int WriteToPort(int socket, const void* bytes, int count) {
  if (socket < 0 || count < 0) return 0;
  // One deadline for the whole transfer, so a peer that takes a few bytes at a time cannot extend
  // it. The result is count or 0; a partial write is not told apart.
  const auto deadline = Clock::now() + std::chrono::milliseconds(HCC_settings.io_timeout_ms);
  const auto* p = static_cast<const uint8_t*>(bytes);
  int done = 0;
  while (done < count) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = send(socket, p + done, static_cast<size_t>(count - done), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(socket, POLLOUT, deadline)) continue;
    return 0;
  }
  return count;
}

int ReadFromPortTimed(int socket, void* bytes, int count, int timeout_ms) {
  if (socket < 0 || count < 0) return 0;
  // Fixed once, so bytes that trickle in do not prolong the wait. After a failure the buffer may
  // be partly filled.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto* p = static_cast<uint8_t*>(bytes);
  int done = 0;
  while (done < count) {
    const ssize_t n = recv(socket, p + done, static_cast<size_t>(count - done), MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n == 0) return 0;  // the board closed the connection
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(socket, POLLIN, deadline)) continue;
    return 0;
  }
  return count;
}

int ReadFromPort(int socket, void* bytes, int count) {
  return ReadFromPortTimed(socket, bytes, count, HCC_settings.io_timeout_ms);
}

void HCC_ClosePort(std::atomic<int>& port) {
  const int s = port.exchange(-1);
  if (s >= 0) {
    // Wakes a thread that is blocked on the socket before the descriptor goes away.
    shutdown(s, SHUT_RDWR);
    close(s);
  }
}

// Takes no lock itself; Exchange holds the control lock around it so that the reply read belongs
// to the command sent.
int HCC2_SendBoardCmd(int socket, std::span<const uint32_t, 8> words, HccPacket* reply) {
  HccPacket p{};
  for (int i = 0; i < kCommandWords; ++i) HCC_SetWord(p, i, words[static_cast<size_t>(i)]);
  // Cleared first, so that a failed write leaves zeros and not an older reply.
  std::memset(reply->bytes, 0, sizeof reply->bytes);
  if (WriteToPort(socket, p.bytes, kPacketBytes) != kPacketBytes) return 0;
  return ReadFromPort(socket, reply->bytes, kPacketBytes) == kPacketBytes ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Byte layouts

int HCC_SerialFrame(int command, const uint8_t* payload, int length, uint8_t* out, int out_size) {
  if (length < 0 || length > kSerialPayloadMax || out_size < length + 6) return 0;
  out[0] = out[1] = out[2] = 0xFE;
  // Counts the command and checksum bytes along with the payload.
  out[3] = static_cast<uint8_t>(length + 2);
  out[4] = static_cast<uint8_t>(command);
  unsigned sum = out[3] + out[4];
  for (int i = 0; i < length; ++i) {
    out[5 + i] = payload ? payload[i] : 0;
    sum += out[5 + i];
  }
  // Makes the bytes from the length onward add up to 0 modulo 256. Command 19 with two zero bytes:
  // 4 + 19 = 23, so the checksum is 0xE9.
  out[5 + length] = static_cast<uint8_t>(-static_cast<int>(sum) & 0xFF);
  return length + 6;
}

int HCC_UploadLine(const char* text, int length, uint8_t* out, int out_size) {
  // Three bytes of framing are added: 0x01 in front, carriage return and line feed behind.
  if (length < 0 || out_size < length + 3) return 0;
  out[0] = 0x01;
  std::memcpy(out + 1, text, static_cast<size_t>(length));
  out[1 + length] = 0x0D;
  out[2 + length] = 0x0A;
  return length + 3;
}

int HCC_EchoGood(const uint8_t* sent, const uint8_t* echo, int count) {
  // The first echoed byte is a status, not a copy: 0xFF means rejected, and other values are not
  // compared with what was sent.
  if (count < 1 || echo[0] == 0xFF) return 0;
  return std::memcmp(sent + 1, echo + 1, static_cast<size_t>(count - 1)) == 0 ? 1 : 0;
}

// Continues from the given sum, so an upload adds up line by line; it wraps modulo 2^32.
uint32_t HCC_Checksum(const uint8_t* bytes, int count, uint32_t sum) {
  for (int i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

void HCC_PackColumn(const uint8_t* drops, uint8_t* line) {
  // Bytes of the line that hold no rows are sent as 0.
  std::memset(line, 0, kJobLineBytes);
  // Four rows share a byte, the first in the top bits: drops 3, 0, 1, 2 become 0xC6. The two rows
  // left over are packed after the loop.
  for (int k = 0; k < (kJobRows - 2) / 4; ++k) {
    const uint8_t* d = drops + 4 * k;
    line[kJobFirstByte + k] =
        static_cast<uint8_t>((d[0] & 3) << 6 | (d[1] & 3) << 4 | (d[2] & 3) << 2 | (d[3] & 3));
  }
  // The last two rows sit in the low bits; the high bits are always 0.
  line[kJobLastRowsByte] = static_cast<uint8_t>((drops[kJobRows - 2] & 3) << 2 | (drops[kJobRows - 1] & 3));
}

double HCC_OffsetVolts(uint32_t word) {
  // Only the low byte counts, as signed tenths: 0x0F gives 1.5 and 0xF6 gives -1.0.
  return static_cast<int8_t>(static_cast<uint8_t>(word & 0xFF)) / 10.0;
}
