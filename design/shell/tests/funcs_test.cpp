// Function codes: every code of both tables reaches its handler, tools stay
// current and run again, one-shot commands return to idle, event 1030
// switches, and the menu handler's ranges.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/areas/areas.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"

namespace {

std::vector<std::pair<int, std::string>> calls;
std::string run_only;  // the one handler that runs; the others are only watched
int Record(int code, const char* name) {
  calls.emplace_back(code, name);
  return run_only == name;  // the handlers themselves are the subsystems'
}

std::vector<int> waits;  // event types WaitEvent returns, in order
int posted = 0;
int ScriptedWait() {
  if (waits.empty()) return 1030;
  const int type = waits.front();
  waits.erase(waits.begin());
  return type;
}
void CountPost(int type) {
  if (type == 1030) ++posted;
}

class Funcs : public ::testing::Test {
 protected:
  void SetUp() override {
    ops_ = *ShellUI_Headless();
    ops_.wait_event = ScriptedWait;
    ops_.post_event = CountPost;
    previous_ = ShellUI_Set(&ops_);
    FUNC_Reset();
    FUNC_Trace = Record;
    calls.clear();
    run_only.clear();
    waits.clear();
    posted = 0;
  }
  void TearDown() override {
    FUNC_Reset();
    ShellUI_Set(previous_);
    IMG_Reset();
  }
  ShellUiOps ops_{};
  const ShellUiOps* previous_ = nullptr;
};

TEST_F(Funcs, EveryLoopCodeReachesItsHandler) {
  struct Case {
    int code;
    const char* name;
    int stays;  // 1 tool, 0 one-shot
  } cases[] = {
      {14, "Convto_bilevel", 0}, {15, "Convto_grays", 0},   {16, "Convto_color", 0},
      {17, "Convto_fullcolor", 0}, {18, "Convto_cmyk", 0},  {19, "DQ_Main", 0},
      {20, "ImportImage", 0},    {23, "ImportImage", 0},    {24, "LoadImage", 0},
      {26, "NewImage", 0},       {27, "ML_Main", 0},        {28, "MF_Main", 0},
      {33, "CreateLines", 0},    {35, "Cut_Image", 0},      {36, "Cut_Image", 0},
      {37, "Cut_Trim", 0},       {38, "Cut_Mask", 0},       {39, "Insert_Remove", 0},
      {44, "Insert_Remove", 0},  {51, "ChangeResolution", 0}, {52, "New_Origin", 0},
      {55, "MakeRepeat", 0},     {56, "MakeRepeat_Raso", 0}, {57, "Repeat", 0},
      {58, "Rotate", 0},         {59, "Resize", 0},         {60, "Mirror", 0},
      {61, "CircularDistorsion", 0}, {62, "Frame", 0},      {63, "Skeleton", 0},
      {64, "Matte", 0},          {83, "PercentColor", 0},   {84, "col_change", 1},
      {85, "col_change", 1},     {86, "col_manual_reduct", 1}, {87, "col_octree", 0},
      {88, "col_group", 1},      {89, "col_remove", 1},     {90, "CW_Main", 1},
      {91, "ColorFilters", 0},   {93, "col_swap", 1},       {94, "col_sort", 0},
      {95, "Q_Regen", 0},        {98, "col_reduct", 0},     {99, "LayerProperties", 0},
      {102, "Q_Clear_Selected", 0}, {103, "ClearLayersOverlay", 0},
      {104, "Q_Remove_Selected", 0}, {105, "MergeLayers", 0}, {127, "DwPen", 1},
      {128, "DwLine", 1},        {129, "DwRect", 1},        {130, "DwPolygon", 1},
      {131, "DwArc", 1},         {132, "DwCircle", 1},      {133, "DwEllipse", 1},
      {134, "DwCurve", 1},       {135, "DwFill", 1},        {136, "Import_area", 1},
      {177, "Define_area", 1},   {178, "Define_area", 1},   {181, "Area_Manager", 1},
      {396, "LayerProperties", 0}, {491, "MergeLayers", 0}, {501, "DwText", 1},
      {533, "FileMan", 0},       {642, "LoadRecent", 0},    {651, "LoadRecent", 0},
  };
  for (const Case& c : cases) {
    calls.clear();
    SetFunction(c.code, 0);
    MainLoopStep();
    ASSERT_EQ(calls.size(), 1u) << c.code;
    EXPECT_EQ(calls[0].first, c.code);
    EXPECT_EQ(calls[0].second, c.name) << c.code;
    EXPECT_EQ(ActFunc, c.stays ? c.code : 0) << c.code;
    if (c.stays) {
      MainLoopStep();  // a tool runs again until another code arrives
      EXPECT_EQ(calls.size(), 2u) << c.code;
    }
  }
}

// Every message box is recorded and answered with its first button.
std::vector<std::string> boxes;
int RecordBox(const char*, const char*, const char* message, const char* const*, int) {
  boxes.emplace_back(message);
  return 1;
}

// The layered composition is not built yet: it says so and returns to idle
// with the image as it was.
TEST_F(Funcs, CommandsNotBuiltSaySoAndChangeNothing) {
  ops_.message_box = RecordBox;
  Image.state = IMG_STATE_SAVED;
  Image.image_type = IMG_TYPE_INDEXED;
  for (const auto& [code, name] : {std::pair{27, "ML_Main"}}) {
    boxes.clear();
    run_only = name;
    SetFunction(code, 0);
    MainLoopStep();
    ASSERT_EQ(boxes.size(), 1u) << name;
    EXPECT_NE(boxes[0].find("not available"), std::string::npos) << boxes[0];
    EXPECT_EQ(ActFunc, 0) << name;
    EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED) << name;
  }
  Image.image_type = 0;
}

TEST_F(Funcs, CodesWithoutEntryWaitForTheFunctionEvent) {
  for (int code : {0, 1, 25, 100, 676, 700}) {
    calls.clear();
    waits = {770, 771, 1030};
    SetFunction(code, 0);
    MainLoopStep();
    EXPECT_TRUE(calls.empty()) << code;
    EXPECT_TRUE(waits.empty()) << code << ": waits until 1030";
  }
}

TEST_F(Funcs, FunctionEventSwitchesTheRunningTool) {
  run_only = "SetDrawFunction";
  SetFunction(93, 1);
  EXPECT_EQ(posted, 1);
  MainLoopStep();
  MainLoopStep();
  MainMenuSelect(127);  // the pen through the menu: no options, a switch
  EXPECT_EQ(posted, 2);
  MainLoopStep();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].second, "SetDrawFunction");
  EXPECT_EQ(calls[3].second, "DwPen");
  EXPECT_EQ(ActFunc, 127);
}

// A tool that comes back without having taken an event is not run again at
// once: the loop takes one event first, so it never spins.
TEST_F(Funcs, ToolThatTakesNoEventMakesTheLoopWait) {
  for (int code : {127, 128, 136, 90}) {
    waits = {XE_MOTION, XE_MOTION, XE_MOTION};
    calls.clear();
    SetFunction(code, 0);  // the traced handler returns at once
    MainLoopStep();
    MainLoopStep();
    EXPECT_EQ(calls.size(), 2u) << code;
    EXPECT_EQ(waits.size(), 1u) << code << ": one event taken after each pass";
  }
  // A one-shot command does not wait.
  waits = {XE_MOTION};
  SetFunction(14, 0);
  MainLoopStep();
  EXPECT_EQ(waits.size(), 1u);
}

// The text tool runs its own loop when chosen and says nothing (no "not
// available" box).
TEST_F(Funcs, TextToolRunsWithoutAMessage) {
  static std::vector<std::string> ran;
  ran.clear();
  FUNC_Trace = [](int, const char* name) {
    ran.emplace_back(name);
    return 1;
  };
  ops_.message_box = RecordBox;
  boxes.clear();
  waits = {XE_MOTION};
  SetFunction(501, 0);
  MainLoopStep();
  FUNC_Trace = nullptr;
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(std::find(ran.begin(), ran.end(), "DwText"), ran.end());
}

// The import of an area runs its file dialog; cancelled, it adds no area and
// hands back the function.
TEST_F(Funcs, ImportAreaCancelledAddsNoArea) {
  FUNC_Trace = nullptr;
  ops_.message_box = RecordBox;
  boxes.clear();
  waits = {XE_MOTION};
  SetFunction(136, 0);
  MainLoopStep();
  EXPECT_EQ(Next_area, 0);
  EXPECT_EQ(ActFunc, 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Funcs, SortLayersReturnsToTheColourways) {
  SetFunction(90, 0);
  MainLoopStep();
  EXPECT_EQ(RememberedFunction, 90);
  SetFunction(106, 0);
  MainLoopStep();
  EXPECT_EQ(ActFunc, 90);
  RememberedFunction = 0;
  SetFunction(106, 0);
  MainLoopStep();
  EXPECT_EQ(ActFunc, 0);
}

TEST_F(Funcs, ImmediateCommandsAndRanges) {
  struct Case {
    int code;
    const char* name;  // "" = handed to the main loop
  } cases[] = {
      {0, "nothing"},       {11, "ChangePreferences"}, {20, "Proceed"},     {24, "Proceed"},
      {25, "SaveImage"},    {26, ""},                  {29, "PrintDialog"}, {31, "ImageInfo"},
      {32, "End"},          {45, "ToggleMask"},        {47, "ModifyMask"},  {49, "RecolorMask"},
      {65, "Import_area"},  {69, "Define_area"},       {72, "Define_area"}, {76, "Place_area"},
      {111, "Orient"},      {115, "RepeatFrame"},      {117, "SetWindowsLayout"},
      {127, "SetDrawFunction"}, {141, "ToolOption"},   {307, "ToolOption"}, {173, "PopupMode"},
      {361, "Iconify_area"}, {536, "Q_SetOverlayMode"}, {561, "ExecuteCalibrator"},
      {565, "ExecuteApplication"}, {642, "Proceed"},   {651, "Proceed"},    {668, "DodaZuvezoz"},
      {676, "DodaZuvezoz"}, {14, ""},                  {64999, ""},
      {65100, "SetLanguage"}, {65199, "SetLanguage"},  {65200, "DodaZuvezoz"},
      {65534, "DodaZuvezoz"},
  };
  for (const Case& c : cases) {
    calls.clear();
    posted = 0;
    ActFunc = 0;
    MainMenuSelect(c.code);
    if (*c.name) {
      ASSERT_EQ(calls.size(), 1u) << c.code;
      EXPECT_EQ(calls[0].second, c.name) << c.code;
    } else {
      EXPECT_TRUE(calls.empty()) << c.code;
      EXPECT_EQ(ActFunc, c.code);
      EXPECT_EQ(posted, 1);
    }
  }
  for (int code : {65535, 70000, -1}) {
    calls.clear();
    ActFunc = 0;
    MainMenuSelect(code);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ActFunc, 0);
  }
}

TEST_F(Funcs, CommandsThatDropTheImageAskFirst) {
  FUNC_Trace = nullptr;
  Image.state = IMG_STATE_MODIFIED;  // the headless box answers with its last button: no
  MainMenuSelect(24);
  EXPECT_EQ(ActFunc, 0);
  MainMenuSelect(26);  // new image goes to the loop without a question
  EXPECT_EQ(ActFunc, 26);
  Image.state = IMG_STATE_SAVED;
  MainMenuSelect(21);
  EXPECT_EQ(ActFunc, 21);
}

TEST_F(Funcs, DrawOptionsSwitchToTheirTool) {
  FUNC_Trace = nullptr;
  ActFunc = 93;
  MainMenuSelect(142);
  EXPECT_EQ(ActFunc, 127);
  EXPECT_NE(Pen_opt[1].flags & XM_CHECKED, 0u);
  EXPECT_EQ(Pen_opt[0].flags & XM_CHECKED, 0u);
  ActFunc = 0;
  MainMenuSelect(177);  // not current: the radio marks are cleared, the tool starts
  EXPECT_EQ(ActFunc, 177);
  for (int p = 0; M_Area_def_mode[p].text; ++p) EXPECT_EQ(M_Area_def_mode[p].flags & XM_CHECKED, 0u);
}

TEST_F(Funcs, UtilityCodesRunOnlyCommandsThatExist) {
  const char file[] = "Echo|/bin/true\n";
  ASSERT_EQ(MNU_ParseUtilities(file, sizeof file - 1), 1);
  MainMenuSelect(65000);
  MainMenuSelect(65001);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, "ExecSysCmd");
}

}  // namespace
