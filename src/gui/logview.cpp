/*
 * Fills a window with one text control and appends coloured text to it. The three message methods
 * differ only in the colour they hand to AppendToLog, and the size handler keeps the control as
 * large as the window. Create must have succeeded before text is appended or cleared, because
 * those methods use the control without testing the pointer.
 */
#include "gui/logview.h"

wxIMPLEMENT_DYNAMIC_CLASS(LogView, wxWindow);

wxBEGIN_EVENT_TABLE(LogView, wxWindow) EVT_SIZE(LogView::OnSize) wxEND_EVENT_TABLE()

    LogView::LogView() = default;

LogView::LogView(wxWindow* parent, const wxString& name)
{
    Create(parent, name);
}

bool LogView::Create(wxWindow* parent, const wxString& name)
{
    if (!wxWindow::Create(parent, ID_LOGVIEW, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, name))
        return false;
    // The text takes the keyboard, not the window around it: Tab goes
    // straight into the log.
    SetCanFocus(false);
    CreateControls();
    return true;
}

void LogView::CreateControls()
{
    m_ctrlText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_RICH2 | wxBORDER_NONE,
                                wxDefaultValidator, "text");
    m_ctrlText->Clear();
}

void LogView::AppendToLog(const wxString& text, const wxColour& colour)
{
    // The end before appending is where the new text starts, so earlier messages keep their
    // colours: after 10 characters, "abcde" is coloured from 10 to 15.
    const long start = m_ctrlText->GetLastPosition();
    m_ctrlText->AppendText(text);
    m_ctrlText->SetStyle(start, m_ctrlText->GetLastPosition(), wxTextAttr(colour));
}

void LogView::AppendError(const wxString& text)
{
    AppendToLog(text, wxColour(128, 0, 0, 255));
}

void LogView::AppendInfo(const wxString& text)
{
    AppendToLog(text, wxColour(0, 128, 0, 255));
}

void LogView::AppendWarning(const wxString& text)
{
    AppendToLog(text, wxColour(128, 64, 0, 255));
}

void LogView::ClearLog()
{
    m_ctrlText->Clear();
}

void LogView::OnSize(wxSizeEvent& event)
{
    // A size event can arrive before CreateControls has made the text control.
    if (m_ctrlText != nullptr)
        m_ctrlText->SetSize(0, 0, event.GetSize().GetWidth(), event.GetSize().GetHeight());
    event.Skip();
}
