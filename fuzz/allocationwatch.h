// Watches the heap while one input is handled, through the sanitizer
// allocator's hooks: the largest single request and the most memory in use at
// once, counted from the start. The fuzz targets use it to hold the readers to
// their memory bound: no request larger than the file plus a small allowance,
// whatever a size field in the file claims.
#pragma once

#include <cstddef>

class AllocationWatch {
public:
    AllocationWatch();  // starts watching
    ~AllocationWatch(); // stops
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    size_t largest() const;
    size_t peak() const;

    // Keeps the worst figures seen for files of `fileSize` bytes; printed at
    // exit when KILN_FUZZ_STATS is set (replaying a corpus shows how far the
    // readers' memory use strays from the file size).
    void record(size_t fileSize) const;
};

// What the readers may ask for beyond the file's size: stream buffers, paths
// and message text.
constexpr size_t kSmallAllowance = 64 * 1024;
