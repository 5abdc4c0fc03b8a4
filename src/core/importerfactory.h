// Where the transcode thread gets each movie's importer: one maker per
// importer code. The importers library installs the real makers; tests may
// install their own.
#pragma once

#include <functional>
#include <memory>

#include "core/decoder.h"

enum : int {
    IMPORTER_DIRECTSHOW = 1,
    IMPORTER_QUICKTIME = 2,
};

using ImporterMaker = std::function<std::shared_ptr<Decoder>(SessionEventHandler& eventHandler)>;

// Installs (or, with an empty maker, removes) the maker for a code.
void setImporterMaker(int code, ImporterMaker maker);

// The importer for a code, or none when no maker is installed or the maker
// declines (for example QuickTime when it is not available).
std::shared_ptr<Decoder> makeImporter(int code, SessionEventHandler& eventHandler);
