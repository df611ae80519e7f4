// The splash logo file: its header in either byte order, its size limits and
// its colour table, read into colour words; damaged files show nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"

namespace {

// Builds logo files in memory and checks which of them SH_DecodeLogo and SH_ReadLogoFile accept.
// MakeLogo lays out four 16-bit header words, three bytes for each colour and two for each pixel,
// writing the words through Put16. The tests decode these bytes whole, cut or altered, compare
// pixels with ColourOf and release the picture with SH_FreeLogo.
void Put16(std::vector<uint8_t>& b, unsigned v, bool big) {
  if (big) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  } else {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
}

// A logo of width x height whose pixel (x, y) has index (x + y) % count;
// colour i is (i * 40, 255 - i * 40, i) of a count of at most 6.
std::vector<uint8_t> MakeLogo(unsigned width, unsigned height, unsigned count, bool big_header,
                              unsigned magic = 25436) {
  std::vector<uint8_t> b;
  Put16(b, width, big_header);
  Put16(b, height, big_header);
  Put16(b, count, big_header);
  Put16(b, magic, big_header);
  for (unsigned i = 0; i < count; ++i) {
    b.push_back(static_cast<uint8_t>(i * 40));
    b.push_back(static_cast<uint8_t>(255 - i * 40));
    b.push_back(static_cast<uint8_t>(i));
  }
  // Pixel words go low byte first even under a big-endian header. The test of count avoids a
  // modulo by zero when the table is empty.
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) Put16(b, count ? (x + y) % count : 0, false);
  return b;
}

// Eight bytes that announce a 5 x 3 picture with 4 colours, with neither table nor pixels behind
// them.
std::vector<uint8_t> Header() {
  std::vector<uint8_t> b = MakeLogo(5, 3, 4, false);
  b.resize(8);
  return b;
}

// Red sits in the low byte, green in the next and blue in the third: colour 1 is (40, 215, 1),
// which gives 0x01D728.
uint32_t ColourOf(unsigned i) { return (i * 40) | (255 - i * 40) << 8 | i << 16; }

TEST(SplashLogo, DecodesOrRefuses) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int ok;
    int width, height;
  } cases[] = {
      {"little-endian header", MakeLogo(5, 3, 4, false), 1, 5, 3},
      {"big-endian header, pixels still low byte first", MakeLogo(5, 3, 4, true), 1, 5, 3},
      {"largest size", MakeLogo(512, 350, 2, false), 1, 512, 350},
      {"513 wide", MakeLogo(513, 100, 2, false), 0, 0, 0},
      {"351 high", MakeLogo(10, 351, 2, false), 0, 0, 0},
      {"zero wide", MakeLogo(0, 10, 2, false), 0, 0, 0},
      {"wrong magic in both orders", MakeLogo(5, 3, 4, false, 0x1234), 0, 0, 0},
      {"empty", {}, 0, 0, 0},
      {"header only", Header(), 0, 0, 0},
  };
  for (Case& c : cases) {
    LogoPicture p;
    EXPECT_EQ(SH_DecodeLogo(c.bytes.data(), c.bytes.size(), &p), c.ok) << c.what;
    // A refused file must leave the size at 0 and the pixels null, not the values its header
    // claims.
    EXPECT_EQ(p.width, c.width) << c.what;
    EXPECT_EQ(p.height, c.height) << c.what;
    EXPECT_EQ(p.pixels != nullptr, c.ok == 1) << c.what;
    SH_FreeLogo(&p);
  }
}

TEST(SplashLogo, ShortFilesAreRefusedAtEveryLength) {
  // The whole file is 8 + 6 * 3 + 35 * 2 = 96 bytes, so the lengths 0 to 95 cut it inside the
  // header, the colour table and the pixels in turn.
  const std::vector<uint8_t> whole = MakeLogo(7, 5, 6, false);
  for (size_t n = 0; n < whole.size(); ++n) {
    LogoPicture p;
    EXPECT_EQ(SH_DecodeLogo(whole.data(), n, &p), 0) << n;
    EXPECT_EQ(p.pixels, nullptr);
  }
  LogoPicture p;
  EXPECT_EQ(SH_DecodeLogo(whole.data(), whole.size(), &p), 1);
  SH_FreeLogo(&p);
}

TEST(SplashLogo, PixelsComeFromTheColourTable) {
  for (bool big : {false, true}) {
    const std::vector<uint8_t> b = MakeLogo(9, 4, 5, big);
    LogoPicture p;
    ASSERT_EQ(SH_DecodeLogo(b.data(), b.size(), &p), 1);
    for (unsigned y = 0; y < 4; ++y)
      for (unsigned x = 0; x < 9; ++x)
        EXPECT_EQ(p.pixels[y * 9 + x], ColourOf((x + y) % 5)) << x << "," << y << " big " << big;
    SH_FreeLogo(&p);
  }
}

TEST(SplashLogo, IndexBeyondTheTableShowsBlack) {
  std::vector<uint8_t> b = MakeLogo(2, 1, 1, false);
  // Pixel 1 gets index 0x0101, far beyond the one colour.
  b[b.size() - 2] = 1;
  // Both bytes are 1, so the index reads as 257 in either byte order.
  b[b.size() - 1] = 1;
  LogoPicture p;
  ASSERT_EQ(SH_DecodeLogo(b.data(), b.size(), &p), 1);
  EXPECT_EQ(p.pixels[0], ColourOf(0));
  // A bad index blackens just its own pixel; the file is still accepted.
  EXPECT_EQ(p.pixels[1], 0u);
  SH_FreeLogo(&p);
}

TEST(SplashLogo, ReadsAFileAndRefusesAMissingOne) {
  const std::string path = testsupport::Root() + "/test.logo";
  const std::vector<uint8_t> b = MakeLogo(3, 2, 2, false);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  // Closing flushes the buffered bytes, which must be on disk before the file is read back.
  std::fclose(f);
  LogoPicture p;
  ASSERT_EQ(SH_ReadLogoFile(path.c_str(), &p), 1);
  EXPECT_EQ(p.width, 3);
  SH_FreeLogo(&p);
  EXPECT_EQ(SH_ReadLogoFile((path + ".none").c_str(), &p), 0);
  EXPECT_EQ(p.pixels, nullptr);
}

}  // namespace
