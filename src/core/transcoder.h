// Converts one movie: the importer delivers all of the audio, which becomes
// one Ogg Vorbis track, then every video frame, each handed to the encoder's
// own thread as soon as it is converted. Hands
// the preview pictures of each frame to the session's panes, and reports
// progress, log lines and preview repaints as session events.
#pragma once

#include <atomic>
#include <memory>

#include "core/decoder.h"
#include "core/encoder.h"
#include "core/movierecords.h"
#include "core/previewpanes.h"
#include "core/progressspan.h"
#include "core/sessionevents.h"

class OggFile;

enum : int {
    TRANSCODER_CANCELLED = -99,
    TRANSCODER_ERR_OPEN_NO_IMPORTER = -10000,
    TRANSCODER_ERR_OPEN_IMPORTER = -10001,
    TRANSCODER_ERR_OPEN_ENCODER = -10002,
    TRANSCODER_ERR_TRANSCODE_NO_IMPORTER = -10003,
    TRANSCODER_ERR_CREATE_AUDIO = -10004,
    TRANSCODER_ERR_DECODE_AUDIO = -10005,
    TRANSCODER_ERR_ADD_AUDIO = -10006,
    TRANSCODER_ERR_ADD_VIDEO = -10007,
    TRANSCODER_ERR_DECODE_VIDEO = -10008,
    // The output path names the input movie: refused before anything is written.
    TRANSCODER_ERR_OUTPUT_IS_INPUT = -10009,
    // Some video frames did not make it into the file (a write error, disk full).
    TRANSCODER_ERR_VIDEO_FRAMES = -10010,
    // A delivered picture is not the size recorded for the movie (the file
    // was replaced since it was probed): nothing of it is encoded.
    TRANSCODER_ERR_MOVIE_CHANGED = -10011,
    // The output file could not be completed (its last bytes, end marker or
    // final header were not written).
    TRANSCODER_ERR_FINISH = -10012,
    // The importer delivered no picture: the video track holds none.
    TRANSCODER_ERR_NO_PICTURES = -10013,
    // The memory left was not enough for the movie (its pictures, its
    // codec): the session goes on with the next one.
    TRANSCODER_ERR_OUT_OF_MEMORY = -10014,
};

class Transcoder : public DecoderListener, public EncoderListener {
public:
    // `preview` (not owned, may be null) is where the preview pictures go:
    // each picture whose pane is set and whose switch is on.
    Transcoder(std::shared_ptr<Decoder> decoder, SessionEventHandler eventHandler, const ProgressSpan* progress,
               const std::atomic<bool>* quit, const PreviewPanes* preview);
    ~Transcoder() override;

    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    int open(std::shared_ptr<ffmpegMovieInfo> input, std::shared_ptr<encodeOptions> output);
    int transcode();

    void DecoderListener_onAudioFrameReady(AudioFrame& frame) override;
    void DecoderListener_onVideoFrameReady(const uint8_t* pixels, int width, int height, int stride,
                                           int64_t time) override;
    void EncoderListener_onFrameProcessed(unsigned previews, const uint8_t* pixelsIn, int strideIn,
                                          const uint8_t* pixelsOut, int strideOut, int width, int height) override;

    // Pictures converted ahead of the one being compressed: the importer
    // decodes and converts the next while libvpx encodes the current one.
    static constexpr int kHandOffPictures = 2;

    const EncodeParams& params() const { return m_params; }

    // The codec time base denominator for a frame rate: the rate rounded to a
    // whole number, halves away from zero; 30 when the rate is unknown.
    static int32_t timeBaseFor(int32_t frameRateNum, int32_t frameRateDen);

    // The duration a finished movie's header states, in 100-ns units: the
    // one the container stated (`stated`, as probed) when what was written
    // ends near it, else where what was written ends (`written`): a movie cut
    // short, one still growing when it was probed, one whose container
    // states another length. Near: within `frame` (one frame's time) or a
    // tenth of a second, whichever is longer.
    static int64_t headerDuration(int64_t stated, int64_t written, int64_t frame);

private:
    int openMovie();
    int run();
    void endStopped();
    bool quitRequested() const;
    // `textFormat`: marked with wxTRANSLATE, looked up here; one %d, the
    // percentage.
    void postProgress(int64_t time, double phaseStart, const char* textFormat);
    // The preview pictures the panes want of the next frame (PREVIEW_...).
    unsigned wantedPreviews() const;

    const std::atomic<bool>* m_quit;
    const PreviewPanes* m_preview;
    std::shared_ptr<Decoder> m_decoder;
    std::shared_ptr<Encoder> m_encoder;
    SessionEventHandler m_eventHandler;
    std::shared_ptr<OggFile> m_ogg;
    int32_t m_lastPercent = 0;
    int32_t m_lastTotal = 0;
    std::shared_ptr<ffmpegMovieInfo> m_input;
    std::shared_ptr<encodeOptions> m_output;
    EncodeParams m_params;
    const ProgressSpan* m_progress;
    int m_videoFrames = 0;
    int m_failedFrames = 0;
    // The importer's pictures are not of the size on record: the movie was
    // replaced since it was probed, and the encoder was never opened.
    bool m_movieChanged = false;
    int m_wrongSizeFrames = 0;
    // Where the audio delivered so far ends, 100-ns units.
    int64_t m_audioEnd100ns = 0;
};
