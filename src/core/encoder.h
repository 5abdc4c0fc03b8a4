// The output side of a transcode: an Encoder receives one movie's parameters,
// its audio track, its video track header and then its pictures, and tells
// its EncoderListener where the two preview pictures of each frame are.
#pragma once

#include <cmath>
#include <cstdint>

#include "compressor/kiln_format.h"
#include "core/movierecords.h"

struct EncodeParams {
    int64_t duration100ns = 0;
    int32_t timeBaseNum = 0;
    int32_t timeBaseDen = 0;
    int32_t frameRateDen = 0;
    int32_t frameRateNum = 0;
    int32_t bitrate = 0;  // kbit/s
    int32_t quality = 0;  // QUALITY_FAST, QUALITY_BALANCED, QUALITY_BEST
    int32_t channels = 0; // output audio
    int32_t sampleRate = 0;
    int32_t srcWidth = 0; // pictures as the importer delivers them
    int32_t srcHeight = 0;
    int32_t dstWidth = 0; // pictures as encoded (before rounding to even)
    int32_t dstHeight = 0;
    bool rescale = false;
    int32_t rescaleAlg = 0; // a libswscale scaler flag
};

// One frame's time in 100-ns units: from the frame rate, else from the codec
// time base; 0 when neither is known.
inline int64_t frameDuration100ns(const EncodeParams& params)
{
    if (params.frameRateNum > 0 && params.frameRateDen > 0)
        return std::llround(10000000.0 * params.frameRateDen / params.frameRateNum);
    if (params.timeBaseNum > 0 && params.timeBaseDen > 0)
        return std::llround(10000000.0 * params.timeBaseNum / params.timeBaseDen);
    return 0;
}

// The preview pictures encodeVideoFrame makes of a frame, or'ed together.
enum : unsigned {
    PREVIEW_NONE = 0,
    PREVIEW_ORIGINAL = 1u << 0,   // the picture as encoded, back in RGB
    PREVIEW_COMPRESSED = 1u << 1, // the encoded picture decoded, in RGB
    PREVIEW_BOTH = PREVIEW_ORIGINAL | PREVIEW_COMPRESSED,
};

// How finishStopped ended.
enum : int {
    STOPPED_OUTPUT_PLACED = 0,       // the partial file has the output's name
    STOPPED_OUTPUT_EARLIER_KEPT = 1, // an earlier file has it; the partial one is gone
};

class EncoderListener {
public:
    // A frame was encoded, in the order the frames were given, with the
    // preview pictures made of it (`previews`, as asked of the frame). Both
    // pictures are 24-bit RGB, red first, width x height (the coded size);
    // they stay valid until the listener is next called or the encoder
    // closes. A picture not asked of the frame holds whatever it held before.
    // Called on a thread of the encoder's, which need not be the one that
    // gave the frame; where previews are made on a thread of their own, the
    // next frames may be being compressed meanwhile.
    virtual void EncoderListener_onFrameProcessed(unsigned previews, const uint8_t* pixelsIn, int strideIn,
                                                  const uint8_t* pixelsOut, int strideOut, int width, int height) = 0;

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
    // Releases everything. An output file not finished by finish() or
    // finishStopped() is removed: a failed movie leaves nothing behind.
    virtual void close() = 0;
    virtual int addAudioTrack(const kiln_audio_track_header* header, const void* data) = 0;
    virtual int addCaptionTrack(const kiln_caption_track_header* header) = 0;
    virtual int addVideoTrack(const kiln_video_track_header* header) = 0;
    // One RGB picture (red first) of the source size; stride is the signed
    // byte distance between rows. `previews` names the preview pictures to
    // make of it (PREVIEW_...); the listener is told either way.
    // The picture may be encoded after the call returns (see drain); it is
    // read before the call returns. A std::bad_alloc the listener throws
    // reaches the caller: from this call, or, where the frame is encoded on
    // another thread, from the next call or drain.
    virtual int encodeVideoFrame(const uint8_t* pixels, int stride, int64_t pts, unsigned previews) = 0;
    // Waits until every frame given so far has been encoded and written;
    // returns how many of those that encodeVideoFrame had accepted failed in
    // the compressor (each logged as a failed frame is) since the last drain.
    virtual int drain() { return 0; }
    // Where the pictures written so far end: the last packet's time stamp
    // plus one frame (frameDuration100ns); 0 before the first packet.
    virtual int64_t writtenVideoEnd() const = 0;
    // Completes the output file after the last frame, its header stating
    // `duration100ns`, and gives it the output's name, replacing an earlier
    // file; 0 only when all of it was written.
    virtual int finish(int64_t duration100ns) = 0;
    // Ends a stopped movie: completes what was written, stating the duration
    // of its pictures (writtenVideoEnd), and gives it the output's name when no file has that
    // name; an earlier file is kept and the partial one removed. Returns
    // STOPPED_OUTPUT_PLACED or STOPPED_OUTPUT_EARLIER_KEPT, or a negative code
    // when the partial file could not be kept (it is removed).
    virtual int finishStopped() = 0;

protected:
    EncoderListener* m_listener; // not owned; may be null
};
