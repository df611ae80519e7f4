// The text tool's glyphs against FreeType's own rendering of the same face,
// size and matrix (made here with a library handle of the test's own), at
// several angles with and without anti-aliasing; the write rules of indexed,
// grey and layered images; protected colours and mask bits; Mac Roman bytes
// through a Unicode face; the text, size and grab rules; undo.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/text.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"

namespace {

const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int W = 240, H = 240;

// FreeType's coverage of the text drawn from (ox, oy) along angle a (radians),
// pixel by pixel: the reference the tool is held to.
std::map<std::pair<int, int>, int> Reference(const std::string& text, int size, double a, int ox, int oy, bool aa) {
  std::map<std::pair<int, int>, int> out;
  FT_Library library = nullptr;
  FT_Face f = nullptr;
  if (FT_Init_FreeType(&library) != 0) return out;
  if (FT_New_Face(library, kSans, 0, &f) == 0) {
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size));
    FT_Matrix m{static_cast<FT_Fixed>(std::cos(a) * 65536), static_cast<FT_Fixed>(-std::sin(a) * 65536),
                static_cast<FT_Fixed>(std::sin(a) * 65536), static_cast<FT_Fixed>(std::cos(a) * 65536)};
    FT_Vector pen{0, 0};
    for (unsigned char c : text) {
      FT_Set_Transform(f, &m, &pen);
      FT_Load_Char(f, c, FT_LOAD_RENDER | (aa ? 0 : FT_LOAD_TARGET_MONO));
      const FT_Bitmap& b = f->glyph->bitmap;
      for (unsigned r = 0; r < b.rows; ++r)
        for (unsigned k = 0; k < b.width; ++k) {
          const uint8_t* row = b.buffer + static_cast<size_t>(r) * b.pitch;
          const int cover = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[k / 8] >> (7 - k % 8)) & 1) * 255 : row[k];
          if (cover == 0) continue;
          const int x = ox + f->glyph->bitmap_left + static_cast<int>(k), y = oy - f->glyph->bitmap_top + static_cast<int>(r);
          out[{x, y}] = cover;  // a later glyph's pixel replaces an earlier one's
        }
      pen.x += f->glyph->advance.x;
      pen.y += f->glyph->advance.y;
    }
    FT_Done_Face(f);
  }
  FT_Done_FreeType(library);
  return out;
}

uint32_t Pixel(int x, int y) {
  uint32_t v = 0;
  EXP_LineRead(&v, y, x, 1);
  return v;
}

class TextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(InitFreeType(), 0);
    dir = std::filesystem::temp_directory_path() / ("velmora-text-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kSans, dir / "DejaVuSans.ttf", std::filesystem::copy_options::overwrite_existing);
    const std::string folder = dir.string();
    const char* folders[] = {folder.c_str()};
    ASSERT_EQ(DW_BuildFontRegistry(folders, 1, 0), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
  void SetUp() override {
    SH_InstallModelEvents();
    U_Init();
    DW_Reset();
    TXT_Reset();
    CurrentFont = CurrentStyle = 0;
    ASSERT_EQ(LoadFont(), 1);
  }
  void TearDown() override {
    U_Reset();
    EXP_Cache(4);
    DW_Reset();
  }
  void Indexed() {
    storetest::NewImage(W, H, 16, 1, 0);
    Image.state = IMG_STATE_SAVED;
  }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) ASSERT_EQ(TXT_Key(static_cast<unsigned char>(*p)), TXT_OK);
  }
  // A layered image of 3 layers filled with the combination {1, 40, 90}, layer
  // 1 selected with tone 200 at full density, and the text "I" of height 80 on
  // a level base from (50, 150) to (150, 150); the image's rows as filled.
  std::vector<uint32_t> LayeredWithAnI() {
    layertest::NewLayered(W, H, 3, 256);
    Image.state = IMG_STATE_SAVED;
    uint8_t q[imagestore::kLayerMax] = {1, 40, 90};
    const uint32_t old = Q_AddColor(q);
    std::vector<uint32_t> row(W, old);
    for (int y = 0; y < H; ++y) EXP_LineWrite(row.data(), y, 0, W);
    Dw.selected[1] = 1;
    Dw.selected[2] = 0;
    Dw.tones[1] = 200;
    Dw.settings.density = 255;
    TXT_Open();
    Type("I");
    Txt.height = 80;
    Txt.base[0] = {50, 150, 0, 0};
    Txt.base[1] = {150, 150, 0, 0};
    return row;
  }
  static std::filesystem::path dir;
};
std::filesystem::path TextTest::dir;

// Glyphs at 0, 90, 180 and 33 degrees on an indexed image: exactly
// FreeType's set bits take the current colour, nothing else changes.
TEST_F(TextTest, IndexedGlyphsAreFreeTypesBitsAtEveryAngle) {
  struct Case {
    double degrees;
    VertexRec end;
  };
  const VertexRec start{120, 120, 0, 0};
  for (const Case c : {Case{0, {200, 120, 0, 0}}, Case{90, {120, 20, 0, 0}}, Case{180, {20, 120, 0, 0}},
                       Case{33, {120 + 84, 120 - 55, 0, 0}}}) {
    Indexed();
    U_Reset();
    U_Init();
    TXT_Open();
    Type("Wave 7g");
    Txt.height = 36;
    Txt.antialias = 1;  // indexed images ignore it
    Txt.base[0] = start;
    Txt.base[1] = c.end;
    Dw.color = 5;
    ZK_DrawText(0);
    const double a = std::atan2(-static_cast<double>(c.end.y - start.y), static_cast<double>(c.end.x - start.x));
    const auto ref = Reference("Wave 7g", 36, a, start.x, start.y, false);
    ASSERT_GT(ref.size(), 100u);
    int wrong = 0, set = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool in = ref.count({x, y}) > 0;
        set += in;
        wrong += (Pixel(x, y) & ~RLE_size->mask_bit) != (in ? 5u : 0u);
      }
    EXPECT_EQ(wrong, 0) << c.degrees << " degrees";
    EXPECT_GT(set, 100) << c.degrees;
  }
}

// Grey images with anti-aliasing, at 0, 90, 180 and 33 degrees: each pixel
// moves from its grey towards the current one by FreeType's coverage times
// the density.
TEST_F(TextTest, GreyGlyphsBlendByCoverageAndDensity) {
  const VertexRec start{120, 120, 0, 0};
  const VertexRec ends[] = {{200, 120, 0, 0}, {120, 20, 0, 0}, {20, 120, 0, 0}, {120 + 84, 120 - 55, 0, 0}};
  for (int density : {255, 128})
    for (const VertexRec& end : ends) {
      storetest::NewImage(W, H, 256, 0, 9);
      Image.image_type = IMG_TYPE_GREYS;
      std::vector<uint32_t> row(W, 40);
      for (int y = 0; y < H; ++y) EXP_LineWrite(row.data(), y, 0, W);
      Image.state = IMG_STATE_SAVED;
      TXT_Open();
      ASSERT_EQ(Txt.antialias, 1);
      Type("Sel");
      Txt.height = 48;
      Txt.base[0] = start;
      Txt.base[1] = end;
      Dw.settings.density = static_cast<uint8_t>(density);
      ZK_DrawText(0);
      const double a = std::atan2(-static_cast<double>(end.y - start.y), static_cast<double>(end.x - start.x));
      const auto ref = Reference("Sel", 48, a, start.x, start.y, true);
      int wrong = 0, full = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          auto it = ref.find({x, y});
          const int cover = it == ref.end() ? 0 : it->second * density / 255;
          const uint32_t want = cover ? static_cast<uint32_t>((cover * density + (255 - cover) * 40) / 255) : 40u;
          wrong += Pixel(x, y) != want;
          full += it != ref.end() && it->second == 255;
        }
      EXPECT_EQ(wrong, 0) << density << " towards " << end.x << "," << end.y;
      EXPECT_GT(full, 50);
    }
}

TEST_F(TextTest, ProtectedColoursAndMaskBitsStayAndUndoRestores) {
  Indexed();
  const uint32_t mask = RLE_size->mask_bit;
  std::vector<uint32_t> row(W);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) row[x] = static_cast<uint32_t>(x % 3) | (y % 2 ? mask : 0);
    EXP_LineWrite(row.data(), y, 0, W);
  }
  const uint32_t half = mask + imagestore::kColorSpare;
  std::memset(Image.extra->protection, 0, 2 * half);
  Image.extra->protection[1] = 1;
  const auto before = storetest::StoredPixels();
  TXT_Open();
  Type("MMM");
  Txt.height = 60;
  Txt.base[0] = {10, 100, 0, 0};
  Txt.base[1] = {100, 100, 0, 0};
  Dw.color = 7;
  ZK_DrawText(0);
  const auto ref = Reference("MMM", 60, 0, 10, 100, false);
  for (const auto& [p, cover] : ref) {
    const auto [x, y] = p;
    const uint32_t v = Pixel(x, y);
    EXPECT_EQ(v & mask, y % 2 ? mask : 0u);
    EXPECT_EQ(v & ~mask, x % 3 == 1 ? 1u : 7u);
  }
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);
}

TEST_F(TextTest, LayeredRules) {
  const std::vector<uint32_t> row = LayeredWithAnI();
  const auto ref = Reference("I", 80, 0, 50, 150, true);
  // Not reserve: a selected layer blends towards its target tone, the others keep.
  ZK_DrawText(0);
  for (const auto& [p, cover] : ref) {
    const uint8_t* got = Image.combinations + static_cast<size_t>(Pixel(p.first, p.second)) * Image.n_layers;
    const int b = Image.layers[1].position[40];
    EXPECT_EQ(got[1], q_int_tone[1][(cover * 200 + (255 - cover) * b) / 255]);
    EXPECT_EQ(got[2], 90);
    EXPECT_EQ(got[0], 1);
  }
  // Reserve: full cover gives the current colour's combination; part cover
  // fades the unselected layers from the second on.
  for (int y = 0; y < H; ++y) EXP_LineWrite(row.data(), y, 0, W);
  Dw.settings.reserve = 1;
  ZK_DrawText(0);
  const uint32_t current = qcreate_currentcolor();
  for (const auto& [p, cover] : ref) {
    const uint32_t v = Pixel(p.first, p.second);
    if (cover == 255) {
      EXPECT_EQ(v, current);
      continue;
    }
    const uint8_t* got = Image.combinations + static_cast<size_t>(v) * Image.n_layers;
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[2], q_int_tone[2][(255 - cover) * Image.layers[2].position[90] / 255]);
  }
}

// The preview on a layered image shows, at each covered display pixel, the
// colour of the combination the write gives the image point behind it (over
// every layer), and adds no colour to the table.
TEST_F(TextTest, LayeredPreviewShowsTheNewCombinations) {
  LayeredWithAnI();
  Gl.magnification = Gl.reduction = 1;
  Gl.origin_x = Gl.origin_y = 0;
  ASSERT_EQ(SH_AllocCanvases(W, H), 0);
  struct Canvases {
    ~Canvases() { SH_AllocCanvases(0, 0); }
  } canvases;
  const auto ref = Reference("I", 80, 0, 50, 150, true);
  ASSERT_FALSE(ref.empty());
  auto shown = [](const uint8_t* combination) {
    int r = 0, g = 0, b = 0;
    Q_ComputeColor(combination, Q_ALL_SELECTED, &r, &g, &b);
    return Q_RGB(r, g, b);
  };
  for (int reserve : {0, 1}) {
    Dw.settings.reserve = static_cast<uint8_t>(reserve);
    const uint32_t colours = Image.ncolors;
    ZK_DrawText(1);
    EXPECT_EQ(Image.ncolors, colours);
    const uint32_t* level = Canvas[std::clamp<int>(Gl.overlay_level, 0, view::kMaxOverlayLevels - 1)];
    ASSERT_NE(level, nullptr);
    for (const auto& [p, cover] : ref) {
      uint8_t want[imagestore::kLayerMax] = {1, 40, 90};
      if (reserve && cover == 255) {
        q_currentcolor_combination(want);
      } else {
        const int b = Image.layers[1].position[40];
        want[1] = q_int_tone[1][(cover * 200 + (255 - cover) * b) / 255];
        if (reserve) want[2] = q_int_tone[2][(255 - cover) * Image.layers[2].position[90] / 255];
      }
      EXPECT_EQ(level[static_cast<size_t>(p.second) * SCRX + p.first] & 0xFFFFFF, shown(want))
          << reserve << " " << p.first << "," << p.second << " cover " << cover;
    }
  }
}

TEST_F(TextTest, MacRomanBytesThroughAUnicodeFace) {
  // 0x8E is "é" in Mac Roman; DejaVu Sans has a Unicode map only in use.
  FT_Library library = nullptr;
  FT_Face f = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, kSans, 0, &f), 0);
  EXPECT_EQ(TXT_GlyphIndex(0x8E), FT_Get_Char_Index(f, 0xE9));
  EXPECT_EQ(TXT_GlyphIndex(0xA5), FT_Get_Char_Index(f, 0x2022));  // bullet
  EXPECT_EQ(TXT_GlyphIndex('A'), FT_Get_Char_Index(f, 'A'));
  EXPECT_NE(TXT_GlyphIndex(0x8E), FT_Get_Char_Index(f, 0x8E));
  FT_Done_Face(f);
  FT_Done_FreeType(library);
}

TEST_F(TextTest, TextSizeAndGrabRules) {
  Indexed();
  TXT_Open();
  EXPECT_EQ(Txt.antialias, 0);  // indexed
  EXPECT_EQ(Txt.length, 0);
  EXPECT_EQ(TXT_Key(512), TXT_IGNORED);  // backspace on the placeholder
  EXPECT_EQ(TXT_Key('x'), TXT_OK);
  EXPECT_STREQ(Txt.text, "x");           // the first key replaces the placeholder
  for (int i = 1; i < TXT_MAX; ++i) ASSERT_EQ(TXT_Key('a'), TXT_OK);
  EXPECT_EQ(TXT_Key('b'), TXT_REFUSED);  // 199 characters at most
  EXPECT_EQ(Txt.length, TXT_MAX);
  EXPECT_EQ(TXT_Key(512), TXT_OK);
  EXPECT_EQ(Txt.length, TXT_MAX - 1);
  for (long bad : {0L, 10001L, -5L}) EXPECT_EQ(TXT_SetHeight(bad), TXT_IGNORED);
  EXPECT_EQ(Txt.height, 100);
  EXPECT_EQ(TXT_SetHeight(10000), TXT_OK);
  Txt.base[0] = {10, 10, 1, 0};
  Txt.base[1] = {100, 10, 1, 0};
  EXPECT_EQ(TXT_Grab(13, 13), TXT_GRAB_START);
  EXPECT_EQ(TXT_Grab(96, 7), TXT_GRAB_END);
  EXPECT_EQ(TXT_Grab(50, 20), TXT_GRAB_BOTH);
  TXT_Drag(50, 20, 60, 25);
  EXPECT_EQ(Txt.base[0].x, 20);
  EXPECT_EQ(Txt.base[1].y, 15);
  EXPECT_EQ(TXT_SetStyle(5), TXT_IGNORED);
  EXPECT_EQ(TXT_SetFamily(-1), TXT_IGNORED);
}

// A family of more than 24 styles lists its first 24; a style beyond them is
// ignored. (The registry is built again for the next tests.)
TEST_F(TextTest, AFamilyKeepsItsFirst24StylesInThePanel) {
  DW_BuildFontRegistry(nullptr, 0, 0);
  for (int k = 0; k < 30; ++k) AddFont(kSans, "Zed", ("W" + std::to_string(k)).c_str(), 0);
  ASSERT_EQ(NumFonts, 1);
  CurrentFont = 0;
  EXPECT_EQ(TXT_StyleCount(), TXT_STYLES_MAX);
  CurrentStyle = 5;
  EXPECT_EQ(TXT_SetStyle(24), TXT_IGNORED);
  EXPECT_EQ(TXT_SetStyle(-1), TXT_IGNORED);
  EXPECT_EQ(CurrentStyle, 5);
  const std::string folder = dir.string();
  const char* folders[] = {folder.c_str()};
  DW_BuildFontRegistry(folders, 1, 0);
}

}  // namespace
