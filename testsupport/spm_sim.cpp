/*
 * Plays a scripted instrument on the master side of a pseudo-terminal. The constructor opens the
 * pair and starts a thread in Run, which takes the steps in order: it awaits a command or a
 * release, then replies, stays silent or drops the line. The thread and the test's calls share the
 * transcript, counters and flags under mutex_, and changed_ wakes whichever side waits. The
 * destructor stops and joins the thread before closing the descriptors.
 */
#include "testsupport/spm_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace spmsim {

Instrument::Instrument(std::vector<Step> script) : script_(std::move(script)) {
  char name[128] = {};
  termios raw{};
  // Raw mode keeps the terminal layer from echoing or translating bytes, so both sides see exactly
  // what was sent.
  cfmakeraw(&raw);
  // On failure no thread starts and the port name stays empty.
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) return;
  // Non-blocking, so a full line cannot hold the thread inside write; Write sleeps and tries
  // again.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  port_ = name;
  thread_ = std::thread([this] { Run(); });
}

Instrument::~Instrument() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// releases_ counts permissions and released_ the held steps finished. The wait ends when this
// call's own number is reached, on stop, or after five seconds.
void Instrument::Release() {
  std::unique_lock<std::mutex> lock(mutex_);
  const int wanted = ++releases_;
  changed_.notify_all();
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return released_ >= wanted || stop_; });
}

// Takes the mutex itself, so Run calls it without holding the lock. The -1 tells ReadCommand and
// Run that the line is gone.
void Instrument::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  unplugged_ = true;
  if (master_ >= 0) close(master_);
  master_ = -1;
}

std::vector<std::string> Instrument::Transcript() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> t = transcript_;
  if (!pending_.empty()) t.push_back(pending_);
  return t;
}

bool Instrument::Done(std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked first, because a mismatch also leaves next_ short of the end and would otherwise be
  // reported as a script still waiting.
  if (!mismatch_.empty()) {
    *why = mismatch_;
    return false;
  }
  if (next_ < script_.size()) {
    *why = "the script stopped at step " + std::to_string(next_) + " awaiting \"" +
           script_[next_].expect + "\"";
    return false;
  }
  if (!pending_.empty()) {
    *why = "bytes after the script: \"" + pending_ + "\"";
    return false;
  }
  return true;
}

void Instrument::Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads until length bytes of a command are there (or stop); true with them.
bool Instrument::ReadCommand(size_t length, std::string* got) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_ || master_ < 0) return false;
      if (pending_.size() >= length) {
        *got = pending_.substr(0, length);
        pending_.erase(0, length);
        return true;
      }
    }
    // Polls without the lock and for at most 20 ms, so other calls can get in and stop_ is noticed
    // soon.
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
      char buffer[1024];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.append(buffer, static_cast<size_t>(n));
      }
    }
  }
}

void Instrument::Write(const std::string& bytes, int delay_ms, bool slow) {
  // A normal reply waits once and goes out whole; a slow one waits before every byte, so 10 bytes
  // at 5 ms take at least 50 ms.
  if (!slow) {
    if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return;
  }
  for (char c : bytes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    while (write(master_, &c, 1) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Instrument::Run() {
  while (next_ < script_.size()) {
    const Step& s = script_[next_];
    if (s.expect.empty()) {
      if (s.held) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || releases_ > released_; });
        if (stop_) return;
      }
    } else {
      std::string got;
      // Takes exactly as many bytes as the step expects; any surplus stays in pending_ for the
      // next step.
      if (!ReadCommand(s.expect.size(), &got)) return;
      std::lock_guard<std::mutex> lock(mutex_);
      transcript_.push_back(got);
      if (got != s.expect) {
        mismatch_ = "step " + std::to_string(next_) + ": expected \"" + s.expect + "\", got \"" +
                    got + "\"";
        return;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (master_ < 0) return;
    }
    switch (s.act) {
      case Act::kReply: Write(s.reply, s.delay_ms, false); break;
      case Act::kSlow: Write(s.reply, s.delay_ms, true); break;
      case Act::kSilent: break;
      case Act::kDisconnect:
        Write(s.reply.substr(0, s.reply.size() / 2), s.delay_ms, false);
        Unplug();
        break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Advanced after the reply is written, so Done does not report success while the last reply is
    // still going out.
    ++next_;
    if (s.expect.empty() && s.held) ++released_;
    changed_.notify_all();
    if (s.act == Act::kDisconnect) return;
  }
  // After the script: keep what the driver still sends, answer nothing.
  std::string ignored;
  // No command reaches this length, so the call keeps collecting into pending_ until stop or
  // unplug, and Done can report the extra bytes.
  ReadCommand(static_cast<size_t>(-1), &ignored);
}

std::string Gretag(const std::string& numbers) { return ": " + numbers + "\n"; }

std::string Wake(const std::string& command) { return std::string(100, '\0') + command; }

// Each value gets four decimals after a space, so 0.5 becomes " 0.5000". values36 must hold 36
// floats.
std::string GretagSpectrum(const float* values36, int type, int second, int error) {
  std::string s = ": " + std::to_string(type) + " " + std::to_string(second) + " 0";
  char v[32];
  for (int i = 0; i < 36; ++i) {
    std::snprintf(v, sizeof v, " %.4f", values36[i]);
    s += v;
  }
  s += " 0 " + std::to_string(error) + "\n";
  return s;
}

}  // namespace spmsim
