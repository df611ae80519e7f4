// Platform layer, the print service's side: the account the print services
// run as, the folders every user shares with them ("Velmora" of the shared
// folder with its spool and gamut folders), and opening files below folders
// that others may write without following a link anywhere on the way.
//
// Folder rules: the shared folder, "Velmora", "spool" and "gamut" are
// sticky (01777): every user creates files and folders there, nobody moves,
// removes or replaces another's. Made by root they belong to the service
// account, so that a user's "Velmora" or spool never stands in their place.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

constexpr const char* kServiceAccount = "velmora";
constexpr mode_t kSharedMode = 01777;

// The service account's ids; 0 when the account does not exist.
int ServiceIds(uid_t* uid, gid_t* gid) {
  const passwd* pw = getpwnam(OS_ServiceAccount());
  if (!pw) return 0;
  *uid = pw->pw_uid;
  *gid = pw->pw_gid;
  return 1;
}

// Makes one shared folder (or repairs it, as root): a real folder, sticky
// and open to all, owned by owner when owner is not -1. 0 with errno set
// when it is a link or something else, or cannot be made.
int MakeShared(const char* path, uid_t owner, gid_t group) {
  if (mkdir(path, kSharedMode) != 0 && errno != EEXIST) return 0;
  struct stat st;
  if (lstat(path, &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return 0;
  }
  const bool mine = st.st_uid == geteuid();
  if (owner != static_cast<uid_t>(-1) && (st.st_uid != owner || st.st_gid != group)) {
    if (lchown(path, owner, group) != 0) return 0;
    if (lstat(path, &st) != 0) return 0;
  }
  // Only the owner (or root) sets the mode; a folder of another user is
  // taken as it is.
  if ((mine || geteuid() == 0) && (st.st_mode & 07777) != kSharedMode && chmod(path, kSharedMode) != 0)
    return 0;
  return 1;
}

}  // namespace

const char* OS_ServiceAccount() {
  const char* name = std::getenv("VELMORA_SERVICE_USER");
  return name && *name ? name : kServiceAccount;
}

int OS_BecomeService(char* message, size_t size) {
  if (size) message[0] = 0;
  if (geteuid() != 0 && getuid() != 0) return 1;
  const passwd* pw = getpwnam(OS_ServiceAccount());
  if (!pw) {
    std::snprintf(message, size, "the print service's account \"%s\" does not exist",
                  OS_ServiceAccount());
    return 0;
  }
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  const std::string home = pw->pw_dir ? pw->pw_dir : "/";
  const std::string name = pw->pw_name;
  if (uid == 0) return 1;  // named root on purpose: nothing to leave
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    std::snprintf(message, size, "cannot take on the account \"%s\": %s", name.c_str(),
                  std::strerror(errno));
    return 0;
  }
  // Root's rights must be gone for good: no way back to uid or gid 0.
  if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid ||
      setuid(0) == 0 || setgid(0) == 0) {
    std::snprintf(message, size, "the account \"%s\" kept root's rights", name.c_str());
    return 0;
  }
  setenv("USER", name.c_str(), 1);
  setenv("LOGNAME", name.c_str(), 1);
  return 1;
}

int OS_MakeSharedFolders(char* failed, size_t size) {
  if (failed && size) failed[0] = 0;
  // Names the folder at fault, errno kept for the caller.
  auto fail = [&](const std::string& folder) {
    const int saved = errno;
    if (failed && size) std::snprintf(failed, size, "%s", folder.c_str());
    errno = saved;
    return 0;
  };
  char shared[256];
  if (!OS_SystemPath("/Users/Shared", shared, sizeof shared)) {
    errno = ENAMETOOLONG;
    return 0;
  }
  const std::string base = std::string(shared) + "/Velmora";
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (geteuid() == 0 && !ServiceIds(&uid, &gid)) {
    uid = static_cast<uid_t>(-1);  // no such account: root keeps them
    gid = static_cast<gid_t>(-1);
  }
  // The folders above the shared folder, on a fresh machine or below a
  // private root.
  std::string part;
  for (size_t at = base.find('/', 1); at != std::string::npos; at = base.find('/', at + 1)) {
    part = base.substr(0, at);
    if (part == shared) break;
    if (mkdir(part.c_str(), 0755) == 0) chmod(part.c_str(), 0755);
    else if (errno != EEXIST) return fail(part);
  }
  // The shared folder is everyone's, like the system's own; root leaves its
  // owner as it is.
  if (!MakeShared(shared, static_cast<uid_t>(-1), static_cast<gid_t>(-1))) return fail(shared);
  for (const std::string& dir : {base, base + "/spool", base + "/gamut"})
    if (!MakeShared(dir.c_str(), uid, gid)) return fail(dir);
  for (const std::string& dir : {base, base + "/spool", base + "/gamut"})
    if (access(dir.c_str(), W_OK | X_OK) != 0) return fail(dir);
  return 1;
}

int OS_OpenBelow(const char* folder, const char* const* names, int count, int flags) {
  if (!folder || !*folder || count < 1) {
    errno = EINVAL;
    return -1;
  }
  for (int i = 0; i < count; ++i)
    if (!names[i] || !*names[i] || std::strchr(names[i], '/') || std::strcmp(names[i], ".") == 0 ||
        std::strcmp(names[i], "..") == 0) {
      errno = EINVAL;
      return -1;
    }
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < count - 1 && fd >= 0; ++i) {
    const int next = openat(fd, names[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    close(fd);
    fd = next;
    errno = saved;
  }
  if (fd < 0) return -1;
  // Non-blocking: a FIFO in a file's place never holds the caller.
  const int want_dir = flags & O_DIRECTORY;
  const int file = openat(fd, names[count - 1], flags | O_NOFOLLOW | O_CLOEXEC | (want_dir ? 0 : O_NONBLOCK), 0600);
  int saved = errno;
  close(fd);
  if (file < 0) {
    errno = saved;
    return -1;
  }
  struct stat st;
  if (fstat(file, &st) != 0 || (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
    close(file);
    errno = want_dir ? ENOTDIR : EINVAL;
    return -1;
  }
  if (!want_dir) {
    // Blocking again for the reads and writes that follow.
    const int fl = fcntl(file, F_GETFL);
    if (fl >= 0) fcntl(file, F_SETFL, fl & ~O_NONBLOCK);
  }
  return file;
}
