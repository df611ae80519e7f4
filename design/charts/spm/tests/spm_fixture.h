// Test fixture of the instrument driver: a fresh driver state for every
// test, short bounds for the waits that repeat until the instrument answers,
// fixed pauses shortened, and the port list pointed at the simulator.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "design/charts/spm/spm_internal.h"
#include "design/charts/spm/tests/spm_reference.h"
#include "testsupport/spm_sim.h"

class SpmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SPM_Close();
    spm = SpmState{};
    spm.wait_limit_ms = 1500;
    spm.delay_percent = 2;
    unsetenv("SPM_PORTS");
    unsetenv("SPM_DEBUG");
  }
  void TearDown() override {
    SPM_Close();
    SPM_SetI1(nullptr);
    unsetenv("SPM_PORTS");
  }
  // Plays the script on a new pseudo-terminal, which becomes the only port.
  spmsim::Instrument& Play(std::vector<spmsim::Step> script) {
    sim = std::make_unique<spmsim::Instrument>(std::move(script));
    setenv("SPM_PORTS", sim->Port().c_str(), 1);
    return *sim;
  }
  // The script ran to its end and every command matched it.
  void ExpectTranscript() {
    sim->Settle(50);
    std::string why;
    EXPECT_TRUE(sim->Done(&why)) << why;
  }
  std::unique_ptr<spmsim::Instrument> sim;
};

// The last reading is the independent computation's colorimetry of bands,
// within 0.01 in every value.
inline void ExpectLastReading(const float* bands) {
  const spmref::Colorimetry r = spmref::FromBands(bands);
  float X, Y, Z, x, y, Y2, L, a, b;
  SPM_Get_XYZ(&X, &Y, &Z);
  SPM_Get_xyY(&x, &y, &Y2);
  SPM_Get_Lab(&L, &a, &b);
  EXPECT_NEAR(X, r.X, 0.01);
  EXPECT_NEAR(Y, r.Y, 0.01);
  EXPECT_NEAR(Z, r.Z, 0.01);
  EXPECT_NEAR(x, r.x, 0.01);
  EXPECT_NEAR(y, r.y, 0.01);
  EXPECT_NEAR(Y2, r.Y, 0.01);
  EXPECT_NEAR(L, r.L, 0.01);
  EXPECT_NEAR(a, r.a, 0.01);
  EXPECT_NEAR(b, r.b, 0.01);
}
