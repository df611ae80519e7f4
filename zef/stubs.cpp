// Placeholder bodies of the calls not built yet: each fails with ZEF_ERR_USAGE.
#include <cerrno>

#include "zef.h"

namespace {
// Sets errno and gives the -1 that the int and int64_t calls return directly; calls that return a
// pointer run it for errno alone and then return null.
int Fail() {
  errno = ZEF_ERR_USAGE;
  return -1;
}
}  // namespace

// Callers get null for every code, so the result must be tested before it is printed.
const char* ZEF_ErrorText(int) { return nullptr; }
int64_t XPF_ProtectionBytes(int) { return 0; }
XpfFile* XPFOpen(const char*, const char*) { Fail(); return nullptr; }
// Succeeds because XPFOpen here never yields a file, which leaves nothing to release.
int XPFClose(XpfFile*) { return 0; }
int XPFSetField(XpfFile*, int, const void*, int) { return Fail(); }
int XPFGetField(XpfFile*, int, void**) { return Fail(); }
int64_t XPFLoadField(XpfFile*, int, void*, int64_t) { return Fail(); }
int64_t XPFFieldBytes(XpfFile*, int) { return 0; }
int XPFInquire(XpfFile*, int) { return 0; }
// No call here hands out a block, so only the caller's pointer is cleared; a null argument is
// accepted.
void XPFFree(void** block, int, int) { if (block) *block = nullptr; }
int XPFWritePackedSubLine(XpfFile*, const void*, int) { return Fail(); }
int XPFWritePackedLine(XpfFile*, const void*, int) { return Fail(); }
int XPFWriteLine(XpfFile*, const uint32_t*) { return Fail(); }
int XPFReadPackedSubLine(XpfFile*, void*, int) { return Fail(); }
int XPFReadLine(XpfFile*, int, uint32_t*) { return Fail(); }
int XPFReadLine16(XpfFile*, int, uint16_t*) { return Fail(); }
int XPFReadPackedLine(XpfFile*, int, void*) { return Fail(); }
int XPFStripMask(XpfFile*, int) { return 0; }
// Returns -1 without touching errno, unlike the calls that go through Fail.
int64_t XPFFirstSubLineOffset(XpfFile*) { return -1; }
int XPFCopy(const char*, const char*, int (*)(int)) { return Fail(); }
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
// The count is zeroed along with the null table, so a loop over the formats runs no times.
const ZefFormatRec* ZEF_FormatInfo(int* count) { if (count) *count = 0; return nullptr; }
void ZEF_SetDialogHandler(ZefDialogHandler) {}
// The dialog calls return 0 and leave the caller's buffers and errno as they were, so nothing may
// be read from those buffers afterwards.
int ZEF_OpenFileDialog(const char*, char*, char*, const char*) { return 0; }
int ZEF_SaveFileDialog(const char*, char*, int*, int*, char*, const char*) { return 0; }
int ZEF_ListDirDialog(char*) { return 0; }
void ZEF_OpenFileDialogOptions(int) {}
int ZEF_GetSelectedColorways() { return 0; }
void ZEF_SetLocale(const char*) {}
void* XCD_Read(const char*) { Fail(); return nullptr; }
int XCD_Write(const char*, const void*) { return Fail(); }
