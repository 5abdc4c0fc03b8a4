#pragma once

#include <atomic>
#include <vector>

#include "core/importerfactory.h"
#include "core/movierecords.h"
#include "core/previewpanes.h"

// What an encode session works on. Filled by its owner before the session's
// thread starts; afterwards only `quit` (to cancel) and the preview switches
// are written.
struct SessionPayload {
    int importer = IMPORTER_DIRECTSHOW;
    std::vector<batchJob*> jobs; // batch order; not owned by the session
    PreviewPanes preview;        // no panes: no preview picture is made
    std::atomic<bool> quit{false};
};
