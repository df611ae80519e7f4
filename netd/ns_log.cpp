// Debug log of qrnnetd ("-debug"): each line the local time to the
// millisecond, "%s (%5d): " (tag, process id)
// and the text, on the standard output and appended to a log file in the
// current folder, opened at the program's first message and kept open, so
// that connection processes forked afterwards write into it too.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "netd/netd.h"
#include "netd/ns_reset.h"

int Cons_debug = 0;

namespace {
FILE* g_log = nullptr;
bool g_tried = false;
constexpr size_t kLineMax = 480;
}  // namespace

void NS_ResetLog() {
  if (g_log) fclose(g_log);
  g_log = nullptr;
  g_tried = false;
  Cons_debug = 0;
}

void DEBUG_MSG(const char* tag, const char* format, ...) {
  if (!Cons_debug) return;
  if (!g_tried) {
    g_tried = true;
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char name[128];
    snprintf(name, sizeof name, "%s-S%2.2d%2.2d%2.2d%2.2d%2.2d%2.2d", tag, (t.tm_year + 1900) % 100,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) g_log = fdopen(fd, "a");
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm lt;
  localtime_r(&ts.tv_sec, &lt);
  char stamp[40];
  size_t k = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &lt);
  snprintf(stamp + k, sizeof stamp - k, ".%03d", static_cast<int>(ts.tv_nsec / 1000000));
  char line[kLineMax + 1];
  int n = snprintf(line, sizeof line, "%s %s (%5d): ", stamp, tag, static_cast<int>(getpid()));
  if (n < 0) return;
  va_list ap;
  va_start(ap, format);
  if (static_cast<size_t>(n) < sizeof line) vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, ap);
  va_end(ap);
  fprintf(stdout, "%s\n", line);
  fflush(stdout);
  if (g_log) {
    fprintf(g_log, "%s\n", line);
    fflush(g_log);
  }
}
