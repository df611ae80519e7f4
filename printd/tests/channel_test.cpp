// Outside input at the daemon's edges: printer tables, job names, LPR job
// numbers and the LPR exchange with a scripted LPD, and layout streams that
// are truncated, oversized, of the other byte order or silent.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"
#include "printd/printd.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/testsupport.h"

namespace {

using namespace std::chrono_literals;

TEST(PrinterTable, ShortAndDamagedTables) {
  PdPrinter a = pdtest::Printer("A", "HP-RTL", "", 'F', "");
  PdPrinter b = pdtest::Printer("B", "HP-RTL", "Mono", 'C', "lp");
  std::vector<uint8_t> bytes(1 + 3 * PD_PRINTER_BYTES, 0);
  bytes[0] = 'I';
  std::memcpy(&bytes[1], &a, sizeof a);
  std::memcpy(&bytes[1 + PD_PRINTER_BYTES], &b, sizeof b);
  std::memset(&bytes[1 + 2 * PD_PRINTER_BYTES], 'x', 200);  // third name without its NUL
  struct Case {
    size_t length;
    uint8_t mark;
    int printers;
  } cases[] = {
      {bytes.size(), 'I', 3},                       // names are cut to their field
      {1 + 2 * PD_PRINTER_BYTES + 100, 'I', 2},     // a short table keeps its whole records
      {1 + PD_PRINTER_BYTES - 1, 'I', 0},
      {bytes.size(), 'M', 0},
      {0, 'I', 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> t(bytes.begin(), bytes.begin() + static_cast<long>(c.length));
    if (!t.empty()) t[0] = c.mark;
    std::vector<PdPrinter> out;
    EXPECT_EQ(PT_Parse(t, &out), c.printers) << c.length;
    if (c.printers >= 2) {
      EXPECT_STREQ(out[1].mode, "Mono");
      EXPECT_EQ(out[1].port_type, 'C');
    }
    if (c.printers == 3) {
      EXPECT_EQ(strlen(out[2].name), 79u);
    }
  }
  char id[256];
  PdPrinter odd = pdtest::Printer("HP 5000/A0 *", "HP-RTL", "Model 5xxx", 'F', "");
  PD_PrinterID(odd, id, sizeof id);
  EXPECT_STREQ(id, "HP 5000_A0 _,HP-RTL-Model 5xxx");
}

TEST(Launcher, StartsOnlyTheDaemonsOfPrintersWithWork) {
  const std::string spool = pdtest::TempFolder() + "/launcher-spool";
  mkdir(spool.c_str(), 0755);
  std::vector<PdPrinter> table = {pdtest::Printer("A", "HP-RTL", "", 'F', ""), pdtest::Printer("B", "HP-RTL", "", 'F', ""),
                                  pdtest::Printer("C", "HP-RTL", "", 'F', ""), pdtest::Printer("D", "HP-RTL", "", 'F', ""),
                                  pdtest::Printer("E", "MacOSX", "", 'H', "")};
  // One request per printer: waiting (B), printing (C), failed (D); A has none;
  // E is driven by the host's print system, whatever it holds.
  struct Stored {
    const char* id;
    const char* printer;
    int status;
  } stored[] = {{"000000000100001", "B", PS_WAITING}, {"000000000100002", "C", PS_PRINTING},
                {"000000000100003", "D", PS_FAILED}, {"000000000100004", "E", PS_WAITING}};
  for (const Stored& r : stored) {
    PrintRequest rq = pdtest::Request(table[0], "x", "/nowhere.xpf", 50, 50, 300);
    snprintf(rq.printer, sizeof rq.printer, "%s", r.printer);
    snprintf(rq.id, sizeof rq.id, "%s", r.id);
    rq.status = static_cast<uint8_t>(r.status);
    ASSERT_EQ(SPL_WriteRequest(spool.c_str(), r.id, &rq, sizeof rq), 1);
  }
  std::vector<std::string> names;
  PD_PrintersToStart(table, spool.c_str(), &names);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C"}));
  // A spool folder that cannot be read: every printer's daemon looks itself.
  PD_PrintersToStart(table, (spool + "/missing").c_str(), &names);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(DaemonState, ResetClosesTheOutputAndDropsTheJob) {
  // A page left half printed (a test that stopped early leaves one): the
  // reset closes its output and puts the job state back as a fresh process
  // has it.
  PD_Reset();
  const int before = OpenDescriptors();
  PR_act = pdtest::Printer("File", "HP-RTL", "", 'F', "");
  PD_CommandPortsAllowed = 1;
  snprintf(PD_Rq.output_path, sizeof PD_Rq.output_path, "reset.prn");
  ASSERT_EQ(P_Open(), 0);
  ASSERT_EQ(PR_Ptype, 'F');
  ASSERT_EQ(P_WriteText("half a page"), 0);
  ASSERT_EQ(LPR_Start(100), 0);
  SetColorConversion(CV_CMY, 80, 100, 90);
  MULTICOPY = LPR_DIRECT = 1;
  Page.width = 99;
  EXPECT_GT(OpenDescriptors(), before);
  PD_Reset();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(PR_Ptype, 0);
  EXPECT_EQ(PD_Announced, -1);
  EXPECT_EQ(PD_BytesWritten, 0);
  EXPECT_EQ(PD_Conversion, -1);
  EXPECT_EQ(White, 0xFFFFFFFFu);
  EXPECT_EQ(MULTICOPY + LPR_DIRECT + PD_CommandPortsAllowed, 0);
  EXPECT_EQ(Page.width, 0);
  EXPECT_EQ(PD_Rq.output_path[0], 0);
  EXPECT_EQ(PR_act.name[0], 0);
  EXPECT_EQ(PR_Res, 300);
  // Nothing was written under the output name.
  EXPECT_FALSE(std::filesystem::exists(std::string(OS_GetPathName(OS_PATH_TEMP)) + "/reset.prn"));
}

TEST(JobNames, QuotesNewlinesAndControlCharacters) {
  struct Case {
    const char* name;
    const char* pjl;
  } cases[] = {
      {"plain name", "plain name"},
      {"say \"hi\"", "say _hi_"},
      {"two\nlines\r", "two_lines_"},
      {"bell\x07\x1b" "E", "bell__E"},
      {"back\\slash", "back_slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(PD_PjlName(c.name), c.pjl) << c.name;
  snprintf(PD_Rq.user, sizeof PD_Rq.user, "ann\nProot");
  std::string control = LPR_ControlFile(7, "host", "job\nLevil\x01");
  EXPECT_EQ(control, "Jjob" "Levil\nCA\nHhost\nPannProot\nNjob" "Levil\nfdfA007host\nUdfA007host\n");
  // Every line is one of the six the control file is made of.
  int lines = 0;
  for (char ch : control) lines += ch == '\n';
  EXPECT_EQ(lines, 7);
}

TEST(Lpr, JobNumbersRunFrom101To999AndWrap) {
  const std::string folder = testsupport::NewFolder("jobs");
  const testsupport::WorkIn in(folder);
  ASSERT_TRUE(in.entered()) << folder;
  unlink(".zk-print_job_count");
  EXPECT_EQ(LPR_NextJob(), 101);
  EXPECT_EQ(LPR_NextJob(), 102);
  for (auto [stored, next] : {std::pair{"999", 100}, {"42", 101}, {"500", 501}, {"junk", 101}}) {
    FILE* f = fopen(".zk-print_job_count", "w");
    fputs(stored, f);
    fclose(f);
    EXPECT_EQ(LPR_NextJob(), next) << stored;
  }
}

// A scripted LPD on a loopback port: acknowledges every step with zero
// bytes, except the end-of-data acknowledgement, which is final_ack; records
// what it received.
struct FakeLpd {
  int listen_fd = -1, port = 0;
  uint8_t final_ack = 0;
  std::string received;
  std::thread thread;
  void Start() {
    listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listen_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    listen(listen_fd, 1);
    thread = std::thread([this] { Serve(); });
  }
  bool ReadLine(int fd, std::string* line) {
    char c;
    line->clear();
    while (read(fd, &c, 1) == 1) {
      *line += c;
      if (c == '\n') return true;
    }
    return false;
  }
  void Serve() {
    int fd = accept(listen_fd, nullptr, nullptr);
    const uint8_t zero = 0;
    std::string line;
    if (!ReadLine(fd, &line)) return;
    received += line;
    write(fd, &zero, 1);
    while (ReadLine(fd, &line)) {
      received += line;
      size_t n = strtoul(line.c_str() + 1, nullptr, 10);
      write(fd, &zero, 1);
      std::string data(n + 1, 0);
      size_t got = 0;
      while (got < data.size()) {
        ssize_t r = read(fd, &data[got], data.size() - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      received += data;
      const uint8_t ack = line[0] == '\x03' ? final_ack : 0;
      write(fd, &ack, 1);
    }
    close(fd);
  }
  ~FakeLpd() {
    if (thread.joinable()) thread.join();
    if (listen_fd >= 0) close(listen_fd);
  }
};

int DirectJob(FakeLpd& lpd) {
  PD_Reset();
  PR_act = pdtest::Printer("Net", "HP-RTL", "", 'N', ("127.0.0.1:" + std::to_string(lpd.port)).c_str());
  snprintf(PR_act.queue, sizeof PR_act.queue, "raw");
  snprintf(PD_Rq.job_name, sizeof PD_Rq.job_name, "J1");
  PD_RqFile[0] = 0;
  LPR_DIRECT = 1;
  LPR_CONTROL = 0;
  if (P_Open() != 0) return -1;
  if (P_WriteText("HEAD") || LPR_Start(4) || P_WriteText("DATA")) return -2;
  return P_Close();
}

// A job sent after its page to a host or service that cannot be found: the
// send returns for the job to be held and names the cause, and leaves the
// request's status to the daemon, so that no client sees the job as failed
// before it shows as held.
TEST(Lpr, SpooledJobToAnUnknownHostLeavesTheStatusToTheDaemon) {
  const std::string folder = testsupport::NewFolder("lpr-unknown");
  const testsupport::WorkIn in(folder);
  ASSERT_TRUE(in.entered()) << folder;
  for (auto [address, cause] : {std::pair{"localhost:nosuchservice", "Unknown service"},
                                {"no-such-host.invalid", "Unknown host"}}) {
    PD_Reset();
    PR_act = pdtest::Printer("Far", "PostScript", "L2 Color", 'N', address);
    // A request file for the statuses to be written to.
    const std::string request = folder + "/request.spl";
    ASSERT_TRUE(testsupport::WriteFile(request, std::string(PR_SIZE, '\0')));
    snprintf(PD_RqFile, sizeof PD_RqFile, "%s", request.c_str());
    ASSERT_TRUE(testsupport::WriteFile("job.prn", "%!PS\n"));
    EXPECT_EQ(LPR_Send("job.prn"), 1) << address;
    ASSERT_NE(P_OpenFailure(), nullptr) << address;
    EXPECT_STREQ(P_OpenFailure(), cause);
    EXPECT_EQ(PD_Rq.status, PS_PRINTING) << address;
    EXPECT_NE(access("job.prn", F_OK), 0) << "the spooled data is removed";
  }
  PD_RqFile[0] = 0;
}

TEST(Lpr, DirectJobAnnouncesItsLengthAndSendsTheControlFileAfterTheData) {
  const std::string folder = testsupport::NewFolder("lpr");
  const testsupport::WorkIn in(folder);
  ASSERT_TRUE(in.entered()) << folder;
  FakeLpd lpd;
  lpd.Start();
  EXPECT_EQ(DirectJob(lpd), 0);
  lpd.thread.join();
  const std::string& r = lpd.received;
  EXPECT_EQ(r.rfind("\x02raw\n\x03" "8 dfA", 0), 0u) << r;
  EXPECT_NE(r.find("HEADDATA"), std::string::npos);
  size_t cf = r.find("\x02");
  cf = r.find("\x02", 1);
  ASSERT_NE(cf, std::string::npos);
  EXPECT_NE(r.find("cfA", cf), std::string::npos);
  EXPECT_NE(r.find("\nCA\n", cf), std::string::npos);
  // An LPD that refuses the data file has not taken the job.
  FakeLpd refusing;
  refusing.final_ack = 1;
  refusing.Start();
  EXPECT_NE(DirectJob(refusing), 0);
}

// Runs CreateLayout on one end of a socket pair in a child process; the test
// writes bytes to it and returns what came back and the exit status.
struct Served {
  std::vector<uint8_t> reply;
  int status = -1;
};
Served Serve(const std::vector<uint8_t>& in, bool close_after = true) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    PD_IoTimeout = 2;
    _exit(CreateLayout(sv[1], sv[1], 0) == 0 ? 0 : 1);
  }
  close(sv[1]);
  Served s;
  if (!in.empty()) {
    EXPECT_EQ(write(sv[0], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  }
  if (close_after) shutdown(sv[0], SHUT_WR);
  uint8_t buf[65536];
  ssize_t n;
  while ((n = read(sv[0], buf, sizeof buf)) > 0) s.reply.insert(s.reply.end(), buf, buf + n);
  close(sv[0]);
  int st = 0;
  waitpid(child, &st, 0);
  s.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

std::vector<uint8_t> Stream(const PrintRequest& rq, char mark, uint32_t size_word,
                            const std::vector<uint8_t>& gamut) {
  std::vector<uint8_t> v(reinterpret_cast<const uint8_t*>(&rq), reinterpret_cast<const uint8_t*>(&rq) + sizeof rq);
  v.push_back(static_cast<uint8_t>(mark));
  PdPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  if (mark != 'I') {
    for (int16_t* w = &p.gamma; w < p.reserved + 8; ++w) cv_short(w);
  }
  const uint8_t* pb = reinterpret_cast<const uint8_t*>(&p);
  v.insert(v.end(), pb, pb + sizeof p);
  const uint8_t* sb = reinterpret_cast<const uint8_t*>(&size_word);
  v.insert(v.end(), sb, sb + 4);
  v.insert(v.end(), gamut.begin(), gamut.end());
  return v;
}

uint32_t Word(const std::vector<uint8_t>& r, size_t at) {
  uint32_t w = 0;
  if (r.size() >= at + 4) std::memcpy(&w, &r[at], 4);
  return w;
}

TEST(LayoutStream, BadStreamsGetAClearAnswer) {
  std::string page = pdtest::TempFolder() + "/stream.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(20, 10, 3), page));
  PrintRequest rq = pdtest::Request(pdtest::Printer("S", "HP-RTL", "", 'F', ""), "x", page, 50, 50, 300);
  // A good stream: 20 x 10, then ten lines.
  Served ok = Serve(Stream(rq, 'I', 0, {}));
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(Word(ok.reply, 0), 20u);
  EXPECT_EQ(Word(ok.reply, 4), 10u);
  EXPECT_EQ(ok.reply.size(), 8u + 20 * 10 * 4);
  // A truncated request: nothing sent, the server ends.
  std::vector<uint8_t> cut = Stream(rq, 'I', 0, {});
  cut.resize(100);
  Served s = Serve(cut);
  EXPECT_NE(s.status, 0);
  EXPECT_TRUE(s.reply.empty());
  // A header cut inside the preset: width 0 and a code, nothing else.
  cut = Stream(rq, 'I', 0, {});
  cut.resize(sizeof rq + 30);
  s = Serve(cut);
  EXPECT_EQ(s.reply.size(), 8u);
  EXPECT_EQ(Word(s.reply, 0), 0u);
  // A characterisation size far beyond the limit is refused unread.
  s = Serve(Stream(rq, 'I', 0xFFFFFFF0u, {}), false);
  EXPECT_EQ(s.reply.size(), 8u);
  EXPECT_EQ(Word(s.reply, 0), 0u);
  EXPECT_EQ(Word(s.reply, 4), 1u);
  // A characterisation shorter than announced fails the page.
  s = Serve(Stream(rq, 'I', 1000, std::vector<uint8_t>(10, '!')));
  EXPECT_EQ(Word(s.reply, 0), 0u);
  // A page file outside the suite's folders, or missing: width 0, code 1.
  for (const char* path : {"/etc/hostname", "/nonexistent/page.xpf"}) {
    PrintRequest other = rq;
    snprintf(other.page_path, sizeof other.page_path, "%s", path);
    s = Serve(Stream(other, 'I', 0, {}));
    EXPECT_EQ(s.reply.size(), 8u) << path;
    EXPECT_EQ(Word(s.reply, 0), 0u);
    EXPECT_EQ(Word(s.reply, 4), 1u);
  }
}

TEST(LayoutStream, ClientOfTheOtherByteOrder) {
  std::string page = pdtest::TempFolder() + "/order.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(20, 10, 3), page));
  PrintRequest rq = pdtest::Request(pdtest::Printer("S", "HP-RTL", "", 'F', ""), "x", page, 50, 50, 300);
  rq.order = 'M';
  for (int16_t* f : {&rq.dpi, &rq.paper_width, &rq.paper_height, &rq.image_width, &rq.image_height,
                     &rq.cell_width, &rq.cell_height})
    cv_short(f);
  // S = 1000 as 00 00 03 E8, then 1000 bytes of a characterisation that does not load.
  uint32_t size = 0;
  const uint8_t be[4] = {0, 0, 3, 0xE8};
  std::memcpy(&size, be, 4);
  Served s = Serve(Stream(rq, 'M', size, std::vector<uint8_t>(1000, 'x')));
  EXPECT_EQ(s.status, 0);
  ASSERT_GE(s.reply.size(), 8u);
  EXPECT_EQ((std::vector<uint8_t>(s.reply.begin(), s.reply.begin() + 8)),
            (std::vector<uint8_t>{0, 0, 0, 20, 0, 0, 0, 10}));
  EXPECT_EQ(s.reply.size(), 8u + 20 * 10 * 4);
}

TEST(LayoutStream, TruncatedOrSilentServerFailsThePage) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PD_IoTimeout = 1;
  PrintRequest rq{};
  PdPreset preset{};
  // Silent: no answer within the time-out.
  auto t0 = std::chrono::steady_clock::now();
  std::thread drain([&] {
    char buf[4096];
    while (read(sv[1], buf, sizeof buf) > 0) {
    }
  });
  EXPECT_EQ(LS_SendHeader(sv[0], rq, preset, -1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
  shutdown(sv[1], SHUT_RDWR);
  drain.join();
  close(sv[0]);
  close(sv[1]);
  // Truncated: two of five lines arrive.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::thread server([&] {
    std::vector<uint8_t> in(sizeof rq + 1 + sizeof preset + 4);
    size_t got = 0;
    while (got < in.size()) {
      ssize_t r = read(sv[1], in.data() + got, in.size() - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    uint32_t head[2] = {10, 5};
    write(sv[1], head, sizeof head);
    std::vector<uint32_t> lines(20, 0x11223344);
    write(sv[1], lines.data(), lines.size() * 4);
    shutdown(sv[1], SHUT_WR);
  });
  ASSERT_EQ(LS_SendHeader(sv[0], rq, preset, -1), 1);
  EXPECT_EQ(Page.width, 10);
  Socket = sv[0];
  Pline.assign(20, 0);
  EXPECT_EQ(ReadLine(0), 0);
  EXPECT_EQ(ReadLine(1), 0);
  EXPECT_EQ(ReadLine(2), -1);
  EXPECT_EQ(LS_Failed, 1);
  EXPECT_EQ(ReadLine(3), -1);  // never the stale line as success
  server.join();
  Socket = -1;  // closed here: PD_Reset must not close its number again
  close(sv[0]);
  close(sv[1]);
  PD_IoTimeout = PD_IO_TIMEOUT_S;
}

}  // namespace
