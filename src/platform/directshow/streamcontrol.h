// What a streaming filter asks of its graph while it streams on one of the
// graph's threads.
#pragma once

class StreamControl {
public:
    // Stop, or an abort: no new sample is to be started.
    virtual bool stopRequested() const = 0;
    // Waits until the sample at stream time `seconds` is due (at once when
    // the graph has no clock). False when stopping was asked meanwhile.
    virtual bool waitUntil(double seconds) = 0;

protected:
    ~StreamControl() = default;
};
