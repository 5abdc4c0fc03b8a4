// Kiln movies written for tests with the real compressor: pictures that move,
// frame times and a stand-in audio track chosen by the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
