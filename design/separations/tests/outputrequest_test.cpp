// Output requests: the checks a request read from the spool folder passes,
// the numbering of request files, the separation block read from a design,
// and the copies between the dialog's request and the image's block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/separations.h"
#include "testsupport/testsupport.h"

namespace {

// Builds a request that passes the checks, so a case can break one field and its result points at
// that field. The braces zero the members not set here, which leaves the other layers with empty
// screen names. Threshold 7, fade 100 and trap shape 1 sit on their upper limits: the table below
// refuses 8, 101 and 2.
OutputRequest GoodRequest() {
  OutputRequest r{};
  std::snprintf(r.source_name, sizeof r.source_name, "design.xpf");
  std::snprintf(r.source_path, sizeof r.source_path, "../designs/design.xpf");
  std::snprintf(r.output_folder, sizeof r.output_folder, "/home/user/Films");
  std::snprintf(r.extension, sizeof r.extension, "tif");
  std::snprintf(r.layer[3].screen_name, sizeof r.layer[3].screen_name, "Round 45.efx");
  r.flags = OUTPUT_REPEAT;
  r.repeat_width = 20000;
  r.repeat_height = 640;
  r.threshold = 7;
  r.fade = 100;
  r.trap_shape = 1;
  return r;
}

}  // namespace

TEST(OutputRequest, ChecksEveryFieldThatBecomesAPathOrASize) {
  struct Case {
    const char* what;
    std::function<void(OutputRequest&)> change;
    int expected;
  };
  // Two rules need care when the checks change. A repeat side may reach OUTPUT_MAX_REPEAT, but the
  // product has a lower limit of its own: 2^20 x 2^14 = 2^34 passes and 2^20 x 2^20 = 2^40 does
  // not, so the product must be worked out in more than 32 bits. In the output folder ".." is
  // refused only as a whole path part, so "/tmp/..x" passes, while a source name is refused for
  // "..xpf" as well.
  const Case cases[] = {
      {"good", [](OutputRequest&) {}, OUTPUT_OK},
      {"relative source path", [](OutputRequest& r) { std::snprintf(r.source_path, 300, "d.xpf"); }, OUTPUT_OK},
      {"no repeat, sizes ignored", [](OutputRequest& r) { r.flags = 0; r.repeat_width = 0; }, OUTPUT_OK},
      {"source name with a folder", [](OutputRequest& r) { std::snprintf(r.source_name, 100, "a/b.xpf"); }, OUTPUT_BAD_NAME},
      {"source name with ..", [](OutputRequest& r) { std::snprintf(r.source_name, 100, "..xpf"); }, OUTPUT_BAD_NAME},
      {"extension with a slash", [](OutputRequest& r) { std::snprintf(r.extension, 39, "tif/x"); }, OUTPUT_BAD_NAME},
      {"extension ..", [](OutputRequest& r) { std::snprintf(r.extension, 39, ".."); }, OUTPUT_BAD_NAME},
      {"extension empty", [](OutputRequest& r) { r.extension[0] = 0; }, OUTPUT_BAD_NAME},
      {"screen name with a folder", [](OutputRequest& r) { std::snprintf(r.layer[9].screen_name, 40, "../x.efx"); }, OUTPUT_BAD_NAME},
      {"relative output folder", [](OutputRequest& r) { std::snprintf(r.output_folder, 291, "Films"); }, OUTPUT_BAD_FOLDER},
      {"output folder with ..", [](OutputRequest& r) { std::snprintf(r.output_folder, 291, "/home/../etc"); }, OUTPUT_BAD_FOLDER},
      {"output folder ending in ..", [](OutputRequest& r) { std::snprintf(r.output_folder, 291, "/tmp/.."); }, OUTPUT_BAD_FOLDER},
      {"output folder with ..x", [](OutputRequest& r) { std::snprintf(r.output_folder, 291, "/tmp/..x"); }, OUTPUT_OK},
      {"repeat width 0", [](OutputRequest& r) { r.repeat_width = 0; }, OUTPUT_BAD_REPEAT},
      {"repeat height too large", [](OutputRequest& r) { r.repeat_height = OUTPUT_MAX_REPEAT + 1; }, OUTPUT_BAD_REPEAT},
      {"repeat of 2^20 x 2^20", [](OutputRequest& r) { r.repeat_width = r.repeat_height = OUTPUT_MAX_REPEAT; }, OUTPUT_BAD_REPEAT},
      {"repeat of 2^20 x 2^14", [](OutputRequest& r) { r.repeat_width = OUTPUT_MAX_REPEAT; r.repeat_height = 1 << 14; }, OUTPUT_OK},
      {"large repeat without the flag", [](OutputRequest& r) { r.flags = 0; r.repeat_width = r.repeat_height = OUTPUT_MAX_REPEAT; }, OUTPUT_OK},
      {"threshold 8", [](OutputRequest& r) { r.threshold = 8; }, OUTPUT_BAD_SETTING},
      {"fade 101", [](OutputRequest& r) { r.fade = 101; }, OUTPUT_BAD_SETTING},
      {"trap shape 2", [](OutputRequest& r) { r.trap_shape = 2; }, OUTPUT_BAD_SETTING},
      {"source path without its end", [](OutputRequest& r) { std::memset(r.source_path, 'a', 300); }, OUTPUT_BAD_TEXT},
      {"screen name without its end", [](OutputRequest& r) { std::memset(r.layer[47].screen_name, 'a', 40); }, OUTPUT_BAD_TEXT},
      {"no source", [](OutputRequest& r) { r.source_path[0] = 0; }, OUTPUT_BAD_SOURCE},
  };
  for (const Case& c : cases) {
    // A fresh good request for each case keeps one case's change from spoiling the next.
    OutputRequest r = GoodRequest();
    c.change(r);
    // Starts empty, so text found after a refusal must have come from the check itself.
    char why[100] = "";
    EXPECT_EQ(MF_CheckRequest(&r, why, sizeof why), c.expected) << c.what;
    if (c.expected != OUTPUT_OK) {
      EXPECT_STRNE(why, "") << c.what;
    }
    // The same bytes go through the reader, which must give the same code as the check: a spool
    // file gets no easier treatment than a request built in memory.
    OutputRequest read;
    EXPECT_EQ(MF_ReadRequest(reinterpret_cast<const uint8_t*>(&r), sizeof r, &read), c.expected) << c.what;
  }
  const OutputRequest r = GoodRequest();
  OutputRequest read;
  // A record one byte short must be refused even though its fields are good; which code it gets is
  // left open.
  EXPECT_NE(MF_ReadRequest(reinterpret_cast<const uint8_t*>(&r), sizeof r - 1, &read), OUTPUT_OK);
}

TEST(OutputRequest, NumbersFollowTheLastRequestFile) {
  struct Case {
    std::vector<std::string> files;
    int expected;
  };
  // The number follows the .zko name that sorts last, not the count of files, and notes.txt takes
  // no part although it sorts after the digits. Leading digits are read, so "7days.zko" gives 8
  // and "zz.zko" reads as 0 and gives 1. When that number is taken or would need a ninth digit,
  // the lowest free one is used: with 0, 1, 3 and 99999999 present it is 2.
  const Case cases[] = {
      {{}, 0},
      {{"00000000.zko"}, 1},
      {{"00000041.zko"}, 42},  // lower numbers deleted
      {{"00000003.zko", "00000041.zko", "notes.txt"}, 42},
      {{"00000003.zko", "zz.zko"}, 1},        // a name without a number sorts last
      {{"00000003.zko", "7days.zko"}, 8},
      {{"99999999.zko"}, 0},                  // past the last number: the lowest free one
      {{"00000000.zko", "00000001.zko", "00000003.zko", "99999999.zko"}, 2},
      {{"00000001.zko", "zz.zko"}, 0},        // the number after the last is taken
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, as files left by an earlier case would change the number. The
    // increment happens here, so the failure message below counts cases from 1.
    const std::string spool = testsupport::NewFolder("numbers" + std::to_string(n++));
    for (const std::string& f : c.files) ASSERT_TRUE(testsupport::WriteFile(spool + "/" + f, "x"));
    EXPECT_EQ(MF_NextNumber(spool.c_str()), c.expected) << n;
  }
  // Written whole under the next number; the record comes back unchanged.
  const std::string spool = testsupport::NewFolder("write");
  const OutputRequest r = GoodRequest();
  // The return value is the number the request was written under. The second call finds
  // 00000000.zko and must move on to 1 instead of writing over it.
  ASSERT_EQ(MF_StartIn(spool.c_str(), &r, nullptr), 0);
  ASSERT_EQ(MF_StartIn(spool.c_str(), &r, nullptr), 1);
  const std::string bytes = testsupport::ReadFile(spool + "/00000001.zko");
  // The size is asserted first because the comparison below reads sizeof r bytes from the string.
  ASSERT_EQ(bytes.size(), sizeof r);
  EXPECT_EQ(std::memcmp(bytes.data(), &r, sizeof r), 0);
  // Failure is -1, since 0 is a valid request number.
  EXPECT_EQ(MF_StartIn((spool + "/missing").c_str(), &r, nullptr), -1);
}

// A request with a bad setting is refused, but a block read from a design is repaired: settings
// above their range drop to the upper limit and the read still returns 0.
TEST(OutputRequest, SeparationBlockSettingsAreBroughtIntoRange) {
  SepDataBlock stored{};
  stored.threshold = 200;
  stored.fade = 250;
  stored.trap_shape = 9;
  stored.repeat = 3;
  // Fills the field to its last byte with no terminating zero. The reader must end the text
  // itself, which leaves 39 characters.
  std::memset(stored.layer[4].screen, 'x', sizeof stored.layer[4].screen);
  // A screen name containing a folder is replaced by an empty name; the rest of the block is still
  // used.
  std::snprintf(stored.layer[5].screen, sizeof stored.layer[5].screen, "../../etc/passwd");
  std::snprintf(stored.layer[6].screen, sizeof stored.layer[6].screen, "Lines.efx");
  stored.layer[6].spread[3] = 200;
  SepDataBlock b;
  ASSERT_EQ(MF_ReadSepBlock(reinterpret_cast<const uint8_t*>(&stored), sizeof stored, &b), 0);
  EXPECT_EQ(b.threshold, OUTPUT_MAX_THRESHOLD);
  EXPECT_EQ(b.fade, 100);
  EXPECT_EQ(b.trap_shape, 1);
  EXPECT_EQ(b.repeat, 1);
  EXPECT_EQ(std::strlen(b.layer[4].screen), 39u);
  EXPECT_STREQ(b.layer[5].screen, "");
  EXPECT_STREQ(b.layer[6].screen, "Lines.efx");
  // Spreads are not limited like the settings above: 200 comes back as 200.
  EXPECT_EQ(b.layer[6].spread[3], 200);
  EXPECT_EQ(MF_ReadSepBlock(reinterpret_cast<const uint8_t*>(&stored), sizeof stored - 1, &b), -1);
}

// Both calls work on the globals sep_data and Image. Image.layers points into a local vector here,
// so it has to be cleared before the test returns.
TEST(OutputRequest, RecallAndStoreKeepTheDialogsSettingsWithTheImage) {
  std::vector<LayerRec> layers(4);
  std::memset(layers.data(), 0, layers.size() * sizeof(LayerRec));
  std::snprintf(layers[2].screen, sizeof layers[2].screen, "Dots.efx");
  Image.layers = layers.data();
  Image.n_layers = 4;
  Image.sep_block = nullptr;

  // Without a block: every layer separate, round shape, fade 4, the layers'
  // own screen names, no spreads or screens.
  RecallData();
  for (int i = 0; i < OUTPUT_LAYERS; ++i) EXPECT_EQ(sep_data.layer[i].separate, i < 4 ? 1 : 0);
  EXPECT_EQ(sep_data.trap_shape, 1);
  EXPECT_EQ(sep_data.fade, 4);
  EXPECT_STREQ(sep_data.layer[2].screen_name, "Dots.efx");
  EXPECT_EQ(sep_data.layer[2].screen, 0);
  EXPECT_EQ(sep_data.flags, 0);

  // Stored into a new zero-filled block, and back.
  sep_data.threshold = 2;
  sep_data.fade = 50;
  sep_data.trap_shape = 0;
  sep_data.flags = OUTPUT_REPEAT | OUTPUT_COVERAGE;
  sep_data.layer[1].spread[0] = 3;
  sep_data.layer[1].spread[3] = 5;
  sep_data.layer[1].spread[4] = 9;  // beyond the layers: not kept
  sep_data.layer[3].screen = 1;
  // With no block present, StoreData creates one and hangs it on Image. It is released with
  // std::free at the end, so it has to come from the C allocator.
  ASSERT_EQ(StoreData(), 0);
  ASSERT_NE(Image.sep_block, nullptr);
  EXPECT_EQ(Image.sep_block->threshold, 2);
  EXPECT_EQ(Image.sep_block->repeat, 1);
  EXPECT_EQ(Image.sep_block->layer[1].spread[3], 5);
  EXPECT_EQ(Image.sep_block->layer[1].spread[4], 0);
  EXPECT_STREQ(Image.sep_block->layer[2].screen, "Dots.efx");
  EXPECT_EQ(Image.sep_block->layer[0].spread[0], 0);  // record 0 unused

  RecallData();
  EXPECT_EQ(sep_data.threshold, 2);
  EXPECT_EQ(sep_data.fade, 50);
  EXPECT_EQ(sep_data.trap_shape, 0);
  EXPECT_EQ(sep_data.flags, OUTPUT_REPEAT);  // the coverage bit starts cleared
  EXPECT_EQ(sep_data.layer[1].spread[0], 3);
  EXPECT_EQ(sep_data.layer[1].spread[3], 5);
  // Trap is derived, not stored by this test: layer 1 has spreads of 3 and 5 and gets 1, while
  // layer 2 has none and gets 0.
  EXPECT_EQ(sep_data.layer[1].trap, 1);
  EXPECT_EQ(sep_data.layer[3].screen, 1);
  EXPECT_EQ(sep_data.layer[2].trap, 0);
  std::free(Image.sep_block);
  Image.sep_block = nullptr;
  Image.layers = nullptr;
  Image.n_layers = 0;
}
