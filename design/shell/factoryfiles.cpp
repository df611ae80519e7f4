// Factory colour charts and screens: copies the installation's new or newer
// files into the user's "(Velmora)" folder once, and remembers in its
// ".stored" file which factory version was last copied, so that a copy the
// user deleted does not come back until the factory file changes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/files/files.h"
#include "design/shell/shell.h"
#include "platform/platform.h"

namespace {

// Stamps read from ".stored": more than this many are not read.
constexpr int kMaxStamps = 500;
constexpr char kStampFile[] = ".stored";

std::vector<OsFileEntry> List(const char* folder) {
  int count = 0;
  OsFileEntry* list = OS_ListDir(folder, "*", &count, OS_LIST_FILES | OS_LIST_HIDDEN, OS_SORT_NAME);
  std::vector<OsFileEntry> out(list, list + (list ? count : 0));
  OS_ListFree(list);
  return out;
}

// The stamp file as records, each name NUL-terminated; empty when missing.
std::vector<OsFileEntry> ReadStamps(const char* path) {
  std::vector<OsFileEntry> stamps(kMaxStamps);
  FILE* f = std::fopen(path, "rb");
  if (!f) return {};
  const size_t n = std::fread(stamps.data(), sizeof(OsFileEntry), stamps.size(), f);
  std::fclose(f);
  stamps.resize(n);
  for (OsFileEntry& e : stamps) e.name[sizeof e.name - 1] = 0;
  return stamps;
}

template <typename Entry>
Entry* Find(std::vector<Entry>& list, const char* name) {
  for (Entry& e : list)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

}  // namespace

int SH_RefreshFactoryFiles(const char* factory, const char* extension, int later_only,
                           const char* user_folder) {
  if (!factory || !extension || !user_folder || !*user_folder) return 0;
  char stamp_path[SHELL_FOLDER_SIZE + sizeof kStampFile + 1];
  const int sn = std::snprintf(stamp_path, sizeof stamp_path, "%s/%s", user_folder, kStampFile);
  if (sn <= 0 || sn >= static_cast<int>(sizeof stamp_path)) return 0;
  const std::vector<OsFileEntry> made = List(factory);
  if (made.empty()) return 0;
  std::vector<OsFileEntry> own = List(user_folder);
  std::vector<OsFileEntry> stamps = ReadStamps(stamp_path);
  int copied = 0;
  for (const OsFileEntry& f : made) {
    char target[sizeof f.name + 16];
    std::snprintf(target, sizeof target, "%s%s", f.name, std::strstr(f.name, extension) ? "" : extension);
    // A user's copy at least as new (for screens: newer) keeps it; so does
    // a stamp of this factory version.
    const OsFileEntry* mine = Find(own, target);
    if (mine && (later_only ? mine->time > f.time : mine->time >= f.time)) continue;
    OsFileEntry* stamp = Find(stamps, f.name);
    if (stamp && stamp->time >= f.time) continue;
    char from[OS_ITEM_PATH_MAX + 1], to[SHELL_FOLDER_SIZE + sizeof target + 1];
    const int fn = std::snprintf(from, sizeof from, "%s/%s", factory, f.name);
    const int tn = std::snprintf(to, sizeof to, "%s/%s", user_folder, target);
    if (fn <= 0 || fn >= static_cast<int>(sizeof from) || tn <= 0 || tn >= static_cast<int>(sizeof to))
      continue;
    // Only a copy that was made is stamped: a failed one is tried again at
    // the next start.
    if (copy(nullptr, from, to) != 0) continue;
    ++copied;
    if (stamp) {
      *stamp = f;
    } else if (stamps.size() < static_cast<size_t>(kMaxStamps)) {
      stamps.push_back(f);
    }
  }
  if (copied)
    OS_ReplaceFile(stamp_path, stamps.data(), stamps.size() * sizeof(OsFileEntry), 0600);
  return copied;
}

void SH_RefreshAllFactoryFiles(const char* user_folder) {
  char folder[OS_ITEM_PATH_MAX + 1];
  if (OS_SystemPath("/usr/lib/Velmora/.xcd", folder, sizeof folder))
    SH_RefreshFactoryFiles(folder, ".xcd", 0, user_folder);
  if (OS_SystemPath("/usr/lib/Velmora/.efx", folder, sizeof folder))
    SH_RefreshFactoryFiles(folder, ".efx", 1, user_folder);
}
