// The movie files made by tests/fixtures/make-fixtures.sh, what ffprobe says
// about them, and readers for their test picture and test sound.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "testpaths.h"

// What ffprobe said about the file when the fixtures were made (its entry in
// fixtures/manifest.json: "format" and "streams"); null for a file it
// doesn't name.
const Json::Value& fixtureManifest(const std::string& name);

// What the manifest says about a file's first video and first audio stream
// (0 where it has none or ffprobe cannot read it).
struct FixtureFacts {
    bool readable = false;
    int videoFrames = 0;
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    int audioStreams = 0;
    int channels = 0;
    int sampleRate = 0;
    double audioSeconds = 0.0; // the stream's duration, else the file's
};
FixtureFacts fixtureFacts(const std::string& name);

// A picture in memory, read top row first whatever its row order.
struct PictureView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    long rowBytes = 0;
    int bytesPerPixel = 3;
    int red = 2, green = 1, blue = 0; // byte offsets in a pixel (BGR by default)
    bool bottomUp = false;

    void rgb(int x, int y, int out[3]) const;
};

// The frame number the test picture carries (its top-quarter bit blocks).
int frameNumberOf(const PictureView& picture);
// Whether the four bars below read red, green, blue, white; why not, if not.
bool barsAreRight(const PictureView& picture, std::string* why);

// Sound: one channel of interleaved 16-bit samples.
double rmsOf(const int16_t* samples, long frames, int channels, int channel);
// The tone's frequency in Hz, from zero crossings.
double toneOf(const int16_t* samples, long frames, int channels, int channel, int rate);
