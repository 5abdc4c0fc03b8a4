/*
 * Coordinates one run between the graph and its streaming threads through flags under one mutex
 * and one condition variable. beginRun clears the flags, the threads pace themselves in waitUntil
 * and report through streamEnded, and waitForCompletion sleeps until an end code is set or the run
 * is over. The first end code recorded stays until the next beginRun.
 */
#include "platform/directshow/streamingstate.h"

bool StreamingState::stopRequested() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stop || m_aborted;
}

bool StreamingState::waitUntil(double seconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_paced)
        return !(m_stop || m_aborted);
    // Paced runs play in real time from the first sample of the run.
    if (!m_haveMediaStart) {
        m_haveMediaStart = true;
        m_mediaStart = seconds;
    }
    // If the run's first sample is at 5.0 s, one at 5.5 s is due half a second after beginRun.
    // Times before the first sample clamp to zero and are due at once.
    auto due = m_runStart + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(std::max(0.0, seconds - m_mediaStart)));
    m_changed.wait_until(lock, due, [this] { return m_stop || m_aborted; });
    return !(m_stop || m_aborted);
}

void StreamingState::setClock(bool paced)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_paced = paced;
}

bool StreamingState::clock() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_paced;
}

void StreamingState::beginRun(int streams)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = true;
    m_stop = false;
    m_aborted = false;
    m_streamsLeft = streams;
    // With no streams no thread will report an end, so the run counts as complete from the start.
    m_endCode = streams == 0 ? EC_COMPLETE : 0;
    m_runStart = Clock::now();
    m_haveMediaStart = false;
    m_changed.notify_all();
}

void StreamingState::requestStop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
    m_changed.notify_all();
}

void StreamingState::endRun()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
    m_changed.notify_all();
}

bool StreamingState::running() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

void StreamingState::notify(long code)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running)
        return;
    switch (code) {
    case EC_USERABORT:
    case EC_ERRORABORT:
        m_aborted = true;
        break;
    case EC_COMPLETE:
        break;
    default:
        return; // nothing else ends a run
    }
    if (m_endCode == 0)
        m_endCode = code;
    m_changed.notify_all();
}

void StreamingState::streamEnded(HRESULT result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A stopped stream did not reach its end, so it neither counts down nor sets an end code.
    if (result == S_FALSE)
        return;
    if (FAILED(result)) {
        m_aborted = true;
        if (m_endCode == 0)
            m_endCode = EC_ERRORABORT;
    } else if (--m_streamsLeft == 0 && m_endCode == 0) {
        m_endCode = EC_COMPLETE;
    }
    m_changed.notify_all();
}

HRESULT StreamingState::waitForCompletion(long msTimeout, long* code)
{
    std::unique_lock<std::mutex> lock(m_lock);
    auto ended = [this] { return m_endCode != 0 || !m_running; };
    if (msTimeout < 0 || msTimeout == INFINITE)
        m_changed.wait(lock, ended);
    else
        m_changed.wait_for(lock, std::chrono::milliseconds(msTimeout), ended);
    // Tested before the end code, so a run that is over answers wrong state even while its code is
    // still stored.
    if (!m_running)
        return VFW_E_WRONG_STATE;
    if (m_endCode == 0)
        return E_ABORT;
    *code = m_endCode;
    return S_OK;
}
