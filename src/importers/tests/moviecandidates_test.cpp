/*
 * Checks how selected files and folders become encode jobs in a JobList. addMovies and
 * addDirectory append a job for each path they accept and return the paths they refuse, so most
 * tests read both the returned list and the batch. The batch carries over between calls, which
 * lets an earlier call decide what a later one refuses. Folder tests build their contents in
 * scratch directories; the others use shared fixtures.
 */
#include "importers/moviecandidates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scratchdir.h"
#include "testpaths.h"

namespace {

TEST(MovieCandidates, MoviesAreProbedGivenDefaultsAndAppendedInOrder)
{
    JobList batch;
    const std::vector<wxString> refused =
        addMovies({wxString::FromUTF8(fixturePath("basic.mp4")), wxString::FromUTF8(fixturePath("audio_only.m4a")),
                   wxString::FromUTF8(fixturePath("odd_161x91.webm")), wxString::FromUTF8(fixturePath("missing.mov"))},
                  batch);
    // Refusals keep the order of the selection, and a refusal in the middle does not stop the
    // paths after it.
    EXPECT_EQ(refused, (std::vector<wxString>{wxString::FromUTF8(fixturePath("audio_only.m4a")),
                                              wxString::FromUTF8(fixturePath("missing.mov"))}));
    // Fatal on purpose: the lines below index the jobs.
    ASSERT_EQ(batch.jobs.size(), 2u);
    EXPECT_EQ(batch.jobs[0]->info->path, wxString::FromUTF8(fixturePath("basic.mp4")));
    EXPECT_EQ(batch.jobs[1]->info->path, wxString::FromUTF8(fixturePath("odd_161x91.webm")));
    const encodeOptions& options = *batch.jobs[1]->options;
    // The output path defaults to the source path with its extension replaced.
    EXPECT_EQ(options.path, wxString::FromUTF8(fixturePath("odd_161x91.kvc")));
    // The default size is the movie's own, odd numbers included: 161x91 is not rounded to even
    // values.
    EXPECT_EQ(options.rescaleWidth, 161);
    EXPECT_EQ(options.rescaleHeight, 91);
    EXPECT_EQ(options.bitrate, 5000);
}

TEST(MovieCandidates, APathAlreadyInTheBatchIsRefusedEvenInTheSameSelection)
{
    JobList batch;
    const wxString movie = wxString::FromUTF8(fixturePath("basic.mp4"));
    // The first copy becomes a job and the second is refused, so the path comes back once.
    EXPECT_EQ(addMovies({movie, movie}, batch), std::vector<wxString>{movie});
    // Here the selection holds no duplicate; the refusal comes from the job left by the previous
    // call.
    EXPECT_EQ(addMovies({movie}, batch), std::vector<wxString>{movie});
    EXPECT_EQ(batch.jobs.size(), 1u);
}

TEST(MovieCandidates, ADirectoryAddsEveryFileWhateverItsName)
{
    const std::string dir = testDirectory("folder");
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/b movie.mp4");
    std::filesystem::copy_file(fixturePath("video_only.mkv"), dir + "/A_no_extension");
    std::filesystem::copy_file(fixturePath("odd_161x91.webm"), dir + "/.hidden.webm");
    std::ofstream(dir + "/notes.txt") << "not a movie";
    std::filesystem::create_directory(dir + "/sub");
    // A valid movie one level down: neither it nor its folder may appear in the listing, which
    // does not descend.
    std::filesystem::copy_file(fixturePath("basic.mp4"), dir + "/sub/inner.mp4");

    EXPECT_EQ(
        directoryFiles(wxString::FromUTF8(dir)),
        (std::vector<wxString>{wxString::FromUTF8(dir + "/.hidden.webm"), wxString::FromUTF8(dir + "/A_no_extension"),
                               wxString::FromUTF8(dir + "/b movie.mp4"), wxString::FromUTF8(dir + "/notes.txt")}));
    JobList batch;
    // The text file is listed but refused, leaving three jobs in listing order.
    EXPECT_EQ(addDirectory(wxString::FromUTF8(dir), batch),
              std::vector<wxString>{wxString::FromUTF8(dir + "/notes.txt")});
    ASSERT_EQ(batch.jobs.size(), 3u);
    // With no extension to replace, .kvc is simply appended.
    EXPECT_EQ(batch.jobs[1]->options->path, wxString::FromUTF8(dir + "/A_no_extension.kvc"));

    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(directoryFiles(wxString::FromUTF8(dir + "/missing")).empty());
    const std::string empty = testDirectory("empty");
    EXPECT_TRUE(addDirectory(wxString::FromUTF8(empty), batch).empty());
}

TEST(MovieCandidates, RefusedLineNamesTheFullPath)
{
    EXPECT_EQ(invalidMovieLine(wxString::FromUTF8("/films/été.txt")),
              wxString::FromUTF8("'/films/été.txt' doesn't seem to be an importable movie.\n"));
}

} // namespace
