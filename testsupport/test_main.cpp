// Test main shared by every test program: each process gets its own
// VELMORA_ROOT (a fresh temporary folder, removed at the end) and a home
// inside it, so that tests never touch the real shared, temporary, system or
// home folders, and graphical code
// runs on the headless toolkit backend unless the test needs a display.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/testsupport.h"

namespace testsupport {
extern bool g_adopt_root;
}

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
  int rc = RUN_ALL_TESTS();
  if (!death_child && !std::getenv("VELMORA_KEEP_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return rc;
}
