// Nearest-index tree: a 24-bit trie over red, green and blue, one level per
// bit from the most significant down, that maps a colour to the palette index
// stored for it. One tree exists at a time (module state); its users open,
// fill, search and close it.
//
// LOPT_search walks down greedily (an exact colour is always found, another
// one reaches a near stored colour); LOPT_nearest finds a stored colour at the
// smallest Euclidean distance.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "design/colors/colors.h"

namespace {

struct LoptNode {
  LoptNode* child[8];
  uint8_t level;  // 8 at the root, 0 for a leaf
  uint8_t r, g, b;
  uint16_t index;
};

LoptNode* root = nullptr;

LoptNode* NewNode(int level) {
  auto* n = static_cast<LoptNode*>(std::calloc(1, sizeof(LoptNode)));
  if (!n) std::abort();  // a few bytes: nothing sensible is left to do
  n->level = static_cast<uint8_t>(level);
  n->index = 0xFFFF;
  return n;
}

void FreeTree(LoptNode* n) {
  if (!n) return;
  for (LoptNode* c : n->child) FreeTree(c);
  std::free(n);
}

inline int Octant(unsigned r, unsigned g, unsigned b, int bit) {
  return static_cast<int>(((r >> bit) & 1) | (((g >> bit) & 1) << 1) | (((b >> bit) & 1) << 2));
}

// Squared distance from a channel value to the interval [lo, lo + side).
inline int64_t Gap(int v, int lo, int side) {
  if (v < lo) return int64_t(lo - v) * (lo - v);
  const int hi = lo + side - 1;
  if (v > hi) return int64_t(v - hi) * (v - hi);
  return 0;
}

// The exact nearest search works on cells of 16 x 16 x 16 colours (the
// tree's nodes of level 4): for each cell it keeps, once it is first asked,
// the stored colours that can be nearest to some colour of the cell (those
// whose distance to the cell does not exceed the smallest farthest distance
// of any stored colour from it). A lookup then scans that short list.
struct Leaf {
  uint8_t r, g, b;
  uint16_t index;
};
constexpr int kCellBits = 4;
constexpr int kCellSide = 1 << (8 - kCellBits);
constexpr int kCells = 1 << (3 * kCellBits);
std::vector<Leaf> leaves;
std::vector<std::vector<uint32_t>> cells;  // candidates per cell, built on first use
std::vector<uint8_t> cell_built;
bool leaves_stale = true;

void Collect(const LoptNode* n) {
  if (n->level == 0) {
    leaves.push_back({n->r, n->g, n->b, n->index});
    return;
  }
  for (const LoptNode* c : n->child)
    if (c) Collect(c);
}

inline int64_t Far(int v, int lo, int side) {
  const int a = v - lo, b = lo + side - 1 - v;
  const int m = a > b ? a : b;
  return int64_t(m) * m;
}

const std::vector<uint32_t>& Candidates(int cell) {
  if (leaves_stale) {
    leaves.clear();
    if (root) Collect(root);
    cells.assign(kCells, {});
    cell_built.assign(kCells, 0);
    leaves_stale = false;
  }
  std::vector<uint32_t>& list = cells[static_cast<size_t>(cell)];
  if (cell_built[static_cast<size_t>(cell)]) return list;
  cell_built[static_cast<size_t>(cell)] = 1;
  const int lr = (cell & 15) * kCellSide, lg = ((cell >> 4) & 15) * kCellSide, lb = (cell >> 8) * kCellSide;
  int64_t bound = INT64_MAX;
  for (const Leaf& l : leaves) {
    const int64_t far = Far(l.r, lr, kCellSide) + Far(l.g, lg, kCellSide) + Far(l.b, lb, kCellSide);
    if (far < bound) bound = far;
  }
  for (size_t k = 0; k < leaves.size(); ++k) {
    const Leaf& l = leaves[k];
    if (Gap(l.r, lr, kCellSide) + Gap(l.g, lg, kCellSide) + Gap(l.b, lb, kCellSide) <= bound)
      list.push_back(static_cast<uint32_t>(k));
  }
  return list;
}

}  // namespace

void LOPT_open() {
  root = NewNode(8);
  leaves_stale = true;
}

void* LOPT_isopen() { return root; }

void LOPT_insert(uint16_t index, uint8_t r, uint8_t g, uint8_t b) {
  if (!root) return;
  LoptNode* n = root;
  for (int bit = 7; bit >= 0; --bit) {
    const int o = Octant(r, g, b, bit);
    if (!n->child[o]) n->child[o] = NewNode(bit);
    n = n->child[o];
  }
  n->r = r;
  n->g = g;
  n->b = b;
  n->index = index;
  leaves_stale = true;
}

namespace {
const LoptNode* SearchLeaf(uint8_t r, uint8_t g, uint8_t b) {
  if (!root) return nullptr;
  unsigned wr = r, wg = g, wb = b;
  const LoptNode* n = root;
  static constexpr int kSiblings[6] = {1, 2, 4, 3, 5, 6};
  for (int bit = 7; bit >= 0; --bit) {
    const int o = Octant(wr, wg, wb, bit);
    int taken = o;
    if (!n->child[o]) {
      taken = o ^ 7;
      for (int x : kSiblings)
        if (n->child[o ^ x]) {
          taken = o ^ x;
          break;
        }
      // Each channel that left its wanted half steers to the values nearest
      // the wanted one below: all ones when it wanted the upper half.
      const int differ = o ^ taken;
      if (differ & 1) wr = (o & 1) ? 0xFF : 0;
      if (differ & 2) wg = (o & 2) ? 0xFF : 0;
      if (differ & 4) wb = (o & 4) ? 0xFF : 0;
    }
    if (!n->child[taken]) return nullptr;  // an empty tree
    n = n->child[taken];
  }
  return n;
}
}  // namespace

uint16_t LOPT_search(uint8_t r, uint8_t g, uint8_t b) {
  const LoptNode* n = SearchLeaf(r, g, b);
  return n ? n->index : 0xFFFF;
}

int LOPT_search_rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t* rgb) {
  const LoptNode* n = SearchLeaf(r, g, b);
  if (!n) return 0;
  rgb[0] = n->r;
  rgb[1] = n->g;
  rgb[2] = n->b;
  return 1;
}


uint16_t LOPT_nearest(uint8_t r, uint8_t g, uint8_t b) {
  if (!root) return 0xFFFF;
  const int cell = (r >> (8 - kCellBits)) | (g >> (8 - kCellBits)) << kCellBits |
                   (b >> (8 - kCellBits)) << (2 * kCellBits);
  const std::vector<uint32_t>& list = Candidates(cell);
  int best = INT32_MAX;
  uint16_t index = 0xFFFF;
  for (uint32_t k : list) {
    const Leaf& l = leaves[k];
    const int dr = r - l.r, dg = g - l.g, db = b - l.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      index = l.index;
    }
  }
  return index;
}

void LOPT_close() {
  FreeTree(root);
  root = nullptr;
  leaves_stale = true;
  leaves.clear();
  cells.clear();
  cell_built.clear();
}
