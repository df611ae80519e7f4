// Instrument driver, the Gretag serial protocol: Gretag SPM, Spectrolino,
// SpectroScan (with its XY table) and SpectroEye. Commands are lines "; n ..."
// ending "\r\n", each answered by one line ending '\n' whose numbers begin
// with the reply type.
#include <cstdio>

#include "design/charts/spm/spm_internal.h"

namespace {

constexpr int kMaxNumbers = 48;

struct Reply {
  double n[kMaxNumbers];
  int count;
};

// The numbers of the last reply.
Reply Numbers() {
  Reply r{};
  r.count = SpmGretagNumbers(spm.rx, spm.rx_length, r.n, kMaxNumbers);
  return r;
}

int Number(const Reply& r, int i) { return i < r.count ? SpmToInt(r.n[i]) : -1; }

bool Status37(const Reply& r) {
  return Number(r, 0) == 37 && (Number(r, 1) == 0 || Number(r, 1) == 19);
}

// A query whose reply starts with the given type.
bool QueryType(const char* command, int type) {
  return SpmQuery(command) && Number(Numbers(), 0) == type;
}

// Sends command and reads one reply, again and again (pause ms between the
// send and the read) until a reply comes; bounded by the wait limit and the
// cancel flag. 1 with the reply in spm.rx.
int SendUntilReply(const char* command, int pause_ms) {
  const int64_t end = SpmNowMs() + spm.wait_limit_ms;
  do {
    if (!SpmSend(command)) return 0;
    if (pause_ms && !SpmPause(pause_ms)) return 0;
    if (SpmReceive('\n', 0)) return 1;
  } while (!SpmCancelled() && SpmNowMs() < end);
  return 0;
}

// Reads replies until one comes, without sending; bounded like SendUntilReply.
int ReadUntilReply() {
  const int64_t end = SpmNowMs() + spm.wait_limit_ms;
  do {
    if (SpmReceive('\n', 0)) return 1;
  } while (!SpmCancelled() && SpmNowMs() < end);
  return 0;
}

// The white calibration of a reflectance instrument: command, then "; 7"
// (whose reply is not examined); 1 when the first reply was a good status.
int WhiteCalibration(const char* command) {
  if (!SendUntilReply(command, 2000)) return 0;
  const Reply r = Numbers();
  SpmQuery("; 7\r\n");
  return Status37(r);
}

int Table(const char* command, int index) {
  if (spm.handle <= 0 || spm.device != SPM_DEV_SPECTROSCAN) return 0;
  if (!SpmQuery(command)) return 0;
  const Reply r = Numbers();
  return index < r.count ? SpmToInt(r.n[index]) : 0;
}

bool Scan() { return spm.handle > 0 && spm.device == SPM_DEV_SPECTROSCAN; }

}  // namespace

int SpmGretagOpen() {
  if (!QueryType("; 0\r\n", 11)) return 0;
  if (!SpmQuery("; 90 1 4 5\r\n")) return 0;
  if (spm.device == SPM_DEV_SPECTROEYE && !SpmPause(5500)) return 0;
  const bool near = spm.device == SPM_DEV_SPM || spm.device == SPM_DEV_SPECTROEYE;
  if (!SpmQuery(near ? "; 77 31\r\n" : "; 77 30\r\n")) return 0;
  if (!SpmQuery("; 22 1 1 2 1\r\n")) return 0;
  if (spm.mode & SPM_MODE_EMISSION) {
    if (!SpmQuery("; 77 157\r\n") || !SpmQuery("; 77 158\r\n")) return 0;
  } else if (!SpmQuery("; 77 155\r\n")) {
    return 0;
  }
  return 1;
}

int SpmGretagCalibrate() {
  SpmApplyTimeout(spm.measuring_timeout);
  int result = 0;
  if (spm.device == SPM_DEV_SPM || spm.device == SPM_DEV_SPECTROEYE) {
    result = WhiteCalibration("; 34 9 1\r\n");
  } else if (spm.mode & SPM_MODE_EMISSION) {
    result = QueryType("; 77 155\r\n", 31) && SpmQuery("; 34 9 1\r\n") && Status37(Numbers()) &&
             SpmQuery("; 0\r\n") && Number(Numbers(), 0) == 11 && Number(Numbers(), 5) == 1 &&
             QueryType("; 77 157\r\n", 31) && SpmQuery("; 34 9 8\r\n") &&
             Number(Numbers(), 0) == 37 && Number(Numbers(), 1) == 52 &&
             SpmQuery("; 77 158\r\n");
  } else {
    if (spm.mode & SPM_MODE_XY_TABLE) {
      SpmApplyTimeout(10000);
      // A table that does not answer is not calibrated: the reading budget
      // stays as it was and the caller hears of the failure.
      if (!SpmQuery("; 208 6 0 \r\n")) {
        SpmApplyTimeout(spm.command_timeout);
        return 0;
      }
      const int answer = Number(Numbers(), 2);
      if (answer != 0) {
        SpmApplyTimeout(spm.command_timeout);
        return answer;
      }
      SPM_Head(1);
    }
    result = WhiteCalibration("; 34 9 7\r\n");
    if (spm.mode & SPM_MODE_XY_TABLE) SPM_Head(0);
  }
  if (result) SpmCalibrated();
  SpmApplyTimeout(spm.command_timeout);
  return result ? 1 : 0;
}

int SpmGretagRead(float* bands) {
  if (!(spm.mode & SPM_MODE_EMISSION)) {
    if (!SendUntilReply("; 7\r\n", 0)) return 0;
    const Reply r = Numbers();
    if (Number(r, 0) != 18 || Number(r, 1) != 1) return 0;
  } else {
    SpmApplyTimeout(spm.measuring_timeout);
    const int got = SpmQuery("; 32\r\n");
    SpmApplyTimeout(spm.command_timeout);
    if (!got || Number(Numbers(), 0) != 37) return 0;
  }
  if (!SendUntilReply("; 5 9 0\r\n", 0)) return 0;
  float values[SPM_BANDS];
  const int64_t end = SpmNowMs() + spm.wait_limit_ms;
  for (;;) {
    int type = 0, second = 0, error = 0;
    // A reply without its numbers ends the reading: it is not a spectrum
    // and carries no error number to go on with.
    if (!SpmGretagSpectrum(spm.rx, spm.rx_length, &type, &second, &error, values)) return 0;
    if (type == 16 && second == 9) break;
    if (error != 0) return 0;
    if (SpmCancelled() || SpmNowMs() >= end || !ReadUntilReply()) return 0;
  }
  if (!(spm.mode & SPM_MODE_EMISSION)) {
    SpmCompleteReflectance(values, bands);
    return 1;
  }
  if (bands)
    for (int k = 0; k < SPM_BANDS; ++k) bands[k] = values[k];
  struct Query {
    const char* command;
    int third;
    float* out[3];
  } queries[] = {
      {"; 6 9 4\r\n", 4, {&spm.sample.X, &spm.sample.Y, &spm.sample.Z}},
      {"; 6 9 0\r\n", 0, {&spm.sample.x, &spm.sample.y, &spm.sample.Y}},
      {"; 6 9 1\r\n", 1, {&spm.sample.L, &spm.sample.a, &spm.sample.b}},
  };
  // All three are read before the last reading changes.
  float got[3][3];
  for (int q = 0; q < 3; ++q) {
    int type = 0, third = 0, error = 0;
    if (!SpmQuery(queries[q].command) ||
        !SpmGretagColorimetry(spm.rx, spm.rx_length, &type, &third, got[q], &error) ||
        type != 17 || third != queries[q].third || error != 0)
      return 0;
  }
  for (int q = 0; q < 3; ++q)
    for (int i = 0; i < 3; ++i) *queries[q].out[i] = got[q][i];
  SpmCompleteEmission();
  return 1;
}

int SpmGretagMeasure() {
  SpmApplyTimeout(spm.measuring_timeout);
  const int got = SendUntilReply("; 32\r\n", 0);
  SpmApplyTimeout(spm.command_timeout);
  return got && Number(Numbers(), 0) == 37;
}

int SPM_Head(int on) {
  char c[32];
  std::snprintf(c, sizeof c, "; 208 %d\r\n", on ? 4 : 3);
  return Table(c, 2);
}

int SPM_Setpos(int a, int x, int y) {
  char c[64];
  std::snprintf(c, sizeof c, "; 208 0 %d %d %d\r\n", a, x, y);
  return Table(c, 2);
}

int SPM_Getpos(int a, int* x, int* y) {
  if (!Scan()) return 0;
  char c[32];
  std::snprintf(c, sizeof c, "; 208 5 %d\r\n", a);
  if (!SpmQuery(c)) return 0;
  const Reply r = Numbers();
  if (r.count < 6) return 0;
  if (x) *x = Number(r, 4);
  if (y) *y = Number(r, 5);
  return Number(r, 0) != 209;
}

int SPM_OnLine(int on) {
  char c[32];
  std::snprintf(c, sizeof c, "; 208 %d\r\n", on ? 16 : 17);
  return Table(c, 2);
}

int SPM_GetLastKeyPressed() { return Table("; 208 35\r\n", 2); }
int SPM_GetActualKeyPressed() { return Table("; 208 34\r\n", 2); }

int SPM_GetLastDigitized(int* x, int* y) {
  if (!Scan() || !SpmQuery("; 208 21 1\r\n")) return 0;
  const Reply r = Numbers();
  if (r.count < 6) return 0;
  if (x) *x = Number(r, 4);
  if (y) *y = Number(r, 5);
  return Number(r, 3);
}

int SPM_SetDigitized() {
  if (!Scan()) return 0;
  return SpmQuery("; 208 20\r\n") ? 1 : 0;
}
