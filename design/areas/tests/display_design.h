// The design the areas' display tests work on: 200 x 120 pixels of twelve
// colours in diagonal bands, shown at 1:1 from the canvas's corner, with the
// canvas read back and rectangles copied into areas as the Area menu does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/areas/areas_toolkit.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/xdisplay.h"
#include "toolkit/xw.h"

namespace areadisplay {

constexpr int kW = 200, kH = 120;

inline uint32_t ColourOf(uint32_t v) { return (v * 2654435761u) & 0xFFFFFFu; }
inline uint32_t ValueAt(int x, int y) { return static_cast<uint32_t>((x / 5 + y / 3) % 12); }

inline void MakeDesign() {
  storetest::NewImage(kW, kH, 16, 0, 0);
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = ValueAt(x, y);
    ISL_store(y, -1, row.data());
  }
  for (uint32_t v = 0; v < 16; ++v) {
    const uint32_t c = ColourOf(v);
    Image.colors[v] = ColorEntry{0, static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                                 static_cast<uint8_t>((c >> 16) & 0xFF)};
  }
  for (uint32_t v = 0; v < 2 * (RLE_size->capacity + 10); ++v) Image.display_map[v] = ColourOf(v & 15);
  Image.state = IMG_STATE_SAVED;
  Gl.magnification = Gl.reduction = 1;
}

// No areas, no undo history, the design made afresh and drawn at 1:1 from
// its corner, without its repeat.
inline void ShowDesign() {
  ZK_InstallAreaWindows();
  Areas_Reset();
  U_Reset();
  MakeDesign();
  Image.repeat_view = 0;
  SetWindowsLayout();
  ComputeImageExtension();
  Gl.origin_x = Gl.origin_y = 0;
  DisplayImage(1);
  testsupport::Settle();
}

// The canvas window's pixels as drawn (0x00RRGGBB, the toolkit's store).
inline std::vector<uint32_t> Screen(int w = kW, int h = kH) {
  testsupport::Settle();
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(static_cast<uint32_t>(XwReadPixel(Gl.canvas_window, x, y)) & 0xFFFFFF);
  return out;
}

// Copies a rectangle of the design into a new area at (x, y), as a copy of
// the Area menu makes it (the cut-out into a temporary area file); the new
// area's number, -1 when it failed.
inline int CopyArea(int x, int y, int w, int h) {
  char path[imagestore::kPathBytes];
  std::snprintf(path, sizeof path, "%s", OS_TempFile("area"));
  if (_CutRectangle(path, y, x, h, w) != 0) return -1;
  if (Load_area(path, x, y, areas::LOAD_OWN_COLORS, 0) != 0) return -1;
  return Next_area - 1;
}

}  // namespace areadisplay
