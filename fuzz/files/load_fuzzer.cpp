// Random bytes as a native design opened with LoadImage: the design open
// before stays whole when the file is refused; a design taken from the file
// holds only sound sub-lines (every index below its colour count), so that
// every pixel can be read. Every colourway it loaded is checked against the
// colour rule and mapped.
#include <cstdlib>

#include "design/charts/charts.h"
#include "design/files/files_services.h"
#include "fuzz/files/design_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzdesign::WriteInput("load-fuzz", ".xpf", data, size);
  if (path.empty()) return 0;
  fuzzdesign::OpenDesign();
  LoadImage(path.c_str(), 4, 0);
  fuzzdesign::CheckDesign();
  if (Image.n_colorways > 0 && CW_CheckTables() >= 0) {
    fuzzdesign::Check(Image.n_colorways <= CW_MAX, "colourway count");
    for (int k = 0; k < Image.n_colorways; ++k)
      fuzzdesign::Check(Image.colorways[k].count == CW_ColorCount(), "colourway colours");
    fuzzdesign::Check(CW_AllocMaps() == 0, "colourway maps");
    CW_FreeMaps();
  }
  CW_Free(0);
  unlink(path.c_str());
  return 0;
}
