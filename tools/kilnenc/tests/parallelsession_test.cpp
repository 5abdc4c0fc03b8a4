#include "parallelsession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "compressor/kvcreader.h"
#include "core/encoderkiln.h"
#include "core/importerfactory.h"
#include "core/movierecords.h"
#include "core/sessionpayload.h"
#include "eventrecorder.h"
#include "scratchdir.h"
#include "sessionrunner.h"
#include "syntheticimporter.h"

TEST(ParallelSession, MoviesSideBySideShareTheProcessorsForTheirEncoders)
{
    const struct {
        unsigned processors;
        size_t workers;
        size_t movies;
        unsigned threads;
    } cases[] = {
        {2, 2, 8, 1},                    // two movies on two processors: one thread each
        {2, 4, 8, 1},                    // more movies than processors: still one each
        {8, 4, 8, 2},     {16, 4, 8, 4}, // never more than the compressor's own count
        {64, 16, 100, 4}, {16, 8, 2, 4}, // only two movies can run: they share among two
        {4, 8, 3, 1},                    // three running on four processors
        {0, 2, 2, 1},                    // processors unknown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, " << c.workers << " workers, " << c.movies
                                        << " movies");
        EXPECT_EQ(ParallelSession::encoderThreadsFor(c.processors, c.workers, c.movies), c.threads);
    }
}

namespace {

constexpr int kTestImporter = 79;

// A movie the test importer makes up, encoded at the "Balanced" quality:
// libvpx's good deadline codes the same pictures into the same bytes every
// time for a given number of encoder threads, and into other bytes for
// another number.
batchJob* syntheticJob(const std::string& input)
{
    batchJob* job = newBatchJob();
    job->info->path = wxString::FromUTF8(input);
    job->info->duration = 8 / 25.0;
    job->info->videoTracks.push_back(videoTrackInfo{160, 96, 25, 1, "Video Track 1", "x"});
    fillEncodeOptions(job);
    job->options->quality = QUALITY_BALANCED;
    return job;
}

// The video packets of a written movie, descrambled, one after the other.
std::vector<uint8_t> videoOf(const std::string& path)
{
    KvcReader reader;
    EXPECT_EQ(reader.inspect(path), KvcError::None) << path << ": " << reader.info().message;
    std::vector<uint8_t> bytes;
    reader.forEachPacket([&](const KvcPacket& packet) {
        bytes.insert(bytes.end(), packet.payload, packet.payload + packet.header.size);
        return true;
    });
    return bytes;
}

class ParallelSessionThreads : public testing::Test {
protected:
    void SetUp() override
    {
        setImporterMaker(kTestImporter, [](SessionEventHandler& eventHandler) -> std::shared_ptr<Decoder> {
            SyntheticMovie movie;
            movie.width = 160;
            movie.height = 96;
            movie.frames = 8;
            movie.audio = false;
            return std::make_shared<SyntheticImporter>(eventHandler, movie);
        });
    }
    void TearDown() override
    {
        EncoderKiln::setEncoderThreads(0);
        setImporterMaker(kTestImporter, nullptr);
    }

    // The video of a movie encoded by a session of its own, its encoder
    // given `threads` libvpx threads (0: the compressor's own count).
    static std::vector<uint8_t> encodedAlone(const std::string& input, unsigned threads)
    {
        EncoderKiln::setEncoderThreads(threads);
        SessionPayload payload;
        payload.importer = kTestImporter;
        const std::unique_ptr<batchJob> job(syntheticJob(input));
        payload.jobs = {job.get()};
        SessionEventHandler handler = makeRecorder();
        runSession(handler, payload);
        EncoderKiln::setEncoderThreads(0);
        return videoOf(job->options->path.utf8_string());
    }
};

TEST_F(ParallelSessionThreads, EachMovieIsEncodedWithItsShareOfTheProcessors)
{
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors < 2)
        GTEST_SKIP() << "one processor: every movie's encoder runs one thread anyway";
    // As many movies at once as processors: one encoder thread each, fewer
    // than libvpx runs for a movie alone.
    const size_t workers = processors;
    ASSERT_EQ(ParallelSession::encoderThreadsFor(processors, workers, workers), 1u);

    const std::string dir = testDirectory("share");
    const std::vector<uint8_t> oneThread = encodedAlone(dir + "/one.mov", 1);
    ASSERT_FALSE(oneThread.empty());
    ASSERT_NE(encodedAlone(dir + "/own.mov", 0), oneThread) << "the thread count given reaches libvpx";

    std::vector<std::unique_ptr<batchJob>> owned;
    std::vector<batchJob*> jobs;
    for (size_t i = 0; i < workers; ++i) {
        owned.emplace_back(syntheticJob(dir + "/movie" + std::to_string(i) + ".mov"));
        jobs.push_back(owned.back().get());
    }
    const std::string printed = dir + "/printed.txt";
    FILE* out = std::fopen(printed.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ParallelSession session(out, false);
    const std::atomic<bool> quit{false};
    const bool ran = session.run(jobs, kTestImporter, workers, quit);
    std::fclose(out);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(session.completed());
    EXPECT_EQ(session.failures(), 0u);
    for (const batchJob* job : jobs) {
        SCOPED_TRACE(job->info->path.utf8_string());
        EXPECT_EQ(videoOf(job->options->path.utf8_string()), oneThread);
    }
}

} // namespace
