// The system printing manager against a private cupsd: a raster file queue
// whose device file receives the job's PWG raster unchanged, a raw queue
// without media, and an IPP Everywhere queue fed by ippeveprinter.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/syspr.h"
#include "testsupport/private_cupsd.h"

namespace {

// The pixel buffer is only meaningful together with its header, which gives the row stride and the
// row count needed to index it.
struct RasterPage {
  cups_page_header2_t h{};
  std::vector<uint8_t> pixels;  // h.cupsHeight rows of h.cupsBytesPerLine
};

// An empty result means the file could not be opened or holds no readable raster. If a page breaks
// off in its pixels, the pages before it are still returned and the partial one is dropped, so
// callers must check the page count first.
std::vector<RasterPage> ReadRaster(const std::string& path) {
  std::vector<RasterPage> pages;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return pages;
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
  RasterPage p;
  while (r && cupsRasterReadHeader2(r, &p.h)) {
    // One operand is widened first, because both header fields are 32-bit and their product could
    // wrap for a large sheet.
    p.pixels.resize(static_cast<size_t>(p.h.cupsBytesPerLine) * p.h.cupsHeight);
    if (cupsRasterReadPixels(r, p.pixels.data(), static_cast<unsigned>(p.pixels.size())) != p.pixels.size())
      break;
    pages.push_back(p);
  }
  // Closing the raster stream leaves the descriptor open, hence the separate close after it.
  if (r) cupsRasterClose(r);
  close(fd);
  return pages;
}

// The job's final state (waits up to ten seconds for it to end).
ipp_jstate_t WaitJob(int id) {
  for (int i = 0; i < 200; ++i) {
    cups_job_t* jobs = nullptr;
    // Finished jobs must be in the list too, or the job would drop out of it just as it ends. On
    // an error the count is negative, the search loop does not run and the next round tries again.
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t st = IPP_JSTATE_PENDING;
    for (int j = 0; j < n; ++j)
      if (jobs[j].id == id) st = jobs[j].state;
    cupsFreeJobs(n, jobs);
    // IPP numbers its job states so that canceled, aborted and completed come last, so this one
    // comparison catches every way a job can end. Callers still have to compare with completed.
    if (st >= IPP_JSTATE_CANCELED) return st;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return IPP_JSTATE_PENDING;
}

// Attribute name of job id as an integer or text.
ipp_t* JobAttributes(int id) {
  // The whole response is returned, and may be null. The caller frees it with ippDelete, while
  // cupsDoRequest frees the request itself.
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[256];
  snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", id);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/");
}

// A page of w x h pixels whose colour depends on page, line and column.
std::vector<uint8_t> SourceLine(int page, int y, int w) {
  std::vector<uint8_t> l(static_cast<size_t>(w) * 3);
  for (int x = 0; x < w; ++x) {
    l[3 * x] = static_cast<uint8_t>(x * 7 + page * 50);
    l[3 * x + 1] = static_cast<uint8_t>(y * 3);
    l[3 * x + 2] = static_cast<uint8_t>((x ^ y) + page);
  }
  return l;
}

// One daemon serves all tests of the suite, as starting it for each would be slow. If it or either
// queue fails to come up, ok_ stays false and each test is skipped rather than failed.
class SysPr : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::PrivateCupsd::Available()) return;
    cupsd_ = new testsupport::PrivateCupsd;
    ok_ = cupsd_->Start() && cupsd_->AddRasterFileQueue("pwg") && cupsd_->AddNullQueue("nul", "Null Printer");
  }
  static void TearDownTestSuite() {
    delete cupsd_;
    cupsd_ = nullptr;
  }
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "no private cupsd";
  }
  static testsupport::PrivateCupsd* cupsd_;
  static bool ok_;
};
testsupport::PrivateCupsd* SysPr::cupsd_ = nullptr;
bool SysPr::ok_ = false;

TEST_F(SysPr, DestinationsMediaAndResolutions) {
  std::vector<SpDest> dests;
  // Exactly the two queues added in the suite's set-up.
  ASSERT_EQ(SP_Destinations(&dests), 2);
  bool seen_null = false;
  for (const SpDest& d : dests)
    if (std::strcmp(d.name, "nul") == 0) seen_null = std::strcmp(d.info, "Null Printer") == 0;
  EXPECT_TRUE(seen_null);

  std::vector<SpMedia> media;
  ASSERT_GE(SP_Media("pwg", &media), 3);
  // Points into the vector, so it must not be used once media is passed to SP_Media again.
  const SpMedia* a4 = nullptr;
  for (const SpMedia& m : media)
    if (std::strcmp(m.name, "iso_a4_210x297mm") == 0) a4 = &m;
  ASSERT_NE(a4, nullptr);
  // Sizes are in hundredths of a millimetre. Rounding to a whole point shifts one by at most half
  // a point, about 17.6, which the tolerance of 20 covers.
  EXPECT_NEAR(a4->width, 21000, 20);  // the driver's sizes are whole points
  EXPECT_NEAR(a4->length, 29700, 20);
  EXPECT_EQ(SP_Points(a4->width), 595);
  EXPECT_EQ(SP_Points(a4->left), 18);
  EXPECT_EQ(SP_Points(a4->bottom), 36);

  std::vector<SpResolution> res;
  ASSERT_EQ(SP_Resolutions("pwg", &res), 2);
  EXPECT_TRUE((res[0].x == 300 && res[1].x == 600) || (res[0].x == 600 && res[1].x == 300));

  EXPECT_EQ(SP_Media("no-such-queue", &media), SP_ENODEST);
  EXPECT_EQ(SP_Resolutions("no-such-queue", &res), SP_ENODEST);
}

TEST_F(SysPr, JobCarriesPagesInRangeCopiesAndMedia) {
  SpJobSettings s;
  s.dest = "pwg";
  s.title = "three pages";
  s.copies = 2;
  s.first_page = 2;
  s.last_page = 3;
  s.media = "iso_a4_210x297mm";
  // At 72 dpi a pixel is a point: A4 comes to 595.28 by 841.89, and the page size expected below
  // drops the fractions.
  s.resolution = 72;
  SpJob* job = nullptr;
  ASSERT_EQ(SP_JobStart(s, &job), 0);
  int pw, ph;
  SP_JobPageSize(job, &pw, &ph);
  EXPECT_EQ(pw, 595);
  EXPECT_EQ(ph, 841);
  // Pages placed at the corner of a printable area, 18 by 36 pixels in.
  const int w = 120, h = 90, left = 18, top = 36;
  // Pages 1 and 4 lie outside the range, yet their calls must succeed just the same; the caller
  // need not know which pages are printed.
  for (int page = 1; page <= 4; ++page) {
    ASSERT_EQ(SP_PageBegin(job, w, left, top), 0);
    for (int y = 0; y < h; ++y) ASSERT_EQ(SP_PageLine(job, SourceLine(page, y, w).data()), 0);
    ASSERT_EQ(SP_PageEnd(job), 0);
  }
  int id = 0;
  ASSERT_EQ(SP_JobEnd(job, &id), 0);
  ASSERT_GT(id, 0);
  // The device file is read only after the job has completed, as it may be incomplete before.
  ASSERT_EQ(WaitJob(id), IPP_JSTATE_COMPLETED);

  std::vector<RasterPage> pages = ReadRaster(cupsd_->Output("pwg"));
  // Two pages, not four: the copies travel as a job attribute, checked at the end, and are not
  // repeated in the raster.
  ASSERT_EQ(pages.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const RasterPage& p = pages[i];
    EXPECT_EQ(p.h.cupsWidth, 595u);
    EXPECT_EQ(p.h.cupsHeight, 841u);
    EXPECT_EQ(p.h.HWResolution[0], 72u);
    EXPECT_STREQ(p.h.cupsPageSizeName, "iso_a4_210x297mm");
    EXPECT_EQ(p.h.cupsColorSpace, CUPS_CSPACE_SRGB);
    for (int y = 0; y < static_cast<int>(p.h.cupsHeight); ++y) {
      const uint8_t* row = &p.pixels[static_cast<size_t>(y) * p.h.cupsBytesPerLine];
      if (y >= top && y < top + h) {
        std::vector<uint8_t> src = SourceLine(i + 2, y - top, w);
        ASSERT_EQ(std::memcmp(row + 3 * left, src.data(), src.size()), 0) << "page " << i + 2 << " line " << y;
        ASSERT_EQ(row[3 * left - 1], 255);       // white before the line
        ASSERT_EQ(row[3 * (left + w)], 255);  // and beyond it
      } else {
        ASSERT_EQ(row[0], 255);
        ASSERT_EQ(row[p.h.cupsBytesPerLine - 1], 255);
      }
    }
  }
  ipp_t* attrs = JobAttributes(id);
  ASSERT_NE(attrs, nullptr);
  ipp_attribute_t* copies = ippFindAttribute(attrs, "copies", IPP_TAG_INTEGER);
  ASSERT_NE(copies, nullptr);
  EXPECT_EQ(ippGetInteger(copies, 0), 2);
  // The zero tag matches any value type, so the lookup does not depend on whether media comes back
  // as a keyword or a name.
  ipp_attribute_t* media = ippFindAttribute(attrs, "media", IPP_TAG_ZERO);
  ASSERT_NE(media, nullptr);
  EXPECT_STREQ(ippGetString(media, 0, nullptr), "iso_a4_210x297mm");
  ippDelete(attrs);
}

TEST_F(SysPr, RefusalsAreClear) {
  SpJob* job = nullptr;
  // The same settings are reused throughout, so each case must first undo the fault of the one
  // before.
  SpJobSettings s;
  s.dest = "pwg";
  s.media = "iso_a0_841x1189mm";
  EXPECT_EQ(SP_JobStart(s, &job), SP_ENOMEDIA);
  EXPECT_EQ(job, nullptr);
  s.media.clear();
  s.dest = "nope";
  EXPECT_EQ(SP_JobStart(s, &job), SP_ENODEST);
  s.dest = "pwg";
  s.copies = 0;
  EXPECT_EQ(SP_JobStart(s, &job), SP_EARG);
  s.copies = 1;
  s.first_page = 3;
  s.last_page = 2;
  EXPECT_EQ(SP_JobStart(s, &job), SP_EARG);
  // A job whose pages all lie outside the range sends nothing.
  s.first_page = 5;
  s.last_page = 0;
  // A last page of 0 sets no upper limit, so 5 to 0 is accepted where 3 to 2 was refused.
  ASSERT_EQ(SP_JobStart(s, &job), 0);
  ASSERT_EQ(SP_PageBegin(job, 10), 0);
  ASSERT_EQ(SP_PageEnd(job), 0);
  EXPECT_EQ(SP_PageLine(job, nullptr), SP_EARG);  // outside a page
  EXPECT_EQ(SP_JobEnd(job, nullptr), SP_EARG);
  // Lines beyond the sheet are refused.
  s.first_page = 1;
  s.resolution = 36;
  s.media = "iso_a4_210x297mm";
  ASSERT_EQ(SP_JobStart(s, &job), 0);
  std::vector<uint8_t> line(30, 0);
  ASSERT_EQ(SP_PageBegin(job, 10), 0);
  int pw, ph;
  SP_JobPageSize(job, &pw, &ph);
  // Fills the sheet exactly, so that the next line is the first one too many.
  for (int y = 0; y < ph; ++y) ASSERT_EQ(SP_PageLine(job, line.data()), 0);
  EXPECT_EQ(SP_PageLine(job, line.data()), SP_EARG);
  SP_JobCancel(job);
}

TEST(SysPrEverywhere, IppEverywhereDestinationReceivesTheRaster) {
  if (!testsupport::PrivateCupsd::Available()) GTEST_SKIP();
  testsupport::PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.Start());
  if (!cupsd.AddEverywhereQueue("eve")) GTEST_SKIP() << "ippeveprinter cannot run here";
  std::vector<SpMedia> media;
  ASSERT_GT(SP_Media("eve", &media), 0);
  std::vector<SpResolution> res;
  ASSERT_GT(SP_Resolutions("eve", &res), 0);
  SpJobSettings s;
  s.dest = "eve";
  s.title = "eve";
  // Uses whatever the printer itself reports first, so the test assumes no particular paper or
  // resolution.
  s.media = media[0].name;
  s.resolution = res[0].x;
  SpJob* job = nullptr;
  ASSERT_EQ(SP_JobStart(s, &job), 0);
  ASSERT_EQ(SP_PageBegin(job, 40), 0);
  for (int y = 0; y < 30; ++y) ASSERT_EQ(SP_PageLine(job, SourceLine(1, y, 40).data()), 0);
  ASSERT_EQ(SP_PageEnd(job), 0);
  int id = 0;
  ASSERT_EQ(SP_JobEnd(job, &id), 0);
  ASSERT_EQ(WaitJob(id), IPP_JSTATE_COMPLETED);
  // The printer keeps the document it received: one PWG raster page.
  std::string doc;
  // The document may show up in the spool a little after the job completes, so this looks for up
  // to about five seconds.
  for (int i = 0; i < 100 && doc.empty(); ++i) {
    if (DIR* d = opendir(cupsd.EverywhereSpool().c_str())) {
      while (dirent* e = readdir(d)) {
        if (strstr(e->d_name, ".pwg")) doc = cupsd.EverywhereSpool() + "/" + e->d_name;
      }
      closedir(d);
    }
    if (doc.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(doc.empty());
  std::vector<RasterPage> pages = ReadRaster(doc);
  ASSERT_EQ(pages.size(), 1u);
  const RasterPage& p = pages[0];
  EXPECT_STREQ(p.h.cupsPageSizeName, media[0].name);
  ASSERT_EQ(p.h.cupsColorSpace, CUPS_CSPACE_SRGB);
  // The comparison below relies on three bytes per pixel.
  ASSERT_EQ(p.h.cupsBitsPerPixel, 24u);
  for (int y = 0; y < 30; ++y) {
    std::vector<uint8_t> src = SourceLine(1, y, 40);
    // No offsets were given to SP_PageBegin, so the image is expected at the sheet's top left
    // corner.
    const uint8_t* row = &p.pixels[static_cast<size_t>(y) * p.h.cupsBytesPerLine];
    ASSERT_EQ(std::memcmp(row, src.data(), src.size()), 0) << y;
  }
}

}  // namespace
