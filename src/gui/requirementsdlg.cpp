/*
 * Builds the modal dialog that tells what the DirectShow and QuickTime importers need and links to
 * a page for each. The full constructor hands over to Create, which makes the window, has
 * CreateControls fill it, then fits and centres it. From then on the event table drives it: the
 * initialisation event puts the focus on OK, OK ends the modal loop, and the check box changes the
 * shared Settings object at once. Nothing is written to disk here; that is left to Settings::save.
 */
#include "gui/requirementsdlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include "gui/settings.h"

// Each address serves twice in CreateControls: as the link's target, and, looked up in the
// translations, as its label. Without a catalogue entry the label is the address itself.
const char* const RequirementsDlg::DIRECTSHOW_URL = "https://tracker.debian.org/pkg/ffmpeg";
const char* const RequirementsDlg::QUICKTIME_URL =
    "https://ffmpeg.org/general.html#Supported-File-Formats_002c-Codecs-or-Features";

// Creating the class by name uses the default constructor, which makes no window; Create must be
// called on such an object before it is used.
wxIMPLEMENT_DYNAMIC_CLASS(RequirementsDlg, wxDialog);

// The two hyperlinks have no entry here: an unhandled click on a wxHyperlinkCtrl opens its address
// in the default browser.
wxBEGIN_EVENT_TABLE(RequirementsDlg, wxDialog) EVT_INIT_DIALOG(RequirementsDlg::OnInitDialog)
    EVT_BUTTON(ID_BUTTON_OK, RequirementsDlg::OnOkClick)
        EVT_CHECKBOX(ID_CHECK_DONT_SHOW, RequirementsDlg::OnDontShowClick) wxEND_EVENT_TABLE()

            RequirementsDlg::RequirementsDlg() = default;

RequirementsDlg::RequirementsDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool RequirementsDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    // Keeps command events from climbing to the parent window. The handlers below skip their
    // events, so these would otherwise travel on past the dialog.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // Fits the window to its contents and makes that its minimum size, so the default 400 x 300
    // gives way to what the texts need. Centring comes after, as it depends on the final size.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void RequirementsDlg::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The dialog now owns the sizer, and it owns each control as its parent, so the raw pointers
    // here and in the members are never deleted by hand.
    SetSizer(top);

    auto* intro = new wxStaticText(this, wxID_STATIC,
                                   _("Kiln Encoder relies on DirectShow or QuickTime to import\n"
                                     "movies for transcoding to the Kiln format. On this system\n"
                                     "both importers read movies through the FFmpeg libraries."),
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "staticText");
    top->Add(intro, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // The library packages this build was made against, by their Debian
    // names (a library's package is named after its major version).
    auto* directShow =
        new wxStaticText(this, wxID_STATIC,
                         wxString::Format(_("For DirectShow import, you'll require FFmpeg's libraries. On Debian\n"
                                            "install the packages libavformat%d, libavcodec%d, libavutil%d,\n"
                                            "libswscale%d and libswresample%d (with apt or your package\n"
                                            "manager). It imports the movies that Debian's FFmpeg build can\n"
                                            "decode; its packages can be found via the URL provided below:"),
                                          LIBAVFORMAT_VERSION_MAJOR, LIBAVCODEC_VERSION_MAJOR, LIBAVUTIL_VERSION_MAJOR,
                                          LIBSWSCALE_VERSION_MAJOR, LIBSWRESAMPLE_VERSION_MAJOR),
                         wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "staticText");
    top->Add(directShow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_linkDirectShow = new wxHyperlinkCtrl(this, ID_HYPERLINK_DIRECTSHOW, _(DIRECTSHOW_URL), DIRECTSHOW_URL,
                                           wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE, "hyperlink");
    top->Add(m_linkDirectShow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* quickTime = new wxStaticText(this, wxID_STATIC,
                                       _("For QuickTime import, nothing more needs installing: it\n"
                                         "reads movies through the same FFmpeg libraries. The formats\n"
                                         "and codecs they support are listed via the URL provided below:"),
                                       wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "staticText");
    top->Add(quickTime, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_linkQuickTime = new wxHyperlinkCtrl(this, ID_HYPERLINK_QUICKTIME, _(QUICKTIME_URL), QUICKTIME_URL,
                                          wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE, "hyperlink");
    top->Add(m_linkQuickTime, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // The button has its own id rather than wxID_OK, so the stock handling of that id in wxDialog
    // does not apply and OnOkClick must end the dialog.
    m_ok = new wxButton(this, ID_BUTTON_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    m_ok->SetDefault();
    top->Add(m_ok, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_dontShow = new wxCheckBox(this, ID_CHECK_DONT_SHOW, _("Don't show this again"), wxDefaultPosition, wxDefaultSize,
                                0, wxDefaultValidator, "check");
    // SetValue sends no check box event, so the setting stays as it is until the user clicks.
    m_dontShow->SetValue(false);
    top->Add(m_dontShow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

// Skipping the event lets wxDialog's own initialisation run as well, which transfers data to the
// controls.
void RequirementsDlg::OnInitDialog(wxInitDialogEvent& event)
{
    m_ok->SetFocus();
    m_ok->SetDefault();
    event.Skip();
}

// EndModal is valid only while the dialog runs under ShowModal, which then returns wxID_OK.
void RequirementsDlg::OnOkClick(wxCommandEvent& event)
{
    EndModal(wxID_OK);
    event.Skip();
}

// The box says the opposite of the setting: ticked gives showRequire = false, and unticking gives
// true again. The change holds however the dialog is then closed, as OK plays no part in it.
void RequirementsDlg::OnDontShowClick(wxCommandEvent& event)
{
    Settings::instance().showRequire = !event.IsChecked();
    event.Skip();
}
