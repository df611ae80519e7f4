// Driver selection by the request's driver name, and the drivers that print
// nothing themselves. Those take their colour settings like the others but
// fail every page with "Printer driver error": a page that reached no printer
// is never reported as printed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "printd/pd_driver_internal.h"
#include "printd/pd_ring.h"
#include "printd/printd.h"

int pddrv::ReadBlock(int y0, int max, uint32_t* into) {
  const int count = std::min(max, Page.lines - y0);
  if (count <= 0 || y0 < 0 || AbortPrint()) return 0;
  return ReadLines(y0, count, into) == 0 ? count : -1;
}

int pddrv::ViewBlock(int y0, int max, uint32_t* scratch, const uint32_t** at) {
  if (LS_RingHolds() < LS_RING_LINES) {
    *at = scratch;
    return ReadBlock(y0, max, scratch);
  }
  const int count = std::min(max, Page.lines - y0);
  if (count <= 0 || y0 < 0 || AbortPrint()) return 0;
  if (LS_Failed || LS_RingView(y0, count, scratch, at) != 0) {
    if (!LS_Failed) fprintf(stderr, "Read Error line %d %d\n", y0, errno);
    LS_Failed = 1;
    return -1;
  }
  return count;
}

void pddrv::DoneWith(int end) { LS_RingRelease(end); }

const uint32_t* pddrv::LineReader::Line(int y) {
  if (y < y0 || y >= y0 + count) {
    if (failed || y < 0 || y >= Page.lines) return nullptr;
    // Never empty: a line of no pixels is still a line, not a removal.
    const size_t need = std::max<size_t>(1, static_cast<size_t>(kLines) * static_cast<size_t>(std::max(Page.width, 0)));
    if (block.size() < need) block.resize(need);
    y0 = y;
    count = 0;
    const int n = ReadBlock(y, kLines, block.data());
    if (n < 0) failed = true;
    if (n <= 0) return nullptr;
    count = n;
  }
  return block.data() + static_cast<size_t>(y - y0) * static_cast<size_t>(std::max(Page.width, 0));
}

namespace {
constexpr int kNothingPrinted = 7;  // status 6, "Printer driver error"

int Canon_CLC(int op) {
  if (op != 1) return kNothingPrinted;
  SetColorConversion(CV_RGB, Profile.gamma, Profile.contrast, Profile.max_density);
  MULTICOPY = 1;
  return 0;
}
int IRIS_Realist(int op) {
  if (op != 1) return kNothingPrinted;
  SetColorConversion(CV_CMYK, Profile.gamma, Profile.contrast, Profile.max_density);
  return 0;
}
int Windows(int op) {
  if (op != 1) return kNothingPrinted;
  SetColorConversion(CV_RGB, 100, 100, 100);
  return 0;
}
// Drivers that do no work at all, not even the initialisation.
int NoOperation(int) { return kNothingPrinted; }

struct DriverEntry {
  const char* name;
  PdDriver driver;
};
constexpr DriverEntry kDrivers[] = {
    {"HP-RTL", HP_RTL},             {"HP-PCL5", HP_PCL5},          {"EN-RTL", EN_RTL},
    {"Canon BJ", NoOperation},      {"Canon BJC", Canon_BJC},      {"Canon CLC", Canon_CLC},
    {"Epson ESC/P2", Epson_ESCP2},  {"IRIS SmartJet", NoOperation}, {"IRIS Realist", IRIS_Realist},
    {"PostScript", PostScript},     {"ColorPass", ColorPass},      {"TekPhaser", TekPhaser},
    {"Image File", ImageFile},      {"MacOSX", MacOSX},            {"Windows", Windows},
};
}  // namespace

PdDriver LoadDriver(const char* name) {
  MULTICOPY = MULTIPAGE = LPR_DIRECT = LPR_CONTROL = LPR_WAIT = PD_DriverOutput = 0;
  for (const DriverEntry& d : kDrivers)
    if (strncmp(name, d.name, 80) == 0) return d.driver;
  return nullptr;
}
