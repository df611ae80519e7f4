// The shared instrument of the design application: tools that measure join
// and leave it; the first opens the chosen instrument and calibrates it with
// the user's help, the last closes it. While it is open, the main window's
// timer polls it and each reading becomes the selected colour.
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/files/files.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

namespace {

constexpr int kAttempts = 3;

int users = 0;
int polling = 0;    // a tick is at work
int given_up = 0;   // a calibration check of a tick failed: ticks do nothing

const char* const* Button() {
  static const char* button[1];
  button[0] = MSX[250];
  return button;
}

int CalibrateWhenDue() {
  if (SPM_NeedZeroCalibration()) {
    for (int i = 0; i < kAttempts && SPM_NeedZeroCalibration(); ++i) {
      ConfirmList("?", "Zero calibration required!", Button(), 1);
      DrainEvents();
      SPM_CalibrateZero();
      Beep();
    }
    if (SPM_NeedZeroCalibration()) {
      Error(MSX[283]);
      return 0;
    }
    SPM_Read(nullptr);  // the first reading after a zero calibration is not used
  }
  if (!SPM_NeedCalibration()) return 1;
  for (int i = 0; i < kAttempts; ++i) {
    ConfirmList("?", MSX[191], Button(), 1);
    DrainEvents();
    SPM_Calibrate();
    Beep();
    if (!SPM_NeedCalibration()) {
      SPM_Read(nullptr);
      return 1;
    }
  }
  Error(MSX[283]);
  return 0;
}

}  // namespace

int Spectro(int request) {
  switch (request) {
    case 1: {
      if (users > 0) return ++users;
      // A first user starts afresh: the ticks of an earlier session that gave
      // up after a failed calibration poll again.
      given_up = 0;
      char model[40];
      int port = 0;
      if (!SPM_GetConfig(model, &port) || !model[0]) return 0;
      if (!SPM_Open(model, port, SPM_MODE_REFLECTANCE)) return 0;
      if (!CalibrateWhenDue()) return 0;
      MainTimer(SPECTRO_TIMER, SPECTRO_TIMER_MS);
      users = 1;
      StatusBar(reinterpret_cast<intptr_t>(MSX[681]));
      return users;
    }
    case 0:
      if (users <= 0) return 0;
      if (--users == 0) {
        MainTimer(SPECTRO_TIMER, 0);
        SPM_Close();
        StatusBar(0);
      }
      return users;
    case 2:
      return CalibrateWhenDue();
    default:
      return users;
  }
}

void SpectroTick() {
  if (polling || given_up) return;
  polling = 1;
  given_up = !Spectro(2);
  if (!SPM_Read(nullptr)) {
    polling = 0;
    return;
  }
  float L, a, b;
  SPM_Get_Lab(&L, &a, &b);
  std::memset(&C_Selected, 0, sizeof C_Selected);
  C_Selected.flags = CHART_KIND_LAB | CHART_IN_USE;
  C_Selected.data.lab[0] = L;
  C_Selected.data.lab[1] = a;
  C_Selected.data.lab[2] = b;
  int R = 0, G = 0, B = 0;
  CCS_lab_to_rgb(Gl.display_profile, L, a, b, &R, &G, &B);
  C_Selected.red = static_cast<uint8_t>(R);
  C_Selected.green = static_cast<uint8_t>(G);
  C_Selected.blue = static_cast<uint8_t>(B);
  PostEvent(EVENT_SPECTRO_READING);
  Beep();
  polling = 0;
}
