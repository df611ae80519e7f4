// DodaZuvezoz mode: the mode's handler (opening, refresh on the window's
// timer, the toolbar and waveform commands, closing), the waveform menu, the
// toolbar table and the nozzle test image. Runs on the window thread; it
// reads the board state of hccboard.cpp and never waits for a board thread.
// Owns the waveform listing behind the menu (freed only when replaced).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/areas/areas.h"
#include "design/colors/colors.h"
#include "design/dodazuvezoz/dodazuvezoz.h"
#include "design/dodazuvezoz/dwmode_internal.h"
#include "design/dodazuvezoz/hcc_internal.h"
#include "design/drawing/drawing.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/drawing/spanwrite.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "platform/platform.h"
#include "toolkit/xwctl.h"

using namespace dw;

// Turns the events of the mode into board operations and toolbar changes. DodaZuvezoz takes each
// event: code 3 starts the connecting thread if needed and opens the window, refreshes go to
// Refresh, and control events go to Command, which picks the action by its code. What may be done
// depends largely on dw_status and job_loaded, which are shared with the board threads. The mode
// window and the toolbar controls are reached only through the ui table, so the same rules run
// without a toolkit.
int fire_frequency = 10000;
int fire_mode = 0;
double temp_setpoint = 32;
OsFileEntry* dw_waveforms = nullptr;
int dw_waveform_count = 0;
int ID_WAVEFORMMENU = DW_WAVEFORM_CODE;

const uint32_t DW_DropColors[4] = {0xFFFFFF, 0xC0C0C0, 0x606060, 0x000000};

// ---------------------------------------------------------------------------
// Toolbar

namespace {

// The position in this list becomes fire_mode, so its order and number must match the firing modes
// of the board client.
const char* const kModeNames[] = {"20KHz/4,7,12 pl", "20KHz/7,12,18 pl", "30KHz/4,7,12 pl", nullptr};

constexpr XwToolbarItem Item(uint32_t kind, uint32_t width, const void* data, int id) {
  return {XTB_KIND(kind) | width, data, id, nullptr};
}

}  // namespace

// The colour well carries its colour in the data pointer itself. The texts 10000 and 32 repeat the
// start values of fire_frequency and temp_setpoint and must change together with them; the zero
// record ends the table.
XwToolbarItem TB_DodaZuvezoz[] = {
    Item(XTB_COLOR, 40, reinterpret_cast<const void*>(uintptr_t{0xFFFFFF}), kDropSize),
    Item(XTB_SPACE, 0, nullptr, 0),
    Item(XTB_TEXT, 26, "Pn", 127),
    Item(XTB_TEXT, 26, "Ln", 128),
    Item(XTB_TEXT, 26, "Rc", 129),
    Item(XTB_TEXT, 26, "Py", 130),
    Item(XTB_TEXT, 26, "Fi", 135),
    Item(XTB_SPACE, 0, nullptr, 0),
    Item(XTB_TEXT, 26, "Fd", 172),
    Item(XTB_SPACE, 0, nullptr, 0),
    Item(XTB_LABEL, 0, "Mode:", 0),
    Item(XTB_COMBO, 0, kModeNames, kMode),
    Item(XTB_LABEL, 0, "Freq:", 0),
    Item(XTB_EDIT, 55, "10000", kFrequency),
    Item(XTB_LABEL, 0, "Tset:", 0),
    Item(XTB_EDIT, 40, "32", kHeater),
    Item(XTB_TEXT, 0, "Voltages", kVoltages),
    Item(XTB_SPACE, 0, nullptr, 0),
    Item(XTB_TEXT, 0, "Send image", kSendImage),
    Item(XTB_TEXT, 0, "Start", kStartStop),
    {0, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// Nozzle table of the test image

namespace {

// The head's 2754 nozzles put their dots on 32 rows of the test image, each
// row used by two slots of a 64-nozzle period; the last 98 nozzles have none.
struct NozzleTable {
  uint16_t rows[kNozzles];
  NozzleTable() {
    uint16_t period[64] = {};
    const struct { int slot; uint16_t row; } fixed[] = {
        {0, 10}, {16, 10}, {8, 28}, {24, 28}, {12, 70}, {28, 70}, {20, 88}, {52, 88}, {30, 82}, {62, 82}};
    for (const auto& f : fixed) period[f.slot] = f.row;
    // The other 27 rows, each on two slots at least 12 nozzles apart, so that
    // no two dots of one row touch.
    uint16_t row = 100;
    for (int s = 0; s < 32; ++s)
      if (period[s] == 0 && period[s + 32] == 0) {
        // Slots s and s + 32 share a row: 1 and 33 get row 100, 2 and 34 row 112. The 24 free
        // pairs end at row 376.
        period[s] = period[s + 32] = row;
        row = static_cast<uint16_t>(row + 12);
      }
    const int pairs[][2] = {{32, 44}, {40, 56}, {48, 60}};
    for (const auto& p : pairs) {
      // These pairs get rows 388, 400 and 406: the last would be 412 and is moved up. It still
      // clears the dots of row 400, as a dot reaches two rows either way.
      period[p[0]] = period[p[1]] = row > 400 ? 406 : row;
      row = static_cast<uint16_t>(row + 12);
    }
    // Nozzle 100, for example, falls on slot 36, the partner of slot 4, and so on row 136.
    for (int i = 0; i < kNozzles; ++i) rows[i] = i < 2656 ? period[i % 64] : 0;
  }
};
const NozzleTable kNozzleTable;

}  // namespace

const uint16_t* const KJ4layout = kNozzleTable.rows;

void DW_BuildTestImage() {
  if (!Proceed()) return;
  Area_End();
  NewFreeImage();
  U_Reset();
  Image.width = static_cast<int32_t>(hcc::kTestImageWidth);
  Image.height = static_cast<int32_t>(hcc::kTestImageHeight);
  Image.resolution = hcc::kJobResolution;
  Image.ncolors = 4;
  Image.image_type = IMG_TYPE_INDEXED;
  Image.mask_mode = 2;
  const ColorEntry palette[4] = {{0xFF, 255, 255, 255}, {0xC0, 0xC0, 0xC0, 0xC0},
                                 {0x60, 0x60, 0x60, 0x60}, {0x00, 0, 0, 0}};
  NewAllocColormap(palette);
  AllocImage(nullptr, 1);
  SetImageType(IMG_TYPE_INDEXED);
  Gl.image_path[0] = 0;
  Image.path[0] = 0;
  UpdateDisplay(1);
  FillImage(0, 0);
  FillLineSetColor(RLE_size->mask_bit);
  // The background is written with the mask bit and the dots below as plain 0, so that this bit
  // tells the two apart.
  for (int y = 0; y < Image.height; ++y) FillLine(y, 0, Image.width - 1);
  FillLineSetColor(0);
  for (int i = 0; i < kNozzles; ++i) {
    const int y = KJ4layout[i];
    if (y == 0) continue;
    // Draws a round dot with rows of 3, 5, 5, 5 and 3 pixels, centred on column i + 10. The width
    // of 2774 leaves ten columns on either side of the 2754 nozzles.
    FillLine(y - 2, i + 9, i + 11);
    for (int r = y - 1; r <= y + 1; ++r) FillLine(r, i + 8, i + 12);
    FillLine(y + 2, i + 9, i + 11);
  }
  U_Reset();
  Image.state = IMG_STATE_MODIFIED;
  DisplayImage(1);
}

// ---------------------------------------------------------------------------
// Interface table

namespace {

void NoWindow() {}
void NoEnable(int, int) {}
void NoText(int, const char*) {}
int NoGetText(int, char*, int) { return 0; }
int NoValue(int) { return 0; }
void NoWell(uint32_t) {}
int NoPopup() { return -1; }
int NoVoltages(int) { return 0; }

const DwUiOps kHeadless = {NoWindow, NoWindow, NoEnable, NoText, NoGetText, NoValue, NoWell, NoPopup, NoVoltages};
// Never null: DW_SetUi puts the headless table in place of a null one, so the calls need no test.
const DwUiOps* ui = &kHeadless;

int HasImage() { return Image.state != IMG_STATE_NONE; }

int refreshes = 0;
// Lets .lastwf be read once after each code 3, at the first refresh that finds the board ready.
int waveform_read = 0;

// Reads the current waveform's name from ".lastwf" (up to 80 bytes).
void ReadLastWaveform() {
  char path[1200];
  if (std::snprintf(path, sizeof path, "%s/.lastwf", dw_path) >= static_cast<int>(sizeof path)) return;
  FILE* f = std::fopen(path, "rb");
  if (!f) return;
  char name[hcc::kWaveformNameBytes] = {};
  // Reads one byte less than the buffer holds, so there is always room for the end of the text; a
  // name followed by a line feed is cut there.
  const size_t got = std::fread(name, 1, sizeof name - 1, f);
  std::fclose(f);
  name[got] = 0;
  // Only the name: no control characters.
  for (size_t i = 0; name[i]; ++i)
    if (static_cast<unsigned char>(name[i]) < 32) name[i] = 0;
  std::snprintf(cur_wf, sizeof cur_wf, "%s", name);
}

void Refresh() {
  char status[hcc::kStatusBytes];
  if (dw_status == DW_READY) {
    if (!waveform_read) {
      waveform_read = 1;
      ReadLastWaveform();
    }
    // Asks the board at every tenth refresh, about every ten seconds on the timer alone; the
    // others show the last value.
    if (++refreshes % 10 == 0) cur_temp = HCC_GetTemperature();
    HCC_SetStatus("Temperature: %.1f - Waveform: %s - Voltage offset: %.1f", cur_temp.load(), cur_wf,
                  v_offset.load());
    HCC_GetStatus(status, sizeof status);
    StatusBar(reinterpret_cast<intptr_t>(status));
  }
  if (Gl.dodazuvezoz_mode) {
    const int ready = dw_status == DW_READY;
    ui->enable(kSendImage, ready && HasImage());
    ui->enable(kHeater, ready);
    ui->enable(kStartStop, job_loaded != 0);
    HCC_GetStatus(status, sizeof status);
    StatusBar(reinterpret_cast<intptr_t>(status));
  }
}

void ChooseDropSize() {
  if (!HasImage()) return;
  const int v = ui->popup_drop_size();
  if (v < 0 || v > 3) return;
  if (Image.n_layers == 0) {
    Dw.color = static_cast<uint32_t>(v);
  } else {
    // Layered images take a density instead of a palette number: sizes 0 to 3 become 0, 85, 170
    // and 255.
    const int level = v * 255 / 3;
    Dw.settings.density = static_cast<uint8_t>(level);
    const int layer = Dw.current_layer > 0 && Dw.current_layer < DW_LAYER_MAX ? Dw.current_layer : 1;
    Dw.tones[layer] = static_cast<uint8_t>(level);
  }
  SetGraphicContext(1);
  ui->set_well(DW_DropColors[v]);
}

void SendImage() {
  if (dw_status != DW_READY || !HasImage()) return;
  auto* job = new HccJob;
  job->mode = fire_mode;
  // The image is packed here, on the window thread, so the job thread works from its own copy and
  // later edits do not reach it.
  if (!HCC_PackImage(job)) {
    delete job;
    HCC_SetStatus("SendJob failed!");
    return;
  }
  job_loaded = 0;
  // Set before the thread starts: a second press is refused meanwhile, and a state the thread
  // stores is not overwritten afterwards.
  dw_status = DW_NOT_READY;
  Refresh();
  if (!HCC_StartThread(HCC_SendImage, job)) {
    // A started thread owns the job; this one did not start, so the job is deleted here.
    // job_loaded stays 0, so firing has to wait for a new send.
    delete job;
    HCC_SetStatus("SendJob failed!");
    dw_status = DW_READY;
  }
}

void StartStop() {
  if (dw_status == DW_FIRING) {
    // Stored before the call, so that a state set during the call survives. Starting does the same
    // and reads the state again before the button turns to Stop.
    dw_status = DW_READY;
    HCC_StartStopFiring(0, fire_frequency, fire_mode);
    ui->set_text(kStartStop, "Start");
    return;
  }
  if (dw_status != DW_READY || !job_loaded) return;
  dw_status = DW_FIRING;
  HCC_StartStopFiring(1, fire_frequency, fire_mode);
  if (dw_status == DW_FIRING) ui->set_text(kStartStop, "Stop");
}

void Command(int code) {
  char text[64];
  switch (code) {
    case kNewImage: NewImage(); return;
    case kTestImage: DW_BuildTestImage(); return;
    case kDropSize: ChooseDropSize(); return;
    case kMode: fire_mode = std::clamp(ui->get_value(kMode), 0, HCC_FIRING_MODES - 1); return;
    case kFrequency:
      if (!ui->get_text(kFrequency, text, sizeof text)) return;
      fire_frequency = DW_Frequency(text);
      std::snprintf(text, sizeof text, "%d", fire_frequency);
      ui->set_text(kFrequency, text);
      return;
    case kHeater:
      if (!ui->get_text(kHeater, text, sizeof text)) return;
      temp_setpoint = std::atof(text);
      if (dw_status == DW_READY) HCC_SetHeaterTemperature(temp_setpoint);
      return;
    case kVoltages: ui->voltages(7); return;
    case kSendImage: SendImage(); return;
    case kStartStop: StartStop(); return;
  }
  const int n = code - ID_WAVEFORMMENU;
  // The lower bound keeps n from being negative, the upper one keeps it inside the list. With a
  // first id of 65200, code 65202 is the third file.
  if (code >= ID_WAVEFORMMENU && n < dw_waveform_count && dw_status == DW_READY) {
    char path[1200];
    if (std::snprintf(path, sizeof path, "%s/Waveforms/%s", dw_path, dw_waveforms[n].name) <
        static_cast<int>(sizeof path))
      HCC_DownloadWaveform(path);
  }
}

}  // namespace

const DwUiOps* DW_SetUi(const DwUiOps* ops) {
  const DwUiOps* old = ui;
  ui = ops ? ops : &kHeadless;
  return old;
}

int DW_Frequency(const char* typed) {
  const double v = std::atof(typed);
  // Zero, negative and non-finite values and those from 1e9 up become 0 and end as 34, not as some
  // highest frequency. 99 also rounds down to 0 and gives 34.
  long f = std::isfinite(v) && v < 1e9 && v > 0 ? static_cast<long>(v) : 0;
  f = f / 100 * 100;
  return f <= 34 ? 34 : static_cast<int>(f);
}

void DWM_Reset() {
  fire_frequency = 10000;
  fire_mode = 0;
  temp_setpoint = 32;
  // The waveform list stays: the menu shows its names until the next listing,
  // which replaces it.
}

void DW_SetFolder() {
  // The board threads read the folder: it changes only while none runs.
  if (HCC_ThreadsRunning()) return;
  std::snprintf(dw_path, sizeof dw_path, "%s/(Velmora)/DodaZuvezoz", OS_GetPathName(OS_PATH_DOCUMENTS));
}

void DW_ListWaveforms(XwMenuItem* menu, int first_id) {
  DW_SetFolder();
  char folder[1100];
  if (std::snprintf(folder, sizeof folder, "%s/Waveforms", dw_path) >= static_cast<int>(sizeof folder)) return;
  int count = 0;
  OsFileEntry* list = OS_ListDir(folder, "*.wf", &count, OS_LIST_FILES, 2);
  // With no files the menu keeps its entries, and so do the names they show.
  if (!list || count <= 0) {
    OS_ListFree(list);
    return;
  }
  // The old list is freed only once a new one is in hand; the records written below then replace
  // the menu's pointers into it.
  OS_ListFree(dw_waveforms);
  dw_waveforms = list;
  // Files past the 64th get no item, which leaves room for the end record in the menu table.
  dw_waveform_count = std::min(count, kWaveformItems);
  ID_WAVEFORMMENU = first_id;
  for (int i = 0; i < dw_waveform_count; ++i) menu[i] = {dw_waveforms[i].name, 0, first_id + i, nullptr};
  menu[dw_waveform_count] = {nullptr, 0, 0, nullptr};
}

int DodaZuvezoz(int code) {
  switch (code) {
    case 3:
      DW_SetFolder();
      refreshes = 0;
      waveform_read = 0;
      // Connects only from the not connected or error state and not beside a running thread, so
      // reopening the window does not start a second connection.
      if (dw_status <= 0 && !HCC_ThreadsRunning()) {
        // The settings are read before the connecting thread starts and only
        // read by the threads afterwards.
        HCC_DefaultSettings(&HCC_settings);
        HCC_LoadSettings(dw_path);
        HCC_StartThread(HCC_Connect, nullptr);
      }
      Cfg.win_check.width = 30;
      Cfg.win_check.height = 30;
      ui->open_window();
      break;
    case 4:
    case XE_CLOSE:
      Gl.dodazuvezoz_mode = 0;
      ui->close_window();
      break;
    case 5:
    case 6:
    case XE_TIMER:
      Refresh();
      break;
    case XE_EXPOSE:
      if (SH_Inp && SH_Inp->detail == 0) Refresh();
      break;
    case XE_CONTROL:
      if (SH_Inp) Command(SH_Inp->item);
      break;
  }
  return SH_Inp ? SH_Inp->type : 0;
}
