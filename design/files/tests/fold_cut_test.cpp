// Repeat with shifts and the mask option, new origin with the brick and drop
// rules, cropping, trimming and cropping to the mask, inserting and removing
// bands, and the step-and-repeat lattice against a brute-force search.
#include <cstdlib>
#include <numeric>
#include <unistd.h>

#include "design/drawing/drawing.h"
#include "design/files/geomdialogs.h"
#include "design/files/tests/geom_fixture.h"
#include "design/imagestore/undo.h"

namespace {

using namespace geomtest;

// Remainder that stays in 0..m-1 for negative a too, where C++ % would keep the sign: Mod(-3, 7)
// goes -3, then 4, then 4. The expected source coordinates below rely on it, since shifts push
// them below zero. m must be positive.
int Mod(long a, long m) { return int(((a % m) + m) % m); }

class Folding : public WriterTest {};

TEST_F(Folding, RepeatWithBrickOrDropShiftInEveryForm) {
  struct Case {
    int W, H, drop, brick;
  };
  for (const Form& f : kForms) {
    const Pixels src = Make(f, 7, 5, 11, 3);
    // The first case asks for the image's own size, the others end in partial tiles in at least
    // one direction. Brick and drop are never both set, so each shift is checked alone.
    for (const Case c : {Case{7, 5, 0, 0}, {23, 17, 0, 3}, {20, 12, 2, 0}, {15, 11, 0, -2}, {9, 5, 4, 0}}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.W) + "x" + std::to_string(c.H) + " b" +
                   std::to_string(c.brick) + " d" + std::to_string(c.drop));
      // Repeat_Image replaces the current image, so each case starts from a new one. It takes the
      // same arguments as src, which stays valid as the reference.
      Make(f, 7, 5, 11, 3);
      // Height comes before width here, and drop before brick.
      ASSERT_EQ(Repeat_Image(c.H, c.W, c.drop, c.brick, 0), 0);
      const Pixels got = Current();
      ASSERT_EQ(got.w, c.W);
      ASSERT_EQ(got.h, c.H);
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
          // Tile row r shifted right by r x brick; tile column k down by k x drop.
          const int sx = Mod(x - long(y / 5) * c.brick, 7), sy = Mod(y - long(x / 7) * c.drop, 5);
          // With brick 3, pixel (8, 5) is in tile row 1, so it must come from source column Mod(8
          // - 3, 7) = 5, row 0.
          ASSERT_EQ(got.at(x, y), src.at(sx, sy)) << x << "," << y;
        }
      // The shift is now part of the pixels themselves. A header that still asked for a repeat
      // view or a brick shift would apply it a second time.
      EXPECT_EQ(Image.repeat_view, 0);
      EXPECT_EQ(Image.brick_shift, 0);
    }
  }
}

TEST_F(Folding, RepeatAndNewOriginOverEverySize) {
  for (const Form& f : kForms)
    for (const Size& sz : kSizes) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(sz.w) + "x" + std::to_string(sz.h));
      const int w = sz.w, h = sz.h;
      // One pixel past two full tiles, so even a 1 x 1 image gets a cut third tile. The third tile
      // row is shifted by 2 * (w / 2), which is a full turn for an even width and w - 1 for an odd
      // one.
      const int brick = w / 2, W = 2 * w + 1, H = 2 * h + 1;
      const Pixels src = Make(f, w, h, 17, 40);
      ASSERT_EQ(Repeat_Image(H, W, 0, brick, 0), 0);
      const Pixels got = Current();
      ASSERT_EQ(got.w, W);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(got.at(x, y), src.at(Mod(x - long(y / h) * brick, w), y % h));
      Make(f, w, h, 17, 40);
      // The last column as origin makes every column but the first wrap round from the left edge.
      const int x0 = w - 1, y0 = h / 2;
      New_Origin_At(x0, y0);
      const Pixels moved = Current();
      for (int r = 0; r < h; ++r)
        for (int k = 0; k < w; ++k) ASSERT_EQ(moved.at(k, r), src.at((x0 + k) % w, (y0 + r) % h));
    }
}

TEST_F(Folding, RepeatMaskOptionMarksTheCopies) {
  for (const Form& f : {kForms[1], kForms[4], kForms[6]}) {
    SCOPED_TRACE(f.name);
    const Pixels src = Make(f, 6, 4, 2, 3);
    // Read after Make, because the mask bit belongs to the form of the image now loaded.
    const uint32_t bit = RLE_size->mask_bit;
    ASSERT_EQ(Repeat_Image(12, 18, 0, 0, 1), 0);  // 3 x 3 tiles
    const Pixels got = Current();
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 18; ++x) {
        uint32_t v = src.at(x % 6, y % 4);
        // The second copy in a direction has its mask cleared, the third has it inverted. The
        // column rule goes first and the row rule works on its result: in the third column and
        // third row the two inversions cancel and the source value returns, while the second tile
        // row ends up clear whatever the column did.
        if (x >= 12) v ^= bit;
        else if (x >= 6) v &= ~bit;
        if (y >= 8) v ^= bit;
        else if (y >= 4) v &= ~bit;
        ASSERT_EQ(got.at(x, y), v) << x << "," << y;
      }
  }
}

TEST_F(Folding, NewOriginRollsWithTheShifts) {
  struct Case {
    int x0, y0, brick, drop;
  };
  for (const Form& f : kForms) {
    for (const Case c : {Case{0, 0, 0, 0}, {3, 2, 0, 0}, {4, 1, 3, 0}, {2, 3, 0, 2}, {6, 4, 0, 0}}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.x0) + "," + std::to_string(c.y0));
      const Pixels src = Make(f, 7, 5, 4, 3);
      Image.brick_shift = c.brick;
      Image.drop_shift = c.drop;
      New_Origin_At(c.x0, c.y0);
      const Pixels got = Current();
      for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 7; ++k) {
          int sx = (c.x0 + k) % 7, sy = (c.y0 + r) % 5;
          // Only columns that wrapped past the right edge belong to the next tile, so only they
          // take the drop. With origin (2, 3) and drop 2, pixel (5, 0) comes from row (3 + 5 - 2)
          // % 5 = 1 instead of 3.
          if (c.drop && k >= 7 - c.x0) sy = (c.y0 + r + 5 - c.drop) % 5;
          // The same for rows that wrapped past the bottom edge. With origin (4, 1) and brick 3,
          // pixel (0, 4) comes from column (4 + 7 - 3) % 7 = 1 instead of 4.
          if (c.brick && r >= 5 - c.y0) sx = (c.x0 + 7 - c.brick + k) % 7;
          ASSERT_EQ(got.at(k, r), src.at(sx, sy)) << k << "," << r;
        }
      EXPECT_EQ(Image.brick_shift, c.brick);  // the header is kept
    }
  }
}

TEST_F(Folding, RectangleCropClipsOrWrapsAndMovesThePivot) {
  const std::string out = folder_ + "/cut.xpf";
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    const Pixels src = Make(f, 1100, 4, 6, 30);
    Image.pivot_x = 1050;
    Image.pivot_y = 2;
    // The arguments are top, left, height, width. From column 1030 of 1100 only 70 remain, from
    // row 1 of 4 only 3, and the pivot (1050, 2) becomes (20, 1). The result goes to the file, so
    // the image in memory still serves the next cut.
    ASSERT_EQ(_CutRectangle(out.c_str(), 1, 1030, 10, 100), 0);
    XpfImageHeader h{};
    Pixels got = Read(out, &h);
    ASSERT_EQ(got.w, 70);  // clipped at the right and bottom edges
    ASSERT_EQ(got.h, 3);
    EXPECT_EQ(h.pivot_x, 20);
    EXPECT_EQ(h.pivot_y, 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 70; ++x) ASSERT_EQ(got.at(x, y), src.at(1030 + x, 1 + y));
    // In repeat view the rectangle is taken whole, wrapped from the repeat.
    Image.repeat_view = 1;
    // Columns 1090 to 1099 are followed by 0 to 19, and row 3 by rows 0 and 1.
    ASSERT_EQ(_CutRectangle(out.c_str(), 3, 1090, 3, 30), 0);
    got = Read(out, &h);
    ASSERT_EQ(got.w, 30);
    EXPECT_EQ(h.pivot_x, 0);  // outside the kept part
    EXPECT_EQ(h.repeat_view, 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 30; ++x) ASSERT_EQ(got.at(x, y), src.at((1090 + x) % 1100, (3 + y) % 4));
    Image.repeat_view = 0;
    EXPECT_EQ(_CutRectangle(out.c_str(), 9, 0, 3, 3), -1);  // nothing inside
  }
}

TEST_F(Folding, TrimAndCropToTheMask) {
  UndoWholeImage = 1;
  U_Reset();
  const Pixels src = Make(kForms[0], 10, 8);
  // The point is column 5, row 4 of a 10 x 8 image, so columns 5 to 9 and rows 4 to 7 are left.
  ASSERT_EQ(Cut_TrimAt(1, 5, 4), 0);  // top-left cell: lower-right part from the point
  Pixels got = Current();
  ASSERT_EQ(got.w, 5);
  ASSERT_EQ(got.h, 4);
  EXPECT_EQ(got.at(0, 0), src.at(5, 4));
  // Brings the 10 x 8 image back; the second trim is checked against the same src.
  Undo();
  ASSERT_EQ(Cut_TrimAt(9, 5, 4), 0);  // bottom-right: upper-left part with the point
  got = Current();
  EXPECT_EQ(got.w, 6);
  EXPECT_EQ(got.h, 5);
  EXPECT_EQ(got.at(5, 4), src.at(5, 4));
  int l, t, w, h;
  // Cell 5 is the centre of the 3 x 3 grid and names no side to keep, so there is no rectangle.
  EXPECT_EQ(TrimRectangle(5, 1, 1, 10, 10, &l, &t, &w, &h), -1);

  for (const Form& f : {kForms[1], kForms[4], kForms[6]}) {
    SCOPED_TRACE(f.name);
    storetest::NewImage(1030, 6, 50, f.mask_mode, f.b);
    const uint32_t bit = RLE_size->mask_bit;
    std::vector<uint32_t> row(1030, 3 | bit);
    for (int y = 0; y < 6; ++y) ISL_store(y, -1, row.data());
    const uint8_t undo_before = UndoCount;
    Cut_Mask();  // every pixel masked: nothing, and no undo step
    EXPECT_EQ(Image.width, 1030);
    EXPECT_EQ(UndoCount, undo_before);
    // One pixel without the mask bit, at column 1027 of row 4. The crop keeps the bounding box of
    // unmasked pixels, here 1 x 1, and records exactly one undo step.
    row[1027] = 7;
    ISL_store(4, -1, row.data());
    Cut_Mask();
    EXPECT_EQ(Image.width, 1);
    EXPECT_EQ(Image.height, 1);
    EXPECT_EQ(Current().v, std::vector<uint32_t>{7});
    EXPECT_EQ(UndoCount, undo_before + 1);
  }
}

TEST_F(Folding, InsertAndRemoveColumnsRowsAndBoundary) {
  const uint32_t fill = 9;
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    struct Case {
      int mode, p, n;
    };
    for (const Case c : {Case{1, 0, 10}, {1, 20, -10}, {1, 95, 10}, {1, -3, 5}, {1, 90, -30},
                         {0, 2, 3}, {0, 5, 2}, {0, 1, -2}, {0, 4, -3}}) {
      SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.p) + " " + std::to_string(c.n));
      const Pixels src = Make(f, 100, 5, 8, 9);
      InsDelMode = c.mode;
      // One position per image row. Column and row bands use the same value throughout; only a
      // boundary band (mode 2) needs them to differ.
      std::vector<int> pos(5, c.p);
      ASSERT_EQ(_Insert_Remove("t", pos.data(), c.n, fill), 0);
      const Pixels got = Current();
      if (c.mode == 1) {
        ASSERT_EQ(got.w, 100 + c.n);
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < got.w; ++x) {
            uint32_t want;
            if (c.n > 0 && c.p > 0) want = x < c.p ? src.at(x, y) : x < c.p + c.n ? fill : src.at(x - c.n, y);
            else if (c.n > 0) {
              // A position at or left of the edge splits the band between both sides. For p = -3
              // and n = 5, a is 3: two fill columns go on the left, then the 100 image columns,
              // then three fill columns on the right.
              const int a = std::min(-c.p, c.n);
              want = x < c.n - a ? fill : x < c.n - a + 100 ? src.at(x - (c.n - a), y) : fill;
            } else {
              // A removal reaching past the right edge is moved back to fit. For p = 90 and n =
              // -30 the result is 70 wide, so p becomes 70 and columns 70 to 99 go.
              const int p = std::min(c.p, got.w);
              want = x < p ? src.at(x, y) : src.at(x - c.n, y);
            }
            ASSERT_EQ(got.at(x, y), want) << x << "," << y;
          }
      } else {
        ASSERT_EQ(got.h, 5 + c.n);
        for (int y = 0; y < got.h; ++y)
          for (int x = 0; x < 100; ++x) {
            uint32_t want;
            if (c.n > 0) want = y < c.p ? src.at(x, y) : y < c.p + c.n ? fill : src.at(x, y - c.n);
            else want = y < c.p ? src.at(x, y) : src.at(x, y - c.n);
            ASSERT_EQ(got.at(x, y), want) << x << "," << y;
          }
      }
    }
  }
  // A band that would leave nothing changes nothing.
  Make(kForms[0], 10, 3);
  InsDelMode = 1;
  std::vector<int> pos(3, 0);
  // Removing 10 columns from a width of 10 is refused with -1, and the image keeps its size.
  EXPECT_EQ(_Insert_Remove("t", pos.data(), -10, 0), -1);
  EXPECT_EQ(Image.width, 10);
}

TEST_F(Folding, BoundaryLineGivesOneColumnPerRow) {
  VertexRec line[2] = {{0, 0, 0, 0}, {9, 9, 0, 0}};
  std::vector<int> pos(10);
  InsertBandPositions(2, line, 2, 10, pos.data());
  for (int y = 0; y < 10; ++y) EXPECT_EQ(pos[y], y);
  VertexRec one[1] = {{4, 0, 0, 0}};
  InsertBandPositions(2, one, 1, 10, pos.data());
  for (int y = 0; y < 10; ++y) EXPECT_EQ(pos[y], 4);

  const Pixels src = Make(kForms[2], 10, 10);
  InsDelMode = 2;
  // Computed again because the single-vertex call above overwrote pos with 4 in each row.
  InsertBandPositions(2, line, 2, 10, pos.data());
  ASSERT_EQ(_Insert_Remove("t", pos.data(), 2, 1), 0);
  const Pixels got = Current();
  for (int y = 0; y < 10; ++y) {
    // In row y the band covers columns y and y + 1, so the source pixel at column y moves two to
    // the right.
    EXPECT_EQ(got.at(y, y), 1u);
    EXPECT_EQ(got.at(y + 1, y), 1u);
    EXPECT_EQ(got.at(y + 2, y), src.at(y, y));
  }
}

// A lattice vector (x, y) (y counted upwards) lies on the tile's lattice when
// y is a multiple of H and x + (y / H) x S a multiple of W.
bool OnTile(long x, long y, int W, int H, int S) {
  return y % H == 0 && Mod(x + (y / H) * long(S), W) == 0;
}

TEST_F(Folding, LatticeCasesAndBruteForce) {
  int W, H, S;
  ASSERT_EQ(find_tassellation(60, 40, 0, 100, &W, &H, &S), 0);
  EXPECT_EQ(W, 300);
  EXPECT_EQ(H, 20);
  EXPECT_EQ(S, 120);
  ASSERT_EQ(stepxy(0, 0, 0, 100, 60, 40, &W, &H, &S), 0);
  EXPECT_EQ(W, 300);
  EXPECT_EQ(H, 20);
  EXPECT_EQ(S, 120);
  // Heights 37 and 41 share no divisor, which would give a tile one row high and 93100 wide.
  // Nudging them to 36 and 42 gives a common divisor of 6, and the area 2000 * 42 + 36 * 300 =
  // 94800 is 15800 * 6. The vertices below show the nudged steps, subtracted because image rows
  // count downwards.
  ASSERT_EQ(stepxy(500, 500, 2000, 37, -300, 41, &W, &H, &S), 0);
  EXPECT_EQ(W, 15800);
  EXPECT_EQ(H, 6);
  EXPECT_EQ(S, 2300);
  EXPECT_EQ(stepXY_vertex[1].y, 500 - 36);
  EXPECT_EQ(stepXY_vertex[3].y, 500 - 42);
  VertexRec p[4] = {{0, 100, 0, 0}, {0, 0, 0, 0}, {80, 0, 0, 0}};
  ASSERT_EQ(interact_step_xy(p, 3, &W, &H, &S), 0);
  EXPECT_EQ(W, 80);
  EXPECT_EQ(H, 100);
  EXPECT_EQ(S, 0);
  // Refused: collinear steps, and a step too wide for any nudge.
  EXPECT_EQ(stepxy(0, 0, 10, 5, 20, 10, &W, &H, &S), -1);
  EXPECT_EQ(stepxy(0, 0, 200000, 1, 0, 3, &W, &H, &S), -1);

  // Brute force over small lattices: the tile repeats exactly the lattice
  // and is the smallest rectangle that does.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    const int ax = int(rng() % 41) - 20, ay = int(rng() % 20);
    const int bx = int(rng() % 41) - 20, by = int(rng() % 20);
    const long det = long(ax) * by - long(ay) * bx;
    // Collinear or zero steps span no lattice, and stepxy refuses them.
    if (det == 0) continue;
    SCOPED_TRACE(std::to_string(ax) + "," + std::to_string(ay) + " " + std::to_string(bx) + "," + std::to_string(by));
    ASSERT_EQ(stepxy(0, 0, ax, ay, bx, by, &W, &H, &S), 0);
    EXPECT_TRUE(OnTile(ax, ay, W, H, S));
    EXPECT_TRUE(OnTile(bx, by, W, H, S));
    // |det| is the area of one lattice cell. Both steps lying on the tile's lattice, together with
    // equal area, means the two lattices are the same and not merely nested.
    EXPECT_EQ(long(W) * H, std::labs(det));
    int minH = 1 << 30, minW = 1 << 30;
    // Step heights stay below 20, so both minima are reached with factors of at most 19 and the
    // range misses none.
    for (int m = -60; m <= 60; ++m)
      for (int n = -60; n <= 60; ++n) {
        const long x = long(m) * ax + long(n) * bx, y = long(m) * ay + long(n) * by;
        if (y > 0) minH = std::min<int>(minH, int(y));
        if (y == 0 && x > 0) minW = std::min<int>(minW, int(x));
      }
    EXPECT_EQ(H, minH);
    EXPECT_EQ(W, minW);
    EXPECT_GE(S, 0);
    EXPECT_LT(S, W);
  }
}

TEST_F(Folding, StepAndRepeatTileFromTheImage) {
  // A design repeating with steps (4, 0) and (2, 3) (dy upwards) folds into a
  // tile 4 wide, 3 high, rows shifted by 2.
  storetest::NewImage(12, 9, 16, 0, 8);
  std::vector<uint32_t> row(12);
  for (int y = 0; y < 9; ++y) {
    // Bands of three rows are counted from the bottom, each shifted by 2 against the one below.
    // The extra 4 marks the last row of each band, so no period shorter than three rows fits.
    // Values run from 1 to 8 and never hit background 0.
    for (int x = 0; x < 12; ++x) row[x] = 1 + Mod(x + 2 * ((8 - y) / 3) , 4) + 4 * (y % 3 == 2);
    ISL_store(y, -1, row.data());
  }
  int W, H, S;
  ASSERT_EQ(stepxy(0, 8, 4, 0, 2, 3, &W, &H, &S), 0);
  EXPECT_EQ(W, 4);
  EXPECT_EQ(H, 3);
  ASSERT_EQ(create_stepxy_rect(H, W, S, 1000, 1000), 0);
  EXPECT_EQ(Image.width, 4);
  EXPECT_EQ(Image.height, 3);
  EXPECT_EQ(Image.brick_shift, S);
  EXPECT_EQ(Image.repeat_view, 2);
  const Pixels tile = Current();
  // The tile is image rows 5 to 7, the three above the base point's row 8. It therefore crosses a
  // band edge: tile pixel (0, 0) is 1 + 2 + 4 = 7, while (0, 1) is 1.
  for (int v = 0; v < 3; ++v)
    for (int u = 0; u < 4; ++u)
      EXPECT_EQ(tile.at(u, v), 1 + uint32_t(Mod(u + 2 * ((8 - (5 + v)) / 3), 4)) + 4 * ((5 + v) % 3 == 2));
}

TEST_F(Folding, RepeatTileOfTheWholeImageIsTheImage) {
  const Pixels src = Make(kForms[0], 9, 6);
  // Width comes before height here, unlike Repeat_Image. The pixels stay as they were; the 27 wide
  // repeat is recorded only in the header.
  ASSERT_EQ(create_repeat(9, 6, 0, 0, 27, 18), 0);
  EXPECT_EQ(Current().v, src.v);
  EXPECT_EQ(Image.repeat_width, 27);
  EXPECT_EQ(Image.repeat_view, 2);
  // A tile larger than the image leaves the rest background (index 0).
  Make(kForms[0], 4, 3);
  ASSERT_EQ(create_repeat(6, 3, 0, 0, 18, 9), 0);
  const Pixels big = Current();
  ASSERT_EQ(big.w, 6);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(big.at(4, y), 0u);
    EXPECT_EQ(big.at(5, y), 0u);
  }
}

}  // namespace
