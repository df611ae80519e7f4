// Instrument driver: the model table, the stored choice, opening and closing,
// the calibration bookkeeping and the dispatch of each operation to the
// protocol of the open model.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "design/charts/spm/spm_internal.h"
#include "platform/platform.h"

// Keeps the one instrument session of the process and routes public calls by spm.handle: 0 is
// closed, -1 an Eye-One run through its library, a positive value the descriptor of an open serial
// port. SPM_Open picks the model and its time-outs, then hands over to that model's protocol;
// calibrating, measuring and reading branch again on handle and device. Calibration is tracked by
// a reading budget and a time stamp: SpmCalibrated renews both, SpmUseBudget counts down, and
// SPM_NeedCalibration reports when either has run out.
SpmState spm;
std::atomic<int> spm_cancel{0};

namespace {

struct SpectroModel {
  const char* name;
  int device;
  unsigned caps;
};

// The caps add up SPM_MODE_ bits, so 11 is 1 + 2 + 8: reflectance, emission and strip. A name must
// stay within 39 characters to survive the 40-byte field of the choice file.
constexpr SpectroModel kModels[] = {
    {"Gretag SPM", SPM_DEV_SPM, 1},
    {"Gretag Spectrolino", SPM_DEV_SPECTROLINO, 3},
    {"Gretag SpectroScan", SPM_DEV_SPECTROSCAN, 7},
    {"X-Rite SP Serie", SPM_DEV_XRITE, 1},
    {"Minolta CM-2x00d", SPM_DEV_MINOLTA, 1},
    {"Gretag Eye-One", SPM_DEV_EYEONE, 11},
    {"Gretag SpectroEye", SPM_DEV_SPECTROEYE, 1},
};
constexpr int kModelCount = sizeof kModels / sizeof kModels[0];

// Written out next to kModels: a model added there needs its name here too, or the list ends one
// entry early at a null.
const char* model_names[kModelCount + 1] = {
    kModels[0].name, kModels[1].name, kModels[2].name, kModels[3].name,
    kModels[4].name, kModels[5].name, kModels[6].name, nullptr};

constexpr char kConfigFile[] = "Spectro";

const SpectroModel* FindModel(const char* name) {
  if (!name) return nullptr;
  for (const SpectroModel& m : kModels)
    if (std::strcmp(m.name, name) == 0) return &m;
  return nullptr;
}

bool Serial() { return spm.handle > 0; }
bool Gretag() {
  return spm.device == SPM_DEV_SPM || spm.device == SPM_DEV_SPECTROLINO ||
         spm.device == SPM_DEV_SPECTROSCAN || spm.device == SPM_DEV_SPECTROEYE;
}

// Starts an operation: a cancel asked for before it does not carry over.
void Begin() { spm_cancel.store(0); }

}  // namespace

const char** SPM_GetModels() { return model_names; }

int SPM_GetCaps(const char* model) {
  const SpectroModel* m = FindModel(model);
  return m ? static_cast<int>(m->caps) : 0;
}

int SPM_GetConfig(char* model, int* port) {
  if (model) model[0] = 0;
  if (port) *port = 0;
  uint8_t bytes[sizeof(SpectroConfig)];
  if (OS_ReadUserFile(kConfigFile, bytes, sizeof bytes) != static_cast<long>(sizeof bytes))
    return 0;
  SpectroConfig c;
  std::memcpy(c.model, bytes, sizeof c.model);
  // A file whose 40 name bytes hold no NUL would otherwise be read past the field when the name is
  // used as a string.
  c.model[sizeof c.model - 1] = 0;
  // Assembled byte by byte, so the result does not depend on the machine's byte order: 2C 01 00 00
  // gives 0x012C, port 300.
  c.port = static_cast<uint32_t>(bytes[40]) | static_cast<uint32_t>(bytes[41]) << 8 |
           static_cast<uint32_t>(bytes[42]) << 16 | static_cast<uint32_t>(bytes[43]) << 24;
  if (model) std::memcpy(model, c.model, sizeof c.model);
  if (port) *port = c.port > 0x7FFFFFFF ? 0 : static_cast<int>(c.port);
  return 1;
}

int SPM_SaveConfig(const char* model, int port) {
  if (!model || !*model || port == 0) return OS_RemoveUserFile(kConfigFile);
  uint8_t bytes[sizeof(SpectroConfig)] = {};
  // At most 39 characters go into the zeroed buffer, so byte 39 stays NUL and the port begins at
  // byte 40.
  std::strncpy(reinterpret_cast<char*>(bytes), model, 39);
  const uint32_t p = static_cast<uint32_t>(port);
  for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>(p >> (8 * i));
  return OS_WriteUserFile(kConfigFile, bytes, sizeof bytes);
}

void SPM_SetMaxRead(int n) {
  spm.max_read = n;
  spm.budget = n;
}

void SPM_Cancel() { spm_cancel.store(1); }

int SPM_Open(const char* model, int port, int mode) {
  Begin();
  spm.debug = std::getenv("SPM_DEBUG") != nullptr;
  if (!model || !*model) return 0;
  // An open instrument wins over the request: neither model nor mode is looked at, so changing
  // them takes SPM_Close first.
  if (spm.handle != 0) return spm.handle;
  spm.device = SPM_DEV_NONE;
  const SpectroModel* m = FindModel(model);
  // One shared bit is enough: mode 2 fits caps 3 but not caps 1, and mode 0 fits no model.
  if (!m || !(m->caps & static_cast<unsigned>(mode))) return 0;
  spm.device = m->device;
  SpmClearLightness();
  // A calibration holds for one mode. Emptying the budget makes SPM_NeedCalibration return 1,
  // while reopening in the same mode keeps what is left.
  if (mode != spm.mode) {
    spm.budget = 0;
    spm.mode = mode;
  }
  spm.strip_waiting = spm.strip_index = 0;
  if (spm.device == SPM_DEV_EYEONE) return SpmEyeOneOpen();
  // Time-outs of the protocol, then the port.
  spm.write_delay = 0;
  spm.measuring_timeout = 3000;
  spm.command_timeout = 500;
  if (spm.device == SPM_DEV_SPECTROSCAN) spm.command_timeout = 5000;
  if (spm.device == SPM_DEV_MINOLTA) {
    spm.measuring_timeout = 25000;
    spm.write_delay = 200;
  }
  if (SpmOpenPort(port) < 0) return 0;
  SpmApplyTimeout(spm.command_timeout);
  int ok = 0;
  if (Gretag()) ok = SpmGretagOpen();
  else if (spm.device == SPM_DEV_XRITE) ok = SpmXriteOpen();
  else if (spm.device == SPM_DEV_MINOLTA) ok = SpmMinoltaOpen();
  if (!ok) {
    SpmClosePort();
    return 0;
  }
  return spm.handle;
}

int SPM_Close() {
  const int was_serial = Serial();
  SpmClosePort();
  spm.handle = 0;
  return was_serial;
}

void SPM_GetVersion(char* text, size_t size) {
  if (spm.handle != -1 || !text || size == 0 || !SpmI1()) return;
  const char* v = SpmI1()->get_option("Version");
  std::snprintf(text, size, "EyeOne %s", v ? v : "");
}

int SPM_NeedMonitorType() { return spm.handle == -1 && SpmEyeOneIsDisplay(); }

int SPM_SetMonitorType(int type) {
  if (spm.handle != -1 || (type != 1 && type != 2) || !SpmI1()) return 0;
  return SpmI1()->set_option("ScreenType", type == 1 ? "LCD" : "CRT");
}

void SpmCalibrated() {
  spm.budget = (spm.mode & SPM_MODE_EMISSION) ? SPM_EMISSION_BUDGET : spm.max_read;
  spm.calibrated = time(nullptr);
}

void SpmUseBudget() {
  if (spm.budget > 0) --spm.budget;
}

int SPM_NeedCalibration() {
  if (spm.handle == -1 && SpmEyeOneIsDisplay()) {
    // A display device is not reported as due, and refilling the budget keeps SPM_Measure from
    // refusing it.
    spm.budget = SPM_EMISSION_BUDGET;
    return 0;
  }
  if (spm.handle == 0) return 0;
  if (spm.budget <= 0) return 1;
  return time(nullptr) - spm.calibrated > SPM_RECALIBRATE_SECONDS;
}

int SPM_NeedZeroCalibration() {
  return spm.handle > 0 && spm.device == SPM_DEV_MINOLTA && !spm.zero_done;
}

int SPM_Calibrate() {
  Begin();
  if (spm.handle == 0) return 0;
  if (spm.handle == -1) return SpmEyeOneCalibrate();
  // SpmGretagCalibrate sets and restores its own time-outs, so it branches off before the common
  // ones are applied.
  if (Gretag()) return SpmGretagCalibrate();
  // The serial calibrations run under the measuring time-out.
  SpmApplyTimeout(spm.measuring_timeout);
  int ok = 0;
  if (spm.device == SPM_DEV_XRITE) ok = SpmXriteCalibrate();
  else if (spm.device == SPM_DEV_MINOLTA) ok = SpmMinoltaCalibrate();
  SpmApplyTimeout(spm.command_timeout);
  return ok;
}

int SPM_CalibrateZero() {
  Begin();
  if (spm.handle == 0) return 0;
  if (spm.device == SPM_DEV_MINOLTA) return SpmMinoltaCalibrateZero();
  // Other models have no zero step in this driver, so success is reported without a command being
  // sent.
  spm.zero_done = 1;
  return 1;
}

int SPM_Read(float* bands) {
  Begin();
  if (spm.handle == 0) return 0;
  if (spm.handle == -1) return SpmEyeOneRead(bands);
  if (Gretag()) return SpmGretagRead(bands);
  if (spm.device == SPM_DEV_XRITE) return SpmXriteRead(bands);
  if (spm.device == SPM_DEV_MINOLTA) return SpmMinoltaRead(bands);
  return 0;
}

int SPM_Measure() {
  Begin();
  if (spm.handle == 0 || spm.budget <= 0) return 0;
  if (spm.handle == -1) return SpmEyeOneMeasure();
  if (Gretag()) return SpmGretagMeasure();
  return 1;  // X-Rite and Minolta: the user starts the reading
}
