// Calibration procedures: the instrument check and calibration prompts, the
// manual and strip procedures' rules, the XY-table alignment and reading
// thread, and the display procedure's sequence.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "calibrator/calib.h"
#include "design/charts/spm/spm.h"
#include "msgcat/msgcat.h"

// Drives the measuring instrument through the calibration procedures and puts its readings into
// the shared sample table. ColorToRead ties the parts together: it names the patch that is shown,
// framed and stored next, and its negative values mean that no patch is being read. The manual and
// strip procedures are a start followed by timer ticks, the XY table is a start followed by a
// reading thread, and the display procedure is one blocking run. The start functions open the
// instrument and fill the grid before a reading is stored. The atomics here carry the table
// geometry, the stop request and the result between the window and the reading thread.
std::atomic<int> ReadOX{0}, ReadOY{0};
std::atomic<float> ReadSX{0.0f}, ReadSY{0.0f};
std::atomic<int> ReadStop{0};
std::atomic<int> ReadResult{0};
std::atomic<int64_t> MonitorStart{0};

namespace {

// Without a handler the answer is 0, which is no button. The prompts below go on only for a listed
// button, so an unanswered one ends its procedure.
int Ask(const CalUi* ui, int kind, const char* title, const char* text, const char* b1,
        const char* b2 = nullptr, const char* b3 = nullptr) {
  return ui && ui->ask ? ui->ask(kind, title, text, b1, b2, b3) : 0;
}
void Beep(const CalUi* ui, int ms) {
  if (ui && ui->beep) ui->beep(ms);
}
void Redraw(const CalUi* ui) {
  if (ui && ui->redraw) ui->redraw();
}
int Pause(const CalUi* ui, int ms) { return ui && ui->pause ? ui->pause(ms) : 0; }

void ErrorBox(const CalUi* ui, int message) {
  Ask(ui, '!', CAL_TITLE_ERROR, MSX[message], "OK");
}

}  // namespace

int CAL_OpenInstrument(const CalUi* ui, int caps, int mode) {
  char model[48] = {};
  int port = 0;
  // The order matters: the model read from the configuration is needed for the capability check,
  // and the instrument is opened last, so a failed check leaves nothing open.
  if (!SPM_GetConfig(model, &port) || (SPM_GetCaps(model) & caps) == 0 ||
      !SPM_Open(model, port, mode)) {
    ErrorBox(ui, 732);
    return 0;
  }
  return 1;
}

int CAL_CalibrationPrompts(const CalUi* ui) {
  int tries = 0;
  // The driver is asked again after each calibration, so one that did not take is prompted for
  // again. Five attempts are made; the sixth pass shows the error and closes the instrument.
  while (SPM_NeedCalibration() == 1) {
    if (tries++ >= CAL_CALIBRATION_TRIES) {
      ErrorBox(ui, 283);
      SPM_Close();
      return 0;
    }
    if (Ask(ui, '?', CAL_TITLE, MSX[191], MSX[192], MSX[41]) != 1) {
      SPM_Close();
      return 0;
    }
    Beep(ui, 200);
    SPM_Calibrate();
  }
  return 1;
}

int CAL_PagePrompts(const CalUi* ui, const char* printer, const char* profile) {
  // Zero calibration comes first, then white, each with its own count of attempts.
  for (int zero = 1; zero >= 0; --zero) {
    int tries = 0;
    while ((zero ? SPM_NeedZeroCalibration() : SPM_NeedCalibration()) == 1) {
      // The current patch is put aside while the prompt is up, so the page shows none as current.
      // It is restored on the ways out as well as after a calibration, and reading then goes on at
      // the same patch.
      const int saved = ColorToRead;
      ColorToRead = CAL_PATCH_NONE;
      Redraw(ui);
      WriteGamutData(printer, profile, CAL_PAGE_LEVELS);
      if (tries++ >= CAL_CALIBRATION_TRIES) {
        ErrorBox(ui, 283);
        SPM_Close();
        ColorToRead = saved;
        return 0;
      }
      for (int k = 0; k < 3; ++k) {
        Beep(ui, 200);
        Pause(ui, 200);
      }
      const char* text = zero ? "Zero calibrazione required!" : MSX[191];
      if (Ask(ui, '?', CAL_TITLE, text, MSX[192], MSX[13]) != 1) {
        SPM_Close();
        ColorToRead = saved;
        return 0;
      }
      if (zero)
        SPM_CalibrateZero();
      else
        SPM_Calibrate();
      SPM_Read(nullptr);  // the first reading after a calibration is discarded
      ColorToRead = saved;
      Redraw(ui);
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Manual and strip procedures

int CAL_ManualKey(int p, int key) {
  // Patches are numbered down a column of 9, then across 9 columns, then by block of 81. Up and
  // Down move by 1, Left and Right by 9, the page keys by 81, and a move that would leave 0 to 728
  // is ignored: Page Up takes 100 to 19 but leaves 80 alone. Down from 8 goes to 9, the top of the
  // next column.
  switch (key) {
    case CAL_KEY_HOME: return 0;
    case CAL_KEY_PAGE_UP: return p > 80 ? p - 81 : p;
    case CAL_KEY_PAGE_DOWN: return p < 648 ? p + 81 : p;
    case CAL_KEY_UP: return p > 0 ? p - 1 : p;
    case CAL_KEY_LEFT: return p > 8 ? p - 9 : p;
    case CAL_KEY_DOWN: return p < 728 ? p + 1 : p;
    case CAL_KEY_RIGHT: return p < 720 ? p + 9 : p;
    default: return p;
  }
}

int CAL_StripKey(int p, int key) {
  switch (key) {
    case CAL_KEY_DOWN:
    // 726 is 33 x 22, the first patch of the last strip, so there is no move beyond it.
    case CAL_KEY_RIGHT: return p < 726 ? p + CAL_STRIP_LENGTH : p;
    case CAL_KEY_UP:
    case CAL_KEY_LEFT: return p > 21 ? p - CAL_STRIP_LENGTH : p;
    default: return p;
  }
}

int CAL_ManualClick(int p, int box) {
  return box >= 1 && box <= CAL_PAGE_PATCHES ? box - 1 : p;
}

int CAL_StripClick(int p, int box) {
  return box >= 1 && box <= CAL_STRIPS ? CAL_STRIP_LENGTH * (box - 1) : p;
}

// Goes back to the first patch of the strip, as a strip is read whole: 50 gives 50 - 6 = 44. For
// -1 the result is 0, because -1 % 22 is -1 in C++.
int CAL_StripResume(int i) { return i - i % CAL_STRIP_LENGTH; }

int CAL_ManualStart(const CalUi* ui, const char* printer, const char* profile) {
  if (!CAL_OpenInstrument(ui, CAL_CAPS_MANUAL, SPM_MODE_REFLECTANCE)) return 0;
  CAL_FillGrid(CAL_PAGE_LEVELS);
  // May be -1 when the stored page is complete; readings are then not stored until the user picks
  // a patch.
  ColorToRead = ReadGamutData(printer, profile, CAL_PAGE_LEVELS);
  return 1;
}

int CAL_StripStart(const CalUi* ui, const char* printer, const char* profile) {
  if (!CAL_OpenInstrument(ui, CAL_CAPS_STRIPS, CAL_CAPS_STRIPS)) return 0;
  SPM_EnableStripeMode(1);
  SPM_SetMaxRead(2 * CAL_STRIP_SAMPLES);
  CAL_FillGrid(CAL_PAGE_LEVELS);
  // The last strip starts at 726, so it holds patches 726 to 728 and then these 19 fillers, which
  // make it as long as the others.
  for (int i = CAL_PAGE_PATCHES; i < CAL_STRIP_SAMPLES; ++i)
    GamutData[i].R = GamutData[i].G = GamutData[i].B = 255;
  ColorToRead = CAL_StripResume(ReadGamutData(printer, profile, CAL_PAGE_LEVELS));
  return 1;
}

int CAL_ManualTick(const CalUi* ui, const char* printer, const char* profile) {
  if (!CAL_PagePrompts(ui, printer, profile)) return 0;
  if (SPM_Read(nullptr) <= 0) return 1;  // no reading yet
  const int p = ColorToRead;
  // A reading with no patch on the page (all measured) is not stored.
  if (!CAL_StoreReading(p, CAL_PAGE_PATCHES)) return 1;
  // After patch 728 this becomes 729, which CAL_StoreReading refuses with the page limit, so
  // further readings change nothing.
  ColorToRead = p + 1;
  // Saves after the last patch of a column (8, 17, 26 and so on), so reading in order puts at most
  // eight readings at risk between two saves.
  if ((p + 1) % 9 == 0) WriteGamutData(printer, profile, CAL_PAGE_LEVELS);
  Redraw(ui);
  Beep(ui, 200);
  return 1;
}

int CAL_StripTick(const CalUi* ui, const char* printer, const char* profile, int first_tick) {
  if (first_tick && !CAL_PagePrompts(ui, printer, profile)) return 0;
  // The count includes the reading just fetched: a whole strip gives 22 here and leaves 21 to
  // fetch, which is why the loops below start at 1.
  const int waiting = SPM_Read(nullptr);
  if (waiting <= 0) return 1;
  const int p = ColorToRead;
  // The last strip passes, as 726 + 22 = 748. Once it is read the patch is 748 and further strips
  // are refused until the user moves back.
  if (waiting != CAL_STRIP_LENGTH || p < 0 || p + CAL_STRIP_LENGTH > CAL_STRIP_SAMPLES) {
    // Not a whole strip, or no strip to put it in: refused and fetched away.
    Beep(ui, 700);
    // The bound keeps a wrong count from holding up the timer tick for long.
    for (int k = 1; k < waiting && k < 2 * CAL_STRIP_SAMPLES; ++k)
      if (SPM_Read(nullptr) <= 0) break;
    return 1;
  }
  CalibrationSample before[CAL_STRIP_LENGTH];
  // The copy is taken before the first store, so a strip can be put back whole.
  std::memcpy(before, &GamutData[p], sizeof before);
  CAL_StoreReading(p, CAL_STRIP_SAMPLES);
  for (int k = 1; k < CAL_STRIP_LENGTH; ++k) {
    ColorToRead = p + k;
    if (SPM_Read(nullptr) <= 0) {
      // A strip that broke off keeps its earlier values and is read again.
      std::memcpy(&GamutData[p], before, sizeof before);
      ColorToRead = p;
      Beep(ui, 700);
      return 1;
    }
    CAL_StoreReading(p + k, CAL_STRIP_SAMPLES);
  }
  ColorToRead = p + CAL_STRIP_LENGTH;
  WriteGamutData(printer, profile, CAL_PAGE_LEVELS);
  Redraw(ui);
  Beep(ui, 200);
  return 1;
}

// ---------------------------------------------------------------------------
// XY table

int CAL_MeasureAt(int x, int y, float* L) {
  SPM_Setpos(0, x, y);
  SPM_Head(1);
  SPM_Measure();
  if (SPM_Read(nullptr) <= 0) return 0;
  float a, b;
  SPM_Get_Lab(L, &a, &b);
  return 1;
}

// Tries the four neighbours 10 units away, all measured from the start position, and adds up the
// moves that beat the best value so far. Looking for lighter with 50 at the start, 60 to the left
// and 70 above, both moves count and the target shifts diagonally by (-10, -10).
int CAL_AlignStep(int* x, int* y, int lighter, int* mask, CalMeasure measure) {
  constexpr int kDx[4] = {-1, 0, 0, 1}, kDy[4] = {0, -1, 1, 0};
  const int a = *x, b = *y;
  float best;
  if (!measure(a, b, &best)) return -1;
  int noted = 0;
  for (int d = 0; d < 4; ++d) {
    // A set bit means skip. After a step only the directions that just helped stay clear: if left
    // alone helped, the mask becomes 0xFE and the next step tries left only.
    if (*mask & (1 << d)) continue;
    float L;
    if (!measure(a + 10 * kDx[d], b + 10 * kDy[d], &L)) continue;
    if (lighter ? L > best : L < best) {
      best = L;
      *x += 10 * kDx[d];
      *y += 10 * kDy[d];
      noted |= 1 << d;
    }
  }
  *mask = noted ^ 0xFF;
  return *x != a || *y != b;
}

namespace {

// Returns 1 when the position was still moving after the last allowed step, which CAL_Align
// reports as not settled.
int Search(CalMeasure measure, int* x, int* y, int lighter) {
  int mask = 0, r = 1;
  for (int step = 0; step < CAL_ALIGN_STEPS; ++step) {
    r = CAL_AlignStep(x, y, lighter, &mask, measure);
    if (r <= 0) break;
  }
  return r;
}

}  // namespace

int CAL_Align(CalMeasure measure, int* x1, int* y1, int* x2, int* y2) {
  *x1 = CAL_TABLE_START_X;
  *y1 = CAL_TABLE_START_Y;
  // The first target is sought as the lightest spot, the second, 3000 and 2300 units further on,
  // as the darkest.
  const int first = Search(measure, x1, y1, 1);
  if (first < 0) return -1;
  *x2 = static_cast<int>(static_cast<float>(*x1) + 3000.0f);
  *y2 = static_cast<int>(static_cast<float>(*y1) + 2300.0f);
  const int second = Search(measure, x2, y2, 0);
  if (second < 0) return -1;
  return first == 0 && second == 0 ? 1 : 0;
}

void CAL_SetGrid(int x1, int y1, int x2, int y2) {
  // The targets lie 30 columns and 23 rows apart, so targets 3000 by 2300 units apart give a cell
  // of 100 by 100.
  ReadSX = static_cast<float>((x2 - x1) / 30.0);
  ReadSY = static_cast<float>((y2 - y1) / 23.0);
  ReadOX = x1;
  ReadOY = y1;
}

// Cells run in rows of 31, and cell 0 lies on the first target, so samples begin at cell 1. Sample
// 30 is cell 31: column 0 of row 1. The last sample, 728, is cell 729: column 16 of row 23.
void CAL_CellPosition(int i, int* x, int* y) {
  const int k = i + 1;
  *x = static_cast<int>(static_cast<float>(k % 31) * ReadSX.load() + static_cast<float>(ReadOX));
  *y = static_cast<int>(static_cast<float>(k / 31) * ReadSY.load() + static_cast<float>(ReadOY));
}

int CAL_AutoStart(const CalUi* ui) {
  if (!CAL_OpenInstrument(ui, CAL_CAPS_TABLE, SPM_MODE_XY_TABLE)) return 0;
  ColorToRead = 0;
  if (ui && ui->message) ui->message("Calibrazione spettrofotometro");
  if (!SPM_Calibrate()) {
    ErrorBox(ui, 283);
    SPM_Close();
    return 0;
  }
  if (ui && ui->message) ui->message("Controllo allineamento carta");
  Redraw(ui);
  int x1, y1, x2, y2;
  if (CAL_Align(CAL_MeasureAt, &x1, &y1, &x2, &y2) != 1) {
    ErrorBox(ui, 195);
    SPM_Close();
    return 0;
  }
  ColorToRead = 0;
  CAL_SetGrid(x1, y1, x2, y2);
  CAL_FillGrid(CAL_PAGE_LEVELS);
  // Cleared before the thread exists, so that a stop from an earlier run cannot end the new one at
  // once.
  ReadStop = 0;
  ReadResult = 0;
  return 1;
}

void* CAL_AutoReadThread(void*) {
  bool failed = false;
  int i = 0;
  for (; i < CAL_PAGE_PATCHES && !ReadStop; ++i) {
    ColorToRead = i;
    // Calibrates again before samples 30, 61, 92 and so on, which are the first cells of new rows.
    if ((i + 1) % 31 == 0) {
      int tries = 0;
      while (!SPM_Calibrate())
        if (++tries >= CAL_CALIBRATION_TRIES || ReadStop) break;
      if (tries >= CAL_CALIBRATION_TRIES) {
        failed = true;
        break;
      }
      if (ReadStop) break;
    }
    int x, y;
    CAL_CellPosition(i, &x, &y);
    int ok = 0;
    for (int t = 0; t < CAL_RETRIES && !ok; ++t) {
      SPM_Setpos(0, x, y);
      SPM_Head(1);
      SPM_Measure();
      ok = SPM_Read(nullptr) > 0;
    }
    if (!ok) {
      failed = true;  // never stored as the previous reading's values
      break;
    }
    CAL_StoreReading(i, CAL_PAGE_PATCHES);
  }
  SPM_Setpos(0, 0, 0);
  SPM_Close();
  // A break skips the increment, so i reaches 729 only when the last patch was stored. A stop that
  // comes after that still counts as complete.
  ReadResult = failed ? -1 : (i == CAL_PAGE_PATCHES ? 1 : 0);
  // Set last, because the waiting window takes a negative patch as the sign that the thread is
  // done.
  ColorToRead = CAL_PATCH_NONE;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Display procedure

int CAL_TimeText(char* out, size_t size, int64_t elapsed, int steps, int patch) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (patch < 4 || steps <= 0) return 0;
  // Assumes the remaining patches take as long as those done: 60 seconds for 81 of 729 gives 540
  // in all, so 480 remain, shown as 0:08:00. The check on patch above also rules out a division by
  // zero.
  const int64_t remaining = elapsed * steps / patch - elapsed;
  auto h = [](int64_t s) { return static_cast<int>(s / 3600); };
  auto m = [](int64_t s) { return static_cast<int>(s / 60 - 60 * (s / 3600)); };
  auto s = [](int64_t v) { return static_cast<int>(v % 60); };
  std::snprintf(out, size, "Elapsed: %01d:%02d:%02d - Remaining: %01d:%02d:%02d", h(elapsed),
                m(elapsed), s(elapsed), h(remaining), m(remaining), s(remaining));
  return 1;
}

uint32_t CAL_DiscColour(int patch) {
  if (patch == CAL_PATCH_CALIBRATE) return 0x808080;
  if (patch == CAL_PATCH_WHITE) return 0xFFFFFF;
  if (patch < 0 || patch >= CAL_SAMPLES) return 0;
  const CalibrationSample& s = GamutData[patch];
  // Red is the lowest byte: R 255, G 128, B 0 gives 0x0080FF.
  return s.R | (s.G << 8) | (static_cast<uint32_t>(s.B) << 16);
}

namespace {

// A steady clock, so setting the system time during a run does not disturb the elapsed time.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int CAL_MonitorRun(const CalUi* ui, int n) {
  if (!CAL_CalibrationPrompts(ui)) return 0;
  if (SPM_NeedMonitorType()) {
    const int b = Ask(ui, '?', CAL_TITLE, "Inizia lettura", "CRT", "LCD", MSX[13]);
    // Button order and type numbers run opposite ways: CRT is button 1 but type 2, LCD is button 2
    // but type 1.
    if (b == 1) {
      SPM_SetMonitorType(2);
    } else if (b == 2) {
      SPM_SetMonitorType(1);
    } else {
      SPM_Close();
      return 0;
    }
  } else if (Ask(ui, '?', CAL_TITLE, "Inizia lettura", MSX[52], MSX[13]) != 1) {
    SPM_Close();
    return 0;
  }
  ColorToRead = CAL_PATCH_WHITE;
  // The disc must be on the screen before the instrument takes its white point, and likewise for
  // black below.
  Redraw(ui);
  SPM_SetWhitePoint();
  ColorToRead = CAL_PATCH_NONE;
  Redraw(ui);
  SPM_SetBlackPoint();
  SPM_EnableLightnessCompensation(1);
  // Started after the white and black readings, so that the time estimate counts patches only.
  MonitorStart = NowSeconds();
  ColorToRead = 0;
  Redraw(ui);
  const int steps = n * n * n;
  while (ColorToRead < steps) {
    // The zero pause only handles waiting events, which lets the user end the run between two
    // patches.
    if (Pause(ui, 0) || SPM_Read(nullptr) <= 0) {
      SPM_Close();
      return 0;
    }
    CAL_StoreReading(ColorToRead, steps);
    ColorToRead = ColorToRead + 1;
    Redraw(ui);
  }
  SPM_Close();
  return 1;
}

int64_t CAL_MonitorElapsed() { return NowSeconds() - MonitorStart; }

int CAL_TestText(char* out, size_t size) {
  if (SPM_Read(nullptr) <= 0) return 0;
  float L, a, b;
  SPM_Get_Lab(&L, &a, &b);
  std::snprintf(out, size, "% 6.2f % 6.2f % 6.2f", L, a, b);
  return 1;
}
