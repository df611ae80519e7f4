// What the shell's view tests share: the shell's global view state reset, the
// toolkit's windows forgotten between sessions, a design of random runs with
// a display map of hashed colours, and a canvas window of a given size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"

namespace viewtest {

// The top-level window of OpenCanvasIn.
inline XwWindow* canvas_parent = nullptr;

// One tile, 1:1, no overlay, film, frame or pivot mark, nothing loaded.
inline void ResetView() {
  GL_Reset();
  Gl.tiles_across = Gl.tiles_down = 1;
  Gl.magnification = Gl.reduction = 1;
  Gl.overlay_level = 0;
  Gl.film_display = 0;
  Gl.repeat_frame_on = Gl.pivot_mark_on = 0;
  Loaded_lines = 0;
}

// The shell's window handles, which an ended toolkit session leaves dangling.
inline void ForgetWindows() {
  Gl.main_window = Gl.canvas_window = Gl.status_bar_window = Gl.toolbar_window = nullptr;
  Gl.ruler_windows[0] = Gl.ruler_windows[1] = nullptr;
  Gl.scroll_bars[0] = Gl.scroll_bars[1] = nullptr;
  canvas_parent = nullptr;
}

// A w x h design of random runs (200 colours), its display map a hash of
// the stored value.
inline void MakeRandomImage(int w, int h, uint32_t seed) {
  storetest::NewImage(w, h, 200, 0, 9);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row = storetest::RandomRuns(rng, w, 40);
    ISL_store(y, -1, row.data());
  }
  const uint32_t entries = 2 * (RLE_size->capacity + 10);
  for (uint32_t v = 0; v < entries; ++v) Image.display_map[v] = (v * 2654435761u) & 0xFFFFFFu;
}

// A canvas window of w x h with the shell's canvases to match.
inline void OpenCanvas(int w, int h) {
  Gl.canvas_window = XwCreate(-215, 0, 0, w, h, nullptr);
  ASSERT_NE(Gl.canvas_window, nullptr);
  ASSERT_EQ(SH_AllocCanvases(w, h), 0);
  ComputeImageExtension();
}

// The canvas window as the program has it: a virtual window of a top-level
// window, drawing into a ring surface of its own when own is set (else into
// the top-level window's).
inline void OpenCanvasIn(int w, int h, bool own) {
  canvas_parent = XwCreate(-215, 0, 0, std::max(w, 300) + 30, std::max(h, 200) + 20, nullptr);
  ASSERT_NE(canvas_parent, nullptr);
  Gl.canvas_window = XwCreate(canvas_parent, 20, 10, w, h, nullptr);
  ASSERT_NE(Gl.canvas_window, nullptr);
  XwShow(Gl.canvas_window, 1);
  if (own) {
    ASSERT_EQ(XwOwnSurface(Gl.canvas_window), 1);
  }
  ASSERT_EQ(SH_AllocCanvases(w, h), 0);
  ComputeImageExtension();
}

// Undoes OpenCanvas or OpenCanvasIn and the view's state, and turns the
// repeat view off.
inline void CloseCanvas() {
  VIEW_Reset();
  if (Gl.canvas_window) XwDestroy(Gl.canvas_window);
  if (canvas_parent) XwDestroy(canvas_parent);
  canvas_parent = nullptr;
  GL_Reset();
  Gl.canvas_window = nullptr;
  Image.repeat_view = 0;
}

}  // namespace viewtest
