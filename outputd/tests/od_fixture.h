// Fixtures of the output daemon's tests: layered designs written through the
// image-file library from a table of level combinations and a pixel rule,
// requests for them, and read-back of output images as colour indices.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "design/imagestore/layers.h"
#include "outputd/outputd.h"
#include "testsupport/testsupport.h"

namespace odtest {

struct Design {
  int width = 8, height = 8;
  double resolution = 10;
  int brick = 0, drop = 0;
  int repeat_view = 0;
  std::vector<int> levels;                 // per layer (layer 0 the paper)
  std::vector<std::vector<uint8_t>> combos;  // per colour: level per layer
  std::function<uint32_t(int x, int y)> pixel;  // colour index
};

inline bool WriteDesign(const std::string& path, const Design& d) {
  const int n = static_cast<int>(d.levels.size());
  const int colors = static_cast<int>(d.combos.size());
  XpfFile* f = XPFOpen(path.c_str(), "w");
  if (!f) return false;
  XpfImageHeader h{};
  h.width = d.width;
  h.height = d.height;
  h.repeat_width = d.width;
  h.repeat_height = d.height;
  h.brick_shift = d.brick;
  h.drop_shift = d.drop;
  h.colors = static_cast<uint32_t>(colors);
  h.resolution = d.resolution;
  h.size_class = static_cast<uint8_t>(ZEF_BestClass(colors));
  h.repeat_view = static_cast<uint8_t>(d.repeat_view);
  h.image_type = 6;
  std::vector<uint8_t> table(static_cast<size_t>(colors) * 4);
  for (int i = 0; i < colors; ++i) table[static_cast<size_t>(i) * 4 + 1] = static_cast<uint8_t>(i * 37);
  std::vector<LayerRec> layers(static_cast<size_t>(n));
  for (int l = 0; l < n; ++l) {
    LayerRec& r = layers[static_cast<size_t>(l)];
    std::memset(&r, 0, sizeof r);
    r.levels = static_cast<int16_t>(d.levels[static_cast<size_t>(l)]);
    for (int k = 0; k < r.levels; ++k)
      r.position[k] = r.density[k] = static_cast<uint8_t>(k * 255 / (r.levels - 1));
  }
  std::vector<uint8_t> levels(static_cast<size_t>(colors) * n);
  for (int i = 0; i < colors; ++i)
    for (int l = 0; l < n; ++l) levels[static_cast<size_t>(i) * n + l] = d.combos[static_cast<size_t>(i)][static_cast<size_t>(l)];
  bool ok = XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 && XPFSetField(f, XPF_FIELD_COLORS, table.data(), colors) == 0 &&
            XPFSetField(f, XPF_FIELD_LAYERS, layers.data(), n) == 0 &&
            XPFSetField(f, XPF_FIELD_COMBINATIONS, levels.data(), 1) == 0;
  std::vector<uint32_t> row(static_cast<size_t>(d.width));
  for (int y = 0; ok && y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) row[static_cast<size_t>(x)] = d.pixel(x, y);
    ok = XPFWriteLine(f, row.data()) == 0;
  }
  if (!ok) {
    XPFDiscard(f);
    return false;
  }
  return XPFClose(f) == 0;
}

// A request for every ink layer of a design, output as native files (read
// back exactly) unless another extension is given.
inline OutputRequest Request(const std::string& design, const std::string& out, int layers,
                             const char* extension = "xpf") {
  OutputRequest r{};
  std::snprintf(r.source_path, sizeof r.source_path, "%s", design.c_str());
  const size_t slash = design.rfind('/');
  std::snprintf(r.source_name, sizeof r.source_name, "%s", design.substr(slash + 1).c_str());
  std::snprintf(r.output_folder, sizeof r.output_folder, "%s", out.c_str());
  std::snprintf(r.extension, sizeof r.extension, "%s", extension);
  r.fade = 100;
  r.trap_shape = 1;
  for (int i = 0; i < layers; ++i) r.layer[i].separate = 1;
  return r;
}

// An image read back: colour indices row by row and its colour table.
struct Image {
  int width = 0, height = 0;
  int colors = 0;
  double resolution = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> table;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline bool ReadImage(const std::string& path, Image* im) {
  XpfFile* f = XPFOpen(path.c_str(), "r");
  if (!f) return false;
  XPFStripMask(f, 1);
  im->width = f->header->width;
  im->height = f->header->height;
  im->colors = static_cast<int>(f->header->colors);
  im->resolution = f->header->resolution;
  im->table.assign(static_cast<size_t>(im->colors) * 4, 0);
  bool ok = XPFLoadField(f, XPF_FIELD_COLORS, im->table.data(), static_cast<int64_t>(im->table.size())) >= 0;
  im->pixels.assign(static_cast<size_t>(im->width) * im->height, 0);
  for (int y = 0; ok && y < im->height; ++y) ok = XPFReadLine(f, y, &im->pixels[static_cast<size_t>(y) * im->width]) >= 0;
  XPFClose(f);
  return ok;
}

// Writes a request into spool and runs the daemon's run in this process.
inline int RunRequest(const std::string& spool, const OutputRequest& r) {
  if (MF_StartIn(spool.c_str(), &r, nullptr) < 0) return -100;
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return -101;
  const int handled = OD_Run(spool.c_str());
  if (chdir(cwd) != 0) return -102;
  return handled;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Starts a program (the daemon: {ZK_OUTPUTD_PATH}) with the arguments and
// the extra environment; runs as uid when not -1 (as root), in the folder
// cwd when given, with its standard error into the file errors when given.
inline pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int uid = -1,
                   const std::string& cwd = "", const std::string& errors = "") {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) _exit(120);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(122);
  if (!errors.empty()) {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(123);
    close(fd);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(121);
}

// Waits until the predicate holds, at most seconds.
template <class P>
bool WaitFor(P done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A started program's exit status (128 + the signal that ended it), waited
// for seconds at most; -1 when it had not ended by then (it is then killed).
inline int Wait(pid_t pid, double seconds = 600) {
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a shell command writes on its standard output.
inline std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

}  // namespace odtest
