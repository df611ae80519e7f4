// Loading and reloading native designs: every kind of design that saving
// writes loads back field for field and pixel for pixel; damaged files are
// repaired and the repairs told, files that cannot be read leave the open
// design as it was; reloading takes only the geometry and rows; new designs
// of every kind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "design/imagestore/storefile.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/newimage.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/charts/charts.h"
#include "testsupport/testsupport.h"
#include "msgcat/msgcat.h"

namespace {

class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::NewFolder("load");
    Gl.image_path[0] = 0;
    recorder::SetMainWindow(true);
    recorder::confirm_calls = 0;
    recorder::confirm_answer = 0;
    ZEF_SetDialogHandler(nullptr);
  }
  void TearDown() override { ZEF_SetDialogHandler(nullptr); }

  // A design of random runs; its stored pixels.
  std::vector<uint32_t> MakeImage(int width, int height, uint32_t colors, int mask_mode, uint8_t type) {
    storetest::NewImage(width, height, colors, mask_mode);
    Image.image_type = type;
    Image.resolution = 11.5;
    std::mt19937 rng(static_cast<unsigned>(width * 31 + height + colors));
    for (int y = 0; y < height; ++y) {
      std::vector<uint32_t> row = storetest::RandomRuns(rng, width);
      ISL_store(y, -1, row.data());
    }
    for (uint32_t c = 0; c < colors; ++c)
      Image.colors[c] = {0, uint8_t(c * 7), uint8_t(c * 3), uint8_t(255 - c)};
    return storetest::StoredPixels();
  }

  // Replaces the edited image by an unrelated one (what must not survive a load).
  static void OtherImage() { storetest::NewImage(33, 7, 3); }

  std::string Save(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    EXPECT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
    return path;
  }

  static void Open(const std::string& path, int mode = LOAD_GIVEN, int check = 0) {
    LoadImage(path.c_str(), mode, check);
  }

  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Where a saved design's sub-lines begin (the head's offset) and their
  // stored lengths in file order, read through the library.
  static bool SubLines(const std::string& path, const std::vector<uint8_t>& f, uint64_t* first,
                       std::vector<uint32_t>* lengths) {
    std::memcpy(first, f.data() + 24, 8);
    XpfFile* x = XPFOpen(path.c_str(), "r");
    if (!x) return false;
    uint16_t* table = nullptr;
    const int n = XPFGetField(x, XPF_FIELD_LINE_LENGTHS, &table);
    XPFClose(x);
    lengths->clear();
    for (int i = 0; i < n; ++i) lengths->push_back(table[i] & ZEF_LENGTH_MASK);
    if (n > 0) XPFFree(&table, XPF_FIELD_LINE_LENGTHS, n);
    return n > 0;
  }
  // Offset of a field's block, read from the directory.
  static uint64_t FieldOffset(const std::vector<uint8_t>& f, uint32_t id) {
    uint16_t n;
    std::memcpy(&n, f.data() + 14, 2);
    for (int k = 0; k < n; ++k) {
      uint32_t got;
      std::memcpy(&got, f.data() + 64 + 32 * k, 4);
      if (got == id) {
        uint64_t off;
        std::memcpy(&off, f.data() + 64 + 32 * k + 16, 8);
        return off;
      }
    }
    return 0;
  }

  std::string folder_;
};

struct Kind {
  int width, height;
  uint32_t colors;
  int mask_mode;
  uint8_t type;
};

TEST_F(Loading, EveryTypeAndSizeClassRoundTrips) {
  const Kind kinds[] = {
      {70, 5, 2, 0, IMG_TYPE_BILEVEL},       {2100, 4, 33, 2, IMG_TYPE_INDEXED},
      {1500, 3, 20000, 0, IMG_TYPE_INDEXED}, {1100, 2, 40000, 0, IMG_TYPE_INDEXED},
      {1100, 2, 40000, 2, IMG_TYPE_INDEXED}, {1030, 2, 70000, 0, IMG_TYPE_INDEXED},
      {900, 2, 300000, 2, IMG_TYPE_INDEXED},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::to_string(k.colors) + " colours, mask " + std::to_string(k.mask_mode));
    const std::vector<uint32_t> pixels = MakeImage(k.width, k.height, k.colors, k.mask_mode, k.type);
    const XpfImageHeader head = *reinterpret_cast<XpfImageHeader*>(&Image);
    std::vector<ColorEntry> colors(Image.colors, Image.colors + k.colors);
    const std::string path = Save("kind.xpf");
    OtherImage();
    U_Start(U_COLORS);
    ASSERT_GT(UndoCount, 0);
    std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", path.c_str());
    Open(path);
    EXPECT_EQ(UndoCount, 0);  // a design opened drops the history
    EXPECT_EQ(Image.state, IMG_STATE_SAVED);
    EXPECT_EQ(storetest::StoredPixels(), pixels);
    EXPECT_EQ(std::memcmp(&head, &Image, 52), 0);  // the head up to the size class
    EXPECT_EQ(Image.rle_bits, head.size_class);
    EXPECT_EQ(std::memcmp(colors.data(), Image.colors, sizeof(ColorEntry) * k.colors), 0);
    EXPECT_EQ(Loaded_lines, 0u);
    EXPECT_EQ(recorder::confirm_calls, 0);  // nothing repaired
    EXPECT_STREQ(RecentFilesList[0], path.c_str());
  }
  EXPECT_EQ(recorder::menu_locks(), 0);
}

TEST_F(Loading, LayersColourwaysGroupsAndOutlineComeBack) {
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped);
    const uint32_t colors = 40;
    const std::vector<uint32_t> pixels = MakeImage(1300, 3, colors, 0, IMG_TYPE_LAYERED);
    Q_Alloc(3);
    Q_SetLevels(1, 16);
    Q_SetLevels(2, 8);
    Image.layers[1].name[0] = 0;  // empty names get their defaults
    std::strcpy(Image.layers[2].name, "Blue");
    std::strcpy(Image.layers[2].screen, "#4");
    auto* combos = static_cast<uint8_t*>(malloc_m(colors * 3));
    for (uint32_t i = 0; i < colors; ++i) {
      combos[3 * i] = 0;
      combos[3 * i + 1] = static_cast<uint8_t>(i % 16);
      combos[3 * i + 2] = static_cast<uint8_t>(i / 16);
    }
    Image.combinations = combos;
    auto* ways = static_cast<XpfColorway*>(std::calloc(1, sizeof(XpfColorway)));
    std::strcpy(ways->name, "Autumn");
    ways->count = 2;
    ways->colors = static_cast<ZefChartEntry*>(std::calloc(2, sizeof(ZefChartEntry)));
    ways->colors[0].green = 66;
    ways->colors[1].red = 77;
    Image.colorways = reinterpret_cast<ColorwayRec*>(ways);
    Image.n_colorways = 1;
    if (grouped) {
      auto* g = static_cast<XpfColorGroup*>(std::calloc(1, sizeof(XpfColorGroup)));
      *g = {1, 2, 3, 0, 2, static_cast<uint32_t*>(std::calloc(2, sizeof(uint32_t)))};
      g->members[1] = 5;
      Image.color_groups = reinterpret_cast<ColorGroupRec*>(g);
      Image.n_color_groups = 1;
    }
    auto* outline = static_cast<int32_t*>(std::malloc(4 * sizeof(int32_t)));
    for (int k = 0; k < 4; ++k) outline[k] = 10 * k + 1;
    Image.outline = reinterpret_cast<OutlinePoint*>(outline);
    Image.n_outline = 2;
    const std::string path = Save("layered.xpf");
    OtherImage();
    Open(path);
    ASSERT_EQ(Image.n_layers, 3);
    EXPECT_STREQ(Image.layers[0].name, "Fabric");
    EXPECT_STREQ(Image.layers[1].name, "Layer 1");
    EXPECT_STREQ(Image.layers[2].name, "Blue");
    EXPECT_EQ(Image.layers[2].screen[0], 0);  // "#" screens become the linear screen
    EXPECT_EQ(Image.layers[1].levels, 16);
    ASSERT_NE(Image.combinations, nullptr);
    for (uint32_t i = 0; i < colors; ++i) {
      EXPECT_EQ(Image.combinations[3 * i + 1], i % 16);
      EXPECT_EQ(Image.combinations[3 * i + 2], i / 16);
    }
    EXPECT_EQ(storetest::StoredPixels(), pixels);
    ASSERT_EQ(Image.n_colorways, 1);
    EXPECT_STREQ(Image.colorways[0].name, "Autumn");
    // Loaded colourways hold one colour per group, else per layer: the short
    // one is completed with the third layer's ink, the grouped one cut to its group.
    ASSERT_EQ(Image.colorways[0].count, grouped ? 1 : 3);
    EXPECT_EQ(Image.colorways[0].colors[0].green, 66);
    if (!grouped) {
      EXPECT_EQ(Image.colorways[0].colors[1].red, 77);
    }
    EXPECT_EQ(Image.n_color_groups, grouped ? 1 : 0);
    if (grouped) {
      EXPECT_EQ(reinterpret_cast<XpfColorGroup*>(Image.color_groups)->members[1], 5u);
    }
    ASSERT_EQ(Image.n_outline, 2);
    EXPECT_EQ(reinterpret_cast<int32_t*>(Image.outline)[3], 31);
  }
}

TEST_F(Loading, DamagedSubLinesAreRepairedAndCounted) {
  MakeImage(2100, 6, 20, 0, IMG_TYPE_INDEXED);
  const std::string path = Save("damaged.xpf");
  std::vector<uint8_t> f = Bytes(path);
  // Three sub-lines get an index beyond the colour table (runs of class 6:
  // the value in the low bits of each 16-bit word).
  uint64_t first;
  std::vector<uint32_t> lengths;
  ASSERT_TRUE(SubLines(path, f, &first, &lengths));
  ASSERT_EQ(lengths.size(), 6u * 3);
  uint64_t at = first;
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (i == 1 || i == 7 || i == 16) f[at] = static_cast<uint8_t>((f[at] & 0xC0) | 0x3F);  // index 63
    at += lengths[i];
  }
  Write(path, f);
  for (int check : {1, 0}) {
    SCOPED_TRACE(check);
    OtherImage();
    recorder::confirm_calls = 0;
    Open(path, LOAD_GIVEN, check);
    ASSERT_EQ(Image.width, 2100);
    EXPECT_EQ(recorder::confirm_calls, 1);
    EXPECT_STREQ(recorder::last_confirm.kind, "i");
    EXPECT_EQ(std::string(recorder::last_confirm.message), std::string("3 ") + MSX[792]);
    for (uint32_t v : storetest::StoredPixels()) ASSERT_LT(v, 20u);
  }
  // An intact file shows nothing, also when every sub-line is checked.
  MakeImage(300, 2, 5, 0, IMG_TYPE_INDEXED);
  const std::string intact = Save("intact.xpf");
  recorder::confirm_calls = 0;
  Open(intact, LOAD_GIVEN, 1);
  EXPECT_EQ(recorder::confirm_calls, 0);
}

// A design of more than half a megabyte of sub-lines is read in pieces:
// damage in the first rows, at the ends of pieces and in the last row is
// found and repaired just the same, whether every sub-line is checked or
// only those that fail the quick test, and the sound rows come back whole.
TEST_F(Loading, DamageAnywhereInALargeDesignIsRepairedAndCounted) {
  struct Large {
    uint32_t colors;
    int b;  // size class (0: the best one)
  };
  for (const Large& k : {Large{20, 0}, Large{300, 16}}) {
    SCOPED_TRACE(k.colors);
    storetest::NewImage(2100, 320, k.colors, 0, k.b);
    std::mt19937 rng(k.colors);
    for (int y = 0; y < Image.height; ++y) {
      std::vector<uint32_t> row = storetest::RandomRuns(rng, Image.width, 2);
      ISL_store(y, -1, row.data());
    }
    const std::vector<uint32_t> pixels = storetest::StoredPixels();
    const std::string path = Save("large.xpf");
    std::vector<uint8_t> f = Bytes(path);
    uint64_t first;
    std::vector<uint32_t> lengths;
    ASSERT_TRUE(SubLines(path, f, &first, &lengths));
    const int n = static_cast<int>(lengths.size());
    ASSERT_EQ(n, 320 * 3);
    // Every sub-line whose data starts in the 8 KiB before a 256 KiB mark of
    // the block, the first and the last get their first value's index set
    // beyond the colour count.
    uint64_t at = first, total = 0;
    std::vector<int> damaged_rows;
    for (int i = 0; i < n; ++i) {
      const uint64_t in_block = at - first;
      const bool near_mark = in_block % (256u << 10) >= (248u << 10);
      if (i == 0 || i == n - 1 || near_mark) {
        if (k.b == 16) {
          // Raw 16-bit: the whole first value.
          f[at] = 0xFF;
          f[at + 1] = 0x7F;
        } else {
          // Runs of class 6: the value in the low bits of each word.
          f[at] = static_cast<uint8_t>((f[at] & 0xC0) | 0x3F);
        }
        if (damaged_rows.empty() || damaged_rows.back() != i / 3) damaged_rows.push_back(i / 3);
        ++total;
      }
      at += lengths[static_cast<size_t>(i)];
    }
    ASSERT_GT(at - first, uint64_t{512} << 10);
    ASSERT_GE(total, 6u);
    Write(path, f);
    std::vector<uint32_t> checked;
    for (int check : {1, 0}) {
      SCOPED_TRACE(check);
      OtherImage();
      recorder::confirm_calls = 0;
      Open(path, LOAD_GIVEN, check);
      ASSERT_EQ(Image.width, 2100);
      ASSERT_EQ(Image.height, 320);
      EXPECT_EQ(recorder::confirm_calls, 1);
      EXPECT_EQ(std::string(recorder::last_confirm.message), std::to_string(total) + " " + MSX[792]);
      const std::vector<uint32_t> got = storetest::StoredPixels();
      for (uint32_t v : got) ASSERT_LT(v, k.colors);
      for (int y = 0; y < 320; ++y) {
        if (std::find(damaged_rows.begin(), damaged_rows.end(), y) != damaged_rows.end()) continue;
        const size_t row = static_cast<size_t>(y) * 2100;
        ASSERT_TRUE(std::equal(got.begin() + static_cast<long>(row), got.begin() + static_cast<long>(row + 2100),
                               pixels.begin() + static_cast<long>(row)))
            << "row " << y;
      }
      if (check) checked = got;
      else EXPECT_EQ(got, checked);
    }
  }
}

// A design whose sub-lines take several megabytes (its block then starts on
// a large page's boundary and ends in small pages) comes back whole, its
// last row too, in runs and in raw 16-bit values.
TEST_F(Loading, DesignsOfSeveralMegabytesComeBackWhole) {
  for (const int b : {0, 16}) {
    SCOPED_TRACE(b);
    storetest::NewImage(2100, 1100, 300, 0, b);
    std::mt19937 rng(static_cast<unsigned>(b + 5));
    for (int y = 0; y < Image.height; ++y) {
      std::vector<uint32_t> row = storetest::RandomRuns(rng, Image.width, 1);
      ISL_store(y, -1, row.data());
    }
    const std::vector<uint32_t> pixels = storetest::StoredPixels();
    const std::string path = Save("megabytes.xpf");
    OtherImage();
    recorder::confirm_calls = 0;
    Open(path, LOAD_GIVEN, 0);
    ASSERT_EQ(Image.height, 1100);
    ASSERT_NE(Image.map_base, nullptr);
    EXPECT_GT(Image.map_size, size_t{3} << 20);
    EXPECT_EQ(recorder::confirm_calls, 0);
    EXPECT_EQ(storetest::StoredPixels(), pixels);
  }
}

TEST_F(Loading, UnreadableFilesLeaveTheOpenDesignAsItWas) {
  MakeImage(500, 4, 9, 0, IMG_TYPE_INDEXED);
  const std::string good = Save("good.xpf");
  const std::vector<uint8_t> bytes = Bytes(good);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int errnum;
  };
  std::vector<Case> cases;
  cases.push_back({"missing.xpf", {}, ENOENT});
  cases.push_back({"short.xpf", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 900), 0});
  cases.push_back({"truncated.xpf", std::vector<uint8_t>(bytes.begin(), bytes.end() - 40), 0});
  {
    std::vector<uint8_t> b = bytes;
    const uint32_t too_many = 0x1000001;
    std::memcpy(b.data() + FieldOffset(b, XPF_FIELD_HEADER) + 32, &too_many, 4);
    cases.push_back({"colours.xpf", b, 0});
  }
  {
    // 33 colours in a design of size class 6, which holds 32: the colour
    // table would be cut to the class while the count says more.
    std::vector<uint8_t> b = bytes;
    const uint32_t beyond_class = 33;
    std::memcpy(b.data() + FieldOffset(b, XPF_FIELD_HEADER) + 32, &beyond_class, 4);
    cases.push_back({"class.xpf", b, ZEF_ERR_DAMAGED});
  }
  {
    std::vector<uint8_t> b = bytes;
    std::memset(b.data(), 0, 8);  // no magic
    cases.push_back({"magic.xpf", b, 0});
  }
  // Not native: the import reads it, and refuses what is no image at all.
  cases.push_back({"picture.png", std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 200), ZEF_ERR_FORMAT});
  MakeImage(64, 3, 4, 0, IMG_TYPE_INDEXED);
  const std::vector<uint32_t> open_pixels = storetest::StoredPixels();
  U_Start(U_COLORS);
  const int undo = UndoCount;
  Image.state = IMG_STATE_MODIFIED;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ + "/" + c.name;
    if (!c.bytes.empty()) Write(path, c.bytes);
    recorder::confirm_calls = 0;
    Open(path);
    EXPECT_EQ(Image.width, 64);
    EXPECT_EQ(Image.ncolors, 4u);
    EXPECT_EQ(storetest::StoredPixels(), open_pixels);
    EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
    EXPECT_EQ(UndoCount, undo);
    EXPECT_EQ(recorder::confirm_calls, 1);  // the error is shown
    if (c.errnum) {
      EXPECT_EQ(errno, c.errnum);
    }
    if (std::string(c.name) == "colours.xpf") {
      EXPECT_NE(std::string(recorder::last_confirm.message).find(MSX[247]), std::string::npos)
          << recorder::last_confirm.message;
    }
  }
  EXPECT_EQ(recorder::menu_locks(), 0);
  // Capitals in the extension still mean a native design.
  const std::string capitals = folder_ + "/CAPS.XPF";
  Write(capitals, bytes);
  Open(capitals);
  EXPECT_EQ(Image.width, 500);
}

TEST_F(Loading, GreyDesignsKeepOnlyTheWhiteToBlackRamp) {
  for (bool ramp : {true, false}) {
    SCOPED_TRACE(ramp);
    MakeImage(100, 2, 256, 0, IMG_TYPE_GREYS);
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<uint8_t>(255 - i);
      Image.colors[i] = {0, v, v, v};
    }
    if (!ramp) Image.colors[9] = {0, 1, 1, 1};
    auto* ways = static_cast<XpfColorway*>(std::calloc(1, sizeof(XpfColorway)));
    ways->count = 0;
    Image.colorways = reinterpret_cast<ColorwayRec*>(ways);
    Image.n_colorways = 1;
    const std::string path = Save("grey.xpf");
    OtherImage();
    Open(path);
    EXPECT_EQ(Image.image_type, IMG_TYPE_GREYS);
    EXPECT_EQ(Image.n_colorways, ramp ? 1 : 0);  // converted anew: colourways gone
  }
}

// A loaded design keeps its sub-lines in one block, each addressed by its
// row's start and its own within the row (by its own 32-bit start where a
// row takes 64 KiB or more); a sub-line written afterwards gets a block of
// its own, the others stay where they are, and undo, saving and reloading
// see the same pixels.
TEST_F(Loading, LoadedSubLinesLieInTheBlockUntilWritten) {
  const Kind kinds[] = {{2500, 6, 40, 0, IMG_TYPE_INDEXED},
                        {1100, 3, 40000, 2, IMG_TYPE_INDEXED},
                        {23000, 4, 70000, 0, IMG_TYPE_INDEXED}};  // 69,000 bytes a row
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::to_string(k.colors) + " colours");
    std::vector<uint32_t> pixels = MakeImage(k.width, k.height, k.colors, k.mask_mode, k.type);
    const std::string path = Save("block.xpf");
    OtherImage();
    Open(path);
    ASSERT_NE(Image.map_base, nullptr);
    const bool wide = k.width == 23000;
    EXPECT_EQ(Image.block_offsets != nullptr, wide);
    EXPECT_EQ(Image.block_in_row != nullptr && Image.block_rows != nullptr, !wide);
    const size_t cells = static_cast<size_t>(Image.height) * Image.sublines;
    for (size_t i = 0; i < cells; ++i) {
      ASSERT_EQ(Image.data[i], nullptr) << i;
      ASSERT_TRUE(Image.lengths[i] & imagestore::kLengthNotOwned) << i;
      const uint8_t* d = SubData(&Image, i);
      ASSERT_GE(d, Image.map_base);
      ASSERT_LE(d + (Image.lengths[i] & imagestore::kLengthMask), Image.map_base + Image.map_size);
    }
    EXPECT_EQ(storetest::StoredPixels(), pixels);

    // Row 1 from column 1000 on 100 pixels: sub-lines 0 and 1 of row 1.
    U_Start(U_LINES);
    std::vector<uint32_t> values(100);
    for (size_t x = 0; x < values.size(); ++x) values[x] = static_cast<uint32_t>(x % 7 + 1);
    EXP_LineWrite(values.data(), 1, 1000, 100);
    EXP_Cache(EXP_OFF);
    std::vector<uint32_t> edited = pixels;
    std::copy(values.begin(), values.end(), edited.begin() + static_cast<long>(k.width) + 1000);
    for (size_t i = 0; i < cells; ++i) {
      const bool written = i == Image.sublines || i == Image.sublines + 1u;
      EXPECT_EQ(Image.data[i] != nullptr, written) << i;
      EXPECT_EQ((Image.lengths[i] & imagestore::kLengthNotOwned) == 0, written) << i;
    }
    EXPECT_EQ(storetest::StoredPixels(), edited);
    U_Stop();
    Undo();
    EXPECT_EQ(storetest::StoredPixels(), pixels) << "undo takes the written sub-lines back";
    // A row stored whole: every sub-line of it gets a block of its own.
    std::vector<uint32_t> row(static_cast<size_t>(k.width), 3);
    ISL_store(2, -1, row.data());
    edited = pixels;
    std::copy(row.begin(), row.end(), edited.begin() + 2L * k.width);
    EXPECT_NE(Image.data[2u * Image.sublines], nullptr);
    EXPECT_EQ(Image.data[0], nullptr) << "rows not written keep no block of their own";
    EXPECT_EQ(storetest::StoredPixels(), edited);
    const std::string again = Save("block2.xpf");
    OtherImage();
    Open(again);
    EXPECT_EQ(storetest::StoredPixels(), edited);
    NewFreeImage();
  }
}

// Pages of a table as the process's page map shows them: touched (present:
// read or written) and written (present and mapped only here; a page only
// read shows the system's shared zero page). SIZE_MAX when the page map
// cannot be read.
struct PageCount {
  size_t touched = SIZE_MAX;
  size_t written = SIZE_MAX;
};

PageCount CountPages(const void* table, size_t bytes) {
  const long page = sysconf(_SC_PAGESIZE);
  const uintptr_t first = reinterpret_cast<uintptr_t>(table) / page;
  const uintptr_t last = (reinterpret_cast<uintptr_t>(table) + bytes - 1) / page;
  std::vector<uint64_t> entries(last - first + 1);
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  const size_t want = entries.size() * sizeof(uint64_t);
  const ssize_t got = fd < 0 ? -1 : pread(fd, entries.data(), want, static_cast<off_t>(first * sizeof(uint64_t)));
  if (fd >= 0) close(fd);
  if (got != static_cast<ssize_t>(want)) return {};
  PageCount n{0, 0};
  for (uint64_t e : entries) {
    n.touched += e >> 63 & 1;
    n.written += (e >> 63 & 1) && (e >> 56 & 1);
  }
  return n;
}

size_t TouchedPages(const void* table, size_t bytes) { return CountPages(table, bytes).touched; }
size_t WrittenPages(const void* table, size_t bytes) { return CountPages(table, bytes).written; }

// What this kernel's page map shows, tried on a fresh anonymous mapping of
// three pages: the first read, the second written, the third left alone.
// why is empty when touched pages can be told from untouched ones (the test
// of the tables then holds on this kernel); zero_page tells whether a page
// only read stays without memory of its own (the shared zero page) or gets a
// private page as if written.
struct PageMapProbe {
  std::string why;
  bool zero_page = false;
};

PageMapProbe ProbePageMap() {
  PageMapProbe probe;
  const long page = sysconf(_SC_PAGESIZE);
  void* map = mmap(nullptr, 3 * static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    probe.why = "no anonymous mapping for the probe";
    return probe;
  }
  auto* bytes = static_cast<volatile uint8_t*>(map);
  const uint8_t read = bytes[0];
  bytes[page] = static_cast<uint8_t>(read + 1);
  const PageCount read_page = CountPages(map, 1);
  const PageCount written_page = CountPages(static_cast<uint8_t*>(map) + page, 1);
  const PageCount untouched_page = CountPages(static_cast<uint8_t*>(map) + 2 * page, 1);
  munmap(map, 3 * static_cast<size_t>(page));
  if (read_page.touched == SIZE_MAX) probe.why = "/proc/self/pagemap cannot be read here";
  else if (untouched_page.touched != 0) probe.why = "the page map shows a page never touched as present";
  else if (written_page.written != 1) probe.why = "the page map does not show a written page as the process's own";
  else if (read_page.touched != 1) probe.why = "the page map does not show a page only read as present";
  probe.zero_page = read_page.written == 0;
  return probe;
}

// New files that saves killed half-way left in the design's folder go when a
// design is opened from it; those of a writer still running stay.
TEST_F(Loading, OpeningClearsWhatKilledSavesLeftInTheFolder) {
  const std::vector<uint32_t> pixels = MakeImage(40, 3, 5, 0, IMG_TYPE_INDEXED);
  const std::string path = Save("kept.xpf");
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = folder_ + "/.saving-" + std::to_string(gone) + "-0123456789ABCDEF";
  const std::string alive = folder_ + "/.saving-" + std::to_string(getpid()) + "-0123456789ABCDEF";
  ASSERT_TRUE(testsupport::WriteFile(dead, "half"));
  ASSERT_TRUE(testsupport::WriteFile(alive, "at work"));
  OtherImage();
  Open(path);
  EXPECT_EQ(storetest::StoredPixels(), pixels);
  EXPECT_NE(access(dead.c_str(), F_OK), 0);
  EXPECT_EQ(access(alive.c_str(), F_OK), 0);
}

// The tables of a loaded design take memory only for what the load wrote:
// where the sub-lines lie, not the own-data pointers nor the format bytes
// (all sub-lines are in the head's format). The load does not even read the
// fresh tables: on a kernel without a shared zero page a read takes a page as
// a write does. Reading the pixels never reads the data pointer of a sub-line
// in the block; a sub-line written later takes its page.
TEST_F(Loading, LoadedDesignTablesTakeNoMemoryForUnwrittenEntries) {
  const PageMapProbe probe = ProbePageMap();
  if (!probe.why.empty()) GTEST_SKIP() << "this kernel cannot show which pages a table touched: " << probe.why;
  // Narrow and tall: many sub-lines for few pixels.
  const std::vector<uint32_t> pixels = MakeImage(3, 70000, 20, 0, IMG_TYPE_INDEXED);
  const std::string path = Save("large.xpf");
  OtherImage();
  Open(path);
  const size_t cells = static_cast<size_t>(Image.height) * Image.sublines;
  const long page = sysconf(_SC_PAGESIZE);
  EXPECT_LE(TouchedPages(Image.data, sizeof(uint8_t*) * cells), 1u);  // the block's header
  EXPECT_LE(TouchedPages(Image.format_diffs, cells), 1u);
  EXPECT_GE(WrittenPages(Image.block_in_row, sizeof(uint16_t) * cells), sizeof(uint16_t) * cells / page);
  EXPECT_EQ(Image.block_offsets, nullptr);

  ASSERT_EQ(storetest::StoredPixels(), pixels);
  EXPECT_LE(TouchedPages(Image.data, sizeof(uint8_t*) * cells), 1u);
  // Reading a pixel reads its sub-line's format byte: without a zero page
  // that byte's page becomes the process's own, which no code can avoid.
  if (probe.zero_page) {
    EXPECT_LE(WrittenPages(Image.format_diffs, cells), 1u);
  }

  std::vector<uint32_t> row(3, 5);
  ISL_store(40000, -1, row.data());
  EXPECT_LE(WrittenPages(Image.data, sizeof(uint8_t*) * cells), 2u);
  EXPECT_EQ(RLE_GetPixel(&Image, 40000, 2), 5u);
  EXPECT_EQ(RLE_GetPixel(&Image, 39999, 2), pixels[39999 * 3 + 2]);
}

TEST_F(Loading, UndoModeKeepsHistoryAndThePath) {
  MakeImage(300, 3, 5, 0, IMG_TYPE_INDEXED);
  const std::string path = Save("undo");  // no extension: undo files are not tested for one
  std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", "/elsewhere/design.xpf");
  U_Start(U_COLORS);
  const int undo = UndoCount;
  OtherImage();
  Open(path + ".xpf", LOAD_UNDO);
  EXPECT_EQ(Image.width, 300);
  EXPECT_EQ(UndoCount, undo);
  EXPECT_STREQ(Gl.image_path, "/elsewhere/design.xpf");
}

TEST_F(Loading, WholeImageUndoRestoresThroughTheLoader) {
  // Colours c and c + 256 are equal here, so the regeneration merges them
  // and renumbers pixels; undoing it loads the snapshot back.
  const std::vector<uint32_t> pixels = MakeImage(1500, 4, 300, 2, IMG_TYPE_INDEXED);
  std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", "/designs/kept.xpf");
  UndoWholeImage = 1;
  ASSERT_EQ(RegenPalette(1), 1);
  ASSERT_EQ(UndoCount, 1);
  ASSERT_LT(Image.ncolors, 300u);
  Undo();
  EXPECT_EQ(UndoCount, 0);
  EXPECT_EQ(Image.width, 1500);
  EXPECT_EQ(Image.ncolors, 300u);
  EXPECT_EQ(storetest::StoredPixels(), pixels);
  EXPECT_STREQ(Gl.image_path, "/designs/kept.xpf");  // the undo file does not become the path
}

TEST_F(Loading, OpenDialogAndRecentListOpenTheirDesigns) {
  MakeImage(300, 3, 5, 0, IMG_TYPE_INDEXED);
  static std::string chosen;
  chosen = Save("chosen.xpf");
  ZEF_SetDialogHandler([](ZefDialogRequest* r) {
    std::snprintf(r->path, static_cast<size_t>(r->path_size), "%s", chosen.c_str());
    return 1;
  });
  OtherImage();
  Open("", LOAD_ASK);
  EXPECT_EQ(Image.width, 300);
  EXPECT_STREQ(Gl.image_path, chosen.c_str());
  // Another design opened; the recent list's second entry reopens the first.
  MakeImage(700, 2, 5, 0, IMG_TYPE_INDEXED);
  const std::string other = Save("other.xpf");
  OtherImage();
  Open(other);
  EXPECT_STREQ(RecentFilesList[0], other.c_str());
  ASSERT_STREQ(RecentFilesList[1], chosen.c_str());
  FUNC_LoopEntry(643)->handler(643);
  EXPECT_EQ(Image.width, 300);
  EXPECT_STREQ(Gl.image_path, chosen.c_str());
  ZEF_SetDialogHandler([](ZefDialogRequest*) { return 0; });
  OtherImage();
  Open("", LOAD_ASK);  // cancelled: nothing changes
  EXPECT_EQ(Image.width, 33);
  EXPECT_EQ(recorder::menu_locks(), 0);
}

TEST_F(Loading, ReloadTakesGeometryAndRowsOnly) {
  std::vector<uint32_t> pixels = MakeImage(1200, 5, 30, 0, IMG_TYPE_INDEXED);
  Image.resolution = 0.5;
  const std::string path = Save("transformed.xpf");
  MakeImage(300, 2, 30, 0, IMG_TYPE_INDEXED);
  for (uint32_t c = 0; c < 30; ++c) Image.colors[c] = {0, 1, 2, uint8_t(c)};
  Dw.color = 7;
  ReloadImage(path.c_str(), 1);
  EXPECT_EQ(Image.width, 1200);
  EXPECT_EQ(Image.height, 5);
  EXPECT_EQ(Image.resolution, 10.0);
  EXPECT_EQ(Image.colors[5].b, 5);  // the table in memory stays
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  EXPECT_EQ(Dw.color, 7u);
  EXPECT_EQ(storetest::StoredPixels(), pixels);
  // A file without rows' lengths leaves the image untouched.
  recorder::confirm_calls = 0;
  ReloadImage((folder_ + "/none.xpf").c_str(), 1);
  EXPECT_EQ(Image.width, 1200);
  EXPECT_EQ(recorder::confirm_calls, 1);
}

TEST_F(Loading, NewImageBuildsEveryKindWithItsDefaults) {
  Cfg.units_system = 0;
  Cfg.unit_in_system = 0;
  for (int i = 0; i < 256; ++i) Cfg.tone_curve[i] = static_cast<uint8_t>(i);
  struct Case {
    int kind;
    uint8_t type;
    uint32_t colors;
    int layers;
    ColorEntry first;
  };
  const Case cases[] = {
      {NI_BILEVEL, IMG_TYPE_BILEVEL, 2, 0, {0, 255, 255, 255}},
      {NI_GREYS, IMG_TYPE_GREYS, 256, 0, {0, 255, 255, 255}},
      {NI_INDEXED, IMG_TYPE_INDEXED, 1, 0, {0, 176, 176, 176}},
      {NI_FULLCOLOR, IMG_TYPE_FULLCOLOR, 1, 4, {0, 255, 255, 255}},
      {NI_CMYK, IMG_TYPE_CMYK, 1, 5, {0, 255, 255, 255}},
      {NI_ONE_INK, IMG_TYPE_LAYERED, 1, 2, {0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    NewImageState s;
    NI_Defaults(&s);
    EXPECT_EQ(s.kind, NI_FULLCOLOR);
    EXPECT_TRUE(NI_OkEnabled(&s));
    NI_SetKind(&s, c.kind);
    ASSERT_EQ(NI_Build(&s), 1);
    EXPECT_EQ(Image.width, 1000);
    EXPECT_EQ(Image.height, 640);
    EXPECT_EQ(Image.resolution, 10.0);
    EXPECT_EQ(Image.image_type, c.type);
    EXPECT_EQ(Image.ncolors, c.colors);
    EXPECT_EQ(Image.n_layers, c.layers);
    EXPECT_EQ(Image.colors[0].r, c.first.r);
    EXPECT_EQ(Image.colors[0].b, c.first.b);
    EXPECT_EQ(Gl.image_path[0], 0);
    for (uint32_t v : storetest::StoredPixels()) ASSERT_EQ(v, 0u);
    EXPECT_EQ(Image.colors[c.colors - 1].g, c.colors > 1 ? 0 : c.first.g);  // white to black
  }
  // One ink without a chosen colour is red; a chosen blue survives kind changes.
  NewImageState s;
  NI_Defaults(&s);
  NI_SetKind(&s, NI_ONE_INK);
  EXPECT_EQ(s.r, 255);
  EXPECT_EQ(s.g, 0);
  NI_ColorPicked(&s, 1, 0, 0, 255);
  NI_SetKind(&s, NI_INDEXED);
  EXPECT_EQ(s.b, 255);
  EXPECT_EQ(s.r, 0);
  NI_ColorPicked(&s, 0, 9, 9, 9);  // cancelled: the mark goes, the colour stays
  NI_SetKind(&s, NI_ONE_INK);
  EXPECT_EQ(s.r, 255);
  // Millimetres and inches at 10 pixels per millimetre.
  NI_Defaults(&s);
  int w, h;
  s.size_unit = 2;
  NI_PixelSize(&s, &w, &h);
  EXPECT_EQ(w, 10000);
  EXPECT_EQ(h, 6400);
  s.size_unit = 3;
  NI_PixelSize(&s, &w, &h);
  EXPECT_EQ(w, 254000);
  // The OK rule.
  struct Ok {
    int64_t width, height;
    double resolution;
    int enabled;
  };
  for (const Ok& o : {Ok{10000, 20000, 10, 0}, Ok{10001, 10001, 1.0, 1}, Ok{20000, 20000, 0.99, 0},
                      Ok{20000, 9000, 5, 0}}) {
    NI_Defaults(&s);
    s.width = o.width;
    s.height = o.height;
    s.resolution = o.resolution;
    EXPECT_EQ(NI_OkEnabled(&s), o.enabled) << o.width << " " << o.resolution;
  }
  // CMYK: the grey part of the background moves to black through the curve.
  NI_Defaults(&s);
  NI_SetKind(&s, NI_CMYK);
  NI_ColorPicked(&s, 1, 128, 100, 60);
  ASSERT_EQ(NI_Build(&s), 1);
  const int c = 127, m = 155, y = 195, k = 127;
  EXPECT_EQ(Image.combinations[1], (c - k) * 255 / (255 - k));
  EXPECT_EQ(Image.combinations[2], (m - k) * 255 / (255 - k));
  EXPECT_EQ(Image.combinations[3], (y - k) * 255 / (255 - k));
  EXPECT_EQ(Image.combinations[4], k);
}

}  // namespace
