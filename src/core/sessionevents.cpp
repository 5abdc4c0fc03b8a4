/*
 * Turns each report of a session into a wxThreadEvent and queues it for the handler. The public
 * functions differ only in the event type and in which payload they fill; all go through post(),
 * which makes the event and queues a copy of it. Failing steps add their code to the line through
 * codedLine() and postFailure().
 */
#include "core/sessionevents.h"

#include <wx/debug.h>
#include <wx/translation.h>

wxDEFINE_EVENT(EVT_FRAMES_UPDATED, wxThreadEvent);
wxDEFINE_EVENT(EVT_FRAMES_CLEAR, wxThreadEvent);
wxDEFINE_EVENT(EVT_PROGRESS_TOTAL, wxThreadEvent);
wxDEFINE_EVENT(EVT_PROGRESS_TOTAL_TEXT, wxThreadEvent);
wxDEFINE_EVENT(EVT_PROGRESS_CURRENT, wxThreadEvent);
wxDEFINE_EVENT(EVT_PROGRESS_CURRENT_TEXT, wxThreadEvent);
wxDEFINE_EVENT(EVT_SESSION_COMPLETE, wxThreadEvent);
wxDEFINE_EVENT(EVT_LOG_ERROR, wxThreadEvent);
wxDEFINE_EVENT(EVT_LOG_INFO, wxThreadEvent);
wxDEFINE_EVENT(EVT_LOG_WARNING, wxThreadEvent);

namespace {

// A null `text` leaves the event's string empty; `value` is set for every event, 0 where a type
// carries no number.
void post(wxEvtHandler* handler, wxEventType type, const wxString* text, int value)
{
    // With a null handler this asserts, where asserts are enabled, and returns without queueing.
    wxCHECK_RET(handler != nullptr, "need an object to post event to");
    wxThreadEvent event(type, wxID_ANY);
    if (text != nullptr)
        event.SetString(*text);
    event.SetInt(value);
    // Queues a clone; wxThreadEvent's clone owns a deep copy of the string.
    wxQueueEvent(handler, event.Clone());
}

} // namespace

void postFramesUpdated(wxEvtHandler* handler)
{
    post(handler, EVT_FRAMES_UPDATED, nullptr, 0);
}

void postFramesClear(wxEvtHandler* handler)
{
    post(handler, EVT_FRAMES_CLEAR, nullptr, 0);
}

void postProgressTotal(wxEvtHandler* handler, int percent)
{
    post(handler, EVT_PROGRESS_TOTAL, nullptr, percent);
}

void postProgressTotalText(wxEvtHandler* handler, const wxString& text)
{
    post(handler, EVT_PROGRESS_TOTAL_TEXT, &text, 0);
}

void postProgressCurrent(wxEvtHandler* handler, int percent)
{
    post(handler, EVT_PROGRESS_CURRENT, nullptr, percent);
}

void postProgressCurrentText(wxEvtHandler* handler, const wxString& text)
{
    post(handler, EVT_PROGRESS_CURRENT_TEXT, &text, 0);
}

void postSessionComplete(wxEvtHandler* handler, const wxString& text, int failures)
{
    // The one event here that uses both payloads: the summary text and the number of failures.
    post(handler, EVT_SESSION_COMPLETE, &text, failures);
}

void postLogError(wxEvtHandler* handler, const wxString& text)
{
    post(handler, EVT_LOG_ERROR, &text, 0);
}

void postLogInfo(wxEvtHandler* handler, const wxString& text)
{
    post(handler, EVT_LOG_INFO, &text, 0);
}

void postLogWarning(wxEvtHandler* handler, const wxString& text)
{
    post(handler, EVT_LOG_WARNING, &text, 0);
}

wxString codedLine(const wxString& sentence, int code)
{
    return sentence + wxString::Format(" (%d).\n", code);
}

int postFailure(wxEvtHandler* handler, const char* sentence, int code)
{
    // The sentence is looked up first and the code appended afterwards, so the catalogue needs no
    // entry for each code. Returning the code lets a caller report and fail in one statement.
    postLogError(handler, codedLine(wxGetTranslation(sentence), code));
    return code;
}
