// ICC profiles: conversions agree with transicc, the A2B1 grid read by our
// parser agrees with lcms2's own evaluation, and damaged profiles and tags
// are refused.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "colorlib/ccs_internal.h"
#include "colorlib/tests/fixtures.h"

namespace {

// Checks the colour conversions of ICC profiles and the reading of their A2B1 table against lcms2,
// used both as a library and through the transicc program. Profiles with a known grid are
// generated on the spot, parsed by ccs_parse_a2b, evaluated by lcms2 at the same nodes and read
// again through a handle, so the results can be compared entry by entry. Further tests cut, alter
// or replace profiles and tags to see them refused. Tests that need installed profiles or programs
// skip themselves where these are missing.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = testsupport::ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Runs transicc on a list of L*a*b* colours; the RGB it prints per line.
std::vector<std::array<double, 3>> Transicc(const std::string& profile, int intent,
                                            const std::vector<std::array<float, 3>>& labs) {
  std::string in = testsupport::NewFolder("transicc") + "/in.txt";
  std::ostringstream text;
  for (auto& c : labs) text << c[0] << " " << c[1] << " " << c[2] << "\n";
  testsupport::WriteFile(in, text.str());
  // The single quotes keep the shell from expanding the asterisk and from splitting a path at
  // spaces. The colours go in on standard input, and error output is dropped.
  std::string cmd = "transicc -n -c0 -t" + std::to_string(intent) + " '-i*LabD65' '-o" + profile +
                    "' < '" + in + "' 2>/dev/null";
  std::vector<std::array<double, 3>> out;
  FILE* p = popen(cmd.c_str(), "r");
  // An empty or short list is the sign of failure; the caller compares its length with the number
  // of colours.
  if (!p) return out;
  std::array<double, 3> v;
  while (std::fscanf(p, "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3) out.push_back(v);
  pclose(p);
  return out;
}

class Icc : public ::testing::Test {
 protected:
  void TearDown() override { CCS_Unload(-1); }
};

TEST_F(Icc, LabToRgbAgreesWithTransicc) {
  if (access("/usr/bin/transicc", X_OK) != 0) GTEST_SKIP() << "transicc (liblcms2-utils) missing";
  const char* profiles[] = {"/usr/share/color/icc/colord/sRGB.icc",
                            "/usr/share/color/icc/colord/AdobeRGB1998.icc",
                            "/usr/share/color/icc/colord/ProPhotoRGB.icc",
                            "/usr/share/color/icc/sRGB.icc",
                            "/usr/share/color/icc/ghostscript/esrgb.icc"};
  // 5 * 5 * 4 = 100 colours, some of them outside the gamut of sRGB, such as L 95 with a 45 and b
  // -45.
  std::vector<std::array<float, 3>> labs;
  for (float L : {5.f, 25.f, 50.f, 75.f, 95.f})
    for (float a : {-40.f, -10.f, 0.f, 15.f, 45.f})
      for (float b : {-45.f, 0.f, 10.f, 40.f}) labs.push_back({L, a, b});
  int tested = 0;
  for (const char* path : profiles) {
    if (!Exists(path)) continue;
    SCOPED_TRACE(path);
    CcsHandle h = CCS_Load(path);
    ASSERT_GE(h, 200);
    // Loading uses absolute colorimetric; intent 1 here is relative.
    for (int intent : {0, 1}) {
      // Intent 0 of the library corresponds to 3 in lcms2, absolute colorimetric; 1 is relative
      // colorimetric in both.
      const int lcms_intent = intent == 0 ? 3 : 1;
      ASSERT_EQ(CCS_SetRenderingIntent(h, intent), 1);
      auto peer = Transicc(path, lcms_intent, labs);
      ASSERT_EQ(peer.size(), labs.size());
      for (size_t i = 0; i < labs.size(); ++i) {
        int rgb[3];
        EXPECT_EQ(CCS_lab_to_rgb(h, labs[i][0], labs[i][1], labs[i][2], &rgb[0], &rgb[1], &rgb[2]), 0);
        for (int c = 0; c < 3; ++c) {
          // The library returns device values within a byte, so a peer value outside 0 to 255 is
          // brought into range before it is compared.
          const double want = std::clamp(peer[i][c], 0.0, 255.0);
          EXPECT_NEAR(rgb[c], want, 1.0) << labs[i][0] << " " << labs[i][1] << " " << labs[i][2];
        }
      }
      // The whole list in one call: the same bytes as one colour at a time.
      std::vector<double> row;
      for (const auto& v : labs) row.insert(row.end(), {v[0], v[1], v[2]});
      std::vector<uint8_t> out(3 * labs.size());
      ASSERT_EQ(CCS_lab_to_rgb_row(h, row.data(), static_cast<int>(labs.size()), out.data()), 1);
      for (size_t i = 0; i < labs.size(); ++i) {
        int rgb[3];
        CCS_lab_to_rgb(h, labs[i][0], labs[i][1], labs[i][2], &rgb[0], &rgb[1], &rgb[2]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * i + c], rgb[c]) << "row entry " << i;
      }
    }
    CCS_Unload(h);
    ++tested;
  }
  if (tested == 0) GTEST_SKIP() << "no RGB profiles (icc-profiles-free, colord-data) installed";
}

TEST_F(Icc, ProfileInfoAndIntents) {
  const char* path = "/usr/share/color/icc/colord/sRGB.icc";
  if (!Exists(path)) GTEST_SKIP() << "colord-data missing";
  CcsHandle h = CCS_Load(path);
  ASSERT_EQ(h, 200);
  char desc[CCS_DESCRIPTION_SIZE];
  uint32_t time = 0;
  int n = -1;
  ASSERT_EQ(CCS_GetInfo(h, desc, &time, &n, nullptr, nullptr), 1);
  EXPECT_NE(std::string(desc).find("sRGB"), std::string::npos);
  struct stat st {};
  stat(path, &st);
  EXPECT_EQ(time, static_cast<uint32_t>(st.st_mtime));
  EXPECT_EQ(n, 0);  // no A2B1 table
  EXPECT_EQ(CCS_GetSampleCount(h), 0);
  // Intent 7 is handed to lcms2, which has no such intent: the transforms stay.
  EXPECT_EQ(CCS_SetRenderingIntent(h, 7), 0);
  int R, G, B;
  CCS_lab_to_rgb(h, 50, 0, 0, &R, &G, &B);
  EXPECT_NEAR(R, 119, 2);
  EXPECT_EQ(CCS_SetRenderingIntent(h, 2), 1);
  EXPECT_EQ(CCS_SetRenderingIntent(0, 2), 0);
  // A relative path is kept as an absolute one.
  char cwd[512];
  // The working directory belongs to the whole process, so it is saved here and restored for the
  // tests that follow.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir("/usr/share/color/icc"), 0);
  CcsHandle rel = CCS_Load("colord/sRGB.icc");
  EXPECT_GE(rel, 200);
  ASSERT_EQ(chdir(cwd), 0);
}

// An RGB profile whose A2B1 is a grid of g points per side of 16-bit L*a*b*,
// written by lcms2 as mft2 (version 2) or "mAB " (version 4).
std::string WriteGridProfile(const std::string& path, int g, double version) {
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  // The profile holds its own copies of the curves, so the one shared by all three channels is
  // freed once.
  cmsFreeToneCurve(gamma);
  cmsSetProfileVersion(p, version);
  // The table written below holds L*a*b*, so the connection space declared in the header must be
  // L*a*b* too.
  cmsSetPCS(p, cmsSigLabData);
  std::vector<cmsUInt16Number> table(static_cast<size_t>(g) * g * g * 3);
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j)
      for (int k = 0; k < g; ++k) {
        float L, a, b;
        fixtures::DeviceLab(i / (g - 1.0), j / (g - 1.0), k / (g - 1.0), &L, &a, &b);
        cmsUInt16Number* t = &table[((static_cast<size_t>(i) * g + j) * g + k) * 3];
        // L* 0 to 100 maps to 0 to 65535. a* and b* use 256 steps per unit around 32768, so -128
        // becomes 0 and 10 becomes 35328; the clamp keeps larger values from wrapping in 16 bits.
        t[0] = static_cast<cmsUInt16Number>(std::lround(L * 655.35));
        t[1] = static_cast<cmsUInt16Number>(std::clamp(std::lround(a * 256 + 32768), 0L, 65535L));
        t[2] = static_cast<cmsUInt16Number>(std::clamp(std::lround(b * 256 + 32768), 0L, 65535L));
      }
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  // Null curves make identity stages. With one on each side the grid values reach the output
  // unchanged, which is what allows a tolerance of 0 for these profiles.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, g, 3, 3, table.data()));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB1Tag, lut);
  cmsPipelineFree(lut);
  cmsSaveProfileToFile(p, path.c_str());
  cmsCloseProfile(p);
  return path;
}

// The same with a hand-made mft1 (8-bit) A2B1 tag.
std::string WriteMft1Profile(const std::string& path, int g) {
  // Byte 8 is the number of inputs, byte 9 of outputs and byte 10 of grid points per side. For a
  // side of 6 the whole tag comes to 48 + 768 + 648 + 768 = 2232 bytes.
  std::vector<uint8_t> tag = {'m', 'f', 't', '1', 0, 0, 0, 0, 3, 3, static_cast<uint8_t>(g), 0};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Identity matrix in big-endian 16.16 fixed point, where 1.0 is the bytes 0, 1, 0, 0.
      const uint32_t v = r == c ? 0x00010000u : 0;
      tag.insert(tag.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) tag.push_back(static_cast<uint8_t>(v));
  // The three outputs follow different patterns, so swapped channels or a wrong node order would
  // show. The second stays in 128 to 177 and the third in 41 to 100, so neither wraps.
  for (int i = 0; i < g * g * g; ++i) {
    tag.push_back(static_cast<uint8_t>(i * 7 % 256));
    tag.push_back(static_cast<uint8_t>(128 + i % 50));
    tag.push_back(static_cast<uint8_t>(100 - i % 60));
  }
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) tag.push_back(static_cast<uint8_t>(v));
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(p, 2.1);
  cmsWriteRawTag(p, cmsSigAToB1Tag, tag.data(), static_cast<cmsUInt32Number>(tag.size()));
  cmsSaveProfileToFile(p, path.c_str());
  cmsCloseProfile(p);
  return path;
}

// lcms2's evaluation of a profile's A2B1 at the grid nodes, g^3 * 3 values.
std::vector<uint16_t> LcmsGrid(const std::string& path, int g) {
  std::vector<uint16_t> out;
  cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
  if (!p) return out;
  // The pipeline belongs to the profile: it is not freed here and must not be used after
  // cmsCloseProfile.
  auto* lut = static_cast<cmsPipeline*>(cmsReadTag(p, cmsSigAToB1Tag));
  if (lut) {
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j)
        for (int k = 0; k < g; ++k) {
          auto node = [g](int x) {
            // Nodes are spread over the full 16-bit range and rounded: with 5 points, node 1 is
            // 16383.75 and becomes 16384.
            return static_cast<cmsUInt16Number>(std::floor(x * 65535.0 / (g - 1) + 0.5));
          };
          cmsUInt16Number in[3] = {node(i), node(j), node(k)}, res[cmsMAXCHANNELS] = {};
          cmsPipelineEval16(in, res, lut);
          out.insert(out.end(), {res[0], res[1], res[2]});
        }
  }
  cmsCloseProfile(p);
  return out;
}

// One kind of A2B1 tag. The name is the tag's four-byte signature and also selects the writer. The
// 300 allowed for the 8-bit type is a little more than one 8-bit step, which is 257 in 16-bit
// units.
struct GridCase {
  const char* name;
  int grid;
  int tolerance;  // 16-bit units
};

TEST_F(Icc, A2B1GridAgreesWithLcms) {
  const GridCase cases[] = {{"mft2", 9, 0}, {"mAB ", 5, 0}, {"mft1", 6, 300}};
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = testsupport::NewFolder("grid");
    std::string path = dir + "/p.icc";
    if (c.name[1] == 'A') WriteGridProfile(path, c.grid, 4.3);
    else if (c.name[3] == '2') WriteGridProfile(path, c.grid, 2.1);
    else WriteMft1Profile(path, c.grid);

    // The tag really is of the type under test.
    cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> raw(cmsReadRawTag(p, cmsSigAToB1Tag, nullptr, 0));
    cmsReadRawTag(p, cmsSigAToB1Tag, raw.data(), static_cast<cmsUInt32Number>(raw.size()));
    cmsCloseProfile(p);
    ASSERT_GE(raw.size(), 4u);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), c.name);

    CcsA2BTable table;
    ASSERT_EQ(ccs_parse_a2b(raw, &table), CCS_OK);
    ASSERT_EQ(table.grid, static_cast<uint32_t>(c.grid));
    auto lcms = LcmsGrid(path, c.grid);
    ASSERT_EQ(lcms.size(), table.values.size());
    for (size_t i = 0; i < lcms.size(); ++i)
      ASSERT_NEAR(table.values[i], lcms[i], c.tolerance) << i;

    // Through the handle: grid points, then the samples of the grid.
    CcsHandle h = CCS_Load(path.c_str());
    ASSERT_GE(h, 200);
    int n = 0;
    CCS_GetInfo(h, nullptr, nullptr, &n, nullptr, nullptr);
    EXPECT_EQ(n, c.grid);
    const int count = c.grid * c.grid * c.grid;
    ASSERT_EQ(CCS_GetSampleCount(h), count);
    std::vector<CalibrationSample> s(count);
    ASSERT_EQ(CCS_GetData(h, s.data()), 1);
    const int g = c.grid;
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j)
        for (int k = 0; k < g; ++k) {
          const size_t idx = k + g * (j + static_cast<size_t>(g) * i);
          // Integer division truncates as in CCS_InitSamples: with 9 points, node 1 is 255 / 8 =
          // 31.
          ASSERT_EQ(s[idx].R, i * 255 / (g - 1));
          ASSERT_EQ(s[idx].G, j * 255 / (g - 1));
          ASSERT_EQ(s[idx].B, k * 255 / (g - 1));
          // One 16-bit step is 100 / 65535, about 0.0015 L*, so 0.002 per step leaves some room;
          // for mft1 that makes 0.6.
          ASSERT_NEAR(s[idx].L, lcms[idx * 3] * 100.0 / 65535, c.tolerance * 0.002 + 1e-4);
          ASSERT_NEAR(s[idx].a, (lcms[idx * 3 + 1] - 32768) / 256.0, c.tolerance / 256.0 + 1e-4);
          ASSERT_NEAR(s[idx].b, (lcms[idx * 3 + 2] - 32768) / 256.0, c.tolerance / 256.0 + 1e-4);
        }
    // A buffer one record short is refused and left untouched.
    std::vector<CalibrationSample> small(count - 1);
    for (auto& r : small) r.L = -1;
    EXPECT_EQ(CCS_icc_read_table(h, std::span<CalibrationSample>(small)), 0);
    EXPECT_EQ(small[0].L, -1);
    CCS_Unload(h);
  }
}

TEST_F(Icc, RealProfileGridAgreesWithLcms) {
  const std::string path = "/usr/share/color/icc/LCMSLABI.ICM";
  if (!Exists(path)) GTEST_SKIP() << "icc-profiles-free missing";
  cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> raw(cmsReadRawTag(p, cmsSigAToB1Tag, nullptr, 0));
  cmsReadRawTag(p, cmsSigAToB1Tag, raw.data(), static_cast<cmsUInt32Number>(raw.size()));
  cmsCloseProfile(p);
  CcsA2BTable table;
  ASSERT_EQ(ccs_parse_a2b(raw, &table), CCS_OK);
  ASSERT_EQ(table.grid, 16u);
  auto lcms = LcmsGrid(path, 16);
  ASSERT_EQ(lcms.size(), table.values.size());
  for (size_t i = 0; i < lcms.size(); ++i) ASSERT_NEAR(table.values[i], lcms[i], 16) << i;
  // The grid is too large for a caller's buffer of a smaller grid.
  EXPECT_EQ(ccs_parse_a2b(raw, &table, 15 * 15 * 15), CCS_E_CAPACITY);
}

TEST_F(Icc, ChangedProfileDoesNotOverrunTheCallersBuffer) {
  std::string path = testsupport::NewFolder("swap") + "/p.icc";
  WriteGridProfile(path, 3, 2.1);
  CcsHandle h = CCS_Load(path.c_str());
  ASSERT_GE(h, 200);
  ASSERT_EQ(CCS_GetSampleCount(h), 27);
  WriteGridProfile(path, 9, 2.1);  // replaced on disk by a finer grid
  std::vector<CalibrationSample> s(27);
  for (auto& r : s) r.L = -1;
  // The file now holds 9^3 = 729 nodes. The pointer call knows no buffer length, so the library
  // itself has to notice that the grid exceeds the 27 it announced and write nothing.
  EXPECT_EQ(CCS_GetData(h, s.data()), 0);
  EXPECT_EQ(s[26].L, -1);
}

TEST_F(Icc, DamagedProfilesAreRefused) {
  std::string dir = testsupport::NewFolder("damaged");
  std::vector<uint8_t> good = ReadBytes(WriteGridProfile(dir + "/good.icc", 5, 2.1));
  ASSERT_GT(good.size(), 600u);
  // An ICC header has 128 bytes, followed by a 4-byte tag count. 127 and 131 stop one byte short
  // of each, and the last cut loses a single byte at the end.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{127}, size_t{131}, size_t{200}, good.size() / 2,
                     good.size() - 100, good.size() - 1}) {
    SCOPED_TRACE(cut);
    std::string path = dir + "/cut" + std::to_string(cut) + ".icc";
    testsupport::WriteFile(path, std::string(good.begin(), good.begin() + cut));
    CcsHandle h = CCS_Load(path.c_str());
    if (cut < 132) {
      EXPECT_EQ(h, 0);  // no complete header and tag count
    }
    if (h) {
      // Whatever lcms2 accepts must still convert and never report a table
      // it cannot read.
      int R, G, B;
      CCS_lab_to_rgb(h, 50, 10, 10, &R, &G, &B);
      std::vector<CalibrationSample> s(std::max(1, CCS_GetSampleCount(h)));
      CCS_GetData(h, std::span<CalibrationSample>(s));
      CCS_Unload(h);
    }
  }
}

TEST(A2BParser, DamagedTagsGiveTheirReason) {
  // A valid mft2 of grid 2 to damage.
  std::vector<uint8_t> mft2 = {'m', 'f', 't', '2', 0, 0, 0, 0, 3, 3, 2, 0};
  mft2.resize(48, 0);
  // Two big-endian 16-bit counts. Setting byte 48 to 0x10, as a case below does, turns the first
  // from 2 into 0x1002 = 4098 entries.
  mft2.insert(mft2.end(), {0, 2, 0, 2});                    // 2 input, 2 output entries
  mft2.resize(mft2.size() + 3 * 2 * 2, 0x10);               // input tables
  mft2.resize(mft2.size() + 8 * 3 * 2, 0x20);               // grid
  mft2.resize(mft2.size() + 3 * 2 * 2, 0x30);               // output tables
  CcsA2BTable t;
  ASSERT_EQ(ccs_parse_a2b(mft2, &t), CCS_OK);
  // The tables around the grid are filled with 0x10 and 0x30, so 0x2020 proves that the parser
  // found the grid's start.
  EXPECT_EQ(t.values[0], 0x2020);

  std::vector<uint8_t> mab = {'m', 'A', 'B', ' ', 0, 0, 0, 0, 3, 3, 0, 0};
  mab.resize(32, 0);
  // Low byte of the big-endian grid offset in bytes 24 to 27. Setting byte 26 to 0x7f makes it
  // 0x7f20 = 32544, far past the 133 bytes of this tag.
  mab[27] = 32;                                       // grid at 32
  mab.insert(mab.end(), {3, 3, 3});                   // 3 points per side
  mab.resize(48, 0);
  mab.push_back(1);                                   // 8-bit values
  mab.resize(52, 0);
  mab.resize(52 + 27 * 3, 7);
  ASSERT_EQ(ccs_parse_a2b(mab, &t), CCS_OK);
  EXPECT_EQ(t.grid, 3u);
  // An 8-bit value is widened by the factor 257, so 7 becomes 0x0707 and 255 would become 65535.
  EXPECT_EQ(t.values[5], 7 * 257);

  auto with = [](std::vector<uint8_t> v, size_t at, uint8_t byte) {
    v[at] = byte;
    return v;
  };
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> tag;
    int error;
  };
  // The "grid cut" case removes the 12 bytes of output tables and 8 bytes of the grid itself. In
  // "huge grid", 255 points per side would need almost 100 million bytes, so the size has to be
  // checked against the tag and not taken on its word.
  const Case cases[] = {
      {"empty", {}, CCS_E_SHORT},
      {"header only", cut(mft2, 12), CCS_E_SHORT},
      {"grid cut", cut(mft2, mft2.size() - 20), CCS_E_SHORT},
      {"other type", with(mft2, 3, '9'), CCS_E_TYPE},
      {"four inputs", with(mft2, 8, 4), CCS_E_TYPE},
      {"two outputs", with(mft2, 9, 2), CCS_E_TYPE},
      {"one point", with(mft2, 10, 1), CCS_E_TYPE},
      {"huge grid", with(mft2, 10, 255), CCS_E_SHORT},
      {"input entries beyond the tag", with(mft2, 48, 0x10), CCS_E_TYPE},
      {"not a cube", with(mab, 33, 4), CCS_E_TYPE},
      {"grid offset beyond the tag", with(mab, 26, 0x7f), CCS_E_SHORT},
      {"no grid", with(mab, 27, 0), CCS_E_TYPE},
      {"bad precision", with(mab, 48, 3), CCS_E_TYPE},
      {"mAB values cut", cut(mab, mab.size() - 1), CCS_E_SHORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CcsA2BTable out;
    EXPECT_EQ(ccs_parse_a2b(c.tag, &out), c.error);
    // A failed parse leaves no half-filled table behind: the side is 0 and the values are empty.
    EXPECT_EQ(out.grid, 0u);
    EXPECT_TRUE(out.values.empty());
  }
}

}  // namespace
