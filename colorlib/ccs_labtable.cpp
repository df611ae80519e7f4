// Building the L*a*b* table of a gamut: for every colour of a regular L*a*b*
// grid, the device values that best reproduce it. The working arrays (the
// forward colours of a version-1/2 build, the forward samples of a version-3
// build) live only for the build. Each grid entry is computed independently
// from read-only data, so the build threads take entries one at a time from
// a shared counter (no thread waits for the slowest part of a plane); the
// calling thread reports progress and checks cancel as each plane completes,
// in the same order as a single-threaded build, so results and progress are
// the same.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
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
bool s_scan_fallback = false;
int s_last_fallbacks = 0;

unsigned thread_count() {
  unsigned n = s_threads ? s_threads : std::thread::hardware_concurrency();
  return std::clamp(n, 1u, kMaxThreads);
}

// Runs fn(i) for every i in [0, ends.back()) across the build threads, the
// items split into parts ending at ends[0], ends[1], ... Threads take chunk
// items at a time from a shared counter; the calling thread calls
// part_done(k) for each part in order once all its items are done and stops
// the work when it answers false. True when every part was done.
template <typename Fn, typename Done>
bool run_parts(std::span<const size_t> ends, size_t chunk, Fn fn, Done part_done) {
  const size_t items = ends.empty() ? 0 : ends.back();
  const unsigned threads = static_cast<unsigned>(
      std::min<size_t>(thread_count(), std::max<size_t>(1, (items + chunk - 1) / chunk)));
  if (threads <= 1) {
    size_t i = 0;
    for (size_t k = 0; k < ends.size(); ++k) {
      for (; i < ends[k]; ++i) fn(i);
      if (!part_done(k)) return false;
    }
    return true;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::unique_ptr<std::atomic<size_t>[]> left(new std::atomic<size_t>[ends.size()]);
  for (size_t k = 0; k < ends.size(); ++k) left[k] = ends[k] - (k ? ends[k - 1] : 0);
  std::mutex lock;
  std::condition_variable changed;
  auto work = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      const size_t first = next.fetch_add(chunk);
      if (first >= items) return;
      const size_t end = std::min(items, first + chunk);
      for (size_t i = first; i < end; ++i) fn(i);
      // Count the chunk off the parts it covers.
      size_t k = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), first) - ends.begin());
      for (size_t i = first; i < end; ++k) {
        const size_t upto = std::min(end, ends[k]);
        if (left[k].fetch_sub(upto - i) == upto - i) {
          std::lock_guard<std::mutex> hold(lock);
          changed.notify_all();
        }
        i = upto;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  bool all = true;
  for (size_t k = 0; k < ends.size() && all; ++k) {
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return left[k].load() == 0; });
    }
    if (!part_done(k)) {
      all = false;
      stop = true;
    }
  }
  for (std::thread& th : pool) th.join();
  return all;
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
void solve_rgb_entry(const GamutRecord& g, const CcsForwardIndex& forward, GamutSample* e,
                     std::atomic<int>* fallbacks) {
  const double target[3] = {e->L, e->a, e->b};
  double f[3], lab[3], dist = 0;
  if (ccs_out_of_gamut(g, e->L, e->a, e->b)) {
    const double grey[3] = {g.min_L + (g.max_L - g.min_L) * 0.5, 0, 0};
    if (!ccs_trace(g, target, grey, 0.015, lab, f, &dist)) ccs_min_dist(g, target, lab, f, &dist);
  } else if (ccs_lab_to_rgb(g, target, 0.015, f) != 1) {
    fallbacks->fetch_add(1, std::memory_order_relaxed);
    const size_t winner = s_scan_fallback ? ccs_forward_scan(forward, target)
                                          : ccs_forward_nearest(forward, target);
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

// Squared distance of a colour to the target, as the scan has always
// computed it (single-precision colour, double-precision difference).
inline double distance2(const float* c, const double target[3]) {
  const double dL = c[0] - target[0], da = c[1] - target[1], db = c[2] - target[2];
  return dL * dL + da * da + db * db;
}

// Nothing at or beyond this squared distance is taken.
constexpr double kFarthest = 10000;
// Cells per axis at most; the cell grows for wide colour ranges.
constexpr double kCellSize = 2.0;
constexpr int kMaxCellsPerAxis = 256;

int cell_of(double v, double low, double cell, int dim) {
  const double c = std::floor((v - low) / cell);
  return c < 0 ? 0 : c >= dim ? dim - 1 : static_cast<int>(c);
}

}  // namespace

bool ccs_forward_colours(CcsForwardIndex* f) {
  *f = CcsForwardIndex{};
  f->lab.reset(new (std::nothrow) float[kForwardCount * 3]);
  return f->lab != nullptr;
}

void ccs_forward_colour(const GamutRecord& g, CcsForwardIndex* f, size_t j) {
  const size_t entry = j * kForwardStep;
  const double rgb[3] = {static_cast<double>(entry >> 16) / 255.0,
                         static_cast<double>((entry >> 8) & 255) / 255.0,
                         static_cast<double>(entry & 255) / 255.0};
  double lab[3];
  ccs_rgb_to_lab(g, rgb, lab);
  float* out = &f->lab[j * 3];
  out[0] = static_cast<float>(lab[0]);
  out[1] = static_cast<float>(lab[1]);
  out[2] = static_cast<float>(lab[2]);
}

bool ccs_forward_sort(CcsForwardIndex* f) {
  // Bounds of the finite colours; the others can never be nearest.
  auto finite = [&](size_t j) {
    const float* c = &f->lab[j * 3];
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
  };
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  size_t count = 0;
  for (size_t j = 0; j < kForwardCount; ++j) {
    if (!finite(j)) continue;
    const float* c = &f->lab[j * 3];
    for (int k = 0; k < 3; ++k) {
      low[k] = count ? std::min<double>(low[k], c[k]) : c[k];
      high[k] = count ? std::max<double>(high[k], c[k]) : c[k];
    }
    ++count;
  }
  double cell = kCellSize;
  for (int k = 0; k < 3; ++k) cell = std::max(cell, (high[k] - low[k]) / (kMaxCellsPerAxis - 1));
  size_t cells = 1;
  for (int k = 0; k < 3; ++k) {
    f->low[k] = low[k];
    f->dims[k] = std::min(kMaxCellsPerAxis, static_cast<int>((high[k] - low[k]) / cell) + 1);
    cells *= static_cast<size_t>(f->dims[k]);
  }
  f->cell = cell;
  f->count = count;
  f->start.reset(new (std::nothrow) uint32_t[cells + 1]());
  f->points.reset(new (std::nothrow) CcsForwardPoint[std::max<size_t>(count, 1)]);
  std::unique_ptr<uint32_t[]> where(new (std::nothrow) uint32_t[kForwardCount]);
  if (!f->start || !f->points || !where) return false;
  // Counting sort by cell: the entries stay ascending within each cell.
  for (size_t j = 0; j < kForwardCount; ++j) {
    if (!finite(j)) continue;
    const float* c = &f->lab[j * 3];
    const size_t at =
        (static_cast<size_t>(cell_of(c[0], low[0], cell, f->dims[0])) * f->dims[1] +
         static_cast<size_t>(cell_of(c[1], low[1], cell, f->dims[1]))) * f->dims[2] +
        static_cast<size_t>(cell_of(c[2], low[2], cell, f->dims[2]));
    where[j] = static_cast<uint32_t>(at);
    ++f->start[at + 1];
  }
  for (size_t c = 0; c < cells; ++c) f->start[c + 1] += f->start[c];
  std::unique_ptr<uint32_t[]> fill(new (std::nothrow) uint32_t[cells]);
  if (!fill) return false;
  std::copy(f->start.get(), f->start.get() + cells, fill.get());
  for (size_t j = 0; j < kForwardCount; ++j) {
    if (!finite(j)) continue;
    const float* c = &f->lab[j * 3];
    f->points[fill[where[j]]++] = {c[0], c[1], c[2], static_cast<uint32_t>(j * kForwardStep)};
  }
  return true;
}

size_t ccs_forward_scan(const CcsForwardIndex& f, const double target[3]) {
  double best = kFarthest;
  size_t winner = size_t{1} << 24;
  for (size_t j = 0; j < kForwardCount; ++j) {
    const double d = distance2(&f.lab[j * 3], target);
    if (d < best) best = d, winner = j * kForwardStep;
  }
  return winner;
}

size_t ccs_forward_nearest(const CcsForwardIndex& f, const double target[3]) {
  double best = kFarthest;
  size_t winner = size_t{1} << 24;
  if (!f.points || !f.start || f.count == 0) return winner;
  int centre[3];
  for (int k = 0; k < 3; ++k) centre[k] = cell_of(target[k], f.low[k], f.cell, f.dims[k]);
  auto visit = [&](int c0, int c1, int c2) {
    const size_t at = (static_cast<size_t>(c0) * f.dims[1] + c1) * f.dims[2] + c2;
    for (uint32_t p = f.start[at]; p < f.start[at + 1]; ++p) {
      const CcsForwardPoint& q = f.points[p];
      const float c[3] = {q.L, q.a, q.b};
      const double d = distance2(c, target);
      if (d < best || (d == best && winner < (size_t{1} << 24) && q.entry < winner))
        best = d, winner = q.entry;
    }
  };
  // Shells of cells around the target's cell, one cell wider each time,
  // until no cell outside can hold anything nearer than the best so far;
  // never past the farthest distance taken.
  const int most = std::max({f.dims[0], f.dims[1], f.dims[2]});
  for (int r = 0; r <= most; ++r) {
    const int lo0 = std::max(0, centre[0] - r), hi0 = std::min(f.dims[0] - 1, centre[0] + r);
    const int lo1 = std::max(0, centre[1] - r), hi1 = std::min(f.dims[1] - 1, centre[1] + r);
    const int lo2 = std::max(0, centre[2] - r), hi2 = std::min(f.dims[2] - 1, centre[2] + r);
    for (int c0 = lo0; c0 <= hi0; ++c0)
      for (int c1 = lo1; c1 <= hi1; ++c1) {
        if (std::abs(c0 - centre[0]) == r || std::abs(c1 - centre[1]) == r) {
          for (int c2 = lo2; c2 <= hi2; ++c2) visit(c0, c1, c2);
        } else {
          if (centre[2] - r >= 0) visit(c0, c1, centre[2] - r);
          if (r > 0 && centre[2] + r < f.dims[2]) visit(c0, c1, centre[2] + r);
        }
      }
    // The nearest distance any cell outside the shells can have: to the
    // nearest face of the visited block that has cells beyond it.
    double outside = -1;
    for (int k = 0; k < 3; ++k) {
      if (centre[k] - r > 0) {
        const double face = f.low[k] + (centre[k] - r) * f.cell;
        const double d = target[k] - face;
        outside = outside < 0 ? d : std::min(outside, d);
      }
      if (centre[k] + r < f.dims[k] - 1) {
        const double face = f.low[k] + (centre[k] + r + 1) * f.cell;
        const double d = face - target[k];
        outside = outside < 0 ? d : std::min(outside, d);
      }
    }
    if (outside < 0) break;  // every cell visited
    // A colour on a cell's edge may have been placed by rounding in the
    // cell beyond: a small margin keeps the answer the scan's.
    outside = std::max(0.0, outside - 1e-3);
    if (outside * outside > best) break;
  }
  return winner;
}

void ccs_set_build_threads(unsigned threads) { s_threads = threads; }
void ccs_set_build_fallback_scan(bool scan) { s_scan_fallback = scan; }
int ccs_last_build_fallbacks() { return s_last_fallbacks; }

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

  CcsForwardIndex forward;
  if (!ccs_forward_colours(&forward)) return 0;
  // One part per R plane of the cube: its share of the forward colours.
  std::vector<size_t> ends(256);
  for (size_t R = 0; R < 256; ++R) ends[R] = ((R + 1) * 65536 + kForwardStep - 1) / kForwardStep;
  if (!run_parts(ends, 1024, [&](size_t j) { ccs_forward_colour(*g, &forward, j); },
                 [&](size_t R) { return call(progress, static_cast<int>(R) * 50 / 256) != 0; }))
    return -1;
  if (!ccs_forward_sort(&forward)) return 0;

  const size_t plane = static_cast<size_t>(grid.na) * grid.nb;
  ends.resize(static_cast<size_t>(grid.nL));
  for (size_t iL = 0; iL < ends.size(); ++iL) ends[iL] = (iL + 1) * plane;
  std::atomic<int> fallbacks{0};
  // A cancelled build keeps the gamut as it was (a version-2 gamut keeps
  // its previous table).
  if (!run_parts(ends, 1, [&](size_t i) { solve_rgb_entry(*g, forward, &table[i], &fallbacks); },
                 [&](size_t iL) {
                   const int L = static_cast<int>(grid.L0 + static_cast<double>(iL) * grid.Lstep);
                   return call(progress, L / 2 + 50) != 0;
                 }))
    return -1;
  s_last_fallbacks = fallbacks.load();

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

  const size_t plane = static_cast<size_t>(grid.na) * grid.nb;
  std::vector<size_t> ends(static_cast<size_t>(grid.nL));
  for (size_t iL = 0; iL < ends.size(); ++iL) ends[iL] = (iL + 1) * plane;
  const std::span<const ForwardSample> samples(forward.get(), made);
  if (!run_parts(ends, 1, [&](size_t i) { solve_channel_entry(*g, samples, &g->table[i]); },
                 [&](size_t iL) {
                   const size_t done = (iL + 1) * plane;
                   return call(progress, static_cast<int>(done * 90 / (ends.size() * plane)) + 10) != 0;
                 }))
    return -1;
  return 1;
}
