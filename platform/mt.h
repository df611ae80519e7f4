// Worker pool: one worker thread per processor (at most 16), each fed through
// its own pipe with fixed-size call records. Only the user-interface thread
// hands out work (MT_Exec) and waits for it (MT_Wait); the functions run in the
// pool touch only data that the caller leaves alone until MT_Wait returns.
// Workers are numbered from 1 in every call; 0 means "any free worker" in
// MT_Exec and "every worker" in MT_Wait.
#pragma once

#include <cstdint>

constexpr int MT_MAX_WORKERS = 16;

using MT_Function = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

// One call as written to a worker's command pipe; function null is a barrier.
struct MT_Request {
  MT_Function function;
  uint32_t release;  // 1: the worker frees itself after the call
  uint32_t pad;
  intptr_t args[5];
};
static_assert(sizeof(MT_Request) == 56);

extern int NumberOfProcessors;  // workers; 1 means none (calls run in the caller)

void MT_Start();
// MT_Start for a given processor count (the count the system reports, in MT_Start).
void MT_StartWith(int processors);
// Runs function (a1..a5) on a worker. With one processor it runs at once and its
// result is returned; otherwise the result is 0 when the call was handed over.
intptr_t MT_Exec(int worker, MT_Function function, intptr_t a1, intptr_t a2, intptr_t a3,
                 intptr_t a4, intptr_t a5);
void MT_Wait(int worker);
int MT_Pending();
void MT_End();
int MT_Reserve();
void MT_Release(int worker);

// Runs fn(ctx, lo, hi) over the pieces [lo, hi) of [0, n), each at most grain
// long, on up to max_workers workers and the calling thread together, each
// taking the next piece when done with one; returns when every piece is done.
// With one processor, or one piece, or while another call is running,
// everything runs in the caller. Returns the number of threads that took part
// (1: the caller alone).
using MT_RangeFunction = void (*)(void* ctx, int lo, int hi);
int MT_ForRange(int n, int grain, int max_workers, MT_RangeFunction fn, void* ctx);
