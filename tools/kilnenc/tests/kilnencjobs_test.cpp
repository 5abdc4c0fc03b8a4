// kilnenc --jobs N: several movies of one batch encoded at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "compressor/kvcreader.h"
#include "kilnencrun.h"
#include "scratchdir.h"
#include "testpaths.h"

namespace {

// Runs kilnenc with --jobs on batches of several movies and checks what must still hold when they
// are encoded side by side. Each movie keeps its own lines, marked with its place in the batch as
// in "[2/3 b.avi]", a failure stays with its movie, two movies with one output take turns, and a
// stop reaches every running movie. The tests fill a scratch folder through copyFixture, run the
// program, and compare its text with the packets that packetsOf or KvcReader finds in the written
// files.
void copyFixture(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(fixturePath(from), to);
}

uint64_t packetsOf(const std::string& kvc)
{
    KvcReader reader;
    // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and so can't be
    // used in a function that returns one. After a failure the count is still returned and the
    // caller goes on.
    EXPECT_EQ(reader.inspect(kvc), KvcError::None) << kvc << ": " << reader.info().message;
    EXPECT_TRUE(reader.info().valid) << kvc;
    return reader.info().packets.count;
}

TEST(KilnencJobs, EveryMovieOfTheBatchIsEncodedWithItsOwnLines)
{
    const std::string dir = testDirectory("jobs");
    struct Movie {
        const char* fixture;
        const char* name;
        uint64_t frames;
    };
    // The names run from a to d so that their order in the folder is the order of this table,
    // which the tags below rely on. The last number is the count of frames, with one packet
    // expected for each.
    const Movie movies[] = {{"basic.mp4", "a.mp4", 50},
                            {"mono_pcm.avi", "b.avi", 38},
                            {"odd_161x91.webm", "c.webm", 25},
                            {"video_only.mkv", "d.mkv", 25}};
    for (const Movie& m : movies)
        copyFixture(m.fixture, dir + "/" + m.name);

    // Three jobs for four movies, so one has to wait until another has ended.
    const KilnencRun run = kilnenc("--jobs 3 --quality fast " + shellQuote(dir));
    const std::string& output = run.output;
    ASSERT_EQ(run.status, 0) << output;
    EXPECT_TRUE(contains(output, "Encode session complete. Successfully encoded 4 movies.\n")) << output;
    EXPECT_FALSE(contains(output, "\033")) << "no control codes when not on a terminal";
    for (size_t i = 0; i < 4; ++i) {
        const Movie& m = movies[i];
        // For the first movie this is "[1/4 a.mp4] ", with the space that parts it from the text
        // of the line.
        const std::string tag = "[" + std::to_string(i + 1) + "/4 " + m.name + "] ";
        const std::string path = dir + "/" + m.name;
        EXPECT_TRUE(contains(output, tag + "Encoding '" + path + "'...\n")) << output;
        EXPECT_TRUE(contains(output, tag + "Successfully encoded '" + path + "'.\n")) << output;
        // The progress line is looked for without the tag's last space, as in "[  0%] [1/4
        // a.mp4]".
        EXPECT_TRUE(contains(output, "[  0%] " + tag.substr(0, tag.size() - 1))) << "a progress line of its own\n"
                                                                                 << output;
        const std::string stem = std::string(m.name).substr(0, std::string(m.name).rfind('.'));
        EXPECT_EQ(packetsOf(dir + "/" + stem + ".kvc"), m.frames) << m.name;
    }
}

TEST(KilnencJobs, AFailedMovieIsCountedAndTheOthersGoOn)
{
    const std::string dir = testDirectory("jobs-failure");
    copyFixture("basic.mp4", dir + "/a.mp4");
    copyFixture("mono_pcm.avi", dir + "/b.avi");
    copyFixture("odd_161x91.webm", dir + "/c.webm");
    const std::string list = dir + "/batch.kbl";
    const KilnencRun saved = kilnenc("--no-encode --save-batch " + shellQuote(list) + " " + shellQuote(dir));
    ASSERT_EQ(saved.status, 0) << saved.output;
    // The batch list still names it; the movie is gone when the batch runs.
    std::filesystem::remove(dir + "/b.avi");

    const KilnencRun run = kilnenc("--jobs 2 --quality fast " + shellQuote(list));
    const std::string& output = run.output;
    EXPECT_EQ(run.status, 1) << output;
    // The failed movie keeps its number in the batch, 2 of 3, and the two others are still counted
    // as encoded.
    EXPECT_TRUE(contains(output, "[2/3 b.avi] Couldn't open movie with importer '" + dir + "/b.avi'.\n")) << output;
    EXPECT_TRUE(contains(output, "Encode session complete. Successfully encoded 2 movies with 1 failure. Please see "
                                 "log for details.\n"))
        << output;
    // Whole files of 50 and 25 packets: the failure beside them cut neither short.
    EXPECT_EQ(packetsOf(dir + "/a.kvc"), 50u);
    EXPECT_EQ(packetsOf(dir + "/c.kvc"), 25u);
}

// One file, whatever names lead to it: the same folder, or the folder and a
// link to it. The later movie waits and its file is the one kept, whole.
TEST(KilnencJobs, TwoMoviesWritingOneFileDoNotRunTogether)
{
    struct Case {
        const char* name;
        const char* secondFolder; // where the second movie is named, "real" or a link to it
    };
    for (const Case& c : {Case{"one folder", "real"}, Case{"a link to the folder", "link"}}) {
        SCOPED_TRACE(c.name);
        // Both rounds use the same folder name and count on testDirectory to hand it over empty:
        // making the link or copying a fixture over an existing one would throw.
        const std::string dir = testDirectory("jobs-same-output");
        std::filesystem::create_directory(dir + "/real");
        std::filesystem::create_directory_symlink(dir + "/real", dir + "/link");
        copyFixture("basic.mp4", dir + "/real/clip.mp4");
        copyFixture("odd_161x91.webm", dir + "/real/clip.webm");
        const std::string first = dir + "/real/clip.mp4";
        const std::string second = dir + "/" + c.secondFolder + "/clip.webm";
        const KilnencRun run = kilnenc("--jobs 2 --quality fast " + shellQuote(first) + " " + shellQuote(second));
        const std::string& output = run.output;
        ASSERT_EQ(run.status, 0) << output;
        // The warning names the output the way the second movie was given, through the link in the
        // second case, though the file is the same one.
        const std::string secondOutput = dir + "/" + c.secondFolder + "/clip.kvc";
        EXPECT_TRUE(contains(output, "'" + first + "' and '" + second + "' both write '" + secondOutput +
                                         "': only the later will be kept.\n"))
            << output;
        // The later movie's file, whole: the earlier one had ended before it began.
        const size_t firstDone = output.find("[1/2 clip.mp4] Successfully encoded");
        const size_t secondStart = output.find("[2/2 clip.webm] Encoding '");
        // Both positions must be found before they are compared. npos is the largest value, so a
        // missing second line would pass the comparison below.
        ASSERT_NE(firstDone, std::string::npos) << output;
        ASSERT_NE(secondStart, std::string::npos) << output;
        EXPECT_LT(firstDone, secondStart) << output;
        // 25 packets, and the width of 161 below, belong to clip.webm. The 50 packets of clip.mp4
        // would mean that the earlier movie's file was kept.
        EXPECT_EQ(packetsOf(dir + "/real/clip.kvc"), 25u);
        KvcReader reader;
        ASSERT_EQ(reader.inspect(dir + "/real/clip.kvc"), KvcError::None);
        ASSERT_EQ(reader.info().videoTracks.size(), 1u);
        EXPECT_EQ(+reader.info().videoTracks[0].header.width, 161u);
    }
}

TEST(KilnencJobs, InterruptStopsEveryRunningMovieAndStartsNoMore)
{
    const std::string dir = testDirectory("jobs-interrupt");
    // 20 seconds at 25 frames a second are 500 frames, enough for the signal to find both long
    // movies unfinished.
    const CommandResult made =
        runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=320x240:r=25:d=20 -f lavfi -i sine=d=20 "
                   "-c:v libx264 -preset ultrafast -c:a aac " +
                   shellQuote(dir + "/a.mkv"));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::filesystem::copy_file(dir + "/a.mkv", dir + "/b.mkv");
    // The short movie is third in a batch with two jobs, so it is still waiting when the stop
    // comes.
    copyFixture("basic.mp4", dir + "/c.mp4");

    const StoppedRun run = kilnencStopped({"--jobs", "2", "--quality", "fast", dir}, {SIGINT});
    const std::string& text = run.text;
    ASSERT_TRUE(run.interrupted) << text;
    ASSERT_TRUE(run.exited) << text;
    EXPECT_EQ(run.exitStatus, 1) << text;
    for (const char* tag : {"[1/3 a.mkv] ", "[2/3 b.mkv] "}) {
        EXPECT_TRUE(contains(text, std::string(tag) + "User canceled operation.\n")) << tag << "\n" << text;
        // In "[1/3 a.mkv] " the character at index 5 is the letter of the movie, which is also the
        // name of its output before .kvc.
        const std::string stem = std::string(tag).substr(5, 1);
        KvcReader kvc;
        EXPECT_EQ(kvc.inspect(dir + "/" + stem + ".kvc"), KvcError::None) << stem << ": " << kvc.info().message;
        // A whole movie would have 20 x 25 = 500 packets.
        EXPECT_LT(kvc.info().packets.count, 500u) << stem << " stopped part way";
    }
    EXPECT_FALSE(contains(text, "[3/3 c.mp4]")) << "no movie starts after the stop\n" << text;
    EXPECT_FALSE(std::filesystem::exists(dir + "/c.kvc"));
    // The counts cover the whole batch: two stopped movies as failures and the one that had not
    // begun as left out, 2 + 1 = 3.
    EXPECT_TRUE(contains(text, "\nEncode session stopped. Successfully encoded 0 movies with 2 failures, 1 movie "
                               "left out. Please see log for details.\n"))
        << text;
    EXPECT_FALSE(contains(text, "Encode session complete")) << text;
}

} // namespace
