#include "core/sharedoutput.h"

#include <gtest/gtest.h>

#include <memory>

#include <wx/filename.h>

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

} // namespace
