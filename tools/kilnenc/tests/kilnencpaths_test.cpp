// kilnenc with odd inputs as users meet them: batch lists edited by hand or
// naming what is no longer a movie file, and file names holding bytes that
// are not UTF-8 or characters a terminal would act on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "compressor/kvcreader.h"
#include "core/batchlist.h"
#include "files.h"
#include "kilnencrun.h"
#include "scratchdir.h"
#include "testpaths.h"

namespace {

// Saves a batch list of movies copied into `dir` with kilnenc itself.
void saveList(const std::string& dir, const std::vector<std::string>& movies, const std::string& list)
{
    // --no-encode makes the run write the list and nothing else. The names are relative, so they
    // resolve only because kilnenc is run in dir.
    std::string arguments = "--quality fast --no-encode --save-batch " + shellQuote(list);
    for (const std::string& movie : movies) {
        // copy_file throws if the target exists, so the names given for one folder must differ.
        std::filesystem::copy_file(fixturePath("video_only.mkv"), dir + "/" + movie);
        arguments += " " + shellQuote(movie);
    }
    const KilnencRun save = kilnencIn(dir, arguments);
    // A failed ASSERT only leaves this helper, not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE, to stop before they work on a list that was never
    // written.
    ASSERT_EQ(save.status, 0) << save.output;
}

// Opening a FIFO for reading normally blocks until a writer appears, so an importer that simply
// opened its input would hang here and hold up the whole session.
TEST(KilnencPaths, AFifoNamedInABatchListFailsAtOnceAndTheSessionGoesOn)
{
    // The importers open movies by different routes, so both must be kept away from the FIFO. Each
    // gets its own folder, as the run leaves files behind.
    for (const char* importer : {"directshow", "quicktime"}) {
        SCOPED_TRACE(importer);
        const std::string dir = testDirectory(std::string("fifo-") + importer);
        ASSERT_NO_FATAL_FAILURE(saveList(dir, {"a.mkv", "b.mkv"}, "batch.kbl"));
        // The first movie was replaced by a FIFO nobody writes to.
        std::filesystem::remove(dir + "/a.mkv");
        // The FIFO takes the movie's name after the list was saved, so the list itself is still
        // well formed.
        ASSERT_EQ(mkfifo((dir + "/a.mkv").c_str(), 0600), 0);

        const KilnencRun run = kilnencIn(dir, std::string("--importer ") + importer + " batch.kbl");
        // One failed movie is enough for status 1, even though b.mkv is encoded.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "Input '" + dir + "/a.mkv' is a FIFO, not a movie file (-11000).\n"))
            << run.output;
        EXPECT_TRUE(contains(run.output, "Failed to encode '" + dir + "/a.mkv'.\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/b.mkv'.\n")) << run.output;
        // The failed job must leave no output, not even an empty one; the good job's output must
        // be readable from start to finish as far as inspect checks it.
        EXPECT_FALSE(std::filesystem::exists(dir + "/a.kvc"));
        KvcReader kvc;
        EXPECT_EQ(kvc.inspect(dir + "/b.kvc"), KvcError::None) << kvc.info().message;
    }
}

TEST(KilnencPaths, ABadPathFailsItsMovieWithItsLineAndTheNextMovieIsEncoded)
{
    // Each case spoils one movie of a saved batch list and says the lines
    // its movie must fail with; a good movie follows each spoilt one.
    struct Case {
        const char* name;
        // Spoils the job (and the files it names); returns the lines expected.
        std::function<std::vector<std::string>(batchJob& job, const std::string& dir, const char* importer)> spoil;
    };
    // The lines for an output that cannot be opened: the reason first, then a line that names the
    // movie, not the output. The movie's path is read from the job when this is called.
    const auto failedOutput = [](const std::string& output, const std::string& reason, const batchJob& job) {
        return std::vector<std::string>{"Couldn't write output file '" + output + "': " + reason + ".\n",
                                        "Couldn't open movie with importer '" + job.info->path.utf8_string() + "'.\n"};
    };
    // The lines for an input of the wrong kind. The last one is "Failed to encode", where the
    // other failures end with the importer's line.
    const auto notAFile = [](const std::string& input, const char* kind) {
        return std::vector<std::string>{"Input '" + input + "' is " + kind + ", not a movie file (-11000).\n",
                                        "Failed to encode '" + input + "'.\n"};
    };
    // The lambdas capture by reference, which holds because they run inside this test, while the
    // two helpers above still exist. Each changes the job in memory, the disk or both, and works
    // out its expected lines from the result.
    std::vector<Case> cases = {
        {"output folder is a file",
         [&](batchJob& job, const std::string& dir, const char*) {
             // The temporary stream is closed at the end of this statement, so the file is
             // complete before kilnenc runs. A path that leads through a plain file fails with
             // "Not a directory".
             std::ofstream(dir + "/notes") << "a file, not a folder";
             job.options->path = wxString::FromUTF8(dir + "/notes/out.kvc");
             return failedOutput(dir + "/notes/out.kvc", "Not a directory", job);
         }},
        {"output folder is gone",
         [&](batchJob& job, const std::string& dir, const char*) {
             // The folder was never made. The expected failure also shows that kilnenc does not
             // create missing output folders.
             job.options->path = wxString::FromUTF8(dir + "/gone/out.kvc");
             return failedOutput(dir + "/gone/out.kvc", "No such file or directory", job);
         }},
        {"input deleted after it was added",
         [](batchJob& job, const std::string&, const char* importer) {
             // The job's path stays as it was; only the file behind it goes, so the list names a
             // movie that is no longer there.
             const std::string input = job.info->path.utf8_string();
             std::filesystem::remove(input);
             const std::string importerLine = std::string(importer) == "directshow"
                                                  ? "Couldn't open video grabber (-12001).\n"
                                                  : "Couldn't open movie (-13001).\n";
             // The importer's own lines don't say why; the next one does.
             return std::vector<std::string>{importerLine,
                                             "Couldn't read movie file '" + input + "': No such file or directory.\n",
                                             "Couldn't open movie with importer '" + input + "'.\n"};
         }},
        {"input is a folder",
         [&](batchJob& job, const std::string& dir, const char*) {
             // The folder ends in .mkv, so its name alone cannot give it away; the kind of file
             // has to be checked.
             std::filesystem::create_directory(dir + "/folder.mkv");
             job.info->path = wxString::FromUTF8(dir + "/folder.mkv");
             return notAFile(dir + "/folder.mkv", "a folder");
         }},
        {"input is a device",
         [&](batchJob& job, const std::string&, const char*) {
             // /dev/zero opens without trouble and never ends, so an importer that started to read
             // it might not stop.
             job.info->path = "/dev/zero";
             return notAFile("/dev/zero", "a device");
         }},
    };
    // The superuser writes into any folder: there the folder whose parent is
    // a file stands for an output folder that may not be written.
    if (geteuid() != 0) {
        cases.push_back({"output folder may not be written", [&](batchJob& job, const std::string& dir, const char*) {
                             std::filesystem::create_directory(dir + "/locked");
                             // Mode 0555 lets the folder be listed and entered but not written,
                             // hence "Permission denied".
                             chmod((dir + "/locked").c_str(), 0555);
                             job.options->path = wxString::FromUTF8(dir + "/locked/out.kvc");
                             return failedOutput(dir + "/locked/out.kvc", "Permission denied", job);
                         }});
    }

    for (const char* importer : {"directshow", "quicktime"}) {
        SCOPED_TRACE(importer);
        const std::string dir = testDirectory(std::string("bad-") + importer);
        std::vector<std::string> movies;
        // Bad and good movies alternate, so case i has its job at 2 * i and the good one after it
        // at 2 * i + 1. With three cases the order is bad0, good0, bad1, good1, bad2, good2. The
        // indexes below rely on this.
        for (size_t i = 0; i < cases.size(); ++i) {
            movies.push_back("bad" + std::to_string(i) + ".mkv");
            movies.push_back("good" + std::to_string(i) + ".mkv");
        }
        ASSERT_NO_FATAL_FAILURE(saveList(dir, movies, "made.kbl"));
        BatchList list;
        std::vector<batchJob*> jobs;
        // load returns 0 on success and fills jobs with pointers that this test deletes at the end
        // of the loop.
        ASSERT_EQ(list.load(wxString::FromUTF8(dir + "/made.kbl"), jobs), 0);
        ASSERT_EQ(jobs.size(), 2 * cases.size());
        std::vector<std::vector<std::string>> expected;
        std::vector<std::string> outputs;
        for (size_t i = 0; i < cases.size(); ++i) {
            // Spoiling comes after the list was made from real movies, and before the changed jobs
            // are saved under a second name. The output path is read afterwards, because some
            // cases replace it.
            expected.push_back(cases[i].spoil(*jobs[2 * i], dir, importer));
            outputs.push_back(jobs[2 * i]->options->path.utf8_string());
        }
        ASSERT_EQ(list.save(wxString::FromUTF8(dir + "/spoilt.kbl"), jobs), 0);

        const KilnencRun run = kilnencIn(dir, std::string("--importer ") + importer + " spoilt.kbl");
        EXPECT_EQ(run.status, 1) << run.output;
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            // The movie's own part of the output: from its first line to the next movie's.
            const std::string start = "Encoding '" + jobs[2 * i]->info->path.utf8_string() + "'...\n";
            const std::string next = "Encoding '" + jobs[2 * i + 1]->info->path.utf8_string() + "'...\n";
            const size_t from = run.output.find(start);
            const size_t to = run.output.find(next);
            // Besides finding both lines, this requires the movies to have been started in the
            // order of the list; otherwise the part cut out below would belong to some other
            // movie.
            ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << run.output;
            const std::string part = run.output.substr(from, to - from);
            size_t at = 0;
            for (const std::string& line : expected[i]) {
                // Each search begins after the previous hit, so the lines must come in order,
                // though others may stand between them. After a miss the position stays, and the
                // remaining lines are still checked.
                const size_t found = part.find(line, at);
                EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << part;
                at = found == std::string::npos ? at : found + line.size();
            }
            EXPECT_FALSE(contains(part, "Successfully encoded")) << part;
            EXPECT_FALSE(std::filesystem::exists(outputs[i]));

            const std::string good = dir + "/good" + std::to_string(i) + ".mkv";
            EXPECT_TRUE(contains(run.output, "Successfully encoded '" + good + "'.\n")) << run.output;
            KvcReader kvc;
            EXPECT_EQ(kvc.inspect(dir + "/good" + std::to_string(i) + ".kvc"), KvcError::None) << kvc.info().message;
        }
        // Half of the jobs succeed and half fail: five of each for the superuser, six of each for
        // other users, who also get the locked folder.
        EXPECT_TRUE(contains(run.output, "Encode session complete. Successfully encoded " +
                                             std::to_string(cases.size()) + " movies with " +
                                             std::to_string(cases.size()) + " failures."))
            << run.output;
        for (batchJob* job : jobs)
            delete job;
        // Gives the write permission back, so that the folder can be cleared away later. It was
        // only made when the test does not run as the superuser.
        if (geteuid() != 0)
            chmod((dir + "/locked").c_str(), 0755);
    }
}

// A batch list may name any output: one that is another job's movie or the
// list itself would destroy what is being read. Such a job fails before
// anything is written, whatever name leads to the file; the others go on.
TEST(KilnencPaths, AnOutputThatIsAFileBeingReadIsRefused)
{
    // With two jobs at once b.mkv may be read while a.mkv's job starts, so the refusal must not
    // depend on the jobs running one after another.
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string dir = testDirectory(std::string("destroys-") + jobs);
        ASSERT_NO_FATAL_FAILURE(saveList(dir, {"a.mkv", "b.mkv", "c.mkv"}, "made.kbl"));
        // The link leads back to the folder it is in, so dir/link/spoilt.kbl and dir/spoilt.kbl
        // are one file. Comparing the names as text would miss that.
        std::filesystem::create_directory_symlink(dir, dir + "/link");
        BatchList list;
        std::vector<batchJob*> loaded;
        ASSERT_EQ(list.load(wxString::FromUTF8(dir + "/made.kbl"), loaded), 0);
        ASSERT_EQ(loaded.size(), 3u);
        // The first job would write over the second one's movie, and the third over the list. The
        // second job is left as it was, to show that a movie someone else aimed at is still
        // encoded.
        loaded[0]->options->path = wxString::FromUTF8(dir + "/b.mkv");
        loaded[2]->options->path = wxString::FromUTF8(dir + "/link/spoilt.kbl");
        ASSERT_EQ(list.save(wxString::FromUTF8(dir + "/spoilt.kbl"), loaded), 0);
        for (batchJob* job : loaded)
            delete job;
        // Taken after the save and before the run, as the reference for the comparison at the end.
        const std::string listBytes = readFile(dir + "/spoilt.kbl");

        const KilnencRun run = kilnencIn(dir, std::string("--jobs ") + jobs + " spoilt.kbl");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "Output file '" + dir + "/b.mkv' is the movie '" + dir +
                                             "/b.mkv' of another job of the batch (-11002).\n"))
            << run.output;
        EXPECT_TRUE(contains(run.output, "Failed to encode '" + dir + "/a.mkv'.\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "Output file '" + dir + "/link/spoilt.kbl' is the batch list '" + dir +
                                             "/spoilt.kbl', which is being read (-11002).\n"))
            << run.output;
        EXPECT_TRUE(contains(run.output, "Failed to encode '" + dir + "/c.mkv'.\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/b.mkv'.\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "with 2 failures.")) << run.output;

        // What was read is as it was, and no hidden file was left beside it.
        EXPECT_EQ(readFile(dir + "/spoilt.kbl"), listBytes);
        // Compared inside EXPECT_TRUE, so that a failure prints the short message and not the
        // bytes of two movies.
        EXPECT_TRUE(readFile(dir + "/b.mkv") == readFile(fixturePath("video_only.mkv"))) << "b.mkv was replaced";
        // The full listing also catches files nobody thought to ask for: of the three jobs only
        // b.mkv's has left an output, and a.kvc and c.kvc are absent.
        EXPECT_EQ(folderListing(dir), "a.mkv b.kvc b.mkv c.mkv link made.kbl spoilt.kbl");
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
    // Both values are set in the loaded jobs and written by BatchList, which must store them
    // without correcting them. 0 is below the lowest bit rate, 1000, and 1 is none of the three
    // sample rates.
    jobs[0]->options->bitrate = 0;
    jobs[1]->options->sampleRate = 1;
    ASSERT_EQ(list.save(wxString::FromUTF8(dir + "/edited.kbl"), jobs), 0);
    for (batchJob* job : jobs)
        delete job;
    // Stands where the first movie's output would go. The job must fail before it opens or empties
    // that file, which is checked after the run.
    std::ofstream(dir + "/a.kvc") << "an earlier movie";

    const KilnencRun run = kilnencIn(dir, "edited.kbl");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "Unsupported video bitrate 0: must be from 1000 to 10000 kbps (-11001).\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "Unsupported audio sample rate 1: must be 22050, 44100 or 48000 (-11001).\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/c.mkv'.\n")) << run.output;
    // The count is worded in the singular for one movie.
    EXPECT_TRUE(contains(run.output, "Successfully encoded 1 movie with 2 failures.")) << run.output;
    EXPECT_EQ(readFile(dir + "/a.kvc"), "an earlier movie");
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.kvc"));
    KvcReader kvc;
    EXPECT_EQ(kvc.inspect(dir + "/c.kvc"), KvcError::None) << kvc.info().message;

    // Loading and saving keep the values as they are.
    const KilnencRun copy = kilnencIn(dir, "--no-encode --save-batch copy.kbl edited.kbl");
    // Copying the list succeeds although the encoding run refused two of its jobs: the ranges are
    // enforced when a movie is encoded, not when a list is loaded or saved. The files are then
    // compared byte for byte, so a clamped or dropped value would show.
    ASSERT_EQ(copy.status, 0) << copy.output;
    EXPECT_EQ(readFile(dir + "/copy.kbl"), readFile(dir + "/edited.kbl"));
}

TEST(KilnencPaths, ANameThatIsNotUtf8IsRefusedNotReplacedByTheFolder)
{
    const std::string dir = testDirectory("bytes");
    std::filesystem::copy_file(fixturePath("video_only.mkv"), dir + "/other.mkv");
    // The file really exists under this name, so the refusal below cannot be put down to a missing
    // file.
    std::filesystem::copy_file(fixturePath("video_only.mkv"), dir + "/bad\xff"
                                                                    "name.mkv");

    const KilnencRun movie = kilnencIn(dir, "--no-encode --save-batch x.kbl " + shellQuote("bad\xff"
                                                                                           "name.mkv"));
    // Status 2 means that the command line was refused before any work; a movie that fails during
    // the session gives 1.
    EXPECT_EQ(movie.status, 2) << movie.output;
    // The byte ff is printed as the four characters \xff, so the message itself stays readable
    // text.
    EXPECT_TRUE(contains(movie.output, "kilnenc: the file name 'bad\\xffname.mkv' is not valid UTF-8")) << movie.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.kbl")) << "nothing saved, least of all the folder's movies";

    const KilnencRun list = kilnencIn(dir, "--no-encode --save-batch " + shellQuote("list\xfe.kbl") + " other.mkv");
    EXPECT_EQ(list.status, 2) << list.output;
    EXPECT_TRUE(contains(list.output, "kilnenc: the --save-batch name 'list\\xfe.kbl' is not valid UTF-8"))
        << list.output;
    // Had the bad name been turned into an empty one, --no-encode would seem to have no list to
    // save, and the user would get that complaint in place of the real reason.
    EXPECT_FALSE(contains(list.output, "would do nothing")) << list.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/list\xfe.kbl"));
}

TEST(KilnencPaths, ControlCharactersInNamesAreShownEscaped)
{
    const std::string dir = testDirectory("controls");
    // On a terminal, ESC ]0; up to BEL sets the window title and ESC [2J clears the screen, while
    // the newline could make the rest of the name look like a line of its own.
    const std::string name = "clip\x1b]0;owned\x07\x1b[2J\nsecond line.mkv";
    std::filesystem::copy_file(fixturePath("video_only.mkv"), dir + "/" + name);
    std::ofstream(dir + "/note\rtext.txt") << "not a movie";

    // The folder is given, not the names, so the names come from the directory listing and do not
    // pass through the command line.
    const KilnencRun run = kilnencIn(dir, "--quality fast " + shellQuote(dir));
    // The movie is encoded, yet the status is 1, as the folder also holds a file that cannot be
    // imported.
    EXPECT_EQ(run.status, 1) << run.output;
    // What the name must look like in the output: the newline appears as \n, the other control
    // characters in it as \x and two hex digits. Ordinary characters, such as the bracket after
    // ESC, stay.
    const std::string shown = "clip\\x1b]0;owned\\x07\\x1b[2J\\nsecond line.mkv";
    EXPECT_TRUE(contains(run.output, "Encoding '" + dir + "/" + shown + "'...\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/" + shown + "'.\n")) << run.output;
    // The progress line is checked separately because it shows the name without its folder. It
    // counts one movie: the text file is not part of the total.
    EXPECT_TRUE(contains(run.output, "Encoding movie 1 of 1 (" + shown + ")...")) << run.output;
    EXPECT_TRUE(contains(run.output, "'" + dir + "/note\\rtext.txt' doesn't seem to be an importable movie.\n"))
        << run.output;
    // Looks through the whole output, so a raw byte in a line not named above is found too. The
    // newline cannot be checked this way, since the output has its own; the exact matches above
    // cover it.
    EXPECT_FALSE(contains(run.output, "\x1b")) << run.output;
    EXPECT_FALSE(contains(run.output, "\x07")) << run.output;
    EXPECT_FALSE(contains(run.output, "\r")) << run.output;
    // The movie itself was found and encoded under its real name.
    KvcReader kvc;
    EXPECT_EQ(kvc.inspect(dir + "/clip\x1b]0;owned\x07\x1b[2J\nsecond line.kvc"), KvcError::None) << kvc.info().message;
}

} // namespace
