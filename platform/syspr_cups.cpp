// The system printing manager over libcups: destinations, their media and
// resolutions from the destination's information, and jobs written as PWG
// raster (cupsRasterOpen / cupsRasterWriteHeader2) to a private spool file,
// then sent with an explicit document format. The spool file is unlinked
// as soon as it is made.
#include "platform/syspr.h"

#include <cups/cups.h>
#include <cups/raster.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// libcups is loaded on the first use of the print service, so that the
// processes that never print to a system printer (the print daemon's
// launcher and layout server, the daemons of the other printers) start
// without mapping it and the libraries it brings in.
#define SYSPR_CUPS_CALLS(X) \
  X(cupsAddIntegerOption) \
  X(cupsAddOption) \
  X(cupsCancelJob2) \
  X(cupsCopyDestInfo) \
  X(cupsCreateJob) \
  X(cupsFindDestSupported) \
  X(cupsFinishDocument) \
  X(cupsFreeDestInfo) \
  X(cupsFreeDests) \
  X(cupsFreeOptions) \
  X(cupsGetDest) \
  X(cupsGetDestMediaByIndex) \
  X(cupsGetDestMediaCount) \
  X(cupsGetDestMediaDefault) \
  X(cupsGetDests2) \
  X(cupsGetOption) \
  X(cupsLastError) \
  X(cupsRasterClose) \
  X(cupsRasterInitPWGHeader) \
  X(cupsRasterOpen) \
  X(cupsRasterWriteHeader2) \
  X(cupsRasterWritePixels) \
  X(cupsStartDocument) \
  X(cupsWriteRequestData) \
  X(ippGetCount) \
  X(ippGetResolution) \
  X(ippGetValueTag) \
  X(pwgMediaForPWG)

// One pointer per name in SYSPR_CUPS_CALLS, typed by decltype from the CUPS headers. decltype does
// not evaluate its operand, so naming a call here needs no link against libcups. Every use must go
// through Cups, and a new call must be added to the list first.
struct CupsCalls {
#define SYSPR_FIELD(f) decltype(&::f) f = nullptr;
  SYSPR_CUPS_CALLS(SYSPR_FIELD)
#undef SYSPR_FIELD
};
// Null until LoadCups succeeds, so each public entry that can run before a job exists calls
// LoadCups first. Functions taking an SpJob rely on SP_JobStart having done so.
const CupsCalls* Cups = nullptr;  // set by LoadCups

// False when libcups or one of its calls is missing: no print service.
bool LoadCups() {
  // The static initializer runs once per process, even with several threads calling. A failed load
  // is remembered too: later calls return false without trying again.
  static const CupsCalls* const loaded = []() -> const CupsCalls* {
    void* lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static CupsCalls calls;
// Stops at the first name that does not resolve, so a non-null Cups means that every pointer in
// the table is set and callers need not test them one by one.
#define SYSPR_LOOK(f) \
  if (!(calls.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f)))) return nullptr;
    SYSPR_CUPS_CALLS(SYSPR_LOOK)
#undef SYSPR_LOOK
    return &calls;
  }();
  Cups = loaded;
  return loaded != nullptr;
}

// snprintf cuts long text and still ends it with a zero; a null text becomes an empty field.
void Put(char* field, size_t size, const char* text) { snprintf(field, size, "%s", text ? text : ""); }

// The destinations of the print service, freed on leaving scope.
struct Dests {
  cups_dest_t* list = nullptr;
  int n = 0;
  Dests() { n = Cups->cupsGetDests2(CUPS_HTTP_DEFAULT, &list); }
  ~Dests() { Cups->cupsFreeDests(n, list); }
  // The result points into list and dies with this object. Null and empty names are turned away
  // here because cupsGetDest takes a null name as the default destination, which would hide a
  // missing name from the caller.
  cups_dest_t* Find(const char* name) const {
    return name && *name ? Cups->cupsGetDest(name, nullptr, n, list) : nullptr;
  }
};

// Holds the destination's information, which is null when libcups could not get it; users test
// info before asking it anything. Declare it after the Dests it came from, so that it is freed
// first.
struct Info {
  cups_dinfo_t* info = nullptr;
  explicit Info(cups_dest_t* d) { info = Cups->cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d); }
  ~Info() { Cups->cupsFreeDestInfo(info); }
};

// The first entry of a name wins. As CollectMedia asks for ready media first, the margins kept for
// a loaded medium are those of its ready entry.
void AddMedia(const cups_size_t& s, std::vector<SpMedia>* out) {
  if (s.width <= 0 || s.length <= 0) return;
  for (const SpMedia& m : *out)
    if (std::strcmp(m.name, s.media) == 0) return;
  SpMedia m{};
  Put(m.name, sizeof m.name, s.media);
  m.width = s.width;
  m.length = s.length;
  m.left = s.left;
  m.bottom = s.bottom;
  m.right = s.right;
  m.top = s.top;
  out->push_back(m);
}

int CollectMedia(cups_dest_t* d, cups_dinfo_t* info, std::vector<SpMedia>* out) {
  out->clear();
  if (!info) return 0;
  // The second pass, without the ready flag, lists the supported media and so can repeat the
  // first; AddMedia drops the repeats. The returned count can therefore be below the sum of both
  // passes.
  for (unsigned flags : {CUPS_MEDIA_FLAGS_READY, CUPS_MEDIA_FLAGS_DEFAULT}) {
    const int n = Cups->cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, d, info, flags);
    for (int i = 0; i < n; ++i) {
      cups_size_t s{};
      if (Cups->cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, d, info, i, flags, &s)) AddMedia(s, out);
    }
  }
  return static_cast<int>(out->size());
}

}  // namespace

// State of one job between SP_JobStart and SP_JobEnd or SP_JobCancel. It owns the descriptor and
// the raster stream, but has no destructor to close them: once fd is open, release it through
// SP_JobCancel, not by a plain delete.
struct SpJob {
  std::string dest, title, media;
  int copies = 1, first = 1, last = 0, res = 300;
  std::vector<std::pair<std::string, std::string>> options;
  char spool[64] = {};
  int fd = -1;
  cups_raster_t* raster = nullptr;
  cups_page_header2_t header{};
  pwg_media_t pwg{};
  int pages = 0;         // pages begun, counted from 1
  int written = 0;       // pages inside the range
  // in_page is set between SP_PageBegin and SP_PageEnd; keep tells whether the current page lies
  // in the range and is really written.
  bool in_page = false, keep = false;
  int width = 0;         // caller's line width
  unsigned row = 0;      // rows written of the current page
  size_t left = 0;       // bytes of white before each line's pixels
  std::vector<uint8_t> line;
};

int SP_Points(int hundredths_mm) {
  // Adding half the divisor rounds to nearest: 29700 gives (2138400 + 1270) / 2540 = 842 points.
  // The product is widened first so that large sizes do not overflow an int.
  return static_cast<int>((static_cast<long long>(hundredths_mm) * 72 + 1270) / 2540);
}

int SP_Destinations(std::vector<SpDest>* out) {
  out->clear();
  if (!LoadCups()) return SP_ENOSERVICE;
  Dests d;
  // An empty list alone is no failure. The last status separates a service without printers, which
  // gives 0, from one that did not answer.
  if (d.n <= 0 && Cups->cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return SP_ENOSERVICE;
  for (int i = 0; i < d.n; ++i) {
    const cups_dest_t& c = d.list[i];
    // Instances are saved option sets of the same queue, so listing them would show one printer
    // several times.
    if (c.instance) continue;
    SpDest e{};
    Put(e.name, sizeof e.name, c.name);
    const char* info = Cups->cupsGetOption("printer-info", c.num_options, c.options);
    Put(e.info, sizeof e.info, info && *info ? info : c.name);
    e.is_default = c.is_default;
    out->push_back(e);
  }
  return static_cast<int>(out->size());
}

int SP_Media(const char* dest, std::vector<SpMedia>* out) {
  out->clear();
  if (!LoadCups()) return SP_ENOSERVICE;
  Dests d;
  cups_dest_t* c = d.Find(dest);
  if (!c) return d.n <= 0 && Cups->cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE ? SP_ENOSERVICE : SP_ENODEST;
  Info info(c);
  return CollectMedia(c, info.info, out);
}

int SP_Resolutions(const char* dest, std::vector<SpResolution>* out) {
  out->clear();
  if (!LoadCups()) return SP_ENOSERVICE;
  Dests d;
  cups_dest_t* c = d.Find(dest);
  if (!c) return d.n <= 0 && Cups->cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE ? SP_ENOSERVICE : SP_ENODEST;
  Info info(c);
  if (!info.info) return 0;
  // The second attribute is asked only when the first yields nothing usable; the two lists are not
  // merged.
  for (const char* attr : {"printer-resolution", "pwg-raster-document-resolution-supported"}) {
    ipp_attribute_t* a = Cups->cupsFindDestSupported(CUPS_HTTP_DEFAULT, c, info.info, attr);
    if (!a || Cups->ippGetValueTag(a) != IPP_TAG_RESOLUTION) continue;
    for (int i = 0; i < Cups->ippGetCount(a); ++i) {
      int y = 0;
      ipp_res_t units;
      int x = Cups->ippGetResolution(a, i, &y, &units);
      // One inch is 2.54 cm, so 200 dots per cm become 200 * 254 / 100 = 508 per inch; the
      // division drops any fraction.
      if (units == IPP_RES_PER_CM) x = x * 254 / 100, y = y * 254 / 100;
      if (x <= 0 || y <= 0) continue;
      bool seen = false;
      for (const SpResolution& r : *out) seen |= r.x == x && r.y == y;
      if (!seen) out->push_back({x, y});
    }
    if (!out->empty()) break;
  }
  return static_cast<int>(out->size());
}

// Also the deleter used by SP_JobEnd, which may already have closed the raster and set it to null.
// The stream goes before the descriptor it writes to.
void SP_JobCancel(SpJob* job) {
  if (!job) return;
  if (job->raster) Cups->cupsRasterClose(job->raster);
  if (job->fd >= 0) close(job->fd);
  delete job;
}

int SP_JobStart(const SpJobSettings& s, SpJob** job) {
  *job = nullptr;
  // Checked before libcups is loaded, so bad settings give SP_EARG even when there is no print
  // service.
  if (s.copies < 1 || s.copies > 9999 || s.resolution < 36 || s.resolution > 4800 || s.first_page < 1 ||
      (s.last_page != 0 && s.last_page < s.first_page))
    return SP_EARG;
  if (!LoadCups()) return SP_ENOSERVICE;
  Dests d;
  cups_dest_t* c = d.Find(s.dest.c_str());
  if (!c) return d.n <= 0 && Cups->cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE ? SP_ENOSERVICE : SP_ENODEST;
  Info info(c);
  cups_size_t size{};
  if (s.media.empty()) {
    // Without information or a default from the destination the job falls back to A4. A medium
    // named by the caller has no such fallback: with no information the list is empty and the
    // result is SP_ENOMEDIA.
    if (!info.info || !Cups->cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, c, info.info, 0, &size)) {
      Put(size.media, sizeof size.media, "iso_a4_210x297mm");
      size.width = 21000;
      size.length = 29700;
    }
  } else {
    std::vector<SpMedia> media;
    CollectMedia(c, info.info, &media);
    auto it = std::find_if(media.begin(), media.end(),
                           [&](const SpMedia& m) { return s.media == m.name; });
    if (it == media.end()) return SP_ENOMEDIA;
    Put(size.media, sizeof size.media, it->name);
    size.width = it->width;
    size.length = it->length;
  }
  // Sizes a driver rounded to whole points are taken at their named size.
  if (pwg_media_t* named = Cups->pwgMediaForPWG(size.media)) {
    // A4 rounded to 595 by 842 points would come as about 20990 by 29704; its name gives 21000 by
    // 29700.
    size.width = named->width;
    size.length = named->length;
  }
  auto j = std::make_unique<SpJob>();
  j->dest = s.dest;
  j->title = s.title;
  j->media = size.media;
  j->copies = s.copies;
  j->first = s.first_page;
  j->last = s.last_page;
  j->res = s.resolution;
  // The job's own pages are the range: a page range among the options
  // would drop pages the job was asked to print.
  for (const auto& o : s.options)
    if (o.first != "page-ranges") j->options.push_back(o);
  j->pwg.width = size.width;
  j->pwg.length = size.length;
  const char* tmp = getenv("TMPDIR");
  // A folder of at most 39 characters plus the 12 of "/sysprXXXXXX" and the final zero takes 52
  // bytes of the 64. Cutting the text would damage the six X that mkstemp requires at the end.
  snprintf(j->spool, sizeof j->spool, "%s/sysprXXXXXX", tmp && *tmp && strlen(tmp) < 40 ? tmp : "/tmp");
  j->fd = mkstemp(j->spool);
  // The spool file lives on its descriptor alone: nothing is left behind by
  // a process that ends before the job does.
  if (j->fd >= 0) unlink(j->spool);
  j->spool[0] = 0;
  if (j->fd < 0) return SP_EIO;
  j->raster = Cups->cupsRasterOpen(j->fd, CUPS_RASTER_WRITE_PWG);
  if (!j->raster) {
    // Released to SP_JobCancel because the unique_ptr would delete the record without closing fd.
    SP_JobCancel(j.release());
    return SP_EIO;
  }
  *job = j.release();
  return 0;
}

// Fractions of a pixel are dropped: A4 at 300 dots per inch is 21000 * 300 / 2540 = 2480 by 3507.
void SP_JobPageSize(const SpJob* job, int* width, int* height) {
  *width = static_cast<int>(static_cast<long long>(job->pwg.width) * job->res / 2540);
  *height = static_cast<int>(static_cast<long long>(job->pwg.length) * job->res / 2540);
}

int SP_PageBegin(SpJob* job, int width, int left, int top) {
  if (!job || job->in_page || width <= 0 || left < 0 || top < 0) return SP_EARG;
  // Dropped pages count as well, since the range refers to the caller's numbering. With first 2
  // and last 3, pages 1 and 4 get keep = false, and their calls succeed without writing anything.
  ++job->pages;
  job->in_page = true;
  job->keep = job->pages >= job->first && (job->last == 0 || job->pages <= job->last);
  job->width = width;
  job->row = 0;
  if (!job->keep) return 0;
  pwg_media_t m = job->pwg;
  // Borrows the text of job->media, which outlives this call.
  m.pwg = job->media.c_str();
  if (!Cups->cupsRasterInitPWGHeader(&job->header, &m, "srgb_8", job->res, job->res, "one-sided", nullptr))
    return SP_EARG;
  // Zero stands for an unknown total: this header is written before the later pages are known.
  job->header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 0;
  job->header.NumCopies = static_cast<unsigned>(job->copies);
  if (!Cups->cupsRasterWriteHeader2(job->raster, &job->header)) return SP_EIO;
  job->line.assign(job->header.cupsBytesPerLine, 255);
  ++job->written;
  // Capped at the line length so that the subtraction in SP_PageLine cannot wrap below zero.
  job->left = std::min<size_t>(static_cast<size_t>(left) * 3, job->header.cupsBytesPerLine);
  // The white rows above top count in row, so they reduce the lines the caller may still give: a
  // sheet of 3507 rows with top 100 takes 3407.
  for (; job->row < std::min<unsigned>(static_cast<unsigned>(top), job->header.cupsHeight); ++job->row)
    if (Cups->cupsRasterWritePixels(job->raster, job->line.data(), job->header.cupsBytesPerLine) !=
        job->header.cupsBytesPerLine)
      return SP_EIO;
  return 0;
}

int SP_PageLine(SpJob* job, const uint8_t* rgb) {
  if (!job || !job->in_page) return SP_EARG;
  if (!job->keep) return 0;
  if (job->row >= job->header.cupsHeight) return SP_EARG;
  // Cuts the pixels at the right edge. On a line of 7440 bytes with left at 300, a width of 2480
  // pixels offers 7440 bytes and 7140 are copied.
  const size_t n = std::min<size_t>(static_cast<size_t>(job->width) * 3, job->header.cupsBytesPerLine - job->left);
  std::fill(job->line.begin(), job->line.begin() + static_cast<long>(job->left), 255);
  std::memcpy(job->line.data() + job->left, rgb, n);
  std::fill(job->line.begin() + static_cast<long>(job->left + n), job->line.end(), 255);
  if (Cups->cupsRasterWritePixels(job->raster, job->line.data(), job->header.cupsBytesPerLine) !=
      job->header.cupsBytesPerLine)
    return SP_EIO;
  ++job->row;
  return 0;
}

int SP_PageEnd(SpJob* job) {
  if (!job || !job->in_page) return SP_EARG;
  job->in_page = false;
  if (!job->keep) return 0;
  // The buffer still holds the last line's pixels; without this they would be repeated down the
  // rest of the sheet.
  std::fill(job->line.begin(), job->line.end(), 255);
  for (; job->row < job->header.cupsHeight; ++job->row)
    if (Cups->cupsRasterWritePixels(job->raster, job->line.data(), job->header.cupsBytesPerLine) !=
        job->header.cupsBytesPerLine)
      return SP_EIO;
  return 0;
}

int SP_JobEnd(SpJob* job, int* job_id) {
  if (job_id) *job_id = 0;
  if (!job) return SP_EARG;
  // From here every return frees the job through SP_JobCancel, so the caller must not touch it
  // again.
  std::unique_ptr<SpJob, void (*)(SpJob*)> hold(job, SP_JobCancel);
  if (job->in_page || job->written == 0) return SP_EARG;
  Cups->cupsRasterClose(job->raster);
  // Cleared so that SP_JobCancel does not close the stream a second time. The descriptor stays
  // open for the reading below.
  job->raster = nullptr;
  // Writing left the offset at the end of the file; without the rewind the first read would return
  // 0 and an empty document would be sent.
  if (lseek(job->fd, 0, SEEK_SET) != 0) return SP_EIO;
  cups_option_t* opts = nullptr;
  int nopt = 0;
  for (const auto& [name, value] : job->options) nopt = Cups->cupsAddOption(name.c_str(), value.c_str(), nopt, &opts);
  // cupsAddOption replaces an option of the same name, so adding copies and media last makes the
  // job's own values win over those among the further options.
  nopt = Cups->cupsAddIntegerOption("copies", job->copies, nopt, &opts);
  nopt = Cups->cupsAddOption("media", job->media.c_str(), nopt, &opts);
  const int id = Cups->cupsCreateJob(CUPS_HTTP_DEFAULT, job->dest.c_str(), job->title.c_str(), nopt, opts);
  Cups->cupsFreeOptions(nopt, opts);
  if (id <= 0) return SP_EREFUSED;
  if (Cups->cupsStartDocument(CUPS_HTTP_DEFAULT, job->dest.c_str(), id, "page", "image/pwg-raster", 1) !=
      HTTP_STATUS_CONTINUE) {
    // The job already exists at the service; cancelling keeps it from waiting there for a document
    // that will not come.
    Cups->cupsCancelJob2(CUPS_HTTP_DEFAULT, job->dest.c_str(), id, 0);
    return SP_EREFUSED;
  }
  std::vector<char> buf(65536);
  bool ok = true;
  for (;;) {
    ssize_t n = read(job->fd, buf.data(), buf.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (Cups->cupsWriteRequestData(CUPS_HTTP_DEFAULT, buf.data(), static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) {
      ok = false;
      break;
    }
  }
  // Called even after a failed transfer, to end the request on the shared connection before the
  // cancel is sent over it.
  const ipp_status_t st = Cups->cupsFinishDocument(CUPS_HTTP_DEFAULT, job->dest.c_str());
  if (!ok || st > IPP_STATUS_OK_EVENTS_COMPLETE) {
    Cups->cupsCancelJob2(CUPS_HTTP_DEFAULT, job->dest.c_str(), id, 0);
    // A transfer that broke off, in reading the spool or in sending, gives SP_EIO; one that
    // completed but was turned down gives SP_EREFUSED.
    return ok ? SP_EREFUSED : SP_EIO;
  }
  if (job_id) *job_id = id;
  return 0;
}
