/*
 * Builds small folder trees on disk and compares what the platform's listing calls return with
 * results worked out by hand. MakeTree creates the entries with chosen sizes and times, and Names
 * runs one listing, copies out the names and frees the list, so many checks fit on one line. Tests
 * that look at sizes, times or "." call OS_ListDir directly. The device tests write mount tables
 * below testsupport::Root(), which they share, so what one test leaves there can reach the next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "platform/oslist.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"

namespace {

// One entry for MakeTree to create. The name is relative to the new folder and may hold a slash,
// as "a/x" does.
struct Item {
  std::string name;
  int size;      // -1 for a folder
  long mtime;
};

// Creates the items in the order given and returns the folder's path. Parents are not made on
// demand, so "a" has to stand before "a/x" in the list.
std::string MakeTree(const std::vector<Item>& items) {
  std::string dir = testsupport::NewFolder("list");
  for (const Item& it : items) {
    std::string path = dir + "/" + it.name;
    if (it.size < 0)
      mkdir(path.c_str(), 0755);
    else
      testsupport::WriteFile(path, std::string(static_cast<size_t>(it.size), 'x'));
    // The time is set after the content, because writing would move it to now. A folder's time
    // changes again once a later item is created inside it, so only file times can be relied on.
    OS_SetFileTime(path.c_str(), it.mtime, it.mtime);
  }
  return dir;
}

// count starts at -1, so a call that returned null without setting it would fail the check below
// instead of passing as an empty result.
std::vector<std::string> Names(const std::string& dir, const char* patterns, uint32_t mask, int sort) {
  int count = -1;
  OsFileEntry* list = OS_ListDir(dir.c_str(), patterns, &count, mask, sort);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(list[i].name);
  EXPECT_EQ(list == nullptr, count == 0);
  // When nothing matched, this passes null, so the free call has to accept it.
  OS_ListFree(list);
  return out;
}

using V = std::vector<std::string>;

TEST(ListDir, PatternsAndCase) {
  std::string d = MakeTree({{"a.tif", 1, 100}, {"B.TIF", 2, 200}, {"c.Tif", 3, 300}, {"x.icc", 4, 50}});
  // "c.Tif" stays out: the lower-case pattern finds names ending in ".tif" or ".TIF", but not
  // mixed case.
  EXPECT_EQ(Names(d, "*.tif", OS_LIST_FILES, OS_SORT_NAME), (V{"a.tif", "B.TIF"}));
  EXPECT_EQ(Names(d, "*.gamut,*.icc", OS_LIST_FILES, OS_SORT_NAME), (V{"x.icc"}));
  EXPECT_EQ(Names(d, "*.icc|*.icc", OS_LIST_FILES, OS_SORT_NAME).size(), 2u);
  EXPECT_EQ(Names(d, "*,*", OS_LIST_FILES, OS_SORT_NAME).size(), 8u);
  // "B.TIF" is absent here although "*.tif" found it above, so the upper-case match does not
  // extend to a pattern with "?".
  EXPECT_EQ(Names(d, "?.tif", OS_LIST_FILES, OS_SORT_NAME), (V{"a.tif"}));
}

TEST(ListDir, SortOrders) {
  // The values give each key its own order: by name A b c, by time (100, 200, 300) b c A, by size
  // (10, 20, 30) A c b. A mixed-up key therefore shows.
  std::string d = MakeTree({{"b", 30, 100}, {"A", 10, 300}, {"c", 20, 200}});
  struct Case {
    int sort;
    V want;
  } cases[] = {
      {OS_SORT_NAME, {"A", "b", "c"}},
      {OS_SORT_NAME | OS_SORT_REVERSE, {"c", "b", "A"}},
      {OS_SORT_TIME, {"b", "c", "A"}},
      {OS_SORT_SIZE, {"A", "c", "b"}},
      {OS_SORT_SIZE | OS_SORT_REVERSE, {"b", "c", "A"}},
      {OS_SORT_NAME | OS_SORT_TIME, {"A", "b", "c"}},  // name wins over time
  };
  for (const Case& c : cases) EXPECT_EQ(Names(d, "*", OS_LIST_FILES, c.sort), c.want) << c.sort;
}

TEST(ListDir, EachPatternSortedAloneUnlessWhole) {
  std::string d = MakeTree({{"x.a", 1, 300}, {"y.b", 1, 100}, {"z.a", 1, 200}, {"w.b", 1, 400}});
  // The "*.a" group comes first in its own time order (200, 300), then the "*.b" group (100, 400).
  // With OS_SORT_WHOLE the same four files run 100, 200, 300, 400 across both patterns.
  EXPECT_EQ(Names(d, "*.a|*.b", OS_LIST_FILES, OS_SORT_TIME), (V{"z.a", "x.a", "y.b", "w.b"}));
  EXPECT_EQ(Names(d, "*.a|*.b", OS_LIST_FILES, OS_SORT_TIME | OS_SORT_WHOLE),
            (V{"y.b", "z.a", "x.a", "w.b"}));
}

TEST(ListDir, FoldersDotsAndTotal) {
  std::string d = MakeTree({{"b", -1, 0}, {"A", -1, 0}, {"f1", 2048, 0}, {".hid", 1024, 0}, {".s", -1, 0}});
  // The parent entry and the dotted folder ".s" appear without OS_LIST_HIDDEN, while the file
  // checks further down need that flag for ".hid".
  EXPECT_EQ(Names(d, "*", OS_LIST_FOLDERS, OS_SORT_NAME), (V{"..", ".s", "A", "b"}));
  int count = 0;
  OsFileEntry* list = OS_ListDir(d.c_str(), "*", &count, OS_LIST_FOLDERS | OS_LIST_TOTAL, OS_SORT_NAME);
  // The five are ".", "..", ".s", "A" and "b"; "." is there because of OS_LIST_TOTAL and carries
  // the total. The assert stops the test before list is indexed if the count is off.
  ASSERT_EQ(count, 5);
  EXPECT_STREQ(list[0].name, ".");
  EXPECT_EQ(list[0].size, 3u);  // f1 and the hidden file count: 3072 bytes
  EXPECT_STREQ(list[1].name, "..");
  EXPECT_EQ(list[1].time, 0u);
  OS_ListFree(list);

  // Files only never list "." or "..", and hidden names only with the flag.
  EXPECT_EQ(Names(d, "*", OS_LIST_FILES, OS_SORT_NAME), (V{"f1"}));
  EXPECT_EQ(Names(d, "*", OS_LIST_FILES | OS_LIST_HIDDEN, OS_SORT_NAME), (V{".hid", "f1"}));
}

TEST(ListDir, NameCutAndSizes) {
  std::string longname(60, 'n');
  std::string d = MakeTree({{longname, 5, 1234}});
  int count = 0;
  OsFileEntry* list = OS_ListDir(d.c_str(), "*", &count, OS_LIST_FILES, 0);
  ASSERT_EQ(count, 1);
  // The fixed name field keeps the first 39 of the 60 characters, so two long names with the same
  // start cannot be told apart in this listing.
  EXPECT_EQ(std::string(list[0].name), longname.substr(0, 39));
  EXPECT_EQ(list[0].size, 5u);
  EXPECT_EQ(list[0].time, 1234u);
  OS_ListFree(list);
}

// The whole-name listing: names never cut, kinds by lstat (a link to a
// folder is a link, a FIFO is neither file nor folder), sizes past 4 GiB.
TEST(ListItems, WholeNamesKindsAndSizes) {
  const std::string longname(60, 'n');
  // The two long names differ only in their 61st character, so any cut would merge them into one
  // key of the map below.
  std::string d = MakeTree({{longname, 5, 1234}, {longname + "x", 1, 0}, {".hidden", 2, 0}, {"sub", -1, 0}});
  ASSERT_EQ(symlink((d + "/sub").c_str(), (d + "/to_sub").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0600), 0);
  {
    FILE* big = fopen((d + "/big").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    // 5 << 30 is 5368709120, more than 32 bits can hold, so a narrow size field would show up in
    // the last size check.
    ASSERT_EQ(ftruncate(fileno(big), 5LL << 30), 0);  // sparse: no disk used
    fclose(big);
  }
  std::vector<OsDirItem> items{OsDirItem{}};
  ASSERT_EQ(OS_ListItems(d.c_str(), &items), 0);
  std::map<std::string, const OsDirItem*> by_name;
  // The map points into items. The failing call at the end empties that vector, so by_name must
  // not be used after it.
  for (const OsDirItem& it : items) by_name[it.name] = &it;
  ASSERT_EQ(by_name.size(), 7u);  // nothing left of the earlier contents, no "." or ".."
  struct Case {
    std::string name;
    uint8_t kind;
  } cases[] = {{longname, OS_KIND_FILE},  {longname + "x", OS_KIND_FILE}, {".hidden", OS_KIND_FILE},
               {"sub", OS_KIND_FOLDER},   {"to_sub", OS_KIND_LINK},       {"pipe", OS_KIND_OTHER},
               {"big", OS_KIND_FILE}};
  for (const Case& c : cases) {
    // The assert has to come before the lookup, since operator[] would insert a null pointer for
    // an absent name and the next line would follow it.
    ASSERT_TRUE(by_name.count(c.name)) << c.name;
    EXPECT_EQ(by_name[c.name]->kind, c.kind) << c.name;
  }
  EXPECT_EQ(by_name[longname]->size, 5u);
  EXPECT_EQ(by_name[longname]->time, 1234);
  EXPECT_EQ(by_name["big"]->size, 5ULL << 30);

  // Cleared so that the ENOENT below can only come from this call. items still holds the seven
  // entries at this point, which shows that a failure empties it.
  errno = 0;
  EXPECT_EQ(OS_ListItems((d + "/missing").c_str(), &items), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(items.empty());
}

TEST(ListDir, EmptyResults) {
  std::string d = MakeTree({{"only.txt", 1, 0}});
  EXPECT_EQ(Names(d, "*.tif", OS_LIST_FILES, 0), V{});
  // The parent is listed whatever the pattern, so a folder listing that succeeds is not empty even
  // when no name matches.
  EXPECT_EQ(Names(d, "*.tif", OS_LIST_FOLDERS, 0), V{".."});
}

TEST(ListDir, BadInputGivesNull) {
  std::string d = MakeTree({{"f", 1, 0}});
  std::string unreadable = testsupport::NewFolder("locked");
  chmod(unreadable.c_str(), 0);
  std::string too_long(1100, 'a');
  std::string many;
  for (int i = 0; i < 61; ++i) many += "p" + std::to_string(i) + ",";
  std::string doubled = "*." + std::string(600, 'x');  // fits once, not doubled
  struct Case {
    std::string folder;
    const char* patterns;
  } cases[] = {
      {d + "/missing", "*"}, {d, ""}, {d, ",,|"}, {d, too_long.c_str()}, {d, many.c_str()}, {d, doubled.c_str()},
  };
  for (const Case& c : cases) {
    // The folder mask would yield at least ".." on a successful call, so null here means refusal,
    // not an absence of matches. Starting count at 7 proves that the call itself writes the 0.
    int count = 7;
    EXPECT_EQ(OS_ListDir(c.folder.c_str(), c.patterns, &count, OS_LIST_FOLDERS | OS_LIST_FILES, 2), nullptr)
        << c.folder << " " << std::string(c.patterns).substr(0, 20);
    EXPECT_EQ(count, 0);
  }
  if (geteuid() != 0) {  // root reads any folder
    int count = 7;
    EXPECT_EQ(OS_ListDir(unreadable.c_str(), "*", &count, OS_LIST_FILES, 0), nullptr);
    EXPECT_EQ(count, 0);
  }
  chmod(unreadable.c_str(), 0755);
}

TEST(ListDir, FolderForms) {
  std::string d = MakeTree({{"f", 1, 0}});
  // The text up to the colon is dropped and the absolute path after it is used.
  EXPECT_EQ(Names("VOLUME:" + d, "f", OS_LIST_FILES, 0), V{"f"});
  EXPECT_FALSE(Names("/", "*", OS_LIST_FOLDERS, OS_SORT_NAME).empty());
}

// The pattern has to cover the whole name, and letter case counts. A star may take nothing ("ab*d"
// matches "abd"), a "?" takes exactly one character, and in "a*c*e" the stars take "b" and "d" of
// "abcde".
TEST(MatchName, Cases) {
  struct Case {
    const char* pattern;
    const char* name;
    int want;
  } cases[] = {
      {"*", "", 1},        {"*", "abc", 1},      {"*.tif", "a.tif", 1}, {"*.tif", "a.TIF", 0},
      {"ab*d", "abd", 1},  {"ab*d", "abcd", 1},  {"ab?d", "abcd", 1},   {"ab?d", "abd", 0},
      {"ab*", "ab", 1},    {"ab*", "abxyz", 1},  {"abc", "ab", 0},      {"ab", "abc", 0},
      {"a*c*e", "abcde", 1}, {"a*z", "abc", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OS_MatchName(c.pattern, c.name), c.want) << c.pattern << " " << c.name;
}

TEST(ListDev, PlacesMountsRemoteAndVolumes) {
  const std::string root = testsupport::Root();
  mkdir((root + "/etc").c_str(), 0755);
  testsupport::WriteFile(root + "/etc/mtab",
                         "/dev/sda1 / ext4 rw 0 0\n"
                         "srv:/export /net/data nfs rw 0 0\n"
                         "//host/share /mnt/a\\040b cifs rw 0 0\n"
                         "/dev/sdb1 /mnt/usb vfat rw 0 0\n");
  testsupport::WriteFile(root + "/etc/rfstab", "# comment\nPROJ /srv/proj\nsingle\n");
  mkdir((root + "/Volumes").c_str(), 0755);
  mkdir((root + "/Volumes/Disk2").c_str(), 0755);
  int count = 0;
  OsDeviceEntry* t = OS_ListDev(&count);
  // Four fixed places, two remote mounts, two rfstab entries and one volume make 9. The two /dev
  // mounts add nothing, and the rfstab comment is skipped.
  ASSERT_EQ(count, 9);
  EXPECT_STREQ(t[0].name, "ROOT");
  EXPECT_STREQ(t[0].path, "/");
  EXPECT_STREQ(t[1].name, "LOCAL");
  EXPECT_STREQ(t[3].name, "DESKTOP");
  // "\040" in the mount table stands for a space. The name is the mount point in upper case,
  // without its first slash and with a colon added.
  EXPECT_STREQ(t[4].name, "MNT/A B:");
  EXPECT_STREQ(t[4].server, "");
  EXPECT_STREQ(t[5].name, "NET/DATA:");
  EXPECT_STREQ(t[5].server, "srv");
  EXPECT_STREQ(t[5].path, "/net/data");
  EXPECT_STREQ(t[6].name, "PROJ");
  EXPECT_STREQ(t[6].path, "/srv/proj");
  // An rfstab line with one word uses that word as both name and path.
  EXPECT_STREQ(t[7].name, "single");
  EXPECT_STREQ(t[7].path, "single");
  EXPECT_STREQ(t[8].name, "Disk2");
  EXPECT_EQ(std::string(t[8].path), root + "/Volumes/Disk2");
  // Flags carry the index shifted left by two, so entry 8 has 32 and the two low bits are clear.
  for (int i = 0; i < count; ++i) EXPECT_EQ(t[i].flags, i << 2);
}

// The mount table as getmntent reads it: comment and blank lines are not
// mounts, escapes are undone in every field.
TEST(ListDev, MountTableCommentsAndBlankLinesAreNotMounts) {
  const std::string root = testsupport::Root();
  mkdir((root + "/etc").c_str(), 0755);
  testsupport::WriteFile(root + "/etc/mtab",
                         "#srv:/gone /net/gone nfs rw 0 0\n"
                         "\n"
                         "   # srv:/old /net/old nfs rw 0 0\n"
                         "srv:/export /net/data\\040set nfs rw 0 0\n");
  // The tests share one root, so an rfstab written by another test would add its entries to this
  // list.
  unlink((root + "/etc/rfstab").c_str());
  int count = 0;
  OsDeviceEntry* t = OS_ListDev(&count);
  int network = 0;
  for (int i = 0; i < count; ++i) {
    // The fixed places have an empty server and are passed over. What remains has to be the one
    // real mount line out of the four written.
    if (t[i].server[0] == 0) continue;
    ++network;
    EXPECT_STREQ(t[i].name, "NET/DATA SET:");
    EXPECT_STREQ(t[i].path, "/net/data set");
  }
  EXPECT_EQ(network, 1);
}

TEST(ListDev, TableNeverOverflows) {
  const std::string root = testsupport::Root();
  mkdir((root + "/etc").c_str(), 0755);
  std::string rf;
  for (int i = 0; i < 80; ++i) rf += "R" + std::to_string(i) + " /r\n";
  // After 80 entries comes one line of 1000 characters, so the table is tried with too many
  // entries and with an oversized name.
  rf += std::string(1000, 'L') + "\n";
  testsupport::WriteFile(root + "/etc/rfstab", rf);
  int count = 0;
  OS_ListDev(&count);
  EXPECT_EQ(count, OS_DEVICES_MAX);
  unlink((root + "/etc/rfstab").c_str());
}

TEST(FolderTree, CreateScanExpandSelect) {
  std::string d = MakeTree({{"b", -1, 0}, {"a", -1, 0}, {"a/x", -1, 0}, {"a/y", -1, 0}, {"a/x/deep", -1, 0},
                            {"file", 1, 0}});
  OsTreeNode* root = OS_TreeCreate(d.c_str());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->depth, 0);
  // The root has no shorter name of its own: its name is the full path, while children carry just
  // their last part.
  EXPECT_STREQ(root->name, root->path);
  ASSERT_EQ(root->child_count, 2);
  EXPECT_STREQ(root->children[0].name, "a");
  EXPECT_EQ(std::string(root->children[0].path), d + "/a");
  EXPECT_EQ(root->children[0].depth, 1);
  EXPECT_EQ(root->children[0].child_count, 2);  // two levels listed
  EXPECT_EQ(root->children[0].children[0].children, nullptr);

  OsTreeNode* vis[16];
  // The scan returns the visible nodes below the root, not the root itself: first "a" and "b",
  // then, with "a" open, "a", "x", "y" and "b".
  EXPECT_EQ(OS_TreeScan(root, vis, 16), 2);  // children start closed
  root->children[0].open = 1;
  ASSERT_EQ(OS_TreeScan(root, vis, 16), 4);
  EXPECT_STREQ(vis[1]->name, "x");
  EXPECT_STREQ(vis[3]->name, "b");
  EXPECT_EQ(OS_TreeScan(root, vis, 3), 3);  // never past the caller's array

  // Creation stopped above "deep", leaving children null on "x". Expanding reads that one folder
  // and continues the depth count at 3.
  OS_TreeExpand(&root->children[0].children[0]);
  EXPECT_EQ(root->children[0].children[0].child_count, 1);
  EXPECT_EQ(root->children[0].children[0].children[0].depth, 3);

  EXPECT_EQ(OS_TreeIsSelected(root), 0);
  root->children[0].children[0].children[0].selected = 1;
  // The answer covers the whole subtree: selecting "deep" makes "a" report 1, while its sibling
  // "b" stays 0. Clearing from the root reaches the same depth.
  EXPECT_EQ(OS_TreeIsSelected(&root->children[0]), 1);
  EXPECT_EQ(OS_TreeIsSelected(&root->children[1]), 0);
  OS_TreeClearSel(root);
  EXPECT_EQ(OS_TreeIsSelected(root), 0);

  // Expanding a folder that has gone leaves the node as it was.
  OsTreeNode* b = &root->children[1];
  rmdir((d + "/b").c_str());
  b->open = 1;
  OS_TreeExpand(b);
  EXPECT_EQ(b->open, 1);
  OS_TreeDestroy(root);
  OS_TreeDestroy(nullptr);
}

}  // namespace
