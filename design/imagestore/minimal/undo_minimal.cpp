// MINIMAL BODIES of the undo calls, standing in until undo and redo are built:
// no step is ever open, so saving a sub-line only releases it when asked.
// Remove this file when the undo module lands.
#include "imagestore.h"
#include "undo.h"

int U_StoreImage(int row, int sub, int release) {
  if (!Image.rows || row < 0 || row >= Image.height || sub < 0 || sub >= Image.sublines) return 1;
  const size_t i = static_cast<size_t>(row) * Image.sublines + static_cast<size_t>(sub);
  const uint16_t word = Image.lengths[i];
  if (release == 1 && Image.data[i] && !(word & imagestore::kLengthNotOwned)) {
    free_i(Image.data[i], word & imagestore::kLengthMask);
    Image.data[i] = nullptr;
  }
  return 1;
}

void U_Start(int) {}
void U_Stop() {}
void U_Reset() {}
