// The Mac Roman conversion as the message catalogue's library has it (this
// program links msgcat alone, without the toolkit): every byte of the upper
// half goes to UTF-8 and back unchanged, and a cut output keeps whole
// characters and its terminating zero.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "msgcat/macroman.h"
#include "msgcat/msgcat.h"

namespace {

TEST(MacRomanLibrary, EveryUpperByteGoesThereAndBack) {
  for (int b = 0x80; b <= 0xFF; b++) {
    char mac[2] = {static_cast<char>(b), 0};
    char utf8[8];
    size_t n = XwMacRomanToUtf8(mac, utf8, sizeof utf8);
    EXPECT_GE(n, 2u) << b;
    EXPECT_LE(n, 3u) << b;
    char back[4];
    EXPECT_EQ(XwUtf8ToMacRoman(utf8, back, sizeof back), 1u) << b;
    EXPECT_EQ(static_cast<unsigned char>(back[0]), b) << b;
  }
}

TEST(MacRomanLibrary, KnownCharactersAndCuts) {
  char utf8[16];
  XwMacRomanToUtf8("\xDB", utf8, sizeof utf8);  // the euro sign
  EXPECT_STREQ(utf8, "\xE2\x82\xAC");
  EXPECT_EQ(XwMacRomanToUtf8("\xDB", utf8, 3), 0u);  // does not fit whole
  EXPECT_STREQ(utf8, "");
  char mac[4] = "xyz";
  EXPECT_EQ(XwUtf8ToMacRoman("\xE4\xB8\xAD", mac, sizeof mac), 1u);  // not in Mac Roman
  EXPECT_STREQ(mac, "?");
  EXPECT_EQ(XwUtf8ToMacRoman("abc", mac, 0), 0u);
  EXPECT_EQ(XwMacRomanToUtf8(nullptr, utf8, sizeof utf8), 0u);
}

TEST(MacRomanLibrary, CatalogueLoadsWithoutTheToolkit) {
  const unsigned char bytes[] = {'E', 'u', 'r', 'o', ' ', 0xE9, '\n', 'B'};
  ASSERT_EQ(MSG_LoadBytes(bytes), MSG_OK);
  EXPECT_STREQ(MSX[0], "Euro \x8E");  // Latin-1 e-acute is Mac Roman 0x8E
  EXPECT_STREQ(MSX[1], "B");
  EXPECT_STREQ(MSX[2], "# 3");
}

// The library brings no graphics with it: none of the toolkit's libraries is
// mapped into this program, which links msgcat and the platform layer only.
TEST(MacRomanLibrary, NoGraphicsLibraryIsLoaded) {
  std::ifstream maps("/proc/self/maps");
  ASSERT_TRUE(maps.is_open());
  std::string line;
  int lines = 0;
  while (std::getline(maps, line)) {
    lines++;
    for (const char* name : {"libgtk-3", "libgdk-3", "libcairo", "libfontconfig", "libfreetype"})
      EXPECT_EQ(line.find(name), std::string::npos) << line;
  }
  EXPECT_GT(lines, 0);
}

}  // namespace
