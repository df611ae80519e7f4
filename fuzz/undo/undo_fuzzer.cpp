// Random bytes as the file of a recorded sub-line step: undoing it must
// either refuse the file and leave every pixel as it was, or install only
// sub-lines that the line store holds as they are (nothing for the repair to
// mend, or never filled); redoing must give the state before the undo back.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"

namespace {

constexpr int kWidth = 2 * imagestore::kSubLineWidth + 52;  // sub-lines 1024, 1024, 52
constexpr int kRows = 3;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

std::vector<uint32_t> Pixels() {
  std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kRows);
  for (int y = 0; y < kRows; ++y)
    for (int s = 0; s < Image.sublines; ++s)
      ISL_unpack(y, s, out.data() + static_cast<size_t>(y) * kWidth + s * imagestore::kSubLineWidth);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    NewFreeImage();
    Image.width = kWidth;
    Image.height = kRows;
    Image.ncolors = 300;
    Image.mask_mode = 1;
    NewAllocColormap(nullptr);
    AllocImage(nullptr, 0);
  }
  U_MemoryBound = 0;  // the step goes to a file, which the input replaces
  U_Init();
  FillImage(0, 0);
  U_Start(U_LINES);
  const std::vector<uint32_t> span(1500, 7);
  EXP_LineWrite(span.data(), 1, 100, 1500);
  U_Stop();
  if (UndoCount != 1) return 0;
  FILE* f = std::fopen(L_Undo[0].path, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const auto before = Pixels();
  Undo();
  Check(UndoCount == 0, "the step is used up");
  if (RedoCount == 0) {
    Check(Pixels() == before, "a refused step changed the image");
  } else {
    // A sub-line never filled (no data) is a state the line store holds
    // after allocation; every other one must be whole.
    for (int y = 0; y < kRows; ++y)
      for (int s = 0; s < Image.sublines; ++s)
        if (SubData(&Image, static_cast<size_t>(y) * Image.sublines + s))
          Check(CheckSubLine(y, s) == 0, "installed a damaged sub-line");
    Redo();
    Check(Pixels() == before, "redo gives the image before the undo");
  }
  U_Reset();
  return 0;
}
