// Random bytes as a foreign image imported with ImportImage at a colour
// limit chosen by the input's length: a refused file leaves the design open
// before whole; an imported design holds only indices below its colour
// count, so that every pixel can be read, and its layers' levels stay within
// 1..256.
#include "design/files/files_services.h"
#include "design/imagestore/layers.h"
#include "fuzz/files/design_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Large pictures only cost time here.
  if (size < 1 || size > 200000) return 0;
  const std::string path = fuzzdesign::WriteInput("import-fuzz", ".img", data, size);
  if (path.empty()) return 0;
  static constexpr int kCodes[] = {0, 20, 21, 22, 23};
  fuzzdesign::OpenDesign();
  ImportImage(path.c_str(), kCodes[size % 5]);
  for (int L = 0; L < Image.n_layers; ++L)
    fuzzdesign::Check(Image.layers[L].levels >= 1 && Image.layers[L].levels <= 256, "a layer's levels out of range");
  fuzzdesign::CheckDesign();
  unlink(path.c_str());
  return 0;
}
