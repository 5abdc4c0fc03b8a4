/*
 * Splits the decision from its inputs: the FILE overload gathers the terminal check and the
 * environment, and the other overload depends on its arguments alone, so tests need no real
 * terminal.
 */
#include "terminalstyle.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

TerminalStyle terminalStyle(bool isTerminal, const char* term, const char* noColor)
{
    TerminalStyle style;
    style.drawInPlace = isTerminal && (term == nullptr || std::strcmp(term, "dumb") != 0);
    style.colour = style.drawInPlace && (noColor == nullptr || noColor[0] == '\0');
    return style;
}

TerminalStyle terminalStyle(FILE* out)
{
    return terminalStyle(isatty(fileno(out)) != 0, std::getenv("TERM"), std::getenv("NO_COLOR"));
}
