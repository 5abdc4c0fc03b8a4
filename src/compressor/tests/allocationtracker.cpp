#include "allocationtracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_tracking{false};
std::atomic<size_t> g_largest{0};
std::atomic<size_t> g_limit{0};
} // namespace

void startTrackingAllocations()
{
    g_largest = 0;
    g_limit = 0;
    g_tracking = true;
}

void failAllocationsAbove(size_t limit)
{
    g_limit = limit;
}

size_t stopTrackingAllocations()
{
    g_tracking = false;
    return g_largest.load();
}

// Replacements of the global allocation functions for the whole test
// program; the array forms and the sized delete forward to these.
void* operator new(std::size_t size)
{
    if (g_tracking.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
        const size_t limit = g_limit.load(std::memory_order_relaxed);
        if (limit != 0 && size > limit)
            throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
