// A head-controller board played in software on 127.0.0.1: a control port
// that answers the 64-byte commands, echoes upload lines and answers serial
// frames, and a data port that takes a job's lines. It records what it
// receives and can be told to misbehave.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeBoard {
  // --- behaviour (set before or while running)
  std::atomic<int> running{1};            // GET_INFO word 2
  std::atomic<int> run_after_upload{1};   // running once an upload has ended
  std::atomic<uint32_t> version{112513493};
  std::atomic<int> silent_after{-1};      // control packets answered before silence (-1: always)
  std::atomic<int> bad_echo{0};           // echo upload lines with 0xFF first
  std::atomic<int> job_at_once{0};        // answer a job without waiting for its lines
  std::atomic<int> close_data_after{-1};  // data bytes taken before the data port is closed
  std::atomic<int> data_silent{0};        // never answer a job
  std::atomic<int> temperature{3150};     // head temperature x 100
  int8_t offset_tenths = -3;              // GET_INFO word 3
  int8_t unit_tenths[4] = {5, -5, 12, -12};

  // --- what came in (under lock)
  std::mutex lock;
  std::vector<std::vector<uint8_t>> packets;      // every control packet, in order
  std::vector<std::string> bitstream_lines;       // upload lines without 0x01 and CR LF
  std::vector<std::string> firmware_lines;
  uint32_t bitstream_sum = 0, firmware_sum = 0;   // sums of the bytes received
  uint32_t bitstream_end_word = 0, firmware_end_word = 0;  // checksums announced
  std::vector<uint8_t> serial_frame;
  std::vector<uint8_t> waveform;
  std::vector<uint8_t> data;                      // bytes received on the data port
  int control_connections = 0;

  int control_port = 0, data_port = 0;

  // Listens on two free ports of 127.0.0.1; false when it cannot.
  bool Start();
  // Stops serving and closes every socket.
  void Stop();
  ~FakeBoard() { Stop(); }

  // The commands received (word 0 of each packet).
  std::vector<uint32_t> Commands();
  // Word i of packet k.
  uint32_t Word(size_t k, int i);

 private:
  void ServeControl();
  void ServeData();
  bool Session(int s);
  std::atomic<int> stop_{0};
  std::atomic<int> job_bytes_{-1};  // bytes the current job still expects, -1 none
  int control_listen_ = -1, data_listen_ = -1;
  std::thread control_thread_, data_thread_;
};

// Reads the drop size of row r from a job line as the board lays it out.
int FakeBoardDrop(const uint8_t* line, int row);
