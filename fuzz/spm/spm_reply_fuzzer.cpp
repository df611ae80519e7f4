// Feeds one input to a reader of instrument replies: the first byte chooses
// the reader (Gretag numbers, spectrum and colorimetry, X-Rite bands and
// error, Minolta bands and error), the rest is the reply, in a block of
// exactly its size so that any read past it is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "design/charts/spm/spm_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const int reader = data[0] % 7;
  const int length = static_cast<int>(size - 1);
  std::unique_ptr<char[]> reply(new char[length > 0 ? length : 1]);
  if (length > 0) std::memcpy(reply.get(), data + 1, length);
  const char* text = reply.get();
  float bands[SPM_BANDS];
  double numbers[48];
  float values[3];
  int type = 0, second = 0, error = 0;
  switch (reader) {
    case 0: SpmGretagNumbers(text, length, numbers, 48); break;
    case 1: SpmGretagSpectrum(text, length, &type, &second, &error, bands); break;
    case 2: SpmGretagColorimetry(text, length, &type, &second, values, &error); break;
    case 3: SpmXriteBands(text, length, bands); break;
    case 4: SpmXriteError(text, length); break;
    case 5: SpmMinoltaBands(text, length, bands); break;
    case 6: SpmMinoltaError(text, length); break;
  }
  return 0;
}
