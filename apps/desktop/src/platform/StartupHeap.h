#pragma once

#include <cstddef>

// The start fills a few megabytes of fresh heap: the interface thread's and the QML loader
// thread's. Left alone, the system maps each page at its first touch, one page fault at a time, and
// on a virtual machine a fault costs ten microseconds or more. Mapping the same pages in one call
// costs a fraction of that. Where the C library is not glibc, or the kernel is older than Linux
// 5.14, nothing is mapped ahead and the pages come one fault at a time as before.
namespace StartupHeap {

// First thing in main(): keeps blocks of up to a few megabytes on the threads' heaps, also once
// freed, and maps the interface thread's share of the start.
void prepareMainHeap();

// Maps `bytes` of the calling thread's heap in one call: a block of that size is allocated, mapped
// and freed, and the thread's next allocations reuse its pages. Returns whether the pages were
// mapped. Call it on the thread, before its work.
bool prepareThreadHeap(std::size_t bytes);

} // namespace StartupHeap
