// The base's resets against the state the program started with: each module's
// state is changed, reset, and compared byte for byte with a copy taken
// before main.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "design/base/base.h"

namespace {

template <typename T>
std::vector<unsigned char> Bytes(const T& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(&value);
  return {p, p + sizeof value};
}

// Copies taken during static initialisation, after the records' own
// initialisers (constant initialisation comes first).
const std::vector<unsigned char> kStartGl = Bytes(Gl);
const std::vector<unsigned char> kStartCfg = Bytes(Cfg);
const std::vector<unsigned char> kStartEvents = Bytes(ModelEvents);
const std::vector<unsigned char> kStartHooks = Bytes(*ShellUI_Headless());
const ShellUiOps* const kStartUi = ShellUI_Get();

int Answer(int) { return 5; }
void Nothing(int) {}

struct ResetCase {
  const char* module;
  std::function<void()> change;
  std::function<void()> reset;
  std::function<bool()> at_start;
};

TEST(Resets, BringEachModuleBackToItsStartUpState) {
  static const ShellUiOps other = *ShellUI_Headless();
  const std::vector<ResetCase> cases = {
      {"Gl",
       [] {
         Gl.magnification = 4;
         Gl.origin_x = -17;
         std::memset(Gl.image_path, 'x', sizeof Gl.image_path - 1);
       },
       GL_Reset, [] { return Bytes(Gl) == kStartGl; }},
      {"Cfg",
       [] {
         Cfg.units_system = 2;
         Cfg.flags = 0xffff;
       },
       Prefs_Reset, [] { return Bytes(Cfg) == kStartCfg; }},
      {"ModelEvents",
       [] {
         ModelEvents.set_colormap = Answer;
         ModelEvents.image_changed = Nothing;
       },
       ME_Reset, [] { return Bytes(ModelEvents) == kStartEvents; }},
      {"interface services",
       [] {
         static ShellUiOps entered{};
         entered.rulers = Answer;
         ShellUI_Enter(&entered);
         ShellUI_Set(&other);
         Menu(10);
         Menu(10);
         PostEvent(1030);
       },
       ShellUI_Reset,
       [] {
         // The posted event is gone: the headless wait has nothing to give.
         return Bytes(*ShellUI_Headless()) == kStartHooks && ShellUI_Get() == kStartUi &&
                ShellUI_HeadlessMenuLocks() == 0 && ShellUI_Get()->wait_event() == 0;
       }},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.module);
    ASSERT_TRUE(c.at_start()) << "changed before the test";
    c.change();
    EXPECT_FALSE(c.at_start());
    c.reset();
    EXPECT_TRUE(c.at_start());
  }
}

}  // namespace
