// Random bytes as a curve file: read without a window into a 256-entry table
// (CC_GetCurve) and into an open editor of 1024 elements (CC_Load). A refused
// file leaves the table as it was; whatever is taken, every output stays a
// byte and the editor keeps at most 255 control points.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/colors/colors.h"
#include "design/colors/curves_internal.h"
#include "testsupport/private_root.h"

namespace {
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    std::string name = PrivateRootTemplate("curve");
    const int fd = mkstemp(name.data());
    if (fd < 0) return 0;
    close(fd);
    path = name;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  uint8_t copy[256];
  std::memcpy(copy, table, sizeof copy);
  if (!CC_GetCurve(path.c_str(), table)) Check(std::memcmp(copy, table, sizeof copy) == 0, "refused file changed the table");
  Check(CC.cnt_interp >= 0 && CC.cnt_interp <= 255, "point count");

  static CurveInput input[1024];
  static uint8_t output[1024];
  for (int i = 0; i < 1024; ++i) input[i] = {0, static_cast<uint32_t>(i / 4)};
  CC_SetData(input, 1024, output);
  CC_SetOptions(2 << 28);
  CC_Main(3);
  CC_Load(path.c_str());
  CC_SetGamma(30);
  CC_Main(4);
  CC_SetData(nullptr, 0, nullptr);
  return 0;
}
