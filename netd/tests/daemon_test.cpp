// qrnnetd as a program: its command line, start-up failures, signals, idle
// peers and the cap on connection processes, a flood of idle and slow peers
// beside a good client, folders that go missing, and the debug log's time
// stamps. Private instances on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <functional>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "netd/netd.h"
#include "testsupport/qrn_harness.h"
#include "printd/request.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qrntest::Outcome;
using qrntest::Field;
using qrntest::Header;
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

TEST(QrnnetdState, ResetGivesTheStateOfAFreshProcess) {
  // Served in this process (as the fuzz target does), then reset: folders,
  // settings and flags are those of a process that has not started.
  ASSERT_EQ(NS_Init(), 1);
  EXPECT_NE(SpoolDir[0], 0);
  NS_Sandbox = 1;
  NS_ReadTimeout = 3;
  NS_MaxConnections = 2;
  Cons_debug = 1;
  NS_Reset();
  EXPECT_EQ(SpoolDir[0], 0);
  EXPECT_EQ(GamutDir[0], 0);
  EXPECT_EQ(NS_Sandbox, 0);
  EXPECT_EQ(Cons_debug, 0);
  EXPECT_EQ(NS_ReadTimeout, NS_DEFAULT_TIMEOUT);
  EXPECT_EQ(NS_MaxConnections, NS_DEFAULT_CONNECTIONS);
}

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

  // A root of its own: what other tests leave in the shared folders must not
  // stop the server before it reaches the port.
  Outcome out = RunServer({}, PrivateEnv(port, testsupport::NewFolder("busy-root")));
  close(taken);
  EXPECT_EQ(out.status, 1) << out.err;
  EXPECT_NE(out.err.find("127.0.0.1 port " + std::to_string(port)), std::string::npos) << out.err;
  EXPECT_NE(out.err.find(std::strerror(EADDRINUSE)), std::string::npos) << out.err;
}

TEST(QrnnetdStart, BadListenAddressIsReported) {
  std::vector<std::string> env = PrivateEnv(qrntest::FreePort(), testsupport::NewFolder("listen-root"));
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

// A shared folder the server refuses (a link in the place of the gamut
// folder): the message names that folder, not another.
TEST(QrnnetdStart, NamesTheFolderItCannotUse) {
  const std::string root = testsupport::NewFolder("linked-root");
  const std::string velmora = root + "/Users/Shared/Velmora";
  fs::create_directories(velmora + "/spool");
  fs::create_directory_symlink(testsupport::NewFolder("linked-elsewhere"), velmora + "/gamut");
  Outcome out = RunServer({}, PrivateEnv(qrntest::FreePort(), root));
  EXPECT_EQ(out.status, 1) << out.err;
  EXPECT_NE(out.err.find("folder " + velmora + "/gamut: " + std::strerror(ENOTDIR)), std::string::npos) << out.err;
  EXPECT_EQ(out.err.find("/spool"), std::string::npos) << out.err;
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

// Peers beyond the cap, silent or stalled half-way through the probe: never
// more connection processes than allowed (a silent peer holds none), each
// peer dropped after its time-out, and a client that comes later still served.
TEST_F(QrnnetdDaemon, IdlePeersBeyondTheCapDoNotHoldTheServer) {
  const uint32_t probe = QRN_PROBE;
  struct Case {
    const char* what;
    std::string sent;
    size_t processes;  // connection processes the peers hold
  };
  const Case cases[] = {
      {"silent", "", 0},
      {"half a probe", std::string(reinterpret_cast<const char*>(&probe), 2), 3},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server.Start(run_dir, false, {"-timeout", "1", "-connections", "3"})) << c.what;
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 8; ++i) {
      idle.push_back(std::make_unique<Raw>(server.port()));
      ASSERT_TRUE(idle.back()->ok());
      if (!c.sent.empty()) {
        ASSERT_TRUE(idle.back()->Send(c.sent));
      }
    }
    EXPECT_TRUE(Eventually([&] { return qrntest::Children(server.pid()).size() == c.processes; })) << c.what;
    size_t most = 0;
    for (int i = 0; i < 10; ++i) {
      most = std::max(most, qrntest::Children(server.pid()).size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LE(most, c.processes) << c.what;

    int fd = NC_Connect("127.0.0.1", 1);
    ASSERT_GE(fd, 0) << c.what;
    char id[16];
    EXPECT_EQ(NC_CreateRequestID(fd, id), 1) << c.what;
    NC_Disconnect(fd);
    for (auto& r : idle) EXPECT_TRUE(r->Closed()) << c.what;
    server.Stop();
  }
}

// A connection to the server on loopback from the local address from.
int ConnectFrom(const char* from, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{}, server{};
  local.sin_family = server.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  server.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// The probe's answer within ms: only a connection process gives it.
bool ProbeAnswered(int fd, int ms) {
  const uint32_t probe = QRN_PROBE;
  if (send(fd, &probe, 4, MSG_NOSIGNAL) != 4) return false;
  pollfd p = {fd, POLLIN, 0};
  uint8_t answer = 0;
  return poll(&p, 1, ms) == 1 && recv(fd, &answer, 1, 0) == 1 && answer == 1;
}

// More slow peers on one address than the server has connection processes,
// each sending a store a byte a second: they hold only their address's share,
// a client from another address is answered at once; and a peer that stops
// half-way through a command is closed after the byte time-out, long before
// the command's time-out.
TEST_F(QrnnetdDaemon, SlowPeersOfOneAddressLeaveProcessesForOthers) {
  constexpr int kCap = 8;
  constexpr int kSlow = 12;
  ASSERT_TRUE(server.Start(run_dir, false, {"-timeout", "60", "-connections", std::to_string(kCap)}));
  std::vector<int> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(ConnectFrom("127.0.0.1", server.port()));
    ASSERT_GE(slow.back(), 0);
  }
  const std::string store = Header(QRN_WRITE_REQUEST) + Field("177700000000003", 16);
  std::atomic<bool> stop{false};
  // Stopped and joined on every way out, failed assertions included.
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  };
  std::thread drip;
  Joiner joiner{stop, drip};
  drip = std::thread([&] {
    const uint32_t probe = QRN_PROBE;
    for (int fd : slow) send(fd, &probe, 4, MSG_NOSIGNAL);
    for (size_t i = 0; i < store.size() && !stop; ++i) {
      for (int fd : slow) send(fd, &store[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int k = 0; k < 10 && !stop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the slow peers have begun
  const int other = ConnectFrom("127.0.0.2", server.port());
  ASSERT_GE(other, 0);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(ProbeAnswered(other, 2500)) << "a client of another address waited behind the slow peers";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500));
  EXPECT_LE(qrntest::Children(server.pid()).size(), static_cast<size_t>(NS_PEER_CONNECTIONS + 1));

  // Half a command, then nothing: closed after the byte time-out.
  const int stalled = ConnectFrom("127.0.0.3", server.port());
  ASSERT_TRUE(ProbeAnswered(stalled, 2500));
  ASSERT_EQ(send(stalled, store.data(), 6, MSG_NOSIGNAL), 6);
  const auto sent = std::chrono::steady_clock::now();
  pollfd p = {stalled, POLLIN, 0};
  char c;
  EXPECT_TRUE(poll(&p, 1, (NS_BYTE_TIMEOUT + 3) * 1000) == 1 && recv(stalled, &c, 1, 0) <= 0)
      << "the stalled peer was not closed";
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(NS_BYTE_TIMEOUT + 3));
  close(stalled);
  close(other);
  for (int fd : slow) close(fd);
}

// Raises this process's limit on open descriptors as far as its hard limit
// allows (a server started from here inherits it) and returns how many of the
// wanted connections fit beside spare descriptors, saying so when fewer do.
int ConnectionsThatFit(int wanted, int spare) {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
  const rlim_t most = rl.rlim_max == RLIM_INFINITY ? 65536 : rl.rlim_max;
  if (most > rl.rlim_cur) {
    rlimit up = {most, rl.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &up) == 0) rl.rlim_cur = most;
  }
  const long room = static_cast<long>(rl.rlim_cur) - spare;
  if (room >= wanted) return wanted;
  std::fprintf(stderr, "only %ld of %d idle connections: open files are limited to %ld\n",
               room > 0 ? room : 0, wanted, static_cast<long>(rl.rlim_cur));
  return room > 0 ? static_cast<int>(room) : 0;
}

// Waits up to ms for the server to close every connection of peers (EOF or a
// reset); how many it left open.
size_t LeftOpen(const std::vector<std::unique_ptr<Raw>>& peers, int ms) {
  std::vector<pollfd> open;
  for (const auto& p : peers) open.push_back({p->fd(), POLLIN, 0});
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!open.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    int r = poll(open.data(), open.size(), static_cast<int>(std::max<long long>(left, 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    std::vector<pollfd> still;
    for (pollfd p : open) {
      char c;
      ssize_t n = p.revents ? recv(p.fd, &c, 1, MSG_DONTWAIT) : -1;
      const bool closed = p.revents && (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK));
      if (!closed) still.push_back({p.fd, POLLIN, 0});
    }
    open.swap(still);
  }
  return open.size();
}

// The most connection processes and threads the server had while it watched.
struct ProcessWatch {
  explicit ProcessWatch(int pid) : thread([this, pid] {
    while (!stop) {
      most_children = std::max(most_children.load(), qrntest::Children(pid).size());
      size_t threads = 0;
      std::error_code ec;
      for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
           it != fs::directory_iterator(); it.increment(ec))
        ++threads;
      most_threads = std::max(most_threads.load(), threads);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }) {}
  ~ProcessWatch() { Stop(); }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  std::atomic<bool> stop{false};
  std::atomic<size_t> most_children{0}, most_threads{0};
  std::thread thread;
};

// What the good client got.
struct GoodClient {
  int connected = -1, id_answer = -1, stored = -1, listed = -1;
  char id[16] = {};
  PrintRequest first{};
};

// A flood of idle connections, a peer that sends a store a byte at a time,
// and peers that stall half-way through the probe or a command: a client that
// comes after them all still stores and lists at once, the server never runs
// more connection processes than its cap (and no threads), and every idle or
// slow peer is dropped after the time-out.
TEST_F(QrnnetdDaemon, IdleFloodAndSlowSendersDoNotStarveAGoodClient) {
  constexpr int kCap = 8;
  constexpr int kTimeout = 5;
  const int idle_count = ConnectionsThatFit(1000, 128);
  ASSERT_GE(idle_count, 100) << "too few descriptors for a flood";
  ASSERT_TRUE(server.Start(run_dir, false,
                           {"-timeout", std::to_string(kTimeout), "-connections", std::to_string(kCap)}));
  ProcessWatch watch(server.pid());

  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < idle_count; ++i) {
    idle.push_back(std::make_unique<Raw>(server.port()));
    ASSERT_TRUE(idle.back()->ok()) << "connection " << i;
  }

  const uint32_t probe = QRN_PROBE;
  const std::string probe_bytes(reinterpret_cast<const char*>(&probe), 4);
  std::vector<std::unique_ptr<Raw>> stalled;
  stalled.push_back(std::make_unique<Raw>(server.port()));
  ASSERT_TRUE(stalled.back()->Send(probe_bytes.substr(0, 2)));
  stalled.push_back(std::make_unique<Raw>(server.port()));
  uint8_t answer = 0;
  ASSERT_TRUE(stalled.back()->Send(probe_bytes));
  ASSERT_TRUE(stalled.back()->Recv(&answer, 1)) << "a peer after the flood got no answer to its probe";
  ASSERT_TRUE(stalled.back()->Send(Header(QRN_WRITE_REQUEST) + Field("177700000000001", 16).substr(0, 8)));

  // A whole store, one byte every 100 ms: it would take two minutes.
  PrintRequest dripped{};
  dripped.order = 'I';
  std::strcpy(dripped.id, "177700000000002");
  const uint32_t length = sizeof dripped;
  const std::string drip = probe_bytes + Header(QRN_WRITE_REQUEST) + Field(dripped.id, 16) +
                           std::string(reinterpret_cast<const char*>(&length), 4) +
                           std::string(reinterpret_cast<const char*>(&dripped), sizeof dripped);
  std::atomic<bool> drip_stop{false}, drip_cut{false};
  std::atomic<size_t> drip_sent{0};
  Raw dripper(server.port());
  ASSERT_TRUE(dripper.ok());
  std::thread drip_thread([&] {
    for (size_t i = 0; i < drip.size() && !drip_stop; ++i) {
      if (send(dripper.fd(), &drip[i], 1, MSG_NOSIGNAL) != 1) {
        drip_cut = true;
        return;
      }
      drip_sent = i + 1;
      pollfd p = {dripper.fd(), POLLIN, 0};
      char c;
      if (poll(&p, 1, 100) > 0 && recv(dripper.fd(), &c, 1, 0) <= 0) {  // else the probe's answer
        drip_cut = true;
        return;
      }
    }
  });

  auto good = std::async(std::launch::async, [] {
    GoodClient g;
    int fd = NC_Connect("127.0.0.1", 1);
    g.connected = fd >= 0;
    if (fd < 0) return g;
    g.id_answer = NC_CreateRequestID(fd, g.id);
    PrintRequest r{};
    r.order = 'I';
    std::strcpy(r.id, g.id);
    std::strcpy(r.printer, "HP DesignJet 750C");
    g.stored = NC_WritePrintRequest(fd, g.id, &r, sizeof r);
    g.listed = NC_GetPrintQueue(fd, &g.first, sizeof g.first);
    NC_Disconnect(fd);
    return g;
  });
  if (good.wait_for(std::chrono::seconds(3 * kTimeout)) != std::future_status::ready) {
    ADD_FAILURE() << "the good client was not served";
    server.Stop();  // its connection is reset and the client returns
  }
  const GoodClient g = good.get();
  EXPECT_EQ(g.connected, 1);
  EXPECT_EQ(g.id_answer, 1);
  EXPECT_EQ(g.stored, 1);
  ASSERT_EQ(g.listed, static_cast<int>(sizeof(PrintRequest)));
  EXPECT_STREQ(g.first.id, g.id);
  EXPECT_STREQ(g.first.printer, "HP DesignJet 750C");
  // Served while the flood was still held, not after it had timed out.
  EXPECT_EQ(LeftOpen(idle, 0), idle.size()) << "idle connections dropped before the good client was served";

  EXPECT_EQ(LeftOpen(idle, (kTimeout + 5) * 1000), 0u) << "idle connections never dropped";
  EXPECT_EQ(LeftOpen(stalled, (kTimeout + 5) * 1000), 0u) << "stalled senders never dropped";
  EXPECT_TRUE(Eventually([&] { return drip_cut.load(); })) << "the dripping sender was never cut off";
  drip_stop = true;
  drip_thread.join();
  EXPECT_LT(drip_sent.load(), drip.size());

  std::vector<std::string> spooled;
  for (const auto& e : fs::directory_iterator(Shared() + "/Velmora/spool")) spooled.push_back(e.path().filename());
  EXPECT_EQ(spooled, std::vector<std::string>{std::string(g.id) + ".spl"});

  EXPECT_TRUE(Eventually([&] { return qrntest::Children(server.pid()).empty(); }));
  watch.Stop();
  EXPECT_LE(watch.most_children.load(), static_cast<size_t>(kCap));
  EXPECT_EQ(watch.most_threads.load(), 1u);
  EXPECT_EQ(kill(server.pid(), 0), 0) << "the server ended";
}

// Out of room for connections (its waiting list full, or its descriptor
// limit lowered while it runs), the listener closes its oldest silent
// connections rather than turning away a client that speaks, and goes on.
TEST_F(QrnnetdDaemon, OutOfRoomTheOldestSilentConnectionsMakeWay) {
  struct Case {
    const char* what;
    long files_at_start;  // 0: as the test runs
    long files_later;     // 0: unchanged
    size_t silent;
    size_t closed;        // the oldest so many are closed
  };
  const Case cases[] = {
      // Room for 20 waiting: 10 make way for later ones, 1 for the client.
      {"waiting list full", NS_SPARE_FILES + 20, 0, 30, 11},
      // 16 descriptors: every silent one goes, the last for the client.
      {"limit lowered", 0, 16, 40, 40},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server.Start(run_dir, false, {"-timeout", "60"}, c.files_at_start)) << c.what;
    std::vector<std::unique_ptr<Raw>> oldest, rest;
    for (size_t i = 0; i < c.silent; ++i) {
      auto& to = i < c.closed ? oldest : rest;
      to.push_back(std::make_unique<Raw>(server.port()));
      ASSERT_TRUE(to.back()->ok()) << c.what;
    }
    if (c.files_later > 0) {
      // Every silent connection accepted (standard files, listening socket).
      const std::string fds = "/proc/" + std::to_string(server.pid()) + "/fd";
      ASSERT_TRUE(Eventually([&] {
        return static_cast<size_t>(std::distance(fs::directory_iterator(fds), fs::directory_iterator())) >=
               c.silent + 4;
      })) << c.what;
      rlimit low = {static_cast<rlim_t>(c.files_later), static_cast<rlim_t>(c.files_later)};
      ASSERT_EQ(prlimit(server.pid(), RLIMIT_NOFILE, &low, nullptr), 0) << c.what;
    }

    auto good = std::async(std::launch::async, [] {
      int fd = NC_Connect("127.0.0.1", 1);
      char id[16];
      const int answer = fd >= 0 ? NC_CreateRequestID(fd, id) : fd;
      if (fd >= 0) NC_Disconnect(fd);
      return answer;
    });
    if (good.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.what << ": the client was not served";
      server.Stop();
    }
    EXPECT_EQ(good.get(), 1) << c.what;
    EXPECT_EQ(LeftOpen(oldest, 5000), 0u) << c.what << ": the oldest silent connections were kept";
    EXPECT_EQ(LeftOpen(rest, 0), rest.size()) << c.what << ": more than the oldest were closed";
    EXPECT_EQ(kill(server.pid(), 0), 0) << c.what << ": the server ended";
    server.Stop();
  }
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
