// qrnnetd: the print-queue server of one machine. "-debug" turns the log on.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "netd/netd.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-debug") == 0) Cons_debug = 1;
  struct sigaction sa{};
  sa.sa_handler = sigchld_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // the waits of the server repeat themselves after a signal
  sigaction(SIGCHLD, &sa, nullptr);
  if (QRNnetd() < 0) return -1;
  return 0;
}
