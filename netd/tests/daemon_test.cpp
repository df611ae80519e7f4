// qrnnetd as a program: its command line, start-up failures, signals, idle
// peers and the cap on connection processes, folders that go missing, and the
// debug log's time stamps. Private instances on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "netd/tests/qrn_harness.h"
#include "printd/request.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qrntest::Outcome;
using qrntest::Raw;

std::string Shared() { return testsupport::Root() + "/Users/Shared"; }

// The environment of a private instance at port.
std::vector<std::string> PrivateEnv(int port, const std::string& root = testsupport::Root()) {
  return {"VELMORA_PORT=" + std::to_string(port), "VELMORA_LISTEN=127.0.0.1", "VELMORA_ROOT=" + root,
          "CUPS_SERVER=" + testsupport::Root() + "/no-cups.sock"};
}

Outcome RunServer(const std::vector<std::string>& args, const std::vector<std::string>& env, int uid = -1) {
  std::vector<std::string> argv = {QRNNETD_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return qrntest::RunCollect(argv, env, testsupport::NewFolder("run"), uid);
}

bool Eventually(const std::function<bool()>& what) {
  for (int i = 0; i < 1000; ++i) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct UsageCase {
  std::vector<std::string> args;
};

TEST(QrnnetdCommandLine, UnknownArgumentsPrintTheUsageAndEndWithStatus2) {
  const UsageCase cases[] = {
      {{"--help"}},         {{"-h"}},
      {{"debug"}},          {{"-debug", "--port", "1"}},
      {{"-timeout"}},       {{"-timeout", "0"}},
      {{"-timeout", "x"}},  {{"-connections", "0"}},
      {{"-connections"}},   {{"-connections", "99999999999"}},
  };
  for (const UsageCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    Outcome out = RunServer(c.args, PrivateEnv(qrntest::FreePort()));
    EXPECT_EQ(out.status, 2) << shown;
    EXPECT_NE(out.err.find("usage: qrnnetd"), std::string::npos) << shown << out.err;
  }
}

TEST(QrnnetdStart, BusyPortIsReportedWithItsCause) {
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t len = sizeof sa;
  getsockname(taken, reinterpret_cast<sockaddr*>(&sa), &len);
  const int port = ntohs(sa.sin_port);

  Outcome out = RunServer({}, PrivateEnv(port));
  close(taken);
  EXPECT_EQ(out.status, 1) << out.err;
  EXPECT_NE(out.err.find("127.0.0.1 port " + std::to_string(port)), std::string::npos) << out.err;
  EXPECT_NE(out.err.find(std::strerror(EADDRINUSE)), std::string::npos) << out.err;
}

TEST(QrnnetdStart, BadListenAddressIsReported) {
  std::vector<std::string> env = PrivateEnv(qrntest::FreePort());
  env[1] = "VELMORA_LISTEN=loopback";
  Outcome out = RunServer({}, env);
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.err.find("VELMORA_LISTEN"), std::string::npos) << out.err;
}

// A root the server cannot use: refused at start, with the reason, and
// nothing made at the top of the disk.
TEST(QrnnetdStart, RefusesARootItCannotUse) {
  const bool had_top = fs::exists("/Velmora");
  struct Case {
    std::string root;
    const char* reason;
  };
  const Case cases[] = {
      {testsupport::NewFolder("long") + "/" + std::string(200, 'r'), "too long"},
      // Beyond every path buffer: the shared folder's path would come out empty.
      {testsupport::NewFolder("longer") + "/" + std::string(300, 'r'), "too long"},
      {"relative/root", "absolute"},
  };
  for (const Case& c : cases) {
    Outcome out = RunServer({}, PrivateEnv(qrntest::FreePort(), c.root));
    EXPECT_EQ(out.status, 1) << c.root;
    EXPECT_NE(out.err.find(c.reason), std::string::npos) << out.err;
  }
  EXPECT_EQ(fs::exists("/Velmora"), had_top);
}

// A user who cannot write the root: as root the test runs the server as
// "nobody" (65534); as any other user the root is made read-only.
TEST(QrnnetdStart, RefusesARootItCannotWrite) {
  std::string root = testsupport::NewFolder("readonly");
  int uid = -1;
  struct stat st;
  ASSERT_EQ(stat(QRNNETD_PATH, &st), 0);
  if (geteuid() == 0) {
    if (!(st.st_mode & S_IXOTH)) GTEST_SKIP() << "the server program is not executable by others";
    uid = 65534;
    // The path to the root must be open to that user; the root itself not.
    chmod(testsupport::Root().c_str(), 0755);
    chmod(root.c_str(), 0755);
  } else {
    chmod(root.c_str(), 0555);
  }
  Outcome out = RunServer({}, PrivateEnv(qrntest::FreePort(), root), uid);
  chmod(testsupport::Root().c_str(), 0700);
  chmod(root.c_str(), 0755);
  EXPECT_EQ(out.status, 1) << out.err;
  EXPECT_NE(out.err.find(std::strerror(EACCES)), std::string::npos) << out.err;
  EXPECT_FALSE(fs::exists(root + "/Users"));
}

class QrnnetdDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(testsupport::Root() + "/Users");
    setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
    run_dir = testsupport::NewFolder("run");
  }
  std::string run_dir;
  qrntest::Server server;
};

// The private root starts empty: the server makes the whole tree, and makes
// it again when it has gone while the server runs.
TEST_F(QrnnetdDaemon, MakesMissingFoldersAtStartAndWhenTheyHaveGone) {
  ASSERT_FALSE(fs::exists(Shared()));
  ASSERT_TRUE(server.Start(run_dir));
  EXPECT_TRUE(fs::is_directory(Shared() + "/Velmora/spool"));
  EXPECT_TRUE(fs::is_directory(Shared() + "/Velmora/gamut"));
  for (const std::string& gone : {Shared() + "/Velmora/spool", Shared() + "/Velmora", testsupport::Root() + "/Users"}) {
    fs::remove_all(gone);
    int fd = NC_Connect("127.0.0.1", 1);
    ASSERT_GE(fd, 0);
    char id[16];
    ASSERT_EQ(NC_CreateRequestID(fd, id), 1) << gone;
    PrintRequest r{};
    r.order = 'I';
    std::strcpy(r.id, id);
    EXPECT_EQ(NC_WritePrintRequest(fd, id, &r, sizeof r), 1) << gone;
    EXPECT_TRUE(fs::exists(Shared() + "/Velmora/spool/" + id + ".spl")) << gone;
    NC_Disconnect(fd);
  }
}

TEST_F(QrnnetdDaemon, SigintAndSigtermEndTheServerAndItsConnectionProcesses) {
  for (int sig : {SIGINT, SIGTERM}) {
    ASSERT_TRUE(server.Start(run_dir));
    Raw raw(server.port());
    ASSERT_TRUE(raw.ok());
    const uint32_t probe = 0x01020304;
    uint8_t answer = 0;
    ASSERT_TRUE(raw.Send(&probe, 4));
    ASSERT_TRUE(raw.Recv(&answer, 1));
    // The connection of the start-up probe ends on its own; this one stays.
    std::vector<int> kids;
    ASSERT_TRUE(Eventually([&] {
      kids = qrntest::Children(server.pid());
      return kids.size() == 1;
    })) << kids.size() << " connection processes";
    int status = server.SignalAndWait(sig);
    ASSERT_NE(status, -1) << "still running after signal " << sig;
    EXPECT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    EXPECT_TRUE(raw.Closed());
    errno = 0;
    EXPECT_EQ(kill(kids[0], 0), -1);
    EXPECT_EQ(errno, ESRCH) << "connection process " << kids[0] << " left running";
  }
}

// Idle peers beyond the cap: never more connection processes than allowed,
// each idle peer dropped after its time-out, and a client that comes later
// still served.
TEST_F(QrnnetdDaemon, IdlePeersBeyondTheCapDoNotHoldTheServer) {
  ASSERT_TRUE(server.Start(run_dir, false, {"-timeout", "1", "-connections", "3"}));
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<Raw>(server.port()));
    ASSERT_TRUE(idle.back()->ok());
  }
  ASSERT_TRUE(Eventually([&] { return qrntest::Children(server.pid()).size() == 3; }));
  size_t most = 0;
  for (int i = 0; i < 20; ++i) {
    most = std::max(most, qrntest::Children(server.pid()).size());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(most, 3u);

  int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  char id[16];
  EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
  NC_Disconnect(fd);
  for (auto& r : idle) EXPECT_TRUE(r->Closed());
}

// "YYYY-MM-DD HH:MM:SS.mmm QRNnetd (  pid): text", # standing for a digit.
bool Stamped(const std::string& line) {
  const std::string form = "####-##-## ##:##:##.### QRNnetd (";
  if (line.size() < form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '#' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != form[i]) return false;
  }
  const size_t close = line.find("): ", form.size());
  if (close == std::string::npos) return false;
  for (size_t i = form.size(); i < close; ++i)
    if (line[i] != ' ' && !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  return true;
}

TEST_F(QrnnetdDaemon, DebugLinesCarryTheirTime) {
  ASSERT_TRUE(server.Start(run_dir, true));
  int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  NC_Disconnect(fd);
  std::string log;
  ASSERT_TRUE(Eventually([&] {
    for (const auto& e : fs::directory_iterator(run_dir))
      if (e.path().filename().string().rfind("QRNnetd-S", 0) == 0) log = testsupport::ReadFile(e.path().string());
    return log.find("Closing connection") != std::string::npos;
  }));
  size_t from = 0, lines = 0;
  while (from < log.size()) {
    size_t end = log.find('\n', from);
    if (end == std::string::npos) end = log.size();
    std::string one = log.substr(from, end - from);
    EXPECT_TRUE(Stamped(one)) << one;
    ++lines;
    from = end + 1;
  }
  EXPECT_GT(lines, 2u);
}

}  // namespace
