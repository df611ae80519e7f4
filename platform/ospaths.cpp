// Standard folders, temporary names, shared files and the application-path
// registry. Keeps one static buffer per standard-folder kind (computed once),
// one for temporary names, one for registry readings and one for the user name.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

constexpr size_t kPathBuf = 256;
constexpr int kKinds = 9;

char g_paths[kKinds][kPathBuf];
bool g_have[kKinds];

// Copies text into a path buffer; false when it does not fit.
bool CopyPath(char* out, const std::string& text) {
  if (text.size() >= kPathBuf) {
    out[0] = 0;
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return buf;
}

std::string Dirname(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

std::string Rooted(const char* path) {
  const char* root = std::getenv("VELMORA_ROOT");
  if (root && *root) return std::string(root) + path;
  return path;
}

// A folder of the user's XDG folder table ("user-dirs.dirs" in
// $XDG_CONFIG_HOME, else ~/.config, as xdg-user-dir and GLib read it): the
// last line KEY="$HOME/..." or KEY="/...", unquoted and unescaped; home/name
// when the table has none.
std::string UserDir(const char* key, const char* name) {
  const std::string home = OS_GetPathName(OS_PATH_HOME);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string table =
      (config && config[0] == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::string found;
  FILE* f = std::fopen(table.c_str(), "re");
  if (f) {
    char line[1024];
    const size_t key_len = std::strlen(key);
    for (int n = 0; n < 1000 && std::fgets(line, sizeof line, f); ++n) {
      const char* p = line;
      while (*p == ' ' || *p == '\t') ++p;
      if (std::strncmp(p, key, key_len) != 0) continue;
      p += key_len;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p++ != '=') continue;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p++ != '"') continue;
      std::string value;
      bool closed = false;
      for (; *p; ++p) {
        if (*p == '"') {
          closed = true;
          break;
        }
        if (*p == '\\' && p[1]) ++p;
        value += *p;
      }
      if (!closed) continue;
      std::string path;
      if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        path = home + value.substr(5);
      else if (!value.empty() && value[0] == '/')
        path = value;
      else
        continue;  // neither below home nor absolute: not a folder of the table
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      found = path;
    }
    std::fclose(f);
  }
  return found.empty() ? home + "/" + name : found;
}

std::string ComputeKind(int kind) {
  switch (kind) {
    case OS_PATH_BUNDLE_FOLDER: {
      std::string exe = ExecutablePath();
      size_t at = exe.find(".app/Contents/MacOS");
      if (at == std::string::npos) return Dirname(exe);
      return Dirname(exe.substr(0, at));
    }
    case OS_PATH_HOME: {
      const char* home = std::getenv("HOME");
      return home ? home : "/";
    }
    case OS_PATH_TEMP: {
      std::string temp = Rooted("/var/tmp/Kalvion");
      if (mkdir(temp.c_str(), 0777) != 0 && errno == ENOENT) {
        // The parent may be missing below a private root.
        std::string parent = Dirname(temp);
        std::string grand = Dirname(parent);
        mkdir(grand.c_str(), 0755);
        mkdir(parent.c_str(), 01777);
        mkdir(temp.c_str(), 0777);
      }
      // Shared by every user: world-writable with the sticky bit, so that no
      // user can remove or replace another user's files.
      struct stat st;
      if (lstat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
          (st.st_uid == geteuid() || geteuid() == 0))
        chmod(temp.c_str(), 01777);
      return temp;
    }
    case OS_PATH_SHARED:
      return Rooted("/Users/Shared");
    case OS_PATH_DOCUMENTS:
      return UserDir("XDG_DOCUMENTS_DIR", "Documents");
    case OS_PATH_DESKTOP:
      return UserDir("XDG_DESKTOP_DIR", "Desktop");
    case OS_PATH_EXECUTABLE:
      return Dirname(ExecutablePath());
    case OS_PATH_RESOURCES:
      return Dirname(ExecutablePath()) + "/../Resources";
    default:
      return {};
  }
}

}  // namespace

const char* OS_GetPathName(int kind) {
  if (kind < 0 || kind >= kKinds) return "";
  if (!g_have[kind]) {
    CopyPath(g_paths[kind], ComputeKind(kind));
    g_have[kind] = true;
  }
  return g_paths[kind];
}

int OS_CheckRoot(char* message, size_t size) {
  const char* root = std::getenv("VELMORA_ROOT");
  const char* why = nullptr;
  if (!root || !*root) return 1;
  if (root[0] != '/')
    why = "is not an absolute path";
  else if (std::strlen(root) > OS_ROOT_MAX)
    why = "is too long";
  if (!why) return 1;
  if (size) snprintf(message, size, "VELMORA_ROOT %s (at most %zu bytes): %.60s%s", why, OS_ROOT_MAX, root,
                     std::strlen(root) > 60 ? "..." : "");
  return 0;
}

int OS_SystemPath(const char* path, char* out, size_t size) {
  std::string full = Rooted(path);
  if (full.size() >= size) {
    if (size) out[0] = 0;
    return 0;
  }
  std::memcpy(out, full.c_str(), full.size() + 1);
  return 1;
}

const char* OS_TempFile(const char* extension) {
  static char name[kPathBuf + 64];
  const char* folder = OS_GetPathName(OS_PATH_TEMP);
  name[0] = 0;
  if (!*folder) return name;
  struct stat st;
  do {
    snprintf(name, sizeof name, "%s/.%X%X.%s", folder, static_cast<unsigned>(time(nullptr)),
             static_cast<unsigned>(rand()), extension ? extension : "");
  } while (lstat(name, &st) == 0);
  return name;
}

int OS_CreateDirectory(const char* path) {
  return mkdir(path, 0777) == 0 ? 1 : 0;
}

int OS_SetFileShared(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  mode_t mode = S_ISDIR(st.st_mode) ? 0777 : 0666;
  return chmod(path, mode) == 0 ? 0 : -1;
}

int OS_SetFileTime(const char* path, long access_time, long modification_time) {
  struct timeval tv[2] = {{access_time, 0}, {modification_time, 0}};
  utimes(path, tv);
  return 0;
}

void OS_DiskInfo(int64_t* total, int64_t* free_bytes) {
  if (total) *total = 0;
  if (free_bytes) *free_bytes = 0;
  struct statvfs sv;
  if (statvfs(".", &sv) != 0) return;
  if (total) *total = static_cast<int64_t>(sv.f_frsize) * static_cast<int64_t>(sv.f_blocks);
  if (free_bytes) *free_bytes = static_cast<int64_t>(sv.f_frsize) * static_cast<int64_t>(sv.f_bfree);
}

const char* OS_GetUserName() {
  static char user[kPathBuf];
  static bool have = false;
  if (!have) {
    // USER, else the name of the account the program runs as: "nobody"
    // only when the account has no name.
    const char* u = std::getenv("USER");
    if (!u || !*u) {
      const passwd* account = getpwuid(geteuid());
      u = account && account->pw_name && *account->pw_name ? account->pw_name : "nobody";
    }
    snprintf(user, sizeof user, "%s", u);
    have = true;
  }
  return user;
}

void OS_Sync() { sync(); }

namespace {

std::string RegistryFolder() { return std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Kalvion"; }

// A registry name becomes a file name: it must be a plain name.
bool RegistryNameOk(const char* name) {
  if (!name || !*name || std::strlen(name) > 200) return false;
  if (std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return false;
  return true;
}

}  // namespace

int OS_SetAppPath(const char* name) {
  std::string folder = RegistryFolder();
  std::string file = folder + "/" + (name ? name : "");
  if (!RegistryNameOk(name)) return -1;
  OS_CreateDirectory(folder.c_str());
  OS_SetFileShared(folder.c_str());

  // Replaced whole, so that a reader never sees half a path and another
  // user's file is replaced, not rewritten. Not writable by others: programs
  // started from the path it names must not be redirected by another user.
  const char* dir = OS_GetPathName(OS_PATH_BUNDLE_FOLDER);
  if (!OS_ReplaceFile(file.c_str(), dir, std::strlen(dir), 0644)) return OS_SetFileShared(file.c_str());
  return 0;
}

const char* OS_GetAppPath(const char* name) {
  static char result[kPathBuf];
  if (!name) {
    snprintf(result, sizeof result, "%s", OS_GetPathName(OS_PATH_BUNDLE_FOLDER));
    return result;
  }
  std::string file = RegistryFolder() + "/" + name;
  // On any refusal the result is the registry file's own path, as for a
  // missing file: the caller then starts nothing.
  snprintf(result, sizeof result, "%s", file.c_str());
  if (!RegistryNameOk(name)) return result;
  // Without waiting: a FIFO in the shared folder must not hold the reader.
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return result;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) ||
      (st.st_uid != 0 && st.st_uid != geteuid())) {
    close(fd);
    return result;
  }
  char line[kPathBuf];
  ssize_t n = OS_ReadFull(fd, line, sizeof line - 1);
  close(fd);
  if (n < 0) return result;
  line[n] = 0;
  char* nl = std::strchr(line, '\n');
  if (nl) nl[1] = 0;  // keep the first line only
  size_t len = std::strlen(line);
  if (len && line[len - 1] == '\n') line[--len] = 0;
  if (len && line[len - 1] == '\r') line[--len] = 0;
  std::memcpy(result, line, len + 1);
  return result;
}

int OS_ReplaceFile(const char* path, const void* data, size_t size, mode_t mode, int flags) {
  OsSafeFile* f = OS_SafeOpen(path, mode, flags);
  if (!f) return 0;
  if (OS_SafeWrite(f, data, size) != 0) {
    OS_SafeDiscard(f);
    return 0;
  }
  return OS_SafeCommit(f) == 0 ? 1 : 0;
}

bool OS_AppendFormat(std::string& text, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n >= 0) {
    const size_t at = text.size();
    text.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, format, again);
    text.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
  return n >= 0;
}

void DBG_open() {}

int DBG_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vprintf(format, ap);
  va_end(ap);
  return n;
}
