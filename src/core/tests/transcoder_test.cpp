/*
 * Drives a Transcoder, mostly with a synthetic importer, and checks the file it writes, the events
 * it posts and the pictures it shows. The fixture tests describe a SyntheticMovie, build the
 * probe's record from it with info() and the output settings with options(), then call open() and
 * usually transcode(). Events reach the recorder through the handler, and it is drained before it
 * is read; files are read back with KvcReader or checkMovie(). The span, the quit flag and the
 * preview are handed over by address, so tests that loop over cases clear the counts, flags and
 * events that would carry over.
 */
#include "core/transcoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "childprocess.h"
#include "compressor/kvcreader.h"
#include "core/encoderkiln.h"
#include "core/previewpanes.h"
#include "eventrecorder.h"
#include "expectedasserts.h"
#include "files.h"
#include "moviecheck.h"
#include "scratchdir.h"
#include "syntheticimporter.h"

namespace {

// Copies what the encoding stage hands over, like the main window's panes.
struct RecordingPane : FramePane {
    void updateFrameData(const uint8_t*, int w, int h, int) override
    {
        ++updates;
        width = w;
        height = h;
        // The count is raised first, so the first picture is number 1 and a stopAt of 0 can't
        // match. quit may therefore stay null as long as stopAt is 0.
        if (updates == stopAt)
            *quit = true;
    }
    int updates = 0;
    // Raises *quit when it shows its stopAt-th picture, as a user stopping
    // the session once that picture is shown (0: never).
    int stopAt = 0;
    std::atomic<bool>* quit = nullptr;
    int width = 0;
    int height = 0;
};

// Holds what a Transcoder is given by address, so these members must outlive it. The tests create
// their transcoders as locals of the test body, which are gone before the fixture is.
class TranscoderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder is emptied for the running test, so file names need to differ only within one
        // test, and a listing of the folder shows just what that test left there.
        dir = testDirectory("out");
        preview.originalPane = &pane1;
        preview.compressedPane = &pane2;
    }

    // A movie record as the probe would fill it for a synthetic movie.
    std::shared_ptr<ffmpegMovieInfo> info(const SyntheticMovie& movie, int rateNum = 25, int rateDen = 1)
    {
        auto result = std::make_shared<ffmpegMovieInfo>();
        result->path = "/synthetic/clip.mov";
        // The duration follows movie.fps, but the recorded rate comes from rateNum and rateDen.
        // Ten frames at 8 fps give 1.25 s while the record still says 25/1, which lets the
        // progress tests pick handy frame times.
        result->duration = movie.frames / movie.fps;
        result->videoTracks.push_back(
            videoTrackInfo{movie.width, movie.height, rateNum, rateDen, "Video Track 1", "x"});
        // The track's format is that of the source. The output's channels and sample rate are set
        // in the options instead.
        if (movie.audio)
            result->audioTracks.push_back(audioTrackInfo{2, 48000, "Audio Track 1", "x"});
        return result;
    }

    // Output settings for a file in the test's folder. Tests change the returned object before
    // they pass it to open().
    std::shared_ptr<encodeOptions> options(const std::string& name)
    {
        auto result = std::make_shared<encodeOptions>();
        result->path = wxString::FromUTF8(dir + "/" + name);
        result->quality = QUALITY_FAST;
        return result;
    }

    std::string dir;
    SessionEventHandler handler = makeRecorder();
    // Refers into handler, so it has to be declared after it.
    EventRecorder& recorder = recorderOf(handler);
    std::atomic<bool> quit{false};
    // Audio progress starts at 0, video progress at 50, and each percent of a phase adds 0.5 to
    // the total.
    ProgressSpan span{0.0, 50.0, 0.5};
    RecordingPane pane1;
    RecordingPane pane2;
    PreviewPanes preview;
};

// Encodes the same movie with the importer delivering on the caller's thread and on its own, and
// expects the same file and the same number of previews both ways. The file is checked twice: by
// the header and packet values the reader finds, and by what ffmpeg decodes from the extracted
// tracks.
TEST_F(TranscoderTest, AudioThenVideoMakeAValidMovie)
{
    for (bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "delivered on a streaming thread" : "delivered on the caller's thread");
        SyntheticMovie movie;
        movie.width = 96;
        movie.height = 64;
        movie.frames = 12;
        // As long as the twelve pictures at 25 fps: 0.48 s.
        movie.audioSeconds = 12 / 25.0;
        movie.ownThread = ownThread;
        auto importer = std::make_shared<SyntheticImporter>(handler, movie);
        auto output = options("movie.kvc");
        // Differs from the record's two channels at 48000 Hz, so the checks below can tell the
        // output's format from the source's.
        output->channels = 1;
        output->sampleRate = 22050;
        {
            Transcoder transcoder(importer, handler, &span, &quit, &preview);
            ASSERT_EQ(transcoder.open(info(movie), output), 0);
            EXPECT_EQ(importer->openedPath, "/synthetic/clip.mov");
            EXPECT_EQ(importer->openedChannels, 1);
            EXPECT_EQ(importer->openedSampleRate, 22050);
            ASSERT_EQ(transcoder.transcode(), 0);
        }
        recorder.drain();
        EXPECT_TRUE(recorder.log().empty());

        const CheckedMovie checked = checkMovie(output->path.utf8_string(), dir + "/extract");
        ASSERT_TRUE(checked.info.valid) << checked.info.message;
        ASSERT_EQ(checked.info.audioTracks.size(), 1u);
        const kiln_audio_track_header& audio = checked.info.audioTracks[0].header;
        EXPECT_STREQ(audio.name, "Kiln Audio Track 0");
        // The unary plus passes a copy of the value. EXPECT_EQ takes its arguments by reference
        // and would otherwise bind to the header's field itself; a field narrower than int is also
        // widened, so it is printed as a number.
        EXPECT_EQ(+audio.channels, 1u);
        EXPECT_EQ(+audio.sample_rate, 22050u);
        EXPECT_EQ(+audio.bits_per_sample, 16u);
        ASSERT_EQ(checked.info.videoTracks.size(), 1u);
        const kiln_video_track_header& video = checked.info.videoTracks[0].header;
        EXPECT_STREQ(video.name, "Kiln Video Track 0");
        EXPECT_EQ(+video.width, 96u);
        // The time base is the frame rate turned over: 25/1 frames a second become ticks of 1/25
        // s.
        EXPECT_EQ(+video.timebase_num, 1u);
        EXPECT_EQ(+video.timebase_den, 25u);
        EXPECT_EQ(+video.target_bitrate, 5000u);
        // The file header takes the record's frame rate and duration and the
        // output's audio format.
        const kiln_file_header& header = checked.info.header;
        EXPECT_EQ(+header.frame_rate_num, 25u);
        EXPECT_EQ(+header.frame_rate_den, 1u);
        // 12 frames / 25 fps = 0.48 s, which is 4800000 units of 100 ns.
        EXPECT_EQ(+header.duration_100ns, 4800000);
        EXPECT_EQ(+header.audio_channels, 1u);
        EXPECT_EQ(+header.audio_sample_rate, 22050u);
        EXPECT_EQ(checked.info.packets.count, 12u);
        // The first frame is at 0, so the twelfth starts at 11/25 = 0.44 s, one frame before the
        // duration ends.
        EXPECT_EQ(checked.info.packets.lastPts, secondsTo100ns(11 / 25.0));
        EXPECT_EQ(checked.decodedVideoFrames, 12);
        EXPECT_EQ(checked.decodedAudioChannels, 1);
        EXPECT_EQ(checked.decodedAudioRate, 22050);
        EXPECT_NEAR(checked.audioSeconds, 12 / 25.0, 0.03);
        EXPECT_EQ(pane1.updates, 12);
        EXPECT_EQ(pane2.updates, 12);
        EXPECT_EQ(recorder.of("frames-updated").size(), 12u);
        // The panes and the recorder belong to the fixture and last through both rounds. Without
        // the reset the second round would count 24 updates, and its log and events would include
        // the first round's.
        pane1.updates = pane2.updates = 0;
        recorder.events.clear();
    }
}

// Checks the numbers posted for a movie in the middle of a batch, where the total neither starts
// at 0 nor ends at 100. The frame times are multiples of 1/8 s, exact in binary, so truncating to
// whole percents can't fall one short.
TEST_F(TranscoderTest, ProgressFollowsTheWorkedExample)
{
    // Third movie of four: audio from 50 %, video from 62.5 %, 1/8 per percent.
    const ProgressSpan third{50.0, 62.5, 1.0 / 8.0};
    SyntheticMovie movie;
    movie.audio = false;
    movie.frames = 10;
    movie.fps = 8.0; // frame n at n/8 s: exactly n * 10 % of 1.25 s
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    Transcoder transcoder(importer, handler, &third, &quit, &preview);
    ASSERT_EQ(transcoder.open(info(movie), options("progress.kvc")), 0);
    ASSERT_EQ(transcoder.transcode(), 0);
    recorder.drain();

    // Progress is taken from a frame's start time, so the last of the ten frames, at 1.125 s of
    // 1.25 s, posts 90 and not 100.
    EXPECT_EQ(recorder.values("progress-current"), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // 62 when the video phase starts, then 62.5 + percent / 8 truncated:
    // half-way (50 %) is 68.75, posted as 68.
    EXPECT_EQ(recorder.values("progress-total"), (std::vector<int>{62, 62, 63, 65, 66, 67, 68, 70, 71, 72, 73}));
    // The total has one value more than the texts, the one posted when the video phase starts.
    // Without an audio track there is no audio text before the first of these.
    const auto texts = recorder.of("progress-current-text");
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[0].text, "Encoding video track - 0%...");
    EXPECT_EQ(texts[5].text, "Encoding video track - 50%...");
}

// Follows the change from the audio phase to the video phase. Half a second of audio in buffers of
// 0.1 s gives five audio percentages, after the text that announces the phase and before the first
// video text.
TEST_F(TranscoderTest, AudioPhasePostsItsTextAndStartsFromAudioStart)
{
    SyntheticMovie movie;
    movie.frames = 4;
    movie.fps = 8.0;
    movie.audioSeconds = 0.5;
    movie.audioBufferFrames = 4800; // 0.1 s a buffer at 48 kHz: 0, 20, 40, 60, 80 %
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    Transcoder transcoder(importer, handler, &span, &quit, &preview);
    ASSERT_EQ(transcoder.open(info(movie), options("audio.kvc")), 0);
    ASSERT_EQ(transcoder.transcode(), 0);
    recorder.drain();
    std::vector<std::string> texts;
    for (const auto& event : recorder.of("progress-current-text"))
        texts.push_back(event.text.utf8_string());
    // Indexes up to 6 are read below, so a shorter list has to end the test here. Seven are the
    // announcement, five audio buffers and the first video frame; the remaining frames may add
    // more.
    ASSERT_GE(texts.size(), 7u);
    EXPECT_EQ(texts[0], "Encoding audio track...");
    EXPECT_EQ(texts[1], "Encoding audio track - 0%...");
    EXPECT_EQ(texts[2], "Encoding audio track - 20%...");
    EXPECT_EQ(texts[5], "Encoding audio track - 80%...");
    EXPECT_EQ(texts[6], "Encoding video track - 0%...");
    // Audio start 0, then scale 0.5: 0, 10, 20, 30, 40; video start 50.
    const std::vector<int> totals = recorder.values("progress-total");
    EXPECT_EQ(std::vector<int>(totals.begin(), totals.begin() + 7), (std::vector<int>{0, 0, 10, 20, 30, 40, 50}));
}

// Skipping the audio phase must show in three places: the importer isn't asked for samples, the
// total begins at the video start, and the file has no audio track.
TEST_F(TranscoderTest, MovieWithoutAudioWritesNoAudioTrack)
{
    SyntheticMovie movie;
    movie.audio = false;
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    auto output = options("noaudio.kvc");
    {
        Transcoder transcoder(importer, handler, &span, &quit, &preview);
        ASSERT_EQ(transcoder.open(info(movie), output), 0);
        ASSERT_EQ(transcoder.transcode(), 0);
    }
    EXPECT_EQ(importer->audioFramesDelivered, 0);
    recorder.drain();
    EXPECT_EQ(recorder.values("progress-total").front(), 50) << "straight to the video phase";
    KvcReader reader;
    ASSERT_EQ(reader.inspect(output->path.utf8_string()), KvcError::None) << reader.info().message;
    EXPECT_TRUE(reader.info().audioTracks.empty());
    // The packet count covers video only; these are the movie's ten frames.
    EXPECT_EQ(reader.info().packets.count, 10u);
}

TEST_F(TranscoderTest, CancellingLeavesAWellFormedShorterFile)
{
    // Where no file had the output's name, the partial file takes it; its
    // header states what it holds (up to the end of its last frame). A stop
    // in the video phase, once the fourth picture is shown, ends the movie
    // with the last picture the previews showed: the fourth, or the fifth
    // when the encoder had begun it while the fourth's previews were made.
    // Pictures the importer had converted further ahead are not encoded.
    struct Case {
        const char* name;
        char phase;
        int index;
        size_t audioTracks;
        size_t videoTracks;
        uint64_t packets; // at least
    };
    // In the audio case the stop comes before a track is finished, so the file holds no tracks and
    // no packets. In the video case index 3 is the fourth picture: the audio track is complete and
    // four or five packets follow.
    for (const Case c : {Case{"audio", 'a', 2, 0, 0, 0}, Case{"video", 'v', 3, 1, 1, 4}}) {
        SCOPED_TRACE(c.name);
        // The flag is still raised from the case before and would cancel this one too early.
        quit = false;
        recorder.events.clear();
        SyntheticMovie movie;
        movie.ownThread = true;
        // Stops the audio case only. The video case is stopped by pane2 instead, because a
        // delivered picture may still be waiting to be encoded, while a shown one has been through
        // the encoder.
        movie.afterDelivery = [&, c](char phase, int index) {
            if (phase == 'a' && phase == c.phase && index == c.index)
                quit = true;
        };
        // stopAt is compared with the running count, so the count has to start from 0 in each
        // case. With index 3, stopAt becomes 4.
        pane2.updates = 0;
        pane2.stopAt = c.phase == 'v' ? c.index + 1 : 0;
        pane2.quit = &quit;
        auto importer = std::make_shared<SyntheticImporter>(handler, movie);
        auto output = options(std::string("cancel-") + c.name + ".kvc");
        {
            Transcoder transcoder(importer, handler, &span, &quit, &preview);
            ASSERT_EQ(transcoder.open(info(movie), output), 0);
            EXPECT_EQ(transcoder.transcode(), TRANSCODER_CANCELLED);
            // In place when transcode returns, not only once the transcoder goes.
            KvcReader reader;
            ASSERT_EQ(reader.inspect(output->path.utf8_string()), KvcError::None) << reader.info().message;
            EXPECT_EQ(reader.info().audioTracks.size(), c.audioTracks);
            EXPECT_EQ(reader.info().videoTracks.size(), c.videoTracks);
            const uint64_t packets = reader.info().packets.count;
            if (c.phase == 'v') {
                // Either count is right, depending on how far the encoder was when the flag went
                // up. The next check ties the count to the previews, which settles which of the
                // two it must be.
                EXPECT_TRUE(packets == c.packets || packets == c.packets + 1) << packets;
                EXPECT_EQ(packets, static_cast<uint64_t>(pane2.updates)) << "the last picture shown is the last one";
            } else {
                EXPECT_EQ(packets, c.packets);
            }
            EXPECT_TRUE(reader.info().packets.endMarker);
            // A frame at 25 fps lasts 0.04 s, or 400000 units of 100 ns, so four packets give
            // 1600000. The audio case has no frames and a duration of 0.
            EXPECT_EQ(+reader.info().header.duration_100ns, c.phase == 'v' ? int64_t(packets) * 400000 : 0);
        }
        recorder.drain();
        EXPECT_EQ(recorder.log(), std::vector<std::string>{"I: Kept the partial file of the stopped movie as '" +
                                                           output->path.utf8_string() + "'.\n"})
            << "the thread, not the transcoder, reports the cancellation itself";
    }
}

// Uses an odd target size on purpose: the track header keeps 33x17, while the coded size and the
// preview pictures are rounded up to the even 34x18.
TEST_F(TranscoderTest, RescalingLogsAndEncodesTheTargetSize)
{
    SyntheticMovie movie;
    movie.audio = false;
    movie.frames = 3;
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    auto output = options("rescaled.kvc");
    output->rescale = true;
    output->rescaleWidth = 33;
    output->rescaleHeight = 17;
    {
        Transcoder transcoder(importer, handler, &span, &quit, &preview);
        ASSERT_EQ(transcoder.open(info(movie), output), 0);
        // The source size stays that of the record, and only the target size takes the rescale
        // settings.
        EXPECT_EQ(transcoder.params().srcWidth, 64);
        EXPECT_EQ(transcoder.params().dstWidth, 33);
        ASSERT_EQ(transcoder.transcode(), 0);
    }
    recorder.drain();
    EXPECT_EQ(recorder.log(), std::vector<std::string>{"I: Rescaling from 64x48 to 33x17.\n"});
    EXPECT_EQ(pane1.width, 34);
    EXPECT_EQ(pane2.height, 18);
    const CheckedMovie checked = checkMovie(output->path.utf8_string(), dir + "/extract");
    ASSERT_TRUE(checked.info.valid) << checked.info.message;
    EXPECT_EQ(+checked.info.videoTracks[0].header.width, 33u);
    EXPECT_EQ(+checked.info.videoTracks[0].header.height, 17u);
    EXPECT_EQ(+checked.info.header.coded_width, 34u);
    EXPECT_EQ(+checked.info.header.coded_height, 18u);
    EXPECT_EQ(checked.decodedVideoFrames, 3);
}

// open() alone settles the sizes, so nothing is encoded here. The empty log shows that the
// rescaling line is left out when the sizes agree.
TEST_F(TranscoderTest, WithoutRescalingTheTargetIsTheSourceSize)
{
    SyntheticMovie movie;
    movie.audio = false;
    movie.frames = 1;
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    auto output = options("plain.kvc");
    output->rescaleWidth = 33; // ignored while rescale is off
    Transcoder transcoder(importer, handler, &span, &quit, &preview);
    ASSERT_EQ(transcoder.open(info(movie), output), 0);
    EXPECT_EQ(transcoder.params().dstWidth, 64);
    EXPECT_EQ(transcoder.params().dstHeight, 48);
    recorder.drain();
    EXPECT_TRUE(recorder.log().empty());
}

TEST_F(TranscoderTest, PreviewSwitchesDecideWhichPanesAreUpdated)
{
    // Both switches are turned off before the transcoder is made. The panes stay attached, so a
    // count of 0 comes from the switches and not from a missing pane.
    preview.showOriginalFrame = false;
    preview.showCompressedFrame = false;
    SyntheticMovie movie;
    movie.audio = false;
    movie.frames = 5;
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    Transcoder transcoder(importer, handler, &span, &quit, &preview);
    ASSERT_EQ(transcoder.open(info(movie), options("switches.kvc")), 0);
    ASSERT_EQ(transcoder.transcode(), 0);
    EXPECT_EQ(pane1.updates, 0);
    EXPECT_EQ(pane2.updates, 0);
    recorder.drain();
    EXPECT_EQ(recorder.of("frames-updated").size(), 5u) << "repaints are posted whatever the switches say";
}

// 30000/1001 is 29.97 and becomes 30; 5/2 is 2.5 and is rounded up to 3. 1/3 would round to 0,
// which can't serve as a time base, so it falls back to 30 like the unknown rates.
TEST(TranscoderTimeBase, FrameRateIsRoundedToAWholeNumber)
{
    struct Case {
        int num, den, timeBase;
    };
    for (const Case c : {Case{30000, 1001, 30}, Case{24000, 1001, 24}, Case{25, 1, 25}, Case{50, 2, 25}, Case{5, 2, 3},
                         Case{60000, 1001, 60}, Case{1, 1, 1},
                         // Unknown rates (the probe reports 0/0) fall back to 30.
                         Case{0, 0, 30}, Case{0, 1, 30}, Case{25, 0, 30}, Case{1, 3, 30}})
        EXPECT_EQ(Transcoder::timeBaseFor(c.num, c.den), c.timeBase) << c.num << "/" << c.den;
}

TEST_F(TranscoderTest, UnknownDurationPostsFiniteProgressInRange)
{
    SyntheticMovie movie;
    movie.frames = 5;
    movie.audioSeconds = 0.1;
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    auto input = info(movie);
    // A percentage can't be worked out from a duration of 0, as it would mean dividing by it. The
    // current progress is expected to stay at 0, and the total within 0 to 100.
    input->duration = 0.0;
    Transcoder transcoder(importer, handler, &span, &quit, &preview);
    ASSERT_EQ(transcoder.open(input, options("noduration.kvc")), 0);
    ASSERT_EQ(transcoder.transcode(), 0);
    recorder.drain();
    for (int value : recorder.values("progress-current"))
        EXPECT_EQ(value, 0);
    for (int value : recorder.values("progress-total")) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 100);
    }
}

// Pins down that progress isn't clamped when the record's duration is too short. Whoever receives
// these events has to expect values above 100.
TEST_F(TranscoderTest, AFrameBeyondTheDurationIsPostedUnchanged)
{
    SyntheticMovie movie;
    movie.audio = false;
    movie.frames = 4;
    movie.fps = 8.0;
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    auto input = info(movie);
    input->duration = 0.25; // frame 3 is at 0.375 s: 150 %
    Transcoder transcoder(importer, handler, &span, &quit, &preview);
    ASSERT_EQ(transcoder.open(input, options("beyond.kvc")), 0);
    ASSERT_EQ(transcoder.transcode(), 0);
    recorder.drain();
    // The frames lie at 0, 0.125, 0.25 and 0.375 s of a 0.25 s movie. The last total is 50 + 150 *
    // 0.5 = 125.
    EXPECT_EQ(recorder.values("progress-current"), (std::vector<int>{0, 50, 100, 150}));
    EXPECT_EQ(recorder.values("progress-total").back(), 125);
}

// Makes one stage after the other fail and expects two log lines each time: first the failing
// step's with the importer's own code, then the transcoder's with the code that the call returns.
TEST_F(TranscoderTest, FailuresPostTheStepsLineAndTheTranscodersLine)
{
    struct Case {
        const char* name;
        SyntheticMovie movie;
        bool openFails;
        int code;
        std::vector<std::string> log;
    };
    // Each movie fails at one stage only, with a code of its own, so a line can't be mistaken for
    // another stage's.
    SyntheticMovie openFails;
    openFails.openResult = -13001;
    SyntheticMovie audioFails;
    audioFails.decodeAudioResult = -12003;
    SyntheticMovie videoFails;
    videoFails.decodeVideoResult = -12004;
    const Case cases[] = {
        {"importer open",
         openFails,
         true,
         TRANSCODER_ERR_OPEN_IMPORTER,
         {"E: Couldn't open movie (-13001).\n", "E: Couldn't open importer (-10001).\n"}},
        {"audio",
         audioFails,
         false,
         TRANSCODER_ERR_DECODE_AUDIO,
         {"E: Couldn't grab audio samples (-12003).\n", "E: Couldn't decompress audio (-10005).\n"}},
        {"video",
         videoFails,
         false,
         TRANSCODER_ERR_DECODE_VIDEO,
         {"E: Couldn't grab video samples (-12004).\n", "E: Couldn't decode video (-10008).\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.events.clear();
        auto importer = std::make_shared<SyntheticImporter>(handler, c.movie);
        Transcoder transcoder(importer, handler, &span, &quit, &preview);
        const int opened = transcoder.open(info(c.movie), options("fail.kvc"));
        // The first case fails in open(). In the others open() has to succeed before transcode()
        // is called; if it doesn't, its code is the result and the comparison below shows it.
        const int result = c.openFails ? opened : (opened == 0 ? transcoder.transcode() : opened);
        EXPECT_EQ(result, c.code);
        recorder.drain();
        EXPECT_EQ(recorder.log(), c.log);
        // The transcoder still exists here, so the file must be gone when the failing call returns
        // and not only after destruction.
        EXPECT_EQ(folderListing(dir), "") << "a failed movie leaves no file behind";
    }
}

// The folder in the path doesn't exist, so creating the file fails. The log runs from the cause
// outwards: the file, the compressor, then the encoder as the transcoder sees it.
TEST_F(TranscoderTest, EncoderOpenFailureIsReported)
{
    SyntheticMovie movie;
    auto importer = std::make_shared<SyntheticImporter>(handler, movie);
    auto output = options("x.kvc");
    output->path = "/nonexistent-dir/x.kvc";
    Transcoder transcoder(importer, handler, &span, &quit, &preview);
    EXPECT_EQ(transcoder.open(info(movie), output), TRANSCODER_ERR_OPEN_ENCODER);
    recorder.drain();
    EXPECT_EQ(recorder.log(),
              (std::vector<std::string>{"E: Couldn't write output file '/nonexistent-dir/x.kvc': No such file or "
                                        "directory.\n",
                                        "E: Couldn't create kiln compressor (-21006).\n",
                                        "E: Couldn't open Kiln encoder (-10002).\n"}));
}

TEST_F(TranscoderTest, NoImporterIsReportedByOpenAndTranscode)
{
    SyntheticMovie movie;
    ExpectedAsserts asserts; // a missing importer is asserted, then tolerated
    // The assertion is raised by the constructor, so asserts has to exist before the transcoder
    // does.
    Transcoder transcoder(nullptr, handler, &span, &quit, &preview);
    EXPECT_EQ(asserts.messages,
              std::vector<std::string>{"m_decoder && m_quit != nullptr && m_eventHandler != nullptr"});
    // Each call tests for the importer itself and returns its own code, -10000 from open() and
    // -10003 from transcode(). Calling transcode() after the failed open() is part of the test.
    EXPECT_EQ(transcoder.open(info(movie), options("none.kvc")), TRANSCODER_ERR_OPEN_NO_IMPORTER);
    EXPECT_EQ(transcoder.transcode(), TRANSCODER_ERR_TRANSCODE_NO_IMPORTER);
    recorder.drain();
    EXPECT_EQ(recorder.log(),
              (std::vector<std::string>{"E: Importer is invalid (-10000).\n", "E: Importer is invalid (-10003).\n"}));
}

TEST_F(TranscoderTest, AnOutputPathNamingTheInputIsRefusedBeforeAnythingIsWritten)
{
    const std::string input = dir + "/movie.mov";
    const std::string content = "the input movie's bytes";
    std::ofstream(input) << content;
    // The link has a name of its own but leads to the input, so writing through it would overwrite
    // the movie.
    std::filesystem::create_symlink(input, dir + "/link.kvc");

    // The same file under three names: as it is, with a "./" in the path, and through the link.
    // Comparing the paths as text would catch only the first.
    for (const std::string& outputPath : {input, dir + "/./movie.mov", dir + "/link.kvc"}) {
        SCOPED_TRACE(outputPath);
        recorder.events.clear();
        SyntheticMovie movie;
        auto importer = std::make_shared<SyntheticImporter>(handler, movie);
        auto record = info(movie);
        // info() fills in a made-up path; this test needs the record to name the real file.
        record->path = wxString::FromUTF8(input);
        auto output = options("unused.kvc");
        output->path = wxString::FromUTF8(outputPath);
        {
            Transcoder transcoder(importer, handler, &span, &quit, &preview);
            EXPECT_EQ(transcoder.open(record, output), TRANSCODER_ERR_OUTPUT_IS_INPUT);
        }
        // The refusal comes before the importer is opened, and the input's bytes are read back to
        // show that the output wasn't opened for writing either.
        EXPECT_EQ(importer->openCalls, 0);
        std::ifstream in(input);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
        recorder.drain();
        EXPECT_EQ(recorder.log(), std::vector<std::string>{"E: Output file is the input movie (-10009).\n"});
    }
}

// The session runs in a child process because the lowered file size limit would otherwise hold for
// the rest of the test program. The child reports its result and log as text, which the parent
// compares.
TEST_F(TranscoderTest, FramesThatCouldNotBeWrittenFailTheMovieAndLeaveNoFile)
{
    SyntheticMovie movie;
    movie.audio = false;
    movie.width = 160;
    movie.height = 120;
    movie.frames = 20;
    auto output = options("full.kvc");
    // The disk fills up after the first few bytes.
    const std::string report = inChild([&] {
        limitFileSize(2000);
        auto importer = std::make_shared<SyntheticImporter>(handler, movie);
        Transcoder transcoder(importer, handler, &span, &quit, &preview);
        if (transcoder.open(info(movie), output) != 0)
            return std::string("open failed");
        const int result = transcoder.transcode();
        std::string text =
            std::to_string(result) + " after " + std::to_string(importer->videoFramesDelivered) + " frames\n";
        // The child's events exist only in its own copy of the memory, so they have to be drained
        // and turned into text before it exits.
        recorder.drain();
        for (const std::string& line : recorder.log())
            text += line;
        return text;
    });
    const std::string path = output->path.utf8_string();
    // Three frames are reported one by one, then a single line sums up the failures. How many
    // frames failed isn't fixed, so the comparison stops just before that number and the next
    // check looks for the rest of the line.
    const std::string expectedStart = "-10010 after 20 frames\n"
                                      "E: Couldn't write output file '" +
                                      path +
                                      "': File too large.\n"
                                      "E: Couldn't encode video frame (-16008).\n"
                                      "E: Couldn't encode video frame (-16008).\n"
                                      "E: Couldn't encode video frame (-16008).\n"
                                      "E: Couldn't encode ";
    EXPECT_EQ(report.substr(0, expectedStart.size()), expectedStart) << report;
    EXPECT_NE(report.find(" of 20 video frames (-10010).\n"), std::string::npos) << report;
    // The child has ended by now, and the folder is one that both processes see.
    EXPECT_EQ(folderListing(dir), "") << "no broken file is left to fill the disk";
}

TEST_F(TranscoderTest, APictureOfAnotherSizeThanRecordedFailsTheMovie)
{
    // The record says 64x48 (the movie as probed when it joined the batch);
    // the file has been replaced since and delivers pictures of another size.
    // An importer that tells its size when opened has the movie fail before
    // anything is decoded or the encoder is made for the recorded size (a
    // list may claim 16000x16000 for a small movie); one that can't tell
    // fails it at its first picture.
    struct Case {
        const char* name;
        int recordedWidth, recordedHeight;
        int width, height;
    };
    // Runs each size change with an importer that tells its size at open and with one that
    // doesn't. The log and the returned code must be the same; what differs is how much may have
    // been decoded by then.
    for (const bool tellsSize : {false, true}) {
        // "narrower" and "shorter" change one dimension each, so a check of the width or the
        // height alone would miss one of them.
        for (const Case c : {Case{"smaller", 64, 48, 32, 24}, Case{"narrower", 64, 48, 32, 48},
                             Case{"shorter", 64, 48, 64, 24}, Case{"larger", 64, 48, 96, 64},
                             Case{"huge-record", 16000, 16000, 64, 48}}) {
            if (!tellsSize && c.recordedWidth > 4096)
                continue; // would only measure the codec's patience
            SCOPED_TRACE(std::string(c.name) + (tellsSize ? ", size told at open" : ", size seen in a picture"));
            recorder.events.clear();
            // Two descriptions of one movie: recorded goes into the record given to open(),
            // delivered into the importer.
            SyntheticMovie recorded;
            recorded.frames = 5;
            recorded.width = c.recordedWidth;
            recorded.height = c.recordedHeight;
            SyntheticMovie delivered;
            delivered.frames = 5;
            delivered.width = c.width;
            delivered.height = c.height;
            delivered.tellsSize = tellsSize;
            auto importer = std::make_shared<SyntheticImporter>(handler, delivered);
            auto output = options(std::string("changed-") + c.name + ".kvc");
            {
                Transcoder transcoder(importer, handler, &span, &quit, &preview);
                // open() succeeds even when the importer already knows the other size. The
                // mismatch is reported by transcode().
                ASSERT_EQ(transcoder.open(info(recorded), output), 0);
                EXPECT_EQ(transcoder.transcode(), TRANSCODER_ERR_MOVIE_CHANGED);
            }
            recorder.drain();
            EXPECT_EQ(recorder.log(),
                      std::vector<std::string>{"E: Movie has changed since it was added to the batch (-10011).\n"});
            // A picture of the wrong size must be refused before it reaches the previews, since it
            // is the first one that fails.
            EXPECT_TRUE(recorder.of("frames-updated").empty());
            EXPECT_EQ(pane1.updates, 0);
            // An importer that can't tell its size has to deliver something before the change
            // shows, so the counts are checked only for the other kind.
            if (tellsSize) {
                EXPECT_EQ(importer->audioFramesDelivered, 0) << "nothing is decoded for a changed movie";
                EXPECT_EQ(importer->videoFramesDelivered, 0);
            }

            // A failed movie: nothing of it is left.
            EXPECT_FALSE(std::filesystem::exists(output->path.utf8_string()));
        }
    }
}

} // namespace
