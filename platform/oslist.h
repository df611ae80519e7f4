// Whole-name folder listing: every item of a folder with its name as stored,
// its kind by lstat and its 64-bit size. OS_ListDir (platform.h) keeps the
// fixed 48-byte entries whose names are cut to 39 characters; any code that
// acts on the names it lists (copies, moves, deletes) lists with this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One item of a whole-name listing: the name as stored (never cut), the
// kind by lstat (a link is a link, whatever it points to), 64-bit size.
enum : uint8_t {
  OS_KIND_OTHER = 0,   // FIFO, socket, device
  OS_KIND_FILE = 1,    // regular file
  OS_KIND_FOLDER = 2,
  OS_KIND_LINK = 3,    // symbolic link, not followed
};
struct OsDirItem {
  std::string name;
  uint64_t size = 0;   // bytes (of the link itself for a link)
  int64_t time = 0;    // modification time, seconds since 1970
  uint8_t kind = OS_KIND_OTHER;
};
// Every item of a folder but "." and "..", in the folder's order, hidden
// names included. Items that vanish while listed are left out. 0, or -1 with
// errno when the folder cannot be opened (items then empty).
[[nodiscard]] int OS_ListItems(const char* folder, std::vector<OsDirItem>* items);
