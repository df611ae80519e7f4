// The file manager's preview: the facts of the shown file's header, its
// colour bar, and the thumbnail computed by one worker thread into Icon
// while the window keeps working. The state word D_State and every Icon
// pixel are atomic; the window marks the thread running before it starts
// it, and only joins it before the file is closed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "design/files/fman_internal.h"

// Shows a file's facts, colour bar and thumbnail. StartDisplayImageInfo ends the previous preview,
// opens the file, fills FM_Bar and FM_Info itself and then starts a worker that scales rows into
// Icon. This word is 0 when idle, 1 while running, 2 when a stop is asked and 3 when the worker
// has ended; FM_PreviewTick polls it and turns 3 back into 0. The file stays open until
// StopDisplayImageInfo has joined the worker.
std::atomic<int> D_State{0};
std::atomic<uint32_t> Icon[FM_ICON_W * FM_ICON_H];
FmImageInfo FM_Info;
std::vector<FmBarBox> FM_Bar;

namespace {

ZefFile* zef_fp = nullptr;
// A negative value means there is no thread to join.
OsThread preview_thread = -1;

void ClearIcon() {
  for (auto& p : Icon) p.store(0xFFFFFF, std::memory_order_relaxed);
}

void* ComputeImagePreview(void* argument) {
  ZefFile* f = static_cast<ZefFile*>(argument);
  const int w = f ? f->info->width : 0, h = f ? f->info->height : 0;
  // The larger ratio makes the whole image fit. For an icon of 200 by 100, an image of 1000 by 300
  // gives a scale of 5 and a thumbnail of 200 by 60.
  const double scale = w > 0 && h > 0 ? std::max(w / double(FM_ICON_W), h / double(FM_ICON_H)) : 0;
  const int pw = scale > 0 ? std::min(FM_ICON_W, static_cast<int>(w / scale)) : 0;
  const int ph = scale > 0 ? std::min(FM_ICON_H, static_cast<int>(h / scale)) : 0;
  // An extremely narrow image can shrink to 0 pixels on one side; it then counts as idle at once,
  // with the icon left white.
  if (pw <= 0 || ph <= 0) {
    D_State.store(0);
    return nullptr;
  }
  const int x0 = (FM_ICON_W - pw) / 2, y0 = (FM_ICON_H - ph) / 2;
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3 + 10000);
  // A stop is noticed between rows, so the joining thread waits for one row at most.
  for (int r = 0; r < ph && D_State.load() != 2; ++r) {
    // Takes the nearest earlier source row: at scale 5, row 3 reads row 15. The minimum guards the
    // last row against rounding.
    const int sy = std::min(h - 1, static_cast<int>(r * scale));
    if (ZEF_ReadRGBLine(f, sy, row.data()) != 0) break;
    std::atomic<uint32_t>* out = Icon + static_cast<size_t>(y0 + r) * FM_ICON_W + x0;
    for (int j = 0; j < pw; ++j) {
      const uint8_t* p = row.data() + 3 * static_cast<size_t>(std::min(w - 1, static_cast<int>(j * scale)));
      out[j].store(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16,
                   std::memory_order_relaxed);
    }
  }
  // Stored after the last pixel, so whoever reads 3 also sees the finished icon. It is set after a
  // stop or a read error too.
  D_State.store(3);
  return nullptr;
}

void TakeInfo() {
  FM_Info = FmImageInfo{};
  if (!zef_fp) return;
  const ZefImageInfo& h = *zef_fp->info;
  FM_Info.valid = true;
  FM_Info.res_x = h.resolution;
  // A file without a vertical resolution uses the horizontal one for both.
  FM_Info.res_y = h.resolution_y > 0 ? h.resolution_y : h.resolution;
  FM_Info.width = h.width;
  FM_Info.height = h.height;
  FM_Info.repeat_width = h.repeat_width;
  FM_Info.repeat_height = h.repeat_height;
  FM_Info.brick = h.brick_shift;
  FM_Info.drop = h.drop_shift;
  FM_Info.pair_a = h.pivot_x;
  FM_Info.pair_b = h.pivot_y;
  FM_Info.colors = h.colors;
  FM_Info.layers = h.layers;
  FM_Info.colorways = h.colorways;
}

void TakeBar() {
  FM_Bar.clear();
  if (!zef_fp) return;
  const ZefImageInfo& h = *zef_fp->info;
  // Spreads n boxes over 276 units. Four boxes start at 0, 69, 138 and 207 with a size of 70, one
  // more than their distance, so rounding leaves no gaps.
  auto boxes = [](int n, auto color_of) {
    for (int i = 0; i < n; ++i)
      FM_Bar.push_back({static_cast<int>(std::trunc(i * 276.0 / n)), static_cast<int>(std::trunc(1 + 276.0 / n)), color_of(i)});
  };
  // Layers take precedence; without them the palette is shown only for 1 to 32 colours, otherwise
  // the bar stays empty.
  if (h.layers > 0 && h.layer_table) {
    boxes(h.layers, [&](int i) {
      const ZefLayerInfo& l = h.layer_table[i];
      return uint32_t(l.red) | uint32_t(l.green) << 8 | uint32_t(l.blue) << 16;
    });
  } else if (h.layers == 0 && h.colors > 0 && h.colors < 33 && h.color_table) {
    boxes(h.colors, [&](int i) {
      const uint8_t* c = h.color_table + 4 * i;
      return uint32_t(c[1]) | uint32_t(c[2]) << 8 | uint32_t(c[3]) << 16;
    });
  }
}

}  // namespace

void StopDisplayImageInfo() {
  if (preview_thread >= 0) {
    int expected = 1;
    // Only a running worker is asked to stop; the exchange leaves a 0 or 3 stored in the meantime
    // alone.
    D_State.compare_exchange_strong(expected, 2);
    OS_WaitThread(preview_thread);
    preview_thread = -1;
  }
  if (zef_fp) {
    // The worker reads through this file, so closing must follow the join.
    ZEF_Close(zef_fp);
    zef_fp = nullptr;
  }
}

void StartDisplayImageInfo(const char* path) {
  StopDisplayImageInfo();
  D_State.store(0);
  FM_Info = FmImageInfo{};
  FM_Bar.clear();
  ClearIcon();
  if (!path) return;
  zef_fp = ZEF_Open(path, "r");
  if (!zef_fp) return;
  // Both read the header before the worker exists, so the two threads do not use the file at once.
  TakeBar();
  TakeInfo();
  // Running before the thread exists: a stop asked at once is never lost.
  D_State.store(1);
  preview_thread = OS_StartThread(ComputeImagePreview, zef_fp);
  // Without a thread nobody would ever leave state 1, and the tick would report work for ever.
  if (preview_thread < 0) D_State.store(0);
}

// True while the worker runs and once more after its end, so the caller gets one pass with the
// complete icon.
bool FM_PreviewTick() {
  const int s = D_State.load();
  if (s == 0) return false;
  if (s == 3) D_State.store(0);
  return true;
}

void FM_InfoTexts(std::string out[8]) {
  for (int i = 0; i < 8; ++i) out[i].clear();
  if (!FM_Info.valid) return;
  const FmImageInfo& f = FM_Info;
  char a[40], b[40];
  if (f.colors) out[0] = std::to_string(f.colors);
  if (f.colorways) out[1] = std::to_string(f.colorways);
  if (f.layers) out[2] = std::to_string(f.layers);
  const int ru = FM.res_unit ? FM.res_unit : 4;
  if (f.res_x != 0) {
    res2str(a, f.res_x, ru);
    out[3] = a;
    if (f.res_y != f.res_x) out[3] += std::string(", ") + res2str(b, f.res_y, ru);
  }
  auto pair = [&](int x, int y) {
    const int du = FM.dim_unit ? FM.dim_unit : 1;
    // Two buffers are needed because both texts are used in the same expression.
    return std::string(dim2str(a, x, du, f.res_x)) + ", " + dim2str(b, y, du, f.res_y);
  };
  out[4] = pair(f.width, f.height);
  if (f.repeat_width && f.repeat_height) out[5] = pair(f.repeat_width, f.repeat_height);
  if (f.brick || f.drop) out[6] = pair(f.brick, f.drop);
  if (f.pair_a || f.pair_b) out[7] = pair(f.pair_a, f.pair_b);
}
