// Colour codes and atlas pages against the cases their rules fix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "design/charts/codes/colorcodes.h"

namespace {

// Checks the colour code writer and parser, the page builder and the two patch searches against
// constants, or values computed beside the check. The code tests go from colour to text and back,
// so writer and parser must agree. The page tests build a page, look at chosen patches and release
// it with free. Parse fills an Rgb through ColorAtlas_GetRGB, and the defaulted equality compares
// all three channels. The search tests rely on the patch numbering that the page tests fix, so a
// changed page layout shows up in both.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

bool Parse(const char* text, Rgb* out) { return ColorAtlas_GetRGB(text, &out->r, &out->g, &out->b) == 1; }

TEST(ColourCodes, BaseTwentyEightCodesBothWays) {
  struct Case {
    Rgb colour;
    const char* code;
  } cases[] = {{{0, 0, 0}, "00000"}, {{255, 255, 255}, "W87G7"}, {{255, 0, 0}, "W57XP"},
               {{128, 128, 128}, "FNKP0"}, {{18, 52, 86}, "1Y9PR"}};
  for (const Case& c : cases) {
    // Five code characters and the closing zero byte, the exact size tocod needs.
    char out[6];
    EXPECT_STREQ(tocod(c.colour.r, c.colour.g, c.colour.b, out), c.code);
    EXPECT_STREQ(ColorAtlas_GetCode(c.colour.r, c.colour.g, c.colour.b, 0), c.code);
    std::string lower = c.code;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    // Letter case must not matter to the parser, so each code is read back as written and in lower
    // case.
    for (const std::string& text : {std::string(c.code), lower}) {
      Rgb got{};
      ASSERT_TRUE(Parse(text.c_str(), &got)) << text;
      EXPECT_EQ(got, c.colour) << text;
    }
  }
}

TEST(ColourCodes, ParserForms) {
  // The refused texts sit just outside a limit or break a form: page 73 of 72, colour 136 of 135,
  // a channel of 300, row 21 of 20. A number after "0-" may exceed 255 without being refused:
  // 0-300 is no grey but 255, 44, 0, where 44 is 300 - 256.
  struct Case {
    const char* text;
    bool valid;
    Rgb colour;
  } cases[] = {
      {"ABCDE", false, {}},            {"WWWWW", true, {6, 155, 255}},
      {"0-128", true, {128, 128, 128}}, {"0-300", true, {255, 44, 0}},
      {"0-1792", false, {}},           {"00-5", true, {5, 5, 5}},
      {"x0-5", false, {}},             {"5-0", true, {255, 106, 0}},
      {"73-1", false, {}},             {"5-136", false, {}},
      {"12 30 4", true, {12, 30, 4}},  {"12 300 4", false, {}},
      {"12 30", false, {}},            {"1A2b3C", true, {0x1A, 0x2B, 0x3C}},
      {"1*0101", true, {}},            {"1*2112", false, {}},
      {"*99 0 30", false, {}},         {"0--5", false, {}},
      {"", false, {}},                 {"5-1/0", false, {}},
  };
  for (const Case& c : cases) {
    Rgb got{};
    EXPECT_EQ(Parse(c.text, &got), c.valid) << c.text;
    // A valid row with an empty colour checks acceptance only. "1*0101" is such a row;
    // LchAndRgbPages compares its colour with the built page.
    if (c.valid && !(c.colour == Rgb{})) {
      EXPECT_EQ(got, c.colour) << c.text;
    }
  }
}

TEST(ColourCodes, FormattedTypes) {
  // Code types here run one below the ATLAS_CODE_ values of a page build, so 2 is hex: 18, 52, 86
  // are 0x12, 0x34, 0x56.
  EXPECT_STREQ(ColorAtlas_GetCode(18, 52, 86, 2), "123456");
  EXPECT_STREQ(ColorAtlas_GetCode(18, 52, 86, 3), "18 52 86");
  EXPECT_STREQ(ColorAtlas_GetCode(77, 77, 77, 1), "0-77");
  // A colour of an HLS page gives its position; its base colour is number 0.
  EXPECT_STREQ(ColorAtlas_GetCode(255, 106, 0, 1), "5-0");
  int nx, ny;
  ChartEntry* p = ColorAtlas_CreatePage(ATLAS_HLS, ATLAS_CODE_NONE, 9, 0, 1.0, 0, &nx, &ny);
  ASSERT_NE(p, nullptr);
  // The string copies the code out of the static buffer before another call can reuse it. Only the
  // colour is compared after the round trip, so the code may name a different position that has
  // the same colour.
  std::string code = ColorAtlas_GetCode(p[40].red, p[40].green, p[40].blue, 1);
  Rgb back{};
  ASSERT_TRUE(Parse(code.c_str(), &back)) << code;
  EXPECT_EQ(back, (Rgb{p[40].red, p[40].green, p[40].blue}));
  free(p);
  // A colour on no HLS page keeps its base-28 code.
  EXPECT_STREQ(ColorAtlas_GetCode(18, 52, 86, 1), "1Y9PR");
}

TEST(AtlasPages, GreyAndHlsPages) {
  int nx, ny;
  // Page 0 is the same grey page for all three types: patch i holds grey 255 - i, from white at 0
  // to black at 255.
  for (int type : {ATLAS_HLS, ATLAS_LCH, ATLAS_RGB}) {
    ChartEntry* g = ColorAtlas_CreatePage(type, ATLAS_CODE_POSITION, 0, 0, 1.0, 0, &nx, &ny);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(nx * ny, 256);
    EXPECT_EQ((Rgb{g[0].red, g[0].green, g[0].blue}), (Rgb{255, 255, 255}));
    EXPECT_EQ((Rgb{g[255].red, g[255].green, g[255].blue}), (Rgb{0, 0, 0}));
    EXPECT_STREQ(g[0].name, "0-255");
    free(g);
  }
  // Page 72 of 72 is a full turn of hue, back at red. Patch 135, just after the 135 colours, holds
  // the base colour.
  ChartEntry* p = ColorAtlas_CreatePage(ATLAS_HLS, ATLAS_CODE_POSITION, 72, 0, 1.0, 0, &nx, &ny);
  EXPECT_EQ(nx, 15);
  EXPECT_EQ(ny, 16);
  EXPECT_EQ((Rgb{p[135].red, p[135].green, p[135].blue}), (Rgb{255, 0, 0}));  // hue 1.0 is red
  free(p);
  p = ColorAtlas_CreatePage(ATLAS_HLS, ATLAS_CODE_POSITION, 5, 0, 1.0, 0, &nx, &ny);
  EXPECT_STREQ(p[0].name, "5-1");
  EXPECT_STREQ(p[135].name, "5-0");
  EXPECT_STREQ(p[136].name, "");
  // Without a sub-page there is no second base to show, so patch 136 is a nameless mid grey.
  EXPECT_EQ((Rgb{p[136].red, p[136].green, p[136].blue}), (Rgb{128, 128, 128}));
  EXPECT_STREQ(p[137].name, "");
  free(p);
  // With a sub-page the name also carries it and, for the 135 colours, the gamma times 100: 1.2
  // gives "/120". Patch 135 is then the sub-page's base and patch 136 the base of page 5 itself.
  p = ColorAtlas_CreatePage(ATLAS_HLS, ATLAS_CODE_POSITION, 5, 3, 1.2, 0, &nx, &ny);
  EXPECT_STREQ(p[0].name, "5.3/120-1");
  EXPECT_STREQ(p[134].name, "5.3/120-135");
  EXPECT_STREQ(p[135].name, "5.3-0");
  EXPECT_STREQ(p[136].name, "5-0");
  free(p);
}

TEST(AtlasPages, ShadeRampsAndHlsRows) {
  // The top byte is preset to 0xAA to show that MakeShade writes only the three colour bytes.
  uint32_t out[5] = {0xAA000000u, 0xAA000000u, 0xAA000000u, 0xAA000000u, 0xAA000000u};
  ColorAtlas_MakeShade(out, 0x000000, 0x0000FF, 5, 1.0);  // red channel 0 to 255
  EXPECT_EQ(out[0], 0xAA000000u);
  EXPECT_EQ(out[2], 0xAA00007Fu);  // t[trunc(127.5)]; the fourth byte untouched
  EXPECT_EQ(out[4], 0xAA0000FFu);
  ColorAtlas_MakeShade(out, 0x000000, 0x0000FF, 5, 2.0);
  // Gamma 2 squares the fraction: 127 * 127 / 255 is 63.25, cut to 63.
  EXPECT_EQ(out[2] & 0xFF, static_cast<uint32_t>(255 * (127 / 255.0) * (127 / 255.0)));
  // Row 0 of a page runs from B[1] to A[1] in 16 patches, row 14 has two.
  uint32_t page[136] = {}, a[17] = {}, b[17] = {};
  const uint32_t base = 0x0000FF;
  ColorAtlas_BuildPage(base, 0, 1.0, page);
  ColorAtlas_MakeShade(a, 0x000000, base, 17, 1.0);
  ColorAtlas_MakeShade(b, 0xFFFFFF, base, 17, 1.0);
  EXPECT_EQ(page[0] & 0xFFFFFF, b[1] & 0xFFFFFF);
  EXPECT_EQ(page[15] & 0xFFFFFF, a[1] & 0xFFFFFF);
  EXPECT_EQ(page[133] & 0xFFFFFF, b[15] & 0xFFFFFF);
  EXPECT_EQ(page[134] & 0xFFFFFF, a[15] & 0xFFFFFF);
}

TEST(AtlasPages, LchAndRgbPages) {
  int nx, ny;
  ChartEntry* p = ColorAtlas_CreatePage(ATLAS_LCH, ATLAS_CODE_BASE28, 1, 0, 1.0, 0, &nx, &ny);
  ASSERT_NE(p, nullptr);
  // 1156 is 34 x 34, the grid NearestPatch must stay inside further down.
  EXPECT_EQ(nx * ny, 1156);
  EXPECT_STREQ(p[0].name, "*99 0 30");
  EXPECT_EQ(p[0].flags & CHART_KIND_MASK, CHART_KIND_LAB);
  EXPECT_NEAR(p[0].data.lab[0], 99, 0.01);
  free(p);
  p = ColorAtlas_CreatePage(ATLAS_LCH, ATLAS_CODE_NONE, 67, 0, 1.0, 0, &nx, &ny);
  // Page 1 ends in 30 and page 67 in 0, which fits five degrees a page: 30 + 66 * 5 = 360, written
  // as 0. The name has this form whether base-28 codes or none were asked for.
  EXPECT_STREQ(p[0].name, "*99 0 0");
  free(p);
  p = ColorAtlas_CreatePage(ATLAS_RGB, ATLAS_CODE_POSITION, 1, 0, 1.0, 0, &nx, &ny);
  EXPECT_EQ(nx, 11);
  EXPECT_EQ(ny, 20);
  EXPECT_STREQ(p[0].name, "1*0101");
  // Two digits of row, then two of column, both from 1: row 20, column 11 is patch 19 * 11 + 10 =
  // 219.
  EXPECT_STREQ(p[219].name, "1*2011");
  EXPECT_LT(p[10].green, 255);  // the last column is not white
  Rgb got{};
  ASSERT_TRUE(Parse("1*0101", &got));
  EXPECT_EQ(got, (Rgb{p[0].red, p[0].green, p[0].blue}));
  free(p);
}

TEST(AtlasPages, FindingCodes) {
  // Patches count from 0 but codes from 1, so "5.7-3" is patch 2. Greys run downwards: "0-10" is
  // patch 255 - 10 = 245. A colour code finds its patch by value, as "ff6a00" is 255, 106, 0, the
  // base of page 5.
  struct Case {
    const char* text;
    int found, type, page, sub, patch;
  } cases[] = {
      {"1*0101", 1, ATLAS_RGB, 1, 0, 0},   {"1*2011", 1, ATLAS_RGB, 1, 0, 219},
      {"1*2012", 0, 0, 0, 0, 0},           {"5-0", 1, ATLAS_HLS, 5, 0, 135},
      {"5.7-3", 1, ATLAS_HLS, 5, 7, 2},    {"0-10", 1, ATLAS_HLS, 0, 0, 245},
      {"*99 0 30", 1, ATLAS_LCH, 1, 0, 0}, {"*98 0 30", 0, 0, 0, 0, 0},
      {"FNKP0", 1, ATLAS_HLS, 0, 0, 127},  {"ff6a00", 1, ATLAS_HLS, 5, 0, 135},
  };
  for (const Case& c : cases) {
    // FindColor turns the text to upper case in place, so it needs a writable copy, not the
    // literal.
    char text[32];
    snprintf(text, sizeof text, "%s", c.text);
    int type = -1, page = -1, sub = -1, patch = -1;
    EXPECT_EQ(ColorAtlas_FindColor(text, &type, &page, &sub, &patch), c.found) << c.text;
    // A failed search has no position to compare; the zeros in those rows are fillers.
    if (!c.found) continue;
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_EQ(page, c.page) << c.text;
    EXPECT_EQ(sub, c.sub) << c.text;
    EXPECT_EQ(patch, c.patch) << c.text;
  }
}

TEST(AtlasPages, NearestPatchKeepsTheFirstOfEqualDistances) {
  ChartEntry e{};
  // One step of blue away from the base of page 5, so the search must accept a near match, not
  // just an exact one.
  e.red = 255, e.green = 106, e.blue = 1;
  int type, page, sub, patch;
  ColorAtlas_NearestPatch(e, &type, &page, &sub, &patch);
  EXPECT_EQ(type, ATLAS_HLS);
  EXPECT_EQ(page, 5);
  EXPECT_EQ(patch, 135);
  e.red = e.green = e.blue = 40;
  ColorAtlas_NearestPatch(e, &type, &page, &sub, &patch);
  EXPECT_EQ(page, 0);
  // Grey 40 lies at 255 - 40 = 215 on the grey page.
  EXPECT_EQ(patch, 215);
  // A Lab colour beyond the page's edges stays inside the 34 x 34 page.
  e.flags = CHART_KIND_LAB;
  e.data.lab[0] = 120, e.data.lab[1] = 150, e.data.lab[2] = 0;
  ColorAtlas_NearestPatch(e, &type, &page, &sub, &patch);
  EXPECT_EQ(type, ATLAS_LCH);
  EXPECT_GE(patch, 0);
  EXPECT_LT(patch, 34 * 34);
}

}  // namespace
