// Files as other programs write them (Pillow, tiffcp, ImageMagick), made at
// test time by peer_images.py and read through ZEF_Open: grey with extra
// samples, alpha of both kinds, tiles, separate planes, YCbCr and JPEG
// compression compared with Pillow's decoding; cut files are damaged, float
// and 32-bit samples refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace {

struct PeerFile {
  std::string name, check, kind, reference;
};

// Makes the files in a new folder. Gives the folder, or "" when a peer is
// missing (the generator exits 77 under every Python it was tried with).
std::string MakePeerFiles(std::string* why) {
  const std::string folder = testsupport::NewFolder("peers");
  const std::string script = std::string(ZEF_TEST_SOURCES) + "/peer_images.py";
  // The first Python 3 on the path may lack Pillow where the system one has it.
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const int status = testsupport::RunProgram({python, script, folder}, testsupport::RUN_QUIET_OUT | testsupport::RUN_QUIET_ERR);
    if (status == 0) return folder;
    if (status != 77 && status != 127) {
      *why = std::string(python) + " " + script + " failed with status " + std::to_string(status);
      return "";
    }
  }
  *why = "skip";
  return "";
}

std::vector<PeerFile> ReadManifest(const std::string& folder) {
  std::vector<PeerFile> files;
  std::istringstream lines(testsupport::ReadFile(folder + "/manifest"));
  PeerFile f;
  while (lines >> f.name >> f.check >> f.kind >> f.reference) files.push_back(f);
  return files;
}

// Every row through ZEF_ReadRGBLine, first to last; the open image's info in
// *info. An error text in *error when the file does not open or a row fails.
std::string ReadRows(const std::string& path, ZefImageInfo* info, std::string* error) {
  ZefFile* f = ZEF_Open(path.c_str(), "r");
  if (!f) {
    *error = "open failed " + std::to_string(errno);
    return "";
  }
  *info = *f->info;
  std::string out;
  std::vector<uint8_t> row(static_cast<size_t>(info->width) * 3);
  for (int y = 0; y < info->height; ++y) {
    if (ZEF_ReadRGBLine(f, y, row.data()) != 0) {
      *error = "row " + std::to_string(y) + " failed " + std::to_string(errno);
      break;
    }
    out.append(reinterpret_cast<const char*>(row.data()), row.size());
  }
  ZEF_Close(f);
  return out;
}

double Psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 1000;
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

class PeerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    folder_ = MakePeerFiles(&why);
    if (why == "skip") GTEST_SKIP() << "Pillow, numpy, tiffcp or ImageMagick is missing";
    ASSERT_FALSE(folder_.empty()) << why;
    files_ = ReadManifest(folder_);
    ASSERT_GE(files_.size(), 20u);
  }
  // The manifest's files of one check.
  std::vector<PeerFile> Files(const std::string& check) const {
    std::vector<PeerFile> out;
    for (const PeerFile& f : files_)
      if (f.check == check) out.push_back(f);
    return out;
  }
  // Reads a decodable file, checks what kind of image it opened as, and
  // gives its rows beside Pillow's.
  void ReadBeside(const PeerFile& f, std::string* ours, std::string* pillows) const {
    ZefImageInfo info{};
    std::string error;
    *ours = ReadRows(folder_ + "/" + f.name, &info, &error);
    EXPECT_EQ(error, "");
    *pillows = testsupport::ReadFile(folder_ + "/" + f.reference);
    EXPECT_EQ(ours->size(), pillows->size());
    if (f.kind == "indexed") {
      EXPECT_GT(info.colors, 0);
      EXPECT_EQ(info.image_type, ZEF_TYPE_INDEXED);
    } else {
      EXPECT_EQ(info.colors, 0);
      EXPECT_EQ(info.image_type, ZEF_TYPE_RGB);
    }
    EXPECT_EQ(info.layers, 0);  // none goes down the ink-channel path
  }
  std::string folder_;
  std::vector<PeerFile> files_;
};

// Grey with alpha or an unspecified extra sample, associated and unassociated
// alpha, tiles and separate planes: byte for byte what Pillow decodes.
TEST_F(PeerFiles, LosslessFilesMatchPillowByteForByte) {
  const std::vector<PeerFile> files = Files("exact");
  ASSERT_GE(files.size(), 12u);
  for (const PeerFile& f : files) {
    SCOPED_TRACE(f.name);
    std::string ours, pillows;
    ReadBeside(f, &ours, &pillows);
    EXPECT_TRUE(ours == pillows);
  }
}

// Rows are given in any order: bands of tiles and planes are decoded again
// when a row outside the one held is asked for.
TEST_F(PeerFiles, RowsReadBackwardsMatchRowsReadForwards) {
  for (const PeerFile& f : files_) {
    if (f.check != "exact" && f.check != "psnr") continue;
    SCOPED_TRACE(f.name);
    ZefImageInfo info{};
    std::string error;
    const std::string path = folder_ + "/" + f.name;
    const std::string forwards = ReadRows(path, &info, &error);
    ASSERT_EQ(error, "");
    ZefFile* z = ZEF_Open(path.c_str(), "r");
    ASSERT_NE(z, nullptr);
    const size_t line = static_cast<size_t>(info.width) * 3;
    std::vector<uint8_t> row(line);
    for (int y = info.height - 1; y >= 0; y -= 3) {
      ASSERT_EQ(ZEF_ReadRGBLine(z, y, row.data()), 0) << y;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(row.data()), line), forwards.substr(y * line, line)) << y;
    }
    ZEF_Close(z);
  }
}

// YCbCr and JPEG-compressed TIFF (tiffcp's default YCbCr, tiled, and RGB).
TEST_F(PeerFiles, JpegCompressedAndYCbCrFilesAreWithin40dB) {
  const std::vector<PeerFile> files = Files("psnr");
  ASSERT_GE(files.size(), 4u);
  for (const PeerFile& f : files) {
    SCOPED_TRACE(f.name);
    std::string ours, pillows;
    ReadBeside(f, &ours, &pillows);
    EXPECT_GE(Psnr(ours, pillows), 40.0);
  }
}

// Files cut at half their length: open, or every row given, is a failure
// reported as success; the error is the damaged-file one.
TEST_F(PeerFiles, CutJpegAndTiffFilesAreDamaged) {
  const std::vector<PeerFile> files = Files("damaged");
  ASSERT_GE(files.size(), 5u);
  for (const PeerFile& f : files) {
    SCOPED_TRACE(f.name);
    ZefImageInfo info{};
    std::string error;
    ReadRows(folder_ + "/" + f.name, &info, &error);
    EXPECT_NE(error, "");
    EXPECT_NE(error.find(std::to_string(ZEF_ERR_DAMAGED)), std::string::npos) << error;
  }
}

TEST_F(PeerFiles, FloatAndThirtyTwoBitSamplesAreRefused) {
  const std::vector<PeerFile> files = Files("refused");
  ASSERT_GE(files.size(), 2u);
  for (const PeerFile& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(ZEF_Open((folder_ + "/" + f.name).c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ZEF_ERR_FORMAT);
  }
}

}  // namespace
