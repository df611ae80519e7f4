// PostScript drivers: every mode's page rendered by Ghostscript (png16m at
// the page's resolution, as a job server so that the end-of-job character
// and the Tektronix job commands act as on a printer) must equal the source
// page, with no error from Ghostscript; the set-up blocks must take effect
// (the rendered sheet has the size they ask for). The encoders are checked
// against the PostScript definitions of their formats.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "printd/printd.h"
#include "testsupport/pd_testkit.h"
#include "zef/zef.h"

namespace {

bool HaveGs() { return access("/usr/bin/gs", X_OK) == 0; }

struct Rendered {
  int status = -1;
  std::string err;
  struct Sheet {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  };
  std::vector<Sheet> sheets;
};

// Renders PostScript bytes with Ghostscript; size_pt > 0 fixes no media but
// gives the default sheet size.
Rendered Render(const std::vector<uint8_t>& ps, int res, int width_pt = 0, int height_pt = 0) {
  Rendered r;
  const std::string dir = pdtest::TempFolder() + "/gs";
  mkdir(dir.c_str(), 0777);
  for (int i = 1; i < 10; ++i) unlink((dir + "/p" + std::to_string(i) + ".png").c_str());
  std::ofstream(dir + "/page.ps", std::ios::binary).write(reinterpret_cast<const char*>(ps.data()),
                                                           static_cast<std::streamsize>(ps.size()));
  std::string cmd = "/usr/bin/gs -q -dBATCH -dNOPAUSE -dSAFER -dJOBSERVER -sDEVICE=png16m -r" + std::to_string(res);
  if (width_pt > 0)
    cmd += " -dDEVICEWIDTHPOINTS=" + std::to_string(width_pt) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(height_pt);
  cmd += " -sOutputFile=" + dir + "/p%d.png " + dir + "/page.ps 2>" + dir + "/err.txt </dev/null";
  const int st = system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::vector<uint8_t> err = pdtest::ReadAll(dir + "/err.txt");
  r.err.assign(err.begin(), err.end());
  for (int i = 1; i < 10; ++i) {
    ZefFile* f = ZEF_Open((dir + "/p" + std::to_string(i) + ".png").c_str(), "r");
    if (!f) break;
    Rendered::Sheet s;
    s.width = f->info->width;
    s.height = f->info->height;
    s.rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y)
      if (ZEF_ReadRGBLine(f, y, &s.rgb[static_cast<size_t>(y) * s.width * 3]) != 0) break;
    ZEF_Close(f);
    r.sheets.push_back(std::move(s));
  }
  return r;
}

PdPreset Preset(int quality = 0) {
  PdPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  p.quality = static_cast<int16_t>(quality);
  return p;
}

struct Source {
  pdtest::Design d;
  std::string path;
};
Source MakeSource(int w, int h) {
  Source s;
  s.d = pdtest::Pattern(w, h, 31);
  s.path = pdtest::TempFolder() + "/ps-page.xpf";
  EXPECT_TRUE(pdtest::WriteDesign(s.d, s.path));
  return s;
}

// Compares the image on the sheet at (x0, y0) pixels with the source: the
// device RGB (or its brightness for grey pages) within tolerance.
void ExpectImage(const Rendered::Sheet& sheet, const pdtest::Design& d, int x0, int y0, bool grey, int tolerance) {
  ASSERT_GE(sheet.width, x0 + d.width);
  ASSERT_GE(sheet.height, y0 + d.height);
  int worst = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const uint8_t* c = &d.palette[d.Colour(x, y) * 4];
      const uint32_t px = ConvertColor(c[1], c[2], c[3], 1);
      int want[3];
      for (int i = 0; i < 3; ++i) want[i] = grey ? 255 - static_cast<int>(px >> 24) : static_cast<int>((px >> (8 * i)) & 255);
      const uint8_t* got = sheet.At(x0 + x, y0 + y);
      for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
      ASSERT_LE(worst, tolerance) << "pixel " << x << "," << y;
    }
  // White round the image.
  if (x0 > 0) {
    EXPECT_EQ(sheet.At(x0 - 1, y0)[0], 255);
  }
  if (y0 > 0) {
    EXPECT_EQ(sheet.At(x0, y0 - 1)[1], 255);
  }
}

pdtest::Output PrintPs(const char* driver, const char* mode, const Source& s, int paper_w, int paper_h, int dpi,
                       int copies = 1, int quality = 0) {
  PdPrinter p = pdtest::Printer("PS", driver, mode, 'F', "");
  PrintRequest rq = pdtest::Request(p, "x", s.path, paper_w, paper_h, dpi);
  rq.copies = static_cast<uint8_t>(copies);
  return pdtest::PrintToFile(p, Preset(quality), rq);
}

TEST(PostScriptGs, PlainModesRenderTheSourcePage) {
  if (!HaveGs()) GTEST_SKIP() << "no Ghostscript";
  Source s = MakeSource(61, 100);  // two one-inch bands at 72 dpi
  struct Case {
    const char* mode;
    bool grey;
    int tolerance;
  } cases[] = {{"L1 Mono", true, 1}, {"L2 Mono", true, 1}, {"L1 Color", false, 1}, {"L2 Color", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    pdtest::Output o = PrintPs("PostScript", c.mode, s, 50, 60, 72, c.grey ? 1 : 2);
    ASSERT_EQ(o.result, 0);
    EXPECT_TRUE(MULTICOPY);
    const int szx = static_cast<int>(50 * 72 / 25.4), szy = static_cast<int>(60 * 72 / 25.4);
    // On a sheet of the paper's own size the image keeps the 18-point
    // margin at the top as at the left: its top row is on the page.
    Rendered r = Render(o.bytes, 72, szx, szy);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.sheets.size(), c.grey ? 1u : 2u);  // the copies made by the page program
    ExpectImage(r.sheets[0], s.d, 18, 18, c.grey, c.tolerance);
  }
}

TEST(PostScriptGs, ColorPassSetsItsPageAndRendersTheSource) {
  if (!HaveGs()) GTEST_SKIP() << "no Ghostscript";
  for (int w : {40, 37, 38, 39}) {  // the direct page's length for every width
    Source s = MakeSource(w, 90);
    for (const char* mode : {"Standard", "Direct"}) {
      SCOPED_TRACE(std::string(mode) + " width " + std::to_string(w));
      pdtest::Output o = PrintPs("ColorPass", mode, s, 220, 300, 72);
      ASSERT_EQ(o.result, 0);
      EXPECT_EQ(LPR_DIRECT, mode[0] == 'D');
      EXPECT_TRUE(LPR_CONTROL && LPR_WAIT);
      std::string text(o.bytes.begin(), o.bytes.end());
      EXPECT_NE(text.find("/MediaType (a3)"), std::string::npos);
      if (mode[0] == 'D') {
        EXPECT_EQ(o.announced_at + o.announced, static_cast<long long>(o.bytes.size()));
      }
      Rendered r = Render(o.bytes, 72);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(r.sheets.size(), 1u);
      // The set-up took effect: the sheet is the image and 18 points round it.
      EXPECT_EQ(r.sheets[0].width, w + 36);
      EXPECT_EQ(r.sheets[0].height, 90 + 36);
      ExpectImage(r.sheets[0], s.d, 18, 18, false, 1);
    }
  }
}

TEST(PostScriptGs, TekPhaserPreambleAndPageSetUp) {
  if (!HaveGs()) GTEST_SKIP() << "no Ghostscript";
  Source s = MakeSource(50, 325);  // 12 x 78 points at 300 dpi; two bands
  for (int quality : {0, 1}) {
    SCOPED_TRACE(quality);
    pdtest::Output o = PrintPs("TekPhaser", "", s, 100, 100, 300, 1, quality);
    ASSERT_EQ(o.result, 0);
    std::string text(o.bytes.begin(), o.bytes.end());
    EXPECT_NE(text.find(quality ? "/OutputMode (Enhanced) def" : "/OutputMode (Standard) def"), std::string::npos);
    Rendered r = Render(o.bytes, 300);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.sheets.size(), 1u);
    // Page of the image and 54 points round it (108 in all), 300 dpi.
    EXPECT_EQ(r.sheets[0].width, (12 + 108) * 300 / 72);
    EXPECT_EQ(r.sheets[0].height, (78 + 108) * 300 / 72);
    ExpectImage(r.sheets[0], s.d, 300, 150, false, 1);
  }
}

TEST(PostScript, TekPhaserJobPasswordComesFromTheProtectedConfiguration) {
  Source s = MakeSource(8, 8);
  PdPrinter p = pdtest::Printer("PS", "TekPhaser", "", 'F', "");
  char id[256];
  PD_PrinterID(p, id, sizeof id);
  const std::string folder = pdtest::SharedFolder() + "/gamut/" + id;
  mkdir(folder.c_str(), 0777);
  const std::string path = folder + "/jobpassword";
  auto preamble_password = [&] {
    pdtest::Output o = PrintPs("TekPhaser", "", s, 50, 50, 72);
    std::string t(o.bytes.begin(), o.bytes.end());
    const size_t at = t.find("false (");
    return at == std::string::npos ? std::string() : t.substr(at + 7, 1);
  };
  unlink(path.c_str());
  EXPECT_EQ(preamble_password(), "0");  // none configured
  std::ofstream(path) << "7\n";
  chmod(path.c_str(), 0600);
  EXPECT_EQ(preamble_password(), "7");
  chmod(path.c_str(), 0644);  // readable by others: not a protected configuration
  EXPECT_EQ(preamble_password(), "0");
  std::ofstream(path) << ")";  // would end the PostScript string
  chmod(path.c_str(), 0600);
  EXPECT_EQ(preamble_password(), "0");
  unlink(path.c_str());
}

TEST(PostScript, ModesWithoutAFlavourFail) {
  Source s = MakeSource(8, 8);
  pdtest::Output o = PrintPs("PostScript", "L3 Color", s, 50, 50, 72);
  EXPECT_EQ(o.result, 7);
  EXPECT_TRUE(o.bytes.empty());
  o = PrintPs("ColorPass", "Fast", s, 50, 50, 72);
  EXPECT_EQ(o.result, 7);
}

TEST(PostScript, Encoders) {
  uint8_t out[512];
  // 100 equal bytes: one repeat code and the end of data.
  std::vector<uint8_t> same(100, 0x42);
  ASSERT_EQ(PS_RunLengthEncode(same.data(), out, 100, 1), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{157, 0x42, 128}));
  // Literals and runs mixed, 128 at most each; decoded back by the format's rule.
  std::vector<uint8_t> mixed;
  for (int i = 0; i < 300; ++i) mixed.push_back(static_cast<uint8_t>(i < 150 ? i : 7));
  mixed.push_back(9);
  const int n = PS_RunLengthEncode(mixed.data(), out, static_cast<int>(mixed.size()), 1);
  std::vector<uint8_t> back;
  for (int i = 0; i < n;) {
    const int len = out[i++];
    if (len == 128) {
      EXPECT_EQ(i, n);
      break;
    }
    if (len < 128) {
      back.insert(back.end(), out + i, out + i + len + 1);
      i += len + 1;
    } else {
      back.insert(back.end(), static_cast<size_t>(257 - len), out[i++]);
    }
  }
  EXPECT_EQ(back, mixed);
  // The worst case: single bytes between pairs, four codes for three bytes.
  std::vector<uint8_t> worst;
  for (int i = 0; i < 120; ++i) worst.insert(worst.end(), {static_cast<uint8_t>(i), 200, 200});
  EXPECT_EQ(PS_RunLengthEncode(worst.data(), out, 360 - 240, 0), 160);
}

// The coding one byte at a time, as the format defines it.
static std::vector<uint8_t> PlainRunLength(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  const int n = static_cast<int>(in.size());
  for (int i = 0; i < n;) {
    int run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    int len = 1;
    while (i + len < n && len < 128 && !(i + len + 1 < n && in[i + len] == in[i + len + 1])) ++len;
    out.push_back(static_cast<uint8_t>(len - 1));
    out.insert(out.end(), in.begin() + i, in.begin() + i + len);
    i += len;
  }
  return out;
}

TEST(PostScript, RunLengthCodesEqualTheBytewiseCoding) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
  std::vector<std::vector<uint8_t>> rows;
  for (int n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 127, 128, 129, 130, 255, 256, 257, 1000}) {
    std::vector<uint8_t> noise(n), sparse(n), pairs(n);
    for (int i = 0; i < n; ++i) {
      noise[i] = next();
      sparse[i] = next() < 24 ? next() : 0;  // dithered rows: mostly blank
      pairs[i] = static_cast<uint8_t>(i / 2 % 3 == 0 ? 5 : i);  // pairs between literals
    }
    rows.insert(rows.end(), {noise, sparse, pairs, std::vector<uint8_t>(n, 0xff)});
  }
  // A pair at every offset of a long literal, and just past the 128-byte cap.
  for (int at = 0; at < 140; ++at) {
    std::vector<uint8_t> row(300);
    for (int i = 0; i < 300; ++i) row[i] = static_cast<uint8_t>(i * 7 + 1);
    row[at + 1] = row[at];
    rows.push_back(row);
  }
  // Runs of every length up to past the cap, ended by another byte or by the row.
  for (int len = 2; len < 140; ++len) {
    std::vector<uint8_t> row(3 + len, 9);
    row[0] = 1;
    rows.push_back(row);
    row.push_back(4);
    rows.push_back(row);
  }
  for (const auto& row : rows) {
    std::vector<uint8_t> out(2 * row.size() + 2);
    const int n = PS_RunLengthEncode(row.data(), out.data(), static_cast<int>(row.size()), 0);
    out.resize(n);
    ASSERT_EQ(out, PlainRunLength(row)) << "row of " << row.size();
  }
}

TEST(PostScript, HexLinesOfLevelOneColour) {
  // Width 100: 300 bytes a line, 600 digits in 8 lines of 74 and one of 8.
  Source s = MakeSource(100, 1);
  pdtest::Output o = PrintPs("PostScript", "L1 Color", s, 50, 50, 72);
  ASSERT_EQ(o.result, 0);
  std::string t(o.bytes.begin(), o.bytes.end());
  const size_t at = t.find("colorimage\n");
  ASSERT_NE(at, std::string::npos);
  std::vector<size_t> lengths;
  size_t i = at + 11;
  for (;;) {
    size_t e = t.find("\n\r", i);
    if (e == std::string::npos || t.compare(i, 4, "\nsho") == 0) break;
    lengths.push_back(e - i);
    i = e + 2;
    if (lengths.size() == 9) break;
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{74, 74, 74, 74, 74, 74, 74, 74, 8}));
  EXPECT_EQ(t.compare(i, 11, "\nshowpage\n\x04"), 0);
}

}  // namespace
