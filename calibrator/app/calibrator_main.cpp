// VelmoraX Calibrator: started by the design application with a mode word
// and two arguments; measures a printed calibration page or the display and
// saves the gamut. Exit status 0 only when a gamut was saved or the display
// test ended normally.
#include <cstdio>

#include "calibrator/calib.h"
#include "calibrator/calib_toolkit.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Said on the standard error when the program is started by hand without
// arguments (the design application always passes them).
constexpr char kUsage[] =
    "usage: VelmoraX Calibrator MODE ARGUMENT-2 ARGUMENT-3\n"
    "  mon LEVELS                    display calibration, LEVELS per channel (5, 9 or 13)\n"
    "  auto PRINTER PROFILE          XY-table calibration of a printer profile\n"
    "  SpectroScan PRINTER PROFILE   the same\n"
    "  manual PRINTER PROFILE        manual spot calibration\n"
    "  Manual PRINTER PROFILE        the same\n"
    "  Stripes PRINTER PROFILE       strip calibration\n"
    "  montest                       display test\n"
    "PRINTER is the printer's folder name, PROFILE its profile name. The result is\n"
    "the gamut file written; the exit status is 0 only when one was saved (or the\n"
    "display test ended normally).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  char reason[256];
  if (!OS_CheckRoot(reason, sizeof reason)) {
    std::fprintf(stderr, "%s\n", reason);
    return 1;
  }
  MSG_SetLocale("Calib");
  XwSession("Calib", CAL_TITLE_VERSION, 15, argc, argv);
  CAL_ClearSamples();
  CalArgs args;
  int status = 1;
  switch (CAL_ParseArgs(argc, argv, &args)) {
    case CAL_MODE_MONITOR: status = MonitorCalibration(args.levels); break;
    case CAL_MODE_AUTO: status = AutoPrinterCalibration(args.printer, args.profile); break;
    case CAL_MODE_MANUAL: status = ManualPrinterCalibration(args.printer, args.profile); break;
    case CAL_MODE_STRIPES: status = StripesPrinterCalibration(args.printer, args.profile); break;
    case CAL_MODE_MONTEST: status = MonitorTest(); break;
    default:
      XwConfirm("e", CAL_TITLE_VERSION, "Missing Parameters", "OK", static_cast<const char*>(nullptr));
      status = 1;
      break;
  }
  XwEndSession();
  return status;
}
