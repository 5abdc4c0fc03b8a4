// A movie of which one single frame could not be encoded fails as a whole: a
// file missing a picture must not pass for a finished movie. The compressor is
// made to fail one chosen call here (this program is linked with
// --wrap=kiln_encoder_video_encode_frame), as the codec does when it gives up
// on a picture; every other call is the real one. The same calls tell whether
// a session asks the codec for decoded pictures its previews don't show.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <new>

#include "compressor/kiln_encoder.h"
#include "compressor/kvcreader.h"
#include "core/importerfactory.h"
#include "eventrecorder.h"
#include "scratchdir.h"
#include "sessionrunner.h"
#include "syntheticimporter.h"

namespace {

std::atomic<int> g_calls{0};
std::atomic<int> g_failingCall{0};   // 0: none fails
std::atomic<int> g_decodedWanted{0}; // calls that asked for the decoded picture

} // namespace

extern "C" int __real_kiln_encoder_video_encode_frame(kiln_encoder* encoder, int want_decoded_frame, int64_t pts);

extern "C" int __wrap_kiln_encoder_video_encode_frame(kiln_encoder* encoder, int want_decoded_frame, int64_t pts)
{
    if (want_decoded_frame)
        ++g_decodedWanted;
    if (++g_calls == g_failingCall)
        return KILN_ERR_ENCODE_FRAME;
    return __real_kiln_encoder_video_encode_frame(encoder, want_decoded_frame, pts);
}

namespace {

constexpr int kTestImporter = 79;
constexpr int kFrames = 10;

// Has the test importer read synthetic movies of kFrames pictures without
// sound, and gives `payload` one job for each name, in `dir`.
void addSyntheticJobs(SessionPayload& payload, const std::string& dir, std::initializer_list<const char*> names)
{
    SyntheticMovie movie;
    movie.frames = kFrames;
    movie.audio = false;
    setImporterMaker(kTestImporter, [movie](SessionEventHandler& eventHandler) -> std::shared_ptr<Decoder> {
        return std::make_shared<SyntheticImporter>(eventHandler, movie);
    });
    payload.importer = kTestImporter;
    for (const char* name : names) {
        batchJob* job = newBatchJob();
        job->info->path = wxString::FromUTF8(dir + "/" + name);
        job->info->duration = kFrames / movie.fps;
        job->info->videoTracks.push_back(videoTrackInfo{movie.width, movie.height, 25, 1, "Video Track 1", "x"});
        fillEncodeOptions(job);
        job->options->quality = QUALITY_BALANCED;
        payload.jobs.push_back(job);
    }
}

// Undoes addSyntheticJobs.
void removeSyntheticJobs(SessionPayload& payload)
{
    setImporterMaker(kTestImporter, nullptr);
    for (batchJob* job : payload.jobs)
        delete job;
    payload.jobs.clear();
}

TEST(FrameFailure, OneFrameThatCouldNotBeEncodedFailsItsMovieAndTheNextIsEncoded)
{
    for (const int failing : {1, kFrames / 2, kFrames}) {
        SCOPED_TRACE("frame " + std::to_string(failing) + " fails");
        const std::string dir = testDirectory("frame-" + std::to_string(failing));
        SessionPayload payload;
        addSyntheticJobs(payload, dir, {"bad.mov", "good.mov"});

        SessionEventHandler handler = makeRecorder();
        g_calls = 0;
        g_failingCall = failing;
        runSession(handler, payload);
        g_failingCall = 0;
        removeSyntheticJobs(payload);
        EventRecorder& recorder = recorderOf(handler);

        EXPECT_EQ(g_calls, 2 * kFrames) << "every frame of both movies reached the compressor";
        EXPECT_EQ(recorder.log(),
                  (std::vector<std::string>{
                      "I: Encoding '" + dir + "/bad.mov'...\n",
                      "E: Couldn't encode video frame (-16008).\n",
                      "E: Couldn't encode 1 of " + std::to_string(kFrames) + " video frames (-10010).\n",
                      "E: Failed to encode '" + dir + "/bad.mov'.\n",
                      "I: Encoding '" + dir + "/good.mov'...\n",
                      "I: Successfully encoded '" + dir + "/good.mov'.\n",
                  }));
        const auto complete = recorder.of("session-complete");
        ASSERT_EQ(complete.size(), 1u);
        EXPECT_EQ(complete[0].value, 1);

        // Nothing of the failed movie is left; the next one is whole.
        EXPECT_FALSE(std::filesystem::exists(dir + "/bad.kvc"));
        KvcReader reader;
        ASSERT_EQ(reader.inspect(dir + "/good.kvc"), KvcError::None) << reader.info().message;
        EXPECT_EQ(reader.info().packets.count, static_cast<uint32_t>(kFrames));
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << "no temporary file is left";
    }
}

// A pane that finds no memory for its copy of the picture the nth time it is
// given one (0: never), on the encoder's preview thread.
struct StarvedPane : FramePane {
    void updateFrameData(const uint8_t*, int, int, int) override
    {
        if (++pictures == failAt)
            throw std::bad_alloc();
    }
    int failAt = 0;
    std::atomic<int> pictures{0};
};

TEST(OutOfMemory, AMovieTheMemoryCannotHoldFailsWithItsLineAndTheNextIsEncoded)
{
    // The first movie's importer finds no memory at a chosen point, as a
    // picture buffer of a movie too large for the memory left does; or the
    // window's pane does, when the encoder hands it the third picture.
    for (const char phase : {'o', 'v', 'p'}) {
        SCOPED_TRACE(phase == 'o'   ? "when the importer is made"
                     : phase == 'v' ? "at the third picture"
                                    : "in a preview pane, at the third picture");
        const std::string dir = testDirectory(std::string("oom-") + phase);
        SessionPayload payload;
        addSyntheticJobs(payload, dir, {"huge.mov", "small.mov"});
        StarvedPane pane;
        if (phase == 'p') {
            pane.failAt = 3;
            payload.preview.compressedPane = &pane;
        }
        SyntheticMovie movie;
        movie.frames = kFrames;
        movie.audio = false;
        if (phase == 'v')
            movie.afterDelivery = [](char, int index) {
                if (index == 2)
                    throw std::bad_alloc();
            };
        auto made = std::make_shared<int>(0);
        setImporterMaker(kTestImporter, [movie, made, phase](SessionEventHandler& eventHandler) {
            SyntheticMovie first = movie;
            if (++*made == 1 && phase == 'o')
                throw std::bad_alloc();
            if (*made > 1)
                first.afterDelivery = nullptr;
            return std::make_shared<SyntheticImporter>(eventHandler, first);
        });

        SessionEventHandler handler = makeRecorder();
        g_calls = 0;
        runSession(handler, payload);
        removeSyntheticJobs(payload);
        EventRecorder& recorder = recorderOf(handler);

        EXPECT_EQ(recorder.log(), (std::vector<std::string>{
                                      "I: Encoding '" + dir + "/huge.mov'...\n",
                                      "E: Ran out of memory (-10014).\n",
                                      "E: Failed to encode '" + dir + "/huge.mov'.\n",
                                      "I: Encoding '" + dir + "/small.mov'...\n",
                                      "I: Successfully encoded '" + dir + "/small.mov'.\n",
                                  }));
        const auto complete = recorder.of("session-complete");
        ASSERT_EQ(complete.size(), 1u) << "the session ends with its summary";
        EXPECT_EQ(complete[0].value, 1);
        EXPECT_NE(complete[0].text.find("Successfully encoded 1 movie with 1 failure"), std::string::npos)
            << complete[0].text.utf8_string();

        // Nothing of the failed movie is left, not even its hidden file.
        EXPECT_FALSE(std::filesystem::exists(dir + "/huge.kvc"));
        KvcReader reader;
        ASSERT_EQ(reader.inspect(dir + "/small.kvc"), KvcError::None) << reader.info().message;
        EXPECT_EQ(reader.info().packets.count, static_cast<uint32_t>(kFrames));
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1u);
    }
}

// Counts the pictures handed to it.
struct CountingPane : FramePane {
    void updateFrameData(const uint8_t*, int, int, int) override { ++pictures; }
    std::atomic<int> pictures{0};
};

TEST(SessionPreviews, PicturesAreMadeOnlyForPanesThatShowThem)
{
    // A session without panes (the command-line encoder's) never has the
    // codec decode a picture; with the window's panes each switch decides.
    struct Case {
        const char* what;
        bool panes, showOriginal, showCompressed;
        int decodedWanted, originalPictures, compressedPictures;
    };
    const Case cases[] = {
        {"no panes, switches on", false, true, true, 0, 0, 0},
        {"both panes shown", true, true, true, kFrames, kFrames, kFrames},
        {"the compressed pane switched off", true, true, false, 0, kFrames, 0},
        {"the original pane switched off", true, false, true, kFrames, 0, kFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testDirectory("previews");
        CountingPane original;
        CountingPane compressed;
        SessionPayload payload;
        addSyntheticJobs(payload, dir, {"movie.mov"});
        if (c.panes) {
            payload.preview.originalPane = &original;
            payload.preview.compressedPane = &compressed;
        }
        payload.preview.showOriginalFrame = c.showOriginal;
        payload.preview.showCompressedFrame = c.showCompressed;

        SessionEventHandler handler = makeRecorder();
        g_calls = 0;
        g_decodedWanted = 0;
        runSession(handler, payload);
        removeSyntheticJobs(payload);
        EventRecorder& recorder = recorderOf(handler);

        EXPECT_EQ(recorder.log(), (std::vector<std::string>{"I: Encoding '" + dir + "/movie.mov'...\n",
                                                            "I: Successfully encoded '" + dir + "/movie.mov'.\n"}));
        EXPECT_EQ(g_calls, kFrames);
        EXPECT_EQ(g_decodedWanted, c.decodedWanted);
        EXPECT_EQ(original.pictures, c.originalPictures);
        EXPECT_EQ(compressed.pictures, c.compressedPictures);
        EXPECT_EQ(recorder.of("frames-updated").size(), size_t(kFrames)) << "repaints are posted all the same";
    }
}

} // namespace
