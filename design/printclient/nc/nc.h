// Print-queue client: the NC_ functions through which every program talks to
// a print-queue server. A connection is a plain socket descriptor; every
// command writes its whole request and reads its whole reply before it
// returns. The client keeps no state. Reply functions take the room of the
// caller's buffer and never write past it: a longer reply is read off the
// connection and dropped so that the connection stays in step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netd/qrn_protocol.h"

// Connects to the print server of host (null or empty: "localhost") on port
// 51470 (VELMORA_PORT may move it) and exchanges the byte-order probe.
// blocking 0: returns at once with a pending connection that NC_Ready
// completes. Returns the descriptor, or -1 unknown host, -3 no socket,
// -4 connection or probe failed, -5 the server refused the probe.
[[nodiscard]] int NC_Connect(const char* host, int blocking);
// Seconds after which every read and write of a connection made from now on
// fails when its peer stays silent (the daemons set it); 0, the default, waits.
extern int NC_IoTimeout;
// Completes a pending connection: 1 when *fd now holds a probed connection,
// else 0 (*fd may then hold a new pending attempt or a negative code).
// Connects to the print server of this machine through its local socket
// (host must be a loopback address) and checks that the server runs as this
// user or as root; the same results as NC_Connect (blocking). Callers fall
// back to NC_Connect on any failure.
[[nodiscard]] int NC_ConnectLocal(const char* host);
int NC_Ready(const char* host, int* fd);
void NC_Disconnect(int fd);

// Exact transfers: n when all bytes went or came; NC_Write 0 when the system
// accepted no byte; -1 on failure or (read) when the peer closed first.
int NC_Write(int fd, const void* buffer, size_t n);
int NC_Read(int fd, void* buffer, size_t n);

// "127.0.0.1", the address of the local print server; buffer of at least 10
// bytes. A request carries instead the local address of its connection.
void NC_GetHostAddr(char* buffer);
// The local IPv4 address of connection fd as dotted text ("" when it has
// none): the address by which a print server reaches back to this machine.
void NC_LocalAddress(int fd, char* buffer, size_t size);
// The machine's host name (at most 64 bytes with its NUL); 0, or -1.
int NC_GetHostName(char* buffer, size_t size);

// Command 1: the queue as PrintRequest records. Returns the number of bytes
// stored in buffer (whole 1248-byte records, at most size), 0 for an empty
// queue, -1 on failure.
[[nodiscard]] int NC_GetPrintQueue(int fd, void* buffer, size_t size);
// Commands 2 and 10: *mark gets the table's first byte ('I'); the rest of the
// file goes into buffer (at most size bytes). Returns the bytes stored, 0 when
// the server has no table, -1.
[[nodiscard]] int NC_GetPrinterList(int fd, uint8_t* mark, void* buffer, size_t size);
[[nodiscard]] int NC_GetScannerList(int fd, uint8_t* mark, void* buffer, size_t size);
// Command 3: stores a request under id. The server's answer (1 stored, 0 not), -1.
[[nodiscard]] int NC_WritePrintRequest(int fd, const char* id, const void* request,
                                       size_t length);
// Command 4: copies the server's gamut file of printer folder and profile
// name to local_path. 0 copied (or nothing to copy), 1 local file not created
// or not fully written, -1 transfer failure. The local file appears only
// when complete, with the remote modification time.
[[nodiscard]] int NC_CopyGamutFile(int fd, const char* folder, const char* name,
                                   const char* local_path);
// Command 5: a new request id (15 digits and a NUL) into id. 1, or -1.
[[nodiscard]] int NC_CreateRequestID(int fd, char id[QRN_ID_FIELD]);
// Command 6: removes a request or cancels a system job ("*n"). The answer, -1.
[[nodiscard]] int NC_RemovePrintRequest(int fd, const char* id);
// Command 7: deletes a file on the server's machine. The answer, -1.
[[nodiscard]] int NC_RemoveFile(int fd, const char* path);
// Command 8: the connection then carries the layout stream. 1, or -1.
[[nodiscard]] int NC_StartLayoutServer(int fd);
// Command 9: hands the connection to the scan server with two texts. 1, or -1.
[[nodiscard]] int NC_StartScanServer(int fd, const char* first, const char* second);
// Command 11: profiles of a printer folder into entries (at most capacity).
// Returns the number stored, 0 for none, -1.
[[nodiscard]] int NC_GetProfileList(int fd, const char* folder, ProfileListEntry* entries,
                                    int capacity);
