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

// Runs a shell command and returns its standard output (stderr discarded).
std::string runCommand(const std::string& command, int* exitStatus = nullptr);
// Quotes a path for the shell.
std::string shellQuote(const std::string& text);

// Inspects `path`; when valid extracts it into `workDir` and probes the results.
CheckedMovie checkMovie(const std::string& path, const std::string& workDir);

// A fresh, empty directory for the running test.
std::string testDirectory(const std::string& name);

// The build tree the tests run from ($KILN_BUILD_DIR, else the current
// folder), and a movie of its fixtures.
std::string buildDirectory();
std::string fixtureFile(const std::string& name);
