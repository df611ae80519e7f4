/*
 * Checks the platform's folder, registry, user-name and file-replacement calls against real files
 * below the test root. Some answers are computed once per process, so tests that need another
 * executable location or environment start the probe program and compare the lines it prints. The
 * environment is shared by the whole process, and a variable changed in one test is seen by later
 * ones and by the children they start.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "testsupport/testsupport.h"

namespace {

// Runs the program to its end and returns all it printed. A failed start is reported and gives an
// empty string; the exit status is not looked at.
std::string RunProbe(const std::string& exe, const char* arg1 = nullptr, const char* arg2 = nullptr) {
  OsPipe* p = OS_StartPipe(exe.c_str(), arg1, arg2, nullptr);
  EXPECT_NE(p, nullptr);
  if (!p) return {};
  std::string out;
  char c;
  while (OS_ReadPipe(p, &c, 1) == 1) out += c;
  // The pid is copied first because p must not be read after the close. Output is drained before
  // the wait, so the child cannot hang on a full pipe.
  int pid = p->pid;
  OS_ClosePipe(p);
  OS_WaitProcess(pid);
  return out;
}

// Keeps the set-id and sticky bits along with the nine permission bits. A path that stat cannot
// read gives 0, the same as a file without any permissions.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(StandardFolders, FollowRootAndHome) {
  const std::string root = testsupport::Root();
  EXPECT_EQ(std::string(OS_GetPathName(OS_PATH_SHARED)), root + "/Users/Shared");
  std::string temp = OS_GetPathName(OS_PATH_TEMP);
  EXPECT_EQ(temp, root + "/var/tmp/Kalvion");
  // The sticky bit lets all users create files here while each can remove only their own.
  EXPECT_EQ(ModeOf(temp), 01777u);
  std::string home = OS_GetPathName(OS_PATH_HOME);
  EXPECT_EQ(std::string(OS_GetPathName(OS_PATH_DOCUMENTS)), home + "/Documents");
  EXPECT_EQ(std::string(OS_GetPathName(OS_PATH_DESKTOP)), home + "/Desktop");
  setenv("HOME", "/elsewhere", 1);  // computed once
  EXPECT_EQ(std::string(OS_GetPathName(OS_PATH_HOME)), home);
  EXPECT_STREQ(OS_GetPathName(OS_PATH_NONE), "");
  // Kinds outside the known range give an empty string, not null, so the result can be used as a C
  // string.
  EXPECT_STREQ(OS_GetPathName(9), "");
  EXPECT_STREQ(OS_GetPathName(-1), "");
}

TEST(StandardFolders, BundleRule) {
  std::string bundle = testsupport::NewFolder("Apps") + "/Suite";
  std::string macos = bundle + "/VelmoraX.app/Contents/MacOS";
  std::filesystem::create_directories(macos);
  std::filesystem::copy_file(PROBE_PATH, macos + "/VelmoraX");
  std::string out = RunProbe(macos + "/VelmoraX");
  // For the bundle folder three parts are dropped from the program's folder: "MacOS", "Contents"
  // and "VelmoraX.app". The other two lines still start from the folder of the executable.
  EXPECT_EQ(out, bundle + "\n" + macos + "\n" + macos + "/../Resources\n");

  // Outside a bundle, kind 0 is the executable's own folder.
  std::string plain = testsupport::NewFolder("bin");
  std::filesystem::copy_file(PROBE_PATH, plain + "/probe");
  EXPECT_EQ(RunProbe(plain + "/probe"), plain + "\n" + plain + "\n" + plain + "/../Resources\n");
}

TEST(TempFile, UniqueHiddenNames) {
  std::string temp = OS_GetPathName(OS_PATH_TEMP);
  std::string a = OS_TempFile("undo");
  // rfind with position 0 tests for a prefix: the name lies directly in the temp folder and starts
  // with a dot, which hides it.
  ASSERT_EQ(a.rfind(temp + "/.", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 5), ".undo");
  // The call only hands out a name. Creating the file gives the loop below something to avoid; the
  // names in the loop are not created, so they are not compared with each other.
  testsupport::WriteFile(a, "x");
  // Same seed, same second: the next names still never name an existing file.
  for (int i = 0; i < 50; ++i) {
    std::string b = OS_TempFile("undo");
    EXPECT_NE(b, a);
    EXPECT_NE(access(b.c_str(), F_OK), 0);
  }
}

TEST(SharedFiles, ModesTimesAndFolders) {
  std::string d = testsupport::NewFolder("shared");
  std::string f = d + "/f";
  testsupport::WriteFile(f, "x");
  // Starting from 0600 makes the change visible. A file becomes 0666, while a folder also needs
  // the execute bits to be entered and becomes 0777.
  chmod(f.c_str(), 0600);
  EXPECT_EQ(OS_SetFileShared(f.c_str()), 0);
  EXPECT_EQ(ModeOf(f), 0666u);
  EXPECT_EQ(OS_SetFileShared(d.c_str()), 0);
  EXPECT_EQ(ModeOf(d), 0777u);
  EXPECT_EQ(OS_SetFileShared((d + "/missing").c_str()), -1);

  // Access time comes first and modification time second; the different values catch a swap.
  EXPECT_EQ(OS_SetFileTime(f.c_str(), 1000, 2000), 0);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 2000);
  EXPECT_EQ(st.st_atime, 1000);
  // A missing file is not reported here, unlike OS_SetFileShared, which returns -1 for one.
  EXPECT_EQ(OS_SetFileTime((d + "/missing").c_str(), 1, 1), 0);

  // 1 means that this call created the folder. One that exists already and one whose parent is
  // missing both give 0.
  EXPECT_EQ(OS_CreateDirectory((d + "/new").c_str()), 1);
  EXPECT_EQ(OS_CreateDirectory((d + "/new").c_str()), 0);
  EXPECT_EQ(OS_CreateDirectory((d + "/no/such").c_str()), 0);

  int64_t total = -1, free_bytes = -1;
  OS_DiskInfo(&total, &free_bytes);
  EXPECT_GT(total, 0);
  EXPECT_LE(free_bytes, total);
  OS_DiskInfo(nullptr, nullptr);
}

// Makes sure the registry folder exists below the shared folder. It is not emptied between tests,
// so entries with the same name carry over unless a test rewrites or removes them.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Kalvion";
    std::filesystem::create_directories(folder_);
  }
  std::string folder_;
};

TEST_F(Registry, RoundTripFromABundle) {
  std::string bundle = testsupport::NewFolder("Inst");
  std::string macos = bundle + "/VelmoraX.app/Contents/MacOS";
  std::filesystem::create_directories(macos);
  std::filesystem::copy_file(PROBE_PATH, macos + "/VelmoraX");
  // The entry records the bundle folder of the process that registers, so a copy of the probe
  // inside a bundle has to make the call. This process then reads the result back.
  int pid = OS_StartProcess((macos + "/VelmoraX").c_str(), "register", "Velmora", nullptr);
  EXPECT_EQ(OS_WaitProcess(pid), 0);
  EXPECT_EQ(std::string(OS_GetAppPath("Velmora")), bundle);
  std::string file = folder_ + "/Velmora";
  EXPECT_EQ(ModeOf(file) & 022, 0u);  // not writable by others
  EXPECT_EQ(testsupport::ReadFile(file), bundle);  // no line end
  EXPECT_EQ(std::string(OS_GetAppPath(nullptr)), OS_GetPathName(OS_PATH_BUNDLE_FOLDER));
}

TEST_F(Registry, LineEndsAndLongLines) {
  struct Case {
    std::string content;
    std::string want;
  } cases[] = {
      {"/opt/suite\r\n", "/opt/suite"},
      {"/opt/suite\nsecond line\n", "/opt/suite"},
      {"/opt/suite", "/opt/suite"},
      {std::string(1000, 'p') + "\n", std::string(255, 'p')},
      {"", ""},
  };
  // The value is the first line without its "\r\n" or "\n", cut to 255 characters (1000 in the
  // table's long row). An empty file gives an empty string, not the entry's own path that a
  // refusal gives.
  for (const Case& c : cases) {
    std::string file = folder_ + "/App";
    unlink(file.c_str());
    testsupport::WriteFile(file, c.content);
    // Sets the mode outright, since a loose umask could leave the file writable by the group, and
    // such an entry is refused.
    chmod(file.c_str(), 0644);
    EXPECT_EQ(std::string(OS_GetAppPath("App")), c.want);
  }
}

// A FIFO planted under the registry's name is refused at once: the reader
// never waits for a writer.
TEST_F(Registry, AFifoIsRefusedWithoutWaiting) {
  const std::string fifo = folder_ + "/Piped";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // If the open did wait for a writer, the alarm would end the child by a signal, WIFEXITED
    // would be false and the test would fail instead of hanging.
    alarm(5);
    _exit(std::string(OS_GetAppPath("Piped")) == fifo ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Registry, RefusesUnsafeOrMissingFiles) {
  std::string missing = folder_ + "/Nothing";
  // Refusal has no error code: the caller gets the path of the entry itself. The checks below tell
  // a refused entry from an accepted one by that.
  EXPECT_EQ(std::string(OS_GetAppPath("Nothing")), missing);

  std::string file = folder_ + "/Open";
  testsupport::WriteFile(file, "/evil");
  // Write permission for the group alone (0664) is enough for refusal; with 0644 the same content
  // is accepted.
  chmod(file.c_str(), 0666);
  EXPECT_EQ(std::string(OS_GetAppPath("Open")), file);
  chmod(file.c_str(), 0664);
  EXPECT_EQ(std::string(OS_GetAppPath("Open")), file);
  chmod(file.c_str(), 0644);
  EXPECT_EQ(std::string(OS_GetAppPath("Open")), "/evil");
  // Only root can give a file to another owner, so this part is skipped for ordinary users. The
  // owner is put back because the link check below needs a target that would be accepted.
  if (geteuid() == 0) {  // owned by neither root nor the caller
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    EXPECT_EQ(std::string(OS_GetAppPath("Open")), file);
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
  }

  // A link is not followed, and names are plain file names.
  symlink(file.c_str(), (folder_ + "/Link").c_str());
  EXPECT_EQ(std::string(OS_GetAppPath("Link")), folder_ + "/Link");
  // This path leads to the accepted "Open" entry, so getting the path back shows that the name was
  // refused for its slashes and not for the file.
  EXPECT_EQ(std::string(OS_GetAppPath("../Kalvion/Open")), folder_ + "/../Kalvion/Open");
  EXPECT_NE(OS_SetAppPath("../x"), 0);
  EXPECT_NE(OS_SetAppPath(""), 0);
}

TEST_F(Registry, RewritesAnExistingEntry) {
  std::string file = folder_ + "/Velmora";
  testsupport::WriteFile(file, "/old/place\n");
  EXPECT_EQ(OS_SetAppPath("Velmora"), 0);
  EXPECT_EQ(std::string(OS_GetAppPath("Velmora")), OS_GetPathName(OS_PATH_BUNDLE_FOLDER));
  // The folder itself stays writable by all users, unlike the entries in it, which lose write
  // permission for group and others.
  EXPECT_EQ(ModeOf(folder_) & 0777, 0777u);
}

// USER names the user; without it (or empty) the account's own name, so
// that the per-user folder is not shared under "nobody".
TEST(UserName, FromEnvironmentElseTheAccount) {
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  // Copied because getpwuid returns storage that a later call may overwrite.
  const std::string own = account->pw_name;
  const char* u = std::getenv("USER");
  EXPECT_STREQ(OS_GetUserName(), u && *u ? u : own.c_str());
  // Copied because setenv may invalidate the pointer from getenv. Afterwards u only tells whether
  // the variable was set at all.
  const std::string saved = u ? u : "";
  struct Case {
    const char* user;  // null: unset
    std::string expected;
  };
  const Case cases[] = {{"carla", "carla"}, {nullptr, own}, {"", own}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user ? c.user : "(unset)");
    if (c.user) setenv("USER", c.user, 1);
    else unsetenv("USER");
    EXPECT_EQ(RunProbe(PROBE_PATH, "user"), c.expected + "\n");
  }
  if (u) setenv("USER", saved.c_str(), 1);
  else unsetenv("USER");
}

TEST(SystemPath, RootedAndBounded) {
  char buf[512];
  ASSERT_EQ(OS_SystemPath("/usr/lib/Velmora", buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), testsupport::Root() + "/usr/lib/Velmora");
  // A path that does not fit gives 0 and an empty buffer, not a shortened path that could name
  // something else.
  EXPECT_EQ(OS_SystemPath("/usr/lib/Velmora", buf, 4), 0);
  EXPECT_STREQ(buf, "");
}

}  // namespace

namespace {

TEST(ReplaceFile, ReplacesWholeOrKeepsThePrevious) {
  std::string d = testsupport::NewFolder("replace");
  std::string f = d + "/target.spl";
  ASSERT_EQ(OS_ReplaceFile(f.c_str(), "first", 5, 0640), 1);
  EXPECT_EQ(testsupport::ReadFile(f), "first");
  EXPECT_EQ(ModeOf(f), 0640u);
  ASSERT_EQ(OS_ReplaceFile(f.c_str(), "second!", 7, 0666), 1);
  EXPECT_EQ(testsupport::ReadFile(f), "second!");
  // The mode asked for is set exactly: a common umask of 022 would have left 0644. The mode of the
  // replaced file, 0640, is not carried over.
  EXPECT_EQ(ModeOf(f), 0666u);

  // A target that cannot be replaced (a folder in its place) keeps what is
  // there, and no temporary file is left behind.
  std::string sub = d + "/sub";
  mkdir(sub.c_str(), 0755);
  testsupport::WriteFile(sub + "/keep", "kept");
  EXPECT_EQ(OS_ReplaceFile(sub.c_str(), "x", 1, 0644), 0);
  EXPECT_EQ(testsupport::ReadFile(sub + "/keep"), "kept");
  EXPECT_EQ(OS_ReplaceFile((d + "/missing/f").c_str(), "x", 1, 0644), 0);
  int count = 0;
  // Hidden files are included so that a leftover temporary file would be counted. "sub" is a
  // folder and stays out, which leaves the target alone.
  OsFileEntry* list = OS_ListDir(d.c_str(), "*", &count, OS_LIST_FILES | OS_LIST_HIDDEN, OS_SORT_NAME);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(list[0].name, "target.spl");
  OS_ListFree(list);
}

}  // namespace

namespace {

TEST(StandardFolders, RootsThatCannotBeUsedAreRefused) {
  const std::string saved = testsupport::Root();
  struct Case {
    const char* label;
    std::string root;  // "-" unsets
    int usable;
  };
  // The limit counts the leading slash: "/" plus OS_ROOT_MAX - 1 characters is exactly OS_ROOT_MAX
  // and usable, one more is refused. An unset or empty variable is usable too.
  const Case cases[] = {
      {"unset", "-", 1},
      {"empty", "", 1},
      {"the test's root", saved, 1},
      {"relative", "Users/me/root", 0},
      {"longest", "/" + std::string(OS_ROOT_MAX - 1, 'r'), 1},
      {"one byte too long", "/" + std::string(OS_ROOT_MAX, 'r'), 0},
      {"far too long", "/" + std::string(400, 'r'), 0},
  };
  for (const Case& c : cases) {
    if (c.root == "-")
      unsetenv("VELMORA_ROOT");
    else
      setenv("VELMORA_ROOT", c.root.c_str(), 1);
    char message[200] = "untouched";
    EXPECT_EQ(OS_CheckRoot(message, sizeof message), c.usable) << c.label;
    if (!c.usable) {
      EXPECT_NE(std::string(message).find("VELMORA_ROOT"), std::string::npos) << message;
    }
    // A message that does not fit is cut, never written past its buffer.
    char tiny[8] = "1234567";
    OS_CheckRoot(tiny, sizeof tiny);
    EXPECT_EQ(tiny[7], 0) << c.label;
  }
  // Later tests find their files through this variable, so the root has to be put back before the
  // test ends.
  setenv("VELMORA_ROOT", saved.c_str(), 1);
}

}  // namespace

namespace {

// Documents and Desktop from the user's XDG folder table, as xdg-user-dir
// reads it, in a fresh process each (the folders are computed once).
TEST(StandardFolders, DocumentsAndDesktopFollowTheUsersXdgFolders) {
  const std::string home = testsupport::NewFolder("home");
  const std::string config = testsupport::NewFolder("config");
  struct Case {
    const char* label;
    const char* table;        // user-dirs.dirs, null: none
    bool in_config_home;      // the table in $XDG_CONFIG_HOME, else ~/.config
    std::string documents, desktop;
  };
  // A later line replaces an earlier one for the same key, so "$HOME/old" gives way to the folder
  // with the quotes. "$HOME/" loses its slash and becomes home itself, and "$HOMEX/a" does not
  // count as starting with $HOME.
  const Case cases[] = {
      {"no table", nullptr, false, home + "/Documents", home + "/Desktop"},
      {"German folders",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
       false, home + "/Dokumente", home + "/Schreibtisch"},
      {"in XDG_CONFIG_HOME, absolute, with a trailing slash",
       "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\nXDG_DESKTOP_DIR=\"$HOME/My Desk\"\n", true, "/srv/docs",
       home + "/My Desk"},
      {"the last line wins, escapes undone",
       "XDG_DOCUMENTS_DIR=\"$HOME/old\"\n  XDG_DOCUMENTS_DIR = \"$HOME/Say \\\"hi\\\"\"\n", false,
       home + "/Say \"hi\"", home + "/Desktop"},
      {"the desktop disabled: home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", false, home + "/Documents",
       home},
      {"neither below home nor absolute, or unquoted: not used",
       "XDG_DOCUMENTS_DIR=\"Documents2\"\nXDG_DESKTOP_DIR=$HOME/Bare\nXDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n",
       false, home + "/Documents", home + "/Desktop"},
  };
  const char* saved_home = std::getenv("HOME");
  const std::string keep_home = saved_home ? saved_home : "";
  std::filesystem::create_directories(home + "/.config");
  for (const Case& c : cases) {
    // Both places are cleared for each row, so a table from an earlier row cannot answer for this
    // one.
    std::filesystem::remove(home + "/.config/user-dirs.dirs");
    std::filesystem::remove(config + "/user-dirs.dirs");
    if (c.table) testsupport::WriteFile((c.in_config_home ? config : home + "/.config") + "/user-dirs.dirs", c.table);
    setenv("HOME", home.c_str(), 1);
    if (c.in_config_home)
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    // The child inherits the variables set above and computes its folders afresh, which this
    // process could not do a second time.
    const std::string out = RunProbe(PROBE_PATH, "user-folders");
    EXPECT_EQ(out, c.documents + "\n" + c.desktop + "\n") << c.label;
  }
  unsetenv("XDG_CONFIG_HOME");
  if (saved_home)
    setenv("HOME", keep_home.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
