// Instrument driver: the one module through which the design application and
// the calibration program talk to colour-measuring instruments. It knows
// seven models, keeps the user's choice in the file "Spectro" of the user's
// own folder, opens the chosen instrument on a serial port (the Eye-One
// through the maker's i1 library), calibrates it, takes readings and turns
// each into XYZ, xyY and L*a*b* (D65, 10-degree observer).
//
// At most one instrument is open at a time; every operation acts on it. The
// driver is not reentrant: one thread at a time uses it (SPM_Cancel excepted).
// Results are integers, 0 for a failure or for no reading yet; the driver
// shows no messages. With the environment variable SPM_DEBUG set, every
// command and reply is printed on the standard output.
//
// Every wait of the driver is bounded: a reply that does not come within the
// protocol's time-out, a chatty or broken instrument that fills the receive
// buffer without ending its reply, a port that disappears or a write that
// does not go out ends the operation with 0. Waits that repeat until the user
// presses the instrument's button end after SPM_WAIT_LIMIT_MS, or at once
// after SPM_Cancel.
#pragma once

#include <cstddef>
#include <cstdint>

// The instrument choice file "Spectro" (44 bytes, little-endian).
struct SpectroConfig {
  char model[40];   // one of the names of SPM_GetModels, NUL-terminated
  uint32_t port;    // port number the choice was made on, 1 or more
};
static_assert(sizeof(SpectroConfig) == 44);
static_assert(offsetof(SpectroConfig, port) == 40);

// The last reading (one module-wide record, overwritten by every reading).
struct SpmSample {
  float X, Y, Z;         // CIE XYZ (Y also of the xyY view)
  float x, y;            // chromaticity
  float L, a, b;         // L*a*b*, D65 10 degrees
  float spectrum[36];    // Eye-One emission 380-730 nm in 10 nm steps
};
static_assert(sizeof(SpmSample) == 176);

// Measuring modes, also the capability bits of a model.
constexpr int SPM_MODE_REFLECTANCE = 1;
constexpr int SPM_MODE_EMISSION = 2;
constexpr int SPM_MODE_XY_TABLE = 4;
constexpr int SPM_MODE_STRIP = 8;

// Limits of the driver.
constexpr int SPM_RX_SIZE = 400;          // receive buffer, NUL included
constexpr int SPM_MAX_PORTS = 10;         // serial ports listed
constexpr int SPM_PORT_NAME_SIZE = 80;    // a port's path, NUL included
constexpr int SPM_WAIT_LIMIT_MS = 60000;  // waits for the user at the instrument
constexpr int SPM_BAUD = 9600;            // line speed set on every open

// ---------------------------------------------------------------------------
// Models and the stored choice

// Null-terminated list of the 7 model names (a static array).
const char** SPM_GetModels();
// Capability bits of the model; 0 for a name not in the table.
int SPM_GetCaps(const char* model);
// Reads the stored choice into model (at least 40 bytes) and *port: 1 when a
// whole record was read, else 0 (model "" and port 0).
int SPM_GetConfig(char* model, int* port);
// Stores the choice (model and a port above 0); a null model or port 0
// deletes it. 1 done, 0 when it could not be written.
int SPM_SaveConfig(const char* model, int port);

// ---------------------------------------------------------------------------
// Serial ports

// Lists the serial ports, at most max names: the paths of the variable
// SPM_PORTS (separated by ":") when it is set, else /dev/serial/by-id/*, the
// USB ports /dev/ttyUSB* and /dev/ttyACM* not already listed under another
// name, and the /dev/ttyS* whose hardware answers. The count.
int SPM_ListPorts(char (*names)[SPM_PORT_NAME_SIZE], int max);

// ---------------------------------------------------------------------------
// Opening, calibrating, reading

// Readings allowed between reflectance calibrations (also the budget left).
void SPM_SetMaxRead(int n);
// Opens the model on port number port (1 the first listed, 2 the second ...;
// 0 counts as 1) in the measuring mode: non-zero when it answers (the port's
// descriptor, 1 for the Eye-One), else 0. An open instrument is returned as
// it is.
int SPM_Open(const char* model, int port, int mode);
// Closes it: 1 when a serial port was open, else 0. Mode, reading budget and
// calibration time are kept.
int SPM_Close();
// Asks the waits of the running operation to end (from any thread); the
// flag is cleared when the next operation starts.
void SPM_Cancel();
// "EyeOne <version>" for an open Eye-One; other models leave text as it is.
void SPM_GetVersion(char* text, size_t size);
// Eye-One Display: 1 when the screen type is needed; 1 LCD or 2 CRT.
int SPM_NeedMonitorType();
int SPM_SetMonitorType(int type);
// 1 when a white calibration is due.
int SPM_NeedCalibration();
// 1 when the open Minolta still needs its zero calibration.
int SPM_NeedZeroCalibration();
// Calibrates: 1 on success. The SpectroScan's table calibration can also
// give the table's own non-zero answer.
int SPM_Calibrate();
int SPM_CalibrateZero();
// Eye-One strip scanning on or off.
int SPM_EnableStripeMode(int on);
// Takes one reading (bands: the 16 reflectances 400-700 nm copied out, or
// null): 0 when no reading was obtained; 1, or for an Eye-One strip the
// samples still waiting, this one included.
int SPM_Read(float* bands);
// Triggers a measurement without reading it out.
int SPM_Measure();

// The last reading.
void SPM_Get_XYZ(float* X, float* Y, float* Z);
void SPM_Get_xyY(float* x, float* y, float* Y);
void SPM_Get_Lab(float* L, float* a, float* b);
void SPM_Get_RGB(int* R, int* G, int* B);
// With an open Eye-One: the 36 emission values of the last reading, 1.
int SPM_GetSpectrum(float* spectrum);

// Lightness compensation of display readings.
void SPM_EnableLightnessCompensation(int on);
void SPM_SetWhitePoint();
void SPM_SetBlackPoint();

// ---------------------------------------------------------------------------
// SpectroScan XY table (0 for every other model)

int SPM_Head(int on);
int SPM_Setpos(int a, int x, int y);
int SPM_Getpos(int a, int* x, int* y);
int SPM_OnLine(int on);
int SPM_GetLastKeyPressed();
int SPM_GetActualKeyPressed();
int SPM_GetLastDigitized(int* x, int* y);
int SPM_SetDigitized();

// ---------------------------------------------------------------------------
// The Eye-One's library
//
// The calls of the maker's i1 library that the driver makes; results 0 for
// success unless stated. By default the library is loaded when an Eye-One is
// opened (the path of SPM_I1_LIBRARY, else "libi1C.so"); without it the
// Eye-One reports itself absent. SPM_SetI1 puts another implementation in
// its place (a simulator), null returns to the library.
struct SpmI1Ops {
  int (*set_option)(const char* key, const char* value);
  const char* (*get_option)(const char* key);
  int (*is_connected)();
  int (*key_pressed)();          // 0 when the button was pressed since the last call
  int (*calibrate)();
  int (*trigger_measurement)();
  int (*number_of_available_samples)();  // the count itself
  int (*get_spectrum)(float* spectrum36, int sample);
  int (*get_tristimulus)(float* values3, int sample);
};
void SPM_SetI1(const SpmI1Ops* ops);
