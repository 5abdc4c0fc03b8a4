// The video encoder stage: wraps one Kiln compressor handle, converts each
// RGB picture to I420 (rescaling it when asked), encodes it, and converts the
// picture as encoded and its decoded copy back to RGB for the previews.
// Failures are posted to the session's log and returned as negative codes.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "compressor/kiln_encoder.h"
#include "core/encoder.h"
#include "core/outputfile.h"
#include "core/picturehandoff.h"
#include "core/sessionevents.h"

struct SwsContext;

enum : int {
    ENCODER_ERR_CREATE_RGB_TO_YUV = -16000,
    ENCODER_ERR_INIT_RGB_TO_YUV = -16001,
    ENCODER_ERR_CREATE_YUV_TO_RGB = -16002,
    ENCODER_ERR_INIT_YUV_TO_RGB = -16003,
    ENCODER_ERR_INPUT_IMAGE = -16004,
    ENCODER_ERR_OUTPUT1_IMAGE = -16005,
    ENCODER_ERR_OUTPUT2_IMAGE = -16006,
    ENCODER_ERR_SCALE = -16007,
    ENCODER_ERR_ENCODE = -16008,
    ENCODER_ERR_TO_RGB = -16009,
    // The finished file could not take the output's name.
    ENCODER_ERR_PLACE_OUTPUT = -16010,
};

class EncoderKiln : public Encoder {
public:
    // `handOffPictures` > 0: each picture is converted to I420 on the caller's
    // thread and handed, through a hand-off of that many pictures, to a thread
    // of the encoder's own that compresses it, so the caller decodes the next
    // picture meanwhile; a third thread makes its previews while the next
    // picture is compressed. The frames are encoded in the
    // order given, into the same bytes. 0: everything on the caller's thread.
    // Once `stop` (may be null) is set, pictures handed over and not yet begun
    // are dropped: a stopped movie ends with the picture being encoded, as it
    // does without the hand-off.
    EncoderKiln(SessionEventHandler eventHandler, EncoderListener* listener, int handOffPictures = 0,
                const std::atomic<bool>* stop = nullptr);
    ~EncoderKiln() override;

    int open(const encodeOptions& options, const EncodeParams& params) override;
    void close() override;
    int addAudioTrack(const kiln_audio_track_header* header, const void* data) override;
    int addCaptionTrack(const kiln_caption_track_header* header) override;
    int addVideoTrack(const kiln_video_track_header* header) override;
    int encodeVideoFrame(const uint8_t* pixels, int stride, int64_t pts, unsigned previews) override;
    int drain() override;
    int64_t writtenVideoEnd() const override;
    int finish(int64_t duration100ns) override;
    int finishStopped() override;

    // The compressor handle while open (null before open and after close).
    const kiln_encoder* compressor() const { return m_encoder; }

    // Per-frame failures are logged for the first few frames only; the
    // transcoder reports the total. This many frames get their own line.
    static constexpr int kLoggedFrameFailures = 3;

    // libvpx encoder threads of each movie opened from now on, in the whole
    // process; 0 (the default) leaves the compressor's own count. A program
    // that encodes several movies at once gives each a share of the
    // processors: libvpx's threads spin while they wait for each other, and
    // more of them than processors waste most of the time spinning.
    static void setEncoderThreads(unsigned threads);
    static unsigned encoderThreads();

private:
    struct Image {
        uint8_t* data[4] = {};
        int linesize[4] = {};
    };

    // `sentence`: as for postFailure (marked with wxTRANSLATE, without the code).
    int failFrame(const char* sentence, int code);
    void postWriteError(int error);
    void reportWriteError();
    int failFinish(int code);
    // Converts the caller's RGB picture into `yuv` (the compressor's input
    // image or a hand-off slot); the rows libswscale wrote, or its negative
    // error.
    int toYuv(const uint8_t* pixels, int stride, vpx_image_t* yuv);
    // Compresses `yuv`, makes the previews asked for and tells the listener
    // (with a preview thread, through it: `yuv` is then exchanged for a free
    // picture of the same layout when the original's preview is wanted).
    int encodePicture(vpx_image_t*& yuv, int64_t pts, unsigned previews);
    // Converts the pictures asked for to RGB and tells the listener.
    int makePreviews(const vpx_image_t* original, const vpx_image_t* compressed, unsigned previews);
    vpx_image_t* codedPicture() const;
    void encodeHandedOver();
    void makeHandedOverPreviews();
    void stopEncodingThread();
    int toRgb(const vpx_image_t* yuv, Image& rgb, const char* sentence);
    // Pixels of room after each row of the input copy: more than the bytes
    // libswscale's RGB readers go past a row's end.
    static constexpr int kInputSparePixels = 22;
    static void freeImage(Image& image);

    kiln_encoder* m_encoder = nullptr;
    SwsContext* m_rgbToYuv = nullptr;
    SwsContext* m_yuvToRgb = nullptr;
    Image m_inputImage;
    Image m_outputImage1;
    Image m_outputImage2;
    int m_width = 0;
    int m_height = 0;
    SessionEventHandler m_eventHandler;
    // Frames failed so far, on either thread: only the first few are logged.
    std::atomic<int> m_frameFailures{0};
    // The hand-off to the encoding thread, its pictures and what was asked of
    // each; empty without one.
    struct Slot {
        vpx_image_t* yuv = nullptr;
        int64_t pts = 0;
        unsigned previews = PREVIEW_NONE;
    };
    const int m_handOffPictures;
    const std::atomic<bool>* m_stop;
    std::unique_ptr<PictureHandOff> m_handOff;
    std::vector<Slot> m_slots;
    std::thread m_encodingThread;
    // With the hand-off, the previews are made on a thread of their own, in
    // the order of the frames, while the next frame is compressed: the
    // encoding thread hands over the picture as encoded and the compressor's
    // reconstruction through a hand-off of one frame, exchanging them for the
    // slot's free pictures. The RGB pictures stay one pair, written by that
    // thread alone.
    struct PreviewSlot {
        vpx_image_t* original = nullptr;
        vpx_image_t* compressed = nullptr;
        unsigned previews = PREVIEW_NONE;
    };
    static constexpr int kPreviewPictures = 1;
    std::unique_ptr<PictureHandOff> m_previewHandOff;
    std::vector<PreviewSlot> m_previewSlots;
    std::thread m_previewThread;
    // A thread of the encoder's found no memory (its listener threw
    // std::bad_alloc): the movie ends. encodeVideoFrame and drain throw
    // std::bad_alloc on the caller's thread from then on, as the importer
    // itself would, and the session fails the movie alone.
    std::atomic<bool> m_outOfMemory{false};
    // Handed-over frames the compressor failed since the last drain; the
    // encoding thread's, read once the hand-off is idle.
    int m_handedOverFailures = 0;
    // Where the movie is written until it is complete.
    std::unique_ptr<OutputFile> m_outputFile;
    bool m_writeErrorReported = false;
    int64_t m_frameDuration100ns = 0;
};
