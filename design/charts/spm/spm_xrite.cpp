// Instrument driver, the two serial instruments that do not speak the Gretag
// protocol: the X-Rite SP series and the Minolta CM-2x00d. Both read when the
// user presses the instrument; the driver notices a reading by data waiting
// on the port. Commands end "\r", replies with a carriage return.
#include <cstring>

#include "design/charts/spm/spm_internal.h"

namespace {

// Reads until a reply ending term comes, repeating on time-outs; bounded by
// the wait limit, the cancel flag and a broken line.
int ReceiveUntilReply(char term) {
  const int64_t end = SpmNowMs() + spm.wait_limit_ms;
  do {
    if (SpmReceive(term, 0)) return 1;
  } while (!SpmCancelled() && SpmNowMs() < end);
  return 0;
}

bool StartsER(const char* text) { return text[0] == 'E' && text[1] == 'R'; }

// A Minolta "ER07": the zero calibration is to be done again, and the white
// one with it.
bool LostZero() {
  if (std::strncmp(spm.rx, "ER07", 4) != 0) return false;
  spm.zero_done = 0;
  spm.budget = 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// X-Rite SP

int SpmXriteOpen() {
  if (!SpmQuery("p\r")) return 0;
  spm.command_timeout = 3000;
  SpmApplyTimeout(spm.command_timeout);
  for (const char* c : {"613sc\r", "10007ss\r", "04sa\r", "211sp\r"})
    if (!SpmQuery(c)) return 0;
  return 1;
}

int SpmXriteCalibrate() {
  if (!SpmQuery("3ys\r")) return 0;
  if (!SpmSend("yw\r") || !ReceiveUntilReply('\r')) return 0;
  SpmCalibrated();
  return 1;
}

int SpmXriteRead(float* bands) {
  if (!SpmDataWaiting()) return 0;
  // The reading comes as 16 records of 22 characters, 32 carriage returns in
  // all; a pause in the middle starts it again.
  const int64_t end = SpmNowMs() + spm.wait_limit_ms;
  int length = 0, returns = 0;
  while (returns < SPM_XRITE_CRS) {
    if (SpmCancelled() || SpmNowMs() >= end) return 0;
    const int got = SpmReceive('\r', length);
    if (!got) {
      length = returns = 0;
      continue;
    }
    for (int i = length; i < got; ++i) returns += spm.rx[i] == '\r';
    length = got;
  }
  float values[SPM_BANDS];
  if (!SpmXriteBands(spm.rx, length, values)) return 0;
  if (!SpmSend("me\r") || !ReceiveUntilReply('\r')) return 0;
  if (SpmXriteError(spm.rx, spm.rx_length) != 0) return 0;
  SpmCompleteReflectance(values, bands);
  return 1;
}

// ---------------------------------------------------------------------------
// Minolta CM-2x00d

int SpmMinoltaOpen() {
  if (!SpmQuery("IDR\r") || !SpmQuery("SWE\r") || !SpmQuery("CPS,1,0\r")) return 0;
  if (!StartsER(spm.rx)) return 1;
  const int error = SpmMinoltaError(spm.rx, spm.rx_length);
  if (error != 0 && error != 25) return 0;
  return SpmQuery("CPS,0,0\r") && !StartsER(spm.rx);
}

int SpmMinoltaCalibrate() {
  if (!SpmQuery("CAL\r")) return 0;
  if (LostZero() || StartsER(spm.rx)) return 0;
  SpmCalibrated();
  return 1;
}

int SpmMinoltaCalibrateZero() {
  SpmApplyTimeout(spm.measuring_timeout);
  const int got = SpmQuery("UZC\n");
  SpmApplyTimeout(spm.command_timeout);
  if (!got || StartsER(spm.rx)) return 0;
  spm.zero_done = 1;
  return 1;
}

int SpmMinoltaRead(float* bands) {
  if (!SpmDataWaiting()) return 0;
  std::memset(spm.rx, 0, sizeof spm.rx);
  if (!ReceiveUntilReply('\r')) return 0;
  if (LostZero()) return 0;
  float values[SPM_BANDS] = {};
  if (!SpmMinoltaBands(spm.rx, spm.rx_length, values)) return 0;
  SpmCompleteReflectance(values, bands);
  return 1;
}
