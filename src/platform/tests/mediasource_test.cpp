/*
 * Checks MediaSource against fixture movies whose pictures carry their own frame number and colour
 * bars and whose sound is known tones. A test opens a file for one kind of stream, may set an
 * output format, reads until the result is no longer kMediaOk, and compares what came out with
 * fixtureFacts or with figures written in the test. readAllPictures and readInPieces do that
 * reading for pictures and sound. Position, damage count and error state live in the source, which
 * is why several tests make a second pass after rewind.
 */
#include "platform/media/mediasource.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "moviefixtures.h"
#include "quietffmpeg.h"

namespace {

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership and deletes it, which is why nothing here does.
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new QuietFfmpeg);

// Keeping the painted number beside the reported time lets a test tell a wrong picture from a
// right picture at a wrong time.
struct Frame {
    int number;
    double seconds;
};

// Every picture of the file's first video stream: its frame number (from a
// top-down BGR conversion) and time, checking the bars on each.
std::vector<Frame> readAllPictures(MediaSource& source, int* endResult)
{
    std::vector<Frame> frames;
    const MediaStreamInfo& stream = source.stream();
    // The callers set no picture output after open, so the buffer is laid out for what the source
    // starts with: top-down BGR at the stream's own size.
    int rowBytes = MediaSource::minimumRowBytes(PictureLayout::Bgr24TopDown, stream.width);
    std::vector<uint8_t> pixels(size_t(rowBytes) * stream.height);
    MediaPicture picture;
    int result;
    // Stops at whatever is not kMediaOk, end and error alike; the value goes back through
    // endResult so the caller can tell which it was.
    while ((result = source.readPicture(picture)) == kMediaOk) {
        // EXPECT rather than ASSERT: GoogleTest's fatal assertions return without a value, which
        // does not compile in a function that returns a vector.
        EXPECT_EQ(kMediaOk, source.convertPicture(picture, pixels.data(), rowBytes));
        PictureView view{pixels.data(), stream.width, stream.height, rowBytes};
        std::string why;
        EXPECT_TRUE(barsAreRight(view, &why)) << "frame " << frames.size() << ": " << why;
        frames.push_back({frameNumberOf(view), picture.seconds()});
    }
    *endResult = result;
    return frames;
}

struct VideoCase {
    const char* file;
    int frames; // 0: as the manifest says
};

class MediaSourceVideo : public ::testing::TestWithParam<VideoCase> {};

// Reads the file twice through one source. The first pass is held against the manifest and the
// second against the first, so a rewind that lost the opening pictures or kept counting from the
// end would show as another length, number or time.
TEST_P(MediaSourceVideo, DeliversEveryFrameOnceInOrderAndAgainAfterRewind)
{
    const VideoCase& c = GetParam();
    FixtureFacts facts = fixtureFacts(c.file);
    ASSERT_TRUE(facts.readable) << c.file;
    int expectedFrames = c.frames != 0 ? c.frames : facts.videoFrames;

    MediaSource source;
    ASSERT_EQ(kMediaOk, source.open(fixturePath(c.file), MediaKind::Video));
    EXPECT_EQ(facts.width, source.stream().width);
    EXPECT_EQ(facts.height, source.stream().height);
    // Close enough to accept a rounded 29.97 for 30000/1001, yet 30 would fail.
    EXPECT_NEAR(facts.frameRate, source.stream().frameRate, 0.01);

    int end = 0;
    std::vector<Frame> first = readAllPictures(source, &end);
    EXPECT_EQ(kMediaEnd, end);
    // Fatal, since first.front() and the comparisons below need the pictures to be there.
    ASSERT_EQ(size_t(expectedFrames), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(int(i), first[i].number) << "picture " << i;
        if (i > 0) {
            // Strict growth catches two pictures with one time. At 25 frames a second the next
            // check wants 0.04 s between them, give or take 0.01 s, which leaves room for
            // containers that store rounded times.
            EXPECT_GT(first[i].seconds, first[i - 1].seconds) << "picture " << i;
            // One frame apart (within a quarter frame).
            EXPECT_NEAR(1.0 / facts.frameRate, first[i].seconds - first[i - 1].seconds, 0.25 / facts.frameRate);
        }
    }
    // Not exactly 0: times count from the start of the file by default, and the first picture may
    // come a little after it when the sound begins earlier.
    EXPECT_LT(first.front().seconds, 0.05);
    // Reading on at the end stays at the end.
    MediaPicture picture;
    EXPECT_EQ(kMediaEnd, source.readPicture(picture));

    ASSERT_EQ(kMediaOk, source.rewind());
    std::vector<Frame> second = readAllPictures(source, &end);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].number, second[i].number);
        EXPECT_DOUBLE_EQ(first[i].seconds, second[i].seconds);
    }
}

// 161 × 91 brings odd dimensions and padded rows. truncated.mkv has to finish with kMediaEnd like
// the others, so its manifest count is what can be read from the cut file.
INSTANTIATE_TEST_SUITE_P(Fixtures, MediaSourceVideo,
                         ::testing::Values(VideoCase{"basic.mp4", 0}, VideoCase{"wide_854x480.mp4", 0},
                                           VideoCase{"odd_161x91.webm", 0}, VideoCase{"mono_pcm.avi", 0},
                                           VideoCase{"video_only.mkv", 0}, VideoCase{"ntsc_30000_1001.mp4", 0},
                                           VideoCase{"transport.ts", 0}, VideoCase{"elementary.h264", 0},
                                           VideoCase{"anamorphic_wide.mp4", 0}, VideoCase{"truncated.mkv", 0}));

// One decoded picture is converted repeatedly with the output changed in between. setPictureOutput
// acts on the conversion and not on the picture, so nothing is read again. The top-down BGR copy
// is the reference for the other layouts.
TEST(MediaSourcePictures, LayoutsAgreeAndScalingKeepsThePicture)
{
    MediaSource source;
    ASSERT_EQ(kMediaOk, source.open(fixturePath("basic.mp4"), MediaKind::Video));
    MediaPicture picture;
    ASSERT_EQ(kMediaOk, source.readPicture(picture));
    ASSERT_EQ(kMediaOk, source.readPicture(picture)); // frame 1: not all-black bits
    const int w = 160, h = 120;

    int bgrRow = MediaSource::minimumRowBytes(PictureLayout::Bgr24TopDown, w);
    std::vector<uint8_t> topDown(size_t(bgrRow) * h), bottomUp(size_t(bgrRow) * h);
    // Made before the first setPictureOutput, so it also shows the starting output: top-down BGR
    // at 160 × 120.
    ASSERT_EQ(kMediaOk, source.convertPicture(picture, topDown.data(), bgrRow));
    ASSERT_EQ(kMediaOk, source.setPictureOutput(PictureLayout::Bgr24BottomUp, w, h));
    ASSERT_EQ(kMediaOk, source.convertPicture(picture, bottomUp.data(), bgrRow));
    // Row y from the top is row h - 1 - y of the bottom-up buffer, so row 0 is compared with row
    // 119.
    for (int y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(&topDown[size_t(y) * bgrRow], &bottomUp[size_t(h - 1 - y) * bgrRow], size_t(w) * 3))
            << "row " << y;
    // The last five fields describe the pixels: 3 bytes each, red at offset 2, green at 1, blue at
    // 0, rows stored from the bottom.
    EXPECT_EQ(1, frameNumberOf(PictureView{bottomUp.data(), w, h, bgrRow, 3, 2, 1, 0, true}));

    // ARGB: A,R,G,B bytes, opaque, the same colours.
    ASSERT_EQ(kMediaOk, source.setPictureOutput(PictureLayout::Argb32, w, h));
    std::vector<uint8_t> argb(size_t(w) * 4 * h);
    ASSERT_EQ(kMediaOk, source.convertPicture(picture, argb.data(), w * 4));
    // Steps of 7 and 5 give 18 × 32 sample points, enough to show swapped channels or shifted rows
    // without visiting 19200 pixels.
    for (int y = 0; y < h; y += 7) {
        for (int x = 0; x < w; x += 5) {
            const uint8_t* a = &argb[size_t(y) * w * 4 + size_t(x) * 4];
            const uint8_t* b = &topDown[size_t(y) * bgrRow + size_t(x) * 3];
            ASSERT_EQ(0xFF, a[0]) << x << "," << y;
            // The offsets cross over: red is byte 2 in BGR and byte 1 in ARGB. A difference of 3
            // is allowed because the two conversions may round differently.
            EXPECT_NEAR(b[2], a[1], 3);
            EXPECT_NEAR(b[1], a[2], 3);
            EXPECT_NEAR(b[0], a[3], 3);
        }
    }

    // Scaled to another size the picture still reads.
    const int sw = 333, sh = 77;
    ASSERT_EQ(kMediaOk, source.setPictureOutput(PictureLayout::Argb32, sw, sh));
    std::vector<uint8_t> scaled(size_t(sw) * 4 * sh);
    ASSERT_EQ(kMediaOk, source.convertPicture(picture, scaled.data(), sw * 4));
    PictureView view{scaled.data(), sw, sh, sw * 4, 4, 1, 2, 3, false};
    EXPECT_EQ(1, frameNumberOf(view));
    std::string why;
    EXPECT_TRUE(barsAreRight(view, &why)) << why;
}

// Both widths give rows that need padding to a multiple of 4: 161 × 3 = 483 becomes 484, and 854 ×
// 3 = 2562 becomes 2564. One picture is converted with rows too short, wider than needed and
// exactly fitting.
TEST(MediaSourcePictures, RowsArePaddedAndPaddingIsLeftAlone)
{
    struct Case {
        const char* file;
        int width;
        int bgrRowBytes;
    };
    for (const Case& c : {Case{"odd_161x91.webm", 161, 484}, Case{"wide_854x480.mp4", 854, 2564}}) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.bgrRowBytes, MediaSource::minimumRowBytes(PictureLayout::Bgr24BottomUp, c.width));
        MediaSource source;
        ASSERT_EQ(kMediaOk, source.open(fixturePath(c.file), MediaKind::Video));
        int height = source.stream().height;
        ASSERT_EQ(kMediaOk, source.setPictureOutput(PictureLayout::Bgr24BottomUp, c.width, height));
        MediaPicture picture;
        ASSERT_EQ(kMediaOk, source.readPicture(picture));
        // Too short a row is refused.
        std::vector<uint8_t> small(size_t(c.width) * 3 * height);
        EXPECT_EQ(kMediaErrorArgument, source.convertPicture(picture, small.data(), c.width * 3));
        // A wider row than needed: bytes past width × 3 are not written.
        int rowBytes = c.bgrRowBytes + 8;
        // The 0xAB fill makes a stray write visible. At 161 pixels a row has 484 + 8 = 492 bytes,
        // of which 483 are picture and 9 must keep the fill.
        std::vector<uint8_t> pixels(size_t(rowBytes) * height, 0xAB);
        ASSERT_EQ(kMediaOk, source.convertPicture(picture, pixels.data(), rowBytes));
        for (int y = 0; y < height; ++y) {
            for (int x = c.width * 3; x < rowBytes; ++x)
                ASSERT_EQ(0xAB, pixels[size_t(y) * rowBytes + x]) << "row " << y << " byte " << x;
        }
        PictureView view{pixels.data(), c.width, height, rowBytes, 3, 2, 1, 0, true};
        EXPECT_EQ(0, frameNumberOf(view));
        std::string why;
        EXPECT_TRUE(barsAreRight(view, &why)) << why;
        // Rows exactly as padded as a bitmap's (the last one ends the buffer):
        // the same picture, no row spilling into its neighbour.
        for (PictureLayout layout : {PictureLayout::Bgr24BottomUp, PictureLayout::Bgr24TopDown}) {
            ASSERT_EQ(kMediaOk, source.setPictureOutput(layout, c.width, height));
            std::vector<uint8_t> tight(size_t(c.bgrRowBytes) * height);
            ASSERT_EQ(kMediaOk, source.convertPicture(picture, tight.data(), c.bgrRowBytes));
            for (int y = 0; y < height; ++y) {
                // pixels holds its rows bottom-up. A bottom-up copy has the same row at the same
                // index, a top-down one at height - 1 - y: with 91 rows, row 0 matches row 90.
                int row = layout == PictureLayout::Bgr24BottomUp ? y : height - 1 - y;
                ASSERT_EQ(0, std::memcmp(&tight[size_t(row) * c.bgrRowBytes], &pixels[size_t(y) * rowBytes],
                                         size_t(c.width) * 3))
                    << "row " << y;
            }
        }
    }
}

// channels and rate are the output to ask for; the file's own figures come from fixtureFacts.
struct AudioCase {
    const char* file;
    int channels;
    int rate;
};

class MediaSourceAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(MediaSourceAudio, ConvertsAllOfItAndAgainAfterRewind)
{
    const AudioCase& c = GetParam();
    FixtureFacts facts = fixtureFacts(c.file);
    MediaSource source;
    ASSERT_EQ(kMediaOk, source.open(fixturePath(c.file), MediaKind::Audio));
    EXPECT_EQ(facts.channels, source.stream().channels);
    EXPECT_EQ(facts.sampleRate, source.stream().sampleRate);
    // Set once, ahead of both passes, so the second pass depends on the output format surviving
    // rewind.
    ASSERT_EQ(kMediaOk, source.setAudioOutput(c.channels, c.rate));

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first pass" : "after rewind");
        std::vector<int16_t> all;
        const uint8_t* data = nullptr;
        int frames = 0;
        double seconds = -1;
        int result;
        int64_t counted = 0;
        while ((result = source.readAudioChunk(&data, &frames, &seconds)) == kMediaOk) {
            ASSERT_GT(frames, 0);
            // A chunk's time is where it starts in the converted stream.
            EXPECT_NEAR(double(counted) / c.rate, seconds, 0.03);
            counted += frames;
            // The bytes are interleaved 16-bit samples, so a chunk holds frames × channels of
            // them.
            const auto* samples = reinterpret_cast<const int16_t*>(data);
            all.insert(all.end(), samples, samples + size_t(frames) * c.channels);
        }
        EXPECT_EQ(kMediaEnd, result);
        EXPECT_EQ(kMediaEnd, source.peekAudio());
        // Holds in the second pass too, where counted began at 0 again, so rewind has to restart
        // this counter.
        EXPECT_EQ(counted, source.audioFramesRead());
        long total = long(all.size() / size_t(c.channels));
        // As long as the source within one coded block (2048 frames of the
        // source at most) either way.
        double expected = facts.audioSeconds * c.rate;
        // The margin is in output frames: 2048 source frames at 44100 Hz become 1024 at 22050 Hz.
        EXPECT_NEAR(expected, double(total), 2048.0 * c.rate / facts.sampleRate) << c.file;
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_GT(rmsOf(all.data(), total, c.channels, ch), 1000.0) << "channel " << ch << " is silent";
        ASSERT_EQ(kMediaOk, source.rewind());
    }
}

// basic.mp4 at 2 × 44100 needs no change of rate or channels, mono_pcm.avi at 2 × 44100 doubles
// both, and surround_51.mp4 folds six channels into one.
INSTANTIATE_TEST_SUITE_P(Fixtures, MediaSourceAudio,
                         ::testing::Values(AudioCase{"basic.mp4", 2, 44100}, AudioCase{"basic.mp4", 1, 22050},
                                           AudioCase{"basic.mp4", 2, 48000}, AudioCase{"mono_pcm.avi", 2, 44100},
                                           AudioCase{"mono_pcm.avi", 1, 22050},
                                           AudioCase{"ntsc_30000_1001.mp4", 1, 48000},
                                           AudioCase{"odd_161x91.webm", 2, 22050},
                                           AudioCase{"surround_51.mp4", 1, 44100},
                                           AudioCase{"audio_only.m4a", 2, 44100},
                                           // three packets the decoder refuses: as long all the same
                                           AudioCase{"damaged_audio.mp4", 2, 44100}));

// Reads the whole of a source's audio with readAudio in 1024-frame pieces.
std::vector<int16_t> readInPieces(MediaSource& source, int channels, int* pieces)
{
    std::vector<int16_t> all;
    std::vector<int16_t> piece(1024 * size_t(channels));
    int frames = 0;
    *pieces = 0;
    // frames receives the number delivered, and the time is not wanted, so null is passed. The
    // loop does not report how it ended; callers judge by what was read.
    while (source.readAudio(reinterpret_cast<uint8_t*>(piece.data()), 1024, &frames, nullptr) == kMediaOk) {
        ++*pieces;
        all.insert(all.end(), piece.begin(), piece.begin() + frames * channels);
        // readAudio has to go on filling across chunk boundaries, so a piece may fall short of
        // 1024 frames just when the sound is over.
        if (frames < 1024) {
            EXPECT_EQ(kMediaEnd, source.peekAudio()) << "a short piece before the end";
        }
    }
    return all;
}

TEST(MediaSourceSound, ChannelsLandWhereTheyBelong)
{
    // basic.mp4: left 440 Hz full scale, right 880 Hz half scale.
    MediaSource stereo;
    ASSERT_EQ(kMediaOk, stereo.open(fixturePath("basic.mp4"), MediaKind::Audio));
    ASSERT_EQ(kMediaOk, stereo.setAudioOutput(2, 48000));
    int pieces = 0;
    std::vector<int16_t> samples = readInPieces(stereo, 2, &pieces);
    long frames = long(samples.size() / 2);
    EXPECT_NEAR(440.0, toneOf(samples.data(), frames, 2, 0, 48000), 10.0);
    EXPECT_NEAR(880.0, toneOf(samples.data(), frames, 2, 1, 48000), 10.0);
    // RMS grows in proportion to amplitude, so half scale against full scale gives 0.5 whatever
    // the absolute level.
    EXPECT_NEAR(0.5, rmsOf(samples.data(), frames, 2, 1) / rmsOf(samples.data(), frames, 2, 0), 0.05);
    // A division rounded up: 2048 frames make 2 pieces and 2049 make 3. Short pieces along the way
    // would raise the count above this.
    EXPECT_EQ((frames + 1023) / 1024, pieces);

    // surround_51.mp4: a tone on front left only: a stereo mix-down has it
    // on the left alone.
    MediaSource surround;
    ASSERT_EQ(kMediaOk, surround.open(fixturePath("surround_51.mp4"), MediaKind::Audio));
    EXPECT_EQ(6, surround.stream().channels);
    EXPECT_EQ(0x3Fu, surround.stream().channelMask);
    ASSERT_EQ(kMediaOk, surround.setAudioOutput(2, 48000));
    samples = readInPieces(surround, 2, &pieces);
    frames = long(samples.size() / 2);
    double left = rmsOf(samples.data(), frames, 2, 0);
    double right = rmsOf(samples.data(), frames, 2, 1);
    EXPECT_GT(left, 2000.0);
    EXPECT_LT(right, left / 20) << "front left leaked into the right channel";

    // The same with discrete channels: channel 0 in, channel 0 out, no mixing.
    MediaSource discrete;
    ASSERT_EQ(kMediaOk, discrete.open(fixturePath("surround_51.mp4"), MediaKind::Audio));
    ASSERT_EQ(kMediaOk, discrete.setAudioOutput(2, 48000, 0, true));
    samples = readInPieces(discrete, 2, &pieces);
    frames = long(samples.size() / 2);
    // left was measured on the mixed-down run above, so that run has to come first. A left of 2500
    // would ask for more than 3000 here.
    EXPECT_GT(rmsOf(samples.data(), frames, 2, 0), left * 1.2) << "a discrete channel is not attenuated by mixing";
}

TEST(MediaSourceSound, TheFirstAudioStreamIsTakenUnlessAnotherIsAsked)
{
    MediaSource first;
    ASSERT_EQ(kMediaOk, first.open(fixturePath("two_audio.mkv"), MediaKind::Audio));
    EXPECT_EQ(1, first.stream().channels);
    EXPECT_EQ(48000, first.stream().sampleRate);
    int pieces = 0;
    std::vector<int16_t> samples = readInPieces(first, 1, &pieces);
    EXPECT_NEAR(440.0, toneOf(samples.data(), long(samples.size()), 1, 0, 48000), 10.0);

    MediaSource second;
    // The last argument counts audio streams from 0, so 1 is the second audio stream although it
    // is the file's third stream.
    ASSERT_EQ(kMediaOk, second.open(fixturePath("two_audio.mkv"), MediaKind::Audio, 1));
    EXPECT_EQ(2, second.stream().channels);
    EXPECT_EQ(44100, second.stream().sampleRate);
    samples = readInPieces(second, 2, &pieces);
    EXPECT_NEAR(1000.0, toneOf(samples.data(), long(samples.size() / 2), 2, 0, 44100), 10.0);

    // The list covers the whole file, whatever kind was opened. Index 2 has ordinal 1 because
    // ordinals count within a kind, and that is the number open takes.
    ASSERT_EQ(3u, first.streams().size());
    EXPECT_EQ(MediaKind::Video, first.streams()[0].kind);
    EXPECT_EQ(1, first.streams()[2].ordinal);
}

TEST(MediaSourceErrors, OpeningFailsCleanly)
{
    struct Case {
        const char* file;
        MediaKind kind;
        int result;
    };
    // The codes separate a file that cannot be opened, one that opens but lacks the kind of
    // stream, and a kind that open does not accept.
    const Case cases[] = {
        {"random.avi", MediaKind::Video, kMediaErrorOpen},
        {"truncated_header.mp4", MediaKind::Video, kMediaErrorOpen},
        {"no such file.mp4", MediaKind::Video, kMediaErrorOpen},
        {"video_only.mkv", MediaKind::Audio, kMediaErrorNoStream},
        {"audio_only.m4a", MediaKind::Video, kMediaErrorNoStream},
        {"basic.mp4", MediaKind::Other, kMediaErrorArgument},
    };
    for (const Case& c : cases) {
        MediaSource source;
        EXPECT_EQ(c.result, source.open(fixturePath(c.file), c.kind)) << c.file;
        EXPECT_FALSE(source.isOpen());
        MediaPicture picture;
        EXPECT_EQ(kMediaErrorState, source.readPicture(picture));
        const uint8_t* data;
        int frames;
        EXPECT_EQ(kMediaErrorState, source.readAudioChunk(&data, &frames, nullptr));
    }
    // A second audio stream that does not exist.
    MediaSource source;
    EXPECT_EQ(kMediaErrorNoStream, source.open(fixturePath("basic.mp4"), MediaKind::Audio, 1));

    // A decoder taken away.
    MediaSource::Options options;
    options.unavailableDecoders = {"aac"};
    // The same source is opened again right after a failed open; no call is needed in between.
    EXPECT_EQ(kMediaErrorNoDecoder, source.open(fixturePath("basic.mp4"), MediaKind::Audio, 0, options));
    EXPECT_EQ(kMediaOk, source.open(fixturePath("basic.mp4"), MediaKind::Video, 0, options));

    // Calls of the wrong kind.
    EXPECT_EQ(kMediaErrorState, source.setAudioOutput(2, 44100));
    EXPECT_EQ(kMediaErrorArgument, source.setPictureOutput(PictureLayout::Argb32, 0, 10));
}

TEST(MediaSourceErrors, NonAsciiPathOpens)
{
    MediaSource source;
    // Spelled as UTF-8 bytes, so the name does not depend on the encoding assumed for the source
    // text. A hex escape swallows hex digits that follow it, so what comes next has to be
    // something else, as t, the space and the dot are.
    ASSERT_EQ(kMediaOk, source.open(fixturePath("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp4"), MediaKind::Video));
    EXPECT_EQ(160, source.stream().width);
}

TEST(MediaSourceErrors, DamagedFramesAreSkippedAndTheRestKeepTheirTimes)
{
    // damaged_frames.avi: frames 0-24 good, 25 and 26 broken, 27-51 good.
    MediaSource source;
    ASSERT_EQ(kMediaOk, source.open(fixturePath("damaged_frames.avi"), MediaKind::Video));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first pass" : "after rewind");
        int end = 0;
        std::vector<Frame> frames = readAllPictures(source, &end);
        EXPECT_EQ(kMediaEnd, end);
        ASSERT_EQ(50u, frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            // From picture 25 on the number runs two ahead: i = 25 is frame 27, due at 27 / 25 =
            // 1.08 s. Times counted from the pictures delivered would give 1.00 s.
            const int number = i < 25 ? int(i) : int(i) + 2;
            EXPECT_EQ(number, frames[i].number) << "picture " << i;
            EXPECT_NEAR(number / 25.0, frames[i].seconds, 0.002) << "picture " << i;
        }
        ASSERT_EQ(kMediaOk, source.rewind());
    }
    // Two broken frames in each of two passes: unlike audioFramesRead, this count goes on through
    // a rewind.
    EXPECT_EQ(4, source.damagedCount());
}

TEST(MediaSourceErrors, SkippedAudioIsMadeUpWithSilenceSoTheRestStaysInTime)
{
    // damaged_audio.mp4: a 440 Hz sine at 48 kHz whose three packets from
    // 2.005 s on (3 × 1024 frames) cannot be decoded.
    const int rate = 48000;
    MediaSource source;
    ASSERT_EQ(kMediaOk, source.open(fixturePath("damaged_audio.mp4"), MediaKind::Audio));
    ASSERT_EQ(kMediaOk, source.setAudioOutput(1, rate));
    int pieces = 0;
    std::vector<int16_t> all;
    std::vector<int16_t> piece(1024);
    int frames = 0;
    int result;
    while ((result = source.readAudio(reinterpret_cast<uint8_t*>(piece.data()), 1024, &frames, nullptr)) == kMediaOk) {
        ++pieces;
        all.insert(all.end(), piece.begin(), piece.begin() + frames);
    }
    EXPECT_EQ(kMediaEnd, result);
    EXPECT_EQ(3, source.damagedCount());
    // The output rate equals the source's, so the lost packets are 3072 output frames, or 64 ms.
    EXPECT_EQ(3 * 1024, source.audioFramesMadeUp());
    EXPECT_NEAR(fixtureFacts("damaged_audio.mp4").audioSeconds, double(all.size()) / rate, 0.03);

    // Silence where the damage was, the tone on either side.
    auto rmsAt = [&](double from, double to) {
        return rmsOf(&all[size_t(from * rate)], long((to - from) * rate), 1, 0);
    };
    // The gap runs from about 2.005 s to 2.069 s and the window stays inside it. An RMS of exactly
    // 0 means that no sample there differs from 0.
    EXPECT_EQ(0.0, rmsAt(2.01, 2.065));
    EXPECT_GT(rmsAt(1.5, 1.9), 10000.0);
    EXPECT_GT(rmsAt(2.2, 3.8), 10000.0);
    // After the gap the sine is where the source had it: in phase with a sine
    // from time 0 (64 ms early it would be a sixth of a cycle off).
    auto phaseMatch = [&](double from, double to) {
        // A normalised correlation: 1 for the same phase at whatever loudness, otherwise the
        // cosine of the phase difference. n counts from the start of the sound, so the reference
        // sine runs on through the gap. 64 ms is 28.16 cycles, and a shift by that much would give
        // about 0.54.
        double dot = 0, self = 0, ref = 0;
        for (size_t n = size_t(from * rate); n < size_t(to * rate); ++n) {
            const double expected = std::sin(2 * M_PI * 440.0 * double(n) / rate);
            dot += all[n] * expected;
            self += double(all[n]) * all[n];
            ref += expected * expected;
        }
        return dot / std::sqrt(self * ref);
    };
    EXPECT_GT(phaseMatch(1.0, 1.9), 0.98) << "before the damage";
    EXPECT_GT(phaseMatch(2.2, 3.8), 0.98) << "after the damage";
}

// Unlike damaged_frames.avi, no good frame follows the damage, so reading ends with
// kMediaErrorDecode and not with kMediaEnd.
TEST(MediaSourceErrors, AStreamWhoseEndCannotBeDecodedFailsAfterEverythingDecodable)
{
    // damaged.avi: 25 good frames, then 25 the decoder refuses, to the end.
    MediaSource source;
    ASSERT_EQ(kMediaOk, source.open(fixturePath("damaged.avi"), MediaKind::Video));
    MediaPicture picture;
    int frames = 0;
    int result;
    while ((result = source.readPicture(picture)) == kMediaOk)
        ++frames;
    EXPECT_EQ(kMediaErrorDecode, result);
    EXPECT_EQ(25, frames) << "every good frame comes out before the error";
    EXPECT_EQ(25, source.damagedCount());
    EXPECT_EQ(kMediaErrorDecode, source.readPicture(picture)) << "the error stays";
    // Rewinding clears it.
    ASSERT_EQ(kMediaOk, source.rewind());
    EXPECT_EQ(kMediaOk, source.readPicture(picture));
}

TEST(MediaSourceErrors, TruncatedFilesEndEarlyWithoutHarm)
{
    for (const char* file : {"truncated.mkv", "truncated.mp4"}) {
        SCOPED_TRACE(file);
        MediaSource video;
        ASSERT_EQ(kMediaOk, video.open(fixturePath(file), MediaKind::Video));
        MediaPicture picture;
        int frames = 0;
        int result;
        while ((result = video.readPicture(picture)) == kMediaOk)
            ++frames;
        // The two files need not finish with the same code, so the value has just a lower bound.
        // This leans on the numeric order of the kMedia codes; renumbering them changes what
        // passes.
        EXPECT_GE(result, kMediaErrorDecode);
        EXPECT_GT(frames, 10);
        EXPECT_LT(frames, 50);

        MediaSource audio;
        ASSERT_EQ(kMediaOk, audio.open(fixturePath(file), MediaKind::Audio));
        const uint8_t* data;
        int count;
        long total = 0;
        while (audio.readAudioChunk(&data, &count, nullptr) == kMediaOk)
            total += count;
        EXPECT_GT(total, 20000);
        EXPECT_LT(total, 88200);
    }
}

// The two sources differ in one option. By default 0 is the start of the file, so the first
// picture lies slightly after it; with timesFromStreamStart 0 is the start of the opened stream.
TEST(MediaSourceTimes, StartAtTheFileOrStreamStart)
{
    // transport.ts: timestamps from 1.4 s; audio starts a little before video.
    MediaSource fileClock;
    ASSERT_EQ(kMediaOk, fileClock.open(fixturePath("transport.ts"), MediaKind::Video));
    MediaPicture picture;
    ASSERT_EQ(kMediaOk, fileClock.readPicture(picture));
    EXPECT_GT(picture.seconds(), 0.0);
    EXPECT_LT(picture.seconds(), 0.1);

    MediaSource::Options options;
    options.timesFromStreamStart = true;
    MediaSource streamClock;
    ASSERT_EQ(kMediaOk, streamClock.open(fixturePath("transport.ts"), MediaKind::Video, 0, options));
    ASSERT_EQ(kMediaOk, streamClock.readPicture(picture));
    EXPECT_EQ(0, picture.pts());
    EXPECT_EQ(0.0, picture.seconds());
}

} // namespace
