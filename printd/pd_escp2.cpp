// Epson ESC/P2 drivers: four-ink raster graphics, either one raster line per
// colour at a time (standard driver) or woven in software (weaving driver):
// each print-head pass prints every f-th line with the head's N nozzles, and
// the passes that follow fill the lines in between.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <thread>
#include <vector>

#include "printd/pd_driver_internal.h"
#include "printd/printd.h"

using pddrv::Planes;
using pddrv::Put;

const uint8_t EP_Noise[17][2] = {{18, 1},  {21, 2},  {38, 0},  {42, 3},  {60, 4},  {69, 5},
                                 {81, 4},  {89, 5},  {93, 4},  {97, 3},  {114, 0}, {118, 3},
                                 {122, 4}, {135, 5}, {139, 4}, {143, 3}, {255, 0}};

namespace {

constexpr uint8_t kColourCode[4] = {2, 1, 4, 0};  // cyan, magenta, yellow, black

bool NewerModel() {
  for (const char* m : {"Model 7500", "Model 7600", "Model 9000", "Model 9500", "Model 9600", "Model 10000"})
    if (pddrv::ModeIs(m)) return true;
  return false;
}

// The set-up common to both drivers: init, graphics mode, unit, direction,
// microweave and dot size.
void Setup(std::vector<uint8_t>& out, int unit, int microweave) {
  const uint8_t head[] = {0x1B, 0x40,                                  // init
                          0x1B, 0x28, 0x47, 0x01, 0x00, 0x01,          // graphics mode
                          0x1B, 0x28, 0x55, 0x01, 0x00, static_cast<uint8_t>(unit),
                          0x1B, 0x55, static_cast<uint8_t>(Profile.print_mode == 0 ? 1 : 0),
                          0x1B, 0x28, 0x69, 0x01, 0x00, static_cast<uint8_t>(microweave),
                          0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, static_cast<uint8_t>(Profile.dot_size)};
  out.insert(out.end(), head, head + sizeof head);
}

void VerticalPosition(std::vector<uint8_t>& out, int y) {
  for (uint8_t b : {uint8_t{0x1B}, uint8_t{0x28}, uint8_t{0x56}, uint8_t{0x02}, uint8_t{0x00},
                    static_cast<uint8_t>(y & 255), static_cast<uint8_t>((y >> 8) & 255)})
    out.push_back(b);
}

// Colour, horizontal position and the older raster command (its data
// run-length coded when packed).
void OlderRaster(std::vector<uint8_t>& out, int colour, int v, int h, int m, int width, bool packed) {
  const uint8_t c[] = {0x1B, 0x72, kColourCode[colour], 0x1B, 0x24, 0x00, 0x00,
                       0x1B, 0x2E, static_cast<uint8_t>(packed ? 1 : 0), static_cast<uint8_t>(v),
                       static_cast<uint8_t>(h),
                       static_cast<uint8_t>(m), static_cast<uint8_t>(width & 255),
                       static_cast<uint8_t>((width >> 8) & 255)};
  out.insert(out.end(), c, c + sizeof c);
}

// n bytes of raster data, run-length coded (the counts of PackBits) when
// packed, else as they stand.
void AddData(std::vector<uint8_t>& out, const uint8_t* d, int n, bool packed, std::vector<uint8_t>* scratch) {
  if (packed) {
    n = pddrv::PackBits(d, n, scratch);
    d = scratch->data();
  }
  out.insert(out.end(), d, d + n);
}

// Halftoners of both drivers: the threshold file for any halftone index but
// 0; for 0 error diffusion (with this driver's noise when noisy).
bool MakeHalftoners(Planes& planes, int width, bool noisy) {
  for (int i = 0; i < 4; ++i) {
    planes.h[i] = Profile.halftone != 0 ? DT_CreateDitherMatrix()
                  : noisy ? DT_CreateErrorDiffusion(width, EP_Noise, 17)
                          : DT_CreateErrorDiffusion(width, nullptr, 0);
    if (!planes.h[i]) return false;
  }
  return true;
}

// Dithers device line y (pixels) into the four planes at dst (n bytes
// each, cyan, magenta, yellow, black) with the black rule.
void DitherLine(Planes& planes, int y, const uint32_t* pixels, int width, int n, uint8_t* dst) {
  const uint8_t* px = reinterpret_cast<const uint8_t*>(pixels);
  uint8_t* const out[4] = {dst, dst + n, dst + 2 * n, dst + 3 * n};
  DT_DitherPlanes(planes.h, y, px, width, out);
  pddrv::BlackRule(dst, dst + n, dst + 2 * n, dst + 3 * n, n);
}

int Initialise() {
  LPR_DIRECT = 1;
  if (Profile.quality != 0 && PR_Res != 720 && PR_Res > 0) {
    // Laid out at 720 dpi: the paper in pixels scales by 720 over the
    // resolution asked for.
    PR_Szx = static_cast<int>(static_cast<long long>(PR_Szx) * 720 / PR_Res);
    PR_Szy = static_cast<int>(static_cast<long long>(PR_Szy) * 720 / PR_Res);
    PR_Res = 720;
  }
  SetColorConversion(CV_CMYKED, Profile.gamma, Profile.contrast, Profile.max_density);
  return 0;
}

int Unit() { return PR_Res > 0 && PR_Res <= 3600 ? 3600 / PR_Res : 0; }

int Epson_ESCP2_STD() {
  const int W = Page.width, n = (W + 7) / 8, u = Unit();
  // The raster commands hold the width in dots in two bytes.
  if (u <= 0 || u > 255 || W > 65535) return pddrv::kDriverError;
  const bool newer = NewerModel();
  std::vector<uint8_t> out;
  Setup(out, u, Profile.microweave + 1);
  if (newer) {
    const int d = 2880 / PR_Res;
    const uint8_t res[] = {0x1B, 0x28, 0x44, 0x04, 0x00, 0x40, 0x0B, static_cast<uint8_t>(d),
                           static_cast<uint8_t>(d)};
    out.insert(out.end(), res, res + sizeof res);
  }
  if (Put(out.data(), out.size())) return 4;
  if (LPR_Start((4LL * n + (newer ? 59 : 67)) * Page.lines + 3) != 0) return 4;
  Planes planes;
  if (!MakeHalftoners(planes, W, true)) return pddrv::kDriverError;
  const bool packed = pddrv::PackRows();
  std::vector<uint8_t> bits(4 * static_cast<size_t>(n)), scratch;
  pddrv::LineReader reader;
  for (int y = 0; y < Page.lines; ++y) {
    const uint32_t* px = reader.Line(y);
    if (!px) break;
    DitherLine(planes, y, px, W, n, bits.data());
    out.clear();
    VerticalPosition(out, y);
    for (int c = 0; c < 4; ++c) {
      if (newer) {
        const uint8_t cmd[] = {0x1B, 0x24, 0x00, 0x00, 0x1B, 0x69, kColourCode[c],
                               static_cast<uint8_t>(packed ? 1 : 0), 0x01,
                               static_cast<uint8_t>(n & 255), static_cast<uint8_t>((n >> 8) & 255),
                               0x01, 0x00};
        out.insert(out.end(), cmd, cmd + sizeof cmd);
      } else {
        OlderRaster(out, c, u, u, 1, W, packed);
      }
      AddData(out, bits.data() + c * n, n, packed, &scratch);
    }
    if (Put(out.data(), out.size())) return 4;
    PD_SetProgress(nullptr, y, Page.lines);
  }
  if (reader.failed) return 4;
  const uint8_t end[] = {0x0C, 0x1B, 0x40};
  return Put(end, sizeof end) ? 4 : 0;
}

constexpr int kWeaveBlock = 64;  // lines dithered together

struct Pass {
  int start, rows;  // first line and the nozzle rows that print
};

// The passes of a page of the given lines: start E (0 at first) prints e
// rows E, E + f, ...; e = N - E ((N + 1) / f) while E is below N, else N; E
// then advances by 1 while below f, by N - f while below N, by N after.
// Passes without rows are left out, and only passes that start on the page
// are needed. False when the passes would not print every line of the page
// exactly once (a head geometry this schedule does not fit).
bool Schedule(int lines, int f, int N, std::vector<Pass>* passes) {
  passes->clear();
  std::vector<uint8_t> hits(static_cast<size_t>(lines), 0);
  bool once = true;
  for (int E = 0; E < lines && once;) {
    const int e = E < N ? N - E * ((N + 1) / f) : N;
    if (e > 0) {
      passes->push_back({E, e});
      for (int i = 0; i < e && once; ++i)
        if (E + i * f < lines && ++hits[static_cast<size_t>(E + i * f)] > 1) once = false;
    }
    E += E < f ? 1 : E < N ? N - f : N;
  }
  for (size_t i = 0; i < hits.size() && once; ++i) once = hits[i] == 1;
  return once;
}

int Epson_ESCP2_MW() {
  const bool photo = pddrv::ModeIs("PhotoEX");
  const int p = photo ? 40 : 20, N = photo ? 15 : 63;
  const int W = Page.width, n = (W + 7) / 8, u = Unit();
  if (u <= 0 || p % u != 0 || W > 65535) return pddrv::kDriverError;
  const int f = p / u;
  std::vector<Pass> passes;
  if (!Schedule(Page.lines, f, N, &passes)) return pddrv::kDriverError;
  int R = 16;
  while (R <= f * N + kWeaveBlock) R *= 2;
  std::vector<uint8_t> out;
  Setup(out, u, 0);
  if (PR_Res != 720) {
    const uint8_t spacing[] = {0x1B, 0x2B, 0x0F};
    out.insert(out.end(), spacing, spacing + 3);
  }
  if (Put(out.data(), out.size())) return 4;
  const long long pass_bytes = (static_cast<long long>(N) * n + 15) * 4 + 7;
  if (LPR_Start(static_cast<long long>(passes.size()) * pass_bytes + 3) != 0) return 4;
  Planes planes;
  if (!MakeHalftoners(planes, W, false)) return pddrv::kDriverError;
  // Ring of R line slots, each the four planes of a line, room for the rows
  // of the passes still to come and one block of lines being dithered.
  const size_t slot = 4 * static_cast<size_t>(n);
  std::vector<uint8_t> ring(slot * R, 0);
  const std::vector<uint8_t> zero(static_cast<size_t>(n), 0);
  const bool packed = pddrv::PackRows();
  std::vector<uint8_t> scratch;
  size_t next = 0;  // next pass to issue
  auto issue_ready = [&](int t) {
    // A pass goes once every row it prints is in the ring.
    for (; next < passes.size() && passes[next].start + (passes[next].rows - 1) * f <= t; ++next) {
      const Pass& ps = passes[next];
      out.clear();
      VerticalPosition(out, ps.start);
      for (int c = 0; c < 4; ++c) {
        OlderRaster(out, c, p, u, N, W, packed);
        for (int i = 0; i < ps.rows; ++i) {
          const uint8_t* row = &ring[((ps.start + i * f) & (R - 1)) * slot + c * static_cast<size_t>(n)];
          AddData(out, row, n, packed, &scratch);
        }
        for (int i = ps.rows; i < N; ++i) AddData(out, zero.data(), n, packed, &scratch);
      }
      if (Put(out.data(), out.size())) return false;
    }
    return true;
  };
  // Lines are read a block at a time; while the four planes of one block are
  // dithered (side by side on one thread where the halftoners allow, else a
  // thread each), the next block is read.
  const bool joint = DT_PlanesSideBySide(planes.h, W) != 0;
  struct Block {
    int y0 = 0, lines = 0;
    std::vector<uint32_t> px;
  } blocks[2];
  for (Block& b : blocks) b.px.resize(static_cast<size_t>(kWeaveBlock) * W);
  bool cancelled = false;
  auto read_block = [&](Block& b, int y0) {
    b.y0 = y0;
    const int n = pddrv::ReadBlock(y0, kWeaveBlock, b.px.data());
    b.lines = std::max(n, 0);
    if (n == 0 && y0 < Page.lines) cancelled = true;  // the request was removed
    return n >= 0;
  };
  if (!read_block(blocks[0], 0)) return 4;
  for (int cur = 0; blocks[cur].lines > 0; cur ^= 1) {
    Block& b = blocks[cur];
    std::vector<std::thread> workers;
    if (joint) {
      workers.emplace_back([&] {
        for (int j = 0; j < b.lines; ++j) {
          uint8_t* dst = &ring[((b.y0 + j) & (R - 1)) * slot];
          uint8_t* const out[4] = {dst, dst + n, dst + 2 * n, dst + 3 * n};
          DT_DitherPlanes(planes.h, b.y0 + j, reinterpret_cast<const uint8_t*>(&b.px[static_cast<size_t>(j) * W]),
                          W, out);
        }
      });
    } else {
      for (int c = 0; c < 4; ++c)
        workers.emplace_back([&, c] {
          for (int j = 0; j < b.lines; ++j)
            DT_DitherLine(planes.h[c], b.y0 + j,
                          reinterpret_cast<const uint8_t*>(&b.px[static_cast<size_t>(j) * W]) + c, W, 4,
                          &ring[((b.y0 + j) & (R - 1)) * slot + c * static_cast<size_t>(n)]);
        });
    }
    Block& following = blocks[cur ^ 1];
    following.lines = 0;
    bool read_ok = true;
    if (!cancelled && b.y0 + b.lines < Page.lines) read_ok = read_block(following, b.y0 + b.lines);
    for (std::thread& t : workers) t.join();
    if (!read_ok) return 4;
    for (int j = 0; j < b.lines; ++j) {
      uint8_t* dst = &ring[((b.y0 + j) & (R - 1)) * slot];
      pddrv::BlackRule(dst, dst + n, dst + 2 * n, dst + 3 * n, n);
      if (!issue_ready(b.y0 + j)) return 4;
      PD_SetProgress(nullptr, b.y0 + j, Page.lines);
    }
  }
  // Positions beyond the page: empty rows for the last passes.
  for (int t = Page.lines; t < Page.lines + f * N && !cancelled; ++t) {
    std::memset(&ring[(t & (R - 1)) * slot], 0, slot);
    if (!issue_ready(t)) return 4;
  }
  const uint8_t end[] = {0x0C, 0x1B, 0x40};
  return Put(end, sizeof end) ? 4 : 0;
}

}  // namespace

int Epson_ESCP2(int op) {
  if (op == 1) return Initialise();
  if (op != 2) return 0;
  if (pddrv::ModeIs("PhotoEX") || pddrv::ModeIs("Model 3000") || pddrv::ModeIs("Model 5000"))
    return Epson_ESCP2_MW();
  return Epson_ESCP2_STD();
}
