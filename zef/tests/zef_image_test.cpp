// Foreign formats and native files through ZEF_Open: TIFF, PNG and JPEG written
// with their resolution and checked by tiffinfo and ImageMagick, files made by
// ImageMagick read pixel for pixel, damaged files, and the format table.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"
#include "zef/zef_internal.h"

namespace {

// Runs a program with an argument vector; its standard output, and the exit
// status in *status (-1 when it could not start).
std::string RunProgram(const std::vector<std::string>& args, int* status = nullptr) {
  // The child writes into fds[1] and the parent reads from fds[0]. When the pipe cannot be made,
  // the result is empty and *status is left as the caller set it.
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // Only standard output is redirected, so error messages of the program still appear in the
    // test's own log. Once descriptor 1 is a copy of the pipe, both original ends can go.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when execvp fails, for example because the program is not on the PATH. The caller
    // then sees exit status 127. _exit leaves without flushing the stdio buffers copied from the
    // parent, which would otherwise print their text twice.
    _exit(127);
  }
  // The parent has to drop its own writing end first: read reports the end of the data once no
  // writer is left, so the loop below would otherwise wait for ever. The output is drained before
  // waitpid because a child with more output than the pipe holds would block while the parent
  // waited for it.
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // A child ended by a signal has no exit status and gives -1, so a crash cannot pass for status
  // 0.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Asks the shell to look the program up and goes by the exit status. The name is pasted unquoted
// into the shell line, so it has to be a plain word.
bool Have(const char* program) {
  int status = 0;
  RunProgram({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}, &status);
  return status == 0;
}

// Pixels as 8-bit R, G, B decoded by ImageMagick (the independent reader).
std::string MagickRGB(const std::string& path) { return RunProgram({"convert", path, "-depth", "8", "rgb:-"}); }

std::string Folder() { return testsupport::NewFolder("img"); }

// A 4-colour design of width x height: stripes that change every few pixels.
struct Design {
  // The size is small, and neither side is a multiple of 4 or 8, so rows end off the usual
  // alignment steps. Tests that need a large file change these two fields; Index and RGB work for
  // other sizes too.
  int width = 37, height = 23;
  // Four bytes per colour: the first is skipped by the code here, then come red, green and blue,
  // hence the + 1 wherever the table is read.
  uint8_t table[4 * 4] = {0, 255, 255, 255, 0, 200, 10, 20, 0, 5, 120, 240, 0, 0, 0, 0};
  // Stripes three pixels wide that shift every two rows. For x = 10, y = 5 this is (3 + 2) % 4 =
  // 1, so the pixel takes table bytes 5 to 7: 200, 10, 20.
  uint32_t Index(int x, int y) const { return static_cast<uint32_t>((x / 3 + y / 2) % 4); }
  std::string RGB() const {
    std::string out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) out.push_back(static_cast<char>(table[Index(x, y) * 4 + 1 + c]));
    return out;
  }
};

// Writes the design through ZEF as indexed rows (or RGB rows).
int WriteDesign(const Design& d, const std::string& path, const char* mode, bool rgb, double ppm, int option = 1) {
  // Returns 0 or the errno of the first step that failed. The order matters: the info fields are
  // filled in first, ZEF_WriteInfo fixes them, then the rows follow from top to bottom, and
  // closing completes the file.
  ZefFile* f = ZEF_Open(path.c_str(), mode);
  if (!f) return errno;
  f->info->width = d.width;
  f->info->height = d.height;
  // In pixels per millimetre, which is why the tests pass values such as 300 / 25.4 for 300 pixels
  // per inch.
  f->info->resolution = ppm;
  // For TIFF this picks the compression: 0 to 3 are none, PackBits, LZW and Deflate, as the
  // compression test checks with tiffinfo. The default of 1 therefore gives PackBits.
  f->info->option = option;
  f->info->colors = rgb ? 0 : 4;
  f->info->color_table = const_cast<uint8_t*>(d.table);
  if (rgb) ZEF_SetImageType(f, ZEF_TYPE_RGB);
  if (ZEF_WriteInfo(f) != 0) {
    // Saved before closing, since ZEF_Close on an unfinished file may set errno itself and hide
    // the real cause.
    const int error = errno;
    ZEF_Close(f);
    return error;
  }
  std::vector<uint16_t> row(static_cast<size_t>(d.width));
  std::vector<uint8_t> rgb_row(static_cast<size_t>(d.width) * 3);
  for (int y = 0; y < d.height; ++y) {
    int r;
    if (rgb) {
      for (int x = 0; x < d.width; ++x)
        std::memcpy(&rgb_row[static_cast<size_t>(x) * 3], d.table + d.Index(x, y) * 4 + 1, 3);
      r = ZEF_WriteRGBLine(f, rgb_row.data());
    } else {
      for (int x = 0; x < d.width; ++x) row[static_cast<size_t>(x)] = static_cast<uint16_t>(d.Index(x, y));
      r = ZEF_WriteIndexLine(f, row.data());
    }
    if (r != 0) {
      const int error = errno;
      ZEF_Close(f);
      return error;
    }
  }
  // The result of closing counts as well: a file can take its rows and still fail on completion,
  // as the test with too few rows shows.
  return ZEF_Close(f) == 0 ? 0 : errno;
}

// Reads every row through ZEF_ReadRGBLine.
std::string ReadRGB(const std::string& path, ZefImageInfo* info_out = nullptr) {
  ZefFile* f = ZEF_Open(path.c_str(), "r");
  // Failures come back as text in place of pixels. Such a string cannot match the expected bytes,
  // so the comparison in the test fails and its message shows the error number.
  if (!f) return "open failed " + std::to_string(errno);
  // A plain copy of the structure, so its pointers still refer to data of the open file. After the
  // close below, callers use just the numbers in it, such as width, colors and resolution.
  if (info_out) *info_out = *f->info;
  std::string out;
  std::vector<uint8_t> row(static_cast<size_t>(f->info->width) * 3);
  for (int y = 0; y < f->info->height; ++y) {
    if (ZEF_ReadRGBLine(f, y, row.data()) != 0) {
      ZEF_Close(f);
      return "read failed " + std::to_string(errno);
    }
    out.append(reinterpret_cast<char*>(row.data()), row.size());
  }
  ZEF_Close(f);
  return out;
}

// Mean absolute difference of two byte strings of the same length.
double MeanDifference(const std::string& a, const std::string& b) {
  // 256 is above the largest possible byte difference of 255, so strings of different length fail
  // whatever tolerance the test allows. Empty strings are treated the same way, which also avoids
  // dividing by zero below.
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  // The casts matter where char is signed: byte 255 would otherwise count as -1, and its distance
  // from 0 would be 1 instead of 255.
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
  return sum / static_cast<double>(a.size());
}

// The largest difference at any one byte, for comparisons where no single pixel may stray. A
// difference in length gives 256, beyond every tolerance used here.
int MaxDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])));
  return worst;
}

// True when the shared library named is loaded in this process.
bool Loaded(const char* soname) {
  // RTLD_NOLOAD gives a handle if the library is already in the process and does not bring it in
  // otherwise, so the question does not change the answer. A handle obtained this way still adds a
  // reference, which dlclose gives back.
  void* h = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// The codec libraries come in with the first foreign file: a native file
// written and read leaves them out. Run alone in a fresh process (below), as
// earlier tests of this program may have loaded them.
TEST(ZefCodecProbe, DISABLED_LoadWithTheFirstForeignFile) {
  const char* libs[] = {"libtiff.so.6", "libpng16.so.16", "libjpeg.so.62"};
  // The starting point has to hold, otherwise the later checks say nothing about what the native
  // file did. Hence ASSERT here and EXPECT further down.
  for (const char* lib : libs) ASSERT_FALSE(Loaded(lib)) << lib;
  const Design d;
  const std::string folder = Folder();
  ASSERT_EQ(WriteDesign(d, folder + "/native.xpf", "w", false, 10), 0);
  EXPECT_EQ(ReadRGB(folder + "/native.xpf"), d.RGB());
  for (const char* lib : libs) EXPECT_FALSE(Loaded(lib)) << lib;
  ASSERT_EQ(WriteDesign(d, folder + "/foreign.png", "w", false, 10), 0);
  EXPECT_EQ(ReadRGB(folder + "/foreign.png"), d.RGB());
  // A single PNG is enough for all three: the codec libraries arrive together, not one per format.
  for (const char* lib : libs) EXPECT_TRUE(Loaded(lib)) << lib;
}

// Starts this same executable again with a filter that selects just the probe, so the probe sees a
// process in which no earlier test has opened a foreign file. The DISABLED_ prefix keeps the probe
// out of ordinary runs, so the child also needs the flag that admits disabled tests. timeout ends
// a child that hangs.
TEST(ZefCodecs, LoadWithTheFirstForeignFile) {
  char self[4096] = {};
  // readlink does not write a terminating zero. The zeroed array and the size reduced by one make
  // sure that one follows the path.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  int status = -1;
  const std::string out = RunProgram({"timeout", "60", self,
                                      "--gtest_filter=ZefCodecProbe.DISABLED_LoadWithTheFirstForeignFile",
                                      "--gtest_also_run_disabled_tests"},
                                     &status);
  EXPECT_EQ(status, 0) << out;
  // A filter that matches no test can also end with status 0, for instance after the probe is
  // renamed. Asking for one passed test catches that.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Base of the tests that use ImageMagick as the second opinion. A skip raised in SetUp keeps the
// test body from running, so those bodies can call convert and identify without asking again.
class ZefImages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
};

// ---------------------------------------------------------------------------
// Writing

TEST_F(ZefImages, PaletteTiffCarriesResolutionAndPixels) {
  if (!Have("tiffinfo")) GTEST_SKIP() << "tiffinfo is not installed";
  Design d;
  const std::string path = Folder() + "/design.tif";
  ASSERT_EQ(WriteDesign(d, path, "w", false, 300 / 25.4), 0);
  const std::string info = RunProgram({"tiffinfo", path});
  EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
  EXPECT_NE(info.find("palette"), std::string::npos) << info;
  EXPECT_NE(info.find("PackBits"), std::string::npos) << info;
  EXPECT_NE(info.find("Image Width: 37 Image Length: 23"), std::string::npos) << info;
  EXPECT_EQ(MagickRGB(path), d.RGB());
  ZefImageInfo got{};
  EXPECT_EQ(ReadRGB(path, &got), d.RGB());
  // The design has four colours, but the colour map of an 8-bit palette TIFF has 256 entries and
  // no count of those in use. PNG does store the length of its palette, which is why the
  // header-only test below expects 4.
  EXPECT_EQ(got.colors, 256);
  EXPECT_NEAR(got.resolution, 300 / 25.4, 1e-3);
}

TEST_F(ZefImages, RgbTiffWithEachCompression) {
  if (!Have("tiffinfo")) GTEST_SKIP() << "tiffinfo is not installed";
  Design d;
  const char* names[] = {"None", "PackBits", "LZW", "Deflate"};
  for (int option = 0; option < 4; ++option) {
    SCOPED_TRACE(names[option]);
    const std::string path = Folder() + "/rgb.tiff";
    ASSERT_EQ(WriteDesign(d, path, "w", true, 12.0, option), 0);
    const std::string info = RunProgram({"tiffinfo", path});
    EXPECT_NE(info.find("RGB color"), std::string::npos) << info;
    // 12 pixels per millimetre times 25.4 is 304.8 pixels per inch.
    EXPECT_NE(info.find("Resolution: 304.8, 304.8 pixels/inch"), std::string::npos) << info;
    EXPECT_EQ(MagickRGB(path), d.RGB());
  }
}

TEST_F(ZefImages, PngAndJpegCarryResolutionAndPixels) {
  Design d;
  const std::string png = Folder() + "/design.png";
  ASSERT_EQ(WriteDesign(d, png, "w", false, 100 / 25.4), 0);
  EXPECT_EQ(RunProgram({"identify", "-units", "PixelsPerInch", "-format", "%x %[type]", png}), "100 Palette");
  EXPECT_EQ(MagickRGB(png), d.RGB());
  EXPECT_EQ(ReadRGB(png), d.RGB());

  const std::string jpg = Folder() + "/design.jpg";
  ASSERT_EQ(WriteDesign(d, jpg, "w", false, 150 / 25.4, 0), 0);
  EXPECT_EQ(RunProgram({"identify", "-units", "PixelsPerInch", "-format", "%x %y", jpg}), "150 150");
  EXPECT_LE(MeanDifference(MagickRGB(jpg), d.RGB()), 12);  // lossy, high quality
  ZefImageInfo got{};
  // Our decoding is compared with ImageMagick's decoding of the same file, not with the design, so
  // the loss from compression drops out and just small rounding differences between decoders
  // remain.
  EXPECT_LE(MaxDifference(ReadRGB(jpg, &got), MagickRGB(jpg)), 2);
  EXPECT_NEAR(got.resolution, 150 / 25.4, 1e-3);
  EXPECT_EQ(got.format, ZEF_FORMAT_JPEG);
}

// The export road: rows in the image store's stored form (sub-lines joined,
// masked values) become palette TIFF pixels, or RGB ones through the colour
// table when there are more colours than a palette holds.
TEST_F(ZefImages, StoredRowsExportThroughTheColourTable) {
  struct Case {
    // The number of bits in a stored value. In the masked cases the topmost of them is the mask
    // bit, so class 8 leaves seven bits for the colour, enough for the 100 colours used with it.
    int size_class;
    int mask_mode;
    int colors;
    const char* photometric;
  };
  for (const Case c : {Case{8, 2, 100, "palette"}, Case{10, 0, 300, "RGB color"}, Case{17, 2, 300, "RGB color"}}) {
    SCOPED_TRACE(c.size_class);
    // Wide enough for several sub-lines of 1024 pixels: 1024, 1024 and a rest of 452.
    const int width = 2500, height = 3;
    std::vector<uint8_t> table(static_cast<size_t>(c.colors) * 4);
    for (int i = 0; i < c.colors; ++i) {
      // The bytes wrap at 256: colour 40 becomes 40, 280 - 256 = 24 and 215.
      table[static_cast<size_t>(i) * 4 + 1] = static_cast<uint8_t>(i);
      table[static_cast<size_t>(i) * 4 + 2] = static_cast<uint8_t>(i * 7);
      table[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(255 - i);
    }
    const std::string path = Folder() + "/export.tif";
    ZefFile* f = ZEF_Open(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    f->info->width = width;
    f->info->height = height;
    f->info->colors = c.colors;
    f->info->color_table = table.data();
    f->info->mask_mode = c.mask_mode;
    f->info->resolution = 10;
    ASSERT_EQ(ZEF_WriteInfo(f), 0);
    std::string expected;
    const ZefSizeClass cls = ZEF_SizeClass(c.size_class, c.mask_mode != 0, ZEF_MAX_COLORS);
    for (int y = 0; y < height; ++y) {
      std::vector<uint32_t> values(width);
      for (int x = 0; x < width; ++x) {
        const uint32_t index = static_cast<uint32_t>((x / 13 + y * 5) % c.colors);
        // In masked cases every third pixel carries the mask bit, 1 << 7 = 128 for class 8. The
        // expected pixel below is taken from the bare index, so the export must strip the bit
        // before it looks up the colour.
        values[static_cast<size_t>(x)] = index | (c.mask_mode && x % 3 == 0 ? 1u << (c.size_class - 1) : 0);
        expected.append(reinterpret_cast<const char*>(&table[index * 4 + 1]), 3);
      }
      std::vector<uint8_t> joined(static_cast<size_t>(width) * 3 + 16);
      size_t bytes = 0;
      // Packs the sub-lines one after another. ZEF_PackValues returns the bytes it wrote, and the
      // next sub-line starts right there, without padding, which is the joined form
      // ZEF_WriteRLELine takes.
      for (int s = 0; s < ZEF_SubLines(width); ++s)
        bytes += static_cast<size_t>(ZEF_PackValues(&cls, values.data() + s * 1024, ZEF_SubLineWidth(width, s),
                                                    joined.data() + bytes));
      ASSERT_EQ(ZEF_WriteRLELine(f, joined.data(), c.size_class), 0);
    }
    ASSERT_EQ(ZEF_Close(f), 0);
    EXPECT_EQ(MagickRGB(path), expected);
    if (Have("tiffinfo")) {
      EXPECT_NE(RunProgram({"tiffinfo", path}).find(c.photometric), std::string::npos);
    }
  }
}

TEST_F(ZefImages, FormatTableListsWhatRoundTrips) {
  int count = 0;
  const ZefFormatRec* formats = ZEF_FormatInfo(&count);
  ASSERT_EQ(count, 4);
  Design d;
  for (int i = 0; i < count; ++i) {
    const ZefFormatRec& f = formats[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.flags, ZEF_CAN_READ | ZEF_CAN_WRITE);
    // Takes the extension from the first pattern. With a list such as "*.tif|*.tiff" the bar is at
    // position 5, so three characters from position 2 are kept: "tif". Without a bar the count is
    // huge and substr takes the rest of the string.
    std::string ext = std::string(f.patterns).substr(2, std::string(f.patterns).find('|') - 2);
    // The list of image types ends with a zero. Every type a format lists is written and read
    // back, so an entry added to the table is tested without a change here.
    for (int k = 0; f.types[k]; ++k) {
      const bool rgb = f.types[k] == ZEF_TYPE_RGB;
      const std::string path = Folder() + "/table." + ext;
      ASSERT_EQ(WriteDesign(d, path, "w", rgb, 10.0, 0), 0) << ext;
      const std::string got = ReadRGB(path);
      if (f.id == ZEF_FORMAT_JPEG)
        EXPECT_LE(MeanDifference(got, d.RGB()), 12);
      else
        EXPECT_EQ(got, d.RGB());
    }
  }
}

// ---------------------------------------------------------------------------
// Reading files made by ImageMagick

TEST_F(ZefImages, ReadsWhatImageMagickWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> make;  // convert arguments before the output
    int colors;                     // expected: 0 direct colour, > 0 indexed
    double dpi;
    // Largest difference allowed at any byte against ImageMagick's decoding: 0 for lossless 8-bit
    // files, 1 where 16 bits are reduced to 8, 2 for JPEG.
    int tolerance;
    const char* prefix = "";        // ImageMagick's output coder, when it must be forced
  };
  const Case cases[] = {
      {"rgb8.tif", {"-size", "41x17", "gradient:red-blue", "-depth", "8", "-type", "TrueColor"}, 0, 200, 0},
      {"rgb16.tif", {"-size", "41x17", "gradient:yellow-navy", "-depth", "16", "-type", "TrueColor"}, 0, 72, 1},
      {"lzw.tif", {"-size", "41x17", "plasma:", "-depth", "8", "-compress", "LZW"}, 0, 96, 0},
      {"big.tif", {"-size", "41x17", "gradient:red-blue", "-depth", "8", "-type", "TrueColor"}, 0, 150, 0,
       "TIFF64:"},
      {"palette.tif", {"-size", "30x9", "xc:red", "-fill", "blue", "-draw", "rectangle 3,2 9,6", "-type", "Palette",
                       "-depth", "8"}, 256, 300, 0},
      {"grey.tif", {"-size", "20x20", "gradient:white-black", "-type", "Grayscale", "-depth", "8"}, 256, 50, 0},
      {"bilevel.tif", {"-size", "20x20", "pattern:checkerboard", "-monochrome"}, 2, 100, 0},
      {"palette.png", {"-size", "30x9", "xc:red", "-fill", "blue", "-draw", "rectangle 3,2 9,6", "-type", "Palette"},
       2, 120, 0},
      {"rgba.png", {"-size", "25x25", "gradient:green-orange", "-alpha", "set", "-depth", "8"}, 0, 72, 0, "png32:"},
      {"interlaced.png", {"-size", "33x21", "gradient:red-blue", "-interlace", "PNG", "-depth", "8"}, 0, 72, 0,
       "png24:"},
      {"grey.jpg", {"-size", "30x30", "gradient:white-black", "-colorspace", "Gray"}, 256, 72, 2},
      {"rgb.jpg", {"-size", "30x30", "plasma:", "-quality", "90"}, 0, 240, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Folder() + "/" + c.name;
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.make.begin(), c.make.end());
    // Converted through int because to_string of a double would give "200.000000".
    const std::string dpi = std::to_string(static_cast<int>(c.dpi));
    args.insert(args.end(), {"-units", "PixelsPerInch", "-density", dpi, c.prefix + path});
    int status = 0;
    RunProgram(args, &status);
    ASSERT_EQ(status, 0);
    ZefImageInfo info{};
    const std::string ours = ReadRGB(path, &info);
    // The start of our result is printed because it holds the error text when ReadRGB could not
    // open or read the file.
    EXPECT_LE(MaxDifference(ours, MagickRGB(path)), c.tolerance) << ours.substr(0, 40);
    if (c.colors) {
      // A range, not an exact count: a reader may report the whole palette or just the entries
      // present. For an expected 256, anything from 2 to 256 passes.
      EXPECT_GE(info.colors, c.colors > 2 ? 2 : c.colors);
      EXPECT_LE(info.colors, 256);
    } else {
      EXPECT_EQ(info.colors, 0);
    }
    EXPECT_NEAR(info.resolution * 25.4, c.dpi, 0.05);
    // Rows may be read again, also going back.
    ZefFile* f = ZEF_Open(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> row(static_cast<size_t>(info.width) * 3);
    // The last row first, then row 0, so a decoder that runs forward only has to start over. Row 0
    // must then equal what the first pass gave.
    ASSERT_EQ(ZEF_ReadRGBLine(f, info.height - 1, row.data()), 0);
    ASSERT_EQ(ZEF_ReadRGBLine(f, 0, row.data()), 0);
    EXPECT_EQ(std::memcmp(row.data(), ours.data(), row.size()), 0);
    // The form without a row number continues after the row read last, here row 0, whatever was
    // read before it.
    ASSERT_EQ(ZEF_ReadRGBLine(f, row.data()), 0);  // the next row: 1
    EXPECT_EQ(std::memcmp(row.data(), ours.data() + row.size(), row.size()), 0);
    // Rows run from 0 to height - 1, so the height itself is the first number that must be
    // refused.
    EXPECT_NE(ZEF_ReadRGBLine(f, info.height, row.data()), 0);
    ZEF_Close(f);
  }
}

TEST_F(ZefImages, CmykTiffReadsAsFiveLayers) {
  const std::string path = Folder() + "/cmyk.tif";
  int status = 0;
  RunProgram({"convert", "-size", "8x4", "xc:cmyk(255,0,128,0)", "-colorspace", "CMYK", "-depth", "8", path}, &status);
  ASSERT_EQ(status, 0);
  ZefFile* f = ZEF_Open(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->info->format, ZEF_FORMAT_CMYK);
  EXPECT_EQ(f->info->layers, 5);
  EXPECT_EQ(f->info->colors, 0);
  std::vector<uint8_t> channels(8 * 5);
  ASSERT_EQ(ZEF_ReadMultiChannel(f, 2, channels.data()), 0);
  // Five bytes per pixel, side by side: 5 * 3 is the start of pixel 3, and its bytes 1 to 4 are
  // cyan, magenta, yellow and black, matching the 255, 0, 128, 0 given to convert. Yellow gets a
  // tolerance of 1 for rounding.
  EXPECT_EQ(channels[5 * 3 + 1], 255);
  EXPECT_EQ(channels[5 * 3 + 2], 0);
  EXPECT_NEAR(channels[5 * 3 + 3], 128, 1);
  EXPECT_EQ(channels[5 * 3 + 4], 0);
  uint32_t indices[8];
  EXPECT_NE(ZEF_ReadIndexLine(f, 0, indices), 0);  // no colour table
  ZEF_Close(f);
}

// ---------------------------------------------------------------------------
// Native files through ZEF

TEST(ZefNative, StoredRowsWrittenAndReadThroughZef) {
  const std::string path = Folder() + "/through.xpf";
  Design d;
  // The part after the comma names the format outright. Without it the extension of the path
  // decides.
  ZefFile* f = ZEF_Open(path.c_str(), "w,xpf");
  ASSERT_NE(f, nullptr);
  f->info->width = 2000;
  f->info->height = 3;
  f->info->colors = 4;
  f->info->color_table = d.table;
  f->info->resolution = 9.5;
  ASSERT_EQ(ZEF_WriteInfo(f), 0);
  // Class 6 runs crossing the sub-line boundary, one row as u16 indices, and a
  // row in class 8 that the library re-encodes.
  const uint16_t runs[] = {static_cast<uint16_t>(999 << 6 | 1), static_cast<uint16_t>(999 << 6 | 2)};
  // Each 16-bit entry holds the run length minus one above the six value bits: 999 << 6 | 1 is
  // 1000 pixels of colour 1. The two runs fill the 2000 pixels, and the second, from 1000 to 1999,
  // crosses the sub-line boundary at 1024.
  ASSERT_EQ(ZEF_WriteRLELine(f, runs, 6), 0);
  std::vector<uint16_t> indices(2000, 3);
  ASSERT_EQ(ZEF_WriteIndexLine(f, indices.data()), 0);
  std::vector<uint16_t> class8;
  // The same layout with eight value bits: 249 << 8 is a run of 250, and eight of them give 2000
  // pixels in colours 0, 1, 2, 3, 0, 1, 2, 3. Pixel 250 therefore reads back as 1 and pixel 1999
  // as 3.
  for (int i = 0; i < 8; ++i) class8.push_back(static_cast<uint16_t>(249 << 8 | (i & 3)));
  ASSERT_EQ(ZEF_WriteRLELine(f, class8.data(), 8), 0);
  ASSERT_EQ(ZEF_Close(f), 0);

  f = ZEF_Open(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->info->format, ZEF_FORMAT_XPF);
  EXPECT_STREQ(f->info->format_name, "Velmora design");
  EXPECT_EQ(f->info->width, 2000);
  EXPECT_DOUBLE_EQ(f->info->resolution, 9.5);
  std::vector<uint32_t> row(2000);
  ASSERT_EQ(ZEF_ReadIndexLine(f, 0, row.data()), 0);
  EXPECT_EQ(row[999], 1u);
  EXPECT_EQ(row[1000], 2u);
  ASSERT_EQ(ZEF_ReadIndexLine(f, 2, row.data()), 0);
  EXPECT_EQ(row[0], 0u);
  EXPECT_EQ(row[250], 1u);
  EXPECT_EQ(row[1999], 3u);
  std::vector<uint8_t> rgb(2000 * 3);
  ASSERT_EQ(ZEF_ReadRGBLine(f, 1, rgb.data()), 0);
  EXPECT_EQ(rgb[0], d.table[3 * 4 + 1]);
  ZEF_Close(f);
}

// Index rows written and read back whole in every storage the colour count
// chooses (runs, raw 16-bit): the widening writer and the reader that decodes
// straight into the caller's row give the indices written, in rows that cross
// sub-line boundaries and end off a step of eight, and agree with the rows
// read through the colour table.
TEST(ZefNative, IndexRowsRoundTripInEveryStorage) {
  for (int colors : {2, 100, 3000, 65535}) {
    const std::string path = Folder() + "/classes-" + std::to_string(colors) + ".xpf";
    // 2053 is 2 * 1024 + 5: two full sub-lines and a last one of five pixels, shorter than one
    // step of eight.
    const int width = 2053, height = 5;
    std::vector<uint8_t> table(4 * static_cast<size_t>(colors));
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 31 + 7);
    auto index = [&](int x, int y) {
      // The run length goes from 1 to 9 and changes every 97 pixels. For x = 100, y = 1 it is 1 +
      // (5 + 1) % 9 = 7. The next line then gives 14 * 7919 + 104729 + 1 = 215596, which is index
      // 96 with 100 colours. The x % 3 term breaks up the runs on odd rows.
      const int run = 1 + (y * 5 + x / 97) % 9;  // short and long runs
      return static_cast<uint16_t>((x / run * 7919 + y * 104729 + x % 3 * (y & 1)) % colors);
    };
    ZefFile* f = ZEF_Open(path.c_str(), "w,xpf");
    ASSERT_NE(f, nullptr);
    f->info->width = width;
    f->info->height = height;
    f->info->colors = colors;
    f->info->color_table = table.data();
    ASSERT_EQ(ZEF_WriteInfo(f), 0);
    std::vector<uint16_t> row(width);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = index(x, y);
      ASSERT_EQ(ZEF_WriteIndexLine(f, row.data()), 0);
    }
    ASSERT_EQ(ZEF_Close(f), 0);
    f = ZEF_Open(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // One element more than the row, filled with a marker. Since the reader decodes straight into
    // this buffer, a step of eight that ran past the end would overwrite it.
    std::vector<uint32_t> back(width + 1, 0xABCDu);
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(ZEF_ReadIndexLine(f, y, back.data()), 0) << colors;
      ASSERT_EQ(ZEF_ReadRGBLine(f, y, rgb.data()), 0) << colors;
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(back[static_cast<size_t>(x)], index(x, y)) << colors << " " << x << "," << y;
        ASSERT_EQ(rgb[3 * static_cast<size_t>(x)], table[4 * back[static_cast<size_t>(x)] + 1]) << colors;
      }
      EXPECT_EQ(back[static_cast<size_t>(width)], 0xABCDu);  // nothing past the row
    }
    ZEF_Close(f);
  }
}

TEST(ZefNative, PrivateWriteModeGivesTheOwnerAlone) {
  // Fixes the mask for the test, so that an ordinary new file gets 0666 without 022, which is
  // 0644, whatever the environment had set. The mask belongs to the whole process, so it is put
  // back after the loop.
  const mode_t saved = umask(022);
  struct Case {
    const char* mode;
    const char* name;
    mode_t want;
  } cases[] = {
      {"wp,xpf", "private.xpf", 0600}, {"wp", "private2.xpf", 0600}, {"w,xpf", "document.xpf", 0644},
  };
  Design d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = Folder() + "/" + c.name;
    ZefFile* f = ZEF_Open(path.c_str(), c.mode);
    ASSERT_NE(f, nullptr);
    f->info->width = 16;
    f->info->height = 1;
    f->info->colors = 4;
    f->info->color_table = d.table;
    f->info->resolution = 9.5;
    ASSERT_EQ(ZEF_WriteInfo(f), 0);
    std::vector<uint16_t> indices(16, 1);
    ASSERT_EQ(ZEF_WriteIndexLine(f, indices.data()), 0);
    ASSERT_EQ(ZEF_Close(f), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // st_mode also holds the file type. The mask keeps the permission bits, including set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, c.want);
  }
  umask(saved);
  EXPECT_EQ(ZEF_Open((Folder() + "/x.tif").c_str(), "wq"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
}

// Mode "i" fills in the info and stops there. Asking for a row is then wrong use of the interface,
// reported as ZEF_ERR_USAGE and not as damage to the file.
TEST(ZefNative, HeaderOnlyModeGivesNoRows) {
  const std::string path = Folder() + "/info.png";
  Design d;
  ASSERT_EQ(WriteDesign(d, path, "w", false, 4.0), 0);
  ZefFile* f = ZEF_Open(path.c_str(), "i");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->info->width, d.width);
  EXPECT_EQ(f->info->colors, 4);
  std::vector<uint8_t> row(static_cast<size_t>(d.width) * 3);
  EXPECT_NE(ZEF_ReadRGBLine(f, 0, row.data()), 0);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  ZEF_Close(f);
}

// ---------------------------------------------------------------------------
// Failures

TEST(ZefFailures, DamagedTiffAndPngGiveErrorNumbers) {
  Design d;
  const std::string folder = Folder();
  const std::string tif = folder + "/good.tif", png = folder + "/good.png";
  ASSERT_EQ(WriteDesign(d, tif, "w", true, 10.0, 0), 0);
  ASSERT_EQ(WriteDesign(d, png, "w", true, 10.0, 0), 0);
  for (const std::string& good : {tif, png}) {
    const std::string bytes = testsupport::ReadFile(good);
    std::vector<std::string> bad;
    // Six cuts, from an empty file to one that lacks its last ten bytes. They become cases 0 to 5;
    // the flipped and the huge copy follow as 6 and 7, an order the check at the end of the loop
    // relies on.
    for (size_t n : {size_t{0}, size_t{3}, size_t{9}, size_t{40}, bytes.size() / 2, bytes.size() - 10})
      bad.push_back(bytes.substr(0, n));
    std::string flipped = bytes;
    // Starts at byte 8 so that the PNG signature and the TIFF header stay whole: the file is still
    // recognised, and the damage reaches the decoder.
    for (size_t i = 8; i < flipped.size(); i += 13) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    bad.push_back(flipped);
    std::string huge = bytes;  // width field made enormous
    // Byte 16 is the high byte of the PNG width, so 37 becomes 0x7F000025, over two billion. The
    // chunk's CRC no longer matches either. Just the PNG is changed in this way.
    if (good == png) huge[16] = 0x7F;
    bad.push_back(huge);
    for (size_t k = 0; k < bad.size(); ++k) {
      SCOPED_TRACE(good + " case " + std::to_string(k));
      const std::string path = folder + "/bad" + good.substr(good.rfind('.'));
      ASSERT_TRUE(testsupport::WriteFile(path, bad[k]));
      ZefFile* f = ZEF_Open(path.c_str(), "r");
      if (!f) {
        // Damage may show on opening or later at a row. On opening, any of the library's numbers
        // in this range will do; at a row it has to be ZEF_ERR_DAMAGED.
        EXPECT_TRUE(errno >= ZEF_ERR_FORMAT && errno <= ZEF_ERR_CODEC) << errno;
        continue;
      }
      std::vector<uint8_t> row(static_cast<size_t>(f->info->width) * 3);
      int failures = 0;
      for (int y = 0; y < f->info->height; ++y) {
        if (ZEF_ReadRGBLine(f, y, row.data()) != 0) {
          EXPECT_EQ(errno, ZEF_ERR_DAMAGED);
          ++failures;
          break;
        }
      }
      ZEF_Close(f);
      // k + 2 < 8 leaves out the flipped and the huge copy, and the size test leaves out the cut
      // of ten bytes, which may still hold all pixel data. What remains are the cuts at half the
      // file or less.
      if (k + 2 < bad.size() && bad[k].size() < bytes.size() / 2 + 1) {
        EXPECT_GT(failures, 0);  // a file cut in half cannot give all its rows
      }
    }
  }
}

TEST(ZefFailures, FailedWritesKeepThePreviousFile) {
  Design d;
  const std::string folder = Folder();
  for (const char* name : {"keep.tif", "keep.png", "keep.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name;
    ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
    // Too few rows: nothing replaces the file.
    ZefFile* f = ZEF_Open(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    f->info->width = 10;
    f->info->height = 10;
    ZEF_SetImageType(f, ZEF_TYPE_RGB);
    ASSERT_EQ(ZEF_WriteInfo(f), 0);
    std::vector<uint8_t> row(30, 7);
    ASSERT_EQ(ZEF_WriteRGBLine(f, row.data()), 0);
    // One row of ten was written. Closing has to report that and leave the old content in place.
    EXPECT_NE(ZEF_Close(f), 0);
    EXPECT_EQ(errno, ZEF_ERR_CODEC);
    EXPECT_EQ(testsupport::ReadFile(path), "previous");
  }
  // A device that fills up during the write.
  d.width = 3000;
  d.height = 400;
  const std::string path = folder + "/full.tif";
  ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
  // 3000 * 400 * 3 is 3.6 million bytes of uncompressed pixels against a limit of 262144, so the
  // write cannot fit. WriteDesign hands back the errno of the step that hit the limit.
  const int error =
      testsupport::WithFileSizeLimit(256 * 1024, [&] { return WriteDesign(d, path, "w", true, 10.0, 0); });
  EXPECT_EQ(error, EFBIG);  // the device's own error, not a success
  EXPECT_EQ(testsupport::ReadFile(path), "previous");
}

// CRC-32 of PNG chunks, bit by bit.
uint32_t Crc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

TEST(ZefFailures, InterlacedPngClaimingAHugeSizeIsRefusedBeforeDecoding) {
  const std::string folder = Folder();
  const std::string small = folder + "/small.png";
  int status = 0;
  RunProgram({"convert", "-size", "8x8", "gradient:red-blue", "-interlace", "PNG", "png24:" + small}, &status);
  if (status != 0) GTEST_SKIP() << "ImageMagick is not installed";
  std::string bytes = testsupport::ReadFile(small);
  // 8 bytes of signature, 4 of length, 4 of chunk type, 13 of IHDR data and 4 of CRC make 33, so
  // the writes below stay inside the string.
  ASSERT_GT(bytes.size(), 33u);
  // IHDR data at 16..28: width and height big-endian, then its CRC at 29.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (24 - 8 * k));
  };
  put32(16, 1000000);
  put32(20, 1000000);
  // The CRC covers the chunk type and its data, 4 + 13 = 17 bytes from offset 12. It must be
  // computed after both sizes are in place; with a wrong CRC the file could be refused as damaged,
  // and the size limit would not be tested.
  put32(29, Crc32(bytes.substr(12, 17)));
  const std::string huge = folder + "/huge.png";
  ASSERT_TRUE(testsupport::WriteFile(huge, bytes));
  EXPECT_EQ(ZEF_Open(huge.c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_LIMIT);
}

TEST(ZefFailures, NativeFileWithoutColoursIsRefused) {
  const std::string path = Folder() + "/nocolours.xpf";
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Zeroed, so h.colors stays 0 although a colour record and a valid row are written. The native
  // writer accepts this; the refusal has to come from ZEF_Open.
  XpfImageHeader h{};
  h.width = 4;
  h.height = 1;
  h.size_class = 6;
  uint8_t colors[4] = {};
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors, 1), 0);
  const uint32_t row[4] = {};
  ASSERT_EQ(XPFWriteLine(f, row), 0);
  ASSERT_EQ(XPFClose(f), 0);
  EXPECT_EQ(ZEF_Open(path.c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_DAMAGED);

  // Layers without their level combinations: refused before the colours it
  // claims are allocated.
  const std::string layered = Folder() + "/nolevels.xpf";
  f = XPFOpen(layered.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The header from above is used again, now claiming the maximum number of colours, while the
  // file gets one colour record, three layers and no combinations.
  h.colors = ZEF_MAX_COLORS;
  h.size_class = 25;
  std::vector<uint8_t> records(3 * XPF_LAYER_BYTES);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_LAYERS, records.data(), 3), 0);
  ASSERT_EQ(XPFClose(f), 0);
  EXPECT_EQ(ZEF_Open(layered.c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_DAMAGED);
}

// For writing, the extension chooses the format, so .bmp is refused. For reading, the content
// decides: plain text named .png is no known format. Errors of the system, such as ENOENT, pass
// through errno unchanged beside the library's own numbers.
TEST(ZefFailures, UnknownFormatsAndModes) {
  const std::string folder = Folder();
  EXPECT_EQ(ZEF_Open((folder + "/x.bmp").c_str(), "w"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_FORMAT);
  EXPECT_EQ(ZEF_Open((folder + "/x.tif").c_str(), "q"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  EXPECT_EQ(ZEF_Open((folder + "/missing.tif").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  const std::string text = folder + "/notes.png";
  ASSERT_TRUE(testsupport::WriteFile(text, "just some words"));
  EXPECT_EQ(ZEF_Open(text.c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_FORMAT);
  EXPECT_EQ(ZEF_Close(nullptr), 0);
}

TEST(ZefErrors, TextsComeFromTheCatalogueWhenGiven) {
  EXPECT_EQ(ZEF_ErrorText(3006), nullptr);
  EXPECT_NE(ZEF_ErrorText(ZEF_ERR_DAMAGED), nullptr);
  static char catalogue[1024][64] = {};
  // ZEF_SetLocale is given slot 837, and the texts follow from there in steps of 64 bytes. The
  // text for damaged files is two slots on; the slot for wrong use stays empty, which makes the
  // built-in English text appear.
  std::strcpy(catalogue[837 + 2], "Datei beschädigt");
  ZEF_SetLocale(catalogue[837]);
  EXPECT_STREQ(ZEF_ErrorText(ZEF_ERR_DAMAGED), "Datei beschädigt");
  EXPECT_STREQ(ZEF_ErrorText(ZEF_ERR_USAGE), "The image-file operation is not valid here");  // empty slot
  ZEF_SetLocale(nullptr);
}

TEST(ZefDialogs, ScriptedAnswersPassThroughTheHook) {
  char path[ZEF_DIALOG_PATH] = "start.xpf";
  char folder[ZEF_DIALOG_PATH] = "/tmp";
  EXPECT_EQ(ZEF_OpenFileDialog("Open", path, folder, nullptr), 0);  // no chooser: cancelled
  // Stands in for the file chooser. It answers just the save request, kind 2, and returns 0 for
  // others, which the caller sees as cancelled. That is why the folder dialog below gives 0 while
  // the handler is still set.
  ZEF_SetDialogHandler([](ZefDialogRequest* r) {
    if (r->kind == 2) {
      std::snprintf(r->path, static_cast<size_t>(r->path_size), "%s", "/work/out.png");
      r->format = ZEF_FORMAT_PNG;
      r->option = 2;
      return 1;
    }
    return 0;
  });
  int format = 0, option = 0;
  EXPECT_EQ(ZEF_SaveFileDialog("Save", path, &format, &option, folder, nullptr), 1);
  EXPECT_STREQ(path, "/work/out.png");
  EXPECT_EQ(format, ZEF_FORMAT_PNG);
  EXPECT_EQ(option, 2);
  EXPECT_EQ(ZEF_ListDirDialog(folder), 0);
  ZEF_SetDialogHandler(nullptr);
}

}  // namespace

namespace {

// A layered design with a colourway, read back through ZEF_Open as an import
// reads it: layers with each colour's level, tones per channel, colourways.
TEST(ZefNative, LayeredDesignGivesLayersLevelsAndColourways) {
  const std::string path = testsupport::NewFolder("layered") + "/layered.xpf";
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  XpfImageHeader h{};
  h.width = 5;
  h.height = 2;
  h.colors = 3;
  h.size_class = 6;
  h.resolution = 12;
  h.overlay_mode = 1;
  uint8_t colors[12] = {0, 255, 255, 255, 0, 0, 128, 255, 0, 0, 0, 0};
  std::vector<uint8_t> layers(2 * XPF_LAYER_BYTES, 0);
  // Records lie back to back: layer 0 is the paper, layer 1 the ink. In a record, bytes 0 to 2 are
  // the colour, byte 4 the number of levels, the name starts at 6 and the tones at 86, one byte
  // per level. The ink's levels 0, 1 and 2 thus have tones 0, 100 and 255.
  uint8_t* ink = layers.data() + XPF_LAYER_BYTES;
  ink[0] = 0, ink[1] = 128, ink[2] = 255;
  ink[4] = 3;  // three levels
  std::strcpy(reinterpret_cast<char*>(ink + 6), "Indigo");
  ink[86 + 1] = 100;
  ink[86 + 2] = 255;
  layers[4] = 2;
  const uint8_t combinations[3 * 2] = {0, 0, 0, 1, 0, 2};  // colour c: paper 0, ink level c
  ZefChartEntry entries[2] = {};
  entries[1].red = 9;
  // The kind is read back as 2, so the bit with value 8 must not leak into it.
  entries[1].flags = 8 | 2;
  std::strcpy(entries[1].name, "Dark");
  XpfColorway way{};
  std::strcpy(way.name, "Night");
  way.count = 2;
  way.colors = entries;
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors, 3), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_LAYERS, layers.data(), 2), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COMBINATIONS, combinations, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORWAYS, &way, 1), 0);
  const uint32_t row0[5] = {0, 1, 2, 2, 1}, row1[5] = {2, 2, 2, 2, 7};  // 7: beyond the colours
  ASSERT_EQ(XPFWriteLine(f, row0), 0);
  ASSERT_EQ(XPFWriteLine(f, row1), 0);
  ASSERT_EQ(XPFClose(f), 0);

  ZefFile* z = ZEF_Open(path.c_str(), "r");
  ASSERT_NE(z, nullptr);
  const ZefImageInfo& info = *z->info;
  EXPECT_EQ(info.layers, 2);
  EXPECT_EQ(info.colors, 3);
  EXPECT_EQ(info.composition, 1);
  EXPECT_STREQ(info.layer_table[1].name, "Indigo");
  EXPECT_EQ(info.layer_table[1].levels, 3);
  EXPECT_EQ(info.layer_table[1].green, 128);
  EXPECT_EQ(info.layer_table[1].level_of_color[2], 2);
  ASSERT_EQ(info.colorways, 1);
  EXPECT_STREQ(info.colorway_table[0].name, "Night");
  EXPECT_EQ(info.colorway_table[0].colors[1].red, 9);
  EXPECT_EQ(info.colorway_table[0].colors[1].kind, 2);
  EXPECT_STREQ(info.colorway_table[0].colors[1].name, "Dark");
  uint8_t channels[5 * 2];
  ASSERT_EQ(ZEF_ReadMultiChannel(z, 0, channels), 0);
  // Two bytes per pixel, paper then ink. Row 0 holds colours 0, 1, 2, 2, 1; their ink levels are
  // the same numbers, and the tones of those levels are 0, 100, 255, 255, 100.
  const uint8_t expected[10] = {0, 0, 0, 100, 0, 255, 0, 255, 0, 100};
  EXPECT_EQ(std::memcmp(channels, expected, sizeof expected), 0);
  uint32_t indices[5];
  ASSERT_EQ(ZEF_ReadIndexLine(z, 1, indices), 0);
  EXPECT_EQ(indices[4], 0u);  // a value beyond the colour table reads as colour 0
  ZEF_Close(z);
}

}  // namespace

namespace {

// A FIFO (or any file that is not a regular one) given as a source is
// refused at once by every reader: no reader waits for a writer that never
// comes. Each open runs in a child that the deadline ends.
TEST(Sources, EveryReaderRefusesAFifoAtOnce) {
  const std::string folder = testsupport::NewFolder("fifo");
  const std::string fifo = folder + "/design.xpf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Reader {
    const char* name;
    // Plain function pointers suffice because the lambdas capture nothing. A reader that does open
    // the file need not close it, since its child process ends right after.
    bool (*refused)(const char* path);
  } readers[] = {
      {"native", [](const char* p) { return XPFOpen(p, "r") == nullptr; }},
      {"image", [](const char* p) { return ZEF_Open(p, "r") == nullptr; }},
      {"chart", [](const char* p) { return XCD_Read(p) == nullptr; }},
  };
  for (const Reader& r : readers) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Opening a FIFO for reading normally blocks until a writer appears. The alarm's signal ends
      // a child stuck there, WIFEXITED is then false, and the test fails instead of hanging.
      alarm(5);
      _exit(r.refused(fifo.c_str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.name << " refused the FIFO without waiting";
  }
}

}  // namespace
