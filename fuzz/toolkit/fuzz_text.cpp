// Text that reaches the toolkit from the windowing system (UTF-8 of edit
// boxes, titles, file names) is converted to Mac Roman and back: any bytes,
// any output size, no overrun, always NUL-terminated.
#include <cstdint>
#include <cstring>
#include <string>

#include "toolkit/xw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cap = size ? data[0] % 64 + 1 : 1;
  std::string mac(cap, '\x7f');
  size_t n = XwUtf8ToMacRoman(text.c_str(), mac.data(), cap);
  if (n >= cap || mac[n] != 0) __builtin_trap();
  std::string utf8(cap * 3, '\x7f');
  size_t m = XwMacRomanToUtf8(text.c_str(), utf8.data(), utf8.size());
  if (m >= utf8.size() || utf8[m] != 0) __builtin_trap();
  return 0;
}
