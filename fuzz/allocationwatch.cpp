/*
 * Measures how much memory a stretch of code allocates, using the sanitizer's malloc and free
 * hooks. While an AllocationWatch lives, the hooks keep the largest request, the bytes in use and
 * their peak in global atomics; record() then compares these with the size of the input and keeps
 * the worst cases for a summary at program exit. Because the counters are shared, and building a
 * watch resets them while destroying one stops the counting, only one watch should live at a time.
 */
#include "allocationwatch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sanitizer/allocator_interface.h>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

void raise(std::atomic<long long>& value, long long candidate)
{
    long long seen = value.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the test runs again on the newer value. If 80 is to
    // replace 50 but another thread has just stored 90, the loop ends and 90 stays.
    while (candidate > seen && !value.compare_exchange_weak(seen, candidate)) {
    }
}

void onMalloc(const volatile void*, size_t size)
{
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
    // fetch_add() returns the total before the addition, so the size is added once more: with 300
    // in use, a request for 200 offers 500 as the peak.
    raise(g_peak, g_inUse.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size));
}

void onFree(const volatile void* p)
{
    if (!g_watching.load(std::memory_order_relaxed) || p == nullptr)
        return;
    // Blocks allocated before the start count as well: in use can go below
    // zero, which only makes the peak smaller than the truth by what was
    // freed of them.
    g_inUse.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
}

struct Installer {
    Installer()
    {
        if (!__sanitizer_install_malloc_and_free_hooks(onMalloc, onFree)) {
            std::fprintf(stderr, "AllocationWatch: cannot install the allocator hooks\n");
            std::abort();
        }
    }
};

} // namespace

AllocationWatch::AllocationWatch()
{
    // Being static, it installs the hooks once, with the first watch; later watches only reset the
    // counters.
    static Installer installer;
    g_largest = 0;
    g_inUse = 0;
    g_peak = 0;
    // Set last, so that counting begins from cleared counters.
    g_watching = true;
}

AllocationWatch::~AllocationWatch()
{
    g_watching = false;
}

namespace {

struct Worst {
    size_t largestOver = 0; // largest request minus the file size
    size_t largestFile = 0;
    size_t peakOver = 0; // most in use at once minus the file size
    size_t peakFile = 0;
    double peakRatio = 0; // most in use at once over the file size, files of 1 KiB and more
    size_t ratioFile = 0;
    size_t inputs = 0;

    // Runs when the global object is destroyed at exit, and prints only if an input was recorded
    // and KILN_FUZZ_STATS is set.
    ~Worst()
    {
        if (inputs && std::getenv("KILN_FUZZ_STATS"))
            std::fprintf(stderr,
                         "allocation stats over %zu inputs: largest request %zu bytes over the file size (a %zu-byte "
                         "file); most in use at once %zu bytes over the file size (a %zu-byte file); %.1f times "
                         "the file size at most (a %zu-byte file)\n",
                         inputs, largestOver, largestFile, peakOver, peakFile, peakRatio, ratioFile);
    }
};

Worst g_worst;

} // namespace

void AllocationWatch::record(size_t fileSize) const
{
    ++g_worst.inputs;
    // Comparing first keeps the unsigned subtraction from wrapping: a 1000-byte file with a
    // largest request of 4096 gives 3096, one with 600 gives 0.
    const size_t l = largest() > fileSize ? largest() - fileSize : 0;
    if (l > g_worst.largestOver)
        g_worst.largestOver = l, g_worst.largestFile = fileSize;
    const size_t p = peak() > fileSize ? peak() - fileSize : 0;
    if (p > g_worst.peakOver)
        g_worst.peakOver = p, g_worst.peakFile = fileSize;
    // Below 1 KiB even small fixed allocations would give a huge ratio, so such files are left
    // out.
    if (fileSize >= 1024 && double(peak()) / double(fileSize) > g_worst.peakRatio)
        g_worst.peakRatio = double(peak()) / double(fileSize), g_worst.ratioFile = fileSize;
}

size_t AllocationWatch::largest() const
{
    return g_largest.load();
}

size_t AllocationWatch::peak() const
{
    const long long peak = g_peak.load();
    return peak > 0 ? static_cast<size_t>(peak) : 0;
}
