// The contour cut driven by scripted clicks: cancel, a click off the image,
// and the traced region cut into the work file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/files/tests/scripted_image.h"

namespace {

using namespace geomtest;
using P = std::vector<std::pair<int, int>>;

// An indexed 8-bit image drawn from rows of characters: '.' 0, digits their value.
void Draw(const std::vector<const char*>& rows, int type = IMG_TYPE_INDEXED) {
  const int w = static_cast<int>(std::strlen(rows[0])), h = static_cast<int>(rows.size());
  storetest::NewImage(w, h, 256, 0, 9);
  Image.image_type = static_cast<uint8_t>(type);
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = rows[static_cast<size_t>(y)][x] == '.' ? 0 : rows[static_cast<size_t>(y)][x] - '0';
    ISL_store(y, -1, row.data());
  }
}

P Points(VertexRec* v, int n) {
  P out;
  for (int i = 0; i < n; ++i) out.emplace_back(v[i].x, v[i].y);
  std::free(v);
  return out;
}

class Contour : public ScriptedImage {};

TEST_F(Contour, ContourCutFromAClick) {
  Draw({"........", "..22....", "..222...", "..2222..", "........"});
  View(200, 100);
  int x = -1, y = -1, error = 7, count = 7;
  // The second button cancels.
  scripttest::script = {{XE_PRESS2, 3, 2}};
  EXPECT_EQ(Cut_Contour("cut", &x, &y, &error, &count), nullptr);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ZK_CursorDepth(), 0);
  // A click off the image asks again; then the region of 2.
  scripttest::script = {{XE_PRESS1, 150, 50}, {XE_PRESS1, 3, 2}};
  VertexRec* v = Cut_Contour("cut", &x, &y, &error, &count);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(Points(v, count), (P{{2, 3}, {3, 3}, {5, 3}, {4, 2}, {3, 1}, {2, 1}, {2, 1}, {2, 2}, {2, 2}}));
  const Pixels got = Read(FT_AREA);
  ASSERT_EQ(got.w, 4);
  ASSERT_EQ(got.h, 3);
  // The region's pixels are kept; the rest of the box is masked background.
  const uint32_t bit = RLE_row(9, 1)->mask_bit;
  const char* want[3] = {"22..", "222.", "2222"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got.at(c, r), want[r][c] == '2' ? 2u : bit) << c << "," << r;
  unlink(FT_AREA);
}

}  // namespace
