// Records the largest single allocation made through operator new while
// tracking is on, so that tests can bound what a reader asks for.
#pragma once

#include <cstddef>

void startTrackingAllocations();
// Stops tracking; returns the largest request seen since the start.
size_t stopTrackingAllocations();
