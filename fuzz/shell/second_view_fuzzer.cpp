// The second image view fed mutated image files (native, TIFF, PNG or JPEG by
// their first bytes): opened, its first frame fitted, then at 1:1 at the foot,
// back at the top and in the repeat view with a drop shift, so that rows are
// asked for forward, backward and past a damaged one. Inputs above 64 KiB and
// images of more than 4 Mi pixels are dropped so that runs stay quick.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "design/base/globals.h"
#include "design/shell/shell_services.h"
#include "design/shell/view2.h"
#include "zef/zef.h"

namespace {

void Frame(int m, int r, int x, int y) {
  zf_mult = m;
  zf_div = r;
  img_x = x;
  img_y = y;
  Display2ndImage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static int fd = memfd_create("second-view-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (ZefFile* probe = ZEF_Open(path, "i")) {
    const int64_t pixels = static_cast<int64_t>(probe->info->width) * probe->info->height;
    ZEF_Close(probe);
    if (pixels > (int64_t{1} << 22)) return 0;
  }
  SCRX2 = 64;
  SCRY2 = 48;
  if (SV_AllocCanvas() != 0 || SV_LoadFile(path) != 0) {
    SV_Reset();
    return 0;
  }
  CurrentImage = 0;
  Gl.second_view_on = 1;
  Compute2ndImageExtension();
  Frame(1, zf_div_max, 0, 0);
  (void)SV_CheckFile();
  Frame(1, 1, 0, Image2.height - SCRY2);
  Frame(2, 1, 3, 0);
  Image2.repeat_view = 2;
  Image2.drop_shift = Image2.height / 3;
  Image2.repeat_width = 2 * Image2.width;
  Image2.repeat_height = 2 * Image2.height;
  Compute2ndImageExtension();
  Frame(1, 1, Image2.width / 2, Image2.height / 2);
  Gl.second_view_on = 0;
  SV_Reset();
  SCRX2 = SCRY2 = 0;
  return 0;
}
