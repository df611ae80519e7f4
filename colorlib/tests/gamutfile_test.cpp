// Gamut text files: the three versions read from hand-written golden files,
// written and read back, and refused when damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "colorlib/ccs_internal.h"
#include "colorlib/tests/fixtures.h"

namespace {

// Drives the gamut text reader and writer through the public handle calls and, where the exact
// error or a string input matters, through the internal parser. Golden files are the starting
// point: they are loaded and checked field by field, saved and loaded again, or damaged by a text
// edit and stored in a temporary file that has to be refused. Loaded gamuts occupy slots shared by
// the whole process, so the fixture frees them after its tests. The date test stands apart: it
// changes the time zone of the process and restores it.
std::string Data(const char* name) { return std::string(COLORLIB_TEST_DATA) + "/" + name; }
std::string Golden(const char* name) { return testsupport::ReadFile(Data(name)); }

class GamutFiles : public ::testing::Test {
 protected:
  // The slots outlive a test, so -1 releases them all here. Without it the exact handle 1 expected
  // by VersionOneGoldenLoads would depend on which tests ran before.
  void TearDown() override { CCS_Unload(-1); }
};

// Replaces the first occurrence of from by to.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  // A missing pattern fails the test, so an edited golden file cannot silently turn a damage case
  // into a valid one. It is EXPECT and not ASSERT because gtest's ASSERT macros return without a
  // value, which does not compile in a function returning a string.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(GamutFiles, VersionOneGoldenLoads) {
  CcsHandle h = CCS_Load(Data("golden-v1.gamut").c_str());
  ASSERT_EQ(h, 1);
  char desc[CCS_DESCRIPTION_SIZE];
  uint32_t time = 0;
  int n = 0, channels = 0, table = -1;
  CCS_GetInfo(h, desc, &time, &n, &channels, &table);
  EXPECT_STREQ(desc, "Golden printer");
  EXPECT_EQ(time, conv_date("Mon Dec 14 10:20:30 2026"));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(table, 0);
  // Side 2 gives 2 * 2 * 2 = 8 records. The array reaches the pointer form of the call, which
  // carries no length, so it must be large enough beforehand.
  CalibrationSample s[8];
  ASSERT_EQ(CCS_GetData(h, s), 1);
  EXPECT_EQ(s[1].B, 255);
  EXPECT_FLOAT_EQ(s[1].L, 30);
  EXPECT_FLOAT_EQ(s[1].a, 60);
  EXPECT_FLOAT_EQ(s[1].b, -100);  // glued to the previous number in the file
  EXPECT_FLOAT_EQ(s[7].L, 98);
  const GamutRecord* g = ccs_gamut(h);
  EXPECT_EQ(g->search_mode, 0);
  EXPECT_EQ(g->gamut_check, 1);
  EXPECT_DOUBLE_EQ(g->min_b, -100);
  EXPECT_DOUBLE_EQ(g->max_L, 98);
}

TEST_F(GamutFiles, RayTracingMarkSetsSearchMode) {
  CcsHandle h = CCS_Load(Data("golden-v1-raytrace.gamut").c_str());
  ASSERT_GT(h, 0);
  EXPECT_EQ(ccs_gamut(h)->search_mode, 1);
}

TEST_F(GamutFiles, VersionTwoGoldenLoadsWithItsTable) {
  CcsHandle h = CCS_Load(Data("golden-v2.dcc").c_str());
  ASSERT_GT(h, 0);
  const GamutRecord* g = ccs_gamut(h);
  EXPECT_EQ(g->version, 2);
  EXPECT_STREQ(g->description, "Golden v2\n");  // keeps its line end
  EXPECT_EQ(g->time, conv_date("Mon Dec 14 10:20:30 2026"));
  EXPECT_EQ(g->nL * g->na * g->nb, 8);
  EXPECT_EQ(g->tmin_a, -120);
  EXPECT_EQ(g->tmax_L, 100);
  EXPECT_STREQ(CCS_GetDefaultExtension(h), ".dcc");
  // Table corner (L 100, a -120, b -120) holds (255, 255, 255); the middle
  // of the table blends all eight entries.
  CCS_EnableOutOfGamutCheck(h, 0);
  int R, G, B;
  EXPECT_EQ(CCS_lab_to_rgb(h, 100, -120, -120, &R, &G, &B), 0);
  EXPECT_EQ(R, 194);
  EXPECT_EQ(G, 255);
  EXPECT_EQ(B, 255);
  EXPECT_EQ(CCS_lab_to_rgb(h, 50, 0, 0, &R, &G, &B), 0);
  // L 50 with a and b 0 lies halfway along each axis, so each corner weighs 1/8: the sum 1018 / 8
  // is 127.25, and integer division gives 127.
  EXPECT_EQ(R, (0 + 0 + 60 + 60 + 194 + 194 + 255 + 255) / 8);
  // Colours beyond the table are clamped to its bounds.
  EXPECT_EQ(CCS_lab_to_rgb(h, 150, -300, -300, &R, &G, &B), 0);
  EXPECT_EQ(R, 194);
  // With the check on, a colour outside the samples says so and still gets
  // the table's values.
  CCS_EnableOutOfGamutCheck(h, 1);
  EXPECT_EQ(CCS_lab_to_rgb(h, 100, -120, -120, &R, &G, &B), 1);
  EXPECT_EQ(R, 194);
}

TEST_F(GamutFiles, VersionThreeGoldenLoadsWithItsTable) {
  CcsHandle h = CCS_Load(Data("golden-v3.dcc").c_str());
  ASSERT_GT(h, 0);
  const GamutRecord* g = ccs_gamut(h);
  EXPECT_EQ(g->version, 3);
  EXPECT_EQ(g->channels, 3);
  EXPECT_EQ(g->sample_count, 16);
  // Sample 9 is entry 1 of the second cube (8 + 1). That cube pairs channel 2 with channel 1,
  // because the pairing wraps round, and channel 1 is its fastest axis. So channel 1 is full and
  // channel 2 empty.
  EXPECT_EQ(g->samples[9].channel[1], 255);
  EXPECT_EQ(g->samples[9].channel[2], 0);
  EXPECT_DOUBLE_EQ(g->samples[15].L, -25);
  EXPECT_EQ(g->table[7].channel[0], 0);
  EXPECT_EQ(g->table[7].channel[1], 96);
  // The array is left uninitialised, so the 0 expected in ch[3], a channel this gamut does not
  // have, must be written by the call.
  uint8_t ch[8];
  EXPECT_EQ(CCS_lab_to_channels(h, 0, -96, -96, ch), 0);
  EXPECT_EQ(ch[0], 255);
  EXPECT_EQ(ch[1], 0);
  EXPECT_EQ(ch[3], 0);
}

TEST_F(GamutFiles, KindIsDecidedByTheFirstBytesWithCase) {
  std::string v3 = Golden("golden-v3.dcc");
  EXPECT_GT(CCS_Load(fixtures::WriteTemp("any.txt", v3).c_str()), 0);
  EXPECT_GT(CCS_Load(fixtures::WriteTemp("any.icc", Golden("golden-v1.gamut")).c_str()), 0);
  // The same three letters in another case select the profile reader, which fails.
  std::string lower = v3;
  lower[0] = 'k';
  EXPECT_EQ(CCS_Load(fixtures::WriteTemp("lower.dcc", lower).c_str()), 0);
  EXPECT_EQ(CCS_Load(fixtures::WriteTemp("other.dcc", "Some text\n").c_str()), 0);
  EXPECT_EQ(CCS_Load(fixtures::WriteTemp("empty.dcc", "").c_str()), 0);
}

TEST_F(GamutFiles, VersionOneRoundTrip) {
  auto samples = fixtures::RgbSamples(5);
  CcsHandle h = CCS_Create(5, 0, samples.data());
  ASSERT_GT(h, 0);
  CCS_SetInfo(h, "Proofer on matte");
  std::string path = testsupport::NewFolder("v1") + "/p.gamut";
  ASSERT_EQ(CCS_Save(h, path.c_str()), 1);
  CcsHandle back = CCS_Load(path.c_str());
  ASSERT_GT(back, 0);
  const GamutRecord* a = ccs_gamut(h);
  const GamutRecord* b = ccs_gamut(back);
  EXPECT_EQ(b->version, 1);
  EXPECT_EQ(b->n, 5);
  EXPECT_STREQ(b->description, "Proofer on matte");
  EXPECT_EQ(b->time, a->time);
  ASSERT_EQ(b->samples.size(), a->samples.size());
  for (size_t i = 0; i < a->samples.size(); ++i) {
    EXPECT_EQ(b->samples[i].R, a->samples[i].R);
    EXPECT_EQ(b->samples[i].G, a->samples[i].G);
    EXPECT_EQ(b->samples[i].B, a->samples[i].B);
    // Version 1 text carries three decimals, so a value may move by half a unit of the last one,
    // 0.0005.
    EXPECT_NEAR(b->samples[i].L, a->samples[i].L, 0.0005);
    EXPECT_NEAR(b->samples[i].a, a->samples[i].a, 0.0005);
    EXPECT_NEAR(b->samples[i].b, a->samples[i].b, 0.0005);
  }
}

TEST_F(GamutFiles, VersionTwoAndThreeRoundTripKeepDescriptionLineEnd) {
  for (const char* name : {"golden-v2.dcc", "golden-v3.dcc"}) {
    SCOPED_TRACE(name);
    CcsHandle h = CCS_Load(Data(name).c_str());
    ASSERT_GT(h, 0);
    std::string path = testsupport::NewFolder("rt") + "/g.dcc";
    ASSERT_EQ(CCS_Save(h, path.c_str()), 1);
    std::string text = testsupport::ReadFile(path);
    EXPECT_NE(text.find("Description: Golden v"), std::string::npos);
    EXPECT_NE(text.find("\n\n\nNumber of"), std::string::npos);  // empty line after the description
    CcsHandle back = CCS_Load(path.c_str());
    ASSERT_GT(back, 0);
    const GamutRecord* a = ccs_gamut(h);
    const GamutRecord* b = ccs_gamut(back);
    EXPECT_STREQ(b->description, a->description);
    EXPECT_EQ(b->version, a->version);
    EXPECT_EQ(b->channels, a->channels);
    EXPECT_EQ(b->time, a->time);
    ASSERT_EQ(b->samples.size(), a->samples.size());
    ASSERT_EQ(b->table.size(), a->table.size());
    for (size_t i = 0; i < a->samples.size(); ++i) {
      EXPECT_NEAR(b->samples[i].a, a->samples[i].a, 1e-6);
      EXPECT_EQ(b->samples[i].R, a->samples[i].R);
      EXPECT_EQ(0, std::memcmp(b->samples[i].channel, a->samples[i].channel, 8));
    }
    for (size_t i = 0; i < a->table.size(); ++i) {
      EXPECT_EQ(b->table[i].G, a->table[i].G);
      EXPECT_NEAR(b->table[i].L, a->table[i].L, 1e-6);
      EXPECT_EQ(0, std::memcmp(b->table[i].channel, a->table[i].channel, 8));
    }
    // Written again, the file is the same.
    std::string again = testsupport::NewFolder("rt2") + "/g.dcc";
    ASSERT_EQ(CCS_Save(back, again.c_str()), 1);
    // Comparing the second file with the first catches drift that one round trip could hide, such
    // as a description gaining a line end with each save.
    EXPECT_EQ(testsupport::ReadFile(again), text);
  }
}

TEST_F(GamutFiles, VersionOneWriterKeepsAMultiLineDescriptionOnItsLine) {
  CcsHandle h = CCS_Load(Data("golden-v2.dcc").c_str());
  ASSERT_GT(h, 0);
  std::string path = testsupport::NewFolder("v1of2") + "/old.gamut";
  ASSERT_EQ(CCS_SaveV1(h, path.c_str()), 1);
  CcsHandle back = CCS_Load(path.c_str());
  ASSERT_GT(back, 0);
  // Loaded as version 2, the description ends in a line end. The version 1 header holds it on one
  // line, so it comes back without.
  EXPECT_STREQ(ccs_gamut(back)->description, "Golden v2");
  EXPECT_EQ(ccs_gamut(back)->version, 1);
}

TEST_F(GamutFiles, SavingAProfileWritesNothing) {
  CcsHandle h = CCS_Load("Generic sRGB");
  std::string path = testsupport::NewFolder("icc") + "/never.icc";
  EXPECT_EQ(CCS_Save(h, path.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(path), "");
  EXPECT_EQ(CCS_Save(0, path.c_str()), 0);
}

TEST_F(GamutFiles, FailedSaveKeepsThePreviousFile) {
  CcsHandle h = CCS_Load(Data("golden-v1.gamut").c_str());
  ASSERT_GT(h, 0);
  EXPECT_EQ(CCS_Save(h, "/nonexistent-folder/x.gamut"), 0);
  // A version-1 gamut has no table for a version-2 file.
  std::string path = testsupport::NewFolder("keep") + "/g.dcc";
  testsupport::WriteFile(path, "previous");
  // The refusal has to leave the existing file in place; opening the target for writing before
  // checking for a table would empty it.
  EXPECT_EQ(CCS_SaveV2(h, path.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "previous");
}

// One way to damage a golden file. damage receives the intact text and returns the altered one;
// error is the code the reader must give for it. The std::function lets the table mix plain
// lambdas with the capturing ones made by cut_after.
struct BadCase {
  const char* name;
  const char* golden;
  std::function<std::string(std::string)> damage;
  int error;
};

TEST_F(GamutFiles, DamagedFilesAreRefusedWithTheirReason) {
  // Builds a damage function that keeps the text up to the end of the marker's line plus the given
  // number of further lines. With 8 after "RGBtoLAB table" the loop steps over nine line ends.
  auto cut_after = [](const std::string& marker, int lines) {
    // The inner lambda copies marker and lines, because it runs after cut_after has returned and
    // the temporary marker string is gone.
    return [=](std::string t) {
      size_t at = t.find(marker);
      // If the marker or a line end is not found, at stays npos, npos + 1 wraps to 0 and the
      // result is empty text rather than the whole file.
      for (int i = 0; i <= lines && at != std::string::npos; ++i) at = t.find('\n', at + 1);
      return t.substr(0, at + 1);
    };
  };
  // Patterns must match the golden files to the space, since Replace searches literally and edits
  // the first match. Counts are refused for their own value: a side of 100000 would mean 10^15
  // samples, and 99999999999 does not fit a 32-bit int.
  const BadCase cases[] = {
      {"huge count", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "RGB samples: 2", "RGB samples: 100000"); }, CCS_E_COUNT},
      {"overflowing count", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "RGB samples: 2", "RGB samples: 99999999999"); },
       CCS_E_COUNT},
      {"negative count", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "L   samples: 2", "L   samples: -3"); }, CCS_E_COUNT},
      {"one-entry axis", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "a   samples: 2", "a   samples: 1"); }, CCS_E_COUNT},
      {"nine channels", "golden-v3.dcc",
       [](std::string t) { return Replace(t, "Channels: 3", "Channels: 9"); }, CCS_E_COUNT},
      {"cube side before channels", "golden-v3.dcc",
       [](std::string t) {
         // The line is moved, not dropped: it is removed here and put back before the L count,
         // after the cube side. Both counts are still present, so the refusal is about their
         // order.
         t = Replace(t, "Number of Channels: 3\n", "");
         return Replace(t, "Number of L", "Number of Channels: 3\nNumber of L");
       },
       CCS_E_COUNT},
      {"count repeated", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "Number of L", "Number of RGB samples: 3\nNumber of L"); },
       CCS_E_DUPLICATE},
      {"missing table", "golden-v2.dcc", cut_after("RGBtoLAB table", 8), CCS_E_MISSING},
      {"truncated table", "golden-v2.dcc", cut_after("LABtoRGB table", 3), CCS_E_MISSING},
      {"truncated mid-line", "golden-v2.dcc",
       [](std::string t) { return t.substr(0, t.find("LABtoRGB table") + 40); }, CCS_E_MISSING},
      {"table line cut short", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "RGB 194 255 255 \n", "RGB 194\n"); }, CCS_E_LINE},
      {"missing counts", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "Number of RGB samples: 2\n", ""); }, CCS_E_COUNT},
      {"device value above 255", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "RGB   0   0 255 LAB", "RGB   0   0 300 LAB"); },
       CCS_E_VALUE},
      {"short channel line", "golden-v3.dcc",
       [](std::string t) { return Replace(t, "CH   0   0 255 LAB", "CH   0 255 LAB"); }, CCS_E_LINE},
      {"overlong date word", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "Mon Dec", std::string(300, 'M') + " Dec"); },
       CCS_E_DATE},
      {"date without time", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "10:20:30 2026", "soon"); }, CCS_E_DATE},
      {"table wider than its index", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "LAB    0.000000 -120.000000", "LAB    0.000000 -200.000000"); },
       CCS_E_SPAN},
      {"overlong line", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "Description: Golden v2", "Description: " + std::string(5000, 'x')); },
       CCS_E_LINE},
      {"version 1 short header", "golden-v1.gamut",
       [](std::string t) { return Replace(t, "!   Data per Color:   2", "!"); }, CCS_E_HEADER},
      {"version 1 zero side", "golden-v1.gamut",
       [](std::string t) { return Replace(t, "Color:   2", "Color:   0"); }, CCS_E_HEADER},
      {"version 1 huge side", "golden-v1.gamut",
       [](std::string t) { return Replace(t, "Color:   2", "Color: 999"); }, CCS_E_COUNT},
      {"version 1 negative side", "golden-v1.gamut",
       [](std::string t) { return Replace(t, "Color:   2", "Color:  -8"); }, CCS_E_COUNT},
      {"version 1 short line", "golden-v1.gamut",
       [](std::string t) { return Replace(t, " xyY   0.0000   0.0000   0.0000 LAB   30.000", " LAB 30"); },
       CCS_E_LINE},
      {"version 1 truncated", "golden-v1.gamut", cut_after("Creation date", 6), CCS_E_MISSING},
      {"version 1 not a number", "golden-v1.gamut",
       [](std::string t) { return Replace(t, "  90.000 -50.000", "     nan -50.000"); }, CCS_E_LINE},
      // L*a*b* values beyond any colour: refused at read, before the table
      // index converts them to int or subtracts them.
      {"L* beyond int in the table", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "LAB  100.000000 -120.000000 -120.000000", "LAB 1e300 -120.000000 -120.000000"); },
       CCS_E_VALUE},
      {"L* pair whose span overflows int", "golden-v2.dcc",
       [](std::string t) {
         // Each value fits an int on its own, but the distance between them, 4000000000, exceeds
         // 2147483647. The two edits hit the entries at opposite corners of the table.
         t = Replace(t, "LAB    0.000000 -120.000000 -120.000000", "LAB -2000000000 -120.000000 -120.000000");
         return Replace(t, "LAB  100.000000  120.000000  120.000000", "LAB 2000000000  120.000000  120.000000");
       },
       CCS_E_VALUE},
      {"b* just past the bound in the table", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "LAB  100.000000 -120.000000 -120.000000", "LAB  100.000000 -120.000000 -1000.5"); },
       CCS_E_VALUE},
      {"huge a* in the samples", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "LAB   30.000000   60.000000", "LAB   30.000000   6e10"); }, CCS_E_VALUE},
      {"version 3 huge L* in the samples", "golden-v3.dcc",
       [](std::string t) { return Replace(t, "LAB   95.000000    0.000000", "LAB   -9e99    0.000000"); }, CCS_E_VALUE},
      {"version 3 huge b* in the table", "golden-v3.dcc",
       [](std::string t) {
         // Version 3 table lines have CH after LAB, sample lines have it before, so the trailing
         // CH ties the pattern to the table.
         return Replace(t, "     0 LAB    0.000000  -96.000000  -96.000000 CH", "     0 LAB    0.000000  -96.000000  -9.6e20 CH");
       },
       CCS_E_VALUE},
      {"version 1 huge a*", "golden-v1.gamut",
       [](std::string t) { return Replace(t, "  90.000 -50.000", "  90.000 -5e99 "); }, CCS_E_VALUE},
      {"unknown version", "golden-v2.dcc",
       [](std::string t) { return Replace(t, "Version: 2", "Version: 7"); }, CCS_E_KIND},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = fixtures::WriteTemp("bad.dcc", c.damage(Golden(c.golden)));
    GamutRecord g;
    int error = -1;
    // The internal reader is called for the reason, which it returns through the third argument;
    // the public call below shows a refusal only as handle 0.
    EXPECT_EQ(ccs_read_gamut(path.c_str(), &g, &error), 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(CCS_Load(path.c_str()), 0);
  }
}

TEST_F(GamutFiles, ValuesAtTheBoundAndAnEmptyDescriptionAreRead) {
  // A key without a value leaves the description empty, whereas an empty value still keeps its
  // line end, as version 2 descriptions do.
  struct Case {
    const char* name;
    std::string text;
    const char* description;
  } cases[] = {
      {"description key without a value",
       Replace(Golden("golden-v2.dcc"), "Description: Golden v2\n", "Description\n"), ""},
      {"description key with an empty value",
       Replace(Golden("golden-v2.dcc"), "Description: Golden v2\n", "Description: \n"), "\n"},
      {"values at the bound",
       Replace(Golden("golden-v2.dcc"), "LAB    5.000000    0.500000   -0.500000", "LAB -1000 1000.0 -1000.000"),
       "Golden v2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GamutRecord g;
    // The bound of 1000 is inclusive: -1000 and 1000 pass here, while -1000.5 is refused among the
    // damaged files.
    ASSERT_EQ(ccs_parse_gamut(c.text, &g), CCS_OK);
    EXPECT_EQ(ccs_derive(&g), CCS_OK);
    EXPECT_STREQ(g.description, c.description);
  }
}

TEST(ConvDate, ParsesTheWrittenFormInLocalTime) {
  const char* old = std::getenv("TZ");
  // Copied because setenv below may overwrite or move the storage that getenv returned.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 14 December is day 347 of 2026 counted from 0: 1767225600 + 347 * 86400 + 37230 seconds of the
  // day = 1797243630.
  EXPECT_EQ(conv_date("Mon Dec 14 10:20:30 2026"), 1797243630u);
  // The weekday word is not checked either. With January assumed this is the epoch itself, so the
  // 0 is a real result here and not the 0 that unreadable text gives.
  EXPECT_EQ(conv_date("Xyz Foo  1 00:00:00 1970"), 0u);  // unknown month is January
  EXPECT_EQ(conv_date("Thu Jan  1 00:00:10 1970\n"), 10u);
  EXPECT_EQ(conv_date(""), 0u);
  EXPECT_EQ(conv_date("Mon Dec 14 25:20:30 2026"), 0u);

  // A summer date in a zone with daylight saving reads back as written.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // This is 1 July 2026 10:00 UTC, shown as 12:00 in Berlin. Read back without daylight saving,
  // the same text would give a value 3600 too large.
  const time_t summer = 1782900000;  // July 2026
  char text[64];
  ctime_r(&summer, text);
  EXPECT_EQ(conv_date(text), static_cast<uint32_t>(summer));
  // A TZ that was unset is unset again and not set to "", because an empty value is a setting of
  // its own.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
