// Both importers on real movie files: what reaches the listener, failures,
// cancellation, and whole sessions that end in valid Kiln movies.
#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "childprocess.h"
#include "eventrecorder.h"
#include "importers/decoderdirectshow.h"
#include "importers/decoderquicktime.h"
#include "importers/importerregistry.h"
#include "importers/moviecandidates.h"
#include "moviecheck.h"
#include "moviefixtures.h"
#include "platform/directshow/standin.h"
#include "platform/quicktime/standin.h"
#include "scratchdir.h"
#include "sessionrunner.h"

namespace {

// Keeps what an importer delivers.
struct RecordingListener : DecoderListener {
    // The buffer is recorded in full before `onAudio` runs, and the hook gets the count with this
    // buffer included. A hook that reacts to 2 therefore runs when two buffers are already stored.
    void DecoderListener_onAudioFrameReady(AudioFrame& frame) override
    {
        ++audioBuffers;
        audioTimes.push_back(frame.time);
        const auto* samples = reinterpret_cast<const int16_t*>(frame.data.get());
        // `frame.size` is in bytes and the samples are 16-bit, so half of it is the number of
        // samples: a 4096-byte buffer adds 2048 of them, which is 1024 frames in stereo. Channels
        // stay interleaved in `audio`.
        audio.insert(audio.end(), samples, samples + frame.size / 2);
        largestAudioBuffer = std::max(largestAudioBuffer, frame.size);
        if (onAudio)
            onAudio(audioBuffers);
    }
    // Judges the picture while it is at hand: its frame number is read from the pixels themselves,
    // so lost, repeated or swapped pictures show up in `numbers`. The hook comes last, and a hook
    // that throws still leaves its picture counted.
    void DecoderListener_onVideoFrameReady(const uint8_t* pixels, int w, int h, int s, int64_t time) override
    {
        width = w;
        height = h;
        stride = s;
        PictureView picture;
        picture.data = pixels;
        picture.width = w;
        picture.height = h;
        picture.rowBytes = s;
        // Offsets of the colours within a pixel: the importers deliver bytes in the order red,
        // green, blue, three to a pixel.
        picture.red = 0;
        picture.green = 1;
        picture.blue = 2;
        numbers.push_back(frameNumberOf(picture));
        std::string why;
        // Each picture is examined, but just the first problem is kept, since later ones often
        // follow from it and the first says where to look. An empty `barsProblem` at the end means
        // that no picture was wrong.
        if (!barsAreRight(picture, &why) && barsProblem.empty())
            barsProblem = why;
        // Copies stride times height bytes, 480 * 120 = 57600 for a 160x120 picture, so that the
        // pictures of two importers can be compared once both are done. It is off by default to
        // spare the memory.
        if (keepPictures)
            pictures.emplace_back(pixels, pixels + static_cast<size_t>(s) * h);
        videoTimes.push_back(time);
        if (onVideo)
            onVideo(static_cast<int>(numbers.size()));
    }

    int audioBuffers = 0;
    int largestAudioBuffer = 0;
    std::vector<int16_t> audio;
    std::vector<int64_t> audioTimes;
    // Overwritten by each picture, so after a pass these describe the last one delivered.
    int width = 0, height = 0, stride = 0;
    // One entry per picture in the order of arrival. `videoTimes` grows in step with it, so the
    // same index gives the number and the time of one picture.
    std::vector<int> numbers;
    std::vector<int64_t> videoTimes;
    std::string barsProblem;
    bool keepPictures = false;
    std::vector<std::vector<uint8_t>> pictures;
    // Optional hooks, given the count so far, starting at 1. They run inside the importer's
    // delivery call and on its thread, which lets a test raise the quit flag or throw in the
    // middle of a pass.
    std::function<void(int)> onAudio;
    std::function<void(int)> onVideo;
};

enum class Kind { DirectShow, QuickTime };

// Also supplies the test name suffix and the scratch directory name. It has to stay different for
// each kind, and plain letters and digits, because GoogleTest refuses other characters in
// parameter names.
std::string nameOf(Kind kind)
{
    return kind == Kind::DirectShow ? "DirectShow" : "QuickTime";
}

// Runs each test once per importer, with a fresh recorder, listener and quit flag. QuickTime is
// started for the whole suite, so it is also running during the DirectShow instances.
class ImporterTest : public testing::TestWithParam<Kind> {
protected:
    static void SetUpTestSuite() { startQuickTime(); }
    static void TearDownTestSuite() { stopQuickTime(); }

    // Each importer gets the fixture's own handler and the address of its listener. Assigning a
    // new RecordingListener to `listener` thus clears the results and hooks in place, while an
    // importer made earlier keeps delivering to it.
    std::shared_ptr<Decoder> make()
    {
        std::shared_ptr<Decoder> importer;
        if (GetParam() == Kind::DirectShow)
            importer = std::make_shared<DecoderDirectShow>(handler);
        else
            importer = std::make_shared<DecoderQuickTime>(handler);
        importer->m_listener = &listener;
        return importer;
    }

    // Channels and rate are those asked of the importer for its output, not those of the file: a
    // mono movie opened with the defaults is expected to deliver two channels. Returns the
    // importer's code, 0 on success.
    int openFixture(Decoder& importer, const std::string& name, int channels = 2, int rate = 48000)
    {
        return importer.open(wxString::FromUTF8(fixturePath(name)), channels, rate);
    }

    // Has to be declared before `recorder`: members are initialised in the order of declaration,
    // and the reference below is taken from this handler.
    SessionEventHandler handler = makeRecorder();
    EventRecorder& recorder = recorderOf(handler);
    RecordingListener listener;
    // Atomic because a listener hook may set it on the thread that delivers frames while the
    // importer reads it on another.
    std::atomic<bool> quit{false};
};

TEST_P(ImporterTest, EveryFrameArrivesOnceInOrderWithItsSizeAndTime)
{
    // The anamorphic movies have 2:1 and 1:2 pixels: their frames come whole,
    // at the stored 160x120, whatever their display size.
    for (const char* name : {"basic.mp4", "wide_854x480.mp4", "odd_161x91.webm", "mono_pcm.avi", "ntsc_30000_1001.mp4",
                             "two_audio.mkv", "été 日本.mp4", "anamorphic_wide.mp4", "anamorphic_narrow.mp4"}) {
        SCOPED_TRACE(name);
        // Drops the pictures of the previous movie, since the counts below are for one movie only.
        listener = RecordingListener();
        const FixtureFacts facts = fixtureFacts(name);
        auto importer = make();
        ASSERT_EQ(openFixture(*importer, name), 0);
        // Told once opened, before any picture: the size they will have.
        int toldWidth = 0;
        // Both start at 0, so a `pictureSize` that returned true without filling them in would
        // fail the comparisons.
        int toldHeight = 0;
        ASSERT_TRUE(importer->pictureSize(&toldWidth, &toldHeight));
        EXPECT_EQ(toldWidth, facts.width);
        EXPECT_EQ(toldHeight, facts.height);
        ASSERT_EQ(importer->decodeVideo(&quit), 0);

        ASSERT_EQ(static_cast<int>(listener.numbers.size()), facts.videoFrames);
        EXPECT_EQ(listener.width, facts.width);
        EXPECT_EQ(listener.height, facts.height);
        EXPECT_EQ(listener.stride, facts.width * 3) << "rows without padding";
        for (size_t n = 0; n < listener.numbers.size(); ++n) {
            // The number is compared modulo 256, so in a longer movie frame 256 is expected to
            // read as 0 again, and frame 257 as 1.
            ASSERT_EQ(listener.numbers[n], static_cast<int>(n % 256)) << "frame " << n;
            // Each frame at its own time, n / rate from the first.
            const double expected = static_cast<double>(n) / facts.frameRate;
            // Times are in 100-ns units, hence the division by 1e7. The first time is subtracted
            // because only the spacing matters here: at 25 frames a second, frame 10 must come 0.4
            // s after the first, give or take 2 ms.
            const double seconds = (listener.videoTimes[n] - listener.videoTimes[0]) / 1e7;
            ASSERT_NEAR(seconds, expected, 0.002) << "frame " << n;
        }
        EXPECT_TRUE(listener.barsProblem.empty()) << listener.barsProblem;
        recorder.drain();
        // Not told what the movie's record says, DirectShow looks for sound in
        // a movie without any, finds none to grab and says so.
        std::vector<std::string> expected;
        if (facts.audioStreams == 0 && GetParam() == Kind::DirectShow)
            expected = {"E: Couldn't connect source pin to grab pin (-15015).\n", "W: Couldn't open audio grabber.\n"};
        EXPECT_EQ(recorder.log(), expected);
        // One recorder serves the whole loop. Without clearing it, lines logged for one movie
        // would count against the next.
        recorder.events.clear();
    }
}

TEST_P(ImporterTest, AudioComesAsInterleavedPcmAsLongAsTheSource)
{
    struct Case {
        const char* name;
        int channels;
        int rate;
        // A tone of 0 leaves out the frequency check. The mono case at 22050 Hz is then judged by
        // its length, time order and loudness alone.
        double tone; // Hz on the left (first) channel
        bool rightSilent;
    };
    for (const Case c : {Case{"basic.mp4", 2, 48000, 440, false}, Case{"basic.mp4", 1, 22050, 0, false},
                         Case{"mono_pcm.avi", 2, 44100, 440, false}, Case{"two_audio.mkv", 2, 48000, 440, false},
                         Case{"surround_51.mp4", 2, 48000, 440, true}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.channels) + " ch " + std::to_string(c.rate));
        listener = RecordingListener();
        auto importer = make();
        ASSERT_EQ(openFixture(*importer, c.name, c.channels, c.rate), 0);
        ASSERT_TRUE(importer->hasAudio());
        ASSERT_EQ(importer->decodeAudio(0, &quit), 0);

        // `audio` counts single samples, so dividing by the channels gives frames, and dividing
        // those by the rate gives seconds: 192000 stereo samples at 48000 Hz are 96000 frames, or
        // 2 s.
        const long frames = static_cast<long>(listener.audio.size()) / c.channels;
        const double seconds = static_cast<double>(frames) / c.rate;
        // The length of the largest buffer in seconds, used as tolerance because the sound arrives
        // in whole buffers. With 4096 bytes in stereo at 48000 Hz it is 1024 frames, about 0.021
        // s, which allows a difference of some 0.051 s in total.
        const double chunk = static_cast<double>(listener.largestAudioBuffer) / (2 * c.channels) / c.rate;
        EXPECT_NEAR(seconds, fixtureFacts(c.name).audioSeconds, chunk + 0.03);
        // Equal times are accepted; only a buffer that goes back in time fails.
        for (size_t i = 1; i < listener.audioTimes.size(); ++i)
            ASSERT_GE(listener.audioTimes[i], listener.audioTimes[i - 1]);
        if (c.tone > 0) {
            // Two percent either way: 440 Hz may be measured as 431.2 to 448.8. A wrong rate or
            // swapped channel count would shift the tone much further than that.
            EXPECT_NEAR(toneOf(listener.audio.data(), frames, c.channels, 0, c.rate), c.tone, c.tone * 0.02);
        }
        // Guards against a track of the right length that holds nothing but silence.
        EXPECT_GT(rmsOf(listener.audio.data(), frames, c.channels, 0), 1000.0);
        if (c.rightSilent) {
            EXPECT_LT(rmsOf(listener.audio.data(), frames, c.channels, 1), 50.0) << "front left stays left";
        }
    }
}

TEST_P(ImporterTest, AMovieWithoutAudioHasNone)
{
    // Told, as a session tells it, that the movie's record has no sound: no
    // importer looks for any, so none has anything to complain about.
    auto importer = make();
    // Has to come before `open`, which is where the importers look for sound. Told nothing, the
    // DirectShow importer would post its two lines about the missing audio, and the empty log
    // expected below would not match.
    importer->expectAudio(false);
    ASSERT_EQ(openFixture(*importer, "video_only.mkv"), 0);
    EXPECT_FALSE(importer->hasAudio());
    ASSERT_EQ(importer->decodeVideo(&quit), 0);
    EXPECT_EQ(static_cast<int>(listener.numbers.size()), fixtureFacts("video_only.mkv").videoFrames);
    recorder.drain();
    EXPECT_EQ(recorder.log(), std::vector<std::string>());
}

// Raises the quit flag from inside a delivery, as a user who cancels in the middle of a pass
// would. A cancelled pass returns 0 like a finished one, so the amount delivered is what tells
// them apart.
TEST_P(ImporterTest, CancellingStopsEachPhaseEarlyWithoutAnError)
{
    const FixtureFacts facts = fixtureFacts("basic.mp4");
    {
        auto importer = make();
        ASSERT_EQ(openFixture(*importer, "basic.mp4"), 0);
        // The flag goes up during the second buffer. That buffer is recorded already, so two is
        // the least that can arrive, and a few more may follow.
        listener.onAudio = [this](int buffers) {
            if (buffers == 2)
                quit = true;
        };
        EXPECT_EQ(importer->decodeAudio(0, &quit), 0);
        EXPECT_GE(listener.audioBuffers, 2);
        // Samples divided by 2 channels and 48000 Hz are seconds. Less than half of the sound
        // shows that the pass ended early and did not just run out.
        EXPECT_LT(static_cast<double>(listener.audio.size()) / 2 / 48000, facts.audioSeconds / 2);
    }
    // The same flag served the audio pass and is still up. Left so, the next pass would be
    // cancelled before its third frame.
    quit = false;
    {
        auto importer = make();
        ASSERT_EQ(openFixture(*importer, "basic.mp4"), 0);
        listener.onVideo = [this](int frames) {
            if (frames == 3)
                quit = true;
        };
        EXPECT_EQ(importer->decodeVideo(&quit), 0);
        // The frame being processed is finished; buffers already on their way
        // may still arrive before the graph stops.
        EXPECT_GE(listener.numbers.size(), 3u);
        EXPECT_LT(static_cast<int>(listener.numbers.size()), facts.videoFrames / 2);
    }
    // With the flag already up, at most what is in flight arrives.
    {
        // `quit` is still true from the pass before, which is the point of this block. The fresh
        // listener drops the earlier frames together with the `onVideo` hook.
        listener = RecordingListener();
        auto importer = make();
        ASSERT_EQ(openFixture(*importer, "basic.mp4"), 0);
        EXPECT_EQ(importer->decodeVideo(&quit), 0);
        EXPECT_LT(static_cast<int>(listener.numbers.size()), facts.videoFrames / 2);
        // QuickTime delivers on the calling thread and must see the flag before its first frame,
        // so nothing at all may arrive. DirectShow's graph may have frames under way, so it only
        // has to meet the looser limit above.
        if (GetParam() == Kind::QuickTime) {
            EXPECT_TRUE(listener.numbers.empty());
        }
    }
    recorder.drain();
    EXPECT_TRUE(recorder.log().empty());
}

TEST_P(ImporterTest, FilesThatCannotBeImportedFailToOpenWithTheirLines)
{
    struct Case {
        const char* name;
        Kind kind;
        int code;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        // The file source takes any file; the graph finds no stream in it.
        {"random.avi",
         Kind::DirectShow,
         DIRECTSHOW_ERR_OPEN_VIDEO,
         {"E: Couldn't connect source pin to grab pin (-15015).\n", "W: Couldn't open audio grabber.\n",
          "E: Couldn't connect source pin to grab pin (-15015).\n", "E: Couldn't open video grabber (-12001).\n"}},
        {"audio_only.m4a",
         Kind::DirectShow,
         DIRECTSHOW_ERR_OPEN_VIDEO,
         {"E: Couldn't connect source pin to grab pin (-15015).\n", "E: Couldn't open video grabber (-12001).\n"}},
        {"random.avi", Kind::QuickTime, QUICKTIME_ERR_OPEN_MOVIE, {"E: Couldn't open movie (-13001).\n"}},
        {"audio_only.m4a", Kind::QuickTime, QUICKTIME_ERR_OPEN_MOVIE, {"E: Couldn't open movie (-13001).\n"}},
        // A file that is gone: the platform's line, then the system's reason.
        {"missing.mp4",
         Kind::QuickTime,
         QUICKTIME_ERR_OPEN_MOVIE,
         {"E: Couldn't open movie (-13001).\n", "E: Couldn't read movie file 'PATH': No such file or directory.\n"}},
        {"missing.mp4",
         Kind::DirectShow,
         DIRECTSHOW_ERR_OPEN_VIDEO,
         {"E: Couldn't load movie (-15013).\n", "W: Couldn't open audio grabber.\n",
          "E: Couldn't load movie (-15013).\n", "E: Couldn't open video grabber (-12001).\n",
          "E: Couldn't read movie file 'PATH': No such file or directory.\n"}},
    };
    for (const Case& c : cases) {
        // The table covers both importers, and each instance of the test takes only its own rows.
        if (c.kind != GetParam())
            continue;
        SCOPED_TRACE(c.name);
        recorder.events.clear();
        auto importer = make();
        EXPECT_EQ(openFixture(*importer, c.name), c.code);
        recorder.drain();
        std::vector<std::string> expected = c.log;
        for (std::string& line : expected) {
            // PATH stands for the fixture's full path, known only at run time. The offset of 1
            // skips the opening quote and the 4 letters are replaced, so both quotes stay in the
            // line.
            const size_t at = line.find("'PATH'");
            if (at != std::string::npos)
                line.replace(at + 1, 4, fixturePath(c.name));
        }
        EXPECT_EQ(recorder.log(), expected);
    }
}

TEST_P(ImporterTest, ACutFileDeliversWhatItHoldsAndEndsCleanly)
{
    for (const char* name : {"truncated.mkv", "truncated.mp4"}) {
        SCOPED_TRACE(name);
        listener = RecordingListener();
        auto importer = make();
        // Either outcome is allowed for a cut file: a refusal to open it, or a pass over what is
        // left. Only the second has frames to check.
        if (openFixture(*importer, name) != 0)
            continue; // refusing to open it is clean too
        // The results of both passes are left unchecked, since a cut file may end in an error or
        // not. What counts is that they return, and that the frames delivered are right.
        if (importer->hasAudio())
            importer->decodeAudio(0, &quit);
        importer->decodeVideo(&quit);
        // Fewer than 50 frames, and below numbered without a gap from 0: the cut may take frames
        // off the end, but none from the start or the middle.
        EXPECT_LT(static_cast<int>(listener.numbers.size()), 50);
        for (size_t n = 0; n < listener.numbers.size(); ++n)
            ASSERT_EQ(listener.numbers[n], static_cast<int>(n)) << "frame " << n;
    }
}

TEST_P(ImporterTest, DamageInTheMiddleIsSkippedAndEveryDecodableFrameArrivesOnce)
{
    struct Case {
        const char* name;
        int first;             // frame number of the first frame delivered
        int skipFrom, skipped; // frame numbers missing from skipFrom on (-1: none)
    };
    const Case cases[] = {
        {"damaged_frames.avi", 0, 25, 2}, // frames 25 and 26 broken
        {"damaged_audio.mp4", 0, -1, 0},  // the damage is in its sound
        {"cut_gop.ts", 25, -1, 0},        // cut in its first group of pictures
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener = RecordingListener();
        auto importer = make();
        ASSERT_EQ(openFixture(*importer, c.name), 0);
        recorder.drain();
        // Whatever `open` posted is dropped here, so the empty log expected at the end speaks for
        // `decodeVideo` alone.
        recorder.events.clear();
        ASSERT_EQ(importer->decodeVideo(&quit), 0);
        const FixtureFacts facts = fixtureFacts(c.name);
        ASSERT_EQ(static_cast<int>(listener.numbers.size()), facts.videoFrames);
        for (size_t n = 0; n < listener.numbers.size(); ++n) {
            // Turns the order of arrival into the frame number expected. In damaged_frames.avi the
            // 25th arrival (n = 24) is frame 24, but n = 25 is frame 27, due at 27 / 25 = 1.08 s.
            // In cut_gop.ts n = 0 is frame 25, whose time relative to the first is 0.
            int number = c.first + static_cast<int>(n);
            if (c.skipFrom >= 0 && number >= c.skipFrom)
                number += c.skipped;
            ASSERT_EQ(listener.numbers[n], number) << "frame " << n;
            // Each at its own time: skipped frames leave their gap.
            const double seconds = (listener.videoTimes[n] - listener.videoTimes[0]) / 1e7;
            ASSERT_NEAR(seconds, (number - c.first) / 25.0, 0.002) << "frame " << n;
        }
        EXPECT_TRUE(listener.barsProblem.empty()) << listener.barsProblem;
        // The check in the loop is relative to the first frame and would miss a shifted start.
        // QuickTime has to begin at 0 even for cut_gop.ts, whose first frame carries number 25.
        if (GetParam() == Kind::QuickTime) {
            EXPECT_EQ(listener.videoTimes.front(), 0) << "the first frame is at movie time 0";
        }
        recorder.drain();
        EXPECT_TRUE(recorder.log().empty());
    }

    // The sound: three packets from 2.005 s on cannot be decoded. Their time
    // is silence, the rest is all there and in its place.
    listener = RecordingListener();
    auto importer = make();
    ASSERT_EQ(openFixture(*importer, "damaged_audio.mp4", 2, 48000), 0);
    ASSERT_TRUE(importer->hasAudio());
    ASSERT_EQ(importer->decodeAudio(0, &quit), 0);
    // Stereo, so two samples make a frame. The length has to match the undamaged figure to 0.03 s:
    // had the broken packets been dropped instead of replaced by silence, the sound after them
    // would come too early.
    const long frames = static_cast<long>(listener.audio.size()) / 2;
    EXPECT_NEAR(static_cast<double>(frames) / 48000, fixtureFacts("damaged_audio.mp4").audioSeconds, 0.03);
    const int16_t* samples = listener.audio.data();
    // Looks at the left channel from 2.01 s for 0.055 s, some 2640 frames from about frame 96480,
    // just inside the damaged stretch. Doubling the frame number keeps the pointer on a left
    // sample. A level of exactly 0.0 requires each sample there to be zero.
    EXPECT_EQ(rmsOf(samples + 2 * static_cast<long>(2.01 * 48000), static_cast<long>(0.055 * 48000), 2, 0), 0.0);
    // From 2.1 s to 3.9 s the sound must be back at full level and, by the next check, at its
    // pitch. An importer that fell silent for good after the damage would fail here.
    EXPECT_GT(rmsOf(samples + 2 * static_cast<long>(2.1 * 48000), static_cast<long>(1.8 * 48000), 2, 0), 10000.0);
    EXPECT_NEAR(toneOf(samples + 2 * static_cast<long>(2.1 * 48000), static_cast<long>(1.8 * 48000), 2, 0, 48000),
                440.0, 5.0);
    recorder.drain();
    EXPECT_TRUE(recorder.log().empty());
}

// Unlike damage in the middle, which is skipped without a word, damage that reaches the end has no
// good frame after it to go on with. The pass must deliver what came before and then return an
// error.
TEST_P(ImporterTest, AStreamWhoseEndCannotBeDecodedFailsWithItsLines)
{
    // damaged.avi: 25 good frames, then 25 that no decoder takes, to the end.
    auto importer = make();
    ASSERT_EQ(openFixture(*importer, "damaged.avi"), 0);
    recorder.drain();
    recorder.events.clear();
    const int result = importer->decodeVideo(&quit);
    recorder.drain();
    ASSERT_EQ(static_cast<int>(listener.numbers.size()), 25) << "every good frame first";
    for (int n = 0; n < 25; ++n)
        ASSERT_EQ(listener.numbers[n], n);
    if (GetParam() == Kind::DirectShow) {
        // DirectShow reports a failure of the running graph with the line for media control,
        // followed by the line for the pass. QuickTime posts a single line, because it fails while
        // stepping to the next frame.
        EXPECT_EQ(result, DIRECTSHOW_ERR_GRAB_VIDEO);
        EXPECT_EQ(recorder.log(), (std::vector<std::string>{"E: Couldn't run media control (-15001).\n",
                                                            "E: Couldn't grab video samples (-12004).\n"}));
    } else {
        EXPECT_EQ(result, QUICKTIME_ERR_NEXT_FRAME);
        EXPECT_EQ(recorder.log(), (std::vector<std::string>{"E: Couldn't find the next frame (-13004).\n"}));
    }
}

TEST_P(ImporterTest, APictureTheMemoryCannotHoldEndsTheMovieWithoutEndingTheProgram)
{
    // The listener finds no memory for the third picture, as the session
    // does for a movie too large for the memory left.
    auto importer = make();
    ASSERT_EQ(openFixture(*importer, "basic.mp4"), 0);
    recorder.drain();
    recorder.events.clear();
    // Throws out of the delivery of the third picture. The listener has stored that picture by
    // then, so at least 3 are expected below for both importers.
    listener.onVideo = [](int count) {
        if (count == 3)
            throw std::bad_alloc();
    };
    if (GetParam() == Kind::DirectShow) {
        // Delivered on the graph's streaming thread: nothing may escape it.
        EXPECT_EQ(importer->decodeVideo(&quit), DIRECTSHOW_ERR_GRAB_VIDEO);
        recorder.drain();
        EXPECT_EQ(recorder.log(), (std::vector<std::string>{"E: Ran out of memory (-15025).\n",
                                                            "E: Couldn't grab video samples (-12004).\n"}));
    } else {
        // Delivered on the caller's thread: the session catches it there.
        EXPECT_THROW(importer->decodeVideo(&quit), std::bad_alloc);
    }
    EXPECT_GE(listener.numbers.size(), 3u);

    // The importer is still usable: the movie decodes again from its start.
    listener = RecordingListener();
    // Uses the importer again without reopening it. The new listener matters as much as the second
    // call: it has no hook, so the third picture does not throw again, and it counts this pass
    // alone.
    ASSERT_EQ(importer->decodeVideo(&quit), 0);
    EXPECT_EQ(static_cast<int>(listener.numbers.size()), fixtureFacts("basic.mp4").videoFrames);
}

INSTANTIATE_TEST_SUITE_P(Both, ImporterTest, testing::Values(Kind::DirectShow, Kind::QuickTime),
                         [](const testing::TestParamInfo<Kind>& info) { return nameOf(info.param); });

// --- The DirectShow importer on its own ---------------------------------------

class DirectShowImporter : public testing::Test {
protected:
    // These settings are global to the process and would carry over into later tests. Resetting
    // them here also covers a test that a failed ASSERT ends early.
    void TearDown() override
    {
        DirectShowSetMissingDecoders({});
        DirectShowSetTopDownDecoders(false);
    }

    SessionEventHandler handler = makeRecorder();
    EventRecorder& recorder = recorderOf(handler);
    RecordingListener listener;
    std::atomic<bool> quit{false};
};

TEST_F(DirectShowImporter, UndecodableAudioImportsTheVideoOnly)
{
    // Taken away before `open`, so the importer meets a sound track it cannot connect. `open` must
    // still return 0 with `hasAudio` false: missing sound costs a warning, not the movie.
    DirectShowSetMissingDecoders({"aac"});
    DecoderDirectShow importer(handler);
    importer.m_listener = &listener;
    ASSERT_EQ(importer.open(wxString::FromUTF8(fixturePath("basic.mp4")), 2, 48000), 0);
    EXPECT_FALSE(importer.hasAudio());
    ASSERT_EQ(importer.decodeVideo(&quit), 0);
    EXPECT_EQ(static_cast<int>(listener.numbers.size()), fixtureFacts("basic.mp4").videoFrames);
    recorder.drain();
    EXPECT_EQ(recorder.log(), (std::vector<std::string>{"E: Couldn't connect source pin to grab pin (-15015).\n",
                                                        "W: Couldn't open audio grabber.\n"}));
}

TEST_F(DirectShowImporter, SoundThatIsThereButCantBeReadIsWarnedAboutInASession)
{
    // The movie's record has its sound; the platform can't decode it.
    startQuickTime();
    registerImporters();
    const std::string dir = testDirectory("unreadable-sound");
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/clip.mp4");
    JobList batch;
    ASSERT_TRUE(addMovies({wxString::FromUTF8(dir + "/clip.mp4")}, batch).empty());
    // The precondition of this test: the record made on adding lists the sound. The session
    // therefore expects sound, and the warning looked for below has a cause.
    ASSERT_EQ(batch.jobs.at(0)->info->audioTracks.size(), 1u);
    batch.jobs[0]->options->quality = QUALITY_FAST;
    // Done only after the movie was added, so that its record and what the platform can decode
    // disagree once the session starts.
    DirectShowSetMissingDecoders({"aac"});
    SessionPayload payload;
    payload.importer = IMPORTER_DIRECTSHOW;
    payload.jobs = batch.jobs;
    runSession(handler, payload);
    stopQuickTime();

    const std::vector<std::string> log = recorder.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "W: Couldn't open audio grabber.\n"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "I: Successfully encoded '" + dir + "/clip.mp4'.\n"), log.end());
    // The written movie lies beside its source under the same stem. It has to be valid with no
    // audio track and still hold the full number of frames.
    const CheckedMovie checked = checkMovie(dir + "/clip.kvc", dir + "/extract");
    ASSERT_TRUE(checked.info.valid) << checked.info.message;
    EXPECT_TRUE(checked.info.audioTracks.empty());
    EXPECT_EQ(checked.decodedVideoFrames, fixtureFacts("basic.mp4").videoFrames);
}

TEST_F(DirectShowImporter, TopDownPicturesAreDeliveredTheRightWayUp)
{
    DirectShowSetTopDownDecoders(true);
    DecoderDirectShow importer(handler);
    importer.m_listener = &listener;
    ASSERT_EQ(importer.open(wxString::FromUTF8(fixturePath("odd_161x91.webm")), 2, 48000), 0);
    ASSERT_EQ(importer.decodeVideo(&quit), 0);
    DirectShowSetTopDownDecoders(false);
    const int frames = fixtureFacts("odd_161x91.webm").videoFrames;
    ASSERT_EQ(static_cast<int>(listener.numbers.size()), frames);
    // Windows marks a top-down bitmap by a negative height. The listener must be given the plain
    // 91, with the rows already in the usual order.
    EXPECT_EQ(listener.height, 91);
    // The numbers and the bars are read from the pixels at fixed places, so they serve as the
    // check that the pictures are not upside down.
    for (int n = 0; n < frames; ++n)
        ASSERT_EQ(listener.numbers[n], n);
    EXPECT_TRUE(listener.barsProblem.empty()) << listener.barsProblem;
}

TEST_F(DirectShowImporter, DecodingAgainStartsOverFromTheFirstFrame)
{
    DecoderDirectShow importer(handler);
    importer.m_listener = &listener;
    ASSERT_EQ(importer.open(wxString::FromUTF8(fixturePath("odd_161x91.webm")), 2, 48000), 0);
    ASSERT_EQ(importer.decodeVideo(&quit), 0);
    // The second pass adds to the same listener, which is not cleared. Twice the frames must be
    // there in the end, and the entry at index `frames` is the first of the second pass.
    ASSERT_EQ(importer.decodeVideo(&quit), 0);
    const int frames = fixtureFacts("odd_161x91.webm").videoFrames;
    ASSERT_EQ(static_cast<int>(listener.numbers.size()), 2 * frames);
    EXPECT_EQ(listener.numbers[frames], 0);
}

// --- The QuickTime importer on its own ----------------------------------------

class QuickTimeImporter : public testing::Test {
protected:
    static void SetUpTestSuite() { startQuickTime(); }
    static void TearDownTestSuite() { stopQuickTime(); }

    SessionEventHandler handler = makeRecorder();
    RecordingListener listener;
    std::atomic<bool> quit{false};
};

TEST_F(QuickTimeImporter, TheLastAudioOfTheMovieIsDelivered)
{
    // The movie's 44.1 kHz audio resampled to 48 kHz is not a whole number
    // of 1024-frame fills: the last, short fill is the one that reports
    // completion, and its frames are the end of the movie's sound.
    DecoderQuickTime importer(handler);
    importer.m_listener = &listener;
    ASSERT_EQ(importer.open(wxString::FromUTF8(fixturePath("basic.mp4")), 2, 48000), 0);
    ASSERT_EQ(importer.decodeAudio(0, &quit), 0);
    const long frames = static_cast<long>(listener.audio.size()) / 2;
    // A full fill is 1024 frames of two 16-bit channels, 4 bytes each, so 4096 bytes. The
    // remainder checked next shows that a shorter fill arrived as well.
    EXPECT_EQ(listener.largestAudioBuffer, 1024 * 4);
    EXPECT_NE(frames % 1024, 0) << "a short last chunk arrived";
    // AAC decodes to whole 1024-sample blocks, a little beyond the nominal 2 s.
    EXPECT_NEAR(static_cast<double>(frames) / 48000, fixtureFacts("basic.mp4").audioSeconds, 0.03);
}

// --- Both importers side by side -------------------------------------------------

class BothImporters : public testing::Test {
protected:
    static void SetUpTestSuite() { startQuickTime(); }
    static void TearDownTestSuite() { stopQuickTime(); }
    // Turns the injected failures off even when an ASSERT left the test early; otherwise the next
    // test would inherit them.
    void TearDown() override
    {
        DirectShowSetFailingCall(DirectShowCall::None);
        QuickTimeSetFailingCall(QuickTimeCall::None);
    }

    SessionEventHandler handler = makeRecorder();
    EventRecorder& recorder = recorderOf(handler);
    std::atomic<bool> quit{false};
};

TEST_F(BothImporters, DeliverTheSameFramesAndSoundFromADamagedMovie)
{
    for (const char* name : {"damaged_frames.avi", "damaged_audio.mp4", "cut_gop.ts"}) {
        SCOPED_TRACE(name);
        // Index 0 holds DirectShow's delivery and index 1 QuickTime's. Both live outside the inner
        // loop, so they outlast the importers that point to them and can be compared afterwards.
        RecordingListener got[2];
        for (int i = 0; i < 2; ++i) {
            std::shared_ptr<Decoder> importer;
            if (i == 0)
                importer = std::make_shared<DecoderDirectShow>(handler);
            else
                importer = std::make_shared<DecoderQuickTime>(handler);
            got[i].keepPictures = true;
            importer->m_listener = &got[i];
            ASSERT_EQ(importer->open(wxString::FromUTF8(fixturePath(name)), 2, 48000), 0);
            if (importer->hasAudio()) {
                ASSERT_EQ(importer->decodeAudio(0, &quit), 0);
            }
            ASSERT_EQ(importer->decodeVideo(&quit), 0);
        }
        EXPECT_EQ(got[0].numbers, got[1].numbers);
        // An ASSERT, because the loop below indexes both lists with the same n and would run past
        // the end of the shorter one.
        ASSERT_EQ(got[0].pictures.size(), got[1].pictures.size());
        // The same pictures, to the rounding of the platforms' colour
        // conversions (RGB24 and 32-bit ARGB).
        for (size_t n = 0; n < got[0].pictures.size(); ++n) {
            const std::vector<uint8_t>& a = got[0].pictures[n];
            const std::vector<uint8_t>& b = got[1].pictures[n];
            ASSERT_EQ(a.size(), b.size());
            // The largest difference of a single colour byte in the picture. Bytes are widened to
            // int before the subtraction, so 3 against 5 gives -2 and then 2, with no wrap-around.
            int largest = 0;
            for (size_t i = 0; i < a.size(); ++i)
                largest = std::max(largest, std::abs(a[i] - b[i]));
            ASSERT_LE(largest, 2) << "picture " << n;
        }
        EXPECT_EQ(got[0].audio.size(), got[1].audio.size()) << "the same length of sound";
        EXPECT_TRUE(got[0].audio == got[1].audio) << "the same sound";
    }
}

TEST_F(BothImporters, EachFailureWhileDecodingPostsItsLinesAndKeepsWhatCameBefore)
{
    enum class Pass { Audio, Video };
    struct Case {
        Kind kind;
        Pass pass;
        DirectShowCall directShow;
        QuickTimeCall quickTime;
        // Uses are counted from 1. Failing from the 4th use on normally leaves 3 deliveries; where
        // the failing call comes after the delivery, as for `NextInterestingTime`, it leaves 4.
        int fromUse; // the use of the call that fails first
        int code;
        int delivered; // buffers or frames delivered before it
        std::vector<std::string> log;
    };
    // Fillers for the column of the other platform. With them each row can set both switches
    // without asking which importer it is for.
    const DirectShowCall noDS = DirectShowCall::None;
    const QuickTimeCall noQT = QuickTimeCall::None;
    const Case cases[] = {
        {Kind::DirectShow,
         Pass::Audio,
         DirectShowCall::SetPositions,
         noQT,
         1,
         DIRECTSHOW_ERR_GRAB_AUDIO,
         0,
         {"E: Couldn't seek to start (-15000).\n", "E: Couldn't grab audio samples (-12003).\n"}},
        {Kind::DirectShow,
         Pass::Audio,
         DirectShowCall::Run,
         noQT,
         1,
         DIRECTSHOW_ERR_GRAB_AUDIO,
         0,
         {"E: Couldn't run media control (-15001).\n", "E: Couldn't grab audio samples (-12003).\n"}},
        {Kind::DirectShow,
         Pass::Audio,
         DirectShowCall::Decode,
         noQT,
         4,
         DIRECTSHOW_ERR_GRAB_AUDIO,
         3,
         {"E: Couldn't run media control (-15001).\n", "E: Couldn't grab audio samples (-12003).\n"}},
        {Kind::DirectShow,
         Pass::Video,
         DirectShowCall::SetPositions,
         noQT,
         1,
         DIRECTSHOW_ERR_GRAB_VIDEO,
         0,
         {"E: Couldn't seek to start (-15000).\n", "E: Couldn't grab video samples (-12004).\n"}},
        {Kind::DirectShow,
         Pass::Video,
         DirectShowCall::Run,
         noQT,
         1,
         DIRECTSHOW_ERR_GRAB_VIDEO,
         0,
         {"E: Couldn't run media control (-15001).\n", "E: Couldn't grab video samples (-12004).\n"}},
        {Kind::DirectShow,
         Pass::Video,
         DirectShowCall::Decode,
         noQT,
         4,
         DIRECTSHOW_ERR_GRAB_VIDEO,
         3,
         {"E: Couldn't run media control (-15001).\n", "E: Couldn't grab video samples (-12004).\n"}},
        {Kind::QuickTime,
         Pass::Audio,
         noDS,
         QuickTimeCall::FillBuffer,
         4,
         QUICKTIME_ERR_FILL,
         3,
         {"E: Couldn't fill audio buffer (-13017).\n"}},
        {Kind::QuickTime,
         Pass::Audio,
         noDS,
         QuickTimeCall::GetCurrentTime,
         4,
         QUICKTIME_ERR_CURRENT_TIME,
         3,
         {"E: Couldn't get the current time (-13018).\n"}},
        {Kind::QuickTime,
         Pass::Video,
         noDS,
         QuickTimeCall::LockPixels,
         4,
         QUICKTIME_ERR_LOCK_PIXELS,
         3,
         {"E: Couldn't lock pixels (-13019).\n"}},
        {Kind::QuickTime,
         Pass::Video,
         noDS,
         QuickTimeCall::MoviesTask,
         4,
         QUICKTIME_ERR_DRAW,
         3,
         {"E: Couldn't draw frame (-13003).\n"}},
        // The fourth step fails after the fourth frame was delivered.
        {Kind::QuickTime,
         Pass::Video,
         noDS,
         QuickTimeCall::NextInterestingTime,
         4,
         QUICKTIME_ERR_NEXT_FRAME,
         4,
         {"E: Couldn't find the next frame (-13004).\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.kind) + (c.pass == Pass::Audio ? " audio, " : " video, ") + c.log.front());
        RecordingListener listener;
        std::shared_ptr<Decoder> importer;
        if (c.kind == Kind::DirectShow)
            importer = std::make_shared<DecoderDirectShow>(handler);
        else
            importer = std::make_shared<DecoderQuickTime>(handler);
        importer->m_listener = &listener;
        ASSERT_EQ(importer->open(wxString::FromUTF8(fixturePath("basic.mp4")), 2, 48000), 0);
        // Set only after `open`, which may make the same calls: failing there would stop the test
        // too soon, and counting from here makes `fromUse` refer to the pass alone.
        DirectShowSetFailingCall(c.directShow, c.fromUse);
        QuickTimeSetFailingCall(c.quickTime, c.fromUse);
        recorder.drain();
        recorder.events.clear();
        const int result = c.pass == Pass::Audio ? importer->decodeAudio(0, &quit) : importer->decodeVideo(&quit);
        // Switched off before the first check, so that the importer can be destroyed and the next
        // row opened without failures.
        DirectShowSetFailingCall(DirectShowCall::None);
        QuickTimeSetFailingCall(QuickTimeCall::None);
        EXPECT_EQ(result, c.code);
        recorder.drain();
        EXPECT_EQ(recorder.log(), c.log);
        if (c.pass == Pass::Audio) {
            EXPECT_EQ(listener.audioBuffers, c.delivered);
        } else {
            // The frames that came before the failure must be the first ones in unbroken order,
            // not just the right number of them.
            EXPECT_EQ(static_cast<int>(listener.numbers.size()), c.delivered);
            for (int n = 0; n < static_cast<int>(listener.numbers.size()); ++n)
                EXPECT_EQ(listener.numbers[n], n);
        }
    }
}

// --- Whole sessions -------------------------------------------------------------

class ImporterSession : public testing::TestWithParam<Kind> {
protected:
    static void SetUpTestSuite()
    {
        startQuickTime();
        registerImporters();
    }
    static void TearDownTestSuite() { stopQuickTime(); }
};

TEST_P(ImporterSession, EveryFixtureBecomesAValidKilnMovie)
{
    // The written movies share one directory and are named after the stem of their source, so no
    // two entries may have the same stem.
    const std::vector<std::string> names = {"basic.mp4",        "odd_161x91.webm",     "mono_pcm.avi",
                                            "video_only.mkv",   "two_audio.mkv",       "surround_51.mp4",
                                            "wide_854x480.mp4", "ntsc_30000_1001.mp4", "été 日本.mp4"};
    const std::string dir = testDirectory(nameOf(GetParam()));
    std::vector<wxString> paths;
    for (const std::string& name : names) {
        // Works on copies because the written movie lands beside its source; the fixtures' own
        // directory stays as it is.
        std::filesystem::copy_file(fixturePath(name), dir + "/" + name);
        paths.push_back(wxString::FromUTF8(dir + "/" + name));
    }
    JobList batch;
    ASSERT_TRUE(addMovies(paths, batch).empty());
    for (batchJob* job : batch.jobs)
        job->options->quality = QUALITY_FAST;

    SessionEventHandler handler = makeRecorder();
    SessionPayload payload;
    payload.importer = GetParam() == Kind::DirectShow ? IMPORTER_DIRECTSHOW : IMPORTER_QUICKTIME;
    payload.jobs = batch.jobs;
    runSession(handler, payload);
    EventRecorder& recorder = recorderOf(handler);
    const auto complete = recorder.of("session-complete");
    // There must be exactly one completion event. Its value is the number of movies that failed,
    // and its text is shown if that is not 0.
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].value, 0) << complete[0].text;
    // Nothing went wrong, so nothing is red or brown: the silent movie's
    // record says it has no sound, and no importer looks for any.
    for (const std::string& line : recorder.log())
        EXPECT_EQ(line.rfind("I: ", 0), 0u) << line;

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const FixtureFacts facts = fixtureFacts(name);
        const std::string stem = std::filesystem::path(name).stem().string();
        const CheckedMovie checked = checkMovie(dir + "/" + stem + ".kvc", dir + "/extract");
        ASSERT_TRUE(checked.info.valid) << checked.info.message;
        EXPECT_EQ(checked.decodedVideoFrames, facts.videoFrames);
        if (facts.audioStreams == 0) {
            EXPECT_TRUE(checked.info.audioTracks.empty());
            continue;
        }
        // The same two figures are expected whatever the source has: mono_pcm.avi is brought up to
        // two channels and surround_51.mp4 down to two, all at 48000 Hz.
        EXPECT_EQ(checked.decodedAudioChannels, 2);
        EXPECT_EQ(checked.decodedAudioRate, 48000);
        EXPECT_NEAR(checked.audioSeconds, facts.audioSeconds, 0.05);
    }
}

// The frame numbers of the pictures of a written movie, decoded back from its
// extracted VP8 stream by ffmpeg; false in *barsRight when a picture's bars
// are wrong.
std::vector<int> writtenFrameNumbers(const std::string& ivf, int width, int height, bool* barsRight)
{
    // With passthrough ffmpeg neither repeats nor drops pictures to even out their times, so the
    // count is that of the stream itself. Raw rgb24 has no headers or padding, and picture n
    // starts at n times the size of a picture.
    const std::string raw =
        runCommand("ffmpeg -v error -i " + shellQuote(ivf) + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -").out;
    // 160 * 120 * 3 = 57600 bytes for the movies checked here. The cast comes first so that the
    // product is formed in size_t.
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    std::vector<int> numbers;
    *barsRight = true;
    // An incomplete picture at the end is left out. If ffmpeg gives no output the result is empty
    // and the bars count as right, so callers must check the number of pictures too.
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        PictureView picture;
        picture.data = reinterpret_cast<const uint8_t*>(raw.data() + at);
        picture.width = width;
        picture.height = height;
        picture.rowBytes = width * 3;
        picture.red = 0;
        picture.green = 1;
        picture.blue = 2;
        numbers.push_back(frameNumberOf(picture));
        *barsRight = *barsRight && barsAreRight(picture, nullptr);
    }
    return numbers;
}

TEST_P(ImporterSession, DamagedCutAndAnamorphicMoviesBecomeWholeKilnMovies)
{
    struct Expected {
        std::string name;
        int first;             // frame number of the first picture
        int skipFrom, skipped; // frame numbers missing from skipFrom on (-1: none)
    };
    // Only the movies that must succeed are listed. damaged.avi is added to the batch separately,
    // so the loop over the written files does not look for a result of it.
    const std::vector<Expected> movies = {
        {"damaged_audio.mp4", 0, -1, 0},   {"damaged_frames.avi", 0, 25, 2},    {"cut_gop.ts", 25, -1, 0},
        {"anamorphic_wide.mp4", 0, -1, 0}, {"anamorphic_narrow.mp4", 0, -1, 0},
    };
    const std::string dir = testDirectory(nameOf(GetParam()));
    std::vector<wxString> paths;
    for (const Expected& movie : movies) {
        std::filesystem::copy_file(fixturePath(movie.name), dir + "/" + movie.name);
        paths.push_back(wxString::FromUTF8(dir + "/" + movie.name));
    }
    // And one whose pictures cannot be decoded after its first second: it
    // fails, with the importer's line in the log.
    std::filesystem::copy_file(fixturePath("damaged.avi"), dir + "/damaged.avi");
    paths.push_back(wxString::FromUTF8(dir + "/damaged.avi"));
    JobList batch;
    ASSERT_TRUE(addMovies(paths, batch).empty());
    for (batchJob* job : batch.jobs)
        job->options->quality = QUALITY_FAST;

    SessionEventHandler handler = makeRecorder();
    SessionPayload payload;
    payload.importer = GetParam() == Kind::DirectShow ? IMPORTER_DIRECTSHOW : IMPORTER_QUICKTIME;
    payload.jobs = batch.jobs;
    runSession(handler, payload);
    EventRecorder& recorder = recorderOf(handler);
    const auto complete = recorder.of("session-complete");
    ASSERT_EQ(complete.size(), 1u);
    // One failure, that of damaged.avi. As it is added last, the movies before it are already
    // handled when it fails; each of them is checked for a whole result below.
    EXPECT_EQ(complete[0].value, 1) << complete[0].text;
    const std::vector<std::string> log = recorder.log();
    const std::string failure = GetParam() == Kind::DirectShow ? "E: Couldn't grab video samples (-12004).\n"
                                                               : "E: Couldn't find the next frame (-13004).\n";
    // Counted, not just found: the importer's line and the session's line must each appear once,
    // so a failure is neither lost nor reported twice.
    EXPECT_EQ(std::count(log.begin(), log.end(), failure), 1);
    const std::string failed = "E: Failed to encode '" + dir + "/damaged.avi'.\n";
    EXPECT_EQ(std::count(log.begin(), log.end(), failed), 1);

    for (const Expected& movie : movies) {
        SCOPED_TRACE(movie.name);
        const FixtureFacts facts = fixtureFacts(movie.name);
        const std::string stem = std::filesystem::path(movie.name).stem().string();
        const CheckedMovie checked = checkMovie(dir + "/" + stem + ".kvc", dir + "/extract");
        ASSERT_TRUE(checked.info.valid) << checked.info.message;
        // Every decodable frame once, whole, in order.
        bool barsRight = false;
        // Reads the .ivf file that `checkMovie` has just extracted, so that call has to come
        // first. The stored size is 160x120 for each movie in the list, the anamorphic ones
        // included; with a wrong size the pictures would be cut at the wrong bytes.
        const std::vector<int> numbers = writtenFrameNumbers(dir + "/extract/" + stem + ".ivf", 160, 120, &barsRight);
        ASSERT_EQ(static_cast<int>(numbers.size()), facts.videoFrames);
        for (size_t n = 0; n < numbers.size(); ++n) {
            // The same mapping as for the importers alone, now applied to the encoded result:
            // picture 25 of damaged_frames.avi must be frame 27, so the encoder may not fill the
            // gap with a repeated picture.
            int number = movie.first + static_cast<int>(n);
            if (movie.skipFrom >= 0 && number >= movie.skipFrom)
                number += movie.skipped;
            ASSERT_EQ(numbers[n], number) << "picture " << n;
        }
        EXPECT_TRUE(barsRight);
        if (movie.name == "damaged_audio.mp4") {
            EXPECT_NEAR(checked.audioSeconds, facts.audioSeconds, 0.05) << "the damaged sound keeps its length";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, ImporterSession, testing::Values(Kind::DirectShow, Kind::QuickTime),
                         [](const testing::TestParamInfo<Kind>& info) { return nameOf(info.param); });

} // namespace
