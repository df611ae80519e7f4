// The sample file of a printer profile, any bytes: read over the sample
// table, the resume point always a patch of the page or -1.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "calibrator/calib.h"
#include "platform/platform.h"
#include "testsupport/private_root.h"

namespace {
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string root = PrivateRootTemplate("calibrator");
  if (!mkdtemp(root.data())) abort();
  setenv("VELMORA_ROOT", root.c_str(), 1);
  CAL_MakeGamutFolder("Jet");
  char p[1200];
  if (!CAL_ProfilePath(p, sizeof p, "Jet", "Silk", ".temp")) abort();
  path = p;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
  CAL_ClearSamples();
  CAL_FillGrid(9);
  const int resume = ReadGamutData("Jet", "Silk", 9);
  if (resume < -1 || resume >= CAL_PAGE_PATCHES) abort();
  for (int i = 0; i < CAL_PAGE_PATCHES; ++i)
    if (GamutData[i].L < 0.0f || GamutData[i].L > 200.0f) abort();
  return 0;
}
