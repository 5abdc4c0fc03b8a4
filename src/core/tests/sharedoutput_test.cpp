#include "core/sharedoutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <wx/filename.h>

#include "scratchdir.h"

namespace {

// A batch of jobs, each an input and the output it writes; an empty input
// stands for a job without its records.
std::vector<std::unique_ptr<batchJob>> batchOf(const std::vector<std::pair<wxString, wxString>>& movies)
{
    std::vector<std::unique_ptr<batchJob>> jobs;
    for (const auto& [input, output] : movies) {
        jobs.emplace_back(newBatchJob());
        if (input.empty()) {
            jobs.back()->info.reset();
            continue;
        }
        jobs.back()->info->path = input;
        jobs.back()->options->path = output;
    }
    return jobs;
}

// Lines as UTF-8, which a failure shows as text.
std::vector<std::string> utf8(const std::vector<wxString>& lines)
{
    std::vector<std::string> result;
    for (const wxString& line : lines)
        result.push_back(line.utf8_string());
    return result;
}

TEST(SharedOutput, EachLaterWriterOfAFileIsNamedWithTheFirst)
{
    const wxString here = wxFileName::GetCwd();
    struct Case {
        const char* name;
        std::vector<std::pair<wxString, wxString>> movies;
        std::vector<wxString> lines;
    };
    const std::vector<Case> cases = {
        {"every output its own", {{"/f/a.mp4", "/f/a.kvc"}, {"/f/b.mp4", "/f/b.kvc"}, {"/g/a.mp4", "/g/a.kvc"}}, {}},
        {"two of one name",
         {{"/f/clip.mp4", "/f/clip.kvc"}, {"/f/other.mp4", "/f/other.kvc"}, {"/f/clip.mkv", "/f/clip.kvc"}},
         {"'/f/clip.mp4' and '/f/clip.mkv' both write '/f/clip.kvc': only the later will be kept.\n"}},
        {"three of one name: each later one with the first",
         {{"/f/clip.mp4", "/f/clip.kvc"}, {"/f/clip.mkv", "/f/clip.kvc"}, {"/f/clip.avi", "/f/clip.kvc"}},
         {"'/f/clip.mp4' and '/f/clip.mkv' both write '/f/clip.kvc': only the later will be kept.\n",
          "'/f/clip.mp4' and '/f/clip.avi' both write '/f/clip.kvc': only the later will be kept.\n"}},
        // A batch list may hold any path: one file written in other words is
        // still one file, named as each job writes it.
        {"dots in the path",
         {{"/f/a.mp4", "/f/./x/../a.kvc"}, {"/f/a.avi", "/f/a.kvc"}},
         {"'/f/a.mp4' and '/f/a.avi' both write '/f/a.kvc': only the later will be kept.\n"}},
        {"relative to the working folder",
         {{"/f/a.mp4", "a.kvc"}, {"/f/b.mp4", here + "/a.kvc"}},
         {"'/f/a.mp4' and '/f/b.mp4' both write '" + here + "/a.kvc': only the later will be kept.\n"}},
        {"names differing in case are two files", {{"/f/a.mp4", "/f/a.kvc"}, {"/f/A.mp4", "/f/A.kvc"}}, {}},
        {"a job without its records is passed over",
         {{"/f/a.mp4", "/f/a.kvc"}, {"", ""}, {"/f/a.avi", "/f/a.kvc"}},
         {"'/f/a.mp4' and '/f/a.avi' both write '/f/a.kvc': only the later will be kept.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owned = batchOf(c.movies);
        std::vector<batchJob*> jobs;
        for (const auto& job : owned)
            jobs.push_back(job.get());
        EXPECT_EQ(utf8(sharedOutputWarnings(jobs)), utf8(c.lines));
    }
    EXPECT_TRUE(sharedOutputWarnings({nullptr}).empty());
}

// Names that lead to one folder are one folder: a link to it, "..", and a
// path relative to the working folder; the file is known by its name in it.
TEST(SharedOutput, AFolderReachedByTwoNamesIsOneFolder)
{
    const std::string dir = testDirectory("two-names");
    std::filesystem::create_directories(dir + "/real/sub");
    std::filesystem::create_directory_symlink(dir + "/real", dir + "/link");
    // "up/.." is the folder above the one "up" leads to: `real`, not `dir`.
    std::filesystem::create_directory_symlink(dir + "/real/sub", dir + "/up");
    const wxString real = wxString::FromUTF8(dir + "/real/x.kvc");
    struct Case {
        const char* name;
        std::string other;
        bool same;
    };
    const std::vector<Case> cases = {
        {"the same path", dir + "/real/x.kvc", true},
        {"through a link to the folder", dir + "/link/x.kvc", true},
        {"through a link and up", dir + "/up/../x.kvc", true},
        {"dots in a folder that exists", dir + "/real/sub/../x.kvc", true},
        {"another name in the folder", dir + "/link/y.kvc", false},
        {"the name in another folder", dir + "/real/sub/x.kvc", false},
        {"where the text of \"up/..\" seems to lead", dir + "/x.kvc", false},
        {"a folder that does not exist", dir + "/gone/x.kvc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString other = wxString::FromUTF8(c.other);
        EXPECT_EQ(outputIdentity(real) == outputIdentity(other), c.same);
        const auto owned = batchOf({{"/f/a.mp4", real}, {"/f/b.mkv", other}});
        const std::vector<wxString> lines = sharedOutputWarnings({owned[0].get(), owned[1].get()});
        EXPECT_EQ(lines.size(), c.same ? 1u : 0u);
    }

    // Relative to the working folder, which exists.
    const wxString previous = wxFileName::GetCwd();
    ASSERT_TRUE(wxFileName::SetCwd(wxString::FromUTF8(dir + "/link")));
    EXPECT_TRUE(outputIdentity("x.kvc") == outputIdentity(real));
    EXPECT_TRUE(outputIdentity("./sub/../x.kvc") == outputIdentity(real));
    wxFileName::SetCwd(previous);
}

} // namespace

namespace {

// Whether writing a job's output would destroy a file the session reads:
// another job's movie or a batch list, by any name that leads to it.
TEST(SharedOutput, AnOutputThatIsAFileBeingReadIsNamed)
{
    const std::string dir = testDirectory("files-read");
    for (const char* name : {"a.mp4", "b.mp4", "batch.kbl"})
        std::ofstream(dir + "/" + name) << name;
    std::filesystem::create_directory_symlink(dir, dir + "/link");
    std::filesystem::create_hard_link(dir + "/b.mp4", dir + "/hard.mp4");
    const auto owned = batchOf({{wxString::FromUTF8(dir + "/a.mp4"), ""}, {wxString::FromUTF8(dir + "/b.mp4"), ""}});
    FilesRead read;
    read.addMovies({owned[0].get(), owned[1].get(), nullptr});
    read.addBatchList(wxString::FromUTF8(dir + "/batch.kbl"));
    read.addBatchList(wxString::FromUTF8(dir + "/gone.kbl"));

    const std::string other = "' is the movie '" + dir + "/b.mp4' of another job of the batch (-11002).\n";
    const std::string list = "' is the batch list '" + dir + "/batch.kbl', which is being read (-11002).\n";
    struct Case {
        const char* name;
        std::string output; // of the job reading a.mp4
        std::string line;   // after "Output file '" and the output
    };
    const std::vector<Case> cases = {
        {"another job's movie", dir + "/b.mp4", other},
        {"the same through a link to the folder", dir + "/link/b.mp4", other},
        {"a hard link to it", dir + "/hard.mp4", other},
        {"the batch list", dir + "/link/batch.kbl", list},
        {"its own movie: refused when it opens", dir + "/a.mp4", ""},
        {"a new file", dir + "/a.kvc", ""},
        {"a list that could not be read", dir + "/gone.kbl", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owned[0]->options->path = wxString::FromUTF8(c.output);
        const std::string expected = c.line.empty() ? "" : "Output file '" + c.output + c.line;
        EXPECT_EQ(read.outputProblem(*owned[0]).utf8_string(), expected);
    }
    EXPECT_EQ(FilesRead().outputProblem(*owned[0]), wxString()) << "nothing read, nothing refused";
}

} // namespace
