// Screen files: round trips, the exact byte layout, the other byte order, the
// older version 4, and bad files (short, empty or enormous cells, bad counts).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "screens/efx.h"
#include "screens/tests/screen_helpers.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"

namespace {

using screentest::ScreenPtr;

// The folder is made on the first call and kept in a static, so the tests of one run share it and
// the same name always means the same file.
std::string Path(const char* name) {
  static std::string folder = testsupport::NewFolder("efx");
  return folder + "/" + name;
}

// Writes over two bytes already in the string, so the string must reach past off + 1. The high
// byte goes first when big is set.
void Put16(std::string& b, size_t off, uint16_t v, bool big) {
  b[off] = static_cast<char>(big ? v >> 8 : v);
  b[off + 1] = static_cast<char>(big ? v : v >> 8);
}

// With 0x55525250 the little-endian bytes are 50 52 52 55, "PRRU", and the big-endian ones 55 52
// 52 50, "URRP". The magic therefore shows a file's byte order.
void Put32(std::string& b, size_t off, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
}

// Reads little-endian only, starting from the highest byte. The cast to uint8_t keeps a byte above
// 127 from being sign-extended and spoiling the bits above it.
uint32_t Get32(const std::string& b, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[off + i]);
  return v;
}

// A current-version file built byte by byte, in either order.
std::string CurrentFile(bool big, uint16_t width, uint16_t height, uint16_t version = 257,
                        size_t cell_bytes = SIZE_MAX) {
  // The header is 824 bytes and the cell follows directly. Bytes not set below stay zero.
  std::string b(824, '\0');
  Put32(b, 0, 0x55525250, big);
  Put16(b, 4, version, big);
  b[8] = 4;    // square
  b[9] = 100;  // ratio
  b[10] = 0;
  b[11] = 0;   // 256 levels
  // Reals are stored as signed 32-bit integers in millionths, so -30.5 becomes -30500000 and
  // passes through uint32_t as two's complement.
  Put32(b, 12, static_cast<uint32_t>(-30500000), big);  // angle -30.5
  Put32(b, 16, 30000000, big);
  Put32(b, 20, 20000000, big);
  Put32(b, 24, 25000000, big);
  for (int i = 0; i < 256; ++i) {
    // The two 256-byte tables run in opposite directions, so neither can pass for the other. They
    // fill offsets 28 to 539, just before the name.
    b[28 + i] = static_cast<char>(255 - i);
    b[284 + i] = static_cast<char>(i);
  }
  std::memcpy(&b[540], "Screen one", 10);
  b[795] = 3;
  b[796] = 9;
  b[797] = 2;
  Put16(b, 798, 77, big);
  Put16(b, 800, width, big);
  Put16(b, 802, height, big);
  Put32(b, 804, static_cast<uint32_t>(-45000000), big);
  Put32(b, 808, 345000000, big);
  Put32(b, 812, 28284271, big);
  Put32(b, 816, 1500000, big);
  // SIZE_MAX stands for "as many bytes as width and height ask for". An explicit count lets a test
  // contradict the header, as with a 65535 x 65535 cell that has only 2000 bytes behind it.
  if (cell_bytes == SIZE_MAX) cell_bytes = size_t{width} * height;
  // The values wrap at 256: byte 29 is 203, while byte 37 would be 259 and becomes 3.
  for (size_t i = 0; i < cell_bytes; ++i) b.push_back(static_cast<char>(i * 7));
  return b;
}

// A version 4 file of an old type, with an optional cell.
std::string Version4File(bool big, int32_t old_type, uint16_t width, uint16_t height, size_t cell_bytes) {
  // Version 4 has a shorter header of 576 bytes, and its cell follows directly.
  std::string b(576, '\0');
  Put32(b, 0, 0x55525250, big);
  Put16(b, 4, 4, big);
  Put32(b, 8, 99, big);
  for (int i = 0; i < 256; ++i) {
    b[12 + i] = static_cast<char>(i / 2);
    b[268 + i] = static_cast<char>(i / 3);
  }
  Put32(b, 524, static_cast<uint32_t>(old_type), big);
  // Version 4 counts in thousandths, not millionths: 45000 is 45 degrees, and the 30000 and 20000
  // below are a ruling of 30 and a resolution of 20.
  Put32(b, 532, 45000, big);
  Put32(b, 540, 30000, big);
  Put32(b, 544, 100, big);
  Put32(b, 552, 20000, big);
  Put32(b, 556, width, big);
  Put32(b, 560, height, big);
  Put32(b, 568, 64, big);
  // With 20 bytes this gives ten of each value, an even split whose equalised result is easy to
  // work out by hand.
  for (size_t i = 0; i < cell_bytes; ++i) b.push_back(static_cast<char>(i < 10 ? 1 : 2));
  return b;
}

// A version 4 file with another level count.
std::string Version4Levels(std::string file, uint32_t levels) {
  // Writes in little-endian order, so the file passed in must have been built with big set to
  // false.
  Put32(file, 568, levels, false);
  return file;
}

// Gives null when the bytes are refused. Any other result belongs to the caller, which is why the
// tests put it in a ScreenPtr.
EfxScreen* ReadString(const std::string& bytes) {
  return EFX_ReadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Both screens must be non-null. Reals are compared within 1e-6 because the file keeps millionths:
// 28.2842712 is stored as 28284271 and comes back slightly smaller.
void ExpectSameScreen(const EfxScreen* a, const EfxScreen* b) {
  EXPECT_EQ(a->type, b->type);
  EXPECT_EQ(a->ratio, b->ratio);
  EXPECT_EQ(a->rotate, b->rotate);
  EXPECT_EQ(a->levels, b->levels);
  EXPECT_NEAR(a->angle, b->angle, 1e-6);
  EXPECT_NEAR(a->ruling, b->ruling, 1e-6);
  EXPECT_NEAR(a->resolution, b->resolution, 1e-6);
  EXPECT_NEAR(a->resolution_y, b->resolution_y, 1e-6);
  EXPECT_EQ(0, std::memcmp(a->level_pos, b->level_pos, 256));
  EXPECT_EQ(0, std::memcmp(a->level_dens, b->level_dens, 256));
  EXPECT_STREQ(a->name, b->name);
  EXPECT_EQ(a->noise, b->noise);
  EXPECT_EQ(a->engraving, b->engraving);
  EXPECT_EQ(a->supercell, b->supercell);
  EXPECT_EQ(a->distinct_levels, b->distinct_levels);
  // A failed ASSERT leaves this helper at once, so the cell comparison below never runs over cells
  // of different sizes. The calling test still goes on.
  ASSERT_EQ(a->width, b->width);
  ASSERT_EQ(a->height, b->height);
  EXPECT_NEAR(a->eff_angle, b->eff_angle, 1e-6);
  EXPECT_NEAR(a->rotation, b->rotation, 1e-6);
  EXPECT_NEAR(a->eff_ruling, b->eff_ruling, 1e-6);
  EXPECT_NEAR(a->spare, b->spare, 1e-6);
  EXPECT_EQ(0, std::memcmp(EFX_Cell(a), EFX_Cell(b), size_t{a->width} * a->height));
}

TEST(ScreenFile, WrittenScreensReadBackTheSame) {
  EfxScreen p = screentest::Params(EFX_DIAMOND, -45, 24.5, 31.75);
  p.ratio = 80;
  ScreenPtr diamond(EFX_Create(&p, nullptr));
  ASSERT_TRUE(diamond);
  std::strcpy(diamond->name, "Diamond -45");
  diamond->engraving = 17;
  diamond->spare = -2.5;
  // Changed after generation, so a reader that rebuilt the table instead of loading it would fail
  // the comparison.
  diamond->level_pos[3] = 200;
  EfxScreen r = screentest::Params(EFX_ROUND, 15.25, 40, 25);
  r.levels = 17;
  r.noise = 1;
  ScreenPtr rotated(EFX_Create(&r, nullptr));
  ASSERT_TRUE(rotated);
  ScreenPtr def(genera_default());
  for (EfxScreen* s : {diamond.get(), rotated.get(), def.get()}) {
    // The three screens use one path, so the second and third writes also replace an existing
    // file.
    std::string path = Path("roundtrip.efx");
    ASSERT_EQ(EFX_Write(path.c_str(), s), 0);
    ScreenPtr back(EFX_Read(path.c_str()));
    ASSERT_TRUE(back);
    ExpectSameScreen(s, back.get());
  }
  // Makes sure the loop really carried a negative effective angle through the file.
  EXPECT_LT(diamond->eff_angle, 0);
}

TEST(ScreenFile, LayoutIsLittleEndianVersion257) {
  ScreenPtr s(genera_default());
  // The default screen has +45 here. The negative value shows that offset 804 holds a signed
  // number.
  s->eff_angle = -45;
  std::string path = Path("layout.efx");
  ASSERT_EQ(EFX_Write(path.c_str(), s.get()), 0);
  std::string b = testsupport::ReadFile(path);
  ASSERT_EQ(b.size(), 824u + 100u);
  EXPECT_EQ(b.substr(0, 4), "PRRU");
  // 257 is 0x0101, so its two bytes are equal in either order. Only the magic and the other fields
  // tell the order apart.
  EXPECT_EQ(b[4], 1);  // 257
  EXPECT_EQ(b[5], 1);
  EXPECT_EQ(b[8], EFX_ROUND);
  EXPECT_EQ(b[11], 0);  // 256 levels stored as 0
  EXPECT_EQ(Get32(b, 12), 45000000u);
  EXPECT_EQ(Get32(b, 16), 30000000u);
  // The default cell is 10 x 10, and offset 800 is the low byte of the width. The same cell
  // accounts for the 100 bytes after the header.
  EXPECT_EQ(static_cast<uint8_t>(b[800]), 10);
  EXPECT_EQ(static_cast<int32_t>(Get32(b, 804)), -45000000);
  EXPECT_EQ(Get32(b, 820), 0u);
  EXPECT_EQ(0, std::memcmp(b.data() + 824, EFX_Cell(s.get()), 100));
  ScreenPtr back(EFX_Read(path.c_str()));
  ASSERT_TRUE(back);
  // 256 does not fit in the single level byte, so the reader has to turn the stored 0 back into
  // 256.
  EXPECT_EQ(back->levels, 256u);
  EXPECT_DOUBLE_EQ(back->eff_angle, -45);
}

TEST(ScreenFile, BigEndianFileReadsAsItsLittleEndianTwin) {
  std::string le = CurrentFile(false, 6, 5);
  std::string be = CurrentFile(true, 6, 5);
  EXPECT_EQ(be.substr(0, 4), "URRP");
  ScreenPtr a(ReadString(le));
  ScreenPtr b(ReadString(be));
  ASSERT_TRUE(a && b);
  // Comparing the twins alone would miss an error made in both orders, so the checks below also
  // hold one of them to the values put in by CurrentFile.
  ExpectSameScreen(a.get(), b.get());
  EXPECT_DOUBLE_EQ(a->angle, -30.5);
  EXPECT_DOUBLE_EQ(a->resolution_y, 25);
  EXPECT_EQ(a->distinct_levels, 77);
  EXPECT_EQ(a->supercell, 2);
  EXPECT_DOUBLE_EQ(a->rotation, 345);
  EXPECT_DOUBLE_EQ(a->spare, 1.5);
  EXPECT_STREQ(a->name, "Screen one");
  // The last of the 30 cell bytes, 203, shows that the whole cell was read from the right offset.
  EXPECT_EQ(EFX_Cell(a.get())[29], static_cast<uint8_t>(29 * 7));
  // Version 256 is read the same way.
  ScreenPtr c(ReadString(CurrentFile(true, 6, 5, 256)));
  ASSERT_TRUE(c);
  ExpectSameScreen(a.get(), c.get());
}

// The file claims a 99 x 99 cell but carries no cell bytes, so it can only read if the screen is
// built from its parameters. The result must equal a screen made directly from the same values.
TEST(ScreenFile, Version4ScreensAreGeneratedAgain) {
  for (bool big : {false, true}) {
    // Old type 3 is the square screen; its stored cell is not kept.
    ScreenPtr s(ReadString(Version4File(big, 3, 99, 99, 0)));
    ASSERT_TRUE(s) << big;
    EfxScreen p = screentest::Params(EFX_SQUARE, 45, 30, 20);
    p.levels = 64;
    p.supercell = 1;
    ScreenPtr fresh(EFX_Create(&p, nullptr));
    ASSERT_EQ(s->type, EFX_SQUARE);
    // Must hold before the cells are compared. The generated square cell is 8 wide, not the 99
    // given in the header.
    ASSERT_EQ(s->width, fresh->width);
    EXPECT_EQ(0, std::memcmp(EFX_Cell(s.get()), EFX_Cell(fresh.get()), size_t{s->width} * s->height));
    EXPECT_EQ(s->levels, 64u);
    // With 64 levels, entry i is trunc(i * 255 / 63): entry 63 gives 255 and entry 1 gives 4. The
    // tables in the file hold much smaller values at 63 and zero at 1.
    EXPECT_EQ(s->level_pos[63], 255);  // rewritten by equalisation
    EXPECT_EQ(s->level_pos[1], 4);
  }
}

TEST(ScreenFile, Version4CustomCellIsReadAndEqualised) {
  for (bool big : {false, true}) {
    ScreenPtr s(ReadString(Version4File(big, 7, 5, 4, 20)));
    ASSERT_TRUE(s) << big;
    EXPECT_EQ(s->type, EFX_CUSTOM);
    ASSERT_EQ(s->width, 5);
    ASSERT_EQ(s->height, 4);
    // Ten bytes of 1 and ten of 2 become 127 and 255.
    EXPECT_EQ(EFX_Cell(s.get())[0], 127);
    EXPECT_EQ(EFX_Cell(s.get())[19], 255);
    EXPECT_EQ(s->distinct_levels, 2);
  }
  // One byte short is already too short here. The allowance for a missing last byte, tested below
  // for the current version, does not extend to version 4.
  EXPECT_EQ(ReadString(Version4File(false, 7, 5, 4, 19)), nullptr);
  // Unknown old types read as custom screens.
  ScreenPtr other(ReadString(Version4File(false, 42, 2, 2, 4)));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->type, EFX_CUSTOM);
}

// The full file is 824 + 30 = 854 bytes: 853 still read, 852 do not.
TEST(ScreenFile, CellMayLackItsLastByteOnly) {
  std::string full = CurrentFile(false, 6, 5);
  ScreenPtr one(ReadString(full.substr(0, full.size() - 1)));
  ASSERT_TRUE(one);
  EXPECT_EQ(EFX_Cell(one.get())[28], static_cast<uint8_t>(28 * 7));
  // The missing byte reads as 0 instead of the 203 it would have held.
  EXPECT_EQ(EFX_Cell(one.get())[29], 0);
  EXPECT_EQ(ReadString(full.substr(0, full.size() - 2)), nullptr);
  // A one-pixel cell must still have its byte.
  std::string tiny = CurrentFile(false, 1, 1);
  EXPECT_EQ(ReadString(tiny.substr(0, tiny.size() - 1)), nullptr);
}

// Each case goes through both EFX_ReadBytes and EFX_Read, so the two entries must refuse the same
// content. The 5000 x 1 case carries all its bytes, so it is refused for its size and not for
// missing data.
TEST(ScreenFile, BadFilesAreRefused) {
  std::string good = CurrentFile(false, 6, 5);
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 7)},
      {"short body", good.substr(0, 823)},
      {"no cell", good.substr(0, 824)},
      {"bad magic", "XRRU" + good.substr(4)},
      {"version 258", CurrentFile(false, 6, 5, 258)},
      {"version 3", CurrentFile(false, 6, 5, 3)},
      {"zero width", CurrentFile(false, 0, 5)},
      {"zero height", CurrentFile(true, 6, 0)},
      {"enormous cell", CurrentFile(false, 65535, 65535, 257, 2000)},
      {"wide cell", CurrentFile(false, 5000, 1)},
      {"short cell", CurrentFile(false, 100, 100, 257, 5000)},
      {"short version 4 body", Version4File(false, 3, 0, 0, 0).substr(0, 575)},
      {"version 4 custom of zero size", Version4File(false, 7, 0, 4, 0)},
      {"version 4 custom too large", Version4File(true, 7, 60000, 60000, 100)},
      {"version 4 with 1000 levels", Version4Levels(Version4File(false, 3, 0, 0, 0), 1000)},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ReadString(c.bytes), nullptr) << c.what;
    std::string path = Path("bad.efx");
    ASSERT_TRUE(testsupport::WriteFile(path, c.bytes));
    EXPECT_EQ(EFX_Read(path.c_str()), nullptr) << c.what;
  }
  std::string type = good;
  // Only the type byte changes in a file that otherwise reads, so the refusal comes from the
  // unknown type.
  type[8] = 12;
  EXPECT_EQ(ReadString(type), nullptr);
  EXPECT_EQ(EFX_Read(Path("missing.efx").c_str()), nullptr);
}

// EFX_Write returns 0 on success and 1 on failure. A failed write must leave the target as it was,
// so the old content may not be cut off before the new file is complete.
TEST(ScreenFile, FailedWriteKeepsThePreviousFile) {
  ScreenPtr s(genera_default());
  EXPECT_EQ(EFX_Write(Path("no/such/folder.efx").c_str(), s.get()), 1);
  std::string path = Path("kept.efx");
  ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
  // Writes past 500 bytes fail: the 924-byte screen cannot be written whole.
  int result = testsupport::WithFileSizeLimit(500, [&] { return EFX_Write(path.c_str(), s.get()); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(testsupport::ReadFile(path), "previous");
  // The next write succeeds again.
  EXPECT_EQ(EFX_Write(path.c_str(), s.get()), 0);
  // 824 header bytes plus the 10 x 10 cell. The earlier failure leaves nothing behind that blocks
  // a later write.
  EXPECT_EQ(testsupport::ReadFile(path).size(), 924u);
}

TEST(ScreenFile, ByteReversalHelpers) {
  EXPECT_EQ(cv_long(0x11223344u), 0x44332211u);
  EXPECT_EQ(cv_short(0x1122), 0x2211);
  uint8_t h[8] = {'U', 'R', 'R', 'P', 1, 1, 0, 0};
  // Unlike cv_long and cv_short, which return the reversed value, this one works in place on the
  // header bytes.
  cv_struct(h);
  EXPECT_EQ(0, std::memcmp(h, "PRRU", 4));
}

}  // namespace

namespace {

// The fixture files: every "good-" file reads, every "bad-" file is refused.
TEST(ScreenFile, FixtureFiles) {
  const std::string dir = SCREEN_TEST_DATA;
  int good = 0, bad = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Files with neither prefix are read too, but their result is neither checked nor counted.
    ScreenPtr s(EFX_Read(entry.path().c_str()));
    if (name.rfind("good-", 0) == 0) {
      EXPECT_TRUE(s) << name;
      ++good;
    } else if (name.rfind("bad-", 0) == 0) {
      EXPECT_FALSE(s) << name;
      ++bad;
    }
  }
  // The minimum counts keep the test from passing on a folder that is empty or has lost its
  // fixtures.
  EXPECT_GE(good, 5);
  EXPECT_GE(bad, 10);
  ScreenPtr le(EFX_Read((dir + "/good-le.efx").c_str()));
  ScreenPtr be(EFX_Read((dir + "/good-be.efx").c_str()));
  ASSERT_TRUE(le && be);
  ExpectSameScreen(le.get(), be.get());
}

// Screens by name: a file of the user's screens folder, else of the
// installation's; names that hold neither, do not read, or could leave the
// folder give none.
TEST(NamedScreen, ReadsFromTheUserFolderThenTheInstallation) {
  namespace fs = std::filesystem;
  const std::string user = std::string(OS_GetPathName(OS_PATH_DOCUMENTS)) + "/(Velmora)/Rasters";
  char installed[600];
  ASSERT_EQ(OS_SystemPath("/usr/lib/Velmora/.efx", installed, sizeof installed), 1);
  fs::create_directories(user);
  fs::create_directories(installed);
  ScreenPtr round = screentest::Make(EFX_ROUND, 45, 30, 20);
  // Despite its name, this holds a diamond screen. It differs from the round one, so the content
  // read back tells which folder a file came from.
  ScreenPtr line = screentest::Make(EFX_DIAMOND, 15, 20, 20);
  ASSERT_TRUE(round && line);
  ASSERT_EQ(EFX_Write((user + "/mine.efx").c_str(), round.get()), 0);
  ASSERT_EQ(EFX_Write((std::string(installed) + "/mine.efx").c_str(), line.get()), 0);
  ASSERT_EQ(EFX_Write((std::string(installed) + "/shipped.efx").c_str(), line.get()), 0);
  ASSERT_TRUE(testsupport::WriteFile(user + "/broken.efx", "not a screen"));
  // A valid screen just above the user folder. Refusing "../outside.efx" must then come from the
  // name itself, since the file exists and would read.
  ASSERT_EQ(EFX_Write((user + "/../outside.efx").c_str(), round.get()), 0);

  ScreenPtr mine(EFX_ReadNamed("mine.efx"));
  // Both folders hold a mine.efx, and the comparison with the round screen proves that the user's
  // copy wins.
  ASSERT_TRUE(mine);
  ExpectSameScreen(mine.get(), round.get());
  ScreenPtr shipped(EFX_ReadNamed("shipped.efx"));
  ASSERT_TRUE(shipped);
  ExpectSameScreen(shipped.get(), line.get());
  for (const char* name : {"missing.efx", "broken.efx", "", "../outside.efx", "sub/mine.efx"})
    EXPECT_EQ(EFX_ReadNamed(name), nullptr) << name;
  EXPECT_EQ(EFX_ReadNamed(nullptr), nullptr);
}

}  // namespace
