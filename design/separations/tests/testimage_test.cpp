// Screen fitting on the image store, headless: the grey step test images,
// the screen cell made from the image and the image made from the cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "design/base/globals.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/separations.h"
#include "design/separations/sp_internal.h"
#include "testsupport/store_fixture.h"

namespace {

uint32_t Pixel(int x, int y) {
  uint32_t v = 0;
  EXP_LineRead(&v, y, x, 1);
  return v;
}

TEST(TestImage, StepsInReadingOrderOnWhite) {
  const SpTestGeometry a = SP_TestImageGeometry(100), b = SP_TestImageGeometry(256);
  EXPECT_EQ(a.width, 2420);
  EXPECT_EQ(a.height, 1720);
  EXPECT_EQ(b.width, 3860);
  EXPECT_EQ(b.height, 2740);
  EXPECT_EQ(SP_TestGrey(50, 100), 127);
  EXPECT_EQ(SP_TestGrey(0, 256), 255);
  EXPECT_EQ(SP_TestGrey(255, 256), 0);

  storetest::NewImage(10, 10, 2);
  Image.state = IMG_STATE_SAVED;
  CreateTestImage(100);
  ASSERT_EQ(Image.width, 2420);
  ASSERT_EQ(Image.height, 1720);
  ASSERT_EQ(Image.ncolors, 100u);
  EXPECT_EQ(Image.colors[50].r, 127);
  EXPECT_EQ(Image.colors[99].g, 0);
  EXPECT_EQ(Pixel(10, 10), 0u);                    // the white gap
  EXPECT_EQ(Pixel(20 + 5, 20 + 5), 0u);            // step 0 is white too
  EXPECT_EQ(Pixel(20 + 240 + 5, 20 + 5), 1u);      // step 1, second column
  EXPECT_EQ(Pixel(20 + 5, 20 + 5 * 170 + 5), 50u); // row 5, column 0
  EXPECT_EQ(Pixel(2420 - 21, 1720 - 21), 99u);     // the last step, bottom right
  EXPECT_EQ(Pixel(2420 - 10, 1720 - 10), 0u);
}

TEST(TestImage, CellFromImageAndImageFromCell) {
  storetest::NewImage(2000, 500, 3);
  Image.colors[0] = {0, 255, 255, 255};
  Image.colors[1] = {0, 0, 0, 0};
  Image.colors[2] = {0, 100, 150, 200};
  Image.resolution = 12;
  Image.state = IMG_STATE_SAVED;
  std::vector<uint32_t> row(2000);
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 2000; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>((x + y) % 3);
    ISL_store(y, -1, row.data());
  }
  SP_SetScreen(EFX_Create(nullptr, nullptr));
  std::snprintf(Gl.screen_name, sizeof Gl.screen_name, "Round.efx");
  ASSERT_EQ(img_to_ret(), 1);
  ASSERT_NE(ScreenData, nullptr);
  EXPECT_EQ(ScreenData->width, 1024);
  EXPECT_EQ(ScreenData->height, 500);
  EXPECT_EQ(ScreenData->type, 0);
  EXPECT_EQ(ScreenData->resolution, 12);
  EXPECT_EQ(ScreenData->levels & 0xFFFF, 256u);
  EXPECT_STREQ(Gl.screen_name, "");
  EXPECT_EQ(Gl.screener->screen, ScreenData);
  // Darker pixels get higher thresholds after equalisation: black above grey
  // above white.
  const uint8_t* cell = EFX_Cell(ScreenData);
  EXPECT_GT(cell[1], cell[2]);  // (1,0) black, (2,0) the grey
  EXPECT_GT(cell[2], cell[0]);  // the grey above white

  ret_to_img();
  ASSERT_EQ(Image.width, 1024);
  ASSERT_EQ(Image.height, 500);
  EXPECT_EQ(Image.ncolors, 256u);
  EXPECT_EQ(Image.colors[0].r, 255);
  EXPECT_EQ(Image.colors[255].r, 0);
  EXPECT_EQ(Image.repeat_view, 2);
  for (int y : {0, 1, 499})
    for (int x : {0, 1, 2, 1023}) EXPECT_EQ(Pixel(x, y), cell[static_cast<size_t>(y) * 1024 + x]) << x << "," << y;
  SP_SetScreen(nullptr);
}

}  // namespace
