#include "platform/quicktime/movietoolbox.h"

#include <mutex>

namespace {

std::mutex s_lock;
int s_qtmlCount = 0;    // InitializeQTML calls not yet terminated
int s_enteredCount = 0; // EnterMovies calls not yet exited
thread_local OSErr t_lastError = noErr;

} // namespace

OSErr setMoviesError(OSErr err)
{
    t_lastError = err;
    return err;
}

OSErr movieToolboxReady()
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_qtmlCount == 0)
        return setMoviesError(qtmlUninitialized);
    if (s_enteredCount == 0)
        return setMoviesError(movieToolboxUninitialized);
    return setMoviesError(noErr);
}

OSErr InitializeQTML(long /*flag*/)
{
    std::lock_guard<std::mutex> lock(s_lock);
    ++s_qtmlCount;
    return noErr;
}

void TerminateQTML(void)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_qtmlCount > 0)
        --s_qtmlCount;
    if (s_qtmlCount == 0)
        s_enteredCount = 0;
}

OSErr EnterMovies(void)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_qtmlCount == 0)
        return setMoviesError(qtmlUninitialized);
    ++s_enteredCount;
    return setMoviesError(noErr);
}

void ExitMovies(void)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_enteredCount > 0)
        --s_enteredCount;
    t_lastError = noErr;
}

OSErr GetMoviesError(void)
{
    return t_lastError;
}
