// Fixtures and an HP RTL decoder written from the published command set:
// ESC followed by a parameterised command (group character, then values each
// ended by a parameter letter, lower case chaining and upper case ending),
// transfer-raster commands carrying their byte count of data, PJL lines
// between the universal exit language sequences, and HP-GL/2 text between
// "ESC %1B" and "ESC %1A".
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "testsupport/pd_testkit.h"
#include "zef/zef.h"

namespace pdtest {

// The index depends only on x, y and colours, so equal arguments give equal designs. With 16
// colours, x = 14 and y = 5 give (2 + 1 + 70) % 16 = 9. An image with pixels needs colours of at
// least 1, being the divisor.
Design Pattern(int width, int height, int colours) {
  Design d;
  d.width = width;
  d.height = height;
  for (int i = 0; i < colours; ++i) {
    // Each palette entry takes four bytes: a zero, then three colour bytes. Entry 3 becomes 0, 35,
    // 211, 162.
    d.palette.push_back(0);
    d.palette.push_back(static_cast<uint8_t>((i * 97) & 255));
    d.palette.push_back(static_cast<uint8_t>((i * 57 + 40) & 255));
    d.palette.push_back(static_cast<uint8_t>(255 - (i * 31) % 256));
  }
  d.index.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      d.index[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>((x / 7 + y / 5 + x * y) % colours);
  return d;
}

// Shared body of WriteDesign and WriteRGB. The info fields go in before ZEF_WriteInfo, then the
// lines follow from top to bottom; a failing step closes the file and returns false.
static bool Write(const Design& d, const std::string& path, bool rgb) {
  ZefFile* f = ZEF_Open(path.c_str(), rgb ? "w,tif" : "w,xpf");
  if (!f) return false;
  f->info->width = d.width;
  f->info->height = d.height;
  f->info->resolution = d.ppm;
  f->info->brick_shift = d.brick_shift;
  f->info->colors = rgb ? 0 : static_cast<int>(d.palette.size() / 4);
  f->info->color_table = rgb ? nullptr : const_cast<uint8_t*>(d.palette.data());
  if (rgb) ZEF_SetImageType(f, ZEF_TYPE_RGB);
  if (ZEF_WriteInfo(f) != 0) {
    ZEF_Close(f);
    return false;
  }
  std::vector<uint8_t> line(static_cast<size_t>(d.width) * 3);
  for (int y = 0; y < d.height; ++y) {
    int r;
    if (rgb) {
      // The + 1 steps over the leading byte of the palette entry, so just its three colour bytes
      // reach the line.
      for (int x = 0; x < d.width; ++x)
        std::memcpy(&line[static_cast<size_t>(x) * 3], &d.palette[d.Colour(x, y) * 4 + 1], 3);
      r = ZEF_WriteRGBLine(f, line.data());
    } else {
      r = ZEF_WriteIndexLine(f, d.index.data() + static_cast<size_t>(y) * d.width);
    }
    if (r != 0) {
      ZEF_Close(f);
      return false;
    }
  }
  // The result of closing counts too, so an error reported at that point is not taken for success.
  return ZEF_Close(f) == 0;
}

bool WriteDesign(const Design& d, const std::string& path) { return Write(d, path, false); }
bool WriteRGB(const Design& d, const std::string& path) { return Write(d, path, true); }

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps a leading slash
// from yielding an empty name. Results are ignored, since levels that already exist make mkdir
// fail.
static void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

std::string TempFolder() {
  std::string t = OS_GetPathName(OS_PATH_TEMP);
  MakeDirs(t);
  return t;
}

// The subfolders are made on each call, so WriteTable and WritePreset can open their files without
// preparing anything first.
std::string SharedFolder() {
  std::string s = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora";
  MakeDirs(s + "/spool");
  MakeDirs(s + "/gamut");
  return s;
}

PdPrinter Printer(const char* name, const char* driver, const char* mode, char port,
                  const char* address) {
  // Zeroing first gives unset fields a fixed value, which matters because WriteTable stores the
  // record byte for byte. The snprintf calls cut overlong text to the field and still terminate
  // it.
  PdPrinter p{};
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.driver, sizeof p.driver, "%s", driver);
  snprintf(p.mode, sizeof p.mode, "%s", mode);
  p.dpi = 300;
  p.port_type = port;
  snprintf(p.port_address, sizeof p.port_address, "%s", address);
  return p;
}

// Builds the whole fixed-size list in memory: the letter 'I', then the records packed from offset
// 1, so record 2 starts at 1 + 2 * PD_PRINTER_BYTES. Unused slots stay zero. The caller passes no
// more printers than the list has room for.
bool WriteTable(const std::vector<PdPrinter>& printers, int mode) {
  std::vector<uint8_t> bytes(PD_PRINTER_LIST_BYTES, 0);
  bytes[0] = 'I';
  for (size_t i = 0; i < printers.size(); ++i)
    std::memcpy(&bytes[1 + i * PD_PRINTER_BYTES], &printers[i], PD_PRINTER_BYTES);
  std::string path = SharedFolder() + "/PrinterList";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that it runs even after a short write.
  ok = fclose(f) == 0 && ok;
  // Setting the mode afterwards makes it exact, whatever the umask is and even when the file
  // existed before.
  chmod(path.c_str(), static_cast<mode_t>(mode));
  return ok;
}

// Stores the preset as the raw bytes of PdPreset in gamut/<printer id>/<profile>.cfg. The folder
// name comes from PD_PrinterID, so p must carry the same identity as the printer the test prints
// to.
bool WritePreset(const PdPrinter& p, const char* profile, int halftone, int gamma, int contrast,
                 int max_density, int quality) {
  char id[256];
  PD_PrinterID(p, id, sizeof id);
  std::string folder = SharedFolder() + "/gamut/" + id;
  MakeDirs(folder);
  PdPreset preset{};
  snprintf(preset.name, sizeof preset.name, "%s", profile);
  preset.gamma = static_cast<int16_t>(gamma);
  preset.contrast = static_cast<int16_t>(contrast);
  preset.max_density = static_cast<int16_t>(max_density);
  preset.quality = static_cast<int16_t>(quality);
  preset.halftone = static_cast<int16_t>(halftone);
  FILE* f = fopen((folder + "/" + profile + ".cfg").c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(&preset, sizeof preset, 1, f) == 1;
  return fclose(f) == 0 && ok;
}

// Copies printer, driver and mode from p, so a request agrees with the record that WriteTable
// stores for the same p. Fields not set here stay zero; dpi and paper sizes must fit 16 bits.
PrintRequest Request(const PdPrinter& p, const char* profile, const std::string& page, int paper_w,
                     int paper_h, int dpi) {
  PrintRequest r{};
  r.order = PR_ORDER_MARK;
  snprintf(r.job_name, sizeof r.job_name, "test job");
  snprintf(r.printer, sizeof r.printer, "%s", p.name);
  snprintf(r.driver, sizeof r.driver, "%s", p.driver);
  snprintf(r.mode, sizeof r.mode, "%s", p.mode);
  snprintf(r.profile, sizeof r.profile, "%s", profile);
  r.dpi = static_cast<int16_t>(dpi);
  r.copies = 1;
  snprintf(r.page_path, sizeof r.page_path, "%s", page.c_str());
  snprintf(r.client_addr, sizeof r.client_addr, "127.0.0.1");
  snprintf(r.user, sizeof r.user, "tester");
  r.columns = 1;
  r.rows = 1;
  r.colourway[0] = 1;
  r.paper_width = static_cast<int16_t>(paper_w);
  r.paper_height = static_cast<int16_t>(paper_h);
  r.image_height = 3;  // scale mode 3: one image pixel per device pixel
  return r;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// Walks the stream once with i as the read position. Truncated or unknown input returns false, and
// out then keeps whatever was decoded up to that point.
bool DecodeRTL(const std::vector<uint8_t>& b, Raster* out) {
  *out = Raster{};
  const size_t n = b.size();
  size_t i = 0;
  // Planes of the row being received: V adds one, W adds the last and moves the set to out->rows.
  std::vector<std::vector<uint8_t>> planes;
  bool hpgl = false;
  while (i < n) {
    if (hpgl) {  // HP-GL/2 text up to the next escape
      while (i < n && b[i] != 0x1b) ++i;
      // The escape itself is left unread, so the next round parses it as an ordinary command.
      hpgl = false;
      continue;
    }
    // This is tested just where a command may start. Raster data is skipped by its byte count, so
    // an '@' inside it is not seen here.
    if (b[i] == '@') {  // a PJL line
      size_t e = i;
      while (e < n && b[e] != '\n') ++e;
      std::string line(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(e));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "@PJL EOJ") out->eoj = true;
      out->pjl += line + "\n";
      // Without a final newline e equals n, and i = n + 1 still ends the outer loop.
      i = e + 1;
      continue;
    }
    if (b[i] != 0x1b || i + 1 >= n) return false;
    ++i;
    if (b[i] == 'E') {  // reset
      ++i;
      continue;
    }
    const char group0 = static_cast<char>(b[i++]);
    if (group0 == '%') {
      // "%-12345X" universal exit, "%1B" to HP-GL/2, "%1A" back to RTL.
      size_t s = i;
      while (i < n && (b[i] == '-' || (b[i] >= '0' && b[i] <= '9'))) ++i;
      if (i >= n) return false;
      const char t = static_cast<char>(b[i++]);
      // The end i - 1 leaves out the terminating letter, so v holds the number alone, such as
      // "-12345".
      std::string v(b.begin() + static_cast<long>(s), b.begin() + static_cast<long>(i - 1));
      if (t == 'B') hpgl = true;
      else if (!(t == 'X' && v == "-12345") && !(t == 'A')) return false;
      continue;
    }
    if (i >= n) return false;
    const char group = static_cast<char>(b[i++]);
    // For ESC *b2m5W, "2m" stores 2 under "*bM" and the lower-case letter keeps the loop going;
    // "5W" then takes five data bytes and the upper-case letter ends the command.
    for (;;) {  // values with parameter letters, chained until an upper-case one
      size_t s = i;
      if (i < n && (b[i] == '-' || b[i] == '+')) ++i;
      while (i < n && ((b[i] >= '0' && b[i] <= '9') || b[i] == '.')) ++i;
      if (i >= n) return false;
      const char p = static_cast<char>(b[i++]);
      // A letter without digits counts as 0, and strtol stops at a point, so "2.5" gives 2.
      long v = s == i - 1 ? 0 : strtol(std::string(b.begin() + static_cast<long>(s), b.begin() + static_cast<long>(i - 1)).c_str(), nullptr, 10);
      // Clearing bit 0x20 folds 'm' to 'M', so a parameter has the same key whether it chains or
      // ends the command.
      const char P = static_cast<char>(p & ~0x20);
      // Stored before it is acted on, so later parameters and commands can look it up, as the
      // raster transfer does with "*bM".
      out->values[std::string{group0, group, P}] = v;
      if (group0 == '*' && group == 'b' && (P == 'V' || P == 'W')) {
        // The count is checked against the bytes left before any data is touched; i already stands
        // on the first data byte.
        if (v < 0 || static_cast<size_t>(v) > n - i) return false;
        // If no method was sent, the lookup creates the entry as 0, which means plain bytes.
        const long method = out->values["*bM"];
        if (method == 2) {  // TIFF PackBits
          std::vector<uint8_t> row;
          // A control byte below 128 copies the next c + 1 bytes, one above 128 repeats the next
          // byte 257 - c times, and 128 does nothing. So 02 41 42 43 FE 00 unpacks to 41 42 43 00
          // 00 00.
          for (size_t k = i, e = i + static_cast<size_t>(v); k < e;) {
            const int c = b[k++];
            if (c < 128) {
              // A literal run has to end inside this transfer, or it would swallow bytes of the
              // following command.
              if (static_cast<size_t>(c) + 1 > e - k) return false;
              row.insert(row.end(), b.begin() + static_cast<long>(k), b.begin() + static_cast<long>(k + c + 1));
              k += static_cast<size_t>(c) + 1;
            } else if (c > 128) {
              if (k >= e) return false;
              row.insert(row.end(), static_cast<size_t>(257 - c), b[k++]);
            }
          }
          planes.push_back(std::move(row));
        } else if (method == 0) {
          planes.emplace_back(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + v));
        } else {
          return false;
        }
        i += static_cast<size_t>(v);
        if (P == 'W') {
          out->rows.push_back(std::move(planes));
          // A moved-from vector has no promised content, so clear makes it surely empty for the
          // next row.
          planes.clear();
        }
      } else if (group0 == '*' && group == 'v' && P == 'W') {
        if (v < 0 || static_cast<size_t>(v) > n - i) return false;
        out->cid.assign(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + v));
        i += static_cast<size_t>(v);
      } else if (group0 == '*' && group == 'g' && P == 'W') {
        if (v < 0 || static_cast<size_t>(v) > n - i) return false;
        // The content is skipped; only the fact that such a block came is kept.
        out->crd = 1;
        i += static_cast<size_t>(v);
      } else if (group0 == '*' && group == 'v' && P == 'I') {
        // The entry takes the latest A, B and C values, so they must come before I: ESC
        // *v255a0b0c3I sets palette[3] to 255, 0, 0.
        out->palette[v] = {static_cast<int>(out->values["*vA"]), static_cast<int>(out->values["*vB"]),
                           static_cast<int>(out->values["*vC"])};
      } else if (group0 == '*' && group == 'r' && P == 'S') {
        out->width = static_cast<int>(v);
      } else if (group0 == '*' && group == 't' && P == 'R') {
        out->resolution = static_cast<int>(v);
      } else if (group0 == '*' && group == 'r' && P == 'C') {
        out->ended = true;
      }
      // Tests p as received, since the folded P no longer tells chaining from ending.
      if (p >= 'A' && p <= 'Z') break;
    }
  }
  // Planes of a row ended by V alone (the CRD rows end with two empty planes).
  if (!planes.empty()) out->rows.push_back(std::move(planes));
  return true;
}

}  // namespace pdtest
