// Screen records and the generators that fill a threshold cell from the
// parameters: round, square, diamond, hexagonal and typographic dots, lines,
// white noise, clustered random dots, a Hilbert-curve dither and custom cells,
// followed by noise, aspect ratio and histogram equalisation.
// Keeps the circle point table (built once, kept for the process), the point
// table of the running generator and the Hilbert state; the screen made last
// is `ret`, owned by the caller of EFX_Create.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "screens/efx.h"
#include "screens/efxinternal.h"
#include "screens/efxlimits.h"
#include "numeric/numeric.h"

namespace {

constexpr double kSqrt2 = std::numbers::sqrt2;
// Half the square root of 3: the distance between neighbouring rows of a hexagonal lattice whose
// dots stand 1 apart.
constexpr double kHexRatio = 0.8660254037844;

struct Point {
  int16_t x, y;
};

EfxScreen* ret = nullptr;               // the screen made last
std::vector<Point> round_tab;           // circle spiral, built on first use
std::vector<int16_t> retini_tab_x;      // point table of the running generator
std::vector<int16_t> retini_tab_y;

// Hilbert generator state.
int maxz = 8;
// Tone gained per curve step, 255 / maxz; hcz counts the steps, hcx and hcy are the current pixel
// and hdir the heading. genera_hilbert resets them all before the recursion.
double incr = 0;
int hcx = 0, hcy = 0, hcz = 0, hdir = 0;
EfxScreen* hscreen = nullptr;

// Remainder that is never negative, since % keeps the sign of v: -1 with n = 512 gives 511. n must
// not be 0. It makes drawing past one edge of a cell come in at the opposite edge, so the cell
// tiles without seams.
inline int Wrap(int64_t v, int n) {
  int64_t r = v % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

// Walks a slowly widening spiral and records each pixel at its first visit, so the table lists
// pixels by roughly growing distance from the centre. A step turns by 1 / (r + 16), an arc of less
// than one pixel, so the walk skips none along its way. It runs to radius 380 because the corners
// of the 512 x 512 square lie about 362 from the centre.
void init_circle_tab() {
  if (!round_tab.empty()) return;
  std::vector<uint8_t> seen(512 * 512, 0);
  round_tab.reserve(EFX_CIRCLE_POINTS_MAX);
  double r = 0.25, theta = 0;
  while (r < 380) {
    r += 0.0005;
    theta += 1 / (r + 16);
    int x = static_cast<int>(r * std::cos(theta));
    int y = static_cast<int>(r * std::sin(theta));
    if (x < -256 || x > 255 || y < -256 || y > 255) continue;
    uint8_t& s = seen[static_cast<size_t>(y + 256) * 512 + static_cast<size_t>(x + 256)];
    if (s) continue;
    s = 1;
    round_tab.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
  }
}

void SetTable(size_t n) {
  retini_tab_x.assign(n, 0);
  retini_tab_y.assign(n, 0);
}

// Swapping with empty vectors gives the memory back, which clear() would not do. A second call
// does no harm.
void FreeTable() {
  std::vector<int16_t>().swap(retini_tab_x);
  std::vector<int16_t>().swap(retini_tab_y);
}

// The first n points of the circle spiral (fewer when the spiral has fewer).
void gen_circle_tab(int n) {
  init_circle_tab();
  size_t m = std::min(static_cast<size_t>(std::max(n, 0)), round_tab.size());
  SetTable(m);
  for (size_t i = 0; i < m; ++i) {
    retini_tab_x[i] = round_tab[i].x;
    retini_tab_y[i] = round_tab[i].y;
  }
}

// (0,0), then a square spiral with legs 1, 1, 2, 2, 3, 3, ... turning through
// column +1, row -1, column -1, row +1.
void gen_square_tab(int n) {
  SetTable(static_cast<size_t>(std::max(n, 0)));
  static constexpr int kDx[4] = {1, 0, -1, 0};
  static constexpr int kDy[4] = {0, -1, 0, 1};
  int x = 0, y = 0, dir = 0, leg = 1, done = 0;
  for (int i = 0; i < n; ++i) {
    retini_tab_x[static_cast<size_t>(i)] = static_cast<int16_t>(x);
    retini_tab_y[static_cast<size_t>(i)] = static_cast<int16_t>(y);
    x += kDx[dir];
    y += kDy[dir];
    // The leg grows only after the two row directions, which gives each length twice. The first
    // points are (0,0), (1,0), (1,-1), (0,-1), (-1,-1), (-1,0), (-1,1), (0,1), (1,1): nine points
    // fill a 3 x 3 square.
    if (++done == leg) {
      done = 0;
      if (dir == 1 || dir == 3) ++leg;
      dir = (dir + 1) & 3;
    }
  }
}

// (0,0), then rings |x| + |y| = r walked from (1, r-1) through (r, 0),
// (0, -r) and (-r, 0) to (0, r).
void gen_rombo_tab(int n) {
  SetTable(static_cast<size_t>(std::max(n, 0)));
  int i = 0;
  auto put = [&](int x, int y) {
    if (i < n) {
      retini_tab_x[static_cast<size_t>(i)] = static_cast<int16_t>(x);
      retini_tab_y[static_cast<size_t>(i)] = static_cast<int16_t>(y);
      ++i;
    }
  };
  put(0, 0);
  int r = 0;
  while (i < n) {
    // Ring r has 4r points, r from each loop. Each loop starts one step past the corner where the
    // one before it ended, so no point comes twice. The last ring may be cut short by n, which put
    // checks.
    ++r;
    for (int j = 1; j <= r; ++j) put(j, r - j);
    for (int j = 1; j <= r; ++j) put(r - j, -j);
    for (int j = 1; j <= r; ++j) put(-j, -(r - j));
    for (int j = 1; j <= r; ++j) put(-(r - j), j);
  }
}

// A dot of n points of the current table centred at column x0, row y0: point i
// takes 255 - i * 255 / (n - 1) where that is larger than the cell holds.
void draw_cell(EfxScreen* s, int x0, int y0, int n) {
  // Keeping the larger value lets dots overlap in any order and repeated drawing change nothing.
  // With n = 5 the points take 255, 192, 128, 64 and 0. The ramp is scaled by n even when the
  // table is shorter, so a short table just leaves out the lowest tones.
  uint8_t* cell = EFX_Cell(s);
  const int w = s->width, h = s->height;
  const int div = std::max(n - 1, 1);
  const int m = std::min(n, static_cast<int>(retini_tab_x.size()));
  for (int i = 0; i < m; ++i) {
    int c = Wrap(int64_t{x0} + retini_tab_x[static_cast<size_t>(i)], w);
    int r = Wrap(int64_t{y0} + retini_tab_y[static_cast<size_t>(i)], h);
    uint8_t v = static_cast<uint8_t>(255 - i * 255 / div);
    uint8_t& p = cell[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)];
    if (v > p) p = v;
  }
}

// Distance between dots in pixels: points per cm divided by lines per cm. 20 points per mm at 25
// lines per cm give 8. The limits set in EFX_Create keep it at about 1 to 200, which is why the
// supercell factors are derived from 200 / period.
double Period(const EfxScreen* p) { return p->resolution * 10 / p->ruling; }

// A new screen for a cell of width x height with the parameters' header.
EfxScreen* NewScreen(const EfxScreen* params, int width, int height) {
  // The header is copied here, so a generator must write supercell, rotation and the effective
  // values into params before this call for the screen to carry them.
  ret = EFX_Alloc(params, width, height);
  return ret;
}

// The callback's result is dropped, so it cannot stop a generator.
void Report(EfxProgress progress, int percent) {
  if (progress) (void)progress(percent);
}

// White noise: the low byte of one draw per pixel. It is also the fallback of the dot generators
// when a dot would have at most one point; params->type then stays that of the dot generator, so
// EFX_eq still equalises the cell.
EfxScreen* genera_random(EfxScreen* params, EfxProgress progress) {
  EfxScreen* s = NewScreen(params, 256, 256);
  if (!s) return nullptr;
  uint8_t* cell = EFX_Cell(s);
  for (int y = 0; y < 256; ++y) {
    Report(progress, y * 100 / 255);
    for (int x = 0; x < 256; ++x) cell[y * 256 + x] = static_cast<uint8_t>(EFX_random());
  }
  return s;
}

// The cell stays zeroed for the caller to fill, as the version 4 file reader does. The size is
// taken from params, and the result is null when a side is out of range.
EfxScreen* alloca_dati_effetti(EfxScreen* params, EfxProgress) {
  return NewScreen(params, params->width, params->height);
}

EfxScreen* genera_bigrandom(EfxScreen* params, EfxProgress progress) {
  params->supercell = 1;
  int p0 = static_cast<int>(Period(params));
  // A dot gets 10 percent more points than its share of the area, so that neighbours overlap. A
  // period of 6 gives 39 points and 262144 / 39 = 6721 dots for the cell.
  int count = static_cast<int>(1.1 * p0 * p0);
  if (count <= 1) return genera_random(params, progress);
  EfxScreen* s = NewScreen(params, 512, 512);
  if (!s) return nullptr;
  int dots = 262144 / count;
  if (dots < 1) return s;
  gen_circle_tab(count);
  const uint8_t* cell = EFX_Cell(s);
  int threshold = 8, rejected = 0, accepted = 0;
  // Places twice as many dots as fit side by side. A centre is refused where the cell is already
  // above the threshold, which spreads the dots out. After 65 refusals, not necessarily in a row,
  // the threshold rises by one; the loop must end because at 255 no pixel can be refused.
  while (accepted < 2 * dots) {
    Report(progress, accepted * 100 / (2 * dots - 1));
    if (rejected > 64) {
      rejected = 0;
      ++threshold;
    }
    int x = EFX_random() % 512;
    int y = EFX_random() % 512;
    if (cell[y * 512 + x] > threshold) {
      ++rejected;
    } else {
      draw_cell(s, x, y, count);
      ++accepted;
    }
  }
  FreeTable();
  return s;
}

// Round dots in a cell of one period (times the supercell factor) that screening
// rotates: four dots on the corner pixels make one dot across the wrap.
EfxScreen* RoundRotated(EfxScreen* params, EfxProgress progress) {
  const double period = Period(params);
  params->rotation = params->angle;
  params->eff_angle = params->angle;
  int k = 1;
  if (params->rotate) {
    // The factor enlarges the cell to about 200 pixels, giving the rotated dot a finer shape:
    // period 8 gives k = 25 and a side of 200. Without rotate the cell is one period.
    k = static_cast<uint8_t>(static_cast<int>(200 / period));
    if (k < 2) k = 1;
  }
  params->supercell = static_cast<uint8_t>(k);
  double big = period * k;
  int side = static_cast<int>(big);
  // The side was cut to whole pixels, so the ruling obtained differs from the one asked for: a
  // period of 6.67 with k = 1 gives side 6 and, at 20 points per mm, 33.3 lines per cm instead of
  // 30.
  params->eff_ruling = k * params->resolution * 10 / side;
  int count = static_cast<int>(1.1 * big * big);
  if (count <= 1) return genera_random(params, progress);
  EfxScreen* s = NewScreen(params, side, side);
  if (!s) return nullptr;
  gen_circle_tab(count);
  draw_cell(s, 0, 0, count);
  draw_cell(s, side - 1, 0, count);
  draw_cell(s, 0, side - 1, count);
  draw_cell(s, side - 1, side - 1, count);
  FreeTable();
  return s;
}

EfxScreen* genera_round(EfxScreen* params, EfxProgress progress) {
  const double period = Period(params);
  // An angle such as 15.5 has a fraction of 0.5 and is left to rotation at screening time. Other
  // angles get a cell with the angle built in, unless rotate is set.
  const double fraction = params->angle - std::trunc(params->angle);
  if (params->rotate || fraction > 0.01) return RoundRotated(params, progress);

  const double theta = params->angle * std::numbers::pi / 180;
  // The dot spacing is rounded to a whole-pixel vector (a, b); with its perpendicular it spans a
  // lattice that repeats in a square tile. For 15 degrees and period 8, a = 8, b = 2 and d = 68;
  // dividing by the common divisor 2 gives a side of 34. The angle becomes 14.04 degrees. When a
  // or b is 0 the lattice is aligned with the axes and the other one is the side.
  const int a = static_cast<int>(std::cos(theta) * period + 0.5);
  const int b = static_cast<int>(std::sin(theta) * period + 0.5);
  const int d = a * a + b * b;
  const int side = (a * b != 0) ? d / mcd(a, b) : std::max(std::abs(a), std::abs(b));
  if (side >= EFX_RATIONAL_SIDE_LIMIT) {
    // The repeating tile would be too large, so the cell is rotated instead. Setting rotate makes
    // RoundRotated use a supercell; only the new screen gets its flag back, params keeps 1.
    params->rotate = 1;
    EfxScreen* s = RoundRotated(params, progress);
    if (s) s->rotate = 0;
    return s;
  }
  params->rotation = 0;
  params->supercell = 1;
  // A lattice vector that rounds to (0, 0) has no cell: white noise instead.
  if (side == 0) return genera_random(params, progress);
  params->eff_angle = std::atan2(b, a) * 180 / std::numbers::pi;
  params->eff_ruling = params->resolution * 10 / std::sqrt(static_cast<double>(d));
  int count = static_cast<int>(1.1 * period * period);
  if (count <= 1) return genera_random(params, progress);
  EfxScreen* s = NewScreen(params, side, side);
  if (!s) return nullptr;
  gen_circle_tab(count);
  // Steps far enough along both lattice vectors to cover the tile. Many dots fold onto the same
  // place through the wrap, which draw_cell's maximum makes harmless: side 34 and period 8 give m
  // = 10 and 121 drawings of the tile's 1156 / 68 = 17 dots.
  const int m = static_cast<int>(2 * (side / period + 1));
  for (int i = 0; i <= m; ++i) {
    Report(progress, m > 0 ? i * 100 / m : 100);
    for (int j = 0; j <= m; ++j) draw_cell(s, i * b + j * a, i * a - j * b, count);
  }
  FreeTable();
  return s;
}

// Rotation of the square, diamond and typographic screens: none at exactly 45.
double SquareRotation(double angle) { return angle == 45 ? 0 : std::fmod(angle - 45 + 360, 360); }

int ByteFactor(double value) {
  // Only the low 8 bits count, as supercell is a byte: 283 becomes 27. A result of 0 becomes 1, so
  // callers can multiply by it.
  int k = static_cast<uint8_t>(static_cast<int>(value));
  return k <= 1 ? 1 : k;
}

// Square and typographic cells: a dot from the point table in the top-left and
// bottom-right quadrants, its inverse in the other two.
EfxScreen* Quadrants(EfxScreen* params, int n, int count) {
  // The caller must have filled the point table with count points. Their order becomes the tone, 0
  // at the centre and up to 127 at the end, so the inverse quadrants hold 128 to 255 and the two
  // kinds never share a tone.
  EfxScreen* s = NewScreen(params, 2 * n, 2 * n);
  if (!s) return nullptr;
  const size_t side = static_cast<size_t>(n) + 1;
  std::vector<uint8_t> q(side * side, 0);  // q[a * side + b]: column offset a, row offset b
  // Moves the table's origin to the middle of the quadrant. Points falling outside are dropped;
  // count exceeds n * n so that the spiral also reaches the corners.
  const int half = n / 2;
  for (size_t t = 0; t < retini_tab_x.size(); ++t) {
    int a = retini_tab_x[t] + half;
    int b = retini_tab_y[t] + half;
    if (a >= 0 && a <= n && b >= 0 && b <= n)
      q[static_cast<size_t>(a) * side + static_cast<size_t>(b)] =
          static_cast<uint8_t>(static_cast<int64_t>(t) * 128 / count);
  }
  uint8_t* cell = EFX_Cell(s);
  const size_t w = 2 * static_cast<size_t>(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      uint8_t v = q[static_cast<size_t>(j) * side + static_cast<size_t>(i)];
      cell[static_cast<size_t>(i) * w + static_cast<size_t>(j)] = v;
      cell[static_cast<size_t>(i) * w + static_cast<size_t>(j + n)] = static_cast<uint8_t>(255 - v);
      cell[static_cast<size_t>(i + n) * w + static_cast<size_t>(j)] = static_cast<uint8_t>(255 - v);
      cell[static_cast<size_t>(i + n) * w + static_cast<size_t>(j + n)] = v;
    }
  }
  FreeTable();
  return s;
}

// Common set-up of the square and typographic screens; the half cell n.
int SquareSetup(EfxScreen* params) {
  params->eff_angle = params->angle;
  // The quadrant layout already puts equal dots on a diagonal, so the cell by itself is a 45
  // degree screen and only the difference is rotated: 60 gives 15, 0 gives 315.
  params->rotation = SquareRotation(params->angle);
  // A quadrant side is the period divided by the square root of 2, since equal dots lie a quadrant
  // diagonal apart. Period 8 gives 5.66, so n = 5 and a 10 x 10 cell; at 20 points per mm the
  // effective ruling is 28.3 instead of 25. An n of 0 makes the caller's count 0 and leads to
  // white noise.
  const double h = params->resolution * kSqrt2 * 5 / params->ruling;
  int k = (params->rotation != 0 && params->rotate) ? ByteFactor(200 / h + 0.5) : 1;
  params->supercell = static_cast<uint8_t>(k);
  int n = static_cast<int>(h * k);
  params->eff_ruling = k * params->resolution * 10 / (n * kSqrt2);
  return n;
}

EfxScreen* genera_quad(EfxScreen* params, EfxProgress progress) {
  int n = SquareSetup(params);
  int count = static_cast<int>(n * n * 1.1 * kSqrt2);
  if (count <= 1) return genera_random(params, progress);
  gen_square_tab(count);
  return Quadrants(params, n, count);
}

EfxScreen* genera_tipogr(EfxScreen* params, EfxProgress progress) {
  int n = SquareSetup(params);
  double side = kSqrt2 * n;
  int count = static_cast<int>(side * side * 1.1);
  if (count <= 1) return genera_random(params, progress);
  gen_circle_tab(count);
  return Quadrants(params, n, count);
}

EfxScreen* genera_galvano(EfxScreen* params, EfxProgress progress) {
  params->eff_angle = params->angle;
  params->rotation = SquareRotation(params->angle);
  // The side of a cell holding two dots, one period apart on the diagonal. Period 8 gives 11.3.
  const double d = params->resolution * 10 * kSqrt2 / params->ruling;
  int k = (params->rotation != 0 && params->rotate) ? ByteFactor(200 / d + 0.5) : 1;
  params->supercell = static_cast<uint8_t>(k);
  int s = static_cast<int>(d * k);
  // An even side makes s / 2 exact, so both dots are equally far from each other across the wrap:
  // 11 becomes 12.
  if (s & 1) ++s;
  int count = static_cast<int>(s * s * 1.1 * kSqrt2);
  if (count <= 1) return genera_random(params, progress);
  params->eff_ruling = k * params->resolution * 20 / (s * kSqrt2);
  EfxScreen* screen = NewScreen(params, s, s);
  if (!screen) return nullptr;
  int half_count = static_cast<int>(count * 0.5);
  gen_rombo_tab(half_count);
  draw_cell(screen, 0, s / 2, half_count);
  draw_cell(screen, s / 2, 0, half_count);
  FreeTable();
  return screen;
}

EfxScreen* genera_esag(EfxScreen* params, EfxProgress progress) {
  const double period = Period(params);
  int k = 1;
  if (params->rotate) {
    k = static_cast<uint8_t>(static_cast<int>(200 / period + 0.5));
    if (k == 0) k = 1;
  }
  params->supercell = static_cast<uint8_t>(k);
  int p = static_cast<int>(period * k);
  int count = static_cast<int>(1.1 * p * p);
  if (count <= 1) return genera_random(params, progress);
  params->eff_angle = params->angle;
  params->rotation = params->angle;
  // Two rows of two dots, the second shifted by half a spacing and lower by p * kHexRatio. For p =
  // 8 the cell is 16 x 13 with dots at (4,4), (12,4), (0,10) and (8,10).
  int q = p / 2;
  int y = static_cast<int>(q + p * kHexRatio);
  int y_round = static_cast<int>(q + p * kHexRatio + 0.5);
  // Distance between dots of neighbouring rows. The effective ruling averages the one along this
  // direction with the one along the row, because whole pixels make them differ: 8.06 against 8
  // for p = 8.
  double e = std::hypot(static_cast<double>(q), static_cast<double>(y_round - q));
  params->eff_ruling = k * 5 * (params->resolution / e + params->resolution / p);
  EfxScreen* s = NewScreen(params, 2 * p, static_cast<int>(2 * p * kHexRatio));
  if (!s) return nullptr;
  gen_circle_tab(count);
  draw_cell(s, q, q, count);
  draw_cell(s, q + p, q, count);
  draw_cell(s, 0, y, count);
  draw_cell(s, p, y, count);
  FreeTable();
  return s;
}

EfxScreen* genera_lines(EfxScreen* params, EfxProgress) {
  const double period = Period(params);
  int k = 1;
  if (params->rotate) k = std::max(static_cast<int>(static_cast<uint8_t>(static_cast<int>(200 / period + 0.5))), 1);
  params->supercell = static_cast<uint8_t>(k);
  int p = static_cast<int>(period * k);
  params->eff_angle = params->angle;
  params->rotation = params->angle;
  params->eff_ruling = k * params->resolution * 10 / p;
  EfxScreen* s = NewScreen(params, p, p);
  if (!s) return nullptr;
  uint8_t* cell = EFX_Cell(s);
  // The tone rises over the first m rows and falls over the rest: p = 8 gives 0, 85, 170, 255,
  // 255, 170, 85, 0. m is at least 2 and d at least 1, so neither division is by 0 in cells of a
  // few rows.
  const int m = p >= 6 ? p / 2 : 2;
  const int d = (p - 1 > m) ? p - 1 - m : 1;
  for (int i = 0; i < p; ++i) {
    int v = i < m ? i * 255 / (m - 1) : (p - 1 - i) * 255 / d;
    std::memset(cell + static_cast<size_t>(i) * static_cast<size_t>(p), v, static_cast<size_t>(p));
  }
  return s;
}

// Writes the current pixel, then moves on in direction hdir. The tone climbs by incr and wraps at
// maxz: with maxz = 65, step 16 gives 62 and step 17 gives 1.
void hilbert_step() {
  uint8_t* cell = EFX_Cell(hscreen);
  int v = static_cast<int>(hcz * incr) % maxz;
  cell[Wrap(hcy, 512) * 512 + Wrap(hcx, 512)] = static_cast<uint8_t>(v);
  ++hcz;
  switch (hdir) {
    case 0: ++hcx; break;
    case 1: ++hcy; break;
    case 2: --hcx; break;
    default: --hcy; break;
  }
}

// Four curves of the next lower order joined by three steps, the outer two mirrored through -turn.
// The turns cancel out, so hdir is on return what it was on entry; the joining steps rely on that.
// The mask turns -1 into 3.
void hilbert(int turn, int order) {
  if (order <= 0) return;
  hdir = (hdir + turn) & 3;
  hilbert(-turn, order - 1);
  hilbert_step();
  hdir = (hdir - turn) & 3;
  hilbert(turn, order - 1);
  hilbert_step();
  hilbert(turn, order - 1);
  hdir = (hdir - turn) & 3;
  hilbert_step();
  hilbert(-turn, order - 1);
  hdir = (hdir + turn) & 3;
}

EfxScreen* genera_hilbert(EfxScreen* params, EfxProgress) {
  EfxScreen* s = NewScreen(params, 512, 512);
  if (!s) return nullptr;
  const double period = Period(params);
  // A ramp of about one dot area, but at least 8 tones: period 8 gives 65 and an increment of
  // 3.92.
  maxz = std::max(static_cast<int>(period * period + 1), 8);
  incr = 255.0 / maxz;
  hcx = hcy = hcz = hdir = 0;
  hscreen = s;
  // Order 9 makes 4^9 - 1 = 262143 steps, which join the 512 x 512 pixels in one path. hscreen is
  // set only during the recursion, since the screen then passes to the caller.
  hilbert(1, 9);
  hscreen = nullptr;
  return s;
}

// Displaces every pixel of the cell by up to r = sqrt(k) * 2 * noise pixels.
void add_noise(EfxScreen* s, int noise) {
  const int r = static_cast<int>(std::sqrt(static_cast<double>(s->supercell)) * 2 * noise);
  const int w = s->width, h = s->height;
  uint8_t* cell = EFX_Cell(s);
  // Pixels are taken from a copy, so that one already displaced is not moved again.
  std::vector<uint8_t> copy(cell, cell + static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A pixel is displaced with a chance of 8r in 256: noise 2 with supercell 1 gives r = 4 and
      // one pixel in 8, and from r = 32 on all move. The draws below give 0 to 2r, so subtracting
      // r leaves -r to r.
      if ((EFX_random() % 256) >= 8 * r) continue;
      int dy = static_cast<int>((static_cast<int64_t>(EFX_random() % 32768) * (2 * r + 1)) >> 15);
      int dx = static_cast<int>((static_cast<int64_t>(EFX_random() % 32768) * (2 * r + 1)) >> 15);
      cell[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          copy[static_cast<size_t>(Wrap(y - r + dy, h)) * static_cast<size_t>(w) +
               static_cast<size_t>(Wrap(x - r + dx, w))];
    }
  }
}

// Compacts each row to width * ratio / 100 pixels (later columns win) and packs
// the rows at the new width; the block keeps its size.
void setup_screen_ratio(EfxScreen* s) {
  if (s->ratio == 100) return;
  const int w = s->width, h = s->height;
  // A cell narrower than one pixel after stretching keeps one column.
  const int w2 = std::max(w * s->ratio / 100, 1);
  uint8_t* cell = EFX_Cell(s);
  std::vector<uint8_t> out(static_cast<size_t>(w2) * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = cell + static_cast<size_t>(y) * static_cast<size_t>(w);
    uint8_t* dst = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w2);
    // The remainder is needed when the new width was rounded down: 15 pixels at 50 percent give w2
    // = 7, and column 14 maps to 7, which wraps to 0.
    for (int x = 0; x < w; ++x) dst[(x * s->ratio / 100) % w2] = src[x];
  }
  // Fits in place because a ratio of at most 100 never widens a row.
  std::memcpy(cell, out.data(), out.size());
  s->width = static_cast<uint16_t>(w2);
}

int LevelCount(uint32_t levels) {
  int n = static_cast<int>(levels & 0xFFFF);
  if (n == 0 || n > EFX_LEVELS_MAX) n = EFX_LEVELS_MAX;
  return n;
}

}  // namespace

// Replaces the shared table and then releases it, so it must not be called while a generator is
// using that table.
void EFX_PointTable(int kind, int n, std::vector<int16_t>& x, std::vector<int16_t>& y) {
  if (kind == 0) gen_circle_tab(n);
  else if (kind == 1) gen_square_tab(n);
  else gen_rombo_tab(n);
  x = retini_tab_x;
  y = retini_tab_y;
  FreeTable();
}

EfxScreen* EFX_Alloc(const EfxScreen* params, int width, int height) {
  if (width < 0 || height < 0 || width > EFX_CELL_SIDE_MAX || height > EFX_CELL_SIDE_MAX)
    return nullptr;
  const size_t cell = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Zeroed memory gives an empty cell, which draw_cell's maximum starts from. Sides of 0 are
  // accepted and give a block without a cell.
  auto* s = static_cast<EfxScreen*>(std::calloc(1, sizeof(EfxScreen) + cell + 4));
  if (!s) return nullptr;
  // Copies the header alone; the size fields are then set from the arguments, whatever params
  // held.
  if (params) *s = *params;
  s->width = static_cast<uint16_t>(width);
  s->height = static_cast<uint16_t>(height);
  return s;
}

void EFX_Free(EfxScreen* screen) { std::free(screen); }

EfxScreen* EFX_Clone(const EfxScreen* screen) {
  if (!screen) return nullptr;
  EfxScreen* s = EFX_Alloc(screen, screen->width, screen->height);
  if (s) std::memcpy(EFX_Cell(s), EFX_Cell(screen), static_cast<size_t>(screen->width) * screen->height);
  return s;
}

void EFX_eq(EfxScreen* s) {
  if (!s) return;
  if (s->type == EFX_RANDOM) {
    s->distinct_levels = 256;
  } else {
    const size_t n = static_cast<size_t>(s->width) * s->height;
    uint8_t* cell = EFX_Cell(s);
    size_t hist[256] = {};
    // Each tone is replaced by the share of pixels at or below it, so that the thresholds spread
    // evenly. Pixels 10, 10, 20, 30 become 127, 127, 191, 255. distinct counts the tones before
    // mapping; in a large cell several may end up on the same value.
    for (size_t i = 0; i < n; ++i) ++hist[cell[i]];
    uint8_t map[256] = {};
    size_t sum = 0;
    int distinct = 0;
    const size_t total = std::max<size_t>(n, 1);
    for (int v = 0; v < 256; ++v) {
      if (!hist[v]) continue;
      sum += hist[v];
      map[v] = static_cast<uint8_t>(sum * 255 / total);
      ++distinct;
    }
    for (size_t i = 0; i < n; ++i) cell[i] = map[cell[i]];
    s->distinct_levels = static_cast<uint16_t>(distinct);
  }
  if ((s->levels & 0xFFFF) == 0) s->levels = 256;
  const int levels = LevelCount(s->levels);
  const int div = std::max(levels - 1, 1);
  // A straight ramp from 0 to 255: 5 levels give 0, 63, 127, 191, 255. Entries past the level
  // count keep what they held.
  for (int i = 0; i < levels; ++i) {
    s->level_pos[i] = static_cast<uint8_t>(i * 255 / div);
    s->level_dens[i] = static_cast<uint8_t>(i * 255 / div);
  }
}

int EFX_islin(const EfxScreen* s) {
  if (!s) return 0;
  const int levels = static_cast<int>(s->levels & 0xFFFF);
  if (levels == 0) return 0;
  const int n = std::min(levels, EFX_LEVELS_MAX);
  const int div = std::max(levels - 1, 1);
  // The same whole-number formula as in EFX_eq, so a screen whose tables were just refilled there
  // counts as straight.
  for (int i = 0; i < n; ++i)
    if (s->level_pos[i] != i * 255 / div) return 1;
  return 0;
}

EfxScreen* genera_default() {
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.ratio = 100;
  params.levels = 256;
  params.angle = 45;
  params.ruling = 30;
  params.resolution = 20;
  return EFX_Create(&params, nullptr);
}

EfxScreen* EFX_Create(EfxScreen* params, EfxProgress progress) {
  if (!params) return genera_default();
  if (params->type > EFX_HILBERT) return nullptr;
  if ((params->levels & 0xFFFF) == 0) params->levels = 256;
  // Level tables have 256 entries; a larger count could not index them.
  if ((params->levels & 0xFFFF) > EFX_LEVELS_MAX) params->levels = EFX_LEVELS_MAX;
  // The negated comparisons also catch a NaN, which would pass a plain "less than" test. The
  // ruling must be settled first because the limits of the resolution are derived from it.
  if (!(params->ruling >= EFX_RULING_MIN)) params->ruling = EFX_RULING_MIN;
  if (params->ruling > EFX_RULING_MAX) params->ruling = EFX_RULING_MAX;
  if (!(params->resolution <= params->ruling * 20)) params->resolution = params->ruling * 20;
  if (params->resolution < params->ruling / 10) params->resolution = params->ruling / 10;
  if (params->ratio < EFX_RATIO_MIN) params->ratio = EFX_RATIO_MIN;
  if (params->ratio > EFX_RATIO_MAX) params->ratio = EFX_RATIO_MAX;
  if (!std::isfinite(params->angle)) params->angle = 0;
  params->angle = std::fmod(params->angle, 360.0);

  EfxScreen* s = nullptr;
  switch (params->type) {
    case EFX_CUSTOM: s = alloca_dati_effetti(params, progress); break;
    case EFX_RANDOM: s = genera_random(params, progress); break;
    case EFX_BIGRANDOM: s = genera_bigrandom(params, progress); break;
    case EFX_ROUND: s = genera_round(params, progress); break;
    case EFX_SQUARE: s = genera_quad(params, progress); break;
    case EFX_DIAMOND: s = genera_galvano(params, progress); break;
    case EFX_HEXAGONAL: s = genera_esag(params, progress); break;
    case EFX_TYPOGRAPHIC: s = genera_tipogr(params, progress); break;
    case EFX_LINES: s = genera_lines(params, progress); break;
    default: s = genera_hilbert(params, progress); break;
  }
  // Generators that return early, as when memory runs out in Quadrants, leave their table behind;
  // it is released here.
  FreeTable();
  if (!s) return nullptr;
  // Noise works on the full-width cell, then the ratio narrows it, and equalisation comes last
  // because both change the histogram. A custom cell skips the last two: it is still empty here,
  // and its filler calls EFX_eq if needed.
  if (params->noise) add_noise(s, params->noise);
  if (params->type != EFX_CUSTOM) {
    setup_screen_ratio(s);
    EFX_eq(s);
  }
  s->resolution_y = s->resolution;
  return s;
}
