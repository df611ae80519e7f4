// The driver's own rules: the model table, the choice file, the port list,
// the line time-out, opening refusals and the calibration bookkeeping.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "design/charts/spm/tests/spm_fixture.h"
#include "platform/platform.h"

using spmsim::Gretag;
using spmsim::Step;

namespace {

// The one file that SPM_SaveConfig writes and SPM_GetConfig reads; the tests below also reach it
// directly to check its size and mode and to plant records of their own.
std::string ChoicePath() { return std::string(OS_UserFolder()) + "/Spectro"; }

void WriteChoice(const void* bytes, size_t size, mode_t mode = 0600) {
  const int fd = open(ChoicePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes, size), static_cast<ssize_t>(size));
  // The mode given to open is cut by the umask and ignored when the file exists already, so it is
  // set again here; with a umask of 022 a wanted 0666 would otherwise end as 0644.
  fchmod(fd, mode);
  close(fd);
}

// The exchange of one Spectrolino opening: each command expected on the port with the reply played
// back. Emission replaces the final 77 155 by the pair 77 157 and 77 158. A test that opens
// several times appends one such list for each opening, in order.
std::vector<Step> SpectrolinoOpen(bool emission = false) {
  std::vector<Step> s = {{"; 0\r\n", Gretag("11 0 0 0 0 1")},
                         {"; 90 1 4 5\r\n", Gretag("31 0")},
                         {"; 77 30\r\n", Gretag("31 0")},
                         {"; 22 1 1 2 1\r\n", Gretag("31 0")}};
  if (emission) {
    s.push_back({"; 77 157\r\n", Gretag("31 0")});
    s.push_back({"; 77 158\r\n", Gretag("31 0")});
  } else {
    s.push_back({"; 77 155\r\n", Gretag("31 0")});
  }
  return s;
}

}  // namespace

TEST_F(SpmTest, ModelTableNamesCapabilities) {
  const char* names[] = {"Gretag SPM",       "Gretag Spectrolino", "Gretag SpectroScan",
                         "X-Rite SP Serie",  "Minolta CM-2x00d",   "Gretag Eye-One",
                         "Gretag SpectroEye"};
  // Sums of bits: 3 is 1 + 2, 7 is 1 + 2 + 4, 11 is 1 + 2 + 8. The order follows names.
  const int caps[] = {1, 3, 7, 1, 1, 11, 1};
  const char** models = SPM_GetModels();
  for (int i = 0; i < 7; ++i) {
    ASSERT_NE(models[i], nullptr);
    EXPECT_STREQ(models[i], names[i]);
    EXPECT_EQ(SPM_GetCaps(names[i]), caps[i]) << names[i];
  }
  // The null behind the seventh name ends the table, so it can be walked without a count.
  EXPECT_EQ(models[7], nullptr);
  EXPECT_EQ(SPM_GetCaps("Gretag spectrolino"), 0) << "names compare exactly";
  EXPECT_EQ(SPM_GetCaps(nullptr), 0);
}

TEST_F(SpmTest, OpeningRefusesUnknownModelsAndModesOutsideTheCapabilities) {
  Play({});
  EXPECT_EQ(SPM_Open("Gretag Nothing", 1, 1), 0);
  EXPECT_EQ(spm.device, -1);
  EXPECT_EQ(SPM_Open("", 1, 1), 0);
  EXPECT_EQ(SPM_Open(nullptr, 1, 1), 0);
  // The model is known, but its capabilities are 3 and do not include this mode.
  EXPECT_EQ(SPM_Open("Gretag Spectrolino", 1, SPM_MODE_XY_TABLE), 0);
  EXPECT_EQ(spm.handle, 0);
  ExpectTranscript();  // no byte reached the port
}

TEST_F(SpmTest, ChoiceFileRoundTripsAndReadsTheStoredLayout) {
  char model[40];
  // Starts at 9 so that the 0 expected below shows that a failed read still writes its outputs.
  int port = 9;
  EXPECT_EQ(SPM_GetConfig(model, &port), 0);
  EXPECT_STREQ(model, "");
  EXPECT_EQ(port, 0);

  EXPECT_EQ(SPM_SaveConfig("Minolta CM-2x00d", 2), 1);
  struct stat st;
  ASSERT_EQ(stat(ChoicePath().c_str(), &st), 0);
  // 40 bytes of name and 4 of port number.
  EXPECT_EQ(st.st_size, 44);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(SPM_GetConfig(model, &port), 1);
  EXPECT_STREQ(model, "Minolta CM-2x00d");
  EXPECT_EQ(port, 2);

  // A record written byte for byte: the name field, then port 2 little-endian.
  uint8_t bytes[44] = {};
  std::memcpy(bytes, "Gretag SpectroScan", 18);
  bytes[40] = 2;
  WriteChoice(bytes, sizeof bytes);
  EXPECT_EQ(SPM_GetConfig(model, &port), 1);
  EXPECT_STREQ(model, "Gretag SpectroScan");
  EXPECT_EQ(port, 2);

  // A name field without its NUL is cut inside the field.
  std::memset(bytes, 'A', 40);
  WriteChoice(bytes, sizeof bytes);
  EXPECT_EQ(SPM_GetConfig(model, &port), 1);
  // model holds 40 bytes: 39 letters and the closing NUL.
  EXPECT_EQ(std::strlen(model), 39u);

  // Short, or writable by others: no choice.
  WriteChoice(bytes, 43);
  EXPECT_EQ(SPM_GetConfig(model, &port), 0);
  EXPECT_STREQ(model, "");
  // The record has its full 44 bytes here, so only the mode can be the reason for the refusal.
  WriteChoice(bytes, sizeof bytes, 0666);
  EXPECT_EQ(SPM_GetConfig(model, &port), 0);

  // Saving without a model removes the file, as the next line checks.
  EXPECT_EQ(SPM_SaveConfig(nullptr, 0), 1);
  EXPECT_NE(access(ChoicePath().c_str(), F_OK), 0);
  EXPECT_EQ(SPM_SaveConfig("Gretag SPM", 0), 1) << "deleting a missing file succeeds";
}

TEST_F(SpmTest, PortsComeFromTheListInOrderWithinTheLimits) {
  std::string many;
  for (int i = 0; i < 12; ++i) many += (i ? ":" : "") + std::string("/dev/port") + std::to_string(i);
  many += ":" + std::string(90, 'x');
  setenv("SPM_PORTS", many.c_str(), 1);
  char names[SPM_MAX_PORTS][SPM_PORT_NAME_SIZE];
  // Twelve short names are offered and the list stops at SPM_MAX_PORTS; names from SPM_PORTS are
  // taken without looking whether such a device exists.
  EXPECT_EQ(SPM_ListPorts(names, SPM_MAX_PORTS), 10);
  EXPECT_STREQ(names[0], "/dev/port0");
  EXPECT_STREQ(names[9], "/dev/port9");
  setenv("SPM_PORTS", ("::" + std::string(90, 'x') + ":/dev/a").c_str(), 1);
  EXPECT_EQ(SPM_ListPorts(names, SPM_MAX_PORTS), 1) << "empty and over-long names are left out";
  EXPECT_STREQ(names[0], "/dev/a");
  // While SPM_PORTS holds text, the folders under /dev are not searched at all.
  unsetenv("SPM_PORTS");
  // The machine's own list: only names that fit, never more than asked.
  const int n = SPM_ListPorts(names, 3);
  EXPECT_LE(n, 3);
  for (int i = 0; i < n; ++i) EXPECT_EQ(std::strncmp(names[i], "/dev/", 5), 0) << names[i];
}

TEST_F(SpmTest, TheStoredPortNumberChoosesThePort) {
  spmsim::Instrument first({}), second(SpectrolinoOpen());
  setenv("SPM_PORTS", (first.Port() + ":" + second.Port()).c_str(), 1);
  // Port numbers count from 1, so 2 takes the second name of the list.
  EXPECT_GT(SPM_Open("Gretag Spectrolino", 2, SPM_MODE_REFLECTANCE), 0);
  SPM_Close();
  EXPECT_EQ(SPM_Open("Gretag Spectrolino", 3, SPM_MODE_REFLECTANCE), 0) << "no third port";
  std::string why;
  second.Settle(50);
  EXPECT_TRUE(second.Done(&why)) << why;
  EXPECT_TRUE(first.Done(&why)) << "the first port heard nothing: " << why;
}

TEST_F(SpmTest, LineTimeoutInTenthsOfASecond) {
  // Whole tenths, rounded down: 99 ms gives 0, and 60000 ms would give 600 but is held at 255, the
  // most a one-byte VTIME can carry.
  const int cases[][2] = {{25000, 250}, {10000, 100}, {500, 5}, {3000, 30}, {99, 0}, {60000, 255}};
  for (const auto& c : cases) EXPECT_EQ(SpmVtime(c[0]), c[1]) << c[0];
}

// Each check leaves a single reason to calibrate, by setting age and budget directly instead of
// waiting or reading. The script must hold the three openings and the one calibration in the order
// they happen.
TEST_F(SpmTest, CalibrationBudgetAndAgeDecideWhenToCalibrate) {
  std::vector<Step> script = SpectrolinoOpen();
  script.push_back({"; 34 9 7\r\n", Gretag("37 0")});
  script.push_back({"; 7\r\n", Gretag("18 0")});
  // Reopened in the same mode: the opening sequence again, no calibration.
  for (const Step& s : SpectrolinoOpen()) script.push_back(s);
  // Reopened for emission.
  for (const Step& s : SpectrolinoOpen(true)) script.push_back(s);
  Play(script);
  EXPECT_EQ(SPM_NeedCalibration(), 0) << "nothing open";
  ASSERT_GT(SPM_Open("Gretag Spectrolino", 1, SPM_MODE_REFLECTANCE), 0);
  // Must come before the calibration, which renews the budget from this limit.
  SPM_SetMaxRead(2);
  ASSERT_EQ(SPM_Calibrate(), 1);
  EXPECT_EQ(spm.budget, 2);
  spm.calibrated = time(nullptr) - 600;
  EXPECT_EQ(SPM_NeedCalibration(), 0);
  SPM_Close();
  ASSERT_GT(SPM_Open("Gretag Spectrolino", 1, SPM_MODE_REFLECTANCE), 0);
  EXPECT_EQ(SPM_NeedCalibration(), 0) << "same mode, budget left, 10 minutes old";
  // One second past SPM_RECALIBRATE_SECONDS, which is 1800.
  spm.calibrated = time(nullptr) - 1801;
  EXPECT_EQ(SPM_NeedCalibration(), 1) << "older than half an hour";
  // A fresh time rules out age, so the next answer rests on the budget alone.
  spm.calibrated = time(nullptr);
  spm.budget = 1;
  // Completes a reading without the instrument: SpmUseBudget inside it takes the budget from 1 to
  // 0, and the null bands skip the copy.
  SpmCompleteReflectance(std::vector<float>(16, 50.0f).data(), nullptr);
  EXPECT_EQ(SPM_NeedCalibration(), 1) << "the last reading of the budget";
  SpmUseBudget();
  EXPECT_EQ(spm.budget, 0) << "never below 0";
  // With budget left and the time fresh, only the change of mode can ask for a calibration.
  spm.budget = 10;
  SPM_Close();
  ASSERT_GT(SPM_Open("Gretag Spectrolino", 1, SPM_MODE_EMISSION), 0);
  EXPECT_EQ(SPM_NeedCalibration(), 1) << "another mode";
  ExpectTranscript();
}

TEST_F(SpmTest, OperationsOnNothingOpenGiveNothing) {
  float bands[36];  // room for an Eye-One spectrum
  EXPECT_EQ(SPM_Read(bands), 0);
  EXPECT_EQ(SPM_Calibrate(), 0);
  EXPECT_EQ(SPM_CalibrateZero(), 0);
  EXPECT_EQ(SPM_Measure(), 0);
  // zero_done is 0 in a new SpmState, yet the answer is 0 with no device open; it does not mean
  // that a zero calibration was done.
  EXPECT_EQ(SPM_NeedZeroCalibration(), 0);
  EXPECT_EQ(SPM_Close(), 0);
  EXPECT_EQ(SPM_Head(1), 0);
  EXPECT_EQ(SPM_GetSpectrum(bands), 0);
}

TEST_F(SpmTest, DebugTracePrintsEveryCommandAndReply) {
  Play(SpectrolinoOpen());
  // Set before opening so that the trace includes the opening commands.
  setenv("SPM_DEBUG", "1", 1);
  testing::internal::CaptureStdout();
  ASSERT_GT(SPM_Open("Gretag Spectrolino", 1, SPM_MODE_REFLECTANCE), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // The count is of the command alone, padded to two places: semicolon, blank, 0, CR and LF make
  // 5.
  EXPECT_NE(out.find("SEND ( 5) - ; 0\r\n"), std::string::npos) << out;
  // 14 characters and the newline that ends the reply make 15; the other two newlines come from
  // the trace format.
  EXPECT_NE(out.find("RECV (15) - : 11 0 0 0 0 1\n\n\n"), std::string::npos) << out;
  ExpectTranscript();
}
