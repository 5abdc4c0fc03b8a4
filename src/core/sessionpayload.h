#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "core/importerfactory.h"
#include "core/movierecords.h"
#include "core/previewpanes.h"
#include "core/sharedoutput.h"

// What an encode session works on. Filled by its owner before the session's
// thread starts; afterwards only `quit` (to cancel), the preview switches
// and the session's counts are written.
struct SessionPayload {
    int importer = IMPORTER_DIRECTSHOW;
    std::vector<batchJob*> jobs; // batch order; not owned by the session
    // The files no output may replace: every movie of the batch (not only of
    // `jobs`, when a batch is shared among sessions) and the batch lists read.
    // Null: the movies of `jobs`, found when the session starts.
    std::shared_ptr<const FilesRead> filesRead;
    PreviewPanes preview; // no panes: no preview picture is made
    std::atomic<bool> quit{false};
    // Movies encoded and failed so far, written by the session's thread; its
    // owner reads them once the thread ended (a stopped session posts no
    // summary of its own).
    std::atomic<unsigned> encoded{0};
    std::atomic<unsigned> failed{0};
};
