// Saving the edited image: every image type and size class loads back pixel
// for pixel, the standard fields in their order, Save As keeping LastSave.xpf,
// crash saves repairing sub-lines, and saves that fail keeping the old file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testsupport/store_fixture.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/undo.h"
#include "msgcat/msgcat.h"
#include "testsupport/shell_recorder.h"
#include "platform/platform.h"
#include "testsupport/other_user.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"

namespace {

// Each test starts in a new folder, with no current design path, no dialog handler and a confirm
// count of zero, so the file counts and report counts checked below belong to that test alone.
class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::NewFolder("save");
    Gl.image_path[0] = 0;
    Gl.current_folder[0] = 0;
    FILES_Reset();
    recorder::SetMainWindow(true);
    recorder::confirm_calls = 0;
    recorder::confirm_answer = 0;
    ZEF_SetDialogHandler(nullptr);
  }
  // The dialog handler outlives a single test. It is removed here so that a ChoosePath set by one
  // test cannot answer a save in the next.
  void TearDown() override { ZEF_SetDialogHandler(nullptr); }

  // A new image with runs of random values in every row.
  std::vector<uint32_t> MakeImage(int width, int height, uint32_t colors, int mask_mode, uint8_t type) {
    storetest::NewImage(width, height, colors, mask_mode);
    Image.image_type = type;
    // The seed depends on the size alone, so one size gives the same rows in each run and process.
    // Tests that need designs with different contents therefore ask for different sizes.
    std::mt19937 rng(static_cast<unsigned>(width * 31 + height));
    for (int y = 0; y < height; ++y) {
      std::vector<uint32_t> row = storetest::RandomRuns(rng, width);
      for (int s = 0; s < Image.sublines; ++s) {
        const size_t i = static_cast<size_t>(y) * Image.sublines + static_cast<size_t>(s);
        // The low 13 bits of a length are the sub-line's byte count, which free_i needs. The old
        // data is released and its pointer cleared before ISL_store fills the row.
        free_i(Image.data[i], Image.lengths[i] & 0x1FFF);
        Image.data[i] = nullptr;
        // Clears the byte count only; the upper three bits stay as NewImage set them.
        Image.lengths[i] = static_cast<uint16_t>(Image.lengths[i] & ~0x1FFF);
      }
      ISL_store(y, -1, row.data());
    }
    // At most 64 colours are set, which keeps each product within a byte: at c = 63 the values are
    // 63, 189 and 192.
    for (uint32_t c = 0; c < colors && c < 64; ++c)
      Image.colors[c] = {0, uint8_t(c), uint8_t(c * 3), uint8_t(255 - c)};
    // The expected pixels are read back from the store, so a later mismatch points to the file and
    // not to how the rows were made.
    return storetest::StoredPixels();
  }

  // Every pixel of a native file, read through the library.
  static std::vector<uint32_t> FilePixels(const std::string& path, XpfImageHeader* header = nullptr) {
    // A file that does not open gives an empty result, and a row that fails ends the loop early.
    // Either way the size differs from the expected pixels and the caller's comparison fails.
    XpfFile* f = XPFOpen(path.c_str(), "r");
    if (!f) return {};
    // Copied by value while the file is open, because the header is reached through f and XPFClose
    // follows.
    if (header) *header = *f->header;
    std::vector<uint32_t> out, row(static_cast<size_t>(f->header->width));
    for (int y = 0; y < f->header->height; ++y) {
      if (XPFReadLine(f, y, row.data()) != 0) break;
      out.insert(out.end(), row.begin(), row.end());
    }
    XPFClose(f);
    return out;
  }

  static int FilesIn(const std::string& folder) {
    int n = 0;
    // Counts regular files directly in the folder, not sub-folders or what is in them. A leftover
    // partial file raises the count.
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
    return n;
  }

  std::string folder_;
};

struct Kind {
  int width, height;
  uint32_t colors;
  int mask_mode;
  uint8_t type;
};

TEST_F(Save, EveryTypeAndSizeClassLoadsBackPixelForPixel) {
  const Kind kinds[] = {
      {70, 5, 2, 0, IMG_TYPE_BILEVEL},       {1025, 3, 256, 0, IMG_TYPE_GREYS},
      {2100, 4, 33, 2, IMG_TYPE_INDEXED},    {1500, 3, 20000, 0, IMG_TYPE_INDEXED},   // class 15
      {1100, 2, 40000, 0, IMG_TYPE_INDEXED}, {1100, 2, 40000, 2, IMG_TYPE_INDEXED},   // 16, 17 masked
      {1030, 2, 70000, 0, IMG_TYPE_INDEXED}, {900, 2, 300000, 2, IMG_TYPE_INDEXED},   // 17, 19 masked
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::to_string(k.colors) + " colours, mask " + std::to_string(k.mask_mode));
    const std::vector<uint32_t> pixels = MakeImage(k.width, k.height, k.colors, k.mask_mode, k.type);
    // All the kinds share one path, so from the second kind on the save also has to replace an
    // existing file.
    const std::string path = folder_ + "/kind";
    // Set before each save, so that the SAVED state checked below can only come from the save
    // itself.
    Image.state = IMG_STATE_MODIFIED;
    ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
    EXPECT_EQ(Image.state, IMG_STATE_SAVED);
    XpfImageHeader header{};
    EXPECT_EQ(FilePixels(path + ".xpf", &header), pixels);  // ".xpf" added: no dot in the path
    // Image begins with the same bytes as the file header, so a single memcmp covers all the
    // header's fields. A change to the layout of either breaks this.
    EXPECT_EQ(std::memcmp(&header, &Image, sizeof header), 0);
  }
  EXPECT_EQ(recorder::menu_locks(), 0);
}

TEST_F(Save, LayeredTypesKeepTheirLayersAndCombinations) {
  for (uint8_t type : {IMG_TYPE_FULLCOLOR, IMG_TYPE_CMYK, IMG_TYPE_LAYERED}) {
    SCOPED_TRACE(static_cast<int>(type));
    const int layers = type == IMG_TYPE_CMYK ? 5 : type == IMG_TYPE_FULLCOLOR ? 4 : 2;
    const uint32_t colors = 40;
    const std::vector<uint32_t> pixels = MakeImage(1300, 3, colors, 0, type);
    auto* records = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(layers), XPF_LAYER_BYTES));
    // Gives byte 4 of each record its own value, so that swapped or repeated records show. Five
    // layers get 2, 101, 102, 103 and 104.
    for (int l = 0; l < layers; ++l) records[l * XPF_LAYER_BYTES + 4] = static_cast<uint8_t>(l == 0 ? 2 : 100 + l);
    auto* combinations = static_cast<uint8_t*>(malloc_m(colors * static_cast<size_t>(layers)));
    // One byte per colour and layer, 200 bytes for 40 colours and five layers. The values wrap at
    // 256: entry 86 is 258, stored as 2.
    for (uint32_t i = 0; i < colors * static_cast<uint32_t>(layers); ++i) combinations[i] = static_cast<uint8_t>(i * 3);
    Image.layers = reinterpret_cast<LayerRec*>(records);
    Image.n_layers = static_cast<int16_t>(layers);
    Image.combinations = combinations;
    const std::string path = folder_ + "/layered.xpf";
    ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
    EXPECT_EQ(FilePixels(path), pixels);
    XpfFile* f = XPFOpen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(XPFInquire(f, XPF_FIELD_LAYERS), layers);
    std::vector<uint8_t> got(colors * static_cast<size_t>(layers));
    // XPFLoadField fills the caller's buffer and returns a byte count.
    ASSERT_EQ(XPFLoadField(f, XPF_FIELD_COMBINATIONS, got.data(), static_cast<int64_t>(got.size())),
              static_cast<int64_t>(got.size()));
    EXPECT_EQ(std::memcmp(got.data(), combinations, got.size()), 0);
    void* stored = nullptr;
    // Unlike XPFLoadField, this returns the number of records and hands out memory, which goes
    // back through XPFFree with the same field and count.
    ASSERT_EQ(XPFGetField(f, XPF_FIELD_LAYERS, &stored), layers);
    EXPECT_EQ(std::memcmp(stored, records, static_cast<size_t>(layers) * XPF_LAYER_BYTES), 0);
    XPFFree(&stored, XPF_FIELD_LAYERS, layers);
    XPFClose(f);
  }
}

TEST_F(Save, SavedFileMappedReadOnlyGivesTheSamePixels) {
  for (const Kind& k : {Kind{2100, 3, 100, 2, IMG_TYPE_INDEXED}, Kind{1030, 2, 70000, 0, IMG_TYPE_INDEXED}}) {
    const std::vector<uint32_t> pixels = MakeImage(k.width, k.height, k.colors, k.mask_mode, k.type);
    const std::string path = folder_ + "/area.xpf";
    ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
    // An area record of the same head, its sub-lines pointed into the file.
    ImageRec& area = A[0];
    area = ImageRec{};
    // Copies only the header part. The data pointers of the area stay null until MapImageFile sets
    // them, so the comparison cannot read Image's own sub-lines by mistake.
    std::memcpy(&area, &Image, sizeof(XpfImageHeader));
    std::snprintf(area.path, sizeof area.path, "%s", path.c_str());
    ASSERT_EQ(MapImageFile(&area), 0) << errno;
    ASSERT_NE(area.map_base, nullptr);
    // Differences are counted and checked once, so a bad mapping gives one failure instead of
    // thousands.
    int differ = 0;
    for (int y = 0; y < k.height; ++y)
      for (int x = 0; x < k.width; ++x)
        differ += RLE_GetPixel(&area, y, x) != pixels[static_cast<size_t>(y) * k.width + x];
    EXPECT_EQ(differ, 0);
    // Unmapping comes before the record is cleared, since the record holds map_base. Clearing it
    // afterwards leaves area 0 empty for later tests.
    UnmapImageFile(&area);
    area = ImageRec{};
  }
}

TEST_F(Save, StandardFieldsAndField24WithoutLayers) {
  MakeImage(300, 2, 5, 0, IMG_TYPE_INDEXED);
  int32_t outline[4] = {1, 2, 3, 4};
  Image.outline = reinterpret_cast<OutlinePoint*>(outline);
  Image.n_outline = 2;
  const std::string path = folder_ + "/fields.xpf";
  // The result is kept and checked only after the outline is detached. A failing ASSERT returns at
  // once and would leave Image pointing into this function's stack.
  const int result = SaveImage(path.c_str(), SAVE_UNDO);
  Image.outline = nullptr;
  Image.n_outline = 0;
  ASSERT_EQ(result, 0);
  XpfFile* f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_COLORS), 5);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_EXTRA), 1);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_COMBINATIONS), 1);  // no layers, still there
  // The field is present with a count of 1 but holds no bytes, so a reader must not take its
  // presence as proof of layers.
  EXPECT_EQ(XPFFieldBytes(f, XPF_FIELD_COMBINATIONS), 0);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_OUTLINE), 2);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_COLORWAYS), 0);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_GROUPS), 0);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_SEPARATION), 0);
  XpfExtraRec* extra = nullptr;
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_EXTRA, &extra), 1);
  EXPECT_NE(extra->protection, nullptr);
  XPFFree(&extra, XPF_FIELD_EXTRA, 1);
  XPFClose(f);
}

TEST_F(Save, ColourGroupsGoWithFields27And28AndNo23) {
  MakeImage(100, 1, 4, 0, IMG_TYPE_INDEXED);
  ZefChartEntry colors[2] = {};
  XpfColorway ways[1] = {};
  std::strcpy(ways[0].name, "Autumn");
  ways[0].count = 2;
  ways[0].colors = colors;
  uint32_t members[2] = {0, 3};
  XpfColorGroup groups[1] = {{1, 2, 3, 0, 2, members}};
  Image.colorways = reinterpret_cast<ColorwayRec*>(ways);
  Image.n_colorways = 1;
  const std::string plain = folder_ + "/ways.xpf", grouped = folder_ + "/groups.xpf";
  // Both saves run before anything is asserted, so that the local colourways and groups are always
  // detached from Image first.
  const int first = SaveImage(plain.c_str(), SAVE_PLAIN);
  // The colourways stay attached for this second save. Only the added group makes the difference
  // between the two files.
  Image.color_groups = reinterpret_cast<ColorGroupRec*>(groups);
  Image.n_color_groups = 1;
  const int second = SaveImage(grouped.c_str(), SAVE_PLAIN);
  Image.colorways = nullptr;
  Image.n_colorways = 0;
  Image.color_groups = nullptr;
  Image.n_color_groups = 0;
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 0);
  XpfFile* f = XPFOpen(plain.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_COLORWAYS), 1);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_GROUP_COLORWAYS), 0);
  XPFClose(f);
  f = XPFOpen(grouped.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Although Image still had a colourway, it is not stored under the usual field. With groups
  // present it goes to the group colourways field instead.
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_COLORWAYS), 0);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_GROUPS), 1);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_GROUP_COLORWAYS), 1);
  XPFClose(f);
}

TEST_F(Save, PlainSaveAddsAnExtensionOnlyWhenThePathHasNoDot) {
  MakeImage(10, 1, 2, 0, IMG_TYPE_BILEVEL);
  const std::string dotted = testsupport::NewFolder("a.folder");
  // The dot is in the folder's name and not in the file's, yet it counts: the whole path is
  // searched, so no ".xpf" is added.
  ASSERT_EQ(SaveImage((dotted + "/design").c_str(), SAVE_PLAIN), 0);
  EXPECT_TRUE(std::filesystem::exists(dotted + "/design"));
  EXPECT_FALSE(std::filesystem::exists(dotted + "/design.xpf"));
}

// The scripted save dialog of the tests: chooses the path in g_answer.
std::string g_answer;
// Answers requests of kind 2 only and returns 0 for others. An empty g_answer also returns 0,
// which the save takes as a cancel; 1 means that r->path holds the choice.
int ChoosePath(ZefDialogRequest* r) {
  if (r->kind != 2) return 0;
  std::snprintf(r->path, static_cast<size_t>(r->path_size), "%s", g_answer.c_str());
  return g_answer.empty() ? 0 : 1;
}

TEST_F(Save, SaveAsKeepsThePreviousFileAsLastSave) {
  ZEF_SetDialogHandler(ChoosePath);
  const std::string path = folder_ + "/design.xpf";
  const std::string last = folder_ + "/LastSave.xpf";
  g_answer = path;
  MakeImage(50, 2, 3, 0, IMG_TYPE_INDEXED);
  // With a null path, SAVE_AS gets its name from the dialog handler. Nothing existed under that
  // name yet, so no LastSave.xpf may appear.
  ASSERT_EQ(SaveImage(nullptr, SAVE_AS), 0);
  EXPECT_FALSE(std::filesystem::exists(last));
  const std::string first = testsupport::ReadFile(path);
  EXPECT_STREQ(Gl.image_path, path.c_str());
  EXPECT_STREQ(RecentFilesList[0], path.c_str());

  // Another size, so that this file differs from the first and the check of LastSave.xpf can tell
  // them apart.
  const std::vector<uint32_t> second_pixels = MakeImage(60, 3, 3, 0, IMG_TYPE_INDEXED);
  ASSERT_EQ(SaveImage(nullptr, SAVE_AS), 0);
  EXPECT_EQ(testsupport::ReadFile(last), first);
  EXPECT_EQ(FilePixels(path), second_pixels);
  const std::string second = testsupport::ReadFile(path);

  MakeImage(70, 1, 3, 0, IMG_TYPE_INDEXED);
  ASSERT_EQ(SaveImage(nullptr, SAVE_AS), 0);
  EXPECT_EQ(testsupport::ReadFile(last), second);  // a second Save As replaces LastSave.xpf
  // Only design.xpf and LastSave.xpf remain: one previous version is kept, and no temporary file
  // is left over.
  EXPECT_EQ(FilesIn(folder_), 2);

  g_answer.clear();  // cancelled
  EXPECT_EQ(SaveImage(nullptr, SAVE_AS), -1);
  EXPECT_EQ(recorder::menu_locks(), 0);
}

TEST_F(Save, FailedSaveAsKeepsTheFileUnderItsName) {
  ZEF_SetDialogHandler(ChoosePath);
  const std::string path = folder_ + "/design.xpf";
  g_answer = path;
  MakeImage(50, 2, 3, 0, IMG_TYPE_INDEXED);
  ASSERT_EQ(SaveImage(nullptr, SAVE_AS), 0);
  const std::string before = testsupport::ReadFile(path);
  // Damage a sub-line so that the writer refuses the row.
  const size_t i = 1;
  // Sets the byte count of row 1's first sub-line to 3 without touching its data. Run words take
  // two bytes, so 3 bytes cannot be a whole number of them.
  Image.lengths[i * Image.sublines] = static_cast<uint16_t>((Image.lengths[i * Image.sublines] & ~0x1FFF) | 3);
  EXPECT_EQ(SaveImage(nullptr, SAVE_AS), -1);
  // Takes the false count out again before the image is used further, since free_i is given this
  // count as the size of the block.
  Image.lengths[i * Image.sublines] = static_cast<uint16_t>(Image.lengths[i * Image.sublines] & ~0x1FFF);
  EXPECT_EQ(testsupport::ReadFile(path), before);
  // The earlier design is found under both names: LastSave.xpf was already made when the write
  // failed, and the design's own name still holds its old contents.
  EXPECT_EQ(testsupport::ReadFile(folder_ + "/LastSave.xpf"), before);
}

TEST_F(Save, SaveAsToAForeignNameExportsInstead) {
  ZEF_SetDialogHandler(ChoosePath);
  g_answer = folder_ + "/design.tif";
  MakeImage(10, 1, 2, 0, IMG_TYPE_BILEVEL);
  Image.state = IMG_STATE_MODIFIED;
  // An export is not a save of the design: the result is -1 and the state stays modified, so the
  // native design still counts as unsaved.
  EXPECT_EQ(SaveImage(nullptr, SAVE_AS), -1);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  EXPECT_EQ(recorder::menu_locks(), 0);
}

TEST_F(Save, CrashSaveRepairsDamagedSubLines) {
  const std::vector<uint32_t> pixels = MakeImage(1000, 2, 30, 0, IMG_TYPE_INDEXED);
  // Sub-line 0 of row 1 becomes one run of 1024 pixels of colour 7: more
  // pixels than its width of 1000.
  const size_t i = static_cast<size_t>(1) * Image.sublines;
  free_i(Image.data[i], Image.lengths[i] & 0x1FFF);
  Image.data[i] = static_cast<uint8_t*>(malloc_i(2));
  // The low 6 bits are the colour and the 10 bits above them the run length less one. 1023 * 64 +
  // 7 is 0xFFC7, stored low byte first as C7 FF.
  const uint32_t word = 1023u << 6 | 7u;
  Image.data[i][0] = static_cast<uint8_t>(word & 0xFF);
  Image.data[i][1] = static_cast<uint8_t>(word >> 8);
  Image.lengths[i] = static_cast<uint16_t>((Image.lengths[i] & ~0x1FFF) | 2);
  const std::string plain = folder_ + "/plain.xpf", crash = folder_ + "/CRASHSAVE.xpf";
  ASSERT_TRUE(testsupport::WriteFile(plain, "previous"));
  ASSERT_EQ(SaveImage(crash.c_str(), SAVE_CRASH), 0);
  const std::vector<uint32_t> saved = FilePixels(crash);
  ASSERT_EQ(saved.size(), pixels.size());
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 1000, pixels.begin()));
  // The repair cuts the run from 1024 to the row's 1000 pixels and keeps its colour, while row 0
  // above comes through unchanged.
  EXPECT_EQ(std::count(saved.begin() + 1000, saved.end(), 7u), 1000);
}

TEST_F(Save, FullDeviceKeepsThePreviousFileAndReports) {
  MakeImage(4000, 120, 30000, 0, IMG_TYPE_INDEXED);
  const std::string path = folder_ + "/full.xpf";
  ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
  Image.state = IMG_STATE_MODIFIED;
  // The 64 KiB limit is far below what 480000 pixels in random runs need, so writing fails part of
  // the way through the file.
  const int result = testsupport::WithFileSizeLimit(64 * 1024, [&] { return SaveImage(path.c_str(), SAVE_PLAIN); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  EXPECT_EQ(testsupport::ReadFile(path), "previous");
  // The unfinished new file must be gone as well, leaving only the previous one.
  EXPECT_EQ(FilesIn(folder_), 1);
  EXPECT_EQ(recorder::confirm_calls, 1);
  EXPECT_STREQ(recorder::last_confirm.kind, "e");
  EXPECT_EQ(recorder::menu_locks(), 0);
}

TEST_F(Save, PastTheFileSizeLimitTheSaveFailsAndTheProgramGoesOn) {
  // No handler of its own: the save path must keep the signal of the limit
  // from ending the design application.
  MakeImage(4000, 120, 30000, 0, IMG_TYPE_INDEXED);
  const std::string path = folder_ + "/limit.xpf";
  ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
  // The limit and the signal setting belong to a process, so they are changed in a child. Its exit
  // code tells which step failed, from 10 for the limit to 14 for the message.
  const pid_t pid = fork();
  if (pid == 0) {
    // The default action of SIGXFSZ ends the process. If the save did not hold the signal off, the
    // parent would see WIFSIGNALED.
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit small {};
    // Read first so that the hard limit is passed back unchanged; only the soft limit is lowered.
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 64 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(10);
    Image.state = IMG_STATE_MODIFIED;
    if (SaveImage(path.c_str(), SAVE_PLAIN) != -1) _exit(11);
    if (Image.state != IMG_STATE_MODIFIED) _exit(12);
    if (recorder::confirm_calls != 1) _exit(13);  // reported once
    if (std::strcmp(recorder::last_confirm.message, std::strerror(EFBIG)) != 0) _exit(14);
    // _exit leaves without running the parent's exit handlers or flushing its copied output
    // buffers a second time.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "previous");
  EXPECT_EQ(FilesIn(folder_), 1);
}

// Row at which the save of a child process is killed (its progress report).
int kill_at_row = 0;
// SIGKILL cannot be caught, so the save gets no chance to tidy up. Other progress reports pass on
// to the recorder unchanged.
int KillingProgress(intptr_t op, intptr_t value) {
  if (op == 2 && value == kill_at_row) kill(getpid(), SIGKILL);
  return recorder::ops.progress(op, value);
}

// Names in folder that are new files of the crash-safe writer.
std::vector<std::string> NewFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(OS_SAFE_PREFIX, 0) == 0) names.push_back(e.path().string());
  return names;
}

TEST_F(Save, KilledSaveLeavesNothingOnceTheNextSaveRuns) {
  MakeImage(4000, 120, 30000, 0, IMG_TYPE_INDEXED);
  const std::string path = folder_ + "/design.xpf";
  ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
  const std::string previous = testsupport::ReadFile(path);
  // Killed early, half-way and at the last row; then the next save of the
  // same design, or of another design in the folder.
  struct Case {
    int row;
    const char* next;
  } cases[] = {{1, "design.xpf"}, {60, "other.xpf"}, {120, "design.xpf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    kill_at_row = c.row;
    const pid_t pid = fork();
    if (pid == 0) {
      // Static because ShellUI_Set is given its address. Only the progress entry differs from the
      // recorder's, and the change stays in the child.
      static ShellUiOps killing = recorder::ops;
      killing.progress = KillingProgress;
      ShellUI_Set(&killing);
      SaveImage(path.c_str(), SAVE_PLAIN);
      // Reached only if the kill never came. The child then exits normally and the WIFSIGNALED
      // check fails.
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The design is whole; the killed save's new file lies beside it.
    EXPECT_EQ(testsupport::ReadFile(path), previous);
    const std::vector<std::string> stray = NewFilesIn(folder_);
    // Exactly one: the files left by earlier rounds have been removed by the saves that followed
    // them.
    ASSERT_EQ(stray.size(), 1u);

    // The clean-up goes by the folder and not by the design's name: in the second round, saving
    // other.xpf removes what the killed save of design.xpf left.
    ASSERT_EQ(SaveImage((folder_ + "/" + c.next).c_str(), SAVE_PLAIN), 0);
    EXPECT_TRUE(NewFilesIn(folder_).empty());
    EXPECT_EQ(FilePixels(path), storetest::StoredPixels());
  }
}

TEST_F(Save, ReadOnlyFolderKeepsThePreviousFile) {
  MakeImage(10, 1, 2, 0, IMG_TYPE_BILEVEL);
  const std::string ro = testsupport::NewFolder("ro");
  const std::string path = ro + "/design.xpf";
  ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
  // Without write permission on the folder no new file can be created beside the design. Root is
  // not held by these mode bits, hence the unprivileged run below.
  chmod(ro.c_str(), 0555);
  const int result = testsupport::RunUnprivileged([&] {
    if (SaveImage(path.c_str(), SAVE_PLAIN) != -1) return 1;
    if (recorder::confirm_calls != 1) return 2;  // reported
    return std::strcmp(recorder::last_confirm.message, std::strerror(EACCES)) == 0 ? 0 : 3;
  });
  // Write permission is restored before the checks, so the folder can be cleaned up whatever they
  // find.
  chmod(ro.c_str(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(testsupport::ReadFile(path), "previous");
}

TEST_F(Save, UndoSnapshotIsTheUndoSaveByteForByte) {
  // The whole-image undo step and the undo save mode write the same file.
  MakeImage(2100, 6, 300, 0, IMG_TYPE_INDEXED);
  int32_t outline[4] = {1, 2, 3, 4};
  Image.outline = reinterpret_cast<OutlinePoint*>(outline);
  Image.n_outline = 2;
  U_Reset();
  UndoWholeImage = 1;
  // Taken while the outline is still attached, so that the undo step and the SAVE_UNDO file below
  // describe the same image.
  U_Start(U_IMAGE);
  const std::string path = folder_ + "/undo.xpf";
  const int result = SaveImage(path.c_str(), SAVE_UNDO);
  Image.outline = nullptr;
  Image.n_outline = 0;
  ASSERT_EQ(UndoCount, 1);
  ASSERT_EQ(result, 0);
  const std::string step = testsupport::ReadFile(L_Undo[0].path);
  // Guards the comparison below, which two empty or unreadable files would pass.
  EXPECT_GT(step.size(), 64u);
  EXPECT_TRUE(step == testsupport::ReadFile(path));
  // Comes last, because the step's file and its path in L_Undo are still needed above.
  U_Reset();
}

using SaveDeath = Save;

TEST_F(SaveDeath, MemoryErrorSavesTheDesignFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Accepts any way of ending; only the message on stderr and the saved file are checked.
  auto ended = [](int) { return true; };
  // The child runs the test again from its start, so the home folder has a
  // fixed name that parent and child agree on whatever ran before.
  const std::string home = testsupport::Root() + "/memory-error-home";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  // Parent and child each build this image. The seed from the size gives both the same pixels, so
  // the parent's copy can be compared with the file the child wrote.
  const std::vector<uint32_t> pixels = MakeImage(100, 2, 10, 0, IMG_TYPE_INDEXED);
  Image.state = IMG_STATE_SAVED;  // unchanged since saved: still saved
  EXPECT_EXIT(malloc_i(static_cast<size_t>(LONG_MAX)), ended, "malloc_i failed");
  // The design was written out as a native file before the program ended.
  EXPECT_EQ(FilePixels(home + "/LastSaveOnMemoryError.xpf"), pixels);
}

}  // namespace
