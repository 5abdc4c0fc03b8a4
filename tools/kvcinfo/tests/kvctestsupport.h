// Helpers for the kvc reader and kvcinfo tests: movies written with the real
// compressor, a scratch directory per test, files and child processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A directory of its own for the running test, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct TestMovie {
    unsigned width = 0; // as configured
    unsigned height = 0;
    unsigned codedWidth = 0; // rounded up to even
    unsigned codedHeight = 0;
    int frames = 0;
    uint32_t timebaseNum = 1;
    uint32_t timebaseDen = 30;
    std::vector<int64_t> pts; // as given to the encoder, 100-ns units
    // The I420 pictures fed to the encoder, at the coded size, planes packed
    // (Y, then U, then V, no padding).
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint8_t> ogg; // the audio track's plain data; empty: no audio track
};

// Frame times in 100-ns units at 30 frames per second.
std::vector<int64_t> ptsAt30fps(int frames);

// Writes `movie` (width, height, frames, time base, pts, ogg set by the
// caller) with the compressor API, filling in the rest. Returns an empty
// string, or what failed.
std::string writeTestMovie(const std::string& path, TestMovie& movie, uint32_t bitrate = 5000);

// A small stand-in for an Ogg stream: the capture pattern, then bytes that
// differ from position to position.
std::vector<uint8_t> fakeOgg(size_t size);

std::vector<uint8_t> readBytes(const std::string& path);
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Quotes one argument for /bin/sh.
std::string shellQuote(const std::string& text);

struct CommandResult {
    int exitCode = -1; // -1 when the command didn't end normally
    std::string out;
    std::string err;
};

// Runs a shell command line, collecting stdout and stderr.
CommandResult runCommand(const std::string& commandLine);

// build/bin/kvcinfo of the tree under test.
std::string kvcinfoPath();
