#pragma once

#include <atomic>
#include <vector>

#include "core/importerfactory.h"
#include "core/movierecords.h"

// What an encode session works on. Filled by its owner before the session's
// thread starts; afterwards only `quit` is written (to cancel).
struct SessionPayload {
    int importer = IMPORTER_DIRECTSHOW;
    std::vector<batchJob*> jobs; // batch order; not owned by the session
    std::atomic<bool> quit{false};
};
