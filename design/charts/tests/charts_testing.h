// The chart tests' common ground: a fresh colour folder, a current chart of
// nothing, the sRGB display profile, and an interface table that records the
// message boxes and beeps the chart code asks for.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/shell/shell.h"
#include "design/shell/shellui.h"
#include "testsupport/testsupport.h"
#include "msgcat/msgcat.h"
#include "toolkit/xwctl.h"

namespace chartstest {

struct Seen {
  std::vector<std::string> boxes;  // kind, then the message
  int beeps = 0;
  int answer = 1;  // the button a box answers with (1-based)
  int popup = 0;   // the code a pop-up menu answers with
  std::vector<std::string> popups;  // the entries of each pop-up menu shown
};
inline Seen seen;

inline int Box(const char* kind, const char*, const char* message, const char* const*, int) {
  seen.boxes.push_back(std::string(kind) + message);
  return seen.answer;
}
inline void BeepSeen() { ++seen.beeps; }
inline int PopupSeen(XwMenuItem* table) {
  std::string entries;
  for (const XwMenuItem* m = table; m->text; ++m) entries += std::string(m->text) + "|";
  seen.popups.push_back(entries);
  return seen.popup;
}

// Runs a checker script with the system's python3 (numpy and Pillow): its
// exit status; 77 when no python3 with them was found.
inline int RunPython(std::vector<std::string> args) {
  args.insert(args.begin(), "python3");
  int status = 77;
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    args[0] = python;
    status = testsupport::RunProgram(args);
    if (status != 77 && status != 127) break;
  }
  return status == 127 ? 77 : status;
}

inline ChartEntry Rgb(const char* name, int r, int g, int b) {
  ChartEntry e{};
  e.flags = CHART_IN_USE | CHART_KIND_RGB;
  std::snprintf(e.name, sizeof e.name, "%s", name);
  e.red = static_cast<uint8_t>(r);
  e.green = static_cast<uint8_t>(g);
  e.blue = static_cast<uint8_t>(b);
  return e;
}

inline ChartEntry Lab(const char* name, float L, float a, float b) {
  ChartEntry e{};
  e.flags = CHART_IN_USE | CHART_KIND_LAB;
  std::snprintf(e.name, sizeof e.name, "%s", name);
  e.data.lab[0] = L;
  e.data.lab[1] = a;
  e.data.lab[2] = b;
  return e;
}

// A new chart block of the entries, columns x rows per page (count as given).
inline ChartRec* MakeChart(int columns, int rows, const std::vector<ChartEntry>& entries) {
  auto* chart = static_cast<ChartRec*>(std::calloc(1, ChartBytes(entries.size())));
  chart->columns = static_cast<uint8_t>(columns);
  chart->rows = static_cast<uint8_t>(rows);
  chart->count = static_cast<uint16_t>(entries.size());
  chart->window_width = 300;
  chart->window_height = 200;
  for (size_t i = 0; i < entries.size(); ++i) ChartEntries(chart)[i] = entries[i];
  return chart;
}

// Makes a chart the current one, as a load would.
inline void SetChart(ChartRec* chart) {
  std::free(Chart);
  Chart = chart;
  C_Current = nullptr;
  C_NumPages = chart && chart->columns && chart->rows ? chart->count / (chart->columns * chart->rows) : 0;
}

class ChartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    ops_ = *ShellUI_Headless();
    ops_.message_box = Box;
    ops_.beep = BeepSeen;
    ops_.popup_menu = PopupSeen;
    previous_ = ShellUI_Set(&ops_);
    Gl.main_window = reinterpret_cast<XwWindow*>(&fake_window_);
    folder_ = testsupport::NewFolder("colors");
    std::snprintf(COLORS_DIRECTORY, SHELL_FOLDER_SIZE, "%s", folder_.c_str());
    std::snprintf(MSX[133], sizeof MSX[133], "Bad line");
    std::snprintf(MSX[697], sizeof MSX[697], "Unsaved chart");
    std::snprintf(MSX[175], sizeof MSX[175], "Continue");
    std::snprintf(MSX[41], sizeof MSX[41], "Cancel");
    std::snprintf(MSX[250], sizeof MSX[250], "OK");
    if (!Gl.display_profile) Gl.display_profile = CCS_Load("Generic sRGB");
    SetChart(nullptr);
    C_Name[0] = 0;
    C_Modified = 0;
    C_EditMode = 0;
    C_CurSel = -1;
    C_PageStart = 0;
  }
  void TearDown() override {
    SetChart(nullptr);
    C_Modified = 0;
    C_EditMode = 0;
    Gl.main_window = nullptr;
    ShellUI_Set(previous_);
  }
  std::string folder_;
  ShellUiOps ops_{};
  const ShellUiOps* previous_ = nullptr;
  alignas(16) char fake_window_[16] = {};
};

}  // namespace chartstest
