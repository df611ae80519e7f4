// The image information window's rules: its rows (labels, values in the
// chosen units, which ones show grey), the memory estimate, the units it
// starts with, and the layout of the units widget that dialogs place beside
// their fields. The window itself is drawn by the interface part.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/areas/areas.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

// Turns an image record into display rows and keeps the two units they are shown in. A window
// first calls SH_ImageInfoUnits to settle the units, then fills its rows with SH_ImageInfoRows,
// and passes control events to SH_ImageInfoControl, whose return of 1 means the rows have to be
// built again. ImageInfo is the entry point and does nothing but forward to this hook, returning 0
// when it is null.
int (*SH_ImageInfoWindow)(int op) = nullptr;
int32_t ImageInfo_length_unit = 0;
int32_t ImageInfo_resolution_unit = 0;

void II_Reset() { ImageInfo_length_unit = ImageInfo_resolution_unit = 0; }

namespace {

// Capacity of size class b: 2^(b - 1) colours (classes 6..25).
double ClassCapacity(int b) {
  // Classes outside 1 to 32 count as empty. The result is a double because class 32 gives
  // 2147483648, one more than a 32-bit int holds.
  if (b < 1 || b > 32) return 0.0;
  return std::ldexp(1.0, b - 1);
}

void Pair(char* out, size_t size, int a, int b, int unit) {
  char ta[64], tb[64];
  strunit(ta, a, unit);
  strunit(tb, b, unit);
  // Each part is cut to 56 characters, so the pair needs at most 115 bytes with separator and
  // terminator.
  std::snprintf(out, size, "%.56s, %.56s", ta, tb);
}

}  // namespace

const char* SH_ImageTypeName(int type) {
  static const int kMessages[7] = {219, 219, 147, 64, 220, 221, 65};
  if (type < 1 || type > 6) type = 1;
  return MSX[kMessages[type]];
}

// Summed in doubles so that large images don't overflow. For rle_bits 8 the capacity is 128: the
// class term is 9 * 138 = 1242 bytes, and three layers add 384 more.
double SH_ImageMemory() {
  const double rows = Image.height > 0 ? Image.height : 0;
  const int b = Image.rle_bits;
  double bytes = static_cast<double>(A_Memory.used);
  bytes += 7.0 * rows * Image.sublines;
  bytes += 9.0 * (ClassCapacity(b) + 10.0);
  bytes += ClassCapacity(b) * (Image.n_layers > 0 ? Image.n_layers : 0);
  if (Image.n_layers > 0) bytes += 4.0 * h_size;
  return bytes;
}

// Replaces a resolution unit that is neither ppm nor dpi, such as the initial 0, by the one that
// fits the units system. Either pointer may be null.
void SH_ImageInfoUnits(int* length_unit, int* resolution_unit) {
  ImageInfo_length_unit = set_default_unit(ImageInfo_length_unit);
  if (ImageInfo_resolution_unit != UNIT_PPM && ImageInfo_resolution_unit != UNIT_DPI)
    ImageInfo_resolution_unit = Cfg.units_system ? UNIT_DPI : UNIT_PPM;
  if (length_unit) *length_unit = ImageInfo_length_unit;
  if (resolution_unit) *resolution_unit = ImageInfo_resolution_unit;
}

// Items 306 and 401 are the combo boxes that CreateUnitsWidget makes.
int SH_ImageInfoControl(int item) {
  if (item == 306) {
    ImageInfo_length_unit = change_unit(ImageInfo_length_unit);
    return 1;
  }
  if (item == 401) {
    ImageInfo_resolution_unit = ImageInfo_resolution_unit == UNIT_DPI ? UNIT_PPM : UNIT_DPI;
    return 1;
  }
  return 0;
}

// Returns the number of rows filled, or 0 when an argument is null or max is too small. An area
// has 9 rows, since the memory row is for the image only. An image_type of 0 is changed to 1 in
// the caller's record itself.
int SH_ImageInfoRows(ImageInfoRow* rows, int max, ImageRec* shown, int is_area, const char* name,
                     double memory, int length_unit, int resolution_unit) {
  if (!rows || !shown || max < (is_area ? 9 : 10)) return 0;
  if (shown->image_type == 0) shown->image_type = 1;
  const int n = is_area ? 9 : 10;
  static const int kLabels[10] = {62, 64, 17, 66, 67, 68, 69, 70, 71, 72};
  for (int k = 0; k < n; ++k) {
    rows[k].label = kLabels[k];
    rows[k].grey = 0;
    rows[k].value[0] = 0;
  }
  const size_t size = sizeof rows[0].value;
  std::snprintf(rows[0].value, size, "%s", name ? name : "");
  std::snprintf(rows[1].value, size, "%u", shown->ncolors);
  if (Image.n_layers > 0)
    std::snprintf(rows[2].value, size, "%s (%d)", SH_ImageTypeName(shown->image_type), shown->n_layers);
  else
    std::snprintf(rows[2].value, size, "%s", SH_ImageTypeName(shown->image_type));
  double ppm = shown->resolution * 1000000.0;
  // Converting a NaN or an out-of-range double to int is undefined in C++, so such values are
  // shown as 0.
  if (!std::isfinite(ppm) || ppm > 2147483647.0 || ppm < -2147483647.0) ppm = 0.0;
  strunit(rows[3].value, static_cast<int>(ppm), resolution_unit);
  // Lengths are shown at the shown record's resolution.
  const double before = default_resolution;
  if (shown != &Image) set_resolution_unit(shown->resolution);
  Pair(rows[4].value, size, shown->width, shown->height, length_unit);
  Pair(rows[5].value, size, shown->repeat_width, shown->repeat_height, length_unit);
  rows[5].grey = shown->repeat_width == 0 || shown->repeat_height == 0;
  Pair(rows[6].value, size, shown->brick_shift, shown->drop_shift, length_unit);
  rows[6].grey = shown->brick_shift == 0 && shown->drop_shift == 0;
  Pair(rows[7].value, size, shown->pivot_x, shown->pivot_y, length_unit);
  rows[7].grey = shown->pivot_x == 0 && shown->pivot_y == 0;
  set_resolution_unit(before);
  std::snprintf(rows[8].value, size, "%d", shown->n_colorways);
  rows[8].grey = shown->n_colorways == 0;
  if (!is_area) std::snprintf(rows[9].value, size, "%.2f MBytes", memory / 1024.0 / 1024.0);
  return n;
}

// Null means that the image itself is to be shown, also when the active area is the image record.
ImageRec* SH_ImageInfoArea() {
  ImageRec* area = Active_area >= 0 ? GetActiveArea() : nullptr;
  return area == &Image ? nullptr : area;
}

// A backslash is looked for only when the path has no slash. The result may point into
// Gl.image_path, so it follows later changes there.
const char* SH_ImageInfoName() {
  if (SH_ImageInfoArea()) {
    const char* name = GetAreaName();
    return name ? name : "";
  }
  const char* name = std::strrchr(Gl.image_path, '/');
  if (!name) name = std::strrchr(Gl.image_path, '\\');
  return name ? name + 1 : Gl.image_path;
}

int ImageInfo(int op) {
  if (SH_ImageInfoWindow) return SH_ImageInfoWindow(op);
  return 0;
}

// A width of 0 leaves that part out. With both boxes present each gives up one pixel for a gap: x
// 0 and widths 130, 70 and 75 put the unit box at 130, 69 wide, and the resolution box at 201, 74
// wide.
UnitsWidgetLayout SH_UnitsWidgetLayout(int x, int y, int label_width, int unit_width,
                                       int resolution_width, int unit, int resolution_unit) {
  UnitsWidgetLayout l{};
  l.label = label_width != 0;
  l.label_x = x;
  l.label_y = y;
  l.label_width = label_width;
  l.unit = unit_width != 0;
  l.unit_x = x + label_width;
  l.unit_width = resolution_width != 0 ? unit_width - 1 : unit_width;
  l.unit_item = unit == 1 ? 0 : 1;
  l.resolution = resolution_width != 0;
  l.resolution_x = unit_width != 0 ? x + label_width + unit_width + 1 : x + label_width;
  l.resolution_width = unit_width != 0 ? resolution_width - 1 : resolution_width;
  l.resolution_item = resolution_unit == UNIT_DPI || resolution_unit == -UNIT_DPI ? 1 : 0;
  l.y = y;
  return l;
}
