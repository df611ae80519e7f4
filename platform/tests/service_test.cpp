// The print service's account, the shared folders made for it and every
// user, and opening files below folders others may write without following
// a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "testsupport/other_user.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Opens path's last name below base through the names between; the
// descriptor's first bytes, or "refused" with the errno kept in *err.
std::string OpenedText(const std::string& base, std::initializer_list<const char*> names, int flags,
                       int* err = nullptr) {
  std::vector<const char*> list(names);
  const int fd = OS_OpenBelow(base.c_str(), list.data(), static_cast<int>(list.size()), flags);
  if (fd < 0) {
    if (err) *err = errno;
    return "refused";
  }
  char buf[32] = {};
  const ssize_t n = (flags & O_DIRECTORY) ? 0 : read(fd, buf, sizeof buf - 1);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "opened";
}

TEST(OpenBelow, FollowsNoLinkOnTheWayAndOpensOnlyFilesOrFolders) {
  const std::string base = testsupport::NewFolder("below");
  const std::string outside = testsupport::NewFolder("outside");
  fs::create_directories(base + "/a/b");
  fs::create_directories(outside + "/b");
  ASSERT_TRUE(testsupport::WriteFile(base + "/a/b/file", "inside"));
  ASSERT_TRUE(testsupport::WriteFile(outside + "/b/file", "secret"));
  ASSERT_TRUE(testsupport::WriteFile(outside + "/file", "secret"));
  fs::create_directory_symlink(outside, base + "/linked");
  fs::create_directory_symlink(outside + "/b", base + "/a/lb");
  fs::create_symlink(outside + "/file", base + "/a/b/lfile");
  ASSERT_EQ(mkfifo((base + "/a/b/fifo").c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::initializer_list<const char*> names;
    int flags;
    const char* expected;
  } cases[] = {
      {"plain file", {"a", "b", "file"}, O_RDONLY, "inside"},
      {"folder", {"a", "b"}, O_RDONLY | O_DIRECTORY, "opened"},
      {"link as the first folder", {"linked", "b", "file"}, O_RDONLY, "refused"},
      {"link as a middle folder", {"a", "lb", "file"}, O_RDONLY, "refused"},
      {"link as the file", {"a", "b", "lfile"}, O_RDONLY, "refused"},
      {"FIFO (never waits)", {"a", "b", "fifo"}, O_RDONLY, "refused"},
      {"folder taken for a file", {"a", "b"}, O_RDONLY, "refused"},
      {"file taken for a folder", {"a", "b", "file"}, O_RDONLY | O_DIRECTORY, "refused"},
      {"dot dot", {"a", "..", "a"}, O_RDONLY | O_DIRECTORY, "refused"},
      {"slash in a name", {"a/b", "file"}, O_RDONLY, "refused"},
      {"missing", {"a", "b", "none"}, O_RDONLY, "refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenedText(base, c.names, c.flags), c.expected) << c.what;

  // Created new, 0600, only through real folders; an existing link is not
  // written through.
  EXPECT_EQ(OpenedText(base, {"a", "b", "new"}, O_WRONLY | O_CREAT | O_EXCL), "opened");
  struct stat st;
  ASSERT_EQ(stat((base + "/a/b/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(OpenedText(base, {"a", "b", "lfile"}, O_WRONLY | O_TRUNC), "refused");
  EXPECT_EQ(testsupport::ReadFile(outside + "/file"), "secret");
}

std::string Shared() { return OS_GetPathName(OS_PATH_SHARED); }

// Names the service account for one test and restores the test's own.
class ServiceNamed {
 public:
  ServiceNamed() {
    if (const char* v = std::getenv("VELMORA_SERVICE_USER")) saved_ = v;
  }
  ~ServiceNamed() {
    if (saved_.empty()) unsetenv("VELMORA_SERVICE_USER");
    else setenv("VELMORA_SERVICE_USER", saved_.c_str(), 1);
  }

 private:
  std::string saved_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SharedFolders, StickyOpenToAllAndNeverALink) {
  const std::string velmora = Shared() + "/Velmora";
  fs::remove_all(velmora);
  ASSERT_EQ(OS_MakeSharedFolders(), 1);
  for (const std::string& dir : {Shared(), velmora, velmora + "/spool", velmora + "/gamut"})
    EXPECT_EQ(ModeOf(dir), 01777u) << dir;
  // An older folder left closed or without the sticky bit is repaired by
  // its owner.
  ASSERT_EQ(chmod((velmora + "/spool").c_str(), 0777), 0);
  ASSERT_EQ(chmod(velmora.c_str(), 0755), 0);
  ASSERT_EQ(OS_MakeSharedFolders(), 1);
  EXPECT_EQ(ModeOf(velmora), 01777u);
  EXPECT_EQ(ModeOf(velmora + "/spool"), 01777u);
  // A link in the place of a shared folder is refused, not followed.
  const std::string elsewhere = testsupport::NewFolder("elsewhere");
  fs::remove_all(velmora + "/gamut");
  fs::create_directory_symlink(elsewhere, velmora + "/gamut");
  char failed[300] = "unchanged";
  EXPECT_EQ(OS_MakeSharedFolders(failed, sizeof failed), 0);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(std::string(failed), velmora + "/gamut") << "the folder at fault is named";
  EXPECT_EQ(ModeOf(elsewhere), 0755u);
  fs::remove(velmora + "/gamut");
  EXPECT_EQ(OS_MakeSharedFolders(failed, sizeof failed), 1);
  EXPECT_STREQ(failed, "");
}

TEST(SharedFolders, RootGivesThemToTheServiceAndAnotherAccountStillWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string velmora = Shared() + "/Velmora";
  fs::remove_all(velmora);
  fs::create_directories(Shared());
  // Root ran a program of the suite before: "Velmora" closed to others.
  ASSERT_EQ(mkdir(velmora.c_str(), 0755), 0);
  ServiceNamed restore;
  setenv("VELMORA_SERVICE_USER", "nobody", 1);
  ASSERT_EQ(OS_MakeSharedFolders(), 1);
  for (const std::string& dir : {velmora, velmora + "/spool", velmora + "/gamut"}) {
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << dir;
    EXPECT_EQ(st.st_mode & 07777, 01777u) << dir;
  }
  // A normal account then makes its own folder and writes in the spool.
  EXPECT_EQ(testsupport::RunAs(65533, [] {
              if (OS_MakeSharedFolders() != 1) return 1;
              if (mkdir((Shared() + "/Velmora/someone").c_str(), 0700) != 0) return 2;
              return testsupport::WriteFile(Shared() + "/Velmora/spool/00000001.zko", "x") ? 0 : 3;
            }),
            0);
}

TEST(ServiceAccount, NamedInOnePlaceAndTakenOnForGood) {
  ServiceNamed restore;
  unsetenv("VELMORA_SERVICE_USER");
  EXPECT_STREQ(OS_ServiceAccount(), "velmora");
  setenv("VELMORA_SERVICE_USER", "printing", 1);
  EXPECT_STREQ(OS_ServiceAccount(), "printing");
  if (geteuid() != 0) {
    // Not root: nothing to leave, whatever the account.
    char message[200];
    EXPECT_EQ(OS_BecomeService(message, sizeof message), 1);
    GTEST_SKIP() << "taking on the account needs root";
  }
  struct Case {
    const char* account;
    int result;
    const char* message;
    uid_t uid;
  } cases[] = {
      {"nobody", 1, "", 65534},
      {"no-such-account-here", 0, "the print service's account \"no-such-account-here\" does not exist", 0},
  };
  for (const Case& c : cases) {
    setenv("VELMORA_SERVICE_USER", c.account, 1);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipefd[0]);
      char message[200] = {};
      const int r = OS_BecomeService(message, sizeof message);
      // Back to root is impossible once the account is taken on.
      const bool stuck = setuid(0) != 0 && seteuid(0) != 0 && getuid() == c.uid && geteuid() == c.uid &&
                         getgroups(0, nullptr) == 0 && std::getenv("USER") == std::string(c.account);
      const std::string text = std::to_string(r) + "|" + message + "|" + (r && !stuck ? "root kept" : "");
      (void)!write(pipefd[1], text.data(), text.size());
      _exit(0);
    }
    close(pipefd[1]);
    char buf[300] = {};
    size_t got = 0;
    ssize_t n;
    while ((n = read(pipefd[0], buf + got, sizeof buf - 1 - got)) > 0) got += static_cast<size_t>(n);
    close(pipefd[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(std::string(buf), std::to_string(c.result) + "|" + c.message + "|") << c.account;
  }
}

}  // namespace
