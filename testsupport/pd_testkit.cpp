// Printing one page in this process: a layout server in a child process on
// one end of a socket pair, the driver on the other writing to a file.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "testsupport/pd_testkit.h"

namespace pdtest {

int WithLayout(const std::function<int()>& body) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1003;
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    _exit(CreateLayout(sv[1], sv[1], 0) == 0 ? 0 : 1);
  }
  close(sv[1]);
  Socket = sv[0];
  const int result = LS_SendHeader(Socket, PD_Rq, Profile, -1) && Page.width > 0 ? body() : 100 + Page.lines;
  close(Socket);
  Socket = -1;
  int st;
  waitpid(child, &st, 0);
  return result;
}

Output PrintToFile(const PdPrinter& p, const PdPreset& preset, PrintRequest rq, bool keep_output_path) {
  PD_Reset();
  Output o;
  std::string out = TempFolder() + "/drv-out.prn";
  unlink(out.c_str());
  if (!keep_output_path) snprintf(rq.output_path, sizeof rq.output_path, "%s", out.c_str());
  PD_Rq = rq;
  PR_act = p;
  Profile = preset;
  PD_RqFile[0] = 0;
  PD_PrinterID(p, PrinterID, sizeof PrinterID);
  PR_Res = rq.dpi;
  PR_Szx = static_cast<int>(rq.paper_width * PR_Res / 25.4);
  PR_Szy = static_cast<int>(rq.paper_height * PR_Res / 25.4);
  PdDriver driver = LoadDriver(rq.driver);
  if (!driver || driver(1) != 0) return o;
  o.res = PR_Res;
  PR_Resf = PR_Res;
  Pline.assign(PR_Szx + 10, White);
  PD_CommandPortsAllowed = 1;  // the test's own table
  if (P_Open() != 0) return o;
  o.result = WithLayout([&] {
    o.width = Page.width;
    o.lines = Page.lines;
    if (!MULTIPAGE) return driver(2);
    int r = driver(3);
    if (r == 0) r = driver(4);
    const int end = driver(5);
    return r != 0 ? r : end;
  });
  o.announced = PD_Announced;
  o.announced_at = PD_AnnouncedAt;
  P_Close();
  P_Finish(o.result == 0);
  if (!keep_output_path) o.bytes = ReadAll(out);
  return o;
}

std::vector<int> BayerRanks() {
  // M(2n) = [4 M(n) + 0, 4 M(n) + 2; 4 M(n) + 3, 4 M(n) + 1], from M(1) = [0].
  static const int kCorner[2][2] = {{0, 2}, {3, 1}};
  std::vector<int> m{0};
  for (int n = 1; n < 256; n *= 2) {
    std::vector<int> next(static_cast<size_t>(4) * n * n);
    for (int r = 0; r < 2 * n; ++r)
      for (int c = 0; c < 2 * n; ++c)
        next[r * 2 * n + c] = 4 * m[(r % n) * n + c % n] + kCorner[r / n][c / n];
    m.swap(next);
  }
  return m;
}

std::vector<uint8_t> Threshold(int kind) {
  std::vector<uint8_t> m(65536);
  if (kind == 0) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) m[y * 256 + x] = SquareMatrix[y % 16][x % 16];
  } else {
    // The file lists the cells in rising rank, 257 to a threshold level.
    std::vector<int> rank = BayerRanks();
    for (int i = 0; i < 65536; ++i) m[i] = static_cast<uint8_t>(std::min(rank[i] / 257, 254));
  }
  return m;
}

}  // namespace pdtest
