// Conversion of the current chart through a device characterisation: every
// RGB entry becomes the L*a*b* colour the device makes of its RGB values, and
// may be renamed after the characterisation file ("Epson-Matte.icc" names the
// entry 12 "Epson12 (Matte)").
#include <cstring>
#include <string>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/files/files.h"
#include "msgcat/msgcat.h"
#include "zef/zef.h"

int ColorChart_ConvertByProfile(const char* path) {
  if (!Chart || !path) return 0;
  const CcsHandle handle = CCS_Load(path);
  if (!handle) return 0;
  std::string file = path;
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) slash = file.rfind('\\');
  if (slash != std::string::npos) file.erase(0, slash + 1);
  const size_t dash = file.find('-');
  const bool rename = dash != std::string::npos;
  std::string prefix, suffix;
  if (rename) {
    prefix = file.substr(0, dash);
    suffix = file.substr(dash + 1);
    const size_t dot = suffix.find('.');
    if (dot != std::string::npos) suffix.erase(dot);
  }
  ChartEntry* e = ChartEntries(Chart);
  for (int i = 0; i < Chart->count; ++i) {
    if (charts::Kind(e[i]) != CHART_KIND_RGB) continue;
    if (rename) {
      // The composed name is cut to the 31 characters of the field.
      const std::string name = prefix + std::string(charts::Name(e[i])) + " (" + suffix + ")";
      charts::SetName(e[i], name);
    }
    e[i].flags = static_cast<uint8_t>((e[i].flags & ~(CHART_KIND_MASK | CHART_DERIVED)) | CHART_KIND_LAB);
    CCS_rgb_to_lab(handle, e[i].red, e[i].green, e[i].blue, &e[i].data.lab[0], &e[i].data.lab[1],
                   &e[i].data.lab[2]);
  }
  CCS_Unload(handle);
  C_Modified = 1;  // the entries changed: leaving asks before they are lost
  ColorChart(5);
  return 1;
}

void ColorChart_ConvertUsingProfile() {
  char path[ZEF_DIALOG_PATH] = "";
  static char folder[ZEF_DIALOG_PATH] = "";
  if (!ZK_OpenFileDialog(MSX[769], path, folder, "*.gamut|*.icc|*.icm|*.dcc")) return;
  ColorChart_ConvertByProfile(path);
}
