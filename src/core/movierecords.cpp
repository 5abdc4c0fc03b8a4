/*
 * Creates batch jobs, fills in their default encode options and converts option codes to and from
 * their names. The rescale conversions and the code list all read one table, so a row added there
 * reaches each of them. A new job starts with an empty movie record; its path and tracks have to
 * be set before fillEncodeOptions, which derives the output path and rescale size from them.
 */
#include "core/movierecords.h"

#include <wx/debug.h>
#include <wx/filename.h>

#include <utility>

namespace {

const std::vector<std::pair<int32_t, const char*>>& rescaleAlgorithms()
{
    // Each code is the libswscale scaler flag of the same name.
    static const std::vector<std::pair<int32_t, const char*>> table = {
        {1, "Fast Bilinear"}, {2, "Bilinear"}, {4, "Bicubic"}, {8, "X"},         {16, "Point"},    {32, "Area"},
        {64, "Bicublin"},     {128, "Gauss"},  {256, "Sinc"},  {512, "Lanczos"}, {1024, "Spline"},
    };
    return table;
}

} // namespace

batchJob* newBatchJob()
{
    auto* job = new batchJob;
    job->info = std::make_shared<ffmpegMovieInfo>();
    job->options = std::make_shared<encodeOptions>();
    return job;
}

int32_t qualityFromName(const wxString& name)
{
    if (name == "Fast")
        return QUALITY_FAST;
    if (name == "Best")
        return QUALITY_BEST;
    return QUALITY_BALANCED;
}

wxString qualityToName(int32_t code)
{
    switch (code) {
    case QUALITY_FAST:
        return "Fast";
    case QUALITY_BEST:
        return "Best";
    default:
        return "Balanced";
    }
}

int32_t rescaleAlgFromName(const wxString& name)
{
    // The comparison is exact, case included: "Bicubic" gives 4, while "bicubic" falls through to
    // 1.
    for (const auto& [code, text] : rescaleAlgorithms())
        if (name == text)
            return code;
    return 1;
}

wxString rescaleAlgToName(int32_t code)
{
    for (const auto& [value, text] : rescaleAlgorithms())
        if (value == code)
            return text;
    return "Fast Bilinear";
}

const std::vector<int32_t>& rescaleAlgCodes()
{
    static const std::vector<int32_t> codes = [] {
        std::vector<int32_t> result;
        for (const auto& entry : rescaleAlgorithms())
            result.push_back(entry.first);
        return result;
    }();
    return codes;
}

wxString defaultOutputPath(const wxString& inputPath)
{
    wxFileName name(inputPath);
    // Replaces only the last extension: "clip.tar.gz" becomes "clip.tar.kvc".
    name.SetExt("kvc");
    return name.GetFullPath();
}

void fillEncodeOptions(batchJob* job)
{
    wxCHECK_RET(job != nullptr, "job != nullptr");

    encodeOptions& options = *job->options;
    // Assigns into the existing object, so every holder of the shared pointer sees the reset.
    options = encodeOptions();
    options.path = defaultOutputPath(job->info->path);
    // Without a video track both sides stay 0.
    if (!job->info->videoTracks.empty()) {
        options.rescaleWidth = job->info->videoTracks[0].width;
        options.rescaleHeight = job->info->videoTracks[0].height;
    }
}
