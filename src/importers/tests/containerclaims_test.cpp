// Movies whose containers leave out or misstate what they hold, made with
// the ffmpeg tool for each test, encoded in whole sessions through both
// importers: what the written Kiln movie says of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "childprocess.h"
#include "compressor/kvcreader.h"
#include "eventrecorder.h"
#include "files.h"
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
        std::vector<double> probedSeconds; // each movie's duration as probed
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
        for (batchJob* job : batch.jobs) {
            job->options->quality = QUALITY_FAST;
            session.probedSeconds.push_back(job->info->duration);
        }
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

// Where what a written movie holds ends, in 100-ns units: its last picture's
// time plus one (1/25 s), or the end of its extracted sound if later.
int64_t writtenEnd(const KvcReader& reader, const std::string& workDir)
{
    int64_t end = reader.info().packets.count > 0 ? reader.info().packets.lastPts + 400000 : 0;
    std::filesystem::remove_all(workDir);
    std::filesystem::create_directories(workDir);
    KvcExtracted extracted;
    std::string message;
    EXPECT_EQ(reader.extract(workDir, &extracted, &message), KvcError::None) << message;
    if (!extracted.audioFiles.empty())
        end = std::max(end, static_cast<int64_t>(probed(extracted.audioFiles[0], "format=duration") * 1e7));
    return end;
}

// Sets the duration a Matroska file's segment information states (its
// Duration element: a 64-bit float of milliseconds, as ffmpeg writes it).
bool setMatroskaDuration(const std::string& path, double milliseconds)
{
    std::vector<uint8_t> bytes = readBytes(path);
    const uint8_t element[] = {0x44, 0x89, 0x88};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(element), std::end(element));
    if (at == bytes.end() || bytes.end() - at < 11)
        return false;
    uint64_t bits = 0;
    std::memcpy(&bits, &milliseconds, sizeof bits);
    for (int i = 0; i < 8; ++i)
        at[3 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    return writeBytes(path, bytes);
}

TEST_P(ContainerClaims, TheHeaderStatesHowLongWhatWasWrittenLasts)
{
    const std::string dir = testDirectory(nameOf(GetParam()));
    const std::string sources = "-f lavfi -i testsrc2=s=32x24:r=25:d=3 -f lavfi -i sine=d=3 ";
    const std::string mkv = sources + "-c:v libx264 -pix_fmt yuv420p -c:a aac";
    const std::string ts = sources + "-c:v libx264 -pix_fmt yuv420p -c:a aac -f mpegts";

    // A movie cut short whose container still states its whole length.
    const std::string cut = dir + "/cut.mkv";
    makeMovie(mkv, dir + "/whole.mkv");
    std::vector<uint8_t> bytes = readBytes(dir + "/whole.mkv");
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(writeBytes(cut, bytes));
    // One whose container says 300 s for its 3 s.
    const std::string claims = dir + "/claims.mkv";
    makeMovie(mkv, claims);
    ASSERT_TRUE(setMatroskaDuration(claims, 300000.0));
    // One still growing: a third of it is there when it is added, the rest
    // arrives before it is encoded.
    const std::string growing = dir + "/growing.ts";
    makeMovie(ts, dir + "/recording.ts");
    const std::vector<uint8_t> recording = readBytes(dir + "/recording.ts");
    const size_t third = recording.size() / 3 / 188 * 188;
    ASSERT_TRUE(writeBytes(growing, std::vector<uint8_t>(recording.begin(), recording.begin() + third)));

    const std::vector<std::string> movies = {cut, claims, growing, dir + "/whole.mkv"};
    const Session session = encode(movies, [&] { ASSERT_TRUE(writeBytes(growing, recording)); });
    ASSERT_TRUE(session.added);
    EXPECT_EQ(session.failures, 0);
    for (size_t i = 0; i < movies.size(); ++i) {
        const std::string& movie = movies[i];
        SCOPED_TRACE(movie);
        EXPECT_NE(std::find(session.log.begin(), session.log.end(), "I: Successfully encoded '" + movie + "'.\n"),
                  session.log.end());
        KvcReader reader;
        const std::string written = std::filesystem::path(movie).replace_extension(".kvc").string();
        ASSERT_EQ(reader.inspect(written), KvcError::None) << reader.info().message;
        const int64_t header = reader.info().header.duration_100ns;
        const int64_t stated = static_cast<int64_t>(session.probedSeconds[i] * 1e7);
        const int64_t end = writtenEnd(reader, dir + "/extract");
        if (movie == dir + "/whole.mkv") {
            // What was written ends where the container says: its own,
            // exact figure stays.
            EXPECT_EQ(header, stated);
            EXPECT_NEAR(end, stated, 500000);
        } else {
            EXPECT_GT(std::abs(stated - end), 5000000) << "the container misstates the movie";
            EXPECT_NEAR(header, end, 500000);
        }
    }
    KvcReader grown;
    ASSERT_EQ(grown.inspect(dir + "/growing.kvc"), KvcError::None);
    EXPECT_EQ(grown.info().packets.count, 75u) << "every picture of the grown movie";
}

TEST_P(ContainerClaims, AVideoTrackWithoutFramesFailsTheMovie)
{
    // The video track is there, its packets are not; the movie after it is
    // encoded all the same.
    const std::string dir = testDirectory(nameOf(GetParam()));
    makeMovie("-f lavfi -i testsrc2=s=32x24:r=25:d=1 -f lavfi -i sine=d=1 -c:v libx264 -pix_fmt yuv420p -c:a aac",
              dir + "/source.mkv");
    const std::string empty = dir + "/empty.mkv";
    makeMovie("-i " + shellQuote(dir + "/source.mkv") + " -c copy -bsf:v noise=drop=1", empty);
    ASSERT_EQ(probed(empty, "format=nb_streams"), 2.0);
    const std::string clip = dir + "/clip.mkv";
    std::filesystem::copy_file(dir + "/source.mkv", clip);

    const Session session = encode({empty, clip});
    ASSERT_TRUE(session.added) << "the probe accepts it: its video track has a decoder and a size";
    EXPECT_EQ(session.failures, 1);
    const std::vector<std::string> lines = {"E: Movie has no video frames (-10013).\n",
                                            "E: Failed to encode '" + empty + "'.\n",
                                            "I: Successfully encoded '" + clip + "'.\n"};
    auto from = session.log.begin();
    for (const std::string& line : lines) {
        from = std::find(from, session.log.end(), line);
        ASSERT_NE(from, session.log.end()) << line << "in order";
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/empty.kvc")) << "a failed movie leaves no file";
    KvcReader reader;
    ASSERT_EQ(reader.inspect(dir + "/clip.kvc"), KvcError::None);
    EXPECT_EQ(reader.info().packets.count, 25u);
}

INSTANTIATE_TEST_SUITE_P(BothImporters, ContainerClaims, testing::Values(Kind::DirectShow, Kind::QuickTime),
                         [](const testing::TestParamInfo<Kind>& info) { return nameOf(info.param); });

} // namespace
