// The shared instrument in the main window (toolkit, headless backend): the
// first user starts the main window's timer 493 at 500 ms, each tick of it
// polls the instrument and a reading becomes the selected colour; the last
// user stops the timer.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "design/charts/charts.h"
#include "testsupport/spm_i1sim.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

namespace {

int Answer(const char*, const char*, const char*, const char* const*, int) { return 1; }
int NoStatus(intptr_t) { return 0; }

const XwTimerSlot* InstrumentTimer() {
  for (const XwTimerSlot& slot : Timers)
    if (slot.id == SPECTRO_TIMER && slot.window == Gl.main_window) return &slot;
  return nullptr;
}

TEST(InstrumentInMainWindow, TimerTicksTurnReadingsIntoTheSelectedColour) {
  // A session and main frame of this test's own (another test may have left
  // its windows behind with the session it ended).
  Gl.main_window = Gl.status_bar_window = Gl.toolbar_window = nullptr;
  XwSession("Main", "Velmora III 9.84", 1);
  ShellUI_UseToolkit();
  PrefsDefaults();
  CreateMainFrame();
  ASSERT_NE(Gl.main_window, nullptr);
  // The calibration request is answered at once; the status bar is the
  // status bar test's business.
  static ShellUiOps ops = *ShellUI_Get();
  ops.message_box = Answer;
  ops.status_bar = NoStatus;
  ShellUI_Set(&ops);
  std::snprintf(MSX[250], sizeof MSX[250], "OK");
  i1sim::Install();
  ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);

  ASSERT_EQ(Spectro(1), 1);
  const XwTimerSlot* timer = InstrumentTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->period, 500);

  i1sim::state.samples = {std::vector<float>(36, 0.5f)};
  C_Selected = ChartEntry{};
  bool reading = false;
  for (int i = 0; i < 100 && !reading; ++i) {
    XwTestAdvance(30);
    XwGetEvent(nullptr, 1);
    reading = (C_Selected.flags & CHART_IN_USE) != 0;
  }
  ASSERT_TRUE(reading) << "a tick of timer 493 took the reading";
  float L, a, b;
  SPM_Get_Lab(&L, &a, &b);
  EXPECT_EQ(C_Selected.flags & CHART_KIND_MASK, CHART_KIND_LAB);
  EXPECT_EQ(C_Selected.data.lab[0], L);

  EXPECT_EQ(Spectro(0), 0);
  EXPECT_EQ(InstrumentTimer(), nullptr) << "the last user stopped the timer";
  SPM_SetI1(nullptr);
  SPM_SaveConfig(nullptr, 0);
  ShellUI_UseToolkit();
  ShellUI_Get()->end_session(0);  // the windows and the session go
}

}  // namespace
