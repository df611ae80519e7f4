// The printer manager's print servers, merged queue and requests: the server
// list of a printer table, the request filled from the settings, and the
// queue commands against a private qrnnetd.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <dirent.h>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "platform/platform.h"
#include "printmanager/printmanager.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/qrn_harness.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace {

PdPrinter WithPaper(PdPrinter p, int w, int h) {
  snprintf(p.papers[0].name, sizeof p.papers[0].name, "Sheet");
  p.papers[0].width = static_cast<uint16_t>(w);
  p.papers[0].height = static_cast<uint16_t>(h);
  snprintf(p.profile, sizeof p.profile, "Standard");
  return p;
}

class PmServers : public ::testing::Test {
 protected:
  void SetUp() override {
    PM_Reset();
    pdtest::SharedFolder();
    pdtest::TempFolder();
    // Every test starts with an empty spool folder (the process keeps one root).
    const std::string spool = pdtest::SharedFolder() + "/spool";
    if (DIR* d = opendir(spool.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') unlink((spool + "/" + e->d_name).c_str());
      closedir(d);
    }
  }
  void TearDown() override { PM_Reset(); }
  static void Load(const std::vector<PdPrinter>& printers) {
    ASSERT_TRUE(pdtest::WriteTable(printers));
    char arg0[] = "VelmoraX Print";
    char* argv[] = {arg0, nullptr};
    ASSERT_EQ(PM_Start(1, argv), 1);
  }
  // Polls until every server is connected (pending connections complete).
  static int Poll() {
    int n = 0;
    for (int i = 0; i < 100; ++i) {
      n = GetRequestList();
      bool all = true;
      for (int k = 0; k < PM.servers; ++k) all = all && PM_Servers[k].connected;
      if (all) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return n;
  }
  static std::string Image() {
    const std::string path = testsupport::NewFolder("images") + "/plot.tif";
    pdtest::Design d = pdtest::Pattern(200, 100, 6);
    d.ppm = 4;
    return pdtest::WriteRGB(d, path) ? path : "";
  }
};

TEST_F(PmServers, ServerListOfTheTable) {
  Load({pdtest::Printer("Local1", "HP-RTL", "", PORT_COMMAND, "cat"),
        pdtest::Printer("Local2", "HP-RTL", "", PORT_FILE, ""),
        pdtest::Printer("R1", "HP-RTL", "", PORT_REMOTE, "127.0.0.2"),
        pdtest::Printer("R2", "HP-RTL", "", PORT_REMOTE, "127.0.0.3"),
        pdtest::Printer("R3", "HP-RTL", "", PORT_REMOTE, "127.0.0.2")});
  CreateServerList();
  ASSERT_EQ(PM.servers, 3);
  EXPECT_STREQ(PM_Servers[0].host, "127.0.0.1");
  EXPECT_STREQ(PM_Servers[1].host, "127.0.0.2");
  EXPECT_STREQ(PM_Servers[2].host, "127.0.0.3");

  // Only remote printers: no local entry. Two spellings of one host are two
  // entries; a printer finds the first connected one, case ignored.
  PM_Reset();
  Load({pdtest::Printer("R1", "HP-RTL", "", PORT_REMOTE, "localhost"),
        pdtest::Printer("R2", "HP-RTL", "", PORT_REMOTE, "LOCALHOST")});
  CreateServerList();
  ASSERT_EQ(PM.servers, 2);
  EXPECT_STREQ(PM_Servers[0].host, "localhost");
  EXPECT_STREQ(PM_Servers[1].host, "LOCALHOST");
  EXPECT_EQ(FindServerIndex(&PM_Printers[1]), -1);  // not connected
  PM_Servers[0].connected = PM_Servers[1].connected = 1;
  EXPECT_EQ(FindServerIndex(&PM_Printers[1]), 0);
  PM_Servers[0].connected = 0;
  EXPECT_EQ(FindServerIndex(&PM_Printers[1]), 1);
  PM_Servers[1].connected = 0;
}

TEST_F(PmServers, MoreHostsThanTheListHoldsGetNoEntry) {
  std::vector<PdPrinter> table;
  for (int i = 0; i < 30; ++i) {
    char host[32];
    snprintf(host, sizeof host, "127.0.1.%d", i + 1);
    table.push_back(pdtest::Printer(("R" + std::to_string(i)).c_str(), "HP-RTL", "", PORT_REMOTE, host));
  }
  Load(table);
  CreateServerList();
  EXPECT_EQ(PM.servers, PM_SERVERS);
  EXPECT_STREQ(PM_Servers[PM_SERVERS - 1].host, "127.0.1.20");
}

TEST_F(PmServers, RequestFilledFromTheSettings) {
  char host[80];
  PM_ShortHost("mac1.local.lan", host, sizeof host);
  EXPECT_STREQ(host, "mac1");
  PM_ShortHost("studio", host, sizeof host);
  EXPECT_STREQ(host, "studio");

  PdPrinter p = WithPaper(pdtest::Printer("Plotter", "HP-RTL", "", PORT_COMMAND, "cat"), 210, 297);
  p.dpi = 0;
  Load({p});
  PM_ChoosePrinter(0);
  const std::string image = Image();
  ASSERT_EQ(PM_SetImage(image.c_str()), 0);
  PrintRequest rq;
  ASSERT_EQ(PM_FillRequest(&rq), 1);
  EXPECT_EQ(rq.order, 'I');
  EXPECT_EQ(rq.dpi, 102);  // 4 px/mm = 101.6 dpi
  EXPECT_EQ(rq.paper_width, 210);
  EXPECT_EQ(rq.paper_height, 297);
  EXPECT_EQ(rq.image_width, 0);
  EXPECT_EQ(rq.image_height, 0);
  EXPECT_EQ(rq.columns, 1);
  EXPECT_EQ(rq.gap_x, 0);  // gaps only with more than one cell
  EXPECT_EQ(rq.box_width, 0);
  EXPECT_EQ(rq.caption[0], 0);
  EXPECT_NE(strstr(rq.job_name, ":plot.tif"), nullptr);
  EXPECT_STREQ(rq.printer, "Plotter");
  EXPECT_STREQ(rq.profile, "Standard");
  EXPECT_STREQ(rq.page_path, image.c_str());

  // Size modes, cells, gaps, boxes and caption.
  PM_Prefs.size_mode = 1;
  PM_SetGrid(2, 2);
  PM_CellClick(3, 0);
  PM_Prefs.boxes = 1;
  PM_Prefs.codes = 1;
  PM_Prefs.caption_on = 1;
  ASSERT_EQ(PM_FillRequest(&rq), 1);
  EXPECT_EQ(rq.image_height, 1);
  EXPECT_EQ(rq.gap_x, 2);
  EXPECT_EQ(rq.box_width, 20);
  EXPECT_EQ(rq.box_height, 15);
  EXPECT_EQ(rq.codes, 1);
  EXPECT_EQ(rq.colourway[0], 1);
  EXPECT_EQ(rq.colourway[3], 0);
  EXPECT_STREQ(rq.caption, "$n printed using Kalvion's Velmora III");
  PM_Typed(12, "100");
  ASSERT_EQ(PM_FillRequest(&rq), 1);
  EXPECT_EQ(rq.image_width, 100);
  EXPECT_EQ(rq.image_height, 50);

  // An image without resolution on a printer of 0 dpi: 300 dpi.
  PM_Image.resolution = 0;
  ASSERT_EQ(PM_FillRequest(&rq), 1);
  EXPECT_EQ(rq.dpi, 300);
  // The preview's request names the private copy.
  ASSERT_EQ(SendRequest(&rq), 1);
  EXPECT_STREQ(rq.page_path, PM.preview_copy);
}

TEST_F(PmServers, QueueCommandsOnAPrivateServer) {
  setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
  qrntest::Server server;
  ASSERT_TRUE(server.Start(testsupport::NewFolder("qrn")));
  // Served as another machine's printer: no job daemon takes the requests.
  Load({WithPaper(pdtest::Printer("Plotter", "HP-RTL", "", PORT_REMOTE, "127.0.0.1"), 210, 297)});
  PM_ChoosePrinter(0);
  CreateServerList();
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(PM_Servers[0].connected, 1u);
  const std::string image = Image();
  ASSERT_EQ(PM_SetImage(image.c_str()), 0);
  PM_Prefs.copies = 2;
  ASSERT_EQ(SendRequest(nullptr), 1);
  ASSERT_EQ(SendRequest(nullptr), 1);
  ASSERT_EQ(GetRequestList(), 2);
  const PrintRequest first = RQ_list[0];
  EXPECT_EQ(first.delete_pages, 1);
  EXPECT_EQ(first.copies, 2);
  // The page file is a copy inside the suite's temporary folder.
  const std::string page(first.page_path);
  EXPECT_EQ(page.rfind(OS_GetPathName(OS_PATH_TEMP), 0), 0u);
  EXPECT_EQ(testsupport::ReadFile(page), testsupport::ReadFile(image));
  EXPECT_STREQ(first.client_addr, "127.0.0.1");

  // Pause, resume.
  PM_ClickList(270 + 16 + 2, 500);
  ASSERT_EQ(PM_SelectedIndex(), 1);
  ASSERT_EQ(PauseRequest(), 0);
  ASSERT_EQ(GetRequestList(), 2);
  EXPECT_EQ(RQ_list[PM_SelectedIndex()].status, PS_PAUSED);
  ASSERT_EQ(PauseRequest(), 0);
  ASSERT_EQ(GetRequestList(), 2);
  EXPECT_EQ(RQ_list[PM_SelectedIndex()].status, PS_WAITING);

  // A failed request is resumed with an empty status text.
  PrintRequest failed = RQ_list[1];
  failed.status = PS_FAILED;
  snprintf(failed.status_text, sizeof failed.status_text, "out of paper");
  RQ_list[1] = failed;
  ASSERT_EQ(PauseRequest(), 0);
  ASSERT_EQ(GetRequestList(), 2);
  EXPECT_EQ(RQ_list[1].status, PS_WAITING);
  EXPECT_EQ(RQ_list[1].status_text[0], 0);

  // Remove: gone from the queue, its page file removed on this machine.
  const std::string second_page(RQ_list[1].page_path);
  ASSERT_EQ(access(second_page.c_str(), F_OK), 0);
  ASSERT_EQ(RemoveRequest(), 0);
  EXPECT_EQ(RQ_Selected[0], 0);
  ASSERT_EQ(GetRequestList(), 1);
  EXPECT_STREQ(RQ_list[0].id, first.id);
  EXPECT_NE(access(second_page.c_str(), F_OK), 0);

  // A silent server drops out of the list.
  server.Stop();
  EXPECT_EQ(GetRequestList(), 0);
  EXPECT_EQ(PM_Servers[0].connected, 0u);
  EXPECT_EQ(PM_Servers[0].connection, -1);
  PM_LastError = 0;
  EXPECT_EQ(SendRequest(nullptr), -1);
  EXPECT_EQ(PM_LastError, 193);
}

TEST_F(PmServers, RemovingDeletesNumberedPageFiles) {
  setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
  qrntest::Server server;
  ASSERT_TRUE(server.Start(testsupport::NewFolder("qrn")));
  Load({WithPaper(pdtest::Printer("Plotter", "HP-RTL", "", PORT_REMOTE, "127.0.0.1"), 210, 297)});
  CreateServerList();
  Poll();
  // Page files named as the suite names them: ".<name>#nn.prntemp".
  const std::string base = OS_TempFile("prntemp");
  const std::string stem = base.substr(0, base.size() - 8);
  for (const char* n : {"#00", "#01", "#02"}) ASSERT_TRUE(testsupport::WriteFile(stem + n + ".prntemp", "x"));
  PrintRequest rq{};
  rq.order = 'I';
  snprintf(rq.job_name, sizeof rq.job_name, "host:p.tif");
  snprintf(rq.printer, sizeof rq.printer, "Plotter");
  snprintf(rq.page_path, sizeof rq.page_path, "%s", base.c_str());
  snprintf(rq.client_addr, sizeof rq.client_addr, "127.0.0.1");
  rq.page_count = 3;
  rq.delete_pages = 1;
  PM_ChoosePrinter(0);
  ASSERT_EQ(WriteRequest(&rq), 0);
  ASSERT_EQ(GetRequestList(), 1);
  PM_ClickList(272, 500);
  ASSERT_EQ(RemoveRequest(), 0);
  for (const char* n : {"#00", "#01", "#02"})
    EXPECT_NE(access((stem + n + ".prntemp").c_str(), F_OK), 0) << n;
  EXPECT_EQ(GetRequestList(), 0);
}

// A qrnnetd on one loopback address with a root of its own (another machine).
struct OtherHost {
  int pid = -1;
  std::string addr, root;
  bool Start(int port) {
    std::filesystem::create_directories(root + "/run");
    pid = fork();
    if (pid == 0) {
      if (chdir((root + "/run").c_str()) != 0) _exit(126);
      setenv("VELMORA_ROOT", root.c_str(), 1);
      setenv("VELMORA_PORT", std::to_string(port).c_str(), 1);
      setenv("VELMORA_LISTEN", addr.c_str(), 1);
      setenv("CUPS_SERVER", (root + "/no-cups.sock").c_str(), 1);
      execl(QRNNETD_PATH, "qrnnetd", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      const int fd = NC_Connect(addr.c_str(), 1);
      if (fd >= 0) {
        NC_Disconnect(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~OtherHost() { Stop(); }
};

// Stores a request for a printer no daemon serves, so that it stays queued.
void Store(const char* addr, const char* job) {
  const int fd = NC_Connect(addr, 1);
  ASSERT_GE(fd, 0) << addr;
  PrintRequest rq{};
  rq.order = 'I';
  rq.status = PS_HELD;
  snprintf(rq.job_name, sizeof rq.job_name, "%s", job);
  snprintf(rq.printer, sizeof rq.printer, "Nowhere");
  char id[QRN_ID_FIELD] = {};
  ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
  memcpy(rq.id, id, sizeof rq.id);
  ASSERT_EQ(NC_WritePrintRequest(fd, id, &rq, sizeof rq), 1);
  NC_Disconnect(fd);
}

// The job numbers `lpstat -o` lists for the private scheduler's queue "q".
std::vector<int> Lpstat() {
  std::vector<int> jobs;
  if (FILE* f = popen("lpstat -o q 2>/dev/null", "r")) {
    char line[512];
    while (fgets(line, sizeof line, f)) {
      int n = 0;
      if (sscanf(line, "q-%d", &n) == 1) jobs.push_back(n);
    }
    pclose(f);
  }
  return jobs;
}

TEST_F(PmServers, MergedQueueOfEveryServerWithTheSystemJobs) {
  if (!qrntest::Cupsd::Available()) GTEST_SKIP() << "no cupsd";
  qrntest::Cupsd cups;
  ASSERT_TRUE(cups.Start(testsupport::NewFolder("cups")));
  const int job1 = cups.Submit("Swatch card"), job2 = cups.Submit("Lining");
  ASSERT_GT(job1, 0);
  ASSERT_GT(job2, 0);
  ASSERT_EQ(Lpstat(), (std::vector<int>{job1, job2}));
  const int port = qrntest::FreePort();
  setenv("VELMORA_PORT", std::to_string(port).c_str(), 1);
  OtherHost local, b, c;
  local.addr = "127.0.0.1";
  local.root = testsupport::Root();
  b.addr = "127.0.0.2";
  b.root = testsupport::NewFolder("host-b");
  c.addr = "127.0.0.3";
  c.root = testsupport::NewFolder("host-c");
  // A repeated run gets the same folders: the other machines start empty.
  for (const std::string& root : {b.root, c.root}) std::filesystem::remove_all(root);
  // The local server reports the scheduler's jobs: it keeps this process's CUPS_SERVER.
  local.pid = fork();
  if (local.pid == 0) {
    setenv("VELMORA_LISTEN", "127.0.0.1", 1);
    if (chdir(testsupport::NewFolder("run").c_str()) != 0) _exit(126);
    execl(QRNNETD_PATH, "qrnnetd", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    const int fd = NC_Connect("127.0.0.1", 1);
    if ((up = fd >= 0)) NC_Disconnect(fd);
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(up);
  ASSERT_TRUE(b.Start(port));
  ASSERT_TRUE(c.Start(port));
  Store("127.0.0.1", "here:one.tif");
  Store("127.0.0.2", "b:two.tif");
  Store("127.0.0.2", "b:three.tif");
  Store("127.0.0.3", "c:four.tif");

  Load({WithPaper(pdtest::Printer("Local", "HP-RTL", "", PORT_FILE, ""), 210, 297),
        pdtest::Printer("OnB", "HP-RTL", "", PORT_REMOTE, "127.0.0.2"),
        pdtest::Printer("OnC", "HP-RTL", "", PORT_REMOTE, "127.0.0.3"),
        pdtest::Printer("OnB2", "HP-RTL", "", PORT_REMOTE, "127.0.0.2")});
  CreateServerList();
  ASSERT_EQ(PM.servers, 3);
  ASSERT_EQ(Poll(), 6);
  // Every request once, in server order; the system jobs as lpstat lists them.
  std::vector<std::string> names;
  std::vector<int> servers;
  for (int i = 0; i < PM.requests; ++i) {
    names.emplace_back(RQ_list[i].job_name);
    servers.push_back(RQ_list[i].server);
  }
  EXPECT_EQ(servers, (std::vector<int>{0, 0, 0, 1, 1, 2}));
  std::vector<std::string> local_names(names.begin(), names.begin() + 3);
  std::sort(local_names.begin(), local_names.end());
  EXPECT_EQ(local_names, (std::vector<std::string>{"Lining", "Swatch card", "here:one.tif"}));
  std::vector<std::string> b_names(names.begin() + 3, names.begin() + 5);
  std::sort(b_names.begin(), b_names.end());
  EXPECT_EQ(b_names, (std::vector<std::string>{"b:three.tif", "b:two.tif"}));
  EXPECT_EQ(names[5], "c:four.tif");
  int system_row = -1;
  for (int i = 0; i < 3; ++i)
    if (std::string(RQ_list[i].id) == "*" + std::to_string(job1)) system_row = i;
  ASSERT_GE(system_row, 0);
  EXPECT_STREQ(RQ_list[system_row].job_name, "Swatch card");

  // A system job is cancelled from the list, never held.
  PM_ClickList(272 + 16 * system_row + 2, 500);
  ASSERT_EQ(PM_SelectedIndex(), system_row);
  EXPECT_EQ(PM_Buttons().pause + PM_Buttons().resume, 0);
  EXPECT_EQ(PauseRequest(), 0);
  ASSERT_EQ(RemoveRequest(), 0);
  EXPECT_EQ(Lpstat(), (std::vector<int>{job2}));
  EXPECT_EQ(GetRequestList(), 5);

  // Pause and resume a request of another machine (rows: 2 here, 2 on B, 1 on C).
  PM_ClickList(272 + 16 * 3 + 2, 500);
  ASSERT_EQ(PM_SelectedIndex(), 3);
  EXPECT_EQ(RQ_SelectedServer, 1);
  EXPECT_EQ(PM_Buttons().pause, 1);  // held (4): below paused
  ASSERT_EQ(PauseRequest(), 0);
  EXPECT_EQ(GetRequestList(), 5);
  ASSERT_EQ(PM_SelectedIndex(), 3);
  EXPECT_EQ(RQ_list[3].status, PS_PAUSED);
  EXPECT_EQ(PM_Buttons().resume, 1);
  ASSERT_EQ(PauseRequest(), 0);
  GetRequestList();
  EXPECT_EQ(RQ_list[3].status, PS_WAITING);

  // A server that stops answering drops out with its requests.
  c.Stop();
  EXPECT_EQ(GetRequestList(), 4);
  EXPECT_EQ(PM_Servers[2].connected, 0u);
  local.Stop();
  b.Stop();
}

// Answers the save dialog of a file printer from the test (empty: cancelled).
std::string g_answer;
int ScriptedDialog(ZefDialogRequest* request) {
  if (g_answer.empty()) return 0;
  snprintf(request->path, static_cast<size_t>(request->path_size), "%s", g_answer.c_str());
  return 1;
}

int TempFiles(const char* ending) {
  int n = 0;
  if (DIR* d = opendir(OS_GetPathName(OS_PATH_TEMP))) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      n += name.size() > strlen(ending) && name.compare(name.size() - strlen(ending), std::string::npos, ending) == 0;
    }
    closedir(d);
  }
  return n;
}

TEST_F(PmServers, LayoutPrintedByTheDaemonEqualsTheSameRequestsLayout) {
  setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
  qrntest::Server server;
  ASSERT_TRUE(server.Start(testsupport::NewFolder("qrn")));
  PdPrinter p = WithPaper(pdtest::Printer("Proof", "HP-RTL", "", PORT_FILE, ""), 120, 90);
  snprintf(p.profile, sizeof p.profile, "Plain");
  p.dpi = 50;
  ASSERT_TRUE(pdtest::WritePreset(p, "Plain", 0));
  Load({p});
  PM_ChoosePrinter(0);
  CreateServerList();
  Poll();
  ASSERT_EQ(PM_Servers[0].connected, 1u);
  // The image lies where the in-process layout below may read it too.
  const std::string image = pdtest::SharedFolder() + "/design.tif";
  pdtest::Design d = pdtest::Pattern(100, 60, 5);
  d.ppm = 2;
  ASSERT_TRUE(pdtest::WriteRGB(d, image));
  ASSERT_EQ(PM_SetImage(image.c_str()), 0);
  PM_SetGrid(2, 2);
  PM_CellClick(3, 0);
  PM_Prefs.boxes = 1;
  ZEF_SetDialogHandler(ScriptedDialog);

  // A file printer whose dialog is cancelled sends nothing.
  g_answer.clear();
  const int pages_before = TempFiles(".prntemp");
  EXPECT_EQ(SendRequest(nullptr), 0);
  EXPECT_EQ(GetRequestList(), 0);
  EXPECT_EQ(TempFiles(".prntemp"), pages_before);

  g_answer = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/proof.prn";
  unlink(g_answer.c_str());
  ASSERT_EQ(SendRequest(nullptr), 1);
  bool printed = false;
  for (int i = 0; i < 3000 && !printed; ++i) {
    printed = access(g_answer.c_str(), F_OK) == 0 && GetRequestList() == 0 && TempFiles(".prntemp") == pages_before;
    if (!printed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(printed);

  PrintRequest rq;
  ASSERT_EQ(PM_FillRequest(&rq), 1);
  PdPreset preset{};
  snprintf(preset.name, sizeof preset.name, "Plain");
  preset.gamma = preset.contrast = preset.max_density = 100;
  const pdtest::Output expected = pdtest::PrintToFile(p, preset, rq);
  ASSERT_EQ(expected.result, 0);
  pdtest::Raster got, want;
  ASSERT_TRUE(pdtest::DecodeRTL(pdtest::ReadAll(g_answer), &got));
  ASSERT_TRUE(pdtest::DecodeRTL(expected.bytes, &want));
  EXPECT_GT(want.rows.size(), 0u);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.rows == want.rows, true);
  ZEF_SetDialogHandler(nullptr);
}

// The save dialog's file types for a file printer, as the dialog was asked.
std::string g_filter;
int FilterOfTheDialog(ZefDialogRequest* request) {
  g_filter = request->filter ? request->filter : "";
  return 0;
}

TEST_F(PmServers, OutputFileTypesFollowThePrinter) {
  ZEF_SetDialogHandler(FilterOfTheDialog);
  struct Case {
    const char* what;
    const char* driver;
    const char* mode;
    const char* first;  // the preselected (first) pattern
  } cases[] = {
      {"a driver's output", "HP-RTL", "", "*.prn"},
      {"image files, the type of the mode first", "Image File", "png", "*.png"},
      {"image files, a mode naming the second pattern", "Image File", "jpeg", "*.jpg|*.jpeg"},
      {"image files, no mode keeps the library's order", "Image File", "", "*.tif|*.tiff"},
  };
  char out[256];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdPrinter p = pdtest::Printer("Proof", c.driver, c.mode, PORT_FILE, "");
    g_filter.clear();
    EXPECT_EQ(GetOutFile(&p, "host:plot.tif", out), 0);  // cancelled
    EXPECT_EQ(g_filter.rfind(c.first, 0), 0u) << g_filter;
    if (strcmp(c.driver, "Image File") == 0) {
      // Every writable RGB type is offered once; the native format is not.
      EXPECT_NE(g_filter.find("*.tif"), std::string::npos);
      EXPECT_NE(g_filter.find("*.png"), std::string::npos);
      EXPECT_EQ(g_filter.find("*.png"), g_filter.rfind("*.png"));
      EXPECT_EQ(g_filter.find("*.xpf"), std::string::npos);
    }
  }
  // A printer on another port needs no file and asks nothing.
  PdPrinter pipe = pdtest::Printer("Pipe", "HP-RTL", "", PORT_COMMAND, "cat");
  g_filter = "untouched";
  EXPECT_EQ(GetOutFile(&pipe, "plot.tif", out), 1);
  EXPECT_EQ(g_filter, "untouched");
  ZEF_SetDialogHandler(nullptr);
}

}  // namespace
