// Folder lists, places and folder trees. Keeps the sort code of the last
// OS_ListDir call (for sort_func) and the static place table of OS_ListDev;
// arrays from OS_ListDir and folder trees belong to the caller.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/oslist.h"
#include "platform/platform.h"

namespace {

// Turns folders, the mount table and a remote folder table into flat arrays and trees. OS_ListDir
// does the central work: it splits the patterns, reads the folder once per pattern, sorts, and
// copies the result into one malloc block; OS_ListDev and OS_TreeExpand use it for their own
// folders. It stores its sort code here before sorting, because sort_func gets no other argument
// for it. Neither this variable nor g_devices is locked, so calls that use them must not overlap,
// and a table returned by OS_ListDev lasts only until the next such call.
int g_sort_code;
OsDeviceEntry g_devices[OS_DEVICES_MAX];

// Cuts text that is too long and always writes the terminator, so a field of 40 bytes keeps 39
// characters. The size must be at least 1, because size - 1 would wrap at 0.
void CopyField(char* out, size_t size, const char* text) {
  size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Compares two entries by the sort code of the last listing (qsort-style).
int sort_func(const OsFileEntry& a, const OsFileEntry& b) {
  int r = 0;
  // With several sort bits set, name wins over time and time over size. With none set the result
  // is 0, which leaves the order to the stable sort.
  if (g_sort_code & OS_SORT_NAME)
    r = strcasecmp(a.name, b.name);
  else if (g_sort_code & OS_SORT_TIME)
    r = a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
  else if (g_sort_code & OS_SORT_SIZE)
    r = a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
  return (g_sort_code & OS_SORT_REVERSE) ? -r : r;
}

// Sorts only the entries at index from and after it. Being stable, it keeps equal entries, such as
// names that differ only in case, in the order they were read.
void SortEntries(std::vector<OsFileEntry>& list, size_t from) {
  std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(from), list.end(),
                   [](const OsFileEntry& a, const OsFileEntry& b) { return sort_func(a, b) < 0; });
}

OsFileEntry MakeEntry(const char* name, uint32_t size, uint32_t time) {
  OsFileEntry e{};
  CopyField(e.name, sizeof e.name, name);
  e.size = size;
  e.time = time;
  return e;
}

// Splits the pattern text into single patterns; false when the text is empty,
// too long or holds too many patterns.
bool SplitPatterns(const char* text, std::vector<std::string>& out) {
  if (!text) return false;
  std::string buf = text;
  if (buf.size() > OS_PATTERN_TEXT_MAX) return false;
  if (buf.find("*.") != std::string::npos) {
    // Extensions also match in upper case: *.tif finds B.TIF.
    std::string upper = buf;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The whole text is doubled, so "*.tif,*.jpg" becomes "*.tif,*.jpg|*.TIF,*.JPG" and counts as
    // four patterns. The length is therefore checked again.
    buf += "|" + upper;
    if (buf.size() > OS_PATTERN_TEXT_MAX) return false;
  }
  size_t start = 0;
  while (start <= buf.size()) {
    size_t end = buf.find_first_of(",|", start);
    if (end == std::string::npos) end = buf.size();
    // Empty pieces are skipped: "a,,b" gives "a" and "b". A text of separators alone leaves the
    // list empty and the result false.
    if (end > start) {
      if (out.size() == OS_PATTERNS_MAX) return false;
      out.push_back(buf.substr(start, end - start));
    }
    start = end + 1;
  }
  return !out.empty();
}

}  // namespace

int OS_MatchName(const char* pattern, const char* name) {
  if (pattern[0] == '*') {
    if (pattern[1] == 0) return 1;
    // After a leading star the rest is compared literally with the end of the name: "*.tif"
    // against "b.tif" compares the last 4 of 5 characters. The length test comes first so that the
    // offset cannot go below zero.
    size_t rest = std::strlen(pattern + 1), len = std::strlen(name);
    return len >= rest && std::strcmp(name + len - rest, pattern + 1) == 0;
  }
  const char* p = pattern;
  const char* n = name;
  while (*n) {
    if (*p == 0) return 0;
    if (*p == '?') {
      ++p;
      ++n;
    } else if (*p == '*') {
      if (p[1] == 0) return 1;
      // Swallow name characters up to the next pattern character.
      while (*n && *n != p[1]) ++n;
      if (*n == 0) return 0;
      // Steps over both the star and the character just found, which the name pointer passes too.
      p += 2;
      ++n;
    } else {
      if (*p != *n) return 0;
      ++p;
      ++n;
    }
  }
  // The name is used up, so the pattern must be as well, except for one closing star: "ab*"
  // matches "ab".
  return *p == 0 || (p[0] == '*' && p[1] == 0);
}

// The caller releases the result with OS_ListFree. A null result with a count of 0 stands for a
// failure as well as for an empty listing.
OsFileEntry* OS_ListDir(const char* folder, const char* patterns, int* count, uint32_t type_mask,
                        int sort_code) {
  *count = 0;
  std::string dir = (folder && *folder) ? folder : ".";
  size_t colon = dir.find(':');
  // Drops a leading place name: "HOST:/data" is listed as "/data".
  if (colon != std::string::npos) dir = dir.substr(colon + 1);
  // An empty dir stands for the root, so that item paths become "/etc" and not "//etc"; opendir
  // gets the "/" back.
  if (dir == "/") dir.clear();

  std::vector<std::string> single;
  if (!SplitPatterns(patterns, single)) return nullptr;

  g_sort_code = sort_code;
  const bool folders = type_mask & OS_LIST_FOLDERS;
  const bool hidden = type_mask & OS_LIST_HIDDEN;
  const uint32_t kinds = type_mask & 0xFFFF;
  std::vector<OsFileEntry> list;
  list.reserve(100);
  uint64_t total = 0;

  // The folder is read anew for each pattern, so an item that fits two patterns is listed twice.
  for (const std::string& pattern : single) {
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return nullptr;
    size_t part = list.size();
    while (struct dirent* de = readdir(d)) {
      const char* name = de->d_name;
      if (std::strcmp(name, "..") == 0) continue;
      if (!OS_MatchName(pattern.c_str(), name)) continue;
      std::string item = dir + "/" + name;
      if (item.size() > OS_ITEM_PATH_MAX) continue;
      struct stat st;
      if (lstat(item.c_str(), &st) != 0) continue;
      uint32_t mode = st.st_mode & 0xFFFF;
      // Leaves out FIFOs (0x1000) and character devices (0x2000), whose type bits lie below those
      // of a folder (0x4000).
      if (mode < 0x4000) continue;
      // Added before the hidden and kind tests, so the total also covers matching items that the
      // listing leaves out.
      if (mode & 0x8000) total += static_cast<uint64_t>(st.st_size);
      // Without the folder flag, a dot name needs the hidden flag. With it, "." is dropped, since
      // the total entry uses that name, and ".git" needs the hidden flag, while ".x" and "..x"
      // pass without it.
      if (name[0] == '.') {
        if (!folders) {
          if (!hidden) continue;
        } else if (name[1] == 0) {
          continue;
        } else if (name[1] != '.' && name[2] != 0 && !hidden) {
          continue;
        }
      }
      // One shared bit is enough: a mask of 0x8000 takes regular files and also symbolic links,
      // whose type is 0xA000.
      if (!(mode & kinds)) continue;
      list.push_back(MakeEntry(name, static_cast<uint32_t>(st.st_size),
                               static_cast<uint32_t>(st.st_mtime)));
    }
    closedir(d);
    // Sorts each pattern's matches as a group of their own, so the groups stay in pattern order
    // unless OS_SORT_WHOLE is set.
    if (sort_code != 0 && !(sort_code & OS_SORT_WHOLE)) SortEntries(list, part);
  }
  if (sort_code & OS_SORT_WHOLE) SortEntries(list, 0);

  // Kept apart from the sorted list so that the total and ".." stay on top under any sort code.
  std::vector<OsFileEntry> head;
  if (folders) {
    if (type_mask & OS_LIST_TOTAL) head.push_back(MakeEntry(".", static_cast<uint32_t>(total / 1024), 0));
    head.push_back(MakeEntry("..", 0, 0));
  }
  size_t n = head.size() + list.size();
  if (n == 0) return nullptr;
  auto* out = static_cast<OsFileEntry*>(std::malloc(n * sizeof(OsFileEntry)));
  if (!out) return nullptr;
  std::copy(head.begin(), head.end(), out);
  std::copy(list.begin(), list.end(), out + head.size());
  *count = static_cast<int>(n);
  return out;
}

int OS_ListItems(const char* folder, std::vector<OsDirItem>* items) {
  items->clear();
  DIR* dir = opendir(folder && *folder ? folder : ".");
  if (!dir) return -1;
  // Items are looked up relative to the open folder, so they still resolve if its path is renamed
  // during the listing. The descriptor belongs to dir, and closedir ends it.
  const int fd = dirfd(dir);
  while (const dirent* d = readdir(dir)) {
    if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
    struct stat st;
    if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    OsDirItem item;
    item.name = d->d_name;
    item.size = static_cast<uint64_t>(st.st_size);
    item.time = st.st_mtime;
    item.kind = S_ISREG(st.st_mode)   ? OS_KIND_FILE
                : S_ISDIR(st.st_mode) ? OS_KIND_FOLDER
                : S_ISLNK(st.st_mode) ? OS_KIND_LINK
                                      : OS_KIND_OTHER;
    items->push_back(std::move(item));
  }
  closedir(dir);
  return 0;
}

// Returns null so that a caller can clear its pointer in the same statement; a null list is
// accepted.
OsFileEntry* OS_ListFree(OsFileEntry* list) {
  std::free(list);
  return nullptr;
}

namespace {

// The mount table and the remote folder table; below VELMORA_ROOT when set
// (so that tests can give their own), else the system's.
std::string MountsFile() {
  char buf[512];
  const char* root = std::getenv("VELMORA_ROOT");
  if (root && *root && OS_SystemPath("/etc/mtab", buf, sizeof buf)) return buf;
  return "/proc/self/mounts";
}

struct Mount {
  std::string device, point, type;
};

// The mount table through getmntent, which skips comments and blank lines
// and undoes the octal escapes (\040 for a blank) of its fields.
std::vector<Mount> ReadMounts() {
  std::vector<Mount> mounts;
  FILE* f = setmntent(MountsFile().c_str(), "re");
  if (!f) return mounts;
  mntent entry;
  // The fields of entry point into this buffer and are overwritten by the next read, hence the
  // string copies in Mount.
  char buffer[4096];
  while (getmntent_r(f, &entry, buffer, sizeof buffer))
    mounts.push_back({entry.mnt_fsname, entry.mnt_dir, entry.mnt_type});
  endmntent(f);
  return mounts;
}

bool IsNetworkFs(const std::string& type) {
  return type == "nfs" || type == "nfs4" || type == "cifs" || type == "smbfs";
}

// The prefix must end at a slash: "/mnt/usb" starts with "/mnt", but "/mntx" and "/mnt" itself do
// not.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0 && s[prefix.size()] == '/';
}

}  // namespace

OsDeviceEntry* OS_ListDev(int* count) {
  std::memset(g_devices, 0, sizeof g_devices);
  int n = 0;
  auto add = [&](const char* name, const char* path, const char* server) {
    // Entries beyond the table, or that do not fit their fields, are left out.
    if (n >= OS_DEVICES_MAX) return false;
    // Using >= leaves room for the terminator, so CopyField never cuts here and no entry carries a
    // shortened path.
    if (std::strlen(name) >= sizeof g_devices[0].name || std::strlen(path) >= sizeof g_devices[0].path ||
        std::strlen(server) >= sizeof g_devices[0].server)
      return false;
    OsDeviceEntry& e = g_devices[n++];
    CopyField(e.name, sizeof e.name, name);
    CopyField(e.path, sizeof e.path, path);
    CopyField(e.server, sizeof e.server, server);
    return true;
  };
  add("ROOT", "/", "");
  add("LOCAL", OS_GetPathName(OS_PATH_HOME), "");
  add("DOCUMENTS", OS_GetPathName(OS_PATH_DOCUMENTS), "");
  add("DESKTOP", OS_GetPathName(OS_PATH_DESKTOP), "");

  std::vector<Mount> mounts = ReadMounts();

  // Network mounts, sorted by name.
  int first = n;
  for (const Mount& m : mounts) {
    // A mount on "/" is skipped, as its name would be empty once the slash is removed.
    if (!IsNetworkFs(m.type) || m.point.size() < 2) continue;
    std::string name = m.point.substr(1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    name += ":";
    // For "host:/export" on "/srv/data" the entry is "SRV/DATA:" with server "host"; a device
    // without a colon, such as "//host/share", gets an empty server.
    size_t colon = m.device.find(':');
    std::string server = colon == std::string::npos ? "" : m.device.substr(0, colon);
    add(name.c_str(), m.point.c_str(), server.c_str());
  }
  // Starts at first so that the fixed places stay in front.
  std::sort(g_devices + first, g_devices + n,
            [](const OsDeviceEntry& a, const OsDeviceEntry& b) { return std::strcmp(a.name, b.name) < 0; });

  // Remote folder table, in the file's order.
  char rfstab[512];
  if (OS_SystemPath("/etc/rfstab", rfstab, sizeof rfstab)) {
    if (FILE* f = std::fopen(rfstab, "r")) {
      char* line = nullptr;
      size_t cap = 0;
      while (getline(&line, &cap, f) > 0) {
        if (line[0] == '#') continue;
        char a[512], b[512];
        // The widths leave one byte for the terminator. A single word serves as both name and
        // path, and a blank line adds nothing.
        int k = std::sscanf(line, "%511s %511s", a, b);
        if (k == 2)
          add(a, b, "");
        else if (k == 1)
          add(a, a, "");
      }
      std::free(line);
      std::fclose(f);
    }
  }

  // Volumes: below a private root, the folders of its Volumes folder; on the
  // machine itself, the file systems mounted under /media, /run/media/<user>
  // and /mnt.
  const char* root = std::getenv("VELMORA_ROOT");
  if (root && *root) {
    char volumes[512];
    if (OS_SystemPath("/Volumes", volumes, sizeof volumes)) {
      int k = 0;
      if (OsFileEntry* list = OS_ListDir(volumes, "*", &k, OS_LIST_FOLDERS, OS_SORT_NAME)) {
        for (int i = 0; i < k; ++i) {
          if (std::strcmp(list[i].name, "..") == 0) continue;
          std::string path = std::string(volumes) + "/" + list[i].name;
          add(list[i].name, path.c_str(), "");
        }
        OS_ListFree(list);
      }
    }
  } else {
    std::string user_media = std::string("/run/media/") + OS_GetUserName();
    std::vector<Mount> vols;
    for (const Mount& m : mounts)
      if (StartsWith(m.point, "/media") || StartsWith(m.point, user_media) || StartsWith(m.point, "/mnt"))
        vols.push_back(m);
    std::sort(vols.begin(), vols.end(), [](const Mount& a, const Mount& b) {
      return strcasecmp(a.point.c_str(), b.point.c_str()) < 0;
    });
    for (const Mount& m : vols) {
      std::string name = m.point.substr(m.point.rfind('/') + 1);
      add(name.c_str(), m.point.c_str(), "");
    }
  }

  // Set last, since the position is final only after sorting. The low six bits of the index move
  // up by two: entry 5 gets 20, and entry 64 gets 0 again.
  for (int i = 0; i < n; ++i) g_devices[i].flags = static_cast<uint8_t>((i & 63) << 2);
  *count = n;
  return g_devices;
}

// ---------------------------------------------------------------------------
// Folder trees

namespace {

// The name points into the node's own path buffer, so a node must not be copied or moved once set
// up.
void InitNode(OsTreeNode& node, const char* path, int depth) {
  std::memset(&node, 0, sizeof node);
  CopyField(node.path, sizeof node.path, path);
  node.depth = static_cast<uint8_t>(depth);
  if (depth == 0) {
    node.name = node.path;
  } else {
    char* slash = std::strrchr(node.path, '/');
    node.name = slash ? slash + 1 : node.path;
  }
}

// Frees everything below the node but not the node itself, deepest levels first, because each
// children array holds the pointers to the next level.
void DestroyChildren(OsTreeNode* node) {
  for (int i = 0; i < node->child_count; ++i)
    if (node->children[i].children) DestroyChildren(&node->children[i]);
  std::free(node->children);
  node->children = nullptr;
  node->child_count = 0;
}

}  // namespace

// Reads one level of subfolders and replaces the old children, so pointers into the former
// subtree, such as those from OS_TreeScan, become invalid. If the folder cannot be listed, the old
// children stay.
void OS_TreeExpand(OsTreeNode* node) {
  if (!node) return;
  int count = 0;
  OsFileEntry* list = OS_ListDir(node->path, "*", &count, OS_LIST_FOLDERS, OS_SORT_NAME);
  if (!list) return;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(list[i].name, "..") == 0) continue;
    std::string child = std::string(node->path) + "/" + list[i].name;
    // A child whose path does not fit the node, or a tree deeper than the
    // depth byte, is not shown rather than shown under a cut path.
    if (child.size() >= sizeof node->path || node->depth >= 254) continue;
    names.push_back(child);
  }
  OS_ListFree(list);
  // The count is stored in 16 signed bits, so at most 32767 children are kept.
  if (names.size() > INT16_MAX) names.resize(INT16_MAX);

  DestroyChildren(node);
  if (!names.empty()) {
    // Allocated once at full size, because growing the array later could move nodes whose names
    // point into themselves.
    node->children = static_cast<OsTreeNode*>(std::calloc(names.size(), sizeof(OsTreeNode)));
    if (node->children) {
      for (size_t i = 0; i < names.size(); ++i) InitNode(node->children[i], names[i].c_str(), node->depth + 1);
      node->child_count = static_cast<int16_t>(names.size());
    }
  }
  node->open = 0;
}

OsTreeNode* OS_TreeCreate(const char* path) {
  auto* root = static_cast<OsTreeNode*>(std::malloc(sizeof(OsTreeNode)));
  if (!root) return nullptr;
  InitNode(*root, path, 0);
  OS_TreeExpand(root);
  // Reads the second level too, so the child_count of each first-level node already tells whether
  // it has subfolders to show.
  for (int i = 0; i < root->child_count; ++i) OS_TreeExpand(&root->children[i]);
  return root;
}

void OS_TreeDestroy(OsTreeNode* node) {
  if (!node) return;
  DestroyChildren(node);
  // Only the root is a block of its own. A deeper node lies inside its parent's array, so it is
  // just emptied.
  if (node->depth == 0) std::free(node);
}

// Writes the visible nodes below this one in display order, each open child followed by its own
// descendants. The node itself is not included.
int OS_TreeScan(OsTreeNode* node, OsTreeNode** out, int capacity) {
  if (!node) return 0;
  int n = 0;
  for (int i = 0; i < node->child_count && n < capacity; ++i) {
    OsTreeNode* child = &node->children[i];
    out[n++] = child;
    // The recursion gets only the space left: with a capacity of 10 and 3 written, it may add 7.
    if (child->open) n += OS_TreeScan(child, out + n, capacity - n);
  }
  return n;
}

void OS_TreeClearSel(OsTreeNode* node) {
  if (!node) return;
  node->selected = 0;
  for (int i = 0; i < node->child_count; ++i) OS_TreeClearSel(&node->children[i]);
}

// Also finds a selection below closed nodes, so a folder can show that something inside it is
// selected.
int OS_TreeIsSelected(const OsTreeNode* node) {
  if (!node) return 0;
  if (node->selected) return 1;
  for (int i = 0; i < node->child_count; ++i)
    if (OS_TreeIsSelected(&node->children[i])) return 1;
  return 0;
}
