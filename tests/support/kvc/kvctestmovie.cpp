/*
 * Draws synthetic I420 pictures, encodes them through the compressor's API into a movie file, and
 * leaves the same pictures in the caller's TestMovie for comparison with what a decoder returns.
 * writeTestMovie has to create the encoder first, since the pictures are drawn at the coded size
 * it reports. The audio track, if there is one, is added next, then the video track, then the
 * frames. The first failure is kept as text and makes the later steps skip, so that the encoder is
 * still destroyed before the text is returned.
 */
#include "kvctestmovie.h"

#include <cstdio>
#include <cstring>

#include "compressor/kiln_encoder.h"

std::vector<int64_t> ptsAt30fps(int frames)
{
    std::vector<int64_t> pts;
    // Each time is computed from the frame number, not by adding a rounded step, so rounding never
    // builds up: frames 1, 2 and 3 get 333333, 666666 and 1000000.
    for (int i = 0; i < frames; ++i)
        pts.push_back(static_cast<int64_t>(i) * 10000000 / 30);
    return pts;
}

namespace {

// A picture with smooth gradients, a bright square and a dark bar that move
// from frame to frame, so that the codec has motion and detail to code.
std::vector<uint8_t> makePicture(unsigned w, unsigned h, int frame)
{
    // One byte of Y per pixel and a quarter as many of U and of V: 64x48 takes 3072 + 2 * 768 =
    // 4608 bytes.
    std::vector<uint8_t> picture(w * h + 2 * (w / 2) * (h / 2));
    uint8_t* y = picture.data();
    // The modulo keeps the 16-pixel square inside the picture: at width 64, frame 20 gives 60 % 48
    // = 12. A side of 16 or less uses modulo 1, which pins the square to 0 and avoids a zero or
    // wrapped divisor.
    const unsigned squareX = (frame * 3) % (w > 16 ? w - 16 : 1);
    const unsigned squareY = (frame * 2) % (h > 16 ? h - 16 : 1);
    for (unsigned r = 0; r < h; ++r)
        for (unsigned c = 0; c < w; ++c) {
            // The gradient stays within 40 to 199, so the square (230) and the bar (20) stand out
            // from it everywhere.
            int value = 40 + static_cast<int>((c * 2 + r + frame * 4) % 160);
            if (c >= squareX && c < squareX + 16 && r >= squareY && r < squareY + 16)
                value = 230;
            // Three rows in every 24 are dark, one row higher with each frame. Tested last, so the
            // bar covers the square where they meet.
            if ((r + frame) % 24 < 3)
                value = 20;
            y[r * w + c] = static_cast<uint8_t>(value);
        }
    uint8_t* u = y + w * h;
    uint8_t* v = u + (w / 2) * (h / 2);
    for (unsigned r = 0; r < h / 2; ++r)
        for (unsigned c = 0; c < w / 2; ++c) {
            u[r * (w / 2) + c] = static_cast<uint8_t>(90 + (c + frame) % 60);
            v[r * (w / 2) + c] = static_cast<uint8_t>(160 - (r * 2 + frame) % 50);
        }
    return picture;
}

void copyIntoImage(const std::vector<uint8_t>& picture, vpx_image_t* image, unsigned w, unsigned h)
{
    const uint8_t* src = picture.data();
    for (int plane = 0; plane < 3; ++plane) {
        const unsigned pw = plane ? w / 2 : w;
        const unsigned ph = plane ? h / 2 : h;
        // Copied row by row because the image's stride may be wider than the packed row; one
        // memcpy of the whole plane would then skew the picture.
        for (unsigned r = 0; r < ph; ++r)
            std::memcpy(image->planes[plane] + r * image->stride[plane], src + r * pw, pw);
        src += pw * ph;
    }
}

} // namespace

std::string writeTestMovie(const std::string& path, TestMovie& movie, uint32_t bitrate)
{
    // Only missing times are filled in. The count check below also keeps movie.pts[i] within range
    // in the frame loop.
    if (movie.pts.empty())
        movie.pts = ptsAt30fps(movie.frames);
    if (static_cast<int>(movie.pts.size()) != movie.frames)
        return "pts and frame count differ";

    kiln_encoder_config config{};
    // The last frame's start plus one frame at 30 fps: 30 default frames give 9666666 + 333333 =
    // 9999999. Without frames pts is empty, and back() must not be called.
    config.duration_100ns = movie.frames ? movie.pts.back() + 10000000 / 30 : 0;
    config.frame_rate_num = 30;
    config.frame_rate_den = 1;
    config.timebase_num = movie.timebaseNum;
    config.timebase_den = movie.timebaseDen;
    config.target_bitrate = bitrate;
    config.deadline = KILN_DEADLINE_REALTIME;
    config.audio_channels = 1;
    config.audio_sample_rate = 44100;
    config.width = movie.width;
    config.height = movie.height;

    int error = 0;
    kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
    if (!encoder)
        return "kiln_encoder_create failed with " + std::to_string(error);
    movie.codedWidth = encoder->coded_width;
    movie.codedHeight = encoder->coded_height;

    std::string failure;
    if (!movie.ogg.empty()) {
        kiln_audio_track_header audio{};
        std::snprintf(audio.name, sizeof audio.name, "Kiln Audio Track %d", 0);
        audio.channels = 1;
        audio.sample_rate = 44100;
        audio.bits_per_sample = 16;
        audio.data_size = static_cast<uint32_t>(movie.ogg.size());
        if (int rc = kiln_encoder_add_audio_track(encoder, &audio, movie.ogg.data()))
            failure = "kiln_encoder_add_audio_track failed with " + std::to_string(rc);
    }

    kiln_video_track_header video{};
    std::snprintf(video.name, sizeof video.name, "Kiln Video Track %d", 0);
    video.width = movie.width;
    video.height = movie.height;
    video.timebase_num = movie.timebaseNum;
    video.timebase_den = movie.timebaseDen;
    video.target_bitrate = bitrate;
    if (failure.empty())
        if (int rc = kiln_encoder_add_video_track(encoder, &video))
            failure = "kiln_encoder_add_video_track failed with " + std::to_string(rc);

    // Cleared so that a TestMovie written twice holds only the pictures of the last run.
    movie.pictures.clear();
    for (int i = 0; i < movie.frames && failure.empty(); ++i) {
        movie.pictures.push_back(makePicture(movie.codedWidth, movie.codedHeight, i));
        copyIntoImage(movie.pictures.back(), encoder->input_image, movie.codedWidth, movie.codedHeight);
        if (int rc = kiln_encoder_video_encode_frame(encoder, 0, movie.pts[i]))
            failure = "kiln_encoder_video_encode_frame failed with " + std::to_string(rc);
    }
    kiln_encoder_destroy(encoder);
    return failure;
}

std::vector<uint8_t> fakeOgg(size_t size)
{
    std::vector<uint8_t> data(size);
    // As 7 and 256 share no factor, the bytes (3, 10, 17, ...) repeat only after 256 positions, so
    // shifted data shows up in a comparison.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    // A size below 4 gets only the start of the pattern, so the copy stays inside the buffer.
    std::memcpy(data.data(), "OggS", size < 4 ? size : 4);
    return data;
}
