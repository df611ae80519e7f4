// Driver selection by the request's driver name, and the drivers that print
// nothing themselves. Drivers of printer languages not built yet are entries
// that answer "not found".
#include <cstring>

#include "printd/printd.h"

namespace {
int Canon_CLC(int op) {
  if (op == 1) {
    SetColorConversion(CV_RGB, Profile.gamma, Profile.contrast, Profile.max_density);
    MULTICOPY = 1;
  }
  return 0;
}
int IRIS_Realist(int op) {
  if (op == 1) SetColorConversion(CV_CMYK, Profile.gamma, Profile.contrast, Profile.max_density);
  return 0;
}
int Windows(int op) {
  if (op == 1) SetColorConversion(CV_RGB, 100, 100, 100);
  return 0;
}
// Drivers that do no work: the job fails with "printer not ready, retrying"
// rather than being reported printed.
int NoOperation(int) { return 7; }

struct DriverEntry {
  const char* name;
  PdDriver driver;  // null: a printer language not built yet
};
constexpr DriverEntry kDrivers[] = {
    {"HP-RTL", HP_RTL},        {"HP-PCL5", nullptr},    {"EN-RTL", EN_RTL},
    {"Canon BJ", NoOperation}, {"Canon BJC", nullptr},  {"Canon CLC", Canon_CLC},
    {"Epson ESC/P2", nullptr}, {"IRIS SmartJet", NoOperation}, {"IRIS Realist", IRIS_Realist},
    {"PostScript", nullptr},   {"ColorPass", nullptr},  {"TekPhaser", nullptr},
    {"Image File", nullptr},   {"MacOSX", nullptr},     {"Windows", Windows},
};
}  // namespace

PdDriver LoadDriver(const char* name) {
  MULTICOPY = MULTIPAGE = LPR_DIRECT = LPR_CONTROL = LPR_WAIT = 0;
  for (const DriverEntry& d : kDrivers)
    if (strncmp(name, d.name, 80) == 0) return d.driver;
  return nullptr;
}
