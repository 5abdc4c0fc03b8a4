// Receives session events like the main window's event handler does, and
// keeps them in arrival order for a test to look at.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "core/sessionevents.h"

struct RecordedEvent {
    std::string kind; // "log-error", "progress-total", ...
    int value = 0;
    wxString text;
    bool onMainThread = false;
};

class EventRecorder : public wxEvtHandler {
public:
    EventRecorder();

    // Handles whatever has been queued so far, on the calling thread.
    void drain();

    std::vector<RecordedEvent> events;

    // Only the events of one kind, in order.
    std::vector<RecordedEvent> of(const std::string& kind) const;
    // The texts of the log events ("E: ...", "I: ...", "W: ..."), in order.
    std::vector<std::string> log() const;
    std::vector<int> values(const std::string& kind) const;

private:
    void record(wxThreadEvent& event, const char* kind);
    std::thread::id m_mainThread;
};

// A shared handler of the kind a session holds, owning an EventRecorder.
SessionEventHandler makeRecorder();
EventRecorder& recorderOf(const SessionEventHandler& handler);
