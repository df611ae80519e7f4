// Shared fixture of the toolkit tests: a headless session per test.
#pragma once
#include <gtest/gtest.h>

#include "toolkit/xw_internal.h"

class XwTest : public ::testing::Test {
 protected:
  void SetUp() override { XwSession("Test", "Velmora Test", 0); }
  void TearDown() override { XwEndSession(); }
};
