// Page files, print requests and the printing thread against real print-queue
// servers: qrnnetd on 127.0.0.1 and two more on 127.0.0.2 and 127.0.0.3
// standing in for other machines (each with a root of its own), a hostile
// server on 127.0.0.4, and zk-printd printing the pages to HP RTL.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/printclient/nc/nc.h"
#include "design/printclient/printclient.h"
#include "design/shell/globals.h"
#include "design/shell/prefs.h"
#include "design/shell/shell_services.h"
#include "testsupport/qrn_harness.h"
#include "platform/platform.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/private_cupsd.h"
#include "design/printclient/printwin.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Asks done about once per 10 ms until it holds, then one last time after the final sleep, so a
// condition met during that sleep still counts. The sleeps alone are counted, so a slow done, such
// as the connect in Qrn::Start, stretches the wait beyond ms. Below 10 ms the loop is skipped and
// done is asked once.
template <class F>
bool WaitFor(F done, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// The tests pair port 'C' with a shell command in address, 'H' with the address of another host,
// and 'F' with an output folder or an empty string. The profile has to name a preset written by
// WritePresetAt where a page is really printed with a driver, which is why both use "Plain".
PrinterRec Printer(const char* name, char port, const char* address, const char* profile = "Plain") {
  PrinterRec p = pdtest::Printer(name, "HP-RTL", "", port, address);
  snprintf(p.profile, sizeof p.profile, "%s", profile);
  snprintf(p.papers[0].name, sizeof p.papers[0].name, "A4: 210x297");
  p.papers[0].width = 210;
  p.papers[0].height = 297;
  return p;
}

// PR_SaveTable receives no count, so the table is filled up to PRINTER_LIST_RECORDS with blank
// records. The copy does not check its bounds: printers must not hold more than that. Returns
// false when the save does not answer 1.
bool WriteTableAt(const std::string& velmora, const std::vector<PrinterRec>& printers) {
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  std::copy(printers.begin(), printers.end(), list.begin());
  fs::create_directories(velmora);
  return PR_SaveTable((velmora + "/PrinterList").c_str(), list.data()) == 1;
}

// A preset "<profile>.cfg" that prints plain colours (square matrix, no curves).
void WritePresetAt(const std::string& velmora, const PrinterRec& p, const char* profile) {
  // The preset's folder is named by GetPrinterID, so p has to be the same record that goes into
  // that machine's table.
  char id[PRINTER_ID_BYTES];
  GetPrinterID(&p, id);
  fs::create_directories(velmora + "/gamut/" + id);
  DriverPreset d{};
  snprintf(d.name, sizeof d.name, "%s", profile);
  d.gamma = d.contrast = d.max_density = 100;
  // The preset file is the raw bytes of the struct, so the memory layout of DriverPreset is the
  // file format; d starts out value-initialised so that fields left alone here do not carry stack
  // contents into the file.
  testsupport::WriteFile(velmora + "/gamut/" + id + "/" + profile + ".cfg",
                         std::string(reinterpret_cast<const char*>(&d), sizeof d));
}

// A qrnnetd listening on one loopback address with its own root.
struct Qrn {
  // -1 means no child. Stop checks for a positive pid because kill with -1 would signal every
  // process this user may signal, and with 0 the test's own process group.
  int pid = -1;
  std::string addr, root;
  // The environment is changed in the child after the fork, so the test's own VELMORA_ROOT stays
  // as it is and several servers can run with different roots. A child that fails to start is not
  // noticed by its exit status; it shows as false after about 5 seconds without a connection.
  bool Start(int port) {
    fs::create_directories(root + "/run");
    pid = fork();
    if (pid == 0) {
      // _exit leaves at once, without running the exit handlers or flushing the stdio buffers
      // copied from the test process, which would repeat test output.
      if (chdir((root + "/run").c_str()) != 0) _exit(126);
      setenv("VELMORA_ROOT", root.c_str(), 1);
      setenv("VELMORA_PORT", std::to_string(port).c_str(), 1);
      setenv("VELMORA_LISTEN", addr.c_str(), 1);
      execl(QRNNETD_PATH, "qrnnetd", static_cast<char*>(nullptr));
      _exit(127);
    }
    // A successful exec does not yet mean that the server listens, so readiness is tested by
    // connecting. NC_Connect is given no port; the fixture has put the same one into VELMORA_PORT
    // before.
    return WaitFor([&] {
      int fd = NC_Connect(addr.c_str(), 1);
      if (fd < 0) return false;
      NC_Disconnect(fd);
      return true;
    }, 5000);
  }
  // Waits for the child to end, so its listening socket is gone when this returns and Start can
  // bind the same address and port again. Resetting pid makes a second call, such as the
  // destructor's, do nothing.
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~Qrn() { Stop(); }
  std::string Velmora() const { return root + "/Users/Shared/Velmora"; }
};

// Stores a held request (never printed) in a server's queue.
void StoreHeld(const std::string& addr, const char* printer) {
  // The server has to be listening already. A failed ASSERT leaves this helper alone, not the test
  // that called it, so the caller goes on with a queue that lacks the request.
  int fd = NC_Connect(addr.c_str(), 1);
  ASSERT_GE(fd, 0);
  PrintRequest rq{};
  rq.order = 'I';
  rq.status = PS_HELD;
  snprintf(rq.printer, sizeof rq.printer, "%s", printer);
  char id[QRN_ID_FIELD] = {};
  // The server hands out the id, which then goes both into the record and beside it in the write
  // call, so the two agree.
  ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
  memcpy(rq.id, id, sizeof rq.id);
  ASSERT_EQ(NC_WritePrintRequest(fd, id, &rq, sizeof rq), 1);
  NC_Disconnect(fd);
}

// The design used by the layouts: 40 x 30 pixels of four pure colours.
void SetUpDesign(double ppm) {
  storetest::NewImage(40, 30, 4);
  Image.repeat_width = 40;
  Image.repeat_height = 30;
  Image.resolution = ppm;
  // Each byte of these words is 0 or 255, so an ink is either on every dot of a patch or absent,
  // with no halftone pattern to compare. 0x0000FF has a high low byte: ExpectPrinted wants magenta
  // and yellow there and no cyan.
  const uint32_t colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
  std::vector<uint32_t> row(40);
  for (int y = 0; y < 30; ++y) {
    // Gives blocks of 10 x 10 pixels whose colours shift by one from one row of blocks to the
    // next. At x = 25, y = 10 the index is (2 + 1) % 4 = 3, black. A swapped axis or a shifted row
    // therefore shows in the comparison.
    for (int x = 0; x < 40; ++x) row[x] = static_cast<uint32_t>((x / 10 + y / 10) % 4);
    ISL_store(y, -1, row.data());
  }
  for (int i = 0; i < 4; ++i) Image.display_map[i] = colours[i];
  snprintf(Gl.image_path, sizeof Gl.image_path, "/designs/Tulip.xpf");
  Cfg.caption_on = 0;
  Cfg.box_flags = 0;
  Cfg.gap_x = Cfg.gap_y = 1;
}

// res is in pixels per millimetre, and the copy size is chosen so that one design pixel becomes
// one page pixel: at res 10 a copy is 4 x 3 mm, which is 40 x 30 pixels again. This lets the
// printed dots be compared without any scaling.
LayoutSettings GridSettings(double res) {
  LayoutSettings s{};
  s.kind = LAYOUT_IMAGE;
  s.columns = 2;
  s.rows = 1;
  s.cells[0] = 1;  // the right cell stays empty
  s.copy_w = 40 / res;
  s.copy_h = 30 / res;
  s.page_w = 210;
  s.page_h = 297;
  s.resolution = res;
  s.copies = 1;
  return s;
}

// The page the layout draws, as 24-bit words.
std::vector<uint32_t> Expected(LayoutSettings s, int* w, int* h) {
  // Reads the same globals (Image, Cfg) as the print did, so it has to run before the design or
  // the settings change. The settings come by value: the page pointer set here does not reach the
  // caller's copy.
  PAGE_FontPath = PRINT_FONT_PATH;
  // Pass 0 has no page yet and reports the size, which the allocation needs; passes 1 to 3 then
  // draw into that page in order.
  DrawImageLayout(0, &s, w, h);
  PageRec* p = PAGE_Alloc(*w, *h);
  PAGE_Clear(p, 0xFFFFFF);
  s.page = p;
  DrawImageLayout(1, &s, nullptr, nullptr);
  DrawImageLayout(2, &s, nullptr, nullptr);
  DrawImageLayout(3, &s, nullptr, nullptr);
  std::vector<uint32_t> out(p->pixels, p->pixels + static_cast<size_t>(*w) * *h);
  PAGE_Free(p);
  // Drops the top byte so that the words hold colour alone.
  for (uint32_t& v : out) v &= 0xFFFFFF;
  return out;
}

// The leftmost dot is the highest bit: x = 10 reads byte 1 shifted right by 7 - 2 = 5. A dot
// beyond the end of the plane counts as blank, so a row whose trailing white was left out still
// compares correctly.
bool Bit(const std::vector<uint8_t>& plane, int x) {
  return x / 8 < static_cast<int>(plane.size()) && (plane[x / 8] >> (7 - x % 8) & 1);
}

// The decoded RTL page against the layout: a primary colour prints its inks
// on every dot, white none.
void ExpectPrinted(const std::string& rtl_path, const std::vector<uint32_t>& page, int w, int h) {
  // Uses ASSERT in the loops so that the first wrong dot ends the check with its position, instead
  // of reporting a failure for each of the page's dots. The size is compared first because page is
  // indexed with w and h.
  pdtest::Raster r;
  ASSERT_TRUE(pdtest::DecodeRTL(pdtest::ReadAll(rtl_path), &r));
  ASSERT_EQ(r.width, w);
  ASSERT_EQ(static_cast<int>(r.rows.size()), h);
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(r.rows[y].size(), 3u);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = page[static_cast<size_t>(y) * w + x];
      // An ink takes away its complementary light, so cyan is expected where the low byte is under
      // 128. For 0x00FF00 that gives cyan and yellow but no magenta. The planes come in the order
      // yellow, magenta, cyan, hence index 2 here.
      ASSERT_EQ(Bit(r.rows[y][2], x), (c & 0xFF) < 128) << x << "," << y;         // cyan
      ASSERT_EQ(Bit(r.rows[y][1], x), (c >> 8 & 0xFF) < 128) << x << "," << y;    // magenta
      ASSERT_EQ(Bit(r.rows[y][0], x), (c >> 16 & 0xFF) < 128) << x << "," << y;   // yellow
    }
  }
}

std::string g_answer;  // what the scripted save dialog chooses
// Plays the user who accepts the dialog: returns 1, where 0 would mean cancelled. A test has to
// set g_answer before it prints to a printer that asks for a file name; a longer name is cut to
// path_size.
int ScriptedDialog(ZefDialogRequest* rq) {
  snprintf(rq->path, rq->path_size, "%s", g_answer.c_str());
  return 1;
}

// Requests waiting in this machine's spool folder.
int Requests() {
  int n = 0;
  // The iterator is used without an error code, so the spool folder has to exist or this throws.
  for (const auto& e : fs::directory_iterator(pdtest::SharedFolder() + "/spool")) n += e.path().extension() == ".spl";
  return n;
}

// Counts what lies directly in the temporary folder, whoever left it there. Tests wait for zero
// .prntemp files or compare with an earlier count, so a test that leaves page files behind would
// disturb the ones after it.
int CountTemp(const char* ext) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(OS_GetPathName(OS_PATH_TEMP)))
    n += e.path().extension() == ext;
  return n;
}

// --- a hostile print server --------------------------------------------------

// Answers the probe, then: queue reads with 300 records; profile lists with
// names that try to leave the folder; request ids; stores refused (answer 0).
class Hostile {
 public:
  // Binds and listens before the thread starts, so a client may connect as soon as this returns;
  // the kernel queues it until Run accepts. On failure the socket stays in fd_ and is closed by
  // the destructor.
  bool Start(const char* addr, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, addr, &sa.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 8) != 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  // The order matters: Run polls fd_ and joins its peer threads before it ends, so the socket may
  // be closed only after the join.
  ~Hostile() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  // Counted by the serving threads while the test reads them, hence atomic.
  std::atomic<int> gamut_asked{0}, queues{0};
  std::atomic<bool> mute{false};  // queue reads get no answer

 private:
  // Gives every accepted connection a thread of its own, since a client can keep one open while
  // another connects. The poll ends after 50 ms so that stop_ is noticed with no client around.
  // peers belongs to this thread alone and needs no lock.
  void Run() {
    std::vector<std::thread> peers;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c >= 0) peers.emplace_back([this, c] { Serve(c); });
    }
    for (auto& t : peers) t.join();
  }
  // Collects exactly n bytes, however the stream splits them, and returns false on a closed
  // connection, an error or a stop. The 200 ms receive timeout shows up as EAGAIN and leads back
  // to the stop_ check; without it the destructor would hang on a client that stays connected but
  // silent.
  bool Read(int c, void* b, size_t n) {
    timeval tv{0, 200000};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t got = 0;
    while (got < n && !stop_) {
      ssize_t k = recv(c, static_cast<char*>(b) + got, n - got, 0);
      if (k == 0) return false;
      if (k < 0) {
        if (errno == EAGAIN) continue;
        return false;
      }
      got += static_cast<size_t>(k);
    }
    return got == n;
  }
  // After the probe, whose value is not looked at, each command is four bytes with the code in the
  // last. A branch has to read the whole of its command's data, or the next header would be taken
  // from the middle of it. MSG_NOSIGNAL keeps a client that has hung up from ending the test
  // process with SIGPIPE.
  void Serve(int c) {
    uint32_t probe;
    uint8_t ok = 1;
    if (Read(c, &probe, 4)) send(c, &ok, 1, MSG_NOSIGNAL);
    char h[4];
    while (Read(c, h, 4)) {
      if (h[3] == QRN_GET_QUEUE && mute) {
        // Counted before the wait, so the test can tell that the queue was really asked for. The
        // connection stays open without an answer until the destructor, which leaves it to the
        // client's timeout to give up.
        ++queues;
        while (!stop_) std::this_thread::sleep_for(10ms);
      } else if (h[3] == QRN_GET_QUEUE) {
        ++queues;
        std::vector<PrintRequest> q(300);
        for (auto& r : q) r.order = 'I', r.status = PS_HELD;
        // The length is sent truthfully and the records follow in full, so the client has to
        // consume all 300 to stay in step for the next command, even though its list has no room
        // for them.
        uint32_t len = static_cast<uint32_t>(q.size() * sizeof(PrintRequest));
        send(c, &len, 4, MSG_NOSIGNAL);
        send(c, q.data(), len, MSG_NOSIGNAL);
      } else if (h[3] == QRN_GET_PROFILES) {
        char folder[QRN_FOLDER_FIELD];
        if (!Read(c, folder, sizeof folder)) break;
        ProfileListEntry e[3] = {};
        snprintf(e[0].name, sizeof e[0].name, "../../evil");
        // Entries 0 and 1 carry a time, which offers a gamut file to fetch, while "Fine" keeps 0
        // and offers none. A request counted in gamut_asked would therefore mean that one of the
        // two bad names had been accepted.
        e[0].time = 5;
        snprintf(e[1].name, sizeof e[1].name, "..");
        e[1].time = 5;
        snprintf(e[2].name, sizeof e[2].name, "Fine");
        uint32_t n = 3;
        send(c, &n, 4, MSG_NOSIGNAL);
        send(c, e, sizeof e, MSG_NOSIGNAL);
      } else if (h[3] == QRN_COPY_GAMUT) {
        char f[QRN_GAMUT_FOLDER_FIELD + QRN_PROFILE_FIELD];
        if (!Read(c, f, sizeof f)) break;
        ++gamut_asked;
        uint32_t z[2] = {0, 0};
        send(c, z, 8, MSG_NOSIGNAL);
      } else if (h[3] == QRN_CREATE_ID) {
        char id[QRN_ID_FIELD] = "123456789012345";
        send(c, id, sizeof id, MSG_NOSIGNAL);
      } else if (h[3] == QRN_WRITE_REQUEST) {
        char id[QRN_ID_FIELD];
        uint32_t len;
        // The length is checked before it sizes the buffer, and the body is read although it is
        // thrown away, so that the refusal answers a complete command.
        if (!Read(c, id, sizeof id) || !Read(c, &len, 4) || len > 4096) break;
        std::vector<char> body(len);
        if (!Read(c, body.data(), len)) break;
        uint8_t no = 0;  // not stored
        send(c, &no, 1, MSG_NOSIGNAL);
      } else {
        break;
      }
    }
    close(c);
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// --- fixture -----------------------------------------------------------------

class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment has to be set before the servers and the printing thread start, because the
    // child processes inherit it. Setting it for each test also undoes what a test changed, such
    // as the shorter VELMORA_IO_TIMEOUT.
    setenv("VELMORA_RETRY_WAIT", "0", 1);
    setenv("VELMORA_IO_TIMEOUT", "5", 1);
    // Points CUPS at a socket path below the test root, so that printers set up on the machine
    // running the tests do not join the tables. A value that is already set is kept.
    if (!getenv("CUPS_SERVER")) setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
    velmora_ = pdtest::SharedFolder();
    pdtest::TempFolder();
    snprintf(GAMUT_DIRECTORY, SHELL_FOLDER_SIZE, "%s/gamut", velmora_.c_str());
    // One port serves all the servers of a test: they listen on different loopback addresses, so
    // they do not collide.
    port_ = qrntest::FreePort();
    setenv("VELMORA_PORT", std::to_string(port_).c_str(), 1);
    std::error_code ec;
    // Left-over requests would be counted by Requests and shown in the queues. With the error code
    // a missing spool folder gives an empty loop instead of an exception.
    for (const auto& e : fs::directory_iterator(velmora_ + "/spool", ec)) fs::remove(e.path(), ec);
    Cfg.printer = 0;
    PC_Reset();
    ZEF_SetDialogHandler(ScriptedDialog);
  }
  // Runs before the fixture's members are destroyed, so the printing thread is stopped and joined
  // while the processes in servers_ still run, and PC_Reset clears the shared state with that
  // thread gone. Tests that started no thread leave thread_ at -1.
  void TearDown() override {
    if (thread_ >= 0) {
      StopPrintingSubsystem(1);
      OS_WaitThread(thread_);
    }
    PC_Reset();
  }
  // Returns the server not yet started, so that a test can put tables, presets and gamut files
  // under its root first. Without its own root it shares this process's folders and plays the
  // local machine. The pointer stays valid when servers_ grows, because the vector moves the
  // unique_ptr and not the Qrn.
  Qrn* Server(const char* addr, bool own_root = true) {
    auto q = std::make_unique<Qrn>();
    q->addr = addr;
    q->root = own_root ? testsupport::NewFolder(std::string("host-") + addr) : testsupport::Root();
    servers_.push_back(std::move(q));
    return servers_.back().get();
  }
  void StartThread() {
    // thread_ is stored before the wait, so TearDown stops the thread even when it does not become
    // ready in time.
    thread_ = OS_StartThread(StartPrintingSubsystem, nullptr);
    ASSERT_GE(thread_, 0);
    ASSERT_TRUE(WaitFor([] { return PrintingSubSystemReady == 1; }, 5000));
  }
  bool Connected(int n) {
    return WaitFor([n] {
      if (N_serv != n) return false;
      for (int i = 0; i < n; ++i)
        if (PR_serv[i].connection <= 0) return false;
      return true;
    }, 15000);
  }
  std::string velmora_;
  int port_ = 0;
  OsThread thread_ = -1;
  std::vector<std::unique_ptr<Qrn>> servers_;
};

TEST_F(Printing, ThreadMergesEveryServersQueueAndSurvivesAServerGoingAway) {
  Qrn* a = Server("127.0.0.1", false);
  Qrn* b = Server("127.0.0.2");
  Qrn* c = Server("127.0.0.3");
  ASSERT_TRUE(WriteTableAt(velmora_, {Printer("Local", 'C', "cat > /dev/null"), Printer("Far", 'H', "127.0.0.2"),
                                      Printer("Farther", 'H', "127.0.0.3"), Printer("Far too", 'H', "127.0.0.2")}));
  // The remote machine's profiles of "Far": a newer gamut file to fetch.
  const PrinterRec far = Printer("Far", 'H', "127.0.0.2");
  char id[PRINTER_ID_BYTES];
  GetPrinterID(&far, id);
  const std::string remote = b->Velmora() + "/gamut/" + id;
  fs::create_directories(remote);
  testsupport::WriteFile(remote + "/Fine.cfg", std::string(72, '\1'));
  testsupport::WriteFile(remote + "/Fine.gamut", "gamut bytes");
  // A fixed time in the past tells a copied file time apart from the time of the copying itself.
  OS_SetFileTime((remote + "/Fine.gamut").c_str(), 1600000000, 1600000000);
  // A local printer of the same folder name keeps its settings.
  fs::create_directories(velmora_ + "/gamut/" + id);
  testsupport::WriteFile(velmora_ + "/gamut/" + id + "/Fine.cfg", "mine");
  // Started after the files above are in place, so the first connection already finds the remote
  // profiles.
  for (Qrn* q : {a, b, c}) ASSERT_TRUE(q->Start(port_));
  StoreHeld("127.0.0.1", "Local");
  StoreHeld("127.0.0.1", "Local");
  for (int i = 0; i < 3; ++i) StoreHeld("127.0.0.2", "Far");
  StoreHeld("127.0.0.3", "Farther");

  StartThread();
  ASSERT_TRUE(Connected(3));
  EXPECT_STREQ(PR_serv[0].name, "127.0.0.1");
  EXPECT_STREQ(PR_serv[1].name, "127.0.0.2");  // shared by both printers of that host
  EXPECT_STREQ(PR_serv[2].name, "127.0.0.3");
  UpdatePrintJobList();
  // The printing thread runs alongside and updates the same list, so its entries are read between
  // Reserve and Release.
  ReservePrintJobList();
  ASSERT_EQ(PrintJobs, 6);
  // Two requests on the first server, three on the second and one on the third, in the order of
  // PR_serv.
  const int servers[6] = {0, 0, 1, 1, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PrintJobList[i].server, servers[i]) << i;
  ReleasePrintJobList();
  // The remote gamut file came with its time; the placeholder left "mine".
  struct stat st;
  ASSERT_EQ(stat((velmora_ + "/gamut/" + id + "/Fine.gamut").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
  EXPECT_EQ(testsupport::ReadFile(velmora_ + "/gamut/" + id + "/Fine.cfg"), "mine");

  // 127.0.0.3 goes away: its request leaves the list; it comes back.
  c->Stop();
  UpdatePrintJobList();
  UpdatePrintJobList();
  EXPECT_EQ(PrintJobs, 5);
  // Same root and port as before: the request held in its spool folder outlived the stop, so the
  // count returns from 5 to 6 without storing anything new.
  ASSERT_TRUE(c->Start(port_));
  ASSERT_TRUE(Connected(3));
  UpdatePrintJobList();
  EXPECT_EQ(PrintJobs, 6);
  // Reconnecting (the printer setup closed) while the thread polls.
  ReconnectToPrintServers();
  ASSERT_TRUE(Connected(3));
  UpdatePrintJobList();
  EXPECT_EQ(PrintJobs, 6);
  // The preferences' printer index stays inside the table.
  EXPECT_LT(Cfg.printer, 4);
}

TEST_F(Printing, HostileServerIsBoundedAndItsNamesNeverBecomePaths) {
  Qrn* a = Server("127.0.0.1", false);
  Hostile evil;
  ASSERT_TRUE(evil.Start("127.0.0.4", port_));
  PrinterRec bad = Printer("Bad", 'H', "127.0.0.4");
  ASSERT_TRUE(WriteTableAt(velmora_, {Printer("Local", 'C', "cat > /dev/null"), bad}));
  ASSERT_TRUE(a->Start(port_));
  StoreHeld("127.0.0.1", "Local");
  StartThread();
  ASSERT_TRUE(Connected(2));
  UpdatePrintJobList();
  UpdatePrintJobList();
  EXPECT_EQ(PrintJobs, PR_JOBS);  // 1 + 300 offered, the list holds 256
  EXPECT_EQ(PrintJobList[0].server, 0);
  // The local request takes slot 0, which leaves 255 slots for the 300 records offered by the
  // other server.
  EXPECT_EQ(PrintJobList[PR_JOBS - 1].server, 1);
  EXPECT_GE(evil.queues.load(), 2);  // the connection stayed in step
  char id[PRINTER_ID_BYTES];
  GetPrinterID(&bad, id);
  EXPECT_TRUE(fs::exists(velmora_ + "/gamut/" + id + "/Fine.cfg"));
  // The places where the offered names would land if they were joined to the printer's folder:
  // "../../evil" climbs from gamut/<id> to the shared folder, and ".." with ".cfg" appended gives
  // "...cfg".
  EXPECT_FALSE(fs::exists(velmora_ + "/evil.cfg"));
  EXPECT_FALSE(fs::exists(velmora_ + "/gamut/evil.cfg"));
  EXPECT_FALSE(fs::exists(velmora_ + "/gamut/" + id + "/...cfg"));
  EXPECT_EQ(evil.gamut_asked.load(), 0);

  // A server that does not store the request: nothing is submitted, the page
  // files are removed.
  SetUpDesign(300 / 25.4);
  Cfg.printer = 1;
  ASSERT_STREQ(PR_list[1].name, "Bad");
  // Compared with the count after the refused print, so page files from elsewhere do not matter.
  const int before = CountTemp(".prntemp");
  EXPECT_EQ(PC_PrintLayout(&PR_list[1], &UI_Layout), 0);  // empty layout: nothing written
  LayoutSettings s = GridSettings(300 / 25.4);
  EXPECT_EQ(PC_PrintLayout(&PR_list[1], &s), 0);
  EXPECT_EQ(CountTemp(".prntemp"), before);
}

TEST_F(Printing, ServerThatStopsAnsweringIsDroppedAfterItsTimeOut) {
  // Set before the thread starts. The limit of 5 seconds checked below leaves room above this 1
  // second, but would not hold with the fixture's usual value of 5.
  setenv("VELMORA_IO_TIMEOUT", "1", 1);
  Qrn* a = Server("127.0.0.1", false);
  Hostile silent;
  silent.mute = true;
  ASSERT_TRUE(silent.Start("127.0.0.5", port_));
  ASSERT_TRUE(WriteTableAt(velmora_, {Printer("Local", 'C', "cat > /dev/null"), Printer("Mute", 'H', "127.0.0.5")}));
  ASSERT_TRUE(a->Start(port_));
  StoreHeld("127.0.0.1", "Local");
  StartThread();
  ASSERT_TRUE(Connected(2));
  const auto t0 = std::chrono::steady_clock::now();
  UpdatePrintJobList();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(PrintJobs, 1);  // the local queue, published despite the silent server
  EXPECT_GE(silent.queues.load(), 1);
}

TEST_F(Printing, DesignPrintedToAFilePrinterThroughTheDaemonMatchesTheLayout) {
  Qrn* a = Server("127.0.0.1", false);
  PrinterRec plot = Printer("Plot", 'F', "");
  ASSERT_TRUE(WriteTableAt(velmora_, {plot}));
  WritePresetAt(velmora_, plot, "Plain");
  ASSERT_TRUE(a->Start(port_));
  StartThread();
  ASSERT_TRUE(Connected(1));
  const double res = 300 / 25.4;
  SetUpDesign(res);
  LayoutSettings s = GridSettings(res);
  g_answer = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/proof.prn";
  // Removed first, so that the file's presence later proves a new print.
  unlink(g_answer.c_str());
  ASSERT_EQ(PC_PrintLayout(&PR_list[0], &s), 1);
  // The file alone is not enough, since it can exist while it is still being written. The request
  // gone from the spool and the page files removed mark the end of the job.
  const bool printed =
      WaitFor([] { return fs::exists(g_answer) && Requests() == 0 && CountTemp(".prntemp") == 0; }, 30000);
  // On a timeout the status text of each request still in the spool says where the job got stuck;
  // the ASSERT after it then stops before a missing file is decoded.
  if (!printed)
    for (const auto& e : fs::directory_iterator(pdtest::SharedFolder() + "/spool")) {
      PrintRequest r{};
      ADD_FAILURE() << e.path() << ": " << (SPL_ReadRequest(e.path().c_str(), &r) ? r.status_text : "-")
                    << " output " << fs::exists(g_answer);
    }
  ASSERT_TRUE(printed);
  int w, h;
  std::vector<uint32_t> page = Expected(s, &w, &h);
  ExpectPrinted(g_answer, page, w, h);
}

TEST_F(Printing, DesignPrintedOnAnotherMachinesPrinterIsLaidOutFromThisMachine) {
  Qrn* a = Server("127.0.0.1", false);
  Qrn* b = Server("127.0.0.2");
  // The relative name ends up in that machine's spool folder, where the test looks for it. The
  // table here needs the same printer name, because the request carries the name and the other
  // machine's table supplies the command.
  PrinterRec there = Printer("Plotter B", 'C', "cat > far.prn");
  ASSERT_TRUE(WriteTableAt(b->Velmora(), {there}));
  WritePresetAt(b->Velmora(), there, "Plain");
  ASSERT_TRUE(WriteTableAt(velmora_, {Printer("Plotter B", 'H', "127.0.0.2")}));
  ASSERT_TRUE(a->Start(port_));
  ASSERT_TRUE(b->Start(port_));
  StartThread();
  ASSERT_TRUE(Connected(2));
  const double res = 300 / 25.4;
  SetUpDesign(res);
  LayoutSettings s = GridSettings(res);
  ASSERT_EQ(PC_PrintLayout(&PR_list[0], &s), 1);
  const std::string out = b->Velmora() + "/spool/far.prn";
  // The shell creates far.prn before cat has written anything, so the wait also covers the removal
  // of the page files on this side.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(out) && CountTemp(".prntemp") == 0; }, 30000));
  int w, h;
  std::vector<uint32_t> page = Expected(s, &w, &h);
  ExpectPrinted(out, page, w, h);
}

TEST_F(Printing, AnotherMachinesFilePrintersWriteTheirFilesInTheirFolders) {
  // A file printer with a printer driver and an image-file printer of the
  // machine on 127.0.0.2: a print from here carries a plain output name, which
  // lands in each printer's folder there.
  Qrn* a = Server("127.0.0.1", false);
  Qrn* b = Server("127.0.0.2");
  // The folder must fit the 40 bytes of the printer's port address.
  const std::string folder = testsupport::Root() + "/fb";
  fs::remove_all(folder);
  fs::create_directories(folder);
  ASSERT_LE(folder.size(), 40u);
  PrinterRec plot = Printer("Plot B", 'F', folder.c_str());
  PrinterRec files = Printer("Files B", 'F', folder.c_str());
  snprintf(files.driver, sizeof files.driver, "Image File");
  snprintf(files.mode, sizeof files.mode, "tif");
  ASSERT_TRUE(WriteTableAt(b->Velmora(), {plot, files}));
  WritePresetAt(b->Velmora(), plot, "Plain");
  WritePresetAt(b->Velmora(), files, "Plain");
  PrinterRec plot_here = Printer("Plot B", 'H', "127.0.0.2");
  PrinterRec files_here = Printer("Files B", 'H', "127.0.0.2");
  snprintf(files_here.driver, sizeof files_here.driver, "Image File");
  snprintf(files_here.mode, sizeof files_here.mode, "tif");
  ASSERT_TRUE(WriteTableAt(velmora_, {plot_here, files_here}));
  ASSERT_TRUE(a->Start(port_));
  ASSERT_TRUE(b->Start(port_));
  StartThread();
  ASSERT_TRUE(Connected(2));
  const double res = 300 / 25.4;
  SetUpDesign(res);
  LayoutSettings s = GridSettings(res);
  PrintRequest rq;
  PC_FillRequest(&PR_list[0], &s, &rq);
  // The name comes from the design's path without folder and extension; the ending is prn for the
  // printer driver and the mode, tif, for the image-file printer.
  EXPECT_STREQ(rq.output_path, "Tulip.prn");
  PC_FillRequest(&PR_list[1], &s, &rq);
  EXPECT_STREQ(rq.output_path, "Tulip.tif");

  ASSERT_EQ(PC_PrintLayout(&PR_list[0], &s), 1);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "/Tulip.prn") && CountTemp(".prntemp") == 0; }, 30000));
  int w, h;
  std::vector<uint32_t> page = Expected(s, &w, &h);
  ExpectPrinted(folder + "/Tulip.prn", page, w, h);

  ASSERT_EQ(PC_PrintLayout(&PR_list[1], &s), 1);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "/Tulip.tif") && CountTemp(".prntemp") == 0; }, 30000));
  ZefFile* f = ZEF_Open((folder + "/Tulip.tif").c_str(), "i");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->info->width, w);
  EXPECT_EQ(f->info->height, h);
  ZEF_Close(f);
}

// A connection to the print server at addr that comes from the address from,
// so that the server sees another machine, probed as NC_Connect probes.
int ConnectFrom(const char* from, const char* addr, int port) {
  // Binding the socket before connecting fixes the address the server sees as the client; the
  // source port stays 0, so the kernel picks one. The 5 second timeouts turn a silent server into
  // a failure instead of a hang. Returns -1 on failure, otherwise a descriptor the caller has to
  // close.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in src{}, dst{};
  src.sin_family = dst.sin_family = AF_INET;
  dst.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, from, &src.sin_addr);
  inet_pton(AF_INET, addr, &dst.sin_addr);
  const uint32_t probe = QRN_PROBE;
  uint8_t answer = 0;
  // Relies on the short circuit: each step runs only if the one before succeeded, and any failure
  // shares the one close below.
  if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 || send(fd, &probe, 4, MSG_NOSIGNAL) != 4 ||
      recv(fd, &answer, 1, 0) != 1 || answer != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(Printing, RequestRemovedOnAnotherMachinesServerTakesItsPageFilesHere) {
  // This machine is 127.0.0.3 (its server shares this process's root); the
  // print server on 127.0.0.2 holds failed requests stored from here, which
  // no daemon will print. Removed through that server, their page files here
  // go with them when they ask for it, and stay when they do not.
  Qrn* here = Server("127.0.0.3", false);
  Qrn* there = Server("127.0.0.2");
  ASSERT_TRUE(WriteTableAt(there->Velmora(), {Printer("Plotter B", 'C', "cat > far.prn")}));
  ASSERT_TRUE(here->Start(port_));
  ASSERT_TRUE(there->Start(port_));
  for (const int delete_pages : {1, 0}) {
    SCOPED_TRACE(delete_pages ? "pages to delete" : "pages kept");
    const std::string base = OS_TempFile("prntemp");
    ASSERT_FALSE(base.empty());
    std::vector<std::string> pages;
    for (int k = 0; k < 3; ++k) {
      char name[600];
      ASSERT_EQ(PR_NumberedName(base.c_str(), k, name, sizeof name), 1);
      pages.push_back(name);
      ASSERT_TRUE(testsupport::WriteFile(name, "page"));
    }
    const int fd = ConnectFrom("127.0.0.3", "127.0.0.2", port_);
    ASSERT_GE(fd, 0);
    char id[QRN_ID_FIELD] = {};
    ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
    PrintRequest rq{};
    rq.order = 'I';
    rq.status = PS_FAILED;
    memcpy(rq.id, id, sizeof rq.id);
    snprintf(rq.printer, sizeof rq.printer, "Plotter B");
    snprintf(rq.page_path, sizeof rq.page_path, "%s", base.c_str());
    rq.page_count = 3;
    rq.delete_pages = static_cast<uint8_t>(delete_pages);
    ASSERT_EQ(NC_WritePrintRequest(fd, id, &rq, sizeof rq), 1);
    std::vector<PrintRequest> queue(4);
    // The buffer has room for four records, yet exactly one record's bytes must come back. In the
    // second round this also shows that the first round's request really left the queue.
    ASSERT_EQ(NC_GetPrintQueue(fd, queue.data(), queue.size() * sizeof(PrintRequest)),
              static_cast<int>(sizeof(PrintRequest)));
    EXPECT_STREQ(queue[0].client_addr, "127.0.0.3");
    EXPECT_EQ(NC_RemovePrintRequest(fd, id), 1);
    NC_Disconnect(fd);
    if (delete_pages) {
      // The files are deleted some time after the removal call has returned, so their absence is
      // polled for.
      EXPECT_TRUE(WaitFor([&] {
        for (const std::string& p : pages)
          if (fs::exists(p)) return false;
        return true;
      }, 10000));
    } else {
      // That something does not happen cannot be polled for, so the test allows half a second in
      // which a wrong deletion would show.
      std::this_thread::sleep_for(500ms);
      for (const std::string& p : pages) EXPECT_TRUE(fs::exists(p)) << p;
      // Cleared by hand, because other tests wait until no .prntemp file is left.
      for (const std::string& p : pages) fs::remove(p);
    }
  }
}

// --- page files without servers ----------------------------------------------

TEST_F(Printing, TiledLayoutIsCutIntoOverlappingPieces) {
  PR_list[0] = Printer("Tiles", 'C', "x");
  Cfg.printer = 0;
  SetUpDesign(0.1);
  LayoutSettings s{};
  s.kind = LAYOUT_IMAGE;
  s.columns = s.rows = 1;
  s.cells[0] = 1;
  s.tiled = 1;
  s.copy_w = 500;
  s.copy_h = 300;
  s.page_w = 210;
  s.page_h = 297;
  s.resolution = 10;
  const std::string base = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/tiles.prntemp";
  ASSERT_EQ(SavePrintPages(base.c_str(), &s), 6);
  // The 500 x 300 mm copy is 5000 x 3000 px at 10 px/mm. The widths add up to 5060 and the heights
  // to 3030, so neighbouring pieces share 30 px, or 3 mm, at each of the two vertical seams and
  // the one horizontal seam. Pieces are numbered row by row: k = 5 is 860 x 60.
  const int widths[3] = {2100, 2100, 860}, heights[2] = {2970, 60};
  for (int k = 0; k < 6; ++k) {
    char name[600];
    PR_NumberedName(base.c_str(), k, name, sizeof name);
    ZefFile* f = ZEF_Open(name, "i");
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->info->width, widths[k % 3]) << k;
    EXPECT_EQ(f->info->height, heights[k / 3]) << k;
    EXPECT_DOUBLE_EQ(f->info->resolution, 10);
    ZEF_Close(f);
    unlink(name);
  }
  // A paper no larger than the overlap is refused, never divided by.
  PR_list[0].papers[0].width = 3;
  EXPECT_EQ(SavePrintPages(base.c_str(), &s), -1);
}

TEST_F(Printing, ImageFilePrinterWritesThePagesAsChosenAndSendsNothing) {
  PrinterRec p = Printer("Files", 'F', "");
  snprintf(p.driver, sizeof p.driver, "Image File");
  snprintf(p.mode, sizeof p.mode, "tif");
  PR_list[0] = p;
  Cfg.printer = 0;
  SetUpDesign(10);
  LayoutSettings s = GridSettings(10);
  g_answer = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/proof.tif";
  unlink(g_answer.c_str());
  ASSERT_EQ(PC_PrintLayout(&PR_list[0], &s), 1);  // no server is running
  ZefFile* f = ZEF_Open(g_answer.c_str(), "i");
  ASSERT_NE(f, nullptr);
  // Two columns of 40 px and the 1 mm gap from SetUpDesign, 10 px here. The empty right cell still
  // takes its width.
  EXPECT_EQ(f->info->width, 90);
  EXPECT_EQ(f->info->height, 30);
  ZEF_Close(f);
  EXPECT_EQ(Requests(), 0);
  // A page file that cannot be created fails the print.
  EXPECT_EQ(SavePrintPages("/nonexistent-folder/page.prntemp", &s), -1);
}

TEST_F(Printing, ChartSheetsAreNumberedPageFiles) {
  // Header and entries share one zeroed block owned by this vector. Chart merely points into it,
  // so it has to be set back to null before the vector goes.
  std::vector<uint8_t> block(ChartBytes(5), 0);
  auto* chart = reinterpret_cast<ChartRec*>(block.data());
  chart->columns = chart->rows = 1;
  chart->count = 5;
  Chart = chart;
  PR_list[0] = Printer("Charts", 'C', "x");
  Cfg.printer = 0;
  LayoutSettings s{};
  s.kind = LAYOUT_CHART;
  s.columns = 2;
  s.rows = 1;
  s.first_page = 1;
  s.last_page = 5;
  s.copy_w = s.copy_h = 10;
  s.page_w = 210;
  s.resolution = 2;
  const std::string base = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/.chart.prntemp";
  // Pages 1 to 5 with two on a sheet make three sheets, the last one half filled. The number goes
  // in front of the extension, as in .chart#00.prntemp.
  ASSERT_EQ(SavePrintPages(base.c_str(), &s), 3);
  for (const char* n : {"#00", "#01", "#02"}) {
    const std::string f = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/.chart" + n + ".prntemp";
    EXPECT_TRUE(fs::exists(f)) << f;
    fs::remove(f);
  }
  Chart = nullptr;
}

TEST_F(Printing, ChartPagePrintedToAnImageFileHoldsEveryPatch) {
  // A 3 x 2 chart of named colours with a free cell, 12 x 8 mm patches and
  // 1 mm gaps at 4 px/mm, printed as a TIFF file and read back with Pillow.
  std::vector<uint8_t> block(ChartBytes(6), 0);
  auto* chart = reinterpret_cast<ChartRec*>(block.data());
  chart->columns = 3;
  chart->rows = 2;
  chart->count = 6;
  // Here red is the high byte, as the shifts below and the %06X for the script read it. Entry 3 is
  // the free cell: its flags stay 0 and its colour is not checked.
  const uint32_t colours[6] = {0x2040C0, 0xC08020, 0x10E010, 0, 0x806040, 0x0000FF};
  for (int i = 0; i < 6; ++i) {
    ChartEntry& e = ChartEntries(chart)[i];
    e.red = colours[i] >> 16 & 0xFF;
    e.green = colours[i] >> 8 & 0xFF;
    e.blue = colours[i] & 0xFF;
    e.flags = i == 3 ? 0 : CHART_IN_USE;
  }
  Chart = chart;
  PrinterRec p = Printer("Files", 'F', "");
  snprintf(p.driver, sizeof p.driver, "Image File");
  snprintf(p.mode, sizeof p.mode, "tif");
  PR_list[0] = p;
  Cfg.printer = 0;
  LayoutSettings s{};
  s.kind = LAYOUT_CHART;
  s.columns = s.rows = 1;
  s.first_page = s.last_page = 1;
  s.copy_w = 12;
  s.copy_h = 8;
  s.gap_w = s.gap_h = 1;
  s.page_w = 210;
  s.page_h = 297;
  s.resolution = 4;
  s.copies = 1;
  g_answer = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/chart.tif";
  unlink(g_answer.c_str());
  ASSERT_EQ(PC_PrintLayout(&PR_list[0], &s), 1);
  // Pitch 52 x 36 px, patches 48 x 32 px, the first row below the 16 px footer.
  std::vector<std::string> args = {"", std::string(PRINTCLIENT_TEST_SOURCES) + "/check_patches.py", g_answer};
  for (int i = 0; i < 6; ++i) {
    if (i == 3) continue;
    // For i = 4, column 1 of row 1, this gives x = 52 and y = 16 + 36 = 52, so the script is
    // handed the rectangle 52,52,100,84.
    const int x = i % 3 * 52, y = 16 + i / 3 * 36;
    char patch[64];
    snprintf(patch, sizeof patch, "%d,%d,%d,%d,%06X", x, y, x + 48, y + 32, colours[i]);
    args.push_back(patch);
  }
  char free_cell[64];  // the free cell is left white
  snprintf(free_cell, sizeof free_cell, "0,52,48,84,FFFFFF");
  args.push_back(free_cell);
  // 77 and 127 both mean that the check could not run with this interpreter, so the next one is
  // tried; any other status is the script's verdict and ends the search.
  int status = 77;
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    args[0] = python;
    status = testsupport::RunProgram(args);
    if (status != 77 && status != 127) break;
  }
  // Comes before the skip, which returns from the test and would leave Chart pointing into a freed
  // block.
  Chart = nullptr;
  if (status == 77 || status == 127) GTEST_SKIP() << "python3 with numpy and Pillow is missing";
  EXPECT_EQ(status, 0);
  unlink(g_answer.c_str());
}

TEST_F(Printing, RequestFieldsOfAnImageAndACalibrationPage) {
  PrinterRec p = Printer("Jet", 'C', "x", "Fine");
  // The height then follows from the width by the A-series ratio: 210 x 1.414 rounds to the 297
  // expected below.
  p.papers[0].height = 0;  // as tall as an A-series sheet
  p.dpi = 600;
  snprintf(Gl.image_path, sizeof Gl.image_path, "/designs/Rose.xpf");
  LayoutSettings s{};
  s.copies = 3;
  PrintRequest rq;
  PC_FillRequest(&p, &s, &rq);
  char host[64] = {};
  NC_GetHostName(host, sizeof host);
  // The job name starts with the host name cut at ".local"; a host name without it is kept whole,
  // since find then returns npos.
  EXPECT_EQ(std::string(rq.job_name), std::string(host).substr(0, std::string(host).find(".local")) + ":Rose.xpf");
  EXPECT_STREQ(rq.printer, "Jet");
  EXPECT_STREQ(rq.profile, "Fine");
  EXPECT_EQ(rq.dpi, 600);
  EXPECT_EQ(rq.copies, 3);
  EXPECT_EQ(rq.paper_width, 210);
  EXPECT_EQ(rq.paper_height, 297);
  // The settings leave columns and cells at zero, yet the request has to describe at least one
  // column with the first colourway.
  EXPECT_EQ(rq.columns, 1);
  EXPECT_EQ(rq.colourway[0], 1);
  EXPECT_EQ(rq.delete_pages, 1);
  EXPECT_EQ(rq.page_count, 0);
  s.kind = LAYOUT_CAL_STRIPES;
  PC_FillRequest(&p, &s, &rq);
  EXPECT_NE(strstr(rq.job_name, ":Calibration page (Stripes)"), nullptr);
  // A calibration page is printed once, although the settings still ask for 3 copies.
  EXPECT_EQ(rq.copies, 1);
}

TEST_F(Printing, RemotePrintersFindTheirServerWhateverTheCase) {
  std::memset(PR_serv, 0, sizeof PR_serv);
  snprintf(PR_serv[0].name, sizeof PR_serv[0].name, "127.0.0.1");
  snprintf(PR_serv[1].name, sizeof PR_serv[1].name, "plotter.studio");
  N_serv = 2;
  const PrinterRec remote = Printer("R", 'H', "PLOTTER.Studio"), local = Printer("L", 'C', "x");
  EXPECT_EQ(FindPrintServer(&remote), nullptr);  // not connected yet
  EXPECT_EQ(FindPrintServer(&local), nullptr);
  // Made-up descriptors that merely count as connected. The table is cleared at the end of the
  // test so that PC_Reset in TearDown does not find them.
  PR_serv[0].connection = 7;
  PR_serv[1].connection = 8;
  EXPECT_EQ(FindPrintServer(&remote), &PR_serv[1]);
  EXPECT_EQ(FindPrintServer(&local), &PR_serv[0]);
  std::memset(PR_serv, 0, sizeof PR_serv);
  N_serv = 0;
}

TEST_F(Printing, StoppingAThreadThatNeverStartedReturns) {
  const auto t0 = std::chrono::steady_clock::now();
  // With no thread to report back, a wait without a limit would hang here; the 10 seconds allow
  // for a bounded one.
  StopPrintingSubsystem(1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(PrintingSubSystemReady, 0);
}

TEST_F(Printing, SystemPrintersJoinTheTableWithTheirPapersAndDefaults) {
  if (!testsupport::PrivateCupsd::Available()) GTEST_SKIP() << "no cupsd";
  testsupport::PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.Start());
  ASSERT_TRUE(cupsd.AddRasterFileQueue("filequeue"));
  // The second queue is optional, and the expected table size follows it: file queue, "Plot" and
  // perhaps "eve".
  const bool eve = cupsd.AddEverywhereQueue("eve");
  if (!eve) std::fprintf(stderr, "ippeveprinter cannot run here: only the file queue is merged\n");
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  // A system printer whose queue the private cupsd does not have, so the merge has to drop it.
  PrinterRec gone{};
  snprintf(gone.name, sizeof gone.name, "Old");
  snprintf(gone.driver, sizeof gone.driver, "MacOSX");
  snprintf(gone.port_address, sizeof gone.port_address, "vanished");
  gone.port_type = PORT_SYSTEM;
  std::copy_n(PR_list, 0, list.data());
  std::memset(PR_list, 0, sizeof PR_list);
  PR_list[0] = Printer("Plot", 'F', "");
  PR_list[1] = gone;
  ConfigureSystemPrinters();
  const int n = PR_Count(PR_list);
  ASSERT_EQ(n, eve ? 3 : 2);
  // System printers first, the vanished one dropped, the file printer last.
  EXPECT_STREQ(PR_list[n - 1].name, "Plot");
  const PrinterRec* q = nullptr;
  for (int i = 0; i < n; ++i)
    if (strcmp(PR_list[i].port_address, "filequeue") == 0) q = &PR_list[i];
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->port_type, PORT_SYSTEM);
  EXPECT_STREQ(q->driver, "MacOSX");
  EXPECT_EQ(q->dpi, 300);
  int papers = 0;
  bool a4 = false;
  // A width somewhat below 210 mm is accepted for A4. The loop also stops at PRINTER_PAPERS, since
  // a full paper table has no empty name to end it.
  while (papers < PRINTER_PAPERS && q->papers[papers].name[0]) {
    a4 = a4 || (strstr(q->papers[papers].name, "a4") && q->papers[papers].width <= 210 &&
                q->papers[papers].width >= 190);
    ++papers;
  }
  EXPECT_EQ(papers, 3);
  EXPECT_TRUE(a4);
  char id[PRINTER_ID_BYTES];
  GetPrinterID(q, id);
  const std::string cfg = testsupport::ReadFile(velmora_ + "/gamut/" + id + "/Default.cfg");
  EXPECT_NE(cfg.find("printer=filequeue\n"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("page-ranges"), std::string::npos) << cfg;  // every page of a job prints
  // Merged again: the known printer keeps its record and is not doubled.
  PR_list[0].paper = 2;
  ConfigureSystemPrinters();
  EXPECT_EQ(PR_Count(PR_list), n);

  // A printer that comes back finds its folder; when its defaults cannot be
  // written whole, the settings kept there stay as they were.
  std::memset(PR_list, 0, sizeof PR_list);
  const std::string kept = velmora_ + "/gamut/" + id + "/Default.cfg";
  ASSERT_TRUE(testsupport::WriteFile(kept, "copies=2\n"));
  // 12 bytes hold the 9 bytes of "copies=2\n" but not the new defaults, whose printer line alone
  // takes 18, so the write breaks off partway.
  testsupport::WithFileSizeLimit(12, [] {
    ConfigureSystemPrinters();
    return 0;
  });
  EXPECT_EQ(testsupport::ReadFile(kept), "copies=2\n");
  // One less than before, because "Plot" was wiped with the table and no system queue brings it
  // back.
  EXPECT_EQ(PR_Count(PR_list), n - 1);  // added all the same
}

}  // namespace
