// DodaZuvezoz through the toolkit (headless backend): the main frame in the
// mode opens the mode window with its timer, the toolbar's boxes and combo
// reach the mode through the shell's toolbar path, the timer enables the
// controls once the software board is up, and the voltage window shows the
// head's voltages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "design/dodazuvezoz/dodazuvezoz.h"
#include "design/dodazuvezoz/dodazuvezoz_toolkit.h"
#include "design/dodazuvezoz/dwmode_internal.h"
#include "design/dodazuvezoz/hcc_internal.h"
#include "testsupport/fakeboard.h"
#include "design/files/newimage.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

XwWindow* ModeWindow() {
  for (const XwTimerSlot& slot : Timers)
    if (slot.id == dw::kTimerId && slot.window && slot.window->width == 355) return slot.window;
  return nullptr;
}

// Lets the toolkit deliver what is queued and the timers tick.
void Pump(int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    XwTestAdvance(30);
    XwGetEvent(nullptr, 1);
  }
}

TEST(DodaZuvezozToolkit, ModeWindowToolbarAndVoltages) {
  FakeBoard board;
  ASSERT_TRUE(board.Start());
  const std::string folder = std::string(OS_GetPathName(OS_PATH_DOCUMENTS)) + "/(Velmora)/DodaZuvezoz";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  ASSERT_TRUE(testsupport::WriteFile(folder + "/board.cfg",
                                     "address 127.0.0.1\ncontrol_port " + std::to_string(board.control_port) +
                                         "\ndata_port " + std::to_string(board.data_port) + "\ntimeout_ms 3000\n"));
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "/Waveforms'").c_str()), 0);
  for (const char* n : {"beta.wf", "alpha.wf"})
    ASSERT_TRUE(testsupport::WriteFile(folder + "/Waveforms/" + n, std::string(224, n[0])));
  Gl.main_window = Gl.status_bar_window = Gl.toolbar_window = nullptr;
  XwSession("dw", "Velmora III 9.84", 1);
  ShellUI_UseToolkit();
  DW_InstallToolkit();
  PrefsDefaults();
  Gl.dodazuvezoz_mode = 1;
  CreateMainFrame();
  ASSERT_NE(Gl.main_window, nullptr);

  XwWindow* mode = ModeWindow();
  ASSERT_NE(mode, nullptr) << "the mode window carries timer 100";
  EXPECT_EQ(mode->height, 150);
  EXPECT_EQ(mode->x, XW_SCREENX - 360);
  EXPECT_EQ(mode->y, XW_SCREENY - 180);

  XwWindow* send = XwGetToolbarItem(Gl.main_window, dw::kSendImage);
  XwWindow* heater = XwGetToolbarItem(Gl.main_window, dw::kHeater);
  XwWindow* start = XwGetToolbarItem(Gl.main_window, dw::kStartStop);
  ASSERT_TRUE(send && heater && start);
  // The connecting thread runs in real time; the toolkit's clock is the test's.
  for (int i = 0; i < 1500 && !(dw_status == DW_READY && heater->enabled); ++i) {
    usleep(10000);
    Pump(1);
  }
  ASSERT_EQ(dw_status, DW_READY);
  EXPECT_TRUE(heater->enabled) << "a tick enabled the heater box";
  EXPECT_FALSE(send->enabled) << "no image to send";
  EXPECT_FALSE(start->enabled) << "no job loaded";

  XwWindow* frequency = XwGetToolbarItem(Gl.main_window, dw::kFrequency);
  ASSERT_NE(frequency, nullptr);
  XwCtlTyped(frequency, "12345");
  XwCtlKey(frequency, XK_RETURN);
  Pump();
  EXPECT_EQ(fire_frequency, 12300);
  char text[32];
  EXPECT_STREQ(XwGetText(frequency, text), "12300");

  XwWindow* combo = XwGetToolbarItem(Gl.main_window, dw::kMode);
  ASSERT_NE(combo, nullptr);
  XwCtlChoose(combo, 2);
  Pump();
  EXPECT_EQ(fire_mode, 2);

  XwWindow* voltages = XwGetToolbarItem(Gl.main_window, dw::kVoltages);
  ASSERT_NE(voltages, nullptr);
  XwCtlHit(voltages);
  Pump();
  XwWindow* unit1 = nullptr;
  for (XwWindow* w = W_Start; w && !unit1; w = w->next)
    if (w->id == 10001) unit1 = w;
  ASSERT_NE(unit1, nullptr) << "the voltage window is open";
  EXPECT_STREQ(XwGetText(unit1, text), "20.5");

  // The waveform menu: one entry per file, in name order, chosen by its code.
  EXPECT_FALSE(MainMenu[MNU_WAVEFORMS].flags & XM_HIDDEN);
  EXPECT_STREQ(M_Waveforms[0].text, "alpha.wf");
  EXPECT_EQ(M_Waveforms[1].id, DW_WAVEFORM_CODE + 1);
  XwMenuChosen(DW_WAVEFORM_CODE + 1);
  Pump();
  EXPECT_STREQ(cur_wf, "beta.wf");
  EXPECT_EQ(board.waveform, std::vector<uint8_t>(224, 'b'));

  // A new design of the head's height; drop size 2 from the well's pop-up.
  NewImageState state;
  NI_Defaults(&state);
  state.width = 20 * 10000;
  ASSERT_EQ(NI_Build(&state), 1);
  ASSERT_EQ(Image.height, 2558);
  const int third_entry_drop_size_2[] = {3};
  XwHeadlessPopupChoice(third_entry_drop_size_2, 1);
  XwCtlClick(XwGetToolbarItem(Gl.main_window, dw::kDropSize));
  Pump();
  EXPECT_EQ(static_cast<uint32_t>(XwGetToolbarItem(Gl.main_window, dw::kDropSize)->value), 0x606060u);
  Pump(40);  // a tick enables "Send image"
  ASSERT_TRUE(send->enabled);
  XwCtlHit(send);
  for (int i = 0; i < 1000 && !(job_loaded && start->enabled); ++i) {
    usleep(10000);
    Pump(1);
  }
  ASSERT_TRUE(start->enabled) << "a loaded job enables Start";
  EXPECT_EQ(board.data.size(), 20u * 692);
  XwCtlHit(start);
  Pump();
  EXPECT_EQ(dw_status, DW_FIRING);
  EXPECT_STREQ(XwGetText(start, text), "Stop");
  XwCtlHit(start);
  Pump();
  EXPECT_EQ(dw_status, DW_READY);
  EXPECT_STREQ(XwGetText(start, text), "Start");

  // Closing the mode window (its close box) ends the mode.
  XwSendEvent(ModeWindow(), XE_CLOSE, 0, 0, 0);
  Pump();
  EXPECT_EQ(ModeWindow(), nullptr);
  EXPECT_EQ(Gl.dodazuvezoz_mode, 0);
  VoltageDialog(4);
  HCC_Shutdown();
  ShellUI_Get()->end_session(0);
  DW_SetUi(nullptr);
}

}  // namespace
