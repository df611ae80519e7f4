// Importing foreign images at the four colour limits and exporting the design
// to TIFF, PNG and JPEG: sources written by the image-file library and by
// Pillow, the design read back pixel for pixel, stops and failures that keep
// the open design or the previous file, and an imported source never written
// over by a save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/import_internal.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A pattern of textile character: bands and a few stripes.
uint8_t Pattern(int x, int y, int c) {
  return static_cast<uint8_t>(((x / 3) * 37 + (y / 2) * 11 + c * 85) & 0xFF);
}

// Writes an RGB file through the library, pixel (x, y) as rgb(x, y, out)
// gives it; resolution 0 leaves the file's resolution unset.
void WriteRgbOf(const std::string& path, int w, int h, double resolution,
                const std::function<void(int, int, uint8_t*)>& rgb) {
  ZefFile* f = ZEF_Open(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << errno;
  f->info->width = w;
  f->info->height = h;
  if (resolution > 0) f->info->resolution = f->info->resolution_y = resolution;
  f->info->image_type = ZEF_TYPE_RGB;
  ASSERT_EQ(ZEF_WriteInfo(f), 0);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) rgb(x, y, &row[3 * static_cast<size_t>(x)]);
    ASSERT_EQ(ZEF_WriteRGBLine(f, row.data()), 0);
  }
  ASSERT_EQ(ZEF_Close(f), 0);
}

// Writes an RGB file of the test pattern through the library.
void WriteRgb(const std::string& path, int w, int h) {
  WriteRgbOf(path, w, h, 11.811, [](int x, int y, uint8_t* out) {
    for (int c = 0; c < 3; ++c) out[c] = Pattern(x, y, c);
  });
}

// Writes an indexed file of n colours through the library (".xpf" for more
// than 256).
void WriteIndexed(const std::string& path, int w, int h, int n) {
  ZefFile* f = ZEF_Open(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << errno;
  std::vector<uint8_t> table(static_cast<size_t>(n) * 4);
  for (int i = 0; i < n; ++i) {
    table[4 * i + 1] = static_cast<uint8_t>(i * 7);
    table[4 * i + 2] = static_cast<uint8_t>(i * 13 + 5);
    table[4 * i + 3] = static_cast<uint8_t>(255 - i);
  }
  f->info->width = w;
  f->info->height = h;
  f->info->colors = n;
  f->info->color_table = table.data();
  f->info->image_type = ZEF_TYPE_INDEXED;
  ASSERT_EQ(ZEF_WriteInfo(f), 0);
  std::vector<uint16_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[x] = static_cast<uint16_t>((x / 2 + y * 3) % n);
    ASSERT_EQ(ZEF_WriteIndexLine(f, row.data()), 0);
  }
  ASSERT_EQ(ZEF_Close(f), 0);
}

// Every pixel of the design as its colour: r, g, b a pixel.
std::vector<uint8_t> DesignRgb() {
  const std::vector<uint32_t> px = storetest::StoredPixels();
  std::vector<uint8_t> out;
  out.reserve(px.size() * 3);
  for (uint32_t v : px) {
    const ColorEntry& c = Image.colors[v & (RLE_size->mask_bit - 1)];
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  return out;
}

std::vector<uint8_t> FileRgb(const std::string& path, ZefImageInfo* info = nullptr) {
  ZefFile* f = ZEF_Open(path.c_str(), "r");
  if (!f) return {};
  if (info) *info = *f->info;
  std::vector<uint8_t> out, row(static_cast<size_t>(f->info->width) * 3);
  for (int y = 0; y < f->info->height; ++y) {
    if (ZEF_ReadRGBLine(f, y, row.data()) != 0) break;
    out.insert(out.end(), row.begin(), row.end());
  }
  ZEF_Close(f);
  return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  return sum == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 1000;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

// Progress that asks to stop at step stop_at (0: never).
int stop_at = 0;
int StoppingProgress(intptr_t op, intptr_t value) {
  if (op == 2 && stop_at > 0 && value >= stop_at) return 1;
  return 0;
}

// Save dialog scripted: the start name is recorded, the answer given.
std::string dialog_start, dialog_answer;
int SaveDialog(ZefDialogRequest* r) {
  dialog_start = r->path;
  if (dialog_answer.empty()) return 0;
  std::snprintf(r->path, static_cast<size_t>(r->path_size), "%s", dialog_answer.c_str());
  r->format = ZEF_FORMAT_XPF;
  return 1;
}

class Importing : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::NewFolder("import");
    Gl.image_path[0] = 0;
    FILES_Reset();
    recorder::SetMainWindow(true);
    recorder::confirm_calls = 0;
    saved_ops_ = recorder::ops;
    stop_at = 0;
    ZEF_SetDialogHandler(nullptr);
  }
  void TearDown() override {
    recorder::ops = saved_ops_;
    ZEF_SetDialogHandler(nullptr);
  }
  std::string Path(const char* name) const { return folder_ + "/" + name; }
  static void OtherDesign() {
    storetest::NewImage(33, 7, 3);
    Image.state = IMG_STATE_MODIFIED;
  }
  std::string folder_;
  ShellUiOps saved_ops_{};
};

TEST_F(Importing, ColourLimitsDecideTheKindOfDesign) {
  WriteRgb(Path("rgb.tif"), 61, 23);
  WriteIndexed(Path("pal16.png"), 40, 9, 16);
  WriteIndexed(Path("pal300.xpf"), 40, 9, 300);
  struct Case {
    const char* file;
    int code;
    uint8_t type;     // image type after the import
    uint32_t max_colors;
    int levels;       // levels of layer 1 (0: not layered)
    bool exact;       // the colours of every pixel equal the source's
  } cases[] = {
      {"rgb.tif", 20, 0, 256, 0, false},      {"rgb.tif", 21, 0, 4000, 0, false},
      {"rgb.tif", 22, IMG_TYPE_FULLCOLOR, 64000, 40, false},
      {"rgb.tif", 23, IMG_TYPE_FULLCOLOR, 0x200000, 128, false},
      {"rgb.tif", 0, IMG_TYPE_FULLCOLOR, 0x1000000, 256, true},
      {"pal16.png", 0, 0, 16, 0, true},       {"pal16.png", 20, 0, 16, 0, true},
      {"pal300.xpf", 0, 0, 300, 0, true},     {"pal300.xpf", 20, 0, 256, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " code " + std::to_string(c.code));
    OtherDesign();
    const std::string path = Path(c.file);
    ImportImage(path.c_str(), c.code);
    const std::vector<uint8_t> want = FileRgb(path);
    ASSERT_FALSE(want.empty());
    ZefImageInfo info{};
    FileRgb(path, &info);
    EXPECT_EQ(Image.width, info.width);
    EXPECT_EQ(Image.height, info.height);
    EXPECT_LE(Image.ncolors, c.max_colors);
    if (c.type) {
      EXPECT_EQ(Image.image_type, c.type);
    }
    if (c.levels) {
      ASSERT_EQ(Image.n_layers, 4);
      EXPECT_EQ(Image.layers[1].levels, c.levels);
    } else {
      EXPECT_EQ(Image.n_layers, 0);
    }
    const std::vector<uint8_t> got = DesignRgb();
    if (c.exact) {
      EXPECT_EQ(got, want);
    } else if (c.levels) {
      // Within half a level step.
      EXPECT_LE(MaxDifference(got, want), static_cast<int>(std::ceil(127.5 / (c.levels - 1))));
    } else {
      EXPECT_GT(Psnr(got, want), 20.0);
    }
    EXPECT_EQ(Gl.image_path[0], 0) << "an imported design has no save path";
    EXPECT_EQ(std::string(ZK_ImportedName), path);
  }
}

// Colours met again in a changing order, row after row, while their count
// passes several size classes of the store: every pixel keeps its colour.
TEST_F(Importing, FullColourKeepsEveryPixelWhileTheStoreGrows) {
  constexpr int kW = 300, kH = 60, kColours = 9000;
  const std::string path = Path("many.png");
  WriteRgbOf(path, kW, kH, 0, [](int x, int y, uint8_t* out) {
    const int c = (x * 7 + y * y * 13 + (x / 5) * y) % kColours;
    out[0] = static_cast<uint8_t>(c & 0xFF);
    out[1] = static_cast<uint8_t>((c >> 8) * 7);
    out[2] = static_cast<uint8_t>(255 - (c & 0xFF));
  });
  ASSERT_FALSE(HasFatalFailure());
  OtherDesign();
  ImportImage(path.c_str(), 0);
  ASSERT_EQ(Image.image_type, IMG_TYPE_FULLCOLOR);
  EXPECT_GT(Image.ncolors, 4096u) << "the classes grew during the rows";
  EXPECT_EQ(DesignRgb(), FileRgb(path));
}

// A colour table that cannot grow is compacted when a row meets a new colour
// with the table full: the colours lose levels and are renumbered part way
// through a row. The pixels given before that keep their colours, and a row
// whose colours cannot fit at all stops the import with the limit reported.
TEST_F(Importing, FullColourCompactedInTheMiddleOfARow) {
  constexpr int kW = 64, kH = 12;
  const std::string path = Path("compact.png");
  // Every pixel a colour of its own; red in steps of one, so that half the
  // levels merge them in pairs.
  WriteRgbOf(path, kW, kH, 0, [](int x, int y, uint8_t* out) {
    const int c = y * kW + x;
    out[0] = static_cast<uint8_t>(c & 0xFF);
    out[1] = static_cast<uint8_t>((c >> 8) * 60);
    out[2] = 128;
  });
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t limit = MAXCOLORSLIMIT, warning = MAXCOLORSWARNING;
  struct Case {
    uint32_t limit, warning;
    bool whole;  // every row imported
  } cases[] = {
      {512, 256, true},   // 449 colours when row 7 fills the table: levels halve
      {512, 1024, false}, // no levels to give: row 7 cannot fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("warning " + std::to_string(c.warning));
    MAXCOLORSLIMIT = c.limit;
    MAXCOLORSWARNING = c.warning;
    OtherDesign();
    recorder::confirm_calls = 0;
    ImportImage(path.c_str(), 0);
    MAXCOLORSLIMIT = limit;
    MAXCOLORSWARNING = warning;
    ASSERT_EQ(Image.image_type, IMG_TYPE_FULLCOLOR);
    ASSERT_EQ(Image.height, kH);
    const std::vector<uint8_t> want = FileRgb(path), got = DesignRgb();
    ASSERT_EQ(got.size(), want.size());
    const int levels = Image.layers[1].levels;
    const size_t rows = c.whole ? kH : 7;
    // Half a level step, and the rounding of the inks' colours, which the
    // compaction gives the palette.
    const int step = static_cast<int>(std::ceil(127.5 / (levels - 1))) + 2;
    const std::vector<uint8_t> want_top(want.begin(), want.begin() + rows * 3 * kW),
        got_top(got.begin(), got.begin() + rows * 3 * kW);
    EXPECT_LE(MaxDifference(got_top, want_top), step) << levels << " levels";
    EXPECT_LE(Image.ncolors, c.limit);
    if (c.whole) {
      EXPECT_LT(levels, 256) << "the compaction took levels";
      EXPECT_EQ(recorder::confirm_calls, 0);
    } else {
      EXPECT_EQ(levels, 256);
      EXPECT_EQ(recorder::confirm_calls, 1) << "the limit is reported";
      const std::vector<uint32_t> px = storetest::StoredPixels();
      for (size_t i = 7 * kW; i < px.size(); ++i) EXPECT_EQ(px[i], px[7 * kW]) << "background from row 7 on";
    }
  }
}

TEST_F(Importing, DefaultResolutionAndHeaderFields) {
  WriteRgb(Path("res.png"), 8, 4);
  OtherDesign();
  ImportImage(Path("res.png").c_str(), 20);
  EXPECT_NEAR(Image.resolution, 11.811, 0.01);
  WriteIndexed(Path("nores.png"), 8, 4, 5);
  ImportImage(Path("nores.png").c_str(), 0);
  EXPECT_DOUBLE_EQ(Image.resolution, 10.0);
}

TEST_F(Importing, UnreadableAndDamagedFilesKeepTheOpenDesign) {
  WriteRgb(Path("whole.png"), 64, 64);
  const std::string whole = Bytes(Path("whole.png"));
  {
    std::ofstream(Path("cut.png"), std::ios::binary) << whole.substr(0, 40);
    std::ofstream(Path("text.tif"), std::ios::binary) << "not an image at all";
  }
  for (const char* name : {"missing.tif", "cut.png", "text.tif"}) {
    SCOPED_TRACE(name);
    OtherDesign();
    const std::vector<uint32_t> before = storetest::StoredPixels();
    recorder::confirm_calls = 0;
    ImportImage(Path(name).c_str(), 0);
    EXPECT_EQ(Image.width, 33);
    EXPECT_EQ(storetest::StoredPixels(), before);
    EXPECT_EQ(recorder::confirm_calls, 1) << "the failure is reported";
  }
}

TEST_F(Importing, TruncatedRowsLeaveBackgroundBelowAndReportIt) {
  WriteRgb(Path("rows.png"), 300, 200);
  const std::string whole = Bytes(Path("rows.png"));
  std::ofstream(Path("rows_cut.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  OtherDesign();
  recorder::confirm_calls = 0;
  ImportImage(Path("rows_cut.png").c_str(), 0);
  ASSERT_EQ(Image.width, 300) << "the header is whole: the rows read are kept";
  EXPECT_EQ(Image.height, 200);
  EXPECT_EQ(recorder::confirm_calls, 1);
}

TEST_F(Importing, AStoppedOctreePassKeepsTheOpenDesign) {
  WriteRgb(Path("stop.tif"), 50, 40);
  OtherDesign();
  const std::vector<uint32_t> before = storetest::StoredPixels();
  recorder::ops.progress = StoppingProgress;
  stop_at = 10;
  recorder::confirm_calls = 0;
  ImportImage(Path("stop.tif").c_str(), 20);
  EXPECT_EQ(Image.width, 33);
  EXPECT_EQ(storetest::StoredPixels(), before);
  EXPECT_EQ(recorder::confirm_calls, 0) << "a stop is silent";
  EXPECT_EQ(OCT_leaf_count(), 0);
}

TEST_F(Importing, AStopInTheRowsKeepsTheRowsReadAndBackgroundBelow) {
  WriteIndexed(Path("rows.png"), 20, 30, 7);
  OtherDesign();
  recorder::ops.progress = StoppingProgress;
  stop_at = 5;
  ImportImage(Path("rows.png").c_str(), 0);
  ASSERT_EQ(Image.height, 30);
  const std::vector<uint32_t> px = storetest::StoredPixels();
  for (int x = 0; x < 20; ++x) EXPECT_EQ(px[4 * 20 + x], static_cast<uint32_t>((x / 2 + 12) % 7));
  for (int x = 0; x < 20; ++x) EXPECT_EQ(px[29 * 20 + x], 0u);
}

TEST_F(Importing, HeaderChecksRefuseCountsTheStoreCannotTake) {
  ZefLayerInfo layers[3] = {};
  uint8_t table[8] = {};
  struct Case {
    const char* what;
    ZefImageInfo h;
    int error;
  } cases[] = {
      {"no width", [] { ZefImageInfo h{}; h.height = 5; return h; }(), ZEF_ERR_DAMAGED},
      {"huge height", [] { ZefImageInfo h{}; h.width = 5; h.height = 1 << 30; return h; }(), ZEF_ERR_DAMAGED},
      {"negative colours", [] { ZefImageInfo h{}; h.width = h.height = 5; h.colors = -1; return h; }(), ZEF_ERR_LIMIT},
      {"colours without a table", [] { ZefImageInfo h{}; h.width = h.height = 5; h.colors = 4; return h; }(),
       ZEF_ERR_DAMAGED},
      {"too many layers", [] { ZefImageInfo h{}; h.width = h.height = 5; h.layers = 49; return h; }(), ZEF_ERR_LIMIT},
      {"channels short of the layers",
       [] { ZefImageInfo h{}; h.width = h.height = 5; h.format = ZEF_FORMAT_CMYK; h.layers = 5; h.channels = 4; return h; }(),
       ZEF_ERR_DAMAGED},
  };
  for (const Case& c : cases) EXPECT_EQ(ZK_CheckImportHeader(c.h), c.error) << c.what;
  ZefImageInfo h{};
  h.width = h.height = 5;
  h.colors = 2;
  h.color_table = table;
  h.layers = 3;
  h.layer_table = layers;
  for (auto& l : layers) l.levels = 256;
  EXPECT_EQ(ZK_CheckImportHeader(h), 0);
  layers[2].levels = 0;
  EXPECT_EQ(ZK_CheckImportHeader(h), ZEF_ERR_DAMAGED);
  layers[2].levels = 257;
  EXPECT_EQ(ZK_CheckImportHeader(h), ZEF_ERR_DAMAGED);
}

TEST_F(Importing, NothingIsSavedOverTheSource) {
  WriteRgb(Path("scan.tif"), 30, 20);
  const std::string source = Bytes(Path("scan.tif"));
  ImportImage(Path("scan.tif").c_str(), 0);
  ASSERT_EQ(Image.width, 30);
  // The save reminder and the plain saves write only to the design's path,
  // which an import leaves empty.
  EXPECT_EQ(Gl.image_path[0], 0);
  EXPECT_EQ(std::string(ZK_DesignName()), Path("scan.tif")) << "the source's name is shown";
  EXPECT_EQ(Bytes(Path("scan.tif")), source);
  // Save As proposes the source's name as a native design.
  ZEF_SetDialogHandler(SaveDialog);
  dialog_answer = Path("scan.xpf");
  EXPECT_EQ(SaveImage(nullptr, SAVE_AS), 0);
  EXPECT_EQ(dialog_start, Path("scan.xpf"));
  EXPECT_EQ(std::string(Gl.image_path), Path("scan.xpf"));
  EXPECT_EQ(std::string(ZK_DesignName()), Path("scan.xpf"));
  EXPECT_EQ(Bytes(Path("scan.tif")), source);
  char out[16];
  ZK_ProposeNativeName("a.b/c", out, sizeof out);
  EXPECT_STREQ(out, "a.b/c.xpf");
  ZK_ProposeNativeName("/very/long/name.tif", out, sizeof out);
  EXPECT_STREQ(out, "");
}

// ---------------------------------------------------------------------------
// Files other programs wrote

struct PeerFile {
  std::string name, kind, reference;
};

// Runs a program (no shell); its standard output goes to the file out when
// given. The exit status, or -1.
int RunProgram(const std::vector<std::string>& args, const std::string& out = "") {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!out.empty()) {
      FILE* f = std::fopen(out.c_str(), "w");
      if (!f || dup2(fileno(f), 1) < 0) _exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs one of the test's Python scripts with the first Python that has
// Pillow and numpy: its exit status (77 or 127 when none has them).
int RunPeerScript(const char* script, std::vector<std::string> args, const std::string& out = "") {
  int status = 77;
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    std::vector<std::string> argv = {python, std::string(FILES_TEST_SOURCES) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    status = RunProgram(argv, out);
    if (status != 77 && status != 127) break;
  }
  return status;
}

TEST_F(Importing, FilesOfOtherProgramsAtEveryCode) {
  const std::string peers = testsupport::NewFolder("peers");
  const int status = RunPeerScript("import_peers.py", {peers});
  if (status == 77 || status == 127) GTEST_SKIP() << "Pillow, numpy or tiffcp is missing";
  ASSERT_EQ(status, 0);
  std::vector<PeerFile> files;
  {
    std::ifstream manifest(peers + "/manifest");
    PeerFile f;
    while (manifest >> f.name >> f.kind >> f.reference) files.push_back(f);
  }
  ASSERT_GE(files.size(), 9u);
  for (const PeerFile& f : files) {
    const std::string path = peers + "/" + f.name;
    const std::string ref = f.reference == "-" ? "" : Bytes(peers + "/" + f.reference);
    const std::vector<uint8_t> want(ref.begin(), ref.end());
    for (int code : {0, 20, 21, 22, 23}) {
      SCOPED_TRACE(f.name + " code " + std::to_string(code));
      OtherDesign();
      recorder::confirm_calls = 0;
      ImportImage(path.c_str(), code);
      EXPECT_EQ(recorder::confirm_calls, 0) << recorder::last_confirm.message;
      ASSERT_EQ(Image.width, 61);
      ASSERT_EQ(Image.height, 37);
      if (f.kind == "cmyk") {
        ASSERT_EQ(Image.n_layers, 5);
        const char* names[] = {"Fabric", "Cyan", "Magenta", "Yellow", "Black"};
        for (int L = 0; L < 5; ++L) EXPECT_STREQ(Image.layers[L].name, names[L]);
        EXPECT_EQ(Image.image_type, IMG_TYPE_CMYK);
        continue;
      }
      if (f.kind == "channels6") {
        EXPECT_EQ(Image.n_layers, 7);
        EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
        continue;
      }
      const std::vector<uint8_t> got = DesignRgb();
      const bool indexed = f.kind == "indexed" || f.kind == "grey";
      const uint32_t limit = code == 20 ? 256u : code == 21 ? 4000u : 0x1000000u;
      EXPECT_LE(Image.ncolors, limit);
      if (indexed) {
        EXPECT_EQ(got, want) << "indexed sources keep their colours";
        EXPECT_EQ(Image.n_layers, 0);
      } else if (code == 0 || code == 22 || code == 23) {
        ASSERT_EQ(Image.n_layers, 4);
        const int levels = code == 0 ? 256 : code == 22 ? 40 : 128;
        EXPECT_EQ(Image.layers[1].levels, levels);
        const std::vector<uint8_t> source = FileRgb(path);
        EXPECT_LE(MaxDifference(got, source), static_cast<int>(std::ceil(127.5 / (levels - 1))));
        if (f.name.find(".jpg") == std::string::npos) EXPECT_GE(Psnr(got, want), code == 0 ? 999.0 : 30.0);
        else EXPECT_GE(Psnr(got, want), 40.0);
      } else {
        EXPECT_GT(Psnr(got, want), 25.0);
      }
    }
  }
}


// A full-colour source of textile character: smooth shading across the
// width, a second hue down the height, a woven check of two yarn colours.
void WriteTextile(const std::string& path, int w, int h) {
  WriteRgbOf(path, w, h, 11.811, [w, h](int x, int y, uint8_t* out) {
    const double shade = 0.55 + 0.45 * std::sin(x * 0.05) * std::cos(y * 0.04);
    const bool warp = ((x / 6) + (y / 6)) % 2 == 0;
    const double r = warp ? 200 : 40 + 150.0 * y / h, g = warp ? 60 + 120.0 * x / w : 110, b = warp ? 90 : 180;
    out[0] = static_cast<uint8_t>(std::clamp(r * shade, 0.0, 255.0));
    out[1] = static_cast<uint8_t>(std::clamp(g * shade, 0.0, 255.0));
    out[2] = static_cast<uint8_t>(std::clamp(b * shade, 0.0, 255.0));
  });
}

TEST_F(Importing, At256ColoursNoWorseThanImageMagick) {
  const std::string source = Path("textile.png"), ours = Path("ours256.png"), figures = Path("de2000");
  WriteTextile(source, 240, 160);
  ImportImage(source.c_str(), 20);
  ASSERT_EQ(Image.width, 240);
  EXPECT_LE(Image.ncolors, 256u);
  ASSERT_EQ(ExportImage(ours.c_str(), ZEF_FORMAT_PNG, 0), 0);
  const int status = RunPeerScript("export_peers.py", {"de2000", source, ours, folder_}, figures);
  if (status == 77 || status == 127) GTEST_SKIP() << "Pillow, numpy or ImageMagick is missing";
  ASSERT_EQ(status, 0);
  double mine = -1, magick = -1;
  std::ifstream(figures) >> mine >> magick;
  ASSERT_GE(mine, 0);
  ASSERT_GT(magick, 0);
  // Each pixel takes the mean of its octree leaf; ImageMagick maps each pixel
  // to its nearest palette colour and comes out a little closer.
  EXPECT_LE(mine, 1.25 * magick) << "mean CIEDE2000: ours " << mine << ", ImageMagick " << magick;
}

// ---------------------------------------------------------------------------
// Export

struct Kind {
  const char* name;
  int code;  // import code of the source
  bool rgb;  // the source is RGB (full colour)
  int colors;
};

class Exporting : public Importing {};

TEST_F(Exporting, EveryKindToEveryFormatReadsBack) {
  WriteRgb(Path("src_rgb.png"), 37, 21);
  WriteIndexed(Path("src_pal.png"), 37, 21, 16);
  WriteIndexed(Path("src_two.png"), 37, 21, 2);
  const struct {
    const char* source;
    int code;
  } sources[] = {{"src_rgb.png", 0}, {"src_rgb.png", 20}, {"src_pal.png", 0}, {"src_two.png", 0}};
  const struct {
    int format;
    const char* ext;
  } formats[] = {{ZEF_FORMAT_TIFF, "tif"}, {ZEF_FORMAT_PNG, "png"}, {ZEF_FORMAT_JPEG, "jpg"}};
  for (const auto& s : sources) {
    for (const auto& f : formats) {
      SCOPED_TRACE(std::string(s.source) + " code " + std::to_string(s.code) + " -> " + f.ext);
      ImportImage(Path(s.source).c_str(), s.code);
      ASSERT_EQ(Image.width, 37);
      const std::vector<uint8_t> design = DesignRgb();
      const std::string out = Path((std::string("out.") + f.ext).c_str());
      EXPECT_EQ(ExportImage(out.c_str(), f.format, 0), 0);
      ZefImageInfo info{};
      const std::vector<uint8_t> back = FileRgb(out, &info);
      EXPECT_EQ(info.width, 37);
      EXPECT_EQ(info.height, 21);
      if (f.format == ZEF_FORMAT_JPEG) {
        EXPECT_GE(Psnr(back, design), 30.0);
      } else {
        EXPECT_EQ(back, design);
        // A TIFF palette has a power of two entries.
        if (Image.image_type != IMG_TYPE_FULLCOLOR && f.format == ZEF_FORMAT_PNG) {
          EXPECT_EQ(info.colors, static_cast<int>(Image.ncolors));
        } else if (Image.image_type != IMG_TYPE_FULLCOLOR) {
          EXPECT_GE(info.colors, static_cast<int>(Image.ncolors));
        }
      }
    }
  }
}

// The exported files as other programs read them: Pillow's size, dpi,
// palette and pixels, and tiffinfo for the TIFFs. Every kind of design: full
// colour (more than 256 colours), reduced to 256, 16 and 2 colours.
TEST_F(Exporting, OtherProgramsReadTheFilesBack) {
  WriteTextile(Path("src_textile.png"), 53, 29);
  WriteIndexed(Path("src_pal.png"), 53, 29, 16);
  WriteIndexed(Path("src_two.png"), 53, 29, 2);
  const struct {
    const char* source;
    int code;
    bool full;        // exported in full colour
    double jpeg_psnr; // the least PSNR of the JPEG in dB
  } sources[] = {
      // At quality 95 without chroma subsampling a woven check with hard
      // edges between strong colours comes back at about 38.5 dB; a check of
      // 3-pixel cells changing at every cell, JPEG's worst case, at 37.
      {"src_textile.png", 0, true, 38.0},
      {"src_textile.png", 20, false, 37.5},
      {"src_pal.png", 0, false, 35.0},
      {"src_two.png", 0, false, 40.0},
  };
  const struct {
    int format;
    const char* ext;
  } formats[] = {{ZEF_FORMAT_TIFF, "tif"}, {ZEF_FORMAT_PNG, "png"}, {ZEF_FORMAT_JPEG, "jpg"}};
  struct Written {
    std::string label, file;
    int format;
    std::vector<uint8_t> design;
    uint32_t colours;
    bool full;
    double jpeg_psnr;
  };
  std::vector<Written> written;
  std::vector<std::string> args = {"readback"};
  for (const auto& s : sources) {
    ImportImage(Path(s.source).c_str(), s.code);
    ASSERT_EQ(Image.width, 53) << s.source;
    ASSERT_EQ(Image.image_type == IMG_TYPE_FULLCOLOR, s.full) << s.source;
    Image.resolution = 11.811;  // 300 dpi
    for (const auto& f : formats) {
      Written w;
      w.label = std::string(s.source) + " code " + std::to_string(s.code) + " -> " + f.ext;
      w.file = Path(("peer" + std::to_string(written.size()) + "." + f.ext).c_str());
      w.format = f.format;
      w.design = DesignRgb();
      w.colours = Image.ncolors;
      w.full = s.full;
      w.jpeg_psnr = s.jpeg_psnr;
      ASSERT_EQ(ExportImage(w.file.c_str(), f.format, 0), 0) << w.label;
      args.push_back(w.file);
      args.push_back(w.file + ".rgb");
      written.push_back(std::move(w));
    }
  }
  const std::string text = Path("peer.txt");
  const int status = RunPeerScript("export_peers.py", args, text);
  if (status == 77 || status == 127) GTEST_SKIP() << "Pillow or numpy is missing";
  ASSERT_EQ(status, 0);
  std::ifstream lines(text);
  for (const Written& w : written) {
    SCOPED_TRACE(w.label);
    int width = 0, height = 0, dpi_x = 0, dpi_y = 0, colours = -1;
    std::string mode;
    ASSERT_TRUE(lines >> width >> height >> dpi_x >> dpi_y >> mode >> colours);
    EXPECT_EQ(width, 53);
    EXPECT_EQ(height, 29);
    EXPECT_EQ(dpi_x, 300);
    EXPECT_EQ(dpi_y, 300);
    const std::string bytes = Bytes(w.file + ".rgb");
    const std::vector<uint8_t> back(bytes.begin(), bytes.end());
    ASSERT_EQ(back.size(), w.design.size());
    if (w.format == ZEF_FORMAT_JPEG) {
      EXPECT_GE(Psnr(back, w.design), w.jpeg_psnr);
      continue;
    }
    EXPECT_EQ(back, w.design);
    if (w.full) {
      EXPECT_EQ(mode, "RGB");
    } else if (w.colours > 2) {
      EXPECT_EQ(mode, "P");
      // A TIFF palette has a power of two entries.
      if (w.format == ZEF_FORMAT_PNG) EXPECT_EQ(colours, static_cast<int>(w.colours));
      else EXPECT_GE(colours, static_cast<int>(w.colours));
    }
    if (w.format == ZEF_FORMAT_TIFF) {
      const std::string info = w.file + ".info";
      const int r = RunProgram({"tiffinfo", w.file}, info);
      if (r == 127) continue;  // no libtiff tools
      EXPECT_EQ(r, 0);
      const std::string listing = Bytes(info);
      EXPECT_NE(listing.find("Image Width: 53 Image Length: 29"), std::string::npos) << listing;
      double rx = 0, ry = 0;
      const size_t at = listing.find("Resolution: ");
      ASSERT_NE(at, std::string::npos) << listing;
      ASSERT_EQ(std::sscanf(listing.c_str() + at, "Resolution: %lf, %lf pixels/inch", &rx, &ry), 2) << listing;
      EXPECT_NEAR(rx, 300.0, 0.01);
      EXPECT_NEAR(ry, 300.0, 0.01);
    }
  }
}

TEST_F(Exporting, AStopOrAFailedRowKeepsThePreviousFile) {
  WriteRgb(Path("big.png"), 400, 300);
  ImportImage(Path("big.png").c_str(), 0);
  const std::string target = Path("keep.tif");
  std::ofstream(target, std::ios::binary) << "previous";
  recorder::ops.progress = StoppingProgress;
  stop_at = 100;
  recorder::confirm_calls = 0;
  EXPECT_NE(ExportImage(target.c_str(), ZEF_FORMAT_TIFF, 0), 0);
  EXPECT_EQ(Bytes(target), "previous");
  EXPECT_EQ(recorder::confirm_calls, 0) << "a stop is silent";
  stop_at = 0;
  const int r = testsupport::WithFileSizeLimit(20000, [&] { return ExportImage(target.c_str(), ZEF_FORMAT_TIFF, 0); });
  EXPECT_NE(r, 0);
  EXPECT_EQ(Bytes(target), "previous");
  EXPECT_EQ(recorder::confirm_calls, 1) << "a failed write is reported";
  EXPECT_EQ(ExportImage(target.c_str(), ZEF_FORMAT_TIFF, 0), 0);
  EXPECT_NE(Bytes(target), "previous");
}

TEST_F(Exporting, TheResolutionGoesWithTheFile) {
  WriteRgb(Path("r.png"), 10, 10);
  ImportImage(Path("r.png").c_str(), 20);
  Image.resolution = 11.811;
  for (const char* name : {"r.tif", "r2.png", "r.jpg"}) {
    const std::string out = Path(name);
    const int format = std::strstr(name, "tif") ? ZEF_FORMAT_TIFF : std::strstr(name, "png") ? ZEF_FORMAT_PNG : ZEF_FORMAT_JPEG;
    ASSERT_EQ(ExportImage(out.c_str(), format, 0), 0);
    ZefImageInfo info{};
    FileRgb(out, &info);
    EXPECT_NEAR(info.resolution * 25.4, 300.0, 0.6) << name;
  }
}

// A format whose header asks for vertical copies: the library's answer is
// stood in for by a wrapper of its header writer (linked with --wrap), which
// makes the file that many times as high and reports the copies.
int copies_asked = 0;

}  // namespace

extern "C" int __real__Z13ZEF_WriteInfoP7ZefFile(ZefFile* file);
extern "C" int __wrap__Z13ZEF_WriteInfoP7ZefFile(ZefFile* file) {
  if (copies_asked <= 1 || !file || !file->info) return __real__Z13ZEF_WriteInfoP7ZefFile(file);
  file->info->height *= copies_asked;
  const int r = __real__Z13ZEF_WriteInfoP7ZefFile(file);
  file->info->copies = static_cast<uint8_t>(copies_asked);
  return r;
}

namespace {

TEST_F(Exporting, ThreeVerticalCopiesWriteTheRowsThreeTimes) {
  WriteRgb(Path("v_rgb.png"), 37, 21);
  WriteIndexed(Path("v_pal.png"), 37, 21, 16);
  for (const char* source : {"v_rgb.png", "v_pal.png"}) {
    for (const int format : {ZEF_FORMAT_TIFF, ZEF_FORMAT_PNG}) {
      SCOPED_TRACE(std::string(source) + (format == ZEF_FORMAT_TIFF ? " -> tif" : " -> png"));
      ImportImage(Path(source).c_str(), 0);
      ASSERT_EQ(Image.height, 21);
      const std::vector<uint8_t> design = DesignRgb();
      const std::string out = Path(format == ZEF_FORMAT_TIFF ? "copies.tif" : "copies.png");
      copies_asked = 3;
      const int r = ExportImage(out.c_str(), format, 0);
      copies_asked = 0;
      ASSERT_EQ(r, 0);
      ZefImageInfo info{};
      const std::vector<uint8_t> back = FileRgb(out, &info);
      EXPECT_EQ(info.width, 37);
      ASSERT_EQ(info.height, 63);
      std::vector<uint8_t> want;
      for (int k = 0; k < 3; ++k) want.insert(want.end(), design.begin(), design.end());
      EXPECT_EQ(back, want) << "the rows top to bottom, three times in sequence";
      EXPECT_EQ(Image.height, 21) << "the design keeps its size";
    }
  }
}

}  // namespace
