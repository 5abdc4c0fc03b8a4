// The records that describe a movie of the batch: what the probe found out
// about the input file, how it is to be encoded, and the job pairing the two.
//
// Strings are wxString throughout the program: on this platform it holds wide
// characters, it is what every toolkit call and event takes, and it converts
// to UTF-8 (batch lists, FFmpeg) and to the system's narrow encoding (the
// compressor's file name) without a helper of our own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

struct audioTrackInfo {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    wxString name;
    wxString type;
};

struct videoTrackInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameRateNum = 0;
    int32_t frameRateDen = 0;
    wxString name;
    wxString type;
};

struct ffmpegMovieInfo {
    double duration = 0.0;
    std::vector<audioTrackInfo> audioTracks;
    std::vector<videoTrackInfo> videoTracks;
    uint64_t size = 0;
    wxString path;
};

// Video quality codes.
enum : int32_t {
    QUALITY_FAST = 0,
    QUALITY_BALANCED = 1,
    QUALITY_BEST = 2,
};

struct encodeOptions {
    wxString path;
    int32_t channels = 2;
    int32_t sampleRate = 48000;
    float audioQuality = 0.5f;
    int32_t bitrate = 5000;
    int32_t quality = QUALITY_BALANCED;
    bool rescale = false;
    int32_t rescaleAlg = 1;
    int32_t rescaleWidth = 0;
    int32_t rescaleHeight = 0;
};

struct batchJob {
    std::shared_ptr<ffmpegMovieInfo> info;
    std::shared_ptr<encodeOptions> options;
};

// A job with a new, empty movie record and new options, as a movie being
// added or loaded starts out.
batchJob* newBatchJob();

// Name conversions of the two option enumerations; unknown values map to the
// defaults ("Balanced", "Fast Bilinear").
int32_t qualityFromName(const wxString& name);
wxString qualityToName(int32_t code);
int32_t rescaleAlgFromName(const wxString& name);
wxString rescaleAlgToName(int32_t code);

// Every rescale algorithm code, in the order the names are offered.
const std::vector<int32_t>& rescaleAlgCodes();

// The default output path: the input path with its extension set to "kvc".
wxString defaultOutputPath(const wxString& inputPath);

// Sets every field of job->options to the defaults for a newly added movie.
void fillEncodeOptions(batchJob* job);
