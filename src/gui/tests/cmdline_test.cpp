// Movies, folders or one batch list named on the program's command line join
// the batch at start-up (the program runs in a child process, programchild).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "childprocess.h"
#include "compressor/kvcreader.h"
#include "files.h"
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

// A logout or `kill` (SIGTERM) and a closed terminal (SIGHUP) end the
// program as closing its window does, without the question asked of a
// person: the running movie stops and keeps what was encoded under its name,
// and no hidden file is left.
TEST(CommandLine, AStopSignalEndsTheProgramAsClosingItDoes)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        TempConfig config;
        const wxString movie = longMovie(dir);
        const std::vector<std::string> arguments = {"XDG_CONFIG_HOME=" + config.userHome().utf8_string(),
                                                    "XDG_CONFIG_DIRS=" + config.machineDir().utf8_string(),
                                                    "GDK_BACKEND=x11",
                                                    "NO_AT_BRIDGE=1",
                                                    KILN_PROGRAM_CHILD,
                                                    "--encode",
                                                    movie.utf8_string()};
        const StoppedRun run = runStopped("/usr/bin/env", arguments, {signal}, "encoding video");
        SCOPED_TRACE(run.text);
        ASSERT_TRUE(run.interrupted);
        EXPECT_EQ(run.signal, 0);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.text.find("exit\n"), std::string::npos);
        EXPECT_EQ(run.text.find("message "), std::string::npos) << "no question";

        const std::string output = dir.file(wxFileName(movie).GetName() + ".kvc").utf8_string();
        const std::string name = wxFileName(movie).GetFullName().utf8_string();
        EXPECT_EQ(folderListing(dir.path().utf8_string()), wxFileName(output).GetFullName().utf8_string() + " " + name);
        KvcReader kvc;
        ASSERT_EQ(kvc.inspect(output), KvcError::None) << kvc.info().message;
        EXPECT_GT(kvc.info().packets.count, 0u);
        EXPECT_LT(kvc.info().packets.count, 750u) << "stopped part way";
    }
}

} // namespace
