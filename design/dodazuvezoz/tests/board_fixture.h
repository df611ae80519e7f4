// A fake board on loopback with the client's settings pointed at it and every
// wait shortened, and a fresh DodaZuvezoz folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "design/dodazuvezoz/hcc_internal.h"
#include "testsupport/fakeboard.h"
#include "testsupport/testsupport.h"

class BoardTest : public ::testing::Test {
 protected:
  FakeBoard board;
  std::string folder;

  void SetUp() override {
    ASSERT_TRUE(board.Start());
    HCC_Reset();
    std::strcpy(HCC_settings.address, "127.0.0.1");
    HCC_settings.control_port = board.control_port;
    HCC_settings.data_port = board.data_port;
    // Generous where the board answers (a loaded machine must not fail a
    // good exchange); the tests of silent boards shorten them (Impatient).
    HCC_settings.io_timeout_ms = 3000;
    HCC_settings.connect_timeout_ms = 1000;
    HCC_settings.connect_window_ms = 500;
    HCC_settings.retry_ms = 100;
    HCC_settings.bitstream_restart_ms = 0;
    HCC_settings.firmware_reboot_ms = 0;
    HCC_settings.job_timeout_ms = 3000;
    folder = testsupport::NewFolder("dw");
    std::snprintf(dw_path, sizeof dw_path, "%s", folder.c_str());
    mkdir((folder + "/Firmware").c_str(), 0700);
    mkdir((folder + "/Waveforms").c_str(), 0700);
    cur_wf[0] = 0;
  }
  void TearDown() override {
    HCC_Reset();
    board.Stop();
  }

  // Short waits for a board that falls silent.
  static void Impatient() {
    HCC_settings.io_timeout_ms = 400;
    HCC_settings.job_timeout_ms = 800;
  }
  static std::string Status() {
    char s[hcc::kStatusBytes];
    HCC_GetStatus(s, sizeof s);
    return s;
  }
  // Waits (at most a few seconds) until the state leaves the given ones.
  static int WaitWhile(std::initializer_list<int> states, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const int s = dw_status;
      bool in = false;
      for (int t : states) in = in || s == t;
      if (!in || std::chrono::steady_clock::now() > end) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Connected() {
    HCC_ConnectRun();
    ASSERT_EQ(dw_status, DW_READY) << Status();
  }
};
