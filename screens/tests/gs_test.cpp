// Screening against Ghostscript: a grey ramp rendered by Ghostscript with
// setscreen at the same ruling and angle into a 1-bit image at the screen's
// resolution must cover the same share of each step as our screening of the
// same ramp, within 2 points of coverage. Skipped when gs is not installed.
// Rotated screens are compared with the supercell (rotate flag) that gives
// them enough levels; a one-period rotated cell has steps of 4 pixels in 100.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screens/efx.h"
#include "screens/tests/screen_helpers.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kSteps = 17;
constexpr int kBand = 120;    // pixels per step
constexpr int kHeight = 300;
constexpr int kMargin = 10;   // band edges left out of the count
constexpr double kResolution = 20;  // points per mm (508 dpi)

std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

int StepTone(int i) { return static_cast<int>(std::lround(i * 255.0 / (kSteps - 1))); }

// Share of black pixels per step of a PBM (P4) file; empty when unreadable.
std::vector<double> PbmCoverage(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic, token;
  in >> magic;
  if (magic != "P4") return {};
  std::vector<int> dims;
  while (dims.size() < 2 && in >> token) {
    if (token[0] == '#') {
      std::getline(in, token);
      continue;
    }
    dims.push_back(std::atoi(token.c_str()));
  }
  in.get();
  const int w = dims.size() == 2 ? dims[0] : 0, h = dims.size() == 2 ? dims[1] : 0;
  const size_t stride = (static_cast<size_t>(w) + 7) / 8;
  const size_t offset = static_cast<size_t>(in.tellg());
  if (w != kSteps * kBand || h != kHeight || bytes.size() < offset + stride * h) return {};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
  std::vector<double> cover(kSteps, 0);
  for (int band = 0; band < kSteps; ++band) {
    long black = 0, total = 0;
    for (int y = 0; y < h; ++y)
      for (int x = band * kBand + kMargin; x < (band + 1) * kBand - kMargin; ++x, ++total)
        black += (data[y * stride + x / 8] >> (7 - x % 8)) & 1;
    cover[band] = static_cast<double>(black) / total;
  }
  return cover;
}

std::vector<double> GhostscriptCoverage(const std::string& gs, double ruling, double angle) {
  const std::string dir = testsupport::NewFolder("gs");
  std::ostringstream ps;
  ps.setf(std::ios::fixed);
  ps << "%!PS\n"
     << "72 508 div dup scale\n"
     // Identity transfer: the device's default one is not linear.
     << "{} settransfer\n"
     << ruling * 2.54 << " " << angle << " {dup mul exch dup mul add 1 exch sub} setscreen\n";
  for (int i = 0; i < kSteps; ++i)
    ps << StepTone(i) / 255.0 << " setgray " << i * kBand << " 0 " << kBand << " " << kHeight << " rectfill\n";
  ps << "showpage\n";
  const std::string in = dir + "/ramp.ps", out = dir + "/ramp.pbm";
  if (!testsupport::WriteFile(in, ps.str())) return {};
  const std::string size = "-g" + std::to_string(kSteps * kBand) + "x" + std::to_string(kHeight);
  const std::string output = "-sOutputFile=" + out;
  const char* args[] = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r508",
                        size.c_str(), output.c_str(), in.c_str(), nullptr};
  int pid = OS_StartProcessV(gs.c_str(), args);
  if (pid <= 0 || OS_WaitProcess(pid) != 0) return {};
  return PbmCoverage(testsupport::ReadFile(out));
}

// Our share of printed pixels per step, and the cell's lowest threshold.
std::vector<double> OurCoverage(double ruling, double angle, uint8_t rotate, int* lowest) {
  screentest::ScreenPtr screen = screentest::Make(EFX_ROUND, angle, ruling, kResolution, rotate);
  const EfxScreen* s = screen.get();
  *lowest = *std::min_element(EFX_Cell(s), EFX_Cell(s) + size_t{s->width} * s->height);
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = kResolution;
  g.width = kSteps * kBand;
  g.height = kHeight;
  g.index_bits = 8;
  uint8_t tones[256] = {};
  std::vector<uint16_t> source;
  for (int i = 0; i < kSteps; ++i) {
    tones[i] = static_cast<uint8_t>(StepTone(i));
    source.push_back(static_cast<uint16_t>(((kBand - 1) << 8) | i));
  }
  screentest::ScreenerPtr screener(EFX_Open(s, &g, tones, 0));
  EfxScreener* sc = screener.get();
  std::vector<double> cover(kSteps, 0);
  std::vector<uint16_t> out(static_cast<size_t>(g.width));
  for (int line = 0; line < kHeight; ++line) {
    EFX_RleApply(sc, line, source.data(), out.data(), kSteps);
    for (int band = 0; band < kSteps; ++band)
      for (int x = band * kBand + kMargin; x < (band + 1) * kBand - kMargin; ++x) cover[band] += out[x];
  }
  for (double& c : cover) c /= static_cast<double>(kHeight) * (kBand - 2 * kMargin);
  return cover;
}

struct PeerCase {
  double ruling, angle;
  uint8_t rotate;
};

class ScreenVersusGhostscript : public testing::TestWithParam<PeerCase> {};

TEST_P(ScreenVersusGhostscript, GreyRampCoverageTracksGhostscript) {
  const std::string gs = FindProgram("gs");
  if (gs.empty()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const PeerCase c = GetParam();
  std::vector<double> theirs = GhostscriptCoverage(gs, c.ruling, c.angle);
  ASSERT_EQ(theirs.size(), size_t{kSteps}) << "gs did not render the ramp";
  int lowest = 0;
  std::vector<double> ours = OurCoverage(c.ruling, c.angle, c.rotate, &lowest);
  // A round dot is drawn from 1.1 P^2 points, a disk that does not reach the
  // corners between dots of a slanted lattice; those pixels share the cell's
  // lowest threshold, so tones up to it print solid. At most the darkest step
  // of the ramp is affected; every other step tracks Ghostscript.
  int solid = 0;
  for (int i = 0; i < kSteps; ++i) {
    if (StepTone(i) > 0 && StepTone(i) <= lowest) {
      EXPECT_EQ(ours[i], 1.0) << "tone " << StepTone(i);
      ++solid;
      continue;
    }
    EXPECT_NEAR(ours[i], theirs[i], 0.02) << "tone " << StepTone(i) << " ruling " << c.ruling << " angle " << c.angle;
  }
  EXPECT_LE(solid, 1);
}

void PrintTo(const PeerCase& c, std::ostream* os) {
  *os << c.ruling << " lines per cm at " << c.angle << " degrees" << (c.rotate ? ", rotated supercell" : "");
}

INSTANTIATE_TEST_SUITE_P(RulingsAndAngles, ScreenVersusGhostscript,
                         testing::Values(PeerCase{20, 0, 0}, PeerCase{20, 45, 0}, PeerCase{16, 75, 0},
                                         PeerCase{20, 15.5, 1}, PeerCase{20, 45, 1}, PeerCase{12, 30, 1}));

}  // namespace
