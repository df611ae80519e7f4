// The repeat-tile tool's live preview against the tile the builder makes of
// the same design: the folded tile in the canvas corner (white where no cell
// lands, protected values locked) repeated over the canvas with the brick or
// drop shift; and the rubber band's level erased back to the preview.
#include <gtest/gtest.h>

#include "design/files/geomdialogs.h"
#include "design/files/tests/scripted_image.h"
#include "design/imagestore/imagestore_limits.h"

namespace {

using namespace geomtest;

constexpr uint32_t kLock = 0x01000000u;
constexpr int kCanvasW = 100, kCanvasH = 70;

uint32_t Colour(uint32_t v) { return 0x200000u + v; }

class TilePreview : public ScriptedImage {
 protected:
  // The design's display colours, and value 7 protected.
  static void Prepare() {
    const uint32_t entries = 2 * (RLE_size->capacity + 10);
    for (uint32_t v = 0; v < entries; ++v) Image.display_map[v] = Colour(v);
    if (Image.extra && Image.extra->protection) Image.extra->protection[7] = 1;
  }
  static bool Protected(uint32_t v) {
    const uint8_t* p = Image.extra ? Image.extra->protection : nullptr;
    return p && (p[v] || p[v & RLE_size->index_mask]);
  }
};

TEST_F(TilePreview, FoldedTileRepeatedWithItsShift) {
  struct Case {
    const char* brick;
    const char* drop;
  };
  const Case cases[] = {{"1/2", nullptr}, {nullptr, "1/4"}, {"1/1", nullptr}};
  for (const Form& f : {kForms[0], kForms[1], kForms[2]})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " " + (c.brick ? c.brick : c.drop));
      Make(f, 30, 20, 11, 6);
      Prepare();
      View(kCanvasW, kCanvasH);
      MakeRepeatState& s = MakeRepeat_State;
      MakeRepeatInit(&s, &Image);
      MakeRepeatTyped(&s, 368, "12", UNIT_PIXELS);
      MakeRepeatTyped(&s, 369, "8", UNIT_PIXELS);
      if (c.brick) MakeRepeatTyped(&s, 437, c.brick, UNIT_PIXELS);
      if (c.drop) MakeRepeatTyped(&s, 438, c.drop, UNIT_PIXELS);
      Overlay(3);
      MakeRepeat_Preview(3);
      Overlay(3);
      MakeRepeat_Preview(6);
      const std::vector<uint32_t> shown(Canvas[1], Canvas[1] + kCanvasW * kCanvasH);
      // The rubber band's level starts from the preview.
      EXPECT_EQ(std::vector<uint32_t>(Canvas[2], Canvas[2] + kCanvasW * kCanvasH), shown);
      Overlay(4);
      Overlay(4);
      MakeRepeat_Preview(4);
      // One mark for each entry of the protection table (2 x (mask bit + spare)).
      std::vector<bool> locked(2 * (RLE_size->mask_bit + imagestore::kColorSpare));
      for (uint32_t v = 0; v < locked.size(); ++v) locked[v] = Protected(v);
      const int b = s.Stepx, d = s.Stepy;
      ASSERT_EQ(create_repeat(12, 8, b, d, 36, 24), 0);
      const Pixels tile = Current();
      ASSERT_EQ(tile.w, 12);
      for (int Y = 0; Y < kCanvasH; ++Y)
        for (int X = 0; X < kCanvasW; ++X) {
          const int tx = ((X - (Y / 8) * b) % 12 + 12) % 12;
          const int ty = ((Y - (X / 12) * d) % 8 + 8) % 8;
          const uint32_t t = tile.at(tx, ty);
          const uint32_t want = t == 0 ? 0xFFFFFFu : Colour(t) | (locked[t] ? kLock : 0);
          ASSERT_EQ(shown[static_cast<size_t>(Y) * kCanvasW + X], want) << X << "," << Y;
        }
    }
}

// Greys: where cells overlap the darker grey wins, a protected one stays.
TEST_F(TilePreview, GreysKeepTheDarker) {
  Make(kForms[0], 30, 20, 4, 5);
  Image.image_type = IMG_TYPE_GREYS;
  const uint32_t entries = 2 * (RLE_size->capacity + 10);
  auto grey = [](uint32_t i) { return 0x010101u * (255 - (i & 0xFF)); };  // index i is level 255 - i
  for (uint32_t i = 0; i < entries; ++i) Image.display_map[i] = grey(i);
  for (uint32_t i = 0; i < Image.ncolors; ++i) Image.colors[i] = {0, uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)};
  if (Image.extra && Image.extra->protection) Image.extra->protection[7] = 1;
  View(kCanvasW, kCanvasH);
  MakeRepeatState& s = MakeRepeat_State;
  MakeRepeatInit(&s, &Image);
  MakeRepeatTyped(&s, 368, "11", UNIT_PIXELS);  // overlapping cells
  MakeRepeatTyped(&s, 369, "7", UNIT_PIXELS);
  MakeRepeatTyped(&s, 437, "1/3", UNIT_PIXELS);
  Overlay(3);
  MakeRepeat_Preview(3);
  MakeRepeat_Preview(6);
  const std::vector<uint32_t> shown(Canvas[1], Canvas[1] + kCanvasW * kCanvasH);
  MakeRepeat_Preview(4);
  Overlay(4);
  ASSERT_EQ(create_repeat(11, 7, s.Stepx, 0, 33, 21), 0);
  const Pixels tile = Current();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 11; ++x) {
      const uint32_t t = tile.at(x, y);
      ASSERT_EQ(shown[static_cast<size_t>(y) * kCanvasW + x], grey(t) | (Protected(t) ? kLock : 0)) << x << "," << y;
    }
}

TEST_F(TilePreview, ReducedViewAndTileLargerThanTheCanvas) {
  Make(kForms[0], 40, 30, 5, 8);
  Prepare();
  View(kCanvasW, kCanvasH);
  Gl.reduction = 2;
  MakeRepeatState& s = MakeRepeat_State;
  MakeRepeatInit(&s, &Image);  // the whole image, no shift: each pixel on itself
  Overlay(3);
  MakeRepeat_Preview(3);
  MakeRepeat_Preview(6);
  // The tile is 20 x 15 canvas words, each the pixel at twice its place.
  for (int Y = 0; Y < kCanvasH; ++Y)
    for (int X = 0; X < kCanvasW; ++X) {
      const uint32_t v = RLE_GetPixel(&Image, (Y % 15) * 2, (X % 20) * 2);
      ASSERT_EQ(Canvas[1][Y * kCanvasW + X], v == 0 ? 0xFFFFFFu : Colour(v) | (Protected(v) ? kLock : 0)) << X << "," << Y;
    }
  // A tile wider and higher than the canvas is cut at its edges.
  Gl.reduction = 1;
  MakeRepeatTyped(&s, 368, "500", UNIT_PIXELS);
  MakeRepeatTyped(&s, 369, "300", UNIT_PIXELS);
  MakeRepeat_Preview(6);
  const uint32_t first = RLE_GetPixel(&Image, 0, 0);
  EXPECT_EQ(Canvas[1][0], first == 0 ? 0xFFFFFFu : Colour(first) | (Protected(first) ? kLock : 0));
  EXPECT_EQ(Canvas[1][(kCanvasH - 1) * kCanvasW + kCanvasW - 1], 0xFFFFFFu);  // beyond the design
  MakeRepeat_Preview(4);
  Overlay(4);
}

}  // namespace
