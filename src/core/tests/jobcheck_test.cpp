/*
 * Runs encoding sessions over made-up movies to see which jobs are refused before their input is
 * opened, and with which log line. The fixture registers a maker of synthetic importers, builds
 * the jobs and keeps the importers and recorded events. Its tests fill the job list first, run the
 * session once, then read the log, the open counts and the output folder. Results are matched by
 * position: importer i belongs to job i. The last test needs no session; it hands option records
 * straight to optionProblem and expects an empty answer.
 */
#include "core/jobcheck.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include "compressor/kvcreader.h"
#include "core/importerfactory.h"
#include "eventrecorder.h"
#include "files.h"
#include "scratchdir.h"
#include "sessionrunner.h"
#include "syntheticimporter.h"

namespace {

constexpr int kTestImporter = 78;

// A session over jobs whose importers make their movie up; the test keeps
// every importer it hands out, to see which were asked to open their input.
class JobCheckSession : public testing::Test {
protected:
    void SetUp() override
    {
        dir = testDirectory("jobcheck");
        // The maker captures `this`, so it must not stay registered once the fixture is gone;
        // TearDown takes it out again.
        setImporterMaker(kTestImporter, [this](SessionEventHandler& eventHandler) -> std::shared_ptr<Decoder> {
            SyntheticMovie movie;
            movie.frames = 2;
            movie.audio = false;
            auto importer = std::make_shared<SyntheticImporter>(eventHandler, movie);
            // The shared pointer kept here lets a test read openCalls after the session has let go
            // of its importer.
            importers.push_back(importer);
            return importer;
        });
        payload.importer = kTestImporter;
    }

    void TearDown() override
    {
        setImporterMaker(kTestImporter, nullptr);
        // The payload holds raw pointers, so the jobs made by addJob are deleted here and stay
        // valid for the whole test.
        for (batchJob* job : payload.jobs)
            delete job;
    }

    batchJob* addJob(const std::string& inputPath)
    {
        batchJob* job = newBatchJob();
        job->info->path = wxString::FromUTF8(inputPath);
        // Two pictures at the track's 25/1 rate last 0.08 seconds, in step with movie.frames in
        // SetUp.
        job->info->duration = 2 / 25.0;
        job->info->videoTracks.push_back(videoTrackInfo{64, 48, 25, 1, "Video Track 1", "x"});
        // Must follow the path and the video track: the default output path and the rescale size
        // are derived from them. It also replaces earlier option values, so a test changes options
        // only after addJob returns.
        fillEncodeOptions(job);
        job->options->quality = QUALITY_FAST;
        payload.jobs.push_back(job);
        return job;
    }

    // The leading :: is needed because this member hides the free function of the same name.
    void runSession() { ::runSession(handler, payload); }

    std::string dir;
    // Must stay above `recorder`: members are initialised in the order they are declared, and the
    // reference is taken from this handler.
    SessionEventHandler handler = makeRecorder();
    EventRecorder& recorder = recorderOf(handler);
    SessionPayload payload;
    std::vector<std::shared_ptr<SyntheticImporter>> importers;
};

TEST_F(JobCheckSession, OptionsOutOfRangeFailTheirMovieOnlyAndWriteNothing)
{
    // `set` spoils options that are otherwise the defaults, so `line` can name just one fault.
    // `line` is the logged text without its "E: " prefix.
    struct Case {
        const char* name;
        std::function<void(encodeOptions&)> set;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no-channels", [](encodeOptions& o) { o.channels = 0; },
         "Unsupported audio channels 0: must be 1 or 2 (-11001).\n"},
        {"eight-channels", [](encodeOptions& o) { o.channels = 8; },
         "Unsupported audio channels 8: must be 1 or 2 (-11001).\n"},
        {"rate-zero", [](encodeOptions& o) { o.sampleRate = 0; },
         "Unsupported audio sample rate 0: must be 22050, 44100 or 48000 (-11001).\n"},
        {"rate-one", [](encodeOptions& o) { o.sampleRate = 1; },
         "Unsupported audio sample rate 1: must be 22050, 44100 or 48000 (-11001).\n"},
        {"rate-32000", [](encodeOptions& o) { o.sampleRate = 32000; },
         "Unsupported audio sample rate 32000: must be 22050, 44100 or 48000 (-11001).\n"},
        {"loud", [](encodeOptions& o) { o.audioQuality = 1.5f; },
         "Unsupported audio quality 1.5: must be from -0.1 to 1.0 (-11001).\n"},
        {"quiet", [](encodeOptions& o) { o.audioQuality = -0.3f; },
         "Unsupported audio quality -0.3: must be from -0.1 to 1.0 (-11001).\n"},
        // Every comparison with NaN is false: a check that only looks for
        // values below or above the range lets it through to the encoder.
        {"no-quality", [](encodeOptions& o) { o.audioQuality = std::numeric_limits<float>::quiet_NaN(); },
         "Unsupported audio quality nan: must be from -0.1 to 1.0 (-11001).\n"},
        {"no-bitrate", [](encodeOptions& o) { o.bitrate = 0; },
         "Unsupported video bitrate 0: must be from 1000 to 10000 kbps (-11001).\n"},
        {"bitrate-999", [](encodeOptions& o) { o.bitrate = 999; },
         "Unsupported video bitrate 999: must be from 1000 to 10000 kbps (-11001).\n"},
        {"bitrate-10001", [](encodeOptions& o) { o.bitrate = 10001; },
         "Unsupported video bitrate 10001: must be from 1000 to 10000 kbps (-11001).\n"},
        {"scaler-99",
         [](encodeOptions& o) {
             // The algorithm and the size count only while rescaling is on, so each of the cases
             // from here on has to switch it on too.
             o.rescale = true;
             o.rescaleAlg = 99;
         },
         "Unsupported rescale algorithm 99: must be 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 or 1024 (-11001).\n"},
        {"scaler-3",
         [](encodeOptions& o) {
             o.rescale = true;
             o.rescaleAlg = 3; // two flags at once
         },
         "Unsupported rescale algorithm 3: must be 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 or 1024 (-11001).\n"},
        {"narrow",
         [](encodeOptions& o) {
             // The size cases put one side a single step outside 128 to 4096 and the other exactly
             // on a bound. "tall" and "short" get as far as complaining about the height, which
             // shows that widths of 128 and 4096 pass.
             o.rescale = true;
             o.rescaleWidth = 127;
             o.rescaleHeight = 128;
         },
         "Unsupported rescale width 127: must be from 128 to 4096 (-11001).\n"},
        {"tall",
         [](encodeOptions& o) {
             o.rescale = true;
             o.rescaleWidth = 128;
             o.rescaleHeight = 4097;
         },
         "Unsupported rescale height 4097: must be from 128 to 4096 (-11001).\n"},
        {"wide",
         [](encodeOptions& o) {
             o.rescale = true;
             o.rescaleWidth = 4097;
             o.rescaleHeight = 4096;
         },
         "Unsupported rescale width 4097: must be from 128 to 4096 (-11001).\n"},
        {"short",
         [](encodeOptions& o) {
             o.rescale = true;
             o.rescaleWidth = 4096;
             o.rescaleHeight = 127;
         },
         "Unsupported rescale height 127: must be from 128 to 4096 (-11001).\n"},
    };
    for (const Case& c : cases)
        c.set(*addJob(dir + "/" + c.name + ".mov")->options);
    // Comes last, so its success shows that none of the refusals before it ended the session.
    addJob(dir + "/fine.mov");

    // An earlier output of a refused job stays as it was.
    const std::string earlier = dir + "/no-bitrate.kvc";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the session starts.
    std::ofstream(earlier) << "an earlier movie";

    runSession();

    // The whole log is compared, order included: three lines for each refused job and two for the
    // good one, so 17 cases give 17 * 3 + 2 = 53 lines.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const std::string input = dir + "/" + c.name + ".mov";
        expected.push_back("I: Encoding '" + input + "'...\n");
        expected.push_back("E: " + c.line);
        expected.push_back("E: Failed to encode '" + input + "'.\n");
    }
    expected.push_back("I: Encoding '" + dir + "/fine.mov'...\n");
    expected.push_back("I: Successfully encoded '" + dir + "/fine.mov'.\n");
    EXPECT_EQ(recorder.log(), expected);

    // An importer is made even for a refused job; the refusal falls between making it and opening
    // the input. The count is asserted because the loop below indexes by it.
    ASSERT_EQ(importers.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(importers[i]->openCalls, 0) << cases[i].name;
        // This case has a file from before the session, whose content is checked after the loop.
        // The std::string makes this a comparison of text, not of pointers.
        if (cases[i].name != std::string("no-bitrate")) {
            EXPECT_FALSE(std::filesystem::exists(dir + "/" + cases[i].name + ".kvc")) << cases[i].name;
        }
    }
    EXPECT_EQ(readFile(earlier), "an earlier movie");

    KvcReader reader;
    EXPECT_EQ(reader.inspect(dir + "/fine.kvc"), KvcError::None) << reader.info().message;
    EXPECT_EQ(reader.info().packets.count, 2u);
    const auto complete = recorder.of("session-complete");
    ASSERT_EQ(complete.size(), 1u);
    // The summary event carries the number of failed movies, so the good one is not counted.
    EXPECT_EQ(complete[0].value, static_cast<int>(cases.size()));
}

// The importer must not get as far as opening these: opening a FIFO for reading, for one, can wait
// forever for a writer. Regular and missing paths are both handed on, so reporting a missing file
// is left to the importer.
TEST_F(JobCheckSession, InputsThatAreNotFilesAreRefusedBeforeTheImporterOpensThem)
{
    const std::string fifo = dir + "/pipe.mov";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir + "/folder.mov";
    std::filesystem::create_directory(folder);
    const std::string socketPath = dir + "/socket.mov";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the path copied in below is already followed by its terminator; the strict size
    // check leaves room for it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder; nothing has to listen or connect.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string regular = dir + "/regular.mov";
    // The content need not be a movie, as the synthetic importer makes its pictures up; only the
    // type of file matters here.
    std::ofstream(regular) << "bytes";
    const std::string missing = dir + "/missing.mov";

    struct Case {
        std::string path;
        std::string kind; // empty: handed to the importer
    };
    std::vector<Case> cases = {
        {fifo, "a FIFO"}, {folder, "a folder"}, {socketPath, "a socket"}, {regular, ""}, {missing, ""},
    };
    // A device node of the test's own, never one of the machine's (empty
    // when the test does not run as root).
    const std::string device = makeFullDevice(dir);
    if (!device.empty())
        cases.push_back({device, "a device"});
    for (const Case& c : cases) {
        batchJob* job = addJob(c.path);
        // addJob has already appended the job, so the numbers start at 1: the first job writes
        // out-1.kvc, and the loop at the end looks for i + 1.
        job->options->path = wxString::FromUTF8(dir + "/out-" + std::to_string(payload.jobs.size()) + ".kvc");
    }
    runSession();
    ::close(listener);

    const std::vector<std::string> log = recorder.log();
    ASSERT_EQ(importers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        // Searched for rather than compared with the whole log, which leaves open how the jobs
        // that are handed on turn out.
        const std::string refusal = "E: Input '" + c.path + "' is " + c.kind + ", not a movie file (-11000).\n";
        const bool refused = std::find(log.begin(), log.end(), refusal) != log.end();
        EXPECT_EQ(refused, !c.kind.empty());
        EXPECT_EQ(importers[i]->openCalls, c.kind.empty() ? 1 : 0);
        if (!c.kind.empty()) {
            EXPECT_FALSE(std::filesystem::exists(dir + "/out-" + std::to_string(i + 1) + ".kvc"));
        }
    }
}

// Guards against a check stricter than the dialog. The slider positions cover the whole quality
// range: position 0 gives -0.1, position 1 gives 0 and position 11 gives 1.0.
TEST(JobCheck, WhatTheProgramOffersIsAccepted)
{
    struct Case {
        const char* name;
        std::function<void(encodeOptions&)> set;
    };
    std::vector<Case> cases = {
        {"defaults", [](encodeOptions&) {}},
        {"mono at 22050",
         [](encodeOptions& o) {
             o.channels = 1;
             o.sampleRate = 22050;
         }},
        {"44100", [](encodeOptions& o) { o.sampleRate = 44100; }},
        {"lowest bitrate", [](encodeOptions& o) { o.bitrate = 1000; }},
        {"highest bitrate", [](encodeOptions& o) { o.bitrate = 10000; }},
        // Quality codes other than Fast and Best encode as Balanced, as the
        // dialog shows them: lists holding them keep working.
        {"quality 7", [](encodeOptions& o) { o.quality = 7; }},
        {"quality -1", [](encodeOptions& o) { o.quality = -1; }},
        // Without rescaling, its algorithm and size are not used.
        {"rescale off",
         [](encodeOptions& o) {
             o.rescale = false;
             o.rescaleAlg = 99;
             o.rescaleWidth = 0;
             o.rescaleHeight = 0;
         }},
        {"smallest and largest sides",
         [](encodeOptions& o) {
             // Both bounds belong to the range, the counterpart of the refused 127 and 4097.
             o.rescale = true;
             o.rescaleWidth = 128;
             o.rescaleHeight = 4096;
         }},
    };
    // Every position of the dialog's quality slider, as it writes them.
    for (int position = 0; position <= 11; ++position)
        cases.push_back(
            {"slider", [position](encodeOptions& o) { o.audioQuality = static_cast<float>(position) / 10.0f - 0.1f; }});
    // Takes the codes from the program's own list, so an algorithm added there is tried here as
    // well. The code is captured by value because the function runs after this loop has ended.
    for (int32_t code : rescaleAlgCodes())
        cases.push_back({"scaler", [code](encodeOptions& o) {
                             o.rescale = true;
                             o.rescaleAlg = code;
                             o.rescaleWidth = 640;
                             o.rescaleHeight = 360;
                         }});

    for (const Case& c : cases) {
        // A fresh record for each case keeps one case's changes out of the next. The path and a
        // valid size are filled in before `set` runs, so that a case can still override them.
        encodeOptions options;
        options.path = "out.kvc";
        options.rescaleWidth = 320;
        options.rescaleHeight = 240;
        c.set(options);
        EXPECT_EQ(optionProblem(options), wxString())
            << c.name << " quality " << options.audioQuality << " scaler " << options.rescaleAlg;
    }
}

} // namespace
