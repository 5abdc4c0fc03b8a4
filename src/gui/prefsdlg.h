// The preferences dialog: the persistent settings, changed in memory the
// moment a box is clicked or a language chosen. No buttons; the close box
// or Escape ends it. The language is the one of the next start (the window's texts
// are made once).
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>

class PrefsDlg : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(PrefsDlg);
    wxDECLARE_EVENT_TABLE();

public:
    enum {
        ID_PREFSDLG = 10000,
        ID_CHECK_CLEAR_LOG = 10001,
        ID_CHECK_SHOW_REQUIRE = 10002,
        ID_CHOICE_LANGUAGE = 10003,
    };

    PrefsDlg();
    PrefsDlg(wxWindow* parent, wxWindowID id = ID_PREFSDLG, const wxString& caption = _("Preferences"),
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
             long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id = ID_PREFSDLG, const wxString& caption = _("Preferences"),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    void CreateControls();

    void OnInitDialog(wxInitDialogEvent& event);
    void OnClearLogClick(wxCommandEvent& event);
    void OnShowRequireClick(wxCommandEvent& event);
    void OnLanguageSelected(wxCommandEvent& event);

    // The language of the choice's item `index` as the settings store it
    // (empty: the system's), and the item of a stored language.
    static wxString languageAt(int index);
    static int indexOfLanguage(const wxString& language);

    wxCheckBox* m_clearLog = nullptr;
    wxCheckBox* m_showRequire = nullptr;
    wxChoice* m_language = nullptr;
};
