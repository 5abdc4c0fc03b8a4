#include "core/encoderkiln.h"

#include "core/decoder.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <wx/debug.h>
#include <wx/strconv.h>
#include <wx/translation.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

uint32_t deadlineForQuality(int32_t quality)
{
    switch (quality) {
    case QUALITY_FAST:
        return KILN_DEADLINE_REALTIME;
    case QUALITY_BEST:
        return KILN_DEADLINE_BEST;
    default:
        return KILN_DEADLINE_GOOD;
    }
}

SwsContext* makeConverter(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,
                          int flags, bool* initialised)
{
    *initialised = false;
    SwsContext* context = sws_alloc_context();
    if (context == nullptr)
        return nullptr;
    av_opt_set_int(context, "srcw", srcW, 0);
    av_opt_set_int(context, "srch", srcH, 0);
    av_opt_set_int(context, "src_format", srcFormat, 0);
    av_opt_set_int(context, "dstw", dstW, 0);
    av_opt_set_int(context, "dsth", dstH, 0);
    av_opt_set_int(context, "dst_format", dstFormat, 0);
    av_opt_set_int(context, "sws_flags", flags, 0);
    *initialised = sws_init_context(context, nullptr, nullptr) >= 0;
    return context;
}

} // namespace

namespace {
std::atomic<unsigned> g_encoderThreads{0};
}

void EncoderKiln::setEncoderThreads(unsigned threads)
{
    g_encoderThreads.store(threads, std::memory_order_relaxed);
}

unsigned EncoderKiln::encoderThreads()
{
    return g_encoderThreads.load(std::memory_order_relaxed);
}

EncoderKiln::EncoderKiln(SessionEventHandler eventHandler, EncoderListener* listener, int handOffPictures,
                         const std::atomic<bool>* stop)
    : Encoder(listener),
      m_eventHandler(std::move(eventHandler)),
      m_handOffPictures(handOffPictures),
      m_stop(stop)
{
}

EncoderKiln::~EncoderKiln()
{
    close();
}

int EncoderKiln::failFrame(const char* sentence, int code)
{
    if (m_frameFailures++ < kLoggedFrameFailures)
        postLogError(m_eventHandler.get(), codedLine(wxGetTranslation(sentence), code));
    return code;
}

void EncoderKiln::postWriteError(int error)
{
    m_writeErrorReported = true;
    postLogError(m_eventHandler.get(), wxString::Format(_("Couldn't write output file '%s': %s.\n"),
                                                        m_outputFile->target(), OutputFile::describe(error)));
}

// The system's reason for the first failed write, once per movie.
void EncoderKiln::reportWriteError()
{
    if (!m_writeErrorReported && m_encoder != nullptr && m_encoder->write_error != 0)
        postWriteError(m_encoder->write_error);
}

int EncoderKiln::open(const encodeOptions& options, const EncodeParams& params)
{
    kiln_encoder_config config{};
    config.duration_100ns = params.duration100ns;
    config.frame_rate_num = static_cast<uint32_t>(params.frameRateNum);
    config.frame_rate_den = static_cast<uint32_t>(params.frameRateDen);
    config.timebase_num = static_cast<uint32_t>(params.timeBaseNum);
    config.timebase_den = static_cast<uint32_t>(params.timeBaseDen);
    config.target_bitrate = static_cast<uint32_t>(params.bitrate);
    config.deadline = deadlineForQuality(params.quality);
    config.audio_channels = static_cast<uint32_t>(params.channels);
    config.audio_sample_rate = static_cast<uint32_t>(params.sampleRate);
    config.width = static_cast<uint32_t>(params.rescale ? params.dstWidth : params.srcWidth);
    config.height = static_cast<uint32_t>(params.rescale ? params.dstHeight : params.srcHeight);

    // One frame's time, which the end of the pictures adds to the last one.
    m_frameDuration100ns = frameDuration100ns(params);

    // Written beside the output under a temporary name; the output's name is
    // given only to a complete file (or a stopped movie's partial one).
    m_writeErrorReported = false;
    m_outputFile = std::make_unique<OutputFile>(options.path);
    FILE* stream = m_outputFile->create();
    if (stream == nullptr)
        postWriteError(m_outputFile->error());
    int error = 0;
    m_encoder = kiln_encoder_create_stream_threads(stream, &config, encoderThreads(), &error);
    if (m_encoder == nullptr) {
        m_outputFile->discard();
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create kiln compressor"), error);
    }

    m_width = params.srcWidth;
    m_height = params.srcHeight;
    const int codedWidth = static_cast<int>(m_encoder->coded_width);
    const int codedHeight = static_cast<int>(m_encoder->coded_height);
    const int flags = params.rescaleAlg | SWS_ACCURATE_RND;

    bool initialised = false;
    m_rgbToYuv = makeConverter(m_width, m_height, AV_PIX_FMT_RGB24, codedWidth, codedHeight, AV_PIX_FMT_YUV420P, flags,
                               &initialised);
    if (m_rgbToYuv == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create rgb to yuv converter"),
                           ENCODER_ERR_CREATE_RGB_TO_YUV);
    if (!initialised)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't initialize rgb to yuv converter"),
                           ENCODER_ERR_INIT_RGB_TO_YUV);

    // The previews are converted at the coded size, where no scaler is at
    // work: without accurate rounding libswscale takes its direct YUV to RGB
    // path, several times faster and as close to the picture. Only the
    // previews come from this context, never what is encoded.
    m_yuvToRgb = makeConverter(codedWidth, codedHeight, AV_PIX_FMT_YUV420P, codedWidth, codedHeight, AV_PIX_FMT_RGB24,
                               params.rescaleAlg, &initialised);
    if (m_yuvToRgb == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create yuv to rgb converter"),
                           ENCODER_ERR_CREATE_YUV_TO_RGB);
    if (!initialised)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't initialize yuv to rgb converter"),
                           ENCODER_ERR_INIT_YUV_TO_RGB);

    // Rows with room after the last pixel for libswscale's reads past it.
    if (av_image_alloc(m_inputImage.data, m_inputImage.linesize, m_width + kInputSparePixels, m_height,
                       AV_PIX_FMT_RGB24, 16) < 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create input image"), ENCODER_ERR_INPUT_IMAGE);
    if (av_image_alloc(m_outputImage1.data, m_outputImage1.linesize, codedWidth, codedHeight, AV_PIX_FMT_RGB24, 16) < 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create output 1 image"),
                           ENCODER_ERR_OUTPUT1_IMAGE);
    if (av_image_alloc(m_outputImage2.data, m_outputImage2.linesize, codedWidth, codedHeight, AV_PIX_FMT_RGB24, 16) < 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create output 2 image"),
                           ENCODER_ERR_OUTPUT2_IMAGE);

    if (m_handOffPictures > 0) {
        m_slots.resize(static_cast<size_t>(m_handOffPictures));
        for (Slot& slot : m_slots) {
            slot.yuv = codedPicture();
            if (slot.yuv == nullptr)
                return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create input image"),
                                   ENCODER_ERR_INPUT_IMAGE);
        }
        m_handOff = std::make_unique<PictureHandOff>(m_handOffPictures);
        m_handedOverFailures = 0;
        m_outOfMemory = false;

        m_previewSlots.resize(static_cast<size_t>(kPreviewPictures));
        for (PreviewSlot& slot : m_previewSlots) {
            slot.original = codedPicture();
            slot.compressed = codedPicture();
            if (slot.original == nullptr || slot.compressed == nullptr)
                return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create output 1 image"),
                                   ENCODER_ERR_OUTPUT1_IMAGE);
        }
        m_previewHandOff = std::make_unique<PictureHandOff>(kPreviewPictures);
        m_previewThread = std::thread(&EncoderKiln::makeHandedOverPreviews, this);
        m_encodingThread = std::thread(&EncoderKiln::encodeHandedOver, this);
    }
    return 0;
}

// Laid out as the compressor's own images, so each may take their place.
vpx_image_t* EncoderKiln::codedPicture() const
{
    return vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, m_encoder->coded_width, m_encoder->coded_height, 16);
}

void EncoderKiln::makeHandedOverPreviews()
{
    for (;;) {
        const int index = m_previewHandOff->take();
        if (index < 0)
            return;
        const PreviewSlot& slot = m_previewSlots[static_cast<size_t>(index)];
        try {
            if (!m_outOfMemory)
                makePreviews(slot.original, slot.compressed, slot.previews);
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
        }
        m_previewHandOff->done(index);
    }
}

void EncoderKiln::encodeHandedOver()
{
    for (;;) {
        const int index = m_handOff->take();
        if (index < 0)
            return;
        Slot& slot = m_slots[static_cast<size_t>(index)];
        // Nothing may be thrown out of the thread: a frame whose listener
        // finds no memory ends the movie, which the caller's side learns
        // from encodeVideoFrame or drain.
        try {
            if (!quitRequested(m_stop) && !m_outOfMemory &&
                encodePicture(slot.yuv, slot.pts, slot.previews) == ENCODER_ERR_ENCODE)
                ++m_handedOverFailures;
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
        }
        m_handOff->done(index);
    }
}

// What was handed over is encoded first, and its previews made.
void EncoderKiln::stopEncodingThread()
{
    if (m_handOff)
        m_handOff->close();
    if (m_encodingThread.joinable())
        m_encodingThread.join();
    m_handOff.reset();
    for (Slot& slot : m_slots)
        vpx_img_free(slot.yuv);
    m_slots.clear();

    if (m_previewHandOff)
        m_previewHandOff->close();
    if (m_previewThread.joinable())
        m_previewThread.join();
    m_previewHandOff.reset();
    for (PreviewSlot& slot : m_previewSlots) {
        vpx_img_free(slot.original);
        vpx_img_free(slot.compressed);
    }
    m_previewSlots.clear();
}

int EncoderKiln::drain()
{
    if (!m_handOff)
        return 0;
    m_handOff->waitIdle();
    // Every frame's previews were handed over before its slot came back.
    if (m_previewHandOff)
        m_previewHandOff->waitIdle();
    if (m_outOfMemory)
        throw std::bad_alloc();
    const int failures = m_handedOverFailures;
    m_handedOverFailures = 0;
    return failures;
}

void EncoderKiln::freeImage(Image& image)
{
    av_freep(&image.data[0]);
    image = Image();
}

void EncoderKiln::close()
{
    stopEncodingThread();
    freeImage(m_inputImage);
    freeImage(m_outputImage1);
    freeImage(m_outputImage2);
    if (m_yuvToRgb != nullptr) {
        sws_freeContext(m_yuvToRgb);
        m_yuvToRgb = nullptr;
    }
    if (m_rgbToYuv != nullptr) {
        sws_freeContext(m_rgbToYuv);
        m_rgbToYuv = nullptr;
    }
    if (m_encoder != nullptr) {
        kiln_encoder_destroy(m_encoder);
        m_encoder = nullptr;
    }
    // Not finished: removed.
    m_outputFile.reset();
}

int EncoderKiln::addAudioTrack(const kiln_audio_track_header* header, const void* data)
{
    wxCHECK_MSG(header != nullptr, -1, "header != nullptr");
    wxCHECK_MSG(data != nullptr, -1, "data != nullptr");
    wxCHECK_MSG(m_encoder != nullptr, -1, "m_encoder != nullptr");
    const int result = kiln_encoder_add_audio_track(m_encoder, header, data);
    if (result != 0) {
        reportWriteError();
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't add audio track"), result);
    }
    return 0;
}

int EncoderKiln::addCaptionTrack(const kiln_caption_track_header* header)
{
    wxCHECK_MSG(header != nullptr, -1, "header != nullptr");
    wxCHECK_MSG(m_encoder != nullptr, -1, "m_encoder != nullptr");
    const int result = kiln_encoder_add_caption_track(m_encoder, header);
    if (result != 0) {
        reportWriteError();
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't add caption track"), result);
    }
    return 0;
}

int EncoderKiln::addVideoTrack(const kiln_video_track_header* header)
{
    wxCHECK_MSG(header != nullptr, -1, "header != nullptr");
    wxCHECK_MSG(m_encoder != nullptr, -1, "m_encoder != nullptr");
    const int result = kiln_encoder_add_video_track(m_encoder, header);
    if (result != 0) {
        reportWriteError();
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't add video track"), result);
    }
    return 0;
}

int EncoderKiln::failFinish(int code)
{
    reportWriteError();
    m_outputFile->discard();
    return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't finish kiln file"), code);
}

int64_t EncoderKiln::writtenVideoEnd() const
{
    if (m_encoder == nullptr || m_encoder->packets_written == 0)
        return 0;
    const int64_t last = m_encoder->last_packet_pts;
    const int64_t end = last > INT64_MAX - m_frameDuration100ns ? INT64_MAX : last + m_frameDuration100ns;
    return end < 0 ? 0 : end;
}

int EncoderKiln::finish(int64_t duration100ns)
{
    wxCHECK_MSG(m_encoder != nullptr && m_outputFile, -1, "m_encoder != nullptr");
    drain();
    kiln_encoder_set_duration(m_encoder, duration100ns);
    const int result = kiln_encoder_finish(m_encoder);
    if (result != 0)
        return failFinish(result);
    if (m_outputFile->commit() != 0) {
        postWriteError(m_outputFile->error());
        return failFinish(ENCODER_ERR_PLACE_OUTPUT);
    }
    return 0;
}

int EncoderKiln::finishStopped()
{
    wxCHECK_MSG(m_encoder != nullptr && m_outputFile, -1, "m_encoder != nullptr");
    drain();
    // The header states what the file holds: up to the end of its last frame.
    kiln_encoder_set_duration(m_encoder, writtenVideoEnd());
    const int result = kiln_encoder_finish(m_encoder);
    if (result != 0)
        return failFinish(result);
    switch (m_outputFile->keepPartial()) {
    case OutputFile::Partial::Placed:
        return STOPPED_OUTPUT_PLACED;
    case OutputFile::Partial::EarlierKept:
        return STOPPED_OUTPUT_EARLIER_KEPT;
    case OutputFile::Partial::Failed:
        break;
    }
    postWriteError(m_outputFile->error());
    return failFinish(ENCODER_ERR_PLACE_OUTPUT);
}

// libswscale reads RGB rows past their last pixel: its SIMD readers by up to
// about 30 bytes, whose values it drops, and, for a picture of odd width, its
// chroma reader pairs the last pixel with the one after it and keeps the
// result. So the caller's picture is read where it lies, except where that
// would go past its end or take a pixel that isn't there: the last row is
// read from a copy with room after it, and a picture of odd width (or one
// stored bottom row first) is copied whole, each row's last pixel repeated
// after it so the last column keeps its own colour.
int EncoderKiln::toYuv(const uint8_t* pixels, int stride, vpx_image_t* input)
{
    const size_t rowBytes = static_cast<size_t>(m_width) * 3;
    uint8_t* copy = m_inputImage.data[0];
    const int copyStride = m_inputImage.linesize[0];
    // In place only where the reads past a row stay inside the next one.
    const size_t readPast = static_cast<size_t>(kInputSparePixels) * 3;
    if (m_width % 2 == 0 && m_height > 1 && stride > 0 && static_cast<size_t>(stride) >= rowBytes &&
        rowBytes >= readPast) {
        const uint8_t* upper[4] = {pixels, nullptr, nullptr, nullptr};
        const int upperStride[4] = {stride, 0, 0, 0};
        const int rows = sws_scale(m_rgbToYuv, upper, upperStride, 0, m_height - 1, input->planes, input->stride);
        if (rows < 0)
            return rows;
        std::memcpy(copy, pixels + static_cast<ptrdiff_t>(m_height - 1) * stride, rowBytes);
        const uint8_t* last[4] = {copy, nullptr, nullptr, nullptr};
        const int lastStride[4] = {copyStride, 0, 0, 0};
        const int lastRows = sws_scale(m_rgbToYuv, last, lastStride, m_height - 1, 1, input->planes, input->stride);
        return lastRows < 0 ? lastRows : rows + lastRows;
    }
    for (int y = 0; y < m_height; ++y) {
        uint8_t* row = copy + static_cast<ptrdiff_t>(y) * copyStride;
        std::memcpy(row, pixels + static_cast<ptrdiff_t>(y) * stride, rowBytes);
        if (m_width % 2 != 0)
            std::memcpy(row + rowBytes, row + rowBytes - 3, 3);
    }
    return sws_scale(m_rgbToYuv, m_inputImage.data, m_inputImage.linesize, 0, m_height, input->planes, input->stride);
}

int EncoderKiln::toRgb(const vpx_image_t* yuv, Image& rgb, const char* sentence)
{
    const int rows = sws_scale(m_yuvToRgb, yuv->planes, yuv->stride, 0, static_cast<int>(m_encoder->coded_height),
                               rgb.data, rgb.linesize);
    if (rows != static_cast<int>(m_encoder->coded_height))
        return failFrame(sentence, ENCODER_ERR_TO_RGB);
    return 0;
}

int EncoderKiln::encodeVideoFrame(const uint8_t* pixels, int stride, int64_t pts, unsigned previews)
{
    wxCHECK_MSG(m_encoder != nullptr, -1, "m_encoder != nullptr");
    wxCHECK_MSG(m_rgbToYuv != nullptr, -1, "m_rgbToYuv != nullptr");

    const int codedHeight = static_cast<int>(m_encoder->coded_height);
    if (!m_handOff) {
        if (toYuv(pixels, stride, m_encoder->input_image) != codedHeight)
            return failFrame(wxTRANSLATE("Couldn't scale"), ENCODER_ERR_SCALE);
        return encodePicture(m_encoder->input_image, pts, previews);
    }

    if (m_outOfMemory)
        throw std::bad_alloc();
    const int index = m_handOff->acquire();
    if (index < 0)
        return failFrame(wxTRANSLATE("Couldn't encode video frame"), ENCODER_ERR_ENCODE);
    Slot& slot = m_slots[static_cast<size_t>(index)];
    if (toYuv(pixels, stride, slot.yuv) != codedHeight) {
        m_handOff->giveBack(index);
        return failFrame(wxTRANSLATE("Couldn't scale"), ENCODER_ERR_SCALE);
    }
    slot.pts = pts;
    slot.previews = previews;
    m_handOff->handOver(index);
    return 0;
}

int EncoderKiln::encodePicture(vpx_image_t*& yuv, int64_t pts, unsigned previews)
{
    // The compressor encodes its input image: a hand-off slot takes its place
    // for the call.
    vpx_image_t* const own = m_encoder->input_image;
    m_encoder->input_image = yuv;
    const int encoded = kiln_encoder_video_encode_frame(m_encoder, (previews & PREVIEW_COMPRESSED) ? 1 : 0, pts);
    m_encoder->input_image = own;
    if (encoded != 0) {
        reportWriteError();
        return failFrame(wxTRANSLATE("Couldn't encode video frame"), ENCODER_ERR_ENCODE);
    }
    if (!m_previewHandOff)
        return makePreviews(yuv, m_encoder->output_image, previews);

    // The listener is told of the frames in order, and this frame only once
    // the previews of the one before are made: a stop raised on seeing them
    // lands before the frame after this one is begun, so a stopped movie
    // ends with the last picture its previews showed.
    if (previews == PREVIEW_NONE) {
        m_previewHandOff->waitIdle();
        return makePreviews(yuv, m_encoder->output_image, previews);
    }
    const int index = m_previewHandOff->acquire();
    if (index < 0)
        return 0;
    // The pictures change hands, not their pixels: the slot's free pictures
    // (the same size and layout) take their places.
    PreviewSlot& slot = m_previewSlots[static_cast<size_t>(index)];
    if (previews & PREVIEW_ORIGINAL)
        std::swap(yuv, slot.original);
    if (previews & PREVIEW_COMPRESSED)
        std::swap(m_encoder->output_image, slot.compressed);
    slot.previews = previews;
    m_previewHandOff->handOver(index);
    return 0;
}

int EncoderKiln::makePreviews(const vpx_image_t* original, const vpx_image_t* compressed, unsigned previews)
{
    if (previews & PREVIEW_ORIGINAL) {
        const int result =
            toRgb(original, m_outputImage1, wxTRANSLATE("Couldn't convert input frame from yuv to rgb"));
        if (result != 0)
            return result;
    }
    if (previews & PREVIEW_COMPRESSED) {
        const int result =
            toRgb(compressed, m_outputImage2, wxTRANSLATE("Couldn't convert output frame from yuv to rgb"));
        if (result != 0)
            return result;
    }

    if (m_listener != nullptr)
        m_listener->EncoderListener_onFrameProcessed(previews, m_outputImage1.data[0], m_outputImage1.linesize[0],
                                                     m_outputImage2.data[0], m_outputImage2.linesize[0],
                                                     static_cast<int>(m_encoder->coded_width),
                                                     static_cast<int>(m_encoder->coded_height));
    return 0;
}
