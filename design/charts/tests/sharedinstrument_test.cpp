// The shared instrument of the design application: joining and leaving,
// calibration with the user's help (answers scripted through the interface
// table), and the polling tick that turns a reading into the selected colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "testsupport/spm_i1sim.h"
#include "testsupport/spm_sim.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

using i1sim::state;

namespace {

// Runs the shared instrument against simulated devices and records what it asks of the shell.
// Spectro(1) joins, Spectro(0) leaves and Spectro(4) gives the number of users; the first join
// calibrates and starts the timer, and the last leave stops it and closes the instrument.
// SpectroTick stands for one beat of that timer and turns a waiting reading into C_Selected plus a
// posted event. The fixture swaps the shell's interface table for functions that write into the
// global seen, which is emptied before each test.
struct Seen {
  std::vector<std::string> boxes;   // message texts
  std::vector<std::string> status;  // status bar texts ("default" for op 0)
  std::vector<std::pair<int, int>> timers;
  std::vector<int> posted;
  int beeps = 0, drains = 0;
} seen;

// Answers 1 at once, so calibration runs on without a user. The kind leads the recorded text: "?"
// marks a question and "e" an error.
int Box(const char* kind, const char*, const char* message, const char* const* buttons, int) {
  seen.boxes.push_back(std::string(kind) + message + "|" + buttons[0]);
  return 1;
}
void BeepSeen() { ++seen.beeps; }
int StatusSeen(intptr_t op) {
  // The argument is either a small code or the address of a text, told apart by size. Code 0
  // restores the default text, and other small codes are not recorded.
  if (op >= 65536) seen.status.push_back(reinterpret_cast<const char*>(op));
  else if (op == 0) seen.status.push_back("default");
  return 0;
}
void TimerSeen(int id, int ms) { seen.timers.push_back({id, ms}); }
void DrainSeen() { ++seen.drains; }
void PostSeen(int type) { seen.posted.push_back(type); }

std::vector<float> Spectrum(float base) { return std::vector<float>(36, base); }

class Spectro_ : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user count outlives a test, so users left by an earlier one leave first.
    while (Spectro(0) > 0) {
    }
    // Needed as well as the loop: after failed calibrations the instrument stays open although it
    // has no users.
    SPM_Close();
    seen = Seen{};
    // Starting from the headless table gives the entries not replaced below a working function
    // too.
    ops_ = *ShellUI_Headless();
    ops_.message_box = Box;
    ops_.beep = BeepSeen;
    ops_.status_bar = StatusSeen;
    ops_.main_timer = TimerSeen;
    ops_.drain_events = DrainSeen;
    ops_.post_event = PostSeen;
    previous_ = ShellUI_Set(&ops_);
    // The tests compare whole message texts, so the catalogue entries they meet are filled with
    // known words.
    std::snprintf(MSX[191], sizeof MSX[191], "Put the instrument on its white tile");
    std::snprintf(MSX[250], sizeof MSX[250], "OK");
    std::snprintf(MSX[283], sizeof MSX[283], "Calibration failed");
    std::snprintf(MSX[681], sizeof MSX[681], "Instrument ready");
    // Error boxes are shown once the main window exists; it is never drawn here.
    Gl.main_window = reinterpret_cast<XwWindow*>(&fake_window_);
    // Whatever an earlier test left in the driver, a calibration is due:
    // opening in another mode and back empties the reading budget.
    SPM_SaveConfig(nullptr, 0);
    i1sim::Install();
    SPM_SetMaxRead(81);
    SPM_Open("Gretag Eye-One", 1, SPM_MODE_EMISSION);
    SPM_Close();
    SPM_Open("Gretag Eye-One", 1, SPM_MODE_REFLECTANCE);
    SPM_Close();
    i1sim::Install();
  }
  void TearDown() override {
    while (Spectro(0) > 0) {
    }
    SPM_Close();
    SPM_SetI1(nullptr);
    GL_Reset();
    // The table in use is a member of this fixture, so the earlier one has to be back before the
    // fixture is destroyed.
    ShellUI_Set(previous_);
    unsetenv("SPM_PORTS");
  }
  ShellUiOps ops_{};
  const ShellUiOps* previous_ = nullptr;
  // Only its address is used, as a main window that is not null; the alignment makes it suitable
  // for a window pointer.
  alignas(16) char fake_window_[16] = {};
};

}  // namespace

TEST_F(Spectro_, UsersShareOneOpenInstrumentAndTheLastClosesIt) {
  EXPECT_EQ(Spectro(1), 0) << "no instrument chosen";
  EXPECT_TRUE(seen.boxes.empty());
  ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);

  EXPECT_EQ(Spectro(1), 1);
  EXPECT_EQ(seen.boxes, (std::vector<std::string>{"?Put the instrument on its white tile|OK"}));
  EXPECT_EQ(seen.drains, 1);
  EXPECT_EQ(seen.beeps, 1);
  EXPECT_EQ(seen.timers, (std::vector<std::pair<int, int>>{{493, 500}}));
  EXPECT_EQ(seen.status, (std::vector<std::string>{"Instrument ready"}));
  // The second user joins an instrument that is already calibrated: the count rises, but there is
  // no new question and no second timer.
  EXPECT_EQ(Spectro(1), 2);
  EXPECT_EQ(Spectro(4), 2);
  EXPECT_EQ(Spectro(0), 1);
  EXPECT_EQ(seen.timers.size(), 1u) << "the timer runs on for the other user";
  EXPECT_EQ(seen.boxes.size(), 1u);
  EXPECT_EQ(Spectro(0), 0);
  // An interval of 0 stops the timer that was started with 500 ms.
  EXPECT_EQ(seen.timers.back(), (std::pair<int, int>{493, 0}));
  EXPECT_EQ(seen.status.back(), "default");
  // With the record emptied, any call made by the read below would show that the instrument is
  // still open.
  state.calls.clear();
  EXPECT_EQ(SPM_Read(nullptr), 0);
  EXPECT_TRUE(state.calls.empty()) << "the instrument was closed";
  EXPECT_EQ(Spectro(0), 0) << "no users: nothing";
  // One start and one stop; leaving with no users must not stop the timer again.
  EXPECT_EQ(seen.timers.size(), 2u);
}

TEST_F(Spectro_, ThreeFailedCalibrationsAreReportedAndAJoinTriesAgain) {
  ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);
  // A result other than 0 makes every calibration fail until it is set back.
  state.calibrate = 1;
  EXPECT_EQ(Spectro(1), 0);
  // Three questions, one for each attempt, and then the error box.
  ASSERT_EQ(seen.boxes.size(), 4u);
  EXPECT_EQ(seen.boxes[2], "?Put the instrument on its white tile|OK");
  EXPECT_EQ(seen.boxes[3], "eCalibration failed|OK");
  EXPECT_TRUE(seen.timers.empty());
  EXPECT_EQ(Spectro(4), 0);
  // The instrument stayed open: the next join only calibrates.
  state.calibrate = 0;
  state.calls.clear();
  EXPECT_EQ(Spectro(1), 1);
  // The first recorded call sets the measuring mode; opening again would have put other calls
  // before it.
  EXPECT_EQ(state.calls.front(), "MeasurementMode=ScanningReflectance") << "not opened again";
  // Calibrated, with budget and time left: request 2 takes no reading.
  state.calls.clear();
  EXPECT_EQ(Spectro(2), 1);
  EXPECT_TRUE(state.calls.empty());
}

TEST_F(Spectro_, AnInstrumentThatDoesNotOpenGivesNothingSilently) {
  ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);
  state.connected = false;
  // Keeps what is printed during the failed opening out of the test log; the text itself is not
  // checked.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Spectro(1), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(seen.boxes.empty());
  EXPECT_TRUE(seen.timers.empty());
}

TEST_F(Spectro_, PollingMakesEachReadingTheSelectedColour) {
  ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);
  ASSERT_EQ(Spectro(1), 1);
  // Joining has already beeped, so the reading's beep is counted from here.
  const int beeps = seen.beeps;
  SpectroTick();
  EXPECT_TRUE(seen.posted.empty()) << "no reading yet";
  state.samples = {Spectrum(0.4f)};
  // Dirties the old record, so that clearing it can be seen.
  C_Selected.name[0] = 'x';
  SpectroTick();
  ASSERT_EQ(seen.posted, (std::vector<int>{EVENT_SPECTRO_READING}));
  EXPECT_EQ(seen.beeps, beeps + 1);
  float L, a, b;
  SPM_Get_Lab(&L, &a, &b);
  // An even reflectance of 0.4 has a lightness of about 69, so 60 leaves room for rounding and the
  // calibration.
  EXPECT_GT(L, 60);
  EXPECT_EQ(C_Selected.flags, CHART_KIND_LAB | CHART_IN_USE);
  EXPECT_EQ(C_Selected.name[0], 0) << "the record is cleared";
  EXPECT_EQ(C_Selected.data.lab[0], L);
  EXPECT_EQ(C_Selected.data.lab[1], a);
  EXPECT_EQ(C_Selected.data.lab[2], b);
  int R, G, B;
  CCS_lab_to_rgb(Gl.display_profile, L, a, b, &R, &G, &B);
  EXPECT_EQ(C_Selected.red, R);
  EXPECT_EQ(C_Selected.blue, B);

  // A calibration that fails at a tick stops the polling...
  SPM_SetMaxRead(0);
  state.calibrate = 1;
  SpectroTick();
  const size_t posted = seen.posted.size();
  const size_t boxes = seen.boxes.size();
  // Calibration would succeed from here on, so a tick that still does nothing shows that polling
  // was given up and is not merely failing again.
  state.calibrate = 0;
  SpectroTick();
  EXPECT_EQ(seen.boxes.size(), boxes) << "given up: no more questions";
  EXPECT_EQ(seen.posted.size(), posted);
  // ... until the tools leave and join again.
  while (Spectro(0) > 0) {
  }
  SPM_SetMaxRead(81);
  ASSERT_EQ(Spectro(1), 1);
  SpectroTick();
  EXPECT_EQ(seen.posted.size(), posted + 1);
}

TEST_F(Spectro_, MinoltaIsAskedForItsZeroCalibrationFirst) {
  using spmsim::Step;
  // The commands expected on the serial line, in order, each with its reply. The zero calibration,
  // UZC, comes before the white one, CAL.
  spmsim::Instrument minolta({{"IDR\r", "OK00\r"},
                              {"SWE\r", "OK00\r"},
                              {"CPS,1,0\r", "OK00\r"},
                              {"UZC\n", "OK00\n"},
                              {"CAL\r", "OK00\r"}});
  // Points the driver at the simulated port; TearDown removes the setting so that later tests do
  // not look there.
  setenv("SPM_PORTS", minolta.Port().c_str(), 1);
  ASSERT_EQ(SPM_SaveConfig("Minolta CM-2x00d", 1), 1);
  EXPECT_EQ(Spectro(1), 1);
  EXPECT_EQ(seen.boxes, (std::vector<std::string>{"?Zero calibration required!|OK",
                                                  "?Put the instrument on its white tile|OK"}));
  // Gives the last exchange time to finish before the script is checked for steps left over.
  minolta.Settle(50);
  std::string why;
  EXPECT_TRUE(minolta.Done(&why)) << why;
}
