// The board played from a fuzz input: every connection the head-controller
// client opens is one end of a socket pair whose other end already holds the
// next chunk of the input (a 16-bit little-endian length and that many
// bytes) and is then shut for writing, so that every read ends.
#pragma once

#include <cstddef>
#include <cstdint>

// The chunks of the connections still to come.
void BoardPlay(const uint8_t* data, size_t size);
// Opens the next connection (the client's port hook); -1 when the input has
// no chunk left.
int BoardOpenPort(const char* host, int port);
// Short waits and few rounds, so that one input runs in milliseconds.
void BoardFastSettings();
// Closes the client's ports and the board's ends of every connection.
void BoardHangUp();
