// The report's drawing operations as a PDF document through libharu: one
// document at a time, millimetres from the page's top left mapped to points
// from its bottom left. Texts are Mac Roman and shown in the built-in
// Helvetica with Mac Roman encoding. Owns the open document until PDF_EndDoc.
#include <hpdf.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "design/charts/report_internal.h"
#include "platform/platform.h"

namespace {

HPDF_Doc doc = nullptr;
HPDF_Page page = nullptr;
HPDF_Font font = nullptr;
int page_height = 0;  // points
HPDF_STATUS failure = HPDF_OK;  // the first error libharu reported

void OnError(HPDF_STATUS error, HPDF_STATUS, void*) {
  if (failure == HPDF_OK) failure = error;
}

constexpr double kPoints = 72.0 / 25.4;

void UseFont(int size) {
  if (page && font) HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
}

// A rectangle path: lower left corner and size in points.
void RectPath(float x, float y, float w, float h) {
  HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(x * kPoints),
                      static_cast<HPDF_REAL>(page_height - (y + h) * kPoints),
                      static_cast<HPDF_REAL>(w * kPoints), static_cast<HPDF_REAL>(h * kPoints));
}

}  // namespace

int PDF_BeginDoc() {
  PDF_EndDoc(nullptr);
  failure = HPDF_OK;
  doc = HPDF_New(OnError, nullptr);
  if (!doc) {
    errno = ENOMEM;
    return -1;
  }
  font = HPDF_GetFont(doc, "Helvetica", "MacRomanEncoding");
  if (!font || failure != HPDF_OK) {
    errno = EIO;
    return -1;
  }
  return 0;
}

void PDF_AddPage(int w, int h) {
  if (!doc) return;
  page_height = static_cast<int>(h * 72 / 25.4);
  page = HPDF_AddPage(doc);
  if (!page) return;
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(static_cast<int>(w * 72 / 25.4)));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(page_height));
}

void PDF_SetColor(int r, int g, int b) {
  if (!page) return;
  HPDF_Page_SetRGBStroke(page, r / 255.0f, g / 255.0f, b / 255.0f);
  HPDF_Page_SetRGBFill(page, r / 255.0f, g / 255.0f, b / 255.0f);
}

void PDF_DrawRect(float x, float y, float w, float h) {
  if (!page) return;
  RectPath(x, y, w, h);
  HPDF_Page_Stroke(page);
}

void PDF_FillRect(float x, float y, float w, float h) {
  if (!page) return;
  RectPath(x, y, w, h);
  HPDF_Page_Fill(page);
}

void PDF_DrawLine(float x1, float y1, float x2, float y2) {
  if (!page) return;
  HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(x1 * kPoints), static_cast<HPDF_REAL>(page_height - y1 * kPoints));
  HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(x2 * kPoints), static_cast<HPDF_REAL>(page_height - y2 * kPoints));
  HPDF_Page_Stroke(page);
}

void PDF_DrawText(const char*, int size, float x, float y, const char* text) {
  if (!page || !text || !text[0]) return;
  UseFont(size);
  HPDF_Page_BeginText(page);
  HPDF_Page_MoveTextPos(page, static_cast<HPDF_REAL>(x * kPoints),
                        static_cast<HPDF_REAL>(page_height - y * kPoints - 10));
  HPDF_Page_ShowText(page, text);
  HPDF_Page_EndText(page);
}

int PDF_TextWidth(const char*, int size, const char* text) {
  if (!page || !text || !text[0]) return 0;
  UseFont(size);
  const double width = HPDF_Page_TextWidth(page, text);
  return width > 0 ? static_cast<int>(width * 25.4 / 72) : 0;
}

int PDF_EndDoc(const char* path) {
  if (!doc) return path ? (errno = EINVAL, -1) : 0;
  int result = 0;
  if (path) {
    // The document is made in memory and then replaces the file whole, so a
    // failed write leaves an earlier file as it was.
    std::vector<uint8_t> bytes;
    if (failure == HPDF_OK && HPDF_SaveToStream(doc) == HPDF_OK) {
      bytes.resize(HPDF_GetStreamSize(doc));
      HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
      HPDF_ResetStream(doc);
      const HPDF_STATUS read = HPDF_ReadFromStream(doc, bytes.data(), &size);
      if ((read != HPDF_OK && read != HPDF_STREAM_EOF) || size != bytes.size()) bytes.clear();
    }
    if (bytes.empty() || failure != HPDF_OK) {
      errno = EIO;
      result = -1;
    } else if (!OS_ReplaceFile(path, bytes.data(), bytes.size(), 0666, OS_SAFE_UMASK)) {
      result = -1;
    }
  }
  const int saved = errno;
  HPDF_Free(doc);
  errno = saved;
  doc = nullptr;
  page = nullptr;
  font = nullptr;
  page_height = 0;
  return result;
}
