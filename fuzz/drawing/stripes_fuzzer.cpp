// Random bytes as a design and a session of the stripe generator: the first
// bytes give a small indexed design (size, colour count, pixels) whose edges
// are read back into the list, the rest a script of list edits (typed widths
// with letters, inserts, deletes, clears, clicks), typed angles and
// resolutions. After every step the list keeps its shape (at most 256
// entries ending with the open one, widths 1..32,767, the selection and the
// first row shown inside it); the repeat's extents and preview follow, and a
// repeat small enough is painted.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/drawing/stripes.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

struct Reader {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
};

void CheckList() {
  const StripeState& s = Stripes;
  Check(s.line_num >= 1 && s.line_num <= STR_ENTRIES, "line count");
  Check(s.curr_sel >= 0 && s.curr_sel < s.line_num, "selection");
  Check(s.start >= 0 && s.start < s.line_num, "first row");
  const int n = STR_StripeCount();
  Check(n == s.line_num - 1, "open entry");
  for (int i = 0; i < n; ++i) Check(s.lin[i].width >= 1 && s.lin[i].width <= STR_MAX_WIDTH, "width");
}

void MakeDesign(Reader& in) {
  const int w = 1 + in.Byte() % 64, h = 1 + in.Byte() % 64;
  const uint32_t colours = 1 + in.Byte() % 200;
  EXP_Cache(12);
  NewFreeImage();
  Image.width = w;
  Image.height = h;
  Image.ncolors = colours;
  Image.resolution = (in.Byte() % 50) * 0.5;
  Image.image_type = IMG_TYPE_INDEXED;
  SetImageType(IMG_TYPE_INDEXED);
  std::vector<ColorEntry> palette(colours);
  NewAllocColormap(palette.data());
  if (AllocImage(nullptr, 1) != 0) return;
  FillImage(0, 0);
  std::vector<uint32_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h && !in.Empty(); ++y) {
    for (uint32_t& v : row) v = in.Byte() % colours;
    EXP_LineWrite(row.data(), y, 0, w);
  }
  Image.state = IMG_STATE_SAVED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    SH_InstallModelEvents();
    U_Init();
    started = true;
  }
  Reader in{data, size};
  STR_Reset();
  MakeDesign(in);
  if (!STR_Open(1)) return 0;
  if (Image.state != IMG_STATE_NONE && Image.ncolors < 128) STR_ReadBack();
  CheckList();
  for (int step = 0; step < 600 && !in.Empty(); ++step) {
    const uint8_t op = in.Byte();
    char text[32];
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {
        const long width = static_cast<int16_t>(in.Word());
        STR_TypeWidth(width, in.Byte());
        break;
      }
      case 3:
        STR_Insert();
        break;
      case 4:
        STR_Delete();
        break;
      case 5:
        STR_Click(in.Byte(), in.Word() % 500, in.Byte() & 1);
        break;
      case 6:
        std::snprintf(text, sizeof text, "%d.%02d", static_cast<int16_t>(in.Word()) % 400, in.Byte() % 100);
        if (in.Byte() & 1) std::memcpy(text, in.Byte() & 1 ? "nan" : "inf", 4);
        STR_SetAngle(text);
        break;
      default:
        if (op & 0x80) STR_Clear();
        else {
          std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(in.Word()));
          STR_SetResolution(text, UNIT_PPM);
        }
    }
    CheckList();
  }
  Check(std::isfinite(Angle) && Res > 0, "settings");
  StripeExtents e;
  const std::vector<int> widths = STR_Widths();
  if (STR_Extents(Angle, widths, &e)) {
    Check(e.sx <= imagestore::kMaxImageSide && e.sy <= imagestore::kMaxImageSide, "repeat size");
    int pw = 0, ph = 0;
    const std::vector<StripePolygon> polygons = STR_PreviewPolygons(Angle, 64, 40, &pw, &ph);
    for (const StripePolygon& p : polygons) Check(p.points.size() == 8, "quadrilateral");
    if (!widths.empty() && e.sx * e.sy <= 250000) {
      const int result = STR_Apply();
      if (result == STR_OK) Check(Image.width == e.sx && Image.height == e.sy, "applied size");
    }
  }
  STR_Reset();
  NewFreeImage();
  return 0;
}
