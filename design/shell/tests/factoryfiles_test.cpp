// Factory charts and screens: copied into the user's folder when new or
// newer, kept from coming back once copied, and stamped in ".stored".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "design/shell/shell_internal.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"

namespace {

class FactoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    factory_ = testsupport::NewFolder("factory");
    user_ = testsupport::NewFolder("user");
  }
  static void Put(const std::string& path, const char* text, long time) {
    ASSERT_TRUE(testsupport::WriteFile(path, text));
    ASSERT_EQ(OS_SetFileTime(path.c_str(), time, time), 0) << path;
  }
  bool Has(const std::string& name) const { return access((user_ + "/" + name).c_str(), F_OK) == 0; }
  std::string Read(const std::string& name) const { return testsupport::ReadFile(user_ + "/" + name); }
  int Refresh(const char* extension, int later_only) {
    return SH_RefreshFactoryFiles(factory_.c_str(), extension, later_only, user_.c_str());
  }
  std::string factory_, user_;
};

TEST_F(FactoryFiles, CopiedOnceUnderTheExtendedName) {
  Put(factory_ + "/Basic", "basic v1", 1000);
  Put(factory_ + "/Warm.xcd", "warm v1", 1000);
  EXPECT_EQ(Refresh(".xcd", 0), 2);
  EXPECT_EQ(Read("Basic.xcd"), "basic v1");
  EXPECT_EQ(Read("Warm.xcd"), "warm v1");
  EXPECT_FALSE(Has("Basic"));
  EXPECT_EQ(testsupport::ReadFile(user_ + "/.stored").size(), 2 * sizeof(OsFileEntry));

  // Deleted by the user: the stamp of this factory version keeps it away.
  ASSERT_EQ(unlink((user_ + "/Basic.xcd").c_str()), 0);
  EXPECT_EQ(Refresh(".xcd", 0), 0);
  EXPECT_FALSE(Has("Basic.xcd"));
  // A newer factory version comes again and replaces its stamp.
  Put(factory_ + "/Basic", "basic v2", 2000);
  EXPECT_EQ(Refresh(".xcd", 0), 1);
  EXPECT_EQ(Read("Basic.xcd"), "basic v2");
  EXPECT_EQ(testsupport::ReadFile(user_ + "/.stored").size(), 2 * sizeof(OsFileEntry));
  EXPECT_EQ(Refresh(".xcd", 0), 0);
}

TEST_F(FactoryFiles, UserCopyOfTheSameTimeStopsChartsButNotScreens) {
  struct Case {
    const char* extension;
    int later_only;
    long user_time;
    bool copied;
  } cases[] = {
      {".xcd", 0, 1000, false}, {".xcd", 0, 999, true}, {".xcd", 0, 1001, false},
      {".efx", 1, 1000, true},  {".efx", 1, 999, true}, {".efx", 1, 1001, false},
  };
  for (const Case& c : cases) {
    unlink((user_ + "/.stored").c_str());
    Put(factory_ + "/Dots", "factory", 1000);
    Put(user_ + "/Dots" + c.extension, "mine", c.user_time);
    EXPECT_EQ(Refresh(c.extension, c.later_only), c.copied ? 1 : 0) << c.extension << " " << c.user_time;
    EXPECT_EQ(Read(std::string("Dots") + c.extension), c.copied ? "factory" : "mine");
  }
}

TEST_F(FactoryFiles, DamagedStampFileCountsForWhatItHolds) {
  Put(factory_ + "/Basic", "basic", 1000);
  // A stamp whose name has no NUL and a trailing half record.
  OsFileEntry bad{};
  std::memset(bad.name, 'B', sizeof bad.name);
  bad.time = 5000;
  std::string bytes(reinterpret_cast<const char*>(&bad), sizeof bad);
  bytes += "half";
  ASSERT_TRUE(testsupport::WriteFile(user_ + "/.stored", bytes));
  EXPECT_EQ(Refresh(".xcd", 0), 1);
  EXPECT_EQ(Read("Basic.xcd"), "basic");
  EXPECT_EQ(testsupport::ReadFile(user_ + "/.stored").size(), 2 * sizeof(OsFileEntry));
  // No factory folder, no user folder: nothing happens.
  EXPECT_EQ(SH_RefreshFactoryFiles((factory_ + "/none").c_str(), ".xcd", 0, user_.c_str()), 0);
  EXPECT_EQ(SH_RefreshFactoryFiles(factory_.c_str(), ".xcd", 0, ""), 0);
}

// An account without a Documents folder gets one at start, with the user's
// "(Velmora)" folders in it, so that charts and screens can be saved.
TEST(VelmoraFolders, AMissingDocumentsFolderIsMade) {
  const std::string documents = OS_GetPathName(OS_PATH_DOCUMENTS);
  std::filesystem::remove_all(documents);
  CreateVelmoraDirectories();
  EXPECT_TRUE(std::filesystem::is_directory(documents + "/(Velmora)/Colors"));
  EXPECT_TRUE(std::filesystem::is_directory(documents + "/(Velmora)/Rasters"));
  EXPECT_EQ(std::string(COLORS_DIRECTORY), documents + "/(Velmora)/Colors");
}

}  // namespace
