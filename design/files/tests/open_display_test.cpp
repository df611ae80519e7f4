// VelmoraX started with a design on the command line opens it: a fault of
// the running program then leaves "CRASHSAVE.xpf" beside the design, which
// loads back pixel for pixel, and the program ends within a bounded time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"

#include "testsupport/xdisplay.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {


std::vector<uint32_t> FilePixels(const std::string& path) {
  XpfFile* f = XPFOpen(path.c_str(), "r");
  if (!f) return {};
  std::vector<uint32_t> out, row(static_cast<size_t>(f->header->width));
  for (int y = 0; y < f->header->height; ++y) {
    if (XPFReadLine(f, y, row.data()) != 0) break;
    out.insert(out.end(), row.begin(), row.end());
  }
  XPFClose(f);
  return out;
}

TEST(OpenDisplay, CommandLineDesignIsOpenAndCrashSavedPixelForPixel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  Display* display = nullptr;
  for (int i = 0; i < 50 && !display; ++i) {
    display = XOpenDisplay(nullptr);
    if (!display) usleep(100 * 1000);
  }
  ASSERT_NE(display, nullptr);

  // A masked design of 300 colours in runs, three sub-lines wide.
  const std::string folder = testsupport::NewFolder("opened");
  storetest::NewImage(2500, 40, 300, 2);
  std::mt19937 rng(5);
  for (int y = 0; y < Image.height; ++y) {
    std::vector<uint32_t> row = storetest::RandomRuns(rng, Image.width);
    ISL_store(y, -1, row.data());
  }
  for (uint32_t c = 0; c < 300; ++c) Image.colors[c] = {0, uint8_t(c), uint8_t(c * 5), uint8_t(c * 11)};
  const std::string design = folder + "/design.xpf";
  ASSERT_EQ(SaveImage(design.c_str(), SAVE_PLAIN), 0);
  const std::vector<uint32_t> pixels = FilePixels(design);
  ASSERT_EQ(pixels.size(), 2500u * 40u);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    execl(VELMORAX_PROGRAM, VELMORAX_PROGRAM, design.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Window w = 0;
  for (int i = 0; i < 300 && !w; ++i) {
    Window found = testsupport::FindByName(display, DefaultRootWindow(display), "Velmora III");
    XWindowAttributes a;
    if (found && XGetWindowAttributes(display, found, &a) && a.map_state == IsViewable && a.width > 200) w = found;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(w, 0u);
  // The design is read before the main loop starts; give it that moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto killed = std::chrono::steady_clock::now();
  kill(pid, SIGSEGV);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 25 * 20 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  XCloseDisplay(display);
  ASSERT_TRUE(ended) << "the crash end does not hang";
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(25));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  const std::string crash = folder + "/CRASHSAVE.xpf";
  ASSERT_TRUE(std::filesystem::exists(crash));
  EXPECT_EQ(FilePixels(crash), pixels);
  // And it opens as a design again.
  recorder::SetMainWindow(true);
  storetest::NewImage(10, 1, 2);
  LoadImage(crash.c_str(), LOAD_GIVEN, 0);
  EXPECT_EQ(Image.width, 2500);
  EXPECT_EQ(storetest::StoredPixels(), pixels);
}

// "VelmoraX -fman" runs the file manager alone: its window of 1000 x 680
// comes up without the design application's main window, and the program
// ends when the window is closed.
TEST(OpenDisplay, FmanSwitchRunsTheFileManagerAlone) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  Display* display = nullptr;
  for (int i = 0; i < 50 && !display; ++i) {
    display = XOpenDisplay(nullptr);
    if (!display) usleep(100 * 1000);
  }
  ASSERT_NE(display, nullptr);
  const std::string folder = testsupport::NewFolder("fman");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl(VELMORAX_PROGRAM, VELMORAX_PROGRAM, "-fman", static_cast<char*>(nullptr));
    _exit(127);
  }
  Window w = 0;
  XWindowAttributes a{};
  for (int i = 0; i < 300 && !w; ++i) {
    Window found = testsupport::FindByName(display, DefaultRootWindow(display), "Files Manager", 900);
    if (found && XGetWindowAttributes(display, found, &a) && a.map_state == IsViewable) w = found;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(w, 0u);
  if (w) {
    EXPECT_EQ(a.width, 1000);
    EXPECT_EQ(a.height, 680);
    // No main window of the design application beside it.
    EXPECT_EQ(testsupport::FindByName(display, DefaultRootWindow(display), "Velmora III 9.84", 200), 0u);
    // The close box ends the program with code 0.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
    XFlush(display);
  }
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  XCloseDisplay(display);
  EXPECT_TRUE(ended) << "closing the window ends the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
