#include "platform/StartupHeap.h"

#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBC__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

class TestStartupHeap : public QObject
{
    Q_OBJECT

#if defined(__GLIBC__) && defined(__linux__)
    // How many of the pages lying wholly inside [block, block + bytes) are mapped, and how many
    // there are.
    static std::pair<int, int> mappedPages(const void *block, std::size_t bytes)
    {
        const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t first = (begin + pageSize - 1) & ~(pageSize - 1);
        const std::uintptr_t last = (begin + bytes) & ~(pageSize - 1);
        std::vector<unsigned char> resident((last - first) / pageSize);
        if (mincore(reinterpret_cast<void *>(first), last - first, resident.data()) != 0)
            return {-1, int(resident.size())};
        int mapped = 0;
        for (unsigned char page : resident)
            mapped += page & 1;
        return {mapped, int(resident.size())};
    }
#endif

private slots:
    // What a thread allocates after preparing its heap lies on pages that are mapped already, also
    // for a heap other than the main thread's; and a block too large to stay on a heap is refused.
    void preparedPagesServeTheNextAllocations()
    {
#if defined(__GLIBC__) && defined(__linux__)
        StartupHeap::prepareMainHeap();
        QVERIFY(!StartupHeap::prepareThreadHeap(0));
        QVERIFY(!StartupHeap::prepareThreadHeap(std::size_t(64) << 20));

        std::pair<int, int> onMain, onWorker;
        bool supported = true;
        const auto allocateAfterPreparing = [&supported](std::pair<int, int> *pages) {
            if (!StartupHeap::prepareThreadHeap(std::size_t(1) << 20)) {
                supported = false;
                return;
            }
            const std::size_t bytes = std::size_t(512) << 10;
            void *block = std::malloc(bytes);
            *pages = mappedPages(block, bytes);
            std::free(block);
        };
        allocateAfterPreparing(&onMain);
        std::thread worker(allocateAfterPreparing, &onWorker);
        worker.join();
        if (!supported)
            QSKIP("The kernel cannot map a range of pages in one call (Linux 5.14 or later)");
        QVERIFY(onMain.second > 100);
        QCOMPARE(onMain.first, onMain.second);
        QCOMPARE(onWorker.first, onWorker.second);
#else
        StartupHeap::prepareMainHeap();
        QVERIFY(!StartupHeap::prepareThreadHeap(std::size_t(1) << 20));
#endif
    }
};

QTEST_GUILESS_MAIN(TestStartupHeap)
#include "tst_startup_heap.moc"
