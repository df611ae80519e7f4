// Scripted picking for tests of the callers of GetColors: each entry becomes
// a click on that row of the colour table panel (event 1024), 0xFFFF the
// space key, and the script ends with the finish request (1032); a wait past
// the script's end answers 1030 (the function changed), which cancels.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "design/shell/shell.h"

namespace pickscript {

inline std::vector<int> events;
inline size_t next = 0;

inline int Wait() {
  if (next >= events.size()) return 1030;
  const int e = events[next++];
  if (e >= 0x10000) {
    Gl.picked_index = e - 0x10000;
    return 1024;
  }
  return e;
}

inline ShellUiOps ops;
inline int beeps = 0;
inline void CountBeep() { ++beeps; }

inline void Install() {
  if (ShellUI_Get() != &ops) {
    ops = *ShellUI_Get();
    ops.wait_event = Wait;
    ops.beep = CountBeep;
    ShellUI_Set(&ops);
  }
}

// Raw events; Row(i) stands for a click on row i of the panel.
constexpr int Row(int i) { return 0x10000 + i; }
inline void Events(std::initializer_list<int> list) {
  events.assign(list);
  next = 0;
  beeps = 0;
  Install();
}

inline void Script(std::initializer_list<uint16_t> entries) {
  events.clear();
  next = 0;
  for (const uint16_t e : entries) events.push_back(e == 0xFFFF ? 32 : 0x10000 + e);
  events.push_back(1032);
  Install();
}

}  // namespace pickscript
