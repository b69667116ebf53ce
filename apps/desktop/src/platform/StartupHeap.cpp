#include "StartupHeap.h"

#if defined(__GLIBC__) && defined(__linux__)

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace {

// What the interface thread allocates from the start to the sign-in's first frame, less what the
// process had allocated before main().
constexpr std::size_t kMainHeap = std::size_t(2) << 20;
// Blocks below this size come from the thread's heap instead of a mapping of their own, which
// would be unmapped again when freed.
constexpr int kMmapThreshold = 4 << 20;
// A heap keeps up to this much free memory at its end instead of handing it back at once.
constexpr int kTrimThreshold = 8 << 20;

} // namespace

void StartupHeap::prepareMainHeap()
{
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    prepareThreadHeap(kMainHeap);
}

bool StartupHeap::prepareThreadHeap(std::size_t bytes)
{
    if (bytes == 0 || bytes >= std::size_t(kMmapThreshold))
        return false;
    void *block = std::malloc(bytes);
    if (!block)
        return false;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t last = (begin + bytes) & ~(pageSize - 1);
    const bool mapped = last > first
                        && madvise(reinterpret_cast<void *>(first), last - first,
                                   MADV_POPULATE_WRITE)
                               == 0;
    std::free(block);
    return mapped;
}

#else

void StartupHeap::prepareMainHeap() {}

bool StartupHeap::prepareThreadHeap(std::size_t)
{
    return false;
}

#endif
