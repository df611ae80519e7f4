// Colour quantisation beside its peers: each photograph or fabric scan (a
// binary PPM) is reduced to 16, 64 and 256 colours by the octree quantiser
// (every pixel inserted, as the importer does, then every pixel mapped to its
// leaf's mean), by ImageMagick's "-colors N" without dither and by pngquant
// --nofs, in the same run. Quality: mean and 95th percentile CIEDE2000 of
// each result against the original; speed: wall time of each reduction
// (the peers' file reading and writing included, as a user runs them).
//
// Usage: colors_bench <work folder> <image.ppm> ...  (quantize_vs_peers.sh
// prepares the images and runs it).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "design/colors/colors.h"
#include "bench/bench_main.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPpm(const std::string& path, Picture* p) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p->width >> p->height >> maxval;
  in.get();
  if (!in || magic != "P6" || maxval != 255 || p->width <= 0 || p->height <= 0 || p->width > 20000 ||
      p->height > 20000)
    return false;
  p->rgb.resize(size_t(p->width) * p->height * 3);
  in.read(reinterpret_cast<char*>(p->rgb.data()), static_cast<std::streamsize>(p->rgb.size()));
  return static_cast<size_t>(in.gcount()) == p->rgb.size();
}

// sRGB (D65) to CIELAB.
void Lab(const uint8_t* c, double* out) {
  double lin[3];
  for (int k = 0; k < 3; ++k) {
    const double v = c[k] / 255.0;
    lin[k] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  const double X = (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95047;
  const double Y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
  const double Z = (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  out[0] = 116 * f(Y) - 16;
  out[1] = 500 * (f(X) - f(Y));
  out[2] = 200 * (f(Y) - f(Z));
}

// CIEDE2000 (Sharma, Wu and Dalal's formulation).
double De2000(const double* a, const double* b) {
  const double pi = 3.14159265358979323846;
  const double C1 = std::hypot(a[1], a[2]), C2 = std::hypot(b[1], b[2]);
  const double Cm = (C1 + C2) / 2, G = 0.5 * (1 - std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7))));
  const double a1 = (1 + G) * a[1], a2 = (1 + G) * b[1];
  const double C1p = std::hypot(a1, a[2]), C2p = std::hypot(a2, b[2]);
  auto hue = [&](double x, double y) {
    if (x == 0 && y == 0) return 0.0;
    double h = std::atan2(y, x) * 180 / pi;
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(a1, a[2]), h2 = hue(a2, b[2]);
  const double dL = b[0] - a[0], dC = C2p - C1p;
  double dh = 0;
  if (C1p * C2p != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(C1p * C2p) * std::sin(dh * pi / 360);
  const double Lm = (a[0] + b[0]) / 2, Cmp = (C1p + C2p) / 2;
  double hm = h1 + h2;
  if (C1p * C2p != 0) {
    if (std::fabs(h1 - h2) > 180) hm += hm < 360 ? 360 : -360;
    hm /= 2;
  }
  const double T = 1 - 0.17 * std::cos((hm - 30) * pi / 180) + 0.24 * std::cos(2 * hm * pi / 180) +
                   0.32 * std::cos((3 * hm + 6) * pi / 180) - 0.20 * std::cos((4 * hm - 63) * pi / 180);
  const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  const double Rc = 2 * std::sqrt(std::pow(Cmp, 7) / (std::pow(Cmp, 7) + std::pow(25.0, 7)));
  const double Sl = 1 + 0.015 * std::pow(Lm - 50, 2) / std::sqrt(20 + std::pow(Lm - 50, 2));
  const double Sc = 1 + 0.045 * Cmp, Sh = 1 + 0.015 * Cmp * T;
  const double Rt = -std::sin(2 * dTheta * pi / 180) * Rc;
  return std::sqrt(std::pow(dL / Sl, 2) + std::pow(dC / Sc, 2) + std::pow(dH / Sh, 2) + Rt * (dC / Sc) * (dH / Sh));
}

struct Quality {
  double mean = -1, p95 = -1;
};

Quality Compare(const Picture& a, const Picture& b) {
  Quality q;
  if (a.rgb.size() != b.rgb.size()) return q;
  const size_t n = a.rgb.size() / 3;
  std::vector<double> d(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    double la[3], lb[3];
    Lab(&a.rgb[3 * i], la);
    Lab(&b.rgb[3 * i], lb);
    d[i] = De2000(la, lb);
    sum += d[i];
  }
  q.mean = sum / static_cast<double>(n);
  std::nth_element(d.begin(), d.begin() + static_cast<long>(n * 95 / 100), d.end());
  q.p95 = d[n * 95 / 100];
  return q;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a program with an argument vector; the wall time, or -1 when it failed.
double Run(const std::vector<std::string>& args) { return BenchRun(args); }

// The octree reduction of every pixel; returns the time.
double Octree(const Picture& in, int colours, int mode, Picture* out) {
  const auto t0 = std::chrono::steady_clock::now();
  const size_t n = in.rgb.size() / 3;
  OCT_init(colours, mode);
  for (size_t i = 0; i < n; ++i) OCT_append_color(&in.rgb[3 * i]);
  std::vector<uint8_t> table(3 * size_t(colours + 2));
  OCT_compute_lut(table.data());
  *out = in;
  for (size_t i = 0; i < n; ++i) {
    const int k = OCT_scan_tree(&in.rgb[3 * i]);
    if (k >= 0) std::memcpy(&out->rgb[3 * i], &table[3 * size_t(k)], 3);
  }
  OCT_free();
  return Seconds(t0);
}

std::string Convert() { return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "convert"; }

}  // namespace

namespace {

// Times its runs itself (no benchmark of the library): the whole program.
int Main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <work folder> <image.ppm> ...\n", argv[0]);
    return 2;
  }
  const std::string work = argv[1];
  const std::string convert = Convert();
  std::printf("%-28s %5s | %-22s | %-22s | %-22s | %s\n", "image", "N", "octree mean/p95 s", "ImageMagick mean/p95 s",
              "pngquant mean/p95 s", "quality ratio, IM/octree time | other mode mean/p95");
  double worst_ratio = 0, min_speedup = 1e9;
  for (int f = 2; f < argc; ++f) {
    Picture src;
    if (!ReadPpm(argv[f], &src)) {
      std::fprintf(stderr, "%s: not a binary PPM\n", argv[f]);
      continue;
    }
    std::string name = argv[f];
    name = name.substr(name.find_last_of('/') + 1);
    const std::string png = work + "/src.png";
    Run({convert, argv[f], png});
    for (int colours : {16, 64, 256}) {
      Picture ours, im, pq;
      // The mode the palette reduction uses (least populated from 128 colours on).
      const double t_oct = Octree(src, colours, colours >= 128 ? 1 : 0, &ours);
      const Quality q_oct = Compare(src, ours);
      // The other mode, for comparison (the importer always merges the most populated).
      Picture other;
      Octree(src, colours, colours >= 128 ? 0 : 1, &other);
      const Quality q_other = Compare(src, other);
      const std::string im_out = work + "/im.ppm";
      const double t_im = Run({convert, argv[f], "-dither", "None", "-colors", std::to_string(colours), im_out});
      Quality q_im;
      if (t_im >= 0 && ReadPpm(im_out, &im)) q_im = Compare(src, im);
      const std::string pq_out = work + "/pq.png", pq_ppm = work + "/pq.ppm";
      std::remove(pq_out.c_str());
      const double t_pq = Run({"pngquant", "--nofs", "--force", "--output", pq_out, std::to_string(colours), png});
      Quality q_pq;
      if (t_pq >= 0 && Run({convert, pq_out, pq_ppm}) >= 0 && ReadPpm(pq_ppm, &pq)) q_pq = Compare(src, pq);
      double best = 1e9;
      if (q_im.mean >= 0) best = std::min(best, q_im.mean);
      if (q_pq.mean >= 0) best = std::min(best, q_pq.mean);
      const double ratio = best < 1e9 ? q_oct.mean / best : 0;
      const double speedup = t_im > 0 ? t_im / t_oct : 0;
      worst_ratio = std::max(worst_ratio, ratio);
      if (speedup > 0) min_speedup = std::min(min_speedup, speedup);
      std::printf("%-28s %5d | %6.2f %6.2f %7.3f | %6.2f %6.2f %7.3f | %6.2f %6.2f %7.3f | %5.2f %6.1fx | %6.2f %6.2f\n",
                  name.c_str(), colours, q_oct.mean, q_oct.p95, t_oct, q_im.mean, q_im.p95, t_im, q_pq.mean,
                  q_pq.p95, t_pq, ratio, speedup, q_other.mean, q_other.p95);
    }
  }
  std::printf("worst mean-quality ratio (octree / best peer): %.2f; least speed-up over ImageMagick: %.1fx\n",
              worst_ratio, min_speedup);
  return 0;
}

}  // namespace

const BenchProgram kBenchProgram = {.start = Main};
