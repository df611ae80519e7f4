// Test harness for the print-queue server: a private qrnnetd on 127.0.0.1 at a
// free port, a raw connection for byte-level exchanges, and a private cupsd
// with a stopped queue that keeps jobs pending.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/private_cupsd.h"

namespace qrntest {

using testsupport::FreePort;

// Runs a program with an argument vector and extra environment; exit status.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// What a finished program left: its exit status (-1 when a signal ended it or
// it did not end within the time allowed, and it was then killed) and its
// standard error.
struct Outcome {
  int status = -1;
  std::string err;
};
// Runs a program with an argument vector and extra environment, its current
// folder folder, and collects its standard error; a program still running
// after ten seconds is killed. uid >= 0 runs it as that user (needs root).
Outcome RunCollect(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& folder, int uid = -1);

// The pids of the children of process pid (/proc).
std::vector<int> Children(int pid);

// A private qrnnetd. Start() sets VELMORA_PORT in this process so that the NC_
// client reaches it; CUPS_SERVER must be set before (a dead socket when no
// cupsd is wanted).
class Server {
 public:
  ~Server() { Stop(); }
  // Starts the server in folder (its current folder, where "-debug" writes
  // its log); true when it answers a probe within a few seconds.
  // extra: further arguments ("-timeout", "1", ...). files above 0: the
  // server may open at most that many descriptors (soft and hard limit).
  bool Start(const std::string& folder, bool debug = false,
             const std::vector<std::string>& extra = {}, long files = 0);
  void Stop();
  // Sends sig and waits (at most ten seconds) for the server to end; its wait
  // status, or -1 when it did not end (it is then killed).
  int SignalAndWait(int sig);
  int pid() const { return pid_; }
  int port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
};

// A connection that speaks bytes, with a receive time-out so that a test
// never hangs on a server that stays silent.
class Raw {
 public:
  explicit Raw(int port);
  ~Raw();
  bool ok() const { return fd_ >= 0; }
  bool Send(const void* data, size_t n);
  bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }
  // Exactly n bytes, or false (closed, failed or timed out).
  bool Recv(void* data, size_t n);
  // True when the server closed the connection (EOF within the time-out).
  bool Closed();
  // True when nothing arrives within ms milliseconds.
  bool Silent(int ms);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// "QRN" and a code byte.
std::string Header(uint8_t code);
// A text in a zeroed field of n bytes (cut when longer).
std::string Field(const std::string& text, size_t n);
// A 32-bit word in the reverse of this machine's order.
std::string Reversed(uint32_t v);
uint32_t Swap(uint32_t v);

// A private cupsd (testsupport::PrivateCupsd); Start() also creates the
// stopped queue "q" (display name "Display Q") and sets CUPS_SERVER.
class Cupsd {
 public:
  static bool Available() { return testsupport::PrivateCupsd::Available(); }
  bool Start(const std::string& folder);
  void Stop() { cupsd_.Stop(); }
  // Submits a small job to "q"; its job number or 0.
  int Submit(const std::string& title) { return cupsd_.Submit("q", title); }
  int pid() const { return cupsd_.pid(); }

 private:
  testsupport::PrivateCupsd cupsd_;
};

}  // namespace qrntest
