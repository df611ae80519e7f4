// Quarter turns, free-angle rotation and the mirror writer in every stored
// form against expectations computed here pixel by pixel; header, pivot,
// shifts and outline; the commands reload and undo restores every pixel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "design/files/geomdialogs.h"
#include "design/files/tests/geom_fixture.h"
#include "design/imagestore/undo.h"

namespace {

using namespace geomtest;

// Builds the expected turn by asking, for each output pixel, which source pixel lands there.
// Degrees other than 90 and 180 take the 270 branch. For a 2 x 1 source [a b] both quarter turns
// give a 1 x 2 column: a over b at 90, b over a at 270.
Pixels Turned(const Pixels& s, int degrees) {
  Pixels e;
  const bool q = degrees != 180;
  e.w = q ? s.h : s.w;
  e.h = q ? s.w : s.h;
  e.v.resize(s.v.size());
  for (int Y = 0; Y < e.h; ++Y)
    for (int X = 0; X < e.w; ++X) {
      uint32_t v;
      if (degrees == 90) v = s.at(Y, s.h - 1 - X);
      else if (degrees == 180) v = s.at(s.w - 1 - X, s.h - 1 - Y);
      else v = s.at(s.w - 1 - Y, X);
      e.v[size_t(Y) * e.w + X] = v;
    }
  return e;
}

class Writers : public WriterTest {};

TEST_F(Writers, QuarterTurnsInEveryForm) {
  for (const Form& f : kForms)
    for (const Size& s : kSizes)
      for (int deg : {90, 180, 270}) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " " +
                     std::to_string(deg));
        const Pixels src = Make(f, s.w, s.h, 3, 5);
        // The writer leaves its result in the work file at FT_AREA, not in Image, so the outcome
        // is read back from there. The sizes are asserted first because at() places a pixel by the
        // width.
        ASSERT_EQ(RotateImage90(&Image, deg), 0);
        const Pixels got = Read(FT_AREA);
        const Pixels want = Turned(src, deg);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        EXPECT_EQ(got.v, want.v);
        // Removed so that a later pass whose writer produced nothing cannot be compared with this
        // result.
        unlink(FT_AREA);
      }
}

TEST_F(Writers, QuarterTurnHeaderPivotShiftsAndOutline) {
  Make(kForms[0], 100, 40);
  Image.pivot_x = 10;
  Image.pivot_y = 5;
  Image.brick_shift = 30;
  Image.drop_shift = 0;
  Image.repeat_width = 300;
  Image.repeat_height = 120;
  // The outline is handled as plain x, y pairs of int32: two points, (0, 0) and (100, 40), the
  // opposite corners of the image. The array is handed to Image and not freed here.
  auto* pts = static_cast<int32_t*>(std::malloc(4 * sizeof(int32_t)));
  const int32_t init[4] = {0, 0, 100, 40};
  std::memcpy(pts, init, sizeof init);
  Image.outline = reinterpret_cast<OutlinePoint*>(pts);
  Image.n_outline = 2;
  ASSERT_EQ(RotateImage90(&Image, 90), 0);
  XpfImageHeader h{};
  Read(FT_AREA, &h);
  EXPECT_EQ(h.width, 40);
  EXPECT_EQ(h.height, 100);
  // With h = 40 the pivot (10, 5) becomes (40 - 5, 10) = (35, 10). The repeat sizes below simply
  // change places, and the brick shift of 30 comes back as a drop shift of 100 - 30 = 70.
  EXPECT_EQ(h.pivot_x, 35);  // (h - py, px)
  EXPECT_EQ(h.pivot_y, 10);
  EXPECT_EQ(h.brick_shift, 0);   // no drop shift
  EXPECT_EQ(h.drop_shift, 70);   // w - brick
  EXPECT_EQ(h.repeat_width, 120);
  EXPECT_EQ(h.repeat_height, 300);
  // Fetched from Image again instead of through pts, so the check holds whether the turn changed
  // the points in place or put a new array there. (0, 0) goes to (40, 0) and (100, 40) to (0,
  // 100).
  const int32_t* p = reinterpret_cast<int32_t*>(Image.outline);
  EXPECT_EQ(p[0], 40);  // (h - y, x)
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 100);
  // A pivot at (0, 0) stays there.
  Image.pivot_x = Image.pivot_y = 0;
  // Turned as an ordinary point, (0, 0) would move to the bottom-left corner under 270 degrees;
  // zeros in the header show that such a pivot is passed through unturned.
  ASSERT_EQ(RotateImage90(&Image, 270), 0);
  Read(FT_AREA, &h);
  EXPECT_EQ(h.pivot_x, 0);
  EXPECT_EQ(h.pivot_y, 0);
}

// The free rotation's result computed from its definition: the bounding box
// of the turned corners, each output pixel the source pixel under the
// inverse turn (toward zero), the rest the masked fill.
// Corners that tie as extremes (after truncation) nudge the angle by 0.001.
Pixels Rotated(const Pixels& s, double a, uint32_t fill) {
  double cx[4], cy[4];
  for (;;) {
    const double ca = std::cos(a), sa = std::sin(a);
    // Corner order in both arrays is top-left, top-right, bottom-left, bottom-right of the source.
    // Each value is truncated before the extremes are sought, so small or thin images tie easily.
    const double x[4] = {0, std::trunc(s.w * ca), std::trunc(-s.h * sa), std::trunc(s.w * ca - s.h * sa)};
    const double y[4] = {0, std::trunc(s.w * sa), std::trunc(s.h * ca), std::trunc(s.w * sa + s.h * ca)};
    std::copy(x, x + 4, cx);
    std::copy(y, y + 4, cy);
    // Indices of the topmost, rightmost, bottommost and leftmost corner; on a tie the first one
    // found wins. At angle 0 corner 0 is both topmost and leftmost, giving 0, 1, 2, 0, so the
    // angle has to be nudged.
    const int e[4] = {int(std::min_element(y, y + 4) - y), int(std::max_element(x, x + 4) - x),
                      int(std::max_element(y, y + 4) - y), int(std::min_element(x, x + 4) - x)};
    bool distinct = true;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) distinct = distinct && e[i] != e[j];
    if (distinct) break;
    // The nudged angle stays in a and also drives the inverse turn below; box and pixels must
    // belong to the same angle.
    a += 0.001;
  }
  // The box starts at x0, y0, which may be negative. For 40 x 30 at 10 degrees the corner x values
  // are 0, 39, -5, 34 and the y values 0, 6, 29, 36, so the result is 44 x 36 with x0 = -5.
  const double x0 = *std::min_element(cx, cx + 4), x1 = *std::max_element(cx, cx + 4);
  const double y0 = *std::min_element(cy, cy + 4), y1 = *std::max_element(cy, cy + 4);
  Pixels e;
  e.w = int(x1 - x0);
  e.h = int(y1 - y0);
  e.v.assign(size_t(e.w) * e.h, fill);
  for (int Y = 0; Y < e.h; ++Y)
    for (int X = 0; X < e.w; ++X) {
      const double u = X + x0, v = Y + y0;
      // Truncation toward zero lets a source coordinate between -1 and 0 count as 0, so the first
      // row and column reach slightly past the edge. Using floor here would turn those pixels into
      // fill.
      const int sx = int(std::trunc(u * std::cos(-a) - v * std::sin(-a)));
      const int sy = int(std::trunc(v * std::cos(-a) + u * std::sin(-a)));
      if (sx >= 0 && sx < s.w && sy >= 0 && sy < s.h) e.v[size_t(Y) * e.w + X] = s.at(sx, sy);
    }
  return e;
}

TEST_F(Writers, FreeRotationInEveryForm) {
  const Size sizes[] = {{3, 2}, {7, 5}, {1100, 3}, {40, 30}, {2051, 4}};
  for (const Form& f : kForms)
    for (const Size& s : sizes)
      for (double deg : {30.0, -30.0, 10.0, 135.0, 200.0, 300.0}) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " " +
                     std::to_string(deg));
        const Pixels src = Make(f, s.w, s.h, 5, 7);
        const double a = deg / 57.2957795132;
        ASSERT_EQ(RotateImage(&Image, a), 0);
        XpfImageHeader h{};
        const Pixels got = Read(FT_AREA, &h);
        EXPECT_EQ(h.mask_mode, 2);
        // The fill is the mask bit alone, looked up for each form in the row for f.b with 1 as
        // second argument. The header is expected to say mask_mode 2 whatever the form.
        const uint32_t fill = RLE_row(f.b, 1)->mask_bit;
        const Pixels want = Rotated(src, a, fill);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        EXPECT_EQ(got.v, want.v);
        unlink(FT_AREA);
      }
}

TEST_F(Writers, FreeRotationHandsExactTurnsOverAndNudgesZero) {
  const Pixels src = Make(kForms[0], 9, 4);
  // 1.579 radians is about 90.5 degrees and still has to give the exact quarter turn; negative
  // angles map to their positive equal, -90 to 270. The same image serves every pass, so the
  // writer must leave its pixels alone.
  for (auto [rad, deg] : {std::pair{1.5708, 90}, {1.579, 90}, {-1.5708, 270}, {3.1416, 180}, {-3.1416, 180}}) {
    ASSERT_EQ(RotateImage(&Image, rad), 0);
    EXPECT_EQ(Read(FT_AREA).v, Turned(src, deg).v) << rad;
  }
  // Angle 0: corners tie; the angle is nudged until four corners are extreme.
  ASSERT_EQ(RotateImage(&Image, 0.0), 0);
  const Pixels got = Read(FT_AREA);
  EXPECT_GE(got.w, 1);
  // A source one pixel high rotated by 30 degrees ends as the exact quarter turn.
  const Pixels thin = Make(kForms[0], 6, 1);
  // With h = 1 the bottom-left corner's x is trunc(-sin a), which stays 0 short of 90 degrees.
  // Corner 0 therefore remains both topmost and leftmost, and the nudging runs on until the exact
  // turn takes over.
  ASSERT_EQ(RotateImage(&Image, 30 / 57.2957795132), 0);
  EXPECT_EQ(Read(FT_AREA).v, Turned(thin, 90).v);
  // Beyond the last window it is refused rather than spinning for ever.
  EXPECT_EQ(RotateImage(&Image, 4.8), 1);
  // A completed free rotation gives the image an outline of its own; 0 here shows that neither the
  // hand-over nor the refusal left one behind.
  EXPECT_EQ(Image.n_outline, 0);
}

TEST_F(Writers, FreeRotationKeepsThePivotInPlace) {
  Make(kForms[0], 50, 20);
  Image.pivot_x = 10;
  Image.pivot_y = 10;
  Image.area.pos_x = 100;
  Image.area.pos_y = 100;
  ASSERT_EQ(RotateImage(&Image, 0.5), 0);
  XpfImageHeader h{};
  Read(FT_AREA, &h);
  // The position is updated in Image while the new pivot is in the file's header; only their sum
  // is fixed, 100 + 10 = 110 on both axes.
  EXPECT_EQ(Image.area.pos_x + h.pivot_x, 110);
  EXPECT_EQ(Image.area.pos_y + h.pivot_y, 110);
  EXPECT_EQ(Image.n_outline, 5);  // the rectangle it was given
}

// Mirror results from the flag table: the design, its left-right flip, its
// top-bottom flip and its half turn laid out as each mode says.
Pixels Mirrored(const Pixels& s, int mode) {
  // The flags come from MirrorDecode itself, so this expectation tests the writer against that
  // table. What the modes mean is pinned separately, by the literal pixels for mode 13 and by the
  // ImageMagick cases.
  const MirrorFlags f = MirrorDecode(mode);
  Pixels e;
  e.w = f.double_width ? 2 * s.w : s.w;
  e.h = f.double_height ? 2 * s.h : s.h;
  e.v.resize(size_t(e.w) * e.h);
  for (int Y = 0; Y < e.h; ++Y)
    for (int X = 0; X < e.w; ++X) {
      const bool second_row = Y >= s.h, second_col = X >= s.w;
      // The second half of a doubled axis runs opposite to the first, hence the exclusive or. For
      // [1 2] doubled without reversal, X = 2 gives x = 0 reversed to column 1, so the row reads 1
      // 2 2 1.
      const bool rr = f.reverse_rows != second_row, rc = f.reverse_columns != second_col;
      const int x = X % s.w, y = Y % s.h;
      e.v[size_t(Y) * e.w + X] = s.at(rc ? s.w - 1 - x : x, rr ? s.h - 1 - y : y);
    }
  return e;
}

TEST_F(Writers, MirrorEveryModeAndForm) {
  // Mode 5 is absent because MirrorImage refuses it, as a later test checks. All modes run on one
  // image, which relies on each call writing only the work file.
  const int modes[] = {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19};
  for (const Form& f : kForms)
    for (const Size& s : kSizes) {
      const Pixels src = Make(f, s.w, s.h, 9, 6);
      for (int m : modes) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " mode " +
                     std::to_string(m));
        ASSERT_EQ(MirrorImage(&Image, m), 0);
        const Pixels got = Read(FT_AREA);
        EXPECT_EQ(got.v, Mirrored(src, m).v);
        unlink(FT_AREA);
      }
    }
}

TEST_F(Writers, MirrorModesLayOutAsNamed) {
  // Mode 13 on a 2 x 1 image [a b]: design, mirror / flip, half turn.
  storetest::NewImage(2, 1, 4, 0, 8);
  const uint32_t row[2] = {1, 2};
  ISL_store(0, -1, row);
  Image.pivot_x = 1;
  Image.repeat_view = 1;
  ASSERT_EQ(MirrorImage(&Image, 13), 0);
  XpfImageHeader h{};
  // The 2 x 1 image becomes 4 x 2; both rows are equal because a single row flipped top to bottom
  // is itself.
  EXPECT_EQ(Read(FT_AREA, &h).v, (std::vector<uint32_t>{1, 2, 2, 1, 1, 2, 2, 1}));
  EXPECT_EQ(h.pivot_x, 0);
  EXPECT_EQ(h.repeat_view, 0);
  // In the two calls with 1 as second argument the mode is the first argument plus 11: 5 gives 16
  // and 8 gives 19.
  EXPECT_EQ(MirrorModeOfBox(4, 0), 4);
  EXPECT_EQ(MirrorModeOfBox(5, 1), 16);
  EXPECT_EQ(MirrorModeOfBox(8, 1), 19);
  EXPECT_EQ(MirrorModeOfBox(0, 0), 0);
}

TEST_F(Writers, MirrorShiftsInRepeatView) {
  Make(kForms[0], 100, 50);
  Image.repeat_view = 1;
  Image.brick_shift = 30;
  ASSERT_EQ(MirrorImage(&Image, 4), 0);
  XpfImageHeader h{};
  Read(FT_AREA, &h);
  // A left-right flip reverses the direction of the shift, so 30 becomes 100 - 30 = 70. Mode 1
  // flips both ways, the two reversals cancel, and 30 remains.
  EXPECT_EQ(h.brick_shift, 70);
  ASSERT_EQ(MirrorImage(&Image, 1), 0);
  Read(FT_AREA, &h);
  EXPECT_EQ(h.brick_shift, 30);
  // A mode that names nothing fails and leaves no work file.
  EXPECT_EQ(MirrorImage(&Image, 5), -1);
  EXPECT_NE(access(FT_AREA, F_OK), 0);
}

TEST_F(Writers, CommandsReloadAndUndoRestoresEveryPixel) {
  UndoWholeImage = 1;
  U_Reset();
  const Pixels src = Make(kForms[1], 1500, 6);
  // Unlike the writers, the commands bring the result back into the image, so Current() is
  // compared. Mirroring gives 3000 x 12 and the turn 12 x 3000; a width of 1500 at the end
  // therefore needs both undo steps.
  ASSERT_EQ(Mirror_Image(13), 0);
  EXPECT_EQ(Current().v, Mirrored(src, 13).v);
  ASSERT_EQ(Rotate_Image(90 / 57.2957795132), 0);
  EXPECT_EQ(Current().v, Turned(Mirrored(src, 13), 90).v);
  Undo();
  Undo();
  EXPECT_EQ(Image.width, 1500);
  EXPECT_EQ(Current().v, src.v);
}

}  // namespace

namespace {

using namespace geomtest;

class WriterLimits : public WriterTest {};

TEST_F(WriterLimits, RowsWiderThanSixteenBitColumnsRotate) {
  // The height matters too: 250 * sin(0.005) is about 1.25 and truncates to 1, so the four
  // extremes are distinct and the angle is not nudged. At 200 rows it would truncate to 0, and the
  // checks below, which use a unchanged, would no longer fit.
  const int w = 65600, h = 250;
  const Pixels src = Make(kForms[0], w, h, 4, 900);
  const double a = 0.005;
  ASSERT_EQ(RotateImage(&Image, a), 0);
  const Pixels got = Read(FT_AREA);
  ASSERT_GT(got.w, 65535);
  // Spot checks against the inverse turn (toward zero) far along the rows.
  const double ca = std::cos(a), sa = std::sin(a);
  // Moves output coordinates back to the turned source's origin. Here the smallest corner x is -1
  // and the smallest y is 0, so offx = 1 and offy = 0.
  const int offx = -std::min({0, int(std::trunc(w * ca)), int(std::trunc(-h * sa)), int(std::trunc(w * ca - h * sa))});
  const int offy = -std::min({0, int(std::trunc(w * sa)), int(std::trunc(h * ca)), int(std::trunc(w * sa + h * ca))});
  int checked = 0;
  for (int Y = 0; Y < got.h; Y += 3)
    for (int X = 60000; X < got.w; X += 97) {
      const double dx = X - offx, dy = Y - offy;
      const double fx = dx * std::cos(-a) - dy * std::sin(-a), fy = dy * std::cos(-a) + dx * std::sin(-a);
      // Pixels outside the source hold fill and are passed over. Values between -1 and 0 are kept,
      // since the int conversion takes them to 0. The count after the loop guards against
      // everything being skipped.
      if (fx <= -1 || fy <= -1 || fx >= w || fy >= h) continue;
      ASSERT_EQ(got.at(X, Y), src.at(int(fx), int(fy))) << X << "," << Y;
      ++checked;
    }
  EXPECT_GT(checked, 50);
}

TEST_F(WriterLimits, FailedTurnsLeaveRecordAndOutlineAsTheyWere) {
  Make(kForms[0], 20, 10);
  // No folder named missing is made, so the work file cannot be created and each writer fails on
  // output.
  std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/missing/area.xpf", folder_.c_str());
  Image.pivot_x = 3;
  Image.pivot_y = 4;
  Image.area.pos_x = 7;
  auto* pts = static_cast<int32_t*>(std::malloc(2 * sizeof(int32_t)));
  pts[0] = 5;
  pts[1] = 6;
  Image.outline = reinterpret_cast<OutlinePoint*>(pts);
  Image.n_outline = 1;
  // The failure codes differ: the turns and the resize return 1, the mirror -1.
  EXPECT_EQ(RotateImage90(&Image, 90), 1);
  EXPECT_EQ(RotateImage(&Image, 0.3), 1);
  EXPECT_EQ(MirrorImage(&Image, 4), -1);
  EXPECT_EQ(ResizeImage(&Image, 5, 5), 1);
  const int32_t* p = reinterpret_cast<int32_t*>(Image.outline);
  // A turn that had gone through would have moved (5, 6) to (10 - 6, 5) = (4, 5), so the old
  // values prove the outline was left alone or put back.
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[1], 6);
  EXPECT_EQ(Image.n_outline, 1);
  EXPECT_EQ(Image.area.pos_x, 7);
  EXPECT_EQ(Image.width, 20);
  // Sizes of 0 or below are refused.
  std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/area.xpf", folder_.c_str());
  // The work path is valid again by now, so these failures come from the sizes and not from the
  // file.
  EXPECT_NE(Repeat_Image(0, 20, 0, 0, 0), 0);
  EXPECT_NE(Repeat_Image(10, -1, 0, 0, 0), 0);
  EXPECT_EQ(Image.width, 20);
}

}  // namespace

namespace {

using namespace geomtest;

// ImageMagick on the same pixels (grey levels of the colour indices).
bool WritePgm(const std::string& path, const Pixels& p) {
  // Binary PGM with one byte per pixel, holding the low 8 bits of the index. The comparison only
  // works for indices below 256: 300 would be stored as 44.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P5\n%d %d\n255\n", p.w, p.h);
  for (uint32_t v : p.v) std::fputc(int(v & 0xFF), f);
  return std::fclose(f) == 0;
}
Pixels ReadPgm(const std::string& path) {
  Pixels p;
  // A file that cannot be opened gives width -1, which matches no image and so fails the caller's
  // size check.
  p.w = -1;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return p;
  int maxval = 0;
  if (std::fscanf(f, "P5 %d %d %d", &p.w, &p.h, &maxval) == 3 && maxval == 255) {
    // Takes exactly the one whitespace byte that ends the header. Skipping whitespace through
    // fscanf could also swallow leading pixels whose value is, say, 10 or 32.
    std::fgetc(f);
    p.v.resize(size_t(p.w) * p.h);
    for (uint32_t& v : p.v) v = uint32_t(std::fgetc(f));
  }
  std::fclose(f);
  return p;
}
// Each argument is put in single quotes because the shell would otherwise interpret the
// parentheses; the arguments must not contain a single quote themselves. Returns 0 on success.
int Magick(const std::vector<std::string>& args) {
  std::string cmd = "convert";
  for (const std::string& a : args) cmd += " '" + a + "'";
  return std::system((cmd + " 2>/dev/null").c_str());
}

class AgainstMagick : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    // A skip raised in SetUp keeps the test body from running, so machines without the tool report
    // a skip instead of a failure.
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  }
};

TEST_F(AgainstMagick, TurnsFlipsAndMirrorTiles) {
  const std::string in = folder_ + "/in.pgm", out = folder_ + "/out.pgm";
  struct Case {
    const char* what;
    std::vector<std::string> ops;
    int turn, mode;
  };
  // A nonzero turn selects RotateImage90, otherwise mode goes to MirrorImage. +append joins side
  // by side and -append top to bottom; the 2 x 2 case first builds the doubled row, then puts its
  // flipped copy below.
  const Case cases[] = {
      {"rotate 90", {"-rotate", "90"}, 90, 0},
      {"rotate 180", {"-rotate", "180"}, 180, 0},
      {"rotate 270", {"-rotate", "270"}, 270, 0},
      {"flop", {"-flop"}, 0, 4},
      {"flip", {"-flip"}, 0, 2},
      {"flip flop", {"-flip", "-flop"}, 0, 1},
      {"flop tile", {"(", "+clone", "-flop", ")", "+append"}, 0, 16},
      {"flip tile", {"(", "+clone", "-flip", ")", "-append"}, 0, 12},
      {"2 x 2 tile", {"(", "+clone", "-flop", ")", "+append", "(", "+clone", "-flip", ")", "-append"}, 0, 13},
  };
  for (const Size& s : kSizes) {
    for (const Form& f : {kForms[0], kForms[3], kForms[5]}) {
      const Pixels src = Make(f, s.w, s.h, 13, 6);
      ASSERT_TRUE(WritePgm(in, src));
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + f.name + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
        std::vector<std::string> args{in};
        args.insert(args.end(), c.ops.begin(), c.ops.end());
        args.push_back(out);
        ASSERT_EQ(Magick(args), 0);
        const Pixels want = ReadPgm(out);
        ASSERT_EQ(c.turn ? RotateImage90(&Image, c.turn) : MirrorImage(&Image, c.mode), 0);
        const Pixels got = Read(FT_AREA);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        EXPECT_EQ(got.v, want.v);
        unlink(FT_AREA);
      }
    }
  }
}

}  // namespace

namespace {

using namespace geomtest;

class LoadedDesign : public WriterTest {};

TEST_F(LoadedDesign, WritersReadADesignOpenedFromItsFile) {
  for (const Form& f : {kForms[1], kForms[2], kForms[6]}) {
    SCOPED_TRACE(f.name);
    const Pixels src = Make(f, 1500, 7, 21, 30);
    const std::string path = folder_ + "/design.xpf";
    ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
    // Replaces the image that Make built with one opened from disk, so the writers now take their
    // pixels from a loaded design; src still holds the pixels to expect.
    LoadImage(path.c_str(), LOAD_GIVEN, 0);
    ASSERT_EQ(Image.width, 1500);
    ASSERT_EQ(RotateImage90(&Image, 270), 0);
    EXPECT_EQ(Read(FT_AREA).v, Turned(src, 270).v);
    // The turn before this changed only the work file, so the mirror is expected from the unturned
    // source, and its output replaces the turned one at the same path.
    ASSERT_EQ(MirrorImage(&Image, 4), 0);
    EXPECT_EQ(Read(FT_AREA).v, Mirrored(src, 4).v);
    unlink(FT_AREA);
  }
}

}  // namespace
