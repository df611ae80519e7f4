// The display profile: the name chosen at start from the user's file and the
// profiles folder, and loading it through the colour library with the
// fallback to the built-in sRGB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "colorlib/colorlib.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"

namespace {

class DisplayProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::NewFolder("profiles");
    std::snprintf(PROFILES_DIRECTORY, SHELL_FOLDER_SIZE, "%s", folder_.c_str());
    CCS_Unload(-1);
    GL_Reset();
  }
  void TearDown() override {
    CCS_Unload(-1);
    GL_Reset();
    PROFILES_DIRECTORY[0] = 0;
  }
  void Touch(const char* name) { ASSERT_TRUE(testsupport::WriteFile(folder_ + "/" + name, "x")); }
  // A small RGB gamut file of the profiles folder.
  void WriteGamut(const char* name) {
    constexpr int n = 3;
    std::vector<CalibrationSample> s(n * n * n);
    CCS_InitSamples(n, 0, s.data());
    for (CalibrationSample& c : s) {
      c.L = 1.0f + 0.38f * (0.2f * c.R + 0.7f * c.G + 0.1f * c.B);
      c.a = (c.R - c.G) / 4.0f;
      c.b = (c.G - c.B) / 4.0f;
    }
    const CcsHandle h = CCS_Create(n, 0, s.data());
    ASSERT_GT(h, 0);
    ASSERT_EQ(CCS_Save(h, (folder_ + "/" + name).c_str()), 1);
    CCS_Unload(h);
  }
  static std::string Stored() {
    char name[GL_PROFILE_NAME_SIZE] = {};
    if (SH_ReadUserFile("DisplayProfileName", name, sizeof name) != GL_PROFILE_NAME_SIZE) return "?";
    name[sizeof name - 1] = 0;
    return name;
  }
  static void Store(const char* name) {
    char bytes[GL_PROFILE_NAME_SIZE] = {};
    std::snprintf(bytes, sizeof bytes, "%s", name);
    ASSERT_EQ(SH_WriteUserFile("DisplayProfileName", bytes, sizeof bytes), 1);
  }
  std::string folder_;
};

TEST_F(DisplayProfile, NameChosenAtStart) {
  struct Case {
    const char* stored;        // null: no file
    bool calibrated;           // "Velmora Calibrated.gamut" exists
    const char* expected;
  } cases[] = {
      {"Generic sRGB", false, "Generic sRGB"},  // kept without looking for a file
      {"mine.icc", false, "mine.icc"},
      {"gone.icc", true, "Velmora Calibrated.gamut"},
      {"gone.icc", false, "Velmora Default.gamut"},
      {nullptr, false, "Velmora Default.gamut"},
      {"", true, "Velmora Calibrated.gamut"},
      {"../mine.icc", false, "Velmora Default.gamut"},  // never a path out of the folder
  };
  Touch("mine.icc");
  for (const Case& c : cases) {
    std::remove((folder_ + "/Velmora Calibrated.gamut").c_str());
    if (c.calibrated) Touch("Velmora Calibrated.gamut");
    std::remove((std::string(SH_UserFolder()) + "/DisplayProfileName").c_str());
    if (c.stored) Store(c.stored);
    std::memset(Gl.display_profile_name, 0, sizeof Gl.display_profile_name);
    GetDisplayProfileName();
    EXPECT_STREQ(Gl.display_profile_name, c.expected) << (c.stored ? c.stored : "no file");
    EXPECT_EQ(Stored(), c.expected) << "written back in every case";
  }
}

// The stored field holds the name and zeros: neither a longer name held
// before nor bytes a file carried past its text are written out again.
TEST_F(DisplayProfile, StoredNameIsZeroedPastItsText) {
  Touch("mine.icc");
  auto stored_bytes = [] {
    char bytes[GL_PROFILE_NAME_SIZE];
    std::memset(bytes, 0x55, sizeof bytes);
    EXPECT_EQ(SH_ReadUserFile("DisplayProfileName", bytes, sizeof bytes), GL_PROFILE_NAME_SIZE);
    return std::string(bytes, sizeof bytes);
  };
  auto expect_zeroed = [](const std::string& b, const char* text) {
    const size_t n = std::strlen(text);
    EXPECT_EQ(b.substr(0, n), text);
    EXPECT_EQ(b.substr(n), std::string(GL_PROFILE_NAME_SIZE - n, '\0')) << text;
  };
  std::memset(Gl.display_profile_name, 'x', sizeof Gl.display_profile_name - 1);
  std::snprintf(Gl.display_profile_name, sizeof Gl.display_profile_name, "%s", "Generic sRGB");
  SaveDisplayProfileName();
  expect_zeroed(stored_bytes(), "Generic sRGB");

  char file[GL_PROFILE_NAME_SIZE];
  std::memset(file, 'y', sizeof file);
  std::memcpy(file, "mine.icc", 9);
  ASSERT_EQ(SH_WriteUserFile("DisplayProfileName", file, sizeof file), 1);
  GetDisplayProfileName();
  EXPECT_STREQ(Gl.display_profile_name, "mine.icc");
  expect_zeroed(stored_bytes(), "mine.icc");
}

TEST_F(DisplayProfile, LoadsTheNamedFileElseTheBuiltInSrgb) {
  WriteGamut("Studio.gamut");
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/broken.icc", "not a profile"));
  Store("Studio.gamut");
  struct Case {
    const char* name;
    bool gamut;          // the named gamut file is loaded (handles 1..50)
    const char* after;   // the name kept and stored
  } cases[] = {
      {"Studio.gamut", true, "Studio.gamut"},
      {"Generic sRGB", false, "Generic sRGB"},
      {"gone.gamut", false, "Generic sRGB"},
      {"broken.icc", false, "Generic sRGB"},
      {"../Studio.gamut", false, "Generic sRGB"},
  };
  for (const Case& c : cases) {
    std::snprintf(Gl.display_profile_name, sizeof Gl.display_profile_name, "%s", c.name);
    LoadDisplayProfile();
    ASSERT_NE(Gl.display_profile, 0) << c.name;
    EXPECT_EQ(Gl.display_profile >= 1 && Gl.display_profile <= 50, c.gamut) << c.name;
    EXPECT_STREQ(Gl.display_profile_name, c.after);
    EXPECT_GE(Gl.srgb, 200) << "the built-in sRGB is kept apart";
    EXPECT_NE(Gl.srgb, Gl.display_profile);
    int R = -1, G = -1, B = -1;
    CCS_lab_to_rgb(Gl.display_profile, 90.0f, 0.0f, 0.0f, &R, &G, &B);
    EXPECT_GT(R + G + B, 600) << c.name << ": a light grey shows light";
  }
  EXPECT_EQ(Stored(), "Generic sRGB") << "the fallback is what is stored";
}

TEST_F(DisplayProfile, ReloadingReleasesThePreviousProfile) {
  // The colour library keeps few profile slots: every load past the first
  // must give the old one back, and the sRGB handle is loaded only once.
  std::snprintf(Gl.display_profile_name, sizeof Gl.display_profile_name, "Generic sRGB");
  LoadDisplayProfile();
  const CcsHandle srgb = Gl.srgb;
  for (int i = 0; i < 3 * CCS_ICC_SLOTS; ++i) {
    LoadDisplayProfile();
    ASSERT_NE(Gl.display_profile, 0) << "load " << i;
  }
  EXPECT_EQ(Gl.srgb, srgb);
}

}  // namespace
