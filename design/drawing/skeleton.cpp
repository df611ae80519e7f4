// The skeleton effect: thins the regions of one colour to one-pixel lines,
// peeling boundary pixels whose removal keeps the region's neighbours in one
// touching group, from each of four sides in turn. Owns the dialog settings
// (SKcol, SKpass); each sub-pass keeps three rows and the border columns of
// the image as it was when the sub-pass began, so every decision of a
// sub-pass is taken on that image.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "design/base/shellui.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/effects.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "msgcat/msgcat.h"

int SKcol = 1, SKpass = 0;
void (*DW_SkeletonDialog)() = nullptr;

namespace {

// Bit of each neighbour in the 9-bit code, by (dx + 1, dy + 1).
constexpr int kBit[3][3] = {{8, 5, 2}, {7, 4, 1}, {6, 3, 0}};

constexpr std::array<uint8_t, 512> MakeDeleteTable() {
  std::array<uint8_t, 512> t{};
  constexpr int kRing[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  for (int code = 0; code < 512; ++code) {
    if (!(code >> 4 & 1)) continue;
    int set[8] = {}, n = 0;
    for (int k = 0; k < 8; ++k)
      if (code >> kBit[kRing[k][0] + 1][kRing[k][1] + 1] & 1) set[n++] = k;
    if (n < 2) continue;
    // Grows one group from the first neighbour through touching neighbours.
    bool in[8] = {};
    in[set[0]] = true;
    for (bool grew = true; grew;) {
      grew = false;
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
          const int p = set[a], q = set[b];
          const int dx = kRing[p][0] - kRing[q][0], dy = kRing[p][1] - kRing[q][1];
          if (in[p] && !in[q] && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) in[q] = grew = true;
        }
    }
    bool one = true;
    for (int a = 0; a < n; ++a) one = one && in[set[a]];
    t[code] = one ? 1 : 0;
  }
  return t;
}

constexpr std::array<uint8_t, 512> kDelete = MakeDeleteTable();

// Directions in order: up, down, left, right; the code bit and the step.
struct SkDirection {
  int bit, dx, dy;
};
constexpr SkDirection kMasks[4] = {{7, 0, -1}, {1, 0, 1}, {5, -1, 0}, {3, 1, 0}};

// Stands for a pixel beside the image with the repeat view off: never the
// colour, never taken as a new value.
constexpr uint32_t kOutside = 0xFFFFFFFFu;

// The row-major code of the removal table of a code whose bits arrive as
// (up, centre, down) triples column by column, left column first.
constexpr int RowMajor(int code) {
  const int left = code >> 6 & 7, mid = code >> 3 & 7, right = code & 7;
  return (left >> 2 & 1) << 8 | (mid >> 2 & 1) << 7 | (right >> 2 & 1) << 6 | (left >> 1 & 1) << 5 |
         (mid >> 1 & 1) << 4 | (right >> 1 & 1) << 3 | (left & 1) << 2 | (mid & 1) << 1 | (right & 1);
}

// For each direction and column-ordered code: 1 when the centre goes.
constexpr std::array<std::array<uint8_t, 512>, 4> MakeRemoveTables() {
  std::array<std::array<uint8_t, 512>, 4> t{};
  for (int d = 0; d < 4; ++d)
    for (int code = 0; code < 512; ++code) {
      const int table = RowMajor(code);
      t[static_cast<size_t>(d)][static_cast<size_t>(code)] =
          !(table >> kMasks[d].bit & 1) && kDelete[static_cast<size_t>(table)] ? 1 : 0;
    }
  return t;
}

constexpr std::array<std::array<uint8_t, 512>, 4> kRemove = MakeRemoveTables();

// The image as it was when a sub-pass began, around the row being thinned:
// rows are width + 2 words (column -1 first).
struct SkSnapshot {
  int w = 0, h = 0;
  std::vector<uint32_t> left, right;  // original columns -1 and w of every row (folded)
  std::vector<uint32_t> above, below; // original rows -1 and h
  std::vector<uint32_t> prev, cur, next;
};

// The value of (x, y) as at the start of the sub-pass (read before any row
// of it is written).
uint32_t Folded(int x, int y) {
  if (Image.repeat_view) GetRepeatXY(&x, &y);
  if (x < 0 || y < 0 || x >= Image.width || y >= Image.height) return kOutside;
  uint32_t v = 0;
  EXP_LineRead(&v, y, x, 1);
  return v;
}

// Reads row y (0..h-1, not yet written in this sub-pass) into out; the side
// columns from the saved border columns.
void ReadRow(const SkSnapshot& s, int y, std::vector<uint32_t>& out) {
  EXP_LineRead(out.data() + 1, y, 0, s.w);
  out[0] = s.left[static_cast<size_t>(y)];
  out[static_cast<size_t>(s.w) + 1] = s.right[static_cast<size_t>(y)];
}

// Border rows and columns of the image as it is now.
void TakeBorders(SkSnapshot& s) {
  const int w = s.w, h = s.h;
  s.left.resize(static_cast<size_t>(h));
  s.right.resize(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    s.left[static_cast<size_t>(y)] = Folded(-1, y);
    s.right[static_cast<size_t>(y)] = Folded(w, y);
  }
  s.above.assign(static_cast<size_t>(w) + 2, kOutside);
  s.below.assign(static_cast<size_t>(w) + 2, kOutside);
  if (!Image.repeat_view) return;
  for (int x = -1; x <= w; ++x) {
    s.above[static_cast<size_t>(x + 1)] = Folded(x, -1);
    s.below[static_cast<size_t>(x + 1)] = Folded(x, h);
  }
}

// One sub-pass in direction d; the pixels removed, or -1 when stopped.
int64_t SubPass(uint32_t K, int d, int j, SkSnapshot& s) {
  const int w = s.w, h = s.h;
  const size_t n = static_cast<size_t>(w) + 2;
  TakeBorders(s);
  s.prev = s.above;
  s.cur.assign(n, kOutside);
  s.next.assign(n, kOutside);
  ReadRow(s, 0, s.cur);
  if (h > 1) ReadRow(s, 1, s.next); else s.next = s.below;
  std::vector<uint32_t> out(static_cast<size_t>(w));
  const SkDirection dir = kMasks[d];
  int64_t removed = 0;
  for (int y = 0; y < h; ++y) {
    if (Progress(2, static_cast<intptr_t>(y) + static_cast<intptr_t>(j) * h)) return -1;
    const uint32_t* rows[3] = {s.prev.data(), s.cur.data(), s.next.data()};
    auto column = [&](size_t c) {
      return (rows[0][c] == K ? 4 : 0) | (rows[1][c] == K ? 2 : 0) | (rows[2][c] == K ? 1 : 0);
    };
    // Codes built by shifting in one column at a time: (up, centre, down)
    // triples, looked up in the direction's table.
    const std::array<uint8_t, 512>& remove = kRemove[static_cast<size_t>(d)];
    int code = column(0) << 3 | column(1);
    const int64_t removed_before = removed;
    for (int x = 0; x < w; ++x) {
      const size_t c = static_cast<size_t>(x) + 1;
      code = (code << 3 | column(c + 1)) & 0x1FF;
      uint32_t v = rows[1][c];
      if (remove[static_cast<size_t>(code)]) {
        const uint32_t nv = rows[1 + dir.dy][static_cast<size_t>(x + 1 + dir.dx)];
        if (nv != kOutside) {
          v = nv;
          ++removed;
        }
      }
      out[static_cast<size_t>(x)] = v;
    }
    // A row where nothing went stays as stored.
    if (removed != removed_before) EXP_LineWrite(out.data(), y, 0, w);
    std::swap(s.prev, s.cur);
    std::swap(s.cur, s.next);
    if (y + 2 < h) ReadRow(s, y + 2, s.next); else s.next = s.below;
  }
  return removed;
}

// The fast pass: the colour held as one flag byte per pixel, and each
// sub-pass visits only the pixels of the colour that touch another colour
// (or the image's edge) on one of their four sides; no other pixel of the
// colour can go. Every decision of a sub-pass is taken before any flag of
// it changes, as in the row pass above. A removed pixel keeps the direction
// it went in, so its new value is found at the end by walking from it in
// that direction until a pixel that never changed: that pixel's value is
// what it took when it went.
constexpr uint8_t kIsColour = 1, kGone = 2, kQueued = 16;
constexpr int kDirShift = 2;

// Removal tables by direction for row-major codes.
constexpr std::array<std::array<uint8_t, 512>, 4> MakeRowMajorRemoveTables() {
  std::array<std::array<uint8_t, 512>, 4> t{};
  for (int d = 0; d < 4; ++d)
    for (int code = 0; code < 512; ++code)
      t[static_cast<size_t>(d)][static_cast<size_t>(code)] =
          !(code >> kMasks[d].bit & 1) && kDelete[static_cast<size_t>(code)] ? 1 : 0;
  return t;
}

constexpr std::array<std::array<uint8_t, 512>, 4> kRemoveRowMajor = MakeRowMajorRemoveTables();

// The largest image the fast pass takes (one flag byte per pixel).
constexpr uint64_t kFastMaxPixels = 1ull << 30;
// Rows of original values kept around the row being written; chain ends
// beyond are read one pixel at a time.
constexpr int kWindowHalfMax = 512;

struct SkGrid {
  int w = 0, h = 0;
  bool repeat = false;
  std::vector<uint8_t> flags;
  std::vector<uint32_t> candidates, removed;
  std::vector<uint8_t> row_touched;
};

// The index of (x + dx, y + dy), folded by the repeat view; -1 beside the
// image.
int64_t SkNeighbour(const SkGrid& g, int x, int y, int dx, int dy) {
  int nx = x + dx, ny = y + dy;
  if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) {
    if (!g.repeat) return -1;
    GetRepeatXY(&nx, &ny);
    if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) return -1;
  }
  return static_cast<int64_t>(ny) * g.w + nx;
}

bool SkOnFrame(const SkGrid& g, int x, int y) { return x == 0 || y == 0 || x == g.w - 1 || y == g.h - 1; }

// The row-major neighbourhood code of pixel i from the flags as they are.
int SkCode(const SkGrid& g, uint32_t i) {
  const int x = static_cast<int>(i % static_cast<uint32_t>(g.w)), y = static_cast<int>(i / static_cast<uint32_t>(g.w));
  const uint8_t* f = g.flags.data();
  if (!SkOnFrame(g, x, y)) {
    const size_t w = static_cast<size_t>(g.w);
    const uint8_t* up = f + i - w;
    const uint8_t* mid = f + i;
    const uint8_t* down = f + i + w;
    return (up[-1] & 1) << 8 | (up[0] & 1) << 7 | (up[1] & 1) << 6 | (mid[-1] & 1) << 5 | (mid[0] & 1) << 4 |
           (mid[1] & 1) << 3 | (down[-1] & 1) << 2 | (down[0] & 1) << 1 | (down[1] & 1);
  }
  int code = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int64_t n = SkNeighbour(g, x, y, dx, dy);
      if (n >= 0 && (f[static_cast<size_t>(n)] & kIsColour)) code |= 1 << kBit[dx + 1][dy + 1];
    }
  return code;
}

// Reads the colour's flags; the first candidates are the pixels of the
// colour with another colour or the image's edge on one of their four
// sides, and every pixel of the colour on the image's edge (whose folded
// neighbours are not found by looking around a removed pixel).
void SkLoad(SkGrid& g, uint32_t K) {
  const size_t w = static_cast<size_t>(g.w);
  g.flags.assign(w * static_cast<size_t>(g.h), 0);
  std::vector<uint32_t> row(w);
  for (int y = 0; y < g.h; ++y) {
    EXP_LineRead(row.data(), y, 0, g.w);
    uint8_t* f = g.flags.data() + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) f[x] = row[x] == K ? kIsColour : 0;
  }
  constexpr int kSides[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
      if (!(g.flags[i] & kIsColour)) continue;
      bool edge = SkOnFrame(g, x, y);
      for (int k = 0; k < 4 && !edge; ++k)
        edge = !(g.flags[i + static_cast<size_t>(kSides[k][1]) * w + static_cast<size_t>(kSides[k][0])] & kIsColour);
      if (!edge) continue;
      g.flags[i] |= kQueued;
      g.candidates.push_back(static_cast<uint32_t>(i));
    }
  g.row_touched.assign(static_cast<size_t>(g.h), 0);
}

// One sub-pass in direction d; the pixels removed, or -1 when stopped
// (nothing of this sub-pass applied).
int64_t SkFastSubPass(SkGrid& g, int d, int j) {
  const SkDirection dir = kMasks[d];
  const std::array<uint8_t, 512>& remove = kRemoveRowMajor[static_cast<size_t>(d)];
  g.removed.clear();
  const size_t n = g.candidates.size();
  for (size_t k = 0; k < n; ++k) {
    if ((k & 0xFFFF) == 0 &&
        Progress(2, static_cast<intptr_t>(j) * g.h + static_cast<intptr_t>(n ? k * static_cast<size_t>(g.h) / n : 0)))
      return -1;
    const uint32_t i = g.candidates[k];
    if (!remove[static_cast<size_t>(SkCode(g, i))]) continue;
    const int x = static_cast<int>(i % static_cast<uint32_t>(g.w)), y = static_cast<int>(i / static_cast<uint32_t>(g.w));
    if (SkOnFrame(g, x, y) && SkNeighbour(g, x, y, dir.dx, dir.dy) < 0) continue;  // nothing beside to take
    g.removed.push_back(i);
  }
  const size_t w = static_cast<size_t>(g.w);
  for (uint32_t i : g.removed) {
    g.flags[i] = static_cast<uint8_t>(kGone | d << kDirShift);
    g.row_touched[i / w] = 1;
  }
  // The pixels that stay keep their place; the colour's pixels beside a
  // removed one join.
  size_t kept = 0;
  for (size_t k = 0; k < n; ++k)
    if (g.flags[g.candidates[k]] & kIsColour) g.candidates[kept++] = g.candidates[k];
  g.candidates.resize(kept);
  for (uint32_t i : g.removed) {
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    const int64_t around[4] = {y > 0 ? static_cast<int64_t>(i - w) : -1, y + 1 < g.h ? static_cast<int64_t>(i + w) : -1,
                               x > 0 ? static_cast<int64_t>(i) - 1 : -1, x + 1 < g.w ? static_cast<int64_t>(i) + 1 : -1};
    for (int64_t a : around) {
      if (a < 0) continue;
      uint8_t& f = g.flags[static_cast<size_t>(a)];
      if ((f & (kIsColour | kQueued)) != kIsColour) continue;
      f |= kQueued;
      g.candidates.push_back(static_cast<uint32_t>(a));
    }
  }
  return static_cast<int64_t>(g.removed.size());
}

// Writes the rows where pixels went, each removed pixel given the value at
// the end of its walk; half is how far (in rows) walks may reach.
void SkFastWrite(const SkGrid& g, int half) {
  const size_t w = static_cast<size_t>(g.w);
  half = std::min(std::max(half, 1), std::min(kWindowHalfMax, g.h));
  const int slots = 2 * half + 1;
  std::vector<uint32_t> window(static_cast<size_t>(slots) * w), out(w);
  auto slot = [&](int y) { return window.data() + static_cast<size_t>(y % slots) * w; };
  int loaded = -1;
  for (int y = 0; y < g.h; ++y) {
    while (loaded < std::min(y + half, g.h - 1)) {
      ++loaded;
      EXP_LineRead(slot(loaded), loaded, 0, g.w);
    }
    if (!g.row_touched[static_cast<size_t>(y)]) continue;
    std::copy(slot(y), slot(y) + w, out.begin());
    const uint8_t* f = g.flags.data() + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) {
      if (!(f[x] & kGone)) continue;
      int cx = static_cast<int>(x), cy = y;
      for (;;) {
        const SkDirection dir = kMasks[g.flags[static_cast<size_t>(cy) * w + static_cast<size_t>(cx)] >> kDirShift & 3];
        const int64_t nb = SkNeighbour(g, cx, cy, dir.dx, dir.dy);
        cx = static_cast<int>(nb % g.w);
        cy = static_cast<int>(nb / g.w);
        if (!(g.flags[static_cast<size_t>(nb)] & kGone)) break;
      }
      uint32_t v = 0;
      if (cy >= y - half && cy <= y + half) v = slot(cy)[cx];
      else EXP_LineRead(&v, cy, cx, 1);
      out[x] = v;
    }
    EXP_LineWrite(out.data(), y, 0, g.w);
  }
}

int SkThinFast(uint32_t K, int pass_limit, int* passes) {
  SkGrid g;
  g.w = Image.width;
  g.h = Image.height;
  g.repeat = Image.repeat_view != 0;
  SkLoad(g, K);
  int64_t count = 1;
  int sub_passes = 0, stopped = 0;
  for (int pass = 1; count > 0 && pass <= pass_limit && !stopped; ++pass) {
    count = 0;
    char text[MSG_SLOT_BYTES + 16];
    std::snprintf(text, sizeof text, "%s %d", MSX[301], pass);
    Progress(reinterpret_cast<intptr_t>(text), 4 * static_cast<intptr_t>(g.h));
    for (int j = 0; j < 4; ++j) {
      const int64_t r = SkFastSubPass(g, j, j);
      if (r < 0) {
        stopped = 1;
        break;
      }
      count += r;
      ++sub_passes;
    }
    Progress(0, 0);
    if (!stopped && passes) *passes = pass;
  }
  if (sub_passes > 0) SkFastWrite(g, sub_passes);
  return stopped;
}

}  // namespace

int SK_Deletable(int code) { return code >= 0 && code < 512 ? kDelete[static_cast<size_t>(code)] : 0; }

int SK_Thin(uint32_t K, int pass_limit, int* passes) {
  if (passes) *passes = 0;
  if (!ImageHasRows(&Image) || Image.width < 1 || Image.height < 1) return 0;
  if (static_cast<uint64_t>(Image.width) * static_cast<uint64_t>(Image.height) <= kFastMaxPixels)
    return SkThinFast(K, pass_limit, passes);
  return SK_ThinByRows(K, pass_limit, passes);
}

int SK_ThinByRows(uint32_t K, int pass_limit, int* passes) {
  if (passes) *passes = 0;
  if (!ImageHasRows(&Image) || Image.width < 1 || Image.height < 1) return 0;
  SkSnapshot s;
  s.w = Image.width;
  s.h = Image.height;
  int64_t count = 1;
  for (int pass = 1; count > 0 && pass <= pass_limit; ++pass) {
    count = 0;
    char text[MSG_SLOT_BYTES + 16];
    std::snprintf(text, sizeof text, "%s %d", MSX[301], pass);
    Progress(reinterpret_cast<intptr_t>(text), 4 * static_cast<intptr_t>(s.h));
    for (int j = 0; j < 4; ++j) {
      const int64_t r = SubPass(K, j, j, s);
      if (r < 0) {
        Progress(0, 0);
        return 1;
      }
      count += r;
    }
    Progress(0, 0);
    if (passes) *passes = pass;
  }
  return 0;
}

int SK_SetColourText(const char* text) {
  if (!text || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
  const long n = std::strtol(text, nullptr, 10);
  if (n < 1 || n > static_cast<long>(Image.ncolors)) return 0;
  SKcol = static_cast<int>(n);
  return 1;
}

void SkeletonUI(int mode) {
  if (mode != 3) return;
  EXP_Cache(4);
  if (DW_SkeletonDialog) DW_SkeletonDialog();
  else SKpass = -1;
}

int Skeleton() {
  if (!ImageHasRows(&Image)) return 0;
  if (Image.image_type != IMG_TYPE_BILEVEL && Image.image_type != IMG_TYPE_GREYS &&
      Image.image_type != IMG_TYPE_INDEXED)
    return 0;
  SKcol = 1;
  SKpass = 0;
  SkeletonUI(3);
  if (SKpass < 0) return 0;
  const uint32_t K = static_cast<uint32_t>(SKcol - 1);
  // One whole-image step, so that an unwanted or stopped run is taken back.
  U_Start(U_IMAGE);
  SK_Thin(K, SKpass == 0 ? SK_UNTIL_STABLE : SKpass, nullptr);
  EXP_Cache(9);
  DisplayImage(0);
  return 1;
}
