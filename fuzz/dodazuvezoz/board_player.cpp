// The board played from a fuzz input; see board_player.h.
#include "fuzz/dodazuvezoz/board_player.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "design/dodazuvezoz/hcc_internal.h"

namespace {

// Points into the caller's input without copying it, so the input must outlive the last connection
// opened.
const uint8_t* chunk_data = nullptr;
size_t chunk_left = 0;
std::vector<int> board_ends;

}  // namespace

void BoardPlay(const uint8_t* data, size_t size) {
  chunk_data = data;
  chunk_left = size;
}

int BoardOpenPort(const char*, int) {
  if (chunk_left < 2) return -1;
  // Low byte first: 05 01 gives 5 + 256 = 261, cut to 10 below if only 10 bytes are left.
  size_t n = chunk_data[0] | chunk_data[1] << 8;
  chunk_data += 2;
  chunk_left -= 2;
  if (n > chunk_left) n = chunk_left;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  if (n && send(pair[1], chunk_data, n, MSG_NOSIGNAL) < 0) {
    close(pair[0]);
    close(pair[1]);
    return -1;
  }
  chunk_data += n;
  chunk_left -= n;
  // The client reads the queued bytes and then end of file; the descriptor stays open so that the
  // client's writes still have a peer.
  shutdown(pair[1], SHUT_WR);
  board_ends.push_back(pair[1]);
  return pair[0];
}

void BoardFastSettings() {
  HCC_settings.io_timeout_ms = 2;
  HCC_settings.connect_window_ms = 0;
  HCC_settings.retry_ms = 0;
  HCC_settings.bitstream_restart_ms = 0;
  HCC_settings.firmware_reboot_ms = 0;
  HCC_settings.job_timeout_ms = 2;
  HCC_settings.max_upload_rounds = 2;
}

void BoardHangUp() {
  HCC_ClosePort(cport);
  HCC_ClosePort(dport);
  for (int s : board_ends) close(s);
  // Without this the next hang-up would close the same descriptor numbers again.
  board_ends.clear();
}
