// The second image view: an image file read row by row from the file as it is
// shown (a design of our own format or an imported one, through the image
// library: no copy of its pixels is made), or a live copy of the current
// image, with its own zoom and origin; and the zoom window of the main view.
#include "design/shell/shell_internal.h"
#include "design/shell/view2.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/areas/areas.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/tilewalk_internal.h"
#include "design/shell/view.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

SecondImageRec Image2;
int CurrentImage = 0;
int zf_mult = 1, zf_div = 1, zf_div_max = 1;
int img_x = 0, img_y = 0, img_ex = 0, img_ey = 0;
int SyncZoom = 0;
uint32_t* RgbCanvas2 = nullptr;
void (*SH_Show2nd)(const uint32_t* pixels, int x, int y, int w, int h) = nullptr;
int (*SH_Ask2ndFile)(char* path, size_t size) = nullptr;

namespace {

constexpr uint32_t kGreyWord = 0x80808080u;
size_t canvas_pixels = 0;

int Open() { return Gl.second_view_on != 0; }

// The image stays in its file, which the view keeps open: rows are read and
// coloured when shown, the last one kept for the rows a magnification
// repeats. No copy of its pixels is made. A frame asks for its rows in
// increasing order, so that a file read from its start (PNG, JPEG) is read
// at most once a frame. The first error of a row read is kept.
ZefFile* sv_file = nullptr;
std::vector<uint32_t> sv_row;
std::vector<uint8_t> sv_rgb;
int sv_row_y = -1;
bool sv_row_ok = false;
int sv_error = 0;
// A PNG or JPEG is decoded from its start: after a row that could not be
// read, the decoder cannot go on, so the rows from there are shown grey
// without being read (rows above it are read again from the start).
bool sv_from_start = false;
int sv_unreadable_from = -1;

// Row y of the open design as colour words; null when it cannot be read.
const uint32_t* FileRow(int y) {
  if (y != sv_row_y) {
    sv_row_y = y;
    sv_row_ok = (sv_unreadable_from < 0 || y < sv_unreadable_from) && ZEF_ReadRGBLine(sv_file, y, sv_rgb.data()) == 0;
    if (!sv_row_ok && !sv_error) sv_error = errno ? errno : EIO;
    if (!sv_row_ok && sv_from_start && (sv_unreadable_from < 0 || y < sv_unreadable_from)) sv_unreadable_from = y;
    if (sv_row_ok)
      for (size_t x = 0; x < sv_row.size(); ++x) {
        const uint8_t* p = sv_rgb.data() + x * 3;
        sv_row[x] = Q_RGB(p[0], p[1], p[2]);
      }
  }
  return sv_row_ok ? sv_row.data() : nullptr;
}

}  // namespace

void SV_Release() {
  if (sv_file) ZEF_Close(sv_file);
  sv_file = nullptr;
  std::vector<uint32_t>().swap(sv_row);
  std::vector<uint8_t>().swap(sv_rgb);
  sv_row_y = -1;
  sv_row_ok = false;
  sv_error = 0;
  sv_from_start = false;
  sv_unreadable_from = -1;
  std::free(Image2.display_map);
  Image2 = SecondImageRec{};
}

void SV_Reset() {
  SV_Release();
  std::free(RgbCanvas2);
  RgbCanvas2 = nullptr;
  canvas_pixels = 0;
  CurrentImage = 0;
  zf_mult = zf_div = zf_div_max = 1;
  img_x = img_y = img_ex = img_ey = 0;
  SyncZoom = 0;
}

int SV_LoadFile(const char* path) {
  ZefFile* file = ZEF_Open(path, "r");
  if (!file) return errno ? errno : EIO;
  const ZefImageInfo& info = *file->info;
  const int64_t w = info.width, h = info.height;
  // Sizes in 64 bits: the file's header decides them.
  if (w <= 0 || h <= 0 || w > INT32_MAX / 4 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > (SIZE_MAX / 8)) {
    ZEF_Close(file);
    return EFBIG;
  }
  SecondImageRec next{};
  next.width = static_cast<int32_t>(w);
  next.height = static_cast<int32_t>(h);
  next.repeat_width = info.repeat_width > 0 ? info.repeat_width : next.width;
  next.repeat_height = info.repeat_height > 0 ? info.repeat_height : next.height;
  next.brick_shift = info.brick_shift;
  next.drop_shift = info.drop_shift;
  next.resolution = info.resolution < 1.0 ? 10.0 : info.resolution;
  next.repeat_view = Image2.repeat_view;  // an earlier copy's setting stays
  // Rows are read from the file as they are shown; its first row read now,
  // so that a file whose rows cannot be read at all is refused here.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  if (ZEF_ReadRGBLine(file, 0, rgb.data()) != 0) {
    const int e = errno ? errno : EIO;
    ZEF_Close(file);
    return e;
  }
  SV_Release();
  Image2 = next;
  sv_file = file;
  sv_rgb = std::move(rgb);
  sv_row.assign(static_cast<size_t>(w), kGreyWord);
  sv_from_start = info.format == ZEF_FORMAT_PNG || info.format == ZEF_FORMAT_JPEG;
  return 0;
}

int SV_CheckFile() {
  if (!sv_file) return 0;
  if (Image2.height > 0) FileRow(Image2.height - 1);
  return sv_error;
}

int SV_AllocCanvas() {
  std::free(RgbCanvas2);
  RgbCanvas2 = nullptr;
  canvas_pixels = 0;
  if (SCRX2 <= 0 || SCRY2 <= 0) return 0;
  const size_t n = static_cast<size_t>(SCRX2) * static_cast<size_t>(SCRY2);
  RgbCanvas2 = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
  if (!RgbCanvas2) return -1;
  canvas_pixels = n;
  std::fill_n(RgbCanvas2, n, kGreyWord);
  return 0;
}

int Compute2ndImageExtension() {
  if (Image2.repeat_view >= 2) {
    img_ex = Image2.repeat_width;
    img_ey = Image2.repeat_height;
  } else {
    img_ex = Image2.width;
    img_ey = Image2.height;
  }
  const int64_t a = std::max(1, SCRX2 - 100), b = std::max(1, SCRY2 - 100);
  const int64_t lx = (std::max(0, img_ex) + a - 1) / a, ly = (std::max(0, img_ey) + b - 1) / b;
  zf_div_max = static_cast<int>(std::clamp<int64_t>(std::max(lx, ly), 1, view::kMaxReduction));
  if (zf_div > zf_div_max) zf_div = zf_div_max;
  return zf_div_max;
}

int Compute2ndDisplayOrigin(int key) {
  if (key && SyncZoom) {
    if (ComputeDisplayOrigin(key)) MoveImage();
    if (SH_Inp) SH_Inp->type = 1031;
    return 0;
  }
  const int ox = img_x, oy = img_y, om = zf_mult, orr = zf_div;
  zf_mult = std::clamp(zf_mult, 1, view::kMaxMagnification);
  zf_div = std::clamp(zf_div, 1, view::kMaxReduction);
  int m = zf_mult, r = zf_div;
  auto real = [&](int px, int py, int* x, int* y) {
    *x = static_cast<int>(static_cast<int64_t>(px) * r / m + img_x);
    *y = static_cast<int>(static_cast<int64_t>(py) * r / m + img_y);
  };
  switch (key) {
    case 0:
      if (SyncZoom) {
        zf_div = Gl.reduction;
        zf_mult = Gl.magnification;
        img_x = Gl.origin_x;
        img_y = Gl.origin_y;
      }
      break;
    case '+': {
      int x, y;
      real(SH_Inp ? SH_Inp->x : 0, SH_Inp ? SH_Inp->y : 0, &x, &y);
      if (x <= img_ex && y <= img_ey) {
        img_x = x - static_cast<int>(static_cast<int64_t>(SCRX2 / 2) * r / m);
        img_y = y - static_cast<int>(static_cast<int64_t>(SCRY2 / 2) * r / m);
      }
      break;
    }
    case XK_F1 + 7:  // F8: only the fit, no zoom window
      if (r != zf_div_max || zf_div_max == 1) {
        zf_mult = 1;
        zf_div = zf_div_max;
        img_x = ((img_ex / zf_div - SCRX2) / 2) * zf_div;
        img_y = ((img_ey / zf_div - SCRY2) / 2) * zf_div;
      }
      break;
    case XK_F1 + 8:
    case XK_F1 + 9: {
      const int px = SH_Inp ? SH_Inp->x : 0, py = SH_Inp ? SH_Inp->y : 0;
      int x, y;
      real(px, py, &x, &y);
      if (key == XK_F1 + 9) {
        if (m >= view::kMaxMagnification || x > img_ex || y > img_ey) break;
        if (r == 1) ++m;
        else --r;
      } else {
        if (m > 1) --m;
        else if (r >= std::min(zf_div_max + 3, view::kMaxReduction)) break;
        else ++r;
      }
      zf_mult = m;
      zf_div = r;
      img_x = x - static_cast<int>(static_cast<int64_t>(px) * r / m);
      img_y = y - static_cast<int>(static_cast<int64_t>(py) * r / m);
      break;
    }
    case XK_UP: img_y -= static_cast<int>(static_cast<int64_t>(SCRY2) / 16 * 15 * r / m); break;
    case XK_DOWN: img_y += static_cast<int>(static_cast<int64_t>(SCRY2) / 16 * 15 * r / m); break;
    case XK_LEFT: img_x -= static_cast<int>(static_cast<int64_t>(SCRX2) / 16 * 15 * r / m); break;
    case XK_RIGHT: img_x += static_cast<int>(static_cast<int64_t>(SCRX2) / 16 * 15 * r / m); break;
    default: break;
  }
  img_x = SH_ClampAxis(img_x, img_ex, SCRX2, zf_mult, zf_div);
  img_y = SH_ClampAxis(img_y, img_ey, SCRY2, zf_mult, zf_div);
  return img_x != ox || img_y != oy || zf_mult != om || zf_div != orr;
}

void ScaleLine2nd(int y, int x, int n, int r, uint32_t* dst) {
  if (n <= 0 || !sv_file || y < 0 || y >= Image2.height) return;
  if (r < 1) r = 1;
  const uint32_t* row = FileRow(y);
  if (!row) {
    std::fill_n(dst, n, kGreyWord);
    return;
  }
  for (int64_t i = 0, c = x; i < n; ++i, c += r) dst[i] = (c >= 0 && c < Image2.width) ? row[c] : kGreyWord;
}

void ScaleLineRepeat2nd(int y, int x, int n, int r, uint32_t* dst) {
  if (n <= 0) return;
  if (Image2.width <= 0 || Image2.height <= 0) {
    std::fill_n(dst, n, kGreyWord);
    return;
  }
  if (r < 1) r = 1;
  tilewalk::Walk(Image2.width, Image2.height, Image2.brick_shift, Image2.drop_shift, y, x, n, r, 0,
                 [&](int row, int64_t x0, int count) {
                   ScaleLine2nd(row, static_cast<int>(x0), count, r, dst);
                   dst += count;
                 });
}

namespace {

// A frame of the open file: rows of n samples at a step of r from image point
// (x, y) down, row after row into values, as ScaleLineRepeat2nd gives each.
// The stretches of all rows are taken in the order of the image rows they
// come from, so the file is read forward through the frame.
void FileFrame(int x, int y, int n, int rows, int r, uint32_t* values) {
  const size_t un = static_cast<size_t>(n);
  if (Image2.width <= 0 || Image2.height <= 0) {
    std::fill_n(values, un * static_cast<size_t>(rows), kGreyWord);
    return;
  }
  struct Stretch {
    int row, count;
    int64_t x0;
    size_t at;
  };
  std::vector<Stretch> stretches;
  stretches.reserve(static_cast<size_t>(rows));
  for (int v = 0; v < rows; ++v) {
    size_t at = static_cast<size_t>(v) * un;
    const size_t end = at + un;
    tilewalk::Walk(Image2.width, Image2.height, Image2.brick_shift, Image2.drop_shift, y + v * r, x, n, r, 0,
                   [&](int row, int64_t x0, int count) {
                     stretches.push_back(Stretch{row, count, x0, at});
                     at += static_cast<size_t>(count);
                   });
    std::fill(values + at, values + end, kGreyWord);
  }
  std::stable_sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.row < b.row; });
  for (const Stretch& s : stretches) ScaleLine2nd(s.row, static_cast<int>(s.x0), s.count, r, values + s.at);
}

}  // namespace

void Redraw2ndCanvas(int x, int y, int w, int h) {
  if (!Open() || !RgbCanvas2) return;
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  w = std::min(w, SCRX2 - x);
  h = std::min(h, SCRY2 - y);
  if (w < 1 || h < 1) return;
  if (SH_Show2nd) SH_Show2nd(RgbCanvas2, x, y, w, h);
}

int SecondViewWindow(int event) {
  if (event == XE_EXPOSE) Redraw2ndCanvas(0, 0, SCRX2, SCRY2);
  return event;
}

void Display2ndImage() {
  if (!Open() || !RgbCanvas2 || canvas_pixels != static_cast<size_t>(SCRX2) * static_cast<size_t>(SCRY2)) return;
  const int m = std::clamp(zf_mult, 1, view::kMaxMagnification);
  const int r = std::clamp(zf_div, 1, view::kMaxReduction);
  const int tw = SCRX2 / m, th = SCRY2 / m;
  img_x = img_x / r * r;
  img_y = img_y / r * r;
  int col0 = -img_x / r, row0 = -img_y / r, skip_x = 0, skip_y = 0;
  if (col0 < 0) {
    skip_x = -col0;
    col0 = 0;
  }
  if (row0 < 0) {
    skip_y = -row0;
    row0 = 0;
  }
  const int n = std::min(img_ex / r - skip_x, tw - col0);
  const int rows = std::min(img_ey / r - skip_y, th - row0);
  if (n < 1 || rows < 1) return;
  std::fill_n(RgbCanvas2, canvas_pixels, kGreyWord);
  const size_t un = static_cast<size_t>(n);
  std::vector<uint32_t> values(CurrentImage ? un : un * static_cast<size_t>(rows), kGreyWord);
  if (!CurrentImage) FileFrame(skip_x * r, skip_y * r, n, rows, r, values.data());
  const uint32_t mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFu;
  for (int v = 0; v < rows; ++v) {
    const int y = (skip_y + v) * r;
    uint32_t* out = RgbCanvas2 + (static_cast<size_t>(row0 + v) * m + (m - 1)) * SCRX2 + static_cast<size_t>(col0) * m;
    const uint32_t* shown = values.data();
    if (CurrentImage) {
      ScaleLineRepeat(y, skip_x * r, n, r, values.data());
      for (int i = 0; i < n; ++i) {
        // The mask bit comes off before the value indexes the map.
        const uint32_t index = values[static_cast<size_t>(i)] & mask;
        values[static_cast<size_t>(i)] =
            Image2.display_map && index < Image2.map_entries ? Image2.display_map[index] : kGreyWord;
      }
    } else {
      shown += static_cast<size_t>(v) * un;
    }
    for (int i = 0; i < n; ++i) std::fill_n(out + static_cast<size_t>(i) * m, m, shown[static_cast<size_t>(i)]);
    for (int k = 1; k < m; ++k)
      std::memcpy(out - static_cast<size_t>(k) * SCRX2, out, sizeof(uint32_t) * static_cast<size_t>(n) * m);
  }
  Redraw2ndCanvas(0, 0, SCRX2, SCRY2);
}

int View2ndImage(int mode) {
  if (mode == 1) {
    SV_Release();
    Image2.width = Image.width;
    Image2.height = Image.height;
    Image2.repeat_width = Image.repeat_width;
    Image2.repeat_height = Image.repeat_height;
    Image2.brick_shift = Image.brick_shift;
    Image2.drop_shift = Image.drop_shift;
    Image2.repeat_view = Image.repeat_view;
    Image2.resolution = Image.resolution;
    CurrentImage = 1;
    const uint32_t n = Image.ncolors;
    Image2.display_map = static_cast<uint32_t*>(std::calloc(std::max<uint32_t>(n, 1), sizeof(uint32_t)));
    if (!Image2.display_map) {
      mode = 0;
    } else {
      Image2.map_entries = n;
      for (uint32_t i = 0; i < n && Image.colors; ++i)
        Image2.display_map[i] = Q_RGB(Image.colors[i].r, Image.colors[i].g, Image.colors[i].b);
    }
  } else if (mode == 2) {
    char path[ZEF_DIALOG_PATH] = "";
    Menu(10);
    int chosen = 0;
    if (SH_Ask2ndFile) {
      chosen = SH_Ask2ndFile(path, sizeof path);
    } else {
      char folder[ZEF_DIALOG_PATH];
      std::snprintf(folder, sizeof folder, "%s", ZK_OpenFolder);
      chosen = ZK_OpenFileDialog(MSX[345], path, folder, nullptr);
    }
    Menu(11);
    if (!chosen || !path[0]) return 0;
    const int status = SV_LoadFile(path);
    if (status != 0) {
      errno = status;
      Error(nullptr);
      mode = 0;
      SV_Release();
    } else {
      CurrentImage = 0;
    }
  } else {
    mode = 0;
    SV_Release();
  }
  Gl.second_view_on = static_cast<uint8_t>(mode ? 1 : 0);
  zf_mult = zf_div = 1;
  SetWindowsLayout();
  if (mode) {
    SyncZoom = Image2.width == Image.width && Image2.height == Image.height;
    Compute2ndImageExtension();
    zf_mult = 1;
    zf_div = zf_div_max;
    img_x = img_y = -10000000;
    Compute2ndDisplayOrigin(0);
    Display2ndImage();
    // A file damaged or cut short after its first row: the first frame has
    // read it down to its last row; its error is given and the view closes.
    const int status = CurrentImage ? 0 : SV_CheckFile();
    if (status != 0) {
      errno = status;
      Error(nullptr);
      View2ndImage(0);
    }
  }
  return 0;
}

void View2ndImageOptions() {
  static XwMenuItem items[4];
  items[0] = {"Zoom automatico", XM_CHECK_ITEM | (SyncZoom ? XM_CHECKED : 0u), 10000, nullptr};
  items[1] = {"", 0, 0, nullptr};  // separator
  items[2] = {MSX[297], 0, 126, nullptr};
  items[3] = {nullptr, 0, 0, nullptr};
  const int code = ShellUI_Get()->popup_menu(items);
  if (code == 126) {
    View2ndImage(0);
  } else if (code == 10000) {
    SyncZoom = !SyncZoom;
    if (SyncZoom) {
      Compute2ndDisplayOrigin(0);
      Display2ndImage();
    }
  }
  if (SH_Inp) SH_Inp->type = 0;
}

// ---------------------------------------------------------------------------
// Zoom window

void ZW_Rect(int k, int largest, int tw, int th, int cx, int cy, int rect[4]) {
  const int f = std::max(1, largest - k + 1);
  rect[2] = tw * f;
  rect[3] = th * f;
  rect[0] = cx - rect[2] / 2;
  rect[1] = cy - rect[3] / 2;
}

int ZW_Key(int k, int largest, int key) {
  if ((key == XK_F1 + 7 || key == XK_F1 + 8) && k >= 3) return k - 1;
  if (key == XK_F1 + 9 && k < largest) return k + 1;
  return k;
}

void ZW_Accept(int k, int largest, int tw, int th, int px, int py) {
  const int f = std::clamp(largest - k + 1, 1, view::kMaxReduction);
  Gl.origin_x = px - tw * f / 2;
  Gl.origin_y = py - th * f / 2;
  Gl.reduction = static_cast<uint8_t>(f);
  Gl.magnification = 1;
}

namespace {

// The rectangle as a display-only outline in the overlay level.
void DrawZoomRect(const int rect[4]) {
  int x0 = rect[0], y0 = rect[1], x1 = rect[0] + rect[2], y1 = rect[1] + rect[3];
  GetDisplayXY(&x0, &y0);
  GetDisplayXY(&x1, &y1);
  const int m = std::max<int>(Gl.magnification, 1);
  x0 /= m;
  y0 /= m;
  x1 = x1 / m - 1;
  y1 = y1 / m - 1;
  const uint32_t white = 0xFFFFFFu;
  DrawSpan(y0, x0, x1, white);
  DrawSpan(y1, x0, x1, white);
  for (int row = y0 + 1; row < y1; ++row) {
    DrawSpan(row, x0, x0, white);
    DrawSpan(row, x1, x1, white);
  }
  SH_SetOverlayWriteRect(x0 * m, y0 * m, (x1 - x0 + 1) * m, (y1 - y0 + 1) * m);
}

void PointerPoint(int* x, int* y) {
  *x = std::clamp(SH_Inp ? SH_Inp->x : 0, 0, SCRX);
  *y = std::clamp(SH_Inp ? SH_Inp->y : 0, 0, SCRY);
  GetRealXY(x, y);
}

}  // namespace

int GetZoomWindow() {
  const int largest = std::max<int>(Gl.largest_reduction, 1);
  const int tw = std::max(1, SCRX / std::max<int>(Gl.tiles_across, 1));
  const int th = std::max(1, SCRY / std::max<int>(Gl.tiles_down, 1));
  SH_SetCursor(1025);
  SH_Overlay(8);
  SH_Overlay(3);
  int k = largest;
  int rect[4];
  int cx, cy;
  PointerPoint(&cx, &cy);
  ZW_Rect(k, largest, tw, th, cx, cy, rect);
  DrawZoomRect(rect);
  SH_Overlay(5);
  int result = 0;
  for (;;) {
    ++SH_EventsTaken;
    const int type = ShellView_Get()->grab_event();
    if (SH_Inp) SH_Inp->type = type;
    if (type == 0 && !ShellView_Get()->pointer_grabbed()) break;  // no more events: cancelled
    if (type == XK_F1 + 7 || type == XK_F1 + 8 || type == XK_F1 + 9 || type == XE_MOTION) {
      k = ZW_Key(k, largest, type);
      PointerPoint(&cx, &cy);
      SH_Overlay(8);
      ZW_Rect(k, largest, tw, th, cx, cy, rect);
      DrawZoomRect(rect);
      SH_Overlay(5);
      continue;
    }
    if (type == XE_PRESS1) {
      PointerPoint(&cx, &cy);
      ZW_Accept(k, largest, tw, th, cx, cy);
      result = 1;
      break;
    }
    if (type == XE_PRESS2) {
      if (Active_area >= 0) UpdateDisplay(1);
      break;
    }
  }
  SH_Overlay(8);
  SH_Overlay(5);
  SH_Overlay(4);
  SH_SetCursor(2048);
  if (SH_Inp) SH_Inp->type = 0;
  return result;
}
