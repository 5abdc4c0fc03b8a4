// kilnenc as a user runs it: real movie files, real output, exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "compressor/kvcreader.h"
#include "core/batchlist.h"
#include "files.h"
#include "kilnencrun.h"
#include "kilnversion.h"
#include "moviecheck.h"
#include "scratchdir.h"
#include "testpaths.h"

namespace {

// Runs the kilnenc program on real movies and judges it from outside: by its exit status, the text
// it prints and the files it leaves. A test fills a scratch folder of its own with fixtures or
// clips made by ffmpeg, starts kilnenc plainly, with a memory limit, or so that it is stopped or
// cut off part way, and then reads the output back. Written .kvc files are opened with KvcReader
// or checkMovie. The statuses expected are 0 for a batch done, 1 when something was refused,
// failed or stopped, 2 for a usage error and 130 for quitting at once.
bool endsWith(const std::string& text, const std::string& end)
{
    // The size test has to come first: with a text shorter than the end, the subtraction would
    // wrap around and compare would throw std::out_of_range.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Kilnenc, AFolderWithTwoMoviesAndATextFile)
{
    const std::string dir = testDirectory("folder");
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/one.mp4");
    std::filesystem::copy_file(fixturePath("mono_pcm.avi"), dir + "/two.avi");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // kilnenc starts.
    std::ofstream(dir + "/readme.txt") << "not a movie\n";

    // The arguments are one command string here, so each path goes through shellQuote.
    // kilnencStopped takes a list instead and gets its paths as they are.
    const KilnencRun run = kilnenc("--quality fast " + shellQuote(dir));
    // One refused file is enough for status 1, though both movies are encoded.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "'" + dir + "/readme.txt' doesn't seem to be an importable movie.\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "1 of the files given is not an importable movie and was left out.\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/one.mp4'.")) << run.output;
    // The last line says why the status is 1.
    EXPECT_TRUE(endsWith(run.output, "\nEncode session complete. Successfully encoded 2 movies, 1 file refused. "
                                     "Please see log for details.\n"))
        << run.output;
    EXPECT_FALSE(contains(run.output, "\033")) << "no control codes when not on a terminal";
    // When the second of two movies starts, one of two is done: 1/2 is the 50% in front.
    EXPECT_TRUE(contains(run.output, "[ 50%] Encoding movie 2 of 2 (two.avi)...")) << run.output;
    // Into a file: a progress line per tenth of the session and when a
    // movie starts, not one per percent.
    size_t progressLines = 0;
    // A progress line is a bracket right after a line break. The body leaves the loop on npos
    // before the step runs, so at + 1 can't wrap to 0 and start the search again.
    for (size_t at = run.output.find("\n[");; at = run.output.find("\n[", at + 1)) {
        if (at == std::string::npos)
            break;
        ++progressLines;
    }
    EXPECT_GE(progressLines, 4u) << run.output;
    // Eleven marks from 0% to 100% in steps of ten and two movie starts make 13.
    EXPECT_LE(progressLines, 13u) << run.output;

    for (const char* name : {"one", "two"}) {
        const CheckedMovie checked = checkMovie(dir + "/" + name + ".kvc", dir + "/extract");
        // Stops the test here for an invalid file, whose frame and audio figures would say
        // nothing.
        ASSERT_TRUE(checked.info.valid) << name << ": " << checked.info.message;
        EXPECT_GT(checked.decodedVideoFrames, 30) << name;
        EXPECT_GT(checked.audioSeconds, 1.0) << name;
    }
    // The refused text file must not get an output of its own.
    EXPECT_FALSE(std::filesystem::exists(dir + "/readme.kvc"));
}

TEST(Kilnenc, BatchListRoundTrip)
{
    const std::string dir = testDirectory("kbl");
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/a.mp4");
    std::filesystem::copy_file(fixturePath("odd_161x91.webm"), dir + "/b.webm");
    const std::string list = dir + "/batch.kbl";

    // The options given here are stored with the jobs in the list, and the checks below look for
    // them twice: in the loaded list and in the headers of the encoded files.
    const KilnencRun save =
        kilnenc("--bitrate 2000 --channels 1 --quality fast --no-encode --save-batch " + shellQuote(list) + " " +
                shellQuote(dir + "/a.mp4") + " " + shellQuote(dir + "/b.webm"));
    ASSERT_EQ(save.status, 0) << save.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.kvc")) << "--no-encode encodes nothing";

    BatchList reader;
    std::vector<batchJob*> jobs;
    // The list is read with the BatchList class in the test's own process, so the values are
    // compared as job fields and not as text. load fills the vector with plain pointers, which the
    // test deletes once it has looked at them.
    ASSERT_EQ(reader.load(wxString::FromUTF8(list), jobs), 0);
    ASSERT_EQ(jobs.size(), 2u);
    // One option is checked on the first job and the other on the second, so both jobs are seen to
    // carry what was given once for the whole command.
    EXPECT_EQ(jobs[0]->options->bitrate, 2000);
    EXPECT_EQ(jobs[1]->options->channels, 1);
    // An odd width must come back exactly, not rounded to an even one. at(0) throws if the job has
    // no video track, which fails the test instead of reading past the end.
    EXPECT_EQ(jobs[1]->info->videoTracks.at(0).width, 161);
    for (batchJob* job : jobs)
        delete job;

    // Options on the command line don't touch the jobs of a batch list.
    const KilnencRun encode = kilnenc("--bitrate 9000 " + shellQuote(list));
    ASSERT_EQ(encode.status, 0) << encode.output;
    for (const char* name : {"a.kvc", "b.kvc"}) {
        KvcReader kvc;
        ASSERT_EQ(kvc.inspect(dir + "/" + name), KvcError::None) << kvc.info().message;
        // 2000 is the bitrate saved in the list; 9000 here would mean the command line had
        // overridden it. The + makes a plain value of the field, so that the macro, which takes
        // its arguments by reference, does not bind to the field itself.
        EXPECT_EQ(+kvc.info().header.target_bitrate, 2000u);
        EXPECT_EQ(+kvc.info().header.audio_channels, 1u);
    }
}

TEST(Kilnenc, BothImportersEncodeTheSameMovie)
{
    // Both importers have to meet the same figures, which is how their results are compared:
    // neither is measured against the other's file.
    for (const char* importer : {"directshow", "quicktime"}) {
        SCOPED_TRACE(importer);
        // A folder for each importer, so the clip.kvc checked below can't be the one the other
        // importer wrote.
        const std::string dir = testDirectory(importer);
        std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/clip.mp4");
        const KilnencRun run =
            kilnenc(std::string("--quality fast --importer ") + importer + " " + shellQuote(dir + "/clip.mp4"));
        EXPECT_EQ(run.status, 0) << run.output;
        const CheckedMovie checked = checkMovie(dir + "/clip.kvc", dir + "/extract");
        ASSERT_TRUE(checked.info.valid) << checked.info.message;
        EXPECT_EQ(checked.decodedVideoFrames, 50);
        // The audio may be 1.95 to 2.05 seconds long, while the frame count above has to match
        // exactly.
        EXPECT_NEAR(checked.audioSeconds, 2.0, 0.05);
    }
}

TEST(Kilnenc, AStopSignalEndsTheRunningMovieWithAWellFormedFile)
{
    const std::string dir = testDirectory("interrupt");
    const std::string movie = dir + "/long.mkv";
    // 40 seconds at 25 frames a second are 1000 frames, which leaves time for a signal to arrive
    // while the movie is being encoded. -nostdin keeps ffmpeg from reading the test's own input.
    const CommandResult made =
        runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=320x240:r=25:d=40 -f lavfi -i sine=d=40 "
                   "-c:v libx264 -preset ultrafast -c:a aac " +
                   shellQuote(movie));
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // Ctrl-C at the terminal, the stop a service manager or a batch system
    // sends, and the terminal closed: each ends the movie at its next frame.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // The movie is used again for each signal, but its output has to go: a file left by the
        // round before could pass for this one's. Removing a file that isn't there is no error, so
        // the first round needs no case of its own.
        std::filesystem::remove(dir + "/long.kvc");
        const StoppedRun run = kilnencStopped({"--quality", "fast", movie}, {signal});
        const std::string& text = run.text;
        // Checked before the rest, since the lines and the partial file below mean something just
        // for a run that was stopped midway.
        ASSERT_TRUE(run.interrupted) << text;
        ASSERT_TRUE(run.exited) << text;
        // The signal must end in an ordinary exit with status 1, not in the death of the process,
        // or the last lines and the file's header could not be written.
        EXPECT_EQ(run.exitStatus, 1) << text;
        EXPECT_TRUE(contains(text, "User canceled operation.\n")) << text;
        EXPECT_TRUE(contains(text, "Failed to encode '" + movie + "'.\n")) << text;
        // The stopped movie counts as a failure although its partial file is kept.
        EXPECT_TRUE(endsWith(text, "\nEncode session stopped. Successfully encoded 0 movies with 1 failure. Please "
                                   "see log for details.\n"))
            << text;
        EXPECT_FALSE(contains(text, "Encode session complete")) << text;

        // The partial file, under the output's name and nothing beside it.
        EXPECT_EQ(folderListing(dir), "long.kvc long.mkv");
        KvcReader kvc;
        ASSERT_EQ(kvc.inspect(dir + "/long.kvc"), KvcError::None) << kvc.info().message;
        const KvcInfo& info = kvc.info();
        EXPECT_EQ(info.audioTracks.size(), 1u);
        EXPECT_GT(info.packets.count, 0u);
        // The whole movie would have 40 x 25 = 1000 packets, one for each frame.
        EXPECT_LT(info.packets.count, 1000u) << "stopped part way";
        // The header states what was encoded: its tracks, its largest packet,
        // and its length to the end of the last frame (1/25 s).
        EXPECT_EQ(+info.header.audio_track_count, 1u);
        EXPECT_EQ(+info.header.video_track_count, 1u);
        // The reader finds the largest payload by going through the packets, so this compares the
        // header with what the file really holds.
        EXPECT_EQ(+info.header.max_packet_size, info.packets.largestPayload);
        // Times are in units of 100 ns, so one frame of 1/25 s is 400000. A last frame that starts
        // at 19600000 gives a duration of 20000000, which is two seconds.
        EXPECT_EQ(+info.header.duration_100ns, info.packets.lastPts + 400000);
    }
}

// `kilnenc … | head`: the reader of the log goes while a movie is written.
// The batch is still encoded whole; the lost log is said on standard error
// and in the exit status.
TEST(Kilnenc, AClosedOutputPipeLosesTheLogNotTheMovie)
{
    const std::string dir = testDirectory("closed-pipe");
    const std::string movie = dir + "/clip.mkv";
    // 4 seconds at 25 frames a second give the 100 frames that are counted at the end.
    const CommandResult made =
        runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=160x120:r=25:d=4 -f lavfi -i sine=d=4 "
                   "-c:v libx264 -preset ultrafast -c:a aac " +
                   shellQuote(movie));
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The text is one that is logged while the video is being encoded, so the pipe goes in the
    // middle of the movie and much of the log is still to come.
    const StoppedRun run = runCutOff(kilnencProgram(), {"--quality", "fast", movie}, "Encoding video track - ");
    const std::string& text = run.text;
    ASSERT_TRUE(run.interrupted) << text;
    // Writing to a pipe that has no reader raises SIGPIPE, which ends a process by default. Signal
    // 0 shows that kilnenc outlived it and came to its own exit.
    EXPECT_EQ(run.signal, 0) << "ended by " << strsignal(run.signal) << "\n" << text;
    ASSERT_TRUE(run.exited) << text;
    EXPECT_EQ(run.exitStatus, 1) << text;
    EXPECT_TRUE(contains(text, "kilnenc: the log could not be written to standard output.\n")) << text;
    EXPECT_EQ(folderListing(dir), "clip.kvc clip.mkv");
    KvcReader kvc;
    ASSERT_EQ(kvc.inspect(dir + "/clip.kvc"), KvcError::None) << kvc.info().message;
    // 4 s x 25 = 100. A smaller count would mean that the movie was cut short together with the
    // log.
    EXPECT_EQ(kvc.info().packets.count, 100u) << "every frame";
}

// kill -9 (or a power cut) leaves the hidden file of the movie being written;
// the next run writing that movie's output finds its writer gone and removes it.
TEST(Kilnenc, AFileLeftByAKilledRunIsRemovedByTheNext)
{
    const std::string dir = testDirectory("killed");
    const std::string movie = dir + "/clip.mkv";
    const CommandResult made =
        runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=160x120:r=25:d=4 -f lavfi -i sine=d=4 "
                   "-c:v libx264 -preset ultrafast -c:a aac " +
                   shellQuote(movie));
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // SIGKILL can't be caught, so no cleanup of kilnenc's own can run and the file being written
    // stays behind.
    const StoppedRun killed = kilnencStopped({"--quality", "fast", movie}, {SIGKILL});
    ASSERT_TRUE(killed.interrupted) << killed.text;
    // The process must have died of the signal itself. Had it exited by itself first, there would
    // be no leftover to test with.
    ASSERT_EQ(killed.signal, SIGKILL) << killed.text;
    const std::string listing = folderListing(dir);
    // rfind with position 0 looks at the very start and nowhere else, so this asks whether the
    // listing begins with the hidden file. What follows "part-" in the name is left open.
    ASSERT_EQ(listing.rfind(".clip.kvc.part-", 0), 0u) << "the killed run's file: " << listing;

    const KilnencRun next = kilnenc("--quality fast " + shellQuote(movie));
    // Finding and removing the leftover is no failure of the new run, so the status is 0.
    EXPECT_EQ(next.status, 0) << next.output;
    // The listing names the whole folder, so it shows both that the movie was written and that the
    // hidden file is gone.
    EXPECT_EQ(folderListing(dir), "clip.kvc clip.mkv");
}

TEST(Kilnenc, QuittingAtOnceLeavesNoBrokenFileAndKeepsAnEarlierOne)
{
    const std::string dir = testDirectory("quit");
    const std::string movie = dir + "/clip.mkv";
    // 20 seconds of movie, so that both signals can arrive before the encoding is over.
    const CommandResult made =
        runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=160x120:r=25:d=20 -f lavfi -i sine=d=20 "
                   "-c:v libx264 -preset ultrafast -c:a aac " +
                   shellQuote(movie));
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The round without an earlier file comes first, because the other one ends with a clip.kvc in
    // the folder.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "no earlier file");
        std::filesystem::remove(dir + "/movies/clip.kvc");
        if (earlier)
            std::ofstream(dir + "/clip.kvc") << "an earlier movie";

        // Two stop signals a moment apart, while the movie is being written:
        // two different signals are both delivered.
        const StoppedRun run = kilnencStopped({"--quality", "fast", movie}, {SIGINT, SIGTERM});
        const std::string& text = run.text;
        ASSERT_TRUE(run.interrupted) << text;
        ASSERT_TRUE(run.exited) << text;
        // 130 tells quitting at once from the ordinary stop after a single signal, which lets the
        // running movie end in a well-formed file and exits with 1.
        EXPECT_EQ(run.exitStatus, 130) << text;
        EXPECT_TRUE(contains(text, "Quit at once: the unfinished file of the running movie was removed.\n")) << text;

        // Only what was there before: no broken clip.kvc, no temporary file.
        EXPECT_EQ(folderListing(dir), earlier ? "clip.kvc clip.mkv" : "clip.mkv");
        // The listing shows just that the name is there. Reading the file back shows that its
        // content was not touched by the movie that was given up.
        if (earlier) {
            std::ifstream in(dir + "/clip.kvc");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier movie");
        }
    }
}

TEST(Kilnenc, UsageErrorsExitWithTwo)
{
    struct Case {
        const char* arguments;
        const char* line; // the first line of the output
    };
    // No x.mp4 is made for these cases. The complaint has to be about the option, with status 2,
    // and not about a movie that can't be imported, which would give status 1. The bitrate of 50
    // lies below the lowest value of 1000.
    for (const Case c : {Case{"", "kilnenc: no input given"},
                         Case{"--bitrate 50 x.mp4", "kilnenc: --bitrate must be a whole number of kbit/s from 1000 to "
                                                    "10000, not '50'"},
                         Case{"--nonsense x.mp4", "kilnenc: unknown option --nonsense"},
                         // An unknown option last is unknown, not one that wants a value.
                         Case{"x.mp4 --nonsense", "kilnenc: unknown option --nonsense"},
                         Case{"--nonsense=3 x.mp4", "kilnenc: unknown option --nonsense"},
                         Case{"-v x.mp4", "kilnenc: unknown option -v"},
                         Case{"x.mp4 --bitrate", "kilnenc: --bitrate needs a value"}}) {
        const KilnencRun run = kilnenc(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
        // Compares the first line alone, so more text may follow it. Without a line break find
        // returns npos, and substr then takes the whole output.
        EXPECT_EQ(run.output.substr(0, run.output.find('\n')), c.line) << c.arguments;
    }
}

TEST(Kilnenc, HelpAndVersion)
{
    const KilnencRun help = kilnenc("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.output, "--rescale-algorithm"));
    EXPECT_TRUE(contains(help.output, "--version"));
    // The help has to state the same status that the test for quitting at once expects.
    EXPECT_TRUE(contains(help.output, "130 quit at once (a second Ctrl-C)")) << help.output;

    const KilnencRun version = kilnenc("--version");
    EXPECT_EQ(version.status, 0) << version.output;
    // The whole output is compared, so no other line may be printed. KILN_VERSION has to be a
    // string literal, since it is joined to its neighbours when compiled.
    EXPECT_EQ(version.output, "kilnenc (Kiln Encoder) " KILN_VERSION "\n");
}

TEST(Kilnenc, AMovieGivenTwiceIsEncodedOnce)
{
    const std::string dir = testDirectory("twice");
    // The movie gets a folder of its own, so that giving this folder as an argument brings in the
    // movie but not the batch list, which lies one level up.
    std::filesystem::create_directory(dir + "/movies");
    const std::string clip = dir + "/movies/clip.webm";
    std::filesystem::copy_file(fixturePath("odd_161x91.webm"), clip);
    const std::string list = dir + "/list.kbl";
    const KilnencRun saved =
        kilnenc("--quality fast --no-encode --save-batch " + shellQuote(list) + " " + shellQuote(clip));
    ASSERT_EQ(saved.status, 0) << saved.output;

    // The same file twice, the folder that holds it beside the file, and a
    // batch list given twice.
    for (const std::string& arguments :
         {shellQuote(clip) + " " + shellQuote(clip), shellQuote(clip) + " " + shellQuote(dir + "/movies/"),
          shellQuote(list) + " " + shellQuote(list)}) {
        SCOPED_TRACE(arguments);
        // Without this, the file of the round before could pass for the output of this one.
        std::filesystem::remove(dir + "/movies/clip.kvc");
        const KilnencRun run = kilnenc("--quality fast " + arguments);
        EXPECT_EQ(run.status, 0) << "the batch was encoded\n" << run.output;
        // The message has the same path in each case, even where the movie came from the folder
        // given with a slash at its end.
        EXPECT_TRUE(contains(run.output, "'" + clip + "' is already in the batch: it is encoded once.\n"))
            << run.output;
        // A movie given twice must not be taken for a refused file, whose message has this word in
        // it.
        EXPECT_FALSE(contains(run.output, "importable")) << run.output;
        // The line has to end right after the count: "1 file refused" or a failure in it would
        // mean that the second mention was counted.
        EXPECT_TRUE(endsWith(run.output, "\nEncode session complete. Successfully encoded 1 movie.\n")) << run.output;
        KvcReader kvc;
        EXPECT_EQ(kvc.inspect(dir + "/movies/clip.kvc"), KvcError::None) << kvc.info().message;
    }
}

// kilnenc speaks the language of the user's environment (LANGUAGE before
// LANG) where a catalogue is installed, English elsewhere; a code in
// parentheses stays as it is. The locales come from scripts/install-deps.
TEST(Kilnenc, SpeaksTheUsersLanguage)
{
    const std::string dir = testDirectory("language");
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/one.mp4");
    std::ofstream(dir + "/readme.txt") << "not a movie\n";
    // The command changes into the scratch folder first, so a relative path to the program would
    // no longer lead to it.
    const std::string program = std::filesystem::absolute(kilnencProgram()).string();
    // Each case has text from a session and from a usage error, so both have to be translated.
    // LANGUAGE=fr:de beside a German LANG must give French, which shows the order of the two
    // variables. The pt_BR case expects English, as it has no catalogue.
    const struct {
        const char* environment;
        std::vector<std::string> lines;
        std::string usageError; // of --bitrate 50
    } cases[] = {
        {"LANG=de_DE.UTF-8",
         {"\u00bb" + dir + "/readme.txt\u00ab scheint kein importierbarer Film zu sein.\n",
          "1 der angegebenen Dateien ist kein importierbarer Film und wurde ausgelassen.\n",
          "Film 1 von 1 wird kodiert (one.mp4) \u2026", "\u00bb" + dir + "/one.mp4\u00ab wurde erfolgreich kodiert.\n",
          "Kodiersitzung abgeschlossen. 1 Film erfolgreich kodiert, 1 Datei abgelehnt. Details finden Sie im Protokoll.\n"},
         "kilnenc: --bitrate muss eine ganze Zahl kbit/s von 1000 bis 10000 sein, nicht \u00bb50\u00ab\n"},
        {"LANG=es_ES.UTF-8",
         {"\u00ab" + dir + "/one.mp4\u00bb se codific\u00f3 correctamente.\n",
          "Sesi\u00f3n de codificaci\u00f3n terminada. Se codific\u00f3 correctamente 1 pel\u00edcula, 1 archivo rechazado. "
          "Consulte el registro para ver los detalles.\n"},
         "kilnenc: --bitrate debe ser un n\u00famero entero de kbit/s de 1000 a 10000, no \u00ab50\u00bb\n"},
        {"LANGUAGE=fr:de LANG=de_DE.UTF-8",
         {"\u00ab\u00a0" + dir + "/one.mp4\u00a0\u00bb a \u00e9t\u00e9 encod\u00e9 avec succ\u00e8s.\n",
          "Session d'encodage termin\u00e9e. 1 vid\u00e9o encod\u00e9e avec succ\u00e8s, 1 fichier refus\u00e9. "
          "Consultez le journal pour plus de d\u00e9tails.\n"},
         "kilnenc: --bitrate doit \u00eatre un nombre entier de kbit/s de 1000 \u00e0 10000, pas \u00ab\u00a050\u00a0\u00bb\n"},
        {"LANG=pt_BR.UTF-8",
         {"Successfully encoded '" + dir + "/one.mp4'.\n", "Encode session complete. Successfully encoded 1 movie, 1 file refused. Please see log for details.\n"},
         "kilnenc: --bitrate must be a whole number of kbit/s from 1000 to 10000, not '50'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        std::filesystem::remove(dir + "/one.kvc");
        // LC_ALL, LC_MESSAGES and LANGUAGE from the tester's own environment would go before LANG,
        // so they are taken out first; the case's own settings come after that and hold. A run
        // that hangs is killed after 60 seconds.
        const std::string run = "cd " + shellQuote(dir) + " && env -u LC_ALL -u LC_MESSAGES -u LANGUAGE " +
                                c.environment + " timeout -s KILL 60 " + shellQuote(program);
        // The movies are named relative to the folder, yet the lines looked for have the full
        // path. Standard error is joined to the output so that messages on either are found.
        const CommandResult encoded = runCommand("(" + run + " --quality fast one.mp4 readme.txt 2>&1)");
        // The text file is refused in each language, hence status 1.
        EXPECT_EQ(encoded.exitCode, 1) << encoded.out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(contains(encoded.out, line)) << line << "\n" << encoded.out;
        const CommandResult usage = runCommand("(" + run + " --bitrate 50 one.mp4 2>&1)");
        EXPECT_EQ(usage.exitCode, 2);
        EXPECT_TRUE(contains(usage.out, c.usageError)) << usage.out;
    }
}

TEST(Kilnenc, TwoMoviesWritingOneFileAreWarnedAbout)
{
    const std::string dir = testDirectory("clash");
    // The output takes the movie's name with .kvc for its ending, so clip.mp4 and clip.mkv both
    // lead to clip.kvc.
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/clip.mp4");
    std::filesystem::copy_file(fixturePath("video_only.mkv"), dir + "/clip.mkv");
    const KilnencRun run =
        kilnenc("--quality fast " + shellQuote(dir + "/clip.mp4") + " " + shellQuote(dir + "/clip.mkv"));
    EXPECT_TRUE(contains(run.output, "'" + dir + "/clip.mp4' and '" + dir + "/clip.mkv' both write '" + dir +
                                         "/clip.kvc': only the later will be kept.\n"))
        << run.output;
    // The warning comes before the session starts.
    EXPECT_LT(run.output.find("both write"), run.output.find("Encoding '"));
}

TEST(Kilnenc, ABrokenBatchListAndAMissingFileAreFailures)
{
    const std::string dir = testDirectory("broken");
    std::ofstream(dir + "/broken.kbl") << "this is not json";
    // Two kinds of bad input in one run: a list that can't be read and two movies that aren't
    // there. None of them may keep the others from being reported.
    const KilnencRun run = kilnenc(shellQuote(dir + "/broken.kbl") + " " + shellQuote(dir + "/missing.mp4") + " " +
                                   shellQuote(dir + "/gone.mkv"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "Couldn't read batch from file (-3).\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "'" + dir + "/missing.mp4' doesn't seem to be an importable movie.\n"))
        << run.output;
    // Counts the two missing movies alone. The broken list has its own line above and joins them
    // just in the total at the end: 1 + 2 = 3 files refused.
    EXPECT_TRUE(contains(run.output, "2 of the files given are not importable movies and were left out.\n"))
        << run.output;
    EXPECT_TRUE(endsWith(run.output, "\nEncode session complete. Successfully encoded 0 movies, 3 files refused. "
                                     "Please see log for details.\n"))
        << run.output;
}

TEST(Kilnenc, AMovieReplacedSinceItsBatchListWasSavedFailsWithItsLine)
{
    // Both importers must notice the change, each while opening the same file.
    for (const char* importer : {"directshow", "quicktime"}) {
        SCOPED_TRACE(importer);
        const std::string dir = testDirectory(std::string("changed-") + importer);
        const std::string movie = dir + "/clip.mp4";
        const std::string list = dir + "/batch.kbl";
        std::filesystem::copy_file(fixturePath("basic.mp4"), movie);
        const KilnencRun save =
            kilnenc("--quality fast --no-encode --save-batch " + shellQuote(list) + " " + shellQuote(movie));
        ASSERT_EQ(save.status, 0) << save.output;

        // 160x120 on record; the file now holds 161x91 pictures.
        std::filesystem::copy_file(fixturePath("odd_161x91.webm"), movie,
                                   std::filesystem::copy_options::overwrite_existing);
        const KilnencRun run = kilnenc(std::string("--importer ") + importer + " " + shellQuote(list));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "Movie has changed since it was added to the batch (-10011).\n"))
            << run.output;
        EXPECT_TRUE(contains(run.output, "Failed to encode '" + movie + "'.\n")) << run.output;
        // The quote belongs to the search: the line for an encoded movie has a name after these
        // words, while the last line of a session has a number there.
        EXPECT_FALSE(contains(run.output, "Successfully encoded '")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir + "/clip.kvc")) << "a failed movie leaves no file";
    }
}

TEST(Kilnenc, AMovieTooLargeForTheMemoryLeftFailsAloneAndTheBatchGoesOn)
{
    if (sanitizedBuild())
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit in the address space limit";
    // About 450 MB of address space: enough for kilnenc and a small movie,
    // not for the 8000x8000 pictures of the first one (192 MB each as RGB).
    const std::string dir = testDirectory("out-of-memory");
    // One picture is enough to need the memory. A single colour and coarse compression keep the
    // file itself small.
    const CommandResult made = runCommand("ffmpeg -nostdin -v error -f lavfi -i color=c=blue:s=8000x8000:r=25 -frames:v 1 "
                                          "-pix_fmt yuvj420p -c:v mjpeg -q:v 31 " +
                                          shellQuote(dir + "/huge.mkv"));
    ASSERT_EQ(made.exitCode, 0) << made.out;
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/small.mp4");

    // The limit is in kB, so 450000 is the 450 MB above. The huge movie comes first, so that the
    // small one shows the batch going on after a failure.
    const KilnencRun run =
        kilnencWithMemory(shellQuote(dir + "/huge.mkv") + " " + shellQuote(dir + "/small.mp4"), 450000);
    EXPECT_EQ(run.status, 1) << run.output;
    // The two lines are looked for as one piece, so the reason has to stand right before the movie
    // it belongs to.
    EXPECT_TRUE(contains(run.output, "Ran out of memory (-10014).\nFailed to encode '" + dir + "/huge.mkv'.\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/small.mp4'.\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded 1 movie with 1 failure.")) << run.output;
    EXPECT_EQ(folderListing(dir), "huge.mkv small.kvc small.mp4") << "nothing of the failed movie is left";
}

TEST(Kilnenc, AListClaimingAHugePictureFailsAsChangedWithoutTakingItsMemory)
{
    if (sanitizedBuild())
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit in the address space limit";
    // The list says 16000x16000 for a 160x120 movie: the movie is found
    // changed before an encoder is made for gigabytes of pictures.
    for (const char* importer : {"directshow", "quicktime"}) {
        SCOPED_TRACE(importer);
        const std::string dir = testDirectory(std::string("huge-record-") + importer);
        const std::string movie = dir + "/clip.mp4";
        const std::string list = dir + "/batch.kbl";
        std::filesystem::copy_file(fixturePath("basic.mp4"), movie);
        ASSERT_EQ(kilnenc("--no-encode --save-batch " + shellQuote(list) + " " + shellQuote(movie)).status, 0);
        std::string text = readFile(list);
        // Each key ends in a number of three digits, and the replacement starts three characters
        // before its end: for the width, of 18 characters, at offset 15. A new key in this list
        // must have a three-digit value too.
        for (const char* key : {"\"i_vt_width\" : 160", "\"i_vt_height\" : 120"}) {
            const size_t at = text.find(key);
            // Fails with the list's text if its spacing or its numbers differ, where replacing at
            // npos would throw.
            ASSERT_NE(at, std::string::npos) << key << " in\n" << text;
            text.replace(at + std::string(key).size() - 3, 3, "16000");
        }
        std::ofstream(list, std::ios::trunc) << text;

        // One picture of 16000x16000 as RGB would be 768 MB, well over this limit. Acting on the
        // list's size would therefore show up as a failure for lack of memory.
        const KilnencRun run = kilnencWithMemory(std::string("--importer ") + importer + " " + shellQuote(list), 450000);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "Movie has changed since it was added to the batch (-10011).\n"))
            << run.output;
        // This tells the two failures apart: the movie must fail for its changed size, not for
        // memory asked for on the word of the list.
        EXPECT_FALSE(contains(run.output, "Ran out of memory")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir + "/clip.kvc"));
    }
}

} // namespace
