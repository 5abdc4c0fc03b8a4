// The requirements dialog, shown at start-up until the user turns it off:
// what each importer needs on this system, with a link for each.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>

class RequirementsDlg : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(RequirementsDlg);
    wxDECLARE_EVENT_TABLE();

public:
    enum {
        ID_REQUIREMENTSDLG = 10000,
        ID_HYPERLINK_DIRECTSHOW = 10001,
        ID_HYPERLINK_QUICKTIME = 10002,
        ID_BUTTON_OK = 10003,
        ID_CHECK_DONT_SHOW = 10004,
    };

    // Where the two links lead: the FFmpeg libraries as Debian packages them
    // (what the DirectShow importer decodes with), and the formats and
    // codecs FFmpeg reads (the QuickTime importer reads through the same).
    static const char* const DIRECTSHOW_URL;
    static const char* const QUICKTIME_URL;

    RequirementsDlg();
    RequirementsDlg(wxWindow* parent, wxWindowID id = ID_REQUIREMENTSDLG, const wxString& caption = _("Requirements"),
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id = ID_REQUIREMENTSDLG, const wxString& caption = _("Requirements"),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    void CreateControls();

    void OnInitDialog(wxInitDialogEvent& event);
    void OnOkClick(wxCommandEvent& event);
    void OnDontShowClick(wxCommandEvent& event);

    wxHyperlinkCtrl* m_linkDirectShow = nullptr;
    wxHyperlinkCtrl* m_linkQuickTime = nullptr;
    wxButton* m_ok = nullptr;
    wxCheckBox* m_dontShow = nullptr;
};
