// The colour tools' reset against the state the program started with: each
// piece of state is changed, COL_Reset runs, and the piece is compared with a
// copy taken before main.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/current_internal.h"
#include "design/colors/editor_internal.h"

namespace {

// Copies the raw bytes of a value, so whole structs and arrays can be compared without an
// operator==; pointers inside compare by address and padding counts too.
template <typename T>
std::vector<unsigned char> Bytes(const T& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(&value);
  return {p, p + sizeof value};
}

// Namespace-scope initialisers run before any test body, so no earlier test in the same program
// can have altered these copies.
const std::vector<unsigned char> kStartTransf = Bytes(Cmap_Transf);
const std::vector<unsigned char> kStartStrip = Bytes(TP_Strip);
const int32_t kStartContext = Cmap_context;

// at_start must turn false after change and true again after COL_Reset.
struct ResetCase {
  const char* piece;
  std::function<void()> change;
  std::function<bool()> at_start;
};

TEST(ColorsReset, BringsEachPieceBackToItsStartUpState) {
  // Static storage lets the captureless lambdas below name these arrays.
  static int16_t quad[4];
  static uint8_t curve[256];
  const std::vector<ResetCase> cases = {
      {"colour map",
       [] {
         // Set relative to the start value, so it differs whatever that value is.
         Cmap_context = kStartContext + 3;
         Cmap_Transf[7] = 99;
         Cmap_DefQuad = quad;
       },
       [] { return Cmap_context == kStartContext && Bytes(Cmap_Transf) == kStartTransf && !Cmap_DefQuad; }},
      {"coverage",
       [] {
         Perc_sort_mode = 2;
         Perc_sort_rev = 1;
         Percent = 12.5f;
       },
       [] { return Perc_sort_mode == 0 && Perc_sort_rev == 0 && Percent == 0 && !Perc_rows && Perc_count == 0; }},
      {"current colour",
       [] {
         CurrentColorMode = 3;
         CUR_TransferCurve = curve;
       },
       [] { return CurrentColorMode == 0 && !CUR_TransferCurve; }},
      {"tones strip",
       [] {
         TP_Strip.layer = 3;
         TP_Strip.painting = 2;
       },
       [] { return Bytes(TP_Strip) == kStartStrip; }},
      {"colour editor", [] { CE.first_open = 0, CE.open = 1; }, [] { return CE.first_open == 1 && CE.open == 0; }},
      {"full colour table",
       [] {
         FCT.angle = 200;
         // A heap block, unlike the static arrays above, so it is valid to pass to free.
         FCT.saved = static_cast<uint8_t*>(std::malloc(16));
       },
       [] { return FCT.angle == 0 && !FCT.saved; }},
  };
  for (const ResetCase& c : cases) {
    c.change();
    // Without this check, a change that left the piece as it was would let the test pass even if
    // COL_Reset did nothing.
    EXPECT_FALSE(c.at_start()) << c.piece;
    COL_Reset();
    EXPECT_TRUE(c.at_start()) << c.piece;
  }
}

}  // namespace
