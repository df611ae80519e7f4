// Rules of the rotate, resize, repeat and circular distortion dialogs as
// plain state: what enables OK, how listed and typed values reduce, how the
// shifts exclude each other; the angle measurement.
#include <gtest/gtest.h>

#include <cmath>

#include "design/drawing/drawing.h"
#include "design/files/geomdialogs.h"
#include "design/imagestore/imagestore.h"

namespace {

TEST(RotateRules, OkListTypedAndRadians) {
  RotateState s;
  EXPECT_FALSE(RotateOkEnabled(s));
  RotatePicked(&s, 5);
  EXPECT_EQ(s.angle, 270.0);
  EXPECT_TRUE(RotateOkEnabled(s));
  EXPECT_NEAR(RotateRadians(s), 4.712389, 1e-6);
  RotateTyped(&s, "400");
  EXPECT_EQ(s.angle, 400.0);  // typed angles are not reduced
  RotateTyped(&s, "30");
  s.cc_wise = 1;
  EXPECT_NEAR(RotateRadians(s), -30 / 57.2957795132, 1e-12);
  RotateTyped(&s, "0");
  EXPECT_FALSE(RotateOkEnabled(s));
  s.angle = std::nan("");
  EXPECT_TRUE(RotateOkEnabled(s));
}

TEST(RotateRules, Measurement) {
  double angle = 7;
  int dir = 5;
  const VertexRec one[1] = {{0, 0, 0, 0}};
  EXPECT_EQ(RotateMeasure(one, 1, &angle, &dir), 0);
  EXPECT_EQ(angle, 7);
  // Two points on a horizontal line: angle 0.
  const VertexRec flat[2] = {{0, 0, 0, 0}, {10, 0, 0, 0}};
  ASSERT_EQ(RotateMeasure(flat, 2, &angle, &dir), 1);
  EXPECT_NEAR(angle, 0, 1e-9);
  // A line rising 45 degrees to the right: dx = dy uses the horizontal.
  const VertexRec diag[2] = {{0, 0, 0, 0}, {10, -10, 0, 0}};
  ASSERT_EQ(RotateMeasure(diag, 2, &angle, &dir), 1);
  EXPECT_NEAR(angle, 45, 1e-9);
  EXPECT_EQ(dir, 0);  // turning it clockwise onto the horizontal
  // Three points: rays right and down, a right angle turned clockwise.
  const VertexRec three[3] = {{5, 5, 0, 0}, {15, 5, 0, 0}, {5, 15, 0, 0}};
  ASSERT_EQ(RotateMeasure(three, 3, &angle, &dir), 1);
  EXPECT_NEAR(angle, 90, 1e-9);
  EXPECT_EQ(dir, 0);
  const VertexRec back[3] = {{5, 5, 0, 0}, {5, 15, 0, 0}, {15, 5, 0, 0}};
  ASSERT_EQ(RotateMeasure(back, 3, &angle, &dir), 1);
  EXPECT_EQ(dir, 1);
  // A ray of no length measures nothing.
  angle = 3;
  const VertexRec same[3] = {{5, 5, 0, 0}, {5, 5, 0, 0}, {9, 9, 0, 0}};
  EXPECT_EQ(RotateMeasure(same, 3, &angle, &dir), 0);
  EXPECT_EQ(angle, 3);
}

TEST(ResizeRules, PercentagesProportionsAndOk) {
  ResizeState s;
  ResizeInit(&s, 101, 51, 1);
  EXPECT_FALSE(ResizeOkEnabled(s));
  ResizeTyped(&s, 444, "50");
  EXPECT_EQ(s.new_width, 50);
  EXPECT_EQ(s.new_height, 25);  // trunc(51 x 50 / 101)
  EXPECT_TRUE(ResizeOkEnabled(s));
  ResizeKeep(&s, false);
  ResizeTyped(&s, 369, "70");
  EXPECT_EQ(s.new_width, 50);
  EXPECT_EQ(s.new_height, 70);
  ResizeKeep(&s, true);
  EXPECT_EQ(s.new_height, 25);
  ResizeTyped(&s, 368, "0");
  EXPECT_FALSE(ResizeOkEnabled(s));  // no size of 0 or below
  ResizeTyped(&s, 445, "-10");
  EXPECT_FALSE(ResizeOkEnabled(s));
}

TEST(RepeatRules, ShiftsSizesAndMask) {
  ImageRec tile{};
  tile.width = 101;
  tile.height = 40;
  tile.repeat_width = 303;
  tile.repeat_height = 120;
  tile.drop_shift = 7;
  RepeatState s;
  RepeatInit(&s, &tile, 1);
  EXPECT_EQ(s.new_width, 303);
  EXPECT_EQ(s.new_height, 120);
  EXPECT_EQ(s.drop, 7);
  RepeatPicked(&s, 437, 1);  // "1/2"
  EXPECT_EQ(s.brick, 50);
  EXPECT_EQ(s.drop, 0);
  RepeatPicked(&s, 438, 0);  // "1/1"
  EXPECT_EQ(s.drop, 0);
  EXPECT_EQ(s.brick, 0);
  RepeatTyped(&s, 437, "250");
  EXPECT_EQ(s.brick, 48);
  RepeatTyped(&s, 438, "-45");
  EXPECT_EQ(s.drop, -5);  // a truncating remainder keeps the sign
  EXPECT_EQ(s.brick, 0);
  EXPECT_TRUE(RepeatOkEnabled(s));
  RepeatTyped(&s, 368, "100");
  EXPECT_FALSE(RepeatOkEnabled(s));  // smaller than the tile
  s.mask = true;
  RepeatTyped(&s, 439, "2.5");
  EXPECT_EQ(s.new_width, 252);
  EXPECT_EQ(s.new_height, 40);
  RepeatRefresh(&s);
  EXPECT_EQ(s.new_width, 101);
  RepeatTyped(&s, 440, "3");
  RepeatRefresh(&s);
  EXPECT_EQ(s.new_height, 120);
  EXPECT_TRUE(RepeatOkEnabled(s));
  RepeatTyped(&s, 439, "junk");
  RepeatRefresh(&s);
  EXPECT_EQ(s.new_width, 0);  // an unreadable number reads as 0
  EXPECT_FALSE(RepeatOkEnabled(s));
  // A record of no size enables nothing and divides by nothing.
  ImageRec empty{};
  RepeatInit(&s, &empty, 1);
  RepeatPicked(&s, 437, 1);
  RepeatTyped(&s, 437, "5");
  EXPECT_FALSE(RepeatOkEnabled(s));
}

TEST(CircularRules, OkRule) {
  EXPECT_TRUE(CircularOkEnabled(100, 1, 90));
  EXPECT_TRUE(CircularOkEnabled(100, 1, 180));
  EXPECT_FALSE(CircularOkEnabled(100, 1, 181));
  EXPECT_TRUE(CircularOkEnabled(100, 4, 360));
  EXPECT_FALSE(CircularOkEnabled(100, 3, 100));
  EXPECT_FALSE(CircularOkEnabled(0, 1, 90));
  EXPECT_FALSE(CircularOkEnabled(100, 0, 90));
}

}  // namespace

namespace {

TEST(SetupRepeatRules, ShiftsExtentAndView) {
  ImageRec rec{};
  rec.width = 101;
  rec.height = 40;
  rec.drop_shift = 9;
  SetupRepeatPicked(&rec, 437, 1);
  EXPECT_EQ(rec.brick_shift, 50);
  EXPECT_EQ(rec.drop_shift, 0);
  SetupRepeatTyped(&rec, 438, "45", 1);
  EXPECT_EQ(rec.drop_shift, 5);
  EXPECT_EQ(rec.brick_shift, 0);
  SetupRepeatTyped(&rec, 447, "0", 1);
  EXPECT_EQ(rec.repeat_width, 101);  // 0 gives the image width
  SetupRepeatTyped(&rec, 448, "333", 1);
  EXPECT_EQ(rec.repeat_height, 333);
  SetupRepeatChecked(&rec, 431, 1);
  EXPECT_EQ(rec.repeat_view, 2);
  SetupRepeatChecked(&rec, 431, 0);
  EXPECT_EQ(rec.repeat_view, 1);
  SetupRepeatChecked(&rec, 430, 0);
  EXPECT_EQ(rec.repeat_view, 0);
  SetupRepeatChecked(&rec, 431, 0);
  EXPECT_EQ(rec.repeat_view, 0);
  ImageRec empty{};
  SetupRepeatPicked(&empty, 437, 1);  // no modulo by a size of 0
  SetupRepeatTyped(&empty, 437, "5", 1);
  EXPECT_EQ(empty.brick_shift, 0);
}

}  // namespace

namespace {

TEST(MakeRepeatRules, RubberBandFractionsAndRefusals) {
  ImageRec rec{};
  rec.width = 100;
  rec.height = 60;
  rec.brick_shift = 50;
  MakeRepeatState s;
  MakeRepeatInit(&s, &rec);
  MakeRepeatRect(&s, 10, 10, 49, 29);  // 40 x 20: the brick stays half the tile
  EXPECT_EQ(s.Szx, 40);
  EXPECT_EQ(s.Szy, 20);
  EXPECT_EQ(s.Stepx, 20);
  MakeRepeatTyped(&s, 437, "3/4", 1);  // the numerator is ignored
  EXPECT_EQ(s.Stepx, 10);
  EXPECT_EQ(s.Stepy, 0);
  MakeRepeatTyped(&s, 437, "1/0", 1);  // changes nothing
  EXPECT_EQ(s.Stepx, 10);
  MakeRepeatTyped(&s, 438, "7", 1);
  EXPECT_EQ(s.Stepy, 7);
  EXPECT_EQ(s.Stepx, 0);
  MakeRepeatTyped(&s, 369, "40", 1);  // the drop follows the tile
  EXPECT_EQ(s.Stepy, 14);
  MakeRepeatTyped(&s, 368, "0", 1);  // refused
  EXPECT_EQ(s.Szx, 40);
  MakeRepeatTyped(&s, 369, "-5", 1);
  EXPECT_EQ(s.Szy, 40);
}

}  // namespace
