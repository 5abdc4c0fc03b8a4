// Start-up and end of the program, run in a child process (appchild) with
// temporary configuration folders: which dialog start-up shows, what is
// loaded, and what the end of the program writes.
#include <gtest/gtest.h>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "guitest.h"
#include "settingstest.h"

namespace {

// Runs the program's start-up and end in `mode` with the folders of `config`.
ChildRun runApp(const char* mode, const TempConfig& config)
{
    // The mode is the child's command-line argument and selects the scenario it plays; what
    // happened comes back as its exit status and its output.
    return runChild(wxString::Format("%s %s", KILN_APP_CHILD, mode), config);
}

TEST(Program, FirstRunShowsTheRequirementsAndWritesAtTheEnd)
{
    TempConfig config;
    const ChildRun run = runApp("first-run", config);
    // Adds the child's output to any failure reported below, where a bare mismatch would not tell
    // what the child did.
    SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.has("dialog Requirements"));
    EXPECT_TRUE(run.has("started 1"));
    EXPECT_TRUE(run.has("frame \"Kiln Encoder\" shown 1 icons 1 at least 640x480 1"));
    EXPECT_TRUE(run.has("quicktime 1"));
    // With no configuration file these are the defaults. The file checked below has clearLog=1, so
    // it cannot be a mere copy of what was loaded.
    EXPECT_TRUE(run.has("loaded clearLog 0 showRequire 1"));
    EXPECT_TRUE(run.has("main loop 1"));
    EXPECT_TRUE(run.has("exit"));
    // The change made while the program ran is in the user's file.
    const std::string user = TempConfig::read(config.userFile());
    // The line end is part of the search, so the whole value has to match and not just its first
    // digit.
    EXPECT_NE(user.find("clearLog=1\n"), std::string::npos) << user;
    EXPECT_NE(user.find("showRequire=1\n"), std::string::npos) << user;
}

// Both runs share one TempConfig, so the second start reads the file that the first one wrote. It
// must load both changed values, clearLog 1 and showRequire 0, and show no dialog.
TEST(Program, DontShowAgainHoldsForTheNextStart)
{
    TempConfig config;
    const ChildRun first = runApp("dont-show-again", config);
    SCOPED_TRACE(("first stdout:\n" + first.out + "stderr:\n" + first.err).utf8_string());
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(first.has("dialog Requirements"));
    EXPECT_NE(TempConfig::read(config.userFile()).find("showRequire=0\n"), std::string::npos);

    const ChildRun second = runApp("no-dialog", config);
    SCOPED_TRACE(("second stdout:\n" + second.out + "stderr:\n" + second.err).utf8_string());
    EXPECT_EQ(second.status, 0) << "a dialog was shown, or the program failed";
    EXPECT_TRUE(second.has("loaded clearLog 1 showRequire 0"));
}

// The machine-wide file sets showRequire alone, so clearLog starts from its default, 0. At the end
// both keys must be in the user's file, including the showRequire value that was only inherited,
// and the machine-wide file must be unchanged.
TEST(Program, MachineWideValueUsedAndSavedToTheUserFile)
{
    TempConfig config;
    const std::string machine = "showRequire=0\n";
    TempConfig::write(config.machineFile(), machine);
    const ChildRun run = runApp("no-dialog", config);
    SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
    EXPECT_EQ(run.status, 0) << "a dialog was shown, or the program failed";
    EXPECT_TRUE(run.has("loaded clearLog 0 showRequire 0"));
    const std::string user = TempConfig::read(config.userFile());
    EXPECT_NE(user.find("showRequire=0\n"), std::string::npos) << user;
    EXPECT_NE(user.find("clearLog=1\n"), std::string::npos) << user;
    EXPECT_EQ(TempConfig::read(config.machineFile()), machine);
}

TEST(Program, EndsCleanlyWhenTheSettingsCannotBeWritten)
{
    TempConfig config;
    // A plain file in the folder's place makes Settings::save fail when it tries to create its
    // directory. The program must still reach its exit and return 0.
    TempConfig::write(config.userHome(), "a file where the folder should be");
    const ChildRun run = runApp("first-run", config);
    SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.has("exit"));
    EXPECT_TRUE(run.has("result 0"));
}

TEST(Program, FailedControllerStartEndsTheProgramWithoutSettings)
{
    TempConfig config;
    const ChildRun run = runApp("controller-fails", config);
    SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
    EXPECT_TRUE(run.has("started 0"));
    EXPECT_FALSE(run.has("exit")) << "OnExit does not follow a failed OnInit";
    // The failed start must show in the exit status, but as something other than 3, which the
    // child uses for an assertion or an unexpected dialog.
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.status, 3) << "an assertion or an unexpected dialog";
    EXPECT_FALSE(wxFileName::Exists(config.userFile())) << "settings written though never loaded";
}

} // namespace
