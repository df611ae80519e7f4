// Chart files other than the native ".xcd" (which the image-file library
// owns): the readers of Adobe Color Swatch files and spectral atlas files, and
// the reader and writer of chart text files. No state: each reader returns a
// new block that the caller owns, or null with errno set.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "platform/platform.h"
#include "zef/zef.h"

using charts::NewChart;
using charts::SetName;
using charts::Byte255;

const char* const ChartTextTypes[CHART_TEXT_TYPES] = {
    "Code,L,a,b", "Code;L;a;b", "Code L a b", "Code,R,G,B",
    "Code;R;G;B", "Code R G B", "L <tab> a <tab> b <tab> Code"};

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
struct BlockFree {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<ChartRec, BlockFree>;

// Opens a regular file for reading; null with errno set.
File OpenRegular(const char* path, off_t* size) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  File f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  struct stat info;
  if (fstat(fileno(f.get()), &info) != 0) return nullptr;
  if (!S_ISREG(info.st_mode)) {
    errno = ZEF_ERR_FORMAT;
    return nullptr;
  }
  *size = info.st_size;
  return f;
}

bool ReadAll(FILE* f, void* buffer, size_t n) { return std::fread(buffer, 1, n, f) == n; }

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

ChartRec* Damaged() {
  errno = ZEF_ERR_DAMAGED;
  return nullptr;
}

// One colour of the first section into e.
void AcoColor(const uint8_t* rec, ChartEntry& e) {
  const uint16_t space = Be16(rec);
  const uint16_t w = Be16(rec + 2), x = Be16(rec + 4), y = Be16(rec + 6), z = Be16(rec + 8);
  switch (space) {
    case 0:  // RGB
      e.flags = CHART_IN_USE;
      e.red = static_cast<uint8_t>(w / 257);
      e.green = static_cast<uint8_t>(x / 257);
      e.blue = static_cast<uint8_t>(y / 257);
      break;
    case 1: {  // HSB
      float r, g, b;
      hsv_to_rgb(w / 65535.0f, x / 65535.0f, y / 65535.0f, &r, &g, &b);
      e.flags = CHART_IN_USE;
      e.red = Byte255(r);
      e.green = Byte255(g);
      e.blue = Byte255(b);
      break;
    }
    case 2: {  // CMYK
      int r, g, b;
      cmyk_to_rgb(w / 257, x / 257, y / 257, z / 257, &r, &g, &b);
      e.flags = CHART_IN_USE;
      e.red = static_cast<uint8_t>(r);
      e.green = static_cast<uint8_t>(g);
      e.blue = static_cast<uint8_t>(b);
      break;
    }
    case 7:  // Lab: L* 0..10000, a* and b* signed hundredths
      e.flags = CHART_IN_USE | CHART_KIND_LAB;
      e.data.lab[0] = w / 100.0f;
      e.data.lab[1] = static_cast<int16_t>(x) / 100.0f;
      e.data.lab[2] = static_cast<int16_t>(y) / 100.0f;
      break;
    default:  // a space the chart cannot show: a free cell
      break;
  }
}

// Reads one name of the second section into e; false on a short read. The
// units are read through a bounded buffer whatever their count, and only the
// low bytes of the first 31 are kept.
bool AcoName(FILE* f, ChartEntry& e) {
  uint8_t head[14];
  if (!ReadAll(f, head, sizeof head)) return false;  // the colour again, then the length
  uint32_t units = Be32(head + 10);
  uint8_t buffer[ACO_NAME_UNITS_MAX * 2];
  char name[CHART_NAME_BYTES] = {};
  uint32_t done = 0;
  while (units > 0) {
    const uint32_t chunk = units < ACO_NAME_UNITS_MAX ? units : ACO_NAME_UNITS_MAX;
    if (!ReadAll(f, buffer, chunk * 2)) return false;
    for (uint32_t k = 0; k < chunk && done + k < CHART_NAME_BYTES - 1; ++k)
      name[done + k] = static_cast<char>(buffer[2 * k + 1]);
    done += chunk;
    units -= chunk;
  }
  std::memcpy(e.name, name, sizeof name);  // a zero unit ends the text as it ends here
  return true;
}

// Leading decimal integer of a field, 0 without one (as atol, saturating).
long LeadingLong(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v < 100000000L) v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

// Leading decimal number of a field, 0 without one; false when it is not finite.
bool LeadingFloat(std::string_view s, float* out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  float v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) return false;
  if (r.ec != std::errc()) v = 0;
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Splits line at runs of sep into at most max fields; the number found.
int Fields(std::string_view line, char sep, std::string_view* out, int max) {
  int n = 0;
  size_t i = 0;
  while (i < line.size() && n < max) {
    while (i < line.size() && line[i] == sep) ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && line[j] != sep) ++j;
    out[n++] = line.substr(i, j - i);
    i = j;
  }
  return n;
}

// Fills e from one line; false when it has fewer than three colour fields
// (e then holds the name, in use, black).
bool TextLine(std::string_view line, int type, ChartEntry& e) {
  static constexpr char kSep[CHART_TEXT_TYPES] = {',', ';', ' ', ',', ';', ' ', '\t'};
  const bool lab = type <= CHART_TEXT_SPACE_LAB || type == CHART_TEXT_TAB_LAB;
  std::string_view f[4];
  const int n = Fields(line, kSep[type], f, 4);
  std::string_view name, values[3];
  int colours;
  if (type == CHART_TEXT_TAB_LAB) {
    colours = n < 3 ? n : 3;
    for (int k = 0; k < colours; ++k) values[k] = f[k];
    if (n > 3) name = f[3];
  } else {
    if (n > 0) name = f[0];
    colours = n > 1 ? n - 1 : 0;
    for (int k = 0; k < colours; ++k) values[k] = f[k + 1];
  }
  e = ChartEntry{};
  e.flags = static_cast<uint8_t>(CHART_IN_USE | (lab ? CHART_KIND_LAB : CHART_KIND_RGB));
  SetName(e, name);
  if (colours < 3) return false;
  if (lab) {
    float v[3];
    for (int k = 0; k < 3; ++k)
      if (!LeadingFloat(values[k], &v[k])) return false;
    for (int k = 0; k < 3; ++k) e.data.lab[k] = v[k];
    CW_ConvertColor(&e);
  } else {
    e.red = static_cast<uint8_t>(LeadingLong(values[0]));
    e.green = static_cast<uint8_t>(LeadingLong(values[1]));
    e.blue = static_cast<uint8_t>(LeadingLong(values[2]));
  }
  return true;
}

}  // namespace

ChartRec* ACO_Read(const char* path) {
  off_t size = 0;
  File f = OpenRegular(path, &size);
  if (!f) return nullptr;
  uint8_t head[4];
  if (!ReadAll(f.get(), head, sizeof head)) return Damaged();
  const int n = Be16(head + 2);
  // Every colour takes 10 bytes: a count the file cannot hold is refused
  // before anything is allocated for it.
  if (static_cast<off_t>(n) * 10 > size - 4) return Damaged();
  Block chart(NewChart(n));
  if (!chart) {
    errno = ENOMEM;
    return nullptr;
  }
  chart->columns = 16;
  chart->rows = 8;
  chart->window_width = 720;
  chart->window_height = 200;
  ChartEntry* e = ChartEntries(chart.get());
  for (int i = 0; i < n; ++i) {
    uint8_t rec[10];
    if (!ReadAll(f.get(), rec, sizeof rec)) return Damaged();
    AcoColor(rec, e[i]);
  }
  // The second section names the colours (version 2). Names beyond the
  // colours of the first section have no entry and are not read.
  if (ReadAll(f.get(), head, sizeof head) && Be16(head) == 2) {
    const int named = Be16(head + 2) < n ? Be16(head + 2) : n;
    for (int i = 0; i < named; ++i)
      if (!AcoName(f.get(), e[i])) break;  // the names read so far stay
  }
  return chart.release();
}

ChartRec* ATL_Read(const char* path) {
  off_t size = 0;
  File f = OpenRegular(path, &size);
  if (!f) return nullptr;
  uint8_t head[ATL_HEADER_BYTES];
  if (!ReadAll(f.get(), head, sizeof head)) return Damaged();
  const int pages = head[100], rows = head[102], columns = head[104];
  constexpr off_t kPageBytes = ATL_PAGE_HEADER_BYTES + static_cast<off_t>(ATL_PAGE_CELLS) * ATL_RECORD_BYTES;
  // The pages the header counts must all be in the file; a page needs a grid.
  if (rows == 0 || columns == 0 || size - ATL_HEADER_BYTES < pages * kPageBytes) return Damaged();
  const int room = pages * ATL_PAGE_CELLS < CHART_MAX_ENTRIES ? pages * ATL_PAGE_CELLS : CHART_MAX_ENTRIES;
  Block chart(NewChart(room));
  if (!chart) {
    errno = ENOMEM;
    return nullptr;
  }
  chart->columns = static_cast<uint8_t>(columns);
  chart->rows = static_cast<uint8_t>(rows);
  chart->window_width = static_cast<uint16_t>(columns * 45);
  chart->window_height = static_cast<uint16_t>(rows * 25);
  ChartEntry* e = ChartEntries(chart.get());
  int count = 0;
  for (int p = 0; p < pages; ++p) {
    uint8_t page_head[ATL_PAGE_HEADER_BYTES];
    if (!ReadAll(f.get(), page_head, sizeof page_head)) return Damaged();
    for (int c = 0; c < ATL_PAGE_CELLS; ++c) {
      uint8_t rec[ATL_RECORD_BYTES];
      if (!ReadAll(f.get(), rec, sizeof rec)) return Damaged();
      const char* name = reinterpret_cast<const char*>(rec + 14);
      const size_t length = strnlen(name, 10);
      if (length == 0) continue;  // an empty cell
      if (count >= CHART_MAX_ENTRIES) return Damaged();
      ChartEntry& out = e[count++];
      float spectrum[16];
      std::memcpy(spectrum, rec + 24, sizeof spectrum);
      for (float v : spectrum)
        if (!std::isfinite(v)) return Damaged();
      float L, a, b;
      SPT_to_Lab(spectrum, &L, &a, &b);
      if (!std::isfinite(L) || !std::isfinite(a) || !std::isfinite(b)) return Damaged();
      out.red = rec[8];
      out.green = rec[9];
      out.blue = rec[10];
      out.flags = CHART_IN_USE | CHART_KIND_LAB;
      SetName(out, std::string_view(name, length));
      out.data.lab[0] = L;
      out.data.lab[1] = a;
      out.data.lab[2] = b;
    }
  }
  chart->count = static_cast<uint16_t>(count);
  return chart.release();
}

int ColorChart_ReadText(const char* path, int type, const ChartRec& header, ChartRec** chart,
                        int* bad_line) {
  *chart = nullptr;
  *bad_line = 0;
  if (type < 0 || type >= CHART_TEXT_TYPES) {
    errno = EINVAL;
    return -1;
  }
  off_t size = 0;
  File f = OpenRegular(path, &size);
  if (!f) return -1;
  // The whole file with a line end after its last byte.
  std::unique_ptr<char, BlockFree> text(static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1)));
  if (!text) {
    errno = ENOMEM;
    return -1;
  }
  const size_t got = std::fread(text.get(), 1, static_cast<size_t>(size), f.get());
  if (std::ferror(f.get())) return -1;
  text.get()[got] = '\n';
  const std::string_view all(text.get(), got + 1);
  auto next_line = [&all](size_t* at, std::string_view* line) {
    while (*at < all.size()) {
      const size_t start = *at;
      size_t end = start;
      while (end < all.size() && all[end] != '\r' && all[end] != '\n') ++end;
      *at = end + 1;
      if (end > start) {
        *line = all.substr(start, end - start);
        return true;
      }
    }
    return false;
  };
  int lines = 0;
  std::string_view line;
  for (size_t at = 0; next_line(&at, &line);) {
    if (++lines > CHART_MAX_ENTRIES) {
      errno = ZEF_ERR_LIMIT;
      return -1;
    }
  }
  ChartRec shape = header;
  if (shape.columns == 0 || shape.rows == 0) {  // no chart yet: the swatch layout
    shape.columns = 16;
    shape.rows = 8;
    shape.window_width = 720;
    shape.window_height = 200;
  }
  const int per_page = shape.columns * shape.rows;
  const long total = (static_cast<long>(lines) + per_page - 1) / per_page * per_page;
  if (total > CHART_MAX_ENTRIES) {
    errno = ZEF_ERR_LIMIT;
    return -1;
  }
  Block block(NewChart(static_cast<int>(total)));
  if (!block) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(block.get(), &shape, sizeof shape);
  block->count = static_cast<uint16_t>(total);
  ChartEntry* e = ChartEntries(block.get());
  int k = 0, result = 1;
  for (size_t at = 0; next_line(&at, &line); ++k) {
    if (!TextLine(line, type, e[k])) {
      *bad_line = k + 1;
      result = 0;
      break;
    }
  }
  *chart = block.release();
  return result;
}

int ColorChart_WriteText(const char* path, const char* chart_name, const ChartRec* chart) {
  if (!path || !chart_name || !chart) {
    errno = EINVAL;
    return -1;
  }
  // The whole text is made first and replaces the file in one step: a failed
  // write leaves the previous file as it was.
  std::string text;
  const ChartEntry* e = ChartEntries(chart);
  for (int i = 0; i < chart->count; ++i) {
    if (!charts::InUse(e[i])) continue;
    const std::string_view name = charts::Name(e[i]);
    const int n = static_cast<int>(name.size());
    bool ok = true;
    switch (charts::Kind(e[i])) {
      case CHART_KIND_RGB:
        ok = OS_AppendFormat(text, "%s;%.*s;%d;%d;%d;RGB\r\n", chart_name, n, name.data(), e[i].red, e[i].green,
                             e[i].blue);
        break;
      case CHART_KIND_NUMBERS:
        ok = OS_AppendFormat(text, "%s;%.*s;%ld;%ld;%ld;RGB\r\n", chart_name, n, name.data(),
                             static_cast<long>(e[i].data.numbers[0]), static_cast<long>(e[i].data.numbers[1]),
                             static_cast<long>(e[i].data.numbers[2]));
        break;
      case CHART_KIND_LAB:
        ok = OS_AppendFormat(text, "%s;%.*s;%f;%f;%f;LAB\r\n", chart_name, n, name.data(),
                             static_cast<double>(e[i].data.lab[0]), static_cast<double>(e[i].data.lab[1]),
                             static_cast<double>(e[i].data.lab[2]));
        break;
      default:  // numbers, spectra and inks have no line of their own
        break;
    }
    if (!ok) {
      errno = EIO;
      return -1;
    }
  }
  return OS_ReplaceFile(path, text.data(), text.size(), 0666, OS_SAFE_UMASK) ? 0 : -1;
}
