/*
 * Forks a child whose stdout and stderr share one pipe, reads it line by line until end of file,
 * then reaps the child and records how it ended. The signals go out once, at the first matching
 * line, and reading goes on to keep what the child prints while stopping.
 */
#include "stoppedrun.h"

#include <cstdio>
#include <cstring>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

StoppedRun runStopped(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<int>& signals)
{
    StoppedRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return run;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return run;
    }
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; the run then reports exit status 127.
        _exit(127);
    }
    // While the parent holds the write end open, fgets can't see end of file.
    close(pipeFds[1]);
    FILE* output = fdopen(pipeFds[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        run.text += line;
        if (!run.interrupted && std::strstr(line, "Encoding video track - ") != nullptr) {
            for (int signal : signals)
                kill(child, signal);
            run.interrupted = true;
        }
    }
    std::fclose(output);
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}
