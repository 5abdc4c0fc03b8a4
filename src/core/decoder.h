// The importer contract: a Decoder turns one movie file into decoded audio
// and video and pushes them into its DecoderListener.
//
// Order of calls on one movie: open, then decodeAudio (only when hasAudio),
// then decodeVideo; every buffer or frame reaches the listener before the
// decode call returns, possibly on another thread than the caller's (one
// call at a time). Delivered formats:
//   audio: 16-bit signed little-endian PCM, channels interleaved, at the
//          channel count and rate given to open;
//   video: packed RGB, red first, top row first, stride = width * 3.
// Times are signed 100-ns units. Failures are negative codes, each posted as
// one log line to the session's event handler first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <wx/string.h>

#include "core/sessionevents.h"

struct AudioFrame {
    int64_t time = 0;                // position in 100-ns units
    int size = 0;                    // bytes in data
    std::shared_ptr<uint8_t[]> data; // exactly size bytes; the listener may keep it
};

class DecoderListener {
public:
    virtual void DecoderListener_onAudioFrameReady(AudioFrame& frame) = 0;
    virtual void DecoderListener_onVideoFrameReady(const uint8_t* pixels, int width, int height, int stride,
                                                   int64_t time) = 0;
    virtual ~DecoderListener() = default;
};

class Decoder {
public:
    explicit Decoder(SessionEventHandler& eventHandler) : m_eventHandler(eventHandler) {}
    virtual ~Decoder() = default;

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    virtual int open(const wxString& path, int channels, int sampleRate) = 0;
    virtual void close() = 0;
    virtual int decodeAudio(int track, const std::atomic<bool>* quit) = 0;
    virtual int decodeVideo(const std::atomic<bool>* quit) = 0;
    virtual bool hasAudio() = 0;
    // The size of the pictures this importer will deliver, once opened;
    // false when it can't tell before the first one.
    virtual bool pictureSize(int* width, int* height) const
    {
        (void)width;
        (void)height;
        return false;
    }

    // What the movie's record says of its sound, told before open: a movie
    // recorded without an audio track is imported as video only, without
    // looking for sound that isn't there. Unless told, sound is looked for.
    void expectAudio(bool expected) { m_audioExpected = expected; }

    // Receives what is decoded; not owned. Null: deliveries are skipped.
    DecoderListener* m_listener = nullptr;

protected:
    bool m_audioExpected = true;

    // The session's event handler pointer, owned by the transcode thread.
    SessionEventHandler& m_eventHandler;
};

// A platform time in seconds as 100-ns units, truncated toward zero.
inline int64_t secondsTo100ns(double seconds)
{
    return static_cast<int64_t>(seconds * 10000000.0);
}

// Relaxed reads are enough: a late read only delays cancellation by one
// buffer or frame.
inline bool quitRequested(const std::atomic<bool>* quit)
{
    return quit != nullptr && quit->load(std::memory_order_relaxed);
}
