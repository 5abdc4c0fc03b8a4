// kilnenc run by the tests as a user runs it: a child process whose output
// (both streams, as a user sees them) and exit status the test reads.
#pragma once

#include <string>
#include <vector>

#include "childprocess.h"

struct KilnencRun {
    int status = -1; // -1 when it did not end by itself
    std::string output;
};

// kilnenc of the build tree.
std::string kilnencProgram();

// Runs kilnenc with `arguments` (a shell command line's words, quoted).
KilnencRun kilnenc(const std::string& arguments);

// The same, with `directory` as the working folder; a run that would hang is
// ended after a minute (status 124) so that the test fails instead of waiting
// for ever.
KilnencRun kilnencIn(const std::string& directory, const std::string& arguments);

// The same, where no file may grow beyond `limit` bytes: a full disk.
KilnencRun kilnencLimited(const std::string& arguments, long long limit);

// The same, with no more than `kilobytes` of address space (`ulimit -v`): a
// machine whose memory is nearly taken.
KilnencRun kilnencWithMemory(const std::string& arguments, long long kilobytes);

// Whether this build runs under a sanitizer, whose shadow memory takes more
// address space than any such limit allows.
bool sanitizedBuild();

// kilnenc with `arguments`, stopped by `signals` as soon as the first video
// progress line shows that a movie is being written.
StoppedRun kilnencStopped(const std::vector<std::string>& arguments, const std::vector<int>& signals);

bool contains(const std::string& text, const std::string& part);
