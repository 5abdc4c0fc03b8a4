// When the programs colour their lines and draw their progress in place.
#include "common/terminalstyle.h"

#include <gtest/gtest.h>

TEST(TerminalStyle, ColourAndDrawingFollowTheTerminalTermAndNoColor)
{
    struct Case {
        bool terminal;
        const char* term;
        const char* noColor;
        bool drawInPlace;
        bool colour;
    };
    const Case cases[] = {
        {true, "xterm-256color", nullptr, true, true},
        {true, nullptr, nullptr, true, true},
        {true, "xterm", "", true, true},       // empty: as if unset
        {true, "xterm", "1", true, false},     // any other value: no colour
        {true, "xterm", "false", true, false}, // whatever it says
        {true, "dumb", nullptr, false, false}, // can't move the cursor nor colour
        {false, "xterm", nullptr, false, false},
        {false, "dumb", "1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal" : "file") + " TERM=" + (c.term ? c.term : "(unset)") +
                     " NO_COLOR=" + (c.noColor ? c.noColor : "(unset)"));
        const TerminalStyle style = terminalStyle(c.terminal, c.term, c.noColor);
        EXPECT_EQ(style.drawInPlace, c.drawInPlace);
        EXPECT_EQ(style.colour, c.colour);
    }
}
