// Requests stored through a private qrnnetd print: the server starts the
// launcher, the job daemon reaches back for the layout stream and writes RTL
// to a file, a command or a real LPD (cups-lpd under socat, feeding a stopped
// queue of a private cupsd). Statuses, copies, pages and the queue rules are
// watched from the spool folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "design/printclient/nc/nc.h"
#include "netd/tests/qrn_harness.h"
#include "printd/printd.h"
#include "printd/tests/pd_testkit.h"
#include "testsupport/private_cupsd.h"
#include "testsupport/testsupport.h"

namespace {

using namespace std::chrono_literals;

std::string Spool() { return pdtest::SharedFolder() + "/spool"; }

class PrintEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMORA_RETRY_WAIT", "0", 1);
    setenv("VELMORA_IO_TIMEOUT", "5", 1);
    if (!getenv("CUPS_SERVER") || !keep_cups_)
      setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
    pdtest::SharedFolder();
    // Requests of an earlier test in this process would stand at the head
    // of a queue.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Spool(), ec))
      std::filesystem::remove(e.path(), ec);
    run_ = pdtest::TempFolder() + "/run";
    mkdir(run_.c_str(), 0777);
  }
  void Start() { ASSERT_TRUE(server_.Start(run_)); }

  // Stores a request through the server; its spool path.
  std::string Store(PrintRequest rq) {
    int fd = NC_Connect("127.0.0.1", 1);
    EXPECT_GE(fd, 0);
    char id[QRN_ID_FIELD] = {};
    EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
    snprintf(rq.id, sizeof rq.id, "%s", id);
    EXPECT_EQ(NC_WritePrintRequest(fd, id, &rq, sizeof rq), 1);
    NC_Disconnect(fd);
    return Spool() + "/" + id + ".spl";
  }

  // Waits until the spool file is gone (true) or seconds pass, noting the
  // printing statuses seen with a percentage.
  bool WaitGone(const std::string& spl, int seconds, int* progress_seen = nullptr) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      PrintRequest r;
      if (!SPL_ReadRequest(spl.c_str(), &r)) {
        if (access(spl.c_str(), F_OK) != 0) return true;
      } else if (progress_seen && r.status == PS_PRINTING && strchr(r.status_text, '%')) {
        ++*progress_seen;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  PrintRequest Status(const std::string& spl) {
    PrintRequest r{};
    if (!SPL_ReadRequest(spl.c_str(), &r)) r.status = 255;
    return r;
  }

  std::string run_;
  bool keep_cups_ = false;
  qrntest::Server server_;
};

std::string WritePage(const std::string& name, int w, int h) {
  pdtest::Design d = pdtest::Pattern(w, h, 9);
  std::string path = pdtest::TempFolder() + "/" + name;
  EXPECT_TRUE(pdtest::WriteDesign(d, path));
  return path;
}

TEST_F(PrintEndToEnd, FilePrinterPrintsAndRemovesRequestAndPageFile) {
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'F', "");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  std::string page = WritePage("page.xpf", 64, 40);
  PrintRequest rq = pdtest::Request(p, "Plain", page, 50, 50, 300);
  std::string out = pdtest::TempFolder() + "/plot.prn";
  snprintf(rq.output_path, sizeof rq.output_path, "%s", out.c_str());
  rq.delete_pages = 1;
  std::string spl = Store(rq);
  ASSERT_TRUE(WaitGone(spl, 20)) << Status(spl).status_text;
  pdtest::Raster r;
  ASSERT_TRUE(pdtest::DecodeRTL(pdtest::ReadAll(out), &r));
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.rows.size(), 40u);
  EXPECT_TRUE(r.eoj);
  // The page file was deleted on the client after its last copy.
  for (int i = 0; i < 200 && access(page.c_str(), F_OK) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(access(page.c_str(), F_OK), 0);
}

TEST_F(PrintEndToEnd, CommandPrinterShowsProgressWhileItsCommandReads) {
  // The command holds its input for a second: the daemon stays printing.
  PdPrinter p = pdtest::Printer("Pipe", "HP-RTL", "", 'C', "sleep 1; cat > pipe.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("pipe.xpf", 1200, 300), 120, 50, 300);
  int progress = 0;
  std::string spl = Store(rq);
  ASSERT_TRUE(WaitGone(spl, 20, &progress)) << Status(spl).status_text;
  EXPECT_GT(progress, 0);
  pdtest::Raster r;
  ASSERT_TRUE(pdtest::DecodeRTL(pdtest::ReadAll(Spool() + "/pipe.prn"), &r));
  EXPECT_EQ(r.rows.size(), 300u);
}

TEST_F(PrintEndToEnd, CommandPortOfATableOthersMayWriteIsRefused) {
  PdPrinter p = pdtest::Printer("Pipe", "HP-RTL", "", 'C', "cat > never.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}, 0666));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  std::string spl = Store(pdtest::Request(p, "Plain", WritePage("c.xpf", 16, 16), 50, 50, 300));
  // The request stays, marked failed, once the daemon has got to it (late
  // in a slow build).
  PrintRequest r = Status(spl);
  for (int i = 0; i < 200 && r.status != PS_FAILED; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r = Status(spl);
  }
  EXPECT_FALSE(WaitGone(spl, 1));
  EXPECT_EQ(r.status, PS_FAILED);
  EXPECT_STREQ(r.status_text, "The printer output cannot be opened");
  EXPECT_NE(access((Spool() + "/never.prn").c_str(), F_OK), 0);
}

TEST_F(PrintEndToEnd, ThreeCopiesOfTwoPagesAreSixRunsInPageOrder) {
  PdPrinter p = pdtest::Printer("Pipe", "HP-RTL", "", 'C', "cat >> runs.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  std::string base = pdtest::TempFolder() + "/doc.xpf";
  char name[600];
  PR_NumberedName(base.c_str(), 0, name, sizeof name);
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(24, 8, 5), name));
  PR_NumberedName(base.c_str(), 1, name, sizeof name);
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(40, 8, 5), name));
  PrintRequest rq = pdtest::Request(p, "Plain", base, 50, 50, 300);
  rq.copies = 3;
  rq.page_count = 2;
  std::string spl = Store(rq);
  ASSERT_TRUE(WaitGone(spl, 30)) << Status(spl).status_text;
  std::vector<uint8_t> all = pdtest::ReadAll(Spool() + "/runs.prn");
  std::string s(all.begin(), all.end()), widths;
  for (size_t at = s.find("\x1b*r"); at != std::string::npos; at = s.find("\x1b*r", at + 3)) {
    size_t e = at + 3;
    while (e < s.size() && isdigit(static_cast<unsigned char>(s[e]))) ++e;
    if (e < s.size() && s[e] == 'S') widths += s.substr(at + 3, e - at - 3) + " ";
  }
  EXPECT_EQ(widths, "24 24 24 40 40 40 ");
}

TEST_F(PrintEndToEnd, PausedHeadBlocksItsPrinterAndHeldRequestIsSkipped) {
  PdPrinter a = pdtest::Printer("A", "HP-RTL", "", 'C', "cat >> a.prn");
  PdPrinter b = pdtest::Printer("B", "HP-RTL", "", 'C', "cat >> b.prn");
  ASSERT_TRUE(pdtest::WriteTable({a, b}));
  ASSERT_TRUE(pdtest::WritePreset(a, "Plain", 0));
  ASSERT_TRUE(pdtest::WritePreset(b, "Plain", 0));
  Start();
  std::string page = WritePage("q.xpf", 16, 16);
  PrintRequest paused = pdtest::Request(a, "Plain", page, 50, 50, 300);
  paused.status = PS_PAUSED;
  std::string paused_spl = Store(paused);
  std::this_thread::sleep_for(1100ms);  // later ids sort after it
  std::string waiting_a = Store(pdtest::Request(a, "Plain", page, 50, 50, 300));
  PrintRequest held = pdtest::Request(b, "Plain", page, 50, 50, 300);
  held.status = PS_HELD;
  std::string held_spl = Store(held);
  std::this_thread::sleep_for(1100ms);
  std::string waiting_b = Store(pdtest::Request(b, "Plain", page, 50, 50, 300));
  EXPECT_TRUE(WaitGone(waiting_b, 20));
  EXPECT_FALSE(WaitGone(waiting_a, 2));
  EXPECT_EQ(Status(waiting_a).status, PS_WAITING);
  EXPECT_EQ(Status(paused_spl).status, PS_PAUSED);
  EXPECT_EQ(Status(held_spl).status, PS_HELD);
}

TEST_F(PrintEndToEnd, DeadLayoutServerFailsTheRequestAndTheNextOnePrints) {
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'C', "cat >> dead.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  // A "print server" that takes the connection and never answers.
  int port = qrntest::FreePort();
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(lfd, 4), 0);
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("d.xpf", 16, 16), 50, 50, 300);
  snprintf(rq.id, sizeof rq.id, "100000000000001");
  std::string spl = Spool() + "/100000000000001.spl";
  ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), rq.id, &rq, sizeof rq), 1);
  auto t0 = std::chrono::steady_clock::now();
  qrntest::Outcome o = qrntest::RunCollect(
      {ZK_PRINTD_PATH, "Plotter"},
      {"VELMORA_PORT=" + std::to_string(port), "VELMORA_IO_TIMEOUT=1", "VELMORA_RETRY_WAIT=0"}, run_);
  EXPECT_EQ(o.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s);
  close(lfd);
  PrintRequest r = Status(spl);
  EXPECT_EQ(r.status, PS_FAILED);
  struct stat st;
  EXPECT_TRUE(stat((Spool() + "/dead.prn").c_str(), &st) != 0 || st.st_size == 0 ||
              pdtest::ReadAll(Spool() + "/dead.prn").size() < 100);
  // The client removes the failed request; the next one prints.
  Start();
  unlink(spl.c_str());
  std::string next = Store(pdtest::Request(p, "Plain", WritePage("e.xpf", 16, 16), 50, 50, 300));
  EXPECT_TRUE(WaitGone(next, 20)) << Status(next).status_text;
}

TEST_F(PrintEndToEnd, RequestLeftPrintingByADeadDaemonIsTakenUpAgain) {
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'C', "cat >> again.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("g.xpf", 16, 16), 50, 50, 300);
  rq.status = PS_PRINTING;
  std::string spl = Store(rq);
  EXPECT_TRUE(WaitGone(spl, 20)) << Status(spl).status_text;
  EXPECT_GT(pdtest::ReadAll(Spool() + "/again.prn").size(), 100u);
}

TEST_F(PrintEndToEnd, LprPrinterFeedsARealLpdWhoseStoppedQueueHoldsTheJob) {
  if (access("/usr/bin/socat", X_OK) != 0 || access("/usr/lib/cups/daemon/cups-lpd", X_OK) != 0 ||
      !qrntest::Cupsd::Available())
    GTEST_SKIP() << "socat, cups-lpd or cupsd missing";
  qrntest::Cupsd cups;
  ASSERT_TRUE(cups.Start(run_));
  keep_cups_ = true;
  int port = qrntest::FreePort();
  pid_t lpd = fork();
  if (lpd == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl("/usr/bin/socat", "socat",
          ("TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork").c_str(),
          "EXEC:/usr/lib/cups/daemon/cups-lpd", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(300ms);
  PdPrinter p = pdtest::Printer("Net", "HP-RTL", "", 'N', ("127.0.0.1:" + std::to_string(port)).c_str());
  snprintf(p.queue, sizeof p.queue, "q");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("n.xpf", 600, 200), 50, 50, 300);
  snprintf(rq.job_name, sizeof rq.job_name, "net\njob\x01");
  std::string spl = Store(rq);
  bool gone = WaitGone(spl, 30);
  // cups-lpd hands the job on once the connection has ended.
  int n = 0, size = 0;
  for (int i = 0; i < 100 && (n < 1 || size <= 40); ++i) {
    std::this_thread::sleep_for(100ms);
    cups_job_t* jobs = nullptr;
    n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "q", 0, CUPS_WHICHJOBS_ACTIVE);
    size = n > 0 ? jobs[0].size : 0;
    cupsFreeJobs(n, jobs);
  }
  kill(lpd, SIGTERM);
  waitpid(lpd, nullptr, 0);
  ASSERT_TRUE(gone) << Status(spl).status_text;
  EXPECT_EQ(n, 1);
  EXPECT_GT(size, 40);  // kilobytes: the whole page went to the queue
}

TEST_F(PrintEndToEnd, SystemPrinterPrintsAllPageFilesAsOneJob) {
  if (!testsupport::PrivateCupsd::Available()) GTEST_SKIP() << "cupsd missing";
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.Start());
  ASSERT_TRUE(cups.AddRasterFileQueue("proof"));
  keep_cups_ = true;
  PdPrinter p = pdtest::Printer("proof", "MacOSX", "", 'X', "");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  char id[256];
  PD_PrinterID(p, id, sizeof id);
  const std::string folder = pdtest::SharedFolder() + "/gamut/" + id;
  mkdir(folder.c_str(), 0777);
  ASSERT_TRUE(testsupport::WriteFile(folder + "/Plain.cfg", "job-priority=40\n"));
  Start();
  WritePage("sys#00.xpf", 30, 20);
  WritePage("sys#01.xpf", 20, 30);
  PrintRequest rq = pdtest::Request(p, "Plain", pdtest::TempFolder() + "/sys.xpf", 50, 50, 72);
  rq.page_count = 2;
  rq.copies = 3;
  std::string spl = Store(rq);
  ASSERT_TRUE(WaitGone(spl, 30)) << Status(spl).status_text;
  // One job of both pages, the copies left to the print service.
  int id_done = 0, copies = 0;
  for (int i = 0; i < 200 && !id_done; ++i) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "proof", 0, CUPS_WHICHJOBS_COMPLETED);
    if (n == 1) id_done = jobs[0].id;
    EXPECT_LE(n, 1);
    cupsFreeJobs(n, jobs);
    if (!id_done) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GT(id_done, 0);
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(id_done);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  if (ipp_t* attrs = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/")) {
    if (ipp_attribute_t* a = ippFindAttribute(attrs, "copies", IPP_TAG_INTEGER)) copies = ippGetInteger(a, 0);
    ippDelete(attrs);
  }
  EXPECT_EQ(copies, 3);
  std::vector<uint8_t> raster = pdtest::ReadAll(cups.Output("proof"));
  std::string text(raster.begin(), raster.end());
  int pages = 0;
  for (size_t at = text.find("PwgRaster"); at != std::string::npos; at = text.find("PwgRaster", at + 1)) ++pages;
  EXPECT_EQ(pages, 2);
}

TEST_F(PrintEndToEnd, SecondDaemonOfAPrinterEndsWhileTheLockIsHeld) {
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'C', "cat >> locked.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("l.xpf", 16, 16), 50, 50, 300);
  snprintf(rq.id, sizeof rq.id, "100000000000002");
  ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), rq.id, &rq, sizeof rq), 1);
  const std::string spl = Spool() + "/100000000000002.spl";
  char old[512];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(Spool().c_str()), 0);
  ASSERT_EQ(SetLock("Plotter"), 1);  // another daemon serves the printer
  qrntest::Outcome o = qrntest::RunCollect({ZK_PRINTD_PATH, "Plotter"}, {}, run_);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(Status(spl).status, PS_WAITING);
  SetLock(nullptr);
  ASSERT_EQ(chdir(old), 0);
  Start();
  const auto started = std::chrono::steady_clock::now();
  o = qrntest::RunCollect({ZK_PRINTD_PATH, "Plotter"}, {}, run_);
  const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_TRUE(WaitGone(spl, 20)) << Status(spl).status_text << "; the daemon ended with " << o.status << " after "
                                 << ran.count() << " ms, saying: " << o.err;
}

TEST_F(PrintEndToEnd, DriverThatPrintsNothingFailsTheRequest) {
  // The copier driver reaches no printer: the request fails with a driver
  // error instead of being counted as printed.
  PdPrinter p = pdtest::Printer("Copier", "Canon CLC", "", 'C', "cat >> clc.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("clc.xpf", 16, 16), 50, 50, 300);
  rq.copies = 3;
  std::string spl = Store(rq);
  for (int i = 0; i < 1000 && Status(spl).status != PS_FAILED; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Status(spl).status, PS_FAILED);
  EXPECT_STREQ(Status(spl).status_text, "Printer driver error");
  EXPECT_TRUE(pdtest::ReadAll(Spool() + "/clc.prn").empty());
}

TEST_F(PrintEndToEnd, DriverNameNotInTheTableFailsTheRequest) {
  PdPrinter p = pdtest::Printer("Odd", "HP-RTL ", "", 'C', "cat >> odd.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  Start();
  std::string spl = Store(pdtest::Request(p, "Plain", WritePage("o.xpf", 16, 16), 50, 50, 300));
  for (int i = 0; i < 500 && Status(spl).status != PS_FAILED; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Status(spl).status, PS_FAILED);
  EXPECT_STREQ(Status(spl).status_text, "Driver not found!");
}

TEST_F(PrintEndToEnd, CommandThatNeverEndsFailsThePage) {
  PdPrinter p = pdtest::Printer("Stuck", "HP-RTL", "", 'C', "sleep 30");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("s.xpf", 16, 16), 50, 50, 300);
  snprintf(rq.id, sizeof rq.id, "100000000000003");
  ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), rq.id, &rq, sizeof rq), 1);
  const std::string spl = Spool() + "/100000000000003.spl";
  auto t0 = std::chrono::steady_clock::now();
  qrntest::Outcome o = qrntest::RunCollect({ZK_PRINTD_PATH, "Stuck"}, {"VELMORA_IO_TIMEOUT=1"}, run_);
  EXPECT_EQ(o.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s);
  EXPECT_EQ(Status(spl).status, PS_FAILED);
}

}  // namespace
