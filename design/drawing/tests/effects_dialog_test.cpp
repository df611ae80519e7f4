// The skeleton and matte dialogs through the toolkit (headless backend),
// driven by queued events, running their effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/effects.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "msgcat/msgcat.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

void Draw(const std::vector<std::string>& rows) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  storetest::NewImage(w, h, 6, 0, 9);
  for (uint32_t c = 0; c < 6; ++c)
    Image.colors[c] = {0, static_cast<uint8_t>(40 * c), static_cast<uint8_t>(200 - 30 * c), static_cast<uint8_t>(10 * c)};
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(rows[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0');
    ISL_store(y, -1, row.data());
  }
}

std::vector<std::string> Rows() {
  const auto px = storetest::SpanPixels();
  std::vector<std::string> out;
  for (int y = 0; y < Image.height; ++y) {
    std::string r;
    for (int x = 0; x < Image.width; ++x) r += static_cast<char>('0' + px[static_cast<size_t>(y) * Image.width + x]);
    out.push_back(r);
  }
  return out;
}

class EffectDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng"), MSG_OK);
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    ZK_InstallDrawingDialogs();
    DW_Reset();
    U_Init();
  }
  void TearDown() override {
    DW_Reset();
    U_Reset();
    IMG_Reset();
    XwEndSession();
  }
};

TEST_F(EffectDialogs, SkeletonPassesFromTheComboAndCancel) {
  const std::vector<std::string> square = {"1111111", "1000001", "1000001", "1000001", "1000001", "1000001", "1111111"};
  Draw(square);
  XwSendEvent(nullptr, XE_PRESS2, 0, 0, 0);
  EXPECT_EQ(Skeleton(), 0);
  EXPECT_EQ(Rows(), square);
  EXPECT_EQ(UndoCount, 0);
  // Colour number 1 (index 0), one pass: one layer peeled from every side.
  XwSendEvent(nullptr, XE_CONTROL, 80, 1, 0);
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  EXPECT_EQ(Skeleton(), 1);
  EXPECT_EQ(SKpass, 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1111111", "1111111", "1100011", "1100011", "1100011", "1111111",
                                              "1111111"}));
  EXPECT_EQ(UndoCount, 1);
}

TEST_F(EffectDialogs, MatteChosenColourAndDistance) {
  Draw({"2220002222", "2220002222"});
  XwSendEvent(nullptr, XE_CONTROL, 1002, 0, 0);  // colour 2 surrounds
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  Matte();
  ASSERT_EQ(Image.ncolors, 7u);
  EXPECT_EQ(Rows()[1], "2226662222");
  // Cancel: no colour added.
  XwSendEvent(nullptr, XE_CONTROL, 1002, 0, 0);
  XwSendEvent(nullptr, XE_CONTROL, 126, 0, 0);
  Matte();
  EXPECT_EQ(Image.ncolors, 7u);
}

}  // namespace
