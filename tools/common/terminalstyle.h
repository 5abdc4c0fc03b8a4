// How the command-line programs write to their output: progress bars drawn
// in place and coloured log lines on a terminal that can show them, plain
// lines elsewhere.
#pragma once

#include <cstdio>

struct TerminalStyle {
    bool drawInPlace = false; // progress redrawn in place (cursor movements)
    bool colour = false;      // log lines coloured by level
};

// The style for an output that is a terminal or not, with the environment's
// TERM and NO_COLOR (null when unset): a terminal draws in place unless TERM
// is "dumb" (which can't move the cursor); it is coloured when it draws in
// place and NO_COLOR is unset or empty (https://no-color.org).
TerminalStyle terminalStyle(bool isTerminal, const char* term, const char* noColor);

// The style for `out` in this process's environment.
TerminalStyle terminalStyle(FILE* out);
