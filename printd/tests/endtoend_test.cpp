// Requests stored through a private qrnnetd print: the server starts the
// launcher, the job daemon reaches back for the layout stream and writes RTL
// to a file, a command or a real LPD (cups-lpd under socat, feeding a stopped
// queue of a private cupsd). Statuses, copies, pages and the queue rules are
// watched from the spool folder.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "design/printclient/nc/nc.h"
#include "platform/platform.h"
#include "testsupport/qrn_harness.h"
#include "printd/printd.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/other_user.h"
#include "testsupport/private_cupsd.h"
#include "testsupport/testsupport.h"

namespace {

using namespace std::chrono_literals;

std::string Spool() { return pdtest::SharedFolder() + "/spool"; }

// Tests of this program that ran in this process so far.
int tests_in_process = 0;

class PrintEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ++tests_in_process;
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

// The raster widths of every RTL job in the bytes, in order.
std::string RtlWidths(const std::vector<uint8_t>& all) {
  std::string s(all.begin(), all.end()), widths;
  for (size_t at = s.find("\x1b*r"); at != std::string::npos; at = s.find("\x1b*r", at + 3)) {
    size_t e = at + 3;
    while (e < s.size() && isdigit(static_cast<unsigned char>(s[e]))) ++e;
    if (e < s.size() && s[e] == 'S') widths += s.substr(at + 3, e - at - 3) + " ";
  }
  return widths;
}

// A folder of its own for a file printer: its path must fit the 40 bytes of
// the printer's port address.
std::string PrinterFolder() {
  static int n = 0;
  std::string folder = testsupport::Root() + "/pf" + std::to_string(++n);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_LE(folder.size(), 40u);
  return folder;
}

// Names in a folder that start with a dot (the file printer's work files).
std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

TEST_F(PrintEndToEnd, FilePrinterWritesEveryCopyOfEveryPageIntoItsFile) {
  std::string folder = PrinterFolder();
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'F', folder.c_str());
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/plot.prn", "an earlier plot"));
  Start();
  std::string base = pdtest::TempFolder() + "/copies.xpf";
  char name[600];
  for (int page = 0; page < 2; ++page) {
    PR_NumberedName(base.c_str(), page, name, sizeof name);
    ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(24 + 16 * page, 8, 5), name));
  }
  PrintRequest rq = pdtest::Request(p, "Plain", base, 50, 50, 300);
  rq.copies = 3;
  rq.page_count = 2;
  snprintf(rq.output_path, sizeof rq.output_path, "plot.prn");
  std::string spl = Store(rq);
  ASSERT_TRUE(WaitGone(spl, 30)) << Status(spl).status_text;
  EXPECT_EQ(RtlWidths(pdtest::ReadAll(folder + "/plot#00.prn")), "24 24 24 ");
  EXPECT_EQ(RtlWidths(pdtest::ReadAll(folder + "/plot#01.prn")), "40 40 40 ");
  EXPECT_EQ(testsupport::ReadFile(folder + "/plot.prn"), "an earlier plot");
  EXPECT_TRUE(HiddenFiles(folder).empty());
}

TEST_F(PrintEndToEnd, FailedFilePrintKeepsTheEarlierFileAndLeavesNoCutOne) {
  std::string folder = PrinterFolder();
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'F', folder.c_str());
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/plot.prn", "an earlier plot"));
  // A layout server that sends the page's size and then three lines of its
  // 40 and ends: the page breaks off in the middle.
  int port = qrntest::FreePort();
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(lfd, 4), 0);
  std::thread server([lfd] {
    // A daemon that never comes must not keep the test waiting for ever.
    pollfd pf{lfd, POLLIN, 0};
    if (poll(&pf, 1, 30000) != 1) return;
    int c = accept(lfd, nullptr, nullptr);
    if (c < 0) return;
    auto take = [c](size_t bytes) {
      std::vector<uint8_t> b(bytes);
      size_t got = 0;
      while (got < bytes) {
        ssize_t n = read(c, b.data() + got, bytes - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
      }
      return true;
    };
    // The probe (answered), the command's header, then the stream's head.
    const uint8_t yes = 1;
    uint32_t size[2] = {64, 40};
    std::vector<uint32_t> lines(64 * 3, 0xFFFFFFFF);
    if (take(4) && send(c, &yes, 1, MSG_NOSIGNAL) == 1 && take(4 + PR_SIZE + 1 + sizeof(PdPreset) + 4)) {
      (void)!send(c, size, sizeof size, MSG_NOSIGNAL);
      (void)!send(c, lines.data(), lines.size() * 4, MSG_NOSIGNAL);
    }
    close(c);
  });
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("cut.xpf", 64, 40), 50, 50, 300);
  snprintf(rq.id, sizeof rq.id, "100000000000002");
  snprintf(rq.output_path, sizeof rq.output_path, "%s/plot.prn", folder.c_str());
  std::string spl = Spool() + "/100000000000002.spl";
  ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), rq.id, &rq, sizeof rq), 1);
  qrntest::Outcome o = qrntest::RunCollect(
      {ZK_PRINTD_PATH, "Plotter"},
      {"VELMORA_PORT=" + std::to_string(port), "VELMORA_IO_TIMEOUT=1", "VELMORA_RETRY_WAIT=0"}, run_);
  server.join();
  close(lfd);
  EXPECT_EQ(Status(spl).status, PS_FAILED);
  EXPECT_EQ(testsupport::ReadFile(folder + "/plot.prn"), "an earlier plot");
  EXPECT_TRUE(HiddenFiles(folder).empty());
}

TEST_F(PrintEndToEnd, FilePrinterOutputNamedOutsideItsFolderIsRefused) {
  std::string folder = PrinterFolder();
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'F', folder.c_str());
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  std::string elsewhere = pdtest::TempFolder() + "/preferences";
  ASSERT_TRUE(testsupport::WriteFile(elsewhere, "someone's settings"));
  Start();
  std::string page = WritePage("o.xpf", 16, 16);
  struct Case {
    const char* what;
    std::string output;
  } cases[] = {
      {"another folder", elsewhere},
      {"up and out", folder + "/../" + std::filesystem::path(pdtest::TempFolder()).filename().string() + "/preferences"},
  };
  for (const Case& c : cases) {
    PrintRequest rq = pdtest::Request(p, "Plain", page, 50, 50, 300);
    snprintf(rq.output_path, sizeof rq.output_path, "%s", c.output.c_str());
    std::string spl = Store(rq);
    PrintRequest r = Status(spl);
    for (int i = 0; i < 200 && r.status != PS_FAILED; ++i) {
      std::this_thread::sleep_for(50ms);
      r = Status(spl);
    }
    EXPECT_EQ(r.status, PS_FAILED) << c.what;
    EXPECT_STREQ(r.status_text, "The output file must be a name in the printer's folder") << c.what;
    unlink(spl.c_str());
  }
  EXPECT_EQ(testsupport::ReadFile(elsewhere), "someone's settings");
  // No file name at all (a folder name, or none as another machine sends):
  // the server stores nothing.
  for (const char* output : {"..", ""}) {
    PrintRequest rq = pdtest::Request(p, "Plain", page, 50, 50, 300);
    snprintf(rq.output_path, sizeof rq.output_path, "%s", output);
    int fd = NC_Connect("127.0.0.1", 1);
    ASSERT_GE(fd, 0);
    char id[QRN_ID_FIELD] = {};
    ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
    EXPECT_EQ(NC_WritePrintRequest(fd, id, &rq, sizeof rq), 0) << output;
    NC_Disconnect(fd);
    EXPECT_FALSE(std::filesystem::exists(Spool() + "/" + id + ".spl")) << output;
  }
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

// One store starts the launcher: every printer with a waiting request gets
// its job daemon (one of them is the launcher's own process), and a daemon
// with a second request of its printer goes on with it after the first.
TEST_F(PrintEndToEnd, OneLauncherPrintsTheRequestsOfEveryPrinterWithWork) {
  const PdPrinter a = pdtest::Printer("A", "HP-RTL", "", 'C', "cat >> a.prn");
  const PdPrinter b = pdtest::Printer("B", "HP-RTL", "", 'C', "cat >> b.prn");
  const PdPrinter idle = pdtest::Printer("C", "HP-RTL", "", 'C', "cat >> c.prn");
  ASSERT_TRUE(pdtest::WriteTable({idle, a, b}));
  for (const PdPrinter& p : {a, b, idle}) ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Start();
  std::vector<std::string> spools;
  // Waiting before the server hears of any: only the launcher of the store
  // below can start their daemons.
  const struct {
    const PdPrinter* printer;
    const char* id;
    int width;
  } waiting[] = {{&a, "000000000200001", 24}, {&b, "000000000200002", 32}, {&b, "000000000200003", 40}};
  for (const auto& w : waiting) {
    const std::string page = WritePage(std::string(w.id) + ".xpf", w.width, 8);
    PrintRequest rq = pdtest::Request(*w.printer, "Plain", page, 50, 50, 300);
    snprintf(rq.id, sizeof rq.id, "%s", w.id);
    snprintf(rq.client_addr, sizeof rq.client_addr, "127.0.0.1");
    ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), w.id, &rq, sizeof rq), 1);
    spools.push_back(Spool() + "/" + w.id + ".spl");
  }
  PrintRequest last = pdtest::Request(a, "Plain", WritePage("last.xpf", 48, 8), 50, 50, 300);
  spools.push_back(Store(last));
  for (const std::string& spl : spools) ASSERT_TRUE(WaitGone(spl, 30)) << spl << ": " << Status(spl).status_text;
  EXPECT_EQ(RtlWidths(pdtest::ReadAll(Spool() + "/a.prn")), "24 48 ");
  EXPECT_EQ(RtlWidths(pdtest::ReadAll(Spool() + "/b.prn")), "32 40 ");
  EXPECT_NE(access((Spool() + "/c.prn").c_str(), F_OK), 0);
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
  const std::string page0 = WritePage("sys#00.xpf", 30, 20), page1 = WritePage("sys#01.xpf", 20, 30);
  PrintRequest rq = pdtest::Request(p, "Plain", pdtest::TempFolder() + "/sys.xpf", 50, 50, 72);
  rq.page_count = 2;
  rq.copies = 3;
  rq.delete_pages = 1;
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
  // Every page file of the job went with it.
  for (int i = 0; i < 200 && access(page1.c_str(), F_OK) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(access(page0.c_str(), F_OK), 0);
  EXPECT_NE(access(page1.c_str(), F_OK), 0);
}

TEST_F(PrintEndToEnd, SecondDaemonOfAPrinterEndsWhileTheLockIsHeld) {
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'C', "cat >> locked.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("l.xpf", 16, 16), 50, 50, 300);
  snprintf(rq.id, sizeof rq.id, "100000000000002");
  ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), rq.id, &rq, sizeof rq), 1);
  const std::string spl = Spool() + "/100000000000002.spl";
  qrntest::Outcome o;
  {
    const testsupport::WorkIn in(Spool());
    ASSERT_TRUE(in.entered());
    ASSERT_EQ(SetLock("Plotter"), 1);  // another daemon serves the printer
    o = qrntest::RunCollect({ZK_PRINTD_PATH, "Plotter"}, {}, run_);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(Status(spl).status, PS_WAITING);
    SetLock(nullptr);
  }
  Start();
  const auto started = std::chrono::steady_clock::now();
  o = qrntest::RunCollect({ZK_PRINTD_PATH, "Plotter"}, {}, run_);
  const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_TRUE(WaitGone(spl, 20)) << Status(spl).status_text << "; the daemon ended with " << o.status << " after "
                                 << ran.count() << " ms, saying: " << o.err;
}

// A request stored after the printer's daemon last looked, while it still
// held the lock, started no daemon of its own: the daemon looks once more
// with the lock free and keeps printing.
TEST_F(PrintEndToEnd, RequestStoredWhileTheDaemonEndsIsTakenUp) {
  PdPrinter p = pdtest::Printer("Plotter", "HP-RTL", "", 'C', "cat >> late.prn");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  const testsupport::WorkIn in(Spool());
  ASSERT_TRUE(in.entered());
  // Nothing to print: the lock is left free.
  ASSERT_EQ(SetLock("Plotter"), 1);
  EXPECT_EQ(PD_LastLook("Plotter"), 0);
  ASSERT_EQ(SetLock("Plotter"), 1);
  // Stored now: the daemon started for it meets the lock and ends.
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("late.xpf", 16, 16), 50, 50, 300);
  snprintf(rq.id, sizeof rq.id, "100000000000003");
  ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), rq.id, &rq, sizeof rq), 1);
  const std::string spl = Spool() + "/100000000000003.spl";
  EXPECT_EQ(qrntest::RunCollect({ZK_PRINTD_PATH, "Plotter"}, {}, run_).status, 0);
  EXPECT_EQ(Status(spl).status, PS_WAITING);
  // The last look finds it and keeps the lock for it.
  ASSERT_EQ(PD_LastLook("Plotter"), 1);
  EXPECT_STREQ(PD_Rq.id, "100000000000003");
  EXPECT_EQ(qrntest::RunCollect({ZK_PRINTD_PATH, "Plotter"}, {}, run_).status, 0);
  EXPECT_EQ(Status(spl).status, PS_WAITING);
  // A held request is nobody's work.
  rq.status = PS_HELD;
  ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), rq.id, &rq, sizeof rq), 1);
  EXPECT_EQ(PD_LastLook("Plotter"), 0);
  ASSERT_EQ(SetLock("Plotter"), 1);
  SetLock(nullptr);
}

TEST_F(PrintEndToEnd, LockFileAnotherUserHoldsDoesNotStopThePrinter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second account (run as root)";
  PdPrinter p = pdtest::Printer("Shared", "HP-RTL", "", 'F', "");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  char lock[128];
  ASSERT_TRUE(PR_LockFileName(p.name, lock, sizeof lock));
  const std::string lock_path = Spool() + "/" + lock;
  unlink(lock_path.c_str());
  // Another user creates the printer's lock file in the shared spool folder
  // and holds it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The spool folder as the services make it: everyone's, sticky.
  chmod(testsupport::Root().c_str(), 0711);
  for (std::string dir = Spool(); dir.size() > testsupport::Root().size(); dir = dir.substr(0, dir.rfind('/'))) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) chmod(dir.c_str(), (st.st_mode & 07777) | 0011);
  }
  chmod(Spool().c_str(), 01777);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
    if (write(ready[1], "r", 1) != 1) _exit(3);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  const bool held = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (!held) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "the other account cannot write the spool folder here";
  }
  Start();
  PrintRequest rq = pdtest::Request(p, "Plain", WritePage("shared.xpf", 16, 16), 50, 50, 300);
  std::string out = pdtest::TempFolder() + "/shared.prn";
  snprintf(rq.output_path, sizeof rq.output_path, "%s", out.c_str());
  std::string spl = Store(rq);
  const bool printed = WaitGone(spl, 20);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(printed) << Status(spl).status_text;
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

TEST_F(PrintEndToEnd, HalftoneTheDriverLacksFailsBeforeTheOutputIsOpened) {
  // PCL 5 knows three halftones; a preset naming a fourth fails the request
  // with a driver error and leaves no output file, empty or not.
  PdPrinter p = pdtest::Printer("Laser", "HP-PCL5", "", 'F', "");
  ASSERT_TRUE(pdtest::WriteTable({p}));
  ASSERT_TRUE(pdtest::WritePreset(p, "Odd", 3));
  Start();
  PrintRequest rq = pdtest::Request(p, "Odd", WritePage("laser.xpf", 16, 16), 50, 50, 300);
  std::string out = pdtest::TempFolder() + "/laser.prn";
  unlink(out.c_str());
  snprintf(rq.output_path, sizeof rq.output_path, "%s", out.c_str());
  std::string spl = Store(rq);
  for (int i = 0; i < 1000 && Status(spl).status != PS_FAILED; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Status(spl).status, PS_FAILED);
  EXPECT_STREQ(Status(spl).status_text, "Printer driver error");
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST_F(PrintEndToEnd, UnknownLpdHostIsTheFailureShown) {
  // A network printer fed while the page is made (HP-RTL, ESC/P2) fails;
  // one whose job is spooled and sent after the page (PostScript) is held.
  // Either way the request says that the host was not found, not only that
  // the output could not be opened or the page file read.
  struct Case {
    PdPrinter printer;
    int status;
  } cases[] = {{pdtest::Printer("FarA", "HP-RTL", "", 'N', "no-such-host.invalid"), PS_FAILED},
               {pdtest::Printer("FarB", "Epson ESC/P2", "", 'N', "no-such-host.invalid"), PS_FAILED},
               {pdtest::Printer("FarC", "PostScript", "L2 Color", 'N', "no-such-host.invalid"), PS_HELD}};
  std::vector<PdPrinter> table;
  for (const Case& c : cases) {
    table.push_back(c.printer);
    ASSERT_TRUE(pdtest::WritePreset(c.printer, "Plain", 0));
  }
  ASSERT_TRUE(pdtest::WriteTable(table));
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer.driver);
    PrintRequest rq = pdtest::Request(c.printer, "Plain", WritePage(std::string(c.printer.name) + ".xpf", 16, 16), 50, 50, 300);
    std::string spl = Store(rq);
    for (int i = 0; i < 1000 && Status(spl).status != c.status; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Status(spl).status, c.status);
    EXPECT_STREQ(Status(spl).status_text, "Unknown host");
  }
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

// Started by root, the print services take on an account of their own; a
// second local account and a peer on the network (this process, over
// loopback) then try what the shared folders and the protocol would let
// them do, and find nothing changed, read or removed.
constexpr unsigned kService = 65534;   // "nobody": the print service's account here
constexpr unsigned kStranger = 65533;  // another local account
constexpr unsigned kVictim = 65532;    // a user whose files the stranger is after

class PrintAsService : public PrintEndToEnd {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "starting the services as root needs root";
    // The services as root take the shared folder and the printers' locks
    // for their account: they need a process of their own (as CTest runs
    // every test), not the daemons and folders earlier tests left behind.
    if (tests_in_process > 0) GTEST_SKIP() << "needs a process of its own";
    // The services make their folders themselves: each test starts without
    // what earlier tests of this process left in the shared folder.
    std::error_code ec;
    std::filesystem::remove_all(std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora", ec);
    PrintEndToEnd::SetUp();
    setenv("VELMORA_SERVICE_USER", "nobody", 1);
    chmod(testsupport::Root().c_str(), 0711);
    velmora_ = pdtest::SharedFolder();
  }
  void TearDown() override {
    server_.Stop();
    if (const passwd* pw = getpwuid(geteuid())) setenv("VELMORA_SERVICE_USER", pw->pw_name, 1);
  }

  // Waits until a stored request has failed (or is held after a failure);
  // its record as it stands then.
  PrintRequest Failed(const std::string& spl) {
    PrintRequest r = Status(spl);
    for (int i = 0; i < 300 && r.status != PS_FAILED && r.status != PS_HELD; ++i) {
      std::this_thread::sleep_for(50ms);
      r = Status(spl);
    }
    return r;
  }

  // A file of owner with text and mode.
  static void Plant(const std::string& path, const std::string& text, unsigned owner, mode_t mode) {
    ASSERT_TRUE(testsupport::WriteFile(path, text));
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  std::string velmora_;
};

// The ids of a process ("Uid:" or "Gid:" of /proc), real to file system.
std::string ProcIds(int pid, const char* key) {
  std::string status = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find(key);
  if (at == std::string::npos) return {};
  size_t end = status.find('\n', at);
  return status.substr(at + strlen(key), end - at - strlen(key));
}

TEST_F(PrintAsService, ServerRunsAsTheServiceWhoseFoldersNobodyElseRearranges) {
  // Root ran the suite before and left "Velmora" its own, closed to others.
  ASSERT_EQ(chmod(velmora_.c_str(), 0755), 0);
  ASSERT_TRUE(pdtest::WriteTable({pdtest::Printer("Plotter", "HP-RTL", "", 'F', "")}));
  const std::string victim = velmora_ + "/victim";
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  ASSERT_EQ(chown(victim.c_str(), kVictim, kVictim), 0);
  Start();
  EXPECT_EQ(ProcIds(server_.pid(), "Uid:"), "\t65534\t65534\t65534\t65534");
  EXPECT_EQ(ProcIds(server_.pid(), "Gid:"), "\t65534\t65534\t65534\t65534");
  EXPECT_EQ(ProcIds(server_.pid(), "Groups:").find_first_of("0123456789"), std::string::npos);
  for (const std::string& dir : {velmora_, velmora_ + "/spool", velmora_ + "/gamut"}) {
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_uid, kService) << dir;
    EXPECT_EQ(st.st_mode & 07777, 01777u) << dir;
  }
  // The stranger keeps a folder of its own and may leave requests for the
  // output daemon in the spool, but moves nothing that is not its own.
  const std::string table = velmora_ + "/PrinterList";
  const int failures = testsupport::RunAs(kStranger, [&] {
    int bad = 0;
    if (mkdir((velmora_ + "/stranger").c_str(), 0700) != 0) bad |= 1;
    if (!testsupport::WriteFile(velmora_ + "/spool/00000001.zko", "request")) bad |= 2;
    if (rename(table.c_str(), (velmora_ + "/stranger/table").c_str()) == 0) bad |= 4;
    if (unlink(table.c_str()) == 0) bad |= 8;
    if (rename(victim.c_str(), (velmora_ + "/stranger/taken").c_str()) == 0) bad |= 16;
    if (testsupport::WriteFile(table, "I")) bad |= 32;
    return bad;
  });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(pdtest::ReadAll(table).size(), PD_PRINTER_LIST_BYTES);
  struct stat st;
  EXPECT_EQ(lstat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kVictim);
}

TEST_F(PrintAsService, StrangersAndPeersFindNothingToTakeOrBreak) {
  // The file printer's folder is the service's; the LPR printer's host
  // cannot be reached, so its log is written and the job fails.
  const std::string folder = PrinterFolder();
  ASSERT_EQ(chown(folder.c_str(), kService, kService), 0);
  PdPrinter plotter = pdtest::Printer("Plotter", "HP-RTL", "", 'F', folder.c_str());
  PdPrinter lpr = pdtest::Printer("Lpr", "PostScript", "L1 Mono", 'N', "localhost:nosuchservice");
  PdPrinter other = pdtest::Printer("Other", "HP-RTL", "", 'F', folder.c_str());
  ASSERT_TRUE(pdtest::WriteTable({plotter, lpr, other}));
  for (const PdPrinter& p : {plotter, lpr}) ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  char plotter_id[256], other_id[256];
  PD_PrinterID(plotter, plotter_id, sizeof plotter_id);
  PD_PrinterID(other, other_id, sizeof other_id);
  const std::string plotter_folder = velmora_ + "/gamut/" + plotter_id;
  ASSERT_EQ(chmod(plotter_folder.c_str(), 01777), 0);
  const std::string temp = pdtest::TempFolder();
  const std::string prefs = temp + "/victim.prefs";
  Plant(prefs, "the victim's settings", kVictim, 0644);
  Plant(folder + "/plot.prn", "the victim's plot", kVictim, 0644);
  const std::string private_folder = velmora_ + "/victim";
  mkdir(private_folder.c_str(), 0700);
  ASSERT_EQ(chown(private_folder.c_str(), kVictim, kVictim), 0);
  const std::string secret = private_folder + "/secret.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(16, 16, 3), secret));
  ASSERT_EQ(chown(secret.c_str(), kVictim, kVictim), 0);
  const std::string page = WritePage("page.xpf", 16, 16);
  Start();
  const std::string id_file = velmora_ + "/nobody/qrn_request_id";

  // The stranger's links: a printer folder of its own making, a preset of
  // the plotter, the spool's LPR log, all leading to files it may not touch.
  ASSERT_EQ(testsupport::RunAs(kStranger, [&] {
              int bad = 0;
              const std::string own = temp + "/stranger-presets";
              if (mkdir(own.c_str(), 0755) != 0 || !testsupport::WriteFile(own + "/Plain.cfg", std::string(72, 'x')))
                bad |= 1;
              if (symlink(own.c_str(), (velmora_ + "/gamut/" + other_id).c_str()) != 0) bad |= 2;
              if (symlink((own + "/Plain.cfg").c_str(), (plotter_folder + "/Linked.cfg").c_str()) != 0) bad |= 4;
              if (symlink(id_file.c_str(), (velmora_ + "/spool/.zklpr.log").c_str()) != 0) bad |= 8;
              return bad;
            }),
            0);

  struct Attack {
    const char* what;
    PdPrinter printer;
    const char* profile;
    std::string output;
    int result;
    const char* status;
  } attacks[] = {
      {"output outside the printer's folder", plotter, "Plain", prefs, PS_FAILED,
       "The output file must be a name in the printer's folder"},
      {"output over another user's file", plotter, "Plain", "plot.prn", PS_FAILED,
       "The output file belongs to another user"},
      {"preset through a linked printer folder", other, "Plain", "other.prn", PS_FAILED,
       "The printer profile cannot be loaded"},
      {"preset through a linked file", plotter, "Linked", "linked.prn", PS_FAILED,
       "The printer profile cannot be loaded"},
      // The host's service is unknown: the job is held for a later try.
      {"LPR log through a link", lpr, "Plain", "", PS_HELD, nullptr},
  };
  for (const Attack& a : attacks) {
    PrintRequest rq = pdtest::Request(a.printer, a.profile, page, 50, 50, 300);
    snprintf(rq.output_path, sizeof rq.output_path, "%s", a.output.c_str());
    std::string spl = Store(rq);
    const std::string ids = testsupport::ReadFile(id_file);
    PrintRequest r = Failed(spl);
    EXPECT_EQ(r.status, a.result) << a.what;
    if (a.status) {
      EXPECT_STREQ(r.status_text, a.status) << a.what;
    }
    EXPECT_EQ(testsupport::ReadFile(id_file), ids) << a.what;
    unlink(spl.c_str());
  }
  EXPECT_EQ(testsupport::ReadFile(prefs), "the victim's settings");
  EXPECT_EQ(testsupport::ReadFile(folder + "/plot.prn"), "the victim's plot");
  for (const char* name : {"/other.prn", "/linked.prn"}) EXPECT_NE(access((folder + name).c_str(), F_OK), 0) << name;
  struct stat st;
  ASSERT_EQ(lstat((velmora_ + "/spool/.zklpr.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A peer asks for a layout server and names the victim's design, or a
  // page that no request of its own names: no line is sent.
  for (const std::string& named : {secret, page}) {
    qrntest::Raw c(server_.port());
    ASSERT_TRUE(c.ok());
    const uint32_t probe = QRN_PROBE;
    uint8_t yes = 0;
    ASSERT_TRUE(c.Send(&probe, 4));
    ASSERT_TRUE(c.Recv(&yes, 1));
    PrintRequest rq = pdtest::Request(plotter, "Plain", named, 50, 50, 300);
    PdPreset preset{};
    const char mark = PR_ORDER_MARK;
    const uint32_t none = 0;
    ASSERT_TRUE(c.Send(qrntest::Header(QRN_LAYOUT_SERVER)));
    ASSERT_TRUE(c.Send(&rq, sizeof rq) && c.Send(&mark, 1) && c.Send(&preset, sizeof preset) && c.Send(&none, 4));
    uint32_t answer[2] = {1, 1};
    ASSERT_TRUE(c.Recv(answer, sizeof answer)) << named;
    EXPECT_EQ(answer[0], 0u) << named;
    EXPECT_TRUE(c.Closed()) << named;
  }

  // The peer stores a request naming the victim's file as its page and asks
  // for its removal: the file is not the service's, it stays.
  int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(NC_RemoveFile(fd, prefs.c_str()), 0);
  PrintRequest named = pdtest::Request(plotter, "Plain", prefs, 50, 50, 300);
  snprintf(named.output_path, sizeof named.output_path, "held.prn");
  named.status = PS_HELD;
  std::string spl = Store(named);
  EXPECT_EQ(NC_RemoveFile(fd, prefs.c_str()), 0);
  NC_Disconnect(fd);
  EXPECT_EQ(testsupport::ReadFile(prefs), "the victim's settings");

  // The held request is the service's: every program reads it, the
  // stranger cannot change it.
  ASSERT_EQ(stat(spl.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kService);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(testsupport::RunAs(kStranger, [&] {
              PrintRequest r;
              if (!SPL_ReadRequest(spl.c_str(), &r)) return 1;
              return open(spl.c_str(), O_WRONLY) >= 0 || unlink(spl.c_str()) == 0 ? 2 : 0;
            }),
            0);
}
