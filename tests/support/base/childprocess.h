// Child processes for tests: shell command lines with their output, a
// program stopped by signals part way or whose output is closed part way, and
// test code run apart, where it may lower the process's limits (a file size
// limit standing in for a full disk) without touching the test program's.
// Each program run starts with every signal as a shell gives it (none ignored
// or blocked), whatever the test program does with them.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Quotes one argument for /bin/sh.
std::string shellQuote(const std::string& text);

struct CommandResult {
    int exitCode = -1; // -1 when the command did not end by itself
    std::string out;
    std::string err;
};

// Runs a command line with /bin/sh, collecting its standard output and its
// standard error apart.
CommandResult runCommand(const std::string& commandLine);

struct StoppedRun {
    std::string text;         // everything the program printed, stdout and stderr
    bool interrupted = false; // the signals were sent
    bool exited = false;      // the program ended by itself (not by a signal)
    int exitStatus = -1;
    int signal = 0; // the signal that ended it, 0 when it exited
};

// Runs `program` with `arguments` and sends it `signals`, one after the
// other, as soon as it prints a line holding `stopAt`, the way a user at the
// terminal stops it when that line shows.
StoppedRun runStopped(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<int>& signals, const std::string& stopAt);

// Runs `program` with `arguments`, its standard output a pipe whose reader
// closes as soon as a line holding `stopAt` shows (as `program | head` ends).
// `text` holds the lines read, then all the program wrote on standard error.
StoppedRun runCutOff(const std::string& program, const std::vector<std::string>& arguments, const std::string& stopAt);

// Runs `body` in a forked child and returns the text it produced. A write past
// the file size limit fails there (EFBIG) instead of ending the child.
std::string inChild(const std::function<std::string()>& body);

// In the child: files may grow to `bytes` bytes at most.
void limitFileSize(long long bytes);
