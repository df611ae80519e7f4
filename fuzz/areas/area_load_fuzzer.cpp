// Random bytes loaded as an area file into an indexed and a layered design,
// with and without adding its colours, then placed the fast way, the slow
// way and as background, repeated to a larger and a smaller size and
// stretched onto a quadrilateral (a degenerate one refused): a
// refused file adds no area, nothing crashes.
#include <unistd.h>

#include "design/areas/areas.h"
#include "design/areas/loops_internal.h"
#include "fuzz/areas/area_design.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = areafuzz::WriteInput(data, size, ".xpf");
  if (path.empty()) return 0;
  for (int kind = 0; kind < 4; ++kind) {
    areafuzz::OpenDesign(kind & 1);
    const int flags = 4 | ((kind & 2) ? 2 : 0);
    const int before = Next_area;
    if (Load_area(path.c_str(), -3, 1, flags, 0) != 0 && Next_area != before) std::abort();
    if (Next_area == 0) continue;
    const ImageRec& a = A[0];
    if (static_cast<int64_t>(a.width) * a.height > (1 << 16)) continue;
    Place_area(0);
    A[0].area.density = 128;
    Place_area(0);
    A[0].area.density = 255;
    Place_background(0);
    // The repeat reads the stored rows as they are: a larger field with both
    // shifts, then a smaller one; the area must load again afterwards.
    Select_area(0);
    const int w = A[0].width, h = A[0].height;
    if (Repeat_Area(h + h / 2 + 1, 2 * w + 3, h / 3, w / 2, kind & 1) == 0) {
      if (A[0].width != 2 * w + 3 || A[0].height != h + h / 2 + 1) std::abort();
      Place_area(0);
    }
    Repeat_Area(1 + h / 4, 1 + w / 3, 0, 0, 0);
    // The four-corner stretch onto a skewed quadrilateral reads the same
    // rows; a refused quadrilateral leaves the area as it was.
    if (Active_area == 0 && A[0].width > 0 && A[0].height > 0) {
      const int x = A[0].area.pos_x, y = A[0].area.pos_y, sw = A[0].width, sh = A[0].height;
      StretchState s{};
      StretchStart(&s, x, y, sw, sh);
      s.x[1] += sw / 3 + 1;
      s.y[2] += sh / 2 + 1;
      if (Strech_Area(s) == 0) Place_area(0);
      StretchStart(&s, x, y, sw, sh);
      s.x[1] = s.x[0];
      s.y[1] = s.y[0];
      if (Strech_Area(s) != -2) std::abort();
    }
  }
  Areas_Reset();
  unlink(path.c_str());
  return 0;
}
