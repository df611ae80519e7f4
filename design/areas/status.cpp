// The status text of the active area: its channel operation and, when set,
// its soft edge, spray and density, as the status bar shows them.
#include <cstdio>
#include <cstring>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/shellui.h"
#include "msgcat/msgcat.h"

namespace {
// Labels of the operations 0..6.
constexpr int kOpMessages[7] = {227, 230, 231, 228, 229, 232, 663};

int Percent(int v) { return static_cast<int>(v / 2.55 + 0.5); }

// Appends a formatted part, cut to the buffer.
template <class... T>
void Append(char* text, size_t size, const char* format, T... args) {
  const size_t used = std::strlen(text);
  if (used + 1 < size) std::snprintf(text + used, size - used, format, args...);
}
}  // namespace

void AreaStatusText(const ImageRec* a, char* text, size_t size) {
  if (!size) return;
  text[0] = 0;
  const int op = a->area.place_op <= 6 ? a->area.place_op : 0;
  Append(text, size, "%s: %s", MSX[240], MSX[kOpMessages[op]]);
  if (a->area.softness > 0) Append(text, size, " - %s: %d mm", MSX[383], Percent(a->area.softness));
  if (a->area.spray < 255) Append(text, size, " - %s: %d%%", MSX[234], Percent(a->area.spray));
  if (a->area.density < 255) Append(text, size, " - %s: %d%%", MSX[366], Percent(a->area.density));
}

void Area_message() {
  const ImageRec* a = GetActiveArea();
  if (a == &Image) return;
  char text[100];
  AreaStatusText(a, text, sizeof text);
  StatusBar(reinterpret_cast<intptr_t>(text));
}
