// Gamut text files in three versions: the writers (CCS_Save, CCS_SaveV1,
// CCS_SaveV2), the reader (ccs_read_gamut over ccs_parse_gamut) and the
// creation-date parser. The reader takes every count and line as untrusted:
// counts are capped, tables must be complete, device values and L*a*b* values
// must be in range.
// Writers go through a temporary file renamed over the target, so a failed
// save keeps the previous file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "colorlib/ccs_internal.h"
#include "platform/osio.h"

namespace {

// A real as printf's "%<width>.<precision>f" would write it in the "C"
// locale, whatever the process's numeric locale: stored files always carry a
// decimal point.
struct Fixed {
  char text[64];
  Fixed(double v, int width, int precision) {
    char digits[48];
    auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, precision);
    const int n = r.ec == std::errc() ? static_cast<int>(r.ptr - digits) : 0;
    const int pad = width > n ? width - n : 0;
    std::memset(text, ' ', static_cast<size_t>(pad));
    std::memcpy(text + pad, digits, static_cast<size_t>(n));
    text[pad + n] = 0;
  }
};

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Scanning numbers and words without locale, in the manner of scanf: each
// call skips blanks first and stops right after what it read.

struct Scan {
  const char* p;
  const char* e;

  explicit Scan(std::string_view s) : p(s.data()), e(s.data() + s.size()) {}
  void blanks() {
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  }
  bool integer(int* v) {
    blanks();
    auto r = std::from_chars(p, e, *v);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
  }
  bool real(double* v) {
    blanks();
    auto r = std::from_chars(p, e, *v);
    if (r.ec != std::errc() || !std::isfinite(*v)) return false;
    p = r.ptr;
    return true;
  }
  bool word(std::string_view* w) {
    blanks();
    const char* s = p;
    while (p < e && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    if (p == s) return false;
    *w = std::string_view(s, static_cast<size_t>(p - s));
    return true;
  }
  bool literal(std::string_view text) {  // no blank skipping, as a scanf literal
    if (static_cast<size_t>(e - p) < text.size() || std::string_view(p, text.size()) != text)
      return false;
    p += text.size();
    return true;
  }
};

// Splits the text into lines; each line keeps its "\n" when it has one, as a
// line read by fgets does.
struct Lines {
  std::string_view text;
  size_t pos = 0;
  bool too_long = false;

  // True when the rest of the text cannot hold count more lines of at least
  // min_bytes each; checked before a table is allocated from its header count.
  bool cannot_hold(size_t count, size_t min_bytes) const {
    return count > (text.size() - std::min(pos, text.size())) / min_bytes;
  }

  bool next(std::string_view* line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    end = (end == std::string_view::npos) ? text.size() : end + 1;
    *line = text.substr(pos, end - pos);
    pos = end;
    if (line->size() > CCS_MAX_LINE) {
      too_long = true;
      return false;
    }
    return true;
  }
};

bool starts(std::string_view line, std::string_view key) {
  return line.size() >= key.size() && line.substr(0, key.size()) == key;
}

// The text 2 characters after the first ":" of a line ("" when there is none).
std::string_view value_of(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon + 2 > line.size()) return {};
  return line.substr(colon + 2);
}

void set_description(GamutRecord* g, std::string_view text) {
  size_t n = std::min(text.size(), sizeof g->description - 1);
  if (n > 0) std::memcpy(g->description, text.data(), n);  // an empty view may have no data
  g->description[n] = 0;
}

bool device_byte(int v) { return v >= 0 && v <= 255; }

// L*a*b* within the bound every later computation relies on.
bool lab_value(double v) { return v >= -CCS_MAX_LAB_MAGNITUDE && v <= CCS_MAX_LAB_MAGNITUDE; }

int lab_in_range(const GamutSample& s) {
  return lab_value(s.L) && lab_value(s.a) && lab_value(s.b) ? CCS_OK : CCS_E_VALUE;
}

int set_side(GamutRecord* g, int n, int cubes) {
  if (n < CCS_MIN_SIDE || n > CCS_MAX_SIDE) return CCS_E_COUNT;
  g->n = n, g->n2 = n * n, g->n3 = n * n * n;
  g->sample_count = cubes * g->n3;
  return CCS_OK;
}

// ---------------------------------------------------------------------------
// Version 1: fixed header lines, then one line per sample.

int parse_v1(Lines& lines, GamutRecord* g) {
  std::string_view line, l5, l6, l8;
  g->version = 1;
  g->channels = 1;
  // Lines 2 and 3: the description is line 3 from column 19.
  if (!lines.next(&line) || !lines.next(&line)) return CCS_E_HEADER;
  std::string_view desc = line.size() > 19 ? line.substr(19) : std::string_view{};
  while (!desc.empty() && (desc.back() == '\n' || desc.back() == '\r')) desc.remove_suffix(1);
  set_description(g, desc);
  if (!lines.next(&line) || !lines.next(&l5)) return CCS_E_HEADER;
  if (l5.size() < 23 || l5[0] != '!') return CCS_E_HEADER;
  int n = 0;
  {
    Scan s(l5.substr(20, 4));
    if (!s.integer(&n) || n == 0) return CCS_E_HEADER;
  }
  if (int e = set_side(g, n, 1); e != CCS_OK) return e;
  if (lines.cannot_hold(g->sample_count, 59)) return CCS_E_MISSING;  // lines reach column 58
  if (!lines.next(&l6) || l6[0] != '!') return CCS_E_HEADER;
  if (l6.size() >= 31 && l6.substr(30).starts_with("ray-tracing")) g->search_mode = 1;
  if (!lines.next(&line) || !lines.next(&l8)) return CCS_E_HEADER;
  if (l8.find("Creation date:") != std::string_view::npos) {
    if (!ccs_parse_date(value_of(l8), &g->time)) return CCS_E_DATE;
  }
  if (!lines.next(&line) || !lines.next(&line)) return CCS_E_HEADER;

  g->samples.assign(g->sample_count, GamutSample{});
  for (GamutSample& s : g->samples) {
    if (!lines.next(&line)) return lines.too_long ? CCS_E_LINE : CCS_E_MISSING;
    Scan head(line);
    int index = 0;
    if (!head.integer(&index)) return CCS_E_LINE;
    head.blanks();
    if (!head.literal("RGB") || !head.integer(&s.R) || !head.integer(&s.G) || !head.integer(&s.B))
      return CCS_E_LINE;
    if (line.size() < 59) return CCS_E_LINE;
    Scan lab(line.substr(58));
    if (!lab.real(&s.L) || !lab.real(&s.a) || !lab.real(&s.b)) return CCS_E_LINE;
    if (!device_byte(s.R) || !device_byte(s.G) || !device_byte(s.B)) return CCS_E_VALUE;
    if (int e = lab_in_range(s); e != CCS_OK) return e;
  }
  return CCS_OK;
}

// ---------------------------------------------------------------------------
// Versions 2 and 3: keyword header lines and two tables.

int parse_table_size(std::string_view line, int32_t* out, bool seen) {
  if (seen) return CCS_E_DUPLICATE;
  Scan s(value_of(line));
  int v = 0;
  if (!s.integer(&v) || v < 0 || v > CCS_MAX_TABLE_AXIS) return CCS_E_COUNT;
  *out = v;
  return CCS_OK;
}

// The shortest table line: an index, a word and three numbers with blanks.
constexpr size_t kMinTableLine = 10;

// Reads count table lines into out, one record per line, through parse
// (CCS_OK or the reason). The count comes from the header: the text must be
// able to hold that many lines before anything is allocated.
template <typename Parse>
int read_table_lines(Lines& lines, std::vector<GamutSample>* out, size_t count, Parse parse) {
  if (lines.cannot_hold(count, kMinTableLine)) return CCS_E_MISSING;
  out->assign(count, GamutSample{});
  std::string_view line;
  for (GamutSample& s : *out) {
    if (!lines.next(&line)) return lines.too_long ? CCS_E_LINE : CCS_E_MISSING;
    Scan sc(line);
    if (int e = parse(sc, s); e != CCS_OK) return e;
  }
  return CCS_OK;
}

size_t table_entries(const GamutRecord* g) { return static_cast<size_t>(g->nL) * g->na * g->nb; }

int rgb_in_range(const GamutSample& s) {
  if (!device_byte(s.R) || !device_byte(s.G) || !device_byte(s.B)) return CCS_E_VALUE;
  return lab_in_range(s);
}

// " %d RGB %d %d %d LAB %lf %lf %lf"
int read_samples_v2(Lines& lines, GamutRecord* g) {
  return read_table_lines(lines, &g->samples, g->sample_count, [](Scan& sc, GamutSample& s) {
    std::string_view w;
    int index = 0;
    if (!sc.integer(&index) || !sc.word(&w) || !sc.integer(&s.R) || !sc.integer(&s.G) ||
        !sc.integer(&s.B) || !sc.word(&w) || !sc.real(&s.L) || !sc.real(&s.a) || !sc.real(&s.b))
      return static_cast<int>(CCS_E_LINE);
    return rgb_in_range(s);
  });
}

// " %d LAB %lf %lf %lf RGB %d %d %d"
int read_table_v2(Lines& lines, GamutRecord* g) {
  return read_table_lines(lines, &g->table, table_entries(g), [](Scan& sc, GamutSample& s) {
    std::string_view w;
    int index = 0;
    if (!sc.integer(&index) || !sc.word(&w) || !sc.real(&s.L) || !sc.real(&s.a) ||
        !sc.real(&s.b) || !sc.word(&w) || !sc.integer(&s.R) || !sc.integer(&s.G) ||
        !sc.integer(&s.B))
      return static_cast<int>(CCS_E_LINE);
    return rgb_in_range(s);
  });
}

int read_channels(Scan& sc, int count, uint8_t* out) {
  for (int c = 0; c < count; ++c) {
    int v = 0;
    if (!sc.integer(&v)) return CCS_E_LINE;
    if (!device_byte(v)) return CCS_E_VALUE;
    out[c] = static_cast<uint8_t>(v);
  }
  return CCS_OK;
}

// index, "CH", one value per channel, "LAB", L*, a*, b*
int read_samples_v3(Lines& lines, GamutRecord* g) {
  const int channels = g->channels;
  return read_table_lines(lines, &g->samples, g->sample_count, [=](Scan& sc, GamutSample& s) {
    std::string_view w;
    int index = 0;
    if (!sc.integer(&index) || !sc.word(&w) || w != "CH") return static_cast<int>(CCS_E_LINE);
    if (int e = read_channels(sc, channels, s.channel); e != CCS_OK) return e;
    if (!sc.word(&w) || w != "LAB" || !sc.real(&s.L) || !sc.real(&s.a) || !sc.real(&s.b))
      return static_cast<int>(CCS_E_LINE);
    return lab_in_range(s);
  });
}

// index, "LAB", L*, a*, b*, "CH", one value per channel
int read_table_v3(Lines& lines, GamutRecord* g) {
  const int channels = g->channels;
  return read_table_lines(lines, &g->table, table_entries(g), [=](Scan& sc, GamutSample& s) {
    std::string_view w;
    int index = 0;
    if (!sc.integer(&index) || !sc.word(&w) || w != "LAB" || !sc.real(&s.L) || !sc.real(&s.a) ||
        !sc.real(&s.b) || !sc.word(&w) || w != "CH")
      return static_cast<int>(CCS_E_LINE);
    if (int e = read_channels(sc, channels, s.channel); e != CCS_OK) return e;
    return lab_in_range(s);
  });
}

int parse_keyed(std::string_view first, Lines& lines, GamutRecord* g) {
  {
    Scan s(value_of(first));
    int version = 0;
    if (!s.integer(&version) || (version != 2 && version != 3)) return CCS_E_KIND;
    g->version = version;
  }
  const bool v3 = g->version == 3;
  if (!v3) g->channels = 1;
  bool seen_desc = false, seen_date = false, seen_n = false, seen_ch = false;
  bool seen_L = false, seen_a = false, seen_b = false, seen_samples = false, seen_table = false;
  std::string_view line;
  while (lines.next(&line)) {
    int e = CCS_OK;
    if (starts(line, "Description")) {
      if (seen_desc) return CCS_E_DUPLICATE;
      seen_desc = true;
      set_description(g, value_of(line));  // keeps the line end
    } else if (!v3 && starts(line, "Number of RGB samples")) {
      if (seen_n) return CCS_E_DUPLICATE;
      seen_n = true;
      Scan s(value_of(line));
      int n = 0;
      if (!s.integer(&n)) return CCS_E_COUNT;
      e = set_side(g, n, 1);
    } else if (v3 && starts(line, "Number of Channels")) {
      if (seen_ch) return CCS_E_DUPLICATE;
      seen_ch = true;
      Scan s(value_of(line));
      int c = 0;
      if (!s.integer(&c) || c < CCS_MIN_CHANNELS || c > CCS_MAX_CHANNELS) return CCS_E_COUNT;
      g->channels = c;
    } else if (v3 && starts(line, "Number of samples per cube side")) {
      if (seen_n) return CCS_E_DUPLICATE;
      if (!seen_ch) return CCS_E_COUNT;  // the cube count comes from the channels
      seen_n = true;
      Scan s(value_of(line));
      int n = 0;
      if (!s.integer(&n)) return CCS_E_COUNT;
      e = set_side(g, n, g->channels - 1);
    } else if (starts(line, "Number of L   samples")) {
      e = parse_table_size(line, &g->nL, seen_L), seen_L = true;
    } else if (starts(line, "Number of a   samples")) {
      e = parse_table_size(line, &g->na, seen_a), seen_a = true;
    } else if (starts(line, "Number of b   samples")) {
      e = parse_table_size(line, &g->nb, seen_b), seen_b = true;
    } else if (starts(line, "Creation date")) {
      if (seen_date) return CCS_E_DUPLICATE;
      seen_date = true;
      if (!ccs_parse_date(value_of(line), &g->time)) return CCS_E_DATE;
    } else if (starts(line, v3 ? "CHANNELStoLAB table" : "RGBtoLAB table")) {
      if (seen_samples) return CCS_E_DUPLICATE;
      if (!seen_n) return CCS_E_COUNT;
      seen_samples = true;
      e = v3 ? read_samples_v3(lines, g) : read_samples_v2(lines, g);
    } else if (starts(line, v3 ? "LABtoCHANNELS table" : "LABtoRGB table")) {
      if (seen_table) return CCS_E_DUPLICATE;
      if (!seen_L || !seen_a || !seen_b) return CCS_E_COUNT;
      // Either no table at all (a version-3 gamut never built) or a grid of
      // at least two entries per axis.
      const bool empty = g->nL == 0 && g->na == 0 && g->nb == 0;
      if (empty ? !v3 : (g->nL < 2 || g->na < 2 || g->nb < 2)) return CCS_E_COUNT;
      if (static_cast<int64_t>(g->nL) * g->na * g->nb > CCS_MAX_TABLE_ENTRIES) return CCS_E_COUNT;
      seen_table = true;
      e = v3 ? read_table_v3(lines, g) : read_table_v2(lines, g);
    }
    if (e != CCS_OK) return e;
  }
  if (lines.too_long) return CCS_E_LINE;
  if (!seen_n) return CCS_E_COUNT;
  if (!seen_samples || !seen_table) return CCS_E_MISSING;
  return CCS_OK;
}

// ---------------------------------------------------------------------------
// Writing: through a stdio stream into the platform's crash-safe writer, so
// that the target is replaced only by a complete file (mode 0644).

ssize_t safe_stream_write(void* cookie, const char* data, size_t size) {
  // A failed piece fails the commit as well; stdio wants 0 for an error.
  return OS_SafeWrite(static_cast<OsSafeFile*>(cookie), data, size) == 0
             ? static_cast<ssize_t>(size)
             : 0;
}

struct SafeFile {
  OsSafeFile* out = nullptr;
  FILE* f = nullptr;

  bool open(const char* path) {
    out = OS_SafeOpen(path, 0644);
    if (!out) return false;
    cookie_io_functions_t io{};
    io.write = safe_stream_write;
    f = fopencookie(out, "w", io);
    if (!f) {
      OS_SafeDiscard(out);
      out = nullptr;
      return false;
    }
    return true;
  }
  bool commit() {
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = (std::fclose(f) == 0) && ok;
    f = nullptr;
    OsSafeFile* file = out;
    out = nullptr;
    if (!ok) {
      OS_SafeDiscard(file);
      return false;
    }
    return OS_SafeCommit(file) == 0;
  }
  ~SafeFile() {
    if (f) std::fclose(f);
    OS_SafeDiscard(out);
  }
};

// The 24-character date text with its line end, as the files carry it.
std::string date_text(uint32_t t) {
  time_t tt = static_cast<time_t>(t);
  char buf[64] = {};
  if (!ctime_r(&tt, buf)) return "Thu Jan  1 00:00:00 1970\n";
  return buf;
}

void write_v3(FILE* f, const GamutRecord& g) {
  std::fprintf(f, "Kalvion Gamut Version: 3\n\n");
  std::fprintf(f, "Description: %s\n\n", g.description);
  std::fprintf(f, "Number of Channels: %d\n", g.channels);
  std::fprintf(f, "Number of samples per cube side: %d\n", g.n);
  std::fprintf(f, "Number of L   samples: %d\n", g.nL);
  std::fprintf(f, "Number of a   samples: %d\n", g.na);
  std::fprintf(f, "Number of b   samples: %d\n\n", g.nb);
  std::fprintf(f, "Creation date: %s\n\n", date_text(g.time).c_str());
  std::fprintf(f, "CHANNELStoLAB table\n");
  for (size_t i = 0; i < g.samples.size(); ++i) {
    const GamutSample& s = g.samples[i];
    std::fprintf(f, " %5d CH ", static_cast<int>(i));
    for (int c = 0; c < g.channels; ++c) std::fprintf(f, "%3d ", s.channel[c]);
    std::fprintf(f, "LAB %s %s %s\n", Fixed(s.L, 11, 6).text, Fixed(s.a, 11, 6).text, Fixed(s.b, 11, 6).text);
  }
  std::fprintf(f, "\nLABtoCHANNELS table\n");
  for (size_t i = 0; i < g.table.size(); ++i) {
    const GamutSample& s = g.table[i];
    std::fprintf(f, " %5d LAB %s %s %s CH ", static_cast<int>(i), Fixed(s.L, 11, 6).text, Fixed(s.a, 11, 6).text,
                 Fixed(s.b, 11, 6).text);
    for (int c = 0; c < g.channels; ++c) std::fprintf(f, "%3d ", s.channel[c]);
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "\n");
}

}  // namespace

bool ccs_parse_date(std::string_view text, uint32_t* time) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Scan s(text);
  std::string_view weekday, month;
  int day = 0, hour = 0, minute = 0, second = 0, year = 0;
  if (!s.word(&weekday) || !s.word(&month)) return false;
  if (weekday.size() > CCS_MAX_DATE_WORD || month.size() > CCS_MAX_DATE_WORD) return false;
  if (!s.integer(&day) || !s.integer(&hour) || !s.literal(":") || !s.integer(&minute) ||
      !s.literal(":") || !s.integer(&second) || !s.integer(&year))
    return false;
  if (day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60 || year < 1970 || year > 2105)
    return false;
  int mon = 0;
  for (int m = 0; m < 12; ++m)
    if (month == kMonths[m]) {
      mon = m;
      break;
    }
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = mon, tm.tm_mday = day;
  tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second;
  // The writers print local time; let the C library decide whether daylight
  // saving time was in force then, so that a summer date reads back unchanged.
  tm.tm_isdst = -1;
  time_t t = std::mktime(&tm);
  if (t < 0 || t > static_cast<time_t>(UINT32_MAX)) return false;
  *time = static_cast<uint32_t>(t);
  return true;
}

uint32_t conv_date(const char* text) {
  uint32_t t = 0;
  if (!text || !ccs_parse_date(text, &t)) return 0;
  return t;
}

int ccs_parse_gamut(std::string_view text, GamutRecord* g) {
  Lines lines{text};
  std::string_view first;
  if (!lines.next(&first)) return lines.too_long ? CCS_E_LINE : CCS_E_KIND;
  if (first.starts_with("!")) return parse_v1(lines, g);
  if (first.starts_with("QRN ") || first.starts_with("Kal")) return parse_keyed(first, lines, g);
  return CCS_E_KIND;
}

int ccs_read_gamut(const char* path, GamutRecord* g, int* error) {
  int dummy = 0;
  int& err = error ? *error : dummy;
  err = CCS_E_OPEN;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  if (static_cast<uint64_t>(st.st_size) > CCS_MAX_GAMUT_FILE) {
    close(fd);
    err = CCS_E_TOO_BIG;
    return 0;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const ssize_t got = OS_ReadFull(fd, text.data(), text.size());
  close(fd);
  if (got < 0) return 0;
  text.resize(static_cast<size_t>(got));

  g->gamut_check = 1;
  err = ccs_parse_gamut(text, g);
  if (err == CCS_OK) err = ccs_derive(g);
  return err == CCS_OK ? 1 : 0;
}

int CCS_SaveV1(CcsHandle h, const char* path) {
  GamutRecord* g = ccs_gamut(h);
  // A version-3 gamut has no RGB samples for this format to carry.
  if (!g || !path || g->version == 3) return 0;
  SafeFile out;
  if (!out.open(path)) return 0;
  FILE* f = out.f;
  // The description line must stay one line: a description read from a
  // version-2 file ends in its line end, which would shift the header.
  std::string_view desc(g->description);
  desc = desc.substr(0, std::min(desc.find_first_of("\r\n"), desc.size()));
  std::fprintf(f, "!\n!\n!   GAMUT data for %.*s\n!\n", static_cast<int>(desc.size()), desc.data());
  std::fprintf(f, "!   Data per Color:  %2d\n!\n!\n", g->n);
  std::fprintf(f, "!   Creation date: %s", date_text(g->time).c_str());
  std::fprintf(f, "!\n!\n");
  for (int i = 0; i < g->n3 && i < static_cast<int>(g->samples.size()); ++i) {
    const GamutSample& s = g->samples[i];
    std::fprintf(f, "%7d ", i);
    std::fprintf(f, "RGB %3d %3d %3d ", s.R, s.G, s.B);
    std::fprintf(f, "xyY   0.0000   0.0000   0.0000 ");
    std::fprintf(f, "LAB %s%s%s\n", Fixed(s.L, 8, 3).text, Fixed(s.a, 8, 3).text, Fixed(s.b, 8, 3).text);
  }
  return out.commit() ? 1 : 0;
}

int CCS_SaveV2(CcsHandle h, const char* path) {
  GamutRecord* g = ccs_gamut(h);
  // Without a table the file would not be a version-2 file.
  if (!g || !path || g->version == 3 || g->table.empty()) return 0;
  SafeFile out;
  if (!out.open(path)) return 0;
  FILE* f = out.f;
  std::fprintf(f, "QRN Gamut Version: 2\n\n");
  std::fprintf(f, "Description: %s\n\n", g->description);
  std::fprintf(f, "Number of RGB samples: %d\n", g->n);
  std::fprintf(f, "Number of L   samples: %d\n", g->nL);
  std::fprintf(f, "Number of a   samples: %d\n", g->na);
  std::fprintf(f, "Number of b   samples: %d\n\n", g->nb);
  std::fprintf(f, "Creation date: %s\n\n", date_text(g->time).c_str());
  std::fprintf(f, "RGBtoLAB table\n");
  for (size_t i = 0; i < g->samples.size(); ++i) {
    const GamutSample& s = g->samples[i];
    std::fprintf(f, " %5d RGB %3d %3d %3d LAB %s %s %s\n", static_cast<int>(i), s.R, s.G, s.B,
                 Fixed(s.L, 11, 6).text, Fixed(s.a, 11, 6).text, Fixed(s.b, 11, 6).text);
  }
  std::fprintf(f, "\nLABtoRGB table\n");
  for (size_t i = 0; i < g->table.size(); ++i) {
    const GamutSample& s = g->table[i];
    std::fprintf(f, " %5d LAB %s %s %s RGB %3d %3d %3d \n", static_cast<int>(i), Fixed(s.L, 11, 6).text,
                 Fixed(s.a, 11, 6).text, Fixed(s.b, 11, 6).text, s.R, s.G, s.B);
  }
  std::fprintf(f, "\n");
  return out.commit() ? 1 : 0;
}

int CCS_Save(CcsHandle h, const char* path) {
  if (h >= CCS_ICC_BASE) return 1;  // profiles are never written
  GamutRecord* g = ccs_gamut(h);
  if (!g || !path) return 0;
  if (g->version == 1) return CCS_SaveV1(h, path);
  if (g->version == 2) return CCS_SaveV2(h, path);
  SafeFile out;
  if (!out.open(path)) return 0;
  write_v3(out.f, *g);
  return out.commit() ? 1 : 0;
}
