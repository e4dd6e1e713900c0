#pragma once

// How the process's heap hands memory back to the system. Every loaded page
// is captured by one of several worker threads, each on a heap of its own;
// what a thread frees stays with its heap unless these give it back.

namespace quorven::core {

// Fixes the C library's thresholds for giving memory back: blocks from
// 1 MiB up are mapped on their own and unmapped when freed, and a thread's
// heap returns its free top beyond 1 MiB. Left to itself, glibc raises both
// each time a mapped block is freed (up to 32 MiB and twice that), and every
// worker's heap then keeps the large blocks of its pages' images and
// streams. Thresholds set in GLIBC_TUNABLES are left alone. A program
// calls this once at its start, before it starts threads.
void tune_heap();

// Gives the free pages of every thread's heap back to the system.
void release_freed_memory();

} // namespace quorven::core
