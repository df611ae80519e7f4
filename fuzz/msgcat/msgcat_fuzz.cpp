// Feeds arbitrary bytes to the catalogue reader and checks that every slot
// ends up a terminated text of at most one piece.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "msgcat/msgcat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * 65536) return 0;
  int result = MSG_LoadBytes({data, size});
  if (result != MSG_OK && result != MSG_OVERFLOW) abort();
  for (auto& slot : MSX)
    if (strnlen(slot, sizeof slot) > MSG_LINE_MAX) abort();
  return 0;
}
