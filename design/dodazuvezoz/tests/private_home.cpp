// Gives the test process a home folder of its own before anything asks for
// the Documents folder (the platform layer computes it once per process), so
// that the DodaZuvezoz folder of one test process is never another's, nor
// the user's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "testsupport/testsupport.h"

namespace {

class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string home = testsupport::Root() + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
};

const ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
