// Instruments that misbehave: silence, garbage, overlong replies, a line that
// breaks in the middle of a reply, a port that is gone, a cancel from another
// thread. Each ends with a clear 0 within its bound, never a hang, and the
// receive buffer is never overrun (the sanitizer build watches it).
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "design/charts/spm/tests/spm_fixture.h"

using spmsim::Act;
using spmsim::Gretag;
using spmsim::Step;

namespace {

// The commands a Spectrolino gets when opened for reflectance, each with its reply. Cases that
// fail during the opening script their own first step instead.
std::vector<Step> Opening() {
  return {{"; 0\r\n", Gretag("11 0 0 0 0 1")},
          {"; 90 1 4 5\r\n", Gretag("31 0")},
          {"; 77 30\r\n", Gretag("31 0")},
          {"; 22 1 1 2 1\r\n", Gretag("31 0")},
          {"; 77 155\r\n", Gretag("31 0")}};
}

// Puts steps after a complete opening, for failures that come later. Then({}) is the bare opening.
std::vector<Step> Then(std::vector<Step> steps) {
  std::vector<Step> s = Opening();
  s.insert(s.end(), steps.begin(), steps.end());
  return s;
}

// The value of the handle is not fixed, so it is reduced to 1 or 0 to be compared with the result
// in the table.
int OpenLino() { return SPM_Open("Gretag Spectrolino", 1, SPM_MODE_REFLECTANCE) != 0; }
// Returns -1 when the opening fails, which no case expects. With 0 a broken opening would pass for
// the failed reading that the case is about.
int OpenAndRead() {
  if (!OpenLino()) return -1;
  float bands[16];
  return SPM_Read(bands);
}

// The count is free so that a reply can be too short: 20 values where a spectrum has 36.
std::string Spectrum(int count) {
  std::string s = ": 16 9 0";
  for (int i = 0; i < count; ++i) s += " 0.5000";
  return s + "\n";
}

}  // namespace

TEST_F(SpmTest, MisbehavingInstrumentsEndWithAClearFailure) {
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::function<int()> run;
    int result;
    const char* port;  // in place of the simulator's, when not null
  } cases[] = {
      {"silent at the first command", {{"; 0\r\n", "", 0, Act::kSilent}}, OpenLino, 0, nullptr},
      {"garbage reply", {{"; 0\r\n", "\x01\x7f#@!?\n"}}, OpenLino, 0, nullptr},
      {"wrong instrument", {{"; 0\r\n", Gretag("12 0 0 0 0 1")}}, OpenLino, 0, nullptr},
      {"numbers beyond any type", {{"; 0\r\n", Gretag("1e400 99999999999999999999 -1e30 0 0 1")}},
       OpenLino, 0, nullptr},
      {"reply never ended", {{"; 0\r\n", ": 11 0 0"}}, OpenLino, 0, nullptr},
      {"overlong reply", {{"; 0\r\n", std::string(1000, 'A') + "\n"}}, OpenLino, 0, nullptr},
      {"line breaks in a reply", {{"; 0\r\n", Gretag("11 0 0 0 0 1"), 0, Act::kDisconnect}},
       OpenLino, 0, nullptr},
      {"slow but steady reply", Then({}), OpenLino, 1, nullptr},
      {"port gone", {}, OpenLino, 0, "/dev/no-such-port-here"},
      {"not a terminal", {}, OpenLino, 0, "/dev/null"},
      {"silent while measuring", Then({{"; 7\r\n", "", 0, Act::kSilent}}), OpenAndRead, 0,
       nullptr},
      {"line breaks in a spectrum",
       Then({{"; 7\r\n", Gretag("18 1")}, {"; 5 9 0\r\n", Spectrum(38), 0, Act::kDisconnect}}),
       OpenAndRead, 0, nullptr},
      {"short spectrum",
       Then({{"; 7\r\n", Gretag("18 1")}, {"; 5 9 0\r\n", Spectrum(20)}}), OpenAndRead, 0, nullptr},
      {"chatty spectrum",
       Then({{"; 7\r\n", Gretag("18 1")}, {"; 5 9 0\r\n", std::string(5000, '7') + "\n"}}),
       OpenAndRead, 0, nullptr},
      {"garbage instead of a status",
       Then({{"; 7\r\n", std::string(399, '\xff') + "\n"}}), OpenAndRead, 0, nullptr},
  };
  // The slow instrument sends each byte 20 ms after the last.
  for (Case& c : cases)
    if (std::string(c.name) == "slow but steady reply")
      for (Step& s : c.script) {
        // At 20 ms a byte, a reply of 20 characters takes 400 ms. This is the one case that
        // expects 1: a time-out must not cut off a line that keeps sending, and the whole opening
        // still has to fit the bound below.
        s.act = Act::kSlow;
        s.delay_ms = 20;
      }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Play(c.script);
    // Set after Play, so that this port is the one in force when the case runs.
    if (c.port) setenv("SPM_PORTS", c.port, 1);
    // The steady clock cannot jump when the system time is changed, which would spoil the bound.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(), c.result);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Bounded: the time-outs of the protocol and the wait limit, with room.
    EXPECT_LT(seconds, 8.0);
    // target() gives null unless the function object holds a plain int() pointer, so it is tested
    // before it is followed. Only failed opens are checked here: after OpenAndRead the opening has
    // succeeded and the handle is still in use until SPM_Close.
    if (c.result == 0 && c.run.target<int (*)()>() && *c.run.target<int (*)()>() == OpenLino) {
      EXPECT_EQ(spm.handle, 0) << "a failed open leaves no port open";
    }
    // Closes the port of the cases whose opening succeeded, before the simulator at the other end
    // goes away. The result is not checked, since after a failed open there is nothing to close.
    SPM_Close();
    sim.reset();
  }
}

TEST_F(SpmTest, UnpluggedInstrumentFailsAtOnceAndCancelEndsAWait) {
  spmsim::Instrument& lino = Play(Then({}));
  ASSERT_EQ(OpenLino(), 1);
  lino.Unplug();
  float bands[16];
  EXPECT_EQ(SPM_Read(bands), 0);
  EXPECT_EQ(SPM_Calibrate(), 0);
  // Closing still returns 1 after the line is lost: the handle stays held through the failed calls
  // until it is closed here.
  EXPECT_EQ(SPM_Close(), 1);

  // A user who never presses the instrument: the wait is cancelled.
  SetUp();
  // Far above the bound of 8 seconds, so that the wait limit cannot be what ends the read and only
  // the cancel can.
  spm.wait_limit_ms = 60000;
  Play(Then({{"; 7\r\n", "", 0, Act::kSilent}}));
  ASSERT_EQ(OpenLino(), 1);
  // SPM_Read blocks this thread, so the cancel has to come from another. The 700 ms give the read
  // time to send its command and start waiting.
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    SPM_Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  // EXPECT and not ASSERT: returning before the join would destroy a running std::thread, which
  // terminates the whole program.
  EXPECT_EQ(SPM_Read(bands), 0);
  canceller.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
}

TEST_F(SpmTest, SerialReadersRefuseBrokenUserReadings) {
  struct Case {
    const char* model;
    std::vector<Step> opening;
    std::string data;
  } cases[] = {
      {"X-Rite SP Serie",
       {{"p\r", "OK\r"}, {"613sc\r", "OK\r"}, {"10007ss\r", "OK\r"}, {"04sa\r", "OK\r"},
        {"211sp\r", "OK\r"}},
       std::string(40, '\r')},  // enough returns, no numbers
      {"X-Rite SP Serie",
       {{"p\r", "OK\r"}, {"613sc\r", "OK\r"}, {"10007ss\r", "OK\r"}, {"04sa\r", "OK\r"},
        {"211sp\r", "OK\r"}},
       std::string(600, 'x')},  // never a return
      {"Minolta CM-2x00d",
       {{"IDR\r", "OK\r"}, {"SWE\r", "OK\r"}, {"CPS,1,0\r", "OK\r"}},
       "OK00,1,2,3,x\r"},
      {"Minolta CM-2x00d",
       {{"IDR\r", "OK\r"}, {"SWE\r", "OK\r"}, {"CPS,1,0\r", "OK\r"}},
       "ER1\r"},
  };
  for (Case& c : cases) {
    // Models appear twice in the table, so the start of the data tells the cases apart. It is cut
    // to 12 characters because one reply has 600.
    SCOPED_TRACE(c.model + std::string(" ") + c.data.substr(0, 12));
    SetUp();
    std::vector<Step> script = c.opening;
    // The empty command marks data that the instrument sends unasked, as when the user measures.
    // The final true holds it back until Release().
    script.push_back({"", c.data, 0, Act::kReply, true});
    spmsim::Instrument& instrument = Play(script);
    ASSERT_GT(SPM_Open(c.model, 1, SPM_MODE_REFLECTANCE), 0);
    instrument.Release();
    // A marker that the broken data cannot produce, so that any write to the sample during the
    // failed read shows.
    spm.sample.L = 33.0f;
    float bands[16];
    EXPECT_EQ(SPM_Read(bands), 0);
    EXPECT_EQ(spm.sample.L, 33.0f) << "the last reading stays";
    ExpectTranscript();  // no "me" after a broken X-Rite reading
    SPM_Close();
    sim.reset();
  }
}
