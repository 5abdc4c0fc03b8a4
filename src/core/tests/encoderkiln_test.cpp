/*
 * Drives the movie encoder from outside: packed 24-bit pictures go in through encodeVideoFrame,
 * and the checks look at the previews a listener receives, the finished file as KvcReader reads
 * it, the lines an event recorder collects and the names left in the output folder. The fixture
 * supplies parameters, synthetic pictures, the event handler and a listener. Where a readable
 * movie is wanted, the calls run in a fixed order: open, addVideoTrack, the frames, then finish or
 * finishStopped. Tests of previews or errors may leave the track out and end with close or the
 * destructor. The recorder is drained before its log is read.
 */
#include "core/encoderkiln.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "childprocess.h"
#include "compressor/kvcreader.h"
#include "core/outputfile.h"
#include "eventrecorder.h"
#include "files.h"
#include "scratchdir.h"
#include "syntheticimporter.h"

namespace {

// Keeps what the encoder hands to its listener.
struct RecordingListener : EncoderListener {
    // Copies row by row, because a stride may be longer than the width * 3 bytes of pixels in a
    // row; the copies come out packed, with no padding. Both pictures are read whatever `previews`
    // says, so a preview that wasn't asked for shows up here as whatever its buffer still holds.
    // SwitchedOffPreviewsAreNotConvertedButTheListenerIsStillCalled relies on that.
    void EncoderListener_onFrameProcessed(unsigned previews, const uint8_t* pixelsIn, int strideIn,
                                          const uint8_t* pixelsOut, int strideOut, int width, int height) override
    {
        ++calls;
        lastPreviews = previews;
        lastWidth = width;
        lastHeight = height;
        // Emptied on each call, so the vectors hold the latest frame, while `calls` counts on.
        original.clear();
        compressed.clear();
        for (int y = 0; y < height; ++y) {
            original.insert(original.end(), pixelsIn + y * strideIn, pixelsIn + y * strideIn + width * 3);
            compressed.insert(compressed.end(), pixelsOut + y * strideOut, pixelsOut + y * strideOut + width * 3);
        }
    }
    int calls = 0;
    unsigned lastPreviews = 0;
    int lastWidth = 0;
    int lastHeight = 0;
    std::vector<uint8_t> original;
    std::vector<uint8_t> compressed;
};

// The time base and bitrate repeat what params() sets. A test that changes them there has to
// change them in the track too, as FileHeaderCarriesTheMoviesParameters does. Fields not set here
// are zero.
kiln_video_track_header videoTrack(uint32_t width, uint32_t height)
{
    kiln_video_track_header track{};
    std::snprintf(track.name, sizeof track.name, "Kiln Video Track %d", 0);
    track.width = width;
    track.height = height;
    track.timebase_num = 1;
    track.timebase_den = 25;
    track.target_bitrate = 5000;
    return track;
}

class EncoderKilnTest : public testing::Test {
protected:
    // Describes a 25 frames/s movie of one second. With `rescale` false the callers pass equal
    // source and target sizes.
    EncodeParams params(int srcW, int srcH, int dstW, int dstH, bool rescale)
    {
        EncodeParams p;
        // In units of 100 ns: 10000000 of them make one second, and a frame at 25 frames/s lasts
        // 400000.
        p.duration100ns = 10000000;
        p.timeBaseNum = 1;
        p.timeBaseDen = 25;
        p.frameRateNum = 25;
        p.frameRateDen = 1;
        p.bitrate = 5000;
        p.quality = QUALITY_FAST;
        p.channels = 2;
        p.sampleRate = 48000;
        p.srcWidth = srcW;
        p.srcHeight = srcH;
        p.dstWidth = dstW;
        p.dstHeight = dstH;
        p.rescale = rescale;
        // One scaler algorithm. A value that combines two, such as 3, makes open fail;
        // FailuresArePostedWithTheirCodes uses that.
        p.rescaleAlg = 2;
        return p;
    }

    // Picture number `n` with rows packed end to end, so its stride is width * 3. Pixel (2, 1) of
    // a picture 64 wide starts at byte (1 * 64 + 2) * 3 = 198.
    std::vector<uint8_t> picture(int n, int width, int height)
    {
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SyntheticImporter::pixel(n, x, y, &rgb[(static_cast<size_t>(y) * width + x) * 3]);
        return rgb;
    }

    // Opens `encoder` on a 32x32 movie written to `target`, with its video
    // track.
    testing::AssertionResult openWithVideoTrack(EncoderKiln& encoder, const std::string& target)
    {
        // Returns a result instead of asserting: an ASSERT inside a helper would leave the helper
        // and let the test run on. Callers wrap it in ASSERT_TRUE, which stops the test and prints
        // the step that failed with its code.
        encodeOptions options;
        options.path = wxString::FromUTF8(target);
        if (const int result = encoder.open(options, params(32, 32, 32, 32, false)); result != 0)
            return testing::AssertionFailure() << "open: " << result;
        const kiln_video_track_header track = videoTrack(32, 32);
        if (const int result = encoder.addVideoTrack(&track); result != 0)
            return testing::AssertionFailure() << "video track: " << result;
        return testing::AssertionSuccess();
    }

    // As fixture members, the handler and listener outlive the encoders, which are locals of the
    // test bodies and keep using them until they are destroyed.
    SessionEventHandler handler = makeRecorder();
    RecordingListener listener;
};

// Average distance per colour byte: {10, 20} against {13, 15} gives (3 + 5) / 2 = 4. Different
// sizes fail the test but don't stop it, which is why the loop is bounded by the shorter vector.
// An empty `a` gives 0 instead of a division by zero.
double meanAbsDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : sum / a.size();
}

TEST_F(EncoderKilnTest, PreviewsShowThePictureAsEncodedAndItsDecodedCopy)
{
    encodeOptions options;
    options.path = testFile("encoderkiln-previews.kvc");
    EncoderKiln encoder(handler, &listener);
    // No video track is added: a frame can be encoded and previewed without one, and this movie is
    // closed, not finished.
    ASSERT_EQ(encoder.open(options, params(64, 48, 64, 48, false)), 0);
    const std::vector<uint8_t> rgb = picture(0, 64, 48);
    ASSERT_EQ(encoder.encodeVideoFrame(rgb.data(), 64 * 3, 0, PREVIEW_BOTH), 0);

    ASSERT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastWidth, 64);
    EXPECT_EQ(listener.lastHeight, 48);
    // Both previews are close to the source picture (chroma subsampling and
    // VP8 at a high rate lose little).
    EXPECT_LT(meanAbsDifference(listener.original, rgb), 6.0);
    // The limit is looser than for the original because this copy has been through the codec as
    // well as the colour conversion.
    EXPECT_LT(meanAbsDifference(listener.compressed, rgb), 8.0);
    // Closed before the log is read, so that a line posted while closing would be found too.
    encoder.close();
    recorderOf(handler).drain();
    EXPECT_TRUE(recorderOf(handler).log().empty());
}

TEST_F(EncoderKilnTest, NegativeStrideReadsABottomUpPicture)
{
    encodeOptions options;
    options.path = testFile("encoderkiln-stride.kvc");
    EncoderKiln encoder(handler, &listener);
    ASSERT_EQ(encoder.open(options, params(32, 16, 32, 16, false)), 0);
    const std::vector<uint8_t> rgb = picture(3, 32, 16);
    // Rows are 32 * 3 = 96 bytes. Picture row 0 is stored at byte 15 * 96 = 1440 and row 15 at
    // byte 0, so starting at 1440 with a stride of -96 visits them in picture order. An encoder
    // that ignored the sign would read past the end of the buffer.
    std::vector<uint8_t> flipped(rgb.size());
    for (int y = 0; y < 16; ++y)
        std::memcpy(&flipped[(15 - y) * 96], &rgb[y * 96], 96);
    // The last row of `flipped` is the top row of the picture.
    ASSERT_EQ(encoder.encodeVideoFrame(flipped.data() + 15 * 96, -96, 0, PREVIEW_BOTH), 0);
    EXPECT_LT(meanAbsDifference(listener.original, rgb), 6.0);
}

TEST_F(EncoderKilnTest, OddTargetSizeIsEncodedAtTheNextEvenSize)
{
    encodeOptions options;
    options.path = testFile("encoderkiln-odd.kvc");
    {
        // The inner scope destroys the encoder before the reader opens the file.
        EncoderKiln encoder(handler, &listener);
        ASSERT_EQ(encoder.open(options, params(64, 48, 33, 17, true)), 0);
        // The track is given the requested 33x17; the rounded size is expected in the previews and
        // in the header's coded size.
        const kiln_video_track_header track = videoTrack(33, 17);
        ASSERT_EQ(encoder.addVideoTrack(&track), 0);
        const std::vector<uint8_t> rgb = picture(0, 64, 48);
        ASSERT_EQ(encoder.encodeVideoFrame(rgb.data(), 64 * 3, 0, PREVIEW_BOTH), 0);
        // 33 goes up to 34 and 17 to 18, and the listener is told the coded size, not the
        // requested one.
        EXPECT_EQ(listener.lastWidth, 34);
        EXPECT_EQ(listener.lastHeight, 18);
        ASSERT_EQ(encoder.finish(0), 0);
    }
    KvcReader reader;
    ASSERT_EQ(reader.inspect(options.path.utf8_string()), KvcError::None) << reader.info().message;
    // The unary plus makes a temporary value of the field. EXPECT_EQ takes its arguments by
    // reference and so doesn't bind to the header's field itself.
    EXPECT_EQ(+reader.info().header.coded_width, 34u);
    EXPECT_EQ(+reader.info().header.coded_height, 18u);
}

// libswscale pairs an odd-width picture's last pixel with the one after it
// for the chroma; that pixel must be the last one again, not whatever lies
// beyond the row (here black padding in the caller's rows).
TEST_F(EncoderKilnTest, AnOddWidthPictureKeepsTheColourOfItsLastColumn)
{
    struct Case {
        const char* name;
        int srcW, srcH, dstW, dstH;
        bool rescale;
        int alg;
    };
    // One case converts without scaling and the other scales the width only, from 161 to 129.
    // Source and target widths are odd in both, so the last chroma column has a single real pixel
    // column behind it.
    const Case cases[] = {
        {"same size, fast bilinear", 161, 91, 161, 91, false, 1},
        {"shrunk, bicubic", 161, 90, 129, 90, true, 4},
    };
    const uint8_t red[3] = {230, 40, 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 24 extra bytes are eight black pixels after each row: 161 * 3 + 24 = 507. Taking in one
        // of them would pull the last chroma sample away from the red.
        const int stride = c.srcW * 3 + 24;
        std::vector<uint8_t> rgb(static_cast<size_t>(stride) * c.srcH, 0);
        for (int y = 0; y < c.srcH; ++y)
            for (int x = 0; x < c.srcW; ++x)
                std::memcpy(&rgb[static_cast<size_t>(y) * stride + x * 3], red, 3);

        encodeOptions options;
        options.path = testFile("encoderkiln-oddwidth.kvc");
        // The encoder also works with no listener at all; the check below reads the converted
        // planes instead of a preview.
        EncoderKiln encoder(handler, nullptr);
        EncodeParams p = params(c.srcW, c.srcH, c.dstW, c.dstH, c.rescale);
        p.rescaleAlg = c.alg;
        ASSERT_EQ(encoder.open(options, p), 0);
        ASSERT_EQ(encoder.encodeVideoFrame(rgb.data(), stride, 0, PREVIEW_NONE), 0);

        // A flat picture converts to flat planes, to the last column.
        const vpx_image_t* yuv = encoder.compressor()->input_image;
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma planes have half the size, rounded up, so that an odd last column or row
            // still gets a sample: 161 gives 81 and 91 gives 46.
            const int w = plane == 0 ? c.dstW : (c.dstW + 1) / 2;
            const int h = plane == 0 ? c.dstH : (c.dstH + 1) / 2;
            // The plane's first sample stands for the whole plane, since the picture is one
            // colour. The tolerance of 1 leaves room for rounding, not for a blend with black.
            const uint8_t first = yuv->planes[plane][0];
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(yuv->planes[plane][y * yuv->stride[plane] + x], first, 1)
                        << "plane " << plane << " at " << x << "," << y;
        }
        encoder.close();
    }
}

// Every frame the listener was told of, in order.
struct FrameLog : EncoderListener {
    struct Frame {
        unsigned previews;
        std::vector<uint8_t> original, compressed;
    };
    void EncoderListener_onFrameProcessed(unsigned previews, const uint8_t* pixelsIn, int strideIn,
                                          const uint8_t* pixelsOut, int strideOut, int width, int height) override
    {
        // Unlike RecordingListener, this copies just the previews asked for and leaves the others
        // empty. Two runs can then be compared frame by frame without leftovers of earlier frames
        // getting in.
        Frame frame{previews, {}, {}};
        for (int y = 0; y < height; ++y) {
            if (previews & PREVIEW_ORIGINAL)
                frame.original.insert(frame.original.end(), pixelsIn + y * strideIn,
                                      pixelsIn + y * strideIn + width * 3);
            if (previews & PREVIEW_COMPRESSED)
                frame.compressed.insert(frame.compressed.end(), pixelsOut + y * strideOut,
                                        pixelsOut + y * strideOut + width * 3);
        }
        frames.push_back(std::move(frame));
    }
    // Nothing locks this vector. The test reads it after the encoder's drain has returned, or once
    // the encoder is destroyed.
    std::vector<Frame> frames;
};

// Pictures handed to the encoder's own thread come out as they do when the
// caller's thread encodes them: the same file, byte for byte, and the
// listener told of each frame in order, with the previews asked of it. The
// movie passes a key frame interval; its size is odd (the input copy's path)
// or even (read in place).
TEST_F(EncoderKilnTest, HandedOffPicturesGiveTheSameFileAndPreviewsInOrder)
{
    constexpr int kFrames = 40;
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{33, 17}, Size{64, 48}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Made once and kept outside the hand-off loop: the three runs encode the same pictures,
        // and the buffers stay valid and unchanged while the encoder's thread may still be reading
        // them.
        std::vector<std::vector<uint8_t>> pictures;
        for (int n = 0; n < kFrames; ++n)
            pictures.push_back(picture(n * 3, size.width, size.height));
        std::vector<uint8_t> files[3];
        std::vector<FrameLog::Frame> told[3];
        // The run with 0 encodes on the caller's thread and is the reference; the runs with 2 and
        // 3 must match it.
        for (const int handOff : {0, 2, 3}) {
            SCOPED_TRACE("hand-off of " + std::to_string(handOff));
            const std::string path = testFile("encoderkiln-handoff-" + std::to_string(handOff) + ".kvc");
            encodeOptions options;
            options.path = wxString::FromUTF8(path);
            EncodeParams p = params(size.width, size.height, size.width, size.height, false);
            // The good deadline codes the same pictures into the same bytes
            // every time; realtime adapts to the clock.
            p.quality = QUALITY_BALANCED;
            // Declared before the encoder's scope, so it outlives the encoder that calls it.
            FrameLog log;
            {
                EncoderKiln encoder(handler, &log, handOff);
                ASSERT_EQ(encoder.open(options, p), 0);
                const kiln_video_track_header track = videoTrack(size.width, size.height);
                ASSERT_EQ(encoder.addVideoTrack(&track), 0);
                for (int n = 0; n < kFrames; ++n) {
                    // Goes through the four combinations in turn: none, both, compressed,
                    // original, then again. A preview request attached to the wrong frame would
                    // therefore show in the comparison below.
                    const unsigned previews = n % 4 == 0 ? PREVIEW_NONE : n % 4 == 1 ? PREVIEW_BOTH
                                              : n % 4 == 2 ? PREVIEW_COMPRESSED
                                                           : PREVIEW_ORIGINAL;
                    ASSERT_EQ(encoder.encodeVideoFrame(pictures[n].data(), size.width * 3, n * 400000, previews), 0);
                }
                // Waits until the pictures handed off are encoded. Without it the frame count
                // below could be read too early.
                EXPECT_EQ(encoder.drain(), 0);
                ASSERT_EQ(log.frames.size(), static_cast<size_t>(kFrames)) << "drained: every frame was encoded";
                // The last frame starts at 39 * 400000 = 15600000, so the written end has to lie
                // beyond that.
                EXPECT_GT(encoder.writtenVideoEnd(), (kFrames - 1) * 400000);
                ASSERT_EQ(encoder.finish(kFrames * 400000), 0);
            }
            // Maps the hand-off values 0, 2 and 3 to the array slots 0, 1 and 2.
            const size_t index = handOff == 0 ? 0 : handOff == 2 ? 1 : 2;
            // Read after the encoder's scope has ended, when the file is finished and closed.
            files[index] = readBytes(path);
            told[index] = std::move(log.frames);
        }
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(files[i], files[0]) << "the same bytes";
            ASSERT_EQ(told[i].size(), told[0].size());
            for (size_t n = 0; n < told[0].size(); ++n) {
                SCOPED_TRACE("frame " + std::to_string(n));
                EXPECT_EQ(told[i][n].previews, told[0][n].previews);
                EXPECT_EQ(told[i][n].original, told[0][n].original);
                EXPECT_EQ(told[i][n].compressed, told[0][n].compressed);
            }
        }
        // Guards the two fixed indices used below.
        ASSERT_EQ(told[0].size(), static_cast<size_t>(kFrames));
        if (size.width % 2 != 0)
            continue; // the previews are of the coded size, a column and a row more
        // The frames are chosen by the preview pattern: 1 % 4 is 1, which asked for both, and 38 %
        // 4 is 2, which asked for the compressed one. Another kFrames or pattern needs other
        // frames here, or the vectors compared would be empty.
        EXPECT_LT(meanAbsDifference(told[0][1].original, pictures[1]), 6.0);
        EXPECT_LT(meanAbsDifference(told[0][kFrames - 2].compressed, pictures[kFrames - 2]), 12.0);
    }
    recorderOf(handler).drain();
    EXPECT_TRUE(recorderOf(handler).log().empty());
}

TEST_F(EncoderKilnTest, SwitchedOffPreviewsAreNotConvertedButTheListenerIsStillCalled)
{
    encodeOptions options;
    options.path = testFile("encoderkiln-switches.kvc");
    EncoderKiln encoder(handler, &listener);
    ASSERT_EQ(encoder.open(options, params(64, 48, 64, 48, false)), 0);
    const std::vector<uint8_t> first = picture(0, 64, 48);
    ASSERT_EQ(encoder.encodeVideoFrame(first.data(), 64 * 3, 0, PREVIEW_BOTH), 0);
    // The listener copies both buffers on each call, so a preview that isn't converted again must
    // equal what was seen the call before. These copies are that baseline.
    std::vector<uint8_t> originalBefore = listener.original;
    std::vector<uint8_t> compressedBefore = listener.compressed;

    struct Case {
        bool showOriginal, showCompressed;
    };
    int frame = 1;
    // The order lets each switch be seen off and on: first neither preview may change, then only
    // the original, then only the compressed one.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.showOriginal) + std::to_string(c.showCompressed));
        const unsigned previews =
            (c.showOriginal ? PREVIEW_ORIGINAL : PREVIEW_NONE) | (c.showCompressed ? PREVIEW_COMPRESSED : PREVIEW_NONE);
        // A picture unlike the first: any conversion would change the preview.
        const std::vector<uint8_t> other = picture(frame * 9, 64, 48);
        const int calls = listener.calls;
        ASSERT_EQ(encoder.encodeVideoFrame(other.data(), 64 * 3, frame * 400000, previews), 0);
        EXPECT_EQ(listener.calls, calls + 1);
        if (c.showOriginal)
            EXPECT_LT(meanAbsDifference(listener.original, other), 6.0);
        else
            EXPECT_EQ(listener.original, originalBefore);
        if (c.showCompressed)
            EXPECT_LT(meanAbsDifference(listener.compressed, other), 12.0);
        else
            EXPECT_EQ(listener.compressed, compressedBefore);
        // The baseline moves on with each case. The second case shows picture 18 as the original,
        // so the third, which encodes picture 27 with that preview off, must still find picture 18
        // there.
        originalBefore = listener.original;
        compressedBefore = listener.compressed;
        ++frame;
    }
}

TEST_F(EncoderKilnTest, PreviewsKeepEachColour)
{
    // Eight flat colours, one per 16 x 16 block (a whole macroblock and whole
    // chroma samples, so neither the codec nor the subsampling blends them):
    // a preview with red and blue swapped, another colour matrix or range,
    // or shifted blocks shows here.
    const uint8_t colours[8][3] = {{255, 255, 255}, {255, 0, 0},    {0, 255, 0},    {0, 0, 255},
                                   {16, 16, 16},    {200, 120, 80}, {30, 144, 255}, {128, 128, 128}};
    const int width = 64, height = 32;
    // The block index is (y / 16) * 4 + x / 16: pixel (40, 20) lies in block 1 * 4 + 2 = 6, the
    // colour {30, 144, 255}.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3], colours[(y / 16) * 4 + x / 16], 3);

    encodeOptions options;
    options.path = testFile("encoderkiln-colours.kvc");
    EncoderKiln encoder(handler, &listener);
    EncodeParams p = params(width, height, width, height, false);
    // Twice the usual bitrate, for the close tolerance of 6 per channel below.
    p.bitrate = 10000;
    ASSERT_EQ(encoder.open(options, p), 0);
    ASSERT_EQ(encoder.encodeVideoFrame(rgb.data(), width * 3, 0, PREVIEW_BOTH), 0);
    ASSERT_EQ(listener.calls, 1);

    struct Preview {
        const char* name;
        const std::vector<uint8_t>& pixels;
    };
    for (const Preview& preview :
         {Preview{"original", listener.original}, Preview{"compressed", listener.compressed}}) {
        SCOPED_TRACE(preview.name);
        // An ASSERT, because the indexing below would run outside a shorter preview.
        ASSERT_EQ(preview.pixels.size(), rgb.size());
        for (int block = 0; block < 8; ++block) {
            // The middle of the block, away from the edges a codec may soften.
            const int x = (block % 4) * 16 + 8, y = (block / 4) * 16 + 8;
            // For block 6 the middle is x = 40, y = 24, at byte (24 * 64 + 40) * 3 = 4728.
            const uint8_t* shown = &preview.pixels[(static_cast<size_t>(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(shown[c], colours[block][c], 6) << "block " << block << ", channel " << c;
        }
    }
}

TEST_F(EncoderKilnTest, QualityCodesSelectTheDeadline)
{
    // Fast is libvpx realtime (1), Balanced good quality (1000000), Best best
    // quality (0); a code outside 0..2 behaves as Balanced. Every one gives a
    // valid movie.
    struct Case {
        int quality;
        unsigned long deadline;
    };
    // The codes 7 and -1 lie on either side of the valid range, so a check of one bound alone
    // would not pass.
    for (const Case c : {Case{QUALITY_FAST, 1}, Case{QUALITY_BALANCED, 1000000}, Case{QUALITY_BEST, 0},
                         Case{7, 1000000}, Case{-1, 1000000}}) {
        SCOPED_TRACE(c.quality);
        encodeOptions options;
        options.path = testFile("encoderkiln-quality.kvc");
        EncodeParams p = params(32, 32, 32, 32, false);
        p.quality = c.quality;
        {
            EncoderKiln encoder(handler, nullptr);
            ASSERT_EQ(encoder.open(options, p), 0);
            ASSERT_NE(encoder.compressor(), nullptr);
            // The deadline is settled by open, before a track or a frame is added.
            EXPECT_EQ(encoder.compressor()->deadline, c.deadline);
            const kiln_video_track_header track = videoTrack(32, 32);
            ASSERT_EQ(encoder.addVideoTrack(&track), 0);
            const std::vector<uint8_t> rgb = picture(1, 32, 32);
            ASSERT_EQ(encoder.encodeVideoFrame(rgb.data(), 96, 0, PREVIEW_NONE), 0);
            ASSERT_EQ(encoder.finish(0), 0);
        }
        KvcReader reader;
        EXPECT_EQ(reader.inspect(options.path.utf8_string()), KvcError::None);
    }
}

TEST_F(EncoderKilnTest, FileHeaderCarriesTheMoviesParameters)
{
    // Every value distinct, so that no two fields can stand in for each other.
    encodeOptions options;
    options.path = testFile("encoderkiln-header.kvc");
    EncodeParams p = params(64, 48, 64, 48, false);
    // About 12346 seconds. The number doesn't fit in 32 bits, so a duration cut short anywhere on
    // the way to the header would show.
    p.duration100ns = 123456789012;
    // 30000 / 1001 is about 29.97 frames/s, while the time base is 1/30: the header has to keep
    // the two fractions apart.
    p.frameRateNum = 30000;
    p.frameRateDen = 1001;
    p.timeBaseNum = 1;
    p.timeBaseDen = 30;
    p.bitrate = 1234;
    p.channels = 1;
    p.sampleRate = 22050;
    {
        EncoderKiln encoder(handler, nullptr);
        ASSERT_EQ(encoder.open(options, p), 0);
        kiln_video_track_header track = videoTrack(64, 48);
        // The track repeats the time base and bitrate changed above, since videoTrack() fills in
        // the usual ones.
        track.timebase_den = 30;
        track.target_bitrate = 1234;
        ASSERT_EQ(encoder.addVideoTrack(&track), 0);
        const std::vector<uint8_t> rgb = picture(2, 64, 48);
        ASSERT_EQ(encoder.encodeVideoFrame(rgb.data(), 64 * 3, 0, PREVIEW_NONE), 0);
        ASSERT_EQ(encoder.finish(p.duration100ns), 0);
    }
    KvcReader reader;
    ASSERT_EQ(reader.inspect(options.path.utf8_string()), KvcError::None) << reader.info().message;
    const kiln_file_header& header = reader.info().header;
    EXPECT_EQ(+header.frame_rate_num, 30000u);
    EXPECT_EQ(+header.frame_rate_den, 1001u);
    EXPECT_EQ(+header.timebase_num, 1u);
    EXPECT_EQ(+header.timebase_den, 30u);
    EXPECT_EQ(+header.target_bitrate, 1234u);
    EXPECT_EQ(+header.duration_100ns, 123456789012);
    EXPECT_EQ(+header.audio_channels, 1u);
    EXPECT_EQ(+header.audio_sample_rate, 22050u);
    EXPECT_EQ(+header.coded_width, 64u);
    EXPECT_EQ(+header.coded_height, 48u);
    EXPECT_EQ(+header.video_track_count, 1u);
}

TEST_F(EncoderKilnTest, FailuresArePostedWithTheirCodes)
{
    EventRecorder& recorder = recorderOf(handler);
    const std::string dir = testDirectory("failures");

    // The output can't be created: a line names it and says why.
    struct OpenCase {
        std::string path;
        std::string reason;
    };
    std::vector<OpenCase> openCases = {{"/nonexistent-dir/out.kvc", "No such file or directory"},
                                       {dir, "Is a directory"}};
    const std::string device = makeFullDevice(testDirectory("device"));
    // makeFullDevice may return an empty path; the case is then left out and the others still run.
    if (!device.empty())
        openCases.push_back({device, "Not a regular file"});
    for (const OpenCase& c : openCases) {
        SCOPED_TRACE(c.path);
        // The recorder belongs to the fixture and is shared by the cases, so lines of the case
        // before have to go first.
        recorder.events.clear();
        encodeOptions options;
        options.path = wxString::FromUTF8(c.path);
        {
            // The encoder is destroyed before the log is compared, so a line posted by its
            // destructor would count as well.
            EncoderKiln encoder(handler, nullptr);
            EXPECT_EQ(encoder.open(options, params(32, 32, 32, 32, false)), KILN_ERR_CREATE_FILE);
        }
        recorder.drain();
        // Comparing the whole list checks the order too, the cause before the general failure, and
        // that neither line is posted twice.
        EXPECT_EQ(recorder.log(),
                  (std::vector<std::string>{"E: Couldn't write output file '" + c.path + "': " + c.reason + ".\n",
                                            "E: Couldn't create kiln compressor (-21006).\n"}));
    }
    // This folder was itself an output path above, and no file may have been left in it.
    EXPECT_EQ(folderListing(dir), "");

    // The compressor is created, then a later step fails: nothing is left.
    struct Case {
        int srcWidth, srcHeight, rescaleAlg, code;
        const char* line;
    };
    // Two different steps of open fail here: the first case has a valid size but a bad algorithm,
    // the second a valid algorithm but a source of 0x0. Each must return its own code and post one
    // line.
    for (const Case c : {
             // Two scaler algorithms at once (a batch list may hold any number).
             Case{64, 48, 3, ENCODER_ERR_INIT_RGB_TO_YUV, "E: Couldn't initialize rgb to yuv converter (-16001).\n"},
             Case{0, 0, 2, ENCODER_ERR_INPUT_IMAGE, "E: Couldn't create input image (-16004).\n"},
         }) {
        SCOPED_TRACE(c.line);
        recorder.events.clear();
        encodeOptions options;
        options.path = wxString::FromUTF8(dir + "/badsource.kvc");
        EncodeParams p = params(c.srcWidth, c.srcHeight, 64, 48, true);
        p.rescaleAlg = c.rescaleAlg;
        {
            EncoderKiln encoder(handler, nullptr);
            EXPECT_EQ(encoder.open(options, p), c.code);
        }
        recorder.drain();
        EXPECT_EQ(recorder.log(), std::vector<std::string>{c.line});
        EXPECT_EQ(folderListing(dir), "");
    }
}

TEST_F(EncoderKilnTest, FrameFailuresAreLoggedForTheFirstFewFramesOnly)
{
    // The disk fills up after the first bytes: every write fails from then on.
    const std::string dir = testDirectory("full");
    encodeOptions options;
    options.path = wxString::FromUTF8(dir + "/full.kvc");
    // The size limit, the encoder and its log stay inside the inChild call. What comes back is
    // text, and the checks are made on it here.
    const std::string report = inChild([&] {
        limitFileSize(2000);
        EncoderKiln encoder(handler, nullptr);
        if (encoder.open(options, params(160, 120, 160, 120, false)) != 0)
            return std::string("open failed");
        int failures = 0;
        for (int n = 0; n < 12; ++n) {
            const std::vector<uint8_t> rgb = picture(n * 13, 160, 120);
            if (encoder.encodeVideoFrame(rgb.data(), 480, n, PREVIEW_NONE) == ENCODER_ERR_ENCODE)
                ++failures;
        }
        // The report is the count on its own line followed by the log, for example "10 failed" and
        // then the error lines.
        std::string text = std::to_string(failures) + " failed\n";
        recorderOf(handler).drain();
        for (const std::string& line : recorderOf(handler).log())
            text += line;
        return text;
    });
    // If open failed, the report is "open failed" with no line break. The search then finds
    // nothing, the whole text is kept, atoi makes 0 of it and the next check fails with the report
    // printed.
    const std::string failures = report.substr(0, report.find(" failed\n"));
    // At least two failures more than are logged; otherwise the log could match without the limit
    // on logged lines ever being reached.
    EXPECT_GE(std::atoi(failures.c_str()), EncoderKiln::kLoggedFrameFailures + 2) << report;
    // The reason for the failed write is expected once, ahead of the frame lines, and not again
    // for later frames.
    std::string expected = "E: Couldn't write output file '" + dir + "/full.kvc': File too large.\n";
    for (int i = 0; i < EncoderKiln::kLoggedFrameFailures; ++i)
        expected += "E: Couldn't encode video frame (-16008).\n";
    EXPECT_EQ(report.substr(report.find('\n') + 1), expected);
    EXPECT_EQ(folderListing(dir), "") << "a file never finished is removed";
}

TEST_F(EncoderKilnTest, TheOutputsNameIsGivenOnlyToAFinishedFile)
{
    // Until finish, the movie grows in a hidden file beside the output and
    // the earlier file of that name stays as it was; finish replaces it. The
    // hidden file's name says who writes it (process and computer) and makes
    // room for the longest such words, 89 bytes: of a long name it keeps the
    // start, within the 255 bytes a folder allows.
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"a short name", "clip.kvc"},
        {"the longest name kept whole", std::string(162, 'n') + ".kvc"},
        {"one byte more", std::string(163, 'n') + ".kvc"},
        {"the longest name a folder takes", std::string(251, 'n') + ".kvc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testDirectory("replace");
        const std::string target = dir + "/" + c.name;
        // The stream is a temporary, so the earlier file is written and closed at the end of this
        // statement, before the encoder opens.
        std::ofstream(target) << "an earlier movie";
        EncoderKiln encoder(handler, nullptr);
        ASSERT_TRUE(openWithVideoTrack(encoder, target));
        const std::vector<uint8_t> rgb = picture(1, 32, 32);
        ASSERT_EQ(encoder.encodeVideoFrame(rgb.data(), 96, 0, PREVIEW_NONE), 0);

        const std::string listing = folderListing(dir);
        // The fixed parts around the name and the writer's mark are a dot, ".part-", a dash and
        // six final characters: 14 of the 89 bytes, which leaves 75 for the mark.
        const std::string prefix =
            "." + c.name.substr(0, 255 - 89) + ".part-" + OutputFile::writerMark(static_cast<long>(getpid())) + "-";
        ASSERT_EQ(listing.rfind(prefix, 0), 0u) << listing;
        // The listing has names separated by spaces, with the hidden file first because a dot
        // sorts before the letters. The names used here contain no space, so the first one ends at
        // the first space.
        const std::string temporary = listing.substr(0, listing.find(' '));
        // Six characters follow the prefix and complete the hidden file's name.
        EXPECT_EQ(temporary.size(), prefix.size() + 6) << listing;
        EXPECT_EQ(listing.substr(temporary.size()), " " + c.name);
        {
            // Its own scope closes this stream before finish replaces the file.
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier movie");
        }

        ASSERT_EQ(encoder.finish(10000000), 0);
        EXPECT_EQ(folderListing(dir), c.name);
        KvcReader reader;
        ASSERT_EQ(reader.inspect(target), KvcError::None) << reader.info().message;
        EXPECT_EQ(reader.info().packets.count, 1u);
        EXPECT_EQ(+reader.info().header.duration_100ns, 10000000) << "a complete file states the duration it is given";
        encoder.close();
        // Closing after finish must leave the finished file alone.
        EXPECT_EQ(folderListing(dir), c.name);
    }
}

TEST_F(EncoderKilnTest, AStoppedMovieTakesTheNameOnlyWhereNoFileHasIt)
{
    struct Case {
        const char* name;
        bool earlier;
        int frames;
        int result;
        // Checked for a placed movie only; with an earlier file kept there is no new header to
        // read.
        int64_t duration;
    };
    // At 25 frames/s a frame lasts 400000 units; the frames are at 0, 400000, ...
    for (const Case c : {Case{"no earlier file, three frames", false, 3, STOPPED_OUTPUT_PLACED, 3 * 400000},
                         Case{"no earlier file, no frame", false, 0, STOPPED_OUTPUT_PLACED, 0},
                         Case{"an earlier file", true, 3, STOPPED_OUTPUT_EARLIER_KEPT, 0}}) {
        SCOPED_TRACE(c.name);
        const std::string dir = testDirectory("stopped");
        const std::string target = dir + "/clip.kvc";
        if (c.earlier)
            std::ofstream(target) << "an earlier movie";
        EncoderKiln encoder(handler, nullptr);
        ASSERT_TRUE(openWithVideoTrack(encoder, target));
        for (int n = 0; n < c.frames; ++n) {
            const std::vector<uint8_t> rgb = picture(n, 32, 32);
            ASSERT_EQ(encoder.encodeVideoFrame(rgb.data(), 96, n * 400000, PREVIEW_NONE), 0);
        }
        // The two results tell the caller which movie now has the name: the stopped one, or the
        // earlier one that was kept.
        EXPECT_EQ(encoder.finishStopped(), c.result);
        encoder.close();
        // One name in both outcomes: the hidden file has either become clip.kvc or been removed.
        EXPECT_EQ(folderListing(dir), "clip.kvc");
        if (c.earlier) {
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier movie");
        } else {
            KvcReader reader;
            ASSERT_EQ(reader.inspect(target), KvcError::None) << reader.info().message;
            // One packet per frame; a movie stopped before its first frame is still a valid file,
            // with no packets.
            EXPECT_EQ(reader.info().packets.count, static_cast<uint64_t>(c.frames));
            EXPECT_EQ(+reader.info().header.duration_100ns, c.duration);
        }
    }
}

} // namespace
