/*
 * Turns the session's queued events into plain records that a test can read. The constructor binds
 * ten event types to record(), which appends to `events` as drain() dispatches the queue; of(),
 * log() and values() then filter that list. Events posted but not yet dispatched are missing from
 * it, so drain comes first.
 */
#include "eventrecorder.h"

#include <wx/app.h>

// The constructing thread counts as the main one, so make the recorder on the thread that will
// call drain().
EventRecorder::EventRecorder() : m_mainThread(std::this_thread::get_id())
{
    const std::pair<wxEventType, const char*> kinds[] = {
        {EVT_FRAMES_UPDATED, "frames-updated"},
        {EVT_FRAMES_CLEAR, "frames-clear"},
        {EVT_PROGRESS_TOTAL, "progress-total"},
        {EVT_PROGRESS_TOTAL_TEXT, "progress-total-text"},
        {EVT_PROGRESS_CURRENT, "progress-current"},
        {EVT_PROGRESS_CURRENT_TEXT, "progress-current-text"},
        {EVT_SESSION_COMPLETE, "session-complete"},
        {EVT_LOG_ERROR, "log-error"},
        {EVT_LOG_INFO, "log-info"},
        {EVT_LOG_WARNING, "log-warning"},
    };
    for (const auto& [type, kind] : kinds) {
        // A plain copy, since C++17 lambdas can't capture a structured binding. It points at a
        // string literal, so it stays valid for as long as the handler is bound.
        const char* name = kind;
        Bind(wxEventTypeTag<wxThreadEvent>(type), [this, name](wxThreadEvent& event) { record(event, name); });
    }
}

void EventRecorder::record(wxThreadEvent& event, const char* kind)
{
    RecordedEvent recorded;
    recorded.kind = kind;
    recorded.value = event.GetInt();
    recorded.text = event.GetString();
    // Tells which thread handled the event, not which one posted it.
    recorded.onMainThread = std::this_thread::get_id() == m_mainThread;
    events.push_back(recorded);
}

void EventRecorder::drain()
{
    // The application dispatches every handler's queue, as the event loop
    // of a real receiver would. Taken as the console application it is
    // (wxTheApp would claim a GUI application where the headers allow one).
    wxAppConsole* app = wxAppConsole::GetInstance();
    // Loops because handling an event may queue another. Without an application object nothing is
    // dispatched.
    while (app != nullptr && app->HasPendingEvents())
        app->ProcessPendingEvents();
}

std::vector<RecordedEvent> EventRecorder::of(const std::string& kind) const
{
    std::vector<RecordedEvent> result;
    for (const RecordedEvent& event : events)
        if (event.kind == kind)
            result.push_back(event);
    return result;
}

std::vector<std::string> EventRecorder::log() const
{
    std::vector<std::string> result;
    for (const RecordedEvent& event : events) {
        if (event.kind == "log-error")
            result.push_back("E: " + event.text.utf8_string());
        else if (event.kind == "log-info")
            result.push_back("I: " + event.text.utf8_string());
        else if (event.kind == "log-warning")
            result.push_back("W: " + event.text.utf8_string());
    }
    return result;
}

std::vector<int> EventRecorder::values(const std::string& kind) const
{
    std::vector<int> result;
    for (const RecordedEvent& event : events)
        if (event.kind == kind)
            result.push_back(event.value);
    return result;
}

SessionEventHandler makeRecorder()
{
    return std::make_shared<EventRecorder>();
}

EventRecorder& recorderOf(const SessionEventHandler& handler)
{
    // The cast is unchecked: the handler must hold an EventRecorder, as makeRecorder() gives. The
    // reference lives only as long as the shared handler does.
    return *static_cast<EventRecorder*>(handler.get());
}
