// VelmoraX on a display: it starts with its main window, menu bar, toolbar
// and status bar; closing the window (the quit path) saves the preferences
// and ends with status 0. The window is found and read back through X.
#include <gtest/gtest.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "testsupport/testsupport.h"

// Xlib after every other header: its macros (None, Bool, Status) would
// rename names in them.
#include <X11/Xatom.h>
#include "testsupport/xdisplay.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {


// A viewable top-level window of exactly width x height, or 0.
Window FindBySize(Display* d, int width, int height) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == width &&
        a.height == height)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// A splash logo of 200 x 120 pixels: left half red, right half blue, a green
// band across rows 50 to 69; header little-endian.
std::vector<unsigned char> TestLogo() {
  std::vector<unsigned char> b;
  auto put = [&b](unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  };
  put(200);
  put(120);
  put(3);
  put(25436);
  b.insert(b.end(), {255, 0, 0, 0, 0, 255, 0, 255, 0});
  for (unsigned y = 0; y < 120; ++y)
    for (unsigned x = 0; x < 200; ++x) put(y >= 50 && y < 70 ? 2 : x < 100 ? 0 : 1);
  return b;
}

// A window of the program may go (the splash at the end of its timer)
// between finding it and reading it: Xlib's default handler would end the
// test process then, leaving the program running without its test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class VelmoraXDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    XSetErrorHandler(IgnoreXError);
    // A virtual display started just before may still be coming up.
    for (int i = 0; i < 50 && !display_; ++i) {
      display_ = XOpenDisplay(nullptr);
      if (!display_) usleep(100 * 1000);
    }
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
  }
  // home, when given, is the program's home folder (its Documents below it).
  void Start(const char* program = VELMORAX_PROGRAM, const char* argument = nullptr, const char* home = nullptr) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      unsetenv("XW_BACKEND");
      setenv("GDK_BACKEND", "x11", 1);
      if (home) {
        setenv("HOME", home, 1);
        unsetenv("XDG_CONFIG_HOME");
      }
      execl(program, program, argument, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  Window WaitForWindow() { return testsupport::WaitForProgramWindow(display_, "Velmora III", 200); }
  int WaitExit(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  Display* display_ = nullptr;
  pid_t pid_ = -1;
};

TEST_F(VelmoraXDisplay, StartsWithItsBarsAndQuitsSavingThePreferences) {
  const std::string prefs_folder = testsupport::Root() + "/Users/Shared/Velmora";
  Start();
  const Window w = WaitForWindow();
  ASSERT_NE(w, 0u) << "the main window appears";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, w, &a));
  EXPECT_GE(a.width, 1000);
  EXPECT_GE(a.height, 700);
  ASSERT_LE(a.x + a.width, DisplayWidth(display_, DefaultScreen(display_))) << "fits the screen";
  // The window may still settle to its final size, and a slow build (the
  // sanitizers') draws late: look again until the text is there.
  XImage* img = nullptr;
  int dark = 0;
  for (int tries = 0; tries < 20 && dark <= 20; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(tries ? 250 : 500));
    if (img) XDestroyImage(img);
    ASSERT_TRUE(XGetWindowAttributes(display_, w, &a));
    img = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                    ZPixmap);
    ASSERT_NE(img, nullptr);
    // The status bar's version text: dark pixels at the bottom left.
    dark = 0;
    for (int y = a.height - 22; y < a.height - 4; ++y)
      for (int x = 2; x < 200; ++x)
        if ((XGetPixel(img, x, y) & 0xFFFFFF) < 0x404040) ++dark;
  }
  EXPECT_GT(dark, 20) << "the status bar shows its text";
  // The menu bar and the toolbar at the top are not the canvas's colour.
  int marks = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 2; x < 300; ++x)
      if ((XGetPixel(img, x, y) & 0xFFFFFF) < 0x505050) ++marks;
  EXPECT_GT(marks, 20) << "menu titles and toolbar labels are drawn";
  XDestroyImage(img);

  Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(del);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, w, False, NoEventMask, &e);
  XFlush(display_);
  const int status = WaitExit(20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The preferences file is in the user's own folder below the shared one.
  // Named after USER, else after the account.
  const char* user = std::getenv("USER");
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  const std::string name = user && *user ? user : account->pw_name;
  struct stat st;
  ASSERT_EQ(stat((prefs_folder + "/" + name + "/MainPrefs-979").c_str(), &st), 0) << name;
  EXPECT_EQ(st.st_size, 22304);
}

// The program in a bundle of its own beside a test "Velmora.logo": the splash
// shows centred with the logo's pixels and goes when its timer ends.
TEST_F(VelmoraXDisplay, ShowsTheSplashFromTheBundleFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = testsupport::Root() + "/bundle";
  const fs::path macos = folder / "VelmoraX.app/Contents/MacOS";
  const fs::path locales = folder / "VelmoraX.app/Contents/Resources/locales";
  fs::create_directories(macos);
  fs::create_directories(locales);
  const fs::path built = VELMORAX_PROGRAM;
  std::error_code ec;
  fs::create_hard_link(built, macos / "VelmoraX", ec);
  if (ec) fs::copy_file(built, macos / "VelmoraX", ec);
  ASSERT_FALSE(ec) << ec.message();
  fs::copy(built.parent_path().parent_path() / "Resources/locales", locales, ec);
  {
    const std::vector<unsigned char> logo = TestLogo();
    std::ofstream out(folder / "Velmora.logo", std::ios::binary);
    out.write(reinterpret_cast<const char*>(logo.data()), static_cast<std::streamsize>(logo.size()));
  }
  const std::string program = (macos / "VelmoraX").string();
  Start(program.c_str());
  Window splash = 0;
  for (int i = 0; i < 300 && !splash; ++i) {
    splash = FindBySize(display_, 200, 120);
    if (!splash) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(splash, 0u) << "the splash appears";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, splash, &a));
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display_, splash, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  EXPECT_EQ(x, (DisplayWidth(display_, DefaultScreen(display_)) - 200) / 2);
  EXPECT_EQ(y, (DisplayHeight(display_, DefaultScreen(display_)) - 120) / 2);
  // The pixels, once drawn.
  struct Probe {
    int x, y;
    unsigned long rgb;
  } probes[] = {{20, 20, 0xFF0000}, {180, 20, 0x0000FF}, {20, 60, 0x00FF00}, {180, 110, 0x0000FF}};
  bool all = false;
  for (int i = 0; i < 100 && !all; ++i) {
    XImage* img = XGetImage(display_, splash, 0, 0, 200, 120, AllPlanes, ZPixmap);
    if (!img) break;
    all = true;
    for (const Probe& p : probes)
      if ((XGetPixel(img, p.x, p.y) & 0xFFFFFF) != p.rgb) all = false;
    XDestroyImage(img);
    if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(all) << "red, blue and green where the logo has them";
  // Its 5-second timer takes it down (allowing for a slow machine).
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    gone = FindBySize(display_, 200, 120) == 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "the splash goes";
  EXPECT_NE(WaitForWindow(), 0u) << "the main window stays";
}

// The auto-mounter mode runs with the main window made but never shown; the
// auto-mounter's window (450 x 155) is the program's only one, and closing it
// ends the program (status 0). Every window mapped on the display while it
// runs is seen through the root's events.
TEST_F(VelmoraXDisplay, AutoMounterModeKeepsTheMainWindowHidden) {
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
  // The auto-mounter watches Documents/inkjet of a home of the test's own.
  char home[] = "/tmp/velmora-tarn-XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  Start(VELMORAX_PROGRAM, "-tarn", home);
  int status = -1;
  std::map<Window, std::pair<int, int>> sizes;
  std::vector<std::pair<int, int>> mapped;  // sizes of the windows mapped
  int closed = 0;
  for (int i = 0; i < 30 * 20 && status == -1; ++i) {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      // Sizes from the events: a window may be gone before it could be read.
      if (e.type == CreateNotify) sizes[e.xcreatewindow.window] = {e.xcreatewindow.width, e.xcreatewindow.height};
      if (e.type == ConfigureNotify) sizes[e.xconfigure.window] = {e.xconfigure.width, e.xconfigure.height};
      if (e.type == MapNotify) {
        mapped.push_back(sizes[e.xmap.window]);
        // The auto-mounter's window: closed as a window manager would.
        if (sizes[e.xmap.window] == std::pair<int, int>{450, 155}) {
          XEvent close{};
          close.xclient.type = ClientMessage;
          close.xclient.window = e.xmap.window;
          close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
          close.xclient.format = 32;
          close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
          close.xclient.data.l[1] = CurrentTime;
          XSendEvent(display_, e.xmap.window, False, NoEventMask, &close);
          XFlush(display_);
          ++closed;
        }
      }
    }
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      status = st;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_EQ(closed, 1) << "the auto-mounter's window was shown once";
  ASSERT_NE(status, -1) << "the program ends with the auto-mounter";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const auto& [width, height] : mapped)
    EXPECT_FALSE(width >= 640 && height >= 480) << "a window of " << width << " x " << height << " was shown";
  XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);
  EXPECT_TRUE(std::filesystem::is_directory(std::string(home) + "/Documents/inkjet/done"));
  std::filesystem::remove_all(home);
}

TEST_F(VelmoraXDisplay, KillSegvEndsWithinABoundedTime) {
  Start();
  ASSERT_NE(WaitForWindow(), 0u);
  kill(pid_, SIGSEGV);
  const int status = WaitExit(25);
  ASSERT_NE(status, -1) << "the crash end does not hang";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
}

// The modes that end before any window: "-sep" hands the whole command line
// to the output request writer, which ends the program (-1 without a readable
// design after the switch); the application itself never comes up.
TEST(VelmoraXModes, SeparationSwitchEndsBeforeTheApplication) {
  // A root of its own: other tests of this process may have started the
  // application in the shared one.
  const std::string root = testsupport::NewFolder("sep-root");
  const std::vector<std::vector<const char*>> runs = {{"-sep"}, {"a.xpf", "-sep"}, {"-sep", "missing.xpf"}};
  for (const auto& args : runs) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      unsetenv("DISPLAY");  // no window could come up anyway
      setenv("VELMORA_ROOT", root.c_str(), 1);
      std::vector<const char*> argv = {VELMORAX_PROGRAM};
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(nullptr);
      execv(VELMORAX_PROGRAM, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    int status = -1;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      status = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << args.back();
    EXPECT_EQ(WEXITSTATUS(status), 255) << args.back();
  }
  // Neither folders nor preferences were made: start-up never ran.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    EXPECT_NE(it->path().filename(), "MainPrefs-979");
}

// The file manager's program name is a link to the same program, whose name
// then selects the file-manager mode; it lies where the utilities menu starts
// it (the folder that holds VelmoraX.app).
TEST(VelmoraXModes, FilesManagerNameStartsTheSameProgram) {
  const std::string link = FILES_MANAGER_PROGRAM;
  EXPECT_NE(link.find("/VelmoraX Files Manager.app/Contents/MacOS/VelmoraX Files Manager"),
            std::string::npos);
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::equivalent(link, VELMORAX_PROGRAM, ec)) << ec.message();
  const auto bundles = [](const std::string& p) {
    return std::filesystem::path(p).parent_path().parent_path().parent_path().parent_path();
  };
  EXPECT_EQ(bundles(link), bundles(VELMORAX_PROGRAM));
}

}  // namespace
