// The gamut reader built with the undefined-behaviour sanitizer (no recovery):
// the reproducers kept as seeds of the gamut fuzz target are read here too,
// so that a conversion out of range, an overflow or a null argument ends this
// program in every build, not only in the fuzz build.
#include <gtest/gtest.h>

#include <string>

#include "colorlib/ccs_internal.h"
#include "testsupport/testsupport.h"

namespace {

std::string Seed(const char* name) {
  return testsupport::ReadFile(std::string(GAMUT_SEEDS) + "/" + name);
}

TEST(GamutReaderUndefinedBehaviour, ReproducersAreReadWithoutFault) {
  struct Case {
    const char* seed;
    int parse;   // result of the parser
    int derive;  // result of the derivation when the parser accepts
  } cases[] = {
      {"huge-lab-value.dcc", CCS_E_VALUE, CCS_OK},
      {"wide-lab-values.dcc", CCS_E_VALUE, CCS_OK},
      {"empty-description.dcc", CCS_OK, CCS_OK},
      {"golden-v2.dcc", CCS_OK, CCS_OK},
      {"golden-v3.dcc", CCS_OK, CCS_OK},
      {"golden-v1.gamut", CCS_OK, CCS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const std::string text = Seed(c.seed);
    ASSERT_FALSE(text.empty());
    GamutRecord g;
    ASSERT_EQ(ccs_parse_gamut(text, &g), c.parse);
    if (c.parse == CCS_OK) {
      EXPECT_EQ(ccs_derive(&g), c.derive);
    }
  }
}

}  // namespace
