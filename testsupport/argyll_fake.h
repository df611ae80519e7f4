// Fake readings through ArgyllCMS: device values written as a .ti1 chart,
// read through a known ICC profile by `fakeread`, and the XYZ results turned
// into L*a*b* (the profile's white). Also the CIEDE2000 difference. Shared by
// the gamut accuracy test and its benchmark against `colprof`.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace argyllfake {

using Rgb = std::array<int, 3>;
using Lab = std::array<double, 3>;

// The shell's own lookup answers through its exit status, so the program is not started. The name
// is pasted into the command text unquoted and must be a plain program name.
inline bool Have(const char* program) {
  const std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Runs a program with its arguments, output discarded; its exit status.
inline int Run(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& output = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    const char* in = input.empty() ? "/dev/null" : input.c_str();
    const char* out = output.empty() ? "/dev/null" : output.c_str();
    // The streams are redirected in the child alone, so the test's own output is unaffected. _exit
    // skips the exit handlers and stdio buffers inherited from the parent, which would otherwise
    // run or be flushed twice.
    if (!freopen(in, "r", stdin) || !freopen(out, "w", stdout)) _exit(126);
    if (!freopen("/dev/null", "w", stderr)) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execvp reads the arguments up to a null pointer. The pointers refer to the strings in args,
    // which outlive the call.
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when execvp could not start the program; 127 is the shell's status for a command not
    // found.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit status and gives -1, so callers can test for anything
  // but 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void WriteTi1(const std::string& base, const std::vector<Rgb>& patches) {
  std::ofstream f(base + ".ti1");
  f << "CTI1\n\nDESCRIPTOR \"calibration\"\nORIGINATOR \"calibrator test\"\n"
       "COLOR_REP \"RGB\"\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n"
       "SAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n\n";
  f << "NUMBER_OF_SETS " << patches.size() << "\nBEGIN_DATA\n";
  char line[96];
  for (size_t i = 0; i < patches.size(); ++i) {
    // Device values are written as percentages and numbered from 1: 128 becomes 50.196078. The
    // stream closes when the function returns, so the chart is complete before a program reads it.
    std::snprintf(line, sizeof line, "%zu %.6f %.6f %.6f\n", i + 1, patches[i][0] * 100.0 / 255,
                  patches[i][1] * 100.0 / 255, patches[i][2] * 100.0 / 255);
    f << line;
  }
  f << "END_DATA\n";
}

// The XYZ of every patch of base.ti3 (in its order), empty on failure.
inline std::vector<std::array<double, 3>> ReadTi3(const std::string& base) {
  std::ifstream f(base + ".ti3");
  std::vector<std::array<double, 3>> xyz;
  std::string line;
  std::vector<std::string> fields;
  bool in_format = false, in_data = false;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    std::string w;
    // The FORMAT keywords must be tested before the shorter ones, which are their prefixes.
    // Otherwise the format block would be taken for data, and its end would stop the reading
    // before the first patch.
    if (line.rfind("BEGIN_DATA_FORMAT", 0) == 0) {
      in_format = true;
      continue;
    }
    if (line.rfind("END_DATA_FORMAT", 0) == 0) {
      in_format = false;
      continue;
    }
    if (line.rfind("BEGIN_DATA", 0) == 0) {
      in_data = true;
      continue;
    }
    if (line.rfind("END_DATA", 0) == 0) break;
    if (in_format) {
      while (words >> w) fields.push_back(w);
    } else if (in_data) {
      std::vector<std::string> v;
      while (words >> w) v.push_back(w);
      std::array<double, 3> p{};
      int got = 0;
      // Columns are matched by the names collected from the format block, so their order and any
      // additional columns do not matter.
      for (size_t k = 0; k < fields.size() && k < v.size(); ++k)
        for (int c = 0; c < 3; ++c)
          if (fields[k] == std::string("XYZ_") + "XYZ"[c]) {
            p[c] = std::stod(v[k]);
            ++got;
          }
      // A row without all three values, a blank one included, empties the whole result instead of
      // shifting later patches.
      if (got != 3) return {};
      xyz.push_back(p);
    }
  }
  return xyz;
}

// L*a*b* of XYZ relative to the white (Xn, Yn, Zn).
inline Lab ToLab(const std::array<double, 3>& xyz, const std::array<double, 3>& white) {
  // The cube root and the straight part meet at t = 216 / 24389, where both give 24 / 116 =
  // 0.2069. The white itself maps to L* 100 with a* and b* 0.
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116; };
  const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// L*a*b* of device values through the profile (fakeread); empty on failure.
inline std::vector<Lab> Read(const std::string& profile, const std::string& base,
                             const std::vector<Rgb>& patches) {
  WriteTi1(base, patches);
  if (Run({"fakeread", profile, base}) != 0) return {};
  const auto xyz = ReadTi3(base);
  // Results are paired with patches by position, so a differing count cannot be used.
  if (xyz.size() != patches.size()) return {};
  // The profile's white: the reading of full white.
  WriteTi1(base + "-white", {Rgb{255, 255, 255}});
  if (Run({"fakeread", profile, base + "-white"}) != 0) return {};
  const auto white = ReadTi3(base + "-white");
  if (white.size() != 1) return {};
  std::vector<Lab> lab;
  for (const auto& p : xyz) lab.push_back(ToLab(p, white[0]));
  return lab;
}

// CIEDE2000 colour difference.
inline double DeltaE2000(const Lab& p, const Lab& q) {
  constexpr double kPi = 3.14159265358979323846;
  auto deg = [&](double r) { return r * 180.0 / kPi; };
  auto rad = [&](double d) { return d * kPi / 180.0; };
  const double C1 = std::hypot(p[1], p[2]), C2 = std::hypot(q[1], q[2]);
  // G stretches a* for weak colours: it is 0.5 at zero chroma and approaches 0 as chroma grows.
  const double Cm = (C1 + C2) / 2, G = 0.5 * (1 - std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7))));
  const double a1 = (1 + G) * p[1], a2 = (1 + G) * q[1];
  const double C1p = std::hypot(a1, p[2]), C2p = std::hypot(a2, q[2]);
  auto hue = [&](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    double h = deg(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(p[2], a1), h2 = hue(q[2], a2);
  const double dL = q[0] - p[0], dC = C2p - C1p;
  double dh = 0;
  // A neutral colour has no hue, so the hue difference stays 0. Otherwise the shorter way round is
  // taken: from 350 to 10 degrees is -340, which becomes 20.
  if (C1p * C2p != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(C1p * C2p) * std::sin(rad(dh / 2));
  const double Lm = (p[0] + q[0]) / 2, Cmp = (C1p + C2p) / 2;
  // If one colour is neutral its hue is 0, and the plain sum is then the hue of the other one.
  double hm = h1 + h2;
  if (C1p * C2p != 0) {
    // Hues more than 180 degrees apart are averaged across the zero point: 350 and 10 give (360 -
    // 360) / 2 = 0, not 180.
    if (std::fabs(h1 - h2) <= 180) hm = (h1 + h2) / 2;
    else hm = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double T = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                   0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
  const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  const double Rc = 2 * std::sqrt(std::pow(Cmp, 7) / (std::pow(Cmp, 7) + std::pow(25.0, 7)));
  const double Sl = 1 + 0.015 * std::pow(Lm - 50, 2) / std::sqrt(20 + std::pow(Lm - 50, 2));
  const double Sc = 1 + 0.045 * Cmp, Sh = 1 + 0.015 * Cmp * T;
  const double Rt = -std::sin(rad(2 * dTheta)) * Rc;
  return std::sqrt(std::pow(dL / Sl, 2) + std::pow(dC / Sc, 2) + std::pow(dH / Sh, 2) +
                   Rt * (dC / Sc) * (dH / Sh));
}

// The check grid: in-gamut colours off the calibration grid.
inline std::vector<Rgb> CheckGrid() {
  // Six values per channel make 216 colours.
  std::vector<Rgb> grid;
  for (int r : {12, 60, 110, 160, 210, 245})
    for (int g : {12, 60, 110, 160, 210, 245})
      for (int b : {12, 60, 110, 160, 210, 245}) grid.push_back({r, g, b});
  return grid;
}

inline double Percentile95(std::vector<double> v) {
  // No values counts as a huge difference, so failed readings cannot pass for a good result.
  if (v.empty()) return 1e9;
  std::sort(v.begin(), v.end());
  // The index is cut to a whole number: for 216 values 0.95 x 215 = 204.25 picks entry 204, with
  // 11 entries after it. The vector is a copy, so sorting leaves the caller's order alone.
  return v[static_cast<size_t>(0.95 * (v.size() - 1))];
}

}  // namespace argyllfake
