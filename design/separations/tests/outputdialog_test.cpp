// The separation output dialog's rules and the request window's list,
// headless: presses, drags and typed widths on the table, the native path a
// request names, when "send" may skip saving, the request written as the
// daemon reads it, and reading and cancelling request files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/mf_internal.h"
#include "design/separations/separations.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"

namespace {

// The request file as the output daemon reads it: 7568 little-endian bytes.
struct RequestBytes {
  // Holds the whole file as raw bytes, so the checks below use fixed offsets and do not depend on
  // how OutputRequest is laid out in memory.
  std::string b;
  // at() throws when the offset lies past the end, so a short file fails the test instead of
  // yielding stray bytes.
  uint8_t U8(size_t at) const { return static_cast<uint8_t>(b.at(at)); }
  // Lowest byte first: 400 is stored as 0x90 0x01 0 0 and comes back as 144 + 256. The top byte is
  // cast before its shift because a value of 128 or more, shifted by 24 as an int, would reach the
  // sign bit.
  uint32_t U32(size_t at) const {
    return U8(at) | U8(at + 1) << 8 | U8(at + 2) << 16 | static_cast<uint32_t>(U8(at + 3)) << 24;
  }
  // Cuts the field at its first NUL; a field filled to its full width has none, find() then gives
  // npos and the whole width is returned.
  std::string Text(size_t at, size_t width) const {
    const std::string f = b.substr(at, width);
    return f.substr(0, f.find('\0'));
  }
  // Entries of 140 bytes follow each other from offset 201, so layer 1 starts at 341 and layer 2
  // at 481. Within an entry the tests read separate at +0, screen at +1, trap at +3, the spread
  // towards layer j at +4+j and the 40-byte screen name at +100.
  size_t Layer(int i) const { return 201 + 140 * static_cast<size_t>(i); }
};

// Gives each test an image of four layer records without loading a design. Image.layers points
// into the vector below, so a test must not resize it.
class OutputDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    layers.assign(4, LayerRec{});
    std::snprintf(layers[2].screen, sizeof layers[2].screen, "Dots.efx");
    Image.layers = layers.data();
    Image.n_layers = 4;
    Image.sep_block = nullptr;
    Image.state = IMG_STATE_SAVED;
    Image.repeat_width = 400;
    Image.repeat_height = 300;
    Image.path[0] = 0;
    // Comes last because the dialog takes its starting values from the image set up above; with
    // sep_block null there are no stored settings to take over.
    MF_Begin();
  }
  // A successful send leaves a settings block with the image, so it is freed here. The layer
  // pointer is cleared because the vector dies with the fixture.
  void TearDown() override {
    std::free(Image.sep_block);
    Image.sep_block = nullptr;
    Image.layers = nullptr;
    Image.n_layers = 0;
    Image.path[0] = 0;
  }
  std::vector<LayerRec> layers;
};

TEST_F(OutputDialog, OpensFromTheImageWithoutAStoredBlock) {
  EXPECT_EQ(MF_dlg.n, 4);
  EXPECT_EQ(MF_dlg.common, 1);
  EXPECT_EQ(MF_dlg.fade_index, 0);  // fade 4 shows 0 %
  EXPECT_EQ(sep_data.trap_shape, 1);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(sep_data.layer[r].separate, 1);
  // The name comes from the layer's own record, as set in SetUp.
  EXPECT_STREQ(sep_data.layer[2].screen_name, "Dots.efx");
  EXPECT_STREQ(MF_dlg.folder, OS_GetPathName(OS_PATH_DOCUMENTS));
}

TEST_F(OutputDialog, HitBoxesPressesAndDragsChangeTheTable) {
  struct Hit {
    int k, row, column;
    bool inside;
  };
  // n = 4: seven boxes a row (layer, name, screen, spreads 0..3).
  for (const Hit& h : {Hit{1, 1, 0, true}, Hit{2, 1, 1, true}, Hit{7, 1, 6, true}, Hit{8, 2, 0, true},
                       Hit{21, 3, 6, true}, Hit{22, 4, 0, false}, Hit{0, 0, 0, false}}) {
    int row = 0, column = 0;
    // Box k lies in row (k - 1) / 7 + 1, column (k - 1) % 7: box 8 opens row 2 and box 21 ends row
    // 3. Box 22 would be row 4, but four records give only rows 1 to 3, as record 0 has no row.
    EXPECT_EQ(MF_HitCell(h.k, 4, &row, &column), h.inside) << h.k;
    if (h.inside) {
      EXPECT_EQ(row, h.row) << h.k;
      EXPECT_EQ(column, h.column) << h.k;
    }
  }
  // Layer flags: a press toggles, a drag down the column paints the value.
  ASSERT_TRUE(MF_Press(1, 0));
  EXPECT_EQ(sep_data.layer[1].separate, 0);
  // The drag starts at the cell pressed last and takes the rows between with it: from row 1 to row
  // 3 it also clears layer 2.
  EXPECT_TRUE(MF_DragTo(3, 0));
  EXPECT_EQ(sep_data.layer[2].separate, 0);
  EXPECT_EQ(sep_data.layer[3].separate, 0);
  EXPECT_FALSE(MF_DragTo(3, 2));  // left the column
  EXPECT_FALSE(MF_Press(1, 1));   // the name column pops up a list instead
  // Column 3 + j holds the spread towards layer j, so row 2 has its own layer in column 5.
  EXPECT_FALSE(MF_Press(2, 3 + 2));  // the row's own layer
  // Spread rectangle from row 1 column 3 (towards layer 0) to row 3 column 5
  // (towards layer 2), the rows' own layers excepted.
  ASSERT_TRUE(MF_Press(1, 3));
  EXPECT_TRUE(MF_DragTo(3, 5));
  // The widths expected towards layers 0, 1 and 2 are 1 0 1 for layer 1, 1 1 0 for layer 2 and 1 1
  // 1 for layer 3; each 1 is the common width at that moment.
  for (int r = 1; r <= 3; ++r)
    for (int j = 0; j <= 2; ++j) EXPECT_EQ(sep_data.layer[r].spread[j], j == r ? 0 : 1) << r << "/" << j;
  EXPECT_EQ(sep_data.layer[1].spread[3], 0);
  // The common width: cells at the old width follow, others stay; typed
  // widths are kept to the daemon's range.
  MF_SetCell(2, 0, 7);
  // The cells painted above hold the old common width 1 and become 3; the 7 typed just before
  // differs from it and is kept.
  MF_SetCommon(3);
  EXPECT_EQ(sep_data.layer[1].spread[0], 3);
  EXPECT_EQ(sep_data.layer[2].spread[0], 7);
  MF_SetCommon(500);
  EXPECT_EQ(MF_dlg.common, 125);
  EXPECT_EQ(sep_data.layer[1].spread[0], 125);
  // The common width stops at 1, while a single cell may go down to 0, which means no spread; both
  // end at 125.
  MF_SetCommon(0);
  EXPECT_EQ(MF_dlg.common, 1);
  MF_SetCell(2, 0, 300);
  EXPECT_EQ(sep_data.layer[2].spread[0], 125);
  MF_SetCell(2, 0, -4);
  EXPECT_EQ(sep_data.layer[2].spread[0], 0);
  MF_SetCell(2, 2, 9);  // own layer: nothing
  EXPECT_EQ(sep_data.layer[2].spread[2], 0);
  MF_ToggleScreens();
  for (int r = 1; r < 4; ++r) EXPECT_EQ(sep_data.layer[r].screen, 1);
  MF_SetScreens(" ");
  EXPECT_STREQ(sep_data.layer[3].screen_name, " ");
  // Record 0 has no row in the table, so setting the screens for all layers leaves its name empty.
  EXPECT_STREQ(sep_data.layer[0].screen_name, "");
}

TEST_F(OutputDialog, TheNativePathReplacesOnlyTheFileNamesExtension) {
  struct Case {
    const char* path;
    const char* xpf;
  };
  // Only a dot after the last slash starts an extension, so the one in "d.v2" is left alone; of
  // two dots in a file name the last one counts.
  for (const Case& c : {Case{"/d/a.tif", "/d/a.xpf"}, Case{"/d.v2/design", "/d.v2/design.xpf"},
                        Case{"/d/a.b.tif", "/d/a.b.xpf"}, Case{"/d/a.xpf", "/d/a.xpf"}, Case{"plain", "plain.xpf"}}) {
    char out[300];
    ASSERT_TRUE(MF_XpfPath(c.path, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.xpf);
  }
  char small[8];
  // The result would need 17 bytes with its NUL; the call reports failure when the buffer is too
  // small.
  EXPECT_FALSE(MF_XpfPath("/long/path/a.tif", small, sizeof small));
}

TEST_F(OutputDialog, SendWithoutSavingOnlyForAnUnchangedExistingNativeFile) {
  const std::string folder = testsupport::NewFolder("designs.v1");
  // One byte is enough, as the rule looks at the path, the image state and whether the file
  // exists, not at the contents.
  ASSERT_TRUE(testsupport::WriteFile(folder + "/flower.xpf", "x"));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/flower.tif", "x"));
  struct Case {
    std::string path;
    uint8_t state;
    bool allowed;
  };
  // Each refused case breaks the rule in its own way: modified, not native, missing, no path. The
  // .tif is refused although flower.xpf lies beside it.
  for (const Case& c : {Case{folder + "/flower.xpf", IMG_STATE_SAVED, true},
                        Case{folder + "/flower.xpf", IMG_STATE_MODIFIED, false},
                        Case{folder + "/flower.tif", IMG_STATE_SAVED, false},
                        Case{folder + "/gone.xpf", IMG_STATE_SAVED, false}, Case{"", IMG_STATE_SAVED, false}}) {
    std::snprintf(Image.path, sizeof Image.path, "%s", c.path.c_str());
    Image.state = c.state;
    EXPECT_EQ(MF_SendAllowed(), c.allowed) << c.path << " " << int{c.state};
  }
  std::snprintf(Image.path, sizeof Image.path, "%s/flower.tif", folder.c_str());
  char why[100] = "";
  // The send itself applies the rule too and gives a reason; why starts empty, so any text in it
  // comes from this call.
  EXPECT_EQ(MF_Send(false, why, sizeof why), -1);
  EXPECT_NE(why[0], 0);
}

TEST_F(OutputDialog, TheRequestWrittenReadsBackByteForByte) {
  // The shared folders must exist before the spool folder is asked for and written to.
  ASSERT_EQ(OS_MakeSharedFolders(), 1);
  char spool[600];
  ASSERT_EQ(MF_SpoolFolder(spool, sizeof spool), 0);
  const std::string folder = testsupport::NewFolder("designs.v2");
  ASSERT_TRUE(testsupport::WriteFile(folder + "/flower.xpf", "x"));
  std::snprintf(Image.path, sizeof Image.path, "%s/flower.xpf", folder.c_str());
  ASSERT_TRUE(MF_Press(1, 3 + 2));  // layer 1 under layer 2, width 1
  MF_SetCell(3, 1, 6);
  sep_data.layer[2].screen = 1;
  std::snprintf(sep_data.layer[2].screen_name, 40, "Round.efx");
  sep_data.layer[3].separate = 0;
  sep_data.threshold = 3;
  sep_data.flags = OUTPUT_COVERAGE;
  MF_dlg.fade_index = 2;
  char why[100] = "";
  ASSERT_EQ(MF_Send(false, why, sizeof why), 0) << why;

  int count = 0;
  OsFileEntry* files = OS_ListDir(spool, "*.zko", &count, OS_LIST_FILES, OS_SORT_NAME);
  // The spool folder is shared, so it may hold other requests already; the last name in order is
  // taken as the one just written.
  ASSERT_GE(count, 1);
  RequestBytes r{testsupport::ReadFile(std::string(spool) + "/" + files[count - 1].name)};
  OS_ListFree(files);
  // Checked first, since every offset below relies on this size.
  ASSERT_EQ(r.b.size(), 7568u);
  EXPECT_EQ(r.U8(0), 0);
  EXPECT_EQ(r.Text(1, 100), "");
  EXPECT_EQ(r.Text(101, 100), "flower.xpf");
  EXPECT_EQ(r.Text(6921, 300), folder + "/flower.xpf");
  EXPECT_EQ(r.Text(7221, 291), OS_GetPathName(OS_PATH_DOCUMENTS));
  EXPECT_EQ(r.U32(7512), 400u);
  EXPECT_EQ(r.U32(7516), 300u);
  EXPECT_EQ(r.U8(7521), OUTPUT_COVERAGE);
  // The request carries the fade value, not the list index: index 2 stands for 50.
  EXPECT_EQ(r.U8(7522), 50);
  EXPECT_EQ(r.U8(7523), 1);
  EXPECT_FALSE(r.Text(7524, 39).empty());
  EXPECT_EQ(r.U8(7563), 3);
  // Layer entries: separate, screen, trap and spreads.
  EXPECT_EQ(r.U8(r.Layer(1) + 0), 1);
  EXPECT_EQ(r.U8(r.Layer(1) + 3), 1);      // trapped: a spread is set
  EXPECT_EQ(r.U8(r.Layer(1) + 4 + 2), 1);  // under layer 2
  EXPECT_EQ(r.U8(r.Layer(2) + 1), 1);
  // The trap flag follows the spreads: layer 2 is screened but has none set, so it stays 0.
  EXPECT_EQ(r.U8(r.Layer(2) + 3), 0);
  EXPECT_EQ(r.Text(r.Layer(2) + 100, 40), "Round.efx");
  EXPECT_EQ(r.U8(r.Layer(3) + 0), 0);
  // Layer 3 is not separated, yet its width of 6 towards layer 1 is still written and marks it as
  // trapped.
  EXPECT_EQ(r.U8(r.Layer(3) + 3), 1);
  EXPECT_EQ(r.U8(r.Layer(3) + 4 + 1), 6);
  EXPECT_EQ(r.U8(r.Layer(4) + 0), 0);  // beyond the image's layers
  // The settings stay with the image.
  ASSERT_NE(Image.sep_block, nullptr);
  EXPECT_EQ(Image.sep_block->fade, 50);
  EXPECT_EQ(Image.sep_block->layer[3].spread[1], 6);

  // What the daemon would refuse is refused here, and nothing is written.
  std::snprintf(MF_dlg.folder, sizeof MF_dlg.folder, "relative/films");
  EXPECT_EQ(MF_Send(false, why, sizeof why), -1);
  EXPECT_NE(why[0], 0);
  int after = 0;
  OS_ListFree(OS_ListDir(spool, "*.zko", &after, OS_LIST_FILES, OS_SORT_NAME));
  // The count is compared with the one taken after the first send, so a refused request that left
  // a file behind would show.
  EXPECT_EQ(after, count);
}

TEST(RequestList, ReadsWholeRequestsAndDeletesOnlyTheUsersOwn) {
  const std::string spool = testsupport::NewFolder("spool");
  OutputRequest r{};
  std::snprintf(r.source_name, sizeof r.source_name, "a.xpf");
  std::snprintf(r.source_path, sizeof r.source_path, "/d/a.xpf");
  std::snprintf(r.output_folder, sizeof r.output_folder, "/d");
  std::snprintf(r.extension, sizeof r.extension, "tif");
  r.trap_shape = 1;
  for (int i = 0; i < 6; ++i) {
    r.status = static_cast<uint8_t>(i % 4);
    std::snprintf(r.status_text, sizeof r.status_text, "text %d", i);
    // Requests are numbered from 0 in an empty folder and the call returns the number. The
    // statuses run 0, 1, 2, 3, 0, 1, so the first four entries cover each status once.
    ASSERT_EQ(MF_StartIn(spool.c_str(), &r, nullptr), i);
  }
  ASSERT_TRUE(testsupport::WriteFile(spool + "/00000010.zko", "short"));
  std::vector<MfListEntry> list(MF_MAX_REQUESTS);
  // Six, not seven: the five-byte file is skipped because it is not a whole request.
  EXPECT_EQ(MF_ReadRequestList(spool.c_str(), list.data(), MF_MAX_REQUESTS), 6);
  // The last argument caps the entries written, so a full folder cannot overrun the array.
  EXPECT_EQ(MF_ReadRequestList(spool.c_str(), list.data(), 4), 4);
  EXPECT_EQ(list[3].request.status, 3);
  EXPECT_EQ(list[0].path, spool + "/00000000.zko");

  char text[200];
  uint32_t fg, bg;
  MF_RequestLine(&list[0].request, false, text, sizeof text, &fg, &bg);
  EXPECT_EQ(fg, 0x808080u);
  EXPECT_EQ(bg, 0xFFFFFFu);
  MF_RequestLine(&list[1].request, false, text, sizeof text, &fg, &bg);
  EXPECT_STREQ(text, "a.xpf: text 1");
  MF_RequestLine(&list[2].request, false, text, sizeof text, &fg, &bg);
  EXPECT_EQ(bg, 0x0000FFu);
  MF_RequestLine(&list[3].request, false, text, sizeof text, &fg, &bg);
  EXPECT_EQ(bg, 0xFF0000u);
  // The flag overrides the status colours: the entry that was just drawn on 0xFF0000 now gets
  // white on black.
  MF_RequestLine(&list[3].request, true, text, sizeof text, &fg, &bg);
  EXPECT_EQ(fg, 0xFFFFFFu);
  EXPECT_EQ(bg, 0u);

  EXPECT_EQ(MF_DeleteRequest(spool.c_str(), list[0].path), 0);
  EXPECT_FALSE(testsupport::ReadFile(spool + "/00000001.zko").empty());
  EXPECT_EQ(MF_DeleteRequest(spool.c_str(), list[0].path), 0);  // already gone
  // Only request files of the spool folder itself.
  const std::string other = testsupport::NewFolder("elsewhere");
  ASSERT_TRUE(testsupport::WriteFile(other + "/00000001.zko", "keep"));
  ASSERT_TRUE(testsupport::WriteFile(spool + "/notes.txt", "keep"));
  // A file of the right name in another folder, a file of the wrong kind in the spool folder, and
  // a path that starts with the spool folder but climbs out of it.
  for (const std::string& p : {other + "/00000001.zko", spool + "/notes.txt", spool + "/../elsewhere/00000001.zko"})
    EXPECT_EQ(MF_DeleteRequest(spool.c_str(), p.c_str()), -1) << p;
  EXPECT_EQ(testsupport::ReadFile(other + "/00000001.zko"), "keep");
  // A link in the spool folder is not followed.
  ASSERT_EQ(::symlink((other + "/00000001.zko").c_str(), (spool + "/00000020.zko").c_str()), 0);
  EXPECT_EQ(MF_DeleteRequest(spool.c_str(), (spool + "/00000020.zko").c_str()), -1);
  // The link's target must be intact too, not just the return value negative.
  EXPECT_EQ(testsupport::ReadFile(other + "/00000001.zko"), "keep");
}

}  // namespace
