// Folding a design into one repeat tile: the rectangular tile with a brick or
// drop shift (repeat-tile tool) and the smallest rectangular tile of an
// oblique step-and-repeat lattice, found by integer lattice reduction.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/files/geomdialogs.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "numeric/numeric.h"
#include "msgcat/msgcat.h"

// Design pixels that lie a whole number of steps apart fall on the same tile pixel, and Covering
// decides which value stays there. For step-and-repeat, interact_step_xy turns three corners into
// two steps, stepxy finds the tile, and create_stepxy_rect folds the polygon that stepxy left in
// stepXY_vertex, so stepxy must have run last for the same points. create_repeat gets size and
// shifts from its caller and lets FoldRow place the stretches. Both build the tile in memory
// before WriteTile replaces the image. The preview folds at reduced size straight onto the canvas,
// using a covering table that mode 3 builds and mode 4 drops.
int32_t MakeRepeat_Raso_x, MakeRepeat_Raso_y, MakeRepeat_Raso_sx;
int32_t MakeRepeat_Raso_vx, MakeRepeat_Raso_vy;
// Corners of the last lattice tried by stepxy, in image coordinates, closed by repeating the
// first.
VertexRec stepXY_vertex[5];

namespace {

constexpr int kMaxTileWidth = 64000;
constexpr int kMaxNudge = 32;                   // widest nudge of the vertical components
constexpr int64_t kMaxTilePixels = 1ll << 28;   // 1 GiB of 32-bit values

// Remainder in 0..m-1 even for negative a: PosMod(-3, 14) is 11. m must be positive.
int64_t PosMod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

}  // namespace

// The lattice vector (sh, g), with g the common divisor of the vertical steps, leads from one tile
// row to the next; the parallelogram's area divided by g is the width. Steps (6,2) and (-2,4) have
// area 28 and g 2, so the tile is 14 by 2 with sh 6 and S 8. ay and by must not both be zero. W is
// negative when the second step lies clockwise of the first.
int find_tassellation(int ax, int ay, int bx, int by, int* W, int* H, int* S) {
  const int g = mcd(ay, by);
  int u = 0, v = 0;
  if (!diof(by, ay, g, &u, &v)) return -1;
  const int64_t D = (static_cast<int64_t>(ax) * by - static_cast<int64_t>(ay) * bx) / g;
  if (D == 0 || std::llabs(D) > INT32_MAX) return -1;  // collinear steps: no tile
  // Another solution u, v moves sh by a multiple of D, so S modulo W does not depend on the one
  // diof finds.
  const int64_t sh = static_cast<int64_t>(ax) * v + static_cast<int64_t>(bx) * u;
  *W = static_cast<int>(D);
  *H = static_cast<int>(static_cast<int64_t>(ay) * v + static_cast<int64_t>(by) * u);
  *S = static_cast<int>(D - ((D + sh) % D));
  return 0;
}

// Only the vertical components are nudged, and the range R grows while the tile is wider than
// kMaxTileWidth. Steps (300,101) and (-50,200) give 65050 by 1; with R = 1 the first becomes
// (300,100), the common divisor 100 and the tile 650 by 100.
int stepxy(int x0, int y0, int ax, int ay, int bx, int by, int* W, int* H, int* S) {
  for (int R = 0; R <= kMaxNudge; ++R) {
    int best = -1, dA = 0, dB = 0;
    for (int i = -R; i <= R; ++i)
      for (int j = -R; j <= R; ++j) {
        const int m = mcd(ay + i, by + j);
        if (m > best) best = m, dA = i, dB = j;
      }
    const int ay2 = ay + dA, by2 = by + dB;
    // Image rows run downwards and steps upwards, hence the subtractions. The polygon follows the
    // nudged steps, not the clicked ones, so that it agrees with the tile.
    stepXY_vertex[0] = {x0, y0, 0, 0};
    stepXY_vertex[1] = {x0 + ax, y0 - ay2, 0, 0};
    stepXY_vertex[2] = {x0 + ax + bx, y0 - ay2 - by2, 0, 0};
    stepXY_vertex[3] = {x0 + bx, y0 - by2, 0, 0};
    stepXY_vertex[4] = {x0, y0, 0, 0};
    int w = 0, h = 0, s = 0;
    if (ay2 != 0 && by2 != 0) {
      if (find_tassellation(ax, ay2, bx, by2, &w, &h, &s) != 0) return -1;
    } else if (ay2 == 0 && by2 != 0) {
      // A horizontal step is the tile's width; the other step, one tile row
      // up, is displaced by its horizontal component.
      w = ax, h = by2, s = static_cast<int>(PosMod(-static_cast<int64_t>(bx), std::max(1, std::abs(ax))));
    } else if (by2 == 0 && ay2 != 0) {
      w = bx, h = ay2, s = static_cast<int>(PosMod(-static_cast<int64_t>(ax), std::max(1, std::abs(bx))));
    } else {
      return -1;  // both steps horizontal: no area
    }
    if (std::abs(static_cast<int64_t>(w)) > kMaxTileWidth) continue;
    // The sign only told the order of the steps. Reducing S by the positive width below also turns
    // a shift of one full tile, which find_tassellation gives when sh is a multiple of D, into 0.
    w = std::abs(w);
    h = std::abs(h);
    if (w < 1 || h < 1) return -1;  // a lattice with no area folds nothing
    *W = w;
    *H = h;
    *S = static_cast<int>(PosMod(s, w));
    return 0;
  }
  return -1;
}

// p needs room for four points, as the fourth corner goes into p[3]. Steps start at the lowest
// corner on screen, so neither points downwards. Corners (10,40), (0,20) and (30,10) add (40,30)
// and give steps (30,10) and (-10,20): a 70 by 10 tile with S 40.
int interact_step_xy(VertexRec* p, int n, int* W, int* H, int* S) {
  if (n < 3) return -1;
  p[3] = {p[0].x + p[2].x - p[1].x, p[0].y + p[2].y - p[1].y, 0, 0};
  int k = 0;
  for (int i = 1; i < 4; ++i)
    if (p[i].y > p[k].y) k = i;
  int a, b;
  if (k == 1 || k == 2) a = k - 1, b = k + 1;
  else if (k == 0) a = 1, b = 3;
  else a = 0, b = 2;
  const double ta = std::atan2(p[k].y - p[a].y, p[a].x - p[k].x);
  const double tb = std::atan2(p[k].y - p[b].y, p[b].x - p[k].x);
  // Adding 3600 keeps the remainder positive. Above 180 means that a has the smaller angle from
  // the rightward axis and becomes the first step.
  const int delta = (static_cast<int>(std::trunc((ta - tb) * 180 / M_PI)) + 3600) % 360;
  const VertexRec& first = delta > 180 ? p[a] : p[b];
  const VertexRec& second = delta > 180 ? p[b] : p[a];
  return stepxy(p[k].x, p[k].y, first.x - p[k].x, p[k].y - first.y, second.x - p[k].x, p[k].y - second.y, W, H,
                S);
}

namespace {

// Values that never cover another (1) and the protection test of a value.
struct Covering {
  std::vector<uint8_t> trasp;
  uint32_t index_mask = 0;
  bool greys = false;

  // layered_rule: a layered colour is clear when all its levels are empty
  // (else when every layer but the first is). preview: the empty combination
  // is looked up and not added when missing.
  void Build(bool layered_rule, bool preview = false) {
    const RleSizeClass* cls = geom::ClassOf(&Image);
    index_mask = cls->index_mask;
    // Greys merge by darkness only under the plain rule; under the layered rule they cover like
    // other values.
    greys = Image.image_type == IMG_TYPE_GREYS && !layered_rule;
    trasp.assign(static_cast<size_t>(cls->range) * 2, 0);
    if (Image.n_layers > 0) {
      // Stays beyond any capacity when the preview finds no empty combination, so the test below
      // then marks nothing.
      uint32_t bg = UINT32_MAX;
      if (!preview) {
        bg = Q_GetBackgroundColor(0);
      } else {
        const std::vector<uint8_t> empty(static_cast<size_t>(Image.n_layers), 0);
        const int32_t found = quadri_h_search(empty.data());
        if (found >= 0) bg = static_cast<uint32_t>(found);
      }
      for (uint32_t i = 0; i < Image.ncolors && i < cls->capacity; ++i)
        trasp[i] = layered_rule ? (q_empty(i) ? 1 : 0) : OnlyLayerZero(i);
      if (bg < cls->capacity) trasp[bg] = trasp[bg | cls->mask_bit] = 1;
    } else {
      trasp[0] = trasp[cls->mask_bit] = 1;
    }
  }
  static uint8_t OnlyLayerZero(uint32_t i) {
    const uint8_t* c = Image.combinations + static_cast<size_t>(i) * Image.n_layers;
    for (int l = 1; l < Image.n_layers; ++l)
      if (c[l]) return 0;
    return 1;
  }
  bool Clear(uint32_t v) const { return v < trasp.size() && trasp[v]; }
  bool Protected(uint32_t v) const {
    if (!Image.extra || !Image.extra->protection) return false;
    // The value is looked up as it stands and again without its mask bit; either entry protects
    // it.
    const size_t n = static_cast<size_t>(2) * (geom::ClassOf(&Image)->capacity + imagestore::kColorSpare);
    return (v < n && Image.extra->protection[v]) || ((v & index_mask) < n && Image.extra->protection[v & index_mask]);
  }
  // The darker of two greys (index i is grey level 255 - i), t's mask bit kept.
  uint32_t Darker(uint32_t t, uint32_t a) const {
    // Levels 200 and 90 give index 165, which is level 90. An index outside the palette counts as
    // level 0, the darkest.
    const uint32_t ti = t & index_mask, ai = a & index_mask;
    const uint8_t rt = ti < Image.ncolors ? Image.colors[ti].r : 0, ra = ai < Image.ncolors ? Image.colors[ai].r : 0;
    return (255u - std::min(rt, ra)) | (t & ~index_mask);
  }
};

uint32_t Background() { return Image.n_layers > 0 ? Q_GetBackgroundColor(0) : 0; }

// Writes the tile as the work file and reloads the image from it.
int WriteTile(const XpfImageHeader& head, const std::vector<uint32_t>& tile) {
  XpfFile* file = geom::OpenWork(FT_AREA, head);
  bool ok = file != nullptr;
  for (int y = 0; ok && y < head.height; ++y)
    ok = XPFWriteLine(file, tile.data() + static_cast<size_t>(y) * head.width) == 0;
  if (ok) ok = geom::CloseWork(&file) == 0;
  if (!ok) {
    geom::Abandon(file);
    unlink(FT_AREA);
    return -1;
  }
  // The file has to exist until the reload has read it. A failed removal is returned as an error
  // although the image is already replaced.
  ReloadImage(FT_AREA, 0);
  return unlink(FT_AREA);
}

bool AllocTile(std::vector<uint32_t>& tile, int W, int H, uint32_t bg) {
  // The product is taken in 64 bits because two int sides can overflow before the comparison.
  if (W < 1 || H < 1 || static_cast<int64_t>(W) * H > kMaxTilePixels || W > imagestore::kMaxImageSide ||
      H > imagestore::kMaxImageSide) {
    errno = 12;
    return false;
  }
  tile.assign(static_cast<size_t>(W) * H, bg);
  return true;
}

}  // namespace

// H comes before W here, unlike in stepxy. The whole bounding box is folded, not just the
// parallelogram, so lower rows can cover what upper ones laid down.
int create_stepxy_rect(int H, int W, int S, int repeat_height, int repeat_width) {
  const int w = Image.width, h = Image.height;
  U_Start(U_IMAGE);
  Covering cover;
  cover.Build(true);
  const uint32_t bg = Background();
  XpfImageHeader head = geom::Header(&Image);
  head.width = W;
  head.height = H;
  head.repeat_width = repeat_width;
  head.repeat_height = repeat_height;
  head.brick_shift = S;
  head.drop_shift = 0;
  head.pivot_x = head.pivot_y = 0;
  head.repeat_view = 2;
  std::vector<uint32_t> tile, line;
  if (!AllocTile(tile, W, H, bg)) {
    Error(nullptr);
    return -1;
  }
  int bx, by, bw, bh;
  PolygonExtents(stepXY_vertex, 5, &bx, &by, &bw, &bh);
  const int x0 = std::max(0, bx), y0 = std::max(0, by);
  const int x1 = std::min(w, bx + bw), y1 = std::min(h, by + bh);
  line.assign(static_cast<size_t>(std::max(1, x1 - x0)), 0);
  Progress(reinterpret_cast<intptr_t>(MSX[516]), std::max(1, y1 - y0));
  for (int r = 0; r < y1 - y0; ++r) {
    if (geom::Stopped(r)) {
      Progress(0, 0);
      Error(nullptr);
      return -1;
    }
    EXP_LineRead(line.data(), y0 + r, x0, x1 - x0);
    // One tile height down, the pattern goes on W - S columns to the right. For a 14 by 2 tile
    // with S 8, box row 3 has offset 6, and its column 10 lands in column 2 of tile row 1.
    const int64_t offset = PosMod(static_cast<int64_t>(r / H) * (W - S), W);
    uint32_t* trow = tile.data() + static_cast<size_t>(r % H) * W;
    for (int q = 0; q < x1 - x0; ++q) {
      const uint32_t a = line[static_cast<size_t>(q)];
      uint32_t& t = trow[PosMod(offset + q, W)];
      if (!cover.Clear(a) && !cover.Protected(t)) t = a;
    }
  }
  Progress(0, 0);
  return WriteTile(head, tile);
}

int create_repeat(int W, int H, int brick, int drop, int repeat_width, int repeat_height) {
  const int w = Image.width, h = Image.height;
  // Refused before U_Start, so bad sizes open no undo step.
  if (W < 1 || H < 1 || w < 1 || h < 1) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return -1;
  }
  U_Start(U_IMAGE);
  Covering cover;
  cover.Build(false);
  XpfImageHeader head = geom::Header(&Image);
  head.width = W;
  head.height = H;
  head.repeat_width = repeat_width;
  head.repeat_height = repeat_height;
  head.brick_shift = brick;
  head.drop_shift = drop;
  head.pivot_x = head.pivot_y = 0;
  head.repeat_view = 2;
  std::vector<uint32_t> tile, line(static_cast<size_t>(W));
  // Index 0 is the lightest grey, so it gives way to any darker value.
  if (!AllocTile(tile, W, H, cover.greys ? 0 : Background())) {
    Error(nullptr);
    return -1;
  }
  Progress(reinterpret_cast<intptr_t>(MSX[454]), H);
  for (int v = 0; v < H; ++v) {
    uint32_t* trow = tile.data() + static_cast<size_t>(v) * W;
    // A stretch of n pixels lands on the tile columns from skip on. line and trow hold W values,
    // so skip + n must not exceed W.
    FoldRow(w, h, W, H, brick, drop, v, [&](int ys, int xs, int skip, int n) {
      EXP_LineRead(line.data(), ys, xs + skip, n);
      for (int k = 0; k < n; ++k) {
        const uint32_t a = line[static_cast<size_t>(k)];
        uint32_t& t = trow[skip + k];
        if (cover.greys) {
          // A protected grey replaces even a protected one, whereas among colours the protected
          // value already in the tile stays.
          if (cover.Protected(a)) t = a;
          else if (!cover.Protected(t)) t = cover.Darker(t, a);
        } else if (!cover.Clear(a) && !cover.Protected(t)) {
          t = a;
        }
      }
    });
    if (geom::Stopped(v)) {
      Progress(0, 0);
      Error(nullptr);
      return -1;
    }
  }
  Progress(0, 0);
  return WriteTile(head, tile);
}

// ---------------------------------------------------------------------------
// Live preview of the repeat-tile tool: the design folded into the tile at
// the view's reduction, drawn in the top-left corner of the canvas and
// repeated over it with the tile's shift.

namespace {

constexpr uint32_t kLock = 0x01000000u;  // a canvas word no later cell covers
constexpr uint32_t kWhite = 0xFFFFFFu;

Covering preview_cover;
bool preview_ready = false;
int preview_level = 0;

uint32_t Display(uint32_t v) {
  // A value without an entry is shown as mid grey instead of being read past the display map.
  const uint32_t entries = RLE_size ? 2 * (RLE_size->capacity + imagestore::kColorSpare) : 0;
  return Image.display_map && v < entries ? Image.display_map[v] : 0x808080u;
}

uint8_t Green(uint32_t word) { return static_cast<uint8_t>(word >> 8); }

// One folded value onto a canvas word.
void Compose(uint32_t v, uint32_t* word) {
  const Covering& c = preview_cover;
  if (c.greys) {
    if (c.Protected(v)) {
      *word = Display(v) | kLock;
    } else if (!(*word & kLock)) {
      // The canvas holds colours, not indices, so the grey already there is read back from its
      // green byte. Green 200 against level 90 gives max(55, 165), index 165.
      const uint32_t vi = v & c.index_mask;
      const int g = vi < Image.ncolors ? Image.colors[vi].g : 0;
      *word = Display(static_cast<uint32_t>(std::max(255 - Green(*word), 255 - g)));
    }
    return;
  }
  if (!c.Clear(v) && !(*word & kLock)) *word = Display(v) | (c.Protected(v) ? kLock : 0);
}

// Copies n words (regions may be the same).
void Words(uint32_t* dst, const uint32_t* src, int n) {
  if (n > 0 && dst != src) std::memmove(dst, src, sizeof(uint32_t) * static_cast<size_t>(n));
}

}  // namespace

void MakeRepeat_PreviewDraw(uint32_t* canvas, int cw, int ch) {
  const MakeRepeatState& s = MakeRepeat_State;
  const int w = Image.width, h = Image.height;
  const int r = std::max<int>(1, Gl.reduction);
  if (!canvas || cw < 1 || ch < 1 || w < 1 || h < 1 || s.Szx < 1 || s.Szy < 1) return;
  const int tw = std::min(s.Szx / r, cw), th = std::min(s.Szy / r, ch);
  if (tw < 1 || th < 1) return;
  const int64_t bshift = s.Stepx ? static_cast<int64_t>(std::trunc(s.Szx * s.Ratiox)) : 0;
  const int64_t dshift = s.Stepy ? static_cast<int64_t>(std::trunc(s.Szy * s.Ratioy)) : 0;
  // Shifts are computed at full size and then reduced: width 400, ratio 0.5 and reduction 4 give
  // bx 50 beside a tw of 100.
  const int bx = static_cast<int>(std::min<int64_t>(bshift / r, cw));
  const int dy = static_cast<int>(std::min<int64_t>(dshift / r, ch));
  const int sw = w / r, sh = h / r;
  std::vector<uint32_t> values(static_cast<size_t>(std::max(tw, 1)));
  Progress(reinterpret_cast<intptr_t>(MSX[517]), -th);
  for (int y = 0; y < th; ++y) {
    uint32_t* row = canvas + static_cast<size_t>(y) * cw;
    std::fill_n(row, tw, kWhite);
    FoldRow(sw, sh, tw, th, bx, dy, y, [&](int srow, int xs, int skip, int n) {
      n = std::min(n, tw - skip);
      if (n < 1) return;
      ScaleLine(std::min(srow * r, h - 1), std::min((xs + skip) * r, w - 1), n, r, values.data());
      for (int k = 0; k < n; ++k) Compose(values[static_cast<size_t>(k)], row + skip + k);
    });
    Progress(2, y);
  }
  auto line = [&](int y) { return canvas + static_cast<size_t>(y) * cw; };
  if (dy != 0) {
    // Block k of tile columns shows the tile moved down by k x dy.
    for (int X = 0; X < cw; X += tw)
      for (int Y = 0; Y < ch; ++Y) {
        // The source rows stay intact because the first block's top rows map onto themselves. With
        // th 100 and dy 30, block 1 starts with tile row 70 and reaches row 0 at canvas row 30.
        const int from = static_cast<int>((Y + static_cast<int64_t>(X / tw) * (th - dy)) % th);
        Words(line(Y) + X, line(from), std::min(tw, cw - X));
      }
  } else {
    // The top band has to be filled across first, since the rows below copy canvas-wide stretches
    // from it.
    for (int Y = 0; Y < th; ++Y)
      for (int X = tw; X < cw; X += tw) Words(line(Y) + X, line(Y), std::min(tw, cw - X));
    for (int Y = th; Y < ch; ++Y) {
      const uint32_t* src = line(Y % th);
      uint32_t* dst = line(Y);
      const int off = bx ? static_cast<int>((static_cast<int64_t>(Y / th) * bx) % tw) : 0;
      // With tw 100 and bx 50 the second band has off 50: columns from 50 on take the source row
      // from its start, and columns 0 to 49 take tile columns 50 to 99.
      Words(dst + off, src, cw - off);
      Words(dst, src + tw - off, off);
    }
  }
  Progress(0, 0);
}

void MakeRepeat_Preview(int mode) {
  switch (mode) {
    case 3:
      preview_cover = Covering{};
      preview_cover.Build(false, true);
      preview_ready = true;
      // Kept so that later redraws go to the same level even when another overlay has been opened
      // above it.
      preview_level = Gl.overlay_level;
      break;
    case 6: {
      if (!preview_ready) return;
      const int level = std::min<int>(preview_level, view::kMaxOverlayLevels - 1);
      uint32_t* canvas = Canvas[level];
      if (!canvas || SCRX < 1 || SCRY < 1) return;
      MakeRepeat_PreviewDraw(canvas, SCRX, SCRY);
      // The level above (the rubber band's) starts again from the preview.
      Overlay(Gl.overlay_level > level ? 6 : 12);
      SetOverlayWriteRect(0, 0, SCRX, SCRY);
      Overlay(5);
      break;
    }
    case 4:
      preview_cover = Covering{};
      preview_ready = false;
      break;
    default: break;
  }
}
