// The About box: the program's picture, name, version, web site and the
// components it is built on, with the versions this build runs with.
#pragma once

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>

class AboutDlg : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(AboutDlg);
    wxDECLARE_EVENT_TABLE();

public:
    enum {
        ID_ABOUTDLG = 10000,
        ID_HYPERLINK_WEB_SITE = 10001,
        ID_BUTTON_OK = 10003,
    };

    AboutDlg();
    AboutDlg(wxWindow* parent, wxWindowID id = ID_ABOUTDLG, const wxString& caption = _("About"),
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
             long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id = ID_ABOUTDLG, const wxString& caption = _("About"),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    void CreateControls();

    // The picture of the given name: "../res/Kiln_Installer_Left.bmp" is
    // the About picture compiled into the program; any other name gives an
    // empty bitmap.
    static wxBitmap GetBitmapResource(const wxString& name);

    // The two credit texts, with the component versions read at run time
    // (libogg and jsoncpp cannot tell theirs: the versions built with).
    static wxString EncoderCredits();
    static wxString CompressorCredits();

    void OnInitDialog(wxInitDialogEvent& event);
    void OnOkClick(wxCommandEvent& event);

    wxHyperlinkCtrl* m_linkWebSite = nullptr;
    wxButton* m_ok = nullptr;
};
