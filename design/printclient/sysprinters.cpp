// System printers: the destinations of the system print service merged into
// the printer table as 'X' printers (driver "MacOSX"), with their papers from
// the service's media and a "Default.cfg" of their default settings. Runs on
// the printing thread at start, before anything else reads the table. No state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "design/printclient/printclient.h"
#include "design/shell/shell_services.h"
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
std::string DefaultSettings(const char* dest, int dpi) {
  // The queue's own defaults stand for the rest: its default paper (the
  // request's paper is chosen at print time) and every page of a job.
  std::string s = "printer=" + std::string(dest) + "\n";
  s += "resolution=" + std::to_string(dpi) + "\n";
  s += "copies=1\n";
  return s;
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
    const std::string settings = DefaultSettings(r.port_address, r.dpi);
    if (OS_ReplaceFile(path, settings.data(), settings.size(), 0664) != 1)
      fprintf(stderr, "VelmoraX: %s could not be written\n", path);
    PR_list[kept] = r;
    MacOSX_UpdatePaperSizeList(&PR_list[kept]);
    ++kept;
  }
  // System printers (and printers without a port) first, each group in order.
  std::stable_partition(PR_list, PR_list + kept, [](const PrinterRec& p) { return PR_PortIn(p.port_type, "WXL"); });
}
