// One batch split over several kilnenc workers: `--shard I/N` directly, and
// the GNU Parallel example that runs N of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "compressor/kvcreader.h"
#include "core/batchlist.h"
#include "kilnencrun.h"
#include "scratchdir.h"
#include "testpaths.h"

namespace {

// The GNU Parallel example with `arguments`, run on the kilnenc of the build
// tree.
KilnencRun parallelShards(const std::string& arguments)
{
    const CommandResult run =
        runCommand("(KILNENC=" + shellQuote(kilnencProgram()) + " " +
                   shellQuote(sourceDirectory() + "/examples/parallel-shards.sh") + " " + arguments + " 2>&1)");
    return {run.exitCode, run.out};
}

// Five movies, one with spaces and letters beyond ASCII in its name, and a
// text file that every shard refuses alike.
std::vector<std::string> makeBatchFolder(const std::string& dir)
{
    const std::vector<std::pair<std::string, std::string>> movies = {
        {"basic.mp4", "a.mp4"},
        {"mono_pcm.avi", "b.avi"},
        {"odd_161x91.webm", "c.webm"},
        {"video_only.mkv", "d.mkv"},
        {"basic.mp4", "e and \xc3\xa9t\xc3\xa9.mp4"},
    };
    std::vector<std::string> paths;
    for (const auto& [from, to] : movies) {
        std::filesystem::copy_file(fixturePath(from), dir + "/" + to);
        paths.push_back(dir + "/" + to);
    }
    return paths;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(KilnencShards, SavedShardsTogetherHoldTheBatchOnce)
{
    const std::string dir = testDirectory("shards-saved");
    const std::vector<std::string> movies = makeBatchFolder(dir);
    // What other workers write into the folder meanwhile is no input: it
    // would be refused by some workers and not others.
    std::ofstream(dir + "/a.kvc") << "written by another worker";
    std::ofstream(dir + "/.b.kvc.part-Ab3xY9") << "being written by another worker";
    const std::string lists = testDirectory("lists"); // not in the folder the shards read
    const size_t count = 3;
    std::map<std::string, int> seen;
    for (size_t index = 0; index < count; ++index) {
        const std::string list = lists + "/shard" + std::to_string(index) + ".kbl";
        const KilnencRun run = kilnenc("--shard " + std::to_string(index) + "/" + std::to_string(count) +
                                       " --no-encode --save-batch " + shellQuote(list) + " " + shellQuote(dir));
        const std::string& output = run.output;
        ASSERT_EQ(run.status, 0) << output;
        EXPECT_NE(output.find("Shard " + std::to_string(index) + "/3: " + (index < 2 ? "2" : "1") +
                              " of the 5 movies of the batch.\n"),
                  std::string::npos)
            << output;
        BatchList reader;
        std::vector<batchJob*> jobs;
        ASSERT_EQ(reader.load(wxString::FromUTF8(list), jobs), 0);
        for (size_t i = 0; i < jobs.size(); ++i) {
            const std::string path = jobs[i]->info->path.utf8_string();
            ++seen[path];
            // Every third movie of the folder in name order, starting at the shard's own.
            EXPECT_EQ(path, movies.at(index + i * count));
            delete jobs[i];
        }
    }
    ASSERT_EQ(seen.size(), movies.size());
    for (const auto& [path, times] : seen)
        EXPECT_EQ(times, 1) << path;
}

TEST(KilnencShards, AShardOutsideTheCountIsAUsageError)
{
    for (const char* shard : {"3/3", "0/0", "1of3"}) {
        const KilnencRun run = kilnenc(std::string("--shard ") + shard + " movie.mp4");
        EXPECT_EQ(run.status, 2) << shard;
        EXPECT_NE(run.output.find("--shard must be I/N with 0 <= I < N"), std::string::npos) << run.output;
    }
}

TEST(KilnencShards, ParallelExampleEncodesEveryMovieOnce)
{
    ASSERT_EQ(std::system("command -v parallel >/dev/null"), 0)
        << "GNU Parallel is needed (deps/debian-packages.txt: scripts/install-deps)";
    const std::string dir = testDirectory("shards-parallel");
    const std::vector<std::string> movies = makeBatchFolder(dir);

    const KilnencRun run = parallelShards("3 --quality fast " + shellQuote(dir));
    const std::string& output = run.output;
    ASSERT_EQ(run.status, 0) << output;
    std::vector<uint64_t> packets;
    for (const std::string& movie : movies) {
        EXPECT_EQ(occurrences(output, "Encoding '" + movie + "'...\n"), 1u) << movie << "\n" << output;
        EXPECT_EQ(occurrences(output, "Successfully encoded '" + movie + "'.\n"), 1u) << movie << "\n" << output;
        const std::string kvc = movie.substr(0, movie.rfind('.')) + ".kvc";
        KvcReader reader;
        EXPECT_EQ(reader.inspect(kvc), KvcError::None) << kvc << ": " << reader.info().message;
        EXPECT_TRUE(reader.info().valid) << kvc;
        packets.push_back(reader.info().packets.count);
    }
    // Every frame of each movie, from the movie of that name.
    EXPECT_EQ(packets, (std::vector<uint64_t>{50, 38, 25, 25, 50}));
    // Each worker's lines carry its shard number, and each did its share.
    for (const char* tag : {"0\t", "1\t", "2\t"})
        EXPECT_NE(output.find(std::string(tag) + "Encode session complete."), std::string::npos) << tag << output;
    size_t outputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        outputs += entry.path().extension() == ".kvc";
    EXPECT_EQ(outputs, movies.size());
}

TEST(KilnencShards, ParallelExampleFailsWhenAShardFails)
{
    ASSERT_EQ(std::system("command -v parallel >/dev/null"), 0);
    const std::string dir = testDirectory("shards-failing");
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/a.mp4");
    std::ofstream(dir + "/b.mp4") << "not a movie\n";
    const KilnencRun run =
        parallelShards("2 --quality fast " + shellQuote(dir + "/a.mp4") + " " + shellQuote(dir + "/b.mp4"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(occurrences(run.output, "Successfully encoded '" + dir + "/a.mp4'.\n"), 1u) << run.output;
}

} // namespace
