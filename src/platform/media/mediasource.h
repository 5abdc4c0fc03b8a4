// The one decoding engine behind the platform stand-ins: opens a movie file
// with libavformat, selects one stream (the first of a kind unless told
// otherwise), decodes it in order with libavcodec and converts what it
// decodes: audio to interleaved signed 16-bit PCM at a chosen channel count
// and rate (libswresample: resampled, mixed down), pictures to a chosen RGB
// layout and size (libswscale).
//
// Results are MediaResult codes; nothing throws and nothing is written
// anywhere. One MediaSource is used by one thread at a time.
//
// Damage: a packet (or frame) the decoder refuses is skipped and decoding
// goes on, as FFmpeg's own tools do, so every decodable frame and sample
// comes out; audio skipped that way is made up with silence of the same
// length, so what follows stays at its time. A stream counts as undecodable
// for good when the decoder refuses everything from some point to its end
// (more than a cut file's last, partial packet): then, after everything
// decodable, it ends with kMediaErrorDecode instead of kMediaEnd.
//
// Times: seconds (and, for pictures, ticks of the stream time base) from the
// source's time origin: by default the start of the file (the earliest
// stream), so that the audio and video of one file share a clock; with
// Options::timesFromStreamStart the start of the selected stream. Times
// never decrease; a frame without a timestamp gets the previous one plus a
// frame's duration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/mediapicture.h"
#include "platform/media/mediastreaminfo.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

enum MediaResult {
    kMediaOk = 0,
    kMediaEnd = 1,             // the stream has nothing more
    kMediaErrorOpen = -1,      // the file cannot be read or is not a movie
    kMediaErrorNoStream = -2,  // no stream of the wanted kind
    kMediaErrorNoDecoder = -3, // the stream's decoder is missing or fails to start
    kMediaErrorDecode = -4,    // reading failed part way, or the stream's end is undecodable (after
                               // everything decodable before it was delivered)
    kMediaErrorMemory = -5,
    kMediaErrorArgument = -6,
    kMediaErrorState = -7, // not open, or the wrong kind of stream for the call
};

enum class PictureLayout {
    Bgr24BottomUp, // B,G,R bytes; bottom row first
    Bgr24TopDown,  // B,G,R bytes; top row first
    Argb32,        // A,R,G,B bytes (alpha 0xFF); top row first
};

struct MediaSourceOptions {
    // FFmpeg codec names treated as having no decoder.
    std::vector<std::string> unavailableDecoders;
    // Count times from the selected stream's start instead of the file's.
    bool timesFromStreamStart = false;
};

class MediaSource {
public:
    using Options = MediaSourceOptions;

    MediaSource();
    ~MediaSource();

    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Opens utf8Path and selects the ordinal-th stream of kind (0 = the
    // first). kMediaErrorOpen, kMediaErrorNoStream or kMediaErrorNoDecoder on
    // failure, which leaves the source closed.
    int open(const std::string& utf8Path, MediaKind kind, int ordinal = 0, const Options& options = Options());
    void close();
    bool isOpen() const { return m_format != nullptr; }

    const MediaStreamInfo& stream() const { return m_info; }
    // Every stream of the file, in file order.
    const std::vector<MediaStreamInfo>& streams() const { return m_streams; }
    double fileDuration() const { return m_fileDuration; }

    // Back to the first frame. Seeks only when something was read since the
    // source was opened or last rewound.
    int rewind();

    // --- Audio ---------------------------------------------------------------
    // Output format: interleaved s16 with this many channels at this rate.
    // channelMask picks the speakers (0: FFmpeg's default layout for the
    // count); discrete maps input channel i to output channel i instead of
    // mixing. Until called, the stream's own channel count and rate are used.
    int setAudioOutput(int channels, int sampleRate, uint64_t channelMask = 0, bool discrete = false);
    int audioChannels() const { return m_outChannels; }
    int audioSampleRate() const { return m_outRate; }
    // The converted audio of the next decoded block, as the decoder hands it
    // over. data stays valid until the next call on the source.
    int readAudioChunk(const uint8_t** data, int* frames, double* seconds);
    // Up to maxFrames frames into dst (frames × channels × 2 bytes). kMediaOk
    // whenever frames were written; kMediaEnd with none when the audio is over.
    int readAudio(uint8_t* dst, int maxFrames, int* frames, double* seconds);
    // kMediaOk when more audio follows, kMediaEnd when none does, or the error
    // the next read would report. May decode ahead.
    int peekAudio();
    // Frames handed out since the start.
    int64_t audioFramesRead() const { return m_audioFramesOut; }

    // Packets or frames the decoder refused (skipped) since the source opened.
    int64_t damagedCount() const { return m_damaged; }
    // Frames of silence put in for skipped audio since the start.
    int64_t audioFramesMadeUp() const { return m_silenceFrames; }

    // --- Video ---------------------------------------------------------------
    // Output picture for convertPicture. Until called: Bgr24TopDown at the
    // picture size.
    int setPictureOutput(PictureLayout layout, int width, int height);
    int pictureWidth() const { return m_outWidth; }
    int pictureHeight() const { return m_outHeight; }
    // The next picture in presentation order.
    int readPicture(MediaPicture& picture);
    // Converts picture into dst, rows rowBytes apart (at least the minimum
    // for the layout's width).
    int convertPicture(const MediaPicture& picture, uint8_t* dst, int rowBytes);

    // Bytes of a row for layout and width: BGR rows padded to 4 bytes (the
    // bottom-up bitmap rule), ARGB rows unpadded.
    static int minimumRowBytes(PictureLayout layout, int width);

private:
    int openFile();
    void closeFile(bool freeBuffers);
    int reopen();
    void resetDecoding();
    int decodeFrame(AVFrame* frame);
    void damaged(int error);
    void endInput();
    bool undecodableToTheEnd() const;
    int fillAudio();
    int prepareResampler(const AVFrame* frame);
    int64_t skippedAudio(const AVFrame* frame);
    int convertSilence(int count);
    void releaseHeldFrame();
    void stampPicture(MediaPicture& picture);

    // What open was asked for, kept for a reopen.
    std::string m_path;
    MediaKind m_kind = MediaKind::Other;
    int m_ordinal = 0;
    Options m_options;

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_streamIndex = -1;
    MediaStreamInfo m_info;
    std::vector<MediaStreamInfo> m_streams;
    double m_fileDuration = 0.0;
    int64_t m_origin = 0; // ticks of the stream time base at time 0
    double m_tickSeconds = 0.0;

    // Decoding position.
    bool m_consumed = false;     // something was read since open/rewind
    bool m_inputEnded = false;   // the decoder was told the input is over
    bool m_decoderEnded = false; // and has given everything back
    int m_readError = 0;         // reading stopped with this error
    int m_refusedRun = 0;        // packets or frames refused since the last decoded frame
    int m_gapRun = 0;            // the run that came before the frame just decoded
    bool m_decodedAny = false;   // a frame came out since open/rewind
    int64_t m_damaged = 0;       // damaged packets or frames skipped, in all
    bool m_checkRewind = false;  // a seek back to the start is to be verified
    bool m_firstTimestampKnown = false;
    int64_t m_firstTimestamp = 0; // the decoder's timestamp of the stream's first frame

    // Pictures.
    PictureLayout m_layout = PictureLayout::Bgr24TopDown;
    int m_outWidth = 0;
    int m_outHeight = 0;
    SwsContext* m_sws = nullptr;
    int m_swsKey[8] = {};           // what m_sws was made for: sizes, formats, colour details
    std::vector<uint8_t> m_scratch; // a roomier picture for rows without slack
    int64_t m_lastPts = 0;
    bool m_havePts = false;
    int64_t m_frameTicks = 1;

    // Audio.
    int m_outChannels = 0;
    int m_outRate = 0;
    uint64_t m_outMask = 0;
    bool m_discrete = false;
    SwrContext* m_swr = nullptr;
    int m_swrFormat = -1;
    int m_swrRate = 0;
    uint64_t m_swrLayoutMask = 0;
    int m_swrLayoutChannels = 0;
    bool m_resamplerFlushed = false;
    std::vector<uint8_t> m_audio; // converted, not yet handed out
    int m_audioFrames = 0;
    int m_audioPos = 0;
    bool m_audioOriginSet = false;
    double m_audioOrigin = 0.0;
    int64_t m_audioFramesOut = 0;
    bool m_frameHeld = false;  // m_frame holds a block not yet converted
    int64_t m_silenceOwed = 0; // samples of silence (at its rate) to come before it
    std::vector<uint8_t> m_silence;
    bool m_haveAudioEnd = false;
    int64_t m_audioEnd = 0; // ticks: where the last decoded block ended
    int64_t m_silenceFrames = 0;
};
