// One batch split over several kilnenc workers: `--shard I/N` directly, and
// the GNU Parallel example that runs N of them.
#include <gtest/gtest.h>

#include <algorithm>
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

// The movies of a worker's saved batch list, by file name.
std::vector<std::string> savedNames(const std::string& list)
{
    BatchList reader;
    std::vector<batchJob*> jobs;
    EXPECT_EQ(reader.load(wxString::FromUTF8(list), jobs), 0) << list;
    std::vector<std::string> names;
    for (batchJob* job : jobs) {
        names.push_back(std::filesystem::path(job->info->path.utf8_string()).filename().string());
        delete job;
    }
    return names;
}

// The folder "movies" of a working folder of its own, as a user gives it.
struct ShardFolder {
    std::string work = testDirectory("work");
    std::string movies = work + "/movies";
    std::vector<std::string> paths;
    ShardFolder()
    {
        std::filesystem::create_directory(movies);
        paths = makeBatchFolder(movies);
    }
};

// Each worker saves its share; what together they hold. Each worker runs in
// `work`, given `inputs[index]`.
std::map<std::string, int> runShards(const std::string& work, const std::vector<std::string>& inputs,
                                     std::vector<std::vector<std::string>>& shares, size_t seen)
{
    const size_t count = inputs.size();
    std::map<std::string, int> held;
    shares.clear();
    for (size_t index = 0; index < count; ++index) {
        const std::string shard = std::to_string(index) + "/" + std::to_string(count);
        const std::string list = testFolder() + "/shard" + std::to_string(index) + ".kbl";
        std::filesystem::remove(list);
        const KilnencRun run =
            kilnencIn(work, "--shard " + shard + " --no-encode --save-batch " + shellQuote(list) + " " + inputs[index]);
        EXPECT_EQ(run.status, 0) << run.output;
        shares.push_back(savedNames(list));
        // 0/1 is the whole batch, with no word of shards.
        EXPECT_EQ(contains(run.output, "Shard " + shard + ": " + std::to_string(shares.back().size()) + " of the " +
                                           std::to_string(seen) + " files seen.\n"),
                  count > 1)
            << run.output;
        for (const std::string& name : shares.back())
            ++held[name];
    }
    return held;
}

const std::vector<std::string> kFolderNames = {"a.mp4", "b.avi", "c.webm", "d.mkv", "e and \xc3\xa9t\xc3\xa9.mp4"};

// Workers given one folder, spelled alike or not, or its files one by one:
// each movie falls to the shard of its path's hash (FNV-1a of
// "movies/NAME", scaled to N), and so to exactly one shard.
TEST(KilnencShards, EveryMovieFallsToExactlyOneShard)
{
    ShardFolder folder;
    // What other workers write into the folder meanwhile is no input: it
    // would be refused by some workers and not others.
    std::ofstream(folder.movies + "/a.kvc") << "written by another worker";
    std::ofstream(folder.movies + "/.b.kvc.part-Ab3xY9") << "being written by another worker";
    std::string oneByOne;
    for (const std::string& name : kFolderNames)
        oneByOne += " " + shellQuote("movies/" + name);

    struct Case {
        std::vector<std::string> inputs; // one for each worker
        std::vector<size_t> shardOf;     // the shard of each movie of kFolderNames
    };
    const std::vector<Case> cases = {
        {{"movies"}, {0, 0, 0, 0, 0}},
        {{"movies", "./movies/"}, {1, 1, 0, 0, 0}},
        {{"movies", "movies/", "movies//."}, {2, 2, 1, 0, 0}},
        {{oneByOne, "movies", oneByOne, "./movies/../movies"}, {3, 2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs.size()) + " shards");
        std::vector<std::vector<std::string>> shares;
        const std::map<std::string, int> held = runShards(folder.work, c.inputs, shares, kFolderNames.size());
        for (size_t m = 0; m < kFolderNames.size(); ++m) {
            const std::string& name = kFolderNames[m];
            EXPECT_EQ(held.count(name) ? held.at(name) : 0, 1) << name;
            const std::vector<std::string>& share = shares.at(c.shardOf[m]);
            EXPECT_NE(std::find(share.begin(), share.end(), name), share.end()) << name;
        }
        EXPECT_EQ(held.size(), kFolderNames.size());
    }

    // A batch list's movies fall by the paths the list holds.
    const KilnencRun saved =
        kilnencIn(folder.work, "--no-encode --save-batch " + shellQuote(folder.work + "/all.kbl") + " movies");
    ASSERT_EQ(saved.status, 0) << saved.output;
    std::vector<std::vector<std::string>> shares;
    const std::map<std::string, int> held = runShards(folder.work, {"all.kbl", "all.kbl", "all.kbl"}, shares, 5);
    EXPECT_EQ(held.size(), kFolderNames.size());
    for (const auto& [name, times] : held)
        EXPECT_EQ(times, 1) << name;
}

// A folder that changes between two workers' starts: a file added (it sorts
// first, so every later file moved one place on), or one removed. Each
// worker takes its share of what it sees; no movie is taken twice, and
// every movie both see is taken once.
TEST(KilnencShards, WorkersThatSeeDifferentFoldersNeverShareAMovie)
{
    struct Case {
        const char* what;
        bool added; // "a.mp4" appears before the second worker starts, else it goes
        std::vector<std::string> first, second;
    };
    const std::vector<Case> cases = {
        {"a file added", true, {"c.webm", "d.mkv", "e and \xc3\xa9t\xc3\xa9.mp4"}, {"a.mp4", "b.avi"}},
        {"a file removed", false, {"c.webm", "d.mkv", "e and \xc3\xa9t\xc3\xa9.mp4"}, {"b.avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShardFolder folder;
        const std::string a = folder.movies + "/a.mp4";
        if (c.added)
            std::filesystem::rename(a, folder.work + "/a.mp4");
        const KilnencRun first = kilnencIn(folder.work, "--shard 0/2 --no-encode --save-batch first.kbl movies");
        EXPECT_EQ(first.status, 0) << first.output;
        if (c.added)
            std::filesystem::rename(folder.work + "/a.mp4", a);
        else
            std::filesystem::remove(a);
        const KilnencRun second = kilnencIn(folder.work, "--shard 1/2 --no-encode --save-batch second.kbl movies");
        EXPECT_EQ(second.status, 0) << second.output;
        EXPECT_NE(second.output.find(std::string("Shard 1/2: ") + std::to_string(c.second.size()) + " of the " +
                                     (c.added ? "5" : "4") + " files seen.\n"),
                  std::string::npos)
            << second.output;

        EXPECT_EQ(savedNames(folder.work + "/first.kbl"), c.first);
        EXPECT_EQ(savedNames(folder.work + "/second.kbl"), c.second);
        std::map<std::string, int> held;
        for (const std::string& name : savedNames(folder.work + "/first.kbl"))
            ++held[name];
        for (const std::string& name : savedNames(folder.work + "/second.kbl"))
            ++held[name];
        for (const char* name : {"b.avi", "c.webm", "d.mkv", "e and \xc3\xa9t\xc3\xa9.mp4"})
            EXPECT_EQ(held[name], 1) << name;
        for (const auto& [name, times] : held)
            EXPECT_LE(times, 1) << name;
    }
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
        << "GNU Parallel is needed (deps/debian-packages.txt: scripts/install-deps --test)";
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
