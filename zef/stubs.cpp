// Placeholder bodies of the calls not built yet: each fails with ZEF_ERR_USAGE.
#include <cerrno>

#include "zef.h"

namespace {
int Fail() {
  errno = ZEF_ERR_USAGE;
  return -1;
}
}  // namespace

void* XCD_Read(const char*) { Fail(); return nullptr; }
int XCD_Write(const char*, const void*) { return Fail(); }
