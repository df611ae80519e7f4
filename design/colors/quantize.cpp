// Weighted octree quantiser: reduces RGB samples to at most N colours, each
// the mean of the samples it stands for, and the interactive octree
// reduction of the palette. One tree at a time (module state); OCT_init frees
// a tree still held, OCT_free releases it. Nodes and leaves are heap blocks
// owned by the tree.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

namespace {

// Sorts weighted RGB samples into a tree by their bits, from the highest down, and merges branches
// whenever the leaves exceed the limit. The order of calls is OCT_init, the appends,
// OCT_compute_lut and then OCT_scan_tree, because the numbering gives each leaf the index that the
// scan returns. The palette reduction runs this sequence with pixel counts as weights and writes
// its result to the display map only. COL_OctreeApply then carries that map into the image, so
// trying several sizes leaves the palette intact.
struct OctLeaf {
  uint32_t count;
  double r, g, b;  // sums
  uint32_t index;
};

// A node at level L splits on bit 6 - L and the root on bit 7, so a leaf under level 6 holds
// exactly one colour. The root is in no level list and must not be passed to Unlink, which indexes
// the lists by level.
struct OctNode {
  void* child[8];        // OctNode or OctLeaf (leaf[o] set)
  OctNode* next;         // level list, most recent first
  OctNode* prev;
  OctNode* parent;       // null for the root
  // Total weight of the samples that passed through this node; Reduce chooses by it.
  uint32_t count;
  uint8_t leaf[8];
  uint8_t octant;        // slot in the parent
  int8_t level;          // -1 the root, 0..6 below it
  uint8_t children;      // slots in use
};

constexpr int kLevels = 7;

OctNode* root = nullptr;
OctNode* lists[kLevels];
int leaf_count = 0;
int limit = 0;
// With 1, Reduce merges the node with the fewest samples; with another value, the one with the
// most.
int reduce_mode = 0;

// Red gives bit 0 of the slot, green bit 1 and blue bit 2. For (200, 100, 50), bit 7 gives slot 1
// and bit 6 gives slot 3.
inline int Octant(const uint8_t* rgb, int bit) {
  return ((rgb[0] >> bit) & 1) | (((rgb[1] >> bit) & 1) << 1) | (((rgb[2] >> bit) & 1) << 2);
}

template <typename T>
T* Alloc() {
  auto* p = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (!p) malloc_fatal_error("calloc", static_cast<long>(sizeof(T)));
  return p;
}

void Unlink(OctNode* n) {
  if (n->prev) n->prev->next = n->next;
  else lists[n->level] = n->next;
  if (n->next) n->next->prev = n->prev;
  n->next = n->prev = nullptr;
}

// The leaf flag decides how a child is released, since the untyped pointer does not tell a leaf
// from a node.
void FreeNode(OctNode* n) {
  if (!n) return;
  for (int o = 0; o < 8; ++o) {
    if (!n->child[o]) continue;
    if (n->leaf[o]) std::free(n->child[o]);
    else FreeNode(static_cast<OctNode*>(n->child[o]));
  }
  std::free(n);
}

void AddToLeaf(OctLeaf* leaf, const uint8_t* rgb, uint32_t n) {
  leaf->count += n;
  leaf->r += static_cast<double>(n) * rgb[0];
  leaf->g += static_cast<double>(n) * rgb[1];
  leaf->b += static_cast<double>(n) * rgb[2];
}

// Merges the children of one node into a single leaf that takes its place.
// Returns the number of leaves freed.
int Reduce() {
  OctNode* chosen = nullptr;
  // The search stops at the deepest level that has a node with two or more children, so the finest
  // distinctions go first. Nodes with one child are passed over, as merging them would free no
  // leaf.
  for (int level = kLevels - 1; level >= 0 && !chosen; --level) {
    for (OctNode* n = lists[level]; n; n = n->next) {
      if (n->children < 2) continue;
      if (!chosen || (reduce_mode == 1 ? n->count < chosen->count : n->count > chosen->count)) chosen = n;
    }
  }
  if (!chosen) return 0;
  OctLeaf* merged = nullptr;
  int freed = 0;
  for (int o = 0; o < 8; ++o) {
    if (!chosen->child[o]) continue;
    OctLeaf* leaf;
    if (chosen->leaf[o]) {
      leaf = static_cast<OctLeaf*>(chosen->child[o]);
    } else {
      // Below the chosen level every node has one child: follow the chain to
      // its leaf and free the chain.
      auto* n = static_cast<OctNode*>(chosen->child[o]);
      for (;;) {
        int k = 0;
        while (k < 8 && !n->child[k]) ++k;
        // The node is remembered and unlinked before the step down, because its child pointer must
        // be read before the block is freed.
        OctNode* node = n;
        Unlink(node);
        if (node->leaf[k]) {
          leaf = static_cast<OctLeaf*>(node->child[k]);
          std::free(node);
          break;
        }
        n = static_cast<OctNode*>(node->child[k]);
        std::free(node);
      }
    }
    chosen->child[o] = nullptr;
    // The first leaf found is reused as the sum of all, so a node with k children frees k - 1
    // leaves.
    if (!merged) {
      merged = leaf;
      continue;
    }
    merged->count += leaf->count;
    merged->r += leaf->r;
    merged->g += leaf->g;
    merged->b += leaf->b;
    std::free(leaf);
    ++freed;
  }
  OctNode* parent = chosen->parent;
  // The slot stays in use and only changes from node to leaf, so the parent's child count remains
  // right. The parent is never null, since the root is in no list and cannot be chosen.
  parent->child[chosen->octant] = merged;
  parent->leaf[chosen->octant] = 1;
  Unlink(chosen);
  std::free(chosen);
  return freed;
}

// Numbers only the leaves directly under this node. The mean is cut to whole numbers, and its
// divisor is never zero because samples of weight 0 are refused on entry.
void Number(OctNode* n, uint32_t* next, uint8_t* table) {
  for (int o = 0; o < 8; ++o) {
    if (!n->leaf[o] || !n->child[o]) continue;
    auto* leaf = static_cast<OctLeaf*>(n->child[o]);
    leaf->index = (*next)++;
    if (table) {
      uint8_t* t = table + 3 * static_cast<size_t>(leaf->index);
      t[0] = static_cast<uint8_t>(leaf->r / leaf->count);
      t[1] = static_cast<uint8_t>(leaf->g / leaf->count);
      t[2] = static_cast<uint8_t>(leaf->b / leaf->count);
    }
  }
}

}  // namespace

void OCT_free() {
  FreeNode(root);
  root = nullptr;
  std::fill_n(lists, kLevels, nullptr);
  leaf_count = 0;
}

int OCT_init(int n, int mode) {
  OCT_free();
  // The root has eight slots and is never merged itself. With more than eight leaves at least two
  // share a slot, so some node below the root has two children; a smaller limit could leave Reduce
  // with nothing to do.
  if (n < 8) return 0;  // a reduction must always find a node to merge
  root = Alloc<OctNode>();
  root->level = -1;
  limit = n;
  reduce_mode = mode;
  return 1;
}

int OCT_leaf_count() { return leaf_count; }

// Walks down from the root, creating missing nodes and adding the weight to each one passed. A
// merged leaf on the way ends the walk early and takes the sample, so colours merged once are not
// split again.
void OCT_append_colors(const uint8_t* rgb, uint32_t n) {
  if (!root || n == 0) return;
  OctNode* node = root;
  node->count += n;
  int o = Octant(rgb, 7);
  for (int level = 0; level < kLevels; ++level) {
    if (node->leaf[o]) break;
    auto* child = static_cast<OctNode*>(node->child[o]);
    if (!child) {
      child = Alloc<OctNode>();
      child->level = static_cast<int8_t>(level);
      child->parent = node;
      child->octant = static_cast<uint8_t>(o);
      child->next = lists[level];
      if (lists[level]) lists[level]->prev = child;
      lists[level] = child;
      node->child[o] = child;
      ++node->children;
    }
    child->count += n;
    node = child;
    o = Octant(rgb, 6 - level);
  }
  // After the loop a filled slot can only be a leaf: either the walk stopped at one, or it reached
  // level 6, whose children are all leaves.
  if (node->child[o]) {
    AddToLeaf(static_cast<OctLeaf*>(node->child[o]), rgb, n);
    return;
  }
  auto* leaf = Alloc<OctLeaf>();
  AddToLeaf(leaf, rgb, n);
  node->child[o] = leaf;
  node->leaf[o] = 1;
  ++node->children;
  // One sample adds at most one leaf, so a single merge brings the count back within the limit.
  if (++leaf_count > limit) leaf_count -= Reduce();
}

void OCT_append_color(const uint8_t* rgb) { OCT_append_colors(rgb, 1); }

// Returns the number of leaves, at most the limit, so three bytes per allowed colour are enough
// for the table. A null table still numbers the leaves.
int OCT_compute_lut(uint8_t* table) {
  if (!root) return 0;
  uint32_t next = 0;
  for (int level = kLevels - 1; level >= 0; --level)
    for (OctNode* n = lists[level]; n; n = n->next) Number(n, &next, table);
  // A level-0 merge leaves a leaf hanging from the root: it is listed too.
  Number(root, &next, table);
  return static_cast<int>(next);
}

// A colour that was never appended gives -1 unless its bits lead into an existing leaf. Another
// append may add or merge leaves, so the indexes hold only until then.
int OCT_scan_tree(const uint8_t* rgb) {
  const OctNode* node = root;
  for (int bit = 7; node && bit >= 0; --bit) {
    const int o = Octant(rgb, bit);
    if (!node->child[o]) return -1;
    if (node->leaf[o]) return static_cast<int>(static_cast<const OctLeaf*>(node->child[o])->index);
    node = static_cast<const OctNode*>(node->child[o]);
  }
  return -1;
}

// Each colour weighs as many pixels as it covers, and unused ones are skipped in both passes, so
// their display entries stay as they were. Counts passed in remain the caller's and need one entry
// per palette colour; only a table made here is freed.
int Riduci_octree(const uint32_t* counts, int n) {
  uint32_t* own = nullptr;
  if (!counts) counts = own = EnumerateIndexes(nullptr);
  const uint32_t colours = Image.ncolors;
  Progress(reinterpret_cast<intptr_t>(MSX[348]), -static_cast<intptr_t>(colours));
  // Targets below 8 are raised to 8, the least OCT_init accepts. From 128 colours on the least
  // populated nodes are merged first, below that the most populated.
  OCT_init(std::max(n, 8), n >= 128 ? 1 : 0);
  for (uint32_t i = 0; i < colours; ++i) {
    if (!counts[i]) continue;
    const ColorEntry& c = Image.colors[i];
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    OCT_append_colors(rgb, counts[i]);
    if ((i & 0xFFF) == 0) Progress(2, i);
  }
  std::vector<uint8_t> table(3 * static_cast<size_t>(std::max(n, 8) + 2));
  const int leaves = OCT_compute_lut(table.data());
  for (uint32_t i = 0; i < colours; ++i) {
    if (!counts[i]) continue;
    const ColorEntry& c = Image.colors[i];
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    const int k = OCT_scan_tree(rgb);
    if (k < 0) continue;
    const uint8_t* t = table.data() + 3 * static_cast<size_t>(k);
    Image.display_map[i] = uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16;
  }
  Progress(0, 0);
  OCT_free();
  std::free(own);
  SetColormap(0x40);
  return leaves;
}

int COL_OctreeClamp(int value) {
  // The lower bound wins: a palette of 20 colours still gives 32.
  return std::max(32, std::min(static_cast<int>(Image.ncolors), value));
}

void COL_OctreeApply() {
  ImageRec& im = Image;
  if (im.image_type == IMG_TYPE_FULLCOLOR && im.n_layers >= 4 && im.combinations) {
    for (uint32_t i = 0; i < im.ncolors; ++i) {
      const uint32_t w = im.display_map[i];
      uint8_t* q = im.combinations + static_cast<size_t>(i) * im.n_layers;
      // The layers hold the complement of the displayed colour, red in layer 1, green in 2 and
      // blue in 3: a red of 200 is stored as 55.
      q[1] = static_cast<uint8_t>(255 - (w & 0xFF));
      q[2] = static_cast<uint8_t>(255 - ((w >> 8) & 0xFF));
      q[3] = static_cast<uint8_t>(255 - ((w >> 16) & 0xFF));
    }
    Q_Regen(0);
  } else {
    for (uint32_t i = 0; i < im.ncolors; ++i) {
      const uint32_t w = im.display_map[i];
      im.colors[i].r = static_cast<uint8_t>(w);
      im.colors[i].g = static_cast<uint8_t>(w >> 8);
      im.colors[i].b = static_cast<uint8_t>(w >> 16);
    }
    // The reduction leaves many entries equal; the silent regeneration merges them and renumbers
    // the pixels, unless colourways remain that forbid merging.
    RegenPalette(1);
  }
  im.state = IMG_STATE_MODIFIED;
}

void col_octree() {
  // Counted once for the whole dialog: the trials change only the display map, so the pixel counts
  // stay valid until the reduction is applied.
  uint32_t* counts = EnumerateIndexes(nullptr);
  COL_ShowToolbar(2, static_cast<int>(std::min<uint32_t>(Image.ncolors, 4096)));
  for (;;) {
    int item = 0, value = 0, live = 0;
    const int got = COL_ToolbarWait(&item, &value, &live);
    if (got < 0) {
      SetColormap(0x60);
      break;
    }
    if (got == 0) continue;
    if (item == 185) {
      COL_OctreeApply();
      break;
    }
    if (item != 183 && item != 190) continue;
    const int n = COL_OctreeClamp(value);
    COL_SetToolbarValue(183, n);
    COL_SetToolbarValue(190, n);
    // While control 190 is still moving only the two values are brought into step; the reduction
    // waits for an event that is not live.
    if (!(item == 190 && live)) Riduci_octree(counts, n);
  }
  std::free(counts);
  COL_ShowToolbar(0, 0);
}
