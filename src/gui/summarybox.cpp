/*
 * Lays out a message box by hand: icon and text in a row, with the OK button under a separator.
 * The base class only stores the message, caption and style, so the constructor creates the window
 * itself before adding controls.
 */
#include "gui/summarybox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

SummaryBox::SummaryBox(wxWindow* parent, const wxString& message, const wxString& caption, long style)
    : wxMessageDialogBase(parent, message, caption, style)
{
    wxDialog::Create(m_parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetMessageBoxIcon(int(style))),
             wxSizerFlags().Top().Border(wxRIGHT, 15));
    row->Add(new wxStaticText(this, wxID_ANY, message), wxSizerFlags(1).CentreVertical());
    top->Add(row, wxSizerFlags(1).Expand().Border(wxALL, 15));
    if (wxSizer* buttons = CreateSeparatedButtonSizer(wxOK))
        top->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));
    // Fitting comes before centring, which needs the final size.
    SetSizerAndFit(top);
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->SetFocus();
    Centre(wxBOTH);
}
