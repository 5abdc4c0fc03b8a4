// Checks of a written Kiln movie for tests: validates it with the kvc reader,
// extracts it, and measures the extracted audio and video with the ffmpeg
// command line tools, as any outside reader of the format would.
#pragma once

#include <string>

#include "compressor/kvcreader.h"

struct CheckedMovie {
    KvcInfo info;
    bool extracted = false;
    double audioSeconds = -1.0; // duration of the extracted .ogg; -1 without audio
    int decodedAudioChannels = 0;
    int decodedAudioRate = 0;
    long decodedVideoFrames = -1; // frames ffmpeg decodes from the .ivf; -1 without video
};

// Inspects `path`; when valid extracts it into `workDir` and probes the results.
CheckedMovie checkMovie(const std::string& path, const std::string& workDir);
