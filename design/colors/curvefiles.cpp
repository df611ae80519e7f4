// Curve files ".crv": the point form ("NTRP mode count" and the points, x in
// per mille of the element range), the flat form ("FLAT 0 0" and 1024
// samples), and, read only, a bare file of 1024 samples and a bare list of
// points. The whole file is read into memory first (it is small; a larger one
// is refused) and checked before the editor's state is touched.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/curves_internal.h"
#include "design/files/files.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "zef/zef.h"

const ColorFileType CurveFiletype[] = {{MSX[661], "*.crv"}, {nullptr, nullptr}};

namespace {

constexpr size_t kSamples = 1024;
constexpr size_t kHeaderMax = 63;       // the first line is read up to 63 characters
constexpr size_t kFileMax = 1u << 20;   // no curve file comes near this

enum class Form { kFlat, kPoints, kRaw, kList };

struct ParsedCurve {
  Form form = Form::kList;
  bool samples_complete = false;
  const uint8_t* samples = nullptr;
  int mode = 0;  // interpolation mode for the point forms
  std::vector<std::pair<long, long>> points;
};

int Sat32(long long v) { return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

// Reads the whole file; false when it cannot be read or is too large.
bool ReadAll(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bytes->clear();
  uint8_t chunk[4096];
  size_t got;
  bool ok = true;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (bytes->size() + got > kFileMax) {
      ok = false;
      break;
    }
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

// Decimal integers separated by white space, as scanf's " %d" takes them.
struct Numbers {
  const char* p;
  const char* end;
  bool Next(long* v) {
    while (p < end && std::strchr(" \t\n\r\v\f", *p) && *p) ++p;
    if (p >= end) return false;
    char buf[32];
    size_t n = 0;
    while (p + n < end && n < sizeof buf - 1 && (std::isdigit(static_cast<unsigned char>(p[n])) ||
                                                  (n == 0 && (p[n] == '-' || p[n] == '+'))))
      ++n;
    if (n == 0 || (n == 1 && (p[0] == '-' || p[0] == '+'))) return false;
    std::memcpy(buf, p, n);
    buf[n] = 0;
    errno = 0;
    const long long x = std::strtoll(buf, nullptr, 10);
    if (errno == ERANGE || x < INT32_MIN || x > INT32_MAX) return false;
    p += n;
    *v = static_cast<long>(x);
    return true;
  }
};

// Reads count and count points; false on a count outside 0..255 or a list
// that ends early.
bool ReadPoints(Numbers& in, long count, ParsedCurve* out) {
  if (count < 0 || count > 255) return false;
  for (long i = 0; i < count; ++i) {
    long x, y;
    if (!in.Next(&x) || !in.Next(&y)) return false;
    out->points.emplace_back(x, y);
  }
  return true;
}

// Recognises the form and checks everything; 0 for a bad file.
int Parse(const std::vector<uint8_t>& bytes, ParsedCurve* out) {
  size_t header = 0;
  while (header < bytes.size() && header < kHeaderMax && bytes[header] != '\n') ++header;
  const size_t body = header < bytes.size() && bytes[header] == '\n' ? header + 1 : header;
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const bool flat = bytes.size() >= 4 && std::memcmp(text, "FLAT", 4) == 0;
  const bool ntrp = bytes.size() >= 4 && std::memcmp(text, "NTRP", 4) == 0;
  if (flat || (!ntrp && bytes.size() == kSamples)) {
    out->form = flat ? Form::kFlat : Form::kRaw;
    const size_t start = flat ? body : 0;
    out->samples_complete = bytes.size() - start >= kSamples;
    out->samples = bytes.data() + start;
    return 1;
  }
  if (ntrp) {
    out->form = Form::kPoints;
    std::string line(text, header);
    int stored = 0, count = 0;
    if (std::sscanf(line.c_str(), "NTRP %d %d", &stored, &count) != 2) return 0;
    if (stored < 0 || stored > 2) return 0;  // only the three spline modes are stored
    out->mode = stored + 1;
    Numbers in{text + body, text + bytes.size()};
    return ReadPoints(in, count, out) ? 1 : 0;
  }
  out->form = Form::kList;
  Numbers in{text, text + bytes.size()};
  long count;
  if (!in.Next(&count)) return 0;
  out->mode = 1;
  return ReadPoints(in, count, out) ? 1 : 0;
}

// Takes a checked curve into the editor.
void Take(const ParsedCurve& c) {
  const int n = CC.n;
  auto input_y = [](int k) { return CC.input ? static_cast<long long>(CC.input[k].tone) : k; };
  if (c.form == Form::kFlat || c.form == Form::kRaw) {
    if (c.samples_complete) {
      CC_ResetCorrections();
      CC.func_interp = 0;
      CC_ResetInterp();
      const int offset = c.form == Form::kFlat ? 1 : 0;
      const long long span = std::max(n - 1, 1);
      for (int k = 0; k < n; ++k) {
        const size_t j = std::min<long long>(k * 1023LL / span + offset, 1023);
        CC.m_corr[k] = Sat32(c.samples[j] - input_y(k));
      }
    }
  } else {
    CC.func_interp = c.mode;
    CC.cnt_interp = static_cast<int>(c.points.size());
    for (int i = 0; i < CC.cnt_interp; ++i) {
      CurvePointRec& p = CC.interp[i];
      p.vx = Sat32(static_cast<long long>(c.points[i].first) * std::max(n - 1, 0) / 1000);
      p.vy = Sat32(c.points[i].second);
    }
    CC_PointPlaces();
  }
  if (CC.func_interp != 0) {
    CC_ResetCorrections();
    CC_Interp();
    for (int k = 0; k < n && CC.output; ++k)
      CC.output[k] = static_cast<uint8_t>(std::clamp<long long>(input_y(k) + CC.m_corr[k], 0, 255));
  }
}

}  // namespace

int CC_Load(const char* path) {
  if (CC.n <= 0) return 1;
  char chosen[ZEF_DIALOG_PATH] = "";
  if (!path) {
    char folder[ZEF_DIALOG_PATH];
    std::snprintf(folder, sizeof folder, "%s", ZK_OpenFolder);
    if (!ZK_OpenFileDialog(MSX[634], chosen, folder, CurveFiletype[0].pattern)) return 0;
    path = chosen;
  }
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, &bytes)) return 0;
  ParsedCurve curve;
  if (!Parse(bytes, &curve)) return 0;
  // Called without an open editor: the tables live for this load only.
  const bool own_tables = CC.m_corr.size() < static_cast<size_t>(CC.n);
  if (own_tables) CC_AllocTables();
  Take(curve);
  CC_Compute();
  if (CC.window && CC_Ui && CC_Ui->redraw) CC_Ui->redraw(2);
  if (own_tables) CC_FreeTables();
  return 1;
}

int CC_Save(const char* path) {
  const int n = CC.n;
  if (n <= 0) return 1;
  char chosen[ZEF_DIALOG_PATH] = "default.crv";
  if (!path) {
    char folder[ZEF_DIALOG_PATH];
    std::snprintf(folder, sizeof folder, "%s", ZK_SaveFolder);
    int format = 0, option = 0;
    if (!ZK_SaveFileDialog(MSX[633], chosen, &format, &option, folder, CurveFiletype[0].pattern)) return 0;
    path = chosen;
  }
  std::string data;
  const bool points = CC.light == 0 && CC.contr == 0 && CC.gammac == 50 && CC.func_interp >= 1 &&
                      CC.func_interp <= 3 && CC.cnt_interp > 0;
  if (points) {
    char line[64];
    std::snprintf(line, sizeof line, "NTRP %d %d\n", CC.func_interp - 1, CC.cnt_interp);
    data = line;
    const long long span = std::max(n - 1, 1);
    for (int i = 0; i < CC.cnt_interp; ++i) {
      std::snprintf(line, sizeof line, "%d %d ", Sat32(CC.interp[i].vx * 1000LL / span), CC.interp[i].vy);
      data += line;
    }
  } else {
    if (!CC.output) return 0;
    data = "FLAT 0 0\n";
    for (int j = 0; j < static_cast<int>(kSamples); ++j)
      data.push_back(static_cast<char>(CC.output[static_cast<long long>(n - 1) * j / 1023]));
  }
  // A failed save leaves the previous file as it was.
  const int ok = OS_ReplaceFile(path, data.data(), data.size(), 0644);
  CC_Compute();
  return ok;
}

int CC_GetCurve(const char* path, uint8_t* curve) {
  // The editor's bound data belongs to the window while it is open.
  if (CC.open || !curve) return 0;
  static CurveInput identity[256];
  for (int i = 0; i < 256; ++i) identity[i] = {static_cast<uint32_t>(i), static_cast<uint32_t>(i)};
  // The caller's binding comes back afterwards: the table passed here is not
  // kept by the editor.
  const CurveInput* saved_input = CC.input;
  uint8_t* saved_output = CC.output;
  const int saved_n = CC.n, saved_l = CC.lim_l, saved_r = CC.lim_r;
  const uint32_t saved_options = CC.options;
  CC_ResetLinear();
  CC.options = 0;
  CC_SetData(identity, 256, curve);
  CC_AllocTables();
  CC.func_interp = 0;
  CC.base_size = std::clamp<int16_t>(CC.base_size, 2, 8);
  const int result = CC_Load(path);
  CC_FreeTables();
  CC.input = saved_input;
  CC.output = saved_output;
  CC.n = saved_n;
  CC.lim_l = saved_l;
  CC.lim_r = saved_r;
  CC.options = saved_options;
  return result;
}
