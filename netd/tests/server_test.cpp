// qrnnetd over a real socket: a private instance on 127.0.0.1 driven by the
// NC_ client and by raw byte exchanges.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "design/printclient/printers/printers.h"
#include "netd/netd.h"
#include "testsupport/other_user.h"
#include "testsupport/qrn_harness.h"
#include "platform/platform.h"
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
  // The client address the request claims is not the one it is stored with:
  // the server stamps the address the request came from.
  std::strcpy(r.client_addr, "10.9.8.7");
  ASSERT_EQ(NC_WritePrintRequest(fd, id, &r, sizeof r), 1);
  std::memset(r.client_addr, 0, sizeof r.client_addr);
  std::strcpy(r.client_addr, "127.0.0.1");
  std::string stored = testsupport::ReadFile(Spool() + "/" + id + ".spl");
  ASSERT_EQ(stored.size(), PR_SIZE);
  EXPECT_EQ(std::memcmp(stored.data(), &r, PR_SIZE), 0);
  struct stat st;
  ASSERT_EQ(stat((Spool() + "/" + id + ".spl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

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

// A request that a job daemon could print but that no daemon holds (its
// daemon was killed while printing) is taken up at the server's start: the
// launcher is started without any further store, and only then.
TEST_F(Qrnnetd, StartsTheLauncherOnlyForRequestsNoDaemonHolds) {
  InstallStandIns();
  struct Case {
    const char* what;
    int status;       // -1: no request stored
    bool lock_held;   // a running daemon holds the printer's lock
    bool lock_file;   // the lock file exists (a dead daemon's)
    bool started;
  };
  const Case cases[] = {
      {"empty spool", -1, false, false, false},
      {"left printing, no lock file", PS_PRINTING, false, false, true},
      {"left printing, lock file free", PS_PRINTING, false, true, true},
      {"printing under a live daemon", PS_PRINTING, true, true, false},
      {"waiting, no daemon", PS_WAITING, false, false, true},
      {"retry, no daemon", PS_RETRY, false, true, true},
      {"waiting under a live daemon", PS_WAITING, true, true, false},
      {"held", PS_HELD, false, false, false},
      {"failed", PS_FAILED, false, false, false},
  };
  const std::string started = run_dir + "/launcher-started";
  const char* id = "000000012300001";
  char lock_name[128];
  ASSERT_EQ(PR_LockFileName("HP DesignJet 750C", lock_name, sizeof lock_name), 1);
  const std::string lock_path = Spool() + "/" + lock_name;
  for (const Case& c : cases) {
    server.Stop();
    fs::remove(started);
    fs::remove(Spool() + "/" + id + ".spl");
    fs::remove(lock_path);
    if (c.status >= 0) {
      PrintRequest r = MakeRequest(id);
      r.status = static_cast<uint8_t>(c.status);
      ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), id, &r, sizeof r), 1);
    }
    int lock = -1;
    if (c.lock_file) {
      lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(lock, 0);
      if (c.lock_held) {
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
      }
    }
    ASSERT_TRUE(server.Start(run_dir)) << c.what;
    bool seen = false;
    for (int i = 0; i < (c.started ? 300 : 50) && !seen; ++i) {
      usleep(10000);
      seen = fs::exists(started);
    }
    EXPECT_EQ(seen, c.started) << c.what;
    if (lock >= 0) close(lock);
  }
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

TEST_F(Qrnnetd, FilePrinterRequestWithoutAnOutputNameIsNotStored) {
  // What a machine whose record of this printer does not know it writes
  // into a file sends: no output name. It is refused before anything is
  // stored; with a name, or for any other printer, the request is stored.
  InstallStandIns();
  std::vector<PrinterRec> table(PRINTER_LIST_RECORDS);
  std::strcpy(table[0].name, "Files");
  std::strcpy(table[0].driver, "HP-RTL");
  table[0].port_type = PORT_FILE;
  std::strcpy(table[0].port_address, "/tmp");
  std::strcpy(table[1].name, "HP DesignJet 750C");
  std::strcpy(table[1].driver, "HP-RTL");
  table[1].port_type = PORT_LPR;
  ASSERT_EQ(PR_SaveTable((Shared() + "/Velmora/PrinterList").c_str(), table.data()), 1);
  int fd = Connect();
  struct Case {
    const char* printer;
    const char* output;
    int stored;
  } cases[] = {{"Files", "", 0},           {"Files", "/far/away/", 0}, {"Files", "..", 0},
               {"Files", "bolt.prn", 1},   {"Files", "/tmp/bolt.prn", 1},
               {"HP DesignJet 750C", "", 1}, {"Unlisted", "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + " \"" + c.output + "\"");
    char id[16];
    ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
    PrintRequest r = MakeRequest(id);
    std::strcpy(r.printer, c.printer);
    std::strcpy(r.output_path, c.output);
    EXPECT_EQ(NC_WritePrintRequest(fd, id, &r, sizeof r), c.stored);
    EXPECT_EQ(fs::exists(Spool() + "/" + id + ".spl"), c.stored == 1);
  }
  NC_Disconnect(fd);
}

TEST_F(Qrnnetd, RemovingARequestRemovesItsPageFilesOnThisMachine) {
  // A request that will never print (failed, or cancelled while waiting):
  // removed through the server, its page files of this machine go with it
  // when it asks for that; other files, and pages it keeps, stay.
  InstallStandIns();
  fs::create_directories(Temp());
  struct Case {
    int page_count, delete_pages;
    const char* path;  // the request's page file
    std::vector<std::string> files;  // made before, then expected gone (or kept)
    bool gone;
  } cases[] = {
      {3, 1, "rose.xpf", {"rose#00.xpf", "rose#01.xpf", "rose#02.xpf"}, true},
      {0, 1, "rose.xpf", {"rose.xpf"}, true},
      {0, 0, "rose.xpf", {"rose.xpf"}, false},
  };
  int fd = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_count) + " pages, delete " + std::to_string(c.delete_pages));
    for (const std::string& f : c.files) testsupport::WriteFile(Temp() + "/" + f, "page");
    testsupport::WriteFile(Temp() + "/other.xpf", "not a page of it");
    char id[16];
    ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
    PrintRequest r = MakeRequest(id);
    snprintf(r.page_path, sizeof r.page_path, "%s/%s", Temp().c_str(), c.path);
    r.page_count = static_cast<uint8_t>(c.page_count);
    r.delete_pages = static_cast<uint8_t>(c.delete_pages);
    r.status = PS_FAILED;
    ASSERT_EQ(NC_WritePrintRequest(fd, id, &r, sizeof r), 1);
    EXPECT_EQ(NC_RemovePrintRequest(fd, id), 1);
    for (const std::string& f : c.files) EXPECT_EQ(fs::exists(Temp() + "/" + f), !c.gone) << f;
    EXPECT_TRUE(fs::exists(Temp() + "/other.xpf"));
    for (const std::string& f : c.files) unlink((Temp() + "/" + f).c_str());
  }
  // A request naming a file outside the temporary folder never removes it.
  const std::string outside = Shared() + "/Velmora/keep.xpf";
  testsupport::WriteFile(outside, "design");
  char id[16];
  ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
  PrintRequest r = MakeRequest(id);
  snprintf(r.page_path, sizeof r.page_path, "%s", outside.c_str());
  r.delete_pages = 1;
  ASSERT_EQ(NC_WritePrintRequest(fd, id, &r, sizeof r), 1);
  EXPECT_EQ(NC_RemovePrintRequest(fd, id), 1);
  EXPECT_TRUE(fs::exists(outside));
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
  // An undo step of a running session: no request names it.
  std::string unnamed = Temp() + "/.DEF456.undo";
  testsupport::WriteFile(unnamed, "undo step");

  int fd = Connect();
  // Only page files of a request this machine stored are removed.
  char id[16];
  ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
  PrintRequest r = MakeRequest(id);
  const std::string refused[] = {
      outside,
      unnamed,
      Temp() + "/../../../Users/Shared/Velmora/keep.tif",
      Temp() + "/link/keep.tif",
      Temp() + "/sub",
      Temp() + "/",
      "relative/keep.tif",
      "/etc/hostname",
  };
  // A request naming a file outside the temporary folder removes nothing.
  char other[16];
  ASSERT_EQ(NC_CreateRequestID(fd, other), 1);
  PrintRequest o = MakeRequest(other);
  std::snprintf(o.page_path, sizeof o.page_path, "%s", outside.c_str());
  ASSERT_EQ(NC_WritePrintRequest(fd, other, &o, sizeof o), 1);
  r.page_count = 2;
  std::string base = Temp() + "/.ABC123.prntemp";
  std::snprintf(r.page_path, sizeof r.page_path, "%s", base.c_str());
  ASSERT_EQ(NC_WritePrintRequest(fd, id, &r, sizeof r), 1);
  char numbered[600];
  ASSERT_EQ(PR_NumberedName(base.c_str(), 0, numbered, sizeof numbered), 1);
  fs::rename(page, numbered);
  EXPECT_EQ(NC_RemoveFile(fd, numbered), 1);
  EXPECT_FALSE(fs::exists(numbered));
  for (const std::string& path : refused) EXPECT_EQ(NC_RemoveFile(fd, path.c_str()), 0) << path;
  EXPECT_EQ(testsupport::ReadFile(unnamed), "undo step");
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

// The listing as the spool folder holds it now: the first 256 whole records
// in name order, host names in capitals.
std::string ModelListing() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Spool())) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".spl") == 0 && name[0] != '.' &&
        e.is_regular_file())
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (names.size() > 256) names.resize(256);
  std::string out;
  for (const std::string& name : names) {
    PrintRequest r;
    if (!SPL_ReadRequest((Spool() + "/" + name).c_str(), &r)) continue;
    r.host[sizeof r.host - 1] = 0;
    for (char* c = r.host; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    out.append(reinterpret_cast<const char*>(&r), PR_SIZE);
  }
  return out;
}

std::string Listing(int fd) {
  std::vector<PrintRequest> q(300);
  const int n = NC_GetPrintQueue(fd, q.data(), q.size() * PR_SIZE);
  return n < 0 ? std::string("failed") : std::string(reinterpret_cast<const char*>(q.data()), static_cast<size_t>(n));
}

TEST_F(Qrnnetd, ListingFollowsEveryChangeOnOneConnection) {
  fs::create_directories(Spool());
  auto id_of = [](int i) {
    char id[16];
    snprintf(id, sizeof id, "17000000%07d", i);
    return std::string(id);
  };
  for (int i = 0; i < 20; ++i) {
    PrintRequest r = MakeRequest(id_of(i).c_str());
    ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), id_of(i).c_str(), &r, sizeof r), 1);
  }
  int fd = Connect();
  ASSERT_EQ(Listing(fd), ModelListing());
  // Changes right after a listing (within one clock tick) and after the
  // records have settled: each listing answers as the folder is.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) usleep(250000);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    // A store through the server, and one straight into the folder.
    PrintRequest r = MakeRequest(id_of(100 + round).c_str(), "press.local");
    ASSERT_EQ(NC_WritePrintRequest(fd, r.id, &r, sizeof r), 1);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    r = MakeRequest(id_of(200 + round).c_str());
    ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), r.id, &r, sizeof r), 1);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    if (round == 1) usleep(250000);
    // Status changes in place, twice in a row, same size.
    const std::string path = Spool() + "/" + id_of(3) + ".spl";
    PrintRequest kept;
    ASSERT_EQ(SPL_ReadRequest(path.c_str(), &kept), 1);
    ASSERT_EQ(SPL_SetStatus(path.c_str(), &kept, 2 + round, "printing"), 1);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    ASSERT_EQ(SPL_SetStatus(path.c_str(), &kept, 4 + round, "done"), 1);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    // A rewrite in place whose modification time is put back.
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(SPL_SetStatus(path.c_str(), &kept, 7, "held back"), 1);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    // Deletes through the server and straight from the folder.
    EXPECT_EQ(NC_RemovePrintRequest(fd, id_of(100 + round).c_str()), 1);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    ASSERT_EQ(unlink((Spool() + "/" + id_of(10 + round) + ".spl").c_str()), 0);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    // A short file in a record's place is left out; whole again, it is back.
    ASSERT_TRUE(testsupport::WriteFile(Spool() + "/" + id_of(5 + round) + ".spl", "short"));
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
    r = MakeRequest(id_of(5 + round).c_str(), "again.local");
    ASSERT_EQ(SPL_WriteRequest(Spool().c_str(), r.id, &r, sizeof r), 1);
    ASSERT_EQ(Listing(fd), ModelListing()) << round;
  }
  // A second connection lists the same.
  int other = Connect();
  EXPECT_EQ(Listing(other), Listing(fd));
  NC_Disconnect(other);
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

TEST_F(Qrnnetd, LocalSocketServesTheSameProtocolToItsOwnUserOnly) {
  // The local socket beside the loopback address speaks the protocol.
  int fd = NC_ConnectLocal("127.0.0.1");
  ASSERT_GE(fd, 0);
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(peer.ss_family, AF_UNIX);
  char id[16] = {};
  EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
  EXPECT_EQ(PR_IsRequestId(id, 16), 1) << id;
  NC_Disconnect(fd);
  // Only loopback addresses have one; another port's server is not this one.
  EXPECT_LT(NC_ConnectLocal("10.1.2.3"), 0);
  EXPECT_LT(NC_ConnectLocal("localhost"), 0);
  const std::string port = std::getenv("VELMORA_PORT");
  setenv("VELMORA_PORT", std::to_string(server.port() == 65535 ? 1 : server.port() + 1).c_str(), 1);
  EXPECT_LT(NC_ConnectLocal("127.0.0.1"), 0);
  setenv("VELMORA_PORT", port.c_str(), 1);
  if (geteuid() != 0) return;  // no other user to try with
  // A process of another user is refused on the local socket, not on TCP.
  EXPECT_EQ(testsupport::RunUnprivileged([] {
              const int local = NC_ConnectLocal("127.0.0.1");
              if (local >= 0) return 1;
              const int tcp = NC_Connect("127.0.0.1", 1);
              if (tcp < 0) return 2;
              NC_Disconnect(tcp);
              return 0;
            }),
            0);
}

TEST(QrnnetdLocalSocket, ServerOfAnotherUserIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second account (run as root)";
  // Another user holds the local name of a port: the client does not speak
  // to it, whatever it answers.
  const int port = 40000 + getpid() % 20000;
  in_addr lo{htonl(INADDR_LOOPBACK)};
  sockaddr_un sa{};
  socklen_t len = 0;
  ASSERT_TRUE(QRN_LocalAddress(lo, port, &sa, &len));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t squatter = fork();
  if (squatter == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(s, 4) != 0) _exit(2);
    (void)!write(ready[1], "x", 1);
    for (;;) {
      const int c = accept(s, nullptr, nullptr);
      if (c < 0) continue;
      uint32_t probe;
      (void)!read(c, &probe, 4);
      (void)!write(c, "\x01", 1);
    }
  }
  close(ready[1]);
  char x;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  close(ready[0]);
  const char* old = std::getenv("VELMORA_PORT");
  const std::string saved = old ? old : "";
  setenv("VELMORA_PORT", std::to_string(port).c_str(), 1);
  EXPECT_LT(NC_ConnectLocal("127.0.0.1"), 0);
  if (old)
    setenv("VELMORA_PORT", saved.c_str(), 1);
  else
    unsetenv("VELMORA_PORT");
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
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
  std::strcpy(r.client_addr, "127.0.0.1");  // as the server stamps it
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
  after.erase(Shared() + "/Velmora/" + OS_GetUserName() + "/qrn_request_id");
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

// ---------------------------------------------------------------------------
// The request-id file in every damaged form, with stores in parallel

std::string OwnFolder() { return Shared() + "/Velmora/" + OS_GetUserName(); }
std::string IdFile() { return OwnFolder() + "/qrn_request_id"; }
std::string OldIdFile() { return Spool() + "/.qrn_request_id"; }

// The server's debug log (the file "QRNnetd-S..." of its current folder).
std::string ServerLog(const std::string& run_dir) {
  for (const auto& e : fs::directory_iterator(run_dir))
    if (e.path().filename().string().rfind("QRNnetd-S", 0) == 0) return testsupport::ReadFile(e.path().string());
  return {};
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The spool files, by name.
std::set<std::string> SpoolFiles() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(Spool()))
    if (e.path().extension() == ".spl") names.insert(e.path().filename().string());
  return names;
}

struct StoreResult {
  std::vector<std::string> acknowledged;  // ids whose store the server answered 1
  int refused = 0;                        // stores answered 0
  int failed = 0;                         // transfers that failed
};

// kThreads clients at once, each over kConns connections (so many connection
// processes) asking for an id and storing a request under it kStores times;
// each request carries its own job name.
StoreResult StoreInParallel() {
  constexpr int kThreads = 6, kConns = 2, kStores = 6;
  std::mutex lock;
  StoreResult result;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int c = 0; c < kConns; ++c) {
        int fd = NC_Connect("127.0.0.1", 1);
        for (int i = 0; i < kStores; ++i) {
          char id[16] = {};
          PrintRequest r = MakeRequest("000000000000000");
          snprintf(r.job_name, sizeof r.job_name, "job %d.%d.%d", t, c, i);
          int answer = -1;
          if (fd >= 0 && NC_CreateRequestID(fd, id) == 1) {
            std::memcpy(r.id, id, sizeof r.id);
            answer = NC_WritePrintRequest(fd, id, &r, PR_SIZE);
          }
          std::lock_guard<std::mutex> hold(lock);
          if (answer == 1)
            result.acknowledged.push_back(std::string(id) + "|" + r.job_name);
          else if (answer == 0)
            ++result.refused;
          else
            ++result.failed;
        }
        NC_Disconnect(fd);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  return result;
}

class QrnnetdIds : public Qrnnetd {
 protected:
  void SetUp() override {
    debug = true;
    Qrnnetd::SetUp();
  }
};

TEST_F(QrnnetdIds, EveryDamagedIdFileKeepsStoresApart) {
  const std::string outside = testsupport::Root() + "/outside-id";
  const std::string elsewhere = testsupport::NewFolder("elsewhere");
  auto fifo = [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; };
  auto link_to = [](const std::string& target, const std::string& path) {
    std::error_code ec;
    fs::create_symlink(target, path, ec);
    return !ec;
  };
  auto write = [](const std::string& path, const std::string& text) { return testsupport::WriteFile(path, text); };
  struct Case {
    const char* what;
    std::function<bool()> damage;
    bool served;  // ids are given (else every store is refused, with a log line)
  } cases[] = {
      // The file that every user can write in the spool folder means nothing.
      {"old file a folder", [&] { return fs::create_directory(OldIdFile()); }, true},
      {"old file a link", [&] { return write(outside, "999999999999999\n") && link_to(outside, OldIdFile()); }, true},
      {"old file a FIFO", [&] { return fifo(OldIdFile()); }, true},
      {"old file at the last id", [&] { return write(OldIdFile(), "999999999999999\n"); }, true},
      // The server's own file, damaged by its own account or a crash.
      {"at the last id", [&] { return write(IdFile(), "999999999999999\n"); }, true},
      {"sixteen digits", [&] { return write(IdFile(), "1000000000000000\n"); }, true},
      {"garbage", [&] { return write(IdFile(), "\x01not a number at all, and long"); }, true},
      {"empty", [&] { return write(IdFile(), ""); }, true},
      {"ahead of the clock", [&] { return write(IdFile(), "900000000000000\n"); }, true},
      {"a folder", [&] { return fs::create_directory(IdFile()); }, false},
      {"a FIFO", [&] { return fifo(IdFile()); }, false},
      {"a link", [&] { return write(outside, "100\n") && link_to(outside, IdFile()); }, false},
      {"writable by others", [&] { return write(IdFile(), "100\n") && chmod(IdFile().c_str(), 0666) == 0; }, false},
      // The folder that holds it replaced or opened to others.
      {"own folder a link",
       [&] { return fs::remove_all(OwnFolder()) && chmod(elsewhere.c_str(), 0700) == 0 && link_to(elsewhere, OwnFolder()); },
       false},
      {"own folder writable by others", [&] { return chmod(OwnFolder().c_str(), 0777) == 0; }, false},
      {"own folder a file", [&] { return fs::remove_all(OwnFolder()) && write(OwnFolder(), "x"); }, false},
      // Requests waiting in the spool under the ids the clock gives next.
      {"spool files under the next ids",
       [&] {
         // The first 40 ids of this second and the next two.
         bool ok = true;
         const long long now = static_cast<long long>(time(nullptr));
         for (long long second = now; second < now + 3; ++second)
           for (int i = 0; i < 40 && ok; ++i) {
             char id[16];
             snprintf(id, sizeof id, "%010lld%05d", second, i);
             PrintRequest r = MakeRequest(id);
             std::strcpy(r.job_name, "waiting");
             ok = SPL_WriteRequest(Spool().c_str(), id, &r, sizeof r) == 1;
           }
         return ok;
       },
       true},
  };
  const std::string refusal = "Request id refused";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh start: no spool files, no id files.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Spool())) fs::remove_all(e.path(), ec);
    fs::remove(OwnFolder(), ec);  // a link or a file
    fs::remove_all(OwnFolder(), ec);
    fs::remove(outside, ec);
    ASSERT_TRUE(fs::create_directory(OwnFolder()));
    ASSERT_EQ(chmod(OwnFolder().c_str(), 0700), 0);
    ASSERT_TRUE(c.damage());
    const std::string outside_before = testsupport::ReadFile(outside);
    const std::set<std::string> waiting = SpoolFiles();
    const size_t refusals_before = Count(ServerLog(run_dir), refusal);

    const StoreResult r = StoreInParallel();
    EXPECT_EQ(r.failed, 0);
    const std::set<std::string> after = SpoolFiles();
    // Acknowledged equals stored: one new spool file per acknowledged store,
    // holding that store's own request, and no waiting request overwritten.
    EXPECT_EQ(after.size(), waiting.size() + r.acknowledged.size());
    for (const std::string& a : r.acknowledged) {
      const std::string id = a.substr(0, a.find('|'));
      const std::string job = a.substr(a.find('|') + 1);
      EXPECT_EQ(waiting.count(id + ".spl"), 0u) << "a waiting request's id was handed out: " << id;
      PrintRequest stored{};
      ASSERT_EQ(SPL_ReadRequest((Spool() + "/" + id + ".spl").c_str(), &stored), 1) << id;
      EXPECT_STREQ(stored.job_name, job.c_str()) << id;
    }
    for (const std::string& name : waiting) {
      PrintRequest stored{};
      ASSERT_EQ(SPL_ReadRequest((Spool() + "/" + name).c_str(), &stored), 1) << name;
      EXPECT_STREQ(stored.job_name, "waiting") << name;
    }
    if (c.served) {
      EXPECT_EQ(r.acknowledged.size(), 72u);
      EXPECT_EQ(r.refused, 0);
    } else {
      EXPECT_EQ(r.acknowledged.size(), 0u);
      EXPECT_EQ(r.refused, 72);
      EXPECT_GT(Count(ServerLog(run_dir), refusal), refusals_before) << "no log line";
    }
    // Nothing outside the server's folders was written through a link.
    EXPECT_EQ(testsupport::ReadFile(outside), outside_before);
  }
}

// ---------------------------------------------------------------------------
// Printer folders that are links

TEST_F(Qrnnetd, LinkedPrinterFolderSendsAndListsNothing) {
  // A folder outside the server's folders with what a client must not get.
  const std::string outside = testsupport::NewFolder("private");
  testsupport::WriteFile(outside + "/Secret.gamut", "secret gamut");
  testsupport::WriteFile(outside + "/Secret.cfg", std::string(72, 'c'));
  fs::create_directories(Gamut() + "/Real,P-");
  testsupport::WriteFile(Gamut() + "/Real,P-/Fine.gamut", "fine gamut");
  testsupport::WriteFile(Gamut() + "/Real,P-/Fine.cfg", std::string(72, 'f'));
  // Printer folders planted as links: to the outside folder, to the real
  // printer folder, and through a linked gamut folder.
  fs::create_symlink(outside, Gamut() + "/Planted,P-");
  fs::create_symlink(Gamut() + "/Real,P-", Gamut() + "/Alias,P-");

  const std::string local = testsupport::NewFolder("local");
  int fd = Connect();
  struct Case {
    const char* folder;
    const char* profile;
    const char* content;  // "" when nothing may arrive
    int profiles;
  } cases[] = {
      {"Real,P-", "Fine", "fine gamut", 1},
      {"Planted,P-", "Secret", "", 0},
      {"Alias,P-", "Fine", "", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string path = local + "/" + std::to_string(n++) + ".gamut";
    ASSERT_EQ(NC_CopyGamutFile(fd, c.folder, c.profile, path.c_str()), 0);
    if (*c.content)
      EXPECT_EQ(testsupport::ReadFile(path), c.content);
    else
      EXPECT_FALSE(fs::exists(path));
    ProfileListEntry e[4];
    EXPECT_EQ(NC_GetProfileList(fd, c.folder, e, 4), c.profiles);
  }
  NC_Disconnect(fd);

  // The gamut folder itself replaced by a link: nothing is sent or listed.
  ASSERT_EQ(rename(Gamut().c_str(), (Gamut() + ".real").c_str()), 0);
  fs::create_symlink(Gamut() + ".real", Gamut());
  fd = Connect();
  const std::string path = local + "/through-link.gamut";
  ASSERT_EQ(NC_CopyGamutFile(fd, "Real,P-", "Fine", path.c_str()), 0);
  EXPECT_FALSE(fs::exists(path));
  ProfileListEntry e[4];
  EXPECT_EQ(NC_GetProfileList(fd, "Real,P-", e, 4), 0);
  NC_Disconnect(fd);
  // The folder back in its place: a server started later without the
  // fixture's clearing would refuse a linked gamut folder.
  server.Stop();
  fs::remove(Gamut());
  fs::rename(Gamut() + ".real", Gamut());
}

// ---------------------------------------------------------------------------
// New spool files of killed connection processes

TEST(QrnnetdStart, RemovesNewSpoolFilesOfKilledWritersOnly) {
  ClearSharedFolders();
  fs::create_directories(Shared());
  setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
  ASSERT_EQ(NS_Init(), 1);
  // A writer at work (this process) keeps its new file.
  OsSafeFile* live = OS_SafeOpen((Spool() + "/170000000000002.spl").c_str(), 0666);
  ASSERT_NE(live, nullptr);
  // A writer killed before its rename leaves its new file.
  pid_t child = fork();
  if (child == 0) {
    OsSafeFile* f = OS_SafeOpen((Spool() + "/170000000000001.spl").c_str(), 0666);
    if (!f || OS_SafeWrite(f, std::string(PR_SIZE, 'r').data(), PR_SIZE) != 0) _exit(1);
    kill(getpid(), SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> stray;
  for (const auto& e : fs::directory_iterator(Spool()))
    if (e.path().filename().string().rfind(OS_SAFE_PREFIX, 0) == 0) stray.push_back(e.path().string());
  ASSERT_EQ(stray.size(), 2u);
  std::string killed;
  const std::string live_prefix = std::string(OS_SAFE_PREFIX) + std::to_string(getpid()) + "-";
  for (const std::string& path : stray)
    if (fs::path(path).filename().string().rfind(live_prefix, 0) != 0) killed = path;
  ASSERT_FALSE(killed.empty());

  qrntest::Server server;
  ASSERT_TRUE(server.Start(testsupport::NewFolder("run")));
  EXPECT_FALSE(fs::exists(killed));
  int pending = 0;
  for (const auto& e : fs::directory_iterator(Spool()))
    pending += e.path().filename().string().rfind(OS_SAFE_PREFIX, 0) == 0;
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(OS_SafeCommit(live), 0);
  EXPECT_TRUE(fs::exists(Spool() + "/170000000000002.spl"));
  server.Stop();
}

}  // namespace
