// What the media source knows about one stream of a movie file, read from
// the container and codec parameters (no decoding).
#pragma once

#include <cstdint>
#include <string>

enum class MediaKind { Audio, Video, Other };

struct MediaStreamInfo {
    int index = -1; // position among all streams of the file
    MediaKind kind = MediaKind::Other;
    int ordinal = -1;        // position among the streams of its kind (0 = first)
    std::string codecName;   // FFmpeg's codec name, e.g. "h264", "aac"
    int codecId = 0;         // FFmpeg codec id
    bool hasDecoder = false; // a decoder is available for it
    int timeBaseNum = 0;     // stream time base: one tick = num / den seconds
    int timeBaseDen = 1;
    double duration = 0.0; // seconds; the file's duration when the stream has none; 0 unknown

    // Video
    int width = 0;
    int height = 0;
    int aspectNum = 0; // sample (pixel) aspect ratio; 0:1 when unknown
    int aspectDen = 1;
    int frameRateNum = 0; // 0/1 when unknown
    int frameRateDen = 1;
    double frameRate = 0.0;

    // Audio
    int channels = 0;
    int sampleRate = 0;
    uint64_t channelMask = 0; // speaker bits (FFmpeg/WAVE order), 0 when unknown
    int bitsPerSample = 0;    // of the coded samples; 0 for compressed audio
    std::string sampleFormat; // the decoder's sample format name, e.g. "fltp"
};
