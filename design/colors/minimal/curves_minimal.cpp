// MINIMAL BODIES of the curve editor until it is built: the editor opens on
// the curve it is given and leaves it as it is (the output curve takes the
// input records' values, the identity when reset); nothing is read from or
// written to a curve file.
#include <cstring>

#include "design/colors/colors.h"

namespace {
const CurveInput* bound_input = nullptr;
int bound_count = 0;
uint8_t* bound_output = nullptr;

void FillOutput() {
  if (!bound_output) return;
  for (int i = 0; i < bound_count && i < 256; ++i)
    bound_output[i] = bound_input ? static_cast<uint8_t>(bound_input[i].tone) : static_cast<uint8_t>(i);
}
}  // namespace

void CC_ResetLinear() {}
void CC_SetLinear(const uint8_t*) {}
void CC_SetData(const CurveInput* input, int count, uint8_t* output) {
  bound_input = input;
  bound_count = count;
  bound_output = output;
}
void CC_SetOptions(int) {}
void CC_SetTitle(const char*) {}
// The editor never shows: opening fills the output and reports no window.
int CC_Main(int op) {
  if (op == 3) FillOutput();
  if (op == 4) bound_output = nullptr;
  return 0;
}
void CC_Update() {}
void CC_Reset() {
  for (int i = 0; bound_output && i < bound_count && i < 256; ++i) bound_output[i] = static_cast<uint8_t>(i);
}
int CC_GetInterpMode() { return 1; }
int CC_Load(const char*) { return 0; }
int CC_Save(const char*) { return 0; }
// No curve file is read: the caller keeps its own curve.
int CC_GetCurve(const char*, uint8_t*) { return 0; }
