// The base's input services and units with no shell linked: each empty entry
// answers as a session without the shell (input cancelled, nothing drawn, the
// pointer over no image), an entered one is called with the caller's
// arguments; the function code and its event; lengths in the preferred units.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/base/base.h"
#include "toolkit/xw.h"

namespace {

std::vector<std::string> calls;

class ShellInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellInput = {};
    SI_Reset();
    Units_Reset();
    ShellUI_Set(nullptr);
    calls.clear();
  }
  void TearDown() override {
    ShellInput = {};
    SI_Reset();
    Units_Reset();
    while (WaitEvent() == 1030) {
    }
  }
};

TEST_F(ShellInputTest, EmptyEntriesCancelInputAndDrawNothing) {
  int count = 5;
  EXPECT_EQ(GetRegion(nullptr, &count, 0x60000, 10), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetVertex(nullptr, 0, 0, nullptr, 2), 1030);  // the tool returns
  EXPECT_EQ(GetWindow(nullptr), 0);
  EXPECT_EQ(GW_Select(1, nullptr), 0);
  EXPECT_EQ(ZK_SetCursor(0x402), 0);
  Overlay(3);
  SetOverlayWriteRect(0, 0, 4, 4);
  SetOverlayColor();
  DrawPolygon_display(nullptr, 0, 0);
  ZK_SetCursorMarks(1, 2, 3);
  GW_SetVertex(nullptr);
  GW_Move();
  GW_Draw(1);
  UpdateMousePosition();
  EXPECT_EQ(Mouse.color, -1);

  // The wait takes the interface table's events and nothing handles them.
  SH_Inp->type = '*';
  EXPECT_EQ(EventManager(), '*');
  EXPECT_EQ(WaitEvent(), 0);
  EXPECT_EQ(SH_Inp->type, 0);
  SetFunction(12, 1);
  EXPECT_EQ(GetFunction(), 12);
  EXPECT_EQ(ActFunc, 12);
  EXPECT_EQ(WaitEvent(), 1030);
  EXPECT_EQ(SH_Inp->type, 1030);
  SH_Inp->type = 9;
  ZK_HideWindow(nullptr);
  EXPECT_EQ(SH_Inp->type, 0);
}

int RecordRegion(VertexRec*, int* count, int flags, int capacity) {
  calls.push_back("region " + std::to_string(flags) + " " + std::to_string(capacity));
  *count = 3;
  return 3;
}
int RecordCursor(int code) {
  calls.push_back("cursor " + std::to_string(code));
  return 4;
}
void RecordOverlay(int op) { calls.push_back("overlay " + std::to_string(op)); }
int RecordWait() {
  calls.push_back("wait");
  SH_Inp->type = 1031;
  return 1031;
}

TEST_F(ShellInputTest, EnteredEntriesAnswerWithTheCallersArguments) {
  ShellInput.get_region = RecordRegion;
  ShellInput.set_cursor = RecordCursor;
  ShellInput.overlay = RecordOverlay;
  ShellInput.wait_event = RecordWait;
  int count = 0;
  EXPECT_EQ(GetRegion(nullptr, &count, 0x60000, 10), 3);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ZK_SetCursor(0x402), 4);
  Overlay(8);
  EXPECT_EQ(WaitEvent(), 1031);
  const std::vector<std::string> expected = {"region 393216 10", "cursor 1026", "overlay 8", "wait"};
  EXPECT_EQ(calls, expected);
}

TEST_F(ShellInputTest, ResetPutsTheOwnEventRecordAndTheIdleFunctionBack) {
  XwEvent other{};
  SH_Inp = &other;
  Mouse = {1, 2, 3, 4, 5};
  ActFunc = 7;
  FuncParm = 2;
  SI_Reset();
  EXPECT_NE(SH_Inp, &other);
  EXPECT_EQ(SH_Inp->type, 0);
  EXPECT_EQ(Mouse.color, -1);
  EXPECT_EQ(ActFunc, 0);
  EXPECT_EQ(FuncParm, 0);
}

double TenPointsPerMm() { return 10.0; }

TEST_F(ShellInputTest, UnitsReadTheImageResolutionThroughTheEntry) {
  char text[64];
  // Without an image store the image's resolution reads 0: a length in mm
  // shows 0 rather than "inf".
  double (*const saved)() = Units_ImageResolution;
  Units_ImageResolution = nullptr;
  EXPECT_STREQ(strunit(text, 100, UNIT_MM), "0.000");
  Units_ImageResolution = TenPointsPerMm;
  EXPECT_STREQ(strunit(text, 100, UNIT_MM), "10.000");
  EXPECT_EQ(strtopixel("2.5", UNIT_MM), 25);
  set_resolution_unit(20.0);  // another resolution replaces the image's
  EXPECT_STREQ(strunit(text, 100, UNIT_MM), "5.000");
  Units_Reset();
  EXPECT_STREQ(strunit(text, 100, UNIT_MM), "10.000");
  Units_ImageResolution = saved;
}

}  // namespace
