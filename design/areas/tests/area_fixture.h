// Helpers of the area tests: a fresh indexed or layered image, area files
// written through the image-file library, and a fixture that clears the
// areas, the undo history and the global state around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/globals.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "testsupport/testsupport.h"

namespace areatest {

struct AreaSpec {
  int w = 0, h = 0;
  std::vector<ColorEntry> colors;
  std::vector<uint32_t> pixels;  // w x h stored values (mask bit allowed)
  int b = 0;                     // 0: from the colour count
  int mask_mode = 0;
  int brick = 0, drop = 0;
  double resolution = 0;
  std::vector<LayerRec> layers;
  std::vector<uint8_t> levels;   // colours x layers
  std::vector<OutlinePoint> outline;  // empty: the loader's rectangle
};

// The stored values of an area or design file; w is -1 when it cannot be
// read whole.
struct Pixels {
  int w = -1, h = 0;
  std::vector<uint32_t> v;
};

inline Pixels ReadPixels(const std::string& path) {
  Pixels p;
  XpfFile* f = XPFOpen(path.c_str(), "r");
  if (!f || !f->header) {
    XPFClose(f);
    return p;
  }
  p.w = f->header->width;
  p.h = f->header->height;
  p.v.resize(static_cast<size_t>(p.w) * p.h);
  for (int y = 0; y < p.h; ++y)
    if (XPFReadLine(f, y, p.v.data() + static_cast<size_t>(y) * p.w) < 0) p.w = -1;
  XPFClose(f);
  return p;
}

// Writes an area file; true when written.
inline bool WriteArea(const std::string& path, const AreaSpec& s) {
  XpfFile* f = XPFOpen(path.c_str(), "w");
  if (!f) return false;
  XpfImageHeader h{};
  h.width = s.w;
  h.height = s.h;
  h.brick_shift = s.brick;
  h.drop_shift = s.drop;
  h.colors = static_cast<uint32_t>(s.colors.size());
  h.resolution = s.resolution;
  h.size_class = static_cast<uint8_t>(s.b ? s.b : ZEF_BestClass(static_cast<int64_t>(s.colors.size())));
  h.mask_mode = static_cast<uint8_t>(s.mask_mode);
  h.image_type = s.layers.empty() ? IMG_TYPE_INDEXED : IMG_TYPE_LAYERED;
  bool ok = XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 &&
            XPFSetField(f, XPF_FIELD_COLORS, s.colors.data(), static_cast<int>(s.colors.size())) == 0;
  if (ok && !s.layers.empty())
    ok = XPFSetField(f, XPF_FIELD_LAYERS, s.layers.data(), static_cast<int>(s.layers.size())) == 0 &&
         XPFSetField(f, XPF_FIELD_COMBINATIONS, s.levels.data(), 1) == 0;
  if (ok && !s.outline.empty())
    ok = XPFSetField(f, XPF_FIELD_OUTLINE, s.outline.data(), static_cast<int>(s.outline.size())) == 0;
  for (int y = 0; ok && y < s.h; ++y) ok = XPFWriteLine(f, s.pixels.data() + static_cast<size_t>(y) * s.w) == 0;
  if (!ok) {
    XPFDiscard(f);
    return false;
  }
  return XPFClose(f) == 0;
}

// Writes rows of red, green, blue bytes as a PNG file; true when written.
inline bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  ZefFile* z = ZEF_Open(path.c_str(), "w");
  if (!z) return false;
  z->info->width = w;
  z->info->height = h;
  ZEF_SetImageType(z, ZEF_TYPE_RGB);
  bool ok = ZEF_WriteInfo(z) == 0;
  for (int y = 0; ok && y < h; ++y) ok = ZEF_WriteRGBLine(z, rgb.data() + static_cast<size_t>(y) * w * 3) == 0;
  return ZEF_Close(z) == 0 && ok;
}

inline std::vector<ColorEntry> Grey(int n) {
  std::vector<ColorEntry> c;
  for (int i = 0; i < n; ++i) c.push_back({0, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i * 13)});
  return c;
}

class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Areas_Reset();
    GL_Reset();
    U_Reset();
    folder_ = testsupport::NewFolder("areas");
  }
  void TearDown() override {
    Areas_Reset();
    U_Reset();
  }
  // An indexed image of n colours, every pixel colour 0.
  void Indexed(int w, int h, uint32_t n) { storetest::NewImage(w, h, n); }
  // Writes and loads an area at (x, y); the area's index.
  int Load(const AreaSpec& s, int x, int y, int flags = areas::LOAD_USER_FILE) {
    const std::string path = folder_ + "/a" + std::to_string(counter_++) + ".xpf";
    EXPECT_TRUE(WriteArea(path, s));
    if (Load_area(path.c_str(), x, y, flags, 0) != 0) return -1;
    return Next_area - 1;
  }
  std::string folder_;
  int counter_ = 0;
};

// Every pixel of Image row y (span reader).
inline std::vector<uint32_t> RowOf(int y) {
  std::vector<uint32_t> row(static_cast<size_t>(Image.width));
  EXP_LineRead(row.data(), y, 0, Image.width);
  return row;
}

}  // namespace areatest
