// Placeholder bodies of the calls not built yet: each fails with ZEF_ERR_USAGE.
#include <cerrno>

#include "zef.h"

namespace {
int Fail() {
  errno = ZEF_ERR_USAGE;
  return -1;
}
}  // namespace

ZefFile* ZEF_Open(const char*, const char*) { Fail(); return nullptr; }
int ZEF_Close(ZefFile*) { return 0; }
int ZEF_ReadIndexLine(ZefFile*, int, uint32_t*) { return Fail(); }
int ZEF_ReadRGBLine(ZefFile*, int, uint8_t*) { return Fail(); }
int ZEF_ReadRGBLine(ZefFile*, uint8_t*) { return Fail(); }
int ZEF_ReadMultiChannel(ZefFile*, int, uint8_t*) { return Fail(); }
int ZEF_SetImageType(ZefFile*, int) { return Fail(); }
int ZEF_WriteInfo(ZefFile*) { return Fail(); }
int ZEF_WriteRLELine(ZefFile*, const void*, int) { return Fail(); }
int ZEF_WriteIndexLine(ZefFile*, const uint16_t*) { return Fail(); }
int ZEF_WriteRGBLine(ZefFile*, const uint8_t*) { return Fail(); }
const ZefFormatRec* ZEF_FormatInfo(int* count) { if (count) *count = 0; return nullptr; }
void* XCD_Read(const char*) { Fail(); return nullptr; }
int XCD_Write(const char*, const void*) { return Fail(); }
