// HP RTL drivers: a PJL job header, an HP-GL/2 frame and RTL raster lines,
// either three CMY planes (standard driver), one grey plane ("Mono"), contone
// RGB or grey (printer halftoning), or four KCMY planes at double width
// configured by a configure-raster-data block ("Model 5xxx").
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printd/pd_driver_internal.h"
#include "printd/printd.h"

namespace {

using pddrv::AddRow;
using pddrv::ModeIs;
using pddrv::PackRows;
using pddrv::Planes;
using pddrv::Put;
using pddrv::PutText;
using pddrv::Putf;

HalftoneState* NewHalftoner(int kind, int length) {
  switch (kind) {
    case 0: return DT_CreateSquareMatrix();
    case 1: return DT_CreateErrorDiffusion(length, RTL_Noise, 11);
    case 3: return DT_CreateDitherMatrix();
    default: return nullptr;
  }
}

int PjlJob() {
  std::string line = "@PJL JOB NAME = \"" + PD_PjlName(PD_Rq.job_name) + "\"\n";
  return PutText("\x1b%-12345X") | PutText(line.c_str()) |
         PutText("@PJL SET PALETTESOURCE = SOFTWARE\n");
}

int Frame(int crd) {
  int e = Putf("\x1b%%1BBP5,1;INSC;PS %d,%d;IW;",
               static_cast<int>(PR_Szy * 25.4 / PR_Res * 40 + 0.5),
               static_cast<int>(PR_Szx * 25.4 / PR_Res * 40 + 0.5));
  static const char* kQuality[] = {"QL0;", "QL51;", "QL100;"};
  int q = Profile.quality < 0 || Profile.quality > 2 ? 0 : Profile.quality;
  e |= PutText(crd && q == 2 ? "QL100" : kQuality[q]);
  e |= PutText("\x1b%1A\x1b&a1N");
  return e;
}

const char kTrailer[] = "\x1b*rC\x1b%1BPG;\x1b%-12345X@PJL EOJ\r\n";
static_assert(sizeof kTrailer - 1 == 30);

// Lines are read in blocks; while the planes of one block are dithered, the
// next is read and the one before is written, so that the layout server, the
// halftoners and the output go on at once. Error diffusion dithers the planes
// of a line side by side on one thread where it can (DT_DitherPlanes); else
// each plane takes a thread (each has its own halftoner, and the noise depends
// only on line and column).
// A block is small enough that the ring stays in the cache's reach and
// costs few fresh pages; its lines come off the stream in one read.
constexpr int kBlock = 32;

struct Block {
  int width = 0, bytes = 0;          // pixels and plane bytes of a line
  int lines = 0;                      // lines read into the block
  std::unique_ptr<uint32_t[]> pixels;  // kBlock lines of packed device pixels, each read before use
  const uint32_t* view = nullptr;      // the block's lines: in pixels, or where they arrived
  std::vector<uint8_t> bits;          // [plane][line][bytes]
  uint8_t* Plane(int p, int j) { return &bits[(static_cast<size_t>(p) * kBlock + j) * bytes]; }
};

// Dithers byte channel[p] of every pixel of the block into plane p with
// h[p]: all planes on this thread when joint, else one thread per plane.
void DitherBlock(Block& b, int y0, HalftoneState* const* h, const int* channel, int n, bool joint) {
  std::vector<std::thread> workers;
  for (int first = 0; first < n; first += joint ? n : 1) {
    auto work = [&b, y0, h, channel, first, count = joint ? n : 1] {
      HalftoneState* by_byte[4] = {};
      for (int p = first; p < first + count; ++p) by_byte[channel[p]] = h[p];
      for (int j = 0; j < b.lines; ++j) {
        uint8_t* out[4] = {};
        for (int p = first; p < first + count; ++p) {
          out[channel[p]] = b.Plane(p, j);
          if (!h[p]) std::memset(out[channel[p]], 0, b.bytes);  // no halftoner: a blank plane
        }
        DT_DitherPlanes(by_byte, y0 + j,
                        reinterpret_cast<const uint8_t*>(&b.view[static_cast<size_t>(j) * b.width]),
                        b.width, out);
      }
    };
    if (joint)
      work();
    else
      workers.emplace_back(work);
  }
  for (std::thread& t : workers) t.join();
}

// The raster lines of the standard driver.
int StdLines(int halftone, bool mono, bool packed) {
  const int W = Page.width;
  const int L = (W + 7) / 8;
  Planes planes;
  const int nplanes = mono ? 1 : halftone == 1 ? 4 : 3;
  if (halftone != 2)
    for (int i = 0; i < nplanes; ++i) {
      planes.h[i] = NewHalftoner(halftone, W);
      if (!planes.h[i] && halftone != 3) return 4;
    }
  char hv[16], hw[16];
  int hl = snprintf(hv, sizeof hv, "\x1b*b%dV", L);
  snprintf(hw, sizeof hw, "\x1b*b%dW", L);
  std::vector<uint8_t> line, row, scratch;
  if (halftone == 2) {
    pddrv::LineReader reader;
    for (int y = 0; y < Page.lines; ++y) {
      const uint32_t* pixels = reader.Line(y);
      if (!pixels) return reader.failed ? 4 : 0;
      const uint8_t* px = reinterpret_cast<const uint8_t*>(pixels);
      row.clear();
      if (mono) {
        // Byte 3 is the amount of ink; the grey palette maps a byte to its
        // own level, so the printer gets the level (white 255), not the ink.
        for (int x = 0; x < W; ++x) row.push_back(static_cast<uint8_t>(255 - px[4 * x + 3]));
      } else {
        for (int x = 0; x < W; ++x) row.insert(row.end(), px + 4 * x, px + 4 * x + 3);
      }
      line.clear();
      AddRow(&line, 'W', row.data(), static_cast<int>(row.size()), packed, &scratch);
      if (Put(line.data(), line.size())) return 4;
      PD_SetProgress(nullptr, y, Page.lines);
    }
    return 0;
  }
  // Three stages at once over a ring of blocks: this thread reads them, one
  // dithers them, one writes them in order.
  constexpr int kRing = 4;
  Block blocks[kRing];
  for (Block& b : blocks) {
    b.width = W;
    b.bytes = L;
    b.pixels.reset(new uint32_t[static_cast<size_t>(kBlock) * W]);
    b.bits.resize(static_cast<size_t>(nplanes) * kBlock * L);
  }
  const int mono_channel[1] = {3};
  const int colour_channels[4] = {0, 1, 2, 3};  // cyan, magenta, yellow, black
  const int* channels = mono ? mono_channel : colour_channels;
  HalftoneState* by_byte[4] = {};
  for (int p = 0; p < nplanes; ++p) by_byte[channels[p]] = planes.h[p];
  const bool joint = DT_PlanesSideBySide(by_byte, W) != 0;
  std::mutex mu;
  // One condition per waiting stage, so that a step wakes only the stage
  // behind it: the ditherer waits for reads, the writer for dithered
  // blocks, the reader for written ones (a free block).
  std::condition_variable to_dither, to_write, to_read;
  long read = 0, dithered = 0, written = 0;  // blocks through each stage
  bool read_done = false, dither_done = false, failed = false;
  auto wait = [&](std::condition_variable& cv, auto ready) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return failed || ready(); });
    return !failed;
  };
  auto wake_all = [&] {
    to_dither.notify_all();
    to_write.notify_all();
    to_read.notify_all();
  };
  auto advance = [&](long& stage, std::condition_variable& next, bool ok) {
    std::lock_guard lock(mu);
    if (ok) {
      ++stage;
      next.notify_one();
    } else {
      failed = true;
      wake_all();
    }
  };
  std::thread ditherer([&] {
    for (long i = 0; wait(to_dither, [&] { return read > i || read_done; }); ++i) {
      {
        std::lock_guard lock(mu);
        if (read == i) break;  // read_done and nothing more
      }
      Block& b = blocks[i % kRing];
      DitherBlock(b, static_cast<int>(i * kBlock), planes.h, channels, nplanes, joint);
      pddrv::DoneWith(static_cast<int>(i * kBlock) + b.lines);
      advance(dithered, to_write, true);
    }
    std::lock_guard lock(mu);
    dither_done = true;
    to_write.notify_all();
  });
  std::thread writer([&] {
    std::vector<uint8_t> out, packbuf;
    out.reserve(static_cast<size_t>(kBlock) * 3 * (hl + L));
    for (long i = 0; wait(to_write, [&] { return dithered > i || dither_done; }); ++i) {
      {
        std::lock_guard lock(mu);
        if (dithered == i) break;
      }
      Block& b = blocks[i % kRing];
      const int y0 = static_cast<int>(i * kBlock);
      out.clear();
      for (int j = 0; j < b.lines; ++j) {
        auto add = [&](const char* head, const uint8_t* d) {
          if (packed) {
            AddRow(&out, head[hl - 1], d, L, true, &packbuf);
            return;
          }
          out.insert(out.end(), head, head + hl);
          out.insert(out.end(), d, d + L);
        };
        if (mono) {
          add(hw, b.Plane(0, j));
        } else {
          uint8_t* c = b.Plane(0, j);
          uint8_t* m = b.Plane(1, j);
          uint8_t* ye = b.Plane(2, j);
          if (halftone == 1) {  // black made of all three inks
            const uint8_t* k = b.Plane(3, j);
            for (int x = 0; x < L; ++x) {
              c[x] |= k[x];
              m[x] |= k[x];
              ye[x] |= k[x];
            }
          }
          add(hv, ye);
          add(hv, m);
          add(hw, c);
        }
      }
      const bool ok = out.empty() || Put(out.data(), out.size()) == 0;
      if (ok)
        for (int j = 0; j < b.lines; ++j) PD_SetProgress(nullptr, y0 + j, Page.lines);
      advance(written, to_read, ok);
    }
  });
  for (long i = 0; wait(to_read, [&] { return i - written < kRing; }); ++i) {
    Block& b = blocks[i % kRing];
    const int y0 = static_cast<int>(i * kBlock);
    const int n = pddrv::ViewBlock(y0, kBlock, b.pixels.get(), &b.view);
    const bool ok = n >= 0;
    b.lines = std::max(n, 0);
    std::lock_guard lock(mu);
    if (!ok) failed = true;
    else if (b.lines > 0) ++read;
    // A short block (the last, or an abort) ends the page.
    if (ok && (b.lines < kBlock || y0 + b.lines >= Page.lines)) read_done = true;
    if (ok)
      to_dither.notify_one();
    else
      wake_all();
    if (!ok || read_done) break;
  }
  ditherer.join();
  writer.join();
  return failed ? 4 : 0;
}

int HP_RTL_STD(int op) {
  const bool mono = ModeIs("Mono");
  const int ht = Profile.halftone;
  if (op == 1) {
    LPR_DIRECT = 1;
    int cv = mono ? CV_GRAY : ht == 0 || ht == 3 ? CV_CMY : ht == 1 ? CV_CMYK : ht == 2 ? CV_RGB : -1;
    if (cv >= 0) SetColorConversion(cv, Profile.gamma, Profile.contrast, Profile.max_density);
    return 0;
  }
  if (op != 2) return 0;
  // A halftone kind without a raster set-up prints nothing: an error, not a success.
  if (ht < 0 || ht > 3) return 7;
  const bool encad = ModeIs("Encad");
  int e = 0;
  if (encad) {
    e |= PutText("\x1b" "E\x1b%1A\x1b&a1N\x1b*b0M");
  } else {
    e |= PjlJob();
    if (mono) {
      e |= PutText("@PJL SET RENDERMODE = GRAYSCALE\n");
    } else {
      e |= PutText("@PJL SET RENDERMODE = COLOR\n@PJL SET COLORSPACE = DEVICERGB\n"
                   "@PJL SET COLORSPACE = DEVICE\n@PJL SET RENDERINTENT = COLORIMETRIC\n");
    }
    e |= PutText("@PJL SET PRINTAREA = INKEDAREA\n");
    e |= Putf("@PJL SET RESOLUTION = %d\n", PR_Res);
    e |= Frame(0);
  }
  const int W = Page.width, L = (W + 7) / 8;
  static const uint8_t kCidColour[6] = {0, 0, 3, 8, 8, 8};
  static const uint8_t kCidMono[6] = {0, 1, 1, 0, 0, 0};
  static const uint8_t kCidContone[6] = {0, 3, 0, 8, 8, 8};
  static const uint8_t kCidGrey[6] = {0, 1, 8, 0, 0, 0};
  int line_bytes = 0;
  auto hdr = [](int n) {
    char b[24];
    return snprintf(b, sizeof b, "\x1b*b%dW", n);
  };
  if (ht != 2 && !mono) {
    e |= PutText("\x1b*v6W") | Put(kCidColour, 6);
    e |= PutText("\x1b*v0a255b255c4I\x1b*v255a0b255c2I\x1b*v255a255b0c1I\x1b*v255a0b0c3I"
                 "\x1b*v0a255b0c5I\x1b*v0a0b255c6I\x1b*v0a0b0c7I\x1b*v255a255b255c0I");
    line_bytes = 3 * (hdr(L) + L);
  } else if (ht != 2) {
    e |= PutText("\x1b*v6W") | Put(kCidMono, 6);
    // A set bit is a dot of ink: index 1 prints black, index 0 leaves the paper white.
    e |= PutText("\x1b*v255a255b255c0I\x1b*v0a0b0c1I");
    line_bytes = hdr(L) + L;
  } else if (!mono) {
    e |= PutText("\x1b*v6W") | Put(kCidContone, 6);
    line_bytes = hdr(3 * W) + 3 * W;
  } else {
    e |= PutText("\x1b*v6W") | Put(kCidGrey, 6);
    for (int i = 0; i < 256; ++i) e |= Putf("\x1b*v%da%db", i, i) | Putf("%dc%dI", i, i);
    line_bytes = hdr(W) + W;
  }
  e |= Putf("\x1b*r%dS", W) | Putf("\x1b*t%dR", PR_Res);
  if (encad) {
    e |= Putf("\x1b*t5698r25p%dV", Profile.quality + 10);
    if (PR_Res == 300 || PR_Res == 600) e |= Putf("\x1b*t5698r0p%dV", PR_Res == 300 ? 0 : 3);
  }
  const bool packed = PackRows();
  e |= PutText(packed ? "\x1b*b2M\x1b*r1A" : "\x1b*b0M\x1b*r1A");
  if (e) return 4;
  if (LPR_Start(static_cast<long long>(line_bytes) * Page.lines + 30) != 0) return ht == 2 ? 3 : 4;
  int r = StdLines(ht, mono, packed);
  if (r) return r;
  return Put(kTrailer, 30) ? 4 : 0;
}

int HP_RTL_CRD(int op) {
  const int ht = Profile.halftone;
  if (op == 1) {
    LPR_DIRECT = 1;
    int cv = ht == 0 || ht == 3 ? CV_CMY : ht == 1 ? CV_CMYK : -1;
    if (cv >= 0) SetColorConversion(cv, Profile.gamma, Profile.contrast, Profile.max_density);
    return 0;
  }
  if (op != 2) return 0;
  if (ht != 0 && ht != 1 && ht != 3) return 7;
  int e = PjlJob();
  e |= PutText("@PJL SET PRINTAREA = INKEDAREA\n@PJL SET RENDERMODE = COLOR\n"
               "@PJL SET COLORSPACE = DEVICERGB\n@PJL SET COLORSPACE = DEVICE\n"
               "@PJL SET RENDERINTENT = COLORIMETRIC\n@PJL SET ORIENTATION = PORTRAIT\n"
               "@PJL SET MARGINS = NORMAL\n");
  e |= Frame(1);
  const int W2 = 2 * Page.width, L = (W2 + 7) / 8;
  e |= Putf("\x1b*r%dS", W2) | Putf("\x1b*t%dR", PR_Res) | Putf("\x1b*g%dW", 52);
  uint8_t crd[52] = {7, 6, 1, 0};
  const uint8_t comp[6] = {0, 1, 2, 3, 0x34, 0x35};
  for (int i = 0; i < 6; ++i) {
    const uint8_t rec[8] = {0x04, 0xB0, 0x02, 0x58, 0x00, 0x02, 0x01, comp[i]};
    std::memcpy(crd + 4 + 8 * i, rec, 8);
  }
  const bool packed = PackRows();
  e |= Put(crd, sizeof crd) | PutText(packed ? "\x1b*r1A\x1b*b2M" : "\x1b*r1A\x1b*b0M");
  if (e) return 4;
  char hv[16];
  const int hl = snprintf(hv, sizeof hv, "\x1b*b%dV", L);
  if (LPR_Start((4LL * (L + hl) + 10) * Page.lines + 30) != 0) return 4;
  Planes planes;
  for (int i = 0; i < 4; ++i) {
    planes.h[i] = NewHalftoner(ht, W2);
    if (!planes.h[i] && ht != 3) return 4;
  }
  std::vector<uint32_t> dbl(W2);
  std::vector<uint8_t> plane[4];
  for (auto& p : plane) p.resize(L + 1);
  std::vector<uint8_t> line, scratch;
  // Cyan, magenta and yellow into planes 1 to 3; black, of the error
  // diffusion only, into plane 0. A plane without a halftoner stays blank.
  HalftoneState* const used[4] = {planes.h[0], planes.h[1], planes.h[2], ht == 1 ? planes.h[3] : nullptr};
  uint8_t* const out[4] = {plane[1].data(), plane[2].data(), plane[3].data(), plane[0].data()};
  pddrv::LineReader reader;
  for (int y = 0; y < Page.lines; ++y) {
    const uint32_t* src = reader.Line(y);
    if (!src) break;
    for (int c = 0; c < 4; ++c)
      if (!used[c]) std::memset(out[c], 0, L);  // the black rule wrote into it
    for (int x = 0; x < Page.width; ++x) dbl[2 * x] = dbl[2 * x + 1] = src[x];
    DT_DitherPlanes(used, y, reinterpret_cast<const uint8_t*>(dbl.data()), W2, out);
    pddrv::BlackRule(plane[1].data(), plane[2].data(), plane[3].data(), plane[0].data(), L);
    line.clear();
    for (int p = 0; p < 4; ++p) {  // black, cyan, magenta, yellow
      if (packed) {
        AddRow(&line, 'V', plane[p].data(), L, true, &scratch);
        continue;
      }
      line.insert(line.end(), hv, hv + hl);
      line.insert(line.end(), plane[p].begin(), plane[p].begin() + L);
    }
    const char tail[] = "\x1b*b0V\x1b*b0W";
    line.insert(line.end(), tail, tail + 10);
    if (Put(line.data(), line.size())) return 4;
    PD_SetProgress(nullptr, y, Page.lines);
  }
  if (reader.failed) return 4;
  return Put(kTrailer, 30) ? 4 : 0;
}

}  // namespace

int HP_RTL(int op) {
  if (strncmp(PD_Rq.mode, "Model 5xxx", sizeof PD_Rq.mode) == 0 && Profile.halftone != 2)
    return HP_RTL_CRD(op);
  return HP_RTL_STD(op);
}

int EN_RTL(int op) {
  snprintf(PD_Rq.mode, sizeof PD_Rq.mode, "Encad");
  return HP_RTL_STD(op);
}
