// The flood fill against a pixel model's 4-connected fill: run-length, raw
// 16-bit and raw 24-bit classes, the repeat view with and without brick
// shift, both fill options, grey images, a class that grows in mid-fill,
// refusals, and undo restoring every sub-line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/fill_internal.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"
#include "testsupport/fill_model.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace {

uint32_t fill_colour = 0;
uint32_t FixedWrite(uint32_t, int, int) { return fill_colour; }

// The write function adds a colour the full class cannot hold at its
// grow_at-th call: the class grows in the middle of a walk.
int write_calls = 0, grow_at = 0;
uint32_t GrowingWrite(uint32_t, int, int) {
  if (++write_calls == grow_at) {
    ++Image.ncolors;
    SetImageCompression(Image.rle_bits + 1, 0);
  }
  return fill_colour;
}

class FillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SH_InstallModelEvents();
    U_Init();
    DW_Reset();
  }
  void TearDown() override {
    FIL_End();
    U_Reset();
    EXP_Cache(4);
    DW_Reset();
  }

  // A design of textile character: horizontal runs of a few colours, with
  // rows repeated now and then, so regions span runs and rows.
  void Design(int w, int h, uint32_t colours, int b, int palette, std::mt19937& rng) {
    storetest::NewImage(w, h, colours, 0, b);
    for (uint32_t i = 0; i < Image.ncolors; ++i)
      Image.colors[i] = {0, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 29)};
    std::vector<uint32_t> row;
    for (int y = 0; y < h; ++y) {
      if (y == 0 || rng() % 3 == 0) {
        row.clear();
        while (static_cast<int>(row.size()) < w) {
          const uint32_t v = rng() % static_cast<uint32_t>(palette);
          const int run = 1 + static_cast<int>(rng() % 40);
          for (int k = 0; k < run && static_cast<int>(row.size()) < w; ++k) row.push_back(v);
        }
      } else {
        // Shift the row a little: regions join across rows.
        std::rotate(row.begin(), row.begin() + static_cast<long>(rng() % 5), row.end());
      }
      EXP_LineWrite(row.data(), y, 0, w);
    }
    EXP_Cache(9);
    Gl.extent_width = w;
    Gl.extent_height = h;
    Image.state = IMG_STATE_SAVED;
  }

  // The model's fill over pixels whose value is in targets.
  static std::vector<uint32_t> ModelFill(std::vector<uint32_t> px, int x0, int y0, const std::vector<uint32_t>& targets,
                                         uint32_t colour) {
    auto in = [&](uint32_t v) { return std::find(targets.begin(), targets.end(), v) != targets.end(); };
    return filltest::ModelFill(std::move(px), x0, y0, in, colour);
  }

  static int Fill(int x, int y, int option) {
    if (FIL_Prepare(RLE_GetPixel(&Image, y, x), option) != FIL_OK) return FIL_NOTHING;
    U_Start(U_LINES);
    const int r = MakeFill(y, x);
    U_Stop();
    return r;
  }
};

struct FormCase {
  const char* what;
  int b;
  int repeat;  // 0 off, 1 on, 2 on with brick and drop shift
};

TEST_F(FillTest, MatchesTheModelOnEveryStoredForm) {
  const FormCase cases[] = {
      {"run-length", 8, 0},           {"run-length repeat", 8, 1}, {"run-length brick", 8, 2},
      {"raw 16-bit", 16, 0},          {"raw 16-bit brick", 16, 2}, {"raw 24-bit", 18, 0},
      {"raw 24-bit repeat", 18, 1},   {"class 11 brick", 11, 2},
  };
  std::mt19937 rng(45);
  for (const FormCase& c : cases) {
    for (int trial = 0; trial < 6; ++trial) {
      // Wider than two sub-lines: the walks cross sub-line boundaries.
      Design(2300, 40, 12, c.b, 4, rng);
      if (c.repeat) {
        Image.repeat_view = 1;
        Image.brick_shift = c.repeat == 2 ? 700 : 0;
        Image.drop_shift = c.repeat == 2 ? 9 : 0;
      }
      FIL_Begin();
      Dw.settings.func = DW_MODE_NORMAL;
      fill_colour = 9;
      Draw.write = FixedWrite;
      const int x = static_cast<int>(rng() % 2300), y = static_cast<int>(rng() % 40);
      const auto before = storetest::StoredPixels();
      const uint32_t v = before[static_cast<size_t>(y) * 2300 + x];
      const auto want = ModelFill(before, x, y, {v}, 9);
      ASSERT_EQ(Fill(x, y, DW_FILL_SAME), FIL_OK) << c.what;
      ASSERT_EQ(storetest::StoredPixels(), want) << c.what << " trial " << trial << " seed " << x << "," << y;
      EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
      // Undo gives back every sub-line the fill touched.
      Undo();
      ASSERT_EQ(storetest::StoredPixels(), before) << c.what << " undo";
      FIL_End();
    }
  }
}

// The same fills against scikit-image's flood_fill (4-connected) on the
// design's pixels, pixel for pixel, in run-length, raw 16-bit and raw 24-bit
// classes.
TEST_F(FillTest, MatchesScikitImage) {
  const std::string folder = testsupport::NewFolder("fillref");
  std::mt19937 rng(54);
  for (int b : {7, 12, 16, 17, 18}) {
    {
      Design(2100, 60, 12, b, 3, rng);
      FIL_Begin();
      fill_colour = 10;
      Draw.write = FixedWrite;
      const int x = static_cast<int>(rng() % 2100), y = static_cast<int>(rng() % 60);
      const auto before = storetest::StoredPixels();
      const std::string in = folder + "/in.u32", out = folder + "/out.u32";
      ASSERT_TRUE(testsupport::WriteFile(
          in, std::string_view(reinterpret_cast<const char*>(before.data()), before.size() * sizeof(uint32_t))));
      ASSERT_EQ(testsupport::RunProgram({FILL_PYTHON, FILL_REF, "2100", "60", std::to_string(x), std::to_string(y), "10",
                                         in, out}),
                0);
      const std::string ref = testsupport::ReadFile(out);
      ASSERT_EQ(ref.size(), before.size() * sizeof(uint32_t));
      std::vector<uint32_t> want(before.size());
      std::memcpy(want.data(), ref.data(), ref.size());
      ASSERT_EQ(Fill(x, y, DW_FILL_SAME), FIL_OK);
      ASSERT_EQ(storetest::StoredPixels(), want) << "class " << b << " seed " << x << "," << y;
      FIL_End();
    }
  }
}

// The design exported to PNG before and after a fill, in run-length, raw
// 16-bit and raw 24-bit classes: scikit-image's flood_fill of the first
// file gives the second, pixel for pixel.
TEST_F(FillTest, ExportedFillMatchesScikitImage) {
  const std::string folder = testsupport::NewFolder("fillpng");
  std::mt19937 rng(77);
  std::vector<std::string> args{FILL_PYTHON, FILL_PNG_REF};
  for (int b : {8, 16, 18}) {
    Design(2100, 60, 12, b, 3, rng);
    FIL_Begin();
    fill_colour = 10;
    Draw.write = FixedWrite;
    const int x = static_cast<int>(rng() % 2100), y = static_cast<int>(rng() % 60);
    const std::string before = folder + "/before" + std::to_string(b) + ".png",
                      after = folder + "/after" + std::to_string(b) + ".png";
    ASSERT_EQ(ExportImage(before.c_str(), ZEF_FORMAT_PNG, 0), 0) << "class " << b;
    ASSERT_EQ(Fill(x, y, DW_FILL_SAME), FIL_OK);
    ASSERT_EQ(ExportImage(after.c_str(), ZEF_FORMAT_PNG, 0), 0) << "class " << b;
    args.insert(args.end(), {before, after, std::to_string(x), std::to_string(y)});
    FIL_End();
  }
  // The script prints, class by class, the count of differing pixels and the
  // first of them.
  EXPECT_EQ(testsupport::RunProgram(args), 0);
}

TEST_F(FillTest, SquareOfOneColourIsFilledExactly) {
  storetest::NewImage(300, 300, 16, 0, 8);
  std::vector<uint32_t> row(300, 5);
  for (int y = 0; y < 300; ++y) {
    std::fill(row.begin(), row.end(), 5u);
    if (y >= 100 && y < 200) std::fill(row.begin() + 100, row.begin() + 200, 3u);
    EXP_LineWrite(row.data(), y, 0, 300);
  }
  EXP_Cache(9);
  FIL_Begin();
  fill_colour = 9;
  Draw.write = FixedWrite;
  ASSERT_EQ(Fill(150, 150, DW_FILL_SAME), FIL_OK);
  const auto px = storetest::StoredPixels();
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const bool inside = x >= 100 && x < 200 && y >= 100 && y < 200;
      ASSERT_EQ(px[static_cast<size_t>(y) * 300 + x], inside ? 9u : 5u) << x << "," << y;
    }
}

TEST_F(FillTest, UnprotectedOptionStopsAtProtectedColours) {
  std::mt19937 rng(7);
  Design(1500, 30, 12, 8, 3, rng);
  // Colour 7, scattered over the design, is protected.
  std::vector<uint32_t> px = storetest::StoredPixels();
  for (size_t i = 0; i < px.size(); i += 97) px[i] = 7;
  for (int y = 0; y < 30; ++y) EXP_LineWrite(px.data() + static_cast<size_t>(y) * 1500, y, 0, 1500);
  EXP_Cache(9);
  Image.extra->protection[7] = 1;
  FIL_Begin();
  fill_colour = 9;
  Draw.write = FixedWrite;
  int x = 0, y = 0;
  while (px[static_cast<size_t>(y) * 1500 + x] == 7) ++x;
  std::vector<uint32_t> targets;
  for (uint32_t k = 0; k < Image.ncolors; ++k)
    if (k != 7) targets.push_back(k);
  // The fill colour is a target too: once written it is no longer one, so
  // the model leaves it out from the start (no pixel has it before).
  targets.erase(std::find(targets.begin(), targets.end(), 9u));
  const auto want = ModelFill(px, x, y, targets, 9);
  ASSERT_EQ(Fill(x, y, DW_FILL_UNPROTECTED), FIL_OK);
  EXPECT_EQ(storetest::StoredPixels(), want);
  // A click on a protected pixel does nothing.
  EXPECT_EQ(FIL_Prepare(7, DW_FILL_SAME), FIL_NOTHING);
}

TEST_F(FillTest, GreyRegionIsTheColoursNearTheClickedOne) {
  storetest::NewImage(200, 3, 256, 0, 9);
  Image.image_type = IMG_TYPE_GREYS;
  for (uint32_t i = 0; i < 256; ++i) Image.colors[i] = {0, static_cast<uint8_t>(255 - i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(255 - i)};
  // Red values along row 1: 100 at the click, then 81 .. 119 within reach,
  // 80 and 120 stopping the fill; rows 0 and 2 are red 0 (index 255).
  auto index_of_red = [](int r) { return static_cast<uint32_t>(255 - r); };
  std::vector<uint32_t> row(200, index_of_red(0));
  for (int y : {0, 2}) EXP_LineWrite(row.data(), y, 0, 200);
  row[100] = index_of_red(100);
  row[101] = index_of_red(119);
  row[102] = index_of_red(120);
  row[103] = index_of_red(100);
  row[99] = index_of_red(81);
  row[98] = index_of_red(80);
  row[97] = index_of_red(100);
  EXP_LineWrite(row.data(), 1, 0, 200);
  EXP_Cache(9);
  FIL_Begin();
  Dw.settings.func = DW_MODE_NORMAL;
  Dw.settings.density = 40;
  ASSERT_EQ(Fill(100, 1, DW_FILL_SAME), FIL_OK);
  const auto px = storetest::StoredPixels();
  EXPECT_EQ(px[200 + 99], 40u);
  EXPECT_EQ(px[200 + 100], 40u);
  EXPECT_EQ(px[200 + 101], 40u);
  EXPECT_EQ(px[200 + 102], index_of_red(120));
  EXPECT_EQ(px[200 + 103], index_of_red(100));
  EXPECT_EQ(px[200 + 98], index_of_red(80));
  EXPECT_EQ(px[200 + 97], index_of_red(100));
  EXPECT_EQ(GetReserveFillMode(), 0);  // a grey fill is a reserve fill
}

TEST_F(FillTest, ClickThatChangesNothingIsRefused) {
  storetest::NewImage(50, 5, 16, 0, 8);
  FIL_Begin();
  fill_colour = 0;
  Draw.write = FixedWrite;
  EXPECT_EQ(FIL_Prepare(0, DW_FILL_SAME), FIL_NOTHING);
  EXPECT_EQ(GetReserveFillMode(), 1);
}

// A write that grows the size class in the middle of a walk still fills the
// whole run through the seed, left and right, in every storage the growth
// passes through.
TEST_F(FillTest, ClassGrowthInMidFillKeepsTheWholeRegion) {
  struct {
    int b;
    int seed_x;
    int grow_at;  // the call of the write function that grows the class
  } cases[] = {{8, 1500, 2}, {8, 1500, 4}, {8, 2, 3}, {15, 1100, 5}, {16, 2000, 3}, {17, 700, 6}, {17, 700, 2}};
  std::mt19937 rng(3);
  for (auto c : cases) {
    Design(2300, 20, RLE_row(c.b, 0)->capacity, c.b, 3, rng);
    FIL_Begin();
    write_calls = 0;
    grow_at = c.grow_at;
    fill_colour = 9;
    Draw.write = GrowingWrite;
    const auto before = storetest::StoredPixels();
    const uint32_t v = before[static_cast<size_t>(10) * 2300 + c.seed_x];
    const auto want = ModelFill(before, c.seed_x, 10, {v}, 9);
    ASSERT_EQ(Fill(c.seed_x, 10, DW_FILL_SAME), FIL_OK);
    ASSERT_EQ(Image.rle_bits, c.b + 1) << c.b;
    ASSERT_EQ(storetest::StoredPixels(), want) << "class " << c.b;
    Undo();
    const auto back = storetest::StoredPixels();
    // Undo restores the pixels (the class stays as grown).
    ASSERT_EQ(back, before) << "class " << c.b;
    FIL_End();
  }
}

}  // namespace
