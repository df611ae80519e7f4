// qrnnetd: the print-queue server of one machine.
//   qrnnetd [-debug] [-timeout seconds] [-connections count]
// "-debug" turns the log on; "-timeout" sets how long a connection may stay
// silent, "-connections" how many connection processes may run at once.
// Anything else prints the usage line and ends with status 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netd/netd.h"

namespace {

void Usage() {
  fprintf(stderr, "usage: qrnnetd [-debug] [-timeout seconds] [-connections count]\n");
}

// A whole decimal number within [low, high]; 1 when text is one.
int Number(const char* text, int low, int high, int* out) {
  if (!text || !*text) return 0;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + (*p - '0');
    if (v > high) return 0;
  }
  if (v < low) return 0;
  *out = static_cast<int>(v);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-debug") == 0) {
      Cons_debug = 1;
    } else if (std::strcmp(argv[i], "-timeout") == 0) {
      if (!Number(i + 1 < argc ? argv[i + 1] : nullptr, 1, 86400, &NS_ReadTimeout)) {
        Usage();
        return 2;
      }
      ++i;
    } else if (std::strcmp(argv[i], "-connections") == 0) {
      if (!Number(i + 1 < argc ? argv[i + 1] : nullptr, 1, 4096, &NS_MaxConnections)) {
        Usage();
        return 2;
      }
      ++i;
    } else {
      fprintf(stderr, "qrnnetd: unknown argument %s\n", argv[i]);
      Usage();
      return 2;
    }
  }
  return QRNnetd();
}
