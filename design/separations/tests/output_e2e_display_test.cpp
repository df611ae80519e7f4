// A screened, trapped separation from the design application to the output
// daemon on a real display: film mode opens the output dialog on a design of
// three ink layers; the user (XTest) chooses the format, the compression and
// the screen of every layer from their lists, drags the screen flags of two
// layers and the trap widths, checks the coverage report and sends; the status bar's
// count opens the request window, which shows the daemon's progress and
// closes when the daemon is done. The one-bit TIFFs and the coverage report
// equal what a second run of zk-outputd makes of the same request written by
// the test. Every wait is bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/drawing/tests/queued_steps.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/storefile.h"
#include "design/separations/mf_internal.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "design/separations/sp_internal.h"
#include "outputd/tests/od_fixture.h"
#include "platform/platform.h"
#include "screens/efx.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/watchdog.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"
#include "testsupport/xtest.h"
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
using queued::Step;

constexpr int kWidth = 900, kHeight = 700;

std::string design_path;

// Three ink layers over the paper: two-level, four-level and 256-level,
// colours in bands and blocks so that every layer has ink and paper.
odtest::Design ThreeLayers() {
  odtest::Design d;
  d.width = kWidth;
  d.height = kHeight;
  d.levels = {2, 2, 4, 256};
  d.combos = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}, {0, 1, 2, 128}, {0, 0, 1, 255}, {0, 1, 3, 60}};
  d.pixel = [](int x, int y) { return static_cast<uint32_t>((x / 37 + y / 23) % 6); };
  return d;
}

void MakeDesign() {
  // The user's folders as the program makes them at start.
  const std::string docs = OS_GetPathName(OS_PATH_DOCUMENTS);
  std::filesystem::create_directories(docs + "/(Velmora)/Rasters");
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s/(Velmora)/Rasters", docs.c_str());
  if (OS_MakeSharedFolders() == 1) MF_SpoolFolder(SPOOL_DIRECTORY, sizeof SPOOL_DIRECTORY);
  design_path = testsupport::NewFolder("designs") + "/flower.xpf";
  if (odtest::WriteDesign(design_path, ThreeLayers())) SF_LoadDesign(design_path.c_str(), 1, 0, 0);
  Image.state = IMG_STATE_SAVED;
}

// Every event due, handed to its window (as the main loop does), for at most
// the given time or until done holds.
template <class P>
bool PumpUntil(P done, double seconds) {
  const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < end) {
    if (done()) return true;
    XwPeekEvents(nullptr, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

using odtest::Output;
using odtest::WaitFor;

// An image as Pillow reads it: mode, size and a digest of its pixels.
std::string PillowSummary(const std::string& path) {
  return Output("/usr/bin/python3 -c 'import sys, hashlib; from PIL import Image; im = Image.open(sys.argv[1]); "
                "print(im.mode, im.size[0], im.size[1], hashlib.sha1(im.tobytes()).hexdigest())' '" +
                path + "' 2>&1");
}

XwWindow* FindDialog() {
  for (XwWindow* w = W_Start; w; w = w->next)
    if (w->kind == XW_KIND_WINDOW && !w->id && XwFind(w, MF_ID_SEND) && XwFind(w, MF_ID_CANCEL)) return w;
  return nullptr;
}

XwWindow* FindRequestWindow() {
  for (XwWindow* w = W_Start; w; w = w->next)
    if (w->kind == XW_KIND_WINDOW && !w->id && XwFind(w, 175) && XwFind(w, 126)) return w;
  return nullptr;
}

// The centre of hit box k (counted from 1, as events report it) of a
// top-level window, at root coordinates.
bool BoxCentre(XwWindow* w, int k, int* x, int* y) {
  if (!w->boxes || k < 1 || k > w->boxes->count) return false;
  const XwHitBox& b = w->boxes->boxes[k - 1];
  *x = w->x + b.x + b.width / 2;
  *y = w->y + b.y + b.height / 2;
  return true;
}

// The hit box of the layer table's cell (row, column) of a dialog of n
// layer records.
int CellBox(int n, int row, int column) { return (row - 1) * (n + 3) + column + 1; }

// Whether a line of the request window shows text in black (a request the
// daemon works on) rather than in grey (one waiting).
bool LineHasBlack(XwWindow* w, int line) {
  const int y0 = (line - 1) * 16 + 7;
  for (int y = y0; y < y0 + 16; ++y)
    for (int x = 9; x < w->width - 9; ++x)
      if ((XwReadPixel(w, x, y) & 0xFFFFFF) == 0) return true;
  return false;
}

// What the watchdog window's timer runs once.
std::function<void()> give_up;
int GiveUpProc(int type) {
  if (type == XE_TIMER && give_up) {
    const std::function<void()> f = give_up;
    give_up = nullptr;
    f();
  }
  return 0;
}

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};
std::vector<Rect> Boxes(XwWindow* w) {
  std::vector<Rect> out;
  if (w && w->boxes)
    for (int i = 0; i < w->boxes->count; ++i) {
      const XwHitBox& b = w->boxes->boxes[i];
      out.push_back({b.x, b.y, b.width, b.height});
    }
  return out;
}

class OutputEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mainframe::Options o;
    o.make_design = MakeDesign;
    mainframe::Open(o);
    SP_InstallToolkit();
  }
  static void TearDownTestSuite() { mainframe::Close(); }
  void SetUp() override {
    if (!mainframe::XDisplay()) GTEST_SKIP() << "no display";
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(mainframe::XDisplay(), &event_base, &error_base, &major, &minor)) GTEST_SKIP() << "no XTest";
    queued::Open();
    watchdog_ = std::make_unique<testsupport::Watchdog>(400, "the output dialog, its request and the daemon");
  }
  void TearDown() override {
    watchdog_.reset();
    queued::Close();
  }
  std::unique_ptr<testsupport::Watchdog> watchdog_;
};

TEST_F(OutputEndToEnd, FilmModeSendsAScreenedTrappedSeparationThatTheDaemonWorksOff) {
  ASSERT_EQ(Image.n_layers, 4);
  ASSERT_STREQ(Image.path, design_path.c_str());
  char spool[600];
  ASSERT_EQ(MF_SpoolFolder(spool, sizeof spool), 0);
  ASSERT_STREQ(SPOOL_DIRECTORY, spool);

  // A screen made in the editor (typed ruling) and saved under a name.
  SP_SetScreen(EFX_Create(nullptr, nullptr));
  RasterPanel(3);
  XwWindow* panel = Gl.screen_panel_window;
  ASSERT_NE(panel, nullptr);
  XwWindow* ruling = XwFind(panel, SP_ID_RULING);
  ASSERT_NE(ruling, nullptr);
  XwSetText(ruling, "30");
  Inp.window = ruling;
  Inp.item = SP_ID_RULING;
  Inp.type = XE_EDIT_RETURN;
  RasterPanel(XE_EDIT_RETURN);
  ASSERT_NE(ScreenData, nullptr);
  ASSERT_NEAR(ScreenData->ruling, 30, 1e-9);
  char screen_name[SCREEN_NAME_BYTES];
  ASSERT_EQ(SP_SaveScreen("press30", screen_name, sizeof screen_name), 0);
  EXPECT_STREQ(screen_name, "press30.efx");
  const double screen_resolution = ScreenData->resolution_y;
  RasterPanel(7);
  ASSERT_GT(screen_resolution, 0);

  const std::vector<Rect> bar_before = Boxes(Gl.status_bar_window);
  XwWindow* watchdog = XwCreate(-221, 0, 0, 10, 10, GiveUpProc);
  ASSERT_NE(watchdog, nullptr);

  // Film mode opens the output dialog on the layered design; the user (a
  // script of XTest events on a connection of its own, while the dialog runs
  // its loop) chooses TIFF in the format list, Group 4 in the compression
  // list and the saved screen for every layer from the screen header's list,
  // drags the screen flags and trap widths, checks the coverage report and
  // sends.
  int tiff = -1, group4 = -1, compressions_shown = 0, screen_entry = -1, screen_entries = 0;
  bool dialog_seen = false, gave_up = false;
  std::atomic<bool> dragged{false};
  xtest::Driver user;
  Step([&] {
    XwWindow* d = FindDialog();
    if (!d) return;
    dialog_seen = true;
    const ZefFormatRec* formats[MF_MAX_FORMATS];
    const int nf = MF_Formats(formats, MF_MAX_FORMATS);
    for (int i = 0; i < nf && tiff < 0; ++i)
      if (std::strstr(formats[i]->patterns, "*.tif")) tiff = i;
    if (tiff >= 0) {
      char names[MF_MAX_CHOICES + 2][32];
      compressions_shown = MF_CompressionNames(formats[tiff], names);
      for (int i = 0; i < compressions_shown && group4 < 0; ++i)
        if (std::strcmp(names[i], "Group 4") == 0) group4 = i;
    }
    // The screen header lists what the screens folder holds, as the dialog
    // read it when it opened.
    char** listed = GetScreensList(1);
    for (int i = 0; listed && listed[i]; ++i, ++screen_entries)
      if (std::strcmp(listed[i], screen_name) == 0) screen_entry = i;
    FreeScreensList(listed);
    // A give-up: should the clicks not reach the dialog, it is cancelled
    // (and the test fails below) rather than waited for forever.
    give_up = [&] {
      if (XwWindow* open = FindDialog()) {
        gave_up = true;
        XwCtlHit(XwFind(open, MF_ID_CANCEL));
      }
    };
    XwTimer(watchdog, 1, 90000);
    if (tiff < 0 || group4 < 0 || screen_entry < 0) return;
    const auto centre = [d](int id, int* x, int* y) {
      const XwWindow* c = XwFind(d, id);
      *x = d->x + c->x + c->width / 2;
      *y = d->y + c->y + c->height / 2;
    };
    struct At {
      int x = 0, y = 0;
    };
    At format, compression, header, coverage, send;
    centre(MF_ID_FORMAT, &format.x, &format.y);
    centre(MF_ID_COMPRESSION, &compression.x, &compression.y);
    centre(MF_ID_SCREEN_HEADER, &header.x, &header.y);
    centre(MF_ID_COVERAGE, &coverage.x, &coverage.y);
    centre(MF_ID_SEND, &send.x, &send.y);
    const int n = MF_dlg.n;
    At flag_from, flag_to, trap_from, trap_to;
    if (!BoxCentre(d, CellBox(n, 2, 2), &flag_from.x, &flag_from.y) || !BoxCentre(d, CellBox(n, 3, 2), &flag_to.x, &flag_to.y) ||
        !BoxCentre(d, CellBox(n, 1, 3 + 2), &trap_from.x, &trap_from.y) ||
        !BoxCentre(d, CellBox(n, 2, 3 + 3), &trap_to.x, &trap_to.y))
      return;
    const int chosen_format = tiff, chosen_compression = group4, formats_n = nf, compressions_n = compressions_shown;
    const int format_now = XwGetValue(XwFind(d, MF_ID_FORMAT));
    const int compression_now = format_now == tiff ? XwGetValue(XwFind(d, MF_ID_COMPRESSION)) : 0;
    const int entry = screen_entry, entries = screen_entries;
    user.Start([=, &dragged](Display* x) {
      // A combo box of two entries switches on a click; a longer one and the
      // header's list pop up (current -1: not a combo box).
      const auto choose = [x](At at, int k, int count, int current) {
        if (count == 2 && current >= 0) {
          if (k != current) xtest::Click(x, at.x, at.y);
          xtest::Pause(300);
          return true;
        }
        const std::vector<Window> before = xtest::Popups(x);
        xtest::Click(x, at.x, at.y);
        const bool ok = xtest::ChooseFromPopup(x, before, k, count, 10000);
        xtest::Pause(500);
        return ok;
      };
      xtest::Pause(300);
      if (!choose(format, chosen_format, formats_n, format_now)) return;
      if (!choose(compression, chosen_compression, compressions_n, compression_now)) return;
      if (!choose(header, entry, entries, -1)) return;
      // The screen flags of layers 2 and 3 (four and 256 levels) in one drag;
      // layer 1 under layers 2 and 3 and layer 2 under layer 3 at the common
      // width in another.
      xtest::Drag(x, flag_from.x, flag_from.y, flag_to.x, flag_to.y, 4);
      xtest::Pause(300);
      xtest::Drag(x, trap_from.x, trap_from.y, trap_to.x, trap_to.y, 4);
      xtest::Pause(300);
      dragged = true;
      xtest::Click(x, coverage.x, coverage.y);
      xtest::Pause(300);
      xtest::Click(x, send.x, send.y);
    });
  });
  MF_Main();
  user.Join();
  XwTimer(watchdog, 1, 0);
  XwDestroy(watchdog);
  give_up = nullptr;
  ASSERT_TRUE(dialog_seen);
  ASSERT_GE(tiff, 0);
  ASSERT_GE(group4, 0);
  ASSERT_GE(screen_entry, 0) << "the saved screen is not in the screen list";
  ASSERT_TRUE(dragged) << "the lists did not pop up or take the choice";
  EXPECT_FALSE(gave_up) << "the dialog did not send";
  EXPECT_EQ(FindDialog(), nullptr);

  // The request the dialog wrote.
  std::vector<MfListEntry> list(MF_MAX_REQUESTS);
  ASSERT_EQ(MF_ReadRequestList(spool, list.data(), MF_MAX_REQUESTS), 1);
  const OutputRequest sent = list[0].request;
  const std::string documents = OS_GetPathName(OS_PATH_DOCUMENTS);
  EXPECT_STREQ(sent.source_path, design_path.c_str());
  EXPECT_STREQ(sent.source_name, "flower.xpf");
  EXPECT_STREQ(sent.output_folder, documents.c_str());
  EXPECT_STREQ(sent.extension, "tif");
  EXPECT_EQ(sent.flags, OUTPUT_COVERAGE);
  EXPECT_EQ(sent.compression, group4);
  for (int l = 1; l <= 3; ++l) {
    SCOPED_TRACE(l);
    EXPECT_EQ(sent.layer[l].separate, 1);
    EXPECT_EQ(sent.layer[l].screen, l >= 2 ? 1 : 0);
    EXPECT_STREQ(sent.layer[l].screen_name, "press30.efx");
    for (int j = 0; j < 4; ++j) EXPECT_EQ(sent.layer[l].spread[j], (l == 1 && j >= 2) || (l == 2 && j == 3) ? 1 : 0) << j;
    EXPECT_EQ(sent.layer[l].trap, l <= 2 ? 1 : 0);
  }

  // The same request, written by the test for a second run.
  const std::string again = testsupport::NewFolder("again");
  OutputRequest expected = odtest::Request(design_path, again, 4, "tif");
  expected.flags = OUTPUT_COVERAGE;
  expected.fade = sent.fade;
  expected.trap_shape = 1;
  expected.threshold = sent.threshold;
  expected.compression = static_cast<uint8_t>(group4);
  expected.repeat_width = kWidth;
  expected.repeat_height = kHeight;
  for (int l = 1; l <= 3; ++l) {
    std::snprintf(expected.layer[l].screen_name, sizeof expected.layer[l].screen_name, "press30.efx");
    expected.layer[l].screen = l >= 2 ? 1 : 0;
  }
  expected.layer[1].spread[2] = expected.layer[1].spread[3] = expected.layer[2].spread[3] = 1;
  expected.layer[1].trap = expected.layer[2].trap = 1;
  {
    OutputRequest a = sent, b = expected;
    std::memset(a.output_folder, 0, sizeof a.output_folder);
    std::memset(b.output_folder, 0, sizeof b.output_folder);
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    size_t differ = 0;
    while (differ < sizeof a && pa[differ] == pb[differ]) ++differ;
    EXPECT_EQ(differ, sizeof a) << "the dialog's request differs from the test's at byte " << differ;
  }

  // The status bar counts the waiting request; its field opens the request
  // window, which shows the request waiting (grey).
  int field = 0;
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<Rect> now = Boxes(Gl.status_bar_window);
    if (now.size() != bar_before.size() + 1) return false;
    for (size_t i = 0; i < now.size(); ++i)
      if (i >= bar_before.size() || !(now[i] == bar_before[i])) {
        field = static_cast<int>(i) + 1;
        return true;
      }
    return false;
  }, 10)) << "no count in the status bar";
  queued::Send(Gl.status_bar_window, XE_PRESS1, field, 5, 5);
  ASSERT_TRUE(PumpUntil([] { return FindRequestWindow() != nullptr; }, 10));
  XwWindow* requests = FindRequestWindow();
  EXPECT_EQ(Cfg.win_output_status.open, 1);
  EXPECT_FALSE(LineHasBlack(requests, 1));

  // The daemon takes the request up: held while it reports progress, the
  // window shows the request running; let go, it finishes and the window
  // closes at its next refresh.
  const pid_t daemon = odtest::Start({ZK_OUTPUTD_PATH});
  ASSERT_GT(daemon, 0);
  bool running = WaitFor([&] {
    OutputRequest now;
    const std::string bytes = testsupport::ReadFile(list[0].path);
    if (bytes.size() != sizeof now) return false;
    std::memcpy(&now, bytes.data(), sizeof now);
    return now.status == OUTPUT_RUNNING && std::strstr(now.status_text, "%") != nullptr;
  }, 60);
  if (running) {
    kill(daemon, SIGSTOP);
    MF_status(6);
    EXPECT_TRUE(LineHasBlack(requests, 1)) << "the window does not show the request running";
    kill(daemon, SIGCONT);
  }
  EXPECT_TRUE(running) << "no progress seen";
  EXPECT_EQ(odtest::Wait(daemon, 120), 0);
  EXPECT_TRUE(PumpUntil([] { return FindRequestWindow() == nullptr; }, 10)) << "the request window stays open";
  EXPECT_EQ(Cfg.win_output_status.open, 0);
  EXPECT_FALSE(odtest::Exists(list[0].path));

  // The second run, on the test's request.
  ASSERT_GE(MF_StartIn(spool, &expected, nullptr), 0);
  EXPECT_EQ(odtest::Wait(odtest::Start({ZK_OUTPUTD_PATH}), 120), 0);
  EXPECT_EQ(MF_ReadRequestList(spool, list.data(), MF_MAX_REQUESTS), 0);

  const int screened_width = static_cast<int>(kWidth * screen_resolution / 10);
  const int screened_height = static_cast<int>(kHeight * screen_resolution / 10);
  for (int l = 1; l <= 3; ++l) {
    SCOPED_TRACE(l);
    char name[32];
    std::snprintf(name, sizeof name, "/flower_%02d.tif", l);
    const std::string mine = documents + name, theirs = again + name;
    ASSERT_TRUE(odtest::Exists(mine));
    ASSERT_TRUE(odtest::Exists(theirs));
    const std::string info = Output("tiffinfo '" + mine + "' 2>&1");
    const std::string summary = PillowSummary(mine);
    EXPECT_EQ(summary, PillowSummary(theirs));
    if (l >= 2) {
      EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
      EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
      EXPECT_NE(info.find("Image Width: " + std::to_string(screened_width) + " Image Length: " +
                          std::to_string(screened_height)),
                std::string::npos)
          << info;
      EXPECT_EQ(summary.rfind("1 " + std::to_string(screened_width) + " " + std::to_string(screened_height) + " ", 0), 0u)
          << summary;
    } else {
      EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
      EXPECT_NE(summary.find(" " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " "), std::string::npos) << summary;
    }
  }
  // The coverage reports: a line a layer, the screened ones marked.
  const std::string report = testsupport::ReadFile(documents + "/flower_coverage.txt");
  EXPECT_EQ(report, testsupport::ReadFile(again + "/flower_coverage.txt"));
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = report.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(report.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 3u) << report;
  for (int l = 1; l <= 3; ++l) {
    SCOPED_TRACE(lines[l - 1]);
    EXPECT_EQ(std::atoi(lines[l - 1].c_str()), l);
    EXPECT_NE(lines[l - 1].find("press30.efx,"), std::string::npos);
    EXPECT_EQ(lines[l - 1].back(), l >= 2 ? '#' : ' ');
    const double coverage = std::atof(lines[l - 1].c_str() + lines[l - 1].find(',') + 1);
    EXPECT_GT(coverage, 0);
    EXPECT_LT(coverage, 100);
  }
}

}  // namespace
