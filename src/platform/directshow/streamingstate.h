// The part of a filter graph its streaming threads share with it: the run's
// stop and abort flags, its end event, the clock pacing. Held through a
// shared pointer by the graph and by each streaming thread, so a thread can
// finish safely even when the graph goes away under it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/directshow/dshow.h"
#include "platform/directshow/streamcontrol.h"

class StreamingState : public StreamControl {
public:
    bool stopRequested() const override;
    bool waitUntil(double seconds) override;

    // The graph's side.
    void setClock(bool paced);
    bool clock() const;
    // A run with this many streams starts: flags and event cleared.
    void beginRun(int streams);
    // Stop asked: streaming threads stop before their next sample.
    void requestStop();
    // The threads are joined: the graph is stopped.
    void endRun();
    bool running() const;
    // An event from a filter or the application. The first ending event
    // (complete, user abort, error abort) ends the run's wait; aborts also
    // stop the streams.
    void notify(long code);
    // A streaming thread finished with this result (S_OK end of stream,
    // S_FALSE stopped, a failure).
    void streamEnded(HRESULT result);
    // Waits for the run's ending event: S_OK with the code, E_ABORT after
    // msTimeout, VFW_E_WRONG_STATE when not running.
    HRESULT waitForCompletion(long msTimeout, long* code);

private:
    using Clock = std::chrono::steady_clock;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_stop = false;
    bool m_aborted = false;
    long m_endCode = 0;
    int m_streamsLeft = 0;
    bool m_paced = true;
    Clock::time_point m_runStart;
    bool m_haveMediaStart = false;
    double m_mediaStart = 0.0;
};
