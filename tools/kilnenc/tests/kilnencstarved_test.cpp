// kilnenc when the disk fills up part way through a batch. A file size limit
// in the child process that runs kilnenc stands in for the full disk: it
// holds for each file on its own, so a large movie runs out while the smaller
// ones around it still fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "compressor/kvcreader.h"
#include "core/batchlist.h"
#include "files.h"
#include "kilnencrun.h"
#include "scratchdir.h"
#include "testpaths.h"

namespace {

TEST(KilnencStarved, TheDiskFillsUpInTheSecondOfThreeMovies)
{
    const std::string dir = testDirectory("full");
    std::filesystem::copy_file(fixturePath("video_only.mkv"), dir + "/1.mkv");
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/2.mp4");
    std::filesystem::copy_file(fixturePath("video_only.mkv"), dir + "/3.mkv");
    const std::string inputs =
        shellQuote(dir + "/1.mkv") + " " + shellQuote(dir + "/2.mp4") + " " + shellQuote(dir + "/3.mkv");

    // The whole batch once, with room: how large each file grows. The second
    // movie's file stays as the earlier file of its name.
    const KilnencRun whole = kilnenc(inputs);
    ASSERT_EQ(whole.status, 0) << whole.output;
    KvcReader second;
    ASSERT_EQ(second.inspect(dir + "/2.kvc"), KvcError::None) << second.info().message;
    ASSERT_EQ(second.info().audioTracks.size(), 1u);
    const std::string earlier = readFile(dir + "/2.kvc");
    const long long largestOther = static_cast<long long>(
        std::max(std::filesystem::file_size(dir + "/1.kvc"), std::filesystem::file_size(dir + "/3.kvc")));
    std::filesystem::remove(dir + "/1.kvc");
    std::filesystem::remove(dir + "/3.kvc");

    // Where the second movie runs out: half way into its audio track, or
    // half way into its video packets.
    struct Case {
        const char* name;
        long long limit;
        const char* before; // what the movie reached before it ran out
    };
    const KvcAudioTrack& audio = second.info().audioTracks[0];
    const Case cases[] = {
        {"in the audio track", static_cast<long long>(audio.dataOffset + audio.dataSize / 2), "Encoding audio track"},
        {"in the video", static_cast<long long>(second.info().packets.firstOffset + earlier.size()) / 2,
         "Encoding video track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.limit, largestOther) << "the first and third movies must fit";

        // The batch list is saved in the same run, under the same limit.
        const std::string list = dir + "/batch.kbl";
        std::filesystem::remove(list);
        const KilnencRun run = kilnencLimited("--save-batch " + shellQuote(list) + " " + inputs, c.limit);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "Saved 3 movies to '" + list + "'.\n")) << run.output;
        const size_t from = run.output.find("Encoding '" + dir + "/2.mp4'...\n");
        const size_t to = run.output.find("Encoding '" + dir + "/3.mkv'...\n");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << run.output;
        const std::string part = run.output.substr(from, to - from);
        const size_t failed = part.find("Couldn't write output file '" + dir + "/2.kvc': File too large.\n");
        EXPECT_NE(failed, std::string::npos) << part;
        EXPECT_LT(part.find(c.before), failed) << part;
        EXPECT_TRUE(contains(part, "Failed to encode '" + dir + "/2.mp4'.\n")) << part;
        EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/3.mkv'.\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "Encode session complete. Successfully encoded 2 movies with 1 failure."))
            << run.output;

        // The earlier file is as it was, no temporary file is left, and the
        // movies before and after are whole.
        EXPECT_EQ(folderListing(dir), "1.kvc 1.mkv 2.kvc 2.mp4 3.kvc 3.mkv batch.kbl");
        EXPECT_TRUE(readFile(dir + "/2.kvc") == earlier) << "the earlier file was changed";
        for (const char* name : {"1.kvc", "3.kvc"}) {
            KvcReader kvc;
            EXPECT_EQ(kvc.inspect(dir + "/" + name), KvcError::None) << name << ": " << kvc.info().message;
            std::filesystem::remove(dir + "/" + name);
        }
        BatchList saved;
        std::vector<batchJob*> jobs;
        ASSERT_EQ(saved.load(wxString::FromUTF8(list), jobs), 0);
        ASSERT_EQ(jobs.size(), 3u);
        EXPECT_EQ(jobs[2]->info->path.utf8_string(), dir + "/3.mkv");
        for (batchJob* job : jobs)
            delete job;
    }

    // A list that no longer fits: the save fails and the earlier list stays
    // whole, with no temporary file beside it.
    const std::string list = dir + "/batch.kbl";
    const std::string before = readFile(list);
    const KilnencRun save = kilnencLimited("--bitrate 2000 --no-encode --save-batch " + shellQuote(list) + " " + inputs,
                                           static_cast<long long>(before.size()) / 2);
    EXPECT_EQ(save.status, 1) << save.output;
    EXPECT_TRUE(contains(save.output, "Couldn't write batch to file (-2).\n")) << save.output;
    const std::string after = readFile(list);
    EXPECT_TRUE(after == before) << "the earlier list was changed: " << after.size() << " bytes, were "
                                 << before.size();
    EXPECT_EQ(folderListing(dir), "1.mkv 2.kvc 2.mp4 3.mkv batch.kbl");
}

} // namespace
