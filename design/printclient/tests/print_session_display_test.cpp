// Printing from VelmoraX on a display, driven through XTest, against a
// private print-queue server and its job daemon below this process's own
// VELMORA_ROOT and VELMORA_PORT. The printers are added in the printer set-up
// window (File > Preferences, its printer button): an HP-RTL printer on a
// command pipe writing into a file, a network printer and an image-file
// printer, each with its driver, mode and port chosen from their lists and
// its name and port typed. File > Print opens the print dialog, the grid
// button's picker chooses 2 x 2 (for every print), Print stores the
// request behind a paused one that holds the HP-RTL printer (a command pipe
// writing into a file) and beside a held one. The queue window, opened from
// the status bar, lists the three; the paused one is selected and removed,
// the new job prints, and the RTL read back is the halftoned 2 x 2 page: the
// page file kept while the job waited, halftoned by numpy, holds the design
// 2 x 2 and equals the RTL.
// Then the dialog's printer list chooses a network printer, cups-lpd under
// socat feeding a stopped queue of a private cupsd: lpstat lists the job.
// Last an image-file printer: the name typed into its save dialog is the page
// file written, and no request is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/storefile.h"
#include "design/printclient/nc/nc.h"
#include "design/printclient/printclient.h"
#include "design/printclient/printwin.h"
#include "design/printclient/printers/printers.h"
#include "design/shell/shell_services.h"
#include "platform/platform.h"
#include "printd/printd.h"
#include "printd/request.h"
#include "testsupport/pd_testkit.h"
#include "testsupport/qrn_harness.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/program_session.h"

namespace {

namespace fs = std::filesystem;

constexpr int kX = 60, kY = 40, kWidth = 1000, kHeight = 700;
constexpr int kDpi = 300;
// The print dialog (530 x 540 for a design), the layout picker of 10 x 10
// cells of 20 pixels, the queue window.
constexpr int kDialogW = 530, kDialogH = 540, kPickerW = 210, kPickerH = 228, kQueueW = 630, kQueueMinW = 530, kQueueH = 142;

// The preferences dialog, the printer set-up window and its local printer
// dialog.
constexpr int kPrefsW = 470, kPrefsH = 260, kSetupW = 700, kSetupH = 290, kLocalW = 400, kLocalH = 160;

void Pause(int ms) { testsupport::SessionPause(ms); }
using testsupport::WaitFor;
using Rect = testsupport::ScreenRect;

std::string Spool() { return pdtest::SharedFolder() + "/spool"; }

std::vector<std::string> Requests() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Spool(), ec))
    if (e.path().extension() == ".spl") out.push_back(e.path().string());
  return out;
}

int PageFiles() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(pdtest::TempFolder(), ec)) n += e.path().extension() == ".prntemp";
  return n;
}

// The design: 40 x 30 pixels of blue, green, red and black in 10-pixel
// squares at 300 dpi.
void MakeDesign(const std::string& path) {
  storetest::NewImage(40, 30, 4);
  Image.resolution = kDpi / 25.4;
  const ColorEntry colours[4] = {{0, 0, 0, 255}, {0, 0, 255, 0}, {0, 255, 0, 0}, {0, 0, 0, 0}};
  for (int i = 0; i < 4; ++i) Image.colors[i] = colours[i];
  std::vector<uint32_t> row(40);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) row[x] = static_cast<uint32_t>((x / 10 + y / 10) % 4);
    ISL_store(y, -1, row.data());
  }
  ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
}

// The page the dialog lays out for the design on A4 in a 2 x 2 grid, as
// 24-bit words.
std::vector<uint32_t> ExpectedPage(int* w, int* h) {
  const double res = Image.resolution;
  LayoutSettings s{};
  s.kind = LAYOUT_IMAGE;
  s.columns = s.rows = 1;
  s.copies = 1;
  s.atlas_gamma = 100;
  s.page_w = 210;
  s.page_h = 297;
  PD_FillCells(&s, 1, 1, 0);
  s.cell_size_set = Image.repeat_view == 2 ? 1 : 0;
  s.copy_w = s.cell_w = Image.width / res;
  s.copy_h = s.cell_h = Image.height / res;
  if (Image.repeat_width > 0) s.cell_w = Image.repeat_width / res;
  if (Image.repeat_height > 0) s.cell_h = Image.repeat_height / res;
  PD_FillCells(&s, 2, 2, Image.colorways ? Image.n_colorways : 0);
  s.resolution = kDpi / 25.4;
  PAGE_FontPath = PRINT_FONT_PATH;
  DrawImageLayout(0, &s, w, h);
  PageRec* p = PAGE_Alloc(*w, *h);
  PAGE_Clear(p, 0xFFFFFF);
  s.page = p;
  for (int mode = 1; mode <= 3; ++mode) DrawImageLayout(mode, &s, nullptr, nullptr);
  std::vector<uint32_t> out(p->pixels, p->pixels + static_cast<size_t>(*w) * *h);
  PAGE_Free(p);
  for (uint32_t& v : out) v &= 0xFFFFFF;
  return out;
}

class PrintSession : public testsupport::ProgramSession {
 protected:
  PrintSession() : ProgramSession(kHeight) {}

  void SetUp() override {
    ProgramSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("VELMORA_RETRY_WAIT", "0", 1);
    setenv("VELMORA_IO_TIMEOUT", "5", 1);
    setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Spool(), ec)) fs::remove(e.path(), ec);
  }
  void TearDown() override {
    ProgramSession::TearDown();
    server_.Stop();
    if (lpd_ > 0) {
      kill(lpd_, SIGTERM);
      waitpid(lpd_, nullptr, 0);
    }
    cups_.Stop();
  }

  // A command of the File menu, counted from its end (1 Quit, 2
  // Preferences, 4 Print): the File title, then Up that many times (GTK
  // passes over the separators) and Return.
  bool FileMenu(int from_end) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      Click(window_.x + 20, window_.y + (window_.height - kHeight) / 2);
      if (!WaitFor([&] { return Popup(50, 50).width > 0; }, 3000)) continue;
      for (int i = 0; i < from_end; ++i) Key(XK_Up);
      Key(XK_Return);
      return true;
    }
    return false;
  }
  // File > Preferences, then its printer set-up button: the set-up window,
  // or 0.
  Window OpenPrinterSetup(Window* prefs) {
    *prefs = 0;
    if (!FileMenu(2) || !(*prefs = WaitForSize(kPrefsW, kPrefsH))) return 0;
    Pause(500);
    const Rect r = Geometry(*prefs);
    Click(r.x + 5 + 75, r.y + kPrefsH - 30 + 12);
    return WaitForSize(kSetupW, kSetupH);
  }
  // File > Print: the print dialog's place, or an empty rectangle.
  Rect OpenPrintDialog() {
    if (!FileMenu(4)) return {};
    const Window dialog = WaitForSize(kDialogW, kDialogH);
    if (!dialog) return {};
    Pause(1000);
    return Geometry(dialog);
  }
  // The grid button's picker: the second cell of its second row is 2 x 2.
  void ChooseTwoByTwo(const Rect& dr) {
    Click(dr.x + 115 + 32, dr.y + 210 + 12);
    const Window picker = WaitForSize(kPickerW, kPickerH);
    ASSERT_NE(picker, 0u) << "the layout picker opens";
    Pause(300);
    const Rect pr = Geometry(picker);
    Move(pr.x + 30, pr.y + 30);
    Click(pr.x + 35, pr.y + 35);
    ASSERT_TRUE(Gone(kPickerW, kPickerH, 5000)) << "the picker closes on the click";
    Pause(500);
  }
  // The set-up window's Add local printer: the driver and its mode chosen
  // from their lists (row, of rows; -1 leaves the template's), the port from
  // the port menu (entry of its five, -1 none) and its text typed, then the
  // name typed over the template's; OK.
  void AddLocalPrinter(const Rect& setup, const char* name, int driver, int mode, int modes, int port,
                       const std::string& port_text) {
    Click(setup.x + 5 + 77, setup.y + kSetupH - 30 + 12);
    const Window dialog = WaitForSize(kLocalW, kLocalH);
    ASSERT_NE(dialog, 0u) << "the local printer dialog opens";
    Pause(500);
    const Rect r = Geometry(dialog);
    int drivers = 0;
    while (Drvs[drivers].name) ++drivers;
    if (driver >= 0) {
      Click(r.x + 75 + 60, r.y + 35 + 12);
      ASSERT_TRUE(ChooseFromList(driver, drivers)) << "the driver list pops up";
      Pause(500);
    }
    if (mode >= 0) {
      Click(r.x + 200 + 60, r.y + 35 + 12);
      ASSERT_TRUE(ChooseFromList(mode, modes)) << "the mode list pops up";
      Pause(500);
    }
    if (port >= 0) {
      Click(r.x + 75 + 160, r.y + 65 + 12);
      ASSERT_TRUE(ChooseFromList(port, 5)) << "the port menu pops up";
      Pause(500);
      Retype(r.x + 75 + 160, r.y + 95 + 12, port_text);
    }
    Retype(r.x + 75 + 140, r.y + 5 + 12, name);
    Click(r.x + kLocalW - 190 + 45, r.y + kLocalH - 30 + 12);
    ASSERT_TRUE(Gone(kLocalW, kLocalH, 5000)) << "OK takes the printer " << name;
    Pause(500);
  }

  // cups-lpd under socat on a free port of 127.0.0.1, feeding the private
  // cupsd's stopped queue "q"; the program and the print services keep
  // seeing no system printers. The LPD port, or 0 when a tool is missing.
  int StartLpd() {
    if (access("/usr/bin/socat", X_OK) != 0 || access("/usr/lib/cups/daemon/cups-lpd", X_OK) != 0 ||
        !qrntest::Cupsd::Available())
      return 0;
    const std::string none = std::getenv("CUPS_SERVER");
    if (!cups_.Start(testsupport::NewFolder("cups"))) return 0;
    cups_server_ = std::getenv("CUPS_SERVER");
    setenv("CUPS_SERVER", none.c_str(), 1);
    const int port = qrntest::FreePort();
    lpd_ = fork();
    if (lpd_ == 0) {
      setenv("CUPS_SERVER", cups_server_.c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl("/usr/bin/socat", "socat", ("TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork").c_str(),
            "EXEC:/usr/lib/cups/daemon/cups-lpd", static_cast<char*>(nullptr));
      _exit(127);
    }
    return lpd_ > 0 ? port : 0;
  }
  // File > Print, printer row of the rows of the dialog's list, 2 x 2, Print.
  void PrintTo(int row, int rows) {
    const Rect r = OpenPrintDialog();
    ASSERT_GT(r.width, 0) << "File > Print opens the print dialog";
    // The printer list pops up its rows, one printer each, evenly.
    Click(r.x + 100 + 105, r.y + 5 + 12);
    ASSERT_TRUE(ChooseFromList(row, rows)) << "the printer list pops up";
    // The choice closes the list and opens no other (the profile list below
    // it, under the pointer, stays shut).
    EXPECT_TRUE(WaitFor([&] { return Popup().width == 0; }, 5000)) << "the printer list closes";
    Pause(1000);
    EXPECT_EQ(Popup().width, 0) << "a list is open after the printer was chosen";
    if (Popup().width > 0) Key(XK_Escape);
    Pause(500);
    ChooseTwoByTwo(r);
    Click(r.x + 340 + 45, r.y + kDialogH - 30 + 12);
  }
  // What lpstat says of the private cupsd's jobs.
  std::string Lpstat() {
    const std::string command = "CUPS_SERVER='" + cups_server_ + "' timeout 10 lpstat -o q 2>/dev/null";
    std::string text;
    if (FILE* f = popen(command.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, f)) text += line;
      pclose(f);
    }
    return text;
  }

  Rect window_{};
  pid_t lpd_ = -1;
  qrntest::Server server_;
  qrntest::Cupsd cups_;
  std::string cups_server_;
};

TEST_F(PrintSession, PrintedFromTheDialogBehindAPausedRequestRemovedInTheQueueWindow) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the program's windows are waited for in seconds; run in the normal build";
#endif
  PlaceMainWindow(kX, kY, kWidth);
  Cfg.printer = 0;
  Cfg.caption_on = 0;
  Cfg.box_flags = 0;
  Cfg.gap_x = Cfg.gap_y = 1;
  SavePreferences();

  // The printers as the set-up window makes them: HP-RTL in its standard
  // mode on a command pipe writing into a file of the spool folder, the same
  // on LPD when the tools are there, and an image-file printer; the first
  // paper of the template they start from is A4. Each has its plain preset.
  PdPrinter plotter = pdtest::Printer("Plotter", "HP-RTL", "Standard", PORT_COMMAND, "cp /dev/stdin plot.prn");
  const int lpd_port = StartLpd();
  const std::string lpd_address = "127.0.0.1:" + std::to_string(lpd_port);
  PdPrinter net = pdtest::Printer("Net", "HP-RTL", "Standard", PORT_LPR, lpd_address.c_str());
  PdPrinter proofs = pdtest::Printer("Proofs", "Image File", "tif", PORT_FILE, "");
  ASSERT_TRUE(pdtest::WritePreset(proofs, "Plain", 0));
  ASSERT_TRUE(pdtest::WritePreset(plotter, "Plain", 0));
  ASSERT_TRUE(pdtest::WritePreset(net, "Plain", 0));
  const std::string out = Spool() + "/plot.prn";
  unlink(out.c_str());
  const std::string run = testsupport::NewFolder("qrn");
  ASSERT_TRUE(server_.Start(run));

  const std::string folder = testsupport::NewFolder("print-session");
  MakeDesign(folder + "/tiles.xpf");
  Start(folder, "tiles.xpf");
  const Rect window = window_ = MainWindow();
  ASSERT_GT(window.width, 0) << "the main window appears";
  const Rect content = Content(window);
  const Rect status{content.x, content.y + content.height - 20, content.width, 14};
  Pause(500);

  // File > Preferences, the printer set-up window, three local printers.
  int rtl = 0, rtl_modes = 0, standard = 0;
  while (Drvs[rtl].name && strcmp(Drvs[rtl].name, "HP-RTL") != 0) ++rtl;
  ASSERT_TRUE(Drvs[rtl].name);
  while (rtl_modes < 20 && Drvs[rtl].modes[rtl_modes]) ++rtl_modes;
  while (standard < rtl_modes && strcmp(Drvs[rtl].modes[standard], "Standard") != 0) ++standard;
  ASSERT_LT(standard, rtl_modes);
  {
    Window prefs = 0;
    const Window setup = OpenPrinterSetup(&prefs);
    ASSERT_NE(setup, 0u) << "the printer set-up window opens from the preferences";
    Pause(500);
    const Rect sr = Geometry(setup);
    constexpr int kNetworkEntry = 1, kCommandEntry = 4;  // of the port menu
    AddLocalPrinter(sr, "Plotter", rtl, standard, rtl_modes, kCommandEntry, "cp /dev/stdin plot.prn");
    if (lpd_port) AddLocalPrinter(sr, "Net", rtl, standard, rtl_modes, kNetworkEntry, lpd_address + ",q");
    // The first template is the image-file printer; its port is a folder.
    AddLocalPrinter(sr, "Proofs", -1, -1, 0, -1, "");
    CloseWindow(setup);
    ASSERT_TRUE(Gone(kSetupW, kSetupH, 5000)) << "the set-up window closes";
    CloseWindow(prefs);
    ASSERT_TRUE(Gone(kPrefsW, kPrefsH, 5000)) << "the preferences close";
  }
  // The table the window wrote, as the job daemon reads it.
  {
    std::vector<PdPrinter> table;
    ASSERT_EQ(PT_Load(&table, nullptr), lpd_port ? 3 : 2);
    const PdPrinter* expected[3] = {&plotter, lpd_port ? &net : &proofs, &proofs};
    for (size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(table[i].name);
      EXPECT_STREQ(table[i].name, expected[i]->name);
      EXPECT_STREQ(table[i].driver, expected[i]->driver);
      EXPECT_STREQ(table[i].mode, expected[i]->mode);
      EXPECT_EQ(table[i].port_type, expected[i]->port_type);
      EXPECT_STREQ(table[i].port_address, expected[i]->port_address);
      if (strcmp(table[i].driver, "HP-RTL") == 0) {
        EXPECT_EQ(table[i].dpi, kDpi);
      }
      EXPECT_STREQ(table[i].papers[0].name, "A4: 210x297");
    }
    if (lpd_port) {
      EXPECT_STREQ(table[1].queue, "q");
    }
    plotter = table[0];
  }
  const std::vector<unsigned long> status_empty = Pixels(status);

  // A paused request at the head of the printer's queue, a held one after it.
  const std::string page = pdtest::TempFolder() + "/waiting.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(16, 16, 5), page));
  PrintRequest paused = pdtest::Request(plotter, "Plain", page, 210, 297, kDpi);
  paused.status = PS_PAUSED;
  PrintRequest held = paused;
  held.status = PS_HELD;
  auto store = [](PrintRequest rq) {
    int fd = NC_Connect("127.0.0.1", 1);
    EXPECT_GE(fd, 0);
    char id[QRN_ID_FIELD] = {};
    EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
    snprintf(rq.id, sizeof rq.id, "%s", id);
    EXPECT_EQ(NC_WritePrintRequest(fd, id, &rq, sizeof rq), 1);
    NC_Disconnect(fd);
    return Spool() + "/" + id + ".spl";
  };
  const std::string paused_spl = store(paused);
  Pause(1100);  // later ids sort after it
  const std::string held_spl = store(held);
  Pause(1100);

  // The program's printing thread sees them: the status bar gains the print
  // queue's field, whose right edge is the rightmost column that changed.
  int field_right = -1;
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<unsigned long> now = Pixels(status);
    if (now.size() != status_empty.size()) return false;
    field_right = -1;
    for (int y = 0; y < status.height; ++y)
      for (int x = 0; x < status.width; ++x)
        if (now[static_cast<size_t>(y) * status.width + x] != status_empty[static_cast<size_t>(y) * status.width + x])
          field_right = std::max(field_right, x);
    return field_right >= 0;
  }, 20000)) << "the print queue's field appears in the status bar";

  // File > Print opens the print dialog; the grid button's picker chooses
  // 2 x 2.
  const Rect dr = OpenPrintDialog();
  ASSERT_GT(dr.width, 0) << "File > Print opens the print dialog";
  ChooseTwoByTwo(dr);

  // Print: a command printer's pages need no name; the dialog closes and the
  // request is stored behind the paused one.
  Click(dr.x + 340 + 45, dr.y + kDialogH - 30 + 12);
  ASSERT_TRUE(Gone(kDialogW, kDialogH, 10000)) << "Print closes the dialog";
  std::string job_spl;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& r : Requests())
      if (r != paused_spl && r != held_spl) job_spl = r;
    return !job_spl.empty();
  }, 20000)) << "the print is stored as a request";
  PrintRequest job{};
  ASSERT_TRUE(SPL_ReadRequest(job_spl.c_str(), &job));
  EXPECT_STREQ(job.printer, "Plotter");
  Pause(1500);
  ASSERT_TRUE(SPL_ReadRequest(job_spl.c_str(), &job));
  EXPECT_EQ(job.status, PS_WAITING) << "the paused head holds the printer";
  EXPECT_FALSE(fs::exists(out));
  // The job's page file, kept while the job waits (the daemon removes it
  // once printed).
  const std::string kept_page = folder + "/kept-page.tif";
  {
    std::error_code ec;
    fs::copy_file(job.page_path, kept_page, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << job.page_path << ": " << ec.message();
  }

  // The queue window from the status bar's print field.
  Click(status.x + field_right - 10, status.y + status.height / 2);
  // (GTK may narrow it to its width steps.)
  Window queue = 0;
  WaitFor([&] {
    queue = testsupport::FindViewable(d_, DefaultRootWindow(d_), [](Window, const XWindowAttributes& a) {
      return a.height == kQueueH && a.width >= kQueueMinW && a.width <= kQueueW;
    });
    return queue != 0;
  }, 15000);
  ASSERT_NE(queue, 0u) << "the queue window opens";
  const Rect qr = Geometry(queue);
  const auto row_colour = [&](int row) { return Pixel(qr.x + 200, qr.y + 25 + 16 * row + 1); };
  // Three rows: the paused head and the new job plain, the held one marked.
  ASSERT_TRUE(WaitFor([&] { return row_colour(1) != row_colour(0); }, 10000)) << "the rows are drawn";
  const unsigned long plain = row_colour(0);
  EXPECT_EQ(row_colour(2), plain);
  EXPECT_NE(row_colour(1), plain);
  const unsigned long empty_row = row_colour(3);

  // The paused request selected and removed: its row is highlighted, then
  // the list moves up and the new job prints.
  Click(qr.x + 100, qr.y + 25 + 8);
  EXPECT_TRUE(WaitFor([&] { return row_colour(0) != plain; }, 5000)) << "the selected row is highlighted";
  Click(qr.x + 5 + 45, qr.y + qr.height - 30 + 12);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(paused_spl); }, 10000)) << "the paused request is removed";
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(job_spl) && fs::exists(out); }, 60000))
      << "the new job prints once the head is gone";
  EXPECT_TRUE(WaitFor([&] { return PageFiles() == 0; }, 10000)) << "the printed page files are removed";
  EXPECT_TRUE(fs::exists(held_spl)) << "the held request stays";
  PrintRequest still{};
  ASSERT_TRUE(SPL_ReadRequest(held_spl.c_str(), &still));
  EXPECT_EQ(still.status, PS_HELD);
  // The queue shows the held request alone on its next poll.
  EXPECT_TRUE(WaitFor([&] { return row_colour(1) == empty_row && row_colour(0) != empty_row; }, 15000));

  // The RTL output is the laid-out page: four copies of the design.
  ASSERT_EQ(SF_LoadDesign((folder + "/tiles.xpf").c_str(), 0, 0, 0), 0);
  // The colours as the program shows and prints them.
  for (uint32_t i = 0; i < Image.ncolors; ++i) Image.display_map[i] = Q_RGB(Image.colors[i].r, Image.colors[i].g, Image.colors[i].b);
  int w = 0, h = 0;
  const std::vector<uint32_t> expected = ExpectedPage(&w, &h);
  pdtest::Raster r;
  ASSERT_TRUE(pdtest::DecodeRTL(pdtest::ReadAll(out), &r));
  ASSERT_EQ(r.width, w);
  ASSERT_EQ(static_cast<int>(r.rows.size()), h);
  int inked = 0;
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(r.rows[y].size(), 3u);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = expected[static_cast<size_t>(y) * w + x];
      ASSERT_EQ(pdtest::Bit(r.rows[y][2], x), (c & 0xFF) < 128) << x << "," << y;        // cyan
      ASSERT_EQ(pdtest::Bit(r.rows[y][1], x), (c >> 8 & 0xFF) < 128) << x << "," << y;   // magenta
      ASSERT_EQ(pdtest::Bit(r.rows[y][0], x), (c >> 16 & 0xFF) < 128) << x << "," << y;  // yellow
      inked += c != 0xFFFFFF;
    }
  }
  EXPECT_EQ(inked, 4 * 40 * 30) << "four copies of the design, none of whose colours is white";
  // numpy: the RTL planes equal the kept page file halftoned, and that page
  // holds the design 2 x 2 at its own size.
  {
    std::string planes(static_cast<size_t>(h) * 3 * w, '\0');
    for (int y = 0; y < h; ++y)
      for (int k = 0; k < 3; ++k)
        for (int x = 0; x < w; ++x)  // cyan, magenta, yellow
          planes[(static_cast<size_t>(y) * 3 + k) * w + x] = pdtest::Bit(r.rows[y][2 - k], x) ? 1 : 0;
    const std::string planes_path = folder + "/planes.raw";
    ASSERT_TRUE(testsupport::WriteFile(planes_path, planes));
    std::vector<std::string> args = {"/usr/bin/python3", std::string(PRINTCLIENT_TEST_SOURCES) + "/check_rtl_page.py",
                                     kept_page, planes_path, std::to_string(w), std::to_string(h), "40", "30", "2", "2"};
    const int status = testsupport::RunProgram(args);
    if (status == 77) fprintf(stderr, "numpy or Pillow missing: the page file is not compared\n");
    else EXPECT_EQ(status, 0) << "the RTL is not the kept page halftoned, or the page not the design 2 x 2";
  }

  // The network printer chosen in the dialog's printer list: the job goes
  // through cups-lpd and waits in the stopped queue.
  if (lpd_port) {
    ASSERT_EQ(Lpstat(), "");
    PrintTo(1, 3);
    ASSERT_TRUE(Gone(kDialogW, kDialogH, 10000)) << "Print closes the dialog";
  std::string net_spl;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& r : Requests()) {
      PrintRequest rq{};
      if (SPL_ReadRequest(r.c_str(), &rq) && strcmp(rq.printer, "Net") == 0) net_spl = r;
    }
    // A daemon may send the job and remove its request before the first
    // look: the job in the queue, which only a stored request reaches, then
    // shows it was stored.
    return !net_spl.empty() || Lpstat().find("q-") != std::string::npos;
  }, 20000)) << "the print to the network printer is stored";
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(net_spl) && Lpstat().find("q-") != std::string::npos; }, 60000))
      << "lpstat: " << Lpstat();
    EXPECT_TRUE(WaitFor([&] { return PageFiles() == 0; }, 10000));
  } else {
    fprintf(stderr, "socat, cups-lpd or cupsd missing: no print to a network printer\n");
  }

  // The image-file printer last in the list: the output name is typed into
  // the save dialog, the page is written there and nothing is sent.
  const size_t requests = Requests().size();
  const std::string proof = folder + "/proof.tif";
  PrintTo(lpd_port ? 2 : 1, lpd_port ? 3 : 2);
  const Window chooser = testsupport::WaitForProgramWindow(d_, "Printer output", 200);
  ASSERT_NE(chooser, 0u) << "the output file's save dialog opens";
  Pause(1500);
  Key(XK_Home);
  XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_Shift_L), True, CurrentTime);
  Key(XK_End);
  XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_Shift_L), False, CurrentTime);
  Type("proof.tif");  // in the folder the dialog starts in, the program's own
  Key(XK_Return);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(proof) && !testsupport::FindBySize(d_, DefaultRootWindow(d_), kDialogW, kDialogH); },
                      20000))
      << "the page is written as chosen";
  Pause(500);
  ZefFile* f = ZEF_Open(proof.c_str(), "i");
  ASSERT_NE(f, nullptr);
  EXPECT_GT(f->info->width, 0);
  ZEF_Close(f);
  EXPECT_EQ(Requests().size(), requests) << "an image-file printer sends nothing";
  EXPECT_EQ(PageFiles(), 0);
}

}  // namespace
