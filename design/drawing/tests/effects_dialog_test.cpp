// The skeleton and matte dialogs through the toolkit (headless backend),
// driven by queued events, running their effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/effects.h"
#include "design/drawing/frameeffect.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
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
    DW_FrameTableOpened = nullptr;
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

// Pointer events over cells of the frame table, sent to its window once it
// shows: (type, row, column), or a control's id with row -1.
struct Step {
  int type, row, column;
};
std::vector<Step> steps;
void Play(XwWindow* dialog) {
  for (const Step& s : steps) {
    if (s.row < 0) {
      XwSendEvent(dialog, XE_CONTROL, s.column, 0, 0);
      continue;
    }
    Inp.x = s.column * 29 + 75 + 5;
    Inp.y = s.row * 24 + 21 + 5;
    Inp.state = 0;
    XwSendEvent(dialog, s.type, 0, 0, 0);
  }
}

TEST_F(EffectDialogs, FrameTableClickDragAndOk) {
  Draw({"00000", "00000", "00100", "00000", "00000"});
  DW_FrameTableOpened = Play;
  // A click on a diagonal cell does nothing; OK stays disabled and Cancel
  // leaves the image.
  steps = {{XE_PRESS1, 1, 1}, {XE_RELEASE, 1, 1}, {0, -1, 185}, {0, -1, 186}};
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(UndoCount, 0);
  // A drag from an empty cell over a block spreads the default width
  // (diagonal cells kept empty); Cancel drops it.
  steps = {{XE_PRESS1, 0, 1}, {XE_MOTION, 2, 3}, {XE_RELEASE, 2, 3}, {0, -1, 186}};
  Frame();
  EXPECT_EQ(UndoCount, 0);
  EXPECT_EQ(frame_tab[0][1].width, 0u);
  // Colour 1 grows over colour 0 by one pixel (width 1, the target is the
  // row's own colour).
  steps = {{XE_PRESS1, 1, 0}, {XE_RELEASE, 1, 0}, {0, -1, 185}};
  EXPECT_EQ(Frame(), 0);
  DW_FrameTableOpened = nullptr;
  EXPECT_EQ(frame_tab[1][0].width, 1u);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"00000", "01110", "01110", "01110", "00000"}));
  EXPECT_EQ(UndoCount, 1);
}

TEST_F(EffectDialogs, FrameTableDragRules) {
  FR_Open(6);
  FR_Toggle(0, 1);
  FR_Drag(0, 1, 2, 3, 1);
  for (int r = 0; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(frame_tab[r][c].width, r == c ? 0u : 1u) << r << c;
}

// A double click on a cell opens an edit field over it: the typed width is
// the cell's (kept within 125); OK frames by it.
TEST_F(EffectDialogs, FrameTableCellEditing) {
  for (const auto& [typed, want] : std::vector<std::pair<const char*, uint32_t>>{{"2", 2}, {"500", 125}}) {
    Draw({"0000000", "0000000", "0000000", "0001000", "0000000", "0000000", "0000000"});
    static std::string text;
    text = typed;
    DW_FrameCellEditOpened = [](XwWindow* box) {
      XwSetText(box, text.c_str());
      XwSendEvent(box->parent, XE_EDIT_RETURN, 311, 0, 0);
      XwSendEvent(box->parent, XE_CONTROL, 185, 0, 0);
    };
    DW_FrameTableOpened = [](XwWindow* dialog) {
      Inp.x = 0 * 29 + 75 + 5;
      Inp.y = 1 * 24 + 21 + 5;
      Inp.state = 0;
      XwSendEvent(dialog, XE_PRESS1, 0, 0, 0);
      XwSendEvent(dialog, XE_RELEASE, 0, 0, 0);
      XwSendEvent(dialog, XE_PRESS1, 0, 0, 0);
    };
    EXPECT_EQ(Frame(), 0);
    DW_FrameTableOpened = nullptr;
    DW_FrameCellEditOpened = nullptr;
    EXPECT_EQ(frame_tab[1][0].width, want) << typed;
    if (want == 2) {
      EXPECT_EQ(Rows()[1], "0011100");  // the round blot of radius 2
    }
  }
}

// On a layered image the rows are the layers from the first ink layer on and
// the shading is offered; a click on the first shown row sets layer 1's cell.
TEST_F(EffectDialogs, FrameTableOfALayeredImage) {
  layertest::NewLayered(8, 8, 3, 16);
  DW_FrameTableOpened = [](XwWindow* dialog) {
    EXPECT_NE(XwFind(dialog, 216), nullptr) << "the shading";
    Inp.x = 0 * 29 + 75 + 5;
    Inp.y = 0 * 24 + 21 + 5;
    Inp.state = 0;
    XwSendEvent(dialog, XE_PRESS1, 0, 0, 0);
    XwSendEvent(dialog, XE_RELEASE, 0, 0, 0);
    XwSendEvent(dialog, XE_CONTROL, 185, 0, 0);
  };
  EXPECT_EQ(Frame(), 0);
  DW_FrameTableOpened = nullptr;
  EXPECT_EQ(frame_tab[1][0].width, 1u) << "layer 1 over the paper";
  EXPECT_EQ(frame_tab[0][1].width, 0u);
}

}  // namespace
