// Combination hash on designs of 2 to 48 layers: colours added pixel by
// pixel and regenerated give the same indices, combination table and palette
// as they always have (pinned digests), the indices follow first appearance,
// and every colour is found again at its own index.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"

namespace {

using layertest::NewLayered;
using layertest::Row;

constexpr int kWidth = 240;
constexpr int kHeight = 40;

uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t k = 0; k < bytes; ++k) h = (h ^ p[k]) * 0x100000001B3ull;
  return h;
}

// The levels of pixel (x, y): motifs per layer on their own lattice, many of
// them odd, with grounds of level 0 between them.
void DesignCombination(int x, int y, int n, int levels, uint8_t* q) {
  q[0] = 0;
  for (int L = 1; L < n; ++L) {
    const int cx = (x + 7 * L) % (9 + L), cy = (y + 3 * L) % (5 + L % 7);
    const bool inked = (cx + cy + L) % 4 != 0;
    q[L] = inked ? static_cast<uint8_t>((cx * 3 + cy * 5 + L) % levels) : 0;
  }
}

struct Digest {
  uint32_t colors;
  uint64_t added;  // indices as the pixels were added
  uint64_t regen;  // indices, combinations and palette after regeneration
};

Digest PaintAndRegenerate(int n, int levels) {
  NewLayered(kWidth, kHeight, n, levels);
  std::vector<uint32_t> row(kWidth);
  uint8_t q[imagestore::kLayerMax] = {};
  uint64_t added = 0xCBF29CE484222325ull;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      DesignCombination(x, y, n, levels, q);
      row[static_cast<size_t>(x)] = Q_AddColor(q);
    }
    added = Fnv(added, row.data(), row.size() * sizeof(uint32_t));
    EXP_LineWrite(row.data(), y, 0, kWidth);
  }
  Q_Regen(0);
  uint64_t regen = 0xCBF29CE484222325ull;
  const auto pixels = storetest::SpanPixels();
  regen = Fnv(regen, pixels.data(), pixels.size() * sizeof(uint32_t));
  regen = Fnv(regen, Image.combinations, static_cast<size_t>(Image.ncolors) * n);
  for (uint32_t k = 0; k < Image.ncolors; ++k) {
    const uint8_t rgb[3] = {Image.colors[k].r, Image.colors[k].g, Image.colors[k].b};
    regen = Fnv(regen, rgb, 3);
  }
  return {Image.ncolors, added, regen};
}

class LayerHashTest : public ::testing::Test {
 protected:
  void SetUp() override { U_Init(); }
  void TearDown() override { U_Reset(); }
};

struct Case {
  int layers;
  int levels;
  Digest expect;
};

// Digests of the numbering the model has always given these designs.
const Case kCases[] = {
    {2, 256, {41u, 0x3E548D0875BCC225ull, 0x769CF10CA81874F7ull}},
    {3, 256, {1791u, 0xD2E1737E059DB4F7ull, 0xBB26FBAB40BB1730ull}},
    {4, 256, {6088u, 0xD72FED303697C1CBull, 0xEF68B6D1BCECE14Aull}},
    {5, 64, {8676u, 0xC5B4CDE16EAD19E1ull, 0x6C1E2EAE96438E3Dull}},
    {8, 32, {9524u, 0x6AEB25D23C836FB9ull, 0x60BBC291880298FAull}},
    {9, 32, {9593u, 0xDDD9E185D63F59D6ull, 0x7B4C4702B02B1ACDull}},
    {12, 32, {9602u, 0xDF5F6E58B12BBE31ull, 0x845C9DB33ABF1BB7ull}},
    {16, 16, {9581u, 0x6483B3EAA4DD4100ull, 0xF31C82DF35A5E69Cull}},
    {24, 16, {9595u, 0xF0F19F66B1563EBEull, 0x883582D2922C2884ull}},
    {32, 16, {9602u, 0xDF5F6E58B12BBE31ull, 0x4EC58ACD2A0FAFD9ull}},
    {40, 16, {9602u, 0xDF5F6E58B12BBE31ull, 0xD74FE7569F3A2063ull}},
    {48, 16, {9602u, 0xDF5F6E58B12BBE31ull, 0x010121B1C50A4AD6ull}},
};

TEST_F(LayerHashTest, SameIndicesAndPaletteFrom2To48Layers) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.layers);
    const Digest d = PaintAndRegenerate(c.layers, c.levels);
    EXPECT_EQ(d.colors, c.expect.colors);
    EXPECT_EQ(d.added, c.expect.added);
    EXPECT_EQ(d.regen, c.expect.regen);
    // Indices in order of first appearance, each combination found at its own.
    const auto pixels = storetest::SpanPixels();
    std::map<uint32_t, uint32_t> seen;
    uint32_t next = 0;
    for (size_t p = 0; p < pixels.size(); ++p)
      if (!seen.count(pixels[p])) {
        ASSERT_EQ(pixels[p], next) << p;
        seen[pixels[p]] = next++;
      }
    for (uint32_t k = 0; k < Image.ncolors; ++k)
      ASSERT_EQ(quadri_h_search(Row(k).data()), static_cast<int32_t>(k)) << k;
  }
}

}  // namespace
