// The preview server's answer, any bytes: width and line count held to the
// canvas, nothing written past it, the rest read and dropped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "printmanager/printmanager.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size, at;
};

int Read(void* context, void* buffer, int n) {
  Input* in = static_cast<Input*>(context);
  if (n < 0 || in->size - in->at < static_cast<size_t>(n)) return 0;
  memcpy(buffer, in->data + in->at, static_cast<size_t>(n));
  in->at += static_cast<size_t>(n);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int X = 37, Y = 23;
  std::vector<uint32_t> canvas(X * Y + 8, 0xA5A5A5A5u);
  Input in{data, size, 0};
  const int r = PM_ReadPreview(Read, &in, canvas.data(), X, Y);
  if (r != 0 && r != 1) abort();
  for (size_t i = X * Y; i < canvas.size(); ++i)
    if (canvas[i] != 0xA5A5A5A5u) abort();
  return 0;
}
