/*
 * Shows three settings and writes each change straight into the shared Settings object. Create
 * builds the controls with neutral values, OnInitDialog loads the current settings into them, and
 * from then on each control's handler stores its own setting. A language is known to the choice
 * only by its index, so CreateControls, languageAt and indexOfLanguage must agree on the order of
 * the items.
 */
#include "gui/prefsdlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/translations.h"
#include "gui/accessible.h"
#include "gui/settings.h"

wxIMPLEMENT_DYNAMIC_CLASS(PrefsDlg, wxDialog);

wxBEGIN_EVENT_TABLE(PrefsDlg, wxDialog) EVT_INIT_DIALOG(PrefsDlg::OnInitDialog)
    EVT_CHECKBOX(ID_CHECK_CLEAR_LOG, PrefsDlg::OnClearLogClick)
        EVT_CHECKBOX(ID_CHECK_SHOW_REQUIRE, PrefsDlg::OnShowRequireClick)
            EVT_CHOICE(ID_CHOICE_LANGUAGE, PrefsDlg::OnLanguageSelected) wxEND_EVENT_TABLE()

                PrefsDlg::PrefsDlg() = default;

PrefsDlg::PrefsDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                   long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool PrefsDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                      long style)
{
    // Keeps this dialog's command events from reaching the parent window, since the handlers below
    // skip them.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // Shrinks or grows the dialog to fit its controls, so this must come after CreateControls and
    // before centring.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre();
    closeOnEscape(this);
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

    // The system's language first, then English and the shipped languages,
    // each under its own name.
    auto* languageRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(languageRow, 0, wxALL, 5);
    auto* languageLabel = new wxStaticText(this, wxID_STATIC, _("Language:"));
    languageRow->Add(languageLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    wxArrayString languages;
    // languageAt relies on this order: item 0 is the system's language, item 1 English, and item 2
    // the first shipped one.
    languages.push_back(_("System language"));
    languages.push_back("English");
    for (const ShippedLanguage& language : shippedLanguages())
        languages.push_back(wxString::FromUTF8(language.name));
    m_language = new wxChoice(this, ID_CHOICE_LANGUAGE, wxDefaultPosition, wxDefaultSize, languages, 0,
                              wxDefaultValidator, "choice");
    m_language->SetSelection(0);
    languageRow->Add(m_language, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    setAccessibleName(m_language, languageLabel->GetLabel());
    languageRow->Add(new wxStaticText(this, wxID_STATIC, _("Used from the next start.")), 0, wxALIGN_CENTER_VERTICAL);
}

wxString PrefsDlg::languageAt(int index)
{
    if (index == 1)
        return "en";
    const std::vector<ShippedLanguage>& shipped = shippedLanguages();
    // Item 4, for example, is shipped[2]. An index past the end, or -1 for no selection, gives the
    // empty string, the same as item 0.
    if (index >= 2 && index - 2 < static_cast<int>(shipped.size()))
        return shipped[index - 2].code;
    return wxString();
}

int PrefsDlg::indexOfLanguage(const wxString& language)
{
    // Starts at 1 because item 0 is the fallback: an empty setting, or a code that is not among
    // the items, shows as the system's language. With three shipped languages it tries items 1 to
    // 4.
    for (int index = 1; index < 2 + static_cast<int>(shippedLanguages().size()); ++index)
        if (languageAt(index) == language)
            return index;
    return 0;
}

void PrefsDlg::OnInitDialog(wxInitDialogEvent& event)
{
    // Setting the controls from code sends no click or choice events, so loading doesn't write
    // back to Settings.
    m_clearLog->SetValue(Settings::instance().clearLog);
    m_showRequire->SetValue(Settings::instance().showRequire);
    m_language->SetSelection(indexOfLanguage(Settings::instance().language));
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

void PrefsDlg::OnLanguageSelected(wxCommandEvent& event)
{
    // Stores the language code, not the item's text or index, so the setting stays valid when the
    // list of languages changes order.
    Settings::instance().language = languageAt(event.GetSelection());
    event.Skip();
}
