/*
 * Runs programs and functions in forked child processes and gathers what they print and how they
 * end. A child's output comes back over pipes; the parent closes its own writing ends, since end
 * of file arrives only once every writer is gone. Reading comes before waitpid, because a child
 * blocked on a full pipe would never exit. The wait status is then turned into an exit code or a
 * signal number.
 */
#include "childprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// WEXITSTATUS means something only for a normal exit, so a child ended by a signal gives -1: `exit
// 3` yields 3, a SIGKILL yields -1.
int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a forked child before it runs a program: the signals the program meets
// as a user's shell starts it, whatever this test program ignores or blocks
// (an ignored signal stays ignored across exec, and would hide what the
// program does about it).
void defaultSignals()
{
    for (int signal : {SIGPIPE, SIGXFSZ, SIGHUP, SIGINT, SIGTERM, SIGQUIT})
        std::signal(signal, SIG_DFL);
    // The mask of blocked signals also survives exec, separately from the handlers reset above, so
    // it is emptied too.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

// Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Empty text becomes '', which the shell still
// counts as an argument.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

// Starts a child whose standard output and error are pipes, its signals at
// their defaults, that runs `exec` (which replaces it); gives the pipes'
// reading ends. -1 when it could not be started (nothing left open).
pid_t startPiped(const std::function<void()>& exec, int& out, int& err)
{
    int outFds[2];
    int errFds[2];
    if (pipe(outFds) != 0)
        return -1;
    if (pipe(errFds) != 0) {
        close(outFds[0]);
        close(outFds[1]);
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(outFds[1], STDOUT_FILENO);
        dup2(errFds[1], STDERR_FILENO);
        close(outFds[0]);
        close(outFds[1]);
        close(errFds[0]);
        close(errFds[1]);
        defaultSignals();
        exec();
        // Reached only when exec failed; 127 is also what a shell reports for a command it cannot
        // find. _exit leaves alone the stdio buffers copied from the parent, which exit would
        // print a second time.
        _exit(127);
    }
    close(outFds[1]);
    close(errFds[1]);
    if (child < 0) {
        close(outFds[0]);
        close(errFds[0]);
        return -1;
    }
    out = outFds[0];
    err = errFds[0];
    return child;
}

} // namespace

CommandResult runCommand(const std::string& commandLine)
{
    CommandResult result;
    int out = -1;
    int err = -1;
    const pid_t child =
        startPiped([&] { execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr)); }, out, err);
    if (child < 0)
        return result;
    // Both pipes at once: a command that fills one while the other is read
    // would wait for ever.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll skips, leaving its revents at 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            // Any event leads to a read, not just POLLIN: a hang-up may come alone, and the read
            // then returns 0 and closes the pipe.
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Finds something to close only when poll itself failed and the loop ended early.
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    if (waitpid(child, &status, 0) == child)
        result.exitCode = exitCodeOf(status);
    return result;
}

// Standard output and error share one pipe here, so the text keeps the order in which the program
// wrote them. The signals go out once, at the first line containing stopAt, and reading continues
// to the end to catch what the program prints in response.
StoppedRun runStopped(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<int>& signals, const std::string& stopAt)
{
    StoppedRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return run;
    // Built before the fork; the pointers refer to the caller's strings, which outlive the execv
    // call.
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
        defaultSignals();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    FILE* output = fdopen(pipeFds[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        run.text += line;
        if (!run.interrupted && std::strstr(line, stopAt.c_str()) != nullptr) {
            // The child has not been waited for yet, so its pid cannot have passed to another
            // process, even if it has already ended.
            for (int signal : signals)
                kill(child, signal);
            run.interrupted = true;
        }
    }
    std::fclose(output);
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.exitStatus = exitCodeOf(status);
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

// Runs body in a forked copy of this process, so changes it makes there, such as limitFileSize, do
// not reach the parent. Only the returned string comes back.
std::string inChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of
        // killing the child, so body can observe the error.
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string text = body();
        size_t written = 0;
        while (written < text.size()) {
            // A write may take only part of the text, so the next one starts where it stopped.
            const ssize_t n = write(fds[1], text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        // Keeps the child from returning into the caller and running the remaining tests a second
        // time.
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with status " << status;
    return text;
}

// Lowers the hard limit along with the soft one, so an unprivileged process cannot raise it again.
// The limit lasts for the life of the calling process and passes to programs it starts.
void limitFileSize(long long bytes)
{
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
}

StoppedRun runCutOff(const std::string& program, const std::vector<std::string>& arguments, const std::string& stopAt)
{
    StoppedRun run;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int out = -1;
    int err = -1;
    const pid_t child = startPiped([&] { execv(program.c_str(), argv.data()); }, out, err);
    if (child < 0)
        return run;
    // Standard output up to the line; then its reader goes, as `| head`
    // goes. Standard error is read to its end.
    FILE* output = fdopen(out, "r");
    char line[4096];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        run.text += line;
        if (std::strstr(line, stopAt.c_str()) != nullptr) {
            run.interrupted = true;
            break;
        }
    }
    // This was the pipe's only reading end, so the program's next write to standard output raises
    // SIGPIPE, which startPiped has set back to its default of ending the process.
    std::fclose(output);
    char buffer[4096];
    ssize_t n;
    while ((n = read(err, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        // Standard error lands after the standard output text, whatever the order in which the two
        // were written.
        run.text.append(buffer, static_cast<size_t>(n));
    }
    close(err);
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.exitStatus = exitCodeOf(status);
    // A signal of 0 means the program was not killed by one; when it was, exitStatus is -1.
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}
