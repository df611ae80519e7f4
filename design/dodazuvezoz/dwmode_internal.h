// DodaZuvezoz mode: the rules of the mode window and its toolbar commands,
// kept apart from the toolkit, which is reached only through DwUiOps (the
// toolkit's table in dodazuvezoz_toolkit.cpp, a headless one without it).
#pragma once

#include <cstddef>
#include <cstdint>

struct OsFileEntry;

namespace dw {
constexpr int kNozzles = 2754;      // entries of the nozzle table
constexpr int kWaveformItems = 64;  // records the waveform menu has room for (plus its end)
constexpr int kTimerId = 100;       // the mode window's and the voltage window's timer
constexpr int kTimerMs = 1000;
// Toolbar controls.
enum : int { kNewImage = 668, kTestImage = 669, kDropSize = 670, kMode = 671, kFrequency = 672,
             kHeater = 673, kVoltages = 674, kSendImage = 675, kStartStop = 676 };
}  // namespace dw

// What the mode asks of the window toolkit.
struct DwUiOps {
  void (*open_window)();                  // the mode window with its timer
  void (*close_window)();
  void (*enable)(int id, int on);         // a toolbar control
  void (*set_text)(int id, const char* text);
  int (*get_text)(int id, char* buffer, int size);  // 1 when the control was read
  int (*get_value)(int id);               // the chosen entry of a combo
  void (*set_well)(uint32_t colour);      // the drop-size colour well
  int (*popup_drop_size)();               // the chosen drop size 0..3, -1 for none
  int (*voltages)(int code);              // VoltageDialog
};
// Installs a table (null: the headless one); returns the one it replaces.
const DwUiOps* DW_SetUi(const DwUiOps* ops);

// Nozzle n's dot row in the test image, 0 for a nozzle without a dot.
extern const uint16_t* const KJ4layout;
// Colours of the drop sizes 0..3 (colour words 0x00BBGGRR).
extern const uint32_t DW_DropColors[4];

// Toolbar values.
extern int fire_frequency;   // 10000 at start
extern int fire_mode;        // 0 at start
extern double temp_setpoint; // 32 at start

// The frequency typed into the box: rounded down to a multiple of 100, at
// least 34 (a text that is no number gives 34).
int DW_Frequency(const char* typed);
// Sets dw_path to "<Documents>/(Velmora)/DodaZuvezoz" (left as it is while a
// board thread runs).
void DW_SetFolder();
// The mode's firing settings back to their start values (the board client
// has its own: HCC_Reset).
void DWM_Reset();
// Builds the nozzle test image as the edited image.
void DW_BuildTestImage();
// The waveform files behind the menu and its first id.
extern OsFileEntry* dw_waveforms;
extern int dw_waveform_count;
extern int ID_WAVEFORMMENU;
