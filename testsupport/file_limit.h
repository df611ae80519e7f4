// Runs a piece of a test as on a device that fills up: every write past a
// file size fails with EFBIG instead of ending the test process.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

// Runs body with files limited to bytes (RLIMIT_FSIZE) and SIGXFSZ ignored,
// then restores the limit and the signal's action; what body returns.
template <class Body>
auto WithFileSizeLimit(rlim_t bytes, Body body) {
  struct rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct sigaction ignore {}, old_action{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_action);
  struct rlimit small = old_limit;
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
  auto result = body();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  return result;
}

}  // namespace testsupport
