// "Image File" driver: the TIFF it writes read back by tiffinfo and
// ImageMagick; names that would leave the output folder are refused; an
// existing file is replaced by a new one, never rewritten in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "printd/printd.h"
#include "testsupport/pd_testkit.h"

namespace {

std::string Command(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct ImageFileCase {
  pdtest::Design d;
  std::string folder, page;
  PdPrinter printer;
};

ImageFileCase MakeCase() {
  ImageFileCase c;
  c.d = pdtest::Pattern(33, 21, 13);
  c.page = pdtest::TempFolder() + "/img-page.xpf";
  EXPECT_TRUE(pdtest::WriteDesign(c.d, c.page));
  // The printer's output folder field holds 40 characters.
  static struct Folder {
    std::string path;
    Folder() {
      char templ[] = "/tmp/zkimg.XXXXXX";
      path = mkdtemp(templ) ? templ : "";
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  } folder;
  c.folder = folder.path;
  c.printer = pdtest::Printer("Files", "Image File", "TIFF", 'F', c.folder.c_str());
  return c;
}

pdtest::Output PrintAs(const ImageFileCase& c, const char* name) {
  PrintRequest rq = pdtest::Request(c.printer, "x", c.page, 50, 50, 254);
  snprintf(rq.output_path, sizeof rq.output_path, "%s", name);
  PdPreset preset{};
  preset.gamma = preset.contrast = preset.max_density = 100;
  return pdtest::PrintToFile(c.printer, preset, rq, true);
}

TEST(ImageFileDriver, WritesTheTiffThatToolsReadBack) {
  ImageFileCase c = MakeCase();
  const std::string path = c.folder + "/proof.tif";
  unlink(path.c_str());
  pdtest::Output o = PrintAs(c, "proof.tif");
  ASSERT_EQ(o.result, 0);
  std::string info = Command("tiffinfo '" + path + "' 2>&1");
  EXPECT_NE(info.find("Image Width: 33 Image Length: 21"), std::string::npos) << info;
  // 254 dpi: 10 pixels a millimetre, 100 a centimetre.
  const bool res_ok = info.find("Resolution: 254, 254 pixels/inch") != std::string::npos ||
                      info.find("Resolution: 100, 100 pixels/cm") != std::string::npos;
  EXPECT_TRUE(res_ok) << info;
  std::string raw = Command("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
  ASSERT_EQ(raw.size(), 33u * 21 * 3);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) {
      const uint8_t* s = &c.d.palette[c.d.Colour(x, y) * 4];
      const uint32_t px = ConvertColor(s[1], s[2], s[3], 1);
      for (int i = 0; i < 3; ++i)
        ASSERT_EQ(static_cast<uint8_t>(raw[(static_cast<size_t>(y) * 33 + x) * 3 + i]), (px >> (8 * i)) & 255)
            << x << "," << y;
    }
  const std::string density = Command("identify -format '%x %y %U' '" + path + "' 2>/dev/null");
  EXPECT_TRUE(density == "254 254 PixelsPerInch" || density == "100 100 PixelsPerCentimeter") << density;
}

TEST(ImageFileDriver, NamesOutsideTheFolderAreRefused) {
  ImageFileCase c = MakeCase();
  for (const char* name : {"../escape.tif", "sub/x.tif", "..", ".", "/tmp/abs.tif", ""}) {
    SCOPED_TRACE(name);
    pdtest::Output o = PrintAs(c, name);
    EXPECT_EQ(o.result, 9);
  }
  EXPECT_NE(access("/tmp/escape.tif", F_OK), 0);
  // A format the library cannot write.
  EXPECT_EQ(PrintAs(c, "proof.nosuchformat").result, 9);
  // A printer without an output folder writes nowhere.
  c.printer.port_address[0] = 0;
  EXPECT_EQ(PrintAs(c, "proof.tif").result, 9);
}

TEST(ImageFileDriver, AnExistingFileIsReplacedNotRewritten) {
  ImageFileCase c = MakeCase();
  const std::string path = c.folder + "/again.tif", keep = c.folder + "/old-link";
  unlink(path.c_str());
  unlink(keep.c_str());
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("old contents", f);
  fclose(f);
  ASSERT_EQ(link(path.c_str(), keep.c_str()), 0);
  ASSERT_EQ(PrintAs(c, "again.tif").result, 0);
  // The old file (still reachable through its second name) is untouched.
  std::vector<uint8_t> old = pdtest::ReadAll(keep);
  EXPECT_EQ(std::string(old.begin(), old.end()), "old contents");
  EXPECT_NE(Command("tiffinfo '" + path + "' 2>&1").find("Image Width: 33"), std::string::npos);
  // No temporary file is left beside it.
  EXPECT_EQ(Command("ls -a '" + c.folder + "' | grep -c zk-"), "0\n");
}

}  // namespace
