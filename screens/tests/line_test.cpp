// Screening of lines: source runs and pixels against a flat model, scaling,
// repeat alignment, rotation, random screens and the linearisation tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "screens/efx.h"
#include "screens/tests/screen_helpers.h"

namespace {

using screentest::Make;
using screentest::ScreenerPtr;
using screentest::ScreenPtr;

// Both axes get the same resolution and the remaining fields stay zero, so shifts and repeat sizes
// are off unless a test sets them. EFX_Open rewrites the record to output units, which is why
// tests read results back from it and mostly build a new one per opening.
EfxGeometry Geometry(double resolution, int width, int height, int bits) {
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = resolution;
  g.width = width;
  g.height = height;
  g.index_bits = bits;
  return g;
}

// Source pixel values as run words of the given index bits.
std::vector<uint16_t> ToRuns(const std::vector<uint32_t>& px, int bits) {
  std::vector<uint16_t> words;
  // The bits above the index hold the run length less one: 8 index bits leave 8 for it, so a run
  // reaches 256 pixels; 12 bits allow 16 and 16 bits allow single pixels.
  const size_t max_run = bits >= 16 ? 1 : (65535u >> bits) + 1;
  for (size_t i = 0; i < px.size();) {
    size_t n = 1;
    while (i + n < px.size() && px[i + n] == px[i] && n < max_run) ++n;
    // Three pixels of value 5 at 8 bits become (2 << 8) | 5 = 517. A longer stretch than max_run
    // is continued in the next word.
    words.push_back(static_cast<uint16_t>(((n - 1) << bits) | px[i]));
    i += n;
  }
  return words;
}

// The flat model of unrotated screening: output pixel p of source pixel i
// prints where the cell sample at (k x line, k x p) reaches the tone.
std::vector<uint16_t> Model(const EfxScreen* s, int line, const std::vector<uint32_t>& px, double xstep,
                            int out_width, const uint8_t* tones, uint32_t mask) {
  // The test prefills its own output with the same marker, so a column that no source pixel
  // reaches has to stay untouched in both.
  std::vector<uint16_t> out(out_width, 0xEEEE);
  const int k = s->supercell ? s->supercell : 1;
  // A supercell factor k steps k rows per line and k columns per pixel through the stored cell,
  // both wrapping at its edges. The size_t products keep k x line from overflowing an int.
  const uint8_t* row = EFX_Cell(s) + (size_t(k) * line % s->height) * s->width;
  int pos = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    // The end is taken from the pixel index rather than summed up, so rounding does not build up.
    // With a step of 1.27 the first four ends are 1, 2, 3 and 5: the fourth pixel covers two
    // columns.
    int end = std::min(static_cast<int>(std::trunc((i + 1) * xstep)), out_width);
    int tone = tones[px[i] & mask];
    // Tone 255 is a special case, since a plain comparison would still print where the cell holds
    // 255. Tone 0 prints everywhere.
    for (int p = pos; p < end; ++p) out[p] = tone == 255 ? 0 : row[size_t(p) * k % s->width] >= tone;
    pos = std::max(pos, end);
  }
  return out;
}

// One parameter set: the screen to generate, the width of a source value and the source
// resolution, which together decide the word format and the horizontal step.
struct ModelCase {
  const char* what;
  uint8_t type;
  double angle;
  uint8_t rotate;
  int bits;
  double image_resolution;  // screen resolution is 20
};

// googletest finds this by argument-dependent lookup and shows the case's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.what; }

class ScreenLineModel : public testing::TestWithParam<ModelCase> {};

TEST_P(ScreenLineModel, MatchesFlatModel) {
  const ModelCase c = GetParam();
  ScreenPtr s = Make(c.type, c.angle, 30, 20, c.rotate);
  ASSERT_TRUE(s);
  // The model walks straight along a cell row, so it holds for screens without rotation alone; the
  // angles in the list must be ones that the generator turns into an upright cell.
  ASSERT_EQ(s->rotation, 0) << c.what;
  const int width = 700;
  EfxGeometry g = Geometry(c.image_resolution, width, 50, c.bits);
  // Large enough for the widest case: 21 index bits leave 20 after masking, hence 1 << 20 entries.
  std::vector<uint8_t> tones(1u << 20);
  std::mt19937 rng(5);
  for (auto& t : tones) t = static_cast<uint8_t>(rng());
  // Two entries are pinned to the extremes so that the source below can pick them on purpose;
  // random tones would hit 255 and 0 rarely.
  tones[3] = 255;
  tones[4] = 0;
  ScreenerPtr sc(EFX_Open(s.get(), &g, tones.data(), 0));
  ASSERT_TRUE(sc);
  const int out_width = g.width;
  // The opening has replaced the source width by the output width, cut to a whole number: 700
  // pixels at 7.3 give 700 x 20 / 7.3 = 1917.8, so 1917.
  EXPECT_EQ(out_width, static_cast<int>(width * 20 / c.image_resolution));
  // The top index bit is not part of the tone index: with 8 bits the mask is 127, and values 3 and
  // 131 share a tone.
  const uint32_t mask = (1u << (c.bits - 1)) - 1;
  for (int line : {0, 1, 7, 33}) {
    // Runs of 1 to 40 pixels; values with the mask bit set now and then.
    std::vector<uint32_t> px;
    while (px.size() < size_t(width)) {
      uint32_t v = rng() & ((1u << c.bits) - 1);
      // About a quarter of the runs use the pinned tones 255 and 0.
      if (rng() % 4 == 0) v = 3 + rng() % 2;
      for (int n = 1 + rng() % 40; n > 0 && px.size() < size_t(width); --n) px.push_back(v);
    }
    // Four extra words behind the line keep the marker and reveal a write past the end.
    std::vector<uint16_t> out(out_width + 4, 0xEEEE);
    // Up to 16 index bits the source is 16-bit run words; above that it is one 32-bit value per
    // pixel. The last argument counts source words in both forms, not output pixels.
    if (c.bits <= 16) {
      std::vector<uint16_t> runs = ToRuns(px, c.bits);
      EFX_RleApply(sc.get(), line, runs.data(), out.data(), static_cast<int>(runs.size()));
    } else {
      EFX_RleApply(sc.get(), line, px.data(), out.data(), static_cast<int>(px.size()));
    }
    // The model borrows the screener's own step, so this comparison checks sampling and tones; the
    // step itself is covered by the width check above.
    std::vector<uint16_t> want = Model(s.get(), line, px, sc->xstep, out_width, tones.data(), mask);
    for (int p = 0; p < out_width; ++p) ASSERT_EQ(out[p], want[p]) << c.what << " line " << line << " p " << p;
    for (int p = out_width; p < out_width + 4; ++p) EXPECT_EQ(out[p], 0xEEEE) << "written past the line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Unrotated, ScreenLineModel,
    testing::Values(ModelCase{"round 45, runs of 8 bits, same resolution", EFX_ROUND, 45, 0, 8, 20},
                    ModelCase{"round 0, runs of 12 bits, double resolution", EFX_ROUND, 0, 0, 12, 10},
                    ModelCase{"square 45, 16-bit words", EFX_SQUARE, 45, 0, 16, 15.75},
                    ModelCase{"diamond 45, 32-bit pixels", EFX_DIAMOND, 45, 0, 20, 20},
                    ModelCase{"lines 0 with supercell, runs of 6 bits", EFX_LINES, 0, 1, 6, 7.3},
                    ModelCase{"hilbert, 21-bit pixels", EFX_HILBERT, 0, 0, 21, 20}));

TEST(ScreenLine, ValidLineStepsThroughSourceLines) {
  ScreenPtr s = Make(EFX_ROUND, 45, 30, 20);
  EfxGeometry g = Geometry(10, 100, 100, 8);
  ScreenerPtr sc(EFX_Open(s.get(), &g, nullptr, 0));
  ASSERT_TRUE(sc);
  EXPECT_EQ(g.width, 200);
  EXPECT_EQ(g.height, 200);
  EXPECT_DOUBLE_EQ(g.x_resolution, 20);
  for (int line = 0; line < 10; ++line) {
    int src = -5;
    EXPECT_EQ(EFX_ValidLine(sc.get(), line, &src), line % 2 == 0 ? 1 : 0) << line;
    EXPECT_EQ(src, line / 2);
  }
}

TEST(ScreenLine, ToneExtremes) {
  ScreenPtr s = Make(EFX_ROUND, 0, 30, 20);
  EfxGeometry g = Geometry(20, 70, 10, 8);
  uint8_t tones[256] = {};
  tones[1] = 255;
  tones[2] = 0;
  ScreenerPtr sc(EFX_Open(s.get(), &g, tones, 0));
  ASSERT_TRUE(sc);
  std::vector<uint16_t> out(70);
  // Tone 255: nothing prints, not even where the cell holds 255.
  uint16_t light[] = {static_cast<uint16_t>((69 << 8) | 1)};
  ASSERT_EQ(EFX_Cell(s.get())[0], 255);
  // Seven lines visit each row of the 7 x 7 cell once, and the single run of 70 pixels spans ten
  // cells across.
  for (int line = 0; line < 7; ++line) {
    EFX_RleApply(sc.get(), line, light, out.data(), 1);
    for (uint16_t v : out) ASSERT_EQ(v, 0);
  }
  // The same run length with index 2, whose tone 0 is reached by any cell value, so the whole line
  // prints.
  uint16_t dark[] = {static_cast<uint16_t>((69 << 8) | 2)};
  for (int line = 0; line < 7; ++line) {
    EFX_RleApply(sc.get(), line, dark, out.data(), 1);
    for (uint16_t v : out) ASSERT_EQ(v, 1);
  }
}

TEST(ScreenLine, RepeatAlignmentStretchesWholeCells) {
  EfxScreen p{};
  p.type = EFX_CUSTOM;
  p.width = 7;
  p.height = 9;
  p.resolution = p.resolution_y = 20;
  p.supercell = 1;
  ScreenPtr s(EFX_Create(&p, nullptr));
  ASSERT_TRUE(s);
  // The 7 x 9 cell has 63 entries; a step of 4 spreads them up to 248 without wrapping in a byte.
  for (int i = 0; i < 63; ++i) EFX_Cell(s.get())[i] = static_cast<uint8_t>(i * 4);
  EfxGeometry g = Geometry(10, 500, 300, 8);
  g.brick_shift = 0;
  g.drop_shift = 0;
  g.repeat_width = 500;
  g.repeat_height = 300;
  ScreenerPtr sc(EFX_Open(s.get(), &g, nullptr, 1));
  ASSERT_TRUE(sc);
  // The repeat is 1000 output columns, or 142.86 cells of 7. Rounded to 143 whole cells, that is
  // 1001 cell columns. Downwards, 600 / 9 = 66.67 becomes 67 cells, a scale of 603 / 600 = 1.005.
  EXPECT_DOUBLE_EQ(sc->hscale, 143.0 * 7 / 1000);  // 1.001
  EXPECT_DOUBLE_EQ(sc->vscale, 67.0 * 9 / 600);
  EXPECT_EQ(g.width, 1000);
  EXPECT_EQ(g.repeat_width, 1000);
  EXPECT_EQ(g.repeat_height, 600);
  // Column p samples cell column trunc(p x 1.001) mod 7: 1001 cell columns
  // over the 1000 columns of the repeat, 143 whole cells.
  uint8_t tones[256];
  for (int i = 0; i < 256; ++i) tones[i] = static_cast<uint8_t>(i);
  ScreenerPtr st(EFX_Open(s.get(), &g, tones, 1));
  std::vector<uint16_t> source(500, 100);  // 16-bit words of index bits 8: run 1, value 100
  std::vector<uint16_t> out(1000);
  EFX_RleApply(st.get(), 0, source.data(), out.data(), 500);
  for (int p = 0; p < 1000; ++p)
    ASSERT_EQ(out[p], EFX_Cell(s.get())[static_cast<int>(p * 1.001) % 7] >= 100) << p;

  // Without flag bit 0 the shifts and repeat sizes are dropped.
  EfxGeometry plain = Geometry(10, 500, 300, 8);
  plain.brick_shift = 40;
  plain.repeat_width = 500;
  ScreenerPtr sp(EFX_Open(s.get(), &plain, tones, 0));
  // The dropped values are cleared in the caller's record too, and the cell is left unstretched.
  EXPECT_EQ(plain.brick_shift, 0);
  EXPECT_EQ(plain.repeat_width, 0);
  EXPECT_DOUBLE_EQ(sp->hscale, 1);
}

TEST(ScreenLine, BrickShiftMovesTheCellAlongTheRepeat) {
  ScreenPtr s = Make(EFX_ROUND, 0, 30, 20);  // 7 x 7
  EfxGeometry g = Geometry(20, 700, 700, 8);
  g.brick_shift = 350;
  g.repeat_width = 700;
  g.repeat_height = 700;
  uint8_t tones[256];
  for (int i = 0; i < 256; ++i) tones[i] = static_cast<uint8_t>(i);
  ScreenerPtr sc(EFX_Open(s.get(), &g, tones, 1));
  ASSERT_TRUE(sc);
  EXPECT_EQ(g.brick_shift, 350);
  // (700 - 350) mod 7 = 0: the brick shift is a whole number of cells.
  EXPECT_DOUBLE_EQ(sc->hphase, 0);
  // A new record is needed because the first opening has rewritten g.
  EfxGeometry h = Geometry(20, 700, 700, 8);
  h.brick_shift = 352;
  ScreenerPtr sh(EFX_Open(s.get(), &h, tones, 1));
  // 700 - 352 = 348 leaves 5 columns after 49 whole cells, and the phase is this remainder over
  // the repeat length: 5 / 700.
  EXPECT_NEAR(sh->hphase, std::fmod(348.0, 7.0) / 700, 1e-12);
}

TEST(ScreenLine, DropShiftSlantsTheRowsAlongTheLine) {
  EfxScreen p{};
  p.type = EFX_CUSTOM;
  p.width = 6;
  p.height = 11;
  p.resolution = p.resolution_y = 20;
  p.supercell = 1;
  ScreenPtr s(EFX_Create(&p, nullptr));
  ASSERT_TRUE(s);
  // 53 is odd, so the 66 entries all differ modulo 256 and a sample from a wrong row or column is
  // likely to show.
  for (int i = 0; i < 66; ++i) EFX_Cell(s.get())[i] = static_cast<uint8_t>((i * 53) % 256);
  EfxGeometry g = Geometry(10, 400, 300, 8);
  g.drop_shift = 100;
  g.repeat_width = 400;
  g.repeat_height = 300;
  uint8_t tones[256];
  for (int i = 0; i < 256; ++i) tones[i] = static_cast<uint8_t>(i);
  ScreenerPtr sc(EFX_Open(s.get(), &g, tones, 1));
  ASSERT_TRUE(sc);
  // 800 x 600 output: 133 cells across (scale 798 / 800), 55 down (605 / 600).
  const double hscale = 133.0 * 6 / 800, vscale = 55.0 * 11 / 600;
  EXPECT_DOUBLE_EQ(sc->hscale, hscale);
  EXPECT_DOUBLE_EQ(sc->vscale, vscale);
  // The drop of (300 - 100) x 2 = 400 output rows, modulo one stretched cell
  // height, is spread over the 800 columns.
  const double vphase = std::fmod(400.0, 11 / vscale) / 800;
  EXPECT_DOUBLE_EQ(sc->vphase, vphase);
  EXPECT_EQ(g.drop_shift, 200);
  std::vector<uint16_t> source(400, 90);
  std::vector<uint16_t> out(800);
  for (int line : {0, 7, 599}) {
    EFX_RleApply(sc.get(), line, source.data(), out.data(), 400);
    for (int x = 0; x < 800; ++x) {
      const int row = static_cast<int>((line + x * vphase) * vscale) % 11;
      const int col = static_cast<int>(x * hscale) % 6;
      ASSERT_EQ(out[x], EFX_Cell(s.get())[row * 6 + col] >= 90) << line << " " << x;
    }
  }
}

TEST(ScreenLine, RandomScreenRepeatsFromOneOpeningToTheNext) {
  ScreenPtr s = Make(EFX_RANDOM, 0, 30, 20);
  std::vector<uint16_t> src(300, static_cast<uint16_t>(100));
  std::vector<uint16_t> a(300), b(300);
  uint8_t tones[256];
  for (int i = 0; i < 256; ++i) tones[i] = static_cast<uint8_t>(i);
  // Source value 100 is sent to the middle tone, so about half of the pixels should print.
  tones[100] = 128;
  for (std::vector<uint16_t>* out : {&a, &b}) {
    EfxGeometry g = Geometry(20, 300, 10, 8);
    ScreenerPtr sc(EFX_Open(s.get(), &g, tones, 0));
    EFX_RleApply(sc.get(), 3, src.data(), out->data(), 300);
    // Draws made elsewhere in between are undone by the next opening.
    for (int i = 0; i < 17; ++i) (void)EFX_random();
  }
  EXPECT_EQ(a, b);
  int ones = 0;
  for (uint16_t v : a) ones += v;
  // With 300 independent pixels the share has a standard deviation near 0.03, so 0.12 leaves about
  // four of them.
  EXPECT_NEAR(ones / 300.0, 0.5, 0.12);
}

TEST(ScreenLine, GetValueOfNormalAndRoundAreTransposed) {
  ScreenPtr round = Make(EFX_ROUND, 0, 20, 20);  // 10 x 10
  ScreenPtr other(EFX_Clone(round.get()));
  // The clone differs in its type alone, which shows that the type decides how x and y are
  // assigned to the cell.
  other->type = EFX_SQUARE;
  // Make the cell asymmetric so that a transposition shows.
  for (int i = 0; i < 100; ++i) EFX_Cell(round.get())[i] = EFX_Cell(other.get())[i] = static_cast<uint8_t>(i * 2 + 1);
  ScreenerPtr r(EFX_Open(round.get(), nullptr, nullptr, 0));
  ScreenerPtr n(EFX_Open(other.get(), nullptr, nullptr, 0));
  for (int y = -12; y < 25; y += 3)
    for (int x = -7; x < 31; x += 2) {
      ASSERT_EQ(EFX_GetValue(n.get(), x, y), EFX_GetValue(r.get(), y, x));
      // The % operator keeps the sign of its left side, so negative coordinates are folded back by
      // hand: -12 gives -2, then 8.
      int row = ((y % 10) + 10) % 10, col = ((x % 10) + 10) % 10;
      // The lookup returns 255 less the cell value. At row 0, column 1 the cell holds 3 and the
      // result is 252.
      ASSERT_EQ(EFX_GetValue(r.get(), x, y), 255 - (row * 10 + col) * 2 - 1);
    }
}

TEST(ScreenLine, RotatedLineAgreesWithGetValue) {
  ScreenPtr s = Make(EFX_ROUND, 15.5, 30, 20);
  ASSERT_NE(s->rotation, 0);
  EfxGeometry g = Geometry(20, 400, 40, 16);
  // 16 index bits leave 15 for the tone index, hence 1 << 15 entries; their low byte makes source
  // values below 256 their own tone.
  std::vector<uint8_t> tones(1 << 15);
  for (size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<uint8_t>(i);
  ScreenerPtr sc(EFX_Open(s.get(), &g, tones.data(), 0));
  ASSERT_TRUE(sc);
  std::vector<uint16_t> src(400);
  // No tone 255: a run of it is cleared without drawing random numbers.
  for (int i = 0; i < 400; ++i) src[i] = static_cast<uint16_t>((i * 37) % 255);
  // Far lines take the coordinates past 32 bits and the general remainders.
  for (int line : {0, 5, 17, 900000000}) {
    // The same seed is set before the line and again before the single lookups. They agree only
    // when both take their random numbers in the same order along the line, so the lookups must
    // run from x = 0 upwards.
    EFX_srandom(11);
    std::vector<uint16_t> out(400);
    EFX_RleApply(sc.get(), line, src.data(), out.data(), 400);
    EFX_srandom(11);
    for (int x = 0; x < 400; ++x) {
      int threshold = EFX_GetValue(sc.get(), x, line);
      // The lookup is inverted, so 255 less its result is the cell sample that is compared with
      // the tone.
      ASSERT_EQ(out[x], 255 - threshold >= src[x]) << line << " " << x;
    }
  }
}

TEST(ScreenLine, LargeCellKeepsOneRowAlongTheLine) {
  // 2100 rows laid out along 4096 output pixels would take 17 MB: the
  // screener keeps one row at a time, with the same result.
  EfxScreen p{};
  p.type = EFX_ROUND;
  p.width = 2100;
  p.height = 2100;
  p.resolution = p.resolution_y = 20;
  p.supercell = 1;
  ScreenPtr s(EFX_Alloc(&p, 2100, 2100));
  ASSERT_TRUE(s);
  std::mt19937 rng(3);
  for (size_t i = 0; i < size_t{2100} * 2100; ++i) EFX_Cell(s.get())[i] = static_cast<uint8_t>(rng());
  EfxGeometry g = Geometry(20, 4096, 10, 8);
  uint8_t tones[256];
  for (int i = 0; i < 256; ++i) tones[i] = static_cast<uint8_t>(i);
  ScreenerPtr sc(EFX_Open(s.get(), &g, tones, 0));
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->row_slots, 1);
  std::vector<uint16_t> src(4096);
  // Values stay below 128, clear of the masked top bit, and the zero high byte makes each word a
  // run of one pixel.
  for (int i = 0; i < 4096; ++i) src[i] = static_cast<uint16_t>(i % 128);
  std::vector<uint16_t> out(4096);
  for (int line : {0, 1, 0, 2101, 4199}) {
    EFX_RleApply(sc.get(), line, src.data(), out.data(), 4096);
    const uint8_t* row = EFX_Cell(s.get()) + size_t(line % 2100) * 2100;
    for (int x = 0; x < 4096; ++x) ASSERT_EQ(out[x], row[x % 2100] >= src[x]) << line << " " << x;
  }
}

TEST(ScreenLine, CoverageFollowsTheTone) {
  // Share of printed pixels for a flat tone t is about (256 - t) / 256, for
  // unrotated and rotated screens alike.
  for (double angle : {0.0, 45.0, 22.5, 75.25}) {
    ScreenPtr s = Make(EFX_ROUND, angle, 20, 20);
    for (int tone : {32, 64, 128, 200, 224}) {
      // Built afresh for each tone, since the opening changes it.
      EfxGeometry g = Geometry(20, 2000, 200, 8);
      uint8_t tones[256] = {};
      tones[1] = static_cast<uint8_t>(tone);
      ScreenerPtr sc(EFX_Open(s.get(), &g, tones, 0));
      std::vector<uint16_t> src(16, static_cast<uint16_t>((124 << 8) | 1));  // 16 runs of 125
      std::vector<uint16_t> out(2000);
      long ones = 0;
      for (int line = 0; line < 200; ++line) {
        EFX_RleApply(sc.get(), line, src.data(), out.data(), 16);
        for (uint16_t v : out) ones += v;
      }
      // 200 lines of 2000 pixels make the 400000. Tone 64 should print 192 / 256 = 0.75 of them,
      // within 0.03.
      EXPECT_NEAR(ones / 400000.0, (256 - tone) / 256.0, 0.03) << angle << " " << tone;
    }
  }
}

TEST(ScreenLine, LinearisationTables) {
  EfxScreen s{};
  s.levels = 2;
  s.level_pos[0] = 0;
  s.level_pos[1] = 255;
  uint8_t linear[256], steps[256];
  EFX_ComputeLintabs(&s, linear, steps);
  // With two levels at 0 and 255, an input below 255 has not reached the second level and falls to
  // 0 in both tables.
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(linear[i], 0);
    EXPECT_EQ(steps[i], 0);
  }
  EXPECT_EQ(linear[255], 255);
  EXPECT_EQ(steps[255], 255);

  // A null screen yields the identity in both tables.
  EFX_ComputeLintabs(nullptr, linear, steps);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(linear[i] == i && steps[i] == i);

  s.levels = 0;  // read as 256 levels
  // Inputs 8 to 11 share position 2. The first table gives that position, and the second the first
  // input of the group, 8.
  for (int i = 0; i < 256; ++i) s.level_pos[i] = static_cast<uint8_t>(i / 4);
  EFX_ComputeLintabs(&s, linear, steps);
  EXPECT_EQ(linear[9], 2);
  EXPECT_EQ(steps[9], 8);
  EXPECT_EQ(steps[8], 8);
}

TEST(ScreenLine, OpenRefusesWhatCannotBeScreened) {
  EXPECT_EQ(EFX_Open(nullptr, nullptr, nullptr, 0), nullptr);
  ScreenPtr s = Make(EFX_ROUND, 45, 30, 20);
  EfxGeometry bad = Geometry(20, 100, 100, 8);
  // One zero resolution is enough to refuse the opening, though the other is valid.
  bad.y_resolution = 0;
  EXPECT_EQ(EFX_Open(s.get(), &bad, nullptr, 0), nullptr);
  // Scaling from 0.5 to 20 multiplies the width by 40, to 80 000 000 000 columns, beyond a 32-bit
  // int.
  EfxGeometry huge = Geometry(0.5, 2000000000, 10, 8);
  EXPECT_EQ(EFX_Open(s.get(), &huge, nullptr, 0), nullptr);
  // The resolution is cleared on a clone, because s is still needed for a valid opening below.
  ScreenPtr flat(EFX_Clone(s.get()));
  flat->resolution = 0;
  EfxGeometry g = Geometry(20, 100, 100, 8);
  EXPECT_EQ(EFX_Open(flat.get(), &g, nullptr, 0), nullptr);
  // Without a geometry only the threshold lookup is available; lines are ignored.
  ScreenerPtr sc(EFX_Open(s.get(), nullptr, nullptr, 0));
  ASSERT_TRUE(sc);
  uint16_t src[1] = {0}, out[1] = {7};
  EFX_RleApply(sc.get(), 0, src, out, 1);
  EXPECT_EQ(out[0], 7);
}

}  // namespace

namespace {

// A whole row of thresholds is what the single values give, column by
// column: round and normal cells (supercells too), rotated and random screens.
TEST(ScreenLine, ValueLineEqualsSingleValues) {
  struct Case {
    int type;
    double angle, ruling, resolution;
  };
  const Case cases[] = {
      {EFX_ROUND, 0, 20, 10},   {EFX_ROUND, 0, 30, 20},  {EFX_SQUARE, 0, 30, 20},
      {EFX_ROUND, 15.5, 30, 20}, {EFX_ROUND, 45, 30, 20}, {EFX_RANDOM, 0, 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.angle << " " << c.ruling << " " << c.resolution);
    ScreenPtr s = Make(c.type, c.angle, c.ruling, c.resolution);
    ASSERT_TRUE(s);
    // Two screeners on one screen keep the row call and the single lookups from sharing screener
    // state.
    ScreenerPtr a(EFX_Open(s.get(), nullptr, nullptr, 0));
    ScreenerPtr b(EFX_Open(s.get(), nullptr, nullptr, 0));
    ASSERT_TRUE(a && b);
    for (int y : {0, 1, 7, 33, 1000}) {
      // 517 is not a multiple of the 7-column cell, so the row also ends inside a cell.
      std::vector<uint8_t> line(517);
      EFX_srandom(5);
      EFX_GetValueLine(a.get(), y, line.data(), static_cast<int>(line.size()));
      EFX_srandom(5);
      for (int x = 0; x < static_cast<int>(line.size()); ++x) ASSERT_EQ(line[x], EFX_GetValue(b.get(), x, y)) << x << "," << y;
    }
  }
  // Nonzero start values prove that a null screener still fills the whole buffer with zeros; the
  // sum of unsigned bytes is 0 only when all four are.
  uint8_t zeros[4] = {9, 9, 9, 9};
  EFX_GetValueLine(nullptr, 3, zeros, 4);
  EXPECT_EQ(zeros[0] + zeros[1] + zeros[2] + zeros[3], 0);
}

}  // namespace
