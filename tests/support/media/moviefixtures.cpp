/*
 * Looks up what the manifest recorded about a fixture, and measures decoded pictures and sound so
 * that tests can compare the two. The manifest is parsed once, on first use, and shared by all
 * later lookups. The picture checks sample single pixels through PictureView::rgb, which hides row
 * order and pixel layout; the sound checks walk one channel of interleaved samples.
 */
#include "moviefixtures.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <json/json.h>

namespace {

const Json::Value& manifest()
{
    static Json::Value root;
    static std::once_flag loaded;
    // call_once lets tests ask from several threads; the references handed out stay valid because
    // root is static.
    std::call_once(loaded, [] {
        std::ifstream in(fixturePath("manifest.json"));
        Json::CharReaderBuilder builder;
        std::string errors;
        Json::parseFromStream(builder, in, &root, &errors);
    });
    return root;
}

// Accepts a JSON number, a numeric string or a fraction: "30000/1001" gives about 29.97. A zero
// denominator, as in "0/0", and other types give 0.
double number(const Json::Value& value)
{
    if (value.isNumeric())
        return value.asDouble();
    if (value.isString()) {
        std::string text = value.asString();
        auto slash = text.find('/');
        if (slash != std::string::npos) {
            double den = std::atof(text.c_str() + slash + 1);
            return den != 0 ? std::atof(text.substr(0, slash).c_str()) / den : 0.0;
        }
        return std::atof(text.c_str());
    }
    return 0.0;
}

} // namespace

const Json::Value& fixtureManifest(const std::string& name)
{
    const Json::Value& root = manifest();
    // On a const value, operator[] returns null for an unknown name instead of adding a member.
    return root[name];
}

FixtureFacts fixtureFacts(const std::string& name)
{
    FixtureFacts facts;
    const Json::Value& file = fixtureManifest(name);
    if (!file.isObject() || !file.isMember("streams"))
        return facts;
    facts.readable = true;
    double fileSeconds = number(file["format"]["duration"]);
    bool haveVideo = false;
    for (const Json::Value& stream : file["streams"]) {
        std::string type = stream["codec_type"].asString();
        if (type == "video" && !haveVideo) {
            haveVideo = true;
            facts.videoFrames = int(number(stream["nb_read_frames"]));
            facts.width = stream["width"].asInt();
            facts.height = stream["height"].asInt();
            facts.frameRate = number(stream["r_frame_rate"]);
        } else if (type == "audio") {
            // Every audio stream is counted, but only the first fills in the facts.
            if (facts.audioStreams++ == 0) {
                facts.channels = stream["channels"].asInt();
                facts.sampleRate = int(number(stream["sample_rate"]));
                facts.audioSeconds = stream.isMember("duration") ? number(stream["duration"]) : fileSeconds;
            }
        }
    }
    return facts;
}

void PictureView::rgb(int x, int y, int out[3]) const
{
    // In a bottom-up picture of 120 rows, y = 0 is row 119 in memory.
    int row = bottomUp ? height - 1 - y : y;
    const uint8_t* pixel = data + row * rowBytes + long(x) * bytesPerPixel;
    out[0] = pixel[red];
    out[1] = pixel[green];
    out[2] = pixel[blue];
}

int frameNumberOf(const PictureView& picture)
{
    int number = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int rgb[3];
        // Samples the middle of each of eight blocks, away from their blurred edges: at width 320,
        // x is 20, 60, 100 and so on.
        picture.rgb(int((bit + 0.5) * picture.width / 8), picture.height / 8, rgb);
        // The leftmost block is the highest bit: only the sixth and eighth bright gives 5. Eight
        // blocks carry 0 to 255.
        number = number * 2 + ((rgb[0] + rgb[1] + rgb[2]) / 3 > 128 ? 1 : 0);
    }
    return number;
}

bool barsAreRight(const PictureView& picture, std::string* why)
{
    static const int expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    static const char* names[4] = {"red", "green", "blue", "white"};
    for (int bar = 0; bar < 4; ++bar) {
        int rgb[3];
        picture.rgb(int((bar + 0.5) * picture.width / 4), picture.height * 5 / 8, rgb);
        for (int c = 0; c < 3; ++c) {
            // Allows for colour conversion and lossy coding: where 255 is expected, 215 passes and
            // 214 fails.
            if (std::abs(rgb[c] - expected[bar][c]) > 40) {
                if (why != nullptr) {
                    *why = std::string(names[bar]) + " bar reads " + std::to_string(rgb[0]) + "," +
                           std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
                }
                return false;
            }
        }
    }
    return true;
}

double rmsOf(const int16_t* samples, long frames, int channels, int channel)
{
    if (frames <= 0)
        return 0.0;
    double sum = 0.0;
    for (long i = 0; i < frames; ++i) {
        // Squared as double, since a sum of 16-bit squares would soon overflow an int.
        double v = samples[i * channels + channel];
        sum += v * v;
    }
    return std::sqrt(sum / frames);
}

double toneOf(const int16_t* samples, long frames, int channels, int channel, int rate)
{
    long crossings = 0;
    for (long i = 1; i < frames; ++i) {
        int a = samples[(i - 1) * channels + channel];
        int b = samples[i * channels + channel];
        // Zero counts as positive, so -5, 0, 5 is one crossing, not two.
        if ((a < 0 && b >= 0) || (a >= 0 && b < 0))
            ++crossings;
    }
    // A cycle crosses zero twice: 880 crossings in one second make 440 Hz.
    return frames > 0 ? crossings / 2.0 / (double(frames) / rate) : 0.0;
}
