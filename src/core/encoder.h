// The output side of a transcode: an Encoder receives one movie's parameters,
// its audio track, its video track header and then its pictures, and tells
// its EncoderListener where the two preview pictures of each frame are.
#pragma once

#include <cstdint>

#include "compressor/kiln_format.h"
#include "core/movierecords.h"

struct EncodeParams {
    int64_t duration100ns = 0;
    int32_t timeBaseNum = 0;
    int32_t timeBaseDen = 0;
    int32_t frameRateDen = 0;
    int32_t frameRateNum = 0;
    int32_t bitrate = 0;   // kbit/s
    int32_t quality = 0;   // QUALITY_FAST, QUALITY_BALANCED, QUALITY_BEST
    int32_t channels = 0;  // output audio
    int32_t sampleRate = 0;
    int32_t srcWidth = 0;  // pictures as the importer delivers them
    int32_t srcHeight = 0;
    int32_t dstWidth = 0;  // pictures as encoded (before rounding to even)
    int32_t dstHeight = 0;
    bool rescale = false;
    int32_t rescaleAlg = 0; // a libswscale scaler flag
};

class EncoderListener {
public:
    // Both pictures are 24-bit RGB, red first, width x height (the coded size);
    // they stay valid until the next frame is encoded or the encoder closes.
    virtual void EncoderListener_onFrameProcessed(const uint8_t* pixelsIn, int strideIn, const uint8_t* pixelsOut,
                                                  int strideOut, int width, int height) = 0;

protected:
    ~EncoderListener() = default;
};

class Encoder {
public:
    explicit Encoder(EncoderListener* listener) : m_listener(listener) {}
    virtual ~Encoder() = default;

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    virtual int open(const encodeOptions& options, const EncodeParams& params) = 0;
    virtual void close() = 0;
    virtual int addAudioTrack(const kiln_audio_track_header* header, const void* data) = 0;
    virtual int addCaptionTrack(const kiln_caption_track_header* header) = 0;
    virtual int addVideoTrack(const kiln_video_track_header* header) = 0;
    // One RGB picture (red first) of the source size; stride is the signed
    // byte distance between rows.
    virtual int encodeVideoFrame(const uint8_t* pixels, int stride, int64_t pts, bool wantDecoded) = 0;
    // Completes the output file after the last frame; 0 only when all of it
    // was written. close() finishes the file too, but can't say how it went.
    virtual int finish() = 0;

protected:
    EncoderListener* m_listener; // not owned; may be null
};
