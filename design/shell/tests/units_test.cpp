// Units: formatting and parsing of lengths and resolutions, the unit choice
// of dialogs and the case helpers.
#include <gtest/gtest.h>

#include <string>

#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"

namespace {

// Checks the conversions between stored integers and unit text in both directions, then the unit
// choice of dialogs and the case helpers. The conversions read global state, the image's
// resolution and an overriding default, so the fixture sets both before each test and a test
// changes them only to show their effect.
class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    IMG_Reset();
    // Pixels per millimetre: 11.811 * 25.4 = 299.9994 per inch, just under 300, which makes
    // truncation visible in the parsing results.
    Image.resolution = 11.811;
    default_resolution = 0;
    Cfg.units_system = 0;
    Cfg.unit_in_system = 0;
  }
  void TearDown() override {
    IMG_Reset();
    default_resolution = 0;
  }
};

// Returning std::string copies the text before the local buffer goes out of scope.
std::string Fmt(int value, int unit) {
  char text[64];
  return strunit(text, value, unit);
}

TEST_F(Units, StrunitFormatsEachUnit) {
  // Units 4 and 5 hold a resolution in millionths: 11811024 is 11.811 per mm, and times 25.4 it
  // reads 300 per inch. Unit 2 divides pixels by the resolution: 118 / 11.811 = 9.991.
  struct Case {
    int value, unit;
    const char* text;
  } cases[] = {
      {118, 1, "118"},         {118, 2, "9.991"},        {300, 3, "1.000"},
      {118, 6, "10.0"},        {11811024, 5, "300"},     {11811024, 4, "11.811"},
      {12000000, 4, "12"},     {11999999, -4, "12"},     {25000, -1, "3"},
      {25000, 0, "2.500"},     {-25000, -2, "-2.500"},   {12340, 99, "1.234"},
      {-7, 1, "-7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.value, c.unit), c.text) << c.value << " in " << c.unit;
}

TEST_F(Units, StrtopixelParsesAndTruncates) {
  // Results are cut, not rounded: one inch is 299.9994 pixels and gives 299. Text without a
  // leading decimal number gives 0, and too large a value stops at the int32 maximum.
  struct Case {
    const char* text;
    int unit;
    int32_t value;
  } cases[] = {
      {"10", 2, 118},      {"2,5", 2, 29},       {"2.5", 2, 29},      {"1", 3, 299},
      {"300", 5, 11811023}, {"11.5", 4, 11500000}, {"42abc", 1, 42}, {"3.9", 1, 3},
      {"", 2, 0},          {"abc", 3, 0},        {"  -1.5", 0, -15000}, {"2.5", -1, 25000},
      {"1e3", 4, 1000000000}, {"1e30", 2, 2147483647}, {"0x10", 2, 0}, {"inf", 2, 0},
      {"nan", 4, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(strtopixel(c.text, c.unit), c.value) << c.text << " in " << c.unit;
}

TEST_F(Units, DecimalCommaEqualsPointInEveryUnit) {
  for (int unit : {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7})
    EXPECT_EQ(strtopixel("2,5", unit), strtopixel("2.5", unit)) << unit;
}

TEST_F(Units, DefaultResolutionReplacesTheImagesAboveHalf) {
  // Exactly 0.5 does not yet override, so 118 pixels still convert with 11.811.
  default_resolution = 0.5;
  EXPECT_EQ(Fmt(118, 2), "9.991");
  set_resolution_unit(10.0);
  EXPECT_EQ(Fmt(100, 2), "10.000");
  EXPECT_EQ(strtopixel("3", 2), 30);
  set_resolution_unit(0);
}

TEST_F(Units, NoResolutionGivesZeroNotInfinity) {
  Image.resolution = 0;
  EXPECT_EQ(Fmt(118, 2), "0.000");
  EXPECT_EQ(strtopixel("5", 2), 0);
}

TEST_F(Units, LongTextIsReadToItsFortyNinthCharacter) {
  std::string text(48, '1');
  text += "99999";
  const int32_t v = strtopixel(text.c_str(), 4);
  EXPECT_EQ(v, 2147483647);  // saturates, never overflows
}

TEST_F(Units, UnitChoiceFollowsThePreferences) {
  // A set physical flag picks mm (2) or inch (3) by system, otherwise pixels (1). The change
  // toggles between pixels and that unit, and keeps a negative sign: -1 becomes -3 in inches.
  struct Case {
    int inch, physical, unit, expect_default, expect_change;
  } cases[] = {
      {1, 1, 2, 3, 1}, {1, 0, 2, 1, 1}, {0, 1, 3, 2, 1}, {0, 0, 0, 1, 1},
      {1, 1, 0, 3, 1}, {1, 0, -1, -1, -3}, {0, 0, 1, 1, 2}, {1, 1, 5, 5, 1},
  };
  for (const Case& c : cases) {
    Cfg.units_system = static_cast<uint8_t>(c.inch);
    Cfg.unit_in_system = static_cast<uint8_t>(c.physical);
    EXPECT_EQ(set_default_unit(c.unit), c.expect_default) << c.inch << c.physical << c.unit;
    EXPECT_EQ(change_unit(c.unit), c.expect_change) << c.inch << c.physical << c.unit;
  }
  Cfg.units_system = 1;
  EXPECT_STREQ(get_unit_list()[1], "in");
  EXPECT_EQ(get_unit_list()[2], nullptr);
  Cfg.units_system = 0;
  EXPECT_STREQ(get_unit_list()[1], "mm");
  EXPECT_STREQ(text_unit(5), "dpi");
  EXPECT_STREQ(text_unit(9), "");
}

TEST_F(Units, CaseHelpersMapAsciiOnlyAndStayBounded) {
  // The byte after Z lies above 127 and must come back unchanged.
  EXPECT_STREQ(strupper("abc-Z\xe9"), "ABC-Z\xe9");
  EXPECT_STREQ(strlower("ABC-z\xc9"), "abc-z\xc9");
  std::string long_text(400, 'a');
  EXPECT_EQ(std::string(strupper(long_text.c_str())).size(), 255u);
}

}  // namespace
