// The main window's receiver of session events: the transcode thread and
// everything it drives post progress, log lines, preview repaints and the
// closing summary here, and the handlers, on the GUI thread, pass them on to
// the main window's controls through the controller.
#pragma once

#include <wx/event.h>

class EventHandler : public wxEvtHandler {
    wxDECLARE_EVENT_TABLE();

public:
    void onFramesUpdated(wxThreadEvent& event);
    void onFramesClear(wxThreadEvent& event);
    void onProgressTotal(wxThreadEvent& event);
    void onProgressTotalText(wxThreadEvent& event);
    void onProgressCurrent(wxThreadEvent& event);
    void onProgressCurrentText(wxThreadEvent& event);
    void onSessionComplete(wxThreadEvent& event);
    void onLogError(wxThreadEvent& event);
    void onLogInfo(wxThreadEvent& event);
    void onLogWarning(wxThreadEvent& event);
};
