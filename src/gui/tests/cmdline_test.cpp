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

struct ProgramRun {
    long status = -1;
    std::vector<wxString> rows;
    std::vector<wxString> messages;
    wxString out, err;
};

ProgramRun runProgram(const wxString& arguments, const wxString& cwd)
{
    TempConfig config;
    wxExecuteEnv env;
    wxGetEnvMap(&env.env);
    env.env["XDG_CONFIG_HOME"] = config.userHome();
    env.env["XDG_CONFIG_DIRS"] = config.machineDir();
    env.env["GDK_BACKEND"] = "x11";
    env.env["NO_AT_BRIDGE"] = "1";
    env.cwd = cwd;
    wxArrayString out, err;
    ProgramRun run;
    run.status = wxExecute(wxString(KILN_PROGRAM_CHILD) + " " + arguments, out, err, wxEXEC_SYNC, &env);
    for (const wxString& line : out) {
        run.out << line << "\n";
        if (line.StartsWith("row "))
            run.rows.push_back(line.Mid(4));
        else if (line.StartsWith("message "))
            run.messages.push_back(line.Mid(8));
    }
    for (const wxString& line : err)
        run.err << line << "\n";
    return run;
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
    const ProgramRun run = runProgram(quoted(folder.path()) + " odd_161x91.webm", dir.path());
    SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.rows, (std::vector<wxString>{a, b, c}));
    // The text file is refused the way Add Dir refuses it: one box.
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(run.messages[0].StartsWith("Some files were selected that were deemed invalid"));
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
    const ProgramRun run = runProgram(quoted(dir.file("week.kbl")), dir.path());
    SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.rows, (std::vector<wxString>{b, a}));
    EXPECT_TRUE(run.messages.empty());
}

} // namespace
