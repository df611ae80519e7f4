// qrnnetd over a real socket: a private instance on 127.0.0.1 driven by the
// NC_ client and by raw byte exchanges.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "netd/netd.h"
#include "netd/tests/qrn_harness.h"
#include "printd/request.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qrntest::Field;
using qrntest::Header;
using qrntest::Raw;
using qrntest::Reversed;

std::string Shared() { return testsupport::Root() + "/Users/Shared"; }
std::string Spool() { return Shared() + "/Velmora/spool"; }
std::string Gamut() { return Shared() + "/Velmora/gamut"; }
std::string Temp() { return testsupport::Root() + "/var/tmp/Kalvion"; }

PrintRequest MakeRequest(const char* id, const char* host = "studio.local") {
  PrintRequest r{};
  r.order = 'I';
  std::strcpy(r.id, id);
  std::strcpy(r.job_name, "studio:rose.xpf");
  std::strcpy(r.printer, "HP DesignJet 750C");
  std::strcpy(r.host, host);
  r.dpi = 300;
  r.paper_width = 900;
  r.paper_height = 1350;
  r.copies = 1;
  return r;
}

void SetTime(const std::string& path, long t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  utimes(path.c_str(), tv);
}

// The folders a test fills below the process's root (the shared and temporary
// folders, the scan server, planted files) are emptied before each test, so
// that the tests of one process do not see each other's spool requests,
// stand-ins and links, in whatever order they run.
void ClearSharedFolders() {
  const std::string root = testsupport::Root();
  for (const char* sub : {"/Users", "/var", "/usr", "/secret"}) fs::remove_all(root + sub);
}

// Every file below root, for "nothing outside was touched" checks.
std::set<std::string> Snapshot(const std::string& root) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    files.insert(it->path().string());
  }
  return files;
}

class Qrnnetd : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSharedFolders();
    fs::create_directories(Shared());
    fs::create_directories(Temp());
    // No system print service unless a test starts its own.
    setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
    run_dir = testsupport::NewFolder("run");
    ASSERT_TRUE(server.Start(run_dir, debug));
  }
  int Connect() {
    int fd = NC_Connect("127.0.0.1", 1);
    EXPECT_GE(fd, 0);
    return fd;
  }
  // Installs stand-ins for the print daemon and the scan server that report
  // how they were started.
  void InstallStandIns() {
    std::string bundle = testsupport::NewFolder("suite");
    std::string macos = bundle + "/VelmoraX Print.app/Contents/MacOS";
    fs::create_directories(macos);
    std::string daemon = macos + "/zk-printd";
    testsupport::WriteFile(daemon,
                           "#!/bin/sh\n"
                           "if [ \"$1\" = -l ]; then echo \"layout $*\"; else touch '" +
                               run_dir + "/launcher-started'; fi\n");
    chmod(daemon.c_str(), 0755);
    fs::create_directories(Shared() + "/Kalvion");
    std::string reg = Shared() + "/Kalvion/Velmora";
    testsupport::WriteFile(reg, bundle + "\n");
    chmod(reg.c_str(), 0644);
    std::string scand = testsupport::Root() + "/usr/lib/Velmora/zk-scand";
    fs::create_directories(fs::path(scand).parent_path());
    testsupport::WriteFile(scand, "#!/bin/sh\necho \"$1|$2|$3|$4|$5\"\n");
    chmod(scand.c_str(), 0755);
  }

  bool debug = false;
  std::string run_dir;
  qrntest::Server server;
};

TEST_F(Qrnnetd, StoresListsAndRemovesRequests) {
  InstallStandIns();
  int fd = Connect();
  char id[16];
  ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
  ASSERT_EQ(PR_IsRequestId(id, sizeof id), 1) << id;

  PrintRequest r = MakeRequest(id);
  ASSERT_EQ(NC_WritePrintRequest(fd, id, &r, sizeof r), 1);
  std::string stored = testsupport::ReadFile(Spool() + "/" + id + ".spl");
  ASSERT_EQ(stored.size(), PR_SIZE);
  EXPECT_EQ(std::memcmp(stored.data(), &r, PR_SIZE), 0);
  struct stat st;
  ASSERT_EQ(stat((Spool() + "/" + id + ".spl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  PrintRequest queue[4];
  ASSERT_EQ(NC_GetPrintQueue(fd, queue, sizeof queue), static_cast<int>(PR_SIZE));
  EXPECT_STREQ(queue[0].id, id);
  EXPECT_STREQ(queue[0].host, "STUDIO.LOCAL");  // host names are listed in capitals
  EXPECT_STREQ(queue[0].printer, r.printer);

  // The launcher was started after the store.
  for (int i = 0; i < 200 && !fs::exists(run_dir + "/launcher-started"); ++i) usleep(10000);
  EXPECT_TRUE(fs::exists(run_dir + "/launcher-started"));

  EXPECT_EQ(NC_RemovePrintRequest(fd, id), 1);
  EXPECT_EQ(NC_RemovePrintRequest(fd, id), 0);
  EXPECT_EQ(NC_GetPrintQueue(fd, queue, sizeof queue), 0);
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, PrinterAndScannerTables) {
  int fd = Connect();
  uint8_t mark = 9;
  std::vector<char> buf(QRN_TABLE_FILE_MAX);
  EXPECT_EQ(NC_GetPrinterList(fd, &mark, buf.data(), buf.size()), 0);
  EXPECT_EQ(mark, 0);

  std::string table(QRN_TABLE_FILE_MAX, '\0');
  table[0] = 'I';
  std::memcpy(&table[1], "HP DesignJet 750C", 17);
  table[8769] = 'E';  // second record
  testsupport::WriteFile(Shared() + "/Velmora/PrinterList", table);
  ASSERT_EQ(NC_GetPrinterList(fd, &mark, buf.data(), buf.size()), 64 * 8768);
  EXPECT_EQ(mark, 'I');
  EXPECT_EQ(std::memcmp(buf.data(), table.data() + 1, table.size() - 1), 0);

  // One byte only, or a zero first byte: "no table", and nothing follows it.
  testsupport::WriteFile(Shared() + "/Velmora/ScannerList", "I");
  EXPECT_EQ(NC_GetScannerList(fd, &mark, buf.data(), buf.size()), 0);
  testsupport::WriteFile(Shared() + "/Velmora/ScannerList", std::string("\0abc", 4));
  EXPECT_EQ(NC_GetScannerList(fd, &mark, buf.data(), buf.size()), 0);
  testsupport::WriteFile(Shared() + "/Velmora/ScannerList", "Iscanner");
  EXPECT_EQ(NC_GetScannerList(fd, &mark, buf.data(), buf.size()), 7);
  EXPECT_EQ(std::string(buf.data(), 7), "scanner");
  // The connection is still in step.
  char id[16];
  EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, GamutFilesArriveWholeWithTheirTime) {
  std::string folder = Gamut() + "/HP DesignJet 750C,HP-RTL-Standard";
  fs::create_directories(folder);
  std::string data(20000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  testsupport::WriteFile(folder + "/Draft.gamut", data);
  SetTime(folder + "/Draft.gamut", 1700000000);

  int fd = Connect();
  std::string local = testsupport::NewFolder("local") + "/Draft.gamut";
  ASSERT_EQ(NC_CopyGamutFile(fd, "HP DesignJet 750C,HP-RTL-Standard", "Draft", local.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(local), data);
  struct stat st;
  ASSERT_EQ(stat(local.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);

  std::string missing = local + ".none";
  EXPECT_EQ(NC_CopyGamutFile(fd, "HP DesignJet 750C,HP-RTL-Standard", "None", missing.c_str()), 0);
  EXPECT_FALSE(fs::exists(missing));
  // A name that leaves the gamut folder finds nothing.
  testsupport::WriteFile(Shared() + "/Velmora/secret.gamut", "secret");
  EXPECT_EQ(NC_CopyGamutFile(fd, "..", "secret", missing.c_str()), 0);
  EXPECT_EQ(NC_CopyGamutFile(fd, "x/../..", "secret", missing.c_str()), 0);
  EXPECT_FALSE(fs::exists(missing));
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, ProfilesByTimeWithTheCharacterisationRule) {
  std::string folder = Gamut() + "/P,HP-RTL-";
  fs::create_directories(folder);
  struct File {
    const char* name;
    long time;
  } files[] = {
      {"Late.cfg", 3000},    {"Early.cfg", 1000},  {"Middle.cfg", 2000},
      {"Early.icm", 1111},   {"Middle.gamut", 2222}, {"Middle.icc", 2333},
      {"notes.txt", 500},
  };
  for (const File& f : files) {
    testsupport::WriteFile(folder + "/" + f.name, std::string(72, 'p'));
    SetTime(folder + "/" + f.name, f.time);
  }
  int fd = Connect();
  ProfileListEntry e[8];
  ASSERT_EQ(NC_GetProfileList(fd, "P,HP-RTL-", e, 8), 3);
  EXPECT_STREQ(e[0].name, "Early");
  EXPECT_EQ(e[0].time, 1111u);  // only a ".icm"
  EXPECT_STREQ(e[1].name, "Middle");
  EXPECT_EQ(e[1].time, 2222u);  // ".gamut" wins over ".icc"
  EXPECT_STREQ(e[2].name, "Late");
  EXPECT_EQ(e[2].time, 0u);  // none
  EXPECT_EQ(e[2].size, 72u);
  // Fewer entries than the server has: the caller's room is respected and
  // the connection stays in step.
  std::memset(e, 0x55, sizeof e);
  ASSERT_EQ(NC_GetProfileList(fd, "P,HP-RTL-", e, 1), 1);
  EXPECT_STREQ(e[0].name, "Early");
  EXPECT_EQ(e[1].name[0], 0x55);
  EXPECT_EQ(NC_GetProfileList(fd, "No such printer", e, 8), 0);
  EXPECT_EQ(NC_GetProfileList(fd, "../gamut/P,HP-RTL-", e, 8), 0);
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, RemovesFilesOnlyInsideTheTemporaryFolder) {
  std::string page = Temp() + "/.ABC123.prntemp";
  testsupport::WriteFile(page, "page");
  std::string outside = Shared() + "/Velmora/keep.tif";
  testsupport::WriteFile(outside, "keep");
  fs::create_directories(Temp() + "/sub");
  fs::create_symlink(Shared() + "/Velmora", Temp() + "/link");

  int fd = Connect();
  EXPECT_EQ(NC_RemoveFile(fd, page.c_str()), 1);
  EXPECT_FALSE(fs::exists(page));
  const std::string refused[] = {
      outside,
      Temp() + "/../../../Users/Shared/Velmora/keep.tif",
      Temp() + "/link/keep.tif",
      Temp() + "/sub",
      Temp() + "/",
      "relative/keep.tif",
      "/etc/hostname",
  };
  for (const std::string& path : refused) EXPECT_EQ(NC_RemoveFile(fd, path.c_str()), 0) << path;
  EXPECT_EQ(testsupport::ReadFile(outside), "keep");
  EXPECT_TRUE(fs::exists(Temp() + "/sub"));
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, HandsConnectionsToTheLayoutAndScanServers) {
  InstallStandIns();
  int fd = Connect();
  ASSERT_EQ(NC_StartLayoutServer(fd), 1);
  char line[64] = {};
  size_t got = 0;
  while (got < sizeof line - 1) {
    if (NC_Read(fd, line + got, 1) < 0 || line[got] == '\n') break;
    ++got;
  }
  line[got] = 0;
  EXPECT_STREQ(line, "layout -l");
  NC_Disconnect(fd);

  fd = Connect();
  ASSERT_EQ(NC_StartScanServer(fd, "scan", "x y z"), 1);
  std::memset(line, 0, sizeof line);
  got = 0;
  while (got < sizeof line - 1) {
    if (NC_Read(fd, line + got, 1) < 0 || line[got] == '\n') break;
    ++got;
  }
  line[got] = 0;
  EXPECT_STREQ(line, "scan|x|y|z|");
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, MissingLayoutServerClosesTheConnection) {
  int fd = Connect();  // no print daemon installed
  ASSERT_EQ(NC_StartLayoutServer(fd), 1);
  char c;
  EXPECT_EQ(NC_Read(fd, &c, 1), -1);
  NC_Disconnect(fd);
  fd = Connect();  // the server goes on
  char id[16];
  EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, ListsTheFirst256Of300SpoolFilesInNameOrder) {
  fs::create_directories(Spool());
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    char id[16];
    snprintf(id, sizeof id, "17000000%07d", (i * 7919) % 300);  // written out of order
    PrintRequest r = MakeRequest(id);
    ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), id, &r, sizeof r), 1);
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  int fd = Connect();
  std::vector<PrintRequest> q(300);
  ASSERT_EQ(NC_GetPrintQueue(fd, q.data(), q.size() * PR_SIZE), static_cast<int>(256 * PR_SIZE));
  for (int i = 0; i < 256; ++i) ASSERT_STREQ(q[static_cast<size_t>(i)].id, ids[static_cast<size_t>(i)].c_str());
  // A caller with room for 10 gets 10, and the connection stays in step.
  ASSERT_EQ(NC_GetPrintQueue(fd, q.data(), 10 * PR_SIZE + 100), static_cast<int>(10 * PR_SIZE));
  char id[16];
  EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, IdsAreUniqueAcrossConnectionsAndInTimeOrder) {
  // Four connections (four connection processes) ask at the same time.
  constexpr int kConns = 4, kIds = 100;
  std::vector<std::vector<std::string>> got(kConns);
  std::vector<std::thread> threads;
  for (int c = 0; c < kConns; ++c) {
    threads.emplace_back([&got, c] {
      int fd = NC_Connect("127.0.0.1", 1);
      for (int i = 0; fd >= 0 && i < kIds; ++i) {
        char id[16];
        if (NC_CreateRequestID(fd, id) != 1) break;
        got[static_cast<size_t>(c)].push_back(id);
      }
      NC_Disconnect(fd);
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> seen;
  for (const auto& ids : got) {
    ASSERT_EQ(ids.size(), static_cast<size_t>(kIds));
    // Within one connection ids rise (time order).
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    for (const std::string& id : ids) {
      EXPECT_EQ(PR_IsRequestId(id.c_str(), 16), 1) << id;
      EXPECT_TRUE(seen.insert(id).second) << "repeated id " << id;
    }
  }
}

TEST_F(Qrnnetd, ClientOfTheOtherByteOrder) {
  fs::create_directories(Spool());
  Raw c(server.port());
  ASSERT_TRUE(c.Send(Reversed(QRN_PROBE)));
  uint8_t ok = 0;
  ASSERT_TRUE(c.Recv(&ok, 1));
  EXPECT_EQ(ok, 1);

  // Command 3: the length arrives reversed; the record keeps its own order.
  PrintRequest r = MakeRequest("170000000000001");
  r.order = 'M';
  r.dpi = static_cast<int16_t>(__builtin_bswap16(600));
  std::string body(reinterpret_cast<const char*>(&r), sizeof r);
  ASSERT_TRUE(c.Send(Header(3) + Field("170000000000001", 16) + Reversed(PR_SIZE) + body));
  ASSERT_TRUE(c.Recv(&ok, 1));
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(testsupport::ReadFile(Spool() + "/170000000000001.spl"), body);

  // Command 1: the count leaves reversed, the record as stored.
  ASSERT_TRUE(c.Send(Header(1)));
  uint32_t n = 0;
  ASSERT_TRUE(c.Recv(&n, 4));
  EXPECT_EQ(qrntest::Swap(n), PR_SIZE);
  PrintRequest back{};
  ASSERT_TRUE(c.Recv(&back, sizeof back));
  EXPECT_EQ(back.order, 'M');
  EXPECT_EQ(back.dpi, r.dpi);

  // Command 11: count and time reversed, the size word as the server has it.
  std::string folder = Gamut() + "/P,D-";
  fs::create_directories(folder);
  testsupport::WriteFile(folder + "/A.cfg", std::string(72, 'a'));
  testsupport::WriteFile(folder + "/A.gamut", "g");
  SetTime(folder + "/A.gamut", 0x11223344);
  ASSERT_TRUE(c.Send(Header(11) + Field("P,D-", 80)));
  ASSERT_TRUE(c.Recv(&n, 4));
  EXPECT_EQ(qrntest::Swap(n), 1u);
  ProfileListEntry e{};
  ASSERT_TRUE(c.Recv(&e, sizeof e));
  EXPECT_EQ(e.size, 72u);
  EXPECT_EQ(qrntest::Swap(e.time), 0x11223344u);

  // Command 4: time and size reversed.
  ASSERT_TRUE(c.Send(Header(4) + Field("P,D-", 100) + Field("A", 40)));
  uint32_t t = 0, s = 0;
  ASSERT_TRUE(c.Recv(&t, 4));
  ASSERT_TRUE(c.Recv(&s, 4));
  EXPECT_EQ(qrntest::Swap(t), 0x11223344u);
  EXPECT_EQ(qrntest::Swap(s), 1u);
  char g = 0;
  ASSERT_TRUE(c.Recv(&g, 1));
  EXPECT_EQ(g, 'g');
}

TEST_F(Qrnnetd, HeaderRules) {
  // Code 200 is ignored and the next header is served.
  Raw c(server.port());
  uint8_t ok = 0;
  ASSERT_TRUE(c.Send(std::string("\x04\x03\x02\x01", 4)));
  ASSERT_TRUE(c.Recv(&ok, 1));
  ASSERT_TRUE(c.Send(Header(200)));
  EXPECT_TRUE(c.Silent(100));
  ASSERT_TRUE(c.Send(Header(5)));
  char id[16];
  ASSERT_TRUE(c.Recv(id, 16));
  EXPECT_EQ(PR_IsRequestId(id, 16), 1);
  // A wrong prefix closes the connection without a reply.
  ASSERT_TRUE(c.Send("QRX\x05"));
  EXPECT_TRUE(c.Closed());

  // Command 0 ends the connection.
  Raw d(server.port());
  ASSERT_TRUE(d.Send(std::string("\x04\x03\x02\x01", 4)));
  ASSERT_TRUE(d.Recv(&ok, 1));
  ASSERT_TRUE(d.Send(Header(0)));
  EXPECT_TRUE(d.Closed());
}

// Bad input from the wire: each exchange gets the protocol's refusal (an answer
// of 0, eight zero bytes, a count of 0) or the connection is closed; the
// server goes on serving, and no file outside the spool folder changes.
TEST_F(Qrnnetd, BadInputIsRefusedAndTheServerKeepsServing) {
  fs::create_directories(Spool());
  PrintRequest r = MakeRequest("170000000000009");
  const std::string rec(reinterpret_cast<const char*>(&r), sizeof r);
  const std::string word0(4, '\0');
  auto len = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  testsupport::WriteFile(Shared() + "/Velmora/victim.spl", rec);
  // Links planted in the world-writable shared folders expose nothing.
  const std::string secret = testsupport::Root() + "/secret";
  testsupport::WriteFile(secret, std::string(PR_SIZE, 's'));
  fs::create_symlink(secret, Spool() + "/170000000000005.spl");
  fs::create_symlink(secret, Shared() + "/Velmora/PrinterList");
  fs::create_directories(Gamut() + "/P,D-");
  fs::create_symlink(secret, Gamut() + "/P,D-/Leak.gamut");
  testsupport::WriteFile(Temp() + "/../victim", "keep");

  struct Case {
    const char* what;
    std::string send;
    std::string expect;  // exact reply; "" with closes = true: the connection ends
    bool closes;
  } cases[] = {
      {"id with ../", Header(3) + Field("../victim", 16) + len(PR_SIZE) + rec, std::string(1, '\0'), false},
      {"id with /", Header(3) + Field("/tmp/x", 16) + len(PR_SIZE) + rec, std::string(1, '\0'), false},
      {"overlong id", Header(3) + std::string(16, '1') + len(PR_SIZE) + rec, std::string(1, '\0'), false},
      {"14 digits", Header(3) + Field("17000000000000", 16) + len(PR_SIZE) + rec, std::string(1, '\0'), false},
      {"length 0", Header(3) + Field("170000000000009", 16) + len(0), std::string(1, '\0'), false},
      {"short record", Header(3) + Field("170000000000009", 16) + len(10) + rec.substr(0, 10),
       std::string(1, '\0'), false},
      {"length 2^31", Header(3) + Field("170000000000009", 16) + len(0x80000000u) + rec,
       std::string(1, '\0'), true},
      {"remove ../", Header(6) + Field("../victim", 16), std::string(1, '\0'), false},
      {"remove overlong", Header(6) + std::string(16, '7'), std::string(1, '\0'), false},
      {"cancel *x", Header(6) + Field("*12x", 16), std::string(1, '\0'), false},
      {"gamut ../", Header(4) + Field("..", 100) + Field("victim", 40), std::string(8, '\0'), false},
      {"gamut /", Header(4) + Field("a/b", 100) + Field("c", 40), std::string(8, '\0'), false},
      {"gamut overlong", Header(4) + std::string(100, 'a') + std::string(40, 'b'),
       std::string(8, '\0'), false},
      {"profiles ../", Header(11) + Field("../spool", 80), word0, false},
      {"profiles overlong", Header(11) + std::string(80, 'p'), word0, false},
      {"remove outside", Header(7) + Field(Shared() + "/Velmora/victim.spl", 512), std::string(1, '\0'), false},
      {"remove escape", Header(7) + Field(Temp() + "/../victim", 512), std::string(1, '\0'), false},
      {"remove overlong", Header(7) + std::string(512, '/'), std::string(1, '\0'), false},
      {"linked spool file", Header(1), word0, false},
      {"linked printer table", Header(2), std::string(1, '\0'), false},
      {"linked gamut file", Header(4) + Field("P,D-", 100) + Field("Leak", 40), std::string(8, '\0'), false},
      {"cut in id", Header(3) + "1700", "", true},
      {"cut in length", Header(3) + Field("170000000000009", 16) + "\x01", "", true},
      {"cut in record", Header(3) + Field("170000000000009", 16) + len(PR_SIZE) + rec.substr(0, 600), "", true},
      {"cut in header", "QR", "", true},
      {"cut in path", Header(7) + "/var", "", true},
  };
  const std::set<std::string> before = Snapshot(testsupport::Root());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Raw c(server.port());
    const uint32_t probe = QRN_PROBE;
    uint8_t ok = 0;
    ASSERT_TRUE(c.Send(&probe, 4));
    ASSERT_TRUE(c.Recv(&ok, 1));
    ASSERT_TRUE(c.Send(k.send));
    if (!k.expect.empty()) {
      std::string got(k.expect.size(), 'X');
      ASSERT_TRUE(c.Recv(got.data(), got.size()));
      EXPECT_EQ(got, k.expect);
    }
    if (k.closes) {
      shutdown(c.fd(), SHUT_WR);
      EXPECT_TRUE(c.Closed());
    } else {
      // Still in step: the next command is served on the same connection.
      ASSERT_TRUE(c.Send(Header(5)));
      char id[16];
      ASSERT_TRUE(c.Recv(id, 16));
      EXPECT_EQ(PR_IsRequestId(id, 16), 1);
    }
  }
  // The server still serves new connections, and nothing changed on disk
  // but the request-id file of the spool folder.
  int fd = Connect();
  char id[16];
  EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
  NC_Disconnect(fd);
  std::set<std::string> after = Snapshot(testsupport::Root());
  after.erase(Spool() + "/.qrn_request_id");
  EXPECT_EQ(after, before);
  EXPECT_EQ(testsupport::ReadFile(Temp() + "/../victim"), "keep");
}

// The system print service: a private cupsd whose stopped queue "q" (shown as
// "Display Q") keeps the submitted jobs pending.
class QrnnetdCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qrntest::Cupsd::Available()) GTEST_SKIP() << "no cupsd";
    ClearSharedFolders();
    fs::create_directories(Shared());
    if (!cupsd.Start(testsupport::NewFolder("cups"))) {  // sets CUPS_SERVER
      // The private scheduler needs root to run its queue as the lp user.
      if (geteuid() != 0) GTEST_SKIP() << "cupsd does not start without root";
      FAIL() << "the private cupsd did not start";
    }
    ASSERT_TRUE(server.Start(testsupport::NewFolder("run")));
  }
  qrntest::Cupsd cupsd;
  qrntest::Server server;
};

TEST_F(QrnnetdCups, ListsAndCancelsSystemJobsBeforeSpoolRequests) {
  int j1 = cupsd.Submit("first page");
  int j2 = cupsd.Submit("second page");
  ASSERT_GT(j1, 0);
  ASSERT_GT(j2, 0);
  PrintRequest r = MakeRequest("170000000000001");
  int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(NC_WritePrintRequest(fd, r.id, &r, sizeof r), 1);

  PrintRequest q[8];
  ASSERT_EQ(NC_GetPrintQueue(fd, q, sizeof q), static_cast<int>(3 * PR_SIZE));
  const std::string star1 = "*" + std::to_string(j1), star2 = "*" + std::to_string(j2);
  EXPECT_EQ(q[0].id, star1);
  EXPECT_EQ(q[1].id, star2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(q[i].order, 0);
    EXPECT_EQ(q[i].status, PS_SYS_PENDING);
    EXPECT_STREQ(q[i].status_text, "pending");
    EXPECT_STREQ(q[i].printer, "Display Q");  // the display name of destination "q"
    EXPECT_STREQ(q[i].driver, "q");
    EXPECT_STREQ(q[i].host, "");
  }
  EXPECT_STREQ(q[0].job_name, "first page");
  EXPECT_STREQ(q[2].id, "170000000000001");

  EXPECT_EQ(NC_RemovePrintRequest(fd, star1.c_str()), 1);
  EXPECT_EQ(NC_RemovePrintRequest(fd, "*999999"), 0);  // no such active job
  ASSERT_EQ(NC_GetPrintQueue(fd, q, sizeof q), static_cast<int>(2 * PR_SIZE));
  EXPECT_EQ(q[0].id, star2);
  NC_Disconnect(fd);
}

TEST(QrnnetdAddresses, LoopbackOnceAndEveryInterface) {
  unsetenv("VELMORA_LISTEN");
  std::vector<in_addr> list = NS_ListenAddresses();
  int loopback = 0;
  std::set<uint32_t> seen;
  for (const in_addr& a : list) {
    EXPECT_TRUE(seen.insert(a.s_addr).second) << "address listed twice";
    if (a.s_addr == htonl(INADDR_LOOPBACK)) ++loopback;
  }
  EXPECT_EQ(loopback, 1);
  // Every IPv4 interface address is there, so that other machines reach the
  // server even when the host name resolves to loopback only.
  ifaddrs* ifs = nullptr;
  ASSERT_EQ(getifaddrs(&ifs), 0);
  for (ifaddrs* i = ifs; i; i = i->ifa_next) {
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
      EXPECT_EQ(seen.count(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr), 1u);
    }
  }
  freeifaddrs(ifs);
  setenv("VELMORA_LISTEN", "127.0.0.1", 1);
  list = NS_ListenAddresses();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].s_addr, htonl(INADDR_LOOPBACK));
}

class QrnnetdDebug : public Qrnnetd {
 protected:
  void SetUp() override {
    debug = true;
    Qrnnetd::SetUp();
  }
};

TEST_F(QrnnetdDebug, WritesTheLogFileWithEachProcessId) {
  int fd = Connect();
  char id[16];
  ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
  NC_Disconnect(fd);
  usleep(100000);
  std::string log;
  for (const auto& e : fs::directory_iterator(run_dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("QRNnetd-S", 0) == 0) {
      EXPECT_EQ(name.size(), 9u + 12u) << name;
      EXPECT_TRUE(std::all_of(name.begin() + 9, name.end(), ::isdigit)) << name;
      log = testsupport::ReadFile(e.path().string());
    }
  }
  ASSERT_FALSE(log.empty());
  char server_tag[32];
  snprintf(server_tag, sizeof server_tag, "QRNnetd (%5d): Listening...", server.pid());
  EXPECT_NE(log.find(server_tag), std::string::npos) << log;
  EXPECT_NE(log.find("Got command code: 5"), std::string::npos) << log;
  // The connection's lines carry another process id than the listener's.
  size_t at = log.find("Got command code: 5");
  size_t line = log.rfind('\n', at);
  size_t from = line == std::string::npos ? 0 : line + 1;
  std::string conn_line = log.substr(from, at - from);
  EXPECT_EQ(conn_line.find(std::to_string(server.pid())), std::string::npos) << conn_line;
}

}  // namespace
