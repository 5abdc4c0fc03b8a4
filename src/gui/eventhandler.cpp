#include "gui/eventhandler.h"

#include <algorithm>

#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "core/sessionevents.h"
#include "gui/accessible.h"
#include "gui/controller.h"
#include "gui/frameview.h"
#include "gui/summarybox.h"

// An entry of the table for one kind of session event, from any sender.
#define EVT_SESSION_EVENT(type, func) wx__DECLARE_EVT0(type, wxThreadEventHandler(func))

// clang-format off
wxBEGIN_EVENT_TABLE(EventHandler, wxEvtHandler)
    EVT_SESSION_EVENT(EVT_FRAMES_UPDATED, EventHandler::onFramesUpdated)
    EVT_SESSION_EVENT(EVT_FRAMES_CLEAR, EventHandler::onFramesClear)
    EVT_SESSION_EVENT(EVT_PROGRESS_TOTAL, EventHandler::onProgressTotal)
    EVT_SESSION_EVENT(EVT_PROGRESS_TOTAL_TEXT, EventHandler::onProgressTotalText)
    EVT_SESSION_EVENT(EVT_PROGRESS_CURRENT, EventHandler::onProgressCurrent)
    EVT_SESSION_EVENT(EVT_PROGRESS_CURRENT_TEXT, EventHandler::onProgressCurrentText)
    EVT_SESSION_EVENT(EVT_SESSION_COMPLETE, EventHandler::onSessionComplete)
    EVT_SESSION_EVENT(EVT_LOG_ERROR, EventHandler::onLogError)
    EVT_SESSION_EVENT(EVT_LOG_INFO, EventHandler::onLogInfo)
    EVT_SESSION_EVENT(EVT_LOG_WARNING, EventHandler::onLogWarning)
wxEND_EVENT_TABLE()
    // clang-format on

    // Events of a session may still be queued when the main window has gone
    // (its controls are then unset): they find nothing to act on.

    namespace
{

    // A movie's times may run a little past its probed duration, and the gauges
    // refuse values outside their range: such a value shows as full (or empty).
    int gaugeValue(const wxGauge& gauge, int value)
    {
        return std::clamp(value, 0, gauge.GetRange());
    }

} // namespace

void EventHandler::onFramesUpdated(wxThreadEvent& WXUNUSED(event))
{
    Controller& controller = Controller::instance();
    for (FrameView* view : {controller.m_frameView1, controller.m_frameView2})
        if (view != nullptr)
            view->Refresh(true);
}

void EventHandler::onFramesClear(wxThreadEvent& WXUNUSED(event))
{
    Controller& controller = Controller::instance();
    for (FrameView* view : {controller.m_frameView1, controller.m_frameView2}) {
        if (view != nullptr) {
            view->clearFrameData();
            view->Refresh(true);
        }
    }
}

void EventHandler::onProgressTotal(wxThreadEvent& event)
{
    if (wxGauge* gauge = Controller::instance().m_progressBarTotal)
        gauge->SetValue(gaugeValue(*gauge, event.GetInt()));
}

void EventHandler::onProgressTotalText(wxThreadEvent& event)
{
    Controller& controller = Controller::instance();
    if (wxStaticText* text = controller.m_progressStaticTotal)
        text->SetLabel(event.GetString());
    if (controller.m_progressBarTotal != nullptr)
        setAccessibleDescription(controller.m_progressBarTotal, event.GetString());
}

void EventHandler::onProgressCurrent(wxThreadEvent& event)
{
    if (wxGauge* gauge = Controller::instance().m_progressBarCurrent)
        gauge->SetValue(gaugeValue(*gauge, event.GetInt()));
}

void EventHandler::onProgressCurrentText(wxThreadEvent& event)
{
    Controller& controller = Controller::instance();
    if (wxStaticText* text = controller.m_progressStaticCurrent)
        text->SetLabel(event.GetString());
    if (controller.m_progressBarCurrent != nullptr)
        setAccessibleDescription(controller.m_progressBarCurrent, event.GetString());
}

void EventHandler::onSessionComplete(wxThreadEvent& event)
{
    // The integer is the number of movies that failed: a warning then,
    // which the box draws (the toolkit's own box draws no icon).
    const long icon = event.GetInt() > 0 ? wxICON_WARNING : wxICON_INFORMATION;
    SummaryBox box(nullptr, event.GetString(), _("Kiln Encoder"), wxOK | icon);
    box.ShowModal();
}

void EventHandler::onLogError(wxThreadEvent& event)
{
    if (Controller::instance().m_logView != nullptr)
        Controller::logError(event.GetString());
}

void EventHandler::onLogInfo(wxThreadEvent& event)
{
    if (Controller::instance().m_logView != nullptr)
        Controller::logInfo(event.GetString());
}

void EventHandler::onLogWarning(wxThreadEvent& event)
{
    if (Controller::instance().m_logView != nullptr)
        Controller::logWarning(event.GetString());
}
