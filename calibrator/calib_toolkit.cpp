// The calibration program's windows over the toolkit: the display's
// full-screen disc, the display test, the XY-table progress, the manual and
// strip pages, and the build progress. The rules live in the core (calib.h);
// these callbacks only draw and hand events on.
#include "calibrator/calib_toolkit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "calibrator/calib.h"
#include "design/charts/spm/spm.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Shows the calibration procedures in windows and carries the user's input to the core rules. One
// callback per window takes both toolkit events and this program's own numbers: 3 creates the
// window, 5 redraws it, and 6 and 2 refresh the progress or show the cancel button where a window
// has them. A callback answers 0 to go on and kEnd or more to end the wait. The core calls back
// through kUi, whose redraw and message enter the current window's callback with 5. Window, names
// and flags are shared by the whole file, so one procedure runs at a time, and the calibrations
// end in BuildCalibration.
XwWindow* Win = nullptr;        // the procedure's window
XwWindow* BuildWin = nullptr;   // the build progress window
XwFont* TestFont = nullptr;     // the display test's 32-pixel font
int Steps = 0;                  // display: patches to show
bool Painted = false;           // display: first paint done
bool Exposed = false;           // a window's first expose seen
int EndRequest = 0;             // the user closed the window or pressed Escape
char Title[200];                // manual and strip pages
char Message[100];              // XY-table window text
const char* Printer = "";
const char* Profile = "";

constexpr int kEnd = 1000;  // a callback's answer that ends the wait

int UiAsk(int kind, const char* title, const char* text, const char* b1, const char* b2,
          const char* b3) {
  const char k[2] = {static_cast<char>(kind), 0};
  return XwConfirm(k, title, text, b1, b2, b3, static_cast<const char*>(nullptr));
}
void UiBeep(int ms) { XwBeep(-1, ms); }
void UiRedraw() {
  // Calls the callback directly instead of queueing an event, so the new patch is drawn before the
  // core asks for the next reading.
  if (Win && Win->callback) Win->callback(5);
}
// Events handled here run the window callbacks, which may set EndRequest; that is how Escape or a
// closed window stops a running display procedure.
int UiPause(int ms) {
  XwFlush();
  XwPeekEvents(nullptr, 1);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return EndRequest;
}
void UiMessage(const char* text) {
  std::snprintf(Message, sizeof Message, "%s", text ? text : "");
  if (Win && Win->callback) Win->callback(5);
}
const CalUi kUi = {UiAsk, UiBeep, UiRedraw, UiPause, UiMessage};

// The flag is a reference because a callback sets it while events are handled inside the loop. The
// wait gives up after 200 rounds of 5 ms, about a second, so a window that is never painted cannot
// hang the program.
void PollUntil(const bool& flag) {
  for (int k = 0; k < 200 && !flag; ++k) {
    XwFlush();
    XwPeekEvents(nullptr, 1);
    if (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Draws the patch's swatch (device colour, or grey with the oblique lines
// while unmeasured).
void Swatch(int p, int x, int y, int w, int h) {
  // L* 0 stands for not measured, the same rule as in CAL_AllMeasured.
  if (GamutData[p].L != 0.0f) {
    XwBox(x, y, w, h, CAL_DiscColour(p));
  } else {
    XwBox(x, y, w, h, 0x808080);
    XwDrawIcon(&IC_OBLIQUE, x, y, w, h, 0xFFFFFF, 0x808080);
  }
}

void Frame(int x, int y, int w, int h, bool current, uint32_t colour) {
  if (current) {
    XwSetDashes("\4\4", 0, 0x000000, 0xFFFFFF);
    XwDrawRect(x, y, w, h);
    // The dashes are switched off again, or later frames would be drawn dashed too.
    XwSetDashes(nullptr, 0, 0, 0);
  } else {
    XwSetColor(colour);
    XwDrawRect(x, y, w, h);
  }
}

// Only one of the two buttons shows: 121 while patches are missing, 67 once the page can be built.
void ShowButtons(int measured_all) {
  if (XwWindow* keep = XwFind(Win, 121)) XwShow(keep, !measured_all);
  if (XwWindow* build = XwFind(Win, 67)) XwShow(build, measured_all);
}

void PageWindow(int width, int height, XwCallback callback) {
  Win = XwCreate(-215, 0, 0, width, height, callback);
  if (!Win) return;
  XwCenter(Win, nullptr);
  // Both buttons take the same place and are created without the visible flag; ShowButtons picks
  // the one to show at each redraw.
  XwButton(Win, MSX[297], 121, width - 100, height - 30, 95, 25, XWS_ENABLED, 0);
  XwButton(Win, MSX[52], 67, width - 100, height - 30, 95, 25, XWS_ENABLED, 0);
  XwShow(Win, 1);
}

// Makes patch p current and redraws when it changed.
void MoveTo(int p) {
  if (p == ColorToRead) return;
  ColorToRead = p;
  UiRedraw();
}

void PageExpose() {
  XwSet(Win);
  XwDrawText(XWF_BOLD, XT_LEFT, 5, 5, Win->width - 10, 18, Title, 0, XC_BACKGROUND);
  XwBox(5, 24, Win->width - 10, Win->height - 61, 0xFFFFFF);
}

}  // namespace

void CAL_SetNames(const char* printer, const char* profile) {
  // Only the pointers are kept, so the caller's strings must live until the procedure ends. Null
  // becomes an empty string, which the core can use directly.
  Printer = printer ? printer : "";
  Profile = profile ? profile : "";
  std::snprintf(Title, sizeof Title, "Calibration page for %s %s", Printer, Profile);
}

const char* CAL_PageTitle() { return Title; }
XwWindow* CAL_Window() { return Win; }

// ---------------------------------------------------------------------------
// Display calibration

namespace {
// The toolkit passes only an event number. The level count matters only when the window is
// created, so 0 will do here.
int MonitorCallback(int type) { return MonitorCalibrationWindow(type, 0); }
}  // namespace

int MonitorCalibrationWindow(int type, int n) {
  switch (type) {
    case 3:
      // Kept for the later paints, which come through MonitorCallback without the level count.
      Steps = n * n * n;
      Win = XwCreate(0, 0, 0, 0, 0, MonitorCallback);
      if (!Win) return 0;
      {
        const uint32_t black = 0;
        XwSetGround(Win, &black, 0);
      }
      XwShow(Win, 1);
      XwSetFullScreen();
      XwSet(Win);
      XwBox(0, 0, Win->width, Win->height, 0);
      Painted = false;
      // The instrument needs the disc on the screen, so the first paint is waited for; if no
      // expose event came in time, the window is drawn directly.
      PollUntil(Painted);
      if (!Painted) MonitorCalibrationWindow(5, n);
      return 0;
    case 5:
    case XE_EXPOSE: {
      if (!Win) return 0;
      XwSet(Win);
      // Read once, so that the time text and the disc belong to the same patch.
      const int p = ColorToRead;
      if (p >= 4) {
        char text[80];
        CAL_TimeText(text, sizeof text, CAL_MonitorElapsed(), Steps, p);
        XwDrawText(XWF_BOLD, XT_LEFT, 0, 0, 350, 18, text, 0x808080, 0);
      }
      XwSetColor(CAL_DiscColour(p));
      XwFillEllipse(Win->width / 2 - 200, Win->height / 2 - 200, 400, 400);
      XwFlush();
      Painted = true;
      return 0;
    }
    case XK_ESCAPE:
    case XE_CLOSE:
    case XE_QUIT:
      // During the run events are handled inside UiPause, which reports this flag and not the
      // callback's answer, so the flag is what stops the core.
      EndRequest = 1;
      return kEnd;
    default:
      return 0;
  }
}

int MonitorCalibration(int n) {
  if (!CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION)) return 1;
  // Set before the window opens, so that its first paint shows the grey calibration disc.
  ColorToRead = CAL_PATCH_CALIBRATE;
  CAL_FillGrid(n);
  MonitorCalibrationWindow(3, n);
  Inp.root_x = XW_SCREENX - 300;
  Inp.root_y = XW_SCREENY - 100;
  // CAL_MonitorRun goes through the same prompts again; that pass asks nothing unless the driver
  // calls for a calibration once more.
  if (!CAL_CalibrationPrompts(&kUi)) return 1;
  Inp.root_x = XW_SCREENX - 300;
  Inp.root_y = XW_SCREENY - 100;
  XwSetCursor(Win, 1);
  if (!CAL_MonitorRun(&kUi, n)) return 1;
  // The name "Monitor" makes CAL_BuildFinish use a dated display name and leave sample files
  // alone.
  return BuildCalibration(n, "Monitor", "");
}

// ---------------------------------------------------------------------------
// Display test

int MonitorTestWindow(int type) {
  switch (type) {
    case XE_EXPOSE:
      Exposed = true;
      return 0;
    case XE_TIMER: {
      char text[64];
      // Without a new reading the last values stay on the screen.
      if (!CAL_TestText(text, sizeof text)) return 0;
      XwSet(Win);
      XwBox(0, 0, Win->width, Win->height, 0xFFFFFF);
      XwDrawText(TestFont, XT_LEFT, 0, 0, Win->width, Win->height, text, 0, XC_NONE);
      XwFlush();
      return 0;
    }
    case XE_CLOSE:
    case XE_CONTROL:
    case XE_QUIT:
      SPM_Close();
      EndRequest = 1;
      return kEnd;
    default:
      return 0;
  }
}

int MonitorTest() {
  if (!CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION)) return 1;
  Win = XwCreate(0, 100, 100, 410, 80, MonitorTestWindow);
  if (!Win) return 1;
  TestFont = XwLoadFont("-*-helvetica-bold-r-normal-*-32-*-*-*-*-*-*-*");
  Exposed = false;
  XwShow(Win, 1);
  PollUntil(Exposed);
  if (!CAL_CalibrationPrompts(&kUi)) return 1;
  XwTimer(Win, 1, 3000);
  // Ends when the callback has set EndRequest or when no more events can come; only the first
  // counts as a normal end.
  while (!EndRequest)
    if (XwWaitEvent(0) == 0) break;
  // The test ends normally when its window is closed.
  return EndRequest ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Manual and strip pages

int ManualPrinterCalibrationWindow(int type) {
  switch (type) {
    case 3:
      PageWindow(702, 617, ManualPrinterCalibrationWindow);
      return 0;
    case XE_EXPOSE:
      if (Inp.detail == 0) PageExpose();
      [[fallthrough]];
    case 5: {
      if (!Win) return 0;
      XwSet(Win);
      // The hit boxes are listed afresh at each redraw, in patch order, so patch p is box p + 1,
      // which CAL_ManualClick turns back into p.
      XwBoxList(3, 0, 0, 0, 0);
      for (int b = 0; b < 9; ++b)
        for (int j = 0; j < 9; ++j)
          for (int r = 0; r < 9; ++r) {
            // Blocks of 9 x 9 fill three columns from top to bottom. Patch 100 is block 1, column
            // 2, row 1, drawn at x = 0 + 50 + 9 = 59 and y = 185 + 20 + 28 = 233.
            const int p = 81 * b + 9 * j + r;
            const int x = 230 * (b / 3) + 25 * j + 9, y = 185 * (b % 3) + 20 * r + 28;
            Frame(x, y, 23, 18, p == ColorToRead, 0);
            Swatch(p, x + 1, y + 1, 21, 16);
            XwBoxList(1, x, y, 23, 18);
          }
      ShowButtons(CAL_AllMeasured(CAL_PAGE_PATCHES));
      XwFlush();
      return 0;
    }
    case XE_PRESS1:
      MoveTo(CAL_ManualClick(ColorToRead, Inp.item));
      return 0;
    case XE_TIMER:
      // CAL_ManualTick returns 0 when the user left a prompt; the core has by then saved the
      // samples and closed the instrument.
      if (!CAL_ManualTick(&kUi, Printer, Profile)) return kEnd;
      return 0;
    case XE_CLOSE:
    case XE_QUIT:
      WriteGamutData(Printer, Profile, CAL_PAGE_LEVELS);
      SPM_Close();
      return kEnd;
    case XE_CONTROL:
      SPM_Close();
      if (Inp.item == 121) {
        WriteGamutData(Printer, Profile, CAL_PAGE_LEVELS);
        return kEnd;
      }
      // The answer above kEnd tells RunPage to build, while plain kEnd leaves with the samples
      // kept for a later resume.
      if (Inp.item == 67) return kEnd + 1;  // build
      return 0;
    default:
      // Other events arrive here as key codes. A code that is no movement key leaves the patch as
      // it is, and MoveTo then draws nothing.
      MoveTo(CAL_ManualKey(ColorToRead, type));
      return 0;
  }
}

int StripesPrinterCalibrationWindow(int type) {
  static bool first_tick = true;
  switch (type) {
    case 3:
      // Set again for a new window, so that its first tick goes through the calibration prompts;
      // later ticks skip them.
      first_tick = true;
      PageWindow(832, 617, StripesPrinterCalibrationWindow);
      return 0;
    case XE_EXPOSE:
      if (Inp.detail == 0) PageExpose();
      [[fallthrough]];
    case 5: {
      if (!Win) return 0;
      XwSet(Win);
      XwBoxList(3, 0, 0, 0, 0);
      for (int i = 0; i < CAL_STRIP_SAMPLES; ++i) {
        // A strip is a column with its first patch at the bottom. Sample 50 is strip 2, position
        // 6, drawn at x = 48 + 9 = 57 and y = 24 x 15 + 28 = 388.
        const int s = i / CAL_STRIP_LENGTH, q = i % CAL_STRIP_LENGTH;
        XwSetColor(0);
        XwDrawRect(24 * s + 9, 24 * (21 - q) + 28, 22, 22);
        Swatch(i, 24 * s + 10, 24 * (21 - q) + 29, 20, 20);
      }
      // The test for a negative patch is needed because -1 / 22 is 0 in C++ and would frame the
      // first strip. After the last strip, 748 / 22 is 34, which matches no strip, so none is
      // framed.
      const int current = ColorToRead >= 0 ? ColorToRead / CAL_STRIP_LENGTH : -1;
      for (int s = 0; s < CAL_STRIPS; ++s) {
        char number[8];
        std::snprintf(number, sizeof number, "%d", s + 1);
        XwDrawText(XWF_BOLD, 0, 24 * s + 7, 558, 25, 19, number, 0, 0xFFFFFF);
        Frame(8 + 24 * s, 27, 24, 552, s == current, 0xFFFFFF);
        // One hit box for a whole strip, in strip order: box 3 is strip 2, whose first patch is
        // 44.
        XwBoxList(1, 8 + 24 * s, 27, 24, 552);
      }
      // Counts the page's 729 patches only; the white fillers do not hold back the build button.
      ShowButtons(CAL_AllMeasured(CAL_PAGE_PATCHES));
      XwFlush();
      return 0;
    }
    case XE_PRESS1:
      MoveTo(CAL_StripClick(ColorToRead, Inp.item));
      return 0;
    case XE_TIMER: {
      const int first = first_tick;
      first_tick = false;
      if (!CAL_StripTick(&kUi, Printer, Profile, first)) return kEnd;
      return 0;
    }
    default: {
      if (type == XE_CLOSE || type == XE_QUIT || type == XE_CONTROL)
        return ManualPrinterCalibrationWindow(type);
      MoveTo(CAL_StripKey(ColorToRead, type));
      return 0;
    }
  }
}

namespace {

int RunPage(XwCallback window) {
  window(3);
  if (!Win) return 1;
  // The timer drives the reading: each timer event makes the page callback run one tick.
  XwTimer(Win, 82, 250);
  int result = 0;
  for (;;) {
    result = XwWaitEvent(0);
    // 0 means that no more events will come; smaller answers than kEnd are ordinary events and the
    // wait goes on.
    if (result == 0 || result >= kEnd) break;
  }
  if (result == kEnd + 1) return BuildCalibration(CAL_PAGE_LEVELS, Printer, Profile);
  return 1;  // left without a gamut
}

}  // namespace

int ManualPrinterCalibration(const char* printer, const char* profile) {
  CAL_SetNames(printer, profile);
  if (!CAL_ManualStart(&kUi, Printer, Profile)) return 1;
  return RunPage(ManualPrinterCalibrationWindow);
}

int StripesPrinterCalibration(const char* printer, const char* profile) {
  CAL_SetNames(printer, profile);
  if (!CAL_StripStart(&kUi, Printer, Profile)) return 1;
  return RunPage(StripesPrinterCalibrationWindow);
}

// ---------------------------------------------------------------------------
// XY table

int AutoPrinterCalibrationWindow(int type) {
  switch (type) {
    case 3:
      Win = XwCreate(-221, 100, 100, 410, 80, AutoPrinterCalibrationWindow);
      if (!Win) return 0;
      // The cancel button stays hidden until number 2 shows it, as a stop has an effect only once
      // the reading thread is running.
      XwShow(XwButton(Win, MSX[41], 121, 410 - 100, 80 - 30, 95, 25, XWS_ENABLED, 0), 0);
      Exposed = false;
      XwShow(Win, 1);
      XwFlush();
      PollUntil(Exposed);
      return 0;
    case 2:
      XwShow(XwFind(Win, 121), 1);
      return 0;
    case XE_EXPOSE:
      Exposed = true;
      [[fallthrough]];
    case 5:
      if (!Win) return 0;
      XwSet(Win);
      XwDrawText(XWF_BOLD, XT_LEFT, 0, 5, Win->width, 16, Message, 0, XC_BACKGROUND);
      XwDrawProgress(5, 25, Win->width - 10, 20, 0);
      XwFlush();
      [[fallthrough]];
    case 6:
      if (!Win) return 0;
      XwSet(Win);
      // A negative patch means the thread is done and draws a full bar. With a width of 410, patch
      // 364 gives 364 x 394 / 729 = 196 pixels.
      XwDrawProgress(5, 25, Win->width - 10, 20,
                     (ColorToRead < 0 ? CAL_PAGE_PATCHES : ColorToRead.load()) *
                         (Win->width - 16) / CAL_PAGE_PATCHES);
      return 0;
    case XE_CLOSE:
    case XE_CONTROL:
    case XE_QUIT:
      // Only asks: the thread finishes the patch it is on, then returns the table to its origin
      // and closes the instrument itself.
      ReadStop = 1;
      return 0;
    case XE_TIMER:
      // Makes XwWaitEvent return at each timer event, so that the loop in AutoPrinterCalibration
      // can look at the thread's progress.
      return kEnd;
    default:
      return 0;
  }
}

int AutoPrinterCalibration(const char* printer, const char* profile) {
  CAL_SetNames(printer, profile);
  Message[0] = 0;
  // Opened before the start, because CAL_AutoStart shows its messages in this window.
  AutoPrinterCalibrationWindow(3);
  if (!CAL_AutoStart(&kUi)) return 1;
  UiMessage("Lettura calibrazione");
  AutoPrinterCalibrationWindow(2);
  std::thread reader(CAL_AutoReadThread, nullptr);
  XwTimer(Win, 85, 250);
  for (;;) {
    const int t = XwWaitEvent(0);
    if (t == 0 || ColorToRead < 0 || ReadStop) break;
    AutoPrinterCalibrationWindow(6);
  }
  if (!ReadStop && ColorToRead >= 0) ReadStop = 1;  // the wait ended under it
  // Joined before ReadResult is read and before a build starts, so the sample table no longer
  // changes.
  reader.join();
  if (ReadResult != 1) {
    // A stop by the user gives 0 and ends without a box; only a failed reading or calibration
    // gives -1.
    if (ReadResult < 0) UiAsk('!', CAL_TITLE_ERROR, MSX[283], "OK", nullptr, nullptr);
    return 1;
  }
  return BuildCalibration(CAL_PAGE_LEVELS, Printer, Profile);
}

// ---------------------------------------------------------------------------
// Building

int BuildCalibrationWindow(int type) {
  switch (type) {
    case 3: {
      int x = XW_SCREENX - 450, y = XW_SCREENY - 150;
      // Takes the place of the XY-table window, recognised by its size, so that one progress
      // window seems to follow the other.
      if (Win && Win->width == 410 && Win->height == 80) x = Win->x, y = Win->y;
      BuildWin = XwCreate(-221, x, y, 410, 80, BuildCalibrationWindow);
      if (!BuildWin) return 0;
      XwButton(BuildWin, MSX[41], 121, 410 - 100, 80 - 30, 95, 25, XWS_ENABLED | XWS_VISIBLE, 0);
      XwShow(BuildWin, 1);
      return 0;
    }
    case 5:
    case XE_EXPOSE:
      if (!BuildWin) return 0;
      XwSet(BuildWin);
      XwBox(0, 5, BuildWin->width, 16, 0xFFFFFF);
      XwDrawProgress(5, 25, BuildWin->width - 10, 20, 0);
      XwFlush();
      [[fallthrough]];
    case 6: {
      if (!BuildWin) return 0;
      XwSet(BuildWin);
      char text[120];
      std::snprintf(text, sizeof text, MSX[832], BuildProgress.load());
      XwDrawText(XWF_BOLD, XT_LEFT, 5, 5, 400, 20, text, 0, XC_BACKGROUND);
      // With a width of 410, 50 percent gives 390 x 50 / 100 = 195 pixels.
      XwDrawProgress(5, 25, BuildWin->width - 10, 20,
                     BuildProgress * (BuildWin->width - 20) / 100);
      XwFlush();
      return 0;
    }
    case XE_CLOSE:
    case XE_CONTROL:
    case XE_QUIT:
      // The window stays open after a cancel, until the worker has stored its end status.
      CAL_BuildCancel();
      return 0;
    case XE_TIMER:
      return kEnd;
    default:
      return 0;
  }
}

int BuildCalibration(int n, const char* printer, const char* profile) {
  if (!CAL_BuildBegin(n, printer, profile)) return 1;
  BuildCalibrationWindow(3);
  if (Win) {
    // The procedure's window rests while the gamut is built: no readings,
    // no prompts behind the progress window.
    XwTimer(Win, 0, 0);
    XwShow(Win, 0);
  }
  // Wakes the loop regularly, so that progress is drawn and the end of the build is noticed
  // without user input.
  XwTimer(BuildWin, 85, 250);
  for (;;) {
    const int t = XwWaitEvent(0);
    if (BuildStatus != CAL_BUILD_RUNNING && BuildStatus != CAL_BUILD_CANCEL) break;
    if (t == 0) {
      // No more events (the session ended): the build the user did not
      // cancel runs to its end.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    BuildCalibrationWindow(6);
  }
  // Reached only after the worker stored its end status, so the join inside is short. The exit
  // value is 0 only when a gamut was saved.
  return CAL_BuildFinish(printer, profile, time(nullptr)) ? 0 : 1;
}
