// Runs kilnenc as a child process and stops it the way a user at the
// terminal does: the given signals, one after the other, as soon as the first
// video progress line shows that a movie is being written.
#pragma once

#include <string>
#include <vector>

struct StoppedRun {
    std::string text;         // everything the program printed, stdout and stderr
    bool interrupted = false; // the signals were sent
    bool exited = false;      // the program ended by itself (not by a signal)
    int exitStatus = -1;
};

StoppedRun runStopped(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<int>& signals);
