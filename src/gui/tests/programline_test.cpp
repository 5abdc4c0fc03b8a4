// kiln-encoder's own command line, in a terminal without a display: --help
// and --version are answered, and a start without a display says so in one
// line and exits 1.
#include <gtest/gtest.h>

#include <string>

#include "childprocess.h"
#include "kilnversion.h"
#include "testpaths.h"

namespace {

// kiln-encoder with `arguments` where no display is named (or one that
// doesn't answer, as `display` gives it).
CommandResult withoutDisplay(const std::string& arguments, const std::string& display = std::string())
{
    std::string environment = "env -u DISPLAY -u WAYLAND_DISPLAY ";
    if (!display.empty())
        environment += "DISPLAY=" + shellQuote(display) + " ";
    return runCommand(environment + shellQuote(programPath("kiln-encoder")) + " " + arguments + " </dev/null");
}

TEST(ProgramLine, HelpAndVersionNeedNoDisplay)
{
    const CommandResult help = withoutDisplay("--help");
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: kiln-encoder ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const CommandResult version = withoutDisplay("--version");
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "kiln-encoder (Kiln Encoder) " KILN_VERSION "\n");

    // Among movie names too: never taken for a movie.
    const CommandResult among = withoutDisplay("week.kbl --help");
    EXPECT_EQ(among.exitCode, 0) << among.err;
    EXPECT_EQ(among.out, help.out);
}

TEST(ProgramLine, WithoutADisplayOneLineAndStatusOne)
{
    // None named, and one named that nothing answers at.
    for (const std::string display : {"", ":9999"}) {
        SCOPED_TRACE("DISPLAY=" + display);
        const CommandResult run = withoutDisplay("", display);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "kiln-encoder: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY names one "
                  "that answers); kilnenc encodes without one.\n");
    }
}

} // namespace
