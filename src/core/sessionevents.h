// Session events: everything a worker thread of an encode session tells the
// GUI (progress, log lines, preview repaints, the closing summary) travels as
// one of these events, posted to the session's event handler with the
// toolkit's thread-safe queueing. They are wxThreadEvents (the base library's
// command-like event made for crossing threads): an integer and a string
// payload, deep-copied into the queued event. Identifier: wxID_ANY.
//
// The receiver is any wxEvtHandler: the main window's EventHandler, or the
// console receiver of the command-line encoder.
#pragma once

#include <memory>

#include <wx/event.h>
#include <wx/string.h>

wxDECLARE_EVENT(EVT_FRAMES_UPDATED, wxThreadEvent);
wxDECLARE_EVENT(EVT_FRAMES_CLEAR, wxThreadEvent);
wxDECLARE_EVENT(EVT_PROGRESS_TOTAL, wxThreadEvent);
wxDECLARE_EVENT(EVT_PROGRESS_TOTAL_TEXT, wxThreadEvent);
wxDECLARE_EVENT(EVT_PROGRESS_CURRENT, wxThreadEvent);
wxDECLARE_EVENT(EVT_PROGRESS_CURRENT_TEXT, wxThreadEvent);
wxDECLARE_EVENT(EVT_SESSION_COMPLETE, wxThreadEvent);
wxDECLARE_EVENT(EVT_LOG_ERROR, wxThreadEvent);
wxDECLARE_EVENT(EVT_LOG_INFO, wxThreadEvent);
wxDECLARE_EVENT(EVT_LOG_WARNING, wxThreadEvent);

// The session's receiver, shared by the thread, transcoders, encoders and
// importers of a session.
using SessionEventHandler = std::shared_ptr<wxEvtHandler>;

void postFramesUpdated(wxEvtHandler* handler);
void postFramesClear(wxEvtHandler* handler);
void postProgressTotal(wxEvtHandler* handler, int percent);
void postProgressTotalText(wxEvtHandler* handler, const wxString& text);
void postProgressCurrent(wxEvtHandler* handler, int percent);
void postProgressCurrentText(wxEvtHandler* handler, const wxString& text);
void postSessionComplete(wxEvtHandler* handler, const wxString& text, int failures);
void postLogError(wxEvtHandler* handler, const wxString& text);
void postLogInfo(wxEvtHandler* handler, const wxString& text);
void postLogWarning(wxEvtHandler* handler, const wxString& text);

// A failing step's log line: `sentence` (already in the user's language)
// and its code, which is never translated, so that the line names its code
// in every language: "Couldn't open movie (-13001).\n".
wxString codedLine(const wxString& sentence, int code);

// Posts a failing step's line as an error and returns the code. `sentence`
// is the English text without its code, marked for the template with
// wxTRANSLATE and looked up here: postFailure(handler,
// wxTRANSLATE("Couldn't open movie"), code).
int postFailure(wxEvtHandler* handler, const char* sentence, int code);
