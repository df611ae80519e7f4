// Start-up probe for the start-up benchmark: starts a program and waits for
// the X server's MapNotify of its first top-level window whose name begins
// with a given title (no polling of the window tree, so the figure carries
// no sampling delay), then, a second later, sums the resident memory of the
// program and its children, and ends them (TERM, then KILL after 10 s).
//   startup_probe <title prefix> <program> [arguments ...]
// Prints "<milliseconds> <resident KiB>"; exits 1 when no window came within
// 60 s.
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

// The processes whose parent is pid.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
      out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

bool NameStarts(Display* d, Window w, const char* prefix) {
  char* name = nullptr;
  if (!XFetchName(d, w, &name) || !name) return false;
  const bool ok = std::strncmp(name, prefix, std::strlen(prefix)) == 0;
  XFree(name);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_probe <title prefix> <program> [arguments ...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "startup_probe: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  // The program must not inherit the probe's connection.
  fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  bool mapped = false;
  const int fd = ConnectionNumber(d);
  while (!mapped) {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > std::chrono::seconds(60)) break;
    if (!XPending(d)) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      timeval tv{0, 100000};
      select(fd + 1, &set, nullptr, nullptr, &tv);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // The name may come after the window is made but is set before the map.
    if (e.type == MapNotify && NameStarts(d, e.xmap.window, argv[1])) mapped = true;
  }
  const auto end = std::chrono::steady_clock::now();
  long rss = 0;
  if (mapped) {
    sleep(1);
    rss = ResidentKiB(pid);
    for (const pid_t c : Children(pid)) rss += ResidentKiB(c);
  }
  // A program still running 10 s after TERM (GIMP can hang while it quits)
  // is killed with its children, so that one run never stalls the rest.
  const std::vector<pid_t> children = Children(pid);
  kill(pid, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
    else usleep(100000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  for (const pid_t c : children) kill(c, SIGKILL);
  XCloseDisplay(d);
  if (!mapped) {
    std::fprintf(stderr, "startup_probe: no window \"%s\" within 60 s\n", argv[1]);
    return 1;
  }
  std::printf("%lld %ld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count()), rss);
  return 0;
}
