// Page raster: clipping, bands, the 270-degree turn, text blending and the
// one-colour icon.
#include <gtest/gtest.h>

#include <memory>

#include "design/printclient/printclient.h"

namespace {

struct Free {
  void operator()(PageRec* p) const { PAGE_Free(p); }
};
using Page = std::unique_ptr<PageRec, Free>;

Page White(int w, int h) {
  if (!PAGE_FontPath) PAGE_FontPath = PRINT_FONT_PATH;
  Page p(PAGE_Alloc(w, h));
  PAGE_Clear(p.get(), 0xFFFFFF);
  return p;
}

int Count(PageRec* p, uint32_t colour) {
  int n = 0;
  for (int i = 0; i < p->width * p->height; ++i) n += p->pixels[i] == colour;
  return n;
}

TEST(PageRaster, RectanglesAreCutByClipAndBand) {
  Page p = White(20, 10);
  PAGE_Offset(p.get(), 0, 100);  // the band holds page rows 100..109
  PAGE_FillRect(p.get(), 2, 95, 3, 8, 0x0000FF);  // reaches across the band's top
  EXPECT_EQ(Count(p.get(), 0x0000FF), 3 * 3);
  EXPECT_EQ(*PAGE_GetPointer(p.get(), 2, 100), 0x0000FFu);
  EXPECT_EQ(PAGE_GetPointer(p.get(), 2, 99), nullptr);
  EXPECT_EQ(PAGE_GetPointer(p.get(), 20, 100), nullptr);
  PAGE_SetClip(p.get(), 10, 104, 5, 2);
  PAGE_FillRect(p.get(), 0, 0, 100, 200, 0x00FF00);
  EXPECT_EQ(Count(p.get(), 0x00FF00), 5 * 2);
  EXPECT_EQ(*PAGE_GetPointer(p.get(), 10, 104), 0x00FF00u);
  // Zero and negative sizes draw nothing.
  PAGE_SetClip(p.get(), 0, 0, 0, 0);
  PAGE_FillRect(p.get(), 0, 100, 0, 5, 0xFF0000);
  PAGE_FillRect(p.get(), 0, 100, 5, -3, 0xFF0000);
  EXPECT_EQ(Count(p.get(), 0xFF0000), 0);
}

TEST(PageRaster, TurnedPageMapsLayoutPointsToTheRightEdge) {
  Page p = White(100, 200);
  PAGE_Rotate(p.get(), 270, 100, 200);
  PAGE_FillRect(p.get(), 0, 0, 10, 5, 0x123456);
  EXPECT_EQ(Count(p.get(), 0x123456), 50);
  for (int y = 0; y < 10; ++y)
    for (int x = 95; x < 100; ++x) ASSERT_EQ(*PAGE_GetPointer(p.get(), x, y), 0x123456u) << x << "," << y;
}

TEST(PageRaster, TextBlendsCoverageAndKeepsTheFourthByte) {
  Page p = White(200, 60);
  for (int i = 0; i < 200 * 60; ++i) p->pixels[i] = 0xAAFFFFFF;
  PAGE_DrawText(p.get(), 40, "HIH", 5, 5, 0x000000, 0);
  int black = 0, grey = 0;
  for (int i = 0; i < 200 * 60; ++i) {
    ASSERT_EQ(p->pixels[i] >> 24, 0xAAu);
    const uint32_t c = p->pixels[i] & 0xFFFFFF;
    black += c == 0;
    grey += c != 0 && c != 0xFFFFFF;
  }
  EXPECT_GT(black, 100);  // full coverage writes the text colour exactly
  EXPECT_GT(grey, 0);     // edges blend
  // A lower-case letter missing from a font would be drawn as upper case;
  // with this font both exist, so "h" differs from "H".
  Page a = White(60, 60), b = White(60, 60);
  PAGE_DrawText(a.get(), 40, "H", 5, 5, 0, 0);
  PAGE_DrawText(b.get(), 40, "h", 5, 5, 0, 0);
  EXPECT_NE(Count(a.get(), 0), Count(b.get(), 0));
}

// A font that cannot be opened draws nothing; once the path names a font
// that opens, text shows (the first failure is not kept for good).
// (The font is taken when a page is made.)
TEST(PageRaster, FontPathChangedAfterAFailedOpenIsTried) {
  const char* const good = PRINT_FONT_PATH;
  PAGE_FontPath = "/nonexistent/Print.ttf";
  Page without = White(200, 60);
  PAGE_DrawText(without.get(), 40, "HIH", 5, 5, 0, 0);
  EXPECT_EQ(Count(without.get(), 0), 0);
  PAGE_FontPath = good;
  Page with = White(200, 60);
  PAGE_DrawText(with.get(), 40, "HIH", 5, 5, 0, 0);
  EXPECT_GT(Count(with.get(), 0), 100);
}

TEST(PageRaster, TextLeftOfTheClipShowsOnlyInsideIt) {
  Page p = White(200, 60);
  PAGE_SetClip(p.get(), 30, 0, 200, 60);
  PAGE_DrawText(p.get(), 40, "WWWW", 5, 5, 0, 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(*PAGE_GetPointer(p.get(), x, y), 0xFFFFFFu);
  EXPECT_GT(Count(p.get(), 0), 0);
}

TEST(PageRaster, IconScalesEachBitAndTurns) {
  // A 16 x 2 icon: bit 0 of row 0 and bit 9 of row 1.
  const uint8_t bits[4] = {0x01, 0x00, 0x00, 0x02};
  Page p = White(40, 10);
  PAGE_DrawIcon(p.get(), 0, 0, 16, 2, 32, 4, 0xFF, 0, bits);
  EXPECT_EQ(Count(p.get(), 0xFF), 8);
  EXPECT_EQ(*PAGE_GetPointer(p.get(), 1, 1), 0xFFu);
  EXPECT_EQ(*PAGE_GetPointer(p.get(), 18, 2), 0xFFu);
  EXPECT_EQ(*PAGE_GetPointer(p.get(), 19, 3), 0xFFu);
  // The warning icon at 270 degrees fills a 44-wide, 56-tall rectangle.
  Page t = White(100, 100);
  DrawWarning(t.get(), 0, 0, 56, 44, 0, 270);
  int max_x = 0, max_y = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (*PAGE_GetPointer(t.get(), x, y) == 0) max_x = std::max(max_x, x), max_y = std::max(max_y, y);
  EXPECT_EQ(max_x, 43);
  EXPECT_EQ(max_y, 53);  // the icon's last set column is 53 of 56
  Page u = White(100, 100);
  DrawWarning(u.get(), 0, 0, 56, 44, 0, 0);
  EXPECT_EQ(*PAGE_GetPointer(u.get(), 27, 0), 0u);  // the triangle's tip
  EXPECT_EQ(*PAGE_GetPointer(u.get(), 0, 0), 0xFFFFFFu);
  EXPECT_EQ(*PAGE_GetPointer(u.get(), 10, 43), 0u);  // the base
  // Nothing for a zero size.
  Page z = White(10, 10);
  DrawWarning(z.get(), 0, 0, 0, 44, 0, 0);
  EXPECT_EQ(Count(z.get(), 0), 0);
}

}  // namespace
