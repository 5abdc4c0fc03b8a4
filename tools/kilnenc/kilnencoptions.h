// Command line of kilnenc, the batch encoder without a desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "core/importerfactory.h"
#include "core/movierecords.h"
#include "shard.h"

struct KilnencOptions {
    std::vector<wxString> inputs; // movie files, directories, .kbl batch lists

    // Encode options for movies added from files; unset ones keep the
    // defaults of an added movie.
    std::optional<int32_t> channels;
    std::optional<int32_t> sampleRate;
    std::optional<float> audioQuality;
    std::optional<int32_t> bitrate;
    std::optional<int32_t> quality;
    std::optional<int32_t> rescaleWidth; // set together with rescaleHeight
    std::optional<int32_t> rescaleHeight;
    std::optional<int32_t> rescaleAlg;

    int importer = IMPORTER_DIRECTSHOW;
    wxString saveBatch;
    Shard shard;  // --shard I/N; the whole batch by default
    int jobs = 1; // --jobs N: movies encoded at once
    bool noEncode = false;
    bool verbose = false;
    bool help = false;
    bool version = false;

    // Applies the encode options to a movie added from a file (after its
    // defaults were set).
    void applyTo(encodeOptions& options) const;
};

// Parses the arguments after the program name. Returns false with a message
// naming the fault on a usage error.
bool parseKilnencOptions(const std::vector<std::string>& arguments, KilnencOptions& options, std::string& error);

// The text of --help, its ranges those the program offers.
const std::string& kilnencUsage();
