// Random bytes as another design whose colourways an import window offers:
// every row is read within its own colour count, and copying any row into
// the open design's colourway stays within both.
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "fuzz/files/design_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzdesign::WriteInput("cw-import-fuzz", ".xpf", data, size);
  if (path.empty()) return 0;
  static bool opened = false;
  if (!opened) {
    fuzzdesign::OpenDesign();
    if (CW_Add() < 0) return 0;
    opened = true;
  }
  CwImportRec rec;
  if (CW_ImportRead(path.c_str(), &rec) == 0) {
    fuzzdesign::Check(rec.count >= 1 && rec.count <= CW_MAX, "import count");
    for (int row = 0; row < rec.count; ++row) {
      const int n = CW_ImportColorCount(&rec, row);
      volatile int sum = 0;
      for (int i = 0; i < n; ++i) sum = sum + rec.table[row].colors[i].red;
      CW_ImportCopy(&rec, row, 0);
      CW_ImportCopyFrom(&rec, row, row % (n + 1), 0, 1);
    }
  }
  CW_ImportFree(&rec);
  unlink(path.c_str());
  return 0;
}
