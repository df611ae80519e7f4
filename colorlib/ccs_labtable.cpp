// Building the L*a*b* table of a gamut: for every colour of a regular L*a*b*
// grid, the device values that best reproduce it. The working arrays (the
// forward cube of a version-1/2 build, the forward samples of a version-3
// build) live only for the build. Each grid entry is computed independently
// from read-only data, so the entries of one L* plane are shared among
// threads; progress and cancel are checked between planes in the same order
// as a single-threaded build, so results and progress are the same.
#include <algorithm>
#include <ctime>
#include <memory>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "colorlib/ccs_internal.h"

namespace {

// Threads per plane: the machine's processors, at most 8 (a plane holds 625
// entries; more threads would mostly wait).
constexpr unsigned kMaxThreads = 8;

// Grid of a version-1/2 table and of a version-3 table.
struct Grid {
  int nL, na, nb;
  double L0, Lstep, a0, astep;  // b* uses the a* axis
};
constexpr Grid kGridRGB = {21, 25, 25, 0, 5, -120, 10};
constexpr Grid kGridChannels = {21, 25, 25, 0, 5, -96, 8};

constexpr size_t kCubeEntries = size_t{256} * 256 * 256;

unsigned s_threads = 0;  // 0: the machine's processors

unsigned thread_count() {
  unsigned n = s_threads ? s_threads : std::thread::hardware_concurrency();
  return std::clamp(n, 1u, kMaxThreads);
}

// Runs fn(i) for i in [0, count) across the build threads.
template <typename Fn>
void parallel(int count, Fn fn) {
  const unsigned threads = std::min<unsigned>(thread_count(), static_cast<unsigned>(count));
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = static_cast<int>(t); i < count; i += static_cast<int>(threads)) fn(i);
    });
  for (std::thread& th : pool) th.join();
}

void fill_grid(std::vector<GamutSample>* table, const Grid& grid) {
  table->assign(static_cast<size_t>(grid.nL) * grid.na * grid.nb, GamutSample{});
  for (int iL = 0; iL < grid.nL; ++iL)
    for (int ia = 0; ia < grid.na; ++ia)
      for (int ib = 0; ib < grid.nb; ++ib) {
        GamutSample& e = (*table)[(static_cast<size_t>(iL) * grid.na + ia) * grid.nb + ib];
        e.L = grid.L0 + iL * grid.Lstep;
        e.a = grid.a0 + ia * grid.astep;
        e.b = grid.a0 + ib * grid.astep;
      }
}

int call(CcsProgress progress, int percent) { return progress ? progress(percent) : 1; }

// Device values of one grid colour of a version-1/2 build.
void solve_rgb_entry(const GamutRecord& g, const float* cube, GamutSample* e) {
  const double target[3] = {e->L, e->a, e->b};
  double f[3], lab[3], dist = 0;
  if (ccs_out_of_gamut(g, e->L, e->a, e->b)) {
    const double grey[3] = {g.min_L + (g.max_L - g.min_L) * 0.5, 0, 0};
    if (!ccs_trace(g, target, grey, 0.015, lab, f, &dist)) ccs_min_dist(g, target, lab, f, &dist);
  } else if (ccs_lab_to_rgb(g, target, 0.015, f) != 1) {
    // Every fifth colour of the forward cube; the first of equal distances wins.
    double best = 10000;
    size_t winner = kCubeEntries;
    for (size_t i = 0; i < kCubeEntries; i += 5) {
      const float* c = cube + i * 3;
      const double dL = c[0] - target[0], da = c[1] - target[1], db = c[2] - target[2];
      const double d = dL * dL + da * da + db * db;
      if (d < best) best = d, winner = i;
    }
    if (winner < kCubeEntries) {
      e->R = static_cast<int32_t>(winner / 65536);
      e->G = static_cast<int32_t>((winner / 256) % 256);
      e->B = static_cast<int32_t>(winner % 256);
      return;
    }
    // Nothing near: the nearest colour on the gamut's surface answers.
    ccs_min_dist(g, target, lab, f, &dist);
  }
  e->R = ccs_to_byte(f[0]);
  e->G = ccs_to_byte(f[1]);
  e->B = ccs_to_byte(f[2]);
}

// A forward sample of a version-3 build: the cube and its three channel steps.
struct ForwardSample {
  double L, a, b;
  uint8_t cube, v0, v1, v2;  // cube k; values of channels 0, k, next(k)
};

int next_channel(int k, int channels) { return k + 1 >= channels ? 1 : k + 1; }

void solve_channel_entry(const GamutRecord& g, std::span<const ForwardSample> forward,
                         GamutSample* e) {
  double c[3] = {e->L, e->a, e->b};
  const double step[3] = {(c[0] - 50) / 36, c[1] / 36, c[2] / 36};
  for (int i = 0; i < 35 && ccs_out_of_gamut(g, c[0], c[1], c[2]); ++i)
    c[0] -= step[0], c[1] -= step[1], c[2] -= step[2];
  double best = 10000;
  for (const ForwardSample& s : forward) {
    const double dL = s.L - c[0], da = s.a - c[1], db = s.b - c[2];
    const double d = dL * dL + da * da + db * db;
    if (d >= best) continue;
    best = d;
    const int k = s.cube, next = next_channel(k, g.channels);
    e->cube[0] = 0, e->cube[1] = static_cast<uint8_t>(k), e->cube[2] = static_cast<uint8_t>(next);
    std::fill(std::begin(e->channel), std::end(e->channel), 0);
    e->channel[0] = s.v0;
    e->channel[k] = s.v1;
    e->channel[next] = s.v2;
    if (best < 1.0) break;
  }
}

}  // namespace

void ccs_set_build_threads(unsigned threads) { s_threads = threads; }

int CCS_BuildLabTable(CcsHandle h, CcsProgress progress) {
  GamutRecord* g = ccs_gamut(h);
  if (!g) return 0;
  if (g->version == 3) return CCS_BuildLabTable_V3(h, progress);
  if (g->sample_count == 0) return 0;
  call(progress, 0);
  g->time = static_cast<uint32_t>(std::time(nullptr));
  const Grid& grid = kGridRGB;
  std::vector<GamutSample> table;
  fill_grid(&table, grid);

  std::unique_ptr<float[]> cube(new (std::nothrow) float[kCubeEntries * 3]);
  if (!cube) return 0;
  for (int R = 0; R < 256; ++R) {
    parallel(256, [&](int G) {
      float* out = cube.get() + (static_cast<size_t>(R) * 65536 + static_cast<size_t>(G) * 256) * 3;
      for (int B = 0; B < 256; ++B) {
        const double f[3] = {R / 255.0, G / 255.0, B / 255.0};
        double lab[3];
        ccs_rgb_to_lab(*g, f, lab);
        out[B * 3] = static_cast<float>(lab[0]);
        out[B * 3 + 1] = static_cast<float>(lab[1]);
        out[B * 3 + 2] = static_cast<float>(lab[2]);
      }
    });
    if (call(progress, R * 50 / 256) == 0) return -1;
  }

  const int plane = grid.na * grid.nb;
  for (int iL = 0; iL < grid.nL; ++iL) {
    GamutSample* first = &table[static_cast<size_t>(iL) * plane];
    parallel(plane, [&](int i) { solve_rgb_entry(*g, cube.get(), first + i); });
    const int L = static_cast<int>(grid.L0 + iL * grid.Lstep);
    // A cancelled build keeps the gamut as it was (a version-2 gamut keeps
    // its previous table).
    if (call(progress, L / 2 + 50) == 0) return -1;
  }

  GamutRecord built = *g;
  built.table = std::move(table);
  built.nL = grid.nL, built.na = grid.na, built.nb = grid.nb;
  built.version = 2;
  if (ccs_derive_table(&built) != CCS_OK) return 0;
  *g = std::move(built);
  return 1;
}

int CCS_BuildLabTable_V3(CcsHandle h, CcsProgress progress) {
  GamutRecord* g = ccs_gamut(h);
  if (!g || g->version != 3) return 0;
  call(progress, 0);
  g->time = static_cast<uint32_t>(std::time(nullptr));
  const Grid& grid = kGridChannels;
  // Every entry carries its grid colour from the start, so that a cancelled
  // build leaves a table whose index covers the whole grid; entries not yet
  // reached keep zero channel values.
  fill_grid(&g->table, grid);
  g->nL = grid.nL, g->na = grid.na, g->nb = grid.nb;
  ccs_derive_table(g);

  const int cubes = g->channels - 1;
  constexpr int kSteps = 128, kPerStep = kSteps * kSteps, kPerCube = kSteps * kPerStep;
  const size_t total = cubes >= 1 ? static_cast<size_t>(cubes) * kPerCube : 0;
  std::unique_ptr<ForwardSample[]> forward(new (std::nothrow) ForwardSample[total]);
  if (!forward) return 0;
  size_t made = 0;
  for (int k = 1; k <= cubes; ++k) {
    const int next = next_channel(k, g->channels);
    for (int i0 = 0; i0 < kSteps; ++i0) {
      for (int i1 = 0; i1 < kSteps; ++i1)
        for (int i2 = 0; i2 < kSteps; ++i2) {
          ForwardSample s{};
          s.cube = static_cast<uint8_t>(k);
          s.v0 = static_cast<uint8_t>(i0 * 255 / 127);
          s.v1 = static_cast<uint8_t>(i1 * 255 / 127);
          s.v2 = static_cast<uint8_t>(i2 * 255 / 127);
          uint8_t ch[8] = {};
          ch[0] = s.v0, ch[k] = s.v1, ch[next] = s.v2;
          double lab[3] = {0, 0, 0};
          ccs_channels_to_lab(*g, ch, lab);
          s.L = lab[0], s.a = lab[1], s.b = lab[2];
          forward[made++] = s;
        }
      if (call(progress, static_cast<int>(static_cast<int64_t>(made) * 10 /
                                          (int64_t{cubes} * 2097152))) == 0)
        return -1;
    }
  }

  const int plane = grid.na * grid.nb;
  for (int iL = 0; iL < grid.nL; ++iL) {
    GamutSample* first = &g->table[static_cast<size_t>(iL) * plane];
    parallel(plane, [&](int i) {
      solve_channel_entry(*g, std::span<const ForwardSample>(forward.get(), made), first + i);
    });
    const int done = (iL + 1) * plane;
    if (call(progress, done * 90 / (grid.nL * plane) + 10) == 0) return -1;
  }
  return 1;
}
