// Error texts by number, the overwrite question, and copy, move and diff.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "toolkit/msgcat.h"
#include "design/files/tests/shell_recorder.h"
#include "testsupport/testsupport.h"

namespace {

class Errors : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(MSX, 0, sizeof MSX);
    for (int n : {45, 46, 47, 48, 49, 50, 51, 54, 175, 41, 198, 247, 250, 690})
      std::snprintf(MSX[n], sizeof MSX[n], "message %d", n);
    recorder::SetMainWindow(true);
    recorder::confirm_calls = 0;
  }
  void TearDown() override { std::memset(MSX, 0, sizeof MSX); }
  // The text Error shows for an error number, "" when it shows nothing.
  static std::string Shown(int number) {
    const int before = recorder::confirm_calls;
    errno = number;
    Error(nullptr);
    return recorder::confirm_calls == before ? "" : recorder::last_confirm.message;
  }
};

TEST_F(Errors, TextsByNumber) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {12, "message 198"},  {13, "message 45"},    {2, "message 46"},    {28, "message 47"},
      {3003, "message 48"}, {3002, "message 49"},  {3001, "message 50"}, {3004, "message 247"},
      {3005, "message 690"}, {3000, ""},           {0, ""},              {EISDIR, strerror(EISDIR)},
      {9999, "message 51"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.number), c.text) << c.number;
  EXPECT_STREQ(recorder::last_confirm.kind, "e");
  EXPECT_STREQ(recorder::last_confirm.button[0], "message 250");
  EXPECT_EQ(recorder::last_confirm.buttons, 1);
  // A given message is shown as it is; nothing before the main window exists.
  Error("Disk on fire");
  EXPECT_STREQ(recorder::last_confirm.message, "Disk on fire");
  recorder::SetMainWindow(false);
  EXPECT_EQ(Shown(28), "");
}

TEST_F(Errors, EmptyCatalogueSlotsFallBackToTheLibrarysText) {
  MSX[49][0] = 0;
  EXPECT_EQ(Shown(ZEF_ERR_DAMAGED), ZEF_ErrorText(ZEF_ERR_DAMAGED));
}

TEST_F(Errors, OverWriteAsksOnlyForAnExistingFile) {
  const std::string folder = testsupport::NewFolder("ow");
  EXPECT_EQ(OverWrite((folder + "/none").c_str()), 1);
  EXPECT_EQ(recorder::confirm_calls, 0);
  ASSERT_TRUE(testsupport::WriteFile(folder + "/there", "x"));
  recorder::confirm_answer = 1;  // go on
  EXPECT_EQ(OverWrite((folder + "/there").c_str()), 1);
  EXPECT_STREQ(recorder::last_confirm.kind, "?");
  EXPECT_STREQ(recorder::last_confirm.message, "message 54");
  EXPECT_STREQ(recorder::last_confirm.button[0], "message 175");
  EXPECT_STREQ(recorder::last_confirm.button[1], "message 41");
  recorder::confirm_answer = 0;  // cancel
  EXPECT_EQ(OverWrite((folder + "/there").c_str()), 0);
}

TEST_F(Errors, CopyReplacesTheTargetOwnerOnly) {
  const std::string folder = testsupport::NewFolder("copy");
  std::string big(100000, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(testsupport::WriteFile(folder + "/a", big));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/b", "old"));
  EXPECT_EQ(copy("Copying", (folder + "/a").c_str(), (folder + "/b").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/b"), big);
  struct stat st;
  ASSERT_EQ(stat((folder + "/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/b").c_str()), 0);
  // A source that cannot be read leaves the target as it was.
  EXPECT_EQ(copy(nullptr, (folder + "/missing").c_str(), (folder + "/b").c_str()), 1);
  EXPECT_EQ(copy(nullptr, folder.c_str(), (folder + "/b").c_str()), 1);  // a folder
  EXPECT_EQ(testsupport::ReadFile(folder + "/b"), big);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);  // no temporary file left
}

TEST_F(Errors, MoveRenamesOrCopiesAcrossVolumes) {
  const std::string folder = testsupport::NewFolder("move");
  ASSERT_TRUE(testsupport::WriteFile(folder + "/a", "design"));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/b", "older"));
  EXPECT_EQ(move(nullptr, (folder + "/a").c_str(), (folder + "/b").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/b"), "design");
  EXPECT_FALSE(std::filesystem::exists(folder + "/a"));
  EXPECT_EQ(move(nullptr, (folder + "/a").c_str(), (folder + "/c").c_str()), -1);
  // /dev/shm is another file system than the test folder when it is mounted.
  const std::string other = "/dev/shm/velmora-move-" + std::to_string(getpid());
  if (!testsupport::WriteFile(other, "far away")) GTEST_SKIP() << "no second volume";
  EXPECT_EQ(move("Moving", other.c_str(), (folder + "/d").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/d"), "far away");
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(Errors, DiffComparesSizeAndBytes) {
  const std::string folder = testsupport::NewFolder("diff");
  ASSERT_TRUE(testsupport::WriteFile(folder + "/a", std::string(20000, 'x')));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/b", std::string(20000, 'x')));
  std::string c(20000, 'x');
  c[19999] = 'y';
  ASSERT_TRUE(testsupport::WriteFile(folder + "/c", c));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/d", "x"));
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/b").c_str()), 0);
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/c").c_str()), 1);
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/d").c_str()), 1);
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/none").c_str()), 1);
}

}  // namespace
