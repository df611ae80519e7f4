// The colour database: every colour of the chart files of the user's colour
// folder whose name begins with a text, the current chart's file first. Owns
// Clist (grown by ten records at a time, kept from one scan to the next) and
// its count Ccnt.
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "zef/zef.h"

ColorDBRec* Clist = nullptr;
int Ccnt = 0;

namespace {

constexpr int kGrowth = 10;

// Appends one record; false when the list cannot grow (the search stops).
bool Append(const char* file, const ChartEntry& entry) {
  if (Ccnt % kGrowth == 0) {
    auto* grown = static_cast<ColorDBRec*>(
        std::realloc(Clist, static_cast<size_t>(Ccnt + kGrowth) * sizeof(ColorDBRec)));
    if (!grown) return false;
    Clist = grown;
  }
  ColorDBRec& rec = Clist[Ccnt++];
  std::memset(rec.file, 0, sizeof rec.file);
  std::strncpy(rec.file, file, sizeof rec.file - 1);
  rec.entry = entry;
  return true;
}

bool SearchFile(const char* file, const char* prefix) {
  const std::string path = std::string(COLORS_DIRECTORY) + "/" + file;
  auto* chart = static_cast<ChartRec*>(XCD_Read(path.c_str()));
  if (!chart) return true;
  const size_t n = std::strlen(prefix);
  const ChartEntry* e = ChartEntries(chart);
  bool ok = true;
  for (int i = 0; i < chart->count && ok; ++i)
    if (charts::Name(e[i]).substr(0, n) == std::string_view(prefix, n)) ok = Append(file, e[i]);
  std::free(chart);
  return ok;
}

long LeadingNumber(std::string_view s) {
  long v = 0;
  for (size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v < 1000000000L) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

void ColorDB_Search(const OsFileEntry* file, const char* prefix) {
  if (file && prefix) SearchFile(file->name, prefix);
}

void ColorDB_Scan(const char* prefix) {
  Ccnt = 0;
  if (!prefix) return;
  const std::string current = std::string(C_Name) + ".xcd";
  int count = 0;
  OsFileEntry* list = OS_ListDir(COLORS_DIRECTORY, "*.xcd", &count, OS_LIST_FILES, OS_SORT_NAME);
  if (!list || count <= 0) {
    OS_ListFree(list);
    return;
  }
  bool ok = true;
  for (int i = 0; i < count && ok; ++i)
    if (current == list[i].name) ok = SearchFile(list[i].name, prefix);
  for (int i = 0; i < count && ok; ++i)
    if (current != list[i].name) ok = SearchFile(list[i].name, prefix);
  OS_ListFree(list);
}

int ColorDB_Sort(const ChartEntry* a, const ChartEntry* b) {
  const std::string_view x = charts::Name(*a), y = charts::Name(*b);
  const long nx = LeadingNumber(x), ny = LeadingNumber(y);
  if (nx != ny) return nx < ny ? -1 : 1;
  const int c = x.compare(y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
