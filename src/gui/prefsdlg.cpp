#include "gui/prefsdlg.h"

#include <wx/sizer.h>

#include "gui/settings.h"

wxIMPLEMENT_DYNAMIC_CLASS(PrefsDlg, wxDialog);

wxBEGIN_EVENT_TABLE(PrefsDlg, wxDialog) EVT_INIT_DIALOG(PrefsDlg::OnInitDialog)
    EVT_CHECKBOX(ID_CHECK_CLEAR_LOG, PrefsDlg::OnClearLogClick)
        EVT_CHECKBOX(ID_CHECK_SHOW_REQUIRE, PrefsDlg::OnShowRequireClick) wxEND_EVENT_TABLE()

            PrefsDlg::PrefsDlg() = default;

PrefsDlg::PrefsDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                   long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool PrefsDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                      long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void PrefsDlg::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    m_clearLog = new wxCheckBox(this, ID_CHECK_CLEAR_LOG, _("Clear log for each encode session"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "check");
    m_clearLog->SetValue(false);
    top->Add(m_clearLog, 0, wxALL, 5);

    m_showRequire = new wxCheckBox(this, ID_CHECK_SHOW_REQUIRE, _("Show requirements dialog on startup"),
                                   wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
    m_showRequire->SetValue(false);
    top->Add(m_showRequire, 0, wxALL, 5);
}

void PrefsDlg::OnInitDialog(wxInitDialogEvent& event)
{
    m_clearLog->SetValue(Settings::instance().clearLog);
    m_showRequire->SetValue(Settings::instance().showRequire);
    event.Skip();
}

void PrefsDlg::OnClearLogClick(wxCommandEvent& event)
{
    Settings::instance().clearLog = event.IsChecked();
    event.Skip();
}

void PrefsDlg::OnShowRequireClick(wxCommandEvent& event)
{
    Settings::instance().showRequire = event.IsChecked();
    event.Skip();
}
