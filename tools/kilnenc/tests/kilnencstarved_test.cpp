// kilnenc when the disk fills up part way through a batch. A file size limit
// in the child process that runs kilnenc stands in for the full disk: it
// holds for each file on its own, so a large movie runs out while the small
// ones around it still fit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "childprocess.h"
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

// Runs kilnenc where no file may grow beyond `limit` bytes (0: no limit).
Outcome kilnenc(const std::string& arguments, long long limit = 0)
{
    const std::string command = "(" + shellQuote(buildDir() + "/bin/kilnenc") + " " + arguments + " 2>&1)";
    if (limit == 0) {
        Outcome run;
        run.output = runCommand(command, &run.status);
        return run;
    }
    const std::string report = inChild([&] {
        limitFileSize(limit);
        int status = -1;
        const std::string output = runCommand(command, &status);
        return std::to_string(status) + "\n" + output;
    });
    Outcome run;
    run.status = std::atoi(report.c_str());
    run.output = report.substr(report.find('\n') + 1);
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

TEST(KilnencStarved, TheDiskFillsUpInTheSecondOfThreeMovies)
{
    // At the default quality the three movies take about 3, 29 and 13 kB;
    // files may grow to 20 kB.
    const std::string dir = testDirectory("full");
    std::filesystem::copy_file(fixture("video_only.mkv"), dir + "/1.mkv");
    std::filesystem::copy_file(fixture("basic.mp4"), dir + "/2.mp4");
    std::filesystem::copy_file(fixture("mono_pcm.avi"), dir + "/3.avi");
    const long long limit = 20000;

    // A complete earlier file of the second movie's output name.
    const Outcome first = kilnenc(shellQuote(dir + "/1.mkv"));
    ASSERT_EQ(first.status, 0) << first.output;
    std::filesystem::rename(dir + "/1.kvc", dir + "/2.kvc");
    const std::string earlier = readFile(dir + "/2.kvc");

    // The batch list is saved in the same run, under the same limit.
    const std::string list = dir + "/batch.kbl";
    const Outcome run = kilnenc("--save-batch " + shellQuote(list) + " " + shellQuote(dir + "/1.mkv") + " " +
                                    shellQuote(dir + "/2.mp4") + " " + shellQuote(dir + "/3.avi"),
                                limit);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "Saved 3 movies to '" + list + "'.\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Couldn't write output file '" + dir + "/2.kvc': File too large.\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "Failed to encode '" + dir + "/2.mp4'.\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Successfully encoded '" + dir + "/3.avi'.\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Encode session complete. Successfully encoded 2 movies with 1 failure."))
        << run.output;
    // The failure was met part way, not at the start.
    EXPECT_LT(run.output.find("Encoding video track"), run.output.find("File too large")) << run.output;

    // The earlier file is as it was, no temporary file is left, and the
    // movies before and after are whole.
    EXPECT_EQ(folderListing(dir), "1.kvc 1.mkv 2.kvc 2.mp4 3.avi 3.kvc batch.kbl");
    EXPECT_TRUE(readFile(dir + "/2.kvc") == earlier) << "the earlier file was changed";
    for (const char* name : {"1.kvc", "3.kvc"}) {
        KvcReader kvc;
        EXPECT_EQ(kvc.inspect(dir + "/" + name), KvcError::None) << name << ": " << kvc.info().message;
    }
    BatchList saved;
    std::vector<batchJob*> jobs;
    ASSERT_EQ(saved.load(wxString::FromUTF8(list), jobs), 0);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[2]->info->path.utf8_string(), dir + "/3.avi");
    for (batchJob* job : jobs)
        delete job;

    // A list that no longer fits: the save fails and the earlier list stays
    // whole, with no temporary file beside it.
    const std::string before = readFile(list);
    const Outcome save = kilnenc("--bitrate 2000 --no-encode --save-batch " + shellQuote(list) + " " +
                                     shellQuote(dir + "/1.mkv") + " " + shellQuote(dir + "/2.mp4") + " " +
                                     shellQuote(dir + "/3.avi"),
                                 static_cast<long long>(before.size()) / 2);
    EXPECT_EQ(save.status, 1) << save.output;
    EXPECT_TRUE(contains(save.output, "Couldn't write batch to file (-2).\n")) << save.output;
    const std::string after = readFile(list);
    EXPECT_TRUE(after == before) << "the earlier list was changed: " << after.size() << " bytes, were " << before.size();
    EXPECT_EQ(folderListing(dir), "1.kvc 1.mkv 2.kvc 2.mp4 3.avi 3.kvc batch.kbl");
}

} // namespace
