// Random bytes as a foreign image (PNG, TIFF or JPEG by the first byte)
// converted into an area file: a failure leaves no file, a success gives a
// native file that loads as an area.
#include <unistd.h>

#include <cstring>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "fuzz/areas/area_design.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kinds[] = {".png", ".tif", ".jpg"};
  const std::string input = areafuzz::WriteInput(data + 1, size - 1, kinds[data[0] % 3]);
  if (input.empty()) return 0;
  char path[ZEF_DIALOG_PATH];
  std::snprintf(path, sizeof path, "%s", input.c_str());
  areafuzz::OpenDesign(false);
  if (Area_ConvertToXPF(path) == 1) {
    if (std::strcmp(path, input.c_str()) == 0) std::abort();
    Load_area(path, 0, 0, 4, 0);
    Areas_Reset();
    unlink(path);
  }
  unlink(input.c_str());
  return 0;
}
