// The line ring of the layout stream between two processes of one machine:
// a sealed memfd that the job daemon creates and passes with the request
// over a local socket; the layout server lays the page's lines straight into
// it instead of writing them to the socket. Width, lines and failures still
// go over the socket, and the bytes of each line are those the socket would
// carry.
//
// Layout of the memfd: an LsRingHeader at offset 0, the lines from
// LS_RING_DATA_OFFSET on, data_bytes of them. The ring holds
// LS_RingSlots(data_bytes, width) lines; line y lives in slot y % slots.
// Each side writes only its own counter (produced: the server, consumed:
// the job daemon) and its own wish to be woken, and checks every value read
// from the other side before it uses it.
#pragma once

#include <cstddef>
#include <cstdint>

struct LsRingHeader {
  uint32_t magic;        // LS_RING_MAGIC
  uint32_t version;      // LS_RING_VERSION
  uint32_t data_offset;  // LS_RING_DATA_OFFSET
  uint32_t accepted;     // LS_RING_ACCEPTED once the server writes its lines here
  uint64_t data_bytes;   // bytes for lines from data_offset on
  uint32_t produced;     // lines laid into the ring (server)
  uint32_t consumed;     // lines the job daemon is done with (client)
  uint32_t client_wants; // produced count the sleeping client waits for, 0 awake
  uint32_t server_wants; // consumed count the sleeping server waits for, 0 awake
  uint8_t reserved[24];
};
static_assert(sizeof(LsRingHeader) == 64);

constexpr uint32_t LS_RING_MAGIC = 0x47524c56;  // "VLRG" read as bytes
constexpr uint32_t LS_RING_VERSION = 1;
constexpr uint32_t LS_RING_ACCEPTED = 0x4b4f4c56;
constexpr uint32_t LS_RING_DATA_OFFSET = 4096;
constexpr uint64_t LS_RING_DATA_MAX = 256u << 20;
constexpr int LS_RING_LINES = 256;  // lines the job daemon asks room for...
constexpr uint64_t LS_RING_MEMORY = 32u << 20;  // ...within this many bytes
constexpr int LS_RING_ALIGN = 32;   // slots come in whole blocks of this many lines

// Results of the checks (0 sound).
enum {
  LS_RING_OK = 0,
  LS_RING_NOT_MEMFD = 1,   // not a sealed memfd
  LS_RING_BAD_HEADER = 2,  // magic, version or offset wrong, or the file too short for its lines
  LS_RING_NO_MAP = 3,      // could not be mapped
};

// Checks a header read from a file of file_bytes bytes: LS_RING_OK with
// *data_bytes set, or LS_RING_BAD_HEADER.
int LS_RingCheck(const void* header, size_t header_bytes, uint64_t file_bytes, uint64_t* data_bytes);
// Lines a ring of data_bytes holds for lines of width pixels: a multiple of
// LS_RING_ALIGN, 0 when not even one block fits.
int LS_RingSlots(uint64_t data_bytes, int width);

// Job daemon's side. LS_UseRing: a ring is offered on a local socket (1,
// the default); 0 sends every line through the socket.
extern int LS_UseRing;
// Creates, sizes, seals and maps a ring for lines of up to max_width
// pixels: its descriptor (the caller passes and closes it), or -1.
int LS_RingCreate(int max_width);
// After the reply: 1 when the server took the ring for this page of width
// and lines (the lines are then read with LS_RingView/LS_RingRead), 0 when
// the lines come through the socket (the ring is dropped), -1 when the
// server took a ring that cannot hold these lines (the page fails). sock is
// watched for the server's end while waiting.
int LS_RingStart(int width, int lines, int sock);
extern int LS_RingPages;  // pages whose lines came through a ring in this process
int LS_RingActive();
int LS_RingHolds();  // lines the active ring holds, 0 without one
// Lines y .. y+count-1 (count at most what the ring holds, y not below what
// was released): waits until they are laid, then points *at at them in the
// ring, or copies them into scratch when they wrap. 0, or -1 when the server
// ended or a counter is unsound (the page fails). Nothing is released.
int LS_RingView(int y, int count, uint32_t* scratch, const uint32_t** at);
// The lines before end are done with: the server may lay new ones there.
void LS_RingRelease(int end);
// LS_RingView into into, then released.
int LS_RingRead(int y, int count, uint32_t* into);
void LS_RingClose();

// Layout server's side: takes the descriptor found with the request when it
// is a sealed memfd with a sound header and maps it. LS_RING_OK or a
// failure code (the descriptor is closed either way).
int LS_RingAttach(int fd);
// Whether the attached ring holds lines of width; marks it taken then
// (before the reply goes out).
int LS_RingTake(int width);
// Lays the page's lines into the taken ring, watching sock for the job
// daemon's end: 0, or -1 when a line failed or the job daemon went.
int LS_RingSend(int sock);
void LS_RingDetach();
