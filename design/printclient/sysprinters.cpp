// System printers: the destinations of the system print service merged into
// the printer table as 'X' printers (driver "MacOSX"), with their papers from
// the service's media and a "Default.cfg" of their default settings. Runs on
// the printing thread at start, before anything else reads the table. No state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "design/printclient/printclient.h"
#include "design/printclient/printwin.h"
#include "design/shell/shell_services.h"
#include "platform/osio.h"
#include "platform/platform.h"
#include "platform/syspr.h"

namespace {

// Copies text into a field when it fits whole (with its NUL); 0 when not.
int Fits(char* field, size_t size, const char* text) {
  const size_t n = strlen(text);
  if (n >= size) return 0;
  std::memcpy(field, text, n + 1);
  return 1;
}

// The settings the service starts a job of this destination with, as
// "name=value" lines; the design application keeps them whole.
PrOptions DefaultSettings(const char* dest, int dpi) {
  // The queue's own defaults stand for the rest: its default paper (the
  // request's paper is chosen at print time) and every page of a job.
  return {{"printer", dest}, {"resolution", std::to_string(dpi)}, {"copies", "1"}};
}

std::string ResolutionText(const SpResolution& r) {
  return r.x == r.y ? std::to_string(r.x) : std::to_string(r.x) + "x" + std::to_string(r.y);
}

// The value of item name, null when there is none.
const std::string* Item(const PrOptions& items, const char* name) {
  for (const auto& [n, v] : items)
    if (n == name) return &v;
  return nullptr;
}

// Sets item name to value (appended when missing); an empty value removes it.
void SetItem(PrOptions* items, const char* name, const std::string& value) {
  auto it = std::find_if(items->begin(), items->end(), [&](const auto& e) { return e.first == name; });
  if (value.empty()) {
    if (it != items->end()) items->erase(it);
  } else if (it != items->end()) {
    it->second = value;
  } else {
    items->emplace_back(name, value);
  }
}

int RowOf(const std::vector<std::string>& rows, const std::string* value, int none) {
  if (!value) return none;
  auto it = std::find(rows.begin(), rows.end(), *value);
  return it == rows.end() ? none : static_cast<int>(it - rows.begin());
}

}  // namespace

void MacOSX_UpdatePaperSizeList(PrinterRec* printer) {
  char dest[sizeof printer->port_address + 1] = {};
  std::memcpy(dest, printer->port_address, sizeof printer->port_address);
  std::vector<SpMedia> media;
  // Only this destination's media: an unknown id gives an error, never the
  // media of another printer.
  const int count = SP_Media(dest, &media);
  if (count <= 0) return;
  const int n = std::min(count, PRINTER_SYSTEM_PAPERS);
  for (int i = 0; i < n; ++i) {
    const SpMedia& m = media[i];
    const int w = static_cast<int>(m.width / 100.0 + 0.5), h = static_cast<int>(m.length / 100.0 + 0.5);
    if (w == 0 || h == 0) continue;  // the slot keeps what it held
    PaperSize& p = printer->papers[i];
    p.width = static_cast<uint16_t>(std::clamp((m.width - m.left - m.right) / 100.0 + 0.5, 0.0, 65535.0));
    p.height = static_cast<uint16_t>(std::clamp((m.length - m.top - m.bottom) / 100.0 + 0.5, 0.0, 65535.0));
    std::memset(p.name, 0, sizeof p.name);
    snprintf(p.name, sizeof p.name, "%.39s", m.name);
  }
}

void ConfigureSystemPrinters() {
  std::vector<SpDest> dests;
  if (SP_Destinations(&dests) < 0) return;  // the table keeps its system printers
  std::vector<PrinterRec> scratch;
  for (const SpDest& d : dests) {
    if (scratch.size() >= PRINTER_LIST_RECORDS) break;
    PrinterRec r{};
    // An id that does not fit its field could never be matched again.
    if (!Fits(r.port_address, sizeof r.port_address, d.name)) continue;
    snprintf(r.name, sizeof r.name, "%.79s", d.info[0] ? d.info : d.name);
    snprintf(r.driver, sizeof r.driver, "MacOSX");
    r.port_type = PORT_SYSTEM;
    scratch.push_back(r);
  }
  // Keep the system printers the service still has (by id, under their
  // current name) and every other printer, closing the gaps.
  int kept = 0;
  for (int i = 0; i < PRINTER_LIST_RECORDS && PR_list[i].name[0]; ++i) {
    PrinterRec& p = PR_list[i];
    if (p.port_type == PORT_SYSTEM) {
      auto it = std::find_if(scratch.begin(), scratch.end(), [&](const PrinterRec& s) {
        return s.port_type == PORT_SYSTEM && strncmp(s.port_address, p.port_address, sizeof p.port_address) == 0;
      });
      if (it == scratch.end()) continue;
      std::memcpy(p.name, it->name, sizeof p.name);
      it->port_type = 0;  // taken
    }
    if (kept != i) PR_list[kept] = p;
    ++kept;
  }
  for (int i = kept; i < PRINTER_LIST_RECORDS; ++i) std::memset(&PR_list[i], 0, sizeof(PrinterRec));
  for (PrinterRec& r : scratch) {
    if (r.port_type != PORT_SYSTEM || kept >= PRINTER_LIST_RECORDS) continue;
    std::vector<SpResolution> res;
    int dpi = 300;
    if (SP_Resolutions(r.port_address, &res) > 0) {
      dpi = res.back().x;
      for (const SpResolution& x : res)
        if (x.x == x.y) {
          dpi = x.x;
          break;
        }
    }
    r.dpi = static_cast<uint16_t>(std::clamp(dpi, 1, 65535));
    char id[PRINTER_ID_BYTES], path[SHELL_FOLDER_SIZE + 2 * PRINTER_ID_BYTES];
    GetPrinterID(&r, id);
    snprintf(path, sizeof path, "%s/%s", GAMUT_DIRECTORY, id);
    if (mkdir(path, 0775) == 0) chmod(path, 0775);  // the print service's group may write
    snprintf(path, sizeof path, "%s/%s/Default.cfg", GAMUT_DIRECTORY, id);
    const std::string settings = PR_SystemSettingsText(DefaultSettings(r.port_address, r.dpi));
    if (OS_ReplaceFile(path, settings.data(), settings.size(), 0664) != 1)
      fprintf(stderr, "VelmoraX: %s could not be written\n", path);
    PR_list[kept] = r;
    MacOSX_UpdatePaperSizeList(&PR_list[kept]);
    ++kept;
  }
  // System printers (and printers without a port) first, each group in order.
  std::stable_partition(PR_list, PR_list + kept, [](const PrinterRec& p) { return PR_PortIn(p.port_type, "WXL"); });
}

int PCX_Open(SysSettingsState* s, const PrinterRec* printer) {
  *s = SysSettingsState{};
  if (!PC_ProfilePath(printer, printer->profile, ".cfg", s->path, sizeof s->path)) return 0;
  const size_t n = strnlen(printer->port_address, sizeof printer->port_address);
  if (n == 0 || n >= sizeof s->dest) return 0;  // an id without its end names no destination
  memcpy(s->dest, printer->port_address, n);
  std::vector<SpMedia> media;
  if (SP_Media(s->dest, &media) < 0) return 0;  // the service does not know it
  std::vector<SpResolution> res;
  SP_Resolutions(s->dest, &res);
  s->media.push_back("");
  for (const SpMedia& m : media) s->media.push_back(m.name);
  for (const SpResolution& r : res) s->dpi.push_back(ResolutionText(r));
  // The stored settings are outside bytes: read within the reader's limit; a
  // file it refuses gives the defaults, which replace it only when accepted.
  std::vector<uint8_t> bytes;
  const int fd = open(s->path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    bytes.resize(PR_SETTINGS_MAX + 1);
    const ssize_t n = OS_ReadFull(fd, bytes.data(), bytes.size());
    close(fd);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (fd < 0 || PR_ParseSystemSettings(bytes, &s->items) != 0)
    s->items = DefaultSettings(s->dest, printer->dpi ? printer->dpi : 300);
  // A stored resolution the service no longer lists is still shown as chosen.
  if (const std::string* v = Item(s->items, "resolution"); v && RowOf(s->dpi, v, -1) < 0) s->dpi.push_back(*v);
  s->media_row = RowOf(s->media, Item(s->items, "media"), 0);
  s->dpi_row = RowOf(s->dpi, Item(s->items, "resolution"), -1);
  return 1;
}

void PCX_ChooseMedia(SysSettingsState* s, int row) {
  if (row < 0 || row >= static_cast<int>(s->media.size())) return;
  s->media_row = row;
  SetItem(&s->items, "media", s->media[static_cast<size_t>(row)]);
}

void PCX_ChooseResolution(SysSettingsState* s, int row) {
  if (row < 0 || row >= static_cast<int>(s->dpi.size())) return;
  s->dpi_row = row;
  SetItem(&s->items, "resolution", s->dpi[static_cast<size_t>(row)]);
}

int PCX_Save(const SysSettingsState* s) {
  const std::string text = PR_SystemSettingsText(s->items);
  return OS_ReplaceFile(s->path, text.data(), text.size(), 0664) == 1 ? 1 : 0;
}
