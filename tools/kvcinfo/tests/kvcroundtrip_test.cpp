// Round trip through the whole chain: pictures encoded with the compressor,
// extracted with kvcinfo, decoded with the ffmpeg command-line tool, and
// compared with what went in; the audio track comes back byte for byte.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "files.h"
#include "kvctestmovie.h"
#include "scratchdir.h"
#include "testpaths.h"

namespace {

// Peak signal-to-noise ratio in dB over `size` bytes of both buffers, which must be non-empty and
// at least that long. Y, U and V bytes go into one sum, so luma, two thirds of an I420 frame,
// weighs most. If every byte is off by 1, squares equals size and the result is 10 * log10(65025),
// about 48.1 dB.
double psnr(const uint8_t* a, const uint8_t* b, size_t size)
{
    double squares = 0;
    for (size_t i = 0; i < size; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    // Identical buffers would divide by zero. 99 still ranks above any real difference at these
    // frame sizes: a single byte off by 1 in 9408 gives about 87.9 dB.
    if (squares == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * size / squares);
}

// Splits tool output for comparison with an expected list. Empty lines are dropped, so "a\n\nb\n"
// gives {"a", "b"}.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

TEST(KvcRoundTrip, VideoDecodedByFfmpegMatchesThePicturesFedIn)
{
    struct Case {
        unsigned width, height;
    };
    // The odd size is rounded up to 98x64 when coded, while 64x48 stays as it is, so both paths
    // are covered.
    for (const Case& c : {Case{97, 63}, Case{64, 48}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        // Declared inside the loop, so each size gets its own directory, which is removed even
        // when an ASSERT returns early.
        ScratchDir dir;
        TestMovie movie;
        movie.width = c.width;
        movie.height = c.height;
        movie.frames = 30;
        const std::string kvc = dir.file("moving " + size + ".kvc");
        // This call also fills in the coded size and the pictures that the checks below compare
        // against, so it has to come first.
        ASSERT_EQ(writeTestMovie(kvc, movie, 5000), "");

        const std::string out = dir.file("out");
        const CommandResult extract =
            runCommand(shellQuote(programPath("kvcinfo")) + " --extract " + shellQuote(out) + " " + shellQuote(kvc));
        ASSERT_EQ(extract.exitCode, 0) << extract.err;
        const std::string ivf = out + "/moving " + size + ".ivf";

        // What ffmpeg makes of the IVF stream: VP8 at the coded size, one
        // packet per frame, time stamps counting frames of the 1/30 time base.
        const CommandResult stream =
            runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                       "-of default=noprint_wrappers=1 " +
                       shellQuote(ivf));
        ASSERT_EQ(stream.exitCode, 0) << stream.err;
        // The stream must report the coded size, 98x64 for the 97x63 case, not the configured one.
        EXPECT_EQ(lines(stream.out),
                  (std::vector<std::string>{"codec_name=vp8", "width=" + std::to_string(movie.codedWidth),
                                            "height=" + std::to_string(movie.codedHeight)}));
        const CommandResult packets = runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts "
                                                 "-of csv=p=0 " +
                                                 shellQuote(ivf));
        ASSERT_EQ(packets.exitCode, 0) << packets.err;
        std::vector<std::string> expectedPts;
        for (int i = 0; i < movie.frames; ++i)
            expectedPts.push_back(std::to_string(i));
        EXPECT_EQ(lines(packets.out), expectedPts);

        // Every frame decoded, nothing dropped or repeated, no decoder complaints.
        const std::string yuv = dir.file("decoded.yuv");
        // Passthrough stops ffmpeg from duplicating or dropping frames to even out the rate, so
        // the output size reflects the frames actually decoded. With -v error, anything on stderr
        // is a real complaint.
        const CommandResult decode =
            runCommand("ffmpeg -nostdin -v error -i " + shellQuote(ivf) +
                       " -f rawvideo -pix_fmt yuv420p -fps_mode passthrough -y " + shellQuote(yuv));
        ASSERT_EQ(decode.exitCode, 0) << decode.err;
        EXPECT_EQ(decode.err, "");
        const std::vector<uint8_t> decoded = readBytes(yuv);
        const size_t frameSize = movie.pictures[0].size();
        // For 98x64 this is 6272 luma bytes plus half as many for chroma, 9408 in all.
        ASSERT_EQ(frameSize, movie.codedWidth * movie.codedHeight * 3 / 2);
        // Must be an ASSERT: the loops below index up to frames * frameSize and would read past
        // the end of a shorter buffer.
        ASSERT_EQ(decoded.size(), frameSize * movie.frames) << "decoded " << decoded.size() / frameSize << " frames";

        double worst = 1e9;
        for (int i = 0; i < movie.frames; ++i) {
            const double value = psnr(decoded.data() + i * frameSize, movie.pictures[i].data(), frameSize);
            // 35 dB allows a mean squared error of about 20.6, roughly 4.5 levels per byte. EXPECT
            // lets the remaining frames be reported too.
            EXPECT_GT(value, 35.0) << "frame " << i;
            worst = std::min(worst, value);
        }
        // The size is part of the key so that the second case doesn't overwrite the first one's
        // value.
        RecordProperty("worst_psnr_" + size, std::to_string(worst));
        std::printf("%s: worst frame PSNR %.1f dB\n", size.c_str(), worst);

        // The frames are in order: each decoded frame is nearer its own
        // source picture than the next one.
        for (int i = 0; i + 1 < movie.frames; ++i)
            EXPECT_GT(psnr(decoded.data() + i * frameSize, movie.pictures[i].data(), frameSize),
                      psnr(decoded.data() + i * frameSize, movie.pictures[i + 1].data(), frameSize))
                << "frame " << i;
    }
}

TEST(KvcRoundTrip, AudioTrackComesBackByteIdenticalAndPlayable)
{
    ScratchDir dir;
    const std::string tone = dir.file("tone.ogg");
    // The sine source is mono, which is where the channels=1 expected at the end comes from.
    const CommandResult make =
        runCommand("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=44100 "
                   "-c:a libvorbis -y " +
                   shellQuote(tone));
    ASSERT_EQ(make.exitCode, 0) << make.err;

    TestMovie movie;
    movie.width = 32;
    movie.height = 24;
    movie.frames = 3;
    movie.ogg = readBytes(tone);
    // An empty `ogg` means a movie without an audio track, so make sure the tone has content
    // before relying on it.
    ASSERT_GT(movie.ogg.size(), 100u);
    const std::string kvc = dir.file("with sound.kvc");
    ASSERT_EQ(writeTestMovie(kvc, movie), "");

    const std::string out = dir.file("out");
    const CommandResult extract =
        runCommand(shellQuote(programPath("kvcinfo")) + " --extract " + shellQuote(out) + " " + shellQuote(kvc));
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    const std::string ogg = out + "/with sound.ogg";
    EXPECT_EQ(readBytes(ogg), movie.ogg);

    const CommandResult probe = runCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                                           "-of default=noprint_wrappers=1 " +
                                           shellQuote(ogg));
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    // The probe selects no particular stream, so exactly three lines also means that the file
    // holds just one stream.
    EXPECT_EQ(lines(probe.out), (std::vector<std::string>{"codec_name=vorbis", "sample_rate=44100", "channels=1"}));
}

} // namespace
