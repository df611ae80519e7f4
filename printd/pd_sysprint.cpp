// The system printer driver ("MacOSX", the stored name of this driver and of
// its printer ids): all page files of a request printed as one document on a
// destination of the system print service, through the system printing
// manager (platform/syspr.h). The printer record's name is the destination's
// id; the profile's ".cfg" file holds the print settings as job options,
// "name=value" separated by white space.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/syspr.h"
#include "printd/pd_driver_internal.h"
#include "printd/printd.h"
#include "printd/pd_reset.h"

namespace {

SpJob* Job = nullptr;
int SessionStatus = 0;
bool PageFailed = false;  // a failed page cancels the document

constexpr int kNoDocument = 10;   // "The print document cannot be started"
constexpr int kNoSettings = 11;   // "The printer profile cannot be loaded"
constexpr int kNoPaper = 13;      // "Paper size too small"

int Mm(int hundredths) { return static_cast<int>(SP_Points(hundredths) * 25.4 / 72 + 0.5); }

// The stored print settings of the request's profile. 1 when read and valid.
int LoadSettings(std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  const size_t pn = strnlen(PD_Rq.profile, sizeof PD_Rq.profile);
  if (pn == 0 || pn == sizeof PD_Rq.profile || memchr(PD_Rq.profile, '/', pn) || strchr(PrinterID, '/') ||
      strcmp(PD_Rq.profile, "..") == 0 || strcmp(PrinterID, "..") == 0)
    return 0;
  int fd = PD_OpenPrinterFile((std::string(PD_Rq.profile, pn) + ".cfg").c_str());
  if (fd < 0) return 0;
  std::vector<uint8_t> bytes(PD_SETTINGS_MAX + 1);
  const ssize_t n = OS_ReadFull(fd, bytes.data(), bytes.size());
  close(fd);
  if (n < 0) return 0;
  return PD_ParseSettings(std::span<const uint8_t>(bytes.data(), static_cast<size_t>(n)), out) == 0;
}

}  // namespace

int PD_ParseSettings(std::span<const uint8_t> bytes, std::vector<std::pair<std::string, std::string>>* out) {
  return PR_ParseSystemSettings(bytes, out);
}

namespace {

int OriginX = 0, OriginY = 0;  // the printable area's corner on the sheet, in pixels

int DocumentStart() {
  if (Job) return 0;
  SessionStatus = 0;
  PageFailed = false;
  char dest[sizeof PR_act.name + 1];
  snprintf(dest, sizeof dest, "%.*s", static_cast<int>(sizeof PR_act.name), PR_act.name);
  std::vector<SpMedia> media;
  int n = SP_Media(dest, &media);
  if (n < 0) return SessionStatus = n;
  // The paper of the request, or (none) the smallest format holding the page.
  int pw = 0, ph = 0;
  if (PD_Rq.paper < 150) {
    pw = PR_act.papers[PD_Rq.paper].width;
    ph = PR_act.papers[PD_Rq.paper].height;
  }
  const double need_w = PR_Res > 0 ? PR_Szx * 25.4 / PR_Res : 0, need_h = PR_Res > 0 ? PR_Szy * 25.4 / PR_Res : 0;
  const SpMedia* chosen = nullptr;
  for (const SpMedia& m : media) {
    if (Mm(m.width) == 0 || Mm(m.length) == 0) continue;
    const int printable_w = Mm(m.width - m.left - m.right), printable_h = Mm(m.length - m.top - m.bottom);
    if (pw > 0 && ph > 0) {
      if (printable_w == pw && printable_h == ph) {
        chosen = &m;
        break;
      }
    } else if ((m.width - m.left - m.right) * 0.01 + 0.5 >= need_w &&
               (m.length - m.top - m.bottom) * 0.01 + 0.5 >= need_h &&
               (!chosen || static_cast<long long>(m.width) * m.length <
                               static_cast<long long>(chosen->width) * chosen->length)) {
      chosen = &m;
    }
  }
  if (!chosen) return kNoPaper;
  // Pages start at the printable area's corner, not the sheet's.
  OriginX = static_cast<int>(static_cast<long long>(chosen->left) * PR_Res / 2540);
  OriginY = static_cast<int>(static_cast<long long>(chosen->top) * PR_Res / 2540);
  SpJobSettings s;
  if (!LoadSettings(&s.options)) return kNoSettings;
  s.dest = dest;
  s.title = std::string(PD_Rq.job_name, strnlen(PD_Rq.job_name, sizeof PD_Rq.job_name));
  s.copies = PD_Rq.copies > 0 ? PD_Rq.copies : 1;
  s.first_page = 1;
  s.last_page = PD_Rq.page_count > 1 ? PD_Rq.page_count : 1;
  s.media = chosen->name;
  s.resolution = PR_Res;
  int r = SP_JobStart(s, &Job);
  if (r != 0) {
    SessionStatus = r;
    return kNoDocument;
  }
  return 0;
}

int PrintPage();
int DocumentPage() {
  if (!Job) return kNoDocument;
  const int r = PrintPage();
  if (r != 0) PageFailed = true;
  return r;
}

int PrintPage() {
  int r = SP_PageBegin(Job, Page.width, OriginX, OriginY);
  if (r != 0) return SessionStatus = r;
  int sheet_w, sheet_h;
  SP_JobPageSize(Job, &sheet_w, &sheet_h);
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(Page.width));
  pddrv::LineReader reader;
  for (int y = 0; y < Page.lines; ++y) {
    const uint32_t* line = reader.Line(y);
    if (!line) {
      if (reader.failed) return 4;
      break;
    }
    if (y + OriginY >= sheet_h) continue;  // beyond the sheet
    const uint8_t* px = reinterpret_cast<const uint8_t*>(line);
    for (int x = 0; x < Page.width; ++x) std::memcpy(&rgb[3 * static_cast<size_t>(x)], px + 4 * x, 3);
    if ((r = SP_PageLine(Job, rgb.data())) != 0) return SessionStatus = r;
    PD_SetProgress(PD_Msg(768), y, Page.lines);
  }
  PD_SetStatus(1, PD_Msg(768));
  if ((r = SP_PageEnd(Job)) != 0) return SessionStatus = r;
  return 0;
}

int DocumentEnd() {
  if (!Job) return 0;
  int r = 0;
  if (AbortPrint() || PageFailed)
    SP_JobCancel(Job);
  else
    r = SP_JobEnd(Job, nullptr);
  Job = nullptr;
  if (r != 0) SessionStatus = r;
  printf("Session status: %d\n", SessionStatus);
  fflush(stdout);
  return r;
}

}  // namespace

void PD_ResetSystemPrint() {
  if (Job) SP_JobCancel(Job);
  Job = nullptr;
  SessionStatus = 0;
  PageFailed = false;
  OriginX = OriginY = 0;
}

int MacOSX(int op) {
  switch (op) {
    case 1:
      SetColorConversion(CV_RGB, 100, 100, 100);
      MULTICOPY = MULTIPAGE = 1;
      PD_DriverOutput = 1;  // no channel: the print service takes the pages
      return 0;
    case 2: {
      int r = DocumentStart();
      if (r == 0) r = DocumentPage();
      const int e = DocumentEnd();
      return r != 0 ? r : e;
    }
    case 3: return DocumentStart();
    case 4: return DocumentPage();
    case 5: return DocumentEnd();
    default: return 0;
  }
}
