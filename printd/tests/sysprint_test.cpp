// The system printer driver against a private cupsd: a request of three page
// files becomes one job of three PWG raster pages equal to the sources, with
// the copies, the media chosen for the page and the stored job options; a
// profile without settings and a paper no media matches fail with their own results.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/syspr.h"
#include "printd/printd.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/private_cupsd.h"

namespace {

// Calls the printer driver from the test process and judges it by the job attributes the print
// service reports and by the raster file the queue wrote. SetUpTestSuite starts one server for the
// suite; SetUp points the CUPS library at its socket and writes the page files. PrintDocument
// fills the daemon's globals and steps the driver by number. Where success is expected, LastJob
// must see the job ended before attributes or pixels are read. The PresetFiles test at the end
// needs no server and hands bytes straight to the parsers.
class SystemPrinter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::PrivateCupsd::Available()) return;
    cupsd_ = new testsupport::PrivateCupsd;
    // Stays false if either step fails or no cupsd is available, and SetUp then skips the tests
    // instead of failing them.
    ok_ = cupsd_->Start() && cupsd_->AddRasterFileQueue("proofer");
  }
  static void TearDownTestSuite() {
    delete cupsd_;
    cupsd_ = nullptr;
  }
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "no private cupsd";
    // cupsSetServer holds for the calling thread only, while the environment variable reaches
    // library state set up later, such as in another thread or a child process.
    setenv("CUPS_SERVER", (cupsd_->dir() + "/cups.sock").c_str(), 1);
    cupsSetServer((cupsd_->dir() + "/cups.sock").c_str());
    for (int i = 0; i < 3; ++i) {
      // The arguments differ for each page (40, 45, 50 and 11, 12, 13), so pages printed twice or
      // in the wrong order fail the pixel comparison.
      designs_[i] = pdtest::Pattern(40 + 5 * i, 30, 11 + i);
      ASSERT_TRUE(pdtest::WriteDesign(designs_[i], pdtest::TempFolder() + "/doc#0" + std::to_string(i) + ".xpf"));
    }
  }

  // The settings file of the profile ("" removes it).
  static void Settings(const PdPrinter& p, const std::string& text) {
    char id[256];
    PD_PrinterID(p, id, sizeof id);
    const std::string folder = pdtest::SharedFolder() + "/gamut/" + id;
    // Makes the last folder only, so its parent must exist. The result is ignored because the
    // folder may be there from an earlier call.
    mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/Proof.cfg";
    if (text.empty())
      unlink(path.c_str());
    else
      std::ofstream(path) << text;
  }

  // Runs the document: start, one page per page file, end. The first
  // failing result, or 0.
  static int PrintDocument(const PdPrinter& p, PrintRequest rq) {
    PD_Reset();
    PD_Rq = rq;
    PR_act = p;
    PD_RqFile[0] = 0;
    PD_PrinterID(p, PrinterID, sizeof PrinterID);
    PR_Res = rq.dpi;
    // Millimetres to dots, cut to a whole number: 50 mm at 72 dpi is 3600 / 25.4 = 141.7, so 141.
    PR_Szx = static_cast<int>(rq.paper_width * PR_Res / 25.4);
    PR_Szy = static_cast<int>(rq.paper_height * PR_Res / 25.4);
    PdDriver driver = LoadDriver(rq.driver);
    // 1000 and 1001 are results of this helper, apart from the driver codes the tests expect. The
    // driver must also have announced that it takes several pages and copies itself, since the
    // loop below starts it once and never repeats a page for copies.
    if (!driver || driver(1) != 0 || !MULTIPAGE || !MULTICOPY) return 1000;
    PR_Resf = PR_Res;
    Pline.assign(PR_Szx + 10, White);
    if (P_Open() != 0) return 1001;
    int result = driver(3);
    // A page_count of 0 still prints one page. When the start fails no page is sent, yet P_Close
    // and the end step below still run.
    for (int page = 0; result == 0 && page < std::max<int>(1, rq.page_count); ++page) {
      PD_Rq.page = static_cast<uint8_t>(page);
      result = pdtest::WithLayout([&] { return driver(4); });
    }
    P_Close();
    const int end = driver(5);
    return result != 0 ? result : end;
  }

  // The newest job of the queue once it has ended: its id, or 0.
  static int LastJob() {
    // Gives up after 200 waits of 50 ms, about ten seconds.
    for (int i = 0; i < 200; ++i) {
      cups_job_t* jobs = nullptr;
      const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "proofer", 0, CUPS_WHICHJOBS_ALL);
      int id = 0;
      bool done = false;
      // Job ids rise, so the highest is the newest. The IPP states from "canceled" upward are the
      // final ones, aborted and completed included, so a returned id does not mean that the job
      // succeeded.
      for (int j = 0; j < n; ++j)
        if (jobs[j].id > id) id = jobs[j].id, done = jobs[j].state >= IPP_JSTATE_CANCELED;
      cupsFreeJobs(n, jobs);
      if (id && done) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  PrintRequest Request(const PdPrinter& p) {
    PrintRequest rq = pdtest::Request(p, "Proof", pdtest::TempFolder() + "/doc.xpf", 50, 50, 72);
    rq.page_count = 3;
    rq.copies = 2;
    rq.paper = 0;
    return rq;
  }

  static testsupport::PrivateCupsd* cupsd_;
  static bool ok_;
  pdtest::Design designs_[3];
};
testsupport::PrivateCupsd* SystemPrinter::cupsd_ = nullptr;
bool SystemPrinter::ok_ = false;

TEST_F(SystemPrinter, ThreePageFilesPrintAsOneJobOfThreePages) {
  PdPrinter p = pdtest::Printer("proofer", "MacOSX", "", 'X', "");
  Settings(p, "job-priority=77\nmirror=false\n");
  ASSERT_EQ(PrintDocument(p, Request(p)), 0);
  const int id = LastJob();
  ASSERT_GT(id, 0);

  ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[64];
  snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", id);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  // cupsDoRequest frees the request, so only the answer is left to delete.
  ipp_t* attrs = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/");
  ASSERT_NE(attrs, nullptr);
  ipp_attribute_t* a = ippFindAttribute(attrs, "job-state", IPP_TAG_ENUM);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ippGetInteger(a, 0), IPP_JSTATE_COMPLETED);
  a = ippFindAttribute(attrs, "copies", IPP_TAG_INTEGER);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ippGetInteger(a, 0), 2);
  a = ippFindAttribute(attrs, "job-priority", IPP_TAG_INTEGER);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ippGetInteger(a, 0), 77);
  // 50 x 50 mm: the smallest sheet whose printable area holds it.
  a = ippFindAttribute(attrs, "media", IPP_TAG_ZERO);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(ippGetString(a, 0, nullptr), "na_letter_8.5x11in");
  ippDelete(attrs);

  // Each page stands at the corner of the sheet's printable area.
  std::vector<SpMedia> media;
  ASSERT_GT(SP_Media("proofer", &media), 0);
  int ox = -1, oy = -1;
  // Margins are in hundredths of a millimetre, 2540 to the inch: 635 gives 635 * 72 / 2540 = 18
  // dots. If the sheet is not in the list, both offsets stay -1 and the checks below stop the
  // test.
  for (const SpMedia& m : media)
    if (strcmp(m.name, "na_letter_8.5x11in") == 0) ox = m.left * 72 / 2540, oy = m.top * 72 / 2540;
  ASSERT_GT(ox, 0);
  ASSERT_GT(oy, 0);
  int fd = open(cupsd_->Output("proofer").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t h;
  int pages = 0;
  while (cupsRasterReadHeader2(r, &h)) {
    // Guards the index into designs_. Two copies were asked for, but the raster must still hold
    // three pages: the count travels as a job attribute.
    ASSERT_LT(pages, 3);
    EXPECT_EQ(h.HWResolution[0], 72u);
    // The raster spans the whole sheet, margins included: 8.5 inches at 72 dpi is 612 dots.
    EXPECT_EQ(h.cupsWidth, 612u);
    std::vector<uint8_t> row(h.cupsBytesPerLine);
    const pdtest::Design& d = designs_[pages];
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      // Each row is read even when it lies outside the design, because the next page header
      // follows directly after the last row.
      ASSERT_EQ(cupsRasterReadPixels(r, row.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
      const int sy = static_cast<int>(y) - oy;
      if (sy < 0 || sy >= d.height) {
        // Samples one byte per blank row, at the left edge of the printable area.
        ASSERT_EQ(row[3 * ox], 255) << pages << ": row " << y << " is white";
        continue;
      }
      // The last byte of the pixel just left of the design. An image shifted to the left would
      // colour it.
      ASSERT_EQ(row[3 * ox - 1], 255) << pages << ": margin of row " << y;
      for (int x = 0; x < d.width; ++x) {
        // Palette entries are four bytes long, with the colour in bytes 1 to 3. The converted
        // pixel is compared lowest byte first.
        const uint8_t* c = &d.palette[d.Colour(x, sy) * 4];
        const uint32_t px = ConvertColor(c[1], c[2], c[3], 1);
        for (int i = 0; i < 3; ++i)
          ASSERT_EQ(row[3 * (ox + x) + i], (px >> (8 * i)) & 255) << pages << ": " << x << "," << sy;
      }
    }
    ++pages;
  }
  cupsRasterClose(r);
  close(fd);
  EXPECT_EQ(pages, 3);
}

TEST_F(SystemPrinter, PaperOfTheRecordSelectsTheMediaOfTheSamePrintableSize) {
  PdPrinter p = pdtest::Printer("proofer", "MacOSX", "", 'X', "");
  Settings(p, "job-priority=50");
  // A4 with margins of 18 points at the sides and 36 at top and bottom.
  snprintf(p.papers[0].name, sizeof p.papers[0].name, "A4 printable");
  // A4 is 210 x 297 mm; 18 points are 6.35 mm and 36 are 12.7 mm, which leaves 197.3 x 271.6 mm,
  // rounded to 197 x 272.
  p.papers[0].width = 197;
  p.papers[0].height = 272;
  PrintRequest rq = Request(p);
  rq.page_count = 1;
  ASSERT_EQ(PrintDocument(p, rq), 0);
  const int id = LastJob();
  ASSERT_GT(id, 0);
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ipp_t* attrs = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/");
  ASSERT_NE(attrs, nullptr);
  // IPP_TAG_ZERO accepts a value of any type, as media may come back as a keyword or as a name.
  ipp_attribute_t* a = ippFindAttribute(attrs, "media", IPP_TAG_ZERO);
  ASSERT_NE(a, nullptr);
  // The page is still 50 x 50 mm, as in the test above that ends on Letter, so only the paper of
  // the record can lead to A4.
  EXPECT_STREQ(ippGetString(a, 0, nullptr), "iso_a4_210x297mm");
  ippDelete(attrs);
}

TEST_F(SystemPrinter, MissingSettingsAndUnmatchedPaperFail) {
  PdPrinter p = pdtest::Printer("proofer", "MacOSX", "", 'X', "");
  Settings(p, "");
  int r = PrintDocument(p, Request(p));
  EXPECT_EQ(r, 11);
  EXPECT_EQ(PD_ErrStatus(r), 6);
  // Settings that are not options are refused the same way.
  Settings(p, "\x01\x02 binary");
  EXPECT_EQ(PrintDocument(p, Request(p)), 11);
  // A paper of the printer record that no media's printable area matches.
  Settings(p, "job-priority=50");
  snprintf(p.papers[0].name, sizeof p.papers[0].name, "Odd");
  // The settings are valid again at this point, so result 11 cannot hide the paper's own result.
  p.papers[0].width = 123;
  p.papers[0].height = 45;
  r = PrintDocument(p, Request(p));
  EXPECT_EQ(r, 13);
  EXPECT_STREQ(PD_ErrText(r), "Paper size too small");
  // A destination the print service does not know: a retry later.
  PdPrinter none = pdtest::Printer("no-such-queue", "MacOSX", "", 'X', "");
  // The unknown queue gets settings of its own, else the print could end with 11 for the missing
  // file.
  Settings(none, "job-priority=50");
  EXPECT_LT(PrintDocument(none, Request(none)), 0);
}

}  // namespace

// The ".cfg" readers from bytes: a whole preset or nothing, and job options
// that are all "name=value" items or none at all.
TEST(PresetFiles, ReadersTakeWholeRecordsAndRefuseDamagedOnes) {
  // Three bytes more than a record: a longer file is accepted and its tail ignored.
  std::vector<uint8_t> preset(sizeof(PdPreset) + 3, 0);
  std::memcpy(preset.data(), "Glossy", 6);
  preset[40] = 120;  // gamma, little-endian
  PdPreset p;
  EXPECT_EQ(PD_ParsePreset(preset, &p), 0);
  EXPECT_STREQ(p.name, "Glossy");
  EXPECT_EQ(p.gamma, 120);
  EXPECT_EQ(PD_ParsePreset(std::span<const uint8_t>(preset.data(), sizeof(PdPreset) - 1), &p), PD_CFG_SHORT);
  // The name read by the first call must be gone after a refusal.
  EXPECT_EQ(p.name[0], 0);
  EXPECT_EQ(PD_ParsePreset({}, &p), PD_CFG_SHORT);

  struct Case {
    std::string text;
    int result;
    size_t items;
  };
  // The rows pin the limits: a name may have 64 characters but not 65, and a text PD_SETTINGS_MAX
  // bytes but not one more ("m=" takes two of them). An empty value still counts as an item. The
  // explicit length 12 keeps the bytes behind the NUL in the text, and "4" stands apart so that it
  // is not read as part of the hex escape.
  const Case cases[] = {
      {"", 0, 0},
      {" \n\t ", 0, 0},
      {"media=A4  print-quality=5\nColorModel=\n", 0, 3},
      {"media=A4 sides", PD_CFG_BAD, 0},
      {"media=A4 =x", PD_CFG_BAD, 0},
      {"media=A4 me.dia=x", PD_CFG_BAD, 0},
      {std::string("media=A\x01") + "4", PD_CFG_BAD, 0},
      {std::string("media=A4\0x=y", 12), PD_CFG_BAD, 0},
      {"media=\xC3\xA4", PD_CFG_BAD, 0},
      {std::string(65, 'n') + "=1", PD_CFG_BAD, 0},
      {std::string(64, 'n') + "=1", 0, 1},
      {"m=" + std::string(PD_SETTINGS_MAX - 2, 'v'), 0, 1},
      {"m=" + std::string(PD_SETTINGS_MAX - 1, 'v'), PD_CFG_LONG, 0},
  };
  for (const Case& c : cases) {
    // Starts with a stale item, so a reader that appends, or leaves the list alone on failure,
    // gives the wrong count.
    std::vector<std::pair<std::string, std::string>> out = {{"stale", "x"}};
    const auto* b = reinterpret_cast<const uint8_t*>(c.text.data());
    EXPECT_EQ(PD_ParseSettings(std::span<const uint8_t>(b, c.text.size()), &out), c.result) << c.text.substr(0, 40);
    EXPECT_EQ(out.size(), c.items) << c.text.substr(0, 40);
  }
  std::vector<std::pair<std::string, std::string>> out;
  // Only the first "=" divides name and value; later ones belong to the value.
  const std::string text = "media=A4 a=b=c";
  ASSERT_EQ(PD_ParseSettings(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &out), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].first, "a");
  EXPECT_EQ(out[1].second, "b=c");
}
