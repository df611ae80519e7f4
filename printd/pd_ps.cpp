// PostScript drivers: each page a small PostScript program around an image,
// level 1 with hexadecimal data or level 2 with RunLength and ASCII85 data.
// "PostScript" prints plain pages, "ColorPass" level-2 pages with a page-size
// and media set-up (or, mode "Direct", a page of fixed length streamed over
// LPR), "TekPhaser" a job preamble and a level-2 page with a page-size set-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "printd/pd_driver_internal.h"
#include "printd/printd.h"

char PS_Options[16];
const char* const PS_Tmode[2] = {
    "{ currentfile picstr readhexstring pop }\n",
    "{ currentfile /ASCII85Decode filter /RunLengthDecode filter picstr readstring pop }\n"};

namespace {

constexpr char kTrailer[] = "\nshowpage\n\x04";

int Text(const char* t) { return PS_Write(t, 0, 0); }
int Textf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int Textf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0 || n >= static_cast<int>(sizeof buf)) return 4;
  return PS_Write(buf, n, 0);
}

void AppendHex(std::vector<uint8_t>& out, const uint8_t* in, int n) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < n; ++i) {
    out.push_back(static_cast<uint8_t>(kDigits[in[i] >> 4]));
    out.push_back(static_cast<uint8_t>(kDigits[in[i] & 15]));
    if (i % 37 == 36 || i == n - 1) {
      out.push_back('\n');
      out.push_back('\r');
    }
  }
}

// ASCII85 of n bytes: five characters a group of four, "z" (or "z" and four
// spaces when fixed) for a group of zeros, r + 1 characters for a last group
// of r bytes, a line feed once a line holds more than 70 characters, "~>\n".
void AppendA85(std::vector<uint8_t>& out, const uint8_t* in, int n, bool fixed) {
  int col = 0;
  for (int i = 0; i < n; i += 4) {
    const int r = n - i < 4 ? n - i : 4;
    uint32_t v = 0;
    for (int j = 0; j < 4; ++j) v = v << 8 | (j < r ? in[i + j] : 0);
    if (v == 0 && r == 4) {
      out.push_back('z');
      if (fixed) out.insert(out.end(), 4, ' ');
      col += fixed ? 5 : 1;
    } else {
      char c[5];
      for (int j = 4; j >= 0; --j) {
        c[j] = static_cast<char>('!' + v % 85);
        v /= 85;
      }
      out.insert(out.end(), c, c + r + 1);
      col += r + 1;
    }
    if (col > 70) {
      out.push_back('\n');
      col = 0;
    }
  }
  out.push_back('~');
  out.push_back('>');
  out.push_back('\n');
}

// Bytes AppendA85 writes for n bytes in fixed form (independent of the data).
long long A85FixedLength(int n) {
  long long len = 0;
  int col = 0;
  for (int i = 0; i < n; i += 4) {
    const int r = n - i < 4 ? n - i : 4;
    const int chars = r == 4 ? 5 : r + 1;
    len += chars;
    col += chars;
    if (col > 70) {
      ++len;
      col = 0;
    }
  }
  return len + 3;
}

bool Is(const char* mode) { return pddrv::ModeIs(mode); }

double Scale() { return PR_Res / 72.0; }

// The printer's job password for the Tektronix preamble: one character kept
// in the protected printer configuration ("jobpassword" beside the printer's
// presets, readable by this account alone); "0" when none is configured.
char JobPassword() {
  int fd = PD_OpenPrinterFile("jobpassword");
  if (fd < 0) return '0';
  struct stat st;
  char buf[4] = {};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
      (st.st_uid == 0 || st.st_uid == geteuid()))
    n = read(fd, buf, sizeof buf);
  close(fd);
  if (n < 1 || (n > 1 && buf[1] != '\n') || !isalnum(static_cast<unsigned char>(buf[0]))) return '0';
  return buf[0];
}

// Origin of the image: left edge and top, in points.
struct Origin {
  double x0, top;
};

// The head shared by the level-2 and grey pages; origin out.
int Head(int level, Origin* o) {
  const double s = Scale();
  const int w = Page.width, h = Page.lines;
  int e = Textf("%%!PS-Adobe-%d.0\n", level + 1);
  o->x0 = 18;
  // 18 points in from the page's top edge, as from its left: the top row
  // of the design stays on the sheet.
  o->top = PR_Szy / s - 18;
  if (strcmp(PS_Options, "Tektronix") == 0) {
    e |= Text("%%BeginSetup\n[{\n");
    e |= Textf("<< /PageSize [%d %d] ", static_cast<int>(w / s + 108), static_cast<int>(h / s + 108));
    e |= Text(" /ImagingBBox null >> setpagedevice\n} stopped cleartomark\n%%EndSetup\n\n");
    o->x0 = 72;
    o->top = h / s + 108 - 36;
  }
  if (strcmp(PS_Options, "ColorPass") == 0) {
    // The media type is a string; the page is set to the image and 18
    // points round it, so the image's top stands 18 points below the page's.
    const bool a3 = PD_Rq.paper_width > 210 || PD_Rq.paper_height > 297;
    e |= Text("%%BeginSetup\n[{\n");
    e |= Textf("<< /PageSize [%d %d] /MediaType (%s) ", static_cast<int>(w / s + 36), static_cast<int>(h / s + 36),
               a3 ? "a3" : "a4");
    e |= Text(" /ImagingBBox null >> setpagedevice\n} stopped cleartomark\n%%EndSetup\n\n");
    o->top = h / s + 18;
  }
  e |= Text("initgraphics\n");
  e |= Textf("/#copies %d def\n", PD_Rq.copies > 0 ? PD_Rq.copies : 1);
  return e ? 4 : 0;
}

// One band of image rows: translate, scale, size and matrix.
int BandHead(const Origin& o, double top, int rows) {
  const double s = Scale();
  const int w = Page.width;
  int e = Text("initgraphics\n");
  e |= Textf("%.2f %.2f translate\n", o.x0, top - rows / s);
  e |= Textf("%.2f %.2f scale\n", w / s, rows / s);
  e |= Textf("%d %d 8\n", w, rows);
  e |= Textf("[%d 0 0 %d 0 %d]\n", w, -rows, rows);
  return e;
}

// The grey page: one-inch bands of brightness (255 minus byte 3).
int PS_Gray(int level) {
  Origin o;
  if (Head(level, &o)) return 4;
  const int w = Page.width, h = Page.lines, band = PR_Res > 0 ? PR_Res : 72;
  if (Textf("/picstr %d string def\n", w)) return 4;
  std::vector<uint8_t> grey(static_cast<size_t>(w));
  pddrv::LineReader reader;
  double top = o.top;
  for (int y0 = 0; y0 < h; y0 += band, top -= 72) {
    const int rows = h - y0 < band ? h - y0 : band;
    if (BandHead(o, top, rows) | Text(PS_Tmode[level - 1]) | Text("image\n")) return 4;
    for (int y = y0; y < y0 + rows; ++y) {
      const uint32_t* line = reader.Line(y);
      if (!line) return reader.failed ? 4 : 0;
      const uint8_t* px = reinterpret_cast<const uint8_t*>(line);
      for (int x = 0; x < w; ++x) grey[x] = static_cast<uint8_t>(255 - px[4 * x + 3]);
      if (PS_Write(grey.data(), w, level == 1 ? 4 : 2 | 1 | 8)) return 4;
      PD_SetProgress(nullptr, y, h);
    }
  }
  return Text(kTrailer) ? 4 : 0;
}

int PS1_Color() {
  const double s = Scale();
  const int w = Page.width, h = Page.lines;
  int e = Text("%!PS-Adobe-2.0\n") | Text("initgraphics\n") | Textf("/#copies %d def\n", PD_Rq.copies > 0 ? PD_Rq.copies : 1);
  e |= Textf("/picstr %d string def\n", 3 * w);
  e |= Textf("%.2f %.2f translate\n", 18.0, (PR_Szy - h) * 72.0 / PR_Res - 18);
  e |= Textf("%.2f %.2f scale\n", w / s, h / s);
  e |= Textf("%d %d 8\n", w, h) | Textf("[%d 0 0 %d 0 %d]\n", w, -h, h);
  e |= Text(PS_Tmode[0]) | Text("false 3\ncolorimage\n");
  if (e) return 4;
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(w));
  pddrv::LineReader reader;
  for (int y = 0; y < h; ++y) {
    const uint32_t* line = reader.Line(y);
    if (!line) return reader.failed ? 4 : 0;
    const uint8_t* px = reinterpret_cast<const uint8_t*>(line);
    for (int x = 0; x < w; ++x) std::memcpy(&rgb[3 * static_cast<size_t>(x)], px + 4 * x, 3);
    if (PS_Write(rgb.data(), 3 * w, 4)) return 4;
    PD_SetProgress(nullptr, y, h);
  }
  return Text(kTrailer) ? 4 : 0;
}

// Splits line y into its red, green and blue strings.
void Channels(const uint32_t* line, int w, std::vector<uint8_t>* ch) {
  const uint8_t* px = reinterpret_cast<const uint8_t*>(line);
  uint8_t* r = ch[0].data();
  uint8_t* g = ch[1].data();
  uint8_t* b = ch[2].data();
  for (int x = 0; x < w; ++x) {
    r[x] = px[4 * x];
    g[x] = px[4 * x + 1];
    b[x] = px[4 * x + 2];
  }
}

int PS2_Color() {
  Origin o;
  if (Head(2, &o)) return 4;
  const int w = Page.width, h = Page.lines, band = PR_Res > 0 ? PR_Res : 72;
  if (Textf("/picstrR %d string def\n", w) | Textf("/picstrG %d string def\n", w) |
      Textf("/picstrB %d string def\n", w))
    return 4;
  std::vector<uint8_t> ch[3];
  for (auto& c : ch) c.resize(static_cast<size_t>(w));
  pddrv::LineReader reader;
  double top = o.top;
  for (int y0 = 0; y0 < h; y0 += band, top -= 72) {
    const int rows = h - y0 < band ? h - y0 : band;
    int e = BandHead(o, top, rows);
    for (char c : {'R', 'G', 'B'})
      e |= Textf("{ currentfile /ASCII85Decode filter /RunLengthDecode filter picstr%c readstring pop }\n", c);
    if (e | Text("true 3\ncolorimage\n")) return 4;
    for (int y = y0; y < y0 + rows; ++y) {
      const uint32_t* line = reader.Line(y);
      if (!line) return reader.failed ? 4 : 0;
      Channels(line, w, ch);
      for (auto& c : ch)
        if (PS_Write(c.data(), w, 2 | 1 | 8)) return 4;
      PD_SetProgress(nullptr, y, h);
    }
  }
  return Text(kTrailer) ? 4 : 0;
}

// The ColorPass page of known length, streamed directly: fixed-width
// numbers and fixed-length ASCII85, so that the length announced is that of
// the bytes that follow, for every width.
int ColorPassDirect() {
  const double s = Scale();
  const int w = Page.width, h = Page.lines, band = PR_Res > 0 ? PR_Res : 72;
  const bool a3 = PD_Rq.paper_width > 210 || PD_Rq.paper_height > 297;
  int e = Text("%!PS-Adobe-3.0\n") | Text("%%BeginSetup\n[{\n");
  e |= Textf("<< /PageSize [%8d %8d] /MediaType (%s) ", static_cast<int>(w / s + 36), static_cast<int>(h / s + 36),
             a3 ? "a3" : "a4");
  e |= Text(" /ImagingBBox null >> setpagedevice\n} stopped cleartomark\n%%EndSetup\n\n");
  e |= Text("initgraphics\n") | Textf("/#copies %8d def\n", PD_Rq.copies > 0 ? PD_Rq.copies : 1);
  for (char c : {'R', 'G', 'B'}) e |= Textf("/picstr%c %8d string def\n", c, w);
  if (e) return 4;
  pddrv::LineReader reader;
  // Band heads have the same length whatever their numbers.
  auto band_head = [&](char* buf, size_t size, double top, int rows) {
    int n = snprintf(buf, size,
                     "initgraphics\n%12.2f %12.2f translate\n%12.2f %12.2f scale\n%8d %8d 8\n[%8d 0 0 %8d 0 %8d]\n",
                     18.0, top - rows / s, w / s, rows / s, w, rows, w, -rows, rows);
    for (char c : {'R', 'G', 'B'})
      n += snprintf(buf + n, size - static_cast<size_t>(n),
                    "{ currentfile /ASCII85Decode filter picstr%c readstring pop }\n", c);
    n += snprintf(buf + n, size - static_cast<size_t>(n), "true 3\ncolorimage\n");
    return n;
  };
  char head[1024];
  const int bands = (h + band - 1) / band;
  const long long length = static_cast<long long>(bands) * band_head(head, sizeof head, 0, 0) +
                           3LL * h * A85FixedLength(w) + static_cast<long long>(sizeof kTrailer - 1);
  if (LPR_Start(length) != 0) return 4;
  std::vector<uint8_t> ch[3];
  for (auto& c : ch) c.resize(static_cast<size_t>(w));
  double top = h / s + 18;
  for (int y0 = 0; y0 < h; y0 += band, top -= 72) {
    const int rows = h - y0 < band ? h - y0 : band;
    const int n = band_head(head, sizeof head, top, rows);
    if (PS_Write(head, n, 0)) return 4;
    for (int y = y0; y < y0 + rows; ++y) {
      const uint32_t* line = reader.Line(y);
      if (!line) return reader.failed ? 4 : 0;
      Channels(line, w, ch);
      for (auto& c : ch)
        if (PS_Write(c.data(), w, 8 | 16)) return 4;
      PD_SetProgress(nullptr, y, h);
    }
  }
  return Text(kTrailer) ? 4 : 0;
}

int TekPreamble() {
  const char pw = JobPassword();
  int e = Textf("%%!\x04\n/languagelevel where {pop languagelevel 2 ge {true (%c) startjob dup not ", pw);
  e |= Text("{/exitserver errordict/invalidaccess get exec}if}{false}ifelse}{false}ifelse\n");
  e |= Text("not {quit} if\nmark { 3 dict begin /HWResolution [300 300] def\n");
  e |= Text("/PostRenderingEnhance true def /PostRenderingEnhanceDetails 1 dict begin\n");
  e |= Text(Profile.quality == 1 ? "/OutputMode (Enhanced) def\n" : "/OutputMode (Standard) def\n");
  e |= Text("currentdict end def currentdict end setpagedevice } stopped cleartomark\n");
  e |= Textf("false (%c) startjob pop\n", pw);
  return e ? 4 : 0;
}

}  // namespace

// The first p in [from, end) with in[p] == in[p + 1], or end; in[end] must
// be readable. Eight pairs are compared at a time: a zero byte of the two
// words' difference is an equal pair, and the lowest flagged byte is always
// a true one.
static int NextEqualPair(const uint8_t* in, int from, int end) {
  int p = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (; p + 8 <= end; p += 8) {
      uint64_t a, b;
      std::memcpy(&a, in + p, 8);
      std::memcpy(&b, in + p + 1, 8);
      const uint64_t x = a ^ b;
      const uint64_t zero = (x - kOnes) & ~x & kHigh;
      if (zero) return p + std::countr_zero(zero) / 8;
    }
  }
  while (p < end && in[p] != in[p + 1]) ++p;
  return p;
}

// The count of bytes from in[i] on equal to it, at least 2 (in[i + 1] is
// known equal) and at most max; eight compared at a time.
static int RunLength(const uint8_t* in, int i, int max) {
  int run = 2;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t fill = 0x0101010101010101ull * in[i];
    for (; run + 8 <= max; run += 8) {
      uint64_t w;
      std::memcpy(&w, in + i + run, 8);
      if (w != fill) return run + std::countr_zero(w ^ fill) / 8;
    }
  }
  while (run < max && in[i + run] == in[i]) ++run;
  return run;
}

int PS_RunLengthEncode(const uint8_t* in, uint8_t* out, int n, int last) {
  int o = 0;
  for (int i = 0; i < n;) {
    if (i + 1 < n && in[i + 1] == in[i]) {
      const int run = RunLength(in, i, std::min(n - i, 128));
      out[o++] = static_cast<uint8_t>(257 - run);
      out[o++] = in[i];
      i += run;
      continue;
    }
    // A literal up to the next pair of equal bytes, 128 at most.
    const int end = std::min(i + 128, n - 1);
    const int p = i + 1 < end ? NextEqualPair(in, i + 1, end) : end;
    const int len = p < end ? p - i : std::min(128, n - i);
    out[o++] = static_cast<uint8_t>(len - 1);
    std::memcpy(out + o, in + i, static_cast<size_t>(len));
    o += len;
    i += len;
  }
  if (last) out[o++] = 128;
  return o;
}

int PS_Write(const void* data, int length, int flags) {
  const auto* in = static_cast<const uint8_t*>(data);
  if (length == 0) length = static_cast<int>(strlen(static_cast<const char*>(data)));
  if (length < 0) return 4;
  static std::vector<uint8_t> rle, out;
  if (flags & 2) {
    rle.resize(2 * static_cast<size_t>(length) + 2);  // a code per byte at worst
    length = PS_RunLengthEncode(in, rle.data(), length, flags & 1);
    in = rle.data();
  }
  out.clear();
  if (flags & 4) {
    AppendHex(out, in, length);
  } else if (flags & 8) {
    AppendA85(out, in, length, flags & 16);
  } else {
    return P_Write(in, static_cast<size_t>(length)) ? 4 : 0;
  }
  return P_Write(out.data(), out.size()) ? 4 : 0;
}

int PostScript(int op) {
  const bool l1m = Is("L1 Mono"), l2m = Is("L2 Mono"), l1c = Is("L1 Color"), l2c = Is("L2 Color");
  if (op == 1) {
    PS_Options[0] = 0;
    MULTICOPY = 1;
    if (l1m || l2m) SetColorConversion(CV_GRAY, Profile.gamma, Profile.contrast, Profile.max_density);
    if (l1c || l2c) SetColorConversion(CV_RGB, Profile.gamma, Profile.contrast, Profile.max_density);
    return 0;
  }
  if (op != 2) return 0;
  if (l1m || l2m) return PS_Gray(l1m ? 1 : 2);
  if (l1c) return PS1_Color();
  if (l2c) return PS2_Color();
  return pddrv::kDriverError;  // a mode of no PostScript flavour prints nothing
}

int ColorPass(int op) {
  if (op == 1) {
    snprintf(PS_Options, sizeof PS_Options, "ColorPass");
    MULTICOPY = 1;
    LPR_DIRECT = Is("Direct") ? 1 : 0;
    LPR_CONTROL = LPR_WAIT = 1;
    SetColorConversion(CV_RGB, Profile.gamma, Profile.contrast, Profile.max_density);
    return 0;
  }
  if (op != 2) return 0;
  if (Is("Standard")) return PS2_Color();
  if (Is("Direct")) return ColorPassDirect();
  return pddrv::kDriverError;
}

int TekPhaser(int op) {
  if (op == 1) {
    snprintf(PS_Options, sizeof PS_Options, "Tektronix");
    MULTICOPY = 1;
    SetColorConversion(CV_RGB, Profile.gamma, Profile.contrast, Profile.max_density);
    return 0;
  }
  if (op != 2) return 0;
  if (TekPreamble()) return 4;
  return PS2_Color();
}
