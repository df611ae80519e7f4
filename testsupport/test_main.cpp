// Test main shared by every test program: each process gets its own
// VELMORA_ROOT (a fresh temporary folder, removed at the end) and a home
// inside it, so that tests never touch the real shared, temporary, system or
// home folders, and graphical code
// runs on the headless toolkit backend unless the test needs a display.
// A test still running after VELMORA_TEST_LIMIT seconds (default 600; 0
// turns the watch off) ends the process with its name, so that a test
// waiting for an event that never comes fails instead of stopping the run.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "testsupport/testsupport.h"

namespace testsupport {
extern bool g_adopt_root;
}

namespace {

// What the watching thread and the listener share. Made once and never
// freed: the thread outlives the listener, which gtest deletes at exit.
struct WatchState {
  int limit = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::string name;
  std::chrono::steady_clock::time_point deadline;
  bool running = false;
};
WatchState* g_watch = nullptr;

void WatchRun(WatchState* w) {
  std::unique_lock<std::mutex> lock(w->mutex);
  for (;;) {
    if (!w->running) {
      w->changed.wait(lock);
      continue;
    }
    const auto deadline = w->deadline;
    if (w->changed.wait_until(lock, deadline) == std::cv_status::timeout && w->running &&
        w->deadline == deadline) {
      std::fprintf(stderr, "\n%s still running after %d s: stopped\n", w->name.c_str(), w->limit);
      std::fflush(stderr);
      std::fflush(stdout);
      testsupport::KillProcessesOfRoot();
      _exit(1);
    }
  }
}

// Watches the running test from a thread of its own.
class TestWatch : public ::testing::EmptyTestEventListener {
 public:
  explicit TestWatch(int seconds) {
    g_watch = new WatchState;
    g_watch->limit = seconds;
    std::thread(WatchRun, g_watch).detach();
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    g_watch->name = std::string(info.test_suite_name()) + "." + info.name();
    g_watch->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(g_watch->limit);
    g_watch->running = true;
    g_watch->changed.notify_one();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    g_watch->running = false;
    g_watch->changed.notify_one();
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A death-test child runs in its parent's root, which the parent removes.
  bool death_child = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--gtest_internal_run_death_test", 0) == 0) death_child = true;
  testsupport::g_adopt_root = death_child;
  ::testing::InitGoogleTest(&argc, argv);
  const std::string root = testsupport::Root();
  // Home (and with it Documents and Desktop) inside the root too: no test
  // writes into the home of the user who runs it. A death-test child keeps
  // the home its parent set.
  if (!death_child) {
    const std::string home = root + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
  }
  // The print services started by a test run as the test's own user, root
  // included; a test that wants them to take on another account says so.
  if (const passwd* pw = getpwuid(geteuid()); pw && !std::getenv("VELMORA_SERVICE_USER"))
    setenv("VELMORA_SERVICE_USER", pw->pw_name, 1);
  if (!std::getenv("XW_BACKEND") && !std::getenv("DISPLAY"))
    setenv("XW_BACKEND", "headless", 1);
  const char* limit = std::getenv("VELMORA_TEST_LIMIT");
  const int seconds = limit ? std::atoi(limit) : 600;
  // Gtest owns the listener; the watch lives as long as the process.
  if (seconds > 0 && !death_child) ::testing::UnitTest::GetInstance()->listeners().Append(new TestWatch(seconds));
  int rc = RUN_ALL_TESTS();
  if (!death_child && !std::getenv("VELMORA_KEEP_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return rc;
}
