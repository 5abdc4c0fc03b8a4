// kilnenc with odd inputs as users meet them: batch lists edited by hand or
// naming what is no longer a movie file, and file names holding bytes that
// are not UTF-8 or characters a terminal would act on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "compressor/kvcreader.h"
#include "core/batchlist.h"
#include "moviecheck.h"

namespace {

std::string buildDir()
{
    const char* build = std::getenv("KILN_BUILD_DIR");
    return build ? build : ".";
}

std::string fixture(const std::string& name)
{
    return buildDir() + "/fixtures/" + name;
}

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs kilnenc in `directory`; a run that would hang is ended after a minute
// (status 124) so that the test fails instead of waiting for ever.
Outcome kilnencIn(const std::string& directory, const std::string& arguments)
{
    Outcome run;
    const std::string program = std::filesystem::absolute(buildDir() + "/bin/kilnenc").string();
    run.output = runCommand("(cd " + shellQuote(directory) + " && timeout -s KILL 60 " + shellQuote(program) + " " +
                                arguments + " 2>&1)",
                            &run.status);
    return run;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Saves a batch list of movies copied into `dir` with kilnenc itself.
void saveList(const std::string& dir, const std::vector<std::string>& movies, const std::string& list)
{
    std::string arguments = "--quality fast --no-encode --save-batch " + shellQuote(list);
    for (const std::string& movie : movies) {
        std::filesystem::copy_file(fixture("video_only.mkv"), dir + "/" + movie);
        arguments += " " + shellQuote(movie);
    }
    const Outcome save = kilnencIn(dir, arguments);
    ASSERT_EQ(save.status, 0) << save.output;
}

TEST(KilnencPaths, AFifoNamedInABatchListFailsAtOnceAndTheSessionGoesOn)
{
    for (const char* importer : {"directshow", "quicktime"}) {
        SCOPED_TRACE(importer);
        const std::string dir = testDirectory(std::string("fifo-") + importer);
        ASSERT_NO_FATAL_FAILURE(saveList(dir, {"a.mkv", "b.mkv"}, "batch.kbl"));
        // The first movie was replaced by a FIFO nobody writes to.
        std::filesystem::remove(dir + "/a.mkv");
        ASSERT_EQ(mkfifo((dir + "/a.mkv").c_str(), 0600), 0);

        const Outcome run = kilnencIn(dir, std::string("--importer ") + importer + " batch.kbl");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "Input '" + dir + "/a.mkv' is a FIFO, not a movie file (-11000).\n"))
            << run.output;
        EXPECT_TRUE(contains(run.output, "Failed to encode '" + dir + "/a.mkv'.\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/b.mkv'.\n")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir + "/a.kvc"));
        KvcReader kvc;
        EXPECT_EQ(kvc.inspect(dir + "/b.kvc"), KvcError::None) << kvc.info().message;
    }
}

TEST(KilnencPaths, BatchListValuesOutOfRangeFailTheirMovieAndRoundTripUnchanged)
{
    const std::string dir = testDirectory("ranges");
    ASSERT_NO_FATAL_FAILURE(saveList(dir, {"a.mkv", "b.mkv", "c.mkv"}, "made.kbl"));

    // Edited by hand: no bit rate for the first movie, a sample rate of 1 Hz
    // for the second.
    BatchList list;
    std::vector<batchJob*> jobs;
    ASSERT_EQ(list.load(wxString::FromUTF8(dir + "/made.kbl"), jobs), 0);
    ASSERT_EQ(jobs.size(), 3u);
    jobs[0]->options->bitrate = 0;
    jobs[1]->options->sampleRate = 1;
    ASSERT_EQ(list.save(wxString::FromUTF8(dir + "/edited.kbl"), jobs), 0);
    for (batchJob* job : jobs)
        delete job;
    std::ofstream(dir + "/a.kvc") << "an earlier movie";

    const Outcome run = kilnencIn(dir, "edited.kbl");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "Unsupported video bitrate 0: must be from 1000 to 10000 kbps (-11001).\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "Unsupported audio sample rate 1: must be 22050, 44100 or 48000 (-11001).\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/c.mkv'.\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded 1 movies with 2 failures.")) << run.output;
    EXPECT_EQ(readFile(dir + "/a.kvc"), "an earlier movie");
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.kvc"));
    KvcReader kvc;
    EXPECT_EQ(kvc.inspect(dir + "/c.kvc"), KvcError::None) << kvc.info().message;

    // Loading and saving keep the values as they are.
    const Outcome copy = kilnencIn(dir, "--no-encode --save-batch copy.kbl edited.kbl");
    ASSERT_EQ(copy.status, 0) << copy.output;
    EXPECT_EQ(readFile(dir + "/copy.kbl"), readFile(dir + "/edited.kbl"));
}

TEST(KilnencPaths, ANameThatIsNotUtf8IsRefusedNotReplacedByTheFolder)
{
    const std::string dir = testDirectory("bytes");
    std::filesystem::copy_file(fixture("video_only.mkv"), dir + "/other.mkv");
    std::filesystem::copy_file(fixture("video_only.mkv"), dir + "/bad\xff" "name.mkv");

    const Outcome movie = kilnencIn(dir, "--no-encode --save-batch x.kbl " + shellQuote("bad\xff" "name.mkv"));
    EXPECT_EQ(movie.status, 2) << movie.output;
    EXPECT_TRUE(contains(movie.output, "kilnenc: the file name 'bad\\xffname.mkv' is not valid UTF-8")) << movie.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.kbl")) << "nothing saved, least of all the folder's movies";

    const Outcome list = kilnencIn(dir, "--no-encode --save-batch " + shellQuote("list\xfe.kbl") + " other.mkv");
    EXPECT_EQ(list.status, 2) << list.output;
    EXPECT_TRUE(contains(list.output, "kilnenc: the --save-batch name 'list\\xfe.kbl' is not valid UTF-8"))
        << list.output;
    EXPECT_FALSE(contains(list.output, "would do nothing")) << list.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/list\xfe.kbl"));
}

TEST(KilnencPaths, ControlCharactersInNamesAreShownEscaped)
{
    const std::string dir = testDirectory("controls");
    const std::string name = "clip\x1b]0;owned\x07\x1b[2J\nsecond line.mkv";
    std::filesystem::copy_file(fixture("video_only.mkv"), dir + "/" + name);
    std::ofstream(dir + "/note\rtext.txt") << "not a movie";

    const Outcome run = kilnencIn(dir, "--quality fast " + shellQuote(dir));
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string shown = "clip\\x1b]0;owned\\x07\\x1b[2J\\nsecond line.mkv";
    EXPECT_TRUE(contains(run.output, "Encoding '" + dir + "/" + shown + "'...\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/" + shown + "'.\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Encoding movie 1 of 1 (" + shown + ")...")) << run.output;
    EXPECT_TRUE(contains(run.output, "'" + dir + "/note\\rtext.txt' doesn't seem to be an importable movie.\n"))
        << run.output;
    EXPECT_FALSE(contains(run.output, "\x1b")) << run.output;
    EXPECT_FALSE(contains(run.output, "\x07")) << run.output;
    EXPECT_FALSE(contains(run.output, "\r")) << run.output;
    // The movie itself was found and encoded under its real name.
    KvcReader kvc;
    EXPECT_EQ(kvc.inspect(dir + "/clip\x1b]0;owned\x07\x1b[2J\nsecond line.kvc"), KvcError::None)
        << kvc.info().message;
}

} // namespace
