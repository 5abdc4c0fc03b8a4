// Movies whose containers leave out or misstate what they hold, made with
// the ffmpeg tool for each test, encoded in whole sessions through both
// importers: what the written Kiln movie says of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "childprocess.h"
#include "compressor/kvcreader.h"
#include "eventrecorder.h"
#include "importers/importerregistry.h"
#include "importers/moviecandidates.h"
#include "quietffmpeg.h"
#include "scratchdir.h"
#include "sessionrunner.h"

namespace {

// The movies are cut and misstated on purpose: FFmpeg's complaints say nothing.
const auto* const quiet = testing::AddGlobalTestEnvironment(new QuietFfmpeg);

enum class Kind { DirectShow, QuickTime };

std::string nameOf(Kind kind)
{
    return kind == Kind::DirectShow ? "DirectShow" : "QuickTime";
}

// Makes `path` with ffmpeg: `arguments` are those before the output name.
void makeMovie(const std::string& arguments, const std::string& path)
{
    const CommandResult made = runCommand("ffmpeg -nostdin -v error " + arguments + " " + shellQuote(path));
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// A number ffprobe reports of `path` (-show_entries `entry`); -1 when none.
double probed(const std::string& path, const std::string& entry)
{
    std::istringstream text(
        runCommand("ffprobe -v error -show_entries " + entry + " -of csv=p=0 " + shellQuote(path)).out);
    double value = -1.0;
    text >> value;
    return value;
}

class ContainerClaims : public testing::TestWithParam<Kind> {
protected:
    static void SetUpTestSuite()
    {
        startQuickTime();
        registerImporters();
    }
    static void TearDownTestSuite() { stopQuickTime(); }

    struct Session {
        bool added = false; // every movie was accepted
        int failures = -1;  // from the summary; -1 without one
        std::vector<std::string> log;
    };

    // Adds the movies as the window does (each probed), with the "Fast"
    // quality, and encodes them in one session with the importer under
    // test. `beforeEncoding` runs between the two.
    Session encode(const std::vector<std::string>& paths, const std::function<void()>& beforeEncoding = {})
    {
        Session session;
        JobList batch;
        std::vector<wxString> names;
        for (const std::string& path : paths)
            names.push_back(wxString::FromUTF8(path));
        session.added = addMovies(names, batch).empty();
        if (!session.added)
            return session;
        for (batchJob* job : batch.jobs)
            job->options->quality = QUALITY_FAST;
        if (beforeEncoding)
            beforeEncoding();

        SessionEventHandler handler = makeRecorder();
        SessionPayload payload;
        payload.importer = GetParam() == Kind::DirectShow ? IMPORTER_DIRECTSHOW : IMPORTER_QUICKTIME;
        payload.jobs = batch.jobs;
        runSession(handler, payload);
        const auto complete = recorderOf(handler).of("session-complete");
        if (complete.size() == 1)
            session.failures = complete[0].value;
        session.log = recorderOf(handler).log();
        return session;
    }
};

TEST_P(ContainerClaims, AFrameRateTheContainerDoesNotStateIsTheOneItsTimeStampsShow)
{
    // 25 pictures a second for one second, in containers that state no
    // frame rate: a VP8 stream in IVF, and a bare Motion JPEG stream.
    const std::string dir = testDirectory(nameOf(GetParam()));
    const std::string picture = "-f lavfi -i testsrc2=s=32x24:r=25:d=1";
    struct Case {
        const char* name;
        const char* codec;
    };
    for (const Case& c :
         {Case{"clip.ivf", "-c:v libvpx -b:v 100k"}, Case{"clip.mjpeg", "-c:v mjpeg -pix_fmt yuvj420p"}}) {
        SCOPED_TRACE(c.name);
        const std::string movie = dir + "/" + c.name;
        makeMovie(picture + " " + c.codec, movie);
        const Session session = encode({movie});
        ASSERT_TRUE(session.added);
        ASSERT_EQ(session.failures, 0);

        KvcReader reader;
        ASSERT_EQ(reader.inspect(dir + "/clip.kvc"), KvcError::None) << reader.info().message;
        const kiln_file_header& header = reader.info().header;
        EXPECT_EQ(+header.frame_rate_num, 25u);
        EXPECT_EQ(+header.frame_rate_den, 1u);
        EXPECT_EQ(+header.timebase_num, 1u);
        EXPECT_EQ(+header.timebase_den, 25u);
        EXPECT_EQ(reader.info().packets.count, 25u);

        // The extracted video lasts the second the movie lasts, one picture
        // each 1/25 s.
        const std::string extracted = dir + "/extract";
        std::filesystem::remove_all(extracted);
        std::filesystem::create_directories(extracted);
        std::string message;
        ASSERT_EQ(reader.extract(extracted, nullptr, &message), KvcError::None) << message;
        const std::string ivf = extracted + "/clip.ivf";
        EXPECT_NEAR(probed(ivf, "format=duration"), 1.0, 0.001);
        const std::string stamps =
            runCommand("ffprobe -v error -show_entries packet=pts -of csv=p=0 " + shellQuote(ivf)).out;
        std::string expected;
        for (int n = 0; n < 25; ++n)
            expected += std::to_string(n) + "\n";
        EXPECT_EQ(stamps, expected);
        std::filesystem::remove(dir + "/clip.kvc");
    }
}

INSTANTIATE_TEST_SUITE_P(BothImporters, ContainerClaims, testing::Values(Kind::DirectShow, Kind::QuickTime),
                         [](const testing::TestParamInfo<Kind>& info) { return nameOf(info.param); });

} // namespace
