// The splash window through the toolkit (headless backend): centred on the
// screen with the logo's pixels, gone after its 5-second timer or a click,
// and never shown for a damaged logo.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "platform/platform.h"
#include "toolkit/xw.h"

namespace {

// A logo of 40 x 20 pixels: left half colour 0 (red), right half colour 1
// (blue), with a header in the byte order given.
std::vector<uint8_t> TestLogo(bool big, unsigned width = 40) {
  std::vector<uint8_t> b;
  auto put = [&b](unsigned v, bool be) {
    if (be) {
      b.push_back(static_cast<uint8_t>(v >> 8));
      b.push_back(static_cast<uint8_t>(v));
    } else {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
    }
  };
  put(width, big);
  put(20, big);
  put(2, big);
  put(25436, big);
  b.insert(b.end(), {255, 0, 0, 0, 0, 255});
  for (unsigned y = 0; y < 20; ++y)
    for (unsigned x = 0; x < width; ++x) put(x < width / 2 ? 0 : 1, false);
  return b;
}

class SplashTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { XwSession("Main", "Velmora III 9.84", 1); }
  void SetUp() override {
    path_ = std::string(OS_GetPathName(OS_PATH_BUNDLE_FOLDER)) + "/Velmora.logo";
  }
  void TearDown() override {
    Logo(4);
    std::remove(path_.c_str());
  }
  void Write(const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  // Lets queued events reach their windows.
  static void Pump() {
    for (int i = 0; i < 20; ++i) {
      XwTestAdvance(30);
      // Input is handed back undispatched: give it to its window as the
      // main loop's wait would.
      const int type = XwGetEvent(nullptr, 1);
      if (type && Inp.window && Inp.window->callback) Inp.window->callback(type);
    }
  }
  std::string path_;
};

// One case: the logo file lies beside the test program, where every case
// would write it (CTest runs cases in parallel processes).
void ShowsTheLogoCentredUntilItsTimer(SplashTest* t);
void AClickOrACloseRemovesIt(SplashTest* t);
void DamagedOrMissingLogoShowsNothing(SplashTest* t);

TEST_F(SplashTest, ShowsRemovesAndRefuses) {
  ShowsTheLogoCentredUntilItsTimer(this);
  AClickOrACloseRemovesIt(this);
  DamagedOrMissingLogoShowsNothing(this);
}

void ShowsTheLogoCentredUntilItsTimer(SplashTest* t) {
  for (bool big : {false, true}) {
    t->Write(TestLogo(big));
    Logo(3);
    ASSERT_NE(Logo_Wid, nullptr) << big;
    EXPECT_EQ(Logo_Wid->width, 40);
    EXPECT_EQ(Logo_Wid->height, 20);
    EXPECT_EQ(Logo_Wid->x, (XW_SCREENX - 40) / 2);
    EXPECT_EQ(Logo_Wid->y, (XW_SCREENY - 20) / 2);
    EXPECT_EQ(XwReadPixel(Logo_Wid, 5, 10), 0x0000FF) << "red at the left";
    EXPECT_EQ(XwReadPixel(Logo_Wid, 35, 10), 0xFF0000) << "blue at the right";
    bool timer = false;
    for (const XwTimerSlot& slot : Timers)
      if (slot.window == Logo_Wid && slot.id == 85 && slot.period == 5000) timer = true;
    EXPECT_TRUE(timer);
    XwTestAdvance(4300);
    SplashTest::Pump();  // 600 ms more: still before 5 s
    EXPECT_NE(Logo_Wid, nullptr) << "still shown before 5 s";
    XwTestAdvance(200);
    SplashTest::Pump();
    EXPECT_EQ(Logo_Wid, nullptr) << "gone after 5 s";
    for (const XwTimerSlot& slot : Timers) EXPECT_FALSE(slot.id == 85);
  }
}

void AClickOrACloseRemovesIt(SplashTest* t) {
  for (int event : {XE_PRESS1, XE_CLOSE, 4}) {
    t->Write(TestLogo(false));
    Logo(3);
    ASSERT_NE(Logo_Wid, nullptr);
    Inp.type = 123;
    EXPECT_EQ(Logo(event), 0);
    EXPECT_EQ(Logo_Wid, nullptr) << event;
    EXPECT_EQ(Inp.type, 0);
  }
  t->Write(TestLogo(false));
  Logo(3);
  ASSERT_NE(Logo_Wid, nullptr);
  XwTestPointer(Logo_Wid, 10, 10, 1);
  XwTestPointer(Logo_Wid, 10, 10, -1);
  SplashTest::Pump();
  EXPECT_EQ(Logo_Wid, nullptr) << "a real click through the queue";
}

void DamagedOrMissingLogoShowsNothing(SplashTest* t) {
  std::vector<uint8_t> bad_magic = TestLogo(false);
  bad_magic[6] = 1;
  bad_magic[7] = 2;
  std::vector<uint8_t> cut = TestLogo(false);
  cut.resize(cut.size() - 1);
  for (const std::vector<uint8_t>& b : {TestLogo(false, 513), bad_magic, cut}) {
    t->Write(b);
    Logo(3);
    EXPECT_EQ(Logo_Wid, nullptr);
  }
  std::remove(t->path_.c_str());
  Logo(3);
  EXPECT_EQ(Logo_Wid, nullptr);
}

}  // namespace
