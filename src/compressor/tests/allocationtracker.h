// Records the largest single allocation made through operator new while
// tracking is on, so that tests can bound what a reader asks for, and can
// make large allocations fail.
#pragma once

#include <cstddef>

void startTrackingAllocations();
// Stops tracking; returns the largest request seen since the start.
size_t stopTrackingAllocations();

// While tracking, requests above `limit` bytes throw std::bad_alloc as if
// memory had run out (0: no limit). Reset by startTrackingAllocations.
void failAllocationsAbove(size_t limit);
