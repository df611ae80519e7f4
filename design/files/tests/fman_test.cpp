// The file manager's core, headless: the type table, sorting, selection and
// buttons as the click sequences a user makes, the size texts, the
// operations on a test tree (questions answered from a script), the places,
// the image information and the thumbnail thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/fman_internal.h"
#include "testsupport/shell_recorder.h"
#include "msgcat/msgcat.h"
#include "testsupport/testsupport.h"

namespace {

// Questions answered in order by the 1-based button pressed; an empty
// script presses the first button.
std::deque<int> answers;
// Failures told to the user pass through the same box, so the size of this list counts reports as
// well as questions.
std::vector<std::string> asked;  // the messages asked, in order
// Stands in for the shell's message box and ignores the title, icon and button texts. An answer
// above the number of buttons is lowered to the last one: 4 in a box of two presses button 2.
int ScriptedBox(const char*, const char*, const char* message, const char* const*, int count) {
  asked.push_back(message ? message : "");
  int pressed = 1;
  if (!answers.empty()) {
    pressed = answers.front();
    answers.pop_front();
  }
  return pressed > count ? count : pressed;
}

// A file that cannot be opened reads as "", the same as an empty one, so tests compare with a text
// that is not empty.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The stream is a temporary, so the file is closed and its bytes are written out by the end of the
// statement. An existing file is replaced.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
// lstat looks at the link itself, so a symbolic link counts as existing even when its target is
// gone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class FileManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // FM is global, so the folder, list and selection of an earlier test are dropped before
    // anything is set up.
    FILES_Reset();
    root_ = testsupport::NewFolder("fman");
    // The whole table of shell functions is kept, so that TearDown can put it back after
    // message_box is replaced.
    saved_ = recorder::ops;
    recorder::ops.message_box = ScriptedBox;
    recorder::SetMainWindow(true);
    answers.clear();
    asked.clear();
    // The fields are description, name patterns and companion extensions, the last two separated
    // by bars. With the third entry c.dsg has the companions c.lay and c.pal.
    FM_BuildTypes({{"TIFF", "*.tif|*.tiff", ""}, {"PNG", "*.png", ""}, {"Two-file design", "*.dsg", "lay|pal"}});
  }
  void TearDown() override {
    FILES_Reset();
    recorder::ops = saved_;
  }
  // Makes current the folder (created) and reads it.
  void Enter(const std::string& folder) {
    // The result is ignored, so a folder that exists already is simply entered.
    mkdir(folder.c_str(), 0777);
    FM.cwd = folder;
    // A failing ASSERT leaves this helper but not the test that called it.
    ASSERT_GE(FM_ReadFolder(), 0);
  }
  // Rows move with sorting and reading, so tests look a name up again each time instead of keeping
  // its row. A name not listed gives -1.
  int Row(const std::string& name) const {
    for (size_t i = 0; i < FM.files.size(); ++i)
      if (FM.files[i].name == name) return static_cast<int>(i);
    return -1;
  }
  // The names must be in the list, since Row's result is used as an index directly. filesel is the
  // count of selected files, kept apart from the flags, so both are set together.
  void SelectOnly(std::initializer_list<const char*> names) {
    for (FileListEntry& f : FM.files) f.selected = 0;
    for (const char* n : names) FM.files[static_cast<size_t>(Row(n))].selected = 1;
    FM.filesel = static_cast<int>(names.size());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const FileListEntry& f : FM.files) out.push_back(f.name);
    return out;
  }
  std::string root_;
  ShellUiOps saved_{};
};

TEST_F(FileManager, TypesByExtensionWithCompanionsHidden) {
  const std::string d = root_ + "/types";
  Enter(d);
  for (const char* n : {"a.TIF", "tif", "b.png", "c.dsg", "c.lay", "c.pal", "d.txt", "e.unknown", ".hidden.tif"})
    Write(d + "/" + n, "x");
  ASSERT_GE(FM_ReadFolder(), 0);
  // Nine files are written; c.lay and c.pal are hidden as companions of c.dsg and .hidden.tif by
  // its leading dot, which leaves six.
  EXPECT_EQ(FM.files.size(), 6u) << "companions and hidden files are not listed";
  // The pattern is *.tif, so the match ignores case.
  EXPECT_EQ(FM.files[static_cast<size_t>(Row("a.TIF"))].type->desc, "TIFF");
  EXPECT_TRUE(FM.files[static_cast<size_t>(Row("a.TIF"))].type->flags & FT_IMAGE);
  // A file named "tif" has no dot and does not match *.tif, so it gets the unknown type, whose
  // description is one space.
  EXPECT_EQ(FM.files[static_cast<size_t>(Row("tif"))].type->desc, " ");
  // This type is not among the three given in SetUp; the table brings it along itself.
  EXPECT_EQ(FM.files[static_cast<size_t>(Row("d.txt"))].type->desc, "Plain Text document");
  EXPECT_EQ(FM.files[static_cast<size_t>(Row("c.dsg"))].type->companions[1], "pal");
  // The table after its first entry is in description order.
  for (size_t i = 2; i < FM.types.size(); ++i)
    EXPECT_LE(strcasecmp(FM.types[i - 1].desc.c_str(), FM.types[i].desc.c_str()), 0) << i;
  // By type: table position, then name; unknown types last.
  EXPECT_EQ(FM.files.back().type->desc, " ");
}

TEST_F(FileManager, SortClicksAsTheUserMakesThem) {
  const std::string d = root_ + "/sort";
  Enter(d);
  Write(d + "/b.png", std::string(30, 'x'));
  Write(d + "/A.png", std::string(10, 'x'));
  Write(d + "/c.tif", std::string(20, 'x'));
  ASSERT_GE(FM_ReadFolder(), 0);
  // The selection is followed by name, because the selected file changes its row at each sort.
  FM.files[0].selected = 1;
  const std::string selected = FM.files[0].name;
  // The sizes are A 10, c 20 and b 30. The first click on size sorts upwards and the second turns
  // the order round. Going to the name column keeps the reversed order, hence state 2 and c, b, A;
  // clicking it again turns it back, and the type column then starts upwards.
  struct Step {
    int click;
    int shows;  // what the clicked column button shows afterwards
    std::vector<std::string> order;
  } steps[] = {
      {FM_COL_SIZE, 1, {"A.png", "c.tif", "b.png"}},
      {FM_COL_SIZE, 2, {"b.png", "c.tif", "A.png"}},
      {FM_COL_NAME, 2, {"c.tif", "b.png", "A.png"}},
      {FM_COL_NAME, 1, {"A.png", "b.png", "c.tif"}},
      // The table's first entry (the library's first format) keeps its place.
      {FM_COL_TYPE, 1, {"c.tif", "A.png", "b.png"}},
  };
  for (const Step& s : steps) {
    FM_ColumnClick(s.click);
    EXPECT_EQ(FM_ColumnState(s.click), s.shows);
    EXPECT_EQ(Names(), s.order);
    // The anchor is a row number and would point at another file after sorting, so it is dropped.
    EXPECT_EQ(FM.l_sel, -1);
    EXPECT_EQ(FM.files[static_cast<size_t>(Row(selected))].selected, 1) << "sorting keeps the selection";
  }
}

TEST_F(FileManager, SelectionByClicksAndKeys) {
  const std::string d = root_ + "/sel";
  Enter(d);
  // All six share one type, so they are listed by name and row n is file fn.
  for (int i = 0; i < 6; ++i) Write(d + "/f" + std::to_string(i) + ".png", "x");
  ASSERT_EQ(FM_ReadFolder(), 6);
  enum { CLICK, SHIFT, CMD, DOUBLE, DOWN, UP, SHIFT_DOWN };
  struct Action {
    int kind, row;
  };
  // last_result is what the last action alone returned: an FM_CLICK code for a mouse action, 1 or
  // 0 for a key that did or did not change something. In the range upwards, a click on 4 and a
  // shift click on 2 select rows 2 to 4 and leave the anchor at 4.
  struct Case {
    const char* what;
    std::vector<Action> actions;
    std::string selected;  // one character a row
    int anchor;
    int last_result;
  } cases[] = {
      {"shift with no anchor flips", {{SHIFT, 2}}, "001000", 2, FM_CLICK_SELECTED},
      {"click then shift range", {{CLICK, 1}, {SHIFT, 4}}, "011110", 1, FM_CLICK_SELECTED},
      {"range upwards", {{CLICK, 4}, {SHIFT, 2}}, "001110", 4, FM_CLICK_SELECTED},
      {"command flips", {{CLICK, 1}, {CMD, 3}, {CMD, 1}}, "000100", 1, FM_CLICK_SELECTED},
      {"click again does nothing", {{CLICK, 3}, {CLICK, 3}}, "000100", 3, FM_CLICK_NONE},
      {"double click renames", {{CLICK, 3}, {DOUBLE, 3}}, "000100", 3, FM_CLICK_RENAME},
      {"outside the list", {{CLICK, 1}, {CLICK, 9}}, "010000", 1, FM_CLICK_NONE},
      {"down with nothing selects the first", {{DOWN, 0}}, "100000", 0, 1},
      {"up then does nothing", {{DOWN, 0}, {UP, 0}}, "100000", 0, 0},
      {"down moves the selection", {{CLICK, 2}, {DOWN, 0}}, "000100", 3, 1},
      {"shift down extends", {{CLICK, 2}, {SHIFT_DOWN, 0}}, "001100", 3, 1},
      {"down past the end", {{CLICK, 5}, {DOWN, 0}}, "000001", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one list, so the flags and the anchor are cleared before each; an anchor of
    // -1 means none.
    for (FileListEntry& f : FM.files) f.selected = 0;
    FM.l_sel = -1;
    int r = 0;
    for (const Action& a : c.actions) {
      switch (a.kind) {
        case CLICK: r = FM_ListClick(a.row, false, false, false); break;
        case SHIFT: r = FM_ListClick(a.row, true, false, false); break;
        case CMD: r = FM_ListClick(a.row, false, true, false); break;
        case DOUBLE: r = FM_ListClick(a.row, false, false, true); break;
        // FM_Key takes 528 for down and 526 for up, and works from the anchor; the row written in
        // these actions is not used.
        case DOWN: r = FM_Key(528, false); break;
        case UP: r = FM_Key(526, false); break;
        case SHIFT_DOWN: r = FM_Key(528, true); break;
      }
    }
    std::string got;
    for (const FileListEntry& f : FM.files) got += f.selected ? '1' : '0';
    EXPECT_EQ(got, c.selected);
    EXPECT_EQ(FM.l_sel, c.anchor);
    EXPECT_EQ(r, c.last_result);
  }
}

TEST_F(FileManager, ButtonsFollowTheSelection) {
  const std::string d = root_ + "/buttons";
  Enter(d);
  Write(d + "/a.png", "x");
  Write(d + "/b.png", "x");
  ASSERT_EQ(FM_ReadFolder(), 2);
  // With no file selected the buttons act on the folder, except when it is the root of the tree.
  // Load needs exactly one selected file and a file manager that does not stand alone.
  struct Case {
    int selected;
    bool root;
    int stand_alone;
    bool copy, load;
  } cases[] = {{0, true, 0, false, false}, {0, false, 0, true, false}, {1, true, 0, true, true},
               {2, true, 0, true, false},  {1, true, 1, true, false}};
  for (const Case& c : cases) {
    // Both the flags and the count are set, as the list keeps them separately.
    for (int i = 0; i < 2; ++i) FM.files[i].selected = i < c.selected;
    FM.filesel = c.selected;
    FM.tree_root_selected = c.root;
    FM.stand_alone = c.stand_alone;
    const FmButtons b = FM_Buttons();
    EXPECT_EQ(b.copy, c.copy);
    EXPECT_EQ(b.move, c.copy);
    EXPECT_EQ(b.remove, c.copy);
    EXPECT_EQ(b.load, c.load) << c.selected << " " << c.stand_alone;
  }
}

TEST_F(FileManager, SizesAndWholeNames) {
  // The unit changes at 1024, not 1000: 1536000 / 1048576 is 1.46 and shows as 1.5 MB. GB is the
  // largest unit, so 3 x 2^40 bytes show as 3072.0 GB, one character wider than the others.
  const struct {
    uint64_t size;
    const char* number;
    const char* unit;
  } cases[] = {{0, "    0", " "},          {1023, " 1023", " "},         {1024, "  1.0", "KB"},
               {1536000, "  1.5", "MB"}, {5368709120ull, "  5.0", "GB"}, {3ull << 40, "3072.0", "GB"}};
  for (const auto& c : cases) {
    char n[32], u[8];
    FM_SizeText(c.size, n, sizeof n, u, sizeof u);
    EXPECT_STREQ(n, c.number) << c.size;
    EXPECT_STREQ(u, c.unit) << c.size;
  }
  const std::string d = root_ + "/big";
  Enter(d);
  // The two names are equal for 60 characters and differ in the next one, so a shortened name
  // could not tell them apart.
  const std::string long_a = std::string(60, 'a') + "1.tif", long_b = std::string(60, 'a') + "2.tif";
  Write(d + "/" + long_a, "one");
  Write(d + "/" + long_b, "two");
  const int fd = open((d + "/sparse.png").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // The file gets a length of 5 GB without its data being written. That is more than 32 bits hold,
  // so a narrower size field would show a wrong number.
  ASSERT_EQ(ftruncate(fd, 5368709120LL), 0);
  close(fd);
  ASSERT_EQ(FM_ReadFolder(), 3);
  EXPECT_EQ(FM.files[static_cast<size_t>(Row("sparse.png"))].size, 5368709120ull);
  ASSERT_GE(Row(long_a), 0) << "names are kept whole";
  ASSERT_GE(Row(long_b), 0);
  // Deleting one of two names that share their first 39 characters removes
  // that one only.
  SelectOnly({long_b.c_str()});
  answers = {1};
  EXPECT_EQ(DeleteFiles(), 1);
  EXPECT_TRUE(Exists(d + "/" + long_a));
  EXPECT_FALSE(Exists(d + "/" + long_b));
}

TEST_F(FileManager, CopyAndMoveOfFiles) {
  const std::string d = root_ + "/ops", t = root_ + "/target";
  // The target is entered first just to create it; the second call makes the source folder
  // current.
  Enter(t);
  Enter(d);
  Write(d + "/a.tif", "A");
  Write(d + "/b.png", std::string(1000, 'B'));
  Write(d + "/c.dsg", "C");
  Write(d + "/c.lay", "L");
  // Four files are there, but c.lay is hidden as the companion of c.dsg.
  ASSERT_EQ(FM_ReadFolder(), 3);
  // Copy into its own folder: copy_of_.
  SelectOnly({"a.tif"});
  // The second argument is 1 to copy and 0 to move. In the calls checked here the result is 1 when
  // the current folder's own content changed, as with this copy into itself, and 0 for a copy
  // elsewhere.
  EXPECT_EQ(MoveCopyFiles(d, 1), 1);
  EXPECT_EQ(Read(d + "/copy_of_a.tif"), "A");
  // Move into its own folder changes nothing.
  EXPECT_EQ(MoveCopyFiles(d, 0), 0);
  EXPECT_TRUE(Exists(d + "/a.tif"));
  // Companions go with their image.
  SelectOnly({"c.dsg"});
  EXPECT_EQ(MoveCopyFiles(t, 1), 0);
  EXPECT_EQ(Read(t + "/c.lay"), "L");
  // Existing targets: skip advances the count by the size; overwrite all
  // answers once.
  Write(t + "/a.tif", "old a");
  Write(t + "/b.png", "old b");
  SelectOnly({"a.tif", "b.png"});
  asked.clear();
  // The buttons of this question are 1 overwrite, 2 skip, 3 overwrite all and 4 cancel.
  answers = {2, 3};  // skip a.tif, then overwrite all
  EXPECT_EQ(MoveCopyFiles(t, 1), 0);
  EXPECT_EQ(Read(t + "/a.tif"), "old a");
  EXPECT_EQ(Read(t + "/b.png"), std::string(1000, 'B'));
  EXPECT_EQ(FM.progress_count, FM.progress_total);
  // Both targets exist, so each is asked about once.
  EXPECT_EQ(asked.size(), 2u);
  // Cancel stops before the file.
  Write(t + "/a.tif", "old a");
  answers = {4};
  MoveCopyFiles(t, 1);
  EXPECT_EQ(Read(t + "/a.tif"), "old a");
  // Move with overwrite.
  answers = {1, 1};
  EXPECT_EQ(MoveCopyFiles(t, 0), 1);
  EXPECT_EQ(Read(t + "/a.tif"), "A");
  EXPECT_FALSE(Exists(d + "/a.tif"));
}

TEST_F(FileManager, ASourceIsNeverItsOwnTarget) {
  const std::string d = root_ + "/self", other = root_ + "/other";
  Enter(other);
  Enter(d);
  Write(d + "/a.tif", "precious");
  // The target is a link back to the source under the same name. Overwriting through it would
  // empty the source before it is read, and a move would then delete it.
  ASSERT_EQ(symlink((d + "/a.tif").c_str(), (other + "/a.tif").c_str()), 0);
  ASSERT_EQ(FM_ReadFolder(), 1);
  SelectOnly({"a.tif"});
  for (int copy : {1, 0}) {
    answers = {3};  // overwrite
    MoveCopyFiles(other, copy);
    EXPECT_EQ(Read(d + "/a.tif"), "precious") << copy;
  }
  // The lower copy function refuses the same path by itself, with EINVAL, so errno has to be read
  // right after it.
  EXPECT_EQ(_copy((d + "/a.tif").c_str(), (d + "/a.tif").c_str()), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(FileManager, FolderTrees) {
  const std::string src = root_ + "/tree", target = root_ + "/dest";
  mkdir(target.c_str(), 0777);
  mkdir(src.c_str(), 0777);
  mkdir((src + "/sub").c_str(), 0777);
  Write(src + "/one.tif", "1");
  Write(src + "/sub/two.png", "22");
  // Opening a FIFO for reading waits for a writer, so a copy that did not skip it would hang the
  // test.
  ASSERT_EQ(mkfifo((src + "/sub/pipe").c_str(), 0600), 0);
  const std::string outside = root_ + "/outside";
  mkdir(outside.c_str(), 0777);
  Write(outside + "/keep", "k");
  ASSERT_EQ(symlink(outside.c_str(), (src + "/sub/to_outside").c_str()), 0);
  // The tree functions take their source from FM.cwd, so the folder need not be read into the
  // list.
  FM.cwd = src;
  // Into itself or below itself: refused, nothing touched.
  EXPECT_EQ(CopyTree(src + "/sub", 0), -1);
  EXPECT_EQ(MoveTree(src + "/sub"), -1);
  EXPECT_EQ(CopyTree(src, 0), -1);
  EXPECT_FALSE(Exists(src + "/sub/tree"));
  // Copy: the folder recreated inside the target; the FIFO skipped, the
  // link copied as a link.
  EXPECT_EQ(CopyTree(target, 0), 1);
  EXPECT_EQ(Read(target + "/tree/sub/two.png"), "22");
  EXPECT_FALSE(Exists(target + "/tree/sub/pipe"));
  char text[512] = "";
  // readlink adds no closing zero; the cleared buffer and the size less one provide it.
  ASSERT_GT(readlink((target + "/tree/sub/to_outside").c_str(), text, sizeof text - 1), 0);
  EXPECT_EQ(std::string(text), outside);
  // Delete: two confirmations for a full folder; the link goes, what it
  // points to stays.
  FM.cwd = target + "/tree";
  asked.clear();
  answers = {1, 1};
  EXPECT_EQ(DeleteTree(1), 1);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(Exists(target + "/tree"));
  EXPECT_EQ(Read(outside + "/keep"), "k");
  // The deleted folder was the current one, so its parent takes its place.
  EXPECT_EQ(FM.cwd, target);
  // An empty folder needs one.
  mkdir((target + "/empty").c_str(), 0777);
  FM.cwd = target + "/empty";
  asked.clear();
  answers = {1};
  EXPECT_EQ(DeleteTree(1), 1);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(Exists(target + "/empty"));
  // No at the second question keeps everything.
  FM.cwd = src;
  // Yes to the first question and no to the second.
  answers = {1, 2};
  EXPECT_EQ(DeleteTree(1), 0);
  EXPECT_TRUE(Exists(src + "/one.tif"));
}

TEST_F(FileManager, MoveTreeAcrossVolumesAndOntoAnExistingFolder) {
  const std::string src = root_ + "/mv", target = root_ + "/mvdest";
  mkdir(target.c_str(), 0777);
  mkdir(src.c_str(), 0777);
  Write(src + "/a.tif", "A");
  FM.cwd = src;
  // Nothing of that name is in the target yet, so the move needs no question.
  EXPECT_EQ(MoveTree(target), 1);
  EXPECT_EQ(Read(target + "/mv/a.tif"), "A");
  EXPECT_FALSE(Exists(src));
  // Onto an existing folder: the fixed question, then copy and delete.
  mkdir(src.c_str(), 0777);
  Write(src + "/b.tif", "B");
  FM.cwd = src;
  asked.clear();
  answers = {1};
  EXPECT_EQ(MoveTree(target), 1);
  ASSERT_EQ(asked.size(), 1u);
  // The byte 88 hex is an a with a grave accent in Mac Roman. The space after it ends the escape;
  // a letter such as e would be read as one more hex digit.
  EXPECT_EQ(asked[0], "Directory gi\x88 esistente");
  EXPECT_EQ(Read(target + "/mv/b.tif"), "B");
  // The two folders are merged: the file moved earlier stays beside the new one.
  EXPECT_EQ(Read(target + "/mv/a.tif"), "A");
  EXPECT_FALSE(Exists(src));
  // A rename that fails for another reason than the volume is told.
  mkdir(src.c_str(), 0777);
  Write(root_ + "/plain_file", "f");
  FM.cwd = src;
  asked.clear();
  // The target is a plain file, so no folder can be placed below it. This must not be taken for a
  // change of volume, and the source has to stay.
  EXPECT_EQ(MoveTree(root_ + "/plain_file"), -1);
  EXPECT_EQ(asked.size(), 1u) << "the failure is reported";
  EXPECT_TRUE(Exists(src));
  // The last move of this test brings mv back into root_; an empty folder left here would raise
  // the question about an existing one.
  rmdir(src.c_str());
  // Another volume (a tmpfs), when there is one.
  const std::string shm = "/dev/shm/velmora_fman_" + std::to_string(getpid());
  if (mkdir(shm.c_str(), 0700) != 0) GTEST_SKIP() << "no /dev/shm";
  struct stat a, b;
  stat(shm.c_str(), &a);
  stat(root_.c_str(), &b);
  // On the same volume a plain rename would succeed and the copy across volumes would not be
  // tested.
  if (a.st_dev == b.st_dev) {
    rmdir(shm.c_str());
    GTEST_SKIP() << "/dev/shm is on the test folder's volume";
  }
  FM.cwd = target + "/mv";
  EXPECT_EQ(MoveTree(shm), 1);
  EXPECT_EQ(Read(shm + "/mv/a.tif"), "A");
  EXPECT_FALSE(Exists(target + "/mv"));
  FM.cwd = shm + "/mv";
  EXPECT_EQ(MoveTree(root_), 1);
  EXPECT_EQ(Read(root_ + "/mv/b.tif"), "B");
  EXPECT_FALSE(Exists(shm + "/mv"));
  // rmdir removes empty folders alone, which holds here after the move back.
  rmdir(shm.c_str());
}

TEST_F(FileManager, RenameAndNewFolderRefuseBadNames) {
  const std::string d = root_ + "/ren";
  Enter(d);
  Write(d + "/x.dsg", "X");
  Write(d + "/x.lay", "L");
  Write(d + "/y.dsg", "Y");
  // The companion x.lay is not listed, so there are two rows.
  ASSERT_EQ(FM_ReadFolder(), 2);
  // An empty name, the two dot names and a name with a slash do not name a new entry in the
  // current folder, so both functions answer 0.
  for (const char* bad : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(RenameFile(Row("x.dsg"), bad), 0) << bad;
    EXPECT_EQ(FM_NewFolder(bad), bad[0] ? 0 : 0);
  }
  EXPECT_TRUE(Exists(d + "/x.dsg"));
  // Onto an existing file: asked, and no keeps both.
  asked.clear();
  // Button 2 is no, so y.dsg keeps its content and x.dsg its name.
  answers = {2};
  EXPECT_EQ(RenameFile(Row("x.dsg"), "y.dsg"), 0);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(Read(d + "/y.dsg"), "Y");
  // A plain rename takes the companion along.
  EXPECT_EQ(RenameFile(Row("x.dsg"), "z.dsg"), 1);
  EXPECT_EQ(Read(d + "/z.lay"), "L");
  EXPECT_EQ(FM_NewFolder("made"), 1);
  struct stat st;
  EXPECT_EQ(stat((d + "/made").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FileManager, PathsThatDoNotFitAreRefusedBeforeAnythingIsTouched) {
  std::string deep = root_ + "/deep";
  mkdir(deep.c_str(), 0777);
  std::string p = deep;
  while (p.size() < FM_PATH_MAX - 100) {
    // A step adds 61 characters, so the loop ends with a path of at least FM_PATH_MAX - 100 that
    // can still be created.
    p += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
  }
  Write(p + "/f.tif", "f");
  // Below this target the paths are 201 characters longer than in the source, so the deepest one
  // would pass FM_PATH_MAX by at least 101.
  const std::string target = root_ + "/" + std::string(200, 't');
  ASSERT_EQ(mkdir(target.c_str(), 0777), 0);
  FM.cwd = deep;
  EXPECT_EQ(CopyTree(target, 1), -1);
  // Not even the top folder may be made: the lengths have to be checked over the whole tree first.
  EXPECT_FALSE(Exists(target + "/deep"));
}

TEST_F(FileManager, PlacesByLongestMatch) {
  OsDeviceEntry devs[3] = {};
  std::snprintf(devs[0].path, sizeof devs[0].path, "/");
  // The number of the place is stored above the two lowest bits of flags; the three entries carry
  // 0, 1 and 2.
  devs[0].flags = 0 << 2;
  std::snprintf(devs[1].path, sizeof devs[1].path, "/Volumes");
  devs[1].flags = 1 << 2;
  // This entry ends in a slash and /Volumes does not, yet the rest comes back without a leading
  // slash for both.
  std::snprintf(devs[2].path, sizeof devs[2].path, "/Volumes/Disk/");
  devs[2].flags = 2 << 2;
  std::string rest;
  EXPECT_EQ(FM_PlaceOf(devs, 3, "/Volumes/Disk/a/b", &rest), 2);
  EXPECT_EQ(rest, "a/b");
  EXPECT_EQ(FM_PlaceOf(devs, 3, "/Volumes/Other", &rest), 1);
  EXPECT_EQ(rest, "Other");
  // Without the "/" entry no place matches, so the result is 0 and the path comes back whole.
  EXPECT_EQ(FM_PlaceOf(devs + 1, 2, "/home/u", &rest), 0);
  EXPECT_EQ(rest, "/home/u");
}

TEST_F(FileManager, NumberTexts) {
  char b[32];
  // Unit 5 converts to pixels per inch: 11.811 x 25.4 is 299.9994, shown as 300. Unit 4 leaves the
  // value as it is.
  EXPECT_STREQ(res2str(b, 11.811, 5), "300");
  EXPECT_STREQ(res2str(b, 11.811, 4), "11.811");
  EXPECT_STREQ(res2str(b, 10.0, 4), "10");
  EXPECT_STREQ(dim2str(b, 1000, 1, 10.0), "1000");
  // At 10 pixels per millimetre, 1000 pixels are 100 mm in unit 2, and 254 pixels are 25.4 mm or 1
  // inch in unit 3. Without a resolution no length can be worked out, so the pixel count is shown.
  EXPECT_STREQ(dim2str(b, 1000, 2, 10.0), "100.000");
  EXPECT_STREQ(dim2str(b, 254, 3, 10.0), "1.000");
  EXPECT_STREQ(dim2str(b, 7, 2, 0.0), "7");
}

// ---------------------------------------------------------------------------
// Preview

void WritePicture(const std::string& path, int w, int h, int colors = 0) {
  ZefFile* f = ZEF_Open(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  f->info->width = w;
  f->info->height = h;
  f->info->resolution = f->info->resolution_y = 11.811;
  // An entry takes four bytes, the first left at 0 and then the three colour values. The spare
  // entry keeps the table from being empty when there are no colours.
  std::vector<uint8_t> table(static_cast<size_t>(colors) * 4 + 4);
  for (int i = 0; i < colors; ++i) {
    table[4 * i + 1] = static_cast<uint8_t>(i * 40);
    table[4 * i + 2] = 7;
    table[4 * i + 3] = static_cast<uint8_t>(255 - i);
  }
  f->info->colors = colors;
  f->info->color_table = colors ? table.data() : nullptr;
  f->info->image_type = colors ? ZEF_TYPE_INDEXED : ZEF_TYPE_RGB;
  // The header has to be complete before this call, and the lines follow it from top to bottom.
  ASSERT_EQ(ZEF_WriteInfo(f), 0);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  std::vector<uint16_t> idx(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The colour of a pixel spells its position, modulo 256, so a test can work out which source
      // pixel a thumbnail took.
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>(x ^ y);
      idx[x] = static_cast<uint16_t>(colors ? (x + y) % colors : 0);
    }
    ASSERT_EQ(colors ? ZEF_WriteIndexLine(f, idx.data()) : ZEF_WriteRGBLine(f, row.data()), 0);
  }
  ASSERT_EQ(ZEF_Close(f), 0);
}

void WaitDone() {
  // State 1 means the thread is working. The wait gives up silently after 2000 rounds of about a
  // millisecond, so callers check the state themselves.
  for (int i = 0; i < 2000 && D_State.load() == 1; ++i) usleep(1000);
}

TEST_F(FileManager, ThumbnailsAreNearestNeighbourOfTheSource) {
  const struct {
    // The thumbnail area is 276 x 246. For 552 x 246 the larger ratio is 2, which gives 276 x 123;
    // 100 x 100 is enlarged to 246 x 246.
    int w, h, pw, ph;
  } cases[] = {{552, 246, 276, 123}, {100, 100, 246, 246}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string path = root_ + "/thumb" + std::to_string(c.w) + ".png";
    WritePicture(path, c.w, c.h);
    StartDisplayImageInfo(path.c_str());
    WaitDone();
    ASSERT_EQ(D_State.load(), 3);
    // The tick takes up a finished thumbnail once: state 3 goes to 0, and the next call finds
    // nothing.
    EXPECT_TRUE(FM_PreviewTick());
    EXPECT_EQ(D_State.load(), 0);
    EXPECT_FALSE(FM_PreviewTick());
    const double scale = std::max(c.w / 276.0, c.h / 246.0);
    // The picture is centred. The first case starts at column 0 and row 61, the second at column
    // 15 and row 0.
    const int x0 = (276 - c.pw) / 2, y0 = (246 - c.ph) / 2;
    int wrong = 0, white = 0;
    for (int y = 0; y < 246; ++y)
      for (int x = 0; x < 276; ++x) {
        const uint32_t got = Icon[y * 276 + x].load();
        const bool inside = x >= x0 && x < x0 + c.pw && y >= y0 && y < y0 + c.ph;
        if (!inside) {
          white += got == 0xFFFFFF;
          continue;
        }
        // In the first case the scale is 2, so thumbnail pixel (10, 71) comes from source pixel
        // (20, 20). Red is in the lowest byte, blue in the third.
        const int sx = static_cast<int>((x - x0) * scale), sy = static_cast<int>((y - y0) * scale);
        const uint32_t want = uint32_t(sx & 0xFF) | uint32_t(sy & 0xFF) << 8 | uint32_t((sx ^ sy) & 0xFF) << 16;
        wrong += got != want;
      }
    EXPECT_EQ(wrong, 0);
    // The border must be entirely white: 67896 - 33948 = 33948 pixels in the first case.
    EXPECT_EQ(white, 276 * 246 - c.pw * c.ph);
  }
  StopDisplayImageInfo();
}

TEST_F(FileManager, InformationRowsAndColourBar) {
  const std::string path = root_ + "/info.png";
  WritePicture(path, 40, 20, 5);
  FM.res_unit = 5;
  FM.dim_unit = 1;
  StartDisplayImageInfo(path.c_str());
  std::string rows[8];
  FM_InfoTexts(rows);
  EXPECT_EQ(rows[0], "5");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "300");
  EXPECT_EQ(rows[4], "40, 20");
  ASSERT_EQ(FM_Bar.size(), 5u);
  EXPECT_EQ(FM_Bar[1].x, 55);
  EXPECT_EQ(FM_Bar[1].width, 56);
  // Entry 1 of the test table is 40, 7, 254, packed with red in the lowest byte.
  EXPECT_EQ(FM_Bar[1].color, 40u | 7u << 8 | 254u << 16);
  // A null path clears the texts and the colour bar of the previous picture.
  StartDisplayImageInfo(nullptr);
  FM_InfoTexts(rows);
  EXPECT_EQ(rows[4], "");
  EXPECT_TRUE(FM_Bar.empty());
  // A picture too thin for one thumbnail column gives none.
  WritePicture(root_ + "/thin.png", 1, 1000);
  StartDisplayImageInfo((root_ + "/thin.png").c_str());
  WaitDone();
  EXPECT_EQ(D_State.load(), 0);
  // The middle of the area is still white, so nothing of an earlier picture is left.
  EXPECT_EQ(Icon[123 * 276 + 138].load(), 0xFFFFFFu);
  StartDisplayImageInfo((root_ + "/missing.png").c_str());
  // The file cannot be opened, so no thread has to be waited for.
  EXPECT_EQ(D_State.load(), 0);
  FM_InfoTexts(rows);
  EXPECT_EQ(rows[4], "");
}

TEST_F(FileManager, AThousandStartsAndStops) {
  const std::string a = root_ + "/a.png", b = root_ + "/b.png";
  WritePicture(a, 900, 700);
  WritePicture(b, 30, 500);
  for (int i = 0; i < 1000; ++i) {
    // The two pictures take turns, so a start often meets a thread still busy with the other file
    // and has to end it first.
    StartDisplayImageInfo((i & 1 ? a : b).c_str());
    if (i % 3 == 0) StopDisplayImageInfo();
    FM_PreviewTick();
  }
  StopDisplayImageInfo();
  const int s = D_State.load();
  // After the stop no thread may be working, so state 1 is wrong; 3 is a finished thumbnail that
  // no tick has taken up.
  EXPECT_TRUE(s == 0 || s == 3) << s;
}

}  // namespace
