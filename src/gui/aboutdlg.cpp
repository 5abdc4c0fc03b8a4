/*
 * Puts together a modal box with a picture on the left and a column of title, web link, credits
 * and OK button on the right. Create makes the native window, CreateControls fills it, and the
 * sizer then settles its size. The credit texts get most of their version numbers from the small
 * helpers at the top. The init handler uses m_ok, so Create must have succeeded before the box is
 * shown.
 */
#include "gui/aboutdlg.h"

#include <json/version.h>
#include <vorbis/codec.h>
#include <vpx/vpx_codec.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "gui/resources.h"
#include "gui/website.h"
#include "kilnversion.h"

namespace {

// "Xiph.Org libVorbis 1.3.7": the version is the last word.
wxString vorbisVersion()
{
    // AfterLast gives back the whole string when it holds no space.
    return wxString(vorbis_version_string()).AfterLast(' ');
}

wxString vpxVersion()
{
    // One byte per part, the major number highest: 0x010D01 gives "1.13.1".
    const int v = vpx_codec_version();
    return wxString::Format("%d.%d.%d", (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

wxString avcodecVersion()
{
    const unsigned v = avcodec_version();
    return wxString::Format("%u.%u.%u", AV_VERSION_MAJOR(v), AV_VERSION_MINOR(v), AV_VERSION_MICRO(v));
}

wxString wxWidgetsVersion()
{
    const wxVersionInfo info = wxGetLibraryVersionInfo();
    return wxString::Format("%d.%d.%d", info.GetMajor(), info.GetMinor(), info.GetMicro());
}

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(AboutDlg, wxDialog);

// The OK button's id is not wxID_OK, so wxDialog's stock handling doesn't end the box for it: the
// button entry here does.
wxBEGIN_EVENT_TABLE(AboutDlg, wxDialog) EVT_INIT_DIALOG(AboutDlg::OnInitDialog)
    EVT_BUTTON(ID_BUTTON_OK, AboutDlg::OnOkClick) wxEND_EVENT_TABLE()

        AboutDlg::AboutDlg() = default;

AboutDlg::AboutDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                   long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool AboutDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                      long style)
{
    // Command events stop at this dialog: the click that OnOkClick skips doesn't travel on to the
    // parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // Fits the window to its contents, whatever size was passed in: the default height of 300 is
    // less than the picture's 314. Centring comes after, when the size is final.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

wxString AboutDlg::EncoderCredits()
{
    wxString text = _("Kiln Encoder is based in part on the following:");
    text << "\njson-cpp " << JSONCPP_VERSION_STRING << " - https://github.com/open-source-parsers/jsoncpp"
         << "\nlibavcodec " << avcodecVersion() << " - https://ffmpeg.org/"
         << "\nwxWidgets " << wxWidgetsVersion() << " - https://www.wxwidgets.org/"
         << "\nTango Icon Library 0.8.90 - http://tango.freedesktop.org/";
    return text;
}

wxString AboutDlg::CompressorCredits()
{
    wxString text = _("Kiln Compressor is based in part on the following:");
    text << "\nlibogg " << KILN_OGG_VERSION << " - https://xiph.org/ogg/"
         << "\nlibvorbis " << vorbisVersion() << " - https://xiph.org/vorbis/"
         << "\nlibvpx " << vpxVersion() << " - https://www.webmproject.org/code/";
    return text;
}

void AboutDlg::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The dialog owns this sizer, which owns the nested ones, and the controls are the dialog's
    // children: nothing here is deleted by hand.
    SetSizer(top);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    auto* picture = new wxStaticBitmap(this, wxID_STATIC, GetBitmapResource("../res/Kiln_Installer_Left.bmp"),
                                       wxDefaultPosition, wxSize(164, 314), wxBORDER_NONE, "staticBitmap");
    row->Add(picture, 0, wxALIGN_CENTER_VERTICAL, 0);

    auto* column = new wxBoxSizer(wxVERTICAL);
    row->Add(column, 0, wxGROW | wxALL, 5);

    auto* title = new wxStaticText(
        this, wxID_STATIC,
        // TRANSLATORS: %s is the version, as "1.0.4".
        wxString::Format(_("Kiln Encoder %s\nCopyright (C) the Kiln Encoder developers"), KILN_VERSION),
        wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "staticText");
    column->Add(title, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_linkWebSite = new wxHyperlinkCtrl(this, ID_HYPERLINK_WEB_SITE, _(KILN_WEB_SITE), KILN_WEB_SITE, wxDefaultPosition,
                                        wxDefaultSize, wxHL_DEFAULT_STYLE, "hyperlink");
    column->Add(m_linkWebSite, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* encoder = new wxStaticText(this, wxID_STATIC, EncoderCredits(), wxDefaultPosition, wxDefaultSize,
                                     wxALIGN_CENTRE_HORIZONTAL, "staticText");
    column->Add(encoder, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* compressor = new wxStaticText(this, wxID_STATIC, CompressorCredits(), wxDefaultPosition, wxDefaultSize,
                                        wxALIGN_CENTRE_HORIZONTAL, "staticText");
    column->Add(compressor, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // The only item of the column with a proportion, so it takes the spare height: if the rest
    // needs 280 beside the picture's 314, it grows by 34 and OK sits at the bottom.
    column->Add(5, 5, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_ok = new wxButton(this, ID_BUTTON_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    m_ok->SetDefault();
    column->Add(m_ok, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

wxBitmap AboutDlg::GetBitmapResource(const wxString& name)
{
    if (name == "../res/Kiln_Installer_Left.bmp")
        return resourceBitmap("kiln_installer_left.xpm");
    return wxNullBitmap;
}

void AboutDlg::OnInitDialog(wxInitDialogEvent& event)
{
    // The link comes before the button in tab order, so the focus is put on OK explicitly.
    m_ok->SetFocus();
    m_ok->SetDefault();
    event.Skip();
}

void AboutDlg::OnOkClick(wxCommandEvent& event)
{
    // Ends the ShowModal loop but only hides the window; whoever made the dialog still has to
    // destroy it.
    EndModal(wxID_OK);
    event.Skip();
}
