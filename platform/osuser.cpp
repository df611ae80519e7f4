// Platform layer, the user's own folder: "%s/Velmora/<user name>" of the
// shared folder, made 0700, where every program of the suite keeps the
// user's settings files (preferences, recent files, instrument choice).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

char user_folder[512];
int user_folder_state = 0;  // 0 not looked at, 1 usable, -1 none

// A user name as one path component: no "/", not "." or "..", not empty.
int NameIsComponent(const char* name) {
  if (!name || !*name || std::strlen(name) > 64) return 0;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
  return std::strchr(name, '/') == nullptr;
}

// The folder is the user's own: a real folder (not a link), owned by the
// user, nobody else may write into it.
int FolderIsOwn(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (st.st_uid != geteuid()) return 0;
  if (st.st_mode & 022) {
    // Our own folder left open by an older version: close it.
    if (chmod(path, 0700) != 0) return 0;
  }
  return 1;
}

}  // namespace

const char* OS_UserFolder() {
  if (user_folder_state == 1) {
    if (FolderIsOwn(user_folder)) return user_folder;
    user_folder_state = 0;
  }
  user_folder[0] = 0;
  const char* shared = OS_GetPathName(OS_PATH_SHARED);
  const char* user = OS_GetUserName();
  char uid_name[24];
  if (!NameIsComponent(user)) {
    std::snprintf(uid_name, sizeof uid_name, "uid%u", static_cast<unsigned>(geteuid()));
    user = uid_name;
  }
  // The shared folders, made as the print services make them; the user's
  // folder is made below "Velmora" even when another of them is not
  // writable.
  (void)OS_MakeSharedFolders();
  char base[512];
  int n = std::snprintf(base, sizeof base, "%s/Velmora", shared);
  if (n <= 0 || n >= static_cast<int>(sizeof base)) return user_folder;
  n = std::snprintf(user_folder, sizeof user_folder, "%s/%s", base, user);
  if (n <= 0 || n >= static_cast<int>(sizeof user_folder)) {
    user_folder[0] = 0;
    return user_folder;
  }
  if (mkdir(user_folder, 0700) != 0 && errno != EEXIST) {
    user_folder[0] = 0;
    user_folder_state = -1;
    return user_folder;
  }
  if (!FolderIsOwn(user_folder)) {
    std::fprintf(stderr, "Velmora: %s is not your own folder; settings are not kept\n",
                 user_folder);
    user_folder[0] = 0;
    user_folder_state = -1;
    return user_folder;
  }
  user_folder_state = 1;
  return user_folder;
}

long OS_ReadUserFile(const char* name, void* buffer, size_t size) {
  const char* folder = OS_UserFolder();
  if (!*folder || !name || !*name) return -1;
  char path[700];
  int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) return -1;
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 022)) {
    close(fd);
    return -1;
  }
  const ssize_t got = OS_ReadFull(fd, buffer, size);
  close(fd);
  return got < 0 ? -1 : static_cast<long>(got);
}

int OS_WriteUserFile(const char* name, const void* buffer, size_t size) {
  const char* folder = OS_UserFolder();
  if (!*folder || !name || !*name) return 0;
  char path[700];
  int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) return 0;
  return OS_ReplaceFile(path, buffer, size, 0600);
}


int OS_RemoveUserFile(const char* name) {
  const char* folder = OS_UserFolder();
  if (!*folder || !name || !*name || std::strchr(name, '/')) return 0;
  char path[700];
  const int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) return 0;
  return unlink(path) == 0 || errno == ENOENT;
}
