// A serial instrument played in software on a pseudo-terminal: a script of
// steps (the command expected, the reply, a delay, a misbehaviour) run by a
// thread on the master side while the driver talks to the slave side. Every
// byte the driver sends is kept as the transcript.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace spmsim {

enum class Act {
  kReply,       // the reply, after the delay
  kSilent,      // no reply at all
  kSlow,        // the reply one byte at a time, delay between bytes
  kDisconnect,  // the first half of the reply, then the line goes away
};

struct Step {
  std::string expect;  // the command awaited; empty: the reply comes unasked
  std::string reply;
  int delay_ms = 0;
  Act act = Act::kReply;
  bool held = false;   // an unasked reply waits for Instrument::Release
};

class Instrument {
 public:
  explicit Instrument(std::vector<Step> script);
  ~Instrument();
  // The slave's path, for SPM_PORTS.
  const std::string& Port() const { return port_; }
  // Lets the next held step go and waits until its reply is written.
  void Release();
  // Ends the line now (the instrument unplugged).
  void Unplug();
  // Every command received, in order (bytes beyond the script as one last
  // entry), and whether each matched its step.
  std::vector<std::string> Transcript();
  // True when every step ran and every command matched; else the reason.
  bool Done(std::string* why);
  // Waits until the thread is at the end of the script or idle for ms.
  void Settle(int ms = 200);

 private:
  void Run();
  bool ReadCommand(size_t length, std::string* got);
  void Write(const std::string& bytes, int delay_ms, bool slow);

  std::vector<Step> script_;
  int master_ = -1, slave_ = -1;
  std::string port_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> transcript_;
  std::string mismatch_;
  std::string pending_;
  size_t next_ = 0;
  int releases_ = 0, released_ = 0;
  bool stop_ = false, unplugged_ = false;
};

// "; " Gretag reply line of numbers.
std::string Gretag(const std::string& numbers);
// The Gretag SPM's wake-up prefix before a command.
std::string Wake(const std::string& command);
// A Gretag spectral reply of type 16/9 for 36 values (380-730 nm, fractions).
std::string GretagSpectrum(const float* values36, int type = 16, int second = 9, int error = 0);

}  // namespace spmsim
