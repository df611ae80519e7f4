// Designs of every stored form for the tests of the whole-image writers, and
// the work file read back as plain pixel values.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"

namespace geomtest {

// One stored form: size class and mask mode.
struct Form {
  int b;
  int mask_mode;
  const char* name;
};
inline const Form kForms[] = {
    {8, 0, "runs"},       {8, 2, "runs masked"},   {16, 0, "raw16"},
    {17, 0, "raw16 c17"}, {17, 2, "raw24 c17 masked"}, {20, 0, "raw24"},
    {20, 2, "raw24 masked"},
};

// Sizes every writer meets: single pixel, tiny, and rows across sub-lines
// whose width is not a multiple of the sub-line.
struct Size {
  int w, h;
};
inline const Size kSizes[] = {{1, 1}, {3, 2}, {7, 5}, {1100, 3}, {2051, 2}};

// Pixels row by row.
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> v;
  uint32_t at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

// A fresh edited image of the form with runs of random values; its pixels.
inline Pixels Make(const Form& f, int w, int h, unsigned seed = 1, int max_run = 40) {
  storetest::NewImage(w, h, 50, f.mask_mode, f.b);
  std::mt19937 rng(seed * 7919u + static_cast<unsigned>(w * 31 + h + f.b));
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row = storetest::RandomRuns(rng, w, max_run);
    ISL_store(y, -1, row.data());
  }
  Pixels p;
  p.w = w;
  p.h = h;
  p.v = storetest::StoredPixels();
  return p;
}

// The image as it is now.
inline Pixels Current() {
  Pixels p;
  p.w = Image.width;
  p.h = Image.height;
  p.v = storetest::StoredPixels();
  return p;
}

// A native file's header and pixels; w = -1 when it cannot be read.
inline Pixels Read(const std::string& path, XpfImageHeader* head = nullptr) {
  Pixels p;
  p.w = -1;
  XpfFile* f = XPFOpen(path.c_str(), "r");
  if (!f) return p;
  XpfImageHeader* hd = nullptr;
  if (XPFGetField(f, XPF_FIELD_HEADER, &hd) > 0) {
    if (head) *head = *hd;
    p.w = hd->width;
    p.h = hd->height;
    p.v.resize(static_cast<size_t>(p.w) * p.h);
    for (int y = 0; y < p.h; ++y)
      if (XPFReadLine(f, y, p.v.data() + static_cast<size_t>(y) * p.w) < 0) p.w = -1;
    XPFFree(&hd, XPF_FIELD_HEADER, 1);
  }
  XPFClose(f);
  return p;
}

// Test base: a private folder with the work file in it.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::NewFolder("geom");
    std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/area.xpf", folder_.c_str());
    Gl.image_path[0] = 0;
    recorder::SetMainWindow(true);
    recorder::confirm_calls = 0;
  }
  std::string folder_;
};

}  // namespace geomtest
