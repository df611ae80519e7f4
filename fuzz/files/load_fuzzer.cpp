// Random bytes as a native design opened with LoadImage: the design open
// before stays whole when the file is refused; a design taken from the file
// holds only sound sub-lines (every index below its colour count), so that
// every pixel can be read.
#include "design/files/files_services.h"
#include "fuzz/files/design_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzdesign::WriteInput("load-fuzz", ".xpf", data, size);
  if (path.empty()) return 0;
  fuzzdesign::OpenDesign();
  LoadImage(path.c_str(), 4, 0);
  fuzzdesign::CheckDesign();
  unlink(path.c_str());
  return 0;
}
