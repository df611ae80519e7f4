// Instrument driver, inside: the module state shared by the transport, the
// protocols and the readings, and the reply parsers (pure functions over the
// bytes an instrument sent, also run by the fuzz target).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "design/charts/spm/spm.h"

// Device codes of the models (the protocol they speak).
enum : int {
  SPM_DEV_NONE = -1,
  SPM_DEV_SPM = 0,
  SPM_DEV_SPECTROLINO = 1,
  SPM_DEV_SPECTROSCAN = 2,
  SPM_DEV_XRITE = 3,
  SPM_DEV_MINOLTA = 4,
  SPM_DEV_EYEONE = 6,
  SPM_DEV_SPECTROEYE = 7,
};

constexpr int SPM_WAKE_PREFIX = 100;     // NUL bytes before a command to the Gretag SPM
constexpr int SPM_WAKE_SIZE = 500;       // the prefix and the command
constexpr int SPM_GRETAG_VALUES = 36;    // spectral values 380-730 nm by 10 nm
constexpr int SPM_MINOLTA_VALUES = 39;   // spectral values 360-740 nm by 10 nm
constexpr int SPM_XRITE_RECORD = 22;     // characters of one X-Rite band record
constexpr int SPM_XRITE_CRS = 32;        // carriage returns of a whole X-Rite reading
constexpr int SPM_BANDS = 16;            // reflectance bands 400-700 nm by 20 nm
constexpr int SPM_RECALIBRATE_SECONDS = 1800;
constexpr int SPM_EMISSION_BUDGET = 1000;
constexpr int SPM_DEFAULT_MAX_READ = 81;

struct SpmLightness {
  uint32_t enabled;
  float white_Y, white_x, white_y, white_L, white_a, white_b;  // the white reading
  // derived when enabled
  float Y, L, L_scale, Y_scale, a, b, x, y;
};

struct SpmState {
  int handle = 0;                 // 0 closed, a descriptor, -1 the Eye-One
  int device = SPM_DEV_NONE;
  int mode = -1;                  // mode of the last open, all bits at first
  int budget = 0;
  int max_read = SPM_DEFAULT_MAX_READ;
  time_t calibrated = 0;
  int zero_done = 0;              // Minolta zero calibration
  int command_timeout = 500, measuring_timeout = 3000, write_delay = 0;
  int timeout = 500;              // the one applied to the line
  int debug = 0;
  int line_broken = 0;            // the port failed: every wait ends at once
  char rx[SPM_RX_SIZE] = {};
  int rx_length = 0;
  char rx_more[SPM_RX_SIZE] = {};  // bytes received behind the last reply
  int rx_more_length = 0;
  uint8_t wake[SPM_WAKE_SIZE] = {};
  char ports[SPM_MAX_PORTS][SPM_PORT_NAME_SIZE] = {};
  int port_count = 0;
  SpmLightness lightness = {};
  SpmSample sample = {};
  int strip_waiting = 0, strip_index = 0;  // Eye-One strip scan
  // Bounds of the waits (tests shorten them; fixed pauses are scaled).
  int wait_limit_ms = SPM_WAIT_LIMIT_MS;
  int delay_percent = 100;
};
extern SpmState spm;
extern std::atomic<int> spm_cancel;

// ---------------------------------------------------------------------------
// Transport (spm_serial.cpp)

// VTIME for a time-out of ms milliseconds: tenths of a second, at most 255.
int SpmVtime(int ms);
// Opens the port of that number (1 based) and sets the line; the descriptor
// or -1.
int SpmOpenPort(int port);
void SpmClosePort();
// Makes ms the time-out of every read that follows.
void SpmApplyTimeout(int ms);
// Sends a NUL-terminated command (behind the wake-up prefix for the SPM):
// 1 when every byte went out within the time-out, else 0.
int SpmSend(const char* command);
// Reads a reply ending with term into spm.rx from offset: its length, or 0
// when none came in time, the line broke, or it overran the buffer.
int SpmReceive(char term, int offset);
// A command and its reply, ended by the command's last character.
int SpmQuery(const char* command);
// 1 when bytes wait on the port.
int SpmDataWaiting();
// Sleeps ms milliseconds (scaled by delay_percent); 0 when cancelled.
int SpmPause(int ms);
// Milliseconds of a steady clock.
int64_t SpmNowMs();
// 1 when the operation is to end: cancelled, or the port failed.
int SpmCancelled();

// ---------------------------------------------------------------------------
// Bookkeeping and readings (spm_reading.cpp)

void SpmCalibrated();   // budget renewed for the mode, time noted
void SpmUseBudget();    // one reading taken
// A reflectance reading of 16 bands: copied to bands when given, converted,
// budget lowered.
void SpmCompleteReflectance(const float* values, float* bands);
// An emission reading whose colorimetry is in spm.sample: compensation and
// budget.
void SpmCompleteEmission();
void SpmClearLightness();

// ---------------------------------------------------------------------------
// Protocols

int SpmGretagOpen();
int SpmGretagCalibrate();
int SpmGretagRead(float* bands);
int SpmGretagMeasure();
int SpmXriteOpen();
int SpmXriteCalibrate();
int SpmXriteRead(float* bands);
int SpmMinoltaOpen();
int SpmMinoltaCalibrate();
int SpmMinoltaCalibrateZero();
int SpmMinoltaRead(float* bands);
int SpmEyeOneOpen();
int SpmEyeOneCalibrate();
int SpmEyeOneRead(float* bands);
int SpmEyeOneMeasure();
int SpmEyeOneIsDisplay();
const SpmI1Ops* SpmI1();  // the library in use, null when absent

// ---------------------------------------------------------------------------
// Reply parsers (spm_parse.cpp). None reads past length or writes past max.

// A number of a reply as an int, limited to the range of int.
int SpmToInt(double v);
// The blank-separated decimal numbers of a Gretag reply from its second
// character on, up to the first token that is not a number: the count.
int SpmGretagNumbers(const char* text, int length, double* out, int max);
// A spectral reply "type, second, skipped, 36 values, two numbers": 1 with
// type, second and error number when all 41 numbers are there, and the 16
// bands (values of 400, 420, ... 700 nm times 100) when bands is not null.
int SpmGretagSpectrum(const char* text, int length, int* type, int* second, int* error,
                      float* bands);
// A colorimetric reply "type, skipped, third, three values, two numbers":
// 1 when all 8 are there.
int SpmGretagColorimetry(const char* text, int length, int* type, int* third, float* values,
                         int* error);
// The 16 X-Rite bands at offsets 0, 22, 44 ...: 1 when each is a number inside length.
int SpmXriteBands(const char* text, int length, float* bands);
// The error code of an X-Rite "me" reply (at most two digits after the first
// character); -1 when there is none.
int SpmXriteError(const char* text, int length);
// The 16 bands of a Minolta "OK" reply (39 values from the sixth character):
// 1 when all 39 are there.
int SpmMinoltaBands(const char* text, int length, float* bands);
// The error number of a Minolta "ER" reply; -1 when the reply is not one.
int SpmMinoltaError(const char* text, int length);
