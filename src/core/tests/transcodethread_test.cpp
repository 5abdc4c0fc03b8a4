/*
 * Runs whole encode sessions on synthetic movies and checks what they log, post and leave on disk.
 * The fixture registers a maker that hands each new importer the next movie of a list, while the
 * payload carries the matching jobs. Running the session sends its events to a recorder, and the
 * tests compare that record, and often the output folder too, with what is expected. Tests that
 * loop over cases rebuild the fixture by hand: tear down, clear the jobs, movies, counter and
 * events, then set up again. Cases with a file size limit run in a child process and return their
 * log as text.
 */
#include "core/transcodethread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include "childprocess.h"
#include "compressor/kvcreader.h"
#include "core/importerfactory.h"
#include "eventrecorder.h"
#include "expectedasserts.h"
#include "files.h"
#include "moviecheck.h"
#include "scratchdir.h"
#include "sessionrunner.h"
#include "syntheticimporter.h"

namespace {

// Has to be the same in setImporterMaker and in payload.importer, or the session would not get the
// synthetic importer.
constexpr int kTestImporter = 77;

// A preview pane that raises the session's quit flag when it is shown its
// stopAt-th picture, as a user stopping the session then.
struct StoppingPane : FramePane {
    void updateFrameData(const uint8_t*, int, int, int) override
    {
        // The count runs on over the whole session and not per movie. It is raised before the
        // comparison, so a stopAt of 0 is never met and the pane then only counts.
        if (++shown == stopAt)
            quit->store(true);
    }
    int shown = 0;
    int stopAt = 0;
    // Used without a null check, so it must point to the session's flag whenever stopAt can be
    // reached.
    std::atomic<bool>* quit = nullptr;
};

// Keeps payload.jobs and movies in step: entry i of one describes the same movie as entry i of the
// other. Code that clears one must clear the other.
class TranscodeThreadTest : public testing::Test {
protected:
    // Also called from inside tests that loop over cases, so it must work more than once on the
    // same fixture object.
    void SetUp() override
    {
        dir = testDirectory("session");
        // The maker captures this fixture, so it must not stay registered after the test; TearDown
        // takes it out.
        setImporterMaker(kTestImporter, [this](SessionEventHandler& eventHandler) -> std::shared_ptr<Decoder> {
            // Matches movies to jobs by counting, which relies on the session making one importer
            // per job, in job order. A second session in the same test must set made back to 0, or
            // it would be given movies from further down the list.
            const size_t index = made++;
            // Past the end of the list a default movie is used instead of reading out of range.
            SyntheticMovie movie = index < movies.size() ? movies[index] : SyntheticMovie();
            return std::make_shared<SyntheticImporter>(eventHandler, movie);
        });
        payload.importer = kTestImporter;
    }

    void TearDown() override
    {
        setImporterMaker(kTestImporter, nullptr);
        // Frees the jobs but leaves their pointers in the list. A test that calls this by hand
        // must clear payload.jobs afterwards, or the framework's own call at the end would delete
        // them twice.
        for (batchJob* job : payload.jobs)
            delete job;
    }

    // Adds the job and its movie together, which keeps their indices equal. The movie is copied,
    // so the caller may change or drop its own.
    void addJob(const std::string& name, const SyntheticMovie& movie)
    {
        batchJob* job = newBatchJob();
        job->info->path = wxString::FromUTF8(dir + "/" + name);
        job->info->duration = movie.frames / movie.fps;
        // States the synthetic movie's own size. Transcoder fails a movie whose pictures have
        // another size than the one on record.
        job->info->videoTracks.push_back(videoTrackInfo{movie.width, movie.height, 25, 1, "Video Track 1", "x"});
        fillEncodeOptions(job);
        // Replaces the quality that fillEncodeOptions left, so it has to come after that call.
        job->options->quality = QUALITY_FAST;
        payload.jobs.push_back(job);
        movies.push_back(movie);
    }

    // The leading colons reach the free function; without them the name would find this member,
    // which takes no arguments.
    void runSession() { ::runSession(handler, payload); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // The events after the last movie: both bars and texts reset, previews cleared.
    void expectResetTail(size_t fromEnd)
    {
        // fromEnd is the number of events that follow the reset: 1 when the summary comes last, 0
        // when the session was stopped and posts none.
        const auto& events = recorder.events;
        // Keeps the unsigned subtraction below from wrapping round when too few events came. A
        // failed assert leaves this helper only, and the calling test runs on.
        ASSERT_GE(events.size(), fromEnd + 5);
        const size_t start = events.size() - fromEnd - 5;
        const std::vector<std::string> kinds = {"progress-current", "progress-current-text", "progress-total",
                                                "progress-total-text", "frames-clear"};
        for (size_t i = 0; i < kinds.size(); ++i) {
            EXPECT_EQ(events[start + i].kind, kinds[i]);
            EXPECT_EQ(events[start + i].value, 0);
            EXPECT_TRUE(events[start + i].text.empty());
        }
    }

    std::string dir;
    // Must be declared before recorder, which is initialised from it.
    SessionEventHandler handler = makeRecorder();
    EventRecorder& recorder = recorderOf(handler);
    SessionPayload payload;
    std::vector<SyntheticMovie> movies;
    // Number of importers made so far, and so the index of the next movie. It also tells a test
    // how many movies were started.
    size_t made = 0;
};

TEST_F(TranscodeThreadTest, OneMovieSession)
{
    SyntheticMovie movie;
    movie.ownThread = true;
    addJob("clip.mov", movie);
    runSession();

    // wx windows may only be touched on the main thread, so no event may arrive on the session's
    // own thread.
    for (const RecordedEvent& event : recorder.events)
        EXPECT_TRUE(event.onMainThread);
    EXPECT_EQ(recorder.log(), (std::vector<std::string>{"I: Encoding '" + path("clip.mov") + "'...\n",
                                                        "I: Successfully encoded '" + path("clip.mov") + "'.\n"}));
    const auto& events = recorder.events;
    // Guards the fixed indices below; a missing event ends the test instead of reading past the
    // list.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].kind, "frames-clear");
    EXPECT_EQ(events[1].kind, "progress-total-text");
    EXPECT_EQ(events[1].text, "Encoding movie 1 of 1 (clip.mov)...");
    EXPECT_EQ(events[2].kind, "progress-total");
    EXPECT_EQ(events[2].value, 0);
    EXPECT_EQ(events[3].kind, "log-info");

    const auto complete = recorder.of("session-complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].text, "Encode session complete. Successfully encoded 1 movie.");
    EXPECT_EQ(complete[0].value, 0);
    EXPECT_EQ(events.back().kind, "session-complete");
    expectResetTail(1);

    // The movie is finalised once the session ends.
    const CheckedMovie checked = checkMovie(path("clip.kvc"), dir + "/extract");
    ASSERT_TRUE(checked.info.valid) << checked.info.message;
    // Ten pictures at 25 a second last 0.4 s, which is also the length the audio must have, give
    // or take 0.03 s.
    EXPECT_EQ(checked.decodedVideoFrames, 10);
    EXPECT_NEAR(checked.audioSeconds, 0.4, 0.03);
    EXPECT_EQ(checked.decodedAudioChannels, 2);
    EXPECT_EQ(checked.decodedAudioRate, 48000);
}

TEST_F(TranscodeThreadTest, ThreeMovieSessionSharesTheTotalBar)
{
    for (const char* name : {"a.mov", "b.mov", "c.mov"}) {
        SyntheticMovie movie;
        // The middle movie is silent, yet must keep its full share of the total bar:
        // Transcoder::run posts the start of the video phase whether or not there was audio.
        movie.audio = name[0] != 'b';
        movie.frames = 4;
        addJob(name, movie);
    }
    runSession();

    std::vector<std::string> totalTexts;
    for (const auto& event : recorder.of("progress-total-text"))
        totalTexts.push_back(event.text.utf8_string());
    // The empty text at the end comes from the reset after the last movie.
    EXPECT_EQ(totalTexts,
              (std::vector<std::string>{"Encoding movie 1 of 3 (a.mov)...", "Encoding movie 2 of 3 (b.mov)...",
                                        "Encoding movie 3 of 3 (c.mov)...", ""}));
    // Each movie owns a sixth of the bar per phase: starts at 0, 33, 66.
    const std::vector<int> totals = recorder.values("progress-total");
    // A sixth of the bar is 16.67, and truncation gives 16, 33, 50, 66 and 83. The starts are
    // searched for and not compared as a full list, because progress within a phase posts values
    // between them.
    for (int start : {0, 16, 33, 50, 66, 83})
        EXPECT_NE(std::find(totals.begin(), totals.end(), start), totals.end()) << start;
    for (int value : totals) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 100);
    }
    const auto complete = recorder.of("session-complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].text, "Encode session complete. Successfully encoded 3 movies.");
    // One clearing as each of the three movies starts and one in the final reset.
    EXPECT_EQ(recorder.of("frames-clear").size(), 4u);
    for (const char* name : {"a.kvc", "b.kvc", "c.kvc"}) {
        KvcReader reader;
        EXPECT_EQ(reader.inspect(path(name)), KvcError::None) << name << ": " << reader.info().message;
    }
}

TEST_F(TranscodeThreadTest, FailingMovieIsCountedAndTheSessionGoesOn)
{
    SyntheticMovie broken;
    // A negative result makes Transcoder::openMovie give up before the encoder is opened.
    broken.openResult = -13001;
    addJob("broken.mov", broken);
    addJob("fine.mov", SyntheticMovie());
    runSession();

    // The errors run from the inside out: the importer's own code, then the transcoder's -10001,
    // then the session's line naming the movie. The second movie's lines show that nothing of the
    // failure carries over.
    EXPECT_EQ(recorder.log(),
              (std::vector<std::string>{"I: Encoding '" + path("broken.mov") + "'...\n",
                                        "E: Couldn't open movie (-13001).\n", "E: Couldn't open importer (-10001).\n",
                                        "E: Couldn't open movie with importer '" + path("broken.mov") + "'.\n",
                                        "I: Encoding '" + path("fine.mov") + "'...\n",
                                        "I: Successfully encoded '" + path("fine.mov") + "'.\n"}));
    const auto complete = recorder.of("session-complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].text,
              "Encode session complete. Successfully encoded 1 movie with 1 failure. Please see log for details.");
    // The summary event carries the number of failed movies as its value.
    EXPECT_EQ(complete[0].value, 1);
}

TEST_F(TranscodeThreadTest, SummaryTexts)
{
    struct Case {
        int good, bad;
        const char* text;
    };
    for (const Case c : {Case{0, 1,
                              "Encode session complete. Successfully encoded 0 movies with 1 failure. Please see "
                              "log for details."},
                         Case{1, 2,
                              "Encode session complete. Successfully encoded 1 movie with 2 failures. Please "
                              "see log for details."},
                         Case{2, 0, "Encode session complete. Successfully encoded 2 movies."}}) {
        SCOPED_TRACE(c.text);
        // Has to come before the list is cleared, since it frees the jobs through that list.
        TearDown();
        payload.jobs.clear();
        movies.clear();
        made = 0;
        recorder.events.clear();
        SetUp();
        for (int i = 0; i < c.good + c.bad; ++i) {
            SyntheticMovie movie;
            movie.frames = 1;
            movie.audio = false;
            // The failing movies come first, so the good ones are reached only if the session goes
            // on after a failure. With 1 good and 2 bad, m0 and m1 fail and m2 is encoded.
            if (i < c.bad)
                movie.openResult = -1;
            addJob("m" + std::to_string(i) + ".mov", movie);
        }
        runSession();
        const auto complete = recorder.of("session-complete");
        ASSERT_EQ(complete.size(), 1u);
        EXPECT_EQ(complete[0].text, c.text);
        EXPECT_EQ(complete[0].value, c.bad);
    }
}

TEST(SessionSummary, SaysWhatBecameOfEveryMovieAndFile)
{
    struct Case {
        // The values stand for encoded, failed, refused and left out, then whether the session was
        // stopped. So {2, 1, 0, 3, true} reads as 2 movies with 1 failure and 3 left out.
        SessionTally tally;
        const char* text;
    };
    // The pointer to the log appears with failures or refused files. Movies left out do not call
    // for it by themselves, as the last case shows.
    const Case cases[] = {
        {{1, 0, 0, 0, false}, "Encode session complete. Successfully encoded 1 movie."},
        {{0, 0, 0, 0, false}, "Encode session complete. Successfully encoded 0 movies."},
        {{4, 0, 1, 0, false},
         "Encode session complete. Successfully encoded 4 movies, 1 file refused. Please see log for details."},
        {{1, 1, 2, 0, false},
         "Encode session complete. Successfully encoded 1 movie with 1 failure, 2 files refused. Please see log for "
         "details."},
        {{0, 0, 3, 0, false},
         "Encode session complete. Successfully encoded 0 movies, 3 files refused. Please see log for details."},
        {{2, 1, 0, 3, true},
         "Encode session stopped. Successfully encoded 2 movies with 1 failure, 3 movies left out. "
         "Please see log for details."},
        {{1, 0, 0, 1, true}, "Encode session stopped. Successfully encoded 1 movie, 1 movie left out."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionSummary(c.tally), c.text);
}

TEST_F(TranscodeThreadTest, SessionWithoutMoviesPostsResetsAndSummary)
{
    runSession();
    // Five reset events and the summary. No movie starts, so the clearing of the previews that
    // opens a movie is absent.
    ASSERT_EQ(recorder.events.size(), 6u);
    expectResetTail(1);
    EXPECT_EQ(recorder.events.back().kind, "session-complete");
    EXPECT_EQ(recorder.events.back().text, "Encode session complete. Successfully encoded 0 movies.");
    EXPECT_EQ(recorder.events.back().value, 0);
}

TEST_F(TranscodeThreadTest, CancellingTheSecondOfThreeMovies)
{
    for (int phaseIsVideo : {0, 1}) {
        SCOPED_TRACE(phaseIsVideo ? "during video" : "during audio");
        TearDown();
        payload.jobs.clear();
        movies.clear();
        made = 0;
        recorder.events.clear();
        // The previous pass left the flag raised, and the next session would see it as a stop.
        payload.quit = false;
        SetUp();
        addJob("one.mov", SyntheticMovie());
        SyntheticMovie second;
        second.ownThread = true;
        // Indices count from 0, so this raises the flag after the second audio delivery.
        // Transcoder::run then returns before it adds any track to the file.
        second.afterDelivery = [this, phaseIsVideo](char phase, int index) {
            if (!phaseIsVideo && phase == 'a' && index == 1)
                payload.quit = true;
        };
        // In the video phase the stop comes once the second movie's second
        // picture is shown: the movie ends with the last picture shown (the
        // second, or the third when the encoder had begun it while the
        // second's previews were made); the pictures the importer converted
        // further ahead are not encoded.
        StoppingPane pane;
        pane.quit = &payload.quit;
        // The first movie shows its 10 pictures, so the 12th shown is the second picture of the
        // second movie. In the audio pass 0 keeps the pane from stopping anything.
        pane.stopAt = phaseIsVideo ? SyntheticMovie().frames + 2 : 0;
        payload.preview.compressedPane = &pane;
        addJob("two.mov", second);
        addJob("three.mov", SyntheticMovie());
        runSession();
        // The pane lives only for this pass, so the payload must not keep pointing to it.
        payload.preview.compressedPane = nullptr;

        EXPECT_EQ(made, 2u) << "the third movie is never started";
        const std::vector<std::string> log = recorder.log();
        ASSERT_GE(log.size(), 3u);
        // Transcoder logs what became of the partial file while it ends the movie, so this line
        // precedes the session's own two.
        EXPECT_EQ(log[log.size() - 3], "I: Kept the partial file of the stopped movie as '" + path("two.kvc") + "'.\n");
        EXPECT_EQ(log[log.size() - 2], "W: User canceled operation.\n");
        EXPECT_EQ(log.back(), "E: Failed to encode '" + path("two.mov") + "'.\n");
        // A cancelled session posts no summary, which is why the reset events are the very last
        // ones here.
        EXPECT_TRUE(recorder.of("session-complete").empty());
        expectResetTail(0);
        EXPECT_EQ(recorder.values("progress-total").back(), 0);
        EXPECT_EQ(recorder.values("progress-current").back(), 0);

        // With no earlier file the partial one takes the output's name; its
        // header states what it holds: frames of 1/25 s, or nothing.
        KvcReader reader;
        ASSERT_EQ(reader.inspect(path("two.kvc")), KvcError::None) << reader.info().message;
        // The video track is added only after the audio phase, so a stop during audio leaves a
        // file without one.
        EXPECT_EQ(reader.info().videoTracks.size(), phaseIsVideo ? 1u : 0u);
        const uint64_t packets = reader.info().packets.count;
        if (phaseIsVideo) {
            EXPECT_TRUE(packets == 2u || packets == 3u) << packets;
            // Takes off the first movie's 10 pictures: 12 shown means 2 packets, 13 means 3.
            EXPECT_EQ(packets, static_cast<uint64_t>(pane.shown - SyntheticMovie().frames))
                << "the last picture shown is the last one written";
        } else {
            EXPECT_EQ(packets, 0u);
        }
        // A frame of 1/25 s is 400000 units of 100 ns, so 2 packets make 800000. The unary plus
        // passes a copy of the field, as the macro takes its arguments by reference.
        EXPECT_EQ(+reader.info().header.duration_100ns, static_cast<int64_t>(packets) * 400000);
        EXPECT_EQ(folderListing(dir), "one.kvc two.kvc") << "no temporary file is left";
    }
}

TEST_F(TranscodeThreadTest, UnavailableImporterFailsEveryMovie)
{
    payload.importer = IMPORTER_QUICKTIME;
    // A maker that returns a null decoder stands for an importer that can't be had.
    setImporterMaker(IMPORTER_QUICKTIME, [](SessionEventHandler&) { return std::shared_ptr<Decoder>(); });
    addJob("a.mov", SyntheticMovie());
    addJob("b.mov", SyntheticMovie());
    {
        // The transcoder asserts its importer, then tolerates its absence; on
        // the session's thread.
        ExpectedAsserts asserts(ExpectedAsserts::AnyThread);
        runSession();
        // One assertion for each movie, raised in the Transcoder constructor; openMovie then
        // reports the missing importer as an ordinary failure.
        EXPECT_EQ(asserts.messages.size(), 2u);
    }
    // TearDown takes out only the test importer's maker, so this one has to be removed here.
    setImporterMaker(IMPORTER_QUICKTIME, nullptr);

    EXPECT_EQ(recorder.log(), (std::vector<std::string>{
                                  "I: Encoding '" + path("a.mov") + "'...\n", "E: Importer is invalid (-10000).\n",
                                  "E: Couldn't open movie with importer '" + path("a.mov") + "'.\n",
                                  "I: Encoding '" + path("b.mov") + "'...\n", "E: Importer is invalid (-10000).\n",
                                  "E: Couldn't open movie with importer '" + path("b.mov") + "'.\n"}));
    const auto complete = recorder.of("session-complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].value, 2);
}

TEST_F(TranscodeThreadTest, ADeviceIsNeverTakenForAnOutputFile)
{
    // A full device (like /dev/full) would take the movie and lose it; a
    // file renamed over it would replace the device. Refused before anything
    // is written.
    const std::string device = makeFullDevice(testDirectory("device"));
    if (device.empty())
        GTEST_SKIP() << "only root may make the device";
    SyntheticMovie movie;
    movie.audio = false;
    addJob("full.mov", movie);
    // Puts the device in place of the output path that addJob set up.
    payload.jobs[0]->options->path = wxString::FromUTF8(device);
    runSession();
    // The refusal comes while the encoder is opened, so no track has been encoded and the movie
    // fails with the open errors alone.
    EXPECT_EQ(recorder.log(), (std::vector<std::string>{
                                  "I: Encoding '" + path("full.mov") + "'...\n",
                                  "E: Couldn't write output file '" + device + "': Not a regular file.\n",
                                  "E: Couldn't create kiln compressor (-21006).\n",
                                  "E: Couldn't open Kiln encoder (-10002).\n",
                                  "E: Couldn't open movie with importer '" + path("full.mov") + "'.\n",
                              }));
    EXPECT_EQ(recorder.of("session-complete").at(0).value, 1);
    struct stat status;
    ASSERT_EQ(stat(device.c_str(), &status), 0);
    // Still a character device, so no regular file was renamed over it.
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(TranscodeThreadTest, AFileWhoseLastBytesCannotBeWrittenIsAFailureThatLeavesNoFile)
{
    SyntheticMovie movie;
    movie.frames = 8;
    addJob("clip.mov", movie);
    // Realtime encoding adapts to how fast it runs, so two runs can differ in
    // size; good quality writes the same bytes every time.
    payload.jobs[0]->options->quality = QUALITY_BALANCED;
    // This first run only measures how large the complete file is.
    runSession();
    ASSERT_EQ(recorder.log().back(), "I: Successfully encoded '" + path("clip.mov") + "'.\n");
    const auto full = std::filesystem::file_size(path("clip.kvc"));
    std::filesystem::remove(path("clip.kvc"));

    // The same session again, where the file may grow to 20 bytes under the
    // size it needs: everything but the last bytes gets written.
    recorder.events.clear();
    // The job and its movie stay in their lists, so the count must restart for the importer to get
    // the same movie again.
    made = 0;
    // The limit is set in a child so that it does not bind the rest of the tests. Events recorded
    // there do not reach this process, hence the text that is returned.
    const std::string report = inChild([&] {
        limitFileSize(static_cast<long long>(full) - 20);
        runSession();
        std::string text;
        for (const std::string& line : recorder.log())
            text += line;
        for (const RecordedEvent& event : recorder.of("session-complete"))
            text += event.text.utf8_string() + "\n";
        return text;
    });
    // The failure shows only when the file is finished, after every picture was encoded.
    // Transcoder::transcode then closes the encoder, which removes the unfinished output.
    EXPECT_EQ(report, "I: Encoding '" + path("clip.mov") +
                          "'...\n"
                          "E: Couldn't write output file '" +
                          path("clip.kvc") +
                          "': File too large.\n"
                          "E: Couldn't finish kiln file (-21019).\n"
                          "E: Couldn't finish output file (-10012).\n"
                          "E: Failed to encode '" +
                          path("clip.mov") +
                          "'.\n"
                          "Encode session complete. Successfully encoded 0 movies with 1 failure. Please see log for "
                          "details.\n");
    EXPECT_EQ(folderListing(dir), "") << "the broken file is removed, not left to fill the disk";
}

TEST_F(TranscodeThreadTest, AStoppedOrFailedMovieNeverDestroysAnEarlierCompleteFile)
{
    // Each case encodes clip.mov again over a complete clip.kvc (or where
    // there is none) and ends early. A stop keeps the partial file only where
    // no file had the name; a failure leaves nothing of its own.
    struct Case {
        const char* name;
        // Whether a complete clip.kvc is already in the folder when the movie is encoded.
        bool earlier;
        char stopPhase; // 'a' or 'v': stopped after the second delivery of that phase
        // A negative value makes the decoding of the video fail; 0 lets it succeed.
        int decodeVideoResult;
        long long sizeLimit; // > 0: writes past this size fail, as on a full disk
        // Whether the log must say that the earlier file was kept. Only a stop says so; a failure
        // removes its own output without that line.
        bool keptLine;
    };
    const Case cases[] = {
        {"stopped in the audio phase", true, 'a', 0, 0, true},
        {"stopped in the video phase", true, 'v', 0, 0, true},
        {"video can't be decoded", true, 0, -12004, 0, false},
        {"disk full", true, 0, 0, 2000, false},
        {"video can't be decoded, no earlier file", false, 0, -12004, 0, false},
        {"disk full, no earlier file", false, 0, 0, 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        payload.jobs.clear();
        movies.clear();
        made = 0;
        recorder.events.clear();
        payload.quit = false;
        SetUp();

        // The earlier file: another movie's bytes, complete.
        std::string earlier;
        if (c.earlier) {
            SyntheticMovie first;
            first.frames = 6;
            addJob("clip.mov", first);
            runSession();
            ASSERT_EQ(recorder.log().back(), "I: Successfully encoded '" + path("clip.mov") + "'.\n");
            std::ifstream in(path("clip.kvc"), std::ios::binary);
            earlier.assign(std::istreambuf_iterator<char>(in), {});
            ASSERT_GT(earlier.size(), 88u);
            // Starts the fixture afresh so that the next job is again the first one and gets the
            // first movie of the list.
            TearDown();
            payload.jobs.clear();
            movies.clear();
            made = 0;
            recorder.events.clear();
            SetUp(); // a fresh folder: put the earlier file back into it
            // The stream is a temporary that is closed at the end of this statement, so the bytes
            // are in the file before the next session runs.
            std::ofstream(path("clip.kvc"), std::ios::binary) << earlier;
        }

        SyntheticMovie again;
        again.width = 160;
        again.height = 120;
        // More pictures than the earlier movie's 6, so an output put in its place would not pass
        // for the old file.
        again.frames = 20;
        again.ownThread = true;
        again.decodeVideoResult = c.decodeVideoResult;
        again.audio = c.sizeLimit == 0; // a full disk met in the middle of the video
        const char stopPhase = c.stopPhase;
        again.afterDelivery = [this, stopPhase](char phase, int index) {
            // A stopPhase of 0 equals neither 'a' nor 'v', so the failure cases never raise the
            // flag.
            if (phase == stopPhase && index == 1)
                payload.quit = true;
        };
        addJob("clip.mov", again);

        std::string log;
        if (c.sizeLimit > 0) {
            log = inChild([&] {
                limitFileSize(c.sizeLimit);
                runSession();
                std::string text;
                for (const std::string& line : recorder.log())
                    text += line;
                return text;
            });
        } else {
            runSession();
            for (const std::string& line : recorder.log())
                log += line;
        }
        // Holds for stopped movies too: the session reports a cancelled movie as not encoded.
        EXPECT_NE(log.find("E: Failed to encode '" + path("clip.mov") + "'.\n"), std::string::npos) << log;
        if (c.sizeLimit > 0) {
            EXPECT_NE(log.find("E: Couldn't write output file '" + path("clip.kvc") + "': File too large.\n"),
                      std::string::npos)
                << log;
        }
        if (c.keptLine) {
            EXPECT_NE(log.find("I: Kept the earlier file '" + path("clip.kvc") +
                               "'; the partial file of the stopped movie was removed.\n"),
                      std::string::npos)
                << log;
        }

        if (c.earlier) {
            // The listing shows that the partial output is gone as well, under whatever name it
            // was written.
            EXPECT_EQ(folderListing(dir), "clip.kvc");
            std::ifstream in(path("clip.kvc"), std::ios::binary);
            const std::string now(std::istreambuf_iterator<char>(in), {});
            // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the
            // binary contents.
            EXPECT_TRUE(now == earlier) << "the earlier file was changed: " << now.size() << " bytes, were "
                                        << earlier.size();
        } else {
            EXPECT_EQ(folderListing(dir), "") << "a failed movie leaves no file";
        }
    }
}

} // namespace
