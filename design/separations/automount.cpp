// Customer order auto-mounter: reads order files of the "inkjet" folder of
// the Documents folder, unpacks each order's layer files from its archive
// into a new private folder, composes them with the layered composition
// kernel, adds the order's colourways from a colour chart, saves the design
// and files the order under "done" or "errors".
//   waiting  -> TN_Tick finds "ORD-*"  -> processing (TN.processing blocks
//   re-entry from ticks while progress runs the event loop)
//   processing -> result line, order moved -> waiting
// Owns TN (the history) and Tarnello_errmsg. Every name read from an order
// is checked before it becomes part of a path; no shell is ever started.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/ml_internal.h"
#include "design/separations/separations.h"
#include "platform/platform.h"
#include "zef/zef.h"

// Turns text order files into saved designs, one file per call of TN_Tick. The tick hands the path
// to Tarnello_ML_Main, which reads the whole file, has TN_ParseOrders group its lines into TnOrder
// records and passes these one by one to run_order. A parse problem does not stop parsing: it
// travels in the order's error field and surfaces when that order is run. Failures of a run reach
// the tick as text in Tarnello_errmsg, which it copies into the history. The folders that
// TN_MakeFolders creates must exist before ticks can find or file anything.
TnState TN;
void (*TN_ShowLine)(int line, const char* text) = nullptr;
int (*TN_WindowHook)(int code, const char* text) = nullptr;
// Holds 39 characters and the terminator; set_errmsg cuts longer text. Tarnello_ML_Main empties it
// at the start, so it describes the latest run only.
char Tarnello_errmsg[40];

namespace fs = std::filesystem;

// Decides whether a name may become a single path component. Two dots in a row are refused
// anywhere in the name, so "a..b" fails too, while one dot inside a name passes. The size limit
// counts bytes.
bool TN_SafeName(std::string_view name, size_t max) {
  if (name.empty() || name.size() > max || name == "." || name == "..") return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F are where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Characters from..from+n of a line, fewer when the line ends earlier.
std::string_view field(std::string_view line, size_t from, size_t n) {
  // substr throws when it starts beyond the end, so a short line has to give an empty field here.
  if (from >= line.size()) return {};
  return line.substr(from, std::min(n, line.size() - from));
}

void fail_order(TnOrder& order, const char* text, std::string_view name = {}) {
  // The first error of an order wins; later ones would only be consequences of it.
  if (!order.error.empty()) return;
  char buf[tn::kErrMax + 1];
  // The text is used as a format, so it must be one of this file's own literals with at most one
  // %s. The name is copied into a string because a view has no terminator.
  std::snprintf(buf, sizeof buf, text, std::string(name).c_str());
  order.error = buf;
}

// One record of an order into the order.
void take_record(TnOrder& order, std::string_view line) {
  // Column 0 holds the record type, the key follows from column 1 and the data starts at column 9.
  // The caller skips empty lines, so line[0] exists.
  switch (line[0]) {
    case '1': {
      int v[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < 4; ++k) {
        // The four numbers sit at columns 9, 13, 17 and 21, four characters each; a missing one
        // reads as 0.
        const std::string f(field(line, 9 + 4 * k, 4));
        v[k] = std::atoi(f.c_str());
      }
      // Each measure is a whole part and a part in ten-thousandths: "0012" and "5000" give (120000
      // + 5000) / 10000 = 12.5.
      order.brick_mm = (v[0] * 10000.0 + v[1]) / 10000.0;
      order.drop_mm = (v[2] * 10000.0 + v[3]) / 10000.0;
      break;
    }
    case '2': {
      // Taken up to the full line length rather than kFolderMax, so that an overlong name is
      // refused instead of being silently shortened to another folder's name.
      const std::string_view name = field(line, 9, tn::kLineMax);
      if (!TN_SafeName(name, tn::kFolderMax)) fail_order(order, "cartella colori %s non trovata", name.substr(0, 12));
      order.folder = std::string(name);
      break;
    }
    case '3': {
      const std::string_view name = field(line, 9, tn::kLayerLen);
      const std::string_view code = field(line, 17, tn::kScreenLen);
      if (static_cast<int>(order.layers.size()) >= tn::kMaxLayers) return fail_order(order, "troppi livelli");
      if (name.size() != tn::kLayerLen || !TN_SafeName(name, tn::kLayerLen))
        return fail_order(order, "livello %s non valido", name);
      if (!code.empty() && !TN_SafeName(code, tn::kScreenLen)) return fail_order(order, "retino %s non valido", code);
      // Layers and screens grow together and share an index; run_order relies on screens[i]
      // belonging to layers[i]. A layer without a screen therefore still adds an empty string.
      order.layers.emplace_back(name);
      order.screens.emplace_back(code);
      break;
    }
    case '4': {
      if (static_cast<int>(order.colorways.size()) >= tn::kMaxColorways) return fail_order(order, "troppe varianti");
      TnColorway w;
      w.name = std::string(field(line, 9, tn::kColorwayLen));
      // Reads one code for each layer known so far, so an order's layer records must come before
      // its colourway records. Code i starts at column 12 + kCodeLen * i; one beyond the end of
      // the line becomes 0.
      for (size_t i = 0; i < order.layers.size(); ++i) {
        const std::string code(field(line, 12 + tn::kCodeLen * i, tn::kCodeLen));
        w.codes.push_back(std::atoi(code.c_str()));
      }
      order.colorways.push_back(std::move(w));
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Lines belong to the same order only while their key repeats without a break. With keys A, A, B,
// A the result is three orders, the last being a second one with key A.
std::vector<TnOrder> TN_ParseOrders(std::string_view bytes) {
  std::vector<TnOrder> orders;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = last ? bytes.size() : end + 1;
    // The line up to its last carriage return (its line feed is gone too).
    const size_t cr = line.rfind('\r');
    if (cr != std::string_view::npos) line = line.substr(0, cr);
    // Measured before the cut at the first blank, so a line that is too long only through trailing
    // blanks also fails its order.
    const bool too_long = line.size() > tn::kLineMax;
    line = line.substr(0, std::min(line.size(), tn::kLineMax));
    // A record ends at its first space; whatever follows is dropped, and a line that begins with a
    // space counts as empty.
    const size_t blank = line.find(' ');
    if (blank != std::string_view::npos) line = line.substr(0, blank);
    if (line.empty()) continue;
    const std::string key(field(line, 1, tn::kKeyLen));
    if (orders.empty() || orders.back().key != key) {
      // The error lands on the thousandth order, replacing any it had, and the rest of the file is
      // not parsed.
      if (orders.size() >= 1000) {  // a file of orders that size is no order file
        orders.back().error = "troppi ordini";
        break;
      }
      orders.emplace_back();
      orders.back().key = key;
      if (key.size() != tn::kKeyLen || !TN_SafeName(key, tn::kKeyLen)) fail_order(orders.back(), "chiave %s non valida", key);
    }
    TnOrder& order = orders.back();
    if (too_long) fail_order(order, "riga troppo lunga");
    // Skips the remaining records of a failed order but keeps reading, so that the orders after it
    // are still parsed.
    if (!order.error.empty()) continue;
    take_record(order, line);
  }
  return orders;
}

// ---------------------------------------------------------------------------
// Archives

int TN_Unzip(const char* zip_path, const char* folder, const std::vector<std::string>& wanted) {
  int err = 0;
  zip_t* z = zip_open(zip_path, ZIP_RDONLY, &err);
  if (!z) return -1;
  int written = 0;
  const zip_int64_t entries = zip_get_num_entries(z, 0);
  std::vector<char> buf(1 << 16);
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    const std::string name = lower(st.name);
    // Only plain names of the expected files: no folders, no paths.
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() || !TN_SafeName(name, 64)) continue;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      // For archives made on Unix the upper 16 bits hold the file mode: 0x81A40000 gives 0x81A4,
      // octal 100644, a regular file. A mode without type bits is accepted, as it names no special
      // kind.
      const mode_t mode = static_cast<mode_t>(attributes >> 16);
      if ((mode & S_IFMT) != 0 && !S_ISREG(mode)) continue;  // links, devices, folders
    }
    // Early refusal by the size the archive states. That number may be absent or untrue, so the
    // copy loop counts the real bytes as well.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > tn::kLayerFileMax) continue;
    zip_file_t* in = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!in) continue;
    const std::string path = std::string(folder) + "/" + name;
    // A second entry of the same name replaces the first, as unzip -o does.
    unlink(path.c_str());
    // O_EXCL makes the open succeed only if it creates the file itself, which is why the old file
    // has to be unlinked first.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    uint64_t total = 0;
    while (ok) {
      const zip_int64_t n = zip_fread(in, buf.data(), buf.size());
      if (n < 0) ok = false;
      // Zero is the normal end of the entry and leaves ok set; a negative count has already
      // cleared it.
      if (n <= 0) break;
      total += static_cast<uint64_t>(n);
      // A short write counts as a failure, just like passing the size limit.
      if (total > tn::kLayerFileMax || write(fd, buf.data(), static_cast<size_t>(n)) != n) ok = false;
    }
    zip_fclose(in);
    if (fd >= 0) close(fd);
    if (ok) {
      ++written;
    } else {
      // Removes the partial file, so a damaged layer later shows up as missing and is not composed
      // half read.
      unlink(path.c_str());
    }
  }
  // Closes the archive without writing anything back to it.
  zip_discard(z);
  return written;
}

// ---------------------------------------------------------------------------
// One order file

namespace {

std::string documents() { return OS_GetPathName(OS_PATH_DOCUMENTS); }

void set_errmsg(const std::string& text) {
  std::snprintf(Tarnello_errmsg, sizeof Tarnello_errmsg, "%s", text.c_str());
}

void show(int line, const char* text) {
  if (TN_ShowLine) TN_ShowLine(line, text);
}

// A private folder for one order's unpacked files, removed with them.
struct PrivateFolder {
  std::string path;
  PrivateFolder() {
    // mkdtemp replaces the six X characters in place, hence the modifiable string. If no folder
    // can be made, path stays empty; the user must test for that, and the destructor then does
    // nothing.
    std::string t = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/tarnello-XXXXXX";
    if (t.size() > 24 && mkdtemp(t.data())) path = t;
  }
  ~PrivateFolder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct ChartFree {
  void operator()(void* p) const { std::free(p); }
};

// The display colour of a chart entry.
ChartEntry display_entry(const ChartEntry& e) {
  // Only Lab entries are converted, and only when a display profile is set; others keep their
  // stored red, green and blue. The conversion works in ints, so the results are clamped before
  // they go back into bytes.
  ChartEntry out = e;
  if ((e.flags & CHART_KIND_MASK) == CHART_KIND_LAB && Gl.display_profile) {
    int r = e.red, g = e.green, b = e.blue;
    CCS_lab_to_rgb(Gl.display_profile, e.data.lab[0], e.data.lab[1], e.data.lab[2], &r, &g, &b);
    out.red = static_cast<uint8_t>(std::clamp(r, 0, 255));
    out.green = static_cast<uint8_t>(std::clamp(g, 0, 255));
    out.blue = static_cast<uint8_t>(std::clamp(b, 0, 255));
  }
  return out;
}

// Returns 0, or 1 with Tarnello_errmsg set. Each failure leaves at once, and the chart and the
// private folder are released by their destructors. The image and ML state are global, so orders
// have to run one after another.
int run_order(const TnOrder& order) {
  char text[tn::kErrMax + 1];
  if (!order.error.empty()) return set_errmsg(order.error), 1;
  ML_Clear();
  ML_nfiles = 0;
  ML_do_scale = 1;
  Cfg.win_color_table.open = 0;

  std::unique_ptr<void, ChartFree> chart;
  if (!order.folder.empty()) {
    const std::string path = std::string(COLORS_DIRECTORY) + "/" + order.folder + ".xcd";
    chart.reset(XCD_Read(path.c_str()));
    if (!chart) {
      std::snprintf(text, sizeof text, "cartella colori %s non trovata", order.folder.c_str());
      return set_errmsg(text), 1;
    }
  }
  if (order.layers.empty()) return set_errmsg("ordine senza livelli"), 1;

  // The archive is named by the first kArchiveLen characters of the first layer, and all layers of
  // the order are looked for in that one archive.
  const std::string archive = order.layers[0].substr(0, tn::kArchiveLen);
  const std::string zip = documents() + "/inkjet/source/" + archive + ".zip";
  struct stat st;
  if (stat(zip.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::snprintf(text, sizeof text, "file %s.zip non trovato", archive.c_str());
    return set_errmsg(text), 1;
  }
  // Must stay in scope until ML_kernel has returned, because the paths in ML_info point into this
  // folder.
  PrivateFolder unpacked;
  if (unpacked.path.empty()) return set_errmsg("cartella temporanea non creata"), 1;
  show(2, "Decompressione archivi...");
  std::vector<std::string> wanted;
  for (const std::string& l : order.layers) wanted.push_back(lower(l) + ".tif");
  // Only an unreadable archive is caught here; a layer that was not unpacked is reported by name
  // in the loop below.
  if (TN_Unzip(zip.c_str(), unpacked.path.c_str(), wanted) < 0) {
    std::snprintf(text, sizeof text, "file %s.zip illeggibile", archive.c_str());
    return set_errmsg(text), 1;
  }

  for (size_t i = 0; i < order.layers.size(); ++i) {
    // Order layer i goes into record i + 1; record 0 is not filled here.
    const int r = static_cast<int>(i) + 1;
    MLFileRec& rec = ML_info[r];
    std::snprintf(rec.path, sizeof rec.path, "%s/%s", unpacked.path.c_str(), wanted[i].c_str());
    if (GetFileInfo(r) != 0) {
      std::snprintf(text, sizeof text, "file %s non trovato", order.layers[i].c_str());
      return set_errmsg(text), 1;
    }
    std::snprintf(rec.screen_name, sizeof rec.screen_name, "%s.efx", order.screens[i].c_str());
    // The curve is optional. Its file name joins screen and colour folder without a separator, so
    // screen "A" with folder "B" looks for "AB.crv"; when that is not readable the order goes on
    // without it.
    const std::string curve = documents() + "/(Velmora)/" + order.screens[i] + order.folder + ".crv";
    if (!order.screens[i].empty() && access(curve.c_str(), R_OK) == 0)
      std::snprintf(rec.curve_path, sizeof rec.curve_path, "%s", curve.c_str());
  }
  // Counts record 0 too: three layers give 4.
  ML_nfiles = static_cast<int>(order.layers.size()) + 1;
  if (ML_kernel() == 1) return set_errmsg("composizione fallita"), 1;

  const int layers = Image.n_layers;
  for (const TnColorway& w : order.colorways) {
    const int k = CW_Add();
    if (k < 0) return set_errmsg("troppe varianti"), 1;
    ColorwayRec& cw = Image.colorways[k];
    std::snprintf(cw.name, sizeof cw.name, "%s", w.name.c_str());
    // Code i colours image layer i + 1, so layer 0 gets no colour from the order. Codes beyond the
    // composed image's layers are ignored.
    for (size_t i = 0; i < w.codes.size() && static_cast<int>(i) + 1 < layers; ++i) {
      char code[16];
      // The code is compared as a plain decimal number, so "0042" in the order looks for the chart
      // entry "42".
      std::snprintf(code, sizeof code, "%d", w.codes[i]);
      const ChartEntry* found = nullptr;
      if (chart) {
        ChartRec* c = static_cast<ChartRec*>(chart.get());
        const ChartEntry* e = ChartEntries(c);
        // The search does not stop at a match, so with duplicate names the last entry wins. The
        // comparison is bounded by the field size, which also covers a name that fills it without
        // a terminator.
        for (int j = 0; j < c->count; ++j)
          if (std::strncmp(e[j].name, code, sizeof e[j].name) == 0) found = &e[j];
      }
      // Also reached when the order named no chart: an order with colour codes needs a colour
      // folder.
      if (!found) {
        std::snprintf(text, sizeof text, "colore %s non trovato", code);
        return set_errmsg(text), 1;
      }
      if (i + 1 < cw.count) cw.colors[i + 1] = display_entry(*found);
    }
    // Makes this colourway the displayed one; after the loop the last colourway is what remains in
    // the palette.
    for (int L = 0; L < layers && L < cw.count; ++L) Q_SetColor(L, cw.colors[L].red, cw.colors[L].green, cw.colors[L].blue);
    Q_ComputePalette();
    SetColormap(0xe0);
  }

  // The cast drops the fraction: 12.5 at a resolution of 10 gives 125, and 12.59 also gives 125.
  Image.brick_shift = static_cast<int32_t>(order.brick_mm * Image.resolution);
  Image.drop_shift = static_cast<int32_t>(order.drop_mm * Image.resolution);
  const std::string out = documents() + "/" + order.key + "-" + archive + ".xpf";
  if (SaveImage(out.c_str(), SAVE_PLAIN) != 0) return set_errmsg("salvataggio non riuscito"), 1;
  return 0;
}

}  // namespace

// Returns 0 when every order in the file succeeded. It stops at the first failure, and designs
// saved by earlier orders of the same file stay in place.
int Tarnello_ML_Main(const char* order_path) {
  Tarnello_errmsg[0] = 0;
  std::string bytes;
  {
    FILE* f = order_path ? std::fopen(order_path, "rb") : nullptr;
    if (!f) return set_errmsg("ordine non leggibile"), 1;
    // Reading stops once the limit is passed, so an oversized file costs at most about one extra
    // buffer of memory before it is refused.
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= tn::kOrderFileMax) bytes.append(buf, n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) return set_errmsg("ordine non leggibile"), 1;
    if (bytes.size() > tn::kOrderFileMax) return set_errmsg("ordine troppo grande"), 1;
  }
  const std::vector<TnOrder> orders = TN_ParseOrders(bytes);
  if (orders.empty()) return set_errmsg("ordine vuoto"), 1;
  for (const TnOrder& order : orders)
    if (run_order(order) != 0) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The folders and the timer

int TN_MakeFolders() {
  const std::string base = documents() + "/inkjet";
  // The base folder comes first because the others are created inside it. Existing folders are
  // accepted, so the call can be repeated.
  for (const std::string& p : {base, base + "/done", base + "/errors", base + "/source"}) {
    if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

// Takes at most one order file per call and returns 1 if it took one, whether it succeeded or
// failed, and 0 if there was nothing to do.
int TN_Tick() {
  if (TN.processing) return 0;
  const std::string inkjet = documents() + "/inkjet";
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(inkjet, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("ORD-", 0) != 0) continue;
    // is_regular_file follows links, so links need their own test to be left out.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (std::find(TN.stuck.begin(), TN.stuck.end(), name) != TN.stuck.end()) continue;
    names.push_back(name);
  }
  if (names.empty()) return 0;
  // Directory order is unspecified, so sorting makes the choice predictable. It compares
  // characters, not numbers: "ORD-10" comes before "ORD-9".
  std::sort(names.begin(), names.end());
  const std::string name = names.front();
  const std::string shortname = name.substr(4);
  TN.processing = 1;
  char line[tn::kHistoryLineMax + 1];
  std::snprintf(line, sizeof line, "Processo ordine %s", shortname.c_str());
  show(1, line);
  // Blocks the calling thread between finding the file and opening it.
  if (TN.settle_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(TN.settle_ms));

  const std::string path = inkjet + "/" + name;
  const int failed = Tarnello_ML_Main(path.c_str());
  if (!failed)
    std::snprintf(line, sizeof line, "%s ok", shortname.c_str());
  else
    std::snprintf(line, sizeof line, "%s errore: %s", shortname.c_str(), Tarnello_errmsg);
  // Newest first, so the resize below drops the oldest lines.
  TN.history.insert(TN.history.begin(), line);
  if (TN.history.size() > tn::kHistoryMax) TN.history.resize(tn::kHistoryMax);
  const std::string to = inkjet + (failed ? "/errors/" : "/done/") + name;
  // An order that cannot be filed stays where it is, not taken again.
  if (_move(path.c_str(), to.c_str()) != 0) TN.stuck.push_back(name);
  ML_Clear();
  show(1, "In attesa...");
  show(2, "");
  // Every path after the flag was set must come through here; an early return added above would
  // make all later ticks do nothing.
  TN.processing = 0;
  return 1;
}

// Passes the call on to the installed hook and returns its result; without a hook the result is 0
// for every code.
int Tarnello_ML_Window(int code, const char* text) {
  if (TN_WindowHook) return TN_WindowHook(code, text);
  // Without the interface part there is no window to run: code 3 says so and
  // returns at once (its caller then ends the program).
  if (code == 3) std::fprintf(stderr, "VelmoraX: the auto-mounter needs its window, which this program lacks\n");
  return 0;
}
