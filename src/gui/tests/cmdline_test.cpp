// Movies, folders or one batch list named on the program's command line join
// the batch at start-up (the program runs in a child process, programchild).
#include <gtest/gtest.h>

#include <wx/arrstr.h>
#include <wx/utils.h>

#include "gui/controller.h"
#include "guitest.h"
#include "mainwindowtest.h"
#include "settingstest.h"

namespace {

// The program with `arguments`, started in `cwd`: it prints the batch's rows
// ("row ...") and the message boxes it showed ("message ...").
ChildRun runProgram(const wxString& arguments, const wxString& cwd)
{
    TempConfig config;
    return runChild(wxString(KILN_PROGRAM_CHILD) + " " + arguments, config, cwd);
}

wxString quoted(const wxString& path)
{
    return "'" + path + "'";
}

TEST(CommandLine, MoviesAndFoldersAreAdded)
{
    TempDir dir;
    TempDir folder;
    const wxString a = folder.copyFixture("basic.mp4");
    const wxString b = folder.copyFixture("mono_pcm.avi");
    folder.write("notes.txt", "text");
    const wxString c = dir.copyFixture("odd_161x91.webm");

    // A folder and a file named relative to the working folder.
    const ChildRun run = runProgram(quoted(folder.path()) + " odd_161x91.webm", dir.path());
    SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.after("row "), (std::vector<wxString>{a, b, c}));
    // The text file is refused the way Add Dir refuses it: one box.
    ASSERT_EQ(run.after("message ").size(), 1u);
    EXPECT_TRUE(run.after("message ")[0].StartsWith("Some files were selected that were deemed invalid"));
}

TEST(CommandLine, OneBatchListIsOpened)
{
    TempDir dir;
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    {
        MainWindow main;
        Controller::instance().addMovies(strings({b, a}));
        Controller::instance().onFileSaveAsSelected(dir.file("week.kbl"));
    }
    const ChildRun run = runProgram(quoted(dir.file("week.kbl")), dir.path());
    SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.after("row "), (std::vector<wxString>{b, a}));
    EXPECT_TRUE(run.after("message ").empty());
}

} // namespace
