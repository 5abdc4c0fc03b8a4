// Frames per second of the video encoder stage against bare libvpx.
//
//   encoder_bench [--frames N] [--width W] [--height H] [--quality fast|balanced|best]
//
// Encodes N synthetic RGB frames (default 300 of 1280x720) through
// EncoderKiln with both previews on, then with both off, and the same
// pictures, already in I420, through libvpx alone with the compressor's
// configuration: the floor the stage cannot beat. Only the encode calls are
// timed; making the pictures is not.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <wx/init.h>

#include "core/encoderkiln.h"

namespace {

using Clock = std::chrono::steady_clock;

// Defaults that main() overwrites field by field, so each switch can be left out on its own.
struct Options {
    int frames = 300;
    int width = 1280;
    int height = 720;
    int quality = QUALITY_BALANCED;
};

// A moving picture with detail, so the encoder has real work.
void makePicture(std::vector<uint8_t>& rgb, int width, int height, int n)
{
    // The caller must size rgb to width * height * 3 bytes. Rows are packed without padding: at
    // 1280 pixels wide a row takes 3840 bytes, so row 2 starts at byte 7680. The cast makes the
    // offset size_t arithmetic, which keeps large pictures from overflowing int.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &rgb[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            // Adding n * 4 to x and n * 2 to y slides the waves 4 pixels left and 2 up with each
            // frame, so successive pictures differ by motion.
            const double fx = (x + n * 4) * 0.05;
            const double fy = (y + n * 2) * 0.04;
            // The wave swings at most 100 either side of 128, so the result stays within 28 to 228
            // and fits a byte.
            row[x * 3 + 0] = static_cast<uint8_t>(128 + 100 * std::sin(fx) * std::cos(fy));
            // Here the cast keeps only the low 8 bits: at x 200, y 100, frame 30 the sum is 172 +
            // 90 = 262, stored as 6.
            row[x * 3 + 1] = static_cast<uint8_t>((x ^ y) + n * 3);
            row[x * 3 + 2] = static_cast<uint8_t>(128 + 100 * std::sin(fx * 0.7 + fy * 1.3));
        }
    }
}

struct NullListener : EncoderListener {
    void EncoderListener_onFrameProcessed(unsigned, const uint8_t*, int, const uint8_t*, int, int, int) override {}
};

// Runs one whole session of the stage and returns its frames per second, or 0 if the encoder does
// not open. The clock is read around each encode call and the pieces are summed in spent, which
// keeps makePicture() out of the figure.
double benchStage(const Options& options, bool previews, const std::string& path)
{
    // The handler and the listener are declared before the encoder, so they are destroyed after it
    // and outlive its use of them.
    auto handler = std::make_shared<wxEvtHandler>();
    NullListener listener;
    EncoderKiln encoder(handler, &listener);
    encodeOptions output;
    output.path = path;
    EncodeParams params;
    params.timeBaseNum = 1;
    params.timeBaseDen = 30;
    params.frameRateNum = 30;
    params.frameRateDen = 1;
    params.bitrate = 5000;
    params.quality = options.quality;
    params.srcWidth = params.dstWidth = options.width;
    params.srcHeight = params.dstHeight = options.height;
    params.rescaleAlg = 1;
    if (encoder.open(output, params) != 0) {
        std::fprintf(stderr, "could not open the encoder stage\n");
        return 0;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(options.width) * options.height * 3);
    Clock::duration spent{};
    for (int n = 0; n < options.frames; ++n) {
        makePicture(rgb, options.width, options.height, n);
        const auto start = Clock::now();
        // The LL makes the timestamp a 64-bit product; as an int it would overflow from frame 6443
        // on (6443 * 333333 = 2147664519).
        encoder.encodeVideoFrame(rgb.data(), options.width * 3, n * 333333LL, previews ? PREVIEW_BOTH : PREVIEW_NONE);
        spent += Clock::now() - start;
    }
    // Closing is timed too, so work the stage finishes only there still counts against it.
    const auto start = Clock::now();
    encoder.close();
    spent += Clock::now() - start;
    // No event loop runs here to deliver events queued on the handler, so they are dropped.
    handler->DeletePendingEvents();
    return options.frames / std::chrono::duration<double>(spent).count();
}

double benchLibvpx(const Options& options)
{
    vpx_codec_enc_cfg_t config;
    // This fills the whole structure, so it has to come before the single fields are set.
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
    config.g_threads = 4;
    config.g_w = options.width;
    config.g_h = options.height;
    config.g_timebase.num = 1;
    config.g_timebase.den = 30;
    config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    config.rc_end_usage = VPX_CQ;
    // The same target as params.bitrate in benchStage(); the two have to change together for the
    // comparison to hold.
    config.rc_target_bitrate = 5000;
    config.rc_min_quantizer = 8;
    config.rc_max_quantizer = 40;
    config.kf_mode = VPX_KF_AUTO;
    config.kf_min_dist = 0;
    config.kf_max_dist = 32;
    vpx_codec_ctx_t codec;
    if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) {
        std::fprintf(stderr, "could not initialise libvpx\n");
        return 0;
    }
    // Any quality other than fast or best gets the good-quality deadline.
    const unsigned long deadline = options.quality == QUALITY_FAST   ? VPX_DL_REALTIME
                                   : options.quality == QUALITY_BEST ? VPX_DL_BEST_QUALITY
                                                                     : VPX_DL_GOOD_QUALITY;
    vpx_image_t* image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, options.width, options.height, 16);
    SwsContext* toYuv =
        sws_getContext(options.width, options.height, AV_PIX_FMT_RGB24, options.width, options.height,
                       AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgb(static_cast<size_t>(options.width) * options.height * 3);
    Clock::duration spent{};
    size_t bytes = 0;
    for (int n = 0; n < options.frames; ++n) {
        makePicture(rgb, options.width, options.height, n);
        const uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {options.width * 3};
        // The conversion writes straight into the planes of the libvpx image, using its own
        // strides, and is done before the clock starts.
        sws_scale(toYuv, src, srcStride, 0, options.height, image->planes, image->stride);
        const auto start = Clock::now();
        vpx_codec_encode(&codec, image, n * 333333LL, 1, 0, deadline);
        // A null iterator starts a new walk over the packets of this encode call; the walk ends
        // when libvpx returns null. Fetching the packets is part of the timed span.
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &iter))
            if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
                bytes += packet->data.frame.sz;
        spent += Clock::now() - start;
    }
    sws_freeContext(toYuv);
    vpx_img_free(image);
    vpx_codec_destroy(&codec);
    return options.frames / std::chrono::duration<double>(spent).count();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Arguments are read as name and value pairs. A last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--frames")
            options.frames = std::stoi(value);
        else if (name == "--width")
            options.width = std::stoi(value);
        else if (name == "--height")
            options.height = std::stoi(value);
        else if (name == "--quality")
            options.quality = value == "fast" ? QUALITY_FAST : value == "best" ? QUALITY_BEST : QUALITY_BALANCED;
    }
    wxInitializer initializer;
    const std::string path = "/tmp/kiln-encoder-bench.kvc";

    std::printf("%d frames of %dx%d, quality %s\n", options.frames, options.width, options.height,
                qualityToName(options.quality).utf8_str().data());
    // Measured first, because both percentages below are relative to it.
    const double floor = benchLibvpx(options);
    std::printf("bare libvpx:                %7.2f frames/s\n", floor);
    const double off = benchStage(options, false, path);
    // The ratio of speeds is turned into extra time: with a floor of 120 frames/s and a stage at
    // 100, 120 / 100 - 1 gives +20.0 %.
    std::printf("EncoderKiln, previews off:  %7.2f frames/s  (%+.1f %% time over libvpx)\n", off,
                (floor / off - 1.0) * 100.0);
    const double on = benchStage(options, true, path);
    std::printf("EncoderKiln, previews on:   %7.2f frames/s  (%+.1f %% time over libvpx)\n", on,
                (floor / on - 1.0) * 100.0);
    std::remove(path.c_str());
    return 0;
}
