/*
 * Builds shell command lines around one program and turns each result into an exit status plus
 * text. The plain, directory and memory variants differ in what they put before the program, and
 * all go through runShell. The file size variant runs the plain one in a child process and gets
 * its result back as a string.
 */
#include "kilnencrun.h"

#include <cstdlib>
#include <filesystem>

#include "testpaths.h"

namespace {

KilnencRun runShell(const std::string& commandLine)
{
    // The parentheses make the redirection cover the whole list, so a message from a failing `cd`
    // or `ulimit` is captured too.
    const CommandResult result = runCommand("(" + commandLine + " 2>&1)");
    return {result.exitCode, result.out};
}

} // namespace

std::string kilnencProgram()
{
    return programPath("kilnenc");
}

KilnencRun kilnenc(const std::string& arguments)
{
    return runShell(shellQuote(kilnencProgram()) + " " + arguments);
}

KilnencRun kilnencIn(const std::string& directory, const std::string& arguments)
{
    // Resolved before the `cd`, after which a relative path would point elsewhere.
    const std::string program = std::filesystem::absolute(kilnencProgram()).string();
    return runShell("cd " + shellQuote(directory) + " && timeout -s KILL 60 " + shellQuote(program) + " " + arguments);
}

KilnencRun kilnencLimited(const std::string& arguments, long long limit)
{
    const std::string report = inChild([&] {
        limitFileSize(limit);
        const KilnencRun run = kilnenc(arguments);
        return std::to_string(run.status) + "\n" + run.output;
    });
    KilnencRun run;
    // atoi stops at the newline: a report of "1\nabc" gives status 1 and output "abc".
    run.status = std::atoi(report.c_str());
    run.output = report.substr(report.find('\n') + 1);
    return run;
}

KilnencRun kilnencWithMemory(const std::string& arguments, long long kilobytes)
{
    // One malloc arena: the address space a run takes then depends on what
    // it allocates, not on how many processors the machine has.
    return runShell("ulimit -v " + std::to_string(kilobytes) + " && MALLOC_ARENA_MAX=1 " +
                    shellQuote(kilnencProgram()) + " " + arguments);
}

bool sanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

StoppedRun kilnencStopped(const std::vector<std::string>& arguments, const std::vector<int>& signals)
{
    return runStopped(kilnencProgram(), arguments, signals, "Encoding video track - ");
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
