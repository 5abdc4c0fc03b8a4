// The QuickTime importer: opens the movie with the Movie Toolbox, extracts
// its sound as PCM mixed down to the output layout, then steps through it
// frame by frame, drawing each into an offscreen 32-bit picture that is
// turned into packed RGB. Everything runs on the calling thread.
#pragma once

#include <memory>

#include "core/decoder.h"
#include "platform/quicktime/quicktime.h"

enum : int {
    QUICKTIME_ERR_PATH = -13000,
    QUICKTIME_ERR_OPEN_MOVIE = -13001,
    QUICKTIME_ERR_GWORLD = -13002,
    QUICKTIME_ERR_DRAW = -13003,
    QUICKTIME_ERR_NEXT_FRAME = -13004,
    QUICKTIME_ERR_EXTRACTION = -13005,
    QUICKTIME_ERR_MIXDOWN = -13006,
    QUICKTIME_ERR_AUDIO_TRACK = -13007,
    QUICKTIME_ERR_AUDIO_MEDIA = -13008,
    QUICKTIME_ERR_LAYOUT_SIZE = -13009,
    QUICKTIME_ERR_LAYOUT_ALLOCATE = -13010,
    QUICKTIME_ERR_LAYOUT = -13011,
    QUICKTIME_ERR_STREAM_DESCRIPTION = -13012,
    QUICKTIME_ERR_SET_DESCRIPTION = -13013,
    QUICKTIME_ERR_SET_LAYOUT = -13014,
    QUICKTIME_ERR_BUFFER_LIST = -13015,
    QUICKTIME_ERR_BUFFER = -13016,
    QUICKTIME_ERR_FILL = -13017,
    QUICKTIME_ERR_CURRENT_TIME = -13018,
    QUICKTIME_ERR_LOCK_PIXELS = -13019,
};

class DecoderQuickTime : public Decoder {
public:
    explicit DecoderQuickTime(SessionEventHandler& eventHandler);
    ~DecoderQuickTime() override;

    int open(const wxString& path, int channels, int sampleRate) override;
    void close() override;
    int decodeAudio(int track, const std::atomic<bool>* quit) override;
    int decodeVideo(const std::atomic<bool>* quit) override;
    bool hasAudio() override { return m_hasAudio; }
    bool pictureSize(int* width, int* height) const override;

    // Sample frames asked of each audio fill.
    static constexpr UInt32 kFramesPerFill = 1024;

private:
    bool m_hasAudio = false;
    bool m_hasPictures = false; // the movie has a frame to draw
    Rect m_naturalBounds{};
    Rect m_movieBox{};
    std::shared_ptr<uint8_t[]> m_frameBuffer;
    int m_stride = 0;
    Movie m_movie = nullptr;
    GWorldPtr m_offscreen = nullptr;
    CGrafPtr m_savedPort = nullptr;
    GDHandle m_savedDevice = nullptr;
    int m_channels = 0;
    int m_sampleRate = 0;
};
