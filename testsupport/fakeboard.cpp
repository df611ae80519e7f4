// The software board of the tests: plain blocking sockets with short polls so
// that Stop ends every thread quickly.
#include "testsupport/fakeboard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Two threads play the board, each polling a loopback listener and serving one connection at a
// time. The control thread records 64-byte packets and answers by command word; the data thread
// stores job bytes. They meet in job_bytes_: command 9 sets it, received data counts it down, and
// at 0 the data thread sends a completion packet and puts it back to -1. Recorded input is shared
// with the test under lock, while most behaviour switches are atomics read as they are needed.
int Listen(int* port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the address is still 0, so bind picks a free one and getsockname has to follow to
  // learn which.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

// Waits up to 50 ms for input; 1 when there is some.
int Ready(int s) {
  pollfd p{s, POLLIN, 0};
  // A hang-up or socket error also makes poll return above 0; the recv or accept that follows then
  // reports it.
  return poll(&p, 1, 50) > 0;
}

// memcpy reads the word in the machine's own byte order without needing an aligned pointer. A
// 64-byte packet holds words 0 to 15, and the index is not checked.
uint32_t Get(const uint8_t* p, int i) {
  uint32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

void Put(uint8_t* p, int i, uint32_t v) { std::memcpy(p + 4 * i, &v, 4); }

}  // namespace

int FakeBoardDrop(const uint8_t* line, int row) {
  // Four rows share a byte, the first in the top two bits. Row 5 is in byte 28 + 1 = 29, shifted
  // right by 6 - 2 = 4.
  if (row < 2556) return (line[28 + row / 4] >> (6 - 2 * (row % 4))) & 3;
  // The last two rows sit in the low four bits of byte 667, where the formula above would look in
  // the high ones.
  if (row == 2556) return (line[667] >> 2) & 3;
  return line[667] & 3;
}

bool FakeBoard::Start() {
  control_listen_ = Listen(&control_port);
  data_listen_ = Listen(&data_port);
  if (control_listen_ < 0 || data_listen_ < 0) return false;
  control_thread_ = std::thread([this] { ServeControl(); });
  data_thread_ = std::thread([this] { ServeData(); });
  return true;
}

void FakeBoard::Stop() {
  // Both loops see the flag within a poll's 50 ms. Joining comes before closing, so no thread
  // polls a descriptor that is already closed, and a second call, such as the destructor's, finds
  // nothing left to do.
  stop_ = 1;
  if (control_thread_.joinable()) control_thread_.join();
  if (data_thread_.joinable()) data_thread_.join();
  for (int* s : {&control_listen_, &data_listen_})
    if (*s >= 0) {
      close(*s);
      *s = -1;
    }
}

std::vector<uint32_t> FakeBoard::Commands() {
  std::lock_guard<std::mutex> held(lock);
  std::vector<uint32_t> out;
  for (const auto& p : packets) out.push_back(Get(p.data(), 0));
  return out;
}

uint32_t FakeBoard::Word(size_t k, int i) {
  std::lock_guard<std::mutex> held(lock);
  // A result of 0 can mean a zero word or a packet that has not come in.
  return k < packets.size() ? Get(packets[k].data(), i) : 0;
}

namespace {

// Reads exactly n bytes, giving up when the board stops or the peer closes.
bool ReadAll(int s, uint8_t* out, size_t n, const std::atomic<int>& stop) {
  size_t done = 0;
  while (done < n) {
    if (stop) return false;
    if (!Ready(s)) continue;
    const ssize_t r = recv(s, out + done, n - done, 0);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int s, const uint8_t* p, size_t n) {
  // MSG_NOSIGNAL turns a vanished peer into a failed send instead of a SIGPIPE that would end the
  // test process.
  return send(s, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

// One upload line: bytes up to and including LF.
bool ReadLine(int s, std::vector<uint8_t>* line, const std::atomic<int>& stop) {
  line->clear();
  uint8_t b;
  while (line->size() < 4096) {
    if (!ReadAll(s, &b, 1, stop)) return false;
    line->push_back(b);
    if (b == 0x0A) return true;
  }
  return false;
}

}  // namespace

// Serves one control connection; false when the board "restarts" (closes it).
bool FakeBoard::Session(int s) {
  uint8_t p[64];
  int answered = 0;
  while (ReadAll(s, p, 64, stop_)) {
    {
      // Recording comes before the silence check, so Commands also lists packets that got no
      // answer.
      std::lock_guard<std::mutex> held(lock);
      packets.emplace_back(p, p + 64);
    }
    // With silent_after at 2, the first two packets of a connection are answered and the third is
    // only recorded; answered starts again at 0 with the next connection.
    const int limit = silent_after;
    if (limit >= 0 && answered >= limit) continue;  // fallen silent
    ++answered;
    uint8_t r[64] = {};
    const uint32_t cmd = Get(p, 0);
    auto reply = [&] { return WriteAll(s, r, 64); };
    auto upload = [&](int lines, std::vector<std::string>* kept, uint32_t* sum) {
      std::vector<uint8_t> line;
      for (int i = 0; i < lines; ++i) {
        if (!ReadLine(s, &line, stop_)) return false;
        // Only the copy is spoiled by bad_echo; the sum and the kept text use the bytes received.
        std::vector<uint8_t> echo = line;
        if (bad_echo) echo[0] = 0xFF;
        if (!WriteAll(s, echo.data(), echo.size())) return false;
        std::lock_guard<std::mutex> held(lock);
        for (uint8_t b : line) *sum += b;
        // The bytes 01 41 42 0D 0A are kept as "AB". Lines under three bytes count in the sum but
        // are not kept.
        if (line.size() >= 3) kept->emplace_back(line.begin() + 1, line.end() - 2);
      }
      return true;
    };
    switch (cmd) {
      case 1:
        Put(r, 2, running ? 1 : 0);
        // The cast through uint8_t leaves the upper bytes of the word zero: -3 is sent as 253.
        Put(r, 3, static_cast<uint8_t>(offset_tenths));
        reply();
        break;
      case 3: Put(r, 0, static_cast<uint32_t>(temperature.load())); reply(); break;
      case 4: Put(r, 0, 1); reply(); break;
      case 7: {
        Put(r, 0, 1);
        reply();
        std::vector<uint8_t> wave(Get(p, 1) <= 4096 ? Get(p, 1) : 0);
        if (!ReadAll(s, wave.data(), wave.size(), stop_)) return true;
        {
          std::lock_guard<std::mutex> held(lock);
          waveform = wave;
        }
        Put(r, 0, 1);
        reply();
        break;
      }
      case 9:
        // A count of 3 makes 2076 bytes to wait for. It is set before the reply, so a client that
        // waits for the answer sends its lines against the new count.
        job_bytes_ = job_at_once ? 0 : static_cast<int>(Get(p, 1)) * 692;
        Put(r, 0, 1);
        reply();
        break;
      case 13: Put(r, 0, 1); reply(); break;
      case 14:
        Put(r, 0, 1);
        reply();
        if (!upload(static_cast<int>(Get(p, 1)), &firmware_lines, &firmware_sum)) return true;
        break;
      case 15: Put(r, 0, version); reply(); break;
      case 25: {
        Put(r, 0, 1);
        reply();
        std::vector<uint8_t> frame(Get(p, 1) <= 64 ? Get(p, 1) : 0);
        if (!ReadAll(s, frame.data(), frame.size(), stop_)) return true;
        {
          std::lock_guard<std::mutex> held(lock);
          serial_frame = frame;
        }
        const uint32_t n = Get(p, 2) + 1;  // answer length + 7
        std::vector<uint8_t> answer(n <= 64 ? n : 7, 0);
        answer[0] = answer[1] = answer[2] = 0xFE;
        // The bound matters for short answers: one of 7 bytes has room for unit_tenths[0] only.
        for (int i = 0; i < 4 && 6 + i < static_cast<int>(answer.size()); ++i)
          answer[6 + i] = static_cast<uint8_t>(unit_tenths[i]);
        // Sent in two pieces: the reader must put them together.
        WriteAll(s, answer.data(), 5);
        usleep(20000);
        WriteAll(s, answer.data() + 5, answer.size() - 5);
        break;
      }
      case 37:
      case 43: {
        {
          std::lock_guard<std::mutex> held(lock);
          (cmd == 37 ? firmware_end_word : bitstream_end_word) = Get(p, 1);
        }
        Put(r, 0, 1);
        reply();
        // This is set before the connection closes, so the next session already reports the new
        // state.
        if (run_after_upload) running = 1;
        return false;  // the board restarts
      }
      case 42:
        Put(r, 0, 1);
        reply();
        if (!upload(static_cast<int>(Get(p, 3)), &bitstream_lines, &bitstream_sum)) return true;
        break;
      case 98: Put(r, 0, 1); reply(); break;
      default: reply(); break;
    }
  }
  return true;
}

void FakeBoard::ServeControl() {
  while (!stop_) {
    if (!Ready(control_listen_)) continue;
    const int s = accept4(control_listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) continue;
    {
      std::lock_guard<std::mutex> held(lock);
      ++control_connections;
    }
    // Further clients wait in the listen queue until this session ends.
    Session(s);
    close(s);
  }
}

void FakeBoard::ServeData() {
  int s = -1;
  int taken = 0;
  while (!stop_) {
    if (s < 0) {
      if (!Ready(data_listen_)) continue;
      s = accept4(data_listen_, nullptr, nullptr, SOCK_CLOEXEC);
      taken = 0;
      continue;
    }
    const int expected = job_bytes_;
    // A finished job is answered only once a data connection exists. While data_silent is set the
    // count stays at 0, and setting -1 afterwards keeps the completion from being sent twice.
    if (expected == 0 && !data_silent) {
      uint8_t done[64] = {};
      Put(done, 0, 1);
      WriteAll(s, done, 64);
      job_bytes_ = -1;
      continue;
    }
    if (!Ready(s)) continue;
    uint8_t buffer[4096];
    const ssize_t r = recv(s, buffer, sizeof buffer, 0);
    if (r <= 0) {
      close(s);
      s = -1;
      continue;
    }
    {
      std::lock_guard<std::mutex> held(lock);
      data.insert(data.end(), buffer, buffer + r);
    }
    taken += static_cast<int>(r);
    // The job's command comes in before its lines: the count is read again.
    if (const int left = job_bytes_; left > 0) job_bytes_ = left > r ? left - static_cast<int>(r) : 0;
    const int cut = close_data_after;
    // The limit is tested after a whole read has been stored, so data may hold more than
    // close_data_after bytes. The count restarts with each connection.
    if (cut >= 0 && taken >= cut) {
      close(s);
      s = -1;
    }
  }
  if (s >= 0) close(s);
}
