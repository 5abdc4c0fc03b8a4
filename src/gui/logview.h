// The session log: a read-only rich text area to which the program appends
// coloured messages (errors dark red, information dark green, warnings
// brown). Used on the GUI thread only.
#pragma once

#include <wx/colour.h>
#include <wx/textctrl.h>
#include <wx/window.h>

class LogView : public wxWindow {
    wxDECLARE_DYNAMIC_CLASS(LogView);
    wxDECLARE_EVENT_TABLE();

public:
    enum { ID_LOGVIEW = 10011 };

    LogView();
    LogView(wxWindow* parent, const wxString& name);
    bool Create(wxWindow* parent, const wxString& name);

    // Appends `text` unchanged (callers end their lines with "\n") and gives
    // the appended range the text colour `colour`.
    void AppendToLog(const wxString& text, const wxColour& colour);
    void AppendError(const wxString& text);
    void AppendInfo(const wxString& text);
    void AppendWarning(const wxString& text);
    void ClearLog();

    wxTextCtrl* GetTextCtrl() const { return m_ctrlText; }

    bool AcceptsFocus() const override { return false; }

private:
    void CreateControls();
    void OnSize(wxSizeEvent& event);

    wxTextCtrl* m_ctrlText = nullptr;
};
